#pragma once

#include "jid.h"
#include "servercertificates.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

namespace QCA {
class TLS;
}
namespace XMPP {
class AdvancedConnector;
class Client;
class ClientStream;
class QCATLSHandler;
} // namespace XMPP
class ProxyManager;
class QDialog;

// One short XMPP session of its own, apart from any account's connection: for
// registering, unregistering and asking a server for its forms.
class MiniClient : public QObject {
    Q_OBJECT

public:
    // Connects through the program's proxy profiles (directly without them).
    explicit MiniClient(ProxyManager *proxies, QObject *parent = nullptr);
    ~MiniClient() override;

    // Without a password the stream is only opened (and secured), not authenticated.
    void startSession(const XMPP::Jid &jid, bool legacySsl, bool requireTls, const QString &host, int port,
        const QString &proxyId, const QString *password = nullptr);
    void close();
    // Frees the connection objects.
    void reset();
    XMPP::Client *client() const { return session; }
    // A stream the server closes: error() when true (the default), else disconnected().
    void setDisconnectIsError(bool disconnectIsError);
    // Whether the stream runs over TLS.
    bool isEncrypted() const { return encrypted; }

    // The trust the user gave this client's connections, for the account it makes.
    QString tlsOverrideDomain() const { return trust.overrideDomain; }
    QByteArray tlsOverrideCert() const { return trust.overrideCertificate; }
    // Answers whether to go on over a server that offers no TLS, where the owner's
    // password or registration form would cross in clear; a message box when unset.
    using PlainConnectionPrompt = std::function<bool(const QString &server)>;
    static void setPlainConnectionPrompt(const PlainConnectionPrompt &prompt);

signals:
    void handshaken();
    void error();
    void disconnected();

private:
    void fail(const QString &text);
    void tlsHandshaken();
    void needAuthParams(bool user, bool pass, bool realm);
    void authenticated();
    void sessionReady();
    void streamError(int code);
    void connectionClosed();
    void streamWarning(int warning);

    XMPP::Client *session;
    QPointer<XMPP::AdvancedConnector> connector;
    QPointer<XMPP::ClientStream> stream;
    QCA::TLS *tls = nullptr;
    QPointer<XMPP::QCATLSHandler> handler;
    XMPP::Jid jid;
    QString password;
    bool authenticate = false;
    bool requireTls = false;
    bool encrypted = false;
    bool disconnectIsError = true;
    bool authDone = false;
    CertificateTrust trust;
    QPointer<QDialog> certificateQuestion;
    QPointer<ProxyManager> proxies;
};
