#pragma once

#include <QtCore/QScopedPointer>
#include <QtCore/QString>

namespace KivoraTest {

// A private proxy on a free 127.0.0.1 TCP port, config and log in a temporary folder:
// tinyproxy for HTTP CONNECT (with Basic authentication when credentials are set) or
// dante for SOCKS5 without authentication. Stops on destruction.
class ProxyServer {
public:
    enum Kind { HttpConnect, Socks5 };

    explicit ProxyServer(Kind kind);
    ~ProxyServer();

    // Set before start(): the proxy then asks for these credentials (HTTP only).
    void setCredentials(const QString &user, const QString &password);

    // Blocks, spinning the event loop, until the proxy accepts connections.
    bool start(QString *error = nullptr);
    void stop();

    QString host() const;
    quint16 port() const;
    QString logFile() const;
    void dumpLog(int lines = 40) const;

private:
    Q_DISABLE_COPY(ProxyServer)
    class Private;
    QScopedPointer<Private> d;
};

} // namespace KivoraTest
