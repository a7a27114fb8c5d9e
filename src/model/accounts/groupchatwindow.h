#pragma once

#include "kivevent.h"
#include "status.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QWidget;

// What an account asks of a room's window. The group-chat window, a library above the
// accounts, implements it (with Q_INTERFACES) and registers with the account under the
// room's bare JID.
class GroupChatWindow {
public:
    virtual ~GroupChatWindow() = default;

    virtual QWidget *widget() = 0;
    // Whether the window shows the account's room of its JID and takes the room's
    // presences, its join and a refusal from there; the account tells the others itself.
    virtual bool showsRoom() const { return false; }
    // The session entered the room.
    virtual void setJoined() = 0;
    // A presence of the room itself, and one of an occupant, named by its nick.
    virtual void handleRoomPresence(const XMPP::Status &status) = 0;
    virtual void handleOccupantPresence(const QString &nick, const XMPP::Status &status) = 0;
    // The room refused the session.
    virtual void showJoinError(int code, const QString &text) = 0;
    // When the newest message the window shows was sent; invalid while it shows none.
    virtual QDateTime lastMessageTime() const = 0;
    // The password the session keeps for the room, for joining it again.
    virtual void setRejoinPassword(const QString &password) = 0;
    // A message of the room, with its event: shown, tested for highlights, its sound and
    // the tab's alert.
    virtual void appendRoomMessage(const XMPP::Message &message, const KivEvent::Ptr &event) = 0;
    // Whether the message shown last named the own nick or a highlight word.
    virtual bool lastMessageHighlighted() const = 0;
    // Bookmarks the room, as the window's own bookmark action does.
    virtual void doBookmark() = 0;
    // A window whose room the user left, or was made to leave, joins it again with its
    // own nick and password; in any other state nothing happens.
    virtual void rejoinIfLeft() = 0;
    // Shows the HTML as a system line of the room; false when the window cannot.
    virtual bool showSystemLine(const QString &html)
    {
        Q_UNUSED(html)
        return false;
    }
    // The own nick in the room, and the nicks of everyone the window lists.
    virtual QString ownNick() const { return QString(); }
    virtual QStringList occupantNicks() const { return QStringList(); }
};

Q_DECLARE_INTERFACE(GroupChatWindow, "im.kivora.GroupChatWindow/1.0")
