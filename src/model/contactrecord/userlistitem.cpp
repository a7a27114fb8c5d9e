/*
 * Holds what an account knows of its contacts: records looked up by JID, each with its online
 * resources. The resources sit in a list with a name index: positionOf() compares the size stored
 * with the index to the list's own and rebuilds on a difference, append() and erase() update an
 * index that is in step, and sort() and prepend() just mark it stale. Whether a contact is
 * available follows from that list alone.
 */
#include "userlistitem.h"

#include <QtCore/QCoreApplication>

#include <algorithm>

ContactResource::ContactResource() = default;

ContactResource::ContactResource(const XMPP::Resource &resource)
    : XMPP::Resource(resource)
{
}

void ContactResource::setResource(const XMPP::Resource &resource)
{
    setName(resource.name());
    setStatus(resource.status());
}

// An empty name still stores version and system but clears the display text. Otherwise "Foo",
// "1.2" and "Linux" give "Foo 1.2 / Linux"; without a system the slash goes too.
void ContactResource::setClient(const QString &name, const QString &version, const QString &os)
{
    clientName_ = name;
    clientVersion_ = version;
    clientOS_ = os;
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
    // The sign is written apart, so hours and minutes come from the absolute value: -210 gives 3
    // and 30, "UTC-3:30", and 120 gives "UTC+2".
    const int offset = *minutes;
    const int absolute = qAbs(offset);
    utcOffsetText_
        = QStringLiteral("UTC") + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) + QString::number(absolute / 60);
    if (absolute % 60)
        utcOffsetText_ += QLatin1Char(':') + QString::number(absolute % 60);
}

bool ContactResource::operator==(const ContactResource &other) const
{
    return priority() == other.priority();
}

bool ContactResource::operator<(const ContactResource &other) const
{
    // The comparison is turned round, so priority 10 sorts before 5.
    return priority() > other.priority();
}

// Goes from the back, so that insert() overwrites later positions: the names a, b, a give a=2, b=1
// and finally a=0.
void ContactResourceList::rebuildIndex() const
{
    index_.clear();
    index_.reserve(size());
    // The first entry of a name wins, as a walk from the front finds it.
    for (qsizetype i = size() - 1; i >= 0; --i)
        index_.insert(at(i).name(), i);
    indexedSize_ = size();
}

qsizetype ContactResourceList::positionOf(const QString &name) const
{
    if (indexedSize_ != size())
        rebuildIndex();
    auto hit = index_.constFind(name);
    if (hit == index_.constEnd())
        return -1;
    // A reorder leaves the size unchanged, so the position is checked against the entry before
    // use.
    if (*hit < size() && at(*hit).name() == name)
        return *hit;
    // Entries moved without the index: sorted or replaced through the list itself.
    rebuildIndex();
    hit = index_.constFind(name);
    return hit == index_.constEnd() ? -1 : *hit;
}

ContactResourceList::iterator ContactResourceList::find(const QString &name)
{
    const qsizetype at = positionOf(name);
    return at < 0 ? end() : begin() + at;
}

ContactResourceList::const_iterator ContactResourceList::find(const QString &name) const
{
    const qsizetype at = positionOf(name);
    return at < 0 ? cend() : cbegin() + at;
}

void ContactResourceList::append(const ContactResource &resource)
{
    // Taken before the list grows, since afterwards the sizes differ in either case. A stale index
    // is left to the next look-up.
    const bool inStep = indexedSize_ == size();
    QList<ContactResource>::append(resource);
    if (!inStep)
        return;
    // An earlier entry of the same name keeps its place in the index.
    if (!index_.contains(resource.name()))
        index_.insert(resource.name(), size() - 1);
    indexedSize_ = size();
}

void ContactResourceList::prepend(const ContactResource &resource)
{
    QList<ContactResource>::prepend(resource);
    // Every position moved; the next look-up rebuilds.
    indexedSize_ = -1;
}

ContactResourceList::iterator ContactResourceList::erase(const_iterator at)
{
    const qsizetype position = at - cbegin();
    const bool inStep = indexedSize_ == size();
    // Copied, because the iterator is no longer valid after the erase.
    const QString name = at->name();
    const iterator next = QList<ContactResource>::erase(at);
    if (!inStep)
        return begin() + position;
    // Cheaper than a rebuild: no name is hashed again.
    for (auto it = index_.begin(); it != index_.end(); ++it) {
        // Entries behind the gap move up by one. With a, b, a and the first a erased, b goes from
        // 1 to 0, and the search below finds the other a at 1.
        if (*it > position)
            --*it;
    }
    const auto own = index_.find(name);
    if (own != index_.end() && *own == position) {
        index_.erase(own);
        // A later entry of the same name now comes first.
        for (qsizetype i = position; i < size(); ++i) {
            if (QList<ContactResource>::at(i).name() == name) {
                index_.insert(name, i);
                break;
            }
        }
    }
    indexedSize_ = size();
    return next;
}

void ContactResourceList::removeAll(const QString &name)
{
    // Looked up anew each time, as erase() makes the old iterator invalid.
    for (auto it = find(name); it != end(); it = find(name))
        erase(it);
}

void ContactResourceList::clear()
{
    QList<ContactResource>::clear();
    index_.clear();
    indexedSize_ = 0;
}

ContactResourceList::const_iterator ContactResourceList::priority() const
{
    auto best = cend();
    for (auto it = cbegin(); it != cend(); ++it) {
        // Strictly greater, so the first of equals stays: 5, 10, 10 gives the second entry.
        if (best == cend() || it->priority() > best->priority())
            best = it;
    }
    return best;
}

void ContactResourceList::sort()
{
    // Stable, so equal priorities keep the order the account added them in.
    std::stable_sort(begin(), end());
    // No size equals -1, so the next look-up rebuilds.
    indexedSize_ = -1;
}

UserListItem::UserListItem(bool self)
    : self_(self)
{
}

UserListItem::UserListItem(const XMPP::Jid &jid, bool self)
    : self_(self)
{
    // Goes through setJid(), so that transport_ is derived along with the address.
    setJid(jid);
}

UserListItem::~UserListItem() = default;

void UserListItem::setJid(const XMPP::Jid &jid)
{
    XMPP::LiveRosterItem::setJid(jid);
    // A bare server address, without a user part, counts as a transport.
    transport_ = !jid.full().contains(QLatin1Char('@'));
}

bool UserListItem::isAvailable() const
{
    return !resources_.isEmpty();
}

bool UserListItem::isHidden() const
{
    // Goes by the translated group name, so the result depends on the language in use.
    return groups().contains(QCoreApplication::translate("KivContact", "Hidden"));
}

ContactResourceList::const_iterator UserListItem::priorityResource() const
{
    return resources_.priority();
}

void UserListItem::removeResource(const QString &name)
{
    resources_.removeAll(name);
}

bool UserListItem::isResourceEncrypted(const QString &name) const
{
    return encryptedResources_.contains(name);
}

void UserListItem::setResourceEncrypted(const QString &name, bool on)
{
    // A name is held at most once, so one removal is enough.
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
    // 5 messages with 2 highlights give "[5/2]", without highlights "[5]", and nothing unread
    // gives an empty text.
    if (unreadHighlights_)
        return QStringLiteral("[%1/%2]").arg(unreadMessages_).arg(unreadHighlights_);
    if (unreadMessages_)
        return QStringLiteral("[%1]").arg(unreadMessages_);
    return QString();
}

UserListItem *UserList::find(const XMPP::Jid &jid) const
{
    // Walks the records in list order; the first match wins, and null means there is none.
    for (UserListItem *item : *this) {
        if (item->jid().compare(jid, true))
            return item;
    }
    return nullptr;
}
