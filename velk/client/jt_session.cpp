#include "jt_session.h"

#include "jid.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace XMPP {

JT_Session::JT_Session(Task *parent)
    : Task(parent)
{
}

void JT_Session::onGo()
{
    QDomElement iq = createIQ(*doc(), QStringLiteral("set"), Jid(), id());
    iq.appendChild(
        doc()->createElementNS(QStringLiteral("urn:ietf:params:xml:ns:xmpp-session"), QStringLiteral("session")));
    send(iq);
}

bool JT_Session::take(const QDomElement &x)
{
    // Only the own server may answer: no sender, the own bare JID or the own domain.
    if (!isReplyFor(x, Jid(), id()))
        return false;

    if (x.attribute(QStringLiteral("type")) == QLatin1String("result"))
        setSuccess();
    else
        setError(x);
    return true;
}

} // namespace XMPP
