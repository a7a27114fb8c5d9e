#pragma once

#include "accountwindows.h"
#include "kivaccount.h"

// The accounts' windows as the running program builds them: the chat window with the
// session's tab manager and action registry, the message window and the history browser,
// each wired to its account. Also takes incoming chats into open chat windows and opens
// queued events through the session's event opener. It keeps no state: the session is
// found through each account's controller.
class KivConWindows : public AccountWindows {
public:
    // Installs the program's windows for every account; safe to call again.
    static void install();

    TabbableWidget *createChatWindow(KivAccount *account, const XMPP::Jid &jid) override;
    QWidget *createEventWindow(KivAccount *account, const XMPP::Jid &jid, bool unique) override;
    QWidget *createMessageWindow(KivAccount *account, const QString &to, const MessageDraft &draft) override;
    void showEvent(QWidget *eventWindow, const KivEvent::Ptr &event) override;
    void showReadNext(QWidget *eventWindow, const KivIcon *icon, int count) override;
    void replySent(QWidget *eventWindow) override;
    bool answersAll(QWidget *eventWindow) const override;
    QWidget *createHistoryWindow(KivAccount *account, const XMPP::Jid &jid) override;
    void setChatText(TabbableWidget *chatWindow, const QString &text) override;

    // An incoming chat message offered to the open chat window of the peer.
    static bool offerToChatWindow(
        KivAccount *account, const XMPP::Jid &peer, const XMPP::Message &message, bool *alert);
    // The add-contact dialog, not yet shown; the account wires and shows it.
    static QWidget *createAddContactWindow(KivAccount *account, const KivAccount::AddContactDialogRequest &request);
    static void openEvent(KivAccount *account, const KivEvent::Ptr &event, KivAccount::ActivationType activation);
};
