#include "kivaccount.h"

#include "kivevent.h"
#include "message.h"

// Requests that peers open through the account's protocol managers become events here
// and go through routing like every other event.

void KivAccount::wbRequest(const XMPP::Jid &j, int id)
{
    auto *event = new SxeEvent(id, this);
    XMPP::Message message;
    message.setFrom(j);
    message.setSubject(tr("Whiteboard invitation"));
    event->setMessage(message);
    event->setFrom(j);
    routeEvent(KivEvent::Ptr(event), ActivateIncoming);
}
