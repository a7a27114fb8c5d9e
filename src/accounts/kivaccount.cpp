#include "kivaccount.h"

#include "accountprompts.h"
#include "advancedconnector.h"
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
#include "qcatlshandler.h"
#include "rosteritem.h"
#include "task.h"
#include "windowhelpers.h"

#include <QtCore/QDir>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCrypto>
#include <QtNetwork/QHostInfo>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QMessageBox>

namespace {

const int attemptTimeoutMs = 300000;

class DialogPrompts : public AccountPrompts {
public:
    bool askPassword(KivAccount *account, QString *password, bool *) override
    {
        bool ok = false;
        const QString text = QInputDialog::getText(nullptr, KivAccount::tr("Wrong Account Password"),
            KivAccount::tr("Please enter your password for %1:").arg(account->jid().full()), QLineEdit::Password,
            QString(), &ok);
        *password = text;
        return ok && !text.isEmpty();
    }

    bool acceptCertificate(KivAccount *, const QString &title, const QString &problem) override
    {
        return QMessageBox::warning(
                   nullptr, title, problem, QMessageBox::Ignore | QMessageBox::Cancel, QMessageBox::Cancel)
            == QMessageBox::Ignore;
    }
};

class TimerClock : public ReconnectClock {
public:
    void schedule(int delayMs, QObject *context, std::function<void()> action) override
    {
        QTimer::singleShot(delayMs, context, std::move(action));
    }
};

QCA::CertificateCollection caCertificates()
{
    QCA::CertificateCollection collection;
    for (const QString &dirPath : ProgramInfo::certDirs()) {
        const QDir dir(dirPath);
        for (const QString &name : dir.entryList({ QStringLiteral("*.pem"), QStringLiteral("*.crt") }, QDir::Files)) {
            const QCA::Certificate cert = QCA::Certificate::fromPEMFile(dir.filePath(name));
            if (!cert.isNull())
                collection.addCertificate(cert);
        }
    }
    return collection;
}

QString localHostName()
{
    const QString host = QHostInfo::localHostName();
    const int dot = host.indexOf(QLatin1Char('.'));
    return dot < 0 ? host : host.left(dot);
}

} // namespace

class KivAccount::Private : public Alertable {
    Q_OBJECT

public:
    explicit Private(KivAccount *account)
        : Alertable(account)
        , account(account)
    {
        onlineCountTimer.setSingleShot(true);
        onlineCountTimer.setInterval(500);
        attemptTimer.setSingleShot(true);
        attemptTimer.setInterval(attemptTimeoutMs);
        connect(&attemptTimer, &QTimer::timeout, this, &Private::attemptTimedOut);
        disconnectTimer.setSingleShot(true);
        disconnectTimer.setInterval(1000);
        connect(&disconnectTimer, &QTimer::timeout, account, [this] {
            client->close(true);
            disconnectTimer.stop();
            dropStream();
            disconnecting = false;
            loggedIn = false;
            emit this->account->updatedActivity();
            emit this->account->disconnected();
        });
    }

    void dropStream()
    {
        delete stream.data();
        delete tls.data();
        delete connector.data();
    }

    QString resource() const { return settings.automaticResource ? localHostName() : settings.resource; }

    void updateAlert() { }

    void resetConnectionError()
    {
        lastError.clear();
        lastErrorCode = -1;
        emit account->connectionError(QString());
    }

    void abortAttempt()
    {
        client->close();
        dropStream();
        active = false;
        loginStatus = XMPP::Status(XMPP::Status::Offline, QString());
        emit account->updatedActivity();
        emit account->disconnected();
    }

    void showMessage(QMessageBox::Icon icon, const QString &title, const QString &text)
    {
        if (controller)
            controller->alertManager()->showMessageBox(50, icon, messagePrefix() + title, text);
    }

    AccountPrompts *promptsToUse()
    {
        if (prompts)
            return prompts;
        static DialogPrompts dialogs;
        return &dialogs;
    }

    ReconnectClock *clockToUse()
    {
        if (clock)
            return clock;
        static TimerClock timers;
        return &timers;
    }

    // The text of an error and whether to reconnect, ask for the password or tell the
    // user; see the account's error table.
    void errorInfo(int code, QString *text, bool *reconnect, bool *badPassword, bool *showMessage) const
    {
        *reconnect = true;
        *badPassword = false;
        *showMessage = true;
        const int cond = stream ? stream->errorCondition() : -1;
        switch (code) {
        case -1:
            *text = KivAccount::tr("Disconnected");
            break;
        case -10:
            *text = QString();
            break;
        case 0:
            *text = KivAccount::tr("XML Parsing Error");
            break;
        case 1:
            *text = KivAccount::tr("XMPP Protocol Error");
            break;
        case XMPP::ClientStream::StreamConditionError: {
            static const char *const texts[] = { "Generic stream error", "Conflict (remote login replacing this one)",
                "Timed out from inactivity", "Internal server error", "Invalid From", "Invalid XML", "Policy violation",
                "Server out of resources", "Server is shutting down", "Stream reset (security implications)" };
            QString detail;
            if (!stream) {
                detail = KivAccount::tr(texts[0]);
                *reconnect = false;
            } else if (cond >= 0 && cond <= 9) {
                detail = KivAccount::tr(texts[cond]);
            }
            if (cond == XMPP::ClientStream::StreamConflict || cond == XMPP::ClientStream::StreamPolicyViolation
                || cond == XMPP::ClientStream::StreamResourceConstraint)
                *reconnect = false;
            *text = KivAccount::tr("XMPP Stream Error: %1").arg(detail);
            break;
        }
        case XMPP::ClientStream::ConnectionError: {
            static const char *const texts[]
                = { "Unable to connect to server", "Host not found", "Error connecting to proxy",
                      "Error during proxy negotiation", "Proxy authentication failed", "Socket/stream error" };
            const int connectorError = connector ? connector->errorCode() : 5;
            const QString detail
                = connectorError >= 0 && connectorError <= 5 ? KivAccount::tr(texts[connectorError]) : QString();
            *reconnect = connectorError != 4;
            *text = KivAccount::tr("Connection Error: %1").arg(detail);
            break;
        }
        case XMPP::ClientStream::NegotiationError: {
            static const char *const texts[]
                = { "Host no longer hosted", "Host unknown", "A required remote connection failed",
                      "See other host: %1", "Server does not support proper XMPP version" };
            const int c = stream ? cond : 0;
            QString detail;
            if (c == XMPP::ClientStream::NegotiationSeeOtherHost)
                detail = KivAccount::tr(texts[c]).arg(stream->errorText());
            else if (c >= 0 && c <= 4)
                detail = KivAccount::tr(texts[c]);
            *reconnect = c == XMPP::ClientStream::NegotiationRemoteConnectionFailed;
            *text = KivAccount::tr("Stream Negotiation Error: %1").arg(detail);
            break;
        }
        case XMPP::ClientStream::TlsError:
            *reconnect = false;
            if (!stream || cond == XMPP::ClientStream::TlsStartRefused)
                *text = KivAccount::tr("Server rejected STARTTLS");
            else if (cond == XMPP::ClientStream::TlsFailed)
                *text = handler && handler->tlsError() == 4 ? KivAccount::tr("TLS handshake error")
                                                            : KivAccount::tr("Broken security layer (TLS)");
            break;
        case XMPP::ClientStream::AuthError: {
            static const char *const texts[] = { "Unable to login", "Authentication aborted", "Account disabled",
                "Credentials expired", "Encryption required for chosen SASL mechanism", "Invalid account information",
                "Invalid SASL mechanism", "Malformed request", "SASL mechanism too weak for this account",
                "Wrong Password", "Temporary auth failure",
                "No appropriate mechanism available for given security settings (e.g. SASL library too weak, or "
                "plaintext authentication not enabled)",
                "Authentication failed" };
            *reconnect = false;
            QString detail;
            if (cond >= 0 && cond <= 12)
                detail = KivAccount::tr(texts[cond]);
            if (cond == XMPP::ClientStream::AuthNoMechanism && stream)
                detail += QLatin1Char('\n') + stream->errorText();
            *showMessage = cond != XMPP::ClientStream::AuthAborted;
            *badPassword = cond == XMPP::ClientStream::AuthNotAuthorized;
            *text = KivAccount::tr("Authentication error: %1").arg(detail);
            break;
        }
        case XMPP::ClientStream::SecurityLayerError:
            *reconnect = false;
            *text = KivAccount::tr("Broken security layer (SASL)");
            break;
        case XMPP::ClientStream::BindError:
            *reconnect = cond != XMPP::ClientStream::BindResourceConflict;
            *text = cond == XMPP::ClientStream::BindResourceConflict
                ? KivAccount::tr("XMPP Stream Error: %1")
                      .arg(KivAccount::tr("Conflict (remote login replacing this one)"))
                : KivAccount::tr("Resource binding failed");
            break;
        default:
            *text = KivAccount::tr("Unknown error");
            break;
        }
    }

    void startReconnect()
    {
        reconnectAttempt = qBound(0, reconnectAttempt + 1, 8);
        attemptTimer.stop();
        reconnectPending = true;
        const int delay = KivAccount::reconnectDelay(reconnectAttempt);
        const int generation = ++reconnectGeneration;
        clockToUse()->schedule(delay, this, [this, generation] {
            if (generation == reconnectGeneration)
                account->reconnect();
        });
        updateAlert();
    }

    void stopReconnect()
    {
        reconnectAttempt = -1;
        reconnectPending = false;
        ++reconnectGeneration;
        attemptTimer.stop();
    }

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

    void logout(const XMPP::Status &status) { account->logout(false, status); }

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

    void cs_connected() { }

    void cs_securityLayerActivated(int layer)
    {
        if (layer == XMPP::ClientStream::LayerTls || (stream && stream->saslSSF() >= 2))
            securityLayerActive = true;
        updateAlert();
    }

    void tls_handshaken()
    {
        const QString title = messagePrefix() + KivAccount::tr("Server Authentication");
        bool accepted = false;
        const QCA::CertificateChain chain = tls ? tls->peerCertificateChain() : QCA::CertificateChain();
        const QCA::TLS::IdentityResult identity = tls ? tls->peerIdentityResult() : QCA::TLS::NoCertificate;
        const bool overridden = !chain.isEmpty() && !settings.tlsOverrideCertificate.isEmpty()
            && chain.first().toDER() == settings.tlsOverrideCertificate;
        if (tls && handler && (overridden || (identity == QCA::TLS::Valid && handler->certMatchesHostname()))) {
            accepted = true;
        } else if (tls && handler) {
            QString problem;
            if (identity == QCA::TLS::NoCertificate)
                problem = KivAccount::tr("The server did not present a certificate.");
            else if (identity == QCA::TLS::InvalidCertificate)
                problem = KivAccount::tr("The server's certificate is not trusted.");
            else
                problem
                    = KivAccount::tr("The server's certificate does not match the domain %1.").arg(sessionJid.domain());
            accepted = promptsToUse()->acceptCertificate(account, title, problem);
        }
        if (accepted && handler)
            handler->continueAfterHandshake();
        else if (!handler || !accepted)
            account->logout(false, KivAccount::statusAfterLogout());
    }

    void cs_needAuthParams(bool user, bool pass, bool realm)
    {
        const bool custom = settings.customAuth;
        if (user)
            stream->setUsername(custom && !settings.authId.isEmpty() ? settings.authId : sessionJid.node());
        if (realm)
            stream->setRealm(custom && !settings.realm.isEmpty() ? settings.realm : sessionJid.domain());
        if (custom)
            stream->setAuthzid(sessionJid.bare());
        if (!pass) {
            stream->continueAfterParams();
            return;
        }
        if (!settings.password.isEmpty()) {
            stream->setPassword(settings.password);
            stream->continueAfterParams();
            return;
        }
        passwordRequest = ++passwordGeneration;
        passwordStore->read(sessionJid.bare());
    }

    void passwordAnswered(const QString &password, bool found, const QString &failure)
    {
        passwordRequest = 0;
        if (!found) {
            if (!failure.isEmpty())
                showMessage(QMessageBox::Warning, KivAccount::tr("Keychain failure"),
                    KivAccount::tr("The password of %1 could not be read from the system keychain (%2).")
                        .arg(sessionJid.bare(), failure));
            QString typed;
            bool keep = settings.keepPassword;
            if (!promptsToUse()->askPassword(account, &typed, &keep)) {
                if (stream)
                    stream->abortAuthentication();
                return;
            }
            settings.password = typed;
            settings.keepPassword = keep;
            account->savePassword();
        } else {
            settings.password = password;
        }
        if (!stream) {
            account->login();
            return;
        }
        stream->setPassword(settings.password);
        stream->continueAfterParams();
    }

    void cs_authenticated()
    {
        if (!connector || !stream) {
            cs_error(-10);
            return;
        }
        if (settings.storeSaltedPassword) {
            const QString salted = stream->scramStoredSaltedHash();
            if (!salted.isEmpty() && salted != settings.saltedPassword) {
                settings.saltedPassword = salted;
                account->savePassword();
            }
        }
        if (!stream->jid().isEmpty())
            sessionJid = stream->jid().withResource(QString());
        const QString boundResource = stream->jid().resource().isEmpty() ? resource() : stream->jid().resource();
        client->start(sessionJid.domain(), sessionJid.node(), settings.password, boundResource);
        sessionStarted();
    }

    void sessionStarted()
    {
        for (UserListItem *item : std::as_const(userList)) {
            if (item->inList())
                staleItems.insert(item->jid().bare());
        }
        client->rosterRequest();
    }

    void client_rosterRequestFinished(bool success, int, const QString &)
    {
        if (success) {
            stopReconnect();
            rosterReceived = true;
            const QSet<QString> stale = staleItems;
            staleItems.clear();
            for (const QString &bare : stale) {
                if (UserListItem *item = account->find(XMPP::Jid(bare)))
                    account->client_rosterItemRemoved(*item);
            }
            account->commitStatus(loginStatus, loginWithPriority);
        }
        emit account->rosterRequestFinished();
    }

    void cs_warning(int warning)
    {
        if (warning == XMPP::ClientStream::WarningResuming)
            return;
        if (!stream) {
            abortAttempt();
            return;
        }
        if (warning == XMPP::ClientStream::WarningNoTls && settings.ssl == UserAccount::SslYes) {
            abortAttempt();
            showMessage(QMessageBox::Critical, KivAccount::tr("Server Error"),
                KivAccount::tr("The server does not support TLS encryption."));
            return;
        }
        stream->continueAfterWarning();
    }

    void cs_connectionClosed() { cs_error(-1); }

    void cs_error(int code)
    {
        QString text;
        bool reconnectAllowed = false;
        bool badPassword = false;
        bool show = false;
        errorInfo(code, &text, &reconnectAllowed, &badPassword, &show);
        if (code != -10) {
            lastError = text;
            lastErrorCode = code;
            emit account->connectionError(text);
        } else {
            resetConnectionError();
        }
        client->close();
        dropStream();
        securityLayerActive = false;
        const bool wasLoggedIn = loggedIn;
        loggedIn = false;
        if (wasLoggedIn)
            setAllContactsOffline();

        if (settings.reconnect && reconnectAllowed && !badPassword) {
            disconnecting = false;
            startReconnect();
            return;
        }
        // An error that retrying cannot mend ends the schedule.
        stopReconnect();
        active = false;
        if (badPassword) {
            QString typed;
            bool keep = settings.keepPassword;
            if (promptsToUse()->askPassword(account, &typed, &keep)) {
                settings.password = typed;
                settings.keepPassword = keep;
                account->savePassword();
                disconnecting = false;
                account->login();
                return;
            }
            show = false;
        }
        loginStatus = XMPP::Status(XMPP::Status::Offline, QString());
        updateAlert();
        emit account->updatedActivity();
        emit account->disconnected();
        disconnecting = false;
        if (show)
            showMessage(QMessageBox::Critical, KivAccount::tr("Server Error"),
                KivAccount::tr("There was an error communicating with the server.\nDetails: %1").arg(text));
    }

    void attemptTimedOut()
    {
        active = true;
        cs_error(-10);
    }

    void client_resourceAvailable(const XMPP::Jid &jid, const XMPP::Resource &resource)
    {
        for (UserListItem *item : account->findRelevant(jid)) {
            XMPP::ResourceList &resources = item->userResourceList();
            auto it = resources.find(resource.name());
            if (it == resources.end())
                resources.append(resource);
            else
                *it = resource;
            account->notifyContactUpdate(*item, resource.name(), true);
        }
    }

    void client_resourceUnavailable(const XMPP::Jid &jid, const XMPP::Resource &resource)
    {
        for (UserListItem *item : account->findRelevant(jid)) {
            XMPP::ResourceList &resources = item->userResourceList();
            auto it = resources.find(resource.name());
            if (it == resources.end())
                continue;
            resources.erase(it);
            account->notifyContactUpdate(*item, resource.name(), true);
        }
    }

    // The contact took back our subscription: none of its presences reach us any more.
    void client_subscription(const XMPP::Jid &jid, const QString &type, const QString &)
    {
        if (type != QLatin1String("unsubscribed"))
            return;
        for (UserListItem *item : account->findRelevant(jid)) {
            if (item->userResourceList().isEmpty())
                continue;
            item->userResourceList().clear();
            account->notifyContactUpdate(*item, QString(), true);
        }
    }

    void setAllContactsOffline()
    {
        for (UserListItem *item : std::as_const(userList)) {
            if (item->userResourceList().isEmpty())
                continue;
            item->userResourceList().clear();
            account->notifyContactUpdate(*item);
        }
    }

public:
    KivAccount *account;
    QPointer<XMPP::AdvancedConnector> connector;
    QPointer<QCA::TLS> tls;
    QPointer<XMPP::QCATLSHandler> handler;
    AccountPrompts *prompts = nullptr;
    ReconnectClock *clock = nullptr;
    QTimer attemptTimer;
    QString lastError;
    int lastErrorCode = -1;
    int reconnectAttempt = -1;
    int reconnectGeneration = 0;
    int passwordRequest = 0;
    int pingIntervalMs = -1;
    int pingTimeoutMs = -1;
    int passwordGeneration = 0;
    bool loginWithPriority = false;
    bool securityLayerActive = false;
    QSet<QString> staleItems;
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
    connect(d->passwordStore, &PasswordStore::failed, this, [this](const QString &key, const QString &message) {
        qWarning("Could not keep the password for %s: %s", qPrintable(key), qPrintable(message));
        if (d->passwordRequest && key == d->sessionJid.bare())
            d->passwordAnswered(QString(), false, message);
    });
    connect(d->passwordStore, &PasswordStore::passwordRead, this, [this](const QString &key, const QString &password) {
        if (d->passwordRequest && key == d->sessionJid.bare())
            d->passwordAnswered(password, !password.isEmpty(), QString());
    });
    connect(d->passwordStore, &PasswordStore::notFound, this, [this](const QString &key) {
        if (d->passwordRequest && key == d->sessionJid.bare())
            d->passwordAnswered(QString(), false, QString());
    });
    connect(d->client, &XMPP::Client::rosterRequestFinished, d, &Private::client_rosterRequestFinished);
    connect(d->client, &XMPP::Client::resourceAvailable, d, &Private::client_resourceAvailable);
    connect(d->client, &XMPP::Client::resourceUnavailable, d, &Private::client_resourceUnavailable);
    connect(d->client, &XMPP::Client::subscription, d, &Private::client_subscription);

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
    logout(true, statusAfterLogout());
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

void KivAccount::setPrompts(AccountPrompts *prompts)
{
    d->prompts = prompts;
}

void KivAccount::setReconnectClock(ReconnectClock *clock)
{
    d->clock = clock;
}

void KivAccount::setLivenessCheck(int intervalMs, int timeoutMs)
{
    d->pingIntervalMs = intervalMs;
    d->pingTimeoutMs = timeoutMs;
}

void KivAccount::login()
{
    if (d->active && !d->reconnectPending)
        return;
    const UserAccount &s = d->settings;
    const bool tlsSupported = QCA::isSupported("tls");
    if ((s.ssl == UserAccount::SslYes || s.ssl == UserAccount::SslLegacy) && !tlsSupported) {
        d->showMessage(QMessageBox::Information, tr("Encryption Error"),
            tr("Cannot connect: Encryption is enabled but no QCA2 SSL/TLS plugin is available."));
        return;
    }

    d->sessionJid = d->configuredJid;
    d->active = true;
    d->loggedIn = false;
    d->disconnecting = false;
    d->notifyOnlineAllowed = false;
    d->rosterReceived = false;
    d->updateAlert();
    emit updatedActivity();

    d->dropStream();
    d->connector = new XMPP::AdvancedConnector;
    d->connector->setTlsSrvAllowed(s.ssl == UserAccount::SslYes || s.ssl == UserAccount::SslAuto);
    if (s.useHost) {
        d->connector->setManualHost(s.host.isEmpty() ? d->sessionJid.domain() : s.host, s.port);
        d->connector->setLegacySsl(s.ssl == UserAccount::SslLegacy);
    }
    if (s.ssl != UserAccount::SslNo && tlsSupported) {
        d->tls = new QCA::TLS;
        d->tls->setTrustedCertificates(caCertificates());
        d->handler = new XMPP::QCATLSHandler(d->tls);
        d->handler->enableXmppCertificateCheck(true);
        connect(d->handler, &XMPP::QCATLSHandler::tlsHandshaken, d, &Private::tls_handshaken);
    }

    auto *stream = new XMPP::ClientStream(d->connector, d->handler);
    d->stream = stream;
    stream->setRequireMutualAuth(s.requireMutualAuth);
    stream->setSSFRange(s.securityLevel, 256);
    stream->setAllowPlain(s.allowPlain);
    stream->setCompressionEnabled(s.compress);
    QString lang = QLocale().name().replace(QLatin1Char('_'), QLatin1Char('-'));
    const int at = lang.indexOf(QLatin1Char('@'));
    if (at > 0)
        lang.truncate(at);
    stream->setLang(lang);
    stream->setKeepAliveInterval(s.keepAlive ? 55000 : 0);
    stream->setStreamManagementEnabled(s.enableSm);
    if (d->pingIntervalMs >= 0) {
        stream->setPingInterval(d->pingIntervalMs);
        stream->setPingTimeout(d->pingTimeoutMs);
    }

    connect(stream, &XMPP::ClientStream::connected, d, &Private::cs_connected);
    connect(stream, &XMPP::ClientStream::securityLayerActivated, d, &Private::cs_securityLayerActivated);
    connect(stream, &XMPP::ClientStream::needAuthParams, d, &Private::cs_needAuthParams);
    connect(stream, &XMPP::ClientStream::authenticated, d, &Private::cs_authenticated);
    connect(stream, &XMPP::ClientStream::warning, d, &Private::cs_warning);
    connect(stream, &XMPP::ClientStream::connectionClosed, d, &Private::cs_connectionClosed, Qt::QueuedConnection);
    connect(stream, &XMPP::ClientStream::error, d, &Private::cs_error, Qt::QueuedConnection);

    d->client->connectToServer(stream, d->sessionJid.withResource(d->resource()), true);
}

void KivAccount::logout(bool fast, const XMPP::Status &status)
{
    if (!d->active)
        return;
    d->resetConnectionError();
    d->stopReconnect();
    if (d->loggedIn) {
        d->client->setPresence(status);
    }
    d->active = false;
    d->loginStatus = status;
    d->disconnecting = true;
    if (fast || !d->client->isActive()) {
        d->client->close(true);
        d->dropStream();
        d->disconnecting = false;
        d->loggedIn = false;
        d->setAllContactsOffline();
        d->updateAlert();
        emit updatedActivity();
        emit disconnected();
        return;
    }
    d->client->close();
    d->disconnectTimer.start();
}

bool KivAccount::dj_sendMessage(const XMPP::Message &message, bool log)
{
    Q_UNUSED(log)
    if (!isConnected())
        return false;
    client()->sendMessage(message);
    return true;
}

void KivAccount::fastLogout()
{
    logout(true, statusAfterLogout());
}

void KivAccount::setStatus(const XMPP::Status &status, bool withPriority)
{
    if (!status.isAvailable()) {
        logout(false, status);
        return;
    }
    d->loginStatus = status;
    d->loginWithPriority = withPriority;
    if (!d->active || !isConnected()) {
        login();
        return;
    }
    if (d->rosterReceived)
        commitStatus(status, withPriority);
}

void KivAccount::commitStatus(const XMPP::Status &status, bool withPriority)
{
    XMPP::Status copy = status;
    if (!withPriority)
        copy.setPriority(d->settings.defaultPriority(status));
    d->loginStatus = copy;
    d->client->setPresence(copy);
    if (d->loggedIn) {
        d->updateAlert();
        return;
    }
    d->loggedIn = true;
    d->updateAlert();
    d->resetConnectionError();
    emit updatedActivity();
}

QString KivAccount::lastConnectionError() const
{
    return d->lastError;
}

int KivAccount::reconnectAttempt() const
{
    return d->reconnectAttempt;
}

bool KivAccount::reconnectPending() const
{
    return d->reconnectPending;
}

int KivAccount::reconnectDelay(int attempt)
{
    return attempt >= 8 ? 120000 : 15000;
}

void KivAccount::reconnect()
{
    if (!d->reconnectPending || isConnected())
        return;
    emit reconnecting();
    d->active = false;
    d->reconnectPending = false;
    d->attemptTimer.start();
    login();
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
    d->eventQueue->clear(jid);
    d->userList.removeOne(item);
    delete item;
    emit removeContact(jid);
}

void KivAccount::client_debugText(const QString &) { }

#include "kivaccount.moc"
