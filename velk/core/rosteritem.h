#pragma once

#include "jid.h"

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QDomElement;

namespace XMPP {

// The subscription state of a roster entry, with its wire names.
class Subscription {
public:
    enum SubType { None, To, From, Both, Remove };

    Subscription(SubType type = None)
        : value(type)
    {
    }

    int type() const { return value; }
    QString toString() const;
    // False, keeping the old value, for a name that is not a subscription.
    bool fromString(const QString &name);

private:
    int value;
};

// One entry of the server-side roster.
class RosterItem {
public:
    RosterItem(const Jid &jid = Jid());
    RosterItem(const RosterItem &other) = default;
    RosterItem &operator=(const RosterItem &other) = default;
    virtual ~RosterItem();

    const Jid &jid() const { return v_jid; }
    const QString &name() const { return v_name; }
    const QStringList &groups() const { return v_groups; }
    const Subscription &subscription() const { return v_subscription; }
    const QString &ask() const { return v_ask; }
    bool isPush() const { return v_push; }
    bool inGroup(const QString &group) const;

    virtual void setJid(const Jid &jid);
    void setName(const QString &name) { v_name = name; }
    void setGroups(const QStringList &groups) { v_groups = groups; }
    void setSubscription(const Subscription &subscription) { v_subscription = subscription; }
    void setAsk(const QString &ask) { v_ask = ask; }
    void setIsPush(bool push) { v_push = push; }
    bool addGroup(const QString &group);
    bool removeGroup(const QString &group);

    // False, leaving the item as it was, for an element that is not a usable roster item.
    bool fromXml(const QDomElement &e);

private:
    Jid v_jid;
    QString v_name;
    QStringList v_groups;
    Subscription v_subscription;
    QString v_ask;
    bool v_push = false;
};

} // namespace XMPP

Q_DECLARE_METATYPE(XMPP::RosterItem)
