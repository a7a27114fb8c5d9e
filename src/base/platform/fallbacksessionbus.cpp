#include "fallbacksessionbus.h"

#include <QtCore/QByteArrayList>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int addressTimeoutMs = 10000;

// The address line the bus prints once it listens; empty on a time-out or when it ended.
QByteArray readAddress(int fd)
{
    QByteArray line;
    const QDeadlineTimer deadline(addressTimeoutMs);
    while (!line.contains('\n')) {
        struct pollfd ready {
            fd, POLLIN, 0
        };
        const int waited = ::poll(&ready, 1, int(deadline.remainingTime()));
        if (waited < 0 && errno == EINTR)
            continue;
        if (waited <= 0)
            return QByteArray();
        char buffer[512];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return QByteArray();
        line.append(buffer, qsizetype(got));
    }
    return line.left(line.indexOf('\n')).trimmed();
}

// The descriptor moved above the ones the child sets up, so that none of them overwrites it.
int movedHigh(int fd)
{
    if (fd < 0)
        return fd;
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

} // namespace

bool FallbackSessionBus::desktopHasBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    // Where the variable is unset, the D-Bus libraries look for the user's bus here first.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return false;
    struct stat info { };
    const QByteArray socket = QFile::encodeName(runtime + QStringLiteral("/bus"));
    return ::stat(socket.constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool FallbackSessionBus::provide(QString *error)
{
    // The D-Bus libraries start a bus of their own only through an X display: without one
    // they start none, and the program goes on without a bus as it always has.
    if (pid_ != 0 || desktopHasBus() || qEnvironmentVariableIsEmpty("DISPLAY"))
        return true;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        // Nothing can start one behind the program's back either.
        *error = QStringLiteral("dbus-daemon is not installed");
        return false;
    }
    const QByteArray path = QFile::encodeName(program);
    // The address comes on a descriptor of its own: the terminal is the program's, so the
    // bus and the services it starts write nothing there, as they would not on a desktop,
    // where the system log takes their notes.
    const int addressFd = 3;
    QByteArrayList arguments { path, "--session", "--nofork", "--print-address=" + QByteArray::number(addressFd),
        "--syslog-only" };
    QList<char *> argv;
    for (QByteArray &argument : arguments)
        argv.append(argument.data());
    argv.append(nullptr);

    const int devNull = movedHigh(::open("/dev/null", O_RDWR | O_CLOEXEC));
    int pipeFds[2] = { -1, -1 };
    if (devNull >= 0 && ::pipe2(pipeFds, O_CLOEXEC) == 0)
        pipeFds[1] = movedHigh(pipeFds[1]);
    if (devNull < 0 || pipeFds[0] < 0 || pipeFds[1] < 0) {
        for (int fd : { devNull, pipeFds[0], pipeFds[1] }) {
            if (fd >= 0)
                ::close(fd);
        }
        *error = QStringLiteral("no pipe for dbus-daemon: %1").arg(QString::fromLocal8Bit(::strerror(errno)));
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(devNull);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        *error = QStringLiteral("cannot start dbus-daemon: %1").arg(QString::fromLocal8Bit(::strerror(errno)));
        return false;
    }
    if (child == 0) {
        // Only what is safe between fork and exec in a threaded process.
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        for (int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO }) {
            if (::dup2(devNull, fd) < 0)
                ::_exit(1);
        }
        if (::dup2(pipeFds[1], addressFd) < 0)
            ::_exit(1);
        ::execv(path.constData(), argv.data());
        ::_exit(127);
    }
    ::close(devNull);
    ::close(pipeFds[1]);
    const QByteArray address = readAddress(pipeFds[0]);
    ::close(pipeFds[0]);
    if (address.isEmpty()) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        *error = QStringLiteral("dbus-daemon gave no address");
        return false;
    }
    pid_ = child;
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    return true;
}
