#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QPointer>

namespace XMPP {

class StunTimer;

// A clock that only moves when told to, so that schedules of seconds or minutes run at
// once in tests. Timers given no clock run on real time.
class StunClock : public QObject {
    Q_OBJECT
public:
    explicit StunClock(QObject *parent = nullptr);
    ~StunClock() override;

    // Milliseconds since the clock was made.
    qint64 now() const;
    // Moves the time on, firing every timer that falls due on the way, in time order.
    void advance(qint64 msecs);

private:
    friend class StunTimer;
    class Private;
    Private *d;
};

// A single-shot timer on real time or on a StunClock.
class StunTimer : public QObject {
    Q_OBJECT
public:
    explicit StunTimer(QObject *parent = nullptr);
    ~StunTimer() override;

    // Takes effect at the next start().
    void setClock(StunClock *clock);
    StunClock *clock() const;

    void start(int msecs);
    void stop();
    bool isActive() const;
    // Milliseconds until the timer fires, -1 when it is not running.
    qint64 remainingTime() const;

signals:
    void timeout();

private:
    friend class StunClock;
    class Private;
    Private *d;
};

// Milliseconds on a clock, or on real time when there is none.
class StunElapsed {
public:
    void start(StunClock *clock);
    qint64 elapsed() const;

private:
    QPointer<StunClock> m_clock;
    QElapsedTimer m_real;
    qint64 m_start = 0;
};

} // namespace XMPP
