#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QSslConfiguration>

#include <functional>
#include <memory>

class QDomElement;
class QNetworkAccessManager;
class QNetworkReply;

namespace kivomemo {

class Crypto;

// Files sent as "aesgcm://" links: the blob behind the link is fetched over HTTPS,
// decrypted and kept under "<data>/aesgcm_files", and the message is shown again with
// a "file:" link to the local copy.
class AesgcmLinks : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 DefaultSizeLimit = 100 * 1024 * 1024;
    // Links kept for a click; beyond them the oldest is forgotten and stays a plain link.
    static constexpr int MaxWaitingLinks = 256;

    explicit AesgcmLinks(QObject *parent = nullptr);
    ~AesgcmLinks() override;

    // Null while the plug-in is off: a download that ends then is dropped.
    void setCrypto(std::shared_ptr<Crypto> crypto) { m_crypto = std::move(crypto); }
    void setDataDirectory(const QString &path) { m_dataDirectory = path; }
    // Largest blob accepted, tag included.
    void setSizeLimit(qint64 bytes) { m_sizeLimit = bytes; }
    qint64 sizeLimit() const { return m_sizeLimit; }
    // The program's own configuration is used unless one is set here.
    void setSslConfiguration(const QSslConfiguration &configuration) { m_ssl = configuration; }
    // Asked before each download: the proxy the user chose may change while the plug-in runs.
    void setProxySource(std::function<QNetworkProxy()> source) { m_proxySource = std::move(source); }
    QNetworkAccessManager *network() const { return m_network; }

    // The local copy's path for a link, named after a SHA-256 of the URL without its
    // fragment; empty for a link that is no file link.
    QString localPath(const QString &link) const;

    // Rewrites the body to the local link when the file is already here. Otherwise
    // fetches it now (fetchNow) or keeps it until the user opens the link; the message
    // stays as it is and comes back through fileReady once the file is stored.
    // A marker before the link (the untrusted-device one) is kept in front of the local link.
    void open(int account, QDomElement &message, bool fetchNow, const QString &marker = QString());
    // The user opened an "aesgcm://" link; one the program has not seen is ignored.
    Q_INVOKABLE void openClickedLink(const QUrl &url);

    int runningDownloads() const { return int(m_running.size()); }
    int waitingLinks() const { return int(m_waiting.size()); }

signals:
    // The message, its body now the local "file:" link, serialised.
    void fileReady(int account, const QString &xml);
    // A download that was refused or failed, with a text for the user.
    void fileFailed(int account, const QString &from, const QString &text);

private:
    struct Link {
        int account = -1;
        QString from;
        QString xml;
        QUrl url;
        QByteArray keyData;
        QString filePath;
    };

    void start(const Link &link);
    void finish(QNetworkReply *reply);
    void fail(const Link &link, const QString &text);
    static QUrl downloadUrl(const QString &link, QByteArray *keyData);
    static QString linkKey(const QUrl &url);
    void keepWaiting(const QString &key, const Link &link);
    void forgetWaiting(const QString &key);

    std::shared_ptr<Crypto> m_crypto;
    QString m_dataDirectory;
    qint64 m_sizeLimit = DefaultSizeLimit;
    std::function<QNetworkProxy()> m_proxySource;
    QSslConfiguration m_ssl;
    QNetworkAccessManager *m_network;
    // Links shown but not fetched yet, by download URL.
    QHash<QString, Link> m_waiting;
    // Their keys, oldest first.
    QStringList m_waitingOrder;
    // Downloads on their way, by local file path.
    QHash<QString, QNetworkReply *> m_running;
};

} // namespace kivomemo
