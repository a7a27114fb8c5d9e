#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <optional>

namespace qhttp::server {

class QHttpConnection;
class QHttpRequest;

// The answer to one request. It may be ended at once or later, from the event loop;
// answers on one connection go out in the order of their requests. When the client has
// gone away first, the object stays valid and what is written is dropped.
class QHttpResponse : public QObject {
    Q_OBJECT

public:
    ~QHttpResponse() override;

    // 200 unless set.
    void setStatusCode(int code);
    int statusCode() const;
    // Content-Length and Connection are the server's own and ignored here.
    void addHeader(const QByteArray &name, const QByteArray &value);
    // Sends the answer with this body; later calls do nothing.
    void end(const QByteArray &body = {});
    bool isEnded() const;

    // A body sent in pieces: the length it will have, when known before the first write;
    // without it the connection closes after the body to mark its end.
    void setContentLength(qint64 length);
    // Sends the status and headers with the first piece; end() sends the last.
    void write(const QByteArray &data);
    // The body cannot be completed: what was sent stays short and the connection closes,
    // so the client sees a failure rather than a complete answer.
    void abort();

signals:
    // The socket has sent everything written so far.
    void allBytesWritten();
    // The client went away; nothing written from now on reaches it.
    void clientGone();

private:
    friend class QHttpConnection;
    QHttpResponse(QHttpRequest *request, QHttpConnection *connection, bool keepAlive, bool headOnly, QObject *parent);

    // What is ready for the socket: the status line and headers the first time, then the
    // body or the pieces written since.
    QByteArray takeOutput();
    // The connection cannot carry another answer after this one.
    bool closesConnection() const;
    bool isStreaming() const { return streaming_; }
    bool isAborted() const { return aborted_; }
    // The connection went away: an end() from now on only frees the pair.
    void detach();

    QHttpRequest *request_;
    QPointer<QHttpConnection> connection_;
    int status_ = 200;
    QList<std::pair<QByteArray, QByteArray>> headers_;
    QByteArray body_;
    bool keepAlive_;
    bool headOnly_;
    bool ended_ = false;
    std::optional<qint64> contentLength_;
    bool streaming_ = false;
    bool headSent_ = false;
    bool aborted_ = false;
};

} // namespace qhttp::server
