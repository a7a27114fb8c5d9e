/*
 * Converts room invitations between objects and DOM elements, and reads declined ones. Each
 * fromXml checks the tag name first and changes nothing on a mismatch, so isNull() stays true for
 * a fresh object given the wrong element.
 */
#include "mucinvite.h"

namespace XMPP {

MUCInvite::MUCInvite() = default;

MUCInvite::MUCInvite(const Jid &to, const QString &reason)
    : to_(to)
    , reason_(reason)
{
}

void MUCInvite::fromXml(const QDomElement &e)
{
    if (e.tagName() != QLatin1String("invite"))
        return;

    from_ = Jid(e.attribute(QStringLiteral("from")));
    to_ = Jid(e.attribute(QStringLiteral("to")));
    // One pass takes the children in whatever order they come; unknown ones are skipped and a
    // later reason replaces an earlier one.
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (c.tagName() == QLatin1String("continue"))
            cont_ = true;
        else if (c.tagName() == QLatin1String("reason"))
            reason_ = c.text();
    }
}

QDomElement MUCInvite::toXml(QDomDocument &doc) const
{
    // No namespace of its own: it takes the room user namespace of its parent.
    QDomElement invite = doc.createElement(QStringLiteral("invite"));
    // Empty addresses are left out, so no blank to or from attribute is written.
    if (!to_.isEmpty())
        invite.setAttribute(QStringLiteral("to"), to_.full());
    if (!from_.isEmpty())
        invite.setAttribute(QStringLiteral("from"), from_.full());
    if (!reason_.isEmpty()) {
        QDomElement r = doc.createElement(QStringLiteral("reason"));
        r.appendChild(doc.createTextNode(reason_));
        invite.appendChild(r);
    }
    // The flag travels as the mere presence of an empty child.
    if (cont_)
        invite.appendChild(doc.createElement(QStringLiteral("continue")));
    return invite;
}

void MUCDecline::fromXml(const QDomElement &e)
{
    if (e.tagName() != QLatin1String("decline"))
        return;

    from_ = Jid(e.attribute(QStringLiteral("from")));
    to_ = Jid(e.attribute(QStringLiteral("to")));
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (c.tagName() == QLatin1String("reason"))
            reason_ = c.text();
    }
}

} // namespace XMPP
