#pragma once

#include "status.h"

#include <QtCore/QObject>

class AccountConnection;
class AccountRoster;
class AccountState;
class ContactPresence;
class StatusSettings;

namespace XMPP {
class Jid;
}

// The status the user gives the account and everything that sends it: the status menu,
// auto-away, logging in with a status and in again after sleep, the one step that
// commits a status to the session, and directed presence.
class AccountStatus : public QObject {
    Q_OBJECT

public:
    AccountStatus(AccountState &state, AccountConnection &connection, AccountRoster &roster, ContactPresence &presence,
        QObject *parent = nullptr);

    // An available status logs in first when needed; an offline one logs out.
    void setStatus(const XMPP::Status &status, bool withPriority, bool isManualStatus);
    // The single step through which a chosen status goes out; the first one of a
    // session logs the account in.
    void commitStatus(const XMPP::Status &status, bool withPriority);
    void changeFromMenu(int type, bool forceDialog);
    void applyIdleStatus(int kind);
    void reconnectOnce();
    void autoLogin();
    void connectAfterSleep();
    void sendDirectedPresence(const XMPP::Jid &jid, const XMPP::Status &status);
    // Forgets that reconnectOnce() waits to log in again.
    void dropReconnectOnce();
    // Sends the status as it stands, its priority too: the session's first presence once
    // the roster is in, or the next one when the announced photo changed.
    void resendStatus();

    // What auto-away of the kind (0 back, 1 away, 2 extended away, 3 offline) sends.
    // A status the user chose to be away, busy or invisible stays; so does its priority.
    // *withPriority starts as the current status's flag and tells whether the priority
    // stands as given or follows the account's settings. Without settings the process-wide
    // options tell.
    static XMPP::Status idleStatus(int kind, const XMPP::Status &manual, const XMPP::Status &current, int priority,
        bool *withPriority, const StatusSettings *settings = nullptr);

signals:
    // Joined rooms and the windows that show the account follow its status.
    void updatedActivity();
    // The status menu asks for a message first.
    void statusDialogRequested(const XMPP::Status &remembered, bool withPriority);

private:
    void apply(const XMPP::Status &status);
    // An available status chosen while a logout still waits for the server: the login
    // follows the logout, unless another choice came in between.
    void loginAfterLogout();

    AccountState &state;
    AccountConnection &connection;
    AccountRoster &roster;
    ContactPresence &presence;
    // Logs in again with the last manual status once the logout of reconnectOnce() ended.
    QMetaObject::Connection reconnectOnceConnection;
    QMetaObject::Connection loginAfterLogoutConnection;
};
