#include "kivaccount.h"

#include "alertable.h"
#include "alertmanager.h"
#include "client.h"
#include "clientstream.h"
#include "eventqueue.h"
#include "kivcon.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "passwordstore.h"
#include "programdirs.h"
#include "programinfo.h"
#include "rosteritem.h"
#include "windowhelpers.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>

class KivAccount::Private : public Alertable {
    Q_OBJECT

public:
    explicit Private(KivAccount *account)
        : Alertable(account)
        , account(account)
    {
        onlineCountTimer.setSingleShot(true);
        onlineCountTimer.setInterval(500);
        disconnectTimer.setSingleShot(true);
        disconnectTimer.setInterval(1000);
        connect(&disconnectTimer, &QTimer::timeout, account, [this] {
            client->close(true);
            disconnectTimer.stop();
            dropStream();
            disconnecting = false;
            emit this->account->disconnected();
        });
    }

    void dropStream() { delete stream.data(); }

    QString messagePrefix() const
    {
        if (contactList->enabledAccounts().size() > 1)
            return KivAccount::tr("%1: ").arg(settings.name);
        return QString();
    }

    KivContact *contactFor(const UserListItem &item) const
    {
        if (item.isSelf())
            return selfContact;
        for (KivContact *contact : contacts) {
            if (contact->matchesJid(item.jid()))
                return contact;
        }
        return nullptr;
    }

    // Closes the session; the connection schedule arrives with logging in.
    void logout(const XMPP::Status &status)
    {
        active = false;
        loginStatus = status;
        if (client->isActive()) {
            disconnecting = true;
            client->close();
            disconnectTimer.start();
        }
    }

public slots:
    void setEnabled(bool enabled)
    {
        settings.enabled = enabled;
        account->notifyContactUpdate(selfItem);
        eventQueue->setEnabled(enabled);
        emit account->enabledChanged();
        emit account->updatedAccount();
    }

    void client_xmlIncoming(const QString &text) { ring.append(XmlRing::Incoming, text); }
    void client_xmlOutgoing(const QString &text) { ring.append(XmlRing::Outgoing, text); }

    void secretStored(const QString &key, bool inKeychain)
    {
        if (inKeychain)
            return;
        controller->alertManager()->showMessageBox(50, QMessageBox::Warning, appCaption(KivAccount::tr("Password")),
            messagePrefix()
                + KivAccount::tr("No keychain is available, so the password for %1 is kept in a file "
                                 "that is not encrypted.")
                      .arg(key));
    }

public:
    KivAccount *account;
    KivContactList *contactList = nullptr;
    KivContact *selfContact = nullptr;
    KivCon *controller = nullptr;
    XMPP::Client *client = nullptr;
    TabManager *tabManager = nullptr;
    UserAccount settings;
    XMPP::Jid sessionJid;
    XMPP::Jid configuredJid;
    XMPP::Status loginStatus { XMPP::Status::Offline };
    XMPP::Status lastManualStatus { XMPP::Status::Offline, QStringLiteral("") };
    bool nickFromVCard = false;
    EventQueue *eventQueue = nullptr;
    QList<UserListItem *> userList;
    UserListItem selfItem;
    QList<KivContact *> contacts;
    QTimer onlineCountTimer;
    QTimer disconnectTimer;
    QPointer<XMPP::ClientStream> stream;
    XmlRing ring;
    PasswordStore *passwordStore = nullptr;
    bool fileStoreAllowed = false;

    bool disconnecting = false;
    bool notifyOnlineAllowed = false;
    bool reconnectPending = false;
    bool rosterReceived = false;
    bool loggedIn = false;
    bool active = false;
};

KivAccount::KivAccount(const UserAccount &account, KivContactList *parent, TabManager *tabManager)
    : QObject(parent)
    , d(new Private(this))
{
    d->contactList = parent;
    d->tabManager = tabManager;
    d->controller = parent->controller();

    d->eventQueue = new EventQueue(this);
    connect(d->eventQueue, &EventQueue::queueChanged, this, &KivAccount::queueChanged);

    d->selfItem = UserListItem(XMPP::Jid(account.jid));
    d->selfItem.setSelf(true);
    d->selfItem.setSubscription(XMPP::Subscription::Both);
    d->settings.groupState = account.groupState;

    d->client = new XMPP::Client;
    d->client->setEncryptionHandler(this);
    XMPP::DiscoItem::Identity identity;
    identity.category = QStringLiteral("client");
    identity.type = QStringLiteral("pc");
    identity.name = ProgramInfo::programName();
    d->client->setIdentity(identity);

    connect(d->client, &XMPP::Client::rosterItemAdded, this, &KivAccount::client_rosterItemAdded);
    connect(d->client, &XMPP::Client::rosterItemAdded, this, &KivAccount::client_rosterItemUpdated);
    connect(d->client, &XMPP::Client::rosterItemUpdated, this, &KivAccount::client_rosterItemUpdated);
    connect(d->client, &XMPP::Client::rosterItemRemoved, this, &KivAccount::client_rosterItemRemoved);
    connect(d->client, &XMPP::Client::debugText, this, &KivAccount::client_debugText);
    connect(d->client, &XMPP::Client::beginImportRoster, this, &KivAccount::beginBulkContactUpdate);
    connect(d->client, &XMPP::Client::endImportRoster, this, &KivAccount::endBulkContactUpdate);
    connect(d->client, &XMPP::Client::xmlIncoming, d, &Private::client_xmlIncoming);
    connect(d->client, &XMPP::Client::xmlOutgoing, d, &Private::client_xmlOutgoing);

    d->passwordStore = new PasswordStore(QStringLiteral("xmpp"),
        ProgramInfo::activeProfilePath(ProgramInfo::ConfigDir) + QStringLiteral("/passwords.json"), this);
    connect(d->passwordStore, &PasswordStore::stored, d, &Private::secretStored);
    connect(d->passwordStore, &PasswordStore::failed, this, [](const QString &key, const QString &message) {
        qWarning("Could not keep the password for %s: %s", qPrintable(key), qPrintable(message));
    });

    d->selfContact = new KivContact(d->selfItem, this, true);

    for (const XMPP::RosterItem &item : account.roster)
        client_rosterItemUpdated(item);

    setUserAccount(account);
    // Files written before the keychain still carry secrets; move them there.
    if (!account.password.isEmpty() || !account.saltedPassword.isEmpty() || !account.stunPassword.isEmpty())
        savePassword();

    if (d->controller)
        connect(d->controller, &KivCon::emitOptionsUpdate, this, &KivAccount::optionsUpdate);
    d->setEnabled(account.enabled);

    d->contactList->linkAccount(this);

    const QStringList alwaysVisible = d->settings.alwaysVisibleContacts;
    QStringList kept;
    for (KivContact *contact : std::as_const(d->contacts)) {
        if (alwaysVisible.contains(contact->jid().bare())) {
            contact->setAlwaysVisible(true);
            kept.append(contact->jid().bare());
        }
    }
    d->settings.alwaysVisibleContacts = kept;
}

KivAccount::~KivAccount()
{
    d->logout(statusAfterLogout());
    emit accountDestroyed();
    delete d->client;
    d->client = nullptr;
    d->dropStream();
    delete d->eventQueue;
    qDeleteAll(d->contacts);
    d->contacts.clear();
    delete d->selfContact;
    qDeleteAll(d->userList);
    d->userList.clear();
    d->contactList->unlinkAccount(this);
    delete d;
}

void KivAccount::setUserAccount(const UserAccount &account)
{
    const bool forgetPassword = d->settings.keepPassword && !account.keepPassword;
    d->settings = account;
    d->setEnabled(account.enabled);

    if (d->stream)
        d->stream->setKeepAliveInterval(account.keepAlive ? 55000 : 0);

    d->configuredJid = XMPP::Jid(account.jid);
    if (!d->active) {
        d->sessionJid = d->configuredJid;
        d->selfItem.setJid(d->configuredJid);
        if (d->selfContact)
            d->selfContact->takeItem(d->selfItem);
    }
    if (!d->nickFromVCard)
        setNick(d->configuredJid.node());

    if (forgetPassword)
        d->passwordStore->remove(d->configuredJid.bare());

    notifyContactUpdate(d->selfItem);
    emit updatedAccount();
}

UserAccount KivAccount::storedSettings() const
{
    return d->settings;
}

const UserAccount &KivAccount::userAccount() const
{
    d->settings.roster.clear();
    for (const UserListItem *item : std::as_const(d->userList)) {
        if (item->inList())
            d->settings.roster.append(*item);
    }
    return d->settings;
}

void KivAccount::setEnabled(bool enabled)
{
    if (enabled == d->settings.enabled)
        return;
    if (!enabled && !d->eventQueue->isEmpty()) {
        QMessageBox::information(nullptr, tr("Error"), tr("Unable to disable the account, as it has pending events."));
        return;
    }
    if (!enabled && isActive()) {
        const auto answer = QMessageBox::question(nullptr, tr("Disable Account"),
            tr("The account is currently active.\nDo you want to log out ?"), QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        d->logout(statusAfterLogout());
    }
    d->setEnabled(enabled);
}

bool KivAccount::enabled() const
{
    return d->settings.enabled;
}

XMPP::Client *KivAccount::client() const
{
    return d->client;
}

const XMPP::Jid &KivAccount::jid() const
{
    return d->sessionJid;
}

QString KivAccount::name() const
{
    return d->settings.name;
}

XMPP::Status KivAccount::status() const
{
    return d->loginStatus;
}

XMPP::Status KivAccount::statusAfterLogout()
{
    return XMPP::Status(XMPP::Status::Offline, tr("Logged out"), 0);
}

EventQueue *KivAccount::eventQueue() const
{
    return d->eventQueue;
}

QList<KivContact *> KivAccount::contacts() const
{
    return d->contacts;
}

KivContactList *KivAccount::contactList() const
{
    return d->contactList;
}

bool KivAccount::isActive() const
{
    return d->active;
}

bool KivAccount::isConnected() const
{
    return d->stream && d->stream->isActive();
}

bool KivAccount::loggedIn() const
{
    return d->active && d->loggedIn;
}

bool KivAccount::isAvailable() const
{
    return isConnected() && d->active && d->loggedIn && !d->disconnecting;
}

bool KivAccount::ensureConnected(QWidget *parent)
{
    if (isAvailable())
        return true;
    QMessageBox::information(
        parent, appCaption(tr("Error")), tr("You must be connected to the server in order to do this."));
    return false;
}

void KivAccount::setNick(const QString &nick)
{
    d->selfItem.setName(nick);
    notifyContactUpdate(d->selfItem);
    emit nickChanged();
}

QString KivAccount::nick() const
{
    return d->selfItem.name();
}

void KivAccount::notifyContactUpdate(const UserListItem &item, const QString &resource, bool fromPresence)
{
    if (KivContact *contact = d->contactFor(item)) {
        contact->takeItem(item);
        d->onlineCountTimer.start();
    }
    emit updateContact(item);
    XMPP::Jid jid = item.jid();
    if (!resource.isEmpty())
        jid = jid.withResource(resource);
    emit updateContact(jid);
    emit updateContact(jid, fromPresence);
}

QList<UserListItem *> KivAccount::findRelevant(const XMPP::Jid &jid) const
{
    QList<UserListItem *> found;
    for (UserListItem *item : d->userList) {
        if (item->jid().compare(jid, false))
            found.append(item);
    }
    return found;
}

UserListItem *KivAccount::find(const XMPP::Jid &jid) const
{
    for (UserListItem *item : d->userList) {
        if (item->jid().compare(jid, true))
            return item;
    }
    return nullptr;
}

QList<XmlRing::Entry> KivAccount::xmlRingEntries() const
{
    return d->ring.entries();
}

void KivAccount::setPasswordFileStoreAllowed(bool allowed)
{
    d->fileStoreAllowed = allowed;
}

void KivAccount::savePassword()
{
    const UserAccount &s = d->settings;
    const XMPP::Jid jid(s.jid);
    const auto fallback = d->fileStoreAllowed ? PasswordStore::FileFallbackAllowed : PasswordStore::NoFileFallback;
    if (!jid.isValid())
        return;
    if (s.keepPassword && !s.password.isEmpty())
        d->passwordStore->store(jid.bare(), s.password, fallback);
    if (s.storeSaltedPassword && !s.saltedPassword.isEmpty())
        d->passwordStore->store(saltedPasswordKey(jid), s.saltedPassword, fallback);
    if (!s.stunPassword.isEmpty())
        d->passwordStore->store(stunPasswordKey(jid), s.stunPassword, fallback);
}

PasswordStore *KivAccount::passwordStore() const
{
    return d->passwordStore;
}

QString KivAccount::saltedPasswordKey(const XMPP::Jid &jid)
{
    return jid.bare() + QStringLiteral("#scram-salted-password");
}

QString KivAccount::stunPasswordKey(const XMPP::Jid &jid)
{
    return jid.bare() + QStringLiteral("#stun-password");
}

bool KivAccount::decryptMessageElement(QDomElement &)
{
    return false;
}

bool KivAccount::encryptMessageElement(QDomElement &)
{
    return false;
}

void KivAccount::optionsUpdate()
{
    d->selfContact->takeItem(d->selfItem);
}

void KivAccount::client_rosterItemAdded(const XMPP::RosterItem &) { }

void KivAccount::client_rosterItemUpdated(const XMPP::RosterItem &rosterItem)
{
    UserListItem *item = find(rosterItem.jid());
    const bool isNew = !item;
    if (isNew) {
        item = new UserListItem(rosterItem.jid());
        d->userList.append(item);
    }
    item->setName(rosterItem.name());
    item->setGroups(rosterItem.groups());
    item->setSubscription(rosterItem.subscription());
    item->setAsk(rosterItem.ask());
    item->setInList(true);

    if (!d->contactFor(*item)) {
        auto *contact = new KivContact(*item, this);
        d->contacts.append(contact);
        emit addedContact(contact);
    }
    notifyContactUpdate(*item);
}

void KivAccount::client_rosterItemRemoved(const XMPP::RosterItem &rosterItem)
{
    UserListItem *item = find(rosterItem.jid());
    if (!item)
        return;
    if (KivContact *contact = d->contactFor(*item)) {
        d->contacts.removeOne(contact);
        emit removedContact(contact);
        delete contact;
    }
    const XMPP::Jid jid = item->jid();
    d->userList.removeOne(item);
    delete item;
    emit removeContact(jid);
}

void KivAccount::client_debugText(const QString &) { }

#include "kivaccount.moc"
