#pragma once

#include "qhttpserver.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <deque>
#include <http_parser.h>

class QTcpSocket;

namespace qhttp::server {

// One client connection: reads requests with the HTTP parser, hands each complete one to
// the server's callback and writes the answers back in request order. While it owes no
// answer it is idle, and an idle connection that neither completes a request nor takes
// what was written for idleTimeout milliseconds is dropped.
class QHttpConnection : public QObject {
    Q_OBJECT

public:
    // Requests and responses are made children of owner, so an unfinished answer outlives
    // the connection.
    QHttpConnection(QTcpSocket *socket, const QHttpServer::Callback &callback, int idleTimeout, QObject *owner);
    ~QHttpConnection() override;

    // From QHttpResponse::end().
    void responseEnded();
    // From QHttpResponse::write(): a piece of a body sent as it comes.
    void responseData();

    void setIdleTimeout(int milliseconds);
    // No answer is owed: dropping the connection loses nothing a handler is working on.
    bool isIdle() const { return pending_.empty(); }
    // How long the connection has left before its idle time runs out.
    int idleTimeLeft() const { return idleTimer_.remainingTime(); }
    // Closes the socket at once, without sending what it holds; closed() follows.
    void drop();

signals:
    // The socket is gone, the client's doing or ours; the object is deleted later.
    void closed();

private:
    struct Exchange {
        QPointer<QHttpRequest> request;
        QPointer<QHttpResponse> response;
        bool closeAfter = false;
    };

    void readIncoming();
    void dispatch(QList<Exchange> exchanges);
    void flush();
    // Answers a request that cannot be read with status and closes after the answers before it.
    void refuse(int status);
    void messageComplete();

    static int onMessageBegin(http_parser *parser);
    static int onUrl(http_parser *parser, const char *at, size_t length);
    static int onHeaderField(http_parser *parser, const char *at, size_t length);
    static int onHeaderValue(http_parser *parser, const char *at, size_t length);
    static int onHeadersComplete(http_parser *parser);
    static int onBody(http_parser *parser, const char *at, size_t length);
    static int onMessageComplete(http_parser *parser);
    bool countHeaderBytes(size_t length);
    void storeHeader();

    QTcpSocket *socket_;
    QHttpServer::Callback callback_;
    QObject *owner_;
    http_parser parser_;
    http_parser_settings settings_;
    // Answers not yet written, in request order.
    std::deque<Exchange> pending_;
    // Requests read by the current pass of the parser, handed on after it.
    QList<Exchange> complete_;

    QByteArray url_;
    QByteArray field_;
    QByteArray value_;
    bool inValue_ = false;
    QHash<QByteArray, QByteArray> headers_;
    QByteArray body_;
    int headerBytes_ = 0;
    int refusal_ = 0;
    // Set once no further request is read on this connection.
    bool closing_ = false;
    bool dropped_ = false;
    QTimer idleTimer_;
};

} // namespace qhttp::server
