#pragma once

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtNetwork/QHostAddress>

class SocksClient;

namespace XMPP {
namespace Jingle {
namespace S5B {

// A link-local IPv6 host means nothing without its link: tries it on every interface at
// once and keeps the first client that connects.
class V6LinkLocalSocksConnector : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~V6LinkLocalSocksConnector() override;

    void connectViaInterfaces(const QHostAddress &address, quint16 port, const QString &key);
    // The winner, taken out of the connector; null when every attempt failed.
    SocksClient *takeClient();

signals:
    void ready();

private:
    void clientConnected(SocksClient *client);
    void clientFailed(SocksClient *client);

    QMap<QString, SocksClient *> m_clients;
    SocksClient *m_client = nullptr;
};

} // namespace S5B
} // namespace Jingle
} // namespace XMPP
