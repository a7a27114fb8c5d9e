/*
 * Runs a discovery pass over the server's external services and emits serviceAdded() for each one
 * that becomes usable. The constructor queues disco(), whose answer goes to processServices(), as
 * do services the server adds later. That method announces complete services at once and parks the
 * others in the shared pending list, while resolve() and getCreds() fetch what they lack. Both
 * write their results into the parked objects and call announceReady(), which announces or drops
 * entries and ends the pass when the list is empty.
 */
#include "stundiscomonitor.h"

#include "client.h"
#include "externalservicediscovery.h"
#include "nameresolver.h"
#include "stundiscomanager.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>

namespace XMPP {

class StunDiscoMonitor::Private {
public:
    StunDiscoManager *manager = nullptr;
    // Set just before discoFinished() is emitted, so a slot on that signal already sees
    // isFinished() return true.
    bool finished = false;
    // A pass that waits for names or credentials announces its end once nothing is pending.
    bool passOpen = false;
    // Services that still lack an address or credentials. The asynchronous answers find their
    // targets here, and an entry leaves the list when it is announced or has expired.
    QList<Service::Ptr> pending;
};

StunDiscoMonitor::StunDiscoMonitor(StunDiscoManager *manager)
    : AbstractStunDisco(manager)
    , d(new Private)
{
    d->manager = manager;
    ExternalServiceDiscovery *esd = manager->client()->externalServiceDiscovery();
    // Services added later take the same path as the first answer, so processServices() must cope
    // with being called many times and with types other than STUN and TURN.
    connect(esd, &ExternalServiceDiscovery::serviceAdded, this, &StunDiscoMonitor::processServices);
    connect(esd, &ExternalServiceDiscovery::serviceModified, this, [](ExternalServiceList &) {});
    connect(esd, &ExternalServiceDiscovery::serviceDeleted, this, [](ExternalServiceList &) {});
    // Lets the creator connect to the signals before anything is announced.
    QTimer::singleShot(0, this, &StunDiscoMonitor::disco);
}

StunDiscoMonitor::~StunDiscoMonitor()
{
    delete d;
}

bool StunDiscoMonitor::isFinished() const
{
    return d->finished;
}

void StunDiscoMonitor::disco()
{
    d->manager->client()->externalServiceDiscovery()->services(this,
        [this](const ExternalServiceList &list) { processServices(list); }, 5,
        { QStringLiteral("stun"), QStringLiteral("stuns"), QStringLiteral("turn"), QStringLiteral("turns") });
}

// Builds one Service per STUN or TURN record and sorts it by what it lacks. A service may land in
// both toResolve and toGetCreds, but it enters pending only once.
void StunDiscoMonitor::processServices(const ExternalServiceList &list)
{
    QList<Service::Ptr> toResolve;
    QList<Service::Ptr> toGetCreds;
    for (const ExternalService::Ptr &record : list) {
        auto s = Service::Ptr::create();
        // The type text gives two flags: "turns" sets Relay and Tls, "turn" only Relay, "stuns"
        // only Tls and "stun" neither. Records of other types are skipped.
        if (record->type.startsWith(QLatin1String("turn")))
            s->flags |= Service::Relay;
        else if (!record->type.startsWith(QLatin1String("stun")))
            continue;
        if (record->type.endsWith(QLatin1Char('s')))
            s->flags |= Service::Tls;
        if (record->restricted)
            s->flags |= Service::Restricted;
        // An absent or unknown transport counts as UDP; only the exact text "tcp" does not.
        s->udp = record->transport != QLatin1String("tcp");
        s->expires = record->expires;
        s->port = record->port;
        s->name = record->name;
        s->username = record->username;
        s->password = record->password;
        s->host = record->host;

        QHostAddress literal;
        // setAddress() succeeds only for a literal IP address, which needs no lookup. Any other
        // host text is treated as a name to resolve.
        if (literal.setAddress(s->host))
            s->addresses.append(literal);
        else
            toResolve.append(s);

        // Credentials are checked before the address, so a service with a literal address still
        // waits in pending when it needs them.
        if (record->needsCredentials(1)) {
            toGetCreds.append(s);
            d->pending.append(s);
        } else if (!s->addresses.isEmpty()) {
            emit serviceAdded(s);
        } else {
            d->pending.append(s);
        }
    }

    // Nothing to wait for: the services were announced in the loop above, so the pass ends here
    // without announceReady().
    if (toResolve.isEmpty() && toGetCreds.isEmpty()) {
        d->finished = true;
        emit discoFinished();
        deleteLater();
        return;
    }
    // Must be set before the requests start, because announceReady() reports the end of a pass
    // only while this flag is set.
    d->passOpen = true;
    if (!toResolve.isEmpty())
        resolve(toResolve);
    if (!toGetCreds.isEmpty())
        getCreds(toGetCreds);
}

void StunDiscoMonitor::resolve(const QList<Service::Ptr> &services)
{
    // One lookup per host name is enough: the result handler fills in every pending service with
    // that host. A STUN and a TURN service on the same machine thus share one resolver.
    QSet<QString> hosts;
    for (const Service::Ptr &s : services) {
        if (hosts.contains(s->host))
            continue;
        hosts.insert(s->host);
        const QString host = s->host;
        auto *resolver = new NameResolver(this);
        connect(resolver, &NameResolver::resultsReady, this, [this, host](const QList<NameRecord> &records) {
            QList<QHostAddress> addresses;
            for (const NameRecord &r : records)
                addresses.append(r.address());
            for (const Service::Ptr &p : std::as_const(d->pending)) {
                if (p->host != host || !p->addresses.isEmpty())
                    continue;
                // A lookup without addresses marks the service as expired, which makes
                // announceReady() drop it. Otherwise it would stay pending and hold the pass open.
                if (addresses.isEmpty())
                    p->expires = QDeadlineTimer(0);
                else
                    p->addresses = addresses;
            }
            announceReady();
        });
        // A failed lookup ends like an empty one: the services of this host that have no address
        // expire and are dropped.
        connect(resolver, &NameResolver::error, this, [this, host](NameResolver::Error) {
            for (const Service::Ptr &p : std::as_const(d->pending)) {
                if (p->host == host && p->addresses.isEmpty())
                    p->expires = QDeadlineTimer(0);
            }
            announceReady();
        });
        resolver->start(host.toUtf8(), NameRecord::A);
    }
}

void StunDiscoMonitor::getCreds(const QList<Service::Ptr> &services)
{
    QSet<ExternalServiceId> ids;
    // The set merges services with equal host, type and port, so each such triple is asked for
    // once.
    for (const Service::Ptr &s : services)
        ids.insert({ s->host, s->typeText(), s->port });

    d->manager->client()->externalServiceDiscovery()->credentials(
        this,
        [this, services](const ExternalServiceList &answer) {
            if (d->pending.isEmpty())
                return;
            for (const Service::Ptr &s : services) {
                // A restricted service announced without credentials starts expired; the
                // answer brings its real deadline, so only services no longer pending are skipped.
                if (!d->pending.contains(s))
                    continue;
                const QString type = s->typeText();
                ExternalService::Ptr match;
                for (const ExternalService::Ptr &r : answer) {
                    // Port 0 in the answer fits any port of the service. For a service on port
                    // 3478, a record with port 0 or 3478 matches and one with port 5349 does not.
                    if (r->host == s->host && r->type == type && (r->port == 0 || r->port == s->port)) {
                        match = r;
                        break;
                    }
                }
                if (!match) {
                    // Without a matching record the service can't be used; expiring it lets the
                    // announceReady() call below remove it.
                    s->expires = QDeadlineTimer(0);
                    qDebug("no creds from server for %s:%hu %s", qPrintable(s->host), s->port, qPrintable(type));
                    continue;
                }
                s->expires = match->expires;
                s->username = match->username;
                s->password = match->password;
            }
            announceReady();
        },
        ids, 1);
}

// Goes through pending after each answer. An expired entry is dropped silently, one with an
// address and, if restricted, a password is announced, and the rest stay for a later call.
void StunDiscoMonitor::announceReady()
{
    for (auto it = d->pending.begin(); it != d->pending.end();) {
        // Holds its own reference, since erase() destroys the list's pointer and the service is
        // still needed for the signal.
        const Service::Ptr s = *it;
        if (s->expires.hasExpired()) {
            it = d->pending.erase(it);
        } else if (!s->addresses.isEmpty() && (!(s->flags & Service::Restricted) || !s->password.isEmpty())) {
            it = d->pending.erase(it);
            emit serviceAdded(s);
        } else {
            ++it;
        }
    }
    // Every pass ends with discoFinished, also one that had to wait.
    if (d->pending.isEmpty() && d->passOpen) {
        // Cleared before the signal so that a later call that finds pending empty doesn't announce
        // the same end again.
        d->passOpen = false;
        d->finished = true;
        emit discoFinished();
    }
}

} // namespace XMPP
