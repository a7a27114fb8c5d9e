#pragma once

#include "jid.h"
#include "kivevent.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

class AvCall;
class BookmarkEditorWindow;
class ContactInfoWindow;
class ContactListModel;
class GroupChatJoinWindow;
class GroupChatWindow;
class KivAccount;
class KivContact;
class KivIcon;
class QMenu;
class QObject;
class QString;
class QWidget;
class SxeManager;
class TabbableWidget;
class WhiteboardFront;

namespace XMPP {
class Jid;
class Message;
class Status;
class VCard4;
namespace Jingle {
class Session;
}
} // namespace XMPP

// What a new message window starts with.
struct MessageDraft {
    // Rich text for the editor; empty leaves it empty.
    QString html;
    QString subject;
    QString thread;
    // The window asks for a URL to attach as soon as it is shown.
    bool askForUrl = false;
};

// What the add-contact dialog starts with.
struct AddContactDialogRequest {
    XMPP::Jid jid;
    QString nick;
    QString group;
    QStringList groups;
    // Used when jid is empty: the roster's transports and their display names.
    QStringList transports;
    QStringList transportNames;
};

// The windows an account opens live in libraries above it: the controller builds them
// and wires them to the account; the account reaches them through its environment.
class AccountWindows {
public:
    virtual ~AccountWindows() = default;

    // A new chat window for the contact, wired to the account; null when none can be made.
    virtual TabbableWidget *createChatWindow(KivAccount *account, const XMPP::Jid &jid) = 0;
    // A new message window reading the contact's events, wired to the account; unique
    // ones register under jid, the others under an empty JID.
    virtual QWidget *createEventWindow(KivAccount *account, const XMPP::Jid &jid, bool unique) = 0;
    // A new message window writing to the recipients of the address text, prefilled with
    // the draft and not shown; null when message windows are off.
    virtual QWidget *createMessageWindow(KivAccount *account, const QString &to, const MessageDraft &draft) = 0;
    virtual void showEvent(QWidget *eventWindow, const KivEvent::Ptr &event) = 0;
    virtual void showReadNext(QWidget *eventWindow, const KivIcon *icon, int count) = 0;
    // A reply to the message window's contact went out.
    virtual void replySent(QWidget *eventWindow) = 0;
    // Whether the message window's answer goes to every queued authorization request;
    // false for anything but a message window.
    virtual bool answersAll(QObject *eventWindow) const = 0;
    // A new window that sends the files to the peer in one Jingle session, shown; null
    // when the program has none.
    // The account's whiteboard over its shared-editing manager; null when the program has none.
    virtual WhiteboardFront *createWhiteboard(KivAccount *account, SxeManager *sxeManager)
    {
        Q_UNUSED(account)
        Q_UNUSED(sxeManager)
        return nullptr;
    }
    virtual QWidget *createFileTransferWindow(KivAccount *account, const XMPP::Jid &peer, const QStringList &paths)
    {
        Q_UNUSED(account)
        Q_UNUSED(peer)
        Q_UNUSED(paths)
        return nullptr;
    }
    // A new window that presents the file offers of an incoming Jingle session, shown
    // and raised; null when the program has none.
    // The call window for an outgoing call to the peer; nullptr where calls are not built.
    virtual QWidget *createCallWindow(KivAccount *account, const XMPP::Jid &peer)
    {
        Q_UNUSED(account)
        Q_UNUSED(peer)
        return nullptr;
    }
    // The window that forwards the message (its id, sender and text) to contacts the user
    // picks, shown; nullptr where the program has none.
    virtual QWidget *createForwardWindow(
        KivAccount *account, const QString &id, const XMPP::Jid &from, const QString &body)
    {
        Q_UNUSED(account)
        Q_UNUSED(id)
        Q_UNUSED(from)
        Q_UNUSED(body)
        return nullptr;
    }
    // The call window for an incoming call, which it owns from now on.
    virtual QWidget *createIncomingCallWindow(KivAccount *account, AvCall *call)
    {
        Q_UNUSED(account)
        Q_UNUSED(call)
        return nullptr;
    }
    virtual QWidget *createIncomingFileTransferWindow(KivAccount *account, XMPP::Jingle::Session *jingleSession)
    {
        Q_UNUSED(account)
        Q_UNUSED(jingleSession)
        return nullptr;
    }
    // The window listing the account's offers from outside the roster, opened or raised;
    // null when the program has none.
    virtual QWidget *openStrangerOffersWindow(KivAccount *account)
    {
        Q_UNUSED(account)
        return nullptr;
    }
    // A new stream-initiation request window sending one file to a peer without Jingle
    // file transfer, shown; null while the program has none.
    virtual QWidget *openLegacyFileRequest(KivAccount *account, const XMPP::Jid &peer, const QString &path)
    {
        Q_UNUSED(account)
        Q_UNUSED(peer)
        Q_UNUSED(path)
        return nullptr;
    }
    // A new history browser for the contact, shown.
    virtual QWidget *createHistoryWindow(KivAccount *account, const XMPP::Jid &jid) = 0;
    // The open chat window that takes messages from jid, switched to jid (it follows a
    // changed resource); null when none is open.
    virtual TabbableWidget *chatWindowFor(const KivAccount *account, const XMPP::Jid &jid) = 0;
    // Whether the window is the tab (or the window) the user is looking at.
    virtual bool isActiveTab(QWidget *window) = 0;
    // Shows a window made or found here; bringing it to the front is asked for apart,
    // with the account's windowWanted().
    virtual void showWindow(QWidget *window) = 0;
    // Whether the window is on screen (not hidden, not yet to be shown).
    virtual bool isWindowShown(const QWidget *window) const = 0;
    // Deletes a window made here at once, as an account that no longer needs it asks.
    virtual void deleteWindow(QWidget *window) = 0;
    // Replaces the text of the chat window's message editor.
    virtual void setChatText(TabbableWidget *chatWindow, const QString &text) = 0;
    // The add-contact dialog, wired to the account's contact adding and not yet shown.
    virtual QWidget *createAddContactWindow(KivAccount *account, const AddContactDialogRequest &request) = 0;
    // A new window of the room the session joined (jid: the room with the own nick as
    // resource), wired to the account and registered under the room's bare JID, not yet
    // shown; null when the program has none.
    virtual GroupChatWindow *createGroupChatWindow(KivAccount *account, const XMPP::Jid &jid)
    {
        Q_UNUSED(account)
        Q_UNUSED(jid)
        return nullptr;
    }
    // A new dialog that joins a room for the account, not yet shown; null when the
    // program has none. It registers under the room JID with the nick once it joins.
    virtual GroupChatJoinWindow *createJoinWindow(KivAccount *account)
    {
        Q_UNUSED(account)
        return nullptr;
    }
    // A new editor of the account's bookmarks, registered with the account and not yet
    // shown; null when the program has none.
    virtual BookmarkEditorWindow *createBookmarkEditorWindow(KivAccount *account)
    {
        Q_UNUSED(account)
        return nullptr;
    }
    // A new contact information window (type as ContactInfoWindow::Type) showing the
    // card, registered with the account under jid and not yet shown; null when the
    // program has none.
    virtual ContactInfoWindow *createInfoWindow(
        KivAccount *account, int type, const XMPP::Jid &jid, const XMPP::VCard4 &card)
    {
        Q_UNUSED(account)
        Q_UNUSED(type)
        Q_UNUSED(jid)
        Q_UNUSED(card)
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
    // The status dialog for the account, prefilled and wired to its setStatus, not yet
    // shown; null when the program has none.
    virtual QWidget *createStatusWindow(KivAccount *account, const XMPP::Status &status, bool withPriority)
    {
        Q_UNUSED(account)
        Q_UNUSED(status)
        Q_UNUSED(withPriority)
        return nullptr;
    }
    // The status dialog for a presence that goes to jid alone, sent through the account;
    // not yet shown, null when the program has none.
    virtual QWidget *createDirectedStatusWindow(
        KivAccount *account, const XMPP::Jid &jid, const XMPP::Status &status, bool withPriority)
    {
        Q_UNUSED(account)
        Q_UNUSED(jid)
        Q_UNUSED(status)
        Q_UNUSED(withPriority)
        return nullptr;
    }
    // The windows that publish the user's mood, activity or location through the
    // account, not yet shown; null when the program has none.
    virtual QWidget *createMoodWindow(KivAccount *account)
    {
        Q_UNUSED(account)
        return nullptr;
    }
    virtual QWidget *createActivityWindow(KivAccount *account)
    {
        Q_UNUSED(account)
        return nullptr;
    }
    virtual QWidget *createGeoLocationWindow(KivAccount *account)
    {
        Q_UNUSED(account)
        return nullptr;
    }
    // A new dialog listing the ad-hoc commands of jid, registered with the account under
    // jid and not yet shown; null when the program has none.
    virtual QWidget *createCommandWindow(KivAccount *account, const XMPP::Jid &jid)
    {
        Q_UNUSED(account)
        Q_UNUSED(jid)
        return nullptr;
    }
    // Runs the command of that node at jid through the account and shows what it answers;
    // false when the program cannot.
    virtual bool executeCommand(KivAccount *account, const XMPP::Jid &jid, const QString &node)
    {
        Q_UNUSED(account)
        Q_UNUSED(jid)
        Q_UNUSED(node)
        return false;
    }

    // A new dialog that registers the account with the service at jid, registered with
    // the account under jid and not yet shown; null when the program has none.
    virtual QWidget *createRegistrationWindow(KivAccount *account, const XMPP::Jid &jid)
    {
        Q_UNUSED(account)
        Q_UNUSED(jid)
        return nullptr;
    }
    // The account's open registration dialog of exactly jid; null when there is none.
    virtual QWidget *registrationWindow(const KivAccount *account, const XMPP::Jid &jid)
    {
        Q_UNUSED(account)
        Q_UNUSED(jid)
        return nullptr;
    }

    // A new dialog that searches the directory at jid, registered with the account under
    // jid and wired to its roster and information actions, not yet shown; null when the
    // program has none.
    virtual QWidget *createSearchWindow(KivAccount *account, const XMPP::Jid &jid)
    {
        Q_UNUSED(account)
        Q_UNUSED(jid)
        return nullptr;
    }
    // The account's open search dialog of exactly jid; null when there is none.
    virtual QWidget *searchWindow(const KivAccount *account, const XMPP::Jid &jid)
    {
        Q_UNUSED(account)
        Q_UNUSED(jid)
        return nullptr;
    }

    // A new XML console of the account, registered with it and not yet shown; it lives as
    // long as the account. Null when the program has none.
    virtual QWidget *createXmlConsole(KivAccount *account)
    {
        Q_UNUSED(account)
        return nullptr;
    }
    // The account's XML console; null when none was made yet.
    virtual QWidget *xmlConsole(const KivAccount *account)
    {
        Q_UNUSED(account)
        return nullptr;
    }
    // Ticks the console's "Enable", so that it shows new traffic.
    virtual void enableXmlConsoleLogging(QWidget *console) { Q_UNUSED(console) }
    // A new service-discovery browser of jid and its node for the account, wired to its
    // featureActivated and not yet shown; null when the program has none.
    virtual QWidget *createDiscoWindow(KivAccount *account, const XMPP::Jid &jid, const QString &node)
    {
        Q_UNUSED(account)
        Q_UNUSED(jid)
        Q_UNUSED(node)
        return nullptr;
    }

    // The open windows of these kinds that registered with the account: its chat windows
    // for the JID, and the message window and the history browser of exactly the JID.
    virtual QList<QWidget *> chatWindows(const KivAccount *account, const XMPP::Jid &jid, bool compareResource) = 0;
    virtual QWidget *eventWindow(const KivAccount *account, const XMPP::Jid &jid) = 0;
    virtual QWidget *historyWindow(const KivAccount *account, const XMPP::Jid &jid) = 0;
    // The window as the object the account's registry of open windows keeps: the account
    // knows windows by name only, and the conversion needs the window's whole class.
    virtual QObject *windowObject(QWidget *window) = 0;
    // Whether the chat window picks its contact's resource by itself; it then takes
    // messages from any resource.
    virtual bool followsContactResource(const QWidget *chatWindow) = 0;
    // Shows the HTML as a system line in the chat window; false when it is no chat window
    // of the program.
    virtual bool showSystemLine(QWidget *chatWindow, const QString &html)
    {
        Q_UNUSED(chatWindow)
        Q_UNUSED(html)
        return false;
    }
};
