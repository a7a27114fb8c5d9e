#pragma once

#include "status.h"
#include "userlistitem.h"

#include <QtCore/QObject>

class ContactListModel;
class KivAccount;
class KivIcon;
class QIcon;
class QMenu;

// The contact list's object for one record of one account: a roster contact, a room, an
// occupant, a stranger or the account's own JID. Its status lags 5000 ms behind a change
// once the account allows online notifications, so a contact that just left stays in
// sight a moment. The menus and views act on the contact through its slots, which hand
// each action to the account; without an account they do nothing.
class KivContact : public QObject {
    Q_OBJECT

public:
    // Owned by owner when given, else by the account.
    KivContact(const UserListItem &item, KivAccount *account, bool self = false, QObject *owner = nullptr);
    ~KivContact() override;

    KivAccount *account() const;
    XMPP::Jid jid() const;
    const QString &name() const;
    XMPP::Status status() const;
    QString statusMessage() const;
    const ContactResourceList &userResourceList() const;
    const UserListItem &userListItem() const;
    QStringList groups() const;
    bool noGroups() const;
    bool inList() const;
    bool isAgent() const;
    bool isConference() const;
    bool isPrivate() const;
    bool isHidden() const;
    bool isSelf() const;
    bool isOnline() const;
    bool isAlwaysVisible() const;
    bool isAnimated() const;
    bool alerting() const;
    QIcon alertPicture() const;
    QIcon picture() const;
    bool matchesJid(const XMPP::Jid &jid) const;
    XMPP::Jid realJid() const;
    bool askingForAuth() const;
    bool authorizesToSeeStatus() const;
    bool isBlocked() const;
    // A chat window is open with the contact; never for a joined room.
    bool hasOpenChat() const;
    bool isEditable() const;
    bool groupsEditable() const;
    bool isRenamable() const;
    bool isRemovable() const;
    bool addAvailable() const;

    static QString generalGroupName();
    static QString hiddenGroupName();
    static QString notInListGroupName();

    void update(const UserListItem &item);
    // The account's older name for update().
    void takeItem(const UserListItem &item) { update(item); }
    void setAlert(const KivIcon *icon);
    // The alert of queued events: the first event's icon, or none.
    void setEventIcon(const KivIcon *icon);
    const KivIcon *eventIcon() const;
    // The account keeps the mark for the next start.
    void setAlwaysVisible(bool visible);
    void setGroups(const QStringList &groups);
    void setName(const QString &name);
    void startAnim();
    // The account's default action: the contact's next event, its room's window or a chat.
    void activate();
    // A new context menu of the contact for the list's model, owned by the caller. The
    // menus live above the model, so the program makes it through the account's windows;
    // null without account or where the program makes none.
    QMenu *contextMenu(ContactListModel *model);

    // How long the previous status and the animation last (5000 ms); tests shorten them.
    void setStatusDelay(int ms);
    void setAnimationTime(int ms);

signals:
    void alert();
    void anim();
    void updated();
    void groupsChanged();
    void destroyed(KivContact *contact);

public slots:
    void stopAnim();
    void updateStatus();
    void avatarChanged(const XMPP::Jid &jid);
    void receiveIncomingEvent();
    void sendMessage();
    void sendMessageTo(const QString &resource);
    void openChat();
    void openChatTo(const QString &resource);
    void openActiveChat(const QString &resource);
    void openWhiteboard();
    // A board that starts from an SVG file the user picks.
    void openWhiteboardFromFile();
    void openWhiteboardTo(const QString &resource);
    // The command list of that resource; an empty one stands for the bare JID.
    void executeCommand(const QString &resource);
    // The files the user chose: the model has no dialogs, so the caller asks for them.
    void sendFile(const QStringList &paths);
    // From the contact's own account, which must be in the room.
    void inviteToGroupchat(const QString &groupChat);
    void userInfo();
    void history();
    void rerequestAuthorizationFrom();
    void removeAuthorizationFrom();
    void remove();
    void clearCustomPicture();
    void toggleBlockedStateConfirmation();
    void blockContactConfirmation(const QString &id, bool confirmed);
    void blockContactConfirmationHelper(bool block);

private:
    class Private;
    Private *d;
};
