#include "undeliveredmessages.h"

#include "accountstate.h"
#include "client.h"
#include "clientstream.h"
#include "kivcontactlist.h"
#include "mamtask.h"

#include <QtCore/QDateTime>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSet>
#include <QtXml/QDomElement>

Q_LOGGING_CATEGORY(lcUndelivered, "kivora.accounts.undelivered")

namespace {

// How far back the archive is read for what the last session sent: the server's clock
// may differ from ours.
constexpr int archiveMarginSecs = 600;
constexpr int archivePageSize = 100;
constexpr int archiveMaxResults = 500;
// What the user writes meanwhile waits for the answer: a server that gives none holds it
// no longer than this.
constexpr int archiveTimeoutSecs = 20;

} // namespace

UndeliveredMessages::UndeliveredMessages(AccountState &state, QObject *parent)
    : QObject(parent)
    , state(state)
{
}

void UndeliveredMessages::noteSent(XMPP::Message &message, bool toOccupant)
{
    if (message.id().isEmpty())
        message.setId(state.client->newId());
    Sent sent;
    sent.id = message.id();
    sent.to = message.to();
    sent.body = message.body();
    sent.throughRoom = message.type() == XMPP::Message::Groupchat || toOccupant;
    sent.sentAt = QDateTime::currentDateTimeUtc();
    if (remembered.contains(sent.id))
        order.removeOne(sent.id);
    remembered.insert(sent.id, sent);
    order.append(sent.id);
    // Far older than anything a stream still holds unacknowledged.
    if (order.size() > MaxRemembered)
        remembered.remove(order.takeFirst());
}

bool UndeliveredMessages::holdsBack() const
{
    return !waiting.isEmpty() || !later.isEmpty();
}

void UndeliveredMessages::sendAfterWaiting(const XMPP::Message &message)
{
    later.append(message);
    if (state.loggedIn && state.isConnected())
        sendWhenSettled();
}

void UndeliveredMessages::askConfirmation()
{
    if (auto *stream = state.client ? qobject_cast<XMPP::ClientStream *>(state.client->stream()) : nullptr)
        stream->requestConfirmation();
}

UndeliveredMessages::Sent *UndeliveredMessages::find(const QString &id, const XMPP::Jid &to)
{
    const auto it = remembered.find(id);
    return it != remembered.end() && it->to.compare(to, true) ? &it.value() : nullptr;
}

void UndeliveredMessages::takeConfirmation(const XMPP::Message &message)
{
    // A carbon tells what another resource of the user sent or got, never that the
    // recipient has what this one sent.
    if (message.type() == XMPP::Message::Error || message.forwarded().type() != XMPP::Forwarding::NotForwarded)
        return;
    QStringList ids;
    if (message.messageReceipt() == XMPP::ReceiptReceived)
        ids.append(message.messageReceiptId());
    if (!message.displayedId().isEmpty())
        ids.append(message.displayedId());
    for (const QString &id : std::as_const(ids)) {
        const auto it = remembered.find(id);
        // Only the recipient confirms, from whichever of its resources got it.
        if (it == remembered.end() || it->throughRoom || !it->to.compare(message.from(), false))
            continue;
        it->confirmed = true;
        waiting.removeIf([&id](const Waiting &w) { return w.id == id; });
    }
}

void UndeliveredMessages::takeNotSent(const QList<XMPP::Stanza> &stanzas)
{
    // The account is going, its session object first.
    if (!state.client)
        return;
    // Only messages: the new session sends its own presence, and requests fail with the
    // connection that carried them.
    for (const XMPP::Stanza &stanza : stanzas) {
        if (stanza.kind() != XMPP::Stanza::Message || stanza.id().isEmpty())
            continue;
        Sent *sent = find(stanza.id(), stanza.to());
        // The recipient has it: whether the server counted it no longer matters.
        if (!sent || sent->confirmed)
            continue;
        bool known = false;
        for (const Waiting &w : std::as_const(waiting))
            known = known || w.id == sent->id;
        if (known)
            continue;
        // A room of the old session must be joined again before it takes a message, and
        // a message from then would arrive out of its place in the conversation. One that
        // went again already may have arrived twice by now; a third copy is not sent.
        if (sent->throughRoom || sent->sentAgain) {
            tellNotDelivered(*sent);
            continue;
        }
        waiting.append({ sent->id, stanza });
    }
    if (waiting.isEmpty())
        return;
    if (!state.active)
        noSessionComing();
    else if (state.loggedIn && state.isConnected())
        sendWhenSettled();
}

void UndeliveredMessages::takeSentAgain(const QList<XMPP::Stanza> &stanzas)
{
    for (const XMPP::Stanza &stanza : stanzas) {
        if (stanza.kind() != XMPP::Stanza::Message)
            continue;
        if (Sent *sent = find(stanza.id(), stanza.to()))
            markSentAgain(*sent);
    }
}

void UndeliveredMessages::markSentAgain(Sent &sent)
{
    if (sent.sentAgain)
        return;
    sent.sentAgain = true;
    emit sentAgain(sent.to, sent.id);
}

void UndeliveredMessages::sessionStarted()
{
    sendWhenSettled();
}

// The server's archive tells which of the waiting messages it had before the last
// session ended; its answer comes after what the server kept for the account while it
// was away, the recipients' confirmations among them. A server that keeps no archive
// gets them all again.
void UndeliveredMessages::sendWhenSettled()
{
    if (archiveQuery || !state.client)
        return;
    if (waiting.isEmpty()) {
        sendWaiting();
        return;
    }
    // From the oldest of them on, and with their recipient alone where they went to one.
    QDateTime earliest;
    XMPP::Jid with = waiting.first().stanza.to();
    for (const Waiting &w : std::as_const(waiting)) {
        const Sent *sent = find(w.id, w.stanza.to());
        if (sent && (!earliest.isValid() || sent->sentAt < earliest))
            earliest = sent->sentAt;
        if (!with.compare(w.stanza.to(), false))
            with = XMPP::Jid();
    }
    auto *query = new XMPP::MAMTask(state.client->rootTask());
    query->setPageSize(archivePageSize);
    query->setMaxResults(archiveMaxResults);
    query->setTimeout(archiveTimeoutSecs);
    if (!with.isEmpty())
        query->setWith(with.withResource(QString()));
    if (earliest.isValid())
        query->setStart(earliest.addSecs(-archiveMarginSecs));
    archiveQuery = query;
    connect(query, &XMPP::Task::finished, this, [this, query] {
        if (archiveQuery != query)
            return;
        archiveQuery = nullptr;
        // A session that ended meanwhile leaves the messages to the next one.
        if (!state.loggedIn || !state.isConnected())
            return;
        if (query->success())
            dropArchived(query->results());
        sendWaiting();
    });
    query->go(true);
}

// The user's own messages among the archive's results: the server had those.
void UndeliveredMessages::dropArchived(const QList<QDomElement> &results)
{
    const XMPP::Jid self = state.jid();
    QSet<QString> archived;
    for (const QDomElement &result : results) {
        const QDomElement message
            = result.firstChildElement(QStringLiteral("forwarded")).firstChildElement(QStringLiteral("message"));
        if (message.isNull() || !XMPP::Jid(message.attribute(QStringLiteral("from"))).compare(self, false))
            continue;
        archived.insert(message.attribute(QStringLiteral("id")));
        const QDomElement origin = message.firstChildElement(QStringLiteral("origin-id"));
        if (!origin.isNull())
            archived.insert(origin.attribute(QStringLiteral("id")));
    }
    archived.remove(QString());
    waiting.removeIf([&archived](const Waiting &w) { return archived.contains(w.id); });
}

// The server may have handled a message that its session did not acknowledge before it
// ended: what the recipient has not confirmed goes again, once, under the same id.
void UndeliveredMessages::sendWaiting()
{
    const QList<Waiting> now = waiting;
    const QList<XMPP::Message> after = later;
    waiting.clear();
    later.clear();
    if (now.isEmpty() && after.isEmpty())
        return;
    for (const Waiting &w : now) {
        if (Sent *sent = find(w.id, w.stanza.to()))
            markSentAgain(*sent);
        qCInfo(lcUndelivered, "%s: a message the last session did not deliver is sent again", qPrintable(state.name()));
        state.client->sendAgain(w.stanza);
    }
    // Then what the user wrote meanwhile, in its order.
    for (const XMPP::Message &message : after) {
        // Its body was for the peer's eyes only, and nothing encrypted it.
        if (!state.client->sendMessage(message)) {
            const QString reason = tr("The message was not sent: it could not be encrypted.");
            emit notDelivered(message.to(), reason.toHtmlEscaped(),
                bounceOf(message.to(), message.id(), message.body(), XMPP::Stanza::Error::NotAcceptable, reason));
        }
    }
    askConfirmation();
}

void UndeliveredMessages::noSessionComing()
{
    if (!state.client)
        return;
    const QList<Waiting> now = waiting;
    const QList<XMPP::Message> after = later;
    waiting.clear();
    later.clear();
    for (const Waiting &w : now) {
        if (const Sent *sent = find(w.id, w.stanza.to()))
            tellNotDelivered(*sent);
    }
    for (const XMPP::Message &message : after) {
        if (const Sent *sent = find(message.id(), message.to()))
            tellNotDelivered(*sent);
    }
}

// In the contact's open chat (or the room's window), else as the server's bounce of a
// message would come: queued for the contact, and in the history. A program that ends
// closes its windows, and its queue file brings the bounce back at the next start.
void UndeliveredMessages::tellNotDelivered(const Sent &sent)
{
    const QString reason = tr("The connection to the server ended before the server had the message.");
    // A message that went twice may have arrived either time.
    QString line;
    if (sent.sentAgain)
        line = sent.body.isEmpty()
            ? tr("Perhaps not delivered: the message went again, and the connection to the server ended again "
                 "before the server confirmed it.")
            : tr("Perhaps not delivered: \u201c%1\u201d (it went again, and the connection to the server ended again "
                 "before the server confirmed it)")
                  .arg(sent.body);
    else
        line = sent.body.isEmpty()
            ? tr("Not delivered: the connection to the server ended before the server had it.")
            : tr("Not delivered: \u201c%1\u201d (the connection to the server ended before the server had it)")
                  .arg(sent.body);
    const bool ending = state.contactList && state.contactList->isEnding();
    emit notDelivered(sent.to, ending ? QString() : line.toHtmlEscaped(),
        bounceOf(sent.to, sent.id, sent.body, XMPP::Stanza::Error::RemoteServerTimeout, reason));
}

XMPP::Message UndeliveredMessages::bounceOf(
    const XMPP::Jid &to, const QString &id, const QString &body, int condition, const QString &reason) const
{
    XMPP::Message bounce(state.jid());
    bounce.setFrom(to);
    bounce.setId(id);
    bounce.setType(XMPP::Message::Error);
    bounce.setBody(body);
    bounce.setTimeStamp(QDateTime::currentDateTime());
    bounce.setError(XMPP::Stanza::Error(XMPP::Stanza::Error::Wait, condition, reason));
    return bounce;
}
