#include "velkqtname.h"

#include <QtCore/QCoreApplication>
#include <QtNetwork/QDnsLookup>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QHostInfo>

namespace XMPP {

namespace {
const char idProperty[] = "iid";
const int hostInfoTtl = 300; // QHostInfo reports no TTL
} // namespace

VelkQtName::VelkQtName(QObject *parent)
    : NameProvider(parent)
{
    qRegisterMetaType<QList<XMPP::NameRecord>>("QList<XMPP::NameRecord>");
    qRegisterMetaType<XMPP::NameResolver::Error>("XMPP::NameResolver::Error");
}

VelkQtName::~VelkQtName()
{
    for (const PendingQuery &query : std::as_const(m_queries)) {
        if (query.kind == PendingQuery::RecordLookup)
            delete query.lookup;
    }
}

bool VelkQtName::canResolveType(int qType) const
{
    switch (qType) {
    case QDnsLookup::A:
    case QDnsLookup::AAAA:
    case QDnsLookup::ANY:
    case QDnsLookup::CNAME:
    case QDnsLookup::MX:
    case QDnsLookup::NS:
    case QDnsLookup::PTR:
    case QDnsLookup::SRV:
    case QDnsLookup::TXT:
        return true;
    default:
        return false;
    }
}

int VelkQtName::resolve_begin(const QByteArray &name, int qType, bool longLived)
{
    Q_UNUSED(longLived)
    const int id = m_nextId++;
    const QString host = QString::fromLatin1(name);

    QHostAddress literal;
    if (literal.setAddress(host)) {
        NameRecord record(host, 0);
        record.setAddressRecord(literal);
        m_pendingLiterals.insert(id);
        // The manager stores the id only after we return, so answer from the event loop.
        QMetaObject::invokeMethod(this, "deliverLiteral", Qt::QueuedConnection, Q_ARG(int, id),
            Q_ARG(QList<XMPP::NameRecord>, QList<NameRecord>() << record));
        return id;
    }

    if (qType == QDnsLookup::A || qType == QDnsLookup::AAAA) {
        const int lookupId = QHostInfo::lookupHost(host, this, SLOT(hostInfoFinished(QHostInfo)));
        m_hostLookups.insert(lookupId, id);
        PendingQuery query;
        query.kind = PendingQuery::HostLookup;
        query.hostLookupId = lookupId;
        m_queries.insert(id, query);
        return id;
    }

    auto *lookup = new QDnsLookup(QDnsLookup::Type(qType), host, this);
    connect(lookup, &QDnsLookup::finished, this, &VelkQtName::handleLookup);
    lookup->setProperty(idProperty, id);
    PendingQuery query;
    query.kind = PendingQuery::RecordLookup;
    query.lookup = lookup;
    m_queries.insert(id, query);
    QMetaObject::invokeMethod(lookup, "lookup", Qt::QueuedConnection);
    return id;
}

void VelkQtName::resolve_cancel(int id)
{
    if (m_pendingLiterals.remove(id))
        return;
    if (!m_queries.contains(id))
        return;

    const PendingQuery query = m_queries.take(id);
    if (query.kind == PendingQuery::RecordLookup) {
        // A lookup whose queued start has not run yet must never start: drop that call.
        QCoreApplication::removePostedEvents(query.lookup, QEvent::MetaCall);
        query.lookup->disconnect(this);
        query.lookup->abort();
        query.lookup->deleteLater();
    } else {
        QHostInfo::abortHostLookup(query.hostLookupId);
        m_hostLookups.remove(query.hostLookupId);
    }
}

void VelkQtName::deliverLiteral(int id, const QList<XMPP::NameRecord> &results)
{
    if (!m_pendingLiterals.remove(id))
        return;
    emit resolve_resultsReady(id, results);
}

void VelkQtName::hostInfoFinished(const QHostInfo &info)
{
    if (!m_hostLookups.contains(info.lookupId()))
        return;
    const int id = m_hostLookups.take(info.lookupId());
    m_queries.remove(id);

    if (info.error() != QHostInfo::NoError) {
        emit resolve_error(
            id, info.error() == QHostInfo::HostNotFound ? NameResolver::ErrorNoName : NameResolver::ErrorGeneric);
        return;
    }

    QList<NameRecord> results;
    const QList<QHostAddress> addresses = info.addresses();
    for (const QHostAddress &address : addresses) {
        NameRecord record(info.hostName(), hostInfoTtl);
        record.setAddressRecord(address);
        results += record;
    }
    emit resolve_resultsReady(id, results);
}

void VelkQtName::handleLookup()
{
    auto *lookup = qobject_cast<QDnsLookup *>(sender());
    if (!lookup)
        return;
    const int id = lookup->property(idProperty).toInt();
    const auto it = m_queries.constFind(id);
    if (it == m_queries.constEnd() || it->lookup != lookup) {
        lookup->deleteLater();
        return;
    }
    m_queries.remove(id);

    if (lookup->error() != QDnsLookup::NoError) {
        lookup->deleteLater();
        switch (lookup->error()) {
        case QDnsLookup::OperationCancelledError:
            return;
        case QDnsLookup::NotFoundError:
            emit resolve_error(id, NameResolver::ErrorNoName);
            return;
        case QDnsLookup::InvalidReplyError:
            emit resolve_error(id, NameResolver::ErrorTimeout);
            return;
        default:
            emit resolve_error(id, NameResolver::ErrorGeneric);
            return;
        }
    }

    QList<NameRecord> results;
    const auto hosts = lookup->hostAddressRecords();
    for (const QDnsHostAddressRecord &r : hosts) {
        NameRecord record(r.name(), int(r.timeToLive()));
        record.setAddressRecord(r.value());
        results += record;
    }
    const auto mxs = lookup->mailExchangeRecords();
    for (const QDnsMailExchangeRecord &r : mxs) {
        NameRecord record(r.name(), int(r.timeToLive()));
        record.setMxRecord(r.exchange().toLatin1(), r.preference());
        results += record;
    }
    const auto nss = lookup->nameServerRecords();
    for (const QDnsDomainNameRecord &r : nss) {
        NameRecord record(r.name(), int(r.timeToLive()));
        record.setNsRecord(r.value().toLatin1());
        results += record;
    }
    const auto ptrs = lookup->pointerRecords();
    for (const QDnsDomainNameRecord &r : ptrs) {
        NameRecord record(r.name(), int(r.timeToLive()));
        record.setPtrRecord(r.value().toLatin1());
        results += record;
    }
    const auto cnames = lookup->canonicalNameRecords();
    for (const QDnsDomainNameRecord &r : cnames) {
        NameRecord record(r.name(), int(r.timeToLive()));
        record.setCnameRecord(r.value().toLatin1());
        results += record;
    }
    const auto srvs = lookup->serviceRecords();
    for (const QDnsServiceRecord &r : srvs) {
        NameRecord record(r.name(), int(r.timeToLive()));
        record.setSrvRecord(r.target().toLatin1(), r.port(), r.priority(), r.weight());
        results += record;
    }
    const auto txts = lookup->textRecords();
    for (const QDnsTextRecord &r : txts) {
        NameRecord record(r.name(), int(r.timeToLive()));
        record.setTxtRecord(r.values());
        results += record;
    }

    lookup->deleteLater();
    emit resolve_resultsReady(id, results);
}

} // namespace XMPP
