#pragma once

#include "bytestream.h"

class QUrl;

// The XML stream over HTTP polling (XEP-0025): one POST per exchange, each carrying
// the session id and the next key of a one-way key chain.
class HttpPoll : public ByteStream {
    Q_OBJECT
public:
    explicit HttpPoll(QObject *parent = nullptr);
    ~HttpPoll() override;

    void setAuth(const QString &user, const QString &pass = QString());
    // Largest answer body taken from the server (HttpProxyPost::DefaultMaxBodyBytes);
    // a longer one ends the stream with StreamProxyProtocol.
    void setMaxBodySize(qint64 bytes);
    void setPollInterval(int seconds);
    // The same in milliseconds, for callers (tests) that need it short.
    void setPollIntervalMs(int msecs);
    void connectToUrl(const QUrl &url);
    void connectToHost(const QString &proxyHost, int proxyPort, const QUrl &url);

    QAbstractSocket *abstractSocket() const override;
    void close() override;

    // Key n of the chain that starts from seed: SHA-1, then Base64, n times over.
    static QString chainKey(int n, const QString &seed);

signals:
    void connected();
    void syncStarted();
    void syncFinished();

protected:
    int tryWrite() override;

private slots:
    void http_result();
    void http_error(int code);
    void do_sync();

private:
    class Private;
    Private *d;

    void resetConnection(bool clear = false);
    void regenerateKeys();
    QString takeKey(QString *newKey);
    static QByteArray makeBody(const QString &ident, const QString &key, const QString &newKey, const QByteArray &data);
};
