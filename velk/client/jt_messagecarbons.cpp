/*
 * Switches message carbons on or off. enable() or disable() lets prepare() build the iq, onGo()
 * sends it, and take() turns the reply into success or error.
 */
#include "jt_messagecarbons.h"

#include "jid.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace XMPP {

JT_MessageCarbons::JT_MessageCarbons(Task *parent)
    : Task(parent)
{
}

void JT_MessageCarbons::prepare(const QString &tag)
{
    // take() matches the reply against the same empty Jid, so the two must stay alike.
    m_iq = createIQ(*doc(), QStringLiteral("set"), Jid(), id());
    m_iq.appendChild(doc()->createElementNS(QStringLiteral("urn:xmpp:carbons:2"), tag));
}

void JT_MessageCarbons::enable()
{
    prepare(QStringLiteral("enable"));
}

void JT_MessageCarbons::disable()
{
    prepare(QStringLiteral("disable"));
}

void JT_MessageCarbons::onGo()
{
    // Without an earlier enable() or disable() there is nothing to send.
    if (!m_iq.isNull())
        send(m_iq);
}

bool JT_MessageCarbons::take(const QDomElement &e)
{
    if (!isReplyFor(e, Jid(), id()))
        return false;
    if (e.attribute(QStringLiteral("type")) == QLatin1String("result"))
        setSuccess();
    else
        setError(e);
    return true;
}

} // namespace XMPP
