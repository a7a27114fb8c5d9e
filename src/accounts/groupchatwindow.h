#pragma once

#include "status.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QString>

class QWidget;

// What an account asks of a room's window. The group-chat window, a library above the
// accounts, implements it (with Q_INTERFACES) and registers with the account under the
// room's bare JID.
class GroupChatWindow {
public:
    virtual ~GroupChatWindow() = default;

    virtual QWidget *widget() = 0;
    // The session entered the room.
    virtual void setJoined() = 0;
    // A presence of the room itself, and one of an occupant, named by its nick.
    virtual void handleRoomPresence(const XMPP::Status &status) = 0;
    virtual void handleOccupantPresence(const QString &nick, const XMPP::Status &status) = 0;
    // The room refused the session.
    virtual void showJoinError(int code, const QString &text) = 0;
    // When the newest message the window shows was sent; invalid while it shows none.
    virtual QDateTime lastMessageTime() const = 0;
};

Q_DECLARE_INTERFACE(GroupChatWindow, "im.kivora.GroupChatWindow/1.0")
