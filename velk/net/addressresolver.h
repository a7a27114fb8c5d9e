#pragma once

#include <QtCore/QObject>
#include <QtNetwork/QHostAddress>

namespace XMPP {

// Turns a host name into its addresses, IPv6 first, asking for AAAA and A at once.
class AddressResolver : public QObject {
    Q_OBJECT
public:
    enum Error { ErrorGeneric };
    Q_ENUM(Error)

    explicit AddressResolver(QObject *parent = nullptr);
    ~AddressResolver() override;

    void start(const QString &hostName);
    // Cancels a running look-up; nothing is emitted for it.
    void stop();

signals:
    void resultsReady(const QList<QHostAddress> &results);
    void error(XMPP::AddressResolver::Error e);

private:
    class Private;
    Private *d;
};

} // namespace XMPP
