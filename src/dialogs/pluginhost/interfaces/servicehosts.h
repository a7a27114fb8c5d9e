/*
 * Declares the calls a plug-in can make into the program. The classes hold no data: what a call
 * changes or remembers is up to the object that implements it. Accounts are named by an integer id
 * and contacts by a JID as text, so no account or contact object crosses the boundary. Word comes
 * back to the plug-in through a callback bound to a context object, or through a receiver whose
 * slot is named as text.
 */
#pragma once

#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QtPlugin>

#include <functional>

class QDomElement;
class QObject;
class QWidget;

// Host services for contacts, events, sounds, other plug-ins, the chat view and media.
// Slot order is the contract with separately built plug-ins.

class PopupAccessingHost {
public:
    virtual ~PopupAccessingHost() { }

    virtual void showPopup(const QString &text, const QString &title, const QString &icon, int type) = 0;
    virtual void showPopupFor(
        int account, const QString &jid, const QString &text, const QString &title, const QString &icon, int type)
        = 0;
    virtual int registerPopupKind(const QString &name, int initValue, const QString &path) = 0;
    virtual int popupTimeout(const QString &name) = 0;
    virtual void setPopupTimeout(const QString &name, int value) = 0;
    virtual void unregisterPopupKind(const QString &name) = 0;
};

class ContactStateAccessingHost {
public:
    virtual ~ContactStateAccessingHost() { }

    // PluginContactInfo sets the value on the contact's entry; false means the account or the
    // entry was not found. A null element puts a default-constructed activity in place of the old
    // one, and publishMood treats its element alike.
    virtual bool publishActivity(int account, const QString &jid, QDomElement activity) = 0;
    virtual bool publishMood(int account, const QString &jid, QDomElement mood) = 0;
    virtual bool publishTune(int account, const QString &jid, const QString &tune) = 0;
};

class KivAccountControllingHost {
public:
    virtual ~KivAccountControllingHost() { }

    virtual void changeStatus(int account, const QString &status, const QString &message) = 0;
    // The key id goes into the account's own settings as its secret key, which is why no JID is
    // taken; forgetContactKey works on a contact's key instead.
    virtual void assignContactKey(int account, const QString &keyId) = 0;
    virtual void forgetContactKey(int account, const QString &jid) = 0;
    // The html is handed on as it is; showSystemText converts its plain text first and then takes
    // this path. Both return false for an id without an account.
    virtual bool showSystemHtml(int account, const QString &jid, const QString &html) = 0;
    virtual bool showSystemText(int account, const QString &jid, const QString &text) = 0;
    // The callback gets the account id and is not tied to one account. The connection ends when
    // context is destroyed; a null context or an empty callback registers nothing, and registering
    // twice makes two calls.
    virtual void watchBeforeLogin(QObject *context, std::function<void(int)> callback) = 0;
    virtual void watchLogout(QObject *context, std::function<void(int)> callback) = 0;
    // A call states the full set: after one with os-name and client-name, a second with
    // client-name alone resets os-name.
    virtual void overrideClientVersion(int account, const QVariantMap &info) = 0;
    // The user opened the chat with jid themselves (not a chat that popped up): whom they
    // turned to may learn of the account. Called for as long as context exists.
    virtual void watchChatOpenedByUser(QObject *context, std::function<void(int account, const QString &jid)> callback)
    {
        // An empty body instead of a pure virtual lets an implementer without this service still
        // compile; the callback is then never called.
        Q_UNUSED(context)
        Q_UNUSED(callback)
    }
    // An outgoing message the plug-in nulled in EncryptionSupport::encryptElement waits in
    // the plug-in, which sends it later (its id unchanged) or gives it up; the chat that
    // sent it shows which. A nulled message the plug-in does not report held is one it
    // refused: it did not go out.
    virtual void messageHeld(int account, const QString &to, const QString &id)
    {
        Q_UNUSED(account)
        Q_UNUSED(to)
        Q_UNUSED(id)
    }
    // Takes the same recipient and id as messageHeld, since that pair is what the conversation
    // gets to find the message by.
    virtual void heldMessageDropped(int account, const QString &to, const QString &id)
    {
        Q_UNUSED(account)
        Q_UNUSED(to)
        Q_UNUSED(id)
    }
};

class EventCreatingHost {
public:
    virtual ~EventCreatingHost() { }

    // The receiver is held weakly and its method looked up by name on activation:
    // "1opened(int,QString)" is cut to "opened". A method taking (int, QString), (int), (QString)
    // or nothing fits. If the receiver is gone by then, a warning is logged and nothing is called.
    virtual void raiseEvent(
        int account, const QString &jid, const QString &description, QObject *receiver, const char *slot)
        = 0;
    // Needs a stream on the account's client to build the stanza. Without one, or if the element
    // does not parse as a message, the call returns with no sign of it.
    virtual void raiseMessageEvent(int account, const QDomElement &message) = 0;
};

class ContactInfoAccessingHost {
public:
    virtual ~ContactInfoAccessingHost() { }

    virtual bool isOwnContact(int account, const QString &jid) = 0;
    virtual bool isTransport(int account, const QString &jid) = 0;
    virtual bool isInRoster(int account, const QString &jid) = 0;
    virtual bool isRoomOccupant(int account, const QString &jid) = 0;
    virtual bool isRoom(int account, const QString &jid) = 0;
    virtual QString contactName(int account, const QString &jid) = 0;
    virtual QString contactStatus(int account, const QString &jid) = 0;
    virtual QString contactStatusText(int account, const QString &jid) = 0;
    virtual QStringList contactResources(int account, const QString &jid) = 0;
    // Gives back jid itself when no real JID is known, so compare the result with the argument
    // instead of testing for empty text.
    virtual QString occupantJid(int account, const QString &jid) = 0;
    virtual QString ownRoomNick(int account, const QString &jid) = 0;
    virtual QStringList roomNicks(int account, const QString &jid) = 0;
    virtual bool contactSupports(int account, const QString &jid, const QStringList &features) = 0;
};

class SoundAccessingHost {
public:
    virtual ~SoundAccessingHost() { }

    virtual void playSoundFile(const QString &file) = 0;
};

class PluginAccessingHost {
public:
    virtual ~PluginAccessingHost() { }

    virtual QObject *findPlugin(const QString &name) = 0;
    virtual QVariantMap ownMetadata() = 0;
};

class WebkitAccessingHost {
public:
    virtual ~WebkitAccessingHost() { }

    // 2 in the web-engine program, 0 in the plain one, where runChatViewScript does nothing.
    virtual int chatViewKind() = 0;
    // The returned id is the handle for removeChatViewScriptFilter. PluginChatLog records it too,
    // so that it can remove a plug-in's filters together.
    virtual QString addChatViewScriptFilter(const QString &js, int priority) = 0;
    virtual void removeChatViewScriptFilter(const QString &id) = 0;
    // The log may be the view itself or a widget around it; in the second case the children named
    // "log" are searched for the view.
    virtual void runChatViewScript(QWidget *log, const QString &js) = 0;
};

class KivMediaHost {
public:
    virtual ~KivMediaHost() { }

    virtual void installMediaProvider(QObject *provider) = 0;
    virtual void selectMediaDevices(const QString &first, const QString &second, const QString &third) = 0;
};

// qobject_cast matches on these id strings. Changing a class's virtual methods under an unchanged
// id would let an already built plug-in call the wrong slot, so the number at the end has to
// change with them.
Q_DECLARE_INTERFACE(PopupAccessingHost, "org.kivteam.PopupAccessingHost/0.1")
Q_DECLARE_INTERFACE(ContactStateAccessingHost, "org.kivteam.ContactStateAccessingHost/0.2")
Q_DECLARE_INTERFACE(KivAccountControllingHost, "org.kivteam.KivAccountControllingHost/0.7")
Q_DECLARE_INTERFACE(EventCreatingHost, "org.kivteam.EventCreatingHost/0.1")
Q_DECLARE_INTERFACE(ContactInfoAccessingHost, "org.kivteam.ContactInfoAccessingHost/0.2")
Q_DECLARE_INTERFACE(SoundAccessingHost, "org.kivteam.SoundAccessingHost/0.1")
Q_DECLARE_INTERFACE(PluginAccessingHost, "org.kivteam.PluginAccessingHost/0.2")
Q_DECLARE_INTERFACE(WebkitAccessingHost, "org.kivteam.WebkitAccessingHost/0.1")
Q_DECLARE_INTERFACE(KivMediaHost, "org.kivteam.KivMediaHost/0.1")
