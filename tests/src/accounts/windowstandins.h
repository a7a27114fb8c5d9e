#pragma once

#include "groupchatjoinwindow.h"
#include "groupchatwindow.h"
#include "jid.h"
#include "kivaccount.h"
#include "status.h"
#include "testenvironment.h"

#include <QtCore/QDateTime>
#include <QtCore/QPair>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QDialog>

// Stand-ins for windows of higher libraries that the account finds by their type.

// A chat window. The program finds its chat windows through the windows it installs;
// StandInWindows finds these.
class ChatWindowStandIn : public QWidget {
    Q_OBJECT

public:
    // The window picks its contact's resource by itself.
    bool followsResource = false;
};

// Windows that make nothing and find the chat stand-ins registered with an account.
class StandInWindows : public NoWindows {
public:
    QList<QWidget *> chatWindows(const KivAccount *account, const XMPP::Jid &jid, bool compareResource) override
    {
        const QList<ChatWindowStandIn *> found = account->findDialogs<ChatWindowStandIn>(jid, compareResource);
        return QList<QWidget *>(found.cbegin(), found.cend());
    }
    bool followsContactResource(const QWidget *chatWindow) override
    {
        const auto *chat = qobject_cast<const ChatWindowStandIn *>(chatWindow);
        return chat && chat->followsResource;
    }
};

// A room's window: counts what the account asked of it and how often it is closed. The
// room's reports go to the account's room, not to its window.
class RoomWindowStandIn : public QWidget, public GroupChatWindow {
    Q_OBJECT
    Q_INTERFACES(GroupChatWindow)

public:
    QWidget *widget() override { return this; }
    void doBookmark() override { ++bookmarked; }
    void rejoinIfLeft() override { ++rejoins; }

    int closed = 0;
    int bookmarked = 0;
    int rejoins = 0;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        ++closed;
        QWidget::closeEvent(event);
    }
};

// The dialog that joins a room: keeps the errors the account passed on.
class RoomJoinStandIn : public QDialog, public GroupChatJoinWindow {
    Q_OBJECT
    Q_INTERFACES(GroupChatJoinWindow)

public:
    QWidget *widget() override { return this; }
    void showJoinError(int code, const QString &text) override { errors.append({ code, text }); }
    void presetRoom(const XMPP::Jid &jid) override { room = jid; }
    void presetNick(const QString &text) override { nick = text; }
    void presetPassword(const QString &text) override { password = text; }
    void doJoin(JoinReason why) override
    {
        reason = why;
        ++joins;
    }
    JoinReason joinReason() const override { return reason; }
    void finishJoin() override { ++finished; }

    QList<QPair<int, QString>> errors;
    XMPP::Jid room;
    QString nick;
    QString password;
    JoinReason reason = UserJoin;
    int joins = 0;
    int finished = 0;
};

// Offers the add-contact dialog's signal, as the real dialog does.
class AddContactStandIn : public QDialog {
    Q_OBJECT

signals:
    void add(const XMPP::Jid &jid, const QString &nick, const QStringList &groups, bool authReq);
};
