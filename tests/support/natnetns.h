#pragma once

#include <QtCore/QScopedPointer>
#include <QtCore/QString>
#include <QtNetwork/QHostAddress>

#include <functional>

namespace KivoraTest {

// Two hosts and a NAT router in network namespaces of their own, plus coturn on the
// router's outside address:
//
//     host A 10.77.1.2 --- 10.77.1.1 router 198.51.100.1 --- 198.51.100.2 host B
//                        (MASQUERADE out, coturn on the outside)
//
// A sits behind the NAT (its traffic to B and to coturn leaves from 198.51.100.1); B is
// on the outside. With a port-changing NAT every flow of A gets a fresh random port.
// Threads pick their host with enter(): sockets keep the namespace they were made in,
// so a thread that stays in B can run an ICE agent for B while the main thread stays
// in A. Namespaces, links, rules and coturn go on destruction (and stale ones of a dead
// run at the next start). Needs root, "ip" and "iptables".
class NatNamespaces {
public:
    enum Host { HostA, HostB, Router };
    enum NatKind { PortPreserving, PortChanging };

    NatNamespaces();
    ~NatNamespaces();

    // Creates everything and starts coturn; false with the reason when the machine
    // cannot (not root, tools missing).
    bool start(NatKind kind = PortPreserving, QString *whyNot = nullptr);
    void stop();

    // Puts the calling thread into the host's namespace, until leave() or another enter().
    bool enter(Host host);
    // Back to the namespace the thread was in before its first enter().
    void leave();
    // Runs fn with the calling thread in the host's namespace, then returns it where it was.
    bool runIn(Host host, const std::function<void()> &fn);

    // No datagram or segment passes between A and B except through coturn's relay.
    bool dropDirectPath(QString *whyNot = nullptr);
    bool restoreDirectPath();

    QHostAddress address(Host host) const; // A, B, or the router's outside address
    QHostAddress routerInsideAddress() const;
    quint16 turnPort() const; // UDP and TCP, on the router's outside address
    QString turnUser() const;
    QString turnPassword() const;
    QString turnRealm() const;
    QString turnLog() const;

private:
    Q_DISABLE_COPY(NatNamespaces)
    class Private;
    QScopedPointer<Private> d;
};

} // namespace KivoraTest
