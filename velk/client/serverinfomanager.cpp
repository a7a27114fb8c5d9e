/*
 * Learns what the own server and account offer, and answers searches among the server's services.
 * When a roster request finishes, initialize() asks for the server's features, the account's
 * features and the list of services. Searches made with queryServiceInfo() wait in a shared list
 * until the services are known. processQueries() then asks the candidates for their details, and
 * each reply runs it again until a search can end. Details are cached by service JID, so several
 * searches share one request.
 */
#include "serverinfomanager.h"

#include "client.h"
#include "discoinfotask.h"
#include "jid.h"
#include "jt_discoitems.h"
#include "xdata.h"

#include <QtCore/QPointer>

namespace XMPP {

namespace {

// Starts as NotQueried, turns to Querying when its details are requested and ends as Known or
// Failed. A failed service is not asked again until a new service list replaces the entry.
struct ServiceEntry {
    enum Status { NotQueried, Querying, Known, Failed };
    int status = NotQueried;
    DiscoItem item;
    QMap<QString, QVariant> properties;
};

// An empty category or type matches anything, but both must fit the same identity. A service with
// the identities conference/text and proxy/bytestreams does not match a search for
// conference/bytestreams.
bool identityMatches(const ServiceInfoQuery *q, const DiscoItem &item)
{
    if (q->category.isEmpty() && q->type.isEmpty())
        return true;
    const auto identities = item.identities();
    for (const auto &id : identities) {
        if ((q->category.isEmpty() || q->category == id.category) && (q->type.isEmpty() || q->type == id.type))
            return true;
    }
    return false;
}

// The sets are alternatives, and within one set every feature is required. For [{a, b}, {c}], a
// service offering only c matches, and one offering only a does not. An empty set matches every
// service.
bool featuresMatch(const ServiceInfoQuery *q, const DiscoItem &item)
{
    if (q->features.isEmpty())
        return true;
    const Features offered = item.features();
    for (const auto &set : q->features) {
        bool all = true;
        for (const auto &ns : set) {
            if (!offered.test(ns)) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

} // namespace

ServiceInfoQuery::ServiceInfoQuery(const QString &category, const QString &type, const QList<QSet<QString>> &features,
    const QRegularExpression &nameHint, int options, QObject *parent)
    : QObject(parent)
    , category(category)
    , type(type)
    , features(features)
    , nameHint(nameHint)
    , options(options)
{
}

class ServerInfoManager::Private {
public:
    Client *client = nullptr;
    Features serverFeatures;
    Features accountFeatures;
    QString multicastService;
    QMap<QString, QStringList> serverInfoFields;
    bool hasPEP = false;
    bool carbonsAvailable = false;
    int servicesState = ServicesNotRequested;
    QMap<QString, ServiceEntry> services;
    // Guarded pointers, because a caller may delete its query before it finishes; processQueries()
    // drops those entries.
    QList<QPointer<ServiceInfoQuery>> queries;
    QMetaObject::Connection disconnectLink;
    // True while a queued processQueries() call is outstanding, so several searches in a row share
    // one call.
    bool processQueued = false;
};

ServerInfoManager::ServerInfoManager(Client *client)
    : QObject(client)
    , d(new Private)
{
    d->client = client;
    deinitialize();
    connect(client, &Client::rosterRequestFinished, this, &ServerInfoManager::initialize);
}

ServerInfoManager::~ServerInfoManager()
{
    delete d;
}

const Features &ServerInfoManager::serverFeatures() const
{
    return d->serverFeatures;
}

const Features &ServerInfoManager::accountFeatures() const
{
    return d->accountFeatures;
}

bool ServerInfoManager::hasPEP() const
{
    return d->hasPEP;
}

bool ServerInfoManager::carbonsAvailable() const
{
    return d->carbonsAvailable;
}

const QString &ServerInfoManager::multicastService() const
{
    return d->multicastService;
}

const QMap<QString, QStringList> &ServerInfoManager::serverInfoFields() const
{
    return d->serverInfoFields;
}

void ServerInfoManager::initialize()
{
    // A second roster fetch in the same session must not connect the signal twice, or
    // deinitialize() would run twice per disconnect.
    if (!d->disconnectLink)
        d->disconnectLink = connect(d->client, &Client::disconnected, this, &ServerInfoManager::deinitialize);

    const Jid self = d->client->jid();
    auto *server = new DiscoInfoTask(d->client->rootTask());
    connect(server, &Task::finished, this, &ServerInfoManager::server_disco_finished);
    server->get(Jid(self.domain()));
    server->go(true);

    auto *account = new DiscoInfoTask(d->client->rootTask());
    connect(account, &Task::finished, this, &ServerInfoManager::account_disco_finished);
    account->get(Jid(self.bare()));
    account->go(true);

    requestServices();
}

void ServerInfoManager::clearSessionInfo()
{
    d->hasPEP = false;
    d->multicastService.clear();
    d->serverInfoFields.clear();
    if (d->disconnectLink)
        disconnect(d->disconnectLink);
    // initialize() tests this handle, so clearing it lets the next session connect again.
    d->disconnectLink = QMetaObject::Connection();
}

void ServerInfoManager::deinitialize()
{
    clearSessionInfo();
    emit featuresChanged();
}

// Clears the same session data as deinitialize(), but without emitting featuresChanged().
void ServerInfoManager::reset()
{
    clearSessionInfo();
}

void ServerInfoManager::server_disco_finished()
{
    // The task comes from sender(), so this works only as a slot of that task's finished signal.
    // On failure the earlier values stay and no signal is sent.
    auto *task = static_cast<DiscoInfoTask *>(sender());
    if (!task->success())
        return;

    const DiscoItem &item = task->item();
    d->serverFeatures = item.features();
    // The feature belongs to the server itself, so the multicast service is the own domain.
    if (d->serverFeatures.test(QStringLiteral("http://jabber.org/protocol/address")))
        d->multicastService = d->client->jid().domain();
    d->carbonsAvailable = d->serverFeatures.test(QStringLiteral("urn:xmpp:carbons:2"));

    const auto forms = item.extensions();
    for (const auto &form : forms) {
        if (form.type() != XData::Result
            || form.registrationFormType() != QLatin1String("http://jabber.org/network/serverinfo"))
            continue;
        const auto fields = form.fields();
        for (const auto &field : fields) {
            // Only fields of type list-multi are kept, stored under their variable name; a
            // repeated name overwrites the earlier values. The break below ends the search at the
            // first serverinfo form.
            if (field.type() == XData::Field::ListMulti)
                d->serverInfoFields[field.var()] = field.value();
        }
        break;
    }
    emit featuresChanged();
}

void ServerInfoManager::account_disco_finished()
{
    auto *task = static_cast<DiscoInfoTask *>(sender());
    if (!task->success())
        return;

    const DiscoItem &item = task->item();
    const auto identities = item.identities();
    for (const auto &id : identities) {
        if (id.category == QLatin1String("pubsub") && id.type == QLatin1String("pep"))
            d->hasPEP = true;
    }
    d->accountFeatures = item.features();
    emit featuresChanged();
}

void ServerInfoManager::requestServices()
{
    // Set before the request starts, so that searches made meanwhile just wait instead of asking
    // for the list again.
    d->servicesState = ServicesRequesting;
    auto *task = new JT_DiscoItems(d->client->rootTask());
    connect(task, &Task::finished, this, &ServerInfoManager::servicesListFinished);
    task->get(Jid(d->client->jid().domain()));
    task->go(true);
}

void ServerInfoManager::servicesListFinished()
{
    auto *task = static_cast<JT_DiscoItems *>(sender());
    // Replacing the list also drops cached details and the properties set with
    // setServiceProperty(), even when the new request failed.
    d->services.clear();
    if (task->success()) {
        d->servicesState = ServicesKnown;
        const auto items = task->items();
        for (const auto &item : items) {
            ServiceEntry entry;
            entry.item = item;
            // Keyed by full JID: of several items with the same JID but different nodes, the last
            // one stays.
            d->services.insert(item.jid().full(), entry);
        }
    } else {
        d->servicesState = ServicesFailed;
    }
    // Needed after a failure too, since that is what ends the waiting searches with an empty
    // result.
    processQueries();
}

void ServerInfoManager::serviceInfoFinished()
{
    auto *task = static_cast<DiscoInfoTask *>(sender());
    // A reply for a JID that a newer list no longer holds is ignored, but the searches are still
    // run again.
    auto it = d->services.find(task->jid().full());
    if (it != d->services.end()) {
        if (task->success()) {
            it->status = ServiceEntry::Known;
            it->item = task->item();
        } else {
            it->status = ServiceEntry::Failed;
        }
    }
    processQueries();
}

// The caller gets the query at once and the result through its finished signal. If the list was
// never fetched or failed last time, this search requests it; while a request is under way, its
// reply will serve this search as well.
ServiceInfoQuery *ServerInfoManager::queryServiceInfo(const QString &category, const QString &type,
    const QList<QSet<QString>> &features, const QRegularExpression &nameHint, int options)
{
    auto *query = new ServiceInfoQuery(category, type, features, nameHint, options, this);
    d->queries.append(query);
    switch (d->servicesState) {
    case ServicesNotRequested:
    case ServicesFailed:
        requestServices();
        break;
    case ServicesKnown:
        // The caller connects to finished only after we return.
        if (!d->processQueued) {
            d->processQueued = true;
            QMetaObject::invokeMethod(this, &ServerInfoManager::processQueries, Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
    return query;
}

void ServerInfoManager::finishQuery(ServiceInfoQuery *query)
{
    // Removed before the signal, so that a slot which leads back into processQueries() does not
    // meet this query again.
    d->queries.removeAll(query);
    emit query->finished(query->result);
    // A receiver that gave the query another parent keeps it; otherwise the manager deletes it.
    if (query->parent() == this)
        query->deleteLater();
}

void ServerInfoManager::processQueries()
{
    d->processQueued = false;
    if (d->servicesState == ServicesNotRequested || d->servicesState == ServicesRequesting)
        return;

    if (d->servicesState == ServicesFailed) {
        // The list is copied and cleared before any signal, so a search started from a slot goes
        // into the emptied list and is not lost.
        const auto queries = d->queries;
        d->queries.clear();
        for (const auto &query : queries) {
            if (!query)
                continue;
            emit query->finished(QList<DiscoItem>());
            // Checked again because the slot may have deleted the query.
            if (query && query->parent() == this)
                query->deleteLater();
        }
        return;
    }

    // Works on a copy, since finishing a query changes the list and its receivers may add new
    // searches.
    const auto queries = d->queries;
    for (const auto &guard : queries) {
        ServiceInfoQuery *q = guard.data();
        if (!q) {
            d->queries.removeAll(guard);
            continue;
        }

        // Candidates are sorted once per search. With the hint ^proxy, a JID starting with "proxy"
        // becomes pending; one starting with "upload" goes to the fallback if QueryUnhintedToo is
        // set and is left out otherwise. An invalid pattern counts as no hint, and an empty one
        // matches every JID.
        if (!q->started) {
            q->fallback.clear();
            for (auto it = d->services.cbegin(); it != d->services.cend(); ++it) {
                if (!q->nameHint.isValid() || q->nameHint.match(it.key()).hasMatch())
                    q->pending.append(it.key());
                else if (q->options & ServiceInfoQuery::QueryUnhintedToo)
                    q->fallback.append(it.key());
            }
            if (q->pending.isEmpty()) {
                q->pending = q->fallback;
                q->fallback.clear();
            }
            // Without a single candidate no reply would ever come to end the search, so it
            // finishes now with an empty result.
            if (q->pending.isEmpty()) {
                finishQuery(q);
                continue;
            }
            q->started = true;
        }

        bool ended = false;
        // Repeats only to switch to the fallback list, which is emptied in doing so; there are at
        // most two rounds.
        for (;;) {
            bool inProgress = false;
            bool stopped = false;
            // The index moves on only past services still awaiting a reply. Removing an entry
            // shifts the next one into its place.
            for (int i = 0; i < q->pending.size();) {
                const QString jid = q->pending.at(i);
                auto it = d->services.find(jid);
                if (it == d->services.end() || it->status == ServiceEntry::Failed) {
                    q->pending.removeAt(i);
                } else if (it->status == ServiceEntry::Known) {
                    if (identityMatches(q, it->item) && featuresMatch(q, it->item)) {
                        q->result.append(it->item);
                        // The first match is the first one known, not the first in the list. With
                        // a and b pending, if b answers first and matches, the search ends with b
                        // while a is still open.
                        if (q->options & ServiceInfoQuery::StopAtFirstMatch) {
                            stopped = true;
                            break;
                        }
                    }
                    q->pending.removeAt(i);
                } else if (it->status == ServiceEntry::NotQueried) {
                    // Marked before the request goes out, so other searches wait for this reply
                    // instead of asking again.
                    it->status = ServiceEntry::Querying;
                    auto *task = new DiscoInfoTask(d->client->rootTask());
                    connect(task, &Task::finished, this, &ServerInfoManager::serviceInfoFinished);
                    task->get(Jid(jid), it->item.node());
                    task->go(true);
                    inProgress = true;
                    ++i;
                } else {
                    inProgress = true;
                    ++i;
                }
            }

            // The fallback is tried only when all hinted services have answered or failed without
            // a match. Once one has matched, the others are never asked for this search.
            if (q->result.isEmpty()) {
                if (inProgress)
                    break;
                if (!q->fallback.isEmpty()) {
                    q->pending = q->fallback;
                    q->fallback.clear();
                    continue;
                }
                ended = true;
            } else {
                // Without StopAtFirstMatch the search waits for every pending service, so the
                // result is complete when it is emitted.
                ended = stopped || (q->options & ServiceInfoQuery::StopAtFirstMatch) || !inProgress;
            }
            break;
        }
        if (ended)
            finishQuery(q);
    }
}

// Returns an invalid QVariant for an unknown service as well as for an unknown key.
QVariant ServerInfoManager::serviceProperty(const Jid &service, const QString &key) const
{
    const auto it = d->services.constFind(service.full());
    if (it == d->services.cend())
        return QVariant();
    return it->properties.value(key);
}

// Does nothing for a JID that is not in the current service list, so values can be stored only
// after the list has arrived.
void ServerInfoManager::setServiceProperty(const Jid &service, const QString &key, const QVariant &value)
{
    auto it = d->services.find(service.full());
    if (it != d->services.end())
        it->properties.insert(key, value);
}

} // namespace XMPP
