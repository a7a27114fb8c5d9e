#include "demosessionbus.h"

#include "testwait.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const int busStartTimeoutMs = 10000;
const int busStopTimeoutMs = 5000;

// A live process of the group, read from /proc: one that has ended but is not reaped yet
// still counts for kill(), and is gone all the same.
bool groupAlive(pid_t group)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // After the command's closing parenthesis: state, parent, group.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields.at(0) != "Z" && fields.at(2).toLongLong() == group)
            return true;
    }
    return false;
}

} // namespace

DemoSessionBus::~DemoSessionBus()
{
    stop();
}

bool DemoSessionBus::start(QString *error)
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        *error = QStringLiteral("dbus-daemon is not installed");
        return false;
    }
    bus_.setChildProcessModifier([] {
        ::setsid();
        // Killed outright, the demo still takes its bus along.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    bus_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Its notes (a refused file limit, services it starts) are nothing for the demo's user.
    bus_.start(program,
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
            QStringLiteral("--syslog-only") });
    if (!bus_.waitForStarted()) {
        *error = QStringLiteral("dbus-daemon did not start: %1").arg(bus_.errorString());
        return false;
    }
    group_ = bus_.processId();
    if (!KivoraTest::waitUntil(
            [this] { return bus_.canReadLine() || bus_.state() == QProcess::NotRunning; }, busStartTimeoutMs)
        || !bus_.canReadLine()) {
        *error = QStringLiteral("dbus-daemon gave no address");
        stop();
        return false;
    }
    const QByteArray address = bus_.readLine().trimmed();
    if (address.isEmpty()) {
        *error = QStringLiteral("dbus-daemon gave an empty address");
        stop();
        return false;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    return true;
}

void DemoSessionBus::stop()
{
    if (group_ == 0)
        return;
    const auto group = pid_t(group_);
    group_ = 0;
    ::kill(-group, SIGTERM);
    if (bus_.state() != QProcess::NotRunning && !bus_.waitForFinished(busStopTimeoutMs))
        ::kill(-group, SIGKILL);
    bus_.waitForFinished(busStopTimeoutMs);
    // What the bus started on request may take a moment longer than the bus itself.
    if (!KivoraTest::waitUntil([group] { return !groupAlive(group); }, busStopTimeoutMs))
        ::kill(-group, SIGKILL);
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}
