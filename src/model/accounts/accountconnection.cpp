/*
 * Drives an account's connection from login to logout: it builds the connector, TLS handler and
 * stream, answers the stream's questions about certificates and credentials, then starts the
 * session and fetches the roster. login() leads to openStream(), and from there the stream's
 * signals carry the work on. Failures meet in error(), which schedules a retry, asks for a new
 * password or ends the attempt. The shared flags active, loggedIn and disconnecting tell a late
 * signal whether it belongs to a logout or a live attempt. Prompts answer later, so their
 * callbacks first check that the question still stands.
 */
#include "accountconnection.h"

#include "accountkeychain.h"
#include "accountmessages.h"
#include "accountowncard.h"
#include "accountpluginhooks.h"
#include "accountprompts.h"
#include "accountroster.h"
#include "accountstate.h"
#include "advancedconnector.h"
#include "bsocket.h"
#include "callsfront.h"
#include "client.h"
#include "clientstream.h"
#include "closingconnection.h"
#include "connectionerror.h"
#include "connectionproxy.h"
#include "contactpresence.h"
#include "iconsetfactory.h"
#include "jidfilename.h"
#include "jt_session.h"
#include "kivoptions.h"
#include "programdirs.h"
#include "proxymanager.h"
#include "qcatlshandler.h"
#include "resumptionfile.h"
#include "servercertificates.h"
#include "task.h"
#include "transfers.h"
#include "undeliveredmessages.h"

#include <QtCore/QDir>
#include <QtNetwork/QHostInfo>

#include <QtCrypto>

namespace {

// Five minutes. reconnect() and sessionReplaced() start this limit; a direct login() does not.
const int attemptTimeoutMs = 300000;

} // namespace

AccountConnection::AccountConnection(KivAccount *owner, AccountState &state, AccountKeychain &keychain,
    AccountRoster &roster, ContactPresence &presence, AccountOwnCard &ownCard, UndeliveredMessages &undelivered,
    QObject *parent)
    : Alertable(parent)
    , owner(owner)
    , state(state)
    , keychain(keychain)
    , roster(roster)
    , presence(presence)
    , ownCard(ownCard)
    , undelivered(undelivered)
    , programProxies(state.proxyManager())
{
    attemptTimer.setSingleShot(true);
    attemptTimer.setInterval(attemptTimeoutMs);
    connect(&attemptTimer, &QTimer::timeout, this, &AccountConnection::attemptTimedOut);
    disconnectTimer.setSingleShot(true);
    disconnectTimer.setInterval(1000);
    connect(&disconnectTimer, &QTimer::timeout, this, [this] {
        // The timer serves two waits, told apart by closeAsked: the first expiry closes the stream
        // and may start a second wait, and the second ends the logout whether or not the server
        // has answered.
        if (!closeAsked && closeStream())
            return;
        finishLogout();
    });
    connect(&reconnectSchedule, &ReconnectSchedule::due, this, &AccountConnection::reconnect);
    connect(&keychain, &AccountKeychain::turnPasswordRead, this, &AccountConnection::applyIceSettings);
    connect(&keychain, &AccountKeychain::credentialsRead, this, [this](bool complete) {
        if (complete)
            supplyPassword();
        else
            askForMissingPassword();
    });
}

AccountConnection::~AccountConnection() = default;

XMPP::Status AccountConnection::statusAfterLogout()
{
    return XMPP::Status(XMPP::Status::Offline, tr("Logged out"), 0);
}

// Keeps what precedes the first dot: "desk.lan" gives "desk", while a name without a dot is
// returned whole.
QString AccountConnection::localHostName()
{
    const QString host = QHostInfo::localHostName();
    const int dot = host.indexOf(QLatin1Char('.'));
    return dot < 0 ? host : host.left(dot);
}

void AccountConnection::setTransfers(Transfers *built)
{
    transfers = built;
}

// Has no effect until setTransfers() has supplied an object. It runs at login and again when the
// TURN password or the proxy passwords arrive, since each can change the settings passed on.
void AccountConnection::applyIceSettings()
{
    if (transfers)
        transfers->applyIceSettings(state.settings, proxyForConnection(state.settings, state.configuredJid, proxies()));
}

bool AccountConnection::isConnected() const
{
    return stream && stream->isActive();
}

void AccountConnection::login()
{
    // error() leaves the account active while a retry is waiting, so a pending schedule must not
    // block a login; otherwise active means an attempt or session already exists.
    if (state.active && !reconnectSchedule.isPending())
        return;
    const UserAccount &s = state.settings;
    const bool tlsSupported = QCA::isSupported("tls");
    // Refused before any state changes. With SslAuto the login goes on, and openStream() then
    // works without a TLS handler.
    if ((s.ssl == UserAccount::SslYes || s.ssl == UserAccount::SslLegacy) && !tlsSupported) {
        state.showMessage(AccountMessageKind::Critical, tr("Encryption Error"),
            tr("Cannot connect: Encryption is enabled but no QCA2 SSL/TLS plugin is available."));
        return;
    }

    if (AccountPluginHooks *hooks = state.hooks())
        hooks->beforeLogin(owner);
    // A question of an earlier attempt that is still open answers nobody.
    ++passwordQuestion;
    // authenticated() may replace the session JID with the one the server assigned, so each login
    // starts again from the configured one.
    state.sessionJid = state.configuredJid;
    emit loggingIn();
    applyIceSettings();
    keychain.readTurnPassword();
    state.active = true;
    state.loggedIn = false;
    state.disconnecting = false;
    presence.holdNotifications();
    state.rosterReceived = false;
    // Must follow the flags above: active without loggedIn is what it shows as connecting.
    updateAlert();
    emit updatedActivity();

    // When the proxy passwords are still being read, the passwordsSettled handler opens the stream
    // instead.
    if (!awaitProxyPassword())
        openStream();
}

// Returns true if the login has to wait for the keychain, in which case the stream is opened from
// the handler connected here.
bool AccountConnection::awaitProxyPassword()
{
    // A wait left by an earlier login would otherwise open a second stream when the passwords
    // settle.
    disconnect(proxyPasswordWait);
    ProxyManager *programProfiles = state.proxyManager();
    // Only the program's own profiles come from the keychain.
    if (proxyLookup || !programProfiles || state.settings.proxyId.isEmpty()
        || programProfiles->pendingPasswordJobs() == 0)
        return false;
    proxyPasswordWait = connect(programProfiles, &ProxyManager::passwordsSettled, this, [this] {
        disconnect(proxyPasswordWait);
        // A logout during the wait has cleared active, and the stream must then stay unopened.
        if (!state.active)
            return;
        // The relay goes through the same proxy.
        applyIceSettings();
        openStream();
    });
    return true;
}

void AccountConnection::openStream()
{
    const UserAccount &s = state.settings;
    const bool tlsSupported = QCA::isSupported("tls");
    // The previous connection has to be released before its pointers are overwritten below.
    dropStream();
    connector = new XMPP::AdvancedConnector;
    connector->setProxy(proxyForConnection(s, state.sessionJid, proxies()));
    connector->setTlsSrvAllowed(s.ssl == UserAccount::SslYes || s.ssl == UserAccount::SslAuto);
    // An empty host still counts as a manual one: the JID's domain is used with the configured
    // port. Legacy SSL is applied only in this branch.
    if (s.useHost) {
        connector->setManualHost(s.host.isEmpty() ? state.sessionJid.domain() : s.host, s.port);
        connector->setLegacySsl(s.ssl == UserAccount::SslLegacy);
    }
    if (s.ssl != UserAccount::SslNo && tlsSupported) {
        tls = new QCA::TLS;
        tls->setTrustedCertificates(loadCaCertificates(ProgramInfo::certDirs()));
        handler = new XMPP::QCATLSHandler(tls);
        handler->enableXmppCertificateCheck(true);
        connect(handler, &XMPP::QCATLSHandler::tlsHandshaken, this, &AccountConnection::tlsHandshaken);
    }

    auto *newStream = new XMPP::ClientStream(connector, handler);
    stream = newStream;
    newStream->setRequireMutualAuth(s.requireMutualAuth);
    newStream->setSSFRange(s.securityLevel, 256);
    newStream->setAllowPlain(s.allowPlain);
    newStream->setCompressionEnabled(s.compress);
    newStream->setLang(ConnectionError::preferredLanguage());
    // Milliseconds, so one keep-alive every 55 seconds; 0 turns it off. setKeepAlive() repeats
    // these values for a running stream, and the two must agree.
    newStream->setKeepAliveInterval(s.keepAlive ? 55000 : 0);
    newStream->setStreamManagementEnabled(s.enableSm);
    // The session an earlier run of the program left, killed say, is taken up where it stopped.
    if (s.enableSm)
        newStream->setResumption(resumptionFile().load());
    // A negative interval leaves the stream's own ping settings untouched.
    if (pingIntervalMs >= 0) {
        newStream->setPingInterval(pingIntervalMs);
        newStream->setPingTimeout(pingTimeoutMs);
    }

    connect(newStream, &XMPP::ClientStream::connected, this, &AccountConnection::streamConnected);
    connect(newStream, &XMPP::ClientStream::securityLayerActivated, this, &AccountConnection::securityLayerActivated);
    connect(newStream, &XMPP::ClientStream::needAuthParams, this, &AccountConnection::needAuthParams);
    connect(newStream, &XMPP::ClientStream::authenticated, this, &AccountConnection::authenticated);
    connect(newStream, &XMPP::ClientStream::warning, this, &AccountConnection::warning);
    // Queued, as are error and delayedCloseFinished: their slots can reach dropStream(), which may
    // delete the stream, and that must not happen while the stream is still emitting the signal.
    connect(newStream, &XMPP::ClientStream::connectionClosed, this, &AccountConnection::connectionClosed,
        Qt::QueuedConnection);
    connect(newStream, &XMPP::ClientStream::error, this, &AccountConnection::error, Qt::QueuedConnection);
    connect(newStream, &XMPP::ClientStream::delayedCloseFinished, this, &AccountConnection::closeFinished,
        Qt::QueuedConnection);
    connect(newStream, &XMPP::ClientStream::resumptionChanged, this, &AccountConnection::keepResumption);
    connect(newStream, &XMPP::ClientStream::stanzasNotSent, &undelivered, &UndeliveredMessages::takeNotSent);
    connect(newStream, &XMPP::ClientStream::stanzasSentAgain, &undelivered, &UndeliveredMessages::takeSentAgain);

    state.client->connectToServer(newStream, state.sessionJid.withResource(resource()), true);
}

// Ends the session in stages: room leaves and the final presence are sent, the account turns
// offline at once, and the connection closes later from disconnectTimer. Without an established
// session there is nothing to send, so it closes immediately.
void AccountConnection::logout(bool fast, const XMPP::Status &status)
{
    // An account waiting for a retry is still active, so a logout gets past this check and ends
    // the schedule.
    if (!state.active)
        return;
    if (AccountPluginHooks *hooks = state.hooks())
        hooks->loggingOut(owner);
    resetConnectionError();
    stopReconnect();
    bool presenceSent = false;
    XMPP::Client *client = state.client;
    if (state.loggedIn) {
        // A fast logout ends the managed session for good: nothing is resumed or resent.
        if (fast)
            client->clearSendQueue();
        // Emitted before rooms are left and the presence changes, while receivers can still send
        // through the session.
        emit finalPresenceDue();
        client->groupChatLeaveAll(
            KivOptions::instance()->getOption(QStringLiteral("options.muc.leave-status-message")).toString());
        client->setPresence(status);
        presenceSent = true;
    } else {
        client->clearSendQueue();
    }
    // Together with active being cleared below, this is how connectionClosed(), closeFinished()
    // and error() recognise a logout under way.
    state.disconnecting = true;
    // A fast logout ends the program or the account: telling of every contact going offline
    // then would only raise events nobody reads.
    if (fast)
        emit fastLoggingOut();
    else
        presence.setAllContactsOffline();
    state.active = false;
    state.loginStatus = XMPP::Status(XMPP::Status::Offline, QString());
    updateAlert();
    emit updatedActivity();
    // The final presence gets a moment to leave before the connection closes.
    if (presenceSent) {
        disconnectTimer.start();
        return;
    }
    client->close(fast);
    finishLogout();
}

// Cuts the wait of a pending logout short and finishes it at once. If the stream was already asked
// to close, the request is not repeated.
void AccountConnection::finishPendingLogout()
{
    if (!disconnectTimer.isActive())
        return;
    if (!closeAsked)
        state.client->close(true);
    finishLogout();
}

// Returns true while the stream is still closing, when closeFinished() or the timer will end the
// logout; on false the caller has to call finishLogout() itself.
bool AccountConnection::closeStream()
{
    // Set before closing, so that a closeFinished() or error() that follows is taken as the end of
    // the logout.
    closeAsked = true;
    state.client->close(true);
    if (!stream || !stream->isClosing())
        return false;
    // The logout ends when the server has answered the close, or gave up waiting for it:
    // a program that quits sooner cuts the connection with the close still unsent, and the
    // server keeps the session waiting for a resumption.
    disconnectTimer.start(ClosingConnection::closeTimeoutMs);
    return true;
}

void AccountConnection::finishLogout()
{
    disconnectTimer.stop();
    closeAsked = false;
    // dropStream() saves the resumption data once more, so the file has to be removed after it;
    // the other way round it would be written again.
    dropStream();
    // A logout ends the session for good.
    resumptionFile().remove();
    state.disconnecting = false;
    state.loggedIn = false;
    undelivered.noSessionComing();
    emit disconnected();
}

void AccountConnection::firstPresenceSent()
{
    undelivered.sessionStarted();
}

void AccountConnection::reconnect()
{
    // The schedule may have been stopped, or a connection made, before this call came.
    if (!reconnectSchedule.isPending() || isConnected())
        return;
    emit reconnecting();
    // With the pending mark cleared below, login() would turn away an account that is still
    // active.
    state.active = false;
    reconnectSchedule.clearPending();
    // Limits the attempt; a received roster, a new retry or a logout stops the timer.
    attemptTimer.start();
    login();
}

// The file name is built from the account id rather than the JID, so each account has its own file
// in the active profile's data directory.
ResumptionFile AccountConnection::resumptionFile() const
{
    const QString name
        = QStringLiteral("resumption-") + encodeJid(state.settings.id).toLower() + QStringLiteral(".json");
    return ResumptionFile(QDir(ProgramInfo::activeProfilePath(ProgramInfo::DataDir)).filePath(name),
        state.configuredJid.withResource(resource()).full());
}

// Runs on every resumptionChanged and once more from dropStream(), so the file follows the
// stream's latest state. Without stream management nothing is written.
void AccountConnection::keepResumption()
{
    if (stream && state.settings.enableSm)
        resumptionFile().save(stream->resumption());
}

void AccountConnection::streamConnected()
{
    // Through a proxy the socket is the proxy's, whose local address says nothing here.
    auto *socket = connector ? qobject_cast<BSocket *>(connector->stream()) : nullptr;
    if (socket && state.calls)
        state.calls->setSelfAddress(socket->address());
}

// Lets the connection go in one of two ways: a stream in the middle of closing is handed to
// ClosingConnection with its TLS and connector, any other is deleted here after its unsent stanzas
// have been taken.
void AccountConnection::dropStream()
{
    // Whatever the stream leaves resumable, the next login takes up.
    keepResumption();
    if (stream && stream->isClosing()) {
        // Deleted now, the connection would end before the server has our final count and
        // closing tag: it would keep what it sent us for the next login.
        QObject::disconnect(stream, nullptr, nullptr, nullptr);
        // Late signals of the old connection must not reach this object, which may already be
        // working on the next attempt.
        if (handler)
            handler->disconnect(this);
        if (connector)
            connector->disconnect(this);
        // Whether the server had all we wrote shows only when the close ends.
        const QPointer<UndeliveredMessages> messages(&undelivered);
        // The close can outlast the account, hence the guarded pointer in the callback.
        ClosingConnection::keepUntilClosed(stream, tls, connector, [messages](const QList<XMPP::Stanza> &stanzas) {
            if (messages)
                messages->takeNotSent(stanzas);
        });
        // ClosingConnection holds these objects now; leaving the pointers set would let the next
        // dropStream() delete them during the close.
        stream = nullptr;
        tls = nullptr;
        connector = nullptr;
    } else {
        // Taken before the stream goes: the event loop would bring its report too late,
        // and a session of this process is not taken up by its next stream.
        if (stream)
            undelivered.takeNotSent(stream->takeNotSent());
        // The stream was built on the TLS handler and the connector, so it goes before them.
        delete stream.data();
        delete tls.data();
        delete connector.data();
    }
    setSecurityLayerActive(false);
}

QString AccountConnection::resource() const
{
    return state.settings.automaticResource ? localHostName() : state.settings.resource;
}

void AccountConnection::setKeepAlive(bool on)
{
    if (stream)
        stream->setKeepAliveInterval(on ? 55000 : 0);
}

// Only stores the values: openStream() applies them, so a stream already running keeps its old
// ones.
void AccountConnection::setLivenessCheck(int intervalMs, int timeoutMs)
{
    pingIntervalMs = intervalMs;
    pingTimeoutMs = timeoutMs;
}

void AccountConnection::setSecurityLayerActive(bool active)
{
    if (securityLayer == active)
        return;
    securityLayer = active;
    emit securityLayerChanged(active);
}

// Derives the connecting icon from active and loggedIn, so call it after changing either. The icon
// also stays during the wait between retries, because error() leaves active set then.
void AccountConnection::updateAlert()
{
    const bool connecting = state.active && !state.loggedIn;
    if (connecting == alertShown)
        return;
    alertShown = connecting;
    setAlert(connecting ? IconsetFactory::iconPtr(QStringLiteral("kiv/connect")) : nullptr);
    emit updatedActivity();
}

void AccountConnection::resetConnectionError()
{
    lastErrorText.clear();
    lastErrorCode = -1;
    emit connectionError(QString());
}

// Ends the attempt for good on a warning that cannot be passed over. Unlike error(), it neither
// records an error text nor considers a retry.
void AccountConnection::abortAttempt()
{
    state.client->close();
    dropStream();
    state.active = false;
    // Retrying cannot mend it either: a scheduled attempt ends the schedule here.
    stopReconnect();
    state.loginStatus = XMPP::Status(XMPP::Status::Offline, QString());
    updateAlert();
    emit updatedActivity();
    undelivered.noSessionComing();
    emit disconnected();
}

// Reads its facts from the connector, stream and handler and from loggedIn, so error() has to call
// it before dropping the stream and clearing that flag.
ConnectionError AccountConnection::describeError(int code) const
{
    ConnectionError::Facts facts = ConnectionError::factsOf(code, connector, stream, handler);
    facts.negotiating = !state.loggedIn;
    const UserAccount &settings = state.settings;
    facts.secrets += ConnectionError::secretsOf(settings.password, settings.saltedPassword);
    return ConnectionError::describe(facts);
}

void AccountConnection::startReconnect()
{
    // The failed attempt is over; its limit would otherwise run out during the wait for the next
    // one.
    attemptTimer.stop();
    reconnectSchedule.start();
    updateAlert();
}

void AccountConnection::stopReconnect()
{
    reconnectSchedule.stop();
    attemptTimer.stop();
}

void AccountConnection::securityLayerActivated(int layer)
{
    // A SASL strength of 1 means integrity protection only, so encryption counts from 2 upwards: a
    // layer of 56 sets the flag, one of 1 does not.
    if (layer == XMPP::ClientStream::LayerTls || (stream && stream->saslSSF() >= 2))
        setSecurityLayerActive(true);
    updateAlert();
}

void AccountConnection::tlsHandshaken()
{
    if (!tls || !handler)
        return;
    AccountPrompts *prompts = state.promptsInUse();
    const QPointer<XMPP::QCATLSHandler> asked = handler;
    // The handshake waits for the answer; a dialog that outlives this attempt answers nobody.
    const auto ask = [account = owner, prompts](
                         const CertificateQuestion &question, std::function<void(CertificateAnswer)> answer) {
        prompts->askServerCertificate(account, question, std::move(answer));
    };
    // Kept in a member because the verification writes to it through a pointer and may finish
    // after this method has returned.
    certificateTrust = storedTrust();
    const CertificateTrust before = certificateTrust;
    verifyServerCertificate(tls, handler, &certificateTrust, state.messagePrefix() + tr("Server Authentication"),
        state.sessionJid.domain(), ask, this, [this, asked, before](bool accepted) {
            // The handler is gone, or another one has taken its place, if the attempt ended while
            // the question was open.
            if (!asked || asked != handler)
                return;
            keepTrust(before, certificateTrust);
            if (accepted)
                handler->continueAfterHandshake();
            else
                logout(false, statusAfterLogout());
        });
}

// Copies only the fields that differ between the two states. If just the certificate was accepted,
// overrideDomain is equal in both and the domain setting stays as it is.
void AccountConnection::keepTrust(const CertificateTrust &before, const CertificateTrust &after)
{
    // Only what the answer changed: the settings may have changed meanwhile too.
    UserAccount &settings = state.settings;
    const bool domainTrusted = after.overrideDomain != before.overrideDomain;
    const bool certificateTrusted = after.overrideCertificate != before.overrideCertificate;
    if (domainTrusted)
        settings.tlsOverrideDomain = after.overrideDomain;
    if (certificateTrusted)
        settings.tlsOverrideCertificate = after.overrideCertificate;
    if (domainTrusted || certificateTrusted)
        emit updatedAccount();
}

CertificateTrust AccountConnection::storedTrust() const
{
    return CertificateTrust { state.settings.tlsOverrideDomain, state.settings.tlsOverrideCertificate };
}

void AccountConnection::askAboutServiceCertificate(
    const CertificateQuestion &question, std::function<void(CertificateAnswer)> answer)
{
    CertificateQuestion asked = question;
    asked.title = state.messagePrefix() + tr("Server Authentication");
    const QPointer<AccountConnection> guard(this);
    state.promptsInUse()->askServerCertificate(
        owner, asked, [guard, asked, answer = std::move(answer)](CertificateAnswer choice) {
            if (!guard)
                return;
            // Read when the answer arrives rather than when the question was put, so trust stored
            // in between is part of the comparison.
            const CertificateTrust before = guard->storedTrust();
            CertificateTrust after = before;
            applyCertificateAnswer(choice, asked, &after);
            guard->keepTrust(before, after);
            answer(choice);
        });
}

// The stream waits until continueAfterParams() is called, so each path has to lead there: at once
// if no password is wanted, otherwise through supplyPassword() or a declined prompt.
void AccountConnection::needAuthParams(bool user, bool pass, bool realm)
{
    const UserAccount &settings = state.settings;
    const XMPP::Jid &jid = state.sessionJid;
    const bool custom = settings.customAuth;
    if (user)
        stream->setUsername(custom && !settings.authId.isEmpty() ? settings.authId : jid.node());
    else if (custom && !settings.authId.isEmpty())
        qWarning("Custom authentication user not used");
    if (realm)
        stream->setRealm(custom && !settings.realm.isEmpty() ? settings.realm : jid.domain());
    else if (custom && !settings.realm.isEmpty())
        qWarning("Custom authentication realm not used");
    // The custom login name may differ from the account's, so the account to act for is named
    // separately.
    if (custom)
        stream->setAuthzid(jid.bare());
    if (!pass) {
        stream->continueAfterParams();
        return;
    }
    // A password at hand is used directly. Without one, the user is asked if no keychain is in
    // use; otherwise the keychain is read first and its answer decides.
    if (!settings.password.isEmpty() || !AccountKeychain::inUse()) {
        if (settings.password.isEmpty())
            askForMissingPassword();
        else
            supplyPassword();
        return;
    }
    keychain.readCredentials();
}

void AccountConnection::askForMissingPassword()
{
    // Remembered separately, because a null pointer later could mean either that no stream was
    // waiting or that it has been deleted since.
    const bool streamAsks = stream;
    const QPointer<XMPP::ClientStream> asking = stream;
    const QPointer<AccountConnection> guard(this);
    // Each new question, like each login(), raises the counter, which makes the answers to earlier
    // ones void.
    const int question = ++passwordQuestion;
    state.promptsInUse()->askPassword(owner, PasswordQuestion::Missing, state.settings.keepPassword,
        [guard, question, streamAsks, asking](const PasswordAnswer &answer) {
            // The account, or the attempt that waits for the password, is gone.
            if (!guard || guard->passwordQuestion != question || (streamAsks && (!asking || asking != guard->stream)))
                return;
            guard->takeMissingPassword(answer);
        });
}

void AccountConnection::takeMissingPassword(const PasswordAnswer &answer)
{
    if (!answer.given) {
        // Even a refusal has to wake the stream, which is still waiting for its parameters.
        if (stream) {
            stream->abortAuthentication();
            stream->continueAfterParams();
        }
        return;
    }
    UserAccount &settings = state.settings;
    settings.password = answer.password;
    settings.keepPassword = answer.keep;
    keychain.saveSecrets(true);
    supplyPassword();
}

void AccountConnection::supplyPassword()
{
    const UserAccount &settings = state.settings;
    // Without a stream the password was obtained ahead of the connection; login() starts one, and
    // needAuthParams() then finds the password in the settings.
    if (!stream) {
        login();
        return;
    }
    stream->setPassword(settings.password);
    if (settings.storeSaltedPassword && !settings.saltedPassword.isEmpty())
        stream->setSCRAMStoredSaltedHash(settings.saltedPassword);
    stream->continueAfterParams();
}

void AccountConnection::authenticated()
{
    if (!connector || !stream) {
        error(-10);
        return;
    }
    const UserAccount &settings = state.settings;
    if (settings.storeSaltedPassword) {
        const QString salted = stream->scramStoredSaltedHash();
        // Stored only when it differs, so an ordinary login with the same hash writes nothing.
        if (!salted.isEmpty() && salted != settings.saltedPassword)
            keychain.keepSaltedPassword(salted);
    }
    connector->changePollInterval(10);
    XMPP::Jid &jid = state.sessionJid;
    // The server may have assigned another JID. The resource is stripped because it is handled
    // separately below.
    if (!stream->jid().isEmpty())
        jid = stream->jid().withResource(QString());
    // The resource bound by the server wins: if "home" was asked for and "home2" bound, "home2" is
    // used.
    const QString boundResource = stream->jid().resource().isEmpty() ? resource() : stream->jid().resource();
    XMPP::Client *client = state.client;
    client->start(jid.domain(), jid.node(), settings.password, boundResource);
    // Only a server that requires the separate session step gets the request; the roster fetch
    // waits for its success.
    if (!client->isSessionRequired()) {
        sessionStarted();
        return;
    }
    auto *task = new XMPP::JT_Session(client->rootTask());
    connect(task, &XMPP::Task::finished, this, [this, task] {
        if (task->success())
            sessionStarted();
        else
            error(-1);
    });
    task->go(true);
}

void AccountConnection::sessionReplaced()
{
    if (!state.active || !stream)
        return;
    // As a reconnection does, short of the new connection: the old session's contacts
    // and rooms are gone, and authenticated() starts the new one.
    emit reconnecting();
    if (state.loggedIn)
        presence.setAllContactsOffline();
    state.loggedIn = false;
    state.rosterReceived = false;
    presence.holdNotifications();
    // The stream stays, but the new session gets the same time limit as a reconnection.
    attemptTimer.start();
    updateAlert();
    emit updatedActivity();
}

void AccountConnection::sessionStarted()
{
    roster.beginRosterFetch();
    state.client->rosterRequest();
}

// Only a successful answer stops the schedule and the attempt timer. After a failed one, a timer
// already running goes on and can still end the attempt.
void AccountConnection::rosterAnswered(bool success)
{
    if (success)
        stopReconnect();
    roster.endRosterFetch(success);
    // Set after a failed fetch too: it marks that the request was answered, not that contacts
    // arrived.
    state.rosterReceived = true;
    // The first presence announces the photo of the own card as cached.
    ownCard.vcardChanged(state.jid());
    emit rosterRequestFinished();
}

// The stream pauses on a warning until continueAfterWarning() is called. Resuming is merely a
// notice and needs no reply, while missing TLS is fatal only if the account insists on it.
void AccountConnection::warning(int warning)
{
    if (warning == XMPP::ClientStream::WarningResuming)
        return;
    if (!stream) {
        abortAttempt();
        return;
    }
    if (warning == XMPP::ClientStream::WarningNoTls && state.settings.ssl == UserAccount::SslYes) {
        abortAttempt();
        state.showMessage(
            AccountMessageKind::Critical, tr("Server Error"), tr("The server does not support TLS encryption."));
        return;
    }
    stream->continueAfterWarning();
}

// During a logout the close is the expected end; at other times it counts as an error and may lead
// to a retry.
void AccountConnection::connectionClosed()
{
    if (state.disconnecting && !state.active) {
        finishLogout();
        return;
    }
    error(-1);
}

void AccountConnection::closeFinished()
{
    // closeAsked is tested as well, so a delayed close that no logout requested changes nothing.
    if (closeAsked && state.disconnecting && !state.active)
        finishLogout();
}

void AccountConnection::error(int code)
{
    // The close of a logout ended in an error: the logout is over all the same.
    if (closeAsked && state.disconnecting && !state.active) {
        finishLogout();
        return;
    }
    // The signal is queued and can arrive after the attempt has already been ended.
    if (!state.active)
        return;
    UserAccount &settings = state.settings;
    const ConnectionError described = describeError(code);
    const QString text = described.text;
    const bool show = described.showMessage;
    // Code -10, raised by attemptTimedOut() and authenticated(), clears the recorded error instead
    // of storing a new one.
    if (code != -10) {
        lastErrorText = text;
        lastErrorCode = code;
        emit connectionError(text);
    } else {
        resetConnectionError();
    }
    state.client->close();
    dropStream();
    // Set while the contacts go offline. A retry clears it just below, endFailedAttempt() after
    // its signals, and a password prompt leaves it set until answered.
    state.disconnecting = true;
    if (state.loggedIn)
        presence.setAllContactsOffline();
    state.loggedIn = false;

    // A refused password rules out a retry even if the account reconnects by itself, since the
    // same password would be sent again.
    if (settings.reconnect && described.reconnect && !described.badPassword) {
        state.disconnecting = false;
        startReconnect();
        return;
    }
    // An error that retrying cannot mend ends the schedule.
    stopReconnect();
    // Cleared before the prompt, because login() from its answer would turn away an active
    // account.
    state.active = false;
    if (described.badPassword) {
        // Otherwise supplyPassword() would offer the hash of the refused password again next time.
        keychain.forgetSaltedPassword();
        askForNewPassword();
        return;
    }
    endFailedAttempt(show, text);
}

void AccountConnection::askForNewPassword()
{
    const QPointer<AccountConnection> guard(this);
    const int question = ++passwordQuestion;
    state.promptsInUse()->askPassword(
        owner, PasswordQuestion::Refused, state.settings.keepPassword, [guard, question](const PasswordAnswer &answer) {
            // Only the counter is compared, as error() has already dropped the stream; a login()
            // made in the meantime voids this answer.
            if (!guard || guard->passwordQuestion != question)
                return;
            if (!answer.given) {
                guard->endFailedAttempt(false, QString());
                return;
            }
            UserAccount &settings = guard->state.settings;
            settings.password = answer.password;
            settings.keepPassword = answer.keep;
            guard->keychain.saveSecrets(true);
            guard->state.disconnecting = false;
            guard->login();
        });
}

void AccountConnection::endFailedAttempt(bool show, const QString &errorText)
{
    state.loginStatus = XMPP::Status(XMPP::Status::Offline, QString());
    updateAlert();
    emit updatedActivity();
    undelivered.noSessionComing();
    // Receivers still see disconnecting set; it is cleared only afterwards. The message comes
    // last, when the account's state is settled.
    emit disconnected();
    state.disconnecting = false;
    if (show)
        state.showMessage(AccountMessageKind::Critical, tr("Server Error"),
            tr("There was an error communicating with the server.\nDetails: %1").arg(errorText));
}

void AccountConnection::attemptTimedOut()
{
    // error() ignores an inactive account, so the flag is set to make sure the timeout is handled.
    state.active = true;
    error(-10);
}

void AccountConnection::showCertificate()
{
    if (!tls || !tls->isHandshaken())
        return;
    const QCA::CertificateChain chain = tls->peerCertificateChain();
    if (chain.isEmpty())
        return;
    // Only a verdict about the name is replaced below; other results, such as a missing or invalid
    // certificate, are shown as the crypto layer gave them.
    QCA::TLS::IdentityResult identity = tls->peerIdentityResult();
    // With the XMPP name check the handler judges the name, not the crypto layer.
    if ((identity == QCA::TLS::Valid || identity == QCA::TLS::HostMismatch) && handler)
        identity = handler->certMatchesHostname() ? QCA::TLS::Valid : QCA::TLS::HostMismatch;
    state.promptsInUse()->showServerCertificate(owner, chain.first(), identity, tls->peerCertificateValidity());
}
