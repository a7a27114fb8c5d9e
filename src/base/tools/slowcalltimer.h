#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QString>

// Lives on the stack around a block and logs a warning when the block took threshold
// milliseconds or more.
class SlowCallTimer {
public:
    SlowCallTimer(const QString &file, int line, int threshold, const QString &text = QString());
    ~SlowCallTimer();

    // The warning for a block that took elapsed milliseconds; empty below the threshold.
    static QString message(const QString &file, int line, const QString &text, int elapsed, int threshold);

private:
    QElapsedTimer timer;
    QString file;
    int line;
    QString text;
    int threshold;
};
