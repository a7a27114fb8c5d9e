/*
 * Builds message and authorization events for the history, reads them back, and maps both kinds to
 * the integer codes the stores write. What an event is gets decided by dynamic_cast, so an event
 * of another class gives an empty or null answer. The code tables exist in both directions and
 * have to change together: "unsubscribe" is written as 7, and 7 reads back as "unsubscribe".
 */
#include "historyevent.h"

namespace HistoryEvent {

KivEvent::Ptr message(const XMPP::Message &message, KivAccount *account, bool originLocal)
{
    KivEvent::Ptr event(new MessageEvent(message, account));
    event->setOriginLocal(originLocal);
    return event;
}

KivEvent::Ptr authorization(const XMPP::Jid &jid, const QString &kind, KivAccount *account, const QDateTime &timeStamp)
{
    KivEvent::Ptr event(new AuthEvent(jid, kind, account));
    event->setJid(jid);
    event->setTimeStamp(timeStamp);
    return event;
}

QDateTime timeStamp(const KivEvent &event)
{
    // For a message event the time of the carried message wins; the event's own time stamp counts
    // just for other events.
    if (auto msg = dynamic_cast<const MessageEvent *>(&event))
        return msg->message().timeStamp();
    return event.timeStamp();
}

bool originLocal(const KivEvent &event)
{
    return event.originLocal();
}

KivAccount *account(const KivEvent &event)
{
    return event.account();
}

QString authType(const KivEvent &event)
{
    auto auth = dynamic_cast<const AuthEvent *>(&event);
    return auth ? auth->authType() : QString();
}

const XMPP::Message *messageOf(const KivEvent &event)
{
    auto msg = dynamic_cast<const MessageEvent *>(&event);
    // Refers to the message the event hands out by reference, so don't keep the pointer longer
    // than the event.
    return msg ? &msg->message() : nullptr;
}

int messageTypeCode(int type)
{
    switch (type) {
    case XMPP::Message::Chat:
        return 1;
    case XMPP::Message::Error:
        return 4;
    case XMPP::Message::Headline:
        return 5;
    // A type without a code of its own is stored as 0 and comes back as Normal.
    default:
        return 0;
    }
}

int authTypeCode(const QString &kind)
{
    if (kind == QLatin1String("subscribe"))
        return 3;
    if (kind == QLatin1String("subscribed"))
        return 6;
    if (kind == QLatin1String("unsubscribe"))
        return 7;
    if (kind == QLatin1String("unsubscribed"))
        return 8;
    return 0;
}

XMPP::Message::Type messageTypeOfCode(int code)
{
    switch (code) {
    case 1:
        return XMPP::Message::Chat;
    case 4:
        return XMPP::Message::Error;
    case 5:
        return XMPP::Message::Headline;
    default:
        return XMPP::Message::Normal;
    }
}

QString authTypeOfCode(int code)
{
    switch (code) {
    case 6:
        return QStringLiteral("subscribed");
    case 7:
        return QStringLiteral("unsubscribe");
    case 8:
        return QStringLiteral("unsubscribed");
    default:
        return QStringLiteral("subscribe");
    }
}

} // namespace HistoryEvent
