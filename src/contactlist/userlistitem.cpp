#include "userlistitem.h"

UserListItem::UserListItem(const XMPP::Jid &jid)
    : XMPP::RosterItem(jid)
{
    transport_ = !jid.full().contains(QLatin1Char('@'));
}

void UserListItem::setJid(const XMPP::Jid &jid)
{
    XMPP::RosterItem::setJid(jid);
    transport_ = !jid.full().contains(QLatin1Char('@'));
}

bool UserListItem::isAvailable() const
{
    return !resources_.isEmpty();
}

bool UserListItem::isPrivate() const
{
    return private_;
}

void UserListItem::setPrivate(bool isPrivate)
{
    private_ = isPrivate;
}

bool UserListItem::isTransport() const
{
    return transport_;
}

const QString &UserListItem::presenceError() const
{
    return presenceError_;
}

void UserListItem::setPresenceError(const QString &error)
{
    presenceError_ = error;
}

XMPP::ResourceList &UserListItem::userResourceList()
{
    return resources_;
}

const XMPP::ResourceList &UserListItem::userResourceList() const
{
    return resources_;
}

XMPP::ResourceList::const_iterator UserListItem::priorityResource() const
{
    auto best = resources_.cend();
    for (auto it = resources_.cbegin(); it != resources_.cend(); ++it) {
        if (best == resources_.cend() || it->priority() > best->priority())
            best = it;
    }
    return best;
}
