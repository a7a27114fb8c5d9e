#include "srvresolver.h"

#include "ndns.h"

#include <QtCore/QTimer>

namespace XMPP {

class SrvResolver::Private {
public:
    NameResolver *recordLookup = nullptr;
    NameRecord::Type lookupType = NameRecord::Srv;
    bool recordLookupBusy = false;
    NDns *hostLookup = nullptr;
    bool failed = false;
    QHostAddress resultAddress;
    quint16 resultPort = 0;
    bool srvOnly = false;
    QString srvName;
    QList<Server> servers;
    bool addressPhase = false;
    QTimer *timer = nullptr;
    int timeout = 15000;
};

SrvResolver::SrvResolver(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->recordLookup = new NameResolver(this);
    d->hostLookup = new NDns(this);
    d->timer = new QTimer(this);
    d->timer->setSingleShot(true);
    connect(d->recordLookup, &NameResolver::resultsReady, this, &SrvResolver::nndns_resultsReady);
    connect(d->recordLookup, &NameResolver::error, this, &SrvResolver::nndns_error);
    connect(d->hostLookup, &NDns::resultsReady, this, &SrvResolver::ndns_done);
    connect(d->timer, &QTimer::timeout, this, &SrvResolver::t_timeout);
    reset();
}

SrvResolver::~SrvResolver()
{
    reset();
    delete d;
}

void SrvResolver::resolve(const QString &server, const QString &type, const QString &proto)
{
    start(server, type, proto, false);
}

void SrvResolver::resolveSrvOnly(const QString &server, const QString &type, const QString &proto)
{
    start(server, type, proto, true);
}

void SrvResolver::setTimeout(int msecs)
{
    d->timeout = msecs;
}

void SrvResolver::start(const QString &server, const QString &type, const QString &proto, bool srvOnly)
{
    reset();
    d->srvName = QLatin1Char('_') + type + QStringLiteral("._") + proto + QLatin1Char('.') + server;
    // Absolute, so that no search domain is appended.
    if (!d->srvName.endsWith(QLatin1Char('.')))
        d->srvName += QLatin1Char('.');
    d->lookupType = NameRecord::Srv;
    d->recordLookupBusy = true;
    d->srvOnly = srvOnly;
    d->failed = false;
    d->addressPhase = false;
    d->timer->start(d->timeout);
    d->recordLookup->start(d->srvName.toLatin1(), NameRecord::Srv);
}

void SrvResolver::reset()
{
    if (d->timer->isActive())
        d->timer->stop();
    if (d->recordLookupBusy) {
        d->recordLookup->stop();
        d->recordLookupBusy = false;
    }
    if (d->hostLookup->busy())
        d->hostLookup->cancel();
    d->resultAddress = QHostAddress();
    d->resultPort = 0;
    d->servers.clear();
    d->srvName.clear();
    d->failed = true;
}

void SrvResolver::try_next_server()
{
    if (d->servers.isEmpty())
        return;
    d->hostLookup->lookup(d->servers.first().name);
}

QList<SrvResolver::Server> SrvResolver::servers() const
{
    return d->servers;
}

bool SrvResolver::failed() const
{
    return d->failed;
}

QHostAddress SrvResolver::resultAddress() const
{
    return d->resultAddress;
}

quint16 SrvResolver::resultPort() const
{
    return d->resultPort;
}

QList<SrvResolver::Server> SrvResolver::sortServers(const QList<Server> &servers)
{
    QList<Server> rest = servers;
    QList<Server> sorted;
    sorted.reserve(rest.size());
    while (!rest.isEmpty()) {
        int best = 0;
        for (int i = 1; i < rest.size(); ++i) {
            const Server &s = rest.at(i);
            const Server &b = rest.at(best);
            if (s.priority < b.priority || (s.priority == b.priority && s.weight < b.weight))
                best = i;
        }
        sorted += rest.takeAt(best);
    }
    return sorted;
}

void SrvResolver::nndns_resultsReady(const QList<XMPP::NameRecord> &results)
{
    if (!d->recordLookupBusy)
        return;
    d->timer->stop();

    if (d->lookupType == NameRecord::Srv) {
        QList<Server> found;
        for (const NameRecord &record : results) {
            Server server;
            server.name = QString::fromLatin1(record.name());
            server.priority = quint16(record.priority());
            server.weight = quint16(record.weight());
            server.port = quint16(record.port());
            found += server;
        }
        d->recordLookupBusy = false;
        d->recordLookup->stop();

        if (found.isEmpty()) {
            reset();
            emit resultsReady();
            return;
        }
        d->servers = sortServers(found);
        if (d->srvOnly) {
            emit resultsReady();
            return;
        }
        d->addressPhase = true;
        try_next_server();
        return;
    }

    QList<QHostAddress> addresses;
    if (d->lookupType == NameRecord::A || d->lookupType == NameRecord::Aaaa) {
        for (const NameRecord &record : results)
            addresses += record.address();
    }
    d->recordLookupBusy = false;
    d->recordLookup->stop();

    if (!addresses.isEmpty()) {
        const quint16 port = d->servers.isEmpty() ? 0 : d->servers.takeFirst().port;
        d->addressPhase = true;
        d->resultAddress = addresses.first();
        d->resultPort = port;
        emit resultsReady();
        return;
    }
    if (!d->addressPhase && !d->servers.isEmpty())
        d->servers.removeFirst();
    d->addressPhase = !d->addressPhase;
    if (!d->servers.isEmpty()) {
        try_next_server();
    } else {
        reset();
        emit resultsReady();
    }
}

void SrvResolver::nndns_error(XMPP::NameResolver::Error e)
{
    Q_UNUSED(e) // a failed look-up counts as an empty answer
    nndns_resultsReady(QList<NameRecord>());
}

void SrvResolver::ndns_done()
{
    const QHostAddress address = d->hostLookup->address();
    if (d->servers.isEmpty())
        return;
    const quint16 port = d->servers.takeFirst().port;
    if (!address.isNull()) {
        d->resultAddress = address;
        d->resultPort = port;
        emit resultsReady();
        return;
    }
    if (!d->servers.isEmpty()) {
        try_next_server();
    } else {
        reset();
        emit resultsReady();
    }
}

void SrvResolver::t_timeout()
{
    reset();
    emit resultsReady();
}

} // namespace XMPP
