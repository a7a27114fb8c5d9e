#pragma once

#include "alertable.h"
#include "connectionproxy.h"
#include "reconnectschedule.h"
#include "servercertificates.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

class AccountKeychain;
class AccountOwnCard;
class AccountRoster;
class AccountState;
class ContactPresence;
class ConnectionError;
class KivAccount;
class ProxyLookup;
class ResumptionFile;
struct PasswordAnswer;
class Transfers;
class UndeliveredMessages;

namespace QCA {
class TLS;
}

namespace XMPP {
class AdvancedConnector;
class ClientStream;
class QCATLSHandler;
class Status;
} // namespace XMPP

// The account's connection from login to logout: the connector, TLS and the stream,
// the certificate check, the authentication with the password from the keychain or the
// user, the session and the roster fetch, the errors and the reconnection schedule.
// While it connects it shows the connecting animation.
class AccountConnection : public Alertable {
    Q_OBJECT

public:
    // owner is passed on to the prompts and plug-ins, which name the account by it; never called.
    AccountConnection(KivAccount *owner, AccountState &state, AccountKeychain &keychain, AccountRoster &roster,
        ContactPresence &presence, AccountOwnCard &ownCard, UndeliveredMessages &undelivered,
        QObject *parent = nullptr);
    ~AccountConnection() override;

    // The status a logout leaves: offline, "Logged out".
    static XMPP::Status statusAfterLogout();
    // The resource an automatic one takes: the machine's name without its domain.
    static QString localHostName();

    void login();
    void logout(bool fast, const XMPP::Status &status);
    // A scheduled attempt came due.
    void reconnect();
    // The final presence of a logout gets a moment to leave; this ends the wait now.
    void finishPendingLogout();
    void dropStream();
    void stopReconnect();
    // The connecting animation runs while the account is active and has not yet sent
    // its presence (waiting for a reconnection included).
    void updateAlert();
    void resetConnectionError();
    void showCertificate();
    // The user's trust in the server's certificate, as the settings keep it.
    CertificateTrust storedTrust() const;
    // A certificate of an HTTPS service of the server that the stored trust does not
    // accept: asks as the login does and keeps a trust the answer gives.
    void askAboutServiceCertificate(const CertificateQuestion &question, std::function<void(CertificateAnswer)> answer);
    void setKeepAlive(bool on);
    // How long the server may stay silent before the stream asks for a sign of life, and
    // how long the answer may take; used from the next login on.
    void setLivenessCheck(int intervalMs, int timeoutMs);
    void setProxyLookup(ProxyLookup *lookup) { proxyLookup = lookup; }
    // The transfers follow the account's STUN/TURN settings once they are built.
    void setTransfers(Transfers *built);
    // Hands the account's STUN/TURN settings to its ICE transport.
    void applyIceSettings();

    bool isConnected() const;
    QString lastError() const { return lastErrorText; }
    bool securityLayerActive() const { return securityLayer; }
    ReconnectSchedule &schedule() { return reconnectSchedule; }

    // The server no longer had the session the stream resumed, and a new one is being
    // bound on the same connection: the account starts over as after a reconnection.
    void sessionReplaced();
    // The roster answered the session's fetch.
    void rosterAnswered(bool success);
    // The session sent its first presence: what an earlier one left undelivered goes now.
    void firstPresenceSent();

signals:
    // A fast logout leaves the contacts as they are; only the room occupants go.
    void fastLoggingOut();
    // A login begins: the client's identity is set before the stream opens.
    void loggingIn();
    // A logged-in session is about to send its final presence: what the user publishes
    // is withdrawn first.
    void finalPresenceDue();
    // The roster is in: the first presence of the session goes out.
    void rosterRequestFinished();
    void updatedActivity();
    // The settings changed (a trust the user gave).
    void updatedAccount();
    void disconnected();
    void reconnecting();
    void securityLayerChanged(bool active);
    void connectionError(const QString &errorInfo);

private:
    // True when the proxy's password is still being read from the keychain: the stream
    // opens once it is there.
    bool awaitProxyPassword();
    void openStream();
    // Closes the client's stream after the final presence; true when the close is on its
    // way and its end is to be awaited.
    bool closeStream();
    void closeFinished();
    void finishLogout();
    ResumptionFile resumptionFile() const;
    // Writes down what the stream leaves resumable, or that it leaves nothing.
    void keepResumption();
    QString resource() const;
    void setSecurityLayerActive(bool active);
    // Ends an attempt the account gave up on itself; disconnected() lets whoever waits
    // for the attempt (a certificate question, the shut-down) end too.
    void abortAttempt();
    ConnectionError describeError(int code) const;
    void startReconnect();
    void tlsHandshaken();
    // The socket is up: calls learn the address it left from.
    void streamConnected();
    // Puts into the settings what an answer changed of the trust they had before.
    void keepTrust(const CertificateTrust &before, const CertificateTrust &after);
    void securityLayerActivated(int layer);
    void needAuthParams(bool user, bool pass, bool realm);
    // The user gives the password the settings lack; the stream waits for it.
    void askForMissingPassword();
    void takeMissingPassword(const PasswordAnswer &answer);
    // The server refused the password: a new one starts a new attempt.
    void askForNewPassword();
    // The attempt ended for good, its error shown to the user when show says so.
    void endFailedAttempt(bool show, const QString &errorText);
    void supplyPassword();
    void authenticated();
    void sessionStarted();
    void warning(int warning);
    void connectionClosed();
    void error(int code);
    void attemptTimedOut();

    KivAccount *const owner;
    AccountState &state;
    AccountKeychain &keychain;
    AccountRoster &roster;
    ContactPresence &presence;
    AccountOwnCard &ownCard;
    UndeliveredMessages &undelivered;
    QPointer<XMPP::AdvancedConnector> connector;
    QPointer<QCA::TLS> tls;
    QPointer<XMPP::QCATLSHandler> handler;
    QPointer<XMPP::ClientStream> stream;
    QMetaObject::Connection proxyPasswordWait;
    ReconnectSchedule reconnectSchedule;
    // How long one attempt may take before it counts as failed.
    QTimer attemptTimer;
    QTimer disconnectTimer;
    // A lookup of the test's, else the program's proxy profiles.
    ProxyLookup *proxyLookup = nullptr;
    ProxyManagerLookup programProxies;
    const ProxyLookup *proxies() const { return proxyLookup ? proxyLookup : &programProxies; }
    QPointer<Transfers> transfers;
    // The stored trust while the certificate question is open.
    CertificateTrust certificateTrust;
    QString lastErrorText;
    int lastErrorCode = -1;
    int pingIntervalMs = -1;
    int pingTimeoutMs = -1;
    // Counts the password questions; only the latest one's answer is taken.
    int passwordQuestion = 0;
    bool alertShown = false;
    bool securityLayer = false;
    bool closeAsked = false;
};
