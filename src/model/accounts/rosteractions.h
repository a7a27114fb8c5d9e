#pragma once

#include "rosterexchangeitem.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

class AccountRoster;
class AccountState;
class KivAccount;
class StrangerRequests;
class UserListItem;
class VCardSession;

namespace XMPP {
class Jid;
class RosterItem;
} // namespace XMPP

// What the user changes in the roster: names, groups, adding, authorising and removing
// contacts. The user-list entry changes at once; the server learns by a roster set and
// its push brings the server's view back.
class RosterActions : public QObject {
    Q_OBJECT

public:
    // The owner is passed on to the contact-update notices, which name the account, and
    // the card session to the vCard requests; neither is called.
    RosterActions(AccountState &state, AccountRoster &roster, StrangerRequests &strangers, KivAccount *owner,
        VCardSession *cardSession, QObject *parent = nullptr);

    void rename(const XMPP::Jid &jid, const QString &name);
    // Renames a roster contact after its vCard: the nickname, else the full name.
    void renameFromVCard(const XMPP::Jid &jid);
    // A contact that another client added without a name takes the name of its card,
    // when the options ask for it and nobody named it before the card came.
    void rosterItemAdded(const XMPP::RosterItem &item);
    void changeGroup(const XMPP::Jid &jid, const QString &group, bool add);
    void renameGroup(const QString &oldName, const QString &newName);
    void setGroups(const XMPP::Jid &jid, const QStringList &groups);
    void add(const XMPP::Jid &jid, const QString &name, const QStringList &groups, bool authReq);
    // Roster set, then asks for and grants presence both ways.
    void addAuth(const XMPP::Jid &jid, const QString &nick);
    void authorize(const XMPP::Jid &jid);
    void deny(const XMPP::Jid &jid);
    void requestAuthorization(const XMPP::Jid &jid);
    void remove(const XMPP::Jid &jid);
    // Whether a received roster-exchange item would change the roster.
    bool isExchangeItemApplicable(const XMPP::RosterExchangeItem &item) const;
    // Carries out the accepted additions of a received roster exchange.
    void acceptExchange(const XMPP::RosterExchangeItems &items);

signals:
    // The server refused to put the contact add() asked for into the roster, or the
    // request could not go out; the reason is for the user.
    void contactAddRefused(const XMPP::Jid &jid, const QString &reason);

private:
    void nameFromVCard(const XMPP::Jid &jid, bool onlyWhileNameless);
    // Grants or refuses the presence subscription jid asked for.
    void answerRequest(const XMPP::Jid &jid, bool grant);
    // Fire and forget: the roster push that answers it brings the server's view back.
    void sendRosterSet(const UserListItem &item);

    AccountState &state;
    AccountRoster &roster;
    StrangerRequests &strangers;
    KivAccount *const owner;
    VCardSession *const cardSession;
};
