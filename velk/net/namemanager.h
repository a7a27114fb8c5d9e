#pragma once

#include "nameresolver.h"

#include <QtCore/QHash>

namespace XMPP {

class NameProvider;

// The one process-wide object that hands every DNS question to a name provider
// and routes the answers back to the asking resolvers.
class NameManager : public QObject
{
    Q_OBJECT
public:
    ~NameManager() override;

    static NameManager *instance();

    void start_resolve(NameResolver::Private *np, const QByteArray &name, int qType, bool longLived);
    void release_resolver(NameResolver::Private *np);
    // Cancels the query at the provider and releases it; used by NameResolver::stop().
    void cancel_resolve(NameResolver::Private *np);

private slots:
    void provider_resolve_error(int id, XMPP::NameResolver::Error e);
    void provider_local_resolve_resultsReady(int id, const QList<XMPP::NameRecord> &results);
    void provider_local_resolve_error(int id, XMPP::NameResolver::Error e);
    void provider_resolve_useLocal(int id, const QByteArray &name);

private:
    NameManager();
    static void cleanup();
    void provider_resolve_resultsReady(int id, const QList<XMPP::NameRecord> &results);
    static void registerTypes();

    NameProvider *m_internet = nullptr;
    NameProvider *m_local = nullptr;
    QHash<int, NameResolver::Private *> m_resolvers;
    QHash<int, int> m_localSubQueries; // local-provider id -> internet-provider id
};

} // namespace XMPP
