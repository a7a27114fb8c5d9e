#include "undeliveredmessages.h"

#include "accountstate.h"
#include "client.h"
#include "kivcontactlist.h"

#include <QtCore/QDateTime>
#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(lcUndelivered, "kivora.accounts.undelivered")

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
    remembered.append(sent);
    // Far older than anything a stream still holds unacknowledged.
    if (remembered.size() > MaxRemembered)
        remembered.removeFirst();
}

UndeliveredMessages::Sent *UndeliveredMessages::find(const QString &id, const XMPP::Jid &to)
{
    for (qsizetype i = remembered.size() - 1; i >= 0; --i) {
        Sent &sent = remembered[i];
        if (sent.id == id && sent.to.compare(to, true))
            return &sent;
    }
    return nullptr;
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
        if (!sent)
            continue;
        bool known = false;
        for (const Waiting &w : std::as_const(waiting))
            known = known || w.id == sent->id;
        if (known)
            continue;
        // A room of the old session must be joined again before it takes a message, and
        // a message from then would arrive out of its place in the conversation.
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
        sendWaiting();
}

void UndeliveredMessages::sessionStarted()
{
    sendWaiting();
}

// The server may have handled a message that its session did not acknowledge before it
// ended, so a repeat can reach the contact twice; it carries the same id, by which the
// contact's client can tell, and a lost message is worse than a repeated one.
void UndeliveredMessages::sendWaiting()
{
    const QList<Waiting> now = waiting;
    waiting.clear();
    for (const Waiting &w : now) {
        Sent *sent = find(w.id, w.stanza.to());
        if (sent)
            sent->sentAgain = true;
        qCInfo(lcUndelivered, "%s: a message the last session did not deliver is sent again", qPrintable(state.name()));
        state.client->sendAgain(w.stanza);
    }
}

void UndeliveredMessages::noSessionComing()
{
    if (!state.client)
        return;
    const QList<Waiting> now = waiting;
    waiting.clear();
    for (const Waiting &w : now) {
        if (const Sent *sent = find(w.id, w.stanza.to()))
            tellNotDelivered(*sent);
    }
}

// In the contact's open chat (or the room's window), else as the server's bounce of a
// message would come: queued for the contact, and in the history. A program that ends
// closes its windows, and its queue file brings the bounce back at the next start.
void UndeliveredMessages::tellNotDelivered(const Sent &sent)
{
    const QString reason = tr("The connection to the server ended before the server had the message.");
    const QString line = sent.body.isEmpty()
        ? tr("Not delivered: the connection to the server ended before the server had it.")
        : tr("Not delivered: \u201c%1\u201d (the connection to the server ended before the server had it)")
              .arg(sent.body);
    const bool ending = state.contactList && state.contactList->isEnding();
    XMPP::Message bounce(state.jid());
    bounce.setFrom(sent.to);
    bounce.setId(sent.id);
    bounce.setType(XMPP::Message::Error);
    bounce.setBody(sent.body);
    bounce.setTimeStamp(QDateTime::currentDateTime());
    bounce.setError(XMPP::Stanza::Error(XMPP::Stanza::Error::Wait, XMPP::Stanza::Error::RemoteServerTimeout, reason));
    emit notDelivered(sent.to, ending ? QString() : line.toHtmlEscaped(), bounce);
}
