/*
 * Converts one suggested roster change between its XML item element and the object. Reading takes
 * the address, name, action and groups from the element; writing asks the stanza to create the
 * elements, so that they belong to its document.
 */
#include "rosterexchangeitem.h"

#include "stanza.h"

namespace XMPP {

static const QString rosterxNS = QStringLiteral("http://jabber.org/protocol/rosterx");

RosterExchangeItem::RosterExchangeItem(const Jid &jid, const QString &name, const QStringList &groups, Action action)
    : jid_(jid)
    , name_(name)
    , groups_(groups)
    , action_(action)
{
}

// The action starts as Add through the initialiser in the class before fromXml assigns it.
RosterExchangeItem::RosterExchangeItem(const QDomElement &e)
{
    fromXml(e);
}

void RosterExchangeItem::fromXml(const QDomElement &e)
{
    jid_ = Jid(e.attribute(QStringLiteral("jid")));
    name_ = e.attribute(QStringLiteral("name"));

    const QString action = e.attribute(QStringLiteral("action"));
    if (action == QLatin1String("delete"))
        action_ = Delete;
    else if (action == QLatin1String("modify"))
        action_ = Modify;
    else
        action_ = Add;

    for (QDomElement g = e.firstChildElement(); !g.isNull(); g = g.nextSiblingElement()) {
        if (g.tagName() == QLatin1String("group"))
            groups_ += g.text();
    }
}

QDomElement RosterExchangeItem::toXml(Stanza &s) const
{
    QDomElement e = s.createElement(rosterxNS, QStringLiteral("item"));
    e.setAttribute(QStringLiteral("jid"), jid_.full());
    // Left out when empty; fromXml reads the missing attribute back as an empty name.
    if (!name_.isEmpty())
        e.setAttribute(QStringLiteral("name"), name_);
    // The action is always written, even Add, which a reader would assume anyway. A new enum value
    // needs a case here and a branch in fromXml.
    switch (action_) {
    case Add:
        e.setAttribute(QStringLiteral("action"), QStringLiteral("add"));
        break;
    case Delete:
        e.setAttribute(QStringLiteral("action"), QStringLiteral("delete"));
        break;
    case Modify:
        e.setAttribute(QStringLiteral("action"), QStringLiteral("modify"));
        break;
    }
    for (const QString &group : groups_)
        e.appendChild(s.createTextElement(rosterxNS, QStringLiteral("group"), group));
    return e;
}

} // namespace XMPP
