#pragma once

#include "liverosteritem.h"

#include <QtCore/QList>

namespace XMPP {

// The roster the session keeps, in the order items were added.
class LiveRoster : public QList<LiveRosterItem> {
public:
    // The first item whose JID equals jid, or end().
    iterator find(const Jid &jid, bool compareResource = true);
    const_iterator find(const Jid &jid, bool compareResource = true) const;
    void flagAllForDelete();

    const QString &groupsDelimiter() const { return m_groupsDelimiter; }
    void setGroupsDelimiter(const QString &delimiter) { m_groupsDelimiter = delimiter; }

private:
    QString m_groupsDelimiter;
};

} // namespace XMPP
