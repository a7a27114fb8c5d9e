#pragma once

#include "deliveredmediaplugin.h"
#include "modaldriver.h"
#include "testenvironment.h"

#include "jid.h"

#include <QtCore/QBuffer>
#include <QtCore/QModelIndex>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <functional>
#include <memory>
#include <optional>

class AvCall;
class BookmarkManager;
class CallDlg;
class DemoPeer;
class GCMainDlg;
class KivAccount;
class KivChatDlg;
class KivCon;
class KivContactListView;
class KivMain;
class PluginManager;
class KivPlugin;
class MainWin;
class QAction;
class QMessageBox;
class QTextEdit;
class UserAccount;
class WbDlg;

namespace XMPP {
class Client;
namespace Jingle {
class Manager;
class Session;
namespace FileTransfer {
class Application;
}
} // namespace Jingle
} // namespace XMPP

// What both end-to-end roads do the same way: the program started and quit as a user
// does, the windows found once they show, and the contact's side of files, keys and calls.
namespace Road {

constexpr int serverTimeoutMs = 20000;

// Where a test's pictures go: the build folder.
QString buildFilePath(const QString &name);

template<typename T> T *visibleTopLevel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<T *>(widget); found && found->isVisible())
            return found;
    }
    return nullptr;
}

QWidget *visibleWindow(const char *className);
QWidget *visibleWindowNamed(const QString &objectName);
// Class and object name of every shown window, for a failure's message.
QString shownWindows();

// Modal windows run their own event loop: each one that opens is handed to the handler,
// from the test's event loop; whatever the handler does not take is noted and closed,
// so the run never hangs in it.
class ModalGuard : public KivoraTest::ModalDriver {
public:
    std::function<bool(QWidget *)> handler;
    QStringList unexpected;

    ModalGuard();
};

// A handler for ModalGuard that answers the next file dialog with that path.
std::function<bool(QWidget *)> choosingFile(const QString &path, QString *caption = nullptr);

// On an X server without a window manager a window takes the focus only once it is
// mapped, and a request made before then is lost: it is asked again until it holds.
bool activate(QWidget *widget);
// The contact's menu, Advanced → Open a Whiteboard: an empty board, nothing asked.
bool openWhiteboardFromContactMenu(KivAccount *account, const XMPP::Jid &contact);
// A stroke of three segments on the board's canvas, drawn with the mouse.
void drawStroke(WbDlg *board);
// Closes the board and says yes to ending its session; true once the board has gone.
bool closeBoardEndingItsSession(WbDlg *board);
// Types into the chat's or room's edit and sends with Return, as the user does.
bool typeAndSend(QWidget *chat, const QString &text);

// The rich-text log of a chat or room window (the text build's view).
QString plainLogText(QWidget *chat);

// The run's own runtime folder, as the keyring and pulseaudio want it.
void useRuntimeFolder(const QTemporaryDir &runtime);
// Before the first start: the server's authority where the program looks for trusted
// certificates, and the OMEMO plug-in in the user's plug-in folder, not yet enabled.
// Empty, or what went wrong.
QString prepareDataFolder(const QString &caCertificateFile);
// The two users, logged in, each in the other's contact list.
bool befriend(DemoPeer &user, const XMPP::Jid &userJid, DemoPeer &contact, const XMPP::Jid &contactJid);
bool logIn(DemoPeer &peer, const XMPP::Jid &jid, const QString &password);

QByteArray sha256Of(const QString &path);
bool writeRandomFile(const QString &path, qint64 size, quint32 seed);

// The program as the user runs it: started without a profile named (a first run makes
// the default one, a later one opens it again) and quit from the main menu.
class Program {
public:
    ~Program();

    bool start();
    bool quit();
    // Without the way out of the menu: at the end of a run.
    void discard();

    KivMain *main() const { return main_; }
    KivCon *controller() const;
    MainWin *mainWindow() const;
    KivAccount *account() const;
    // An entry of the main window's menu, by its text without the '&'.
    QAction *mainMenuEntry(const QString &text) const;
    bool statusOnline() const;

    KivContactListView *contactListView() const;
    // The contact's row in the contact list, once it shows the contact online.
    QModelIndex onlineRowOf(const XMPP::Jid &jid) const;
    bool waitForAlertingRow(const XMPP::Jid &jid) const;
    // A double click on the contact's row, which opens what waits there.
    void activateRow(const XMPP::Jid &jid) const;
    // A click and a double click on the contact's row; the chat window that opens.
    KivChatDlg *openChat(const XMPP::Jid &jid) const;
    // The shown window of the room, in a tab or alone.
    GCMainDlg *roomWindow(const XMPP::Jid &room) const;

    // The fresh profile's add-account dialog, then the account's settings with the
    // address, the password and the server to connect to. Empty, or what went wrong.
    // The guard takes the settings dialog and stays with the caller for what follows.
    QString addAccount(ModalGuard &modals, const QString &name, const QString &jid, const QString &password,
        const QString &host, quint16 port, const std::function<void(QWidget *settings)> &beforeSave = {});
    // "Join Groupchat" from the main menu, with the room and nick filled in.
    GCMainDlg *joinRoom(const XMPP::Jid &room, const QString &nick) const;
    // "Message History" from the chat: the browser's log.
    QTextEdit *openHistory(KivChatDlg *chat) const;

private:
    KivMain *main_ = nullptr;
};

// Bookmarked from the topic's actions, then set to join on every start.
bool bookmarkToJoinAlways(GCMainDlg *room, BookmarkManager *bookmarks);

// Service Discovery from the account's menu lists the server's services; the XML
// console, once enabled, shows a message the user sends in the conversation opened
// and, when given, the answer.
void browseServerAndWatchConsole(Program &program, const std::function<QWidget *()> &openConversation,
    const QString &answer, const std::function<QString(const QString &name)> &picturePath);

// "Transfer Manager" from the main menu: the status line of its row of the file, sent
// (upload) or received, after its peer, once the row has ended, with the window saved to the
// picture's path when one is given; else what was missing. The window is hidden again.
QString transferManagerStatus(
    const Program &program, const QString &fileName, bool upload, const QString &picture = QString());

// The program learns what the contact's client can do, as its presence would tell.
void announceCaps(XMPP::Client *contact, KivAccount *account);
// The contact's client learns from the program's presence that the program takes files.
bool learnsTheProgramTakesFiles(XMPP::Client *contact, const XMPP::Jid &programResource);

// The contact's side of a file the user sends: accepted as it comes, kept in memory, and
// the session ended once it is in.
class ContactFileSink {
public:
    explicit ContactFileSink(XMPP::Jingle::Manager *jingle);

    QByteArray data() const;
    bool offered = false;
    int reason = -1;
    QString carrier;
    QPointer<XMPP::Jingle::FileTransfer::Application> received;

private:
    std::shared_ptr<QBuffer> sink_;
    // What the sink hears ends with it, though the contact's sessions may outlive it.
    QObject context_;
};

// The contact offers the file at path to the user's resource; before sends lets the test
// watch the offer.
XMPP::Jingle::Session *offerFile(XMPP::Jingle::Manager *jingle, const XMPP::Jid &to, const QString &path,
    const std::function<void(XMPP::Jingle::FileTransfer::Application *)> &before = {});

// A second kivora account of the contact, on its own resource: a desk that answers
// calls and, with the plug-ins' hooks, OMEMO.
class ContactDesk {
public:
    // With the plug-ins, the desk's account reports to them as the program's accounts do.
    ContactDesk(const UserAccount &record, PluginManager *plugins);
    ~ContactDesk();

    KivAccount *account() const { return account_; }
    bool goOnline();
    // Both the device list and the key bundle are on the server: a bundle asked for too
    // early is not there, and nothing could be sent.
    bool omemoKeysPublished() const;
    QString publishedSoFar() const;

private:
    TestEnvironment environment_;
    KivAccount *account_ = nullptr;
    QStringList out_;
    QStringList in_;
    QObject watching_;
};

// Takes the program's question whether to load a plug-in just enabled: yes.
std::function<bool(QWidget *)> answeringLoadPlugin();
// The microphone the account's calls use from now on, as the call window hands it in.
void useAudioInput(KivAccount *account, const QString &input);
// The OMEMO plug-in, already in the user's plug-in folder, set to load in the program.
bool enableOmemoPlugin(PluginManager *plugins);
// OMEMO switched on from the chat's tool bar button's menu; the button's action.
void switchOnOmemo(KivChatDlg *chat, QAction **omemo);
// The question about a device the user has not decided on.
QMessageBox *omemoKeyQuestion();
bool trust(QMessageBox *question);

// gstmedia loaded with its test tones and a private pulseaudio.
class TestToneMedia {
public:
    ~TestToneMedia();
    // Empty, or what is missing.
    QString start();
    // The microphone the plug-in reports as chosen, which each call window takes.
    static void chooseMicrophone(const QString &id);

private:
    DeliveredMediaPlugin media_;
};

// Both sides offer loopback candidates, and the program calls the desk's resource.
bool callsReachTheDesk(KivAccount *account, KivAccount *desk, const XMPP::Jid &contact);
// The contact's resources as the account sees them, with their priorities, and the one it calls.
QString resourcesSeen(KivAccount *account, const XMPP::Jid &contact);
CallDlg *waitForCallWindow();
QString callStatus(CallDlg *window);
// The desk's incoming call, taken from its events.
void takeIncomingCall(KivAccount *desk, std::unique_ptr<AvCall> *call);

} // namespace Road
