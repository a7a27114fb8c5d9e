#pragma once

#include "externalservice.h"

#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <functional>

namespace XMPP {

class Client;

// The external services (STUN, TURN, ...) that the own server offers: asks for them
// and their credentials, keeps a cache and applies the server's pushes.
class ExternalServiceDiscovery : public QObject {
    Q_OBJECT
public:
    using ServicesCallback = std::function<void(const ExternalServiceList &)>;

    explicit ExternalServiceDiscovery(Client *client);
    ~ExternalServiceDiscovery() override;

    bool isSupported() const;
    void services(QObject *ctx, ServicesCallback &&callback, int minTtl = 0, const QStringList &types = {});
    void credentials(QObject *ctx, ServicesCallback &&callback, const QSet<ExternalServiceId> &ids, int minTtl = 0);
    ExternalServiceList cachedServices(const QStringList &types = {}) const;

    // The XML text with the passwords of announced services blanked, for consoles and logs.
    static QString redactedXml(const QString &xml);

signals:
    void serviceAdded(const XMPP::ExternalServiceList &services);
    void serviceModified(XMPP::ExternalServiceList &services);
    void serviceDeleted(XMPP::ExternalServiceList &services);

private:
    void applyPush(const ExternalServiceList &services);

    class Private;
    Private *d;
};

} // namespace XMPP
