#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

class QAbstractSocket;

// One HTTP POST over its own connection: plain, over TLS, or through an HTTP proxy
// (an https target is reached through the proxy's CONNECT tunnel, never in clear).
class HttpProxyPost : public QObject {
    Q_OBJECT
public:
    enum ErrorCode {
        ErrConnectionRefused = 0,
        ErrHostNotFound = 1,
        ErrSocket = 2,
        ErrProxyConnect = 3,
        ErrProxyNeg = 4,
        ErrProxyAuth = 5
    };

    // Largest response body kept; a longer one fails with ErrProxyNeg.
    static constexpr qint64 DefaultMaxBodyBytes = 32 * 1024 * 1024;

    explicit HttpProxyPost(QObject *parent = nullptr);
    ~HttpProxyPost() override;

    void setMaxBodySize(qint64 bytes);
    void setUseTls(bool enabled);
    void setProxyAuth(const QString &user, const QString &pass);
    void postTo(const QString &host, quint16 port, const QUrl &url, const QByteArray &data, bool asProxy = true);
    // Closes the connection of the request in flight; nothing is reported.
    void stop();

    bool isBusy() const;
    QAbstractSocket *abstractSocket() const;
    QByteArray responseBody() const;
    QString headerValue(const QString &name) const;

signals:
    void result();
    void error(int code);

private slots:
    void sock_connected();
    void sock_connectionClosed();
    void sock_readyRead();
    void sock_error(int code);
    void tls_readyRead();
    void tls_readyReadOutgoing();
    void tls_handshaken();
    void tls_error();

private:
    class Private;
    Private *d;

    void resetConnection(bool clear = false);
    void startTls();
    void sendRequest();
    void sendPlain(const QByteArray &bytes);
    void feedResponse(const QByteArray &bytes);
    void readTunnelAnswer(const QByteArray &bytes);
    void finish();
    void fail(int code);
};
