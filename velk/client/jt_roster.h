#pragma once

#include "task.h"

#include <QtXml/QDomElement>

namespace XMPP {

class Jid;
class Roster;

// Reads the items of a roster query; items that do not parse are left out.
Roster readRosterQuery(const QDomElement &query, bool push);

// One roster request: fetch, add or update, remove, or read the group delimiter.
class JT_Roster : public Task {
    Q_OBJECT
public:
    explicit JT_Roster(Task *parent);
    ~JT_Roster() override;

    void get();
    void set(const Jid &jid, const QString &name, const QStringList &groups);
    void remove(const Jid &jid);
    void getGroupsDelimiter();

    // A fetched roster: the items that came in parts, then those left in the query.
    const Roster &roster() const;
    // The items of a fetched roster read as they came in; the rest, if any, are in the
    // query, for a reader that takes them a few at a time.
    const Roster &receivedItems() const;
    QDomElement rosterQuery() const;
    QString groupsDelimiter() const;

    bool take(const QDomElement &x) override;
    void takeReplyPart(int index, const QDomElement &part) override;

protected:
    void onGo() override;

private:
    int type = -1;
    QDomElement iq;

    class Private;
    Private *d;
};

} // namespace XMPP
