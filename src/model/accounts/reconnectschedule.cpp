/*
 * Each wait remembers the generation it began under; start() and stop() raise that number, so an
 * overtaken wait still runs out but emits nothing.
 */
#include "reconnectschedule.h"

#include "accountprompts.h"

#include <QtCore/QTimer>

namespace {

class TimerClock : public ReconnectClock {
public:
    void schedule(int delayMs, QObject *context, std::function<void()> action) override
    {
        QTimer::singleShot(delayMs, context, std::move(action));
    }
};

} // namespace

ReconnectSchedule::ReconnectSchedule(QObject *parent)
    : QObject(parent)
    , timers(new TimerClock)
{
}

ReconnectSchedule::~ReconnectSchedule() = default;

void ReconnectSchedule::setClock(ReconnectClock *clock)
{
    this->clock = clock;
}

void ReconnectSchedule::start()
{
    // From -1 the first start gives 0 (15 s); the ninth gives 8 (two minutes), where the count
    // stays.
    attempt_ = qBound(0, attempt_ + 1, 8);
    pending = true;
    const int current = ++generation;
    (clock ? clock : timers.get())->schedule(delay(attempt_), this, [this, current] {
        if (current == generation)
            emit due();
    });
}

void ReconnectSchedule::stop()
{
    attempt_ = -1;
    pending = false;
    ++generation;
}

void ReconnectSchedule::clearPending()
{
    // The generation stays, so a wait still under way would emit due().
    pending = false;
}

int ReconnectSchedule::delay(int attempt)
{
    return attempt >= 8 ? 120000 : 15000;
}
