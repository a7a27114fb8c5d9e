#include "httpfileuploadmanager.h"

#include "client.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>

namespace XMPP {

class HttpFileUploadManager::Private {
public:
    Client *client = nullptr;
    QPointer<QNetworkAccessManager> networkAccess;
    int discoveryStatus = DiscoUnknown;
    QList<HttpHost> hosts;
    bool plainHttpAllowed = false;
};

HttpFileUploadManager::HttpFileUploadManager(Client *parent)
    : QObject(parent)
    , d(new Private)
{
    d->client = parent;
}

HttpFileUploadManager::~HttpFileUploadManager()
{
    delete d;
}

void HttpFileUploadManager::setNetworkAccessManager(QNetworkAccessManager *networkAccess)
{
    d->networkAccess = networkAccess;
}

QNetworkAccessManager *HttpFileUploadManager::networkAccessManager() const
{
    return d->networkAccess;
}

int HttpFileUploadManager::discoveryStatus() const
{
    return d->discoveryStatus;
}

void HttpFileUploadManager::setPlainHttpAllowed(bool allowed)
{
    d->plainHttpAllowed = allowed;
}

bool HttpFileUploadManager::plainHttpAllowed() const
{
    return d->plainHttpAllowed;
}

HttpFileUpload *HttpFileUploadManager::upload(
    QIODevice *source, quint64 fileSize, const QString &fileName, const QString &mediaType)
{
    QNetworkAccessManager *networkAccess
        = d->networkAccess ? d->networkAccess.data() : d->client->networkAccessManager();
    auto *upload = new HttpFileUpload(d->client, source, fileSize, fileName, mediaType, networkAccess);
    // Started from the event loop, once the caller has connected to its signals.
    QMetaObject::invokeMethod(upload, &HttpFileUpload::start, Qt::QueuedConnection);
    return upload;
}

HttpFileUpload *HttpFileUploadManager::upload(
    const QString &localPath, const QString &fileName, const QString &mediaType)
{
    auto *file = new QFile(localPath);
    const bool opened = file->open(QIODevice::ReadOnly);
    HttpFileUpload *upload = this->upload(file, opened ? quint64(file->size()) : 0, fileName, mediaType);
    file->setParent(upload);
    if (opened)
        connect(upload, &HttpFileUpload::finished, file, &QFile::close);
    else
        upload->failOnStart(
            HttpFileUpload::SourceFailed, tr("Cannot open the file %1: %2").arg(localPath, file->errorString()));
    return upload;
}

QList<HttpHost> HttpFileUploadManager::discoveredHosts() const
{
    return d->hosts;
}

void HttpFileUploadManager::setDiscoveredHosts(const QList<HttpHost> &hosts)
{
    d->hosts = hosts;
    d->discoveryStatus = hosts.isEmpty() ? DiscoNotFound : DiscoFound;
}

} // namespace XMPP
