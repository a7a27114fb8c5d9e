#include "idle.h"

#include "idletimesource.h"

#include <QtCore/QTimer>
#include <QtGui/QCursor>

class Idle::Private {
public:
    std::shared_ptr<IdleTimeSource> source;
    std::function<QDateTime()> clock = [] {
        return QDateTime::currentDateTimeUtc();
    };
    QPoint lastCursorPosition;
    QDateTime lastCursorMove;
    QDateTime idleOrigin;
    QTimer checkTimer;
    int checkInterval = 5000;
};

Idle::Idle()
    : d(new Private)
{
    connect(&d->checkTimer, &QTimer::timeout, this, &Idle::doCheck);
    d->source = IdleTimeSource::system();
}

Idle::~Idle() = default;

void Idle::setIdleSource(std::shared_ptr<IdleTimeSource> source)
{
    d->source = std::move(source);
}

void Idle::setClock(std::function<QDateTime()> clock)
{
    d->clock = std::move(clock);
}

void Idle::setCheckInterval(int milliseconds)
{
    d->checkInterval = milliseconds;
    if (d->checkTimer.isActive())
        d->checkTimer.start(milliseconds);
}

void Idle::start()
{
    const QDateTime now = d->clock();
    d->idleOrigin = now;
    if (!d->source) {
        d->lastCursorPosition = QCursor::pos();
        d->lastCursorMove = now;
    }
    d->checkTimer.start(d->checkInterval);
}

void Idle::stop()
{
    d->checkTimer.stop();
}

void Idle::doCheck()
{
    const QDateTime now = d->clock();
    qint64 seconds = 0;
    if (d->source) {
        const qint64 idle = d->source->idleMilliseconds();
        // A failed query counts as activity, as a failed system call did.
        seconds = idle > 0 ? idle / 1000 : 0;
    } else {
        const QPoint position = QCursor::pos();
        if (position != d->lastCursorPosition || !d->lastCursorMove.isValid()) {
            d->lastCursorPosition = position;
            d->lastCursorMove = now;
        }
        seconds = d->lastCursorMove.secsTo(now);
    }
    const QDateTime periodStart = now.addSecs(-seconds);
    if (!d->idleOrigin.isValid() || periodStart >= d->idleOrigin)
        d->idleOrigin = periodStart;
    emit secondsIdle(int(d->idleOrigin.secsTo(now)));
}
