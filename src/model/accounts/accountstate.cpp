/*
 * Answers what an account's parts ask about its connection, its prompts, the settings and the
 * program's services. The services come from the environment and are null without one, so a caller
 * has to check them, while the settings getters dereference the contact list and need a state
 * built with one. Prompts fall back to an object that refuses, so a caller gets an answer either
 * way. The message and popup helpers at the end build on these getters.
 */
#include "accountstate.h"

#include "accountconnection.h"
#include "accountenvironment.h"
#include "accountmessages.h"
#include "accountprompts.h"
#include "eventsettings.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "servercertificates.h"

namespace {

// The answers of an account whose owner set no prompts: no and cancel, each logged.
class NoPrompts : public AccountPrompts {
public:
    // The callback runs before askPassword() returns, with a default-made answer, so a caller must
    // have its own state settled before it asks.
    void askPassword(
        KivAccount *account, PasswordQuestion, bool, std::function<void(const PasswordAnswer &)> answer) override
    {
        qWarning("No prompts set: the password of %s is not asked for", qPrintable(account->jid().bare()));
        answer(PasswordAnswer());
    }

    void askServerCertificate(KivAccount *account, const CertificateQuestion &question,
        std::function<void(CertificateAnswer)> answer) override
    {
        qWarning("No prompts set: the certificate of %s is refused: %s", qPrintable(account->jid().domain()),
            qPrintable(certificateResultText(question.result, question.validity)));
        // Cancel is the answer whatever the result and validity say: with nobody to ask, no
        // certificate is accepted here.
        answer(CertificateAnswer::Cancel);
    }

    bool keepPasswordInFile(KivAccount *account, const QString &) override
    {
        qWarning("No prompts set: the password of %s is not kept in a file", qPrintable(account->jid().bare()));
        return false;
    }

    void showServerCertificate(KivAccount *account, const QCA::Certificate &, int, int) override
    {
        qWarning("No prompts set: the certificate of %s is not shown", qPrintable(account->jid().domain()));
    }

    void bindPresenceKey(KivAccount *account, const QString &jid, const QString &, const QString &,
        std::function<void(bool)> answer) override
    {
        qWarning("No prompts set: %s does not bind the key of %s", qPrintable(account->jid().bare()), qPrintable(jid));
        answer(false);
    }

    void tellNoContactKey(KivAccount *, const QString &jid) override
    {
        qWarning("No prompts set: no OpenPGP key is known for %s", qPrintable(jid));
    }

    QString chooseContactKey(KivAccount *, const QString &, const QString &title) override
    {
        qWarning("No prompts set: no key is chosen (%s)", qPrintable(title));
        return QString();
    }

    QString chooseAvatarFile(KivAccount *account) override
    {
        qWarning("No prompts set: no avatar file is chosen for %s", qPrintable(account->jid().bare()));
        return QString();
    }
};

} // namespace

// The environment is read from the contact list once, here, so the list must already have it. A
// null list gives a null environment, and the service getters then return null.
AccountState::AccountState(KivContactList *contactList)
    : contactList(contactList)
    , environment(contactList ? contactList->environment() : nullptr)
{
}

bool AccountState::isConnected() const
{
    return connection && connection->isConnected();
}

// A connection alone is not enough: the answer is still no between the stream coming up and the
// first presence, and again while a logout runs. AccountStatus relies on this to send neither idle
// statuses nor directed presence at those times.
bool AccountState::isAvailable() const
{
    return isConnected() && isLoggedIn() && !disconnecting;
}

AccountPrompts *AccountState::promptsInUse() const
{
    if (prompts)
        return prompts;
    // Made on the first call and shared by the accounts without prompts. It holds no data of its
    // own, so sharing does no harm, and the caller must not delete it.
    static NoPrompts none;
    return &none;
}

const MessageSettings &AccountState::messageSettings() const
{
    return *contactList->messageSettings();
}

const EventSettings &AccountState::eventSettings() const
{
    return *contactList->eventSettings();
}

const PresenceSettings &AccountState::presenceSettings() const
{
    return *contactList->presenceSettings();
}

const RoomSettings &AccountState::roomSettings() const
{
    return *contactList->roomSettings();
}

const PgpSettings &AccountState::pgpSettings() const
{
    return *contactList->pgpSettings();
}

const ChatSessionSettings &AccountState::chatSessionSettings() const
{
    return *contactList->chatSessionSettings();
}

StatusSettings &AccountState::statusSettings() const
{
    return *contactList->statusSettings();
}

AccountMessages *AccountState::messages() const
{
    return environment ? environment->messages() : nullptr;
}

AccountPluginHooks *AccountState::hooks() const
{
    return environment ? environment->pluginHooks() : nullptr;
}

OpenWindows *AccountState::openWindows() const
{
    return environment ? environment->openWindows() : nullptr;
}

VCardFactory *AccountState::vcardFactory() const
{
    return environment ? environment->vcardFactory() : nullptr;
}

ProxyManager *AccountState::proxyManager() const
{
    return environment ? environment->proxyManager() : nullptr;
}

ContactUpdatesManager *AccountState::contactUpdates() const
{
    return environment ? environment->contactUpdatesManager() : nullptr;
}

QString AccountState::messagePrefix() const
{
    // The name only helps where accounts could be confused: with two enabled, one named Work gives
    // "Work: " before the title, and with one enabled the title stays bare.
    if (contactList->enabledAccounts().size() > 1)
        return KivAccount::tr("%1: ").arg(settings.name);
    return QString();
}

void AccountState::showMessage(AccountMessageKind kind, const QString &title, const QString &text) const
{
    // Without a message service the message is dropped silently.
    if (AccountMessages *shown = messages())
        shown->show(kind, messagePrefix() + title, text);
}

bool AccountState::statusSuppressesPopups() const
{
    // The status the user chose counts, not the one in force: an away status set by idling does
    // not touch lastManualStatus, so popups still come then. An offline choice suppresses nothing.
    if (!lastManualStatus.isAvailable())
        return false;
    const int type = lastManualStatus.type();
    if (type == XMPP::Status::DND)
        return eventSettings().popupsStayAwayWhileDnd();
    // Away and extended away share one setting; do not disturb has its own.
    if (type == XMPP::Status::Away || type == XMPP::Status::XA)
        return eventSettings().popupsStayAwayWhileAway();
    return false;
}
