#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>

class SocksClient;

namespace XMPP {

// Serves one accepted SOCKS5 client until it has asked for a stream: no-authentication
// only, a CONNECT to port 0 only, within the time given.
class S5BIncomingConnection : public QObject {
    Q_OBJECT
public:
    S5BIncomingConnection(SocksClient *client, int timeoutMs, QObject *parent = nullptr);
    ~S5BIncomingConnection() override;

    // The client and the key it asked for; the client is the caller's afterwards.
    SocksClient *takeClient();
    QString requestedKey() const;

signals:
    void result(bool ok);

private slots:
    void incomingMethods(int methods);
    void incomingConnectRequest(const QString &host, int port);
    void doError();

private:
    SocksClient *client;
    QString key;
    QTimer timer;
};

} // namespace XMPP
