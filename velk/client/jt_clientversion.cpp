/*
 * Asks an entity for its software name, version and operating system. get() prepares the query,
 * onGo() sends it, and take() copies whatever the reply contains.
 */
#include "jt_clientversion.h"

#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace XMPP {

JT_ClientVersion::JT_ClientVersion(Task *parent)
    : Task(parent)
{
}

JT_ClientVersion::~JT_ClientVersion() = default;

void JT_ClientVersion::get(const Jid &jid)
{
    j = jid;
    iq = createIQ(*doc(), QStringLiteral("get"), j, id());
    iq.appendChild(doc()->createElementNS(QStringLiteral("jabber:iq:version"), QStringLiteral("query")));
}

void JT_ClientVersion::onGo()
{
    send(iq);
}

bool JT_ClientVersion::take(const QDomElement &x)
{
    if (!isReplyFor(x, j, id()))
        return false;
    if (x.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(x);
        return true;
    }
    const QDomElement q = queryTag(x);
    // Each of the three elements is optional here: a missing one leaves its string as it was, and
    // the task still succeeds. A reply with only a name gives empty version() and os().
    QDomElement tag = q.firstChildElement(QStringLiteral("name"));
    if (!tag.isNull())
        v_name = tagContent(tag);
    tag = q.firstChildElement(QStringLiteral("version"));
    if (!tag.isNull())
        v_ver = tagContent(tag);
    tag = q.firstChildElement(QStringLiteral("os"));
    if (!tag.isNull())
        v_os = tagContent(tag);
    setSuccess();
    return true;
}

} // namespace XMPP
