#pragma once

#include "jid.h"
#include "mucitem.h"
#include "status.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>

class GCUserModel;
class GCUserView;
class KivAccount;
class MUCManager;
class QMenu;
class QWidget;
class Room;
class RoomWindowSettings;

// The room's occupants beside its log: the list over the room's occupants, the menu of
// one occupant with the entries the room's rules allow us, and what each entry does,
// through the account or the room's administration.
class RoomOccupantsPanel : public QObject {
    Q_OBJECT

public:
    // The view is the window's; menus and dialogs open over the window.
    RoomOccupantsPanel(KivAccount *account, Room *room, const XMPP::Jid &selfJid, GCUserView *view,
        const RoomWindowSettings *settings, QWidget *window);

    GCUserModel *model() const { return occupantModel; }
    GCUserView *view() const { return occupantView; }

    // The occupant's menu, its entries enabled as the room's rules allow us; null when
    // the occupant or our own entry is not listed. The window owns it.
    QMenu *buildOccupantMenu(const QString &nick);
    // The menu at the cursor; the entry chosen is carried out once the menu has closed.
    void showOccupantMenu(const QString &nick);
    // One of the menu's or the list's actions on the occupant (see the menu for the ids).
    void act(const QString &nick, const XMPP::Status &status, int action);
    // Kicks and bans that the room's rules refuse us are told, never sent.
    void kick(const QString &nick, const QString &reason);
    void ban(const XMPP::Jid &target, const QString &reason);
    // Who answers the reason prompt of kicks, bans and changes; tests do.
    void setReasonPrompt(std::function<bool(QString *reason)> ask) { reasonAsker = std::move(ask); }

signals:
    // A refusal for the log.
    void refused(const QString &text);
    // The user asked for the occupant's nick in the editor.
    void nickWanted(const QString &nick);

private:
    // Our own occupant and the one of the nick, from the list; false when either is not
    // there.
    bool occupantItems(const QString &nick, XMPP::MUCItem *self, XMPP::MUCItem *target) const;
    // The reason the user types; false when cancelled.
    bool askReason(QString *reason);
    MUCManager *manager() const;

    KivAccount *account;
    QPointer<Room> room;
    const XMPP::Jid roomJid;
    GCUserModel *occupantModel;
    GCUserView *occupantView;
    const RoomWindowSettings *settings;
    QWidget *window;
    std::function<bool(QString *)> reasonAsker;
};
