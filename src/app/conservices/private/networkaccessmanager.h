#pragma once

#include <QtCore/QBuffer>
#include <QtCore/QList>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <functional>

// The one HTTP client of a running profile. Requests for the reserved host "kiv" never
// leave the program: path handlers answer them. Those local URLs can reach us from
// remote content (a link or an image in a message), so a local request is served only
// when it carries this session's secret token, and the host never goes to DNS.
class NetworkAccessManager : public QNetworkAccessManager {
    Q_OBJECT

public:
    using PathHandler = std::function<QNetworkReply *(const QNetworkRequest &)>;

    explicit NetworkAccessManager(QObject *parent = nullptr);

    static QString localHost();
    // The query item that carries the session's token on local URLs.
    static QString tokenQueryItem();
    QString sessionToken() const;
    // "http://kiv" with the path and this session's token: the form handlers answer.
    QUrl localUrl(const QString &path) const;

    // More specific prefixes go before the ones they extend.
    void registerPathHandler(const QString &prefix, const PathHandler &handler);

protected:
    // The toolkit emits the manager's finished() for every reply made here.
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    bool carriesSessionToken(const QUrl &url) const;

    QList<std::pair<QString, PathHandler>> handlers;
    QString token;
};

// A local answer with nothing found: errorOccurred(203) and finished, queued.
class NAMNotFoundReply : public QNetworkReply {
    Q_OBJECT

public:
    explicit NAMNotFoundReply(QObject *parent = nullptr);

    void abort() override { }
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

// A local answer over bytes in memory. Without data it reports "Not found": the
// metadata, the error and finished arrive in that order, each once, from the event loop.
class ByteArrayReply : public QNetworkReply {
    Q_OBJECT

public:
    explicit ByteArrayReply(const QNetworkRequest &request, const QByteArray &data = QByteArray(),
        const QString &contentType = QString(), QObject *parent = nullptr);

    // Another failure than "Not found", set before control returns to the event loop.
    void setFailure(NetworkError code, const QString &text);

    void abort() override { }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

public slots:
    void signalError();

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    QByteArray content;
    QBuffer buffer;
};
