#include "stuntimer.h"

#include <QtCore/QTimer>

namespace XMPP {

class StunClock::Private {
public:
    qint64 now = 0;
    QList<StunTimer *> timers;
};

class StunTimer::Private {
public:
    QPointer<StunClock> clock;
    QPointer<StunClock> runningOn;
    // A child of the timer, so that it moves to another thread with it.
    QTimer *realTimer = nullptr;
    qint64 deadline = -1; // on the clock, while running on it
};

StunClock::StunClock(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
}

StunClock::~StunClock()
{
    for (StunTimer *timer : std::as_const(d->timers))
        timer->d->deadline = -1;
    delete d;
}

qint64 StunClock::now() const
{
    return d->now;
}

void StunClock::advance(qint64 msecs)
{
    const qint64 target = d->now + qMax<qint64>(0, msecs);
    for (;;) {
        StunTimer *next = nullptr;
        for (StunTimer *timer : std::as_const(d->timers)) {
            if (timer->d->deadline >= 0 && timer->d->deadline <= target
                && (!next || timer->d->deadline < next->d->deadline))
                next = timer;
        }
        if (!next)
            break;
        d->now = next->d->deadline;
        next->d->deadline = -1;
        d->timers.removeAll(next);
        emit next->timeout();
    }
    d->now = target;
}

StunTimer::StunTimer(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->realTimer = new QTimer(this);
    d->realTimer->setSingleShot(true);
    d->realTimer->setTimerType(Qt::PreciseTimer);
    connect(d->realTimer, &QTimer::timeout, this, &StunTimer::timeout);
}

StunTimer::~StunTimer()
{
    stop();
    delete d;
}

void StunTimer::setClock(StunClock *clock)
{
    d->clock = clock;
}

StunClock *StunTimer::clock() const
{
    return d->clock;
}

void StunTimer::start(int msecs)
{
    stop();
    msecs = qMax(0, msecs);
    if (d->clock) {
        d->runningOn = d->clock;
        d->deadline = d->clock->d->now + msecs;
        d->clock->d->timers += this;
    } else {
        d->realTimer->start(msecs);
    }
}

void StunTimer::stop()
{
    d->realTimer->stop();
    if (d->runningOn)
        d->runningOn->d->timers.removeAll(this);
    d->runningOn = nullptr;
    d->deadline = -1;
}

bool StunTimer::isActive() const
{
    return d->realTimer->isActive() || (d->runningOn && d->deadline >= 0);
}

qint64 StunTimer::remainingTime() const
{
    if (d->realTimer->isActive())
        return d->realTimer->remainingTime();
    if (d->runningOn && d->deadline >= 0)
        return d->deadline - d->runningOn->d->now;
    return -1;
}

void StunElapsed::start(StunClock *clock)
{
    m_clock = clock;
    m_start = clock ? clock->now() : 0;
    m_real.start();
}

qint64 StunElapsed::elapsed() const
{
    if (m_clock)
        return m_clock->now() - m_start;
    return m_real.isValid() ? m_real.elapsed() : 0;
}

} // namespace XMPP
