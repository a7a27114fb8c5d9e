#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QTimer>

// The longest gap between two firings of a 0 ms timer: the longest turn of the event loop.
class TurnWatch {
public:
    TurnWatch()
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = qMax(longest_, now - last_);
            last_ = now;
        });
    }
    void restart()
    {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        timer_.start();
    }
    // A turn still running when the watch stops counts too.
    double longestMs()
    {
        timer_.stop();
        return qMax(longest_, clock_.nsecsElapsed() - last_) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};
