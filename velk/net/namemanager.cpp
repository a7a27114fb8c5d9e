/*
 * Routes name queries, service browses and service publications to provider objects and carries
 * the answers back to whoever asked. Each request is known by an integer id, taken from the
 * provider or from a negative counter when there is none, and the hashes keyed by that id are how
 * a later signal finds its requester. Providers are created on first use and kept until the
 * manager is destroyed. An internet query can ask for local help: a sub-query then runs at the
 * local provider and its outcome is fed back under the internet id. An error ends a request, and
 * so does the result of a one-shot query.
 */
#include "namemanager.h"

#include "nameprovider.h"
#include "nameresolver_p.h"
#include "netglobal.h"
#include "servicebrowser_p.h"
#include "servicelocalpublisher_p.h"
#include "serviceprovider.h"
#include "velknetprovider.h"

#include <QtCore/QMutex>

namespace XMPP {

namespace {
// Null until instance() first runs and again after cleanup(), so a later instance() call builds a
// fresh manager.
NameManager *g_manager = nullptr;

// The mutex is not recursive: code that holds it must not call instance() or one of the start
// methods on the same thread. Callers that chain instance()->start_resolve() are fine, because
// instance() has unlocked by the time it returns.
QMutex &managerMutex()
{
    static QMutex mutex;
    return mutex;
}

// Ids handed to queries that no provider could take; negative so they never meet a provider's.
int g_nextOrphanId = -1;
} // namespace

NameManager::NameManager() = default;

NameManager::~NameManager()
{
    // Resolvers that outlive the manager must find themselves idle, not holding a
    // registration that points into a dead manager.
    for (NameResolver::Private *np : std::as_const(m_resolvers)) {
        // With d null, a later NameResolver::stop() returns at once and neither touches this
        // manager nor creates a new one.
        np->resolver->d = nullptr;
        delete np;
    }
    m_resolvers.clear();
    // Browsers and publishers own their registrations; they only learn they are idle.
    for (ServiceBrowser::Private *np : std::as_const(m_browsers))
        np->active = false;
    for (ServiceLocalPublisher::Private *np : std::as_const(m_publishers))
        np->active = false;
    delete m_internet;
    delete m_local;
    delete m_service;
}

NameManager *NameManager::instance()
{
    QMutexLocker locker(&managerMutex());
    if (!g_manager) {
        g_manager = new NameManager;
        // Registered once for each manager created, so the deletion is tied to the network cleanup
        // and not to static destruction.
        addNetCleanupRoutine(cleanup);
    }
    return g_manager;
}

void NameManager::cleanup()
{
    delete g_manager;
    g_manager = nullptr;
}

// Queued delivery copies arguments through the meta-type system, which must know these types by
// name beforehand. Registering again is harmless, so every path that sets up a provider or queues
// an error can simply call this.
void NameManager::registerTypes()
{
    qRegisterMetaType<QList<XMPP::NameRecord>>("QList<XMPP::NameRecord>");
    qRegisterMetaType<XMPP::NameResolver::Error>("XMPP::NameResolver::Error");
}

// Registers np under the id the provider returns; from then on the manager owns np and deletes it
// in release_resolver(). The outcome reaches the resolver through the provider_resolve_* methods.
void NameManager::start_resolve(NameResolver::Private *np, const QByteArray &name, int qType, bool longLived)
{
    QMutexLocker locker(&managerMutex());

    // Kept because provider_resolve_useLocal() may have to put the same question to the local
    // provider later.
    np->type = qType;
    np->longLived = longLived;

    // The first plugin that returns a provider wins. If none does, m_internet stays null and the
    // next query searches again.
    if (!m_internet) {
        const QList<VelkNetProvider *> providers = netProviders();
        for (VelkNetProvider *provider : providers) {
            m_internet = provider->makeInternetNameProvider();
            if (m_internet)
                break;
        }
        if (m_internet) {
            registerTypes();
            connect(m_internet, &NameProvider::resolve_resultsReady, this,
                [this](int id, const QList<XMPP::NameRecord> &results) { provider_resolve_resultsReady(id, results); });
            connect(m_internet, &NameProvider::resolve_error, this, &NameManager::provider_resolve_error);
            connect(m_internet, &NameProvider::resolve_useLocal, this, &NameManager::provider_resolve_useLocal);
        }
    }

    if (!m_internet) {
        // Nobody can answer: fail from the event loop like any other query.
        registerTypes();
        // Two queries without a provider get, say, -1 and -2, so each failure finds its own
        // resolver.
        np->id = g_nextOrphanId--;
        m_resolvers.insert(np->id, np);
        // Queuing lets start() return before error() is emitted. The call is made by name, so
        // provider_resolve_error must remain a slot with exactly these argument types. If the
        // resolver is stopped in the meantime, the id is no longer found and the event does
        // nothing.
        QMetaObject::invokeMethod(this, "provider_resolve_error", Qt::QueuedConnection, Q_ARG(int, np->id),
            Q_ARG(XMPP::NameResolver::Error, NameResolver::ErrorGeneric));
        return;
    }

    np->id = m_internet->resolve_begin(name, qType, longLived);
    // Signals are matched through this entry, so a provider has to report after resolve_begin()
    // has returned; an answer emitted inside that call would find no resolver and be dropped.
    m_resolvers.insert(np->id, np);
}

// Ends the manager's side of a query: cancels open local sub-queries, unregisters np, marks the
// resolver idle and deletes np. The caller must not use np afterwards. The internet provider is
// not told here; cancel_resolve() does that first.
void NameManager::release_resolver(NameResolver::Private *np)
{
    // The hash maps local id to internet id, so finding the sub-queries of one resolver means
    // scanning the values.
    for (auto it = m_localSubQueries.begin(); it != m_localSubQueries.end();) {
        if (it.value() == np->id) {
            const int localId = it.key();
            // Erasing yields the next valid iterator. Local answers arrive through queued
            // connections, so a result or error emitted during resolve_cancel() cannot alter the
            // hash in the middle of this loop.
            it = m_localSubQueries.erase(it);
            if (m_local)
                m_local->resolve_cancel(localId);
        } else {
            ++it;
        }
    }
    m_resolvers.remove(np->id);
    np->resolver->d = nullptr;
    delete np;
}

void NameManager::cancel_resolve(NameResolver::Private *np)
{
    // Negative ids were made up here and mean nothing to the provider.
    if (m_internet && np->id >= 0)
        m_internet->resolve_cancel(np->id);
    release_resolver(np);
}

void NameManager::provider_resolve_resultsReady(int id, const QList<XMPP::NameRecord> &results)
{
    NameResolver::Private *np = m_resolvers.value(id);
    if (!np)
        return;
    // Fetched now because release_resolver() deletes np.
    NameResolver *resolver = np->resolver;
    // A long-lived query stays registered for further results. A one-shot is released before the
    // signal, so a slot that calls start() again finds the resolver idle.
    if (!np->longLived)
        release_resolver(np);
    // Emitted last, since the receiver may delete the resolver; nothing touches it afterwards.
    emit resolver->resultsReady(results);
}

void NameManager::provider_resolve_error(int id, XMPP::NameResolver::Error e)
{
    NameResolver::Private *np = m_resolvers.value(id);
    if (!np)
        return;
    NameResolver *resolver = np->resolver;
    release_resolver(np);
    emit resolver->error(e);
}

void NameManager::provider_local_resolve_resultsReady(int localId, const QList<XMPP::NameRecord> &results)
{
    // The signal was queued, so the sub-query may have been cancelled since it was sent. The
    // explicit contains() matters because value() would give 0 for a missing key, which could pass
    // for a real id.
    if (!m_localSubQueries.contains(localId))
        return;
    const int id = m_localSubQueries.value(localId);
    NameResolver::Private *np = m_resolvers.value(id);
    if (!np)
        return;
    // The finished one-shot entry goes before the results are handed on; otherwise, if the
    // provider answers right away, release_resolver() would cancel a local query that is already
    // done.
    if (!np->longLived)
        m_localSubQueries.remove(localId);
    m_internet->resolve_takeLocalResults(id, results);
}

void NameManager::provider_local_resolve_error(int localId, XMPP::NameResolver::Error e)
{
    if (!m_localSubQueries.contains(localId))
        return;
    // An error ends the sub-query even when it is long-lived, hence take(). The internet provider
    // then decides what becomes of the main query.
    const int id = m_localSubQueries.take(localId);
    m_internet->resolve_takeLocalError(id, e);
}

// Repeats the question at the local provider on behalf of internet query id. If that query is 7
// and the local provider returns 3, the hash stores 3 -> 7, and results for 3 are later passed to
// resolve_takeLocalResults(7, ...).
void NameManager::provider_resolve_useLocal(int id, const QByteArray &name)
{
    if (!m_local) {
        const QList<VelkNetProvider *> providers = netProviders();
        for (VelkNetProvider *provider : providers) {
            m_local = provider->makeLocalNameProvider();
            if (m_local)
                break;
        }
        if (m_local) {
            registerTypes();
            // Queued so that an answer emitted inside resolve_begin() is handled only after the id
            // pair has been stored below.
            connect(m_local, &NameProvider::resolve_resultsReady, this,
                &NameManager::provider_local_resolve_resultsReady, Qt::QueuedConnection);
            connect(m_local, &NameProvider::resolve_error, this, &NameManager::provider_local_resolve_error,
                Qt::QueuedConnection);
        }
    }

    NameResolver::Private *np = m_resolvers.value(id);
    if (!np)
        return;
    if (!m_local) {
        // No local-link resolver exists: tell the asking provider so its query can end.
        m_internet->resolve_takeLocalError(id, NameResolver::ErrorNoLocal);
        return;
    }
    const int localId = m_local->resolve_begin(name, np->type, np->longLived);
    m_localSubQueries.insert(localId, id);
}

// Creates and connects the service provider on first need, for browsing and publishing alike.
// Returns false if no plugin offers one; nothing is cached then, so the next call tries again.
bool NameManager::ensureServiceProvider()
{
    if (m_service)
        return true;
    const QList<VelkNetProvider *> providers = netProviders();
    for (VelkNetProvider *provider : providers) {
        m_service = provider->makeServiceProvider();
        if (m_service)
            break;
    }
    if (!m_service)
        return false;

    qRegisterMetaType<XMPP::ServiceInstance>("XMPP::ServiceInstance");
    qRegisterMetaType<XMPP::ServiceBrowser::Error>("XMPP::ServiceBrowser::Error");
    qRegisterMetaType<XMPP::ServiceLocalPublisher::Error>("XMPP::ServiceLocalPublisher::Error");
    connect(
        m_service, &ServiceProvider::browse_instanceAvailable, this, &NameManager::provider_browse_instanceAvailable);
    connect(m_service, &ServiceProvider::browse_instanceUnavailable, this,
        &NameManager::provider_browse_instanceUnavailable);
    connect(m_service, &ServiceProvider::browse_error, this, &NameManager::provider_browse_error);
    connect(m_service, &ServiceProvider::publish_published, this, &NameManager::provider_publish_published);
    connect(m_service, &ServiceProvider::publish_extra_published, this, &NameManager::provider_publish_extra_published);
    connect(m_service, &ServiceProvider::publish_error, this, &NameManager::provider_publish_error);
    return true;
}

void NameManager::browse_start(ServiceBrowser::Private *np, const QString &type, const QString &domain)
{
    QMutexLocker locker(&managerMutex());

    np->active = true;
    if (!ensureServiceProvider()) {
        // Nobody browses on this system: fail from the event loop like any browse.
        const int id = g_nextOrphanId--;
        np->id = id;
        m_browsers.insert(id, np);
        QMetaObject::invokeMethod(
            this, [this, id]() { provider_browse_error(id, ServiceBrowser::ErrorNoProvider); }, Qt::QueuedConnection);
        return;
    }
    np->id = m_service->browse_start(type, domain);
    m_browsers.insert(np->id, np);
}

void NameManager::browse_stop(ServiceBrowser::Private *np)
{
    if (m_service && np->id >= 0)
        m_service->browse_stop(np->id);
    release_browser(np);
}

// Unlike release_resolver(), this leaves np alive, because the browser owns it.
void NameManager::release_browser(ServiceBrowser::Private *np)
{
    m_browsers.remove(np->id);
    np->active = false;
}

void NameManager::publish_start(ServiceLocalPublisher::Private *np, const QString &instance, const QString &type,
    int port, const QMap<QString, QByteArray> &attributes)
{
    QMutexLocker locker(&managerMutex());

    np->active = true;
    if (!ensureServiceProvider()) {
        const int id = g_nextOrphanId--;
        np->id = id;
        m_publishers.insert(id, np);
        QMetaObject::invokeMethod(
            this, [this, id]() { provider_publish_error(id, ServiceLocalPublisher::ErrorNoProvider); },
            Qt::QueuedConnection);
        return;
    }
    np->id = m_service->publish_start(instance, type, port, attributes);
    m_publishers.insert(np->id, np);
}

// Withdraws the publication at the provider, unless its id is a negative one that the provider
// never issued, and then unregisters it.
void NameManager::publish_stop(ServiceLocalPublisher::Private *np)
{
    if (m_service && np->id >= 0)
        m_service->publish_stop(np->id);
    release_publisher(np);
}

void NameManager::release_publisher(ServiceLocalPublisher::Private *np)
{
    m_publishers.remove(np->id);
    np->active = false;
}

void NameManager::provider_browse_instanceAvailable(int id, const XMPP::ServiceInstance &i)
{
    // value() gives null for an unknown id, so events for a browse that has ended are dropped.
    if (ServiceBrowser::Private *np = m_browsers.value(id))
        emit np->browser->instanceAvailable(i);
}

void NameManager::provider_browse_instanceUnavailable(int id, const XMPP::ServiceInstance &i)
{
    if (ServiceBrowser::Private *np = m_browsers.value(id))
        emit np->browser->instanceUnavailable(i);
}

void NameManager::provider_browse_error(int id, XMPP::ServiceBrowser::Error e)
{
    Q_UNUSED(e) // the browser's error() carries no value
    ServiceBrowser::Private *np = m_browsers.value(id);
    if (!np)
        return;
    // The browse is over; the receiver may restart or delete the browser.
    release_browser(np);
    emit np->browser->error();
}

// The registration stays in place after success, so a later error for the same id still reaches
// the publisher.
void NameManager::provider_publish_published(int id)
{
    if (ServiceLocalPublisher::Private *np = m_publishers.value(id))
        emit np->publisher->published();
}

void NameManager::provider_publish_extra_published(int id)
{
    Q_UNUSED(id) // no extra records are ever published
}

void NameManager::provider_publish_error(int id, XMPP::ServiceLocalPublisher::Error e)
{
    ServiceLocalPublisher::Private *np = m_publishers.value(id);
    if (!np)
        return;
    // A failed publication must not leave its owner waiting for published() forever.
    release_publisher(np);
    emit np->publisher->error(e);
}

} // namespace XMPP
