#pragma once

#include "qhttpserver.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <memory>

// The web-engine build's local HTTP server: it serves the chat pages and their resources
// to the program's own web views, on the loopback address at a port the system picks.
// Requests go to the first route whose prefix starts the path and that takes them, else
// to the default handler, else get 404.
//
// Any local program can connect to a loopback port, and any page can make the browser
// send requests to it, so a request is served only when it carries this run's secret
// token in the header accessHeaderName() and names the server itself as its Host; others
// get 403 before any route sees them. A path that is not absolute or has a ".." segment
// gets 404. Connections are capped and idle ones closed, as the kit's server does.
class WebServer : public qhttp::server::QHttpServer {
public:
    // True when the handler has taken the request: it has ended the response or will.
    using Handler = std::function<bool(qhttp::server::QHttpRequest *, qhttp::server::QHttpResponse *)>;

    explicit WebServer(QObject *parent);
    // On a given port (0: the system picks one); for tests that need listening to fail.
    WebServer(QObject *parent, quint16 port);
    ~WebServer() override;

    // Routes are tried in the order they were added.
    void route(const QString &prefix, Handler handler);
    void setDefaultHandler(Handler handler);

    // http://127.0.0.1:<port>; empty when the server is not listening.
    QUrl serverUrl() const;
    bool isListening() const;
    // Why listening failed; empty while listening.
    QString listenError() const;

    static QByteArray accessHeaderName();
    // The secret of this server, in hex; never logged.
    QByteArray accessToken() const;

private:
    class Private;
    std::unique_ptr<Private> d;
};
