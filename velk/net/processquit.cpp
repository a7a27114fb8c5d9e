/*
 * Carries a termination signal from the signal handler into the event loop through a pipe. The
 * handler writes one byte, a notifier on the read end wakes the loop, and the slot there empties
 * the pipe and emits quit() once. The handler and the private object share the two descriptors in
 * g_pipe, while the single instance is created and deleted under quitMutex().
 */
#include "processquit.h"

#include "netglobal.h"
#include "safesocketnotifier.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMutex>
#include <QtCore/QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace XMPP {

namespace {
ProcessQuit *g_quit = nullptr;
// Written by the signal handler, so it is plain data set before the handlers go in.
int g_pipe[2] = { -1, -1 };

QMutex &quitMutex()
{
    static QMutex mutex;
    return mutex;
}

const int quitSignals[] = { SIGINT, SIGTERM };

extern "C" void quitSignalHandler(int sig)
{
    // Only async-signal-safe work here: the main thread reads the pipe.
    const int saved = errno;
    const char c = char(sig);
    // A full pipe makes this non-blocking write fail, which loses nothing: the bytes already
    // waiting will wake the reader.
    if (g_pipe[1] != -1)
        (void)::write(g_pipe[1], &c, 1);
    // The interrupted code may be about to read errno, so a failed write must not change it.
    errno = saved;
}
} // namespace

class ProcessQuit::Private : public QObject {
    Q_OBJECT
public:
    explicit Private(ProcessQuit *owner)
        : q(owner)
    {
        if (::pipe(g_pipe) != 0) {
            // Without a pipe no handler is installed, and the destructor then has nothing to undo.
            handlerInstalled = false;
            return;
        }
        // The handler must not hang on a full pipe, and the read loop in sig_activated() ends only
        // because an empty pipe returns an error instead of blocking.
        for (int fd : g_pipe) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        notifier = new SafeSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
        connect(notifier, &SafeSocketNotifier::activated, this, &Private::sig_activated);

        // The handlers go in last, when the pipe and its notifier are ready for the first byte.
        struct sigaction action = {};
        action.sa_handler = quitSignalHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int i = 0; i < 2; ++i)
            sigaction(quitSignals[i], &action, &previous[i]);
    }

    ~Private() override
    {
        if (!handlerInstalled)
            return;
        // Teardown runs in reverse: the earlier handlers come back first, then the notifier goes
        // while its descriptor is still open, and the pipe is closed last.
        for (int i = 0; i < 2; ++i)
            sigaction(quitSignals[i], &previous[i], nullptr);
        delete notifier;
        const int readEnd = g_pipe[0];
        const int writeEnd = g_pipe[1];
        g_pipe[0] = g_pipe[1] = -1;
        ::close(readEnd);
        ::close(writeEnd);
    }

public slots:
    void ctrl_ready()
    {
        if (done)
            return;
        // Set before emitting, because a slot may run a nested event loop in which another signal
        // arrives.
        done = true;
        emit q->quit();
    }

    void sig_activated(int socket)
    {
        char buf[64];
        bool any = false;
        // SIGINT and SIGTERM arriving before the loop wakes leave two bytes, which are read here
        // together and cause one call.
        while (::read(socket, buf, sizeof buf) > 0)
            any = true;
        if (any)
            ctrl_ready();
    }

public:
    ProcessQuit *q;
    bool done = false;
    bool handlerInstalled = true;
    SafeSocketNotifier *notifier = nullptr;
    struct sigaction previous[2] = {};
};

ProcessQuit::ProcessQuit()
    : d(nullptr)
{
}

ProcessQuit::~ProcessQuit()
{
    delete d;
}

ProcessQuit *ProcessQuit::instance()
{
    QMutexLocker locker(&quitMutex());
    if (!g_quit) {
        auto *quit = new ProcessQuit;
        quit->d = new Private(quit);
        // Signals are delivered by the main thread's event loop, whoever asked first.
        if (QCoreApplication::instance()) {
            // The private object is not a child of the instance, so it is moved separately; its
            // notifier is a child and follows it.
            quit->moveToThread(QCoreApplication::instance()->thread());
            quit->d->moveToThread(QCoreApplication::instance()->thread());
        }
        g_quit = quit;
        addNetCleanupRoutine(releaseInstance);
    }
    return g_quit;
}

void ProcessQuit::releaseInstance()
{
    QMutexLocker locker(&quitMutex());
    delete g_quit;
    g_quit = nullptr;
}

SafeSocketNotifier::SafeSocketNotifier(int socket, int type, QObject *parent)
    : QObject(parent)
    , m_notifier(new QSocketNotifier(qintptr(socket), QSocketNotifier::Type(type), this))
{
    connect(m_notifier, &QSocketNotifier::activated, this,
        [this](QSocketDescriptor fd) { emit activated(int(qintptr(fd))); });
}

SafeSocketNotifier::~SafeSocketNotifier()
{
    m_notifier->setEnabled(false);
}

void SafeSocketNotifier::setEnabled(bool enable)
{
    m_notifier->setEnabled(enable);
}

} // namespace XMPP

#include "processquit.moc"
