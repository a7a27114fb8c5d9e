/*
 * Builds a private test network by driving the ip and iptables tools, and runs coturn in its
 * router namespace. start() clears leftovers of dead runs, creates and wires the three namespaces,
 * adds the NAT rules, opens a descriptor for each namespace and then waits until coturn answers.
 * enter() and runIn() switch the calling thread through those descriptors, so they need a start()
 * that got that far. stop(), which the destructor also calls, ends coturn, closes the descriptors
 * and deletes the namespaces.
 */
#include "natnetns.h"
#include "netns.h"
#include "processstop.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QTest>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

namespace KivoraTest {

namespace {

const QString insideNet = QStringLiteral("10.77.1.0/24");
const QString routerInside = QStringLiteral("10.77.1.1");
const QString hostA = QStringLiteral("10.77.1.2");
const QString routerOutside = QStringLiteral("198.51.100.1");
const QString hostB = QStringLiteral("198.51.100.2");
constexpr quint16 TurnPort = 3478;
// Names are this prefix, the process id and a letter, such as kivnat1234a. removeStaleNamespaces()
// parses the id back out, so its pattern and the constructor must agree.
const QString namePrefix = QStringLiteral("kivnat");

// The namespace a thread was in before its first enter(), so leave() can go back.
thread_local int originalNamespace = -1;

QString findTool(const QString &name)
{
    return QStandardPaths::findExecutable(name, { "/usr/sbin", "/sbin", "/usr/bin", "/bin" });
}

QString toolOutput(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

bool setNamespace(int fd)
{
    // setns() moves the calling thread alone; -1, the value before start() and after stop(), is
    // refused.
    return fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
}

QByteArray natBindingRequest()
{
    // The first eight bytes are fixed and the other twelve are random on each call, so the
    // repeated probes in startTurn() are distinct requests.
    QByteArray message(20, '\0');
    message[1] = 0x01;
    message[4] = char(0x21);
    message[5] = char(0x12);
    message[6] = char(0xa4);
    message[7] = char(0x42);
    for (int i = 8; i < 20; ++i)
        message[i] = char(QRandomGenerator::global()->bounded(256));
    return message;
}

// Namespaces of an earlier run that died before it could clean up.
void removeStaleNamespaces(const QString &ip)
{
    // The captured number is the owner's process id: "kivnat1234a (id: 3)" gives 1234, and that
    // namespace is left alone while /proc/1234 exists, so test programs running side by side keep
    // their networks.
    const QRegularExpression pattern(QStringLiteral("^%1(\\d+)[abr]\\b").arg(namePrefix));
    const QStringList lines = toolOutput(ip, { "netns", "list" }).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (!match.hasMatch() || QDir(QStringLiteral("/proc/") + match.captured(1)).exists())
            continue;
        // ip may print an id after the name, so the name is just the text up to the first space.
        const QString name = line.section(QLatin1Char(' '), 0, 0);
        // Processes still inside, such as a coturn that outlived its test, would keep the
        // namespace in existence after its name is deleted, so they are killed first.
        const QStringList pids = toolOutput(ip, { "netns", "pids", name }).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &pid : pids)
            ::kill(pid.toInt(), SIGKILL);
        NetNamespace::run(ip, { "netns", "del", name }, nullptr);
    }
}

} // namespace

class NatNamespaces::Private {
public:
    QString ip;
    QString iptables;
    // Indexed by Host, as is fds, so the order of that enum is also the order of these arrays.
    QString names[3];
    int fds[3] = { -1, -1, -1 };
    bool created = false;
    bool directDropped = false;
    QTemporaryDir directory;
    QProcess turn;

    bool inRouter(const QString &program, const QStringList &arguments, QString *whyNot)
    {
        return NetNamespace::run(ip, QStringList { "netns", "exec", names[Router], program } + arguments, whyNot);
    }

    bool startTurn(QString *whyNot);
};

NatNamespaces::NatNamespaces()
    : d(new Private)
{
    const QString pid = QString::number(::getpid());
    d->names[HostA] = namePrefix + pid + QLatin1Char('a');
    d->names[HostB] = namePrefix + pid + QLatin1Char('b');
    d->names[Router] = namePrefix + pid + QLatin1Char('r');
}

NatNamespaces::~NatNamespaces()
{
    stop();
}

bool NatNamespaces::start(NatKind kind, QString *whyNot)
{
    const auto fail = [whyNot](const QString &text) {
        if (whyNot)
            *whyNot = text;
        return false;
    };
    if (::geteuid() != 0)
        return fail(QStringLiteral("network namespaces need root"));
    d->ip = findTool(QStringLiteral("ip"));
    d->iptables = findTool(QStringLiteral("iptables"));
    if (d->ip.isEmpty() || d->iptables.isEmpty())
        return fail(QStringLiteral("\"ip\" (iproute2) or iptables is missing"));
    if (findTool(QStringLiteral("turnserver")).isEmpty())
        return fail(QStringLiteral("turnserver (coturn) is not installed"));
    if (!d->directory.isValid())
        return fail(QStringLiteral("no temporary directory"));
    removeStaleNamespaces(d->ip);

    const QString &a = d->names[HostA];
    const QString &b = d->names[HostB];
    const QString &r = d->names[Router];
    for (const QString &name : { a, b, r }) {
        if (!NetNamespace::run(d->ip, { "netns", "add", name }, whyNot))
            return false;
    }
    d->created = true;
    // Without the flag the kernel keeps a flow's source port where it can; with it the port is
    // random. It goes on both rules, so that A's flows to coturn change ports as well as those to
    // B.
    const QString random = kind == PortChanging ? QStringLiteral("--random-fully") : QString();
    QStringList masquerade { "-t", "nat", "-A", "POSTROUTING", "-s", insideNet, "-o", "knr1", "-j", "MASQUERADE" };
    // Datagrams for coturn end on the router itself and never reach POSTROUTING.
    QStringList toRouter { "-t", "nat", "-A", "INPUT", "-s", insideNet, "-d", routerOutside, "-j", "SNAT",
        "--to-source", routerOutside };
    if (!random.isEmpty()) {
        masquerade << random;
        toRouter << random;
    }
    // The order matters: links must exist before they are configured, addrgenmode none has to
    // precede up so that no IPv6 link-local address appears, and the default route needs kna0 up
    // with its address. B gets no route to the inside net, so it reaches A only by way of the
    // router's NAT mappings.
    const QList<QStringList> steps = {
        { "-n", a, "link", "set", "lo", "up" },
        { "-n", b, "link", "set", "lo", "up" },
        { "-n", r, "link", "set", "lo", "up" },
        { "link", "add", "kna0", "netns", a, "type", "veth", "peer", "name", "knr0", "netns", r },
        { "link", "add", "knb0", "netns", b, "type", "veth", "peer", "name", "knr1", "netns", r },
        { "-n", a, "link", "set", "kna0", "addrgenmode", "none" },
        { "-n", b, "link", "set", "knb0", "addrgenmode", "none" },
        { "-n", r, "link", "set", "knr0", "addrgenmode", "none" },
        { "-n", r, "link", "set", "knr1", "addrgenmode", "none" },
        { "-n", a, "addr", "add", hostA + QStringLiteral("/24"), "dev", "kna0" },
        { "-n", r, "addr", "add", routerInside + QStringLiteral("/24"), "dev", "knr0" },
        { "-n", r, "addr", "add", routerOutside + QStringLiteral("/24"), "dev", "knr1" },
        { "-n", b, "addr", "add", hostB + QStringLiteral("/24"), "dev", "knb0" },
        { "-n", a, "link", "set", "kna0", "up" },
        { "-n", b, "link", "set", "knb0", "up" },
        { "-n", r, "link", "set", "knr0", "up" },
        { "-n", r, "link", "set", "knr1", "up" },
        { "-n", a, "route", "add", "default", "via", routerInside },
    };
    for (const QStringList &step : steps) {
        if (!NetNamespace::run(d->ip, step, whyNot))
            return false;
    }
    // Forwarding is set per network namespace, so the machine's own value stays as it is. Without
    // it the router would not pass packets between knr0 and knr1.
    if (!d->inRouter(findTool(QStringLiteral("sysctl")), { "-qw", "net.ipv4.ip_forward=1" }, whyNot)
        || !d->inRouter(d->iptables, masquerade, whyNot) || !d->inRouter(d->iptables, toRouter, whyNot))
        return false;
    for (int host = HostA; host <= Router; ++host) {
        // ip keeps each named namespace as a file here, and setns() takes a descriptor of it.
        // O_CLOEXEC keeps the descriptors out of coturn and other child programs, which could
        // otherwise hold a namespace in existence after stop().
        d->fds[host] = ::open(qPrintable(QStringLiteral("/var/run/netns/") + d->names[host]), O_RDONLY | O_CLOEXEC);
        if (d->fds[host] < 0)
            return fail(QStringLiteral("cannot open the namespace %1").arg(d->names[host]));
    }
    return d->startTurn(whyNot);
}

bool NatNamespaces::Private::startTurn(QString *whyNot)
{
    QFile config(directory.filePath(QStringLiteral("turnserver.conf")));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (whyNot)
            *whyNot = QStringLiteral("cannot write the coturn configuration");
        return false;
    }
    QTextStream out(&config);
    // simple-log makes coturn use the log file name exactly as given, which turnLog() relies on.
    out << "listening-ip=" << routerOutside << "\nrelay-ip=" << routerOutside << "\nlistening-port=" << TurnPort
        << "\nmin-port=49152\nmax-port=49999\nrealm=example.org\nlt-cred-mech\nuser=alice:secret\n"
        << "no-cli\nno-dtls\nno-tls\nno-multicast-peers\n"
        << "userdb=" << directory.filePath(QStringLiteral("turndb")) << "\n"
        << "pidfile=" << directory.filePath(QStringLiteral("turnserver.pid")) << "\n"
        << "log-file=" << directory.filePath(QStringLiteral("turnserver.log")) << "\nsimple-log\nno-stdout-log\n";
    // Closing also flushes the text stream, so turnserver finds the whole configuration.
    config.close();

    turn.setProcessChannelMode(QProcess::MergedChannels);
    turn.start(ip, { "netns", "exec", names[Router], findTool(QStringLiteral("turnserver")), "-c", config.fileName() });
    if (!turn.waitForStarted(5000)) {
        if (whyNot)
            *whyNot = QStringLiteral("coturn did not start: %1").arg(turn.errorString());
        return false;
    }
    // Asked from B, across the outside link, as the hosts will.
    QUdpSocket probe;
    const int original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    // QUdpSocket creates its descriptor in bind(), not in its constructor, so it is bind() that
    // must run in B's namespace. The socket then stays in B, while the thread goes back before the
    // wait.
    bool bound = setNamespace(fds[HostB]) && probe.bind(QHostAddress(hostB), 0);
    setNamespace(original);
    ::close(original);
    const bool ready = bound
        && QTest::qWaitFor(
            [&]() {
                // True only ends the wait early when coturn has died; the state is checked again
                // below to tell that from an answer.
                if (turn.state() != QProcess::Running)
                    return true;
                // A datagram sent before coturn listens is lost, so each round sends a new request
                // and waits up to 100 ms for a reply.
                probe.writeDatagram(natBindingRequest(), QHostAddress(routerOutside), TurnPort);
                return probe.waitForReadyRead(100) && probe.hasPendingDatagrams();
            },
            10000);
    if (!ready || turn.state() != QProcess::Running) {
        if (whyNot)
            *whyNot = QStringLiteral("coturn did not answer on %1:%2: %3")
                          .arg(routerOutside)
                          .arg(TurnPort)
                          .arg(QString::fromLocal8Bit(turn.readAll()));
        return false;
    }
    return true;
}

void NatNamespaces::stop()
{
    // Brings back the calling thread only; other threads have to call leave() themselves, since
    // the saved namespace is kept per thread.
    leave();
    // Coturn runs inside the router namespace, so it is stopped before that is deleted.
    stopProcess(d->turn);
    for (int &fd : d->fds) {
        if (fd >= 0)
            ::close(fd);
        // With -1 a second stop(), for instance from the destructor, skips the closed descriptor.
        fd = -1;
    }
    if (d->created) {
        for (const QString &name : d->names)
            NetNamespace::run(d->ip, { "netns", "del", name }, nullptr);
        d->created = false;
    }
}

bool NatNamespaces::enter(Host host)
{
    // Saved just once: after enter(HostA) and enter(HostB), leave() returns to where the thread
    // was before A.
    if (originalNamespace < 0)
        originalNamespace = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    return originalNamespace >= 0 && setNamespace(d->fds[host]);
}

void NatNamespaces::leave()
{
    if (originalNamespace < 0)
        return;
    setNamespace(originalNamespace);
    ::close(originalNamespace);
    originalNamespace = -1;
}

bool NatNamespaces::runIn(Host host, const std::function<void()> &fn)
{
    // Uses a descriptor of its own rather than originalNamespace, so the call can nest inside
    // enter() or another runIn() and return to that namespace. fn is skipped when the switch
    // fails.
    const int current = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (current < 0)
        return false;
    const bool entered = setNamespace(d->fds[host]);
    if (entered)
        fn();
    setNamespace(current);
    ::close(current);
    return entered;
}

bool NatNamespaces::dropDirectPath(QString *whyNot)
{
    if (d->directDropped)
        return true;
    // -I puts the rules ahead of others in FORWARD. The first matches A's inside address because
    // MASQUERADE acts later, in POSTROUTING; the second does because replies are translated back
    // before routing. Coturn's traffic starts or ends on the router itself, so it does not pass
    // FORWARD.
    d->directDropped = d->inRouter(d->iptables, { "-I", "FORWARD", "-s", insideNet, "-d", hostB, "-j", "DROP" }, whyNot)
        && d->inRouter(d->iptables, { "-I", "FORWARD", "-s", hostB, "-d", insideNet, "-j", "DROP" }, whyNot);
    return d->directDropped;
}

bool NatNamespaces::restoreDirectPath()
{
    if (!d->directDropped)
        return true;
    d->directDropped = false;
    // Both deletions run before their results are joined, so a failure of the first does not leave
    // the second untried.
    const bool out = d->inRouter(d->iptables, { "-D", "FORWARD", "-s", insideNet, "-d", hostB, "-j", "DROP" }, nullptr);
    const bool in = d->inRouter(d->iptables, { "-D", "FORWARD", "-s", hostB, "-d", insideNet, "-j", "DROP" }, nullptr);
    return out && in;
}

QHostAddress NatNamespaces::address(Host host) const
{
    switch (host) {
    case HostA:
        return QHostAddress(hostA);
    case HostB:
        return QHostAddress(hostB);
    case Router:
        break;
    }
    return QHostAddress(routerOutside);
}

QHostAddress NatNamespaces::routerInsideAddress() const
{
    return QHostAddress(routerInside);
}

quint16 NatNamespaces::turnPort() const
{
    return TurnPort;
}

// User, password and realm must equal those startTurn() writes into the configuration.
QString NatNamespaces::turnUser() const
{
    return QStringLiteral("alice");
}

QString NatNamespaces::turnPassword() const
{
    return QStringLiteral("secret");
}

QString NatNamespaces::turnRealm() const
{
    return QStringLiteral("example.org");
}

QString NatNamespaces::turnLog() const
{
    // The result is empty when the log cannot be opened, for instance before coturn has written
    // one.
    QFile log(d->directory.filePath(QStringLiteral("turnserver.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}

} // namespace KivoraTest
