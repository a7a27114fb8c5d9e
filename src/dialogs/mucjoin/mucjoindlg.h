#pragma once

#include "groupchatjoinwindow.h"

#include <QtWidgets/QDialog>

class KivAccount;
class MUCJoinHost;
class QListWidgetItem;

namespace XMPP {
class Jid;
}

// The dialog that enters a group-chat room: account, room, server, nick and password,
// with the account's bookmarks and the recently joined rooms as favourites. It joins
// through the account and waits for the room's answer; the account opens the room's
// window once the room takes the session.
class MUCJoinDlg : public QDialog, public GroupChatJoinWindow {
    Q_OBJECT
    Q_INTERFACES(GroupChatJoinWindow)

public:
    MUCJoinDlg(MUCJoinHost *host, KivAccount *account);
    ~MUCJoinDlg() override;

    QWidget *widget() override { return this; }
    void showJoinError(int code, const QString &text) override;
    void presetRoom(const XMPP::Jid &room) override;
    void presetNick(const QString &nick) override;
    void presetPassword(const QString &password) override;
    void doJoin(JoinReason reason) override;
    JoinReason joinReason() const override;
    void finishJoin() override;

    // How long a join waits for the room before it gives up; 90 seconds unless set.
    void setJoinTimeout(int msecs);

public slots:
    void doJoin();
    // Joins; the dialog stays until the room answers.
    void accept() override;
    // Leaves the room of a join still waiting, then closes.
    void done(int result) override;
    void updateIdentity(KivAccount *account);
    void updateIdentityVisibility();
    void ka_disconnected();
    void favoritesCurrentRowChanged(int row);
    void favoritesItemDoubleClicked(QListWidgetItem *item);
    void lwFavorites_customContextMenuRequested(const QPoint &pos);

private:
    class Private;
    Private *d;
};
