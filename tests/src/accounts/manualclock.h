#pragma once

#include "accountprompts.h"

#include <QtCore/QList>
#include <QtCore/QPointer>

#include <functional>

// Keeps an account's timed waits for the test to run one by one.
class ManualClock : public ReconnectClock {
public:
    void schedule(int delayMs, QObject *context, std::function<void()> action) override
    {
        waits.append({ delayMs, QPointer<QObject>(context), std::move(action) });
    }

    // Runs the oldest wait; its delay, or -1 when none is waiting.
    int fireNext()
    {
        if (waits.isEmpty())
            return -1;
        Wait wait = waits.takeFirst();
        if (wait.context)
            wait.action();
        return wait.delayMs;
    }

    struct Wait {
        int delayMs;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    QList<Wait> waits;
};
