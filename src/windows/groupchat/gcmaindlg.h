#pragma once

#include "groupchatwindow.h"
#include "kivevent.h"
#include "languagemanager.h"
#include "message.h"
#include "room.h"
#include "roomview.h"
#include "status.h"
#include "tabbablewidget.h"

#include <QtCore/QMap>
#include <QtCore/QStringList>

class ChatEdit;
class ChatView;
class ChatViewEntry;
class GCUserModel;
class GCUserView;
class MetaActionList;
class PluginManager;
class OptionsTree;
class IconSelectPopup;
class QCloseEvent;
class QContextMenuEvent;
class QDragEnterEvent;
class QDropEvent;
class QMenu;
class QMimeData;
class QResizeEvent;

// The window of one joined room of one account: the room's conversation, its occupant
// list and the editor, as a tab or a window of its own. It shows the account's Room, which
// interprets the room's presences, messages and errors, through its parts: the log's
// lines (RoomLogLines), the topic bar (RoomTopicBar), the typed commands (RoomCommands) and
// the occupants (RoomOccupantsPanel); it drives the room's RoomSession; what the user
// writes leaves through aSend.
class GCMainDlg : public TabbableWidget, public GroupChatWindow, public RoomView {
    Q_OBJECT
    Q_INTERFACES(GroupChatWindow)

public:
    class Private;
    enum JoinState { Joining, Joined, Disconnected, ForcedLeave };

    // jid: the room with the own nick as resource. The window takes the group-chat
    // actions of the registry when one is given.
    GCMainDlg(KivAccount *account, const XMPP::Jid &jid, TabManager *tabManager,
        const MetaActionList *actionRegistry = nullptr, PluginManager *plugins = nullptr);
    ~GCMainDlg() override;

    QWidget *widget() override { return this; }
    bool showsRoomInSight() override { return isActiveTab(); }
    QDateTime lastMessageTime() const;
    void setRejoinPassword(const QString &password);
    bool lastMessageHighlighted() const;

    void leaveRoom();
    bool isForcedLeave() const;
    void rejoin();
    QString ownNick() const override;
    QStringList occupantNicks() const override;
    JoinState joinState() const;
    GCUserModel *occupantModel() const;
    GCUserView *occupantView() const;
    ChatView *chatView() const;
    ChatEdit *chatEdit() const;
    QString topic() const;
    // What the room's service discovery told of it.
    QString roomDiscoName() const;
    QString roomDescription() const;
    // A mediated invitation of the contact to the room.
    void inviteToRoom(const XMPP::Jid &invitee);
    // One message of shared files; one whose body carries the files' keys goes out
    // encrypted or not at all.
    void sendSharedFiles(
        const QList<XMPP::Reference> &references, const QString &body, bool encryptionRequired = false);
    // The window's copy of a registry action, or one of its own ("gchat_*"); null when
    // it has none.
    QAction *roomAction(const QString &name) const;
    // How long the presence flood after a join stays quiet; tests make it short.
    void setConnectingDuration(int msecs);
    // The removal and destruction boxes; tests answer them.
    void setBoxFactory(std::function<void(QWidget *box)> shown);
    // The program's emoticon picker, shared with the chats; without one the room's icon
    // buttons stay disabled.
    void setEmoticonPopup(IconSelectPopup *popup);
    // How often the room is asked whether we are still in, and how long a ping waits for
    // its answer; tests make both short.
    void setSelfPingTiming(int intervalMsecs, int replyTimeoutMsecs);
    // Who answers the reason prompt of kicks, bans and changes; tests do.
    void setReasonPrompt(std::function<bool(QString *reason)> ask);
    // The occupant's menu, its entries enabled as the room's rules allow us; null when
    // the occupant or our own entry is not listed. The window owns it.
    QMenu *buildOccupantMenu(const QString &nick);

    void appendSystemMessage(const QString &text, bool alert);
    // A message line the room did not receive itself; it counts as no unread message.
    void appendMessage(const XMPP::Message &message, bool alert);
    void dispatchMessage(const ChatViewEntry &entry);
    bool showSystemLine(const QString &html) override;

    const QString &getDisplayName() const override;
    bool readyToHide() override;
    State state() const override;
    int unreadMessageCount() const override;
    QString desiredCaption() const override;
    void setJid(const XMPP::Jid &jid) override;
    void setVSplitterPosition(int log, int chat) override;

signals:
    void aSend(XMPP::Message &message);
    void messagesRead(const XMPP::Jid &jid);
    void messageAppended(const QString &body, QWidget *view);
    // An audio note recorded in the editor (its audio under its media type, the amplitude
    // bytes under "application/x-kiv-amplitudes"), valid only during the emission. Until
    // something takes it, the editor's record button stays disabled.
    void fileSharingRequested(const QMimeData *data);

public slots:
    void doBookmark() override;
    void rejoinIfLeft() override;
    void deactivated() override;
    void activated() override;
    void ensureTabbedCorrectly() override;
    void optionsUpdate();
    void scrollUp();
    void scrollDown();
    void mle_returnPressed();
    void goDisc();
    void goConn();
    void goForcedLeave();
    void doClear();
    void doClearButton();
    void doShowInfo();
    // Dropped, pasted or recorded data, and files the user picks, go to the share dialog;
    // what it publishes is sent to the room as one message.
    void shareMimeData(const QMimeData *data);
    void shareFiles();
    void discoInfoFinished();
    void openTopic();
    // The room's configuration dialog: raised when open, else made for our own role and
    // affiliation.
    void configureRoom();
    void sendNewTopic(const QMap<LanguageManager::LangId, QString> &topics);
    void buildMenu();
    void setConnecting();
    void unsetConnecting();
    void action_error(int action, int code, const QString &text);
    void doContactContextMenu(const QString &nick);
    void sendButtonMenu();
    // A template chosen in the shared menu: into the editor, and sent unless the options
    // say only to paste it.
    void sendTemp(const QString &text);
    void lv_action(const QString &nick, const XMPP::Status &status, int action);
    void updateMucName();
    // The room's name from its cached card; the name shown follows when nothing better names it.
    void updateGCVCard();
    // A nick clicked in the log goes into the editor: addressed at the start, mentioned within.
    void onNickInsertClick(const QString &nick);
    // The program's link opener: the log's nick links of the room the user is looking at.
    void openURL(const QString &url);
    void updateBookmarkIcon();
    void horizSplitterMoved();
    void verticalSplitterMoved();
    void doMinimize();
    void avatarUpdated(const XMPP::Jid &jid);
    // A whiteboard shared with the room's occupants.
    void openWhiteboard();
    // The shared templates editor, for the room the user is looking at.
    void editTemplates();
    void outgoingReactions(const QString &messageId, const QSet<QString> &reactions);
    void sendMessageRetraction(const QString &messageId);
    void followAccountConnection();
    void chatEditCreated();

protected:
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    void buildForm(KivAccount *account, OptionsTree *options);
    void createActions(KivAccount *account, const MetaActionList *actionRegistry);
    void followRoom();
    void applyLookOptions();
    void requestDiscoInfo();
    void refreshRoomAvatar();
    void updateAccountLabel();
    void applyShortcuts();
    void fillToolbar();
    void setJoinStateTabIcon(int statusType);
    void applyHorizontalLayout();
    // The room put us out: a box tells why.
    void showRemovalBoxes(const QString &nick, const Room::Departure &departure);
    void showKickBox(const QString &title, const QString &text, const Room::Actor &actor, const QString &reason);
    void showDestroyedBox(const XMPP::Jid &venue, const QString &reason);
    void showBox(QWidget *box);
    // What the window lets the user do while in the room, and its tab icon.
    void showInRoom(bool in, int statusType);

    Private *d;
};
