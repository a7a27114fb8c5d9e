#pragma once

#include "accounteventkinds.h"
#include "kivevent.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

class AccountMessages;
class AccountPluginHooks;
class CallsFront;
class ContactListModel;
class ContactUpdatesManager;
class FileSharingManager;
class KivAccount;
class KivContact;
class KivOptions;
class KivThemeManager;
class OpenWindows;
class ProxyManager;
class QMenu;
class QNetworkAccessManager;
class QWidget;
class StatusHost;
class SxeManager;
class TuneControllerManager;
class VCardFactory;
class WhiteboardFront;
namespace XMPP {
class TcpPortReserver;
}

// What an account needs of the program that runs it. The controller implements it and
// hands it to the contact list, which passes it to every account it holds. Each service
// may be missing (a test runs accounts without windows): the account then
// does without it.
class AccountEnvironment {
public:
    virtual ~AccountEnvironment() = default;

    // The program's options; without them the accounts read the process-wide tree.
    virtual KivOptions *options() const { return nullptr; }
    // The program's store of contact cards; without it the accounts neither fetch nor
    // keep cards.
    virtual VCardFactory *vcardFactory() const { return nullptr; }
    // The program's proxy profiles; without them the accounts connect directly.
    virtual ProxyManager *proxyManager() const { return nullptr; }
    // Where the accounts' messages and yes-or-no questions go: connection errors and
    // warnings, refusals, confirmations.
    virtual AccountMessages *messages() { return nullptr; }
    // Clears pending requests after the user authorized, denied or removed a contact.
    virtual ContactUpdatesManager *contactUpdatesManager() { return nullptr; }
    // The services over the account's session that live above it (its privacy manager,
    // the remote-control commands): the program makes them for each new account, which
    // asks for them while it builds itself.
    virtual void addSessionServices(KivAccount *account) { Q_UNUSED(account) }
    // The plug-in host every account reports to.
    virtual AccountPluginHooks *pluginHooks() { return nullptr; }
    // The program's registry of the windows open on the accounts; the windows an account
    // wants are asked for with its signals (chatWanted(), historyWanted(), ...).
    virtual OpenWindows *openWindows() { return nullptr; }
    // The account's whiteboard over its shared-editing manager; null where the program has
    // none.
    virtual WhiteboardFront *createWhiteboard(KivAccount *account, SxeManager *sxeManager)
    {
        Q_UNUSED(account)
        Q_UNUSED(sxeManager)
        return nullptr;
    }
    // A new context menu of the contact for the contact list's model, not yet shown; the
    // caller owns it. Null when the program has none.
    virtual QMenu *createContactMenu(KivContact *contact, ContactListModel *model)
    {
        Q_UNUSED(contact)
        Q_UNUSED(model)
        return nullptr;
    }
    // The audio and video calls of a new account, once its session object exists; the
    // account owns them. Without them the account neither makes nor takes calls.
    virtual CallsFront *createCalls(KivAccount *account)
    {
        Q_UNUSED(account)
        return nullptr;
    }
    // For the status menus and dialogs above the accounts: where changed presets are
    // announced. The accounts themselves never call it.
    virtual StatusHost *statusHost() { return nullptr; }
    // The theme providers of the chat views; what the chosen themes can show decides part
    // of what the account announces.
    virtual KivThemeManager *themeManager() const { return nullptr; }
    // The program's tune controllers: what they report playing is published.
    virtual TuneControllerManager *tuneManager() const { return nullptr; }
    // The program's HTTP client, for pictures that dialogs of the account show (form
    // images) and for HTTP uploads; null where the program has none.
    virtual QNetworkAccessManager *networkAccessManager() const { return nullptr; }
    // The registry and cache of shared files; shared-file sessions are served through it.
    virtual FileSharingManager *fileSharingManager() const { return nullptr; }
    // The web-engine build's local web server, where chat views stream shared media;
    // empty in the plain build.
    virtual QUrl webServerUrl() const { return QUrl(); }
    // The program's listener groups, where bytestreams find their local SOCKS5 servers.
    virtual XMPP::TcpPortReserver *tcpPortReserver() const { return nullptr; }
    // How long the user has been idle, in seconds.
    virtual int idleSeconds() const { return 0; }
    // Brings the main window up, shown and in front.
    virtual void raiseMainwin() { }
    // For the program-wide dialogs above the accounts: the program's list of open windows,
    // whose dialogs still listed are deleted when the program shuts down.
    virtual void trackDialog(QWidget *dialog) { Q_UNUSED(dialog) }
    virtual void untrackDialog(QWidget *dialog) { Q_UNUSED(dialog) }
    // Opens a queued event for the user (message window, chat, dialog); with none,
    // events stay queued.
    virtual void openEvent(const KivEvent::Ptr &event, AccountEventKinds::ActivationType activation)
    {
        Q_UNUSED(event)
        Q_UNUSED(activation)
    }
    // Plays a sound file the account's rules let through; the program's own switch for
    // sounds decides last.
    virtual void playSound(const QString &file) { Q_UNUSED(file) }
    // Takes a queued event out of its account's queue without opening it; with none,
    // events stay queued.
    virtual void removeEvent(const KivEvent::Ptr &event) { Q_UNUSED(event) }
    // Checks or unchecks a named action of the main window's action lists of the given
    // types; false when there is no such action.
    virtual bool setActionChecked(int typeMask, const QString &name, bool checked)
    {
        Q_UNUSED(typeMask)
        Q_UNUSED(name)
        Q_UNUSED(checked)
        return false;
    }
};
