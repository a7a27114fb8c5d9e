#pragma once

#include "discoitem.h"
#include "gcmaindlg.h"
#include "languagemanager.h"
#include "minicmd.h"
#include "room.h"
#include "roomselfping.h"
#include "tabcompletion.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <functional>
#include <optional>

class AccountLabel;
class ActionLineEdit;
class ActionList;
class ChatEditProxy;
class ChatSplitter;
class GroupchatTopicDlg;
class IconAction;
class MCmdManager;
class MCmdSimpleSite;
class MUCConfigDlg;
class MUCManager;
class PixmapRatioLabel;
class PluginManager;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QToolBar;
class QTimer;
class TimelinePresenter;
class QToolButton;
class RoomLogSettings;
class RoomWindowSettings;
class TypeAheadFindBar;

// What the room window keeps: its widgets, the join state, the nicks, topic and
// counters; it runs the room's commands and its self-pings.
class GCMainDlg::Private : public QObject, public MCmdProviderIface {
    Q_OBJECT

public:
    class TabCompletionMUC;

    explicit Private(GCMainDlg *dialog);

    static QString commandStateName();
    static QString nickStateName();

    bool handleCommand(
        MCmdStateIface *state, const QStringList &command, MCmdStateIface *&nextState, QStringList &preset) override;
    QStringList suggestCommands(
        MCmdStateIface *state, const QString &partial, const QStringList &command, int wordIndex) override;
    void managerDestroyed(MCmdManagerIface *) override { }

    // A command typed in the editor the way other programs take them ("/kick bob
    // noisy"); false for a text that goes to the room as it is.
    bool runTypedCommand(const QString &text);

    // Our own occupant and the one of the nick, from the occupant list; false when either
    // is not there.
    bool occupantItems(const QString &nick, XMPP::MUCItem *self, XMPP::MUCItem *target) const;
    // The reason the user types; false when cancelled.
    bool askReason(QString *reason);
    // Our own role and affiliation to the configuration entry and dialog.
    void updateConfiguration(const XMPP::MUCItem &own);
    // Shows the room's dialog of a kind and brings it to the front; false when none is open.
    static bool raiseOpenDialog(QWidget *dialog);

public slots:
    void doMiniCmd();
    void doNick();
    bool NickComplete(const QStringList &words);
    void insertNick(const QString &nick);
    void version_finished();
    void lastactivity_finished();
    void doSPing();

public:
    GCMainDlg *dlg;
    // Whether we are in the room, as the room's model says, and why not.
    JoinState joinState() const;
    // The room put us out (kicked, banned, destroyed): we go in again only when asked.
    bool forcedOut = false;
    // A join the window started, whose end it tells in the log.
    bool rejoining = false;
    // The log told that we are out; being in again is told too.
    bool toldOut = false;
    // What the window shows of the room's join state as it changes.
    void roomJoinStateChanged(Room::JoinState state);
    // A join of the room from the window, told in the log.
    void joinAgain();
    int nameSource = 4;
    MUCManager *mucManager = nullptr;
    GCUserModel *occupantModel = nullptr;
    // What the account knows of the room; the window shows it.
    QPointer<Room> room;
    QString previousNick;
    QString displayName;
    QString discoName;
    QString description;
    // The room's last discovery answer, shown at once by its information window.
    std::optional<XMPP::DiscoItem> discoItem;
    QString vcardName;
    QString password;
    QMap<LanguageManager::LangId, QString> topics;
    QPointer<GroupchatTopicDlg> topicDlg;
    QPointer<MUCConfigDlg> configDlg;
    bool nonAnonymous = false;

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

    MCmdSimpleSite *commandSite = nullptr;
    MCmdManager *commandManager = nullptr;
    TabCompletionMUC *tabCompletion = nullptr;
    RoomSelfPing *selfPing = nullptr;
    std::function<bool(QString *)> reasonAsker;
    QString nickSeparator = QStringLiteral(":");
    QMenu *settingsMenu = nullptr;
    bool connecting = false;
    int connectingDuration = 5000;
    bool roomPhotoByPresence = false;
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
    QString lastReferrer;
    bool lastWasEncrypted = false;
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

    // Our nick in the room, as the room's model keeps it.
    QString ownNick() const { return room ? room->ownNick() : QString(); }
    QString roomHost() const { return dlg->jid().domain(); }
    QString roomName() const { return dlg->jid().node(); }
};

// Completes occupant nicks on Tab, and command words while the command prompt is open.
class GCMainDlg::Private::TabCompletionMUC : public TabCompletion {
    Q_OBJECT

public:
    explicit TabCompletionMUC(GCMainDlg::Private *d);

protected:
    QString wordBeforeCursor(const QString &text, int position, int &start, int &end) override;
    QStringList matchingCandidates() override;
    QStringList allCandidates(QString &suggestion) override;

private:
    GCMainDlg::Private *d;
    QStringList candidates;
    QString separator = QStringLiteral(":");
};
