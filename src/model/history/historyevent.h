#pragma once

#include "kivevent.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QString>

class KivAccount;

// What the history reads and writes of an event beyond what the event values carry
// today: its account, its time, whether it was sent, and authorization events. Events
// that do not come from these helpers read as received, timed by their message.
namespace HistoryEvent {

// A message event as the history stores and rebuilds it.
KivEvent::Ptr message(const XMPP::Message &message, KivAccount *account, bool originLocal);
// An authorization event: kind is "subscribe", "subscribed", "unsubscribe" or "unsubscribed".
KivEvent::Ptr authorization(const XMPP::Jid &jid, const QString &kind, KivAccount *account, const QDateTime &timeStamp);

QDateTime timeStamp(const KivEvent &event);
bool originLocal(const KivEvent &event);
// Null when the event carries no account or its account is gone.
KivAccount *account(const KivEvent &event);
// The kind text of an authorization event, empty for any other event.
QString authType(const KivEvent &event);
const XMPP::Message *messageOf(const KivEvent &event);
// The stored type codes both stores write: chat 1, error 4, headline 5, other messages 0;
// "subscribe" 3, "subscribed" 6, "unsubscribe" 7, "unsubscribed" 8, other kinds 0.
int messageTypeCode(int type);
int authTypeCode(const QString &kind);
// What the codes stand for again: the message type of 1, 4 and 5 (normal for the rest), and
// the authorization kind of 6, 7 and 8 ("subscribe" for the rest).
XMPP::Message::Type messageTypeOfCode(int code);
QString authTypeOfCode(int code);

} // namespace HistoryEvent
