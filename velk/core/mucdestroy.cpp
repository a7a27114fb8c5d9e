/*
 * Reads and writes the destroy element of a room through one pair of methods. An element with
 * another tag is ignored, so the object keeps its earlier values.
 */
#include "mucdestroy.h"

#include "xmlhelpers.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {

MUCDestroy::MUCDestroy(const QDomElement &e)
{
    fromXml(e);
}

void MUCDestroy::fromXml(const QDomElement &e)
{
    if (e.tagName() != QLatin1String("destroy"))
        return;

    jid_ = Jid(e.attribute(QStringLiteral("jid")));
    // When there are several reason children, the last one wins.
    for (QDomElement c = e.firstChildElement(QStringLiteral("reason")); !c.isNull();
         c = c.nextSiblingElement(QStringLiteral("reason")))
        reason_ = c.text();
}

QDomElement MUCDestroy::toXml(QDomDocument &doc) const
{
    QDomElement e = doc.createElement(QStringLiteral("destroy"));
    if (!jid_.full().isEmpty())
        e.setAttribute(QStringLiteral("jid"), jid_.full());
    if (!reason_.isEmpty())
        e.appendChild(textTag(doc, QStringLiteral("reason"), reason_));
    return e;
}

} // namespace XMPP
