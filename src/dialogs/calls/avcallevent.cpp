/*
 * Carries a ringing call and its sender through the event interface, and deletes the call on
 * destruction unless takeAvCall() has released it.
 */
#include "avcallevent.h"

#include "avcall.h"

#include <QtXml/QDomElement>

AvCallEvent::AvCallEvent(const XMPP::Jid &from, ::AvCall *call, KivAccount *account)
    : KivEvent(account)
    , from_(from)
    , call_(call)
{
}

AvCallEvent::~AvCallEvent()
{
    // Null after takeAvCall(), or once the call was deleted elsewhere; deleting null does nothing.
    delete call_.data();
}

KivEvent::Type AvCallEvent::type() const
{
    return AvCall;
}

XMPP::Jid AvCallEvent::from() const
{
    return from_;
}

void AvCallEvent::setFrom(const XMPP::Jid &from)
{
    from_ = from;
}

QDomElement AvCallEvent::toXml(QDomDocument *) const
{
    // A call cannot outlast the session it rings in.
    return QDomElement();
}

int AvCallEvent::priority() const
{
    return 2;
}

QString AvCallEvent::description() const
{
    return tr("The user is calling you.");
}

::AvCall *AvCallEvent::avCall() const
{
    return call_;
}

::AvCall *AvCallEvent::takeAvCall()
{
    ::AvCall *call = call_.data();
    // Without this the destructor would delete a call the taker now owns.
    call_.clear();
    return call;
}
