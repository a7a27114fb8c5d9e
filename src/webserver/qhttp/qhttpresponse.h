#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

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

private:
    friend class QHttpConnection;
    QHttpResponse(QHttpRequest *request, QHttpConnection *connection, bool keepAlive, bool headOnly, QObject *parent);

    // The status line, headers and body, ready for the socket.
    QByteArray serialized() const;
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
};

} // namespace qhttp::server
