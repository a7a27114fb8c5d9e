/*
 * Reads roster items from XML and keeps their group list and subscription state. Subscription maps
 * its integer to a wire name through one array used in both directions. RosterItem::fromXml
 * validates the element before it assigns any member, so a refused element leaves the item as it
 * was.
 */
#include "rosteritem.h"

#include "xmlhelpers.h"

#include <QtXml/QDomElement>

namespace XMPP {

namespace {

// Indexed by Subscription::SubType.
const char *const subscriptionNames[] = { "none", "to", "from", "both", "remove" };

// The static is initialised once, on the first call, so building more items does not register the
// type again.
void registerRosterItemMetaType()
{
    static const bool done = [] {
        qRegisterMetaType<RosterItem>("XMPP::RosterItem");
        return true;
    }();
    Q_UNUSED(done)
}

} // namespace

QString Subscription::toString() const
{
    // The value is checked before it is used as an index, so a number outside the enum gives
    // "none" instead of reading past the array.
    if (value < None || value > Remove)
        return QStringLiteral("none");
    return QLatin1String(subscriptionNames[value]);
}

bool Subscription::fromString(const QString &name)
{
    // None is handled below, where an empty name counts as well: a missing attribute means no
    // subscription. An unknown name returns false and leaves value unchanged.
    for (int t : { Remove, Both, From, To }) {
        if (name == QLatin1String(subscriptionNames[t])) {
            value = t;
            return true;
        }
    }
    if (name.isEmpty() || name == QLatin1String("none")) {
        value = None;
        return true;
    }
    return false;
}

RosterItem::RosterItem(const Jid &jid)
    : v_jid(jid)
{
    registerRosterItemMetaType();
}

RosterItem::~RosterItem() = default;

bool RosterItem::inGroup(const QString &group) const
{
    return v_groups.contains(group);
}

void RosterItem::setJid(const Jid &jid)
{
    v_jid = jid;
}

// Returns false for a group already present, so adding twice keeps one entry.
bool RosterItem::addGroup(const QString &group)
{
    if (inGroup(group))
        return false;
    v_groups.append(group);
    return true;
}

bool RosterItem::removeGroup(const QString &group)
{
    return v_groups.removeOne(group);
}

bool RosterItem::fromXml(const QDomElement &e)
{
    if (e.tagName() != QLatin1String("item"))
        return false;

    const Jid jid(e.attribute(QStringLiteral("jid")));
    // An item without a usable address is refused, since nothing would identify the contact.
    if (!jid.isValid())
        return false;

    const QString name = e.attribute(QStringLiteral("name"));
    Subscription subscription;
    if (!subscription.fromString(e.attribute(QStringLiteral("subscription"))))
        return false;

    QStringList groups;
    for (QDomElement g = e.firstChildElement(QStringLiteral("group")); !g.isNull();
         g = g.nextSiblingElement(QStringLiteral("group")))
        groups.append(tagContent(g));

    // Stored directly: a subclass's setJid is not meant to run here.
    v_jid = jid;
    v_name = name;
    v_subscription = subscription;
    // Replaces the old groups rather than merging, so a group missing from the element is gone
    // afterwards.
    v_groups = groups;
    v_ask = e.attribute(QStringLiteral("ask"));
    return true;
}

} // namespace XMPP
