#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

namespace KivoraTest {

// The longest the event loop went without turning while this lives: a timer of 10 ms
// notes the time between its shots. What a user would feel as a frozen window.
class LongestTurn {
public:
    LongestTurn()
    {
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [this] { longest = qMax(longest, sinceTick.restart()); });
        sinceTick.start();
        tick.start();
    }

    qint64 ms()
    {
        longest = qMax(longest, sinceTick.restart());
        return longest;
    }

private:
    QTimer tick;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
};

} // namespace KivoraTest
