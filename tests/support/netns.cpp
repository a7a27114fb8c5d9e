/*
 * Gives the test process a network namespace of its own and sets up links and firewall rules in it
 * through child processes, which inherit it. enter() has to come first: it sets entered, and the
 * functions that add links or rules refuse to work without that flag, which keeps their changes
 * out of the machine's own network. unshare() moves the calling thread, and threads started later
 * inherit its namespace, so enter() belongs before other threads start.
 */
#include "netns.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <unistd.h>

namespace KivoraTest {

namespace {

bool entered = false;
// A veth pair stands in for a dummy link, which not every kernel has; neither end gets
// an IPv6 link-local address, so the only usable address is the one set here.
const QString link = QStringLiteral("kivora0");
const QString linkPeer = QStringLiteral("kivora1");

} // namespace

bool NetNamespace::run(const QString &program, const QStringList &arguments, QString *whyNot)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished() is false both when the program cannot start and when ten seconds pass;
    // only in the second case is a process left to kill.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (whyNot)
            *whyNot = QStringLiteral("%1 %2 failed: %3")
                          .arg(program, arguments.join(QLatin1Char(' ')),
                              QString::fromLocal8Bit(process.readAll()).trimmed());
        if (process.state() != QProcess::NotRunning)
            process.kill();
        return false;
    }
    return true;
}

bool NetNamespace::enter(QString *whyNot)
{
    if (entered)
        return true;
    if (geteuid() != 0) {
        if (whyNot)
            *whyNot = QStringLiteral("a network namespace needs root");
        return false;
    }
    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"), { "/usr/sbin", "/sbin", "/usr/bin" });
    if (ip.isEmpty()) {
        if (whyNot)
            *whyNot = QStringLiteral("the \"ip\" tool (iproute2) is missing");
        return false;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        if (whyNot)
            *whyNot = QStringLiteral("unshare(CLONE_NEWNET) failed: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    entered = true;
    // The first failing command ends the chain and gives the reason. Address generation is turned
    // off before the links go up, since that is when the kernel would assign the IPv6 address.
    // Both ends go up because a veth end has no carrier while its peer is down.
    return run(ip, { "link", "set", "lo", "up" }, whyNot)
        && run(ip, { "link", "add", link, "type", "veth", "peer", "name", linkPeer }, whyNot)
        && run(ip, { "link", "set", link, "addrgenmode", "none" }, whyNot)
        && run(ip, { "link", "set", linkPeer, "addrgenmode", "none" }, whyNot)
        && run(ip, { "addr", "add", address + QStringLiteral("/24"), "dev", link }, whyNot)
        && run(ip, { "link", "set", link, "up" }, whyNot) && run(ip, { "link", "set", linkPeer, "up" }, whyNot);
}

bool NetNamespace::addLinkLocalPair(QString *whyNot)
{
    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"), { "/usr/sbin", "/sbin", "/usr/bin" });
    if (!entered || ip.isEmpty()) {
        if (whyNot)
            *whyNot = QStringLiteral("not in a network namespace");
        return false;
    }
    if (!run(ip, { "link", "add", linkLocalPair.at(0), "type", "veth", "peer", "name", linkLocalPair.at(1) }, whyNot))
        return false;
    for (const QString &name : linkLocalPair) {
        // Has to be written while the link is still down: going up makes the kernel assign the
        // link-local address and would start the detection.
        QFile dad(QStringLiteral("/proc/sys/net/ipv6/conf/%1/accept_dad").arg(name));
        if (!dad.open(QIODevice::WriteOnly) || dad.write("0\n") != 2) {
            if (whyNot)
                *whyNot = QStringLiteral("cannot turn off duplicate address detection on %1").arg(name);
            return false;
        }
    }
    return run(ip, { "link", "set", linkLocalPair.at(0), "up" }, whyNot)
        && run(ip, { "link", "set", linkLocalPair.at(1), "up" }, whyNot);
}

bool NetNamespace::isEntered()
{
    return entered;
}

bool NetNamespace::dropTcpToAddress(QString *whyNot)
{
    const QString iptables
        = QStandardPaths::findExecutable(QStringLiteral("iptables"), { "/usr/sbin", "/sbin", "/usr/bin" });
    if (!entered || iptables.isEmpty()) {
        if (whyNot)
            *whyNot = entered ? QStringLiteral("iptables is missing") : QStringLiteral("not in a network namespace");
        return false;
    }
    // DROP sends no refusal, so a connecting client waits instead of failing at once. Each call
    // inserts another copy of the rule and restoreTcpToAddress() removes one, so the calls have to
    // be paired.
    return run(iptables, { "-I", "INPUT", "-d", address, "-p", "tcp", "-j", "DROP" }, whyNot);
}

bool NetNamespace::restoreTcpToAddress()
{
    const QString iptables
        = QStandardPaths::findExecutable(QStringLiteral("iptables"), { "/usr/sbin", "/sbin", "/usr/bin" });
    // -D finds the rule by its contents, so these arguments must match those dropTcpToAddress()
    // inserted; without such a rule iptables fails and the result is false.
    return entered && !iptables.isEmpty()
        && run(iptables, { "-D", "INPUT", "-d", address, "-p", "tcp", "-j", "DROP" }, nullptr);
}

} // namespace KivoraTest
