/*
 * Sends a filled CAPTCHA form to the challenger and reports whether it was accepted. set() must
 * come before the task starts, because onGo() only sends the stanza built there.
 */
#include "jt_captchasender.h"

#include "xdata.h"
#include "xmlhelpers.h"

namespace XMPP {

JT_CaptchaSender::JT_CaptchaSender(Task *parent)
    : Task(parent)
{
}

void JT_CaptchaSender::set(const Jid &to, const XData &xdata)
{
    // Kept because take() accepts a reply only from this address.
    m_to = to;
    m_iq = createIQ(*doc(), QStringLiteral("set"), to, id());
    QDomElement captcha = doc()->createElementNS(QStringLiteral("urn:xmpp:captcha"), QStringLiteral("captcha"));
    captcha.appendChild(xdata.toXml(doc(), true));
    m_iq.appendChild(captcha);
}

void JT_CaptchaSender::onGo()
{
    send(m_iq);
}

bool JT_CaptchaSender::take(const QDomElement &x)
{
    if (!isReplyFor(x, m_to, id()))
        return false;
    if (x.attribute(QStringLiteral("type")) == QLatin1String("result"))
        setSuccess();
    else
        setError(x);
    return true;
}

} // namespace XMPP
