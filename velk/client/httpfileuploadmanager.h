#pragma once

#include "httpfileupload.h"

#include <QtCore/QObject>

class QIODevice;
class QNetworkAccessManager;

namespace XMPP {

class Client;

// Finds the upload services of the own server once per client and starts uploads on them.
class HttpFileUploadManager : public QObject {
    Q_OBJECT
public:
    enum { DiscoUnknown, DiscoNotFound, DiscoFound };

    explicit HttpFileUploadManager(Client *parent);
    ~HttpFileUploadManager() override;

    // Not owned; forgotten when deleted.
    void setNetworkAccessManager(QNetworkAccessManager *networkAccess);
    QNetworkAccessManager *networkAccessManager() const;

    int discoveryStatus() const;

    // Slots are accepted only with https URLs, or plain http to a loopback address.
    // Tests against services without TLS elsewhere may allow plain http everywhere.
    void setPlainHttpAllowed(bool allowed);
    bool plainHttpAllowed() const;

    // The source stays owned by the caller and must be open for reading; the upload reads
    // fileSize bytes from its current position.
    HttpFileUpload *upload(
        QIODevice *source, quint64 fileSize, const QString &fileName, const QString &mediaType = QString());
    // The file goes with the upload; one that cannot be opened makes the upload fail.
    HttpFileUpload *upload(const QString &localPath, const QString &fileName, const QString &mediaType = QString());

private:
    friend class HttpFileUpload;
    // Every service found, whatever its size limit: each upload picks those that take its file.
    QList<HttpHost> discoveredHosts() const;
    void setDiscoveredHosts(const QList<HttpHost> &hosts);

    class Private;
    Private *d;
};

} // namespace XMPP
