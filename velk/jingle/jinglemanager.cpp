/*
 * Keeps the table of Jingle sessions by peer and session id, and answers the jingle iq stanzas
 * that reach the client. An incoming stanza goes through JTPush::take, which first lets other
 * handlers have the sessions marked as external, then either asks Manager to create a session or
 * passes the action to the one found in the table. Manager also maps namespaces to application and
 * transport managers, from which sessions get their pads. Its tables hold weak pointers, so each
 * lookup can yield null. Incoming sessions are announced from the event loop, after take has sent
 * its answer.
 */
#include "jinglemanager.h"

#include "jinglesession_p.h"

#include "application.h"
#include "client.h"
#include "jinglesession.h"
#include "jt_jinglepush.h"
#include "transport.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator64>
#include <QtCore/QTimer>

#include <algorithm>

namespace XMPP {
namespace Jingle {

namespace {

using SessionKey = QPair<QString, QString>;

// The full address is part of the key, so the same sid used by two resources of one account names
// two separate sessions.
SessionKey keyOf(const Jid &peer, const QString &sid)
{
    return { peer.full(), sid };
}

} // namespace

class Manager::Private {
public:
    Client *client = nullptr;
    QPointer<JTPush> push;
    // Keyed by namespace: a manager serving several namespaces has an entry under each one it
    // obtained.
    QMap<QString, QPointer<ApplicationManager>> applicationManagers;
    QMap<QString, QPointer<TransportManager>> transportManagers;
    // Set when an incoming initiate is rejected and not cleared by a later success, so it is
    // meaningful only right after incomingSessionInitiate returned null.
    std::optional<Stanza::Error> lastError;
    QHash<SessionKey, QPointer<Session>> sessions;

    // The entry leaves under the key the session was entered with, whatever its peer becomes,
    // when the session ends or when its holder deletes it unended.
    void enter(Manager *q, Session *session, const SessionKey &key)
    {
        sessions.insert(key, session);
        auto leave = [this, session, key]() {
            auto it = sessions.find(key);
            // The key may already belong to a newer session: one ends and leaves, another enters
            // under the same key, then the first is deleted and this runs again. The pointer
            // comparison protects the newcomer. The null test covers deletion, because a QPointer
            // is already cleared when destroyed is emitted.
            if (it != sessions.end() && (it.value() == session || it.value().isNull()))
                sessions.erase(it);
        };
        // With the manager as context object, Qt drops both connections when it is destroyed, so a
        // session that outlives it cannot call into freed data.
        QObject::connect(session, &Session::terminated, q, leave);
        QObject::connect(session, &QObject::destroyed, q, leave);
    }
};

Manager::Manager(Client *client)
    : QObject(client)
    , d(new Private)
{
    d->client = client;
    qRegisterMetaType<Session *>();
    d->push = new JTPush(client->rootTask(), this);
    // The list is built when the callback runs, so it covers the managers registered by then and
    // not just those known at construction.
    client->setJingleManager(this, this, [this]() { return discoFeatures(); });
    // A peer whose client went away answers nothing more: its sessions end here instead of
    // waiting for it for ever.
    connect(client, &Client::presenceReceived, this, [this](const Jid &from, const Status &status) {
        // Only a plain unavailable presence counts as the peer leaving; an error presence does not
        // end sessions.
        if (status.isAvailable() || status.hasError())
            return;
        // Iterates over a copy, since a session that ends in onPeerGone removes itself from the
        // table through its terminated signal.
        const QList<QPointer<Session>> live = d->sessions.values();
        for (const QPointer<Session> &session : live) {
            if (session && session->peer().compare(from, true))
                session->d->onPeerGone();
        }
    });
}

Manager::~Manager()
{
    // Sessions have no parent and may outlive the manager: they end here, as on a lost
    // connection, and never reach it again.
    const QList<QPointer<Session>> live = d->sessions.values();
    // Emptied before the sessions are told, so a leave handler triggered by their ending finds
    // nothing to erase.
    d->sessions.clear();
    for (const QPointer<Session> &session : live) {
        if (session)
            session->d->onManagerDestroyed();
    }
    for (const auto &manager : std::as_const(d->transportManagers)) {
        if (manager)
            manager->setJingleManager(nullptr);
    }
    for (const auto &manager : std::as_const(d->applicationManagers)) {
        if (manager)
            manager->setJingleManager(nullptr);
    }
    // The push task hangs under the client's root task and may already be gone; the pointer is
    // then null and the delete does nothing.
    delete d->push.data();
}

Client *Manager::client() const
{
    return d->client;
}

// The first live manager to claim a namespace keeps it; a later one gets only the namespaces still
// free or whose holder has been deleted. The back pointer is set even if it obtained none.
void Manager::registerApplication(ApplicationManager *manager)
{
    const QStringList namespaces = manager->namespaces();
    for (const QString &ns : namespaces) {
        if (!d->applicationManagers.value(ns))
            d->applicationManagers.insert(ns, manager);
    }
    manager->setJingleManager(this);
}

void Manager::unregisterApplication(const QString &ns)
{
    // Taken out before closeAll, so nothing that runs during the closing can get a new pad for
    // this namespace. Entries under the manager's other namespaces stay.
    QPointer<ApplicationManager> manager = d->applicationManagers.take(ns);
    if (manager)
        manager->closeAll(ns);
}

void Manager::registerTransport(TransportManager *manager)
{
    const QStringList namespaces = manager->namespaces();
    for (const QString &ns : namespaces) {
        if (!d->transportManagers.value(ns))
            d->transportManagers.insert(ns, manager);
    }
    manager->setJingleManager(this);
}

void Manager::unregisterTransport(const QString &ns)
{
    QPointer<TransportManager> manager = d->transportManagers.take(ns);
    if (manager)
        manager->closeAll(ns);
}

QStringList Manager::discoFeatures() const
{
    QStringList features;
    for (const auto &manager : std::as_const(d->applicationManagers)) {
        if (manager)
            features += manager->discoFeatures();
    }
    for (const auto &manager : std::as_const(d->transportManagers)) {
        if (manager)
            features += manager->discoFeatures();
    }
    return features;
}

// Returns the namespaces able to connect with the requested features, in ascending order of the
// numeric value of their manager's feature flags. The map iterates in namespace order and the sort
// is stable, so ties stay alphabetical: a, b and c with values 4, 1 and 4 come out as b, a, c.
QStringList Manager::availableTransports(TransportFeatures features) const
{
    QList<QPair<quint32, QString>> ranked;
    for (auto it = d->transportManagers.cbegin(); it != d->transportManagers.cend(); ++it) {
        if (it.value() && it.value()->canMakeConnection(features, it.key()))
            ranked.append({ quint32(it.value()->features().toInt()), it.key() });
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList namespaces;
    for (const auto &entry : std::as_const(ranked))
        namespaces.append(entry.second);
    return namespaces;
}

// Null when the namespace has no manager or its manager has been deleted, so callers must check.
ApplicationManagerPad *Manager::applicationPad(Session *session, const QString &ns)
{
    ApplicationManager *manager = d->applicationManagers.value(ns);
    return manager ? manager->pad(session) : nullptr;
}

TransportManagerPad *Manager::transportPad(Session *session, const QString &ns)
{
    TransportManager *manager = d->transportManagers.value(ns);
    return manager ? manager->pad(session) : nullptr;
}

// This call does not itself enter the session in the table; registerSession does that and assigns
// the sid.
Session *Manager::newSession(const Jid &peer)
{
    return new Session(this, peer, Origin::Initiator);
}

QString Manager::generateSid() const
{
    // A 32-bit value in base 32 takes up to seven digits, and short ones are padded to six: 1
    // becomes 000001, while the largest value becomes 3vvvvvv.
    return QString::number(quint32(QRandomGenerator64::global()->generate()), 32).rightJustified(6, QLatin1Char('0'));
}

QString Manager::registerSession(Session *session)
{
    QString sid;
    do {
        sid = generateSid();
    } while (d->sessions.contains(keyOf(session->peer(), sid)));
    d->enter(this, session, keyOf(session->peer(), sid));
    return sid;
}

Session *Manager::session(const Jid &peer, const QString &sid) const
{
    return d->sessions.value(keyOf(peer, sid));
}

int Manager::sessionCount() const
{
    return int(d->sessions.size());
}

// Returns null when the initiate is rejected, leaving the reason in lastError for take to send. A
// session whose contents were all turned down is still returned, so the initiate itself is
// acknowledged. The caller must have checked that the key is free, because entering replaces what
// is there.
Session *Manager::incomingSessionInitiate(const Jid &from, const JingleElement &jingle, const QDomElement &element)
{
    auto *session = new Session(this, from, Origin::Responder);
    if (!session->incomingInitiate(jingle, element)) {
        // Copied before the delete, as the error belongs to the session.
        d->lastError = session->lastError();
        delete session;
        return nullptr;
    }
    d->enter(this, session, keyOf(from, jingle.sid()));
    if (!session->contentList().isEmpty()) {
        QPointer<Session> guarded(session);
        // The zero timer delays the signal until control is back in the event loop, so the answer
        // to the initiate goes out before a receiver can act on the session. The session may end
        // or be deleted in between, hence the guard and the state check.
        QTimer::singleShot(0, this, [this, guarded]() {
            if (guarded && guarded->state() != State::Finished)
                emit incomingSession(guarded);
        });
    } else {
        // Every content was turned down: the session only sends its terminate.
        const Jid peer = session->peer();
        const Reason reason = session->terminationReason();
        QTimer::singleShot(0, this, [this, peer, reason]() { emit incomingSessionRefused(peer, reason); });
    }
    return session;
}

std::optional<Stanza::Error> Manager::lastError() const
{
    return d->lastError;
}

void Manager::addExternalManager(const QString &ns)
{
    if (d->push)
        d->push->addExternalManager(ns);
}

void Manager::registerExternalSession(const Jid &peer, const QString &sid)
{
    if (d->push)
        d->push->registerExternalSession(peer, sid);
}

void Manager::setExternalSessionLifetime(int msecs)
{
    if (d->push)
        d->push->setExternalSessionLifetime(msecs);
}

JTPush::JTPush(Task *parent, Manager *manager)
    : Task(parent)
    , m_manager(manager)
{
    // Entries for external sessions are stamped with readings of this clock, so it has to run
    // before the first one is made.
    m_clock.start();
}

void JTPush::addExternalManager(const QString &ns)
{
    if (!m_externalManagers.contains(ns))
        m_externalManagers.append(ns);
}

void JTPush::registerExternalSession(const Jid &peer, const QString &sid)
{
    // Registering the same key again renews its time stamp, and with it the lifetime.
    m_externalSessions.insert({ peer.full(), sid }, m_clock.elapsed());
}

bool JTPush::hasExternalSession(const Jid &peer, const QString &sid) const
{
    return m_externalSessions.contains({ peer.full(), sid });
}

// Drops entries idle for the whole lifetime. With a lifetime of 1000, an entry stamped 200
// survives at 1199 and goes at 1200.
void JTPush::expireExternalSessions()
{
    const qint64 now = m_clock.elapsed();
    for (auto it = m_externalSessions.begin(); it != m_externalSessions.end();) {
        if (now - it.value() >= m_externalLifetime)
            it = m_externalSessions.erase(it);
        else
            ++it;
    }
}

// Decides whether a stanza belongs to another handler; true makes take decline it. An initiate is
// judged by its content descriptions, where one external namespace is enough, and its key is
// remembered. Later actions carry no such certainty, so they are matched by that key alone. With
// no external namespace added, nothing is left to others.
bool JTPush::leftToOthers(const Jid &from, const JingleElement &jingle, const QDomElement &element)
{
    if (m_externalManagers.isEmpty())
        return false;
    expireExternalSessions();
    const ExternalKey key { from.full(), jingle.sid() };
    if (jingle.action() == Action::SessionInitiate) {
        for (QDomElement content = element.firstChildElement(QStringLiteral("content")); !content.isNull();
             content = content.nextSiblingElement(QStringLiteral("content"))) {
            const QDomElement description = content.firstChildElement(QStringLiteral("description"));
            if (m_externalManagers.contains(description.namespaceURI())) {
                // Our own session under that key keeps it: a peer cannot take it over.
                if (m_manager->session(from, jingle.sid()))
                    return false;
                m_externalSessions.insert(key, m_clock.elapsed());
                return true;
            }
        }
        return false;
    }
    auto it = m_externalSessions.find(key);
    if (it == m_externalSessions.end())
        return false;
    // The terminate is still passed on after its entry is removed, so the other handler sees the
    // end of its session. Any other action restarts the idle time.
    if (jingle.action() == Action::SessionTerminate)
        m_externalSessions.erase(it);
    else
        it.value() = m_clock.elapsed();
    return true;
}

// Returning true means the stanza was consumed and answered here; false leaves it to other tasks.
// External sessions must be sorted out before the lookups below, or their actions would be
// answered with an unknown-session error.
bool JTPush::take(const QDomElement &iq)
{
    if (iq.tagName() != QLatin1String("iq") || iq.attribute(QStringLiteral("type")) != QLatin1String("set"))
        return false;
    const QDomElement element = iq.firstChildElement();
    if (element.tagName() != QLatin1String("jingle") || element.namespaceURI() != NS)
        return false;

    const Jid from(iq.attribute(QStringLiteral("from")));
    const JingleElement jingle(element);
    if (jingle.isNull()) {
        respondError(iq, Stanza::Error(Stanza::Error::Cancel, Stanza::Error::BadRequest));
        return true;
    }
    if (leftToOthers(from, jingle, element))
        return false;

    if (jingle.action() == Action::SessionInitiate) {
        // Only the sender may name itself the initiator.
        if (!jingle.initiator().isNull() && !jingle.initiator().compare(from)) {
            respondError(iq,
                Stanza::Error(Stanza::Error::Cancel, Stanza::Error::BadRequest,
                    QStringLiteral("The initiator is not the sender")));
            return true;
        }
        if (Session *existing = m_manager->session(from, jingle.sid())) {
            // If we initiated the session under this very key, both sides started at once and the
            // peer gets a tie-break error. Otherwise it is repeating its own initiate, which is a
            // bad request.
            if (existing->role() == Origin::Initiator)
                respondError(iq, makeTieBreakError(doc()));
            else
                respondError(iq, Stanza::Error(Stanza::Error::Cancel, Stanza::Error::BadRequest));
            return true;
        }
        if (m_manager->incomingSessionInitiate(from, jingle, element)) {
            respondResult(iq);
        } else {
            const auto error = m_manager->lastError();
            respondError(iq, error ? *error : Stanza::Error(Stanza::Error::Cancel, Stanza::Error::BadRequest));
        }
        return true;
    }

    if (Session *session = m_manager->session(from, jingle.sid())) {
        if (session->updateFromXml(jingle.action(), element)) {
            respondResult(iq);
        } else {
            const auto error = session->lastError();
            respondError(iq, error ? *error : Stanza::Error(Stanza::Error::Cancel, Stanza::Error::BadRequest));
        }
        return true;
    }
    // A terminate for a session no longer in the table is acknowledged, as happens when both sides
    // end it at the same moment; the wanted state is already reached.
    if (jingle.action() == Action::SessionTerminate) {
        respondResult(iq);
        return true;
    }
    respondError(iq, makeJingleError(doc(), UnknownSession, Stanza::Error::Cancel, Stanza::Error::ItemNotFound));
    return true;
}

void JTPush::respondResult(const QDomElement &iq)
{
    QDomElement answer = doc()->createElement(QStringLiteral("iq"));
    answer.setAttribute(QStringLiteral("type"), QStringLiteral("result"));
    answer.setAttribute(QStringLiteral("to"), iq.attribute(QStringLiteral("from")));
    // The requester matches an answer to its request by this id, so it is copied unchanged.
    answer.setAttribute(QStringLiteral("id"), iq.attribute(QStringLiteral("id")));
    send(answer);
}

void JTPush::respondError(const QDomElement &iq, const Stanza::Error &error)
{
    QDomElement answer = doc()->createElement(QStringLiteral("iq"));
    answer.setAttribute(QStringLiteral("type"), QStringLiteral("error"));
    answer.setAttribute(QStringLiteral("to"), iq.attribute(QStringLiteral("from")));
    answer.setAttribute(QStringLiteral("id"), iq.attribute(QStringLiteral("id")));
    answer.appendChild(error.toXml(*doc(), client()->streamBaseNS()));
    send(answer);
}

} // namespace Jingle
} // namespace XMPP
