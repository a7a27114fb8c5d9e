#include "serviceresolver.h"

#include "dnsname_p.h"
#include "netdebug_p.h"
#include "weightednamerecordlist.h"

#include <QtCore/QPointer>
#include <QtCore/QSharedPointer>

#include <functional>
#include <limits>

namespace XMPP {

namespace {
// Book-keeping of one SRV phase, shared by the handlers of all its lookups.
struct SrvStats {
    std::function<void(bool)> completed;
    int pending = 0;
    int succeeded = 0;
};

const char startLabel[] = "XMPP::ServiceResolver::start";
const char srvDoneLabel[] = "XMPP::ServiceResolver::start::<lambda_1>::operator ()";
const char srvResultLabel[] = "XMPP::ServiceResolver::start::<lambda_2>::operator ()";
const char srvErrorLabel[] = "XMPP::ServiceResolver::start::<lambda_3>::operator ()";
} // namespace

class ServiceResolver::Private : public QObject {
public:
    explicit Private(ServiceResolver *q)
        : q(q)
    {
    }

    ServiceResolver *q;
    FamilyPolicy policy = PreferIPv6;
    QString domain;
    QString host;
    quint16 port = 0;
    QAbstractSocket::NetworkLayerProtocol family = QAbstractSocket::IPv6Protocol;
    WeightedNameRecordList srvList;
    QList<ServiceBoundRecord> hostList;
    QList<NameResolver *> pendingLookups;
    // Label of the current target, so fallback-family candidates keep it too.
    QString service;
};

ServiceResolver::ServiceResolver(QObject *parent)
    : QObject(parent)
    , d(new Private(this))
{
    VELK_NN_DEBUG(this, "XMPP::ServiceResolver::ServiceResolver");
}

ServiceResolver::~ServiceResolver()
{
    // Lookups have no parent; stop them here rather than leak them still running.
    for (NameResolver *lookup : std::as_const(d->pendingLookups)) {
        lookup->stop();
        lookup->disconnect(this);
        lookup->deleteLater();
    }
    delete d;
}

void ServiceResolver::setFamilyPolicy(FamilyPolicy policy)
{
    d->policy = policy;
}

void ServiceResolver::start(const QStringList &services, const QString &transport, const QString &domain, int port)
{
    VELK_NN_DEBUG(this, startLabel) << "s:" << services << "t:" << transport << "d:" << domain << "p:" << port;

    d->srvList.clear();
    d->domain = domain;

    if (port < std::numeric_limits<quint16>::max())
        d->srvList.append(domain, quint16(port));

    auto stats = QSharedPointer<SrvStats>::create();
    stats->completed = [this](bool ok) {
        srvPhaseEnded(ok);
    };
    stats->pending = int(services.size());

    if (services.isEmpty()) {
        // Nothing to ask: the SRV phase ends at once, from the event loop, as a failure.
        QMetaObject::invokeMethod(
            this, [this]() { srvPhaseEnded(false); }, Qt::QueuedConnection);
        return;
    }

    const QByteArray dnsDomain = toDnsName(domain);
    for (const QString &service : services) {
        const QByteArray queryName = '_' + service.toLatin1() + "._" + transport.toLatin1() + '.' + dnsDomain + '.';
        auto *lookup = new NameResolver;
        connect(lookup, &NameResolver::resultsReady, this,
            [this, lookup, stats, service](const QList<XMPP::NameRecord> &results) {
                VELK_NN_DEBUG(this, srvResultLabel) << "sl:" << results;
                for (const NameRecord &record : results) {
                    if (record.type() == NameRecord::Srv)
                        d->srvList.append(ServiceBoundRecord(service, record));
                }
                ++stats->succeeded;
                QPointer<ServiceResolver> self(this);
                if (--stats->pending == 0)
                    stats->completed(stats->succeeded > 0);
                if (self)
                    cleanup_resolver(lookup);
            });
        connect(lookup, &NameResolver::error, this, [this, lookup, stats](XMPP::NameResolver::Error e) {
            VELK_NN_DEBUG(this, srvErrorLabel) << "e:" << e;
            QPointer<ServiceResolver> self(this);
            if (--stats->pending == 0)
                stats->completed(stats->succeeded > 0);
            if (self)
                cleanup_resolver(lookup);
        });
        d->pendingLookups += lookup;
        lookup->start(queryName, NameRecord::Srv, NameResolver::OneShot);
    }
}

void ServiceResolver::srvPhaseEnded(bool ok)
{
    QPointer<ServiceResolver> self(this);
    if (ok) {
        VELK_NN_DEBUG(this, srvDoneLabel) << "emit srvReady";
        emit srvReady();
    } else {
        VELK_NN_DEBUG(this, srvDoneLabel) << "emit srvFailed";
        emit srvFailed();
    }
    if (self && d->policy != HappyEyeballs)
        try_next_srv();
}

void ServiceResolver::start(const QString &host, quint16 port, const QString &service)
{
    VELK_NN_DEBUG(this, startLabel) << "h:" << host << "p:" << port;

    d->hostList.clear();
    d->family = (d->policy == PreferIPv6 || d->policy == OnlyIPv6) ? QAbstractSocket::IPv6Protocol
                                                                   : QAbstractSocket::IPv4Protocol;
    d->host = host;
    d->port = port;
    d->service = service;
    VELK_NN_DEBUG(this, startLabel) << "d->p:" << d->family;

    startHostLookup(false);
}

void ServiceResolver::startHostLookup(bool fallback)
{
    auto *lookup = new NameResolver;
    const QString service = d->service;
    connect(lookup, &NameResolver::resultsReady, this,
        [this, lookup, service](const QList<XMPP::NameRecord> &results) { hostLookupReady(lookup, service, results); });
    if (fallback)
        connect(lookup, &NameResolver::error, this, &ServiceResolver::handle_host_fallback_error);
    else
        connect(lookup, &NameResolver::error, this, &ServiceResolver::handle_host_error);
    d->pendingLookups += lookup;
    lookup->start(toDnsName(d->host), d->family == QAbstractSocket::IPv6Protocol ? NameRecord::Aaaa : NameRecord::A,
        NameResolver::OneShot);
}

void ServiceResolver::handle_host_ready(const QString &service, const QList<XMPP::NameRecord> &records)
{
    hostLookupReady(qobject_cast<NameResolver *>(sender()), service, records);
}

void ServiceResolver::hostLookupReady(
    NameResolver *lookup, const QString &service, const QList<XMPP::NameRecord> &records)
{
    VELK_NN_DEBUG(this, "XMPP::ServiceResolver::handle_host_ready") << "hl:" << records;
    cleanup_resolver(lookup);
    for (const NameRecord &record : records)
        d->hostList += ServiceBoundRecord(service, record);
    if (!try_next_host())
        try_next_srv();
}

void ServiceResolver::handle_host_error(XMPP::NameResolver::Error e)
{
    VELK_NN_DEBUG(this, "XMPP::ServiceResolver::handle_host_error") << "e:" << e;
    cleanup_resolver(qobject_cast<NameResolver *>(sender()));
    if (lookup_host_fallback())
        return;
    try_next_srv();
}

void ServiceResolver::handle_host_fallback_error(XMPP::NameResolver::Error e)
{
    VELK_NN_DEBUG(this, "XMPP::ServiceResolver::handle_host_fallback_error") << "e:" << e;
    cleanup_resolver(qobject_cast<NameResolver *>(sender()));
    try_next_srv();
}

bool ServiceResolver::try_next_host()
{
    VELK_NN_DEBUG(this, "XMPP::ServiceResolver::try_next_host") << "hl:" << d->hostList;
    if (d->hostList.isEmpty())
        return lookup_host_fallback();

    const ServiceBoundRecord entry = d->hostList.takeFirst();
    emit resultReady(entry.record.address(), d->port, entry.record.owner(), entry.service);
    return true;
}

void ServiceResolver::try_next_srv()
{
    VELK_NN_DEBUG(this, "XMPP::ServiceResolver::try_next_srv") << "sl:" << d->srvList;
    const ServiceBoundRecord target = d->srvList.takeNext();
    if (!target.record.isNull()) {
        start(QString::fromUtf8(target.record.name()), quint16(target.record.port()), target.service);
        return;
    }
    VELK_NN_DEBUG(this, "XMPP::ServiceResolver::try_next_srv") << "SRV list empty, failing";
    emit error(NoTargetLeft);
}

bool ServiceResolver::lookup_host_fallback()
{
    VELK_NN_DEBUG(this, "XMPP::ServiceResolver::lookup_host_fallback");
    // No target has been looked up yet: there is no host to ask about in the other family.
    if (d->host.isEmpty())
        return false;
    if (d->policy == PreferIPv6 && d->family == QAbstractSocket::IPv6Protocol)
        d->family = QAbstractSocket::IPv4Protocol;
    else if (d->policy == PreferIPv4 && d->family == QAbstractSocket::IPv4Protocol)
        d->family = QAbstractSocket::IPv6Protocol;
    else
        return false;
    VELK_NN_DEBUG(this, "XMPP::ServiceResolver::lookup_host_fallback") << "d->p:" << d->family;

    startHostLookup(true);
    return true;
}

void ServiceResolver::try_next()
{
    if (!try_next_host())
        try_next_srv();
}

void ServiceResolver::cleanup_resolver(NameResolver *lookup)
{
    VELK_NN_DEBUG(this, "XMPP::ServiceResolver::cleanup_resolver") << "r:" << lookup;
    if (!lookup)
        return;
    lookup->stop();
    lookup->disconnect(this);
    lookup->deleteLater();
    d->pendingLookups.removeAll(lookup);
}

void ServiceResolver::clear_resolvers()
{
    VELK_NN_DEBUG(this, "XMPP::ServiceResolver::clear_resolvers");
    const QList<NameResolver *> lookups = d->pendingLookups;
    for (NameResolver *lookup : lookups)
        cleanup_resolver(lookup);
}

QPair<ServiceResolver *, ServiceResolver *> ServiceResolver::split_by_family()
{
    auto copy = [this](FamilyPolicy policy) {
        auto *resolver = new ServiceResolver(this);
        resolver->d->policy = policy;
        resolver->d->srvList = d->srvList;
        resolver->d->hostList = d->hostList;
        resolver->d->domain = d->domain;
        resolver->d->host = d->host;
        resolver->d->port = d->port;
        resolver->d->service = d->service;
        return resolver;
    };
    return qMakePair(copy(OnlyIPv4), copy(OnlyIPv6));
}

} // namespace XMPP
