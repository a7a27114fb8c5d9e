#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QWidget;

// What an account and the program ask of a room's window. The group-chat window, a
// library above the accounts, implements it (with Q_INTERFACES) and registers with the
// account under the room's bare JID. The room's presences, messages, join and refusals
// go to the account's room (src/model/rooms), which the window shows.
class GroupChatWindow {
public:
    virtual ~GroupChatWindow() = default;

    virtual QWidget *widget() = 0;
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
