/*
 * Declares the switchboard between resolver, browser and publisher objects and the providers that
 * do their work. Requests come in with the asker's Private object, while provider slots report by
 * integer id, and the hashes lead from that id back to the asker. Internet and local name
 * providers are kept apart, with a table linking a local sub-query to the internet query it
 * serves.
 */
#pragma once

#include "nameresolver.h"
#include "servicebrowser.h"
#include "servicelocalpublisher.h"

#include <QtCore/QHash>

namespace XMPP {

class NameProvider;
class ServiceProvider;

// The one process-wide object that hands every DNS question to a name provider
// and routes the answers back to the asking resolvers.
class NameManager : public QObject {
    Q_OBJECT
public:
    ~NameManager() override;

    static NameManager *instance();

    void start_resolve(NameResolver::Private *np, const QByteArray &name, int qType, bool longLived);
    void release_resolver(NameResolver::Private *np);
    // Cancels the query at the provider and releases it; used by NameResolver::stop().
    void cancel_resolve(NameResolver::Private *np);

    void browse_start(ServiceBrowser::Private *np, const QString &type, const QString &domain);
    void browse_stop(ServiceBrowser::Private *np);
    void publish_start(ServiceLocalPublisher::Private *np, const QString &instance, const QString &type, int port,
        const QMap<QString, QByteArray> &attributes);
    void publish_stop(ServiceLocalPublisher::Private *np);

private slots:
    void provider_resolve_error(int id, XMPP::NameResolver::Error e);
    // Here the id is the local provider's, so it has to go through m_localSubQueries to reach the
    // internet query.
    void provider_local_resolve_resultsReady(int id, const QList<XMPP::NameRecord> &results);
    void provider_local_resolve_error(int id, XMPP::NameResolver::Error e);
    // Matches NameProvider::resolve_useLocal(), with which a provider asks for a name to be looked
    // up locally on behalf of query id.
    void provider_resolve_useLocal(int id, const QByteArray &name);
    void provider_browse_instanceAvailable(int id, const XMPP::ServiceInstance &i);
    void provider_browse_instanceUnavailable(int id, const XMPP::ServiceInstance &i);
    void provider_browse_error(int id, XMPP::ServiceBrowser::Error e);
    void provider_publish_published(int id);
    void provider_publish_extra_published(int id);
    void provider_publish_error(int id, XMPP::ServiceLocalPublisher::Error e);

private:
    NameManager();
    // Static and without parameters, the form addNetCleanupRoutine() accepts.
    static void cleanup();
    // Not a slot, unlike its neighbours, so a string-based SLOT() connection cannot find it.
    void provider_resolve_resultsReady(int id, const QList<XMPP::NameRecord> &results);
    static void registerTypes();
    bool ensureServiceProvider();
    void release_browser(ServiceBrowser::Private *np);
    void release_publisher(ServiceLocalPublisher::Private *np);

    NameProvider *m_internet = nullptr;
    NameProvider *m_local = nullptr;
    // Values are plain pointers, so an entry must be gone before its Private is deleted.
    QHash<int, NameResolver::Private *> m_resolvers;
    // If internet query 7 leads to local query 3, the entry is 3 -> 7.
    QHash<int, int> m_localSubQueries; // local-provider id -> internet-provider id
    ServiceProvider *m_service = nullptr;
    // Browsing and publishing have separate maps, so the same id may occur in both without a
    // clash.
    QHash<int, ServiceBrowser::Private *> m_browsers;
    QHash<int, ServiceLocalPublisher::Private *> m_publishers;
};

} // namespace XMPP
