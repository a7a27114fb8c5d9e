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
class QHttpServer : public QObject {
    Q_OBJECT

public:
    // Called once for every complete request; the response may be ended later.
    using Callback = std::function<void(QHttpRequest *, QHttpResponse *)>;

    static constexpr int maxHeaderBytes = 64 * 1024;
    static constexpr int maxBodyBytes = 1024 * 1024;

    explicit QHttpServer(QObject *parent = nullptr);
    ~QHttpServer() override;

    bool listen(const QHostAddress &address, quint16 port, Callback callback);
    // The listening socket: its address, port, state and last error.
    QTcpServer *tcpServer() const;

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace qhttp::server
