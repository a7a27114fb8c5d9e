#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

class QWidget;

// What an account asks of the dialog that joins a room, until the room's own window
// opens. The dialog, a library above the accounts, implements it (with Q_INTERFACES)
// and registers with the account under the room's JID.
class GroupChatJoinWindow {
public:
    virtual ~GroupChatJoinWindow() = default;

    virtual QWidget *widget() = 0;
    // The room refused the session.
    virtual void showJoinError(int code, const QString &text) = 0;
};

Q_DECLARE_INTERFACE(GroupChatJoinWindow, "im.kivora.GroupChatJoinWindow/1.0")
