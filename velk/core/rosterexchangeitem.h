/*
 * Holds one suggested roster change as a plain value: an address, a name, groups and what to do
 * with them. It can be filled through the constructor, the setters or an XML element.
 */
#pragma once

#include "jid.h"

#include <QtCore/QStringList>
#include <QtXml/QDomElement>

namespace XMPP {

// Named only as a reference parameter here, so a forward declaration is enough.
class Stanza;

// One suggested roster change (XEP-0144).
class RosterExchangeItem {
public:
    enum Action { Add, Delete, Modify };

    // Every argument has a default, so this is also the default constructor, and a lone Jid
    // converts to an item implicitly.
    RosterExchangeItem(const Jid &jid = Jid(), const QString &name = QString(),
        const QStringList &groups = QStringList(), Action action = Add);
    explicit RosterExchangeItem(const QDomElement &e);

    const Jid &jid() const { return jid_; }
    Action action() const { return action_; }
    const QString &name() const { return name_; }
    const QStringList &groups() const { return groups_; }
    // Looks at the address alone: an item with a name and groups but no address is still null.
    bool isNull() const { return jid_.full().isEmpty(); }

    void setJid(const Jid &jid) { jid_ = jid; }
    void setAction(Action action) { action_ = action; }
    void setName(const QString &name) { name_ = name; }
    void setGroups(const QStringList &groups) { groups_ = groups; }

    void fromXml(const QDomElement &e);
    QDomElement toXml(Stanza &s) const;

private:
    Jid jid_;
    QString name_;
    QStringList groups_;
    Action action_ = Add;
};

typedef QList<RosterExchangeItem> RosterExchangeItems;

} // namespace XMPP
