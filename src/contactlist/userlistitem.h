#pragma once

#include "resourcelist.h"
#include "rosteritem.h"

// One contact of the roster with its online resources.
class UserListItem : public XMPP::RosterItem {
public:
    explicit UserListItem(const XMPP::Jid &jid = XMPP::Jid());

    void setJid(const XMPP::Jid &jid) override;

    bool isAvailable() const;
    bool isPrivate() const;
    void setPrivate(bool isPrivate);
    bool isTransport() const;
    // In the roster, as opposed to a JID the account only met.
    bool inList() const { return inList_; }
    void setInList(bool inList) { inList_ = inList; }
    bool isSelf() const { return self_; }
    void setSelf(bool self) { self_ = self; }
    const QString &presenceError() const;
    void setPresenceError(const QString &error);

    XMPP::ResourceList &userResourceList();
    const XMPP::ResourceList &userResourceList() const;
    // The online resource with the highest priority, the first of equals; end() when none.
    XMPP::ResourceList::const_iterator priorityResource() const;

private:
    bool private_ = false;
    bool inList_ = false;
    bool self_ = false;
    bool transport_ = false;
    QString presenceError_;
    XMPP::ResourceList resources_;
};
