#pragma once

#include <QtCore/QScopedPointer>
#include <QtCore/QString>

namespace KivoraTest {

// A private coturn for one test on a free 127.0.0.1 port: UDP and TCP on that port, TLS
// on a second one when a certificate is given, REST-style shared-secret users or the
// long-term user alice / secret in the realm example.org (coturn takes one or the
// other), config and log in a temporary folder. Stops on destruction.
class TurnServer {
public:
    TurnServer();
    ~TurnServer();

    // Set before start(). Loopback peers are allowed unless switched off, so a peer on
    // 127.0.0.1 can be relayed to.
    void setAllowLoopbackPeers(bool allow);
    // Switches from shared-secret users to the long-term user.
    void setLongTermUser(bool longTerm);
    // PEM files of the server certificate and key; switches the TLS listener on.
    void setTlsCertificate(const QString &certificateFile, const QString &keyFile);

    // Blocks, spinning the event loop, until coturn answers a STUN binding request.
    bool start(QString *error = nullptr);
    void stop();

    QString host() const;
    quint16 port() const; // UDP and TCP
    quint16 tlsPort() const; // 0 without a certificate
    QString realm() const;
    QString secret() const;
    QString userName() const; // the long-term user
    QString password() const;
    quint16 minRelayPort() const;
    quint16 maxRelayPort() const;
    QString logFile() const;
    void dumpLog(int lines = 60) const;

private:
    Q_DISABLE_COPY(TurnServer)
    class Private;
    QScopedPointer<Private> d;
};

} // namespace KivoraTest
