#pragma once

#include "qhttprequest.h"
#include "qhttpresponse.h"

#include <QtCore/QObject>
#include <QtNetwork/QHostAddress>

#include <functional>
#include <memory>

class QTcpServer;

namespace qhttp::server {

// A small HTTP/1.1 server on the event loop of its thread: connections stay open between
// requests, requests sent one after another on a connection are answered in order, and
// oversize requests are refused (headers over 64 KiB with 431, bodies over 1 MiB with 413).
//
// Whoever can reach the port can open connections, so their number is capped: a connection
// beyond the cap takes the place of the one whose idle time runs out first, or is closed at
// once when every connection owes an answer. A connection that owes no answer is dropped
// when it has neither completed a request nor taken what was written for the idle time-out.
class QHttpServer : public QObject {
    Q_OBJECT

public:
    // Called once for every complete request; the response may be ended later.
    using Callback = std::function<void(QHttpRequest *, QHttpResponse *)>;

    static constexpr int maxHeaderBytes = 64 * 1024;
    static constexpr int maxBodyBytes = 1024 * 1024;
    static constexpr int defaultMaxConnections = 64;
    static constexpr int defaultIdleTimeout = 20000;

    explicit QHttpServer(QObject *parent = nullptr);
    ~QHttpServer() override;

    bool listen(const QHostAddress &address, quint16 port, Callback callback);
    // The listening socket: its address, port, state and last error.
    QTcpServer *tcpServer() const;

    // At least one.
    void setMaxConnections(int count);
    int maxConnections() const;
    // In milliseconds; it applies to the connections held as well.
    void setIdleTimeout(int milliseconds);
    int idleTimeout() const;
    // The connections held now.
    int connectionCount() const;

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace qhttp::server
