/*
 * Brings up a session bus and a keyring daemon as child processes and points the test's
 * environment at them. The order in start() matters: the folders are set first, then the bus runs
 * and prints its address, and only then does the keyring start on that bus. start() succeeds once
 * the secrets name is registered there. Each failure on the way goes through fail(), which also
 * stops whatever already runs.
 */
#include "privatesecretservice.h"

#include "sessionbusclose.h"

#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtTest/QTest>

#include <signal.h>
#include <unistd.h>

namespace KivoraTest {

static QString keyringProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
}

static QString busProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
}

PrivateSecretService::~PrivateSecretService()
{
    stop();
}

bool PrivateSecretService::programsAvailable()
{
    return !keyringProgram().isEmpty() && !busProgram().isEmpty();
}

bool PrivateSecretService::fail(const QString &error)
{
    error_ = error;
    stop();
    return false;
}

bool PrivateSecretService::start()
{
    if (!home_.isValid())
        return fail(QStringLiteral("no temporary home"));
    // Set in the test process itself, so its own later lookups and both children see the temporary
    // home.
    qputenv("HOME", home_.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home_.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home_.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home_.path().toUtf8());
    qunsetenv("XDG_CURRENT_DESKTOP");

    // Their own session, so nothing they signal on the way out reaches the test.
    for (QProcess *process : { &bus_, &keyring_ })
        process->setChildProcessModifier([] { ::setsid(); });
    // Without forking, the bus stays the process that bus_ watches and can end; its address comes
    // on standard output.
    bus_.start(
        busProgram(), { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
    if (!bus_.waitForStarted())
        return fail(QStringLiteral("dbus-daemon did not start"));
    // Waits for a whole line, so a partly written address is never read.
    if (!QTest::qWaitFor([this] { return bus_.canReadLine(); }, 10000))
        return fail(QStringLiteral("dbus-daemon gave no address"));
    const QByteArray address = bus_.readLine().trimmed();
    if (address.isEmpty())
        return fail(QStringLiteral("dbus-daemon gave an empty address"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    // Copied only now, so that the keyring gets the private bus address set just above.
    keyring_.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    keyring_.start(keyringProgram(),
        { QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets") });
    if (!keyring_.waitForStarted())
        return fail(QStringLiteral("gnome-keyring-daemon did not start"));
    keyring_.write("throw-away-password\n");
    // The end of input tells the daemon that the password is complete.
    keyring_.closeWriteChannel();

    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("probe"));
    if (!connection.isConnected())
        return fail(QStringLiteral("cannot connect to the private bus"));
    const bool registered = QTest::qWaitFor(
        [&connection] {
            return connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
        },
        10000);
    QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
    if (!registered)
        return fail(QStringLiteral("the keyring did not offer the Secret Service"));
    return true;
}

bool PrivateSecretService::stopKeyring()
{
    keyring_.terminate();
    // Also false when the keyring was not running. A held one takes the request only after
    // releaseReplies(), so the wait would run out.
    return keyring_.waitForFinished(5000);
}

bool PrivateSecretService::holdReplies()
{
    // The state check matters: without a process the id is 0, and kill() on 0 would signal the
    // test's own process group.
    return keyring_.state() == QProcess::Running && ::kill(pid_t(keyring_.processId()), SIGSTOP) == 0;
}

bool PrivateSecretService::releaseReplies()
{
    return keyring_.state() == QProcess::Running && ::kill(pid_t(keyring_.processId()), SIGCONT) == 0;
}

void PrivateSecretService::stop()
{
    if (bus_.state() != QProcess::NotRunning)
        keepProcessWhenSessionBusCloses();
    // A held keyring could not end.
    releaseReplies();
    // The keyring goes first, while its bus is still there.
    for (QProcess *process : { &keyring_, &bus_ }) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
        }
    }
}

} // namespace KivoraTest
