#pragma once

#include "jid.h"

#include <QtCore/QList>
#include <QtCore/QObject>

class KivAccount;
class QString;
class QWidget;
class TabbableWidget;

// The windows open on the accounts, as the program above them keeps them: each under its
// account and the JID it was opened for, so that a second request finds the open window
// instead of opening another. Windows leave on their own when they are destroyed. The
// program's window registry implements it; the accounts reach it through their
// environment and know its windows only by the interfaces they declare.
class OpenWindows {
public:
    virtual ~OpenWindows() = default;

    // Registers a window with the account, or gives a registered one its new JID.
    virtual void track(KivAccount *account, QObject *window, const XMPP::Jid &jid) = 0;
    // Ends the window's registration with its account; nothing for one not registered.
    virtual void untrack(QObject *window) = 0;
    // The account's windows registered under jid, the oldest registration first.
    virtual QList<QObject *> windowsFor(
        const KivAccount *account, const XMPP::Jid &jid, bool compareResource) const = 0;

    // The account's window of class Window (a derived one included), or that implements
    // the interface Window, registered under jid.
    template<class Window>
    Window *find(const KivAccount *account, const XMPP::Jid &jid, bool compareResource = true) const
    {
        for (QObject *object : windowsFor(account, jid, compareResource)) {
            if (auto *window = qobject_cast<Window *>(object))
                return window;
        }
        return nullptr;
    }

    // The account's chat windows, which the accounts know by no class of theirs: those
    // registered under jid, oldest first.
    virtual QList<QWidget *> chatWindows(
        const KivAccount *account, const XMPP::Jid &jid, bool compareResource) const = 0;
    // The chat window that takes messages from jid: for a room occupant only the one of
    // that nick, else any of the bare JID unless allowAnyResource is false and a window
    // of exactly jid or without resource is open. Null when there is none.
    virtual QWidget *chatWindowFor(const KivAccount *account, const XMPP::Jid &jid, bool allowAnyResource) const = 0;
    // The same window (allowAnyResource false) as the tab the account hands out.
    virtual TabbableWidget *chatTab(const KivAccount *account, const XMPP::Jid &jid) const = 0;
    // The JIDs the account's chat windows of jid's bare JID are registered under, oldest
    // first.
    virtual QList<XMPP::Jid> chatWindowJids(const KivAccount *account, const XMPP::Jid &jid) const = 0;
    // Whether a chat window of peer's bare JID that takes the messages of sender is on
    // screen: one that follows its contact's resource, one without resource, or one of
    // exactly sender.
    virtual bool showsChatWith(const KivAccount *account, const XMPP::Jid &peer, const XMPP::Jid &sender) const = 0;
    // Shows the HTML as a system line in the chat window; false when it is none.
    virtual bool showSystemLine(QWidget *chatWindow, const QString &html) = 0;
    // The account's message window reading jid's events; null when none is open.
    virtual QWidget *eventWindow(const KivAccount *account, const XMPP::Jid &jid) const = 0;
    // Whether the window is the tab (or the window) the user is looking at.
    virtual bool isActiveTab(const QWidget *window) const = 0;
    // The window the program made or brought up for what the account asked last; null
    // when it showed none (message windows turned off, say).
    virtual QWidget *lastAnswer(const KivAccount *account) const = 0;
};
