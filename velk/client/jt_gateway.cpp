/*
 * Runs one jabber:iq:gateway exchange with a transport. get() or set() builds the request and
 * records its kind, onGo() sends it, and take() matches the reply by address and id and stores
 * what it carried for the getters. One of the two builders must run before the task starts,
 * because onGo() sends m_iq as it stands.
 */
#include "jt_gateway.h"

#include "xmlhelpers.h"

namespace XMPP {

static const QString gatewayNS = QStringLiteral("jabber:iq:gateway");

JT_Gateway::JT_Gateway(Task *parent)
    : Task(parent)
{
}

void JT_Gateway::get(const Jid &jid)
{
    m_kind = GetPrompt;
    m_jid = jid;
    m_iq = createIQ(*doc(), QStringLiteral("get"), m_jid, id());
    m_iq.appendChild(doc()->createElementNS(gatewayNS, QStringLiteral("query")));
}

void JT_Gateway::set(const Jid &jid, const QString &prompt)
{
    m_kind = Translate;
    m_jid = jid;
    m_prompt = prompt;
    m_iq = createIQ(*doc(), QStringLiteral("set"), m_jid, id());
    QDomElement query = doc()->createElementNS(gatewayNS, QStringLiteral("query"));
    query.appendChild(textTag(*doc(), QStringLiteral("prompt"), m_prompt));
    m_iq.appendChild(query);
}

Jid JT_Gateway::jid() const
{
    return m_jid;
}

QString JT_Gateway::prompt() const
{
    return m_prompt;
}

QString JT_Gateway::desc() const
{
    return m_desc;
}

Jid JT_Gateway::translatedJid() const
{
    return m_translatedJid;
}

void JT_Gateway::onGo()
{
    send(m_iq);
}

bool JT_Gateway::take(const QDomElement &x)
{
    if (!isReplyFor(x, m_jid, id()))
        return false;

    if (x.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(x);
        return true;
    }

    const QDomElement query = queryTag(x);
    const QDomElement prompt = query.firstChildElement(QStringLiteral("prompt"));
    // The recorded kind decides which extra child is read: a translation yields the jid, a prompt
    // request the desc. An absent child leaves its field unchanged and the task still succeeds.
    if (m_kind == Translate) {
        const QDomElement jid = query.firstChildElement(QStringLiteral("jid"));
        if (!jid.isNull())
            m_translatedJid = Jid(tagContent(jid));
    } else {
        const QDomElement desc = query.firstChildElement(QStringLiteral("desc"));
        if (!desc.isNull())
            m_desc = tagContent(desc);
    }
    // When the reply to set() has no prompt child, m_prompt keeps the text that was sent.
    if (!prompt.isNull())
        m_prompt = tagContent(prompt);
    setSuccess();
    return true;
}

} // namespace XMPP
