#pragma once

#include "servicebrowser.h"
#include "servicelocalpublisher.h"
#include "serviceresolver.h"

#include <QtNetwork/QHostAddress>

namespace XMPP {

// Browses and publishes DNS-SD services for the name manager. Ids are non-negative
// and unique among the provider's running operations; nothing is emitted for an id
// from inside the call that returned it. browse_error and publish_error end their
// operation; after browse_stop or publish_stop no signal carries the id.
class ServiceProvider : public QObject {
    Q_OBJECT
public:
    // One address of a resolved service instance.
    struct ResolveResult {
        QHostAddress address;
        int port = 0;
        QByteArray hostName;
    };

    using QObject::QObject;

    virtual int browse_start(const QString &type, const QString &domain) = 0;
    virtual void browse_stop(int id) = 0;
    virtual int publish_start(
        const QString &instance, const QString &type, int port, const QMap<QString, QByteArray> &attributes)
        = 0;
    virtual void publish_stop(int id) = 0;

signals:
    void browse_instanceAvailable(int id, const XMPP::ServiceInstance &instance);
    void browse_instanceUnavailable(int id, const XMPP::ServiceInstance &instance);
    void browse_error(int id, XMPP::ServiceBrowser::Error e);
    void resolve_resultsReady(int id, const QList<XMPP::ServiceProvider::ResolveResult> &results);
    void resolve_error(int id, XMPP::ServiceResolver::Error e);
    void publish_published(int id);
    void publish_error(int id, XMPP::ServiceLocalPublisher::Error e);
    void publish_extra_published(int id);
    void publish_extra_error(int id, XMPP::ServiceLocalPublisher::Error e);
};

} // namespace XMPP

Q_DECLARE_METATYPE(XMPP::ServiceProvider::ResolveResult)
