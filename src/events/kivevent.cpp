/*
 * Keeps the sender's address in the base event; MessageEvent also stores the whole message and
 * takes the sender from it.
 */
#include "kivevent.h"

KivEvent::KivEvent(const XMPP::Jid &from)
    : from_(from)
{
}

KivEvent::~KivEvent() = default;

XMPP::Jid KivEvent::from() const
{
    return from_;
}

MessageEvent::MessageEvent(const XMPP::Message &message)
    : KivEvent(message.from())
    , message_(message)
{
}

int MessageEvent::type() const
{
    return Message;
}

const XMPP::Message &MessageEvent::message() const
{
    return message_;
}
