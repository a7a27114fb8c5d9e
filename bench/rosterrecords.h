#pragma once

#include "useraccount.h"

// An account record with a roster of the given size, its contacts spread over the groups.
inline UserAccount rosterRecord(const QString &id, int contacts, int groups)
{
    UserAccount record;
    record.id = id;
    record.name = id;
    record.jid = id + QStringLiteral("@example.org");
    for (int i = 0; i < contacts; ++i) {
        XMPP::RosterItem item(XMPP::Jid(QStringLiteral("c%1@%2.example.org").arg(i).arg(id)));
        item.setName(QStringLiteral("Contact %1").arg(i));
        item.setGroups({ QStringLiteral("Group %1").arg(i % groups) });
        item.setSubscription(XMPP::Subscription::Both);
        record.roster.append(item);
    }
    return record;
}
