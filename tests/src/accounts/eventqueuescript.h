#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// The changes the queue-saving helper makes, step by step, and the queue they leave. Step
// n queues "message n" (every tenth one arrived encrypted and reads "secret n"); every
// fourth step also reads the oldest event and every seventh the newest.
namespace EventQueueScript {

inline bool encrypted(int step)
{
    return step % 10 == 0;
}

inline QString body(int step)
{
    return (encrypted(step) ? QStringLiteral("secret %1") : QStringLiteral("message %1")).arg(step);
}

inline bool takesOldest(int step)
{
    return step % 4 == 0;
}

inline bool takesNewest(int step)
{
    return step % 7 == 0;
}

// The bodies in the queue after the given number of steps; what arrived encrypted is
// left out unless asked for, as it is never written.
inline QStringList queueAfter(int steps, bool withEncrypted = false)
{
    QStringList queue;
    for (int step = 1; step <= steps; ++step) {
        queue.append(body(step));
        if (takesOldest(step) && !queue.isEmpty())
            queue.removeFirst();
        if (takesNewest(step) && !queue.isEmpty())
            queue.removeLast();
    }
    if (!withEncrypted)
        queue.removeIf([](const QString &text) { return text.startsWith(QLatin1String("secret")); });
    return queue;
}

} // namespace EventQueueScript
