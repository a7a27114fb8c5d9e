#pragma once

#include "discoitem.h"
#include "gcmaindlg.h"
#include "room.h"
#include "roomcommands.h"
#include "roomsession.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <optional>

class AccountLabel;
class ActionLineEdit;
class ActionList;
class ChatEditProxy;
class ChatSplitter;
class IconAction;
class MUCConfigDlg;
class PixmapRatioLabel;
class PluginManager;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QToolBar;
class QToolButton;
class RoomLogLines;
class RoomLogSettings;
class RoomOccupantsPanel;
class RoomTopicBar;
class RoomWindowSettings;
class TimelinePresenter;
class TypeAheadFindBar;

// What the room window keeps: its widgets and the parts it is made of, over the room and
// the room's session that the account keeps.
class GCMainDlg::Private : public QObject {
    Q_OBJECT

public:
    using TabCompletionMUC = RoomCommands::TabCompletionMUC;

    explicit Private(GCMainDlg *dialog);

    // Our own role and affiliation to the configuration entry and dialog.
    void updateConfiguration(const XMPP::MUCItem &own);
    // Shows the room's dialog of a kind and brings it to the front; false when none is open.
    static bool raiseOpenDialog(QWidget *dialog);

public slots:
    void doMiniCmd();
    void doNick();
    bool NickComplete(const QStringList &words);
    void insertNick(const QString &nick);
    void doSPing();

public:
    GCMainDlg *dlg;
    // Whether we are in the room, as the room's session says.
    JoinState joinState() const;
    // What the account knows of the room, and what it does there; the window shows both.
    QPointer<Room> room;
    QPointer<RoomSession> session;
    // The window's parts over the room.
    RoomLogLines *lines = nullptr;
    RoomTopicBar *topicBar = nullptr;
    RoomCommands *commands = nullptr;
    RoomOccupantsPanel *occupants = nullptr;
    int nameSource = 4;
    QString displayName;
    QString discoName;
    QString description;
    // The room's last discovery answer, shown at once by its information window.
    std::optional<XMPP::DiscoItem> discoItem;
    QString vcardName;
    QPointer<MUCConfigDlg> configDlg;

    ActionList *actions = nullptr;
    const MetaActionList *actionRegistry = nullptr;
    // The program's plug-ins; the window goes without their buttons when null.
    QPointer<PluginManager> plugins;
    IconAction *bookmarkAction = nullptr;
    QAction *pasteAndSendAction = nullptr;
    QAction *sendAction = nullptr;
    QAction *scrollUpAction = nullptr;
    QAction *scrollDownAction = nullptr;
    QAction *closeAction = nullptr;
    QAction *commandAction = nullptr;
    QAction *nickAction = nullptr;
    QAction *hideAction = nullptr;
    QAction *copyJidAction = nullptr;
    QAction *whiteboardAction = nullptr;
    QAction *minimizeAction = nullptr;
    TypeAheadFindBar *findBar = nullptr;

    QMenu *settingsMenu = nullptr;
    bool forceLeave = false;
    int logWidth = 500;
    int rosterWidth = 150;
    int logHeight = 325;
    int chateditHeight = 10;
    bool trackBarPending = false;
    // The options the window reads, over the account's options.
    RoomWindowSettings *windowSettings = nullptr;
    RoomLogSettings *logSettings = nullptr;
    bool tabsEnabled = true;
    bool geometryPathSet = false;
    bool destroying = false;
    std::function<void(QWidget *)> boxShown;
    // What the window does alike with the chat window: tool bar, templates, sharing.
    TimelinePresenter *presenter = nullptr;

    // The form.
    QFrame *topFrame = nullptr;
    QFrame *bottomFrame = nullptr;
    ChatSplitter *vsplitter = nullptr;
    QSplitter *hsplitter = nullptr;
    ActionLineEdit *leTopic = nullptr;
    QToolButton *tbEmoticons = nullptr;
    AccountLabel *lbIdent = nullptr;
    QToolButton *tbActions = nullptr;
    ChatView *log = nullptr;
    GCUserView *lvUsers = nullptr;
    QToolBar *toolbar = nullptr;
    QLabel *miniPrompt = nullptr;
    ChatEditProxy *mle = nullptr;
    QPushButton *pbSend = nullptr;
    PixmapRatioLabel *lblAvatar = nullptr;

    // Our nick in the room, as the room's model keeps it, and the password its session
    // joins with.
    QString ownNick() const { return room ? room->ownNick() : QString(); }
    QString password() const { return session ? session->password() : QString(); }
    QString roomHost() const { return dlg->jid().domain(); }
    QString roomName() const { return dlg->jid().node(); }
};
