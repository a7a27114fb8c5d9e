#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFile>

// This process's memory as the kernel counts it, in KiB; -1 where it cannot be read.
inline long statusKiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

inline long peakRssKiB()
{
    return statusKiB("VmHWM:");
}

// Starts the peak anew, so each phase of a benchmark reports its own.
inline void resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}
