/*
 * Builds plain data for the roster tests: an account record whose contacts have a mutual
 * subscription, and a copy of a contact's item with a chosen presence. Both helpers work on
 * values, so the caller's objects stay as they were.
 */
#pragma once

#include "useraccount.h"
#include "userlistitem.h"

#include <QtCore/QStringList>

// Account records and contact states shared by the roster tests.
namespace {

struct RosterEntry {
    QString node;
    QStringList groups;
};

inline UserAccount record(const QString &id, const QList<RosterEntry> &entries, bool enabled = true)
{
    UserAccount account;
    account.id = id;
    account.name = id.toUpper();
    account.jid = id + QStringLiteral("@example.org");
    account.enabled = enabled;
    for (const RosterEntry &entry : entries) {
        XMPP::RosterItem item(XMPP::Jid(entry.node + QStringLiteral("@example.org")));
        item.setName(entry.node);
        item.setGroups(entry.groups);
        item.setSubscription(XMPP::Subscription::Both);
        account.roster.append(item);
    }
    return account;
}

inline UserListItem withStatus(UserListItem item, XMPP::Status::Type type)
{
    // Old resources go first, so the copy ends with one resource, or with none when offline.
    item.userResourceList().clear();
    if (type != XMPP::Status::Offline)
        item.userResourceList().append(ContactResource(XMPP::Resource(QStringLiteral("pc"), XMPP::Status(type))));
    return item;
}

} // namespace
