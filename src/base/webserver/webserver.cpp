/*
 * Serves HTTP on the loopback address to callers that hold the server's token. A request has its
 * Host and token headers checked first, then its decoded path; after that it is offered to the
 * routes in the order they were added, then to the default handler, and is answered with 404 if
 * none takes it. The token is made with the server object and stays the same for its life.
 */
#include "webserver.h"

#include <QtCore/QList>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRandomGenerator>
#include <QtNetwork/QTcpServer>

using qhttp::server::QHttpRequest;
using qhttp::server::QHttpResponse;

Q_LOGGING_CATEGORY(lcWebServer, "kivora.webserver")

namespace {

constexpr int tokenBytes = 32;

QByteArray randomToken()
{
    QByteArray bytes(tokenBytes, Qt::Uninitialized);
    // The system's generator is used because the token is a secret and must not be predictable; 32
    // bytes give 64 hex digits.
    QRandomGenerator *random = QRandomGenerator::system();
    for (char &byte : bytes)
        byte = char(random->bounded(256));
    return bytes.toHex();
}

// The same time for every wrong guess of the same length.
bool sameSecret(const QByteArray &given, const QByteArray &secret)
{
    if (given.size() != secret.size())
        return false;
    // Collects the differing bits of all positions, so the loop does not end early at the first
    // wrong byte.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char>(given.at(i) ^ secret.at(i));
    return difference == 0;
}

// Absolute and without a step up; the routes take such a path as it is.
bool isServablePath(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return false;
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString &segment : segments) {
        // Stricter than a step up: a name such as a..b is refused too.
        if (segment.contains(QLatin1String("..")))
            return false;
    }
    return true;
}

void answerEmpty(QHttpResponse *response, int status)
{
    response->setStatusCode(status);
    response->end();
}

} // namespace

class WebServer::Private {
public:
    QList<std::pair<QString, Handler>> routes;
    Handler defaultHandler;
    QByteArray token = randomToken();
    QString listenError;

    bool isOurs(const QHttpRequest *request, quint16 port) const;
    void dispatch(QHttpRequest *request, QHttpResponse *response) const;
};

bool WebServer::Private::isOurs(const QHttpRequest *request, quint16 port) const
{
    const auto &headers = request->headers();
    const QByteArray expectedHost = "127.0.0.1:" + QByteArray::number(port);
    // The Host text must be equal, so a request addressed to localhost or to another port is
    // refused even with the right token.
    return headers.value("host") == expectedHost && sameSecret(headers.value(accessHeaderName().toLower()), token);
}

void WebServer::Private::dispatch(QHttpRequest *request, QHttpResponse *response) const
{
    QUrl url = request->url();
    const QString path = url.path(QUrl::FullyDecoded);
    if (!isServablePath(path)) {
        answerEmpty(response, 404);
        return;
    }
    // Handlers read the path as it was matched, whatever form they ask for.
    url.setPath(path, QUrl::DecodedMode);
    request->setUrl(url);
    for (const auto &[prefix, handler] : routes) {
        // A handler that returns false passes the request on to the next match. The prefix is
        // compared as plain text, so "/a" also takes "/ab".
        if (path.startsWith(prefix) && handler && handler(request, response))
            return;
    }
    if (defaultHandler && defaultHandler(request, response))
        return;
    answerEmpty(response, 404);
}

WebServer::WebServer(QObject *parent)
    : WebServer(parent, 0)
{
}

WebServer::WebServer(QObject *parent, quint16 port)
    : QHttpServer(parent)
    , d(std::make_unique<Private>())
{
    // With port 0 the system picks a free port, so the callback asks the server for the real one
    // at each request.
    const bool listening
        = listen(QHostAddress(QHostAddress::LocalHost), port, [this](QHttpRequest *request, QHttpResponse *response) {
              if (!d->isOurs(request, tcpServer()->serverPort())) {
                  answerEmpty(response, 403);
                  return;
              }
              d->dispatch(request, response);
          });
    if (!listening) {
        d->listenError = tcpServer()->errorString();
        qCWarning(lcWebServer).noquote() << "Local web server failed to listen:" << d->listenError;
    }
}

WebServer::~WebServer() = default;

void WebServer::route(const QString &prefix, Handler handler)
{
    // Appended last, so a broad prefix added earlier is asked before a narrower one.
    d->routes.append({ prefix, std::move(handler) });
}

void WebServer::setDefaultHandler(Handler handler)
{
    d->defaultHandler = std::move(handler);
}

QUrl WebServer::serverUrl() const
{
    // Empty when listening failed; otherwise the URL carries the port really in use, but not the
    // token, which callers send in the header.
    if (!isListening())
        return QUrl();
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(tcpServer()->serverAddress().toString());
    url.setPort(tcpServer()->serverPort());
    return url;
}

bool WebServer::isListening() const
{
    return tcpServer()->isListening();
}

QString WebServer::listenError() const
{
    return d->listenError;
}

QByteArray WebServer::accessHeaderName()
{
    return QByteArrayLiteral("KivAuth");
}

QByteArray WebServer::accessToken() const
{
    return d->token;
}
