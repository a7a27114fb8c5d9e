#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

class QWidget;

namespace XMPP {
class Jid;
}

// What an account asks of the dialog that joins a room, until the room's own window
// opens. The dialog, a library above the accounts, implements it (with Q_INTERFACES)
// and registers with the account under the room's JID.
class GroupChatJoinWindow {
public:
    virtual ~GroupChatJoinWindow() = default;

    // Why a join runs: the bookmarks' automatic joins, or one the user asked for.
    enum JoinReason { AutoJoin = 0, UserJoin = 1 };

    virtual QWidget *widget() = 0;
    // The room refused the session.
    virtual void showJoinError(int code, const QString &text) = 0;

    // What the dialog starts with; the room is a bare room JID.
    virtual void presetRoom(const XMPP::Jid &room) = 0;
    virtual void presetNick(const QString &nick) = 0;
    virtual void presetPassword(const QString &password) = 0;
    // Joins with what the dialog holds.
    virtual void doJoin(JoinReason reason) = 0;
    // The reason of the join it runs.
    virtual JoinReason joinReason() const = 0;
    // The room took the session: the room's window takes over and the dialog goes.
    virtual void finishJoin() = 0;
};

Q_DECLARE_INTERFACE(GroupChatJoinWindow, "im.kivora.GroupChatJoinWindow/1.0")
