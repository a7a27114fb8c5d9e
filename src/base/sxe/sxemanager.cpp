/*
 * Routes shared-editing payloads between the XMPP client and the sessions. Incoming edits go to
 * the session with their id if the sender takes part in it; messages with a negotiation are
 * handled apart. Outgoing payloads get an id in sendSxe() and wait in one of two lists:
 * queuedMessages_, written in short slices while the client is active, and pendingMessages_, held
 * while it is not. Pending ones leave first, which keeps the order. ownJids_ serves to ignore what
 * this account sent itself.
 */
#include "sxemanager.h"

#include "client.h"
#include "pendingnegotiation.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>

namespace {

// How long one turn of the event loop may spend writing queued messages.
constexpr qint64 sendSliceMsecs = 8;

// Looks by namespace first, then by plain tag name for elements built without a namespace, which
// the first search misses. Both go through every depth below sxe.
bool containsNegotiation(const QDomElement &sxe)
{
    return !sxe.elementsByTagNameNS(SxeEdit::xmlns(), QStringLiteral("negotiation")).isEmpty()
        || !sxe.elementsByTagName(QStringLiteral("negotiation")).isEmpty();
}

} // namespace

SxeManager::SxeManager(XMPP::Client *client, KivAccount *account)
    : client_(client)
    , account_(account)
{
    negotiationTimer_.setSingleShot(true);
    negotiationTimer_.setInterval(120000);
    connect(&negotiationTimer_, &QTimer::timeout, this, &SxeManager::negotiationTimeout);
    // Fires once, on a later turn of the event loop, so payloads made in one go are collected and
    // sent from there.
    sendTimer_.setSingleShot(true);
    sendTimer_.setInterval(0);
    connect(&sendTimer_, &QTimer::timeout, this, &SxeManager::sendQueuedMessages);
    if (client_) {
        connect(client_, &XMPP::Client::messageReceived, this, &SxeManager::messageReceived);
        connect(client_, &XMPP::Client::groupChatLeft, this, &SxeManager::groupChatLeft);
        // The own occupant JID of each joined room, so that the room's reflections of this
        // account's payloads are known for what they are.
        connect(client_, &XMPP::Client::groupChatJoined, this, [this](const XMPP::Jid &occupant) {
            if (!occupant.resource().isEmpty())
                groupChatJoined(occupant.withResource(QString()), occupant);
        });
        // Held messages go out as soon as the session is back, not only with the next payload.
        connect(client_, &XMPP::Client::activated, this, &SxeManager::sendPendingMessages, Qt::QueuedConnection);
    }
}

SxeManager::~SxeManager()
{
    // The sessions die with the manager, but send nothing then.
    for (const QPointer<SxeSession> &session : std::as_const(sessions_)) {
        if (session)
            disconnect(session, nullptr, this, nullptr);
    }
    // openSession() does not itself list a session in sessions_, so the children are gone through
    // as well.
    for (QObject *child : children()) {
        if (auto *session = qobject_cast<SxeSession *>(child))
            disconnect(session, nullptr, this, nullptr);
    }
    // The set has each negotiation deleted once, even if it stands in negotiations_ several times.
    const QList<PendingNegotiation *> pending = negotiations_.values();
    qDeleteAll(QSet<PendingNegotiation *>(pending.begin(), pending.end()));
}

void SxeManager::setContactLookup(std::function<bool(const XMPP::Jid &)> knows)
{
    knows_ = std::move(knows);
}

void SxeManager::setNegotiationTimeout(int msecs)
{
    negotiationTimer_.setInterval(msecs);
}

void SxeManager::setClock(std::function<QTime()> now)
{
    clock_ = std::move(now);
}

QDomDocument *SxeManager::outgoingDocument()
{
    return client_ ? client_->doc() : &ownDocument_;
}

QTime SxeManager::now() const
{
    return clock_ ? clock_() : QTime::currentTime();
}

void SxeManager::messageReceived(const XMPP::Message &message)
{
    const QDomElement sxe = message.sxe();
    const QString sessionId = sxe.attribute(QStringLiteral("session"));
    if (sessionId.isEmpty())
        return;
    // Tested before the kind of payload, so own negotiation messages coming back are ignored as
    // well as own edits.
    if (ownJids_.contains(message.from().full())) {
        qDebug("from self");
        return;
    }
    if (!containsNegotiation(sxe)) {
        const QPointer<SxeSession> session = sessionById(sessionId);
        if (!session) {
            noteSeenSession(sessionId, message);
            return;
        }
        if (!mayTakePart(session, message)) {
            qDebug().noquote() << "Dropped shared-editing edits for session" << sessionId << "from"
                               << message.from().full() << ", who does not take part in it.";
            return;
        }
        session->receiveSxe(sxe, sxe.attribute(QStringLiteral("id")));
        return;
    }
    handleNegotiationMessage(message);
}

bool SxeManager::mayTakePart(const SxeSession *session, const XMPP::Message &message) const
{
    const XMPP::Jid &from = message.from();
    // In a room the resource is the occupant's nickname, so it is left out of the comparison.
    // Between two people it must match too: the same contact on another device is turned away.
    if (session->groupChat())
        return from.compare(session->target(), false);
    return from.compare(session->target(), true);
}

QPointer<SxeSession> SxeManager::sessionById(const QString &id) const
{
    for (const QPointer<SxeSession> &session : sessions_) {
        if (session && session->sessionId() == id)
            return session;
    }
    return nullptr;
}

QPointer<SxeSession> SxeManager::openSession(const XMPP::Jid &target, const QString &sessionId, const XMPP::Jid &ownJid,
    bool groupChat, const QList<QString> &features)
{
    if (sessionId.isEmpty() || !ownJid.isValid())
        return nullptr;
    // From here on messageReceived() ignores whatever comes from this JID.
    if (!ownJids_.contains(ownJid.full()))
        ownJids_.append(ownJid.full());
    auto *session = new SxeSession(this, target, sessionId, ownJid, groupChat, features);
    connect(session, &SxeSession::newSxeElement, this, &SxeManager::sendSxe);
    connect(session, &SxeSession::sessionEnded, this, &SxeManager::removeSession);
    removeDetectedSession(session);
    return session;
}

void SxeManager::sendSxe(const QDomElement &sxe, const XMPP::Jid &receiver, bool groupChat)
{
    // A QDomElement is a handle on shared data, so the id set below also shows in the caller's
    // element; the import further down makes the copy that is sent.
    QDomElement payload = sxe;
    // sender() is the session whose signal is being handled, also when removeSession() runs as its
    // slot and calls this directly. Without such a session the id comes from makeUuid().
    if (auto *session = qobject_cast<SxeSession *>(sender())) {
        const QString id = session->nextId();
        session->addUsedId(id);
        payload.setAttribute(QStringLiteral("id"), id);
    } else {
        payload.setAttribute(QStringLiteral("id"), SxeSession::makeUuid());
    }
    XMPP::Message message(receiver);
    message.setSxe(outgoingDocument()->importNode(payload, true).toElement());
    // A receiver with a resource is one occupant, so that payload is not marked as meant for the
    // whole room.
    if (groupChat && receiver.resource().isEmpty())
        message.setType(XMPP::Message::Groupchat);
    // Behind messages still queued, so that everything leaves in the order it was made.
    if ((client_ && client_->isActive()) || !queuedMessages_.isEmpty()) {
        // Say the client goes inactive with A and B queued: C joins them here, and the next turn
        // moves all three to pendingMessages_ in order.
        queuedMessages_.append(message);
        if (!sendTimer_.isActive())
            sendTimer_.start();
    } else {
        pendingMessages_.append(message);
    }
}

void SxeManager::sendQueuedMessages()
{
    if (!client_ || !client_->isActive()) {
        // Every held message is older than the first queued one.
        pendingMessages_ += queuedMessages_;
        queuedMessages_.clear();
        return;
    }
    sendPendingMessages();
    QElapsedTimer slice;
    slice.start();
    while (!queuedMessages_.isEmpty() && client_ && client_->isActive()) {
        client_->sendMessage(queuedMessages_.takeFirst());
        // Tested after sending, so a turn with an active client sends at least one message; the
        // rest waits for the next turn, and other events get handled in between.
        if (slice.elapsed() >= sendSliceMsecs)
            break;
    }
    if (!queuedMessages_.isEmpty())
        sendTimer_.start();
}

void SxeManager::sendPendingMessages()
{
    if (!client_ || !client_->isActive())
        return;
    const QList<XMPP::Message> pending = pendingMessages_;
    // Emptied before sending, so a message held during the loop is neither lost nor sent twice.
    pendingMessages_.clear();
    for (const XMPP::Message &message : pending)
        client_->sendMessage(message);
}

void SxeManager::removeSession(SxeSession *session)
{
    sessions_.removeAll(session);
    sessions_.removeAll(nullptr);
    // values() gives a list of its own, so abortNegotiation() may change negotiations_ meanwhile.
    // A negotiation with the same id but another target goes on.
    const QList<PendingNegotiation *> pending = negotiations_.values(session->sessionId());
    for (PendingNegotiation *negotiation : pending) {
        if (negotiation->target.compare(session->target(), true))
            abortNegotiation(negotiation);
    }
    QDomElement sxe = negotiationPayload(session->sessionId(), QStringLiteral("left-session"));
    sendSxe(sxe, session->target(), session->groupChat());
}

void SxeManager::groupChatJoined(const XMPP::Jid &, const XMPP::Jid &ownJid)
{
    if (!ownJids_.contains(ownJid.full()))
        ownJids_.append(ownJid.full());
}

void SxeManager::groupChatLeft(const XMPP::Jid &room)
{
    // The client names the room with this account's nickname; sessions name it bare.
    const XMPP::Jid bareRoom = room.withResource(QString());
    const QString roomText = bareRoom.full();
    // Compares the part before the first slash, so the room's occupant JID goes whatever the
    // nickname, even one that holds a slash.
    ownJids_.erase(std::remove_if(ownJids_.begin(), ownJids_.end(),
                       [&](const QString &jid) { return jid.section(QLatin1Char('/'), 0, 0) == roomText; }),
        ownJids_.end());
    for (const QPointer<SxeSession> &session : std::as_const(sessions_)) {
        // deleteLater() puts the deletion off until this loop is over, so sessions_ does not
        // change while it is walked.
        if (session && session->target().compare(bareRoom, true))
            session->deleteLater();
    }
}

void SxeManager::noteSeenSession(const QString &sessionId, const XMPP::Message &message)
{
    const bool room = message.type() == XMPP::Message::Groupchat;
    for (const SeenSession &seen : std::as_const(seenSessions_)) {
        // For a room only the bare JID counts, so ten occupants editing one session make one
        // entry; elsewhere each full JID gets its own.
        if (seen.sessionId == sessionId && seen.jid.compare(message.from(), !room))
            return;
    }
    // A flood of made-up sessions must not grow the list without end: the oldest goes.
    if (seenSessions_.size() >= maxSeenSessions)
        seenSessions_.removeFirst();
    seenSessions_.append({ sessionId, room ? message.from().withResource(QString()) : message.from(), now() });
}

void SxeManager::removeDetectedSession(SxeSession *session)
{
    const QTime current = now();
    seenSessions_.erase(
        std::remove_if(seenSessions_.begin(), seenSessions_.end(),
            [&](const SeenSession &seen) {
                return (seen.sessionId == session->sessionId() && seen.jid.compare(session->target(), true))
                    || seen.lastSeen.secsTo(current) > 1800;
            }),
        seenSessions_.end());
}
