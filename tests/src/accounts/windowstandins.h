#pragma once

#include "groupchatjoinwindow.h"
#include "groupchatwindow.h"
#include "jid.h"
#include "kivaccount.h"
#include "status.h"
#include "testenvironment.h"
#include "windowregistry.h"

#include <QtCore/QDateTime>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QDialog>

// Stand-ins for windows of higher libraries that the account finds by the interfaces its
// library declares; they register with the account, and so in the test environment's
// window registry, as the program's windows do.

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

// The program's join dialogs and room windows as stand-ins, made for the window registry
// as an account asks: a join dialog for every join the account starts, and a room window,
// registered under the room as the real one, once the room took the session.
class StandInRoomWindows : public WindowRegistry::Maker {
public:
    ~StandInRoomWindows() override
    {
        for (const QPointer<RoomJoinStandIn> &dialog : std::as_const(dialogs))
            delete dialog.data();
        for (const QPointer<RoomWindowStandIn> &room : std::as_const(rooms))
            delete room.data();
    }

    GroupChatJoinWindow *createJoinWindow(KivAccount *) override
    {
        auto *dialog = new RoomJoinStandIn;
        dialogs.append(dialog);
        return dialog;
    }
    GroupChatWindow *createGroupChatWindow(KivAccount *account, const XMPP::Jid &jid) override
    {
        auto *window = new RoomWindowStandIn;
        account->trackDialog(window, XMPP::Jid(jid.bare()));
        rooms.append(window);
        return window;
    }

    // The rooms joined from a dialog, in order.
    QStringList joinedRooms() const
    {
        QStringList found;
        for (const QPointer<RoomJoinStandIn> &dialog : dialogs) {
            if (dialog && dialog->joins > 0)
                found.append(dialog->room.full());
        }
        return found;
    }

    QList<QPointer<RoomJoinStandIn>> dialogs;
    QList<QPointer<RoomWindowStandIn>> rooms;
};
