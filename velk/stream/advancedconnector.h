/*
 * Declares the connector that ClientStream drives through the Connector interface. ClientStream
 * calls connectToServer(), waits for the inherited connected or error signal, fetches the socket
 * with stream() and lets go with done(). Proxy settings travel as one Proxy value, while the
 * working state sits behind a private pointer.
 */
#pragma once

#include "connector.h"

#include <QtCore/QUrl>

class QNetworkProxy;

namespace XMPP {

// Connects to an XMPP server directly (SRV lookup or a manual host) or through an
// HTTP CONNECT, HTTP polling or SOCKS5 proxy, and maps failures to its error codes.
class AdvancedConnector : public Connector {
    Q_OBJECT
public:
    // Zero is a real failure here, a refused connection, so a code cannot be tested as a boolean
    // for "no error".
    enum Error {
        ConnectionRefused = 0,
        HostNotFound = 1,
        ProxyConnectFailed = 2,
        ProxyNegotiationFailed = 3,
        ProxyAuthFailed = 4,
        StreamFailed = 5
    };

    class Proxy {
    public:
        enum Type { ProxyNone = 0, ProxyHttpConnect = 1, ProxyHttpPoll = 2, ProxySocks5 = 3 };

        int type() const { return m_type; }
        QString host() const { return m_host; }
        quint16 port() const { return m_port; }
        QUrl url() const { return m_url; }
        QString user() const { return m_user; }
        QString pass() const { return m_pass; }
        // Whole seconds, with the rest cut off: 1500 ms reads as 1 and 200 ms as 0. Code that
        // needs the exact interval takes pollIntervalMs().
        int pollInterval() const { return m_pollIntervalMs / 1000; }
        int pollIntervalMs() const { return m_pollIntervalMs; }

        void setHttpConnect(const QString &host, quint16 port);
        void setHttpPoll(const QString &host, quint16 port, const QUrl &url);
        void setSocks(const QString &host, quint16 port);
        void setUserPass(const QString &user, const QString &pass);
        void setPollInterval(int seconds) { m_pollIntervalMs = seconds * 1000; }
        // The same in milliseconds, for callers (tests) that need it short.
        void setPollIntervalMs(int msecs) { m_pollIntervalMs = msecs; }

        operator QNetworkProxy() const;

    private:
        int m_type = ProxyNone;
        QString m_host;
        quint16 m_port = 0;
        QUrl m_url;
        QString m_user, m_pass;
        int m_pollIntervalMs = 30 * 1000;
    };

    explicit AdvancedConnector(QObject *parent = nullptr);
    ~AdvancedConnector() override;

    // ClientStream calls this just before connectToServer() when the server named an address for
    // resuming the session.
    void setManualHost(const QString &host, quint16 port) override;
    void connectToServer(const QString &server) override;
    ByteStream *stream() const override;
    // ClientStream's reset calls this even before the first connection attempt, so it must cope
    // with having no connection.
    void done() override;
    QString host() const override;

    void setProxy(const Proxy &proxy);
    void setLegacySsl(bool b);
    void setTlsSrvAllowed(bool b);
    void changePollInterval(int seconds);
    int errorCode() const;

signals:
    void httpSyncStarted();
    void httpSyncFinished();

private slots:
    void bs_connected();
    void bs_error(int code);
    void http_syncStarted();
    void http_syncFinished();

private:
    void cleanup();

    class Private;
    Private *d;
};

} // namespace XMPP
