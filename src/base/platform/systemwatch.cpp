/*
 * Chooses the watcher that reports sleep and wake-up, and runs the one that follows logind over
 * the system bus. Each PrepareForSleep signal drives one half of a cycle: before sleep the
 * receivers are told and then the delay inhibitor is dropped, and after waking they are told and a
 * new one is requested. The request is asynchronous, so one flag for sleep and one for a pending
 * request decide whether a reply is kept. The open descriptor is itself the hold.
 */
#include "systemwatch.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusUnixFileDescriptor>

Q_LOGGING_CATEGORY(lcSystemWatch, "kivora.platform.systemwatch")

namespace {

const QString LogindService = QStringLiteral("org.freedesktop.login1");
const QString LogindPath = QStringLiteral("/org/freedesktop/login1");
const QString LogindManager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

SystemWatch::SystemWatch(QObject *parent)
    : QObject(parent)
{
}

SystemWatch *SystemWatch::instance()
{
    // The guarded pointer turns null when the application object deletes its child, so a later
    // call builds a new watcher instead of returning a dangling one.
    static QPointer<SystemWatch> watch;
    if (!watch) {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (bus.isConnected()) {
            watch = new LogindSystemWatch(bus, QCoreApplication::instance());
        } else {
            qCDebug(lcSystemWatch) << "no system bus: sleep and wake-up are not reported";
            watch = new SystemWatch(QCoreApplication::instance());
        }
    }
    return watch;
}

class LogindSystemWatch::Private {
public:
    explicit Private(const QDBusConnection &bus)
        : bus(bus)
    {
    }

    QDBusConnection bus;
    QDBusUnixFileDescriptor inhibitor;
    bool asleep = false;
    bool requesting = false;
};

LogindSystemWatch::LogindSystemWatch(const QDBusConnection &bus, QObject *parent)
    : SystemWatch(parent)
    , d(new Private(bus))
{
    d->bus.connect(
        LogindService, LogindPath, LogindManager, QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    takeInhibitor();
}

LogindSystemWatch::~LogindSystemWatch()
{
    d->bus.disconnect(
        LogindService, LogindPath, LogindManager, QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

bool LogindSystemWatch::holdsInhibitor() const
{
    return d->inhibitor.isValid();
}

void LogindSystemWatch::prepareForSleep(bool start)
{
    if (start) {
        d->asleep = true;
        // Directly connected receivers finish inside this emit, so the inhibitor still covers
        // their work; a queued receiver would run after the release.
        emit sleep();
        releaseInhibitor();
    } else {
        d->asleep = false;
        emit wakeup();
        takeInhibitor();
    }
}

void LogindSystemWatch::takeInhibitor()
{
    // After a quick sleep and wake-up the first request may still be pending. Its reply then
    // arrives with asleep false and serves the new cycle, so no second request is sent.
    if (d->inhibitor.isValid() || d->requesting)
        return;
    QDBusMessage call
        = QDBusMessage::createMethodCall(LogindService, LogindPath, LogindManager, QStringLiteral("Inhibit"));
    // The arguments are what is held, who holds it, why, and how: "delay" postpones sleep for a
    // limited time and cannot refuse it.
    call << QStringLiteral("sleep") << QCoreApplication::applicationName()
         << tr("Going offline before the computer sleeps") << QStringLiteral("delay");
    d->requesting = true;
    auto *watcher = new QDBusPendingCallWatcher(d->bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *watcher) {
        watcher->deleteLater();
        d->requesting = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        if (reply.isError()) {
            qCDebug(lcSystemWatch) << "no sleep inhibitor:" << reply.error().message();
            return;
        }
        // Sleep began while the request was under way: there is nothing left to delay.
        if (d->asleep)
            return;
        d->inhibitor = reply.value();
        emit inhibitorChanged(true);
    });
}

void LogindSystemWatch::releaseInhibitor()
{
    if (!d->inhibitor.isValid())
        return;
    // Closing our copy of the descriptor is what lets logind go on.
    d->inhibitor = QDBusUnixFileDescriptor();
    emit inhibitorChanged(false);
}
