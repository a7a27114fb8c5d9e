/*
 * Answers questions about the server's external services from a cache when it can and from the
 * server when it must. services() and credentials() call back at once if the cached entries are
 * complete and live long enough; otherwise they rely on a request and call back when it finishes.
 * Single-type answers, credentials and modifying pushes write into the cached objects in place,
 * while a successful full request replaces the whole cache. A second full request is not started
 * while one is running: later callers wait for the first.
 */
#include "externalservicediscovery.h"

#include "client.h"
#include "jt_externalservicediscovery.h"
#include "jt_pushexternalservice.h"
#include "serverinfomanager.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>

namespace XMPP {

namespace {
// The first cached entry with the key's type and host wins. A key port of 0 stands for any port:
// with 3478 and 5349 cached for one host, port 0 gives whichever comes first and 5349 the entry on
// that port. No match gives a null pointer.
template<typename Key> ExternalService::Ptr findMatch(const ExternalServiceList &cache, const Key &key)
{
    for (const ExternalService::Ptr &s : cache) {
        if (s->type == key.type && s->host == key.host && (key.port == 0 || key.port == s->port))
            return s;
    }
    return {};
}

bool expiresWithin(const ExternalService &s, int minTtl)
{
    // minTtl is in minutes: 5 means an entry with 300000 ms or less left counts as expiring.
    // Widening to 64 bits first keeps large values from overflowing int. An entry without expiry
    // is tested apart, since its remaining time reads as -1 and would pass as expired.
    return !s.expires.isForever() && s.expires.remainingTime() <= qint64(minTtl) * 60 * 1000;
}
} // namespace

class ExternalServiceDiscovery::Private {
public:
    Client *client = nullptr;
    QPointer<JT_ExternalServiceDiscovery> allRequest;
    ExternalServiceList cache;
};

ExternalServiceDiscovery::ExternalServiceDiscovery(Client *client)
    : d(new Private)
{
    d->client = client;
    auto *push = new JT_PushExternalService(client->rootTask());
    connect(push, &JT_PushExternalService::received, this, &ExternalServiceDiscovery::applyPush);
}

ExternalServiceDiscovery::~ExternalServiceDiscovery()
{
    delete d;
}

bool ExternalServiceDiscovery::isSupported() const
{
    const ServerInfoManager *info = d->client->serverInfoManager();
    return info && info->serverFeatures().test(QStringLiteral("urn:xmpp:extdisco:2"));
}

void ExternalServiceDiscovery::services(QObject *ctx, ServicesCallback &&callback, int minTtl, const QStringList &types)
{
    if (!isSupported()) {
        callback({});
        return;
    }

    ExternalServiceList collected;
    bool needRequest = false;
    for (const ExternalService::Ptr &s : std::as_const(d->cache)) {
        if (!types.isEmpty() && !types.contains(s->type))
            continue;
        if (expiresWithin(*s, minTtl)) {
            needRequest = true;
            break;
        }
        collected.append(s);
    }
    // Nothing collected also leads to a request: an empty cache and a type not cached yet look the
    // same here.
    if (!needRequest && !collected.isEmpty()) {
        callback(collected);
        return;
    }

    if (d->allRequest) {
        // Connected after the cache refresh, so it sees the refreshed cache.
        connect(d->allRequest, &Task::finished, ctx ? ctx : this,
            [this, types, cb = std::move(callback)]() { cb(cachedServices(types)); });
        return;
    }

    auto *task = new JT_ExternalServiceDiscovery(d->client->rootTask());
    // An answer for one type is partial, so it must not replace the cache: it refreshes entries
    // already there and goes to the callback as it came. With none or several types everything is
    // requested and filtered afterwards.
    if (types.size() == 1) {
        task->getServices(types.first());
        // ctx is the connection's context: if it is destroyed first, the callback is never called.
        connect(task, &Task::finished, ctx ? ctx : this, [this, task, cb = std::move(callback)]() {
            const ExternalServiceList &answer = task->services();
            for (const ExternalService::Ptr &s : answer) {
                if (ExternalService::Ptr cached = findMatch(d->cache, *s))
                    *cached = *s;
            }
            cb(answer);
        });
    } else {
        task->getServices();
        d->allRequest = task;
        connect(task, &Task::finished, this, [this, task]() {
            // A failed request keeps what was known rather than forgetting every service.
            if (task->success())
                d->cache = task->services();
            d->allRequest = nullptr;
        });
        connect(task, &Task::finished, ctx ? ctx : this,
            [this, types, cb = std::move(callback)]() { cb(cachedServices(types)); });
    }
    task->go(true);
}

void ExternalServiceDiscovery::credentials(
    QObject *ctx, ServicesCallback &&callback, const QSet<ExternalServiceId> &ids, int minTtl)
{
    ExternalServiceList collected;
    bool needRequest = false;
    for (const ExternalServiceId &id : ids) {
        const ExternalService::Ptr s = findMatch(d->cache, id);
        if (!s)
            continue;
        // One service without a full set of credentials, or with too little time left, is enough
        // to send the request, which then covers all the ids.
        if (s->username.isEmpty() || s->password.isEmpty() || expiresWithin(*s, minTtl)) {
            needRequest = true;
            break;
        }
        collected.append(s);
    }
    if (!needRequest) {
        callback(collected);
        return;
    }

    auto *task = new JT_ExternalServiceDiscovery(d->client->rootTask());
    task->getCredentials(ids);
    connect(task, &Task::finished, ctx ? ctx : this, [this, task, cb = std::move(callback)]() {
        ExternalServiceList answer;
        for (const ExternalService::Ptr &s : task->services()) {
            ExternalService::Ptr cached = findMatch(d->cache, *s);
            if (!cached) {
                qDebug("credentials request returned creds not previously cached service. adding to the "
                       "result as is.");
                answer.append(s);
                continue;
            }
            // Just the three credential fields are copied, so the rest of the cached entry stays
            // as the service list described it.
            cached->username = s->username;
            cached->password = s->password;
            cached->expires = s->expires;
            answer.append(cached);
        }
        cb(answer);
    });
    task->go(true);
}

ExternalServiceList ExternalServiceDiscovery::cachedServices(const QStringList &types) const
{
    if (types.isEmpty())
        return d->cache;
    ExternalServiceList out;
    for (const ExternalService::Ptr &s : std::as_const(d->cache)) {
        if (types.contains(s->type))
            out.append(s);
    }
    return out;
}

QString ExternalServiceDiscovery::redactedXml(const QString &xml)
{
    if (!xml.contains(QLatin1String("urn:xmpp:extdisco:2")))
        return xml;
    // Takes either kind of quotes and keeps the name and equals sign through the captured group:
    // password="abc" becomes password='[hidden]'.
    static const QRegularExpression passwordAttr(QStringLiteral("(\\bpassword\\s*=\\s*)(?:'[^']*'|\"[^\"]*\")"));
    QString out = xml;
    out.replace(passwordAttr, QStringLiteral("\\1'[hidden]'"));
    return out;
}

void ExternalServiceDiscovery::applyPush(const ExternalServiceList &services)
{
    ExternalServiceList added, modified, deleted;
    for (const ExternalService::Ptr &s : services) {
        ExternalService::Ptr cached = findMatch(d->cache, *s);
        // Whether the service is cached decides between added and modified, not the action the
        // server named; a deletion of an unknown service is ignored.
        if (cached) {
            if (s->action == ExternalService::Delete) {
                deleted.append(cached);
                d->cache.removeOne(cached);
            } else {
                *cached = *s;
                modified.append(s);
            }
        } else if (s->action != ExternalService::Delete) {
            added.append(s);
            d->cache.append(s);
        }
    }
    // The signals wait until the whole push is applied, so a slot that reads the cache sees its
    // final state.
    if (!added.isEmpty())
        emit serviceAdded(added);
    if (!modified.isEmpty())
        emit serviceModified(modified);
    if (!deleted.isEmpty())
        emit serviceDeleted(deleted);
}

} // namespace XMPP
