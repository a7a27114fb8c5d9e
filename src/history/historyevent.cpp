/*
 * Builds the events that history hands out and reads their details back, and finds the accounts
 * they belong to. The two event classes are private to this code, so callers create them through
 * the factory functions and query them through accessors that take a plain KivEvent. Each accessor
 * tests the real type by dynamic cast and returns a neutral value for a kind that lacks the
 * detail.
 */
#include "historyevent.h"

#include "kivaccount.h"
#include "kivcontactlist.h"

namespace {

// Adds to a message what the message itself is not asked for here: the account and whether it was
// sent from this side.
class StoredMessageEvent : public MessageEvent {
public:
    StoredMessageEvent(const XMPP::Message &message, KivAccount *account, bool originLocal)
        : MessageEvent(message)
        , account(account)
        , originLocal(originLocal)
    {
    }

    // A guarded pointer, since an event can outlive its account; it then reads as null.
    QPointer<KivAccount> account;
    bool originLocal;
};

// Carries its own time stamp, which timeStamp() returns in place of a message's.
class StoredAuthEvent : public KivEvent {
public:
    StoredAuthEvent(const XMPP::Jid &jid, const QString &kind, KivAccount *account, const QDateTime &timeStamp)
        : KivEvent(jid)
        , kind(kind)
        , account(account)
        , timeStamp(timeStamp)
    {
    }

    int type() const override { return Auth; }

    QString kind;
    QPointer<KivAccount> account;
    QDateTime timeStamp;
};

} // namespace

namespace HistoryEvent {

KivEvent::Ptr message(const XMPP::Message &message, KivAccount *account, bool originLocal)
{
    return KivEvent::Ptr(new StoredMessageEvent(message, account, originLocal));
}

KivEvent::Ptr authorization(const XMPP::Jid &jid, const QString &kind, KivAccount *account, const QDateTime &timeStamp)
{
    return KivEvent::Ptr(new StoredAuthEvent(jid, kind, account, timeStamp));
}

QDateTime timeStamp(const KivEvent &event)
{
    if (auto auth = dynamic_cast<const StoredAuthEvent *>(&event))
        return auth->timeStamp;
    if (auto msg = dynamic_cast<const MessageEvent *>(&event))
        return msg->message().timeStamp();
    // An invalid date, for an event that is neither kind.
    return QDateTime();
}

// False also for a MessageEvent that was not made by message() above, as only the stored class has
// the flag.
bool originLocal(const KivEvent &event)
{
    auto stored = dynamic_cast<const StoredMessageEvent *>(&event);
    return stored && stored->originLocal;
}

KivAccount *account(const KivEvent &event)
{
    if (auto stored = dynamic_cast<const StoredMessageEvent *>(&event))
        return stored->account;
    if (auto auth = dynamic_cast<const StoredAuthEvent *>(&event))
        return auth->account;
    return nullptr;
}

QString authType(const KivEvent &event)
{
    auto auth = dynamic_cast<const StoredAuthEvent *>(&event);
    return auth ? auth->kind : QString();
}

// The pointer is borrowed from the event and does not keep it alive, so the caller has to hold the
// event while using it.
const XMPP::Message *messageOf(const KivEvent &event)
{
    auto msg = dynamic_cast<const MessageEvent *>(&event);
    return msg ? &msg->message() : nullptr;
}

} // namespace HistoryEvent

namespace HistoryAccounts {

QString id(const KivAccount *account)
{
    return account ? account->userAccount().id : QString();
}

// Searches all accounts of the list, while defaultAccount() looks only at the enabled ones. Null
// when no id matches.
KivAccount *find(const KivContactList *list, const QString &accountId)
{
    if (!list)
        return nullptr;
    for (KivAccount *account : list->accounts()) {
        if (id(account) == accountId)
            return account;
    }
    return nullptr;
}

KivAccount *defaultAccount(const KivContactList *list)
{
    if (!list)
        return nullptr;
    const QList<KivAccount *> enabled = list->enabledAccounts();
    return enabled.isEmpty() ? nullptr : enabled.first();
}

} // namespace HistoryAccounts
