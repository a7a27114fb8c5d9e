/*
 * Holds a contact's state in the roster: its online resources, its encrypted resource names and
 * its unread counts. A contact is available as long as its resource list is not empty, so adding
 * and removing resources is what changes that. Resources are compared by priority alone but looked
 * up by name. The resource to prefer is searched for afresh on each call and does not depend on
 * the list being sorted.
 */
#include "userlistitem.h"

#include <QtCore/QCoreApplication>

#include <algorithm>

ContactResource::ContactResource() = default;

ContactResource::ContactResource(const XMPP::Resource &resource)
    : XMPP::Resource(resource)
{
}

// Copies only the name and status, so client and time zone details learned earlier survive a new
// presence.
void ContactResource::setResource(const XMPP::Resource &resource)
{
    setName(resource.name());
    setStatus(resource.status());
}

void ContactResource::setClient(const QString &name, const QString &version, const QString &os)
{
    clientName_ = name;
    clientVersion_ = version;
    clientOS_ = os;
    // An empty name clears the text, while version and system stay stored.
    if (name.isEmpty()) {
        clientText_.clear();
        return;
    }
    clientText_ = name + QLatin1Char(' ') + version;
    if (!os.isEmpty())
        clientText_ += QStringLiteral(" / ") + os;
}

void ContactResource::setTimezone(std::optional<int> minutes)
{
    utcOffset_ = minutes;
    if (!minutes) {
        utcOffsetText_.clear();
        return;
    }
    const int offset = *minutes;
    // Hours and minutes come from the absolute value, the sign from the offset: 345 gives
    // "UTC+5:45", -180 gives "UTC-3".
    const int absolute = qAbs(offset);
    utcOffsetText_
        = QStringLiteral("UTC") + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) + QString::number(absolute / 60);
    if (absolute % 60)
        utcOffsetText_ += QLatin1Char(':') + QString::number(absolute % 60);
}

// Two resources with different names are equal when their priorities are, so searches that rely on
// == do not identify a resource; use find() for that.
bool ContactResource::operator==(const ContactResource &other) const
{
    return priority() == other.priority();
}

// Reversed on purpose of order: the higher priority counts as less, so sort() puts 5 before 0.
bool ContactResource::operator<(const ContactResource &other) const
{
    return priority() > other.priority();
}

ContactResourceList::iterator ContactResourceList::find(const QString &name)
{
    return std::find_if(begin(), end(), [&name](const ContactResource &r) { return r.name() == name; });
}

ContactResourceList::const_iterator ContactResourceList::find(const QString &name) const
{
    return std::find_if(cbegin(), cend(), [&name](const ContactResource &r) { return r.name() == name; });
}

ContactResourceList::const_iterator ContactResourceList::priority() const
{
    auto best = cend();
    for (auto it = cbegin(); it != cend(); ++it) {
        // The first test also keeps the end iterator from being dereferenced. The strict
        // comparison keeps the first of equals: priorities 0, 5, 5 give the second entry. An empty
        // list gives cend().
        if (best == cend() || it->priority() > best->priority())
            best = it;
    }
    return best;
}

void ContactResourceList::sort()
{
    // Stable, so equal priorities keep the order the account added them in.
    std::stable_sort(begin(), end());
}

UserListItem::UserListItem(bool self)
    : self_(self)
{
}

UserListItem::UserListItem(const XMPP::Jid &jid, bool self)
    : self_(self)
{
    // Called rather than set in the initialiser list, so that transport_ is worked out as well.
    setJid(jid);
}

UserListItem::~UserListItem() = default;

void UserListItem::setJid(const XMPP::Jid &jid)
{
    XMPP::LiveRosterItem::setJid(jid);
    transport_ = !jid.full().contains(QLatin1Char('@'));
}

bool UserListItem::isAvailable() const
{
    return !resources_.isEmpty();
}

bool UserListItem::isHidden() const
{
    // The group is matched by its translated name, so the result depends on the language in use.
    return groups().contains(QCoreApplication::translate("KivContact", "Hidden"));
}

ContactResourceList::const_iterator UserListItem::priorityResource() const
{
    return resources_.priority();
}

void UserListItem::removeResource(const QString &name)
{
    resources_.removeIf([&name](const ContactResource &r) { return r.name() == name; });
}

bool UserListItem::isResourceEncrypted(const QString &name) const
{
    return encryptedResources_.contains(name);
}

void UserListItem::setResourceEncrypted(const QString &name, bool on)
{
    // Each name is kept at most once, so repeated calls change nothing and one removal is enough.
    // The marks are separate from the resource list, and removeResource() leaves them.
    const bool present = encryptedResources_.contains(name);
    if (on && !present)
        encryptedResources_.append(name);
    else if (!on && present)
        encryptedResources_.removeOne(name);
}

void UserListItem::setUnreadCounts(int messages, int highlights)
{
    unreadMessages_ = messages;
    unreadHighlights_ = highlights;
}

QString UserListItem::unreadCounterText() const
{
    // Highlights decide the form: 5 messages with 2 highlights give "[5/2]", 5 with none give
    // "[5]", and none of either gives an empty text.
    if (unreadHighlights_)
        return QStringLiteral("[%1/%2]").arg(unreadMessages_).arg(unreadHighlights_);
    if (unreadMessages_)
        return QStringLiteral("[%1]").arg(unreadMessages_);
    return QString();
}

// Walks the list and returns the first match, or null. The entries must not be null themselves.
UserListItem *UserList::find(const XMPP::Jid &jid) const
{
    for (UserListItem *item : *this) {
        if (item->jid().compare(jid, true))
            return item;
    }
    return nullptr;
}
