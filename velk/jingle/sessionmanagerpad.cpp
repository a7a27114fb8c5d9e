/*
 * Supplies the defaults for pads with nothing to add: no session-info, empty hooks, and a document
 * borrowed from the client through session and manager.
 */
#include "sessionmanagerpad.h"

#include "client.h"
#include "jinglemanager.h"
#include "jinglesession.h"

namespace XMPP {
namespace Jingle {

QDomElement SessionManagerPad::takeOutgoingSessionInfoUpdate()
{
    return QDomElement();
}

void SessionManagerPad::onLocalAccepted() { }

void SessionManagerPad::onSend() { }

QDomDocument *SessionManagerPad::doc() const
{
    return session()->manager()->client()->doc();
}

} // namespace Jingle
} // namespace XMPP
