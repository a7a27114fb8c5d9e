#include "namemanager.h"

#include "nameprovider.h"
#include "nameresolver_p.h"
#include "netglobal.h"
#include "velknetprovider.h"

#include <QtCore/QMutex>

namespace XMPP {

namespace {
NameManager *g_manager = nullptr;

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
        np->resolver->d = nullptr;
        delete np;
    }
    m_resolvers.clear();
    delete m_internet;
    delete m_local;
}

NameManager *NameManager::instance()
{
    QMutexLocker locker(&managerMutex());
    if (!g_manager) {
        g_manager = new NameManager;
        addNetCleanupRoutine(cleanup);
    }
    return g_manager;
}

void NameManager::cleanup()
{
    delete g_manager;
    g_manager = nullptr;
}

void NameManager::registerTypes()
{
    qRegisterMetaType<QList<XMPP::NameRecord>>("QList<XMPP::NameRecord>");
    qRegisterMetaType<XMPP::NameResolver::Error>("XMPP::NameResolver::Error");
}

void NameManager::start_resolve(NameResolver::Private *np, const QByteArray &name, int qType,
                                bool longLived)
{
    QMutexLocker locker(&managerMutex());

    np->type = qType;
    np->longLived = longLived;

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
                    [this](int id, const QList<XMPP::NameRecord> &results) {
                        provider_resolve_resultsReady(id, results);
                    });
            connect(m_internet, &NameProvider::resolve_error, this,
                    &NameManager::provider_resolve_error);
            connect(m_internet, &NameProvider::resolve_useLocal, this,
                    &NameManager::provider_resolve_useLocal);
        }
    }

    if (!m_internet) {
        // Nobody can answer: fail from the event loop like any other query.
        registerTypes();
        np->id = g_nextOrphanId--;
        m_resolvers.insert(np->id, np);
        QMetaObject::invokeMethod(this, "provider_resolve_error", Qt::QueuedConnection,
                                  Q_ARG(int, np->id),
                                  Q_ARG(XMPP::NameResolver::Error, NameResolver::ErrorGeneric));
        return;
    }

    np->id = m_internet->resolve_begin(name, qType, longLived);
    m_resolvers.insert(np->id, np);
}

void NameManager::release_resolver(NameResolver::Private *np)
{
    for (auto it = m_localSubQueries.begin(); it != m_localSubQueries.end();) {
        if (it.value() == np->id) {
            const int localId = it.key();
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
    if (m_internet && np->id >= 0)
        m_internet->resolve_cancel(np->id);
    release_resolver(np);
}

void NameManager::provider_resolve_resultsReady(int id, const QList<XMPP::NameRecord> &results)
{
    NameResolver::Private *np = m_resolvers.value(id);
    if (!np)
        return;
    NameResolver *resolver = np->resolver;
    if (!np->longLived)
        release_resolver(np);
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

void NameManager::provider_local_resolve_resultsReady(int localId,
                                                      const QList<XMPP::NameRecord> &results)
{
    if (!m_localSubQueries.contains(localId))
        return;
    const int id = m_localSubQueries.value(localId);
    NameResolver::Private *np = m_resolvers.value(id);
    if (!np)
        return;
    if (!np->longLived)
        m_localSubQueries.remove(localId);
    m_internet->resolve_takeLocalResults(id, results);
}

void NameManager::provider_local_resolve_error(int localId, XMPP::NameResolver::Error e)
{
    if (!m_localSubQueries.contains(localId))
        return;
    const int id = m_localSubQueries.take(localId);
    m_internet->resolve_takeLocalError(id, e);
}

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
            connect(m_local, &NameProvider::resolve_resultsReady, this,
                    &NameManager::provider_local_resolve_resultsReady, Qt::QueuedConnection);
            connect(m_local, &NameProvider::resolve_error, this,
                    &NameManager::provider_local_resolve_error, Qt::QueuedConnection);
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

} // namespace XMPP
