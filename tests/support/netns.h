#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace KivoraTest {

// Moves the calling process into a network namespace of its own, with lo up and one
// veth link carrying a private address, so that sockets on a "real" interface
// can be tested without touching the machine's network. Everything in the namespace,
// links and firewall rules alike, goes when the process ends. Needs root; the servers
// a test starts afterwards (prosody) live in the namespace too.
//
//     QString why;
//     if (!NetNamespace::enter(&why))
//         QSKIP(qPrintable(why));
class NetNamespace {
public:
    static inline const QString address = QStringLiteral("10.77.0.1");

    // False with the reason when the process cannot have a namespace (not root, no
    // unshare, no "ip"); true when it is in one, also when it was already.
    static bool enter(QString *whyNot = nullptr);
    static bool isEntered();
    // Makes TCP to that address vanish without an answer, as a firewall does;
    // false when iptables is missing or refuses.
    static bool dropTcpToAddress(QString *whyNot = nullptr);
    static bool restoreTcpToAddress();
    // A second veth pair whose ends carry only IPv6 link-local addresses (no duplicate
    // detection, so they are usable as soon as the kernel assigns them).
    static bool addLinkLocalPair(QString *whyNot = nullptr);
    static inline const QStringList linkLocalPair = { QStringLiteral("kivora2"), QStringLiteral("kivora3") };

    // Runs a network tool (ip, iptables) to its end; false with its output as the reason
    // when it fails.
    static bool run(const QString &program, const QStringList &arguments, QString *whyNot);
};

} // namespace KivoraTest
