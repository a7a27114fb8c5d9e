/*
 * Holds the state of GCMainDlg as public members with defaults and almost no behaviour. The
 * constructor sets only dlg; the other pointers start null, so code that can run before they are
 * filled has to test them. The two room helpers ask the dialog for its address on each call, so
 * they follow a change of jid.
 */
#pragma once

#include "gcmaindlg.h"
#include "languagemanager.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

class AccountLabel;
class ActionLineEdit;
class ActionList;
class ChatEditProxy;
class ChatSplitter;
class GroupchatTopicDlg;
class IconAction;
class MCmdManager;
class MCmdSimpleSite;
class MUCManager;
class PixmapRatioLabel;
class PopupManager;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QToolBar;
class QToolButton;
class TypeAheadFindBar;

// What the room window keeps: its widgets, the join state, the nicks, topic and
// counters.
class GCMainDlg::Private {
public:
    // The dialog is stored, not owned. There is no destructor here either, so destroying this
    // object frees none of the objects its raw pointers name.
    explicit Private(GCMainDlg *dialog)
        : dlg(dialog)
    {
    }

    GCMainDlg *dlg;
    // A new object already reads as Joined; code that needs another starting state must set it.
    JoinState joinState = Joined;
    int nameSource = 4;
    MUCManager *mucManager = nullptr;
    GCUserModel *occupantModel = nullptr;
    QString ownNick;
    QString previousNick;
    QString displayName;
    QString discoName;
    QString description;
    QString vcardName;
    QString password;
    // One topic per language id: inserting a second one for the same language replaces the first.
    QMap<LanguageManager::LangId, QString> topics;
    // Becomes null by itself when the topic dialog is destroyed, so test it before use.
    QPointer<GroupchatTopicDlg> topicDlg;
    QString topic;
    bool nonAnonymous = false;

    ActionList *actions = nullptr;
    const MetaActionList *actionRegistry = nullptr;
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
    QAction *minimizeAction = nullptr;
    TypeAheadFindBar *findBar = nullptr;

    MCmdSimpleSite *commandSite = nullptr;
    MCmdManager *commandManager = nullptr;
    QString nickSeparator = QStringLiteral(":");
    QMenu *settingsMenu = nullptr;
    int pendingMessages = 0;
    int pendingHighlights = 0;
    bool connecting = false;
    int connectingDuration = 5000;
    bool lastHighlighted = false;
    bool roomPhotoByPresence = false;
    bool forceLeave = false;
    int logWidth = 500;
    int rosterWidth = 150;
    int logHeight = 325;
    int chateditHeight = 10;
    bool trackBarPending = false;
    bool tabsEnabled = true;
    bool geometryPathSet = false;
    bool destroying = false;
    QString lastReferrer;
    bool lastWasEncrypted = false;
    // Invalid until first assigned, which isValid() can tell apart from a real time.
    QDateTime lastMessageTime;
    // Who sent each message shown, by id: a retraction touches only its sender's message.
    struct Sender {
        QString nick;
        QString realJid;
    };
    // Looking up an unknown id with value() yields a Sender with two empty strings, while
    // operator[] would also insert that entry.
    QHash<QString, Sender> messageSenders;
    // Empty until assigned; calling it in that state throws, so test it first.
    std::function<void(QWidget *)> boxShown;
    PopupManager *popups = nullptr;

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

    // For an address of the form room@host/nick this gives host, and roomName() gives room.
    QString roomHost() const { return dlg->jid().domain(); }
    QString roomName() const { return dlg->jid().node(); }
};
