/*
 * Runs one XMPP connection at a time, with or without logging in, and reports its course through
 * signals. startSession() clears the previous connection, builds connector, TLS handler and
 * stream, and then the stream's signals drive the rest: certificate check, warnings, login
 * parameters and authenticated(), which leads to handshaken(). Failures free the connection before
 * error() is emitted, and a close that is no error ends in disconnected(). Because reset() frees
 * the objects of a connection, code that resumes after a question to the user must check that they
 * still exist.
 */
#include "miniclient.h"

#include "advancedconnector.h"
#include "bobfilecache.h"
#include "bobmanager.h"
#include "certificateerrordialog.h"
#include "client.h"
#include "clientstream.h"
#include "connectionerror.h"
#include "connectionproxy.h"
#include "jt_session.h"
#include "programdirs.h"
#include "proxymanager.h"
#include "qcatlshandler.h"
#include "servercertificates.h"
#include "useraccount.h"

#include <QtCrypto>
#include <QtWidgets/QMessageBox>

namespace {

// Shared by all instances in the process. While it is empty, streamWarning() asks with its own
// message box.
MiniClient::PlainConnectionPrompt plainConnectionPrompt;

} // namespace

MiniClient::MiniClient(ProxyManager *proxies, QObject *parent)
    : QObject(parent)
    , session(new XMPP::Client(this))
    , proxies(proxies)
{
    session->bobManager()->setCache(BoBFileCache::instance());
}

MiniClient::~MiniClient()
{
    reset();
}

void MiniClient::setPlainConnectionPrompt(const PlainConnectionPrompt &prompt)
{
    plainConnectionPrompt = prompt;
}

// Decides how a lost connection is reported. When true, a plain close is handled as an error; when
// false, a connection or stream condition error after login counts as a plain close.
void MiniClient::setDisconnectIsError(bool value)
{
    disconnectIsError = value;
}

// The order matters. The stream is cut off from this object first, so closing the session cannot
// call back into the slots here; the session lets go of the stream before it is deleted, and the
// TLS object and connector it was built on go last. tls is nulled by hand because it is a plain
// pointer, which a second call would delete again.
void MiniClient::reset()
{
    // A question about a connection that is gone answers nobody.
    delete certificateQuestion.data();
    if (stream)
        stream->disconnect(this);
    session->close(true);
    delete stream.data();
    delete tls;
    tls = nullptr;
    delete connector.data();
}

void MiniClient::close()
{
    reset();
}

// A null pass means connecting without logging in, whereas a pointer to an empty string means
// logging in with an empty password. The connector gets port and legacySsl only together with a
// host.
void MiniClient::startSession(const XMPP::Jid &target, bool legacySsl, bool tlsRequired, const QString &host, int port,
    const QString &proxyId, const QString *pass)
{
    reset();
    jid = target;
    requireTls = tlsRequired;
    authenticate = pass != nullptr;
    password = pass ? *pass : QString();
    encrypted = false;
    authDone = false;

    // A temporary settings object, filled only with the proxy and host choices, as input for
    // proxyForConnection().
    UserAccount settings;
    settings.proxyId = proxyId;
    settings.useHost = !host.isEmpty();
    settings.host = host;
    settings.port = quint16(port);
    connector = new XMPP::AdvancedConnector;
    const ProxyManagerLookup lookup(proxies);
    connector->setProxy(proxyForConnection(settings, jid, &lookup));
    if (!host.isEmpty()) {
        connector->setManualHost(host, quint16(port));
        connector->setLegacySsl(legacySsl);
    }
    if (QCA::isSupported("tls")) {
        tls = new QCA::TLS;
        tls->setTrustedCertificates(loadCaCertificates(ProgramInfo::certDirs()));
        handler = new XMPP::QCATLSHandler(tls);
        handler->enableXmppCertificateCheck(true);
        connect(handler, &XMPP::QCATLSHandler::tlsHandshaken, this, &MiniClient::tlsHandshaken);
    }
    stream = new XMPP::ClientStream(connector, handler);
    // Plain authentication only inside TLS: the password never crosses in clear.
    stream->setAllowPlain(XMPP::ClientStream::AllowPlainOverTls);
    connect(stream, &XMPP::ClientStream::needAuthParams, this, &MiniClient::needAuthParams);
    connect(stream, &XMPP::ClientStream::authenticated, this, &MiniClient::authenticated);
    // Only a TLS layer counts as encryption here. needAuthParams() and authenticated() rely on
    // this flag when TLS is required.
    connect(stream, &XMPP::ClientStream::securityLayerActivated, this, [this](int layer) {
        if (layer == XMPP::ClientStream::LayerTls)
            encrypted = true;
    });
    // Queued: the answer may free the stream, which must not happen inside its signal.
    connect(stream, &XMPP::ClientStream::warning, this, &MiniClient::streamWarning, Qt::QueuedConnection);
    connect(stream, &XMPP::ClientStream::connectionClosed, this, &MiniClient::connectionClosed, Qt::QueuedConnection);
    connect(stream, &XMPP::ClientStream::error, this, &MiniClient::streamError, Qt::QueuedConnection);
    // Comes last, when the signals are connected, so none of the connection's events is missed.
    session->connectToServer(stream, jid, authenticate);
}

void MiniClient::tlsHandshaken()
{
    if (!handler || !tls)
        return;
    // Remembers which handshake the question is about. If reset() or a new startSession() comes
    // before the answer, this pointer is null or differs from handler, and the answer is ignored
    // instead of being applied to another connection.
    const QPointer<XMPP::QCATLSHandler> asked = handler;
    const auto ask = [this](const CertificateQuestion &question, std::function<void(CertificateAnswer)> answer) {
        // Kept so that reset() can remove the open question together with its connection.
        certificateQuestion = CertificateErrorDialog::ask(question, std::move(answer));
    };
    verifyServerCertificate(
        tls, handler, &trust, tr("Server Authentication"), jid.domain(), ask, this, [this, asked](bool accepted) {
            if (!asked || asked != handler)
                return;
            if (accepted) {
                handler->continueAfterHandshake();
                return;
            }
            reset();
            emit error();
        });
}

// Only the lack of TLS needs a decision; other warnings are passed over and the stream continues.
// With TLS required the attempt fails without a question, otherwise the user chooses.
void MiniClient::streamWarning(int warning)
{
    if (!stream)
        return;
    if (warning != XMPP::ClientStream::WarningNoTls) {
        stream->continueAfterWarning();
        return;
    }
    if (requireTls) {
        fail(tr("The server does not support TLS encryption."));
        return;
    }
    // Whatever the owner sends next (a password, a registration form) would be
    // readable on the way: only the user can agree to that.
    const QString server = jid.domain();
    const bool accepted = plainConnectionPrompt
        ? plainConnectionPrompt(server)
        : QMessageBox::warning(nullptr, tr("No Encryption"),
              tr("The server %1 does not support TLS encryption. Your password and everything else sent to it can "
                 "be read by others on the way.\n\nContinue without encryption?")
                  .arg(server)
                  .toHtmlEscaped()
                  .replace(QLatin1Char('\n'), QStringLiteral("<br>")),
              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes;
    // The question can run a nested event loop, during which reset() may have freed the stream.
    if (!stream)
        return;
    if (!accepted) {
        reset();
        emit error();
        return;
    }
    stream->continueAfterWarning();
}

// Checks for required TLS again just before the password is handed over, so this does not depend
// on a warning having come first. Only the values asked for are set, and the stream waits until
// continueAfterParams().
void MiniClient::needAuthParams(bool user, bool pass, bool realm)
{
    if (requireTls && !encrypted) {
        fail(tr("The server does not support TLS encryption."));
        return;
    }
    if (user)
        stream->setUsername(jid.node());
    if (pass)
        stream->setPassword(password);
    if (realm)
        stream->setRealm(jid.domain());
    stream->continueAfterParams();
}

void MiniClient::authenticated()
{
    // Repeated here because a connection without login also arrives at this point and may never
    // have asked for parameters.
    if (requireTls && !encrypted) {
        fail(tr("The server does not support TLS encryption."));
        return;
    }
    // From here on streamError() may treat a lost connection as a plain close.
    authDone = true;
    const XMPP::Jid bound = authenticate && !stream->jid().isEmpty() ? stream->jid() : jid;
    session->start(bound.domain(), bound.node(), password, bound.resource());
    // The extra session request is made only after a login to a server that demands it; otherwise
    // the connection is ready now.
    if (!authenticate || !session->isSessionRequired()) {
        sessionReady();
        return;
    }
    auto *task = new XMPP::JT_Session(session->rootTask());
    connect(task, &XMPP::Task::finished, this, [this, task] {
        if (task->success())
            sessionReady();
        else
            fail(tr("There was an error communicating with the XMPP server.\nDetails: %1").arg(task->statusString()));
    });
    task->go(true);
}

void MiniClient::sessionReady()
{
    emit handshaken();
}

// The connection is freed before the box opens, because the box runs an event loop in which
// signals of the failed stream could still arrive. error() follows once the user has dismissed it,
// so a receiver may start a new session at once.
void MiniClient::fail(const QString &text)
{
    reset();
    QMessageBox::critical(
        nullptr, tr("Server Error"), text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    emit error();
}

// Handing over to connectionClosed() cannot loop: it happens only with disconnectIsError false,
// and connectionClosed() calls back only when it is true.
void MiniClient::streamError(int code)
{
    if (!disconnectIsError && authDone
        && (code == XMPP::ClientStream::ConnectionError || code == XMPP::ClientStream::StreamConditionError)) {
        connectionClosed();
        return;
    }
    // The facts are collected from the connector, stream and handler before reset() frees them.
    ConnectionError::Facts facts = ConnectionError::factsOf(code, connector, stream, handler);
    facts.secrets += ConnectionError::secretsOf(password, QString());
    const ConnectionError described = ConnectionError::describe(facts);
    // Some errors need no message box, but the owner still gets error().
    if (!described.showMessage) {
        reset();
        emit error();
        return;
    }
    fail(tr("There was an error communicating with the XMPP server.\nDetails: %1").arg(described.text));
}

void MiniClient::connectionClosed()
{
    if (disconnectIsError) {
        streamError(-1);
        return;
    }
    reset();
    emit disconnected();
}
