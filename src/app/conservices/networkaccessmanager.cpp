#include "networkaccessmanager.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>

namespace {

// Takes as long for a wrong token as for a right one of the same length.
bool sameSecret(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    ushort difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= a.at(i).unicode() ^ b.at(i).unicode();
    return difference == 0;
}

QString newToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex());
}

} // namespace

NetworkAccessManager::NetworkAccessManager(QObject *parent)
    : QNetworkAccessManager(parent)
    , token(newToken())
{
}

QString NetworkAccessManager::localHost()
{
    return QStringLiteral("kiv");
}

QString NetworkAccessManager::tokenQueryItem()
{
    return QStringLiteral("token");
}

QString NetworkAccessManager::sessionToken() const
{
    return token;
}

QUrl NetworkAccessManager::localUrl(const QString &path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(localHost());
    url.setPath(path);
    QUrlQuery query;
    query.addQueryItem(tokenQueryItem(), token);
    url.setQuery(query);
    return url;
}

void NetworkAccessManager::registerPathHandler(const QString &prefix, const PathHandler &handler)
{
    auto it = handlers.begin();
    while (it != handlers.end() && !prefix.startsWith(it->first))
        ++it;
    handlers.insert(it, { prefix, handler });
}

bool NetworkAccessManager::carriesSessionToken(const QUrl &url) const
{
    return sameSecret(QUrlQuery(url).queryItemValue(tokenQueryItem(), QUrl::FullyDecoded), token);
}

QNetworkReply *NetworkAccessManager::createRequest(
    Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    const QUrl url = request.url();
    // The reserved host is ours whatever the port or operation: it must never reach a
    // machine of that name on the network.
    if (url.host(QUrl::FullyDecoded).compare(localHost(), Qt::CaseInsensitive) != 0)
        return QNetworkAccessManager::createRequest(op, request, outgoingData);

    if (op == GetOperation && url.port() == -1 && carriesSessionToken(url)) {
        const QString path = url.path(QUrl::FullyDecoded);
        for (const auto &[prefix, handler] : std::as_const(handlers)) {
            if (!path.startsWith(prefix))
                continue;
            if (QNetworkReply *reply = handler(request)) {
                reply->setParent(this);
                return reply;
            }
            return new NAMNotFoundReply(this);
        }
    }

    auto *reply = new ByteArrayReply(request);
    if (op != GetOperation)
        reply->setFailure(QNetworkReply::ContentOperationNotPermittedError, tr("Operation not permitted"));
    return reply;
}

NAMNotFoundReply::NAMNotFoundReply(QObject *parent)
    : QNetworkReply(parent)
{
    open(QIODevice::ReadOnly);
    setError(ContentNotFoundError, tr("Not found"));
    QTimer::singleShot(0, this, [this] { emit errorOccurred(ContentNotFoundError); });
    QTimer::singleShot(0, this, [this] {
        setFinished(true);
        emit finished();
    });
}

ByteArrayReply::ByteArrayReply(
    const QNetworkRequest &request, const QByteArray &data, const QString &contentType, QObject *parent)
    : QNetworkReply(parent)
    , content(data)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::GetOperation);
    buffer.setBuffer(&content);
    buffer.open(QIODevice::ReadOnly);
    open(QIODevice::ReadOnly);
    if (content.isEmpty()) {
        setError(ContentNotFoundError, tr("Not found"));
    } else {
        setHeader(QNetworkRequest::ContentLengthHeader, content.size());
        if (!contentType.isEmpty())
            setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
    }
    QTimer::singleShot(0, this, &QNetworkReply::metaDataChanged);
    QTimer::singleShot(0, this, &ByteArrayReply::signalError);
    QTimer::singleShot(0, this, [this] {
        setFinished(true);
        emit finished();
    });
}

void ByteArrayReply::setFailure(NetworkError code, const QString &text)
{
    content.clear();
    setError(code, text);
}

void ByteArrayReply::signalError()
{
    if (error() != NoError)
        emit errorOccurred(error());
    else if (buffer.bytesAvailable() > 0)
        emit readyRead();
}

qint64 ByteArrayReply::bytesAvailable() const
{
    return buffer.bytesAvailable() + QNetworkReply::bytesAvailable();
}

qint64 ByteArrayReply::readData(char *data, qint64 maxSize)
{
    if (buffer.bytesAvailable() == 0)
        return -1;
    return buffer.read(data, maxSize);
}
