/*
 * Translates a room's item element to and from MUCItem. Affiliation and role travel as words, and
 * the two name tables, indexed by the enum values, serve both directions. Every constructor
 * defined here also registers the meta types, so they are known to Qt once such an item has been
 * made.
 */
#include "mucitem.h"

#include "xmlhelpers.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {

namespace {

// Indexed by MUCItem::Affiliation and MUCItem::Role; index 0 has no wire name.
const char *const affiliationNames[] = { nullptr, "outcast", "none", "member", "admin", "owner" };
// The order must follow the enum: Moderator is 4, and roleNames[4] is "moderator".
const char *const roleNames[] = { nullptr, "none", "visitor", "participant", "moderator" };

// Signal signatures name these types with and without the namespace.
void registerMetaTypes()
{
    // A function's static is initialised once, even with several threads, so later constructor
    // calls only pass the check.
    static const bool done = [] {
        qRegisterMetaType<MUCItem::Affiliation>("XMPP::MUCItem::Affiliation");
        qRegisterMetaType<MUCItem::Affiliation>("MUCItem::Affiliation");
        qRegisterMetaType<QList<MUCItem>>("QList<XMPP::MUCItem>");
        qRegisterMetaType<QList<MUCItem>>("QList<MUCItem>");
        return true;
    }();
    Q_UNUSED(done)
}

// Two invalid addresses count as the same.
bool sameJid(const Jid &a, const Jid &b)
{
    // Tested first, so that two unset addresses are equal whatever Jid::compare() makes of them.
    if (!a.isValid() && !b.isValid())
        return true;
    return a.compare(b, true);
}

} // namespace

MUCItem::MUCItem(Role role, Affiliation affiliation)
    : affiliation_(affiliation)
    , role_(role)
{
    registerMetaTypes();
}

MUCItem::MUCItem(const QDomElement &e)
    : affiliation_(UnknownAffiliation)
    , role_(UnknownRole)
{
    registerMetaTypes();
    fromXml(e);
}

void MUCItem::fromXml(const QDomElement &e)
{
    // On another tag the fields keep what the constructor gave them, with affiliation and role
    // unknown.
    if (e.tagName() != QLatin1String("item"))
        return;

    jid_ = Jid(e.attribute(QStringLiteral("jid")));
    nick_ = e.attribute(QStringLiteral("nick"));

    const QString affiliation = e.attribute(QStringLiteral("affiliation"));
    // The list leaves out UnknownAffiliation, whose table entry is a null pointer. For "admin" the
    // second round compares with affiliationNames[4] and stores Admin; an unknown or missing word
    // matches nothing and leaves the value as it was.
    for (int a : { Owner, Admin, Member, Outcast, NoAffiliation }) {
        if (affiliation == QLatin1String(affiliationNames[a])) {
            affiliation_ = Affiliation(a);
            break;
        }
    }

    const QString role = e.attribute(QStringLiteral("role"));
    for (int r : { Moderator, Participant, Visitor, NoRole }) {
        if (role == QLatin1String(roleNames[r])) {
            role_ = Role(r);
            break;
        }
    }

    // The actor's address and nick come from attributes of a child element, unlike the item's own.
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (c.tagName() == QLatin1String("actor")) {
            actor_ = Jid(c.attribute(QStringLiteral("jid")));
            actorNick_ = c.attribute(QStringLiteral("nick"));
        } else if (c.tagName() == QLatin1String("reason")) {
            reason_ = c.text();
        }
    }
}

QDomElement MUCItem::toXml(QDomDocument &doc) const
{
    QDomElement e = doc.createElement(QStringLiteral("item"));
    if (!nick_.isEmpty())
        e.setAttribute(QStringLiteral("nick"), nick_);
    if (!jid_.full().isEmpty())
        e.setAttribute(QStringLiteral("jid"), jid_.full());
    if (!reason_.isEmpty())
        e.appendChild(textTag(doc, QStringLiteral("reason"), reason_));
    // The range check keeps the unknown value 0 from reaching the null table entry; the attribute
    // is then left out.
    if (affiliation_ >= Outcast && affiliation_ <= Owner)
        e.setAttribute(QStringLiteral("affiliation"), QLatin1String(affiliationNames[affiliation_]));
    if (role_ >= NoRole && role_ <= Moderator)
        e.setAttribute(QStringLiteral("role"), QLatin1String(roleNames[role_]));
    return e;
}

bool MUCItem::operator==(const MUCItem &other) const
{
    // Compares every field, including the actor data that toXml leaves out, so items with the same
    // XML can still differ.
    return nick_ == other.nick_ && sameJid(jid_, other.jid_) && sameJid(actor_, other.actor_)
        && actorNick_ == other.actorNick_ && affiliation_ == other.affiliation_ && role_ == other.role_
        && reason_ == other.reason_;
}

} // namespace XMPP
