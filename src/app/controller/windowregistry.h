#pragma once

#include "jid.h"
#include "kivaccount.h"

#include <QtCore/QList>
#include <QtCore/QObject>

class ChatDlg;
class EventDlg;
class GCMainDlg;
class HistoryDlg;
class QWidget;

// The accounts' windows by account and JID, as their own types: the chat windows, the
// room windows, the message windows and the history browsers. It also shows what an account
// wants shown: the account only says which chat or room, and here it is decided whether
// the window goes into a tab and whether it comes to the front.
class WindowRegistry : public QObject {
    Q_OBJECT

public:
    explicit WindowRegistry(QObject *parent = nullptr);

    // Shows the chats, rooms and other windows the account asks for from now on.
    void watchAccount(KivAccount *account);

    // The chat window that takes messages from jid: for a room occupant only the one of
    // that nick, else any of the bare JID unless allowAnyResource is false and a window
    // of exactly jid or without resource is open. Null when there is none.
    ChatDlg *chatWindow(const KivAccount *account, const XMPP::Jid &jid, bool allowAnyResource = false) const;
    // Every chat window registered for jid, oldest first.
    QList<ChatDlg *> chatWindows(const KivAccount *account, const XMPP::Jid &jid, bool compareResource) const;
    // The window of the room with that bare JID; null when none is open.
    GCMainDlg *roomWindow(const KivAccount *account, const XMPP::Jid &roomJid) const;
    // The account's window of class Window (a derived one included) registered under jid.
    template<class Window>
    Window *window(const KivAccount *account, const XMPP::Jid &jid, bool compareResource = true) const
    {
        return account ? account->findDialog<Window>(jid, compareResource) : nullptr;
    }
    // The message window and the history browser of exactly jid.
    EventDlg *eventWindow(const KivAccount *account, const XMPP::Jid &jid) const;
    HistoryDlg *historyWindow(const KivAccount *account, const XMPP::Jid &jid) const;

    // Places the account's chat window for jid (into its tab window or alone) and, for a
    // chat the user opened or a passive one, brings it to the front.
    void showChat(KivAccount *account, const XMPP::Jid &jid, KivAccount::ActivationType reason);
    // Places the room window and brings it to the front.
    void showRoom(KivAccount *account, const XMPP::Jid &roomJid);

private:
    static void showWindow(QWidget *window);
};
