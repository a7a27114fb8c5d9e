/*
 * Pairs a copy of a contact's item with its account, so that the contact's data can be read from
 * one object. The copy does not follow the account's item by itself; each change has to be brought
 * in through takeItem().
 */
#pragma once

#include "userlistitem.h"

#include <QtCore/QObject>

class KivAccount;

// One entry of the contact list: a contact of an account, or the account's own JID.
class KivContact : public QObject {
    Q_OBJECT

public:
    KivContact(const UserListItem &item, KivAccount *account, bool isSelf = false);

    KivAccount *account() const { return account_; }
    // The reference shows new content after takeItem().
    const UserListItem &item() const { return item_; }
    XMPP::Jid jid() const { return item_.jid(); }
    QString name() const { return item_.name(); }
    bool isSelf() const { return self; }
    bool isPrivate() const { return item_.isPrivate(); }
    bool matchesJid(const XMPP::Jid &jid) const;
    void takeItem(const UserListItem &item);

    bool isAlwaysVisible() const { return alwaysVisible; }
    void setAlwaysVisible(bool visible);

signals:
    void updated();

private:
    KivAccount *account_;
    UserListItem item_;
    bool self;
    bool alwaysVisible = false;
};
