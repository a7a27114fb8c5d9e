#pragma once

#include "kivevent.h"

#include <QtCore/QString>

class KivAccount;
class KivIcon;
class QString;
class QWidget;
class TabbableWidget;

namespace XMPP {
class Jid;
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

// The windows an account opens live in libraries above it: the session builds them,
// wires them to the account and installs itself with KivAccount::setWindows.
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
    // Whether the message window's answer goes to every queued authorization request.
    virtual bool answersAll(QWidget *eventWindow) const = 0;
    // A new history browser for the contact, shown.
    virtual QWidget *createHistoryWindow(KivAccount *account, const XMPP::Jid &jid) = 0;
    // Replaces the text of the chat window's message editor.
    virtual void setChatText(TabbableWidget *chatWindow, const QString &text) = 0;
};
