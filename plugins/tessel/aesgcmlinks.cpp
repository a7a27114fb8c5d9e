#include "aesgcmlinks.h"

#include "crypto.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QSaveFile>
#include <QtCore/QTextStream>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace kivomemo {

namespace {

const QLatin1String LinkScheme("aesgcm://");
const QLatin1String FolderName("aesgcm_files");
constexpr int IvLength = 12;
constexpr int TagLength = 16;

QString linkText(const char *text)
{
    return QCoreApplication::translate("kivomemo::AesgcmLinks", text);
}

QDomElement firstBody(const QDomElement &message)
{
    return message.firstChildElement(QStringLiteral("body"));
}

QString serialised(const QDomNode &node)
{
    QString xml;
    QTextStream stream(&xml);
    node.save(stream, -1);
    return xml;
}

// The last path segment cut to its final component, so that the copy stays in the folder.
QString safeFileName(const QUrl &url)
{
    // Decoding comes before the cut, so an escaped separator counts as one: a last segment of
    // ..%5Cphoto.jpg becomes ..\photo.jpg and leaves photo.jpg. The result can be empty.
    QString name = url.fileName(QUrl::FullyDecoded);
    const int cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(cut + 1);
    QString clean;
    for (const QChar c : std::as_const(name)) {
        if (c.category() != QChar::Other_Control && c != QChar::Null)
            clean.append(c);
    }
    return clean;
}

} // namespace

AesgcmLinks::AesgcmLinks(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
}

AesgcmLinks::~AesgcmLinks()
{
    // abort() emits finished() before it returns, so the reply is disconnected first; otherwise
    // finish() would run during destruction and remove entries from m_running while this loop
    // walks it.
    for (QNetworkReply *reply : std::as_const(m_running)) {
        reply->disconnect(this);
        reply->abort();
    }
}

QUrl AesgcmLinks::downloadUrl(const QString &link, QByteArray *keyData)
{
    if (!link.startsWith(LinkScheme))
        return {};
    QUrl url(QStringLiteral("https://") + link.mid(LinkScheme.size()), QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    if (keyData)
        *keyData = QByteArray::fromHex(url.fragment(QUrl::FullyEncoded).toLatin1());
    url.setFragment(QString());
    return url;
}

QString AesgcmLinks::linkKey(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

QString AesgcmLinks::localPath(const QString &link) const
{
    const QUrl url = downloadUrl(link, nullptr);
    if (url.isEmpty() || m_dataDirectory.isEmpty())
        return {};
    // The hash keeps files of equal name from different URLs apart. Its hex digits hold no
    // underscore, so finish() can split the shown name off at the first one.
    const QByteArray hash
        = QCryptographicHash::hash(url.toString(QUrl::FullyEncoded).toUtf8(), QCryptographicHash::Sha256).toHex();
    return m_dataDirectory + QLatin1Char('/') + FolderName + QLatin1Char('/') + QString::fromLatin1(hash)
        + QLatin1Char('_') + safeFileName(url);
}

void AesgcmLinks::open(int account, QDomElement &message, bool fetchNow, const QString &marker)
{
    QDomElement body = firstBody(message);
    QString text = body.firstChild().nodeValue();
    if (!text.startsWith(marker))
        return;
    text.remove(0, marker.size());
    Link link;
    link.url = downloadUrl(text, &link.keyData);
    link.filePath = localPath(text);
    if (link.url.isEmpty() || link.filePath.isEmpty())
        return;
    const QString local = QUrl::fromLocalFile(link.filePath).toString();
    if (QFileInfo(link.filePath).isFile()) {
        body.firstChild().setNodeValue(marker + local);
        return;
    }
    link.account = account;
    link.from = message.attribute(QStringLiteral("from"));
    // QDom nodes are handles to shared data, so a deep clone is needed: the rewritten body goes
    // only into the stored XML, while the caller's message keeps its link.
    QDomElement copy = message.cloneNode(true).toElement();
    firstBody(copy).firstChild().setNodeValue(marker + local);
    link.xml = serialised(copy);
    // The waiting key gets the fragment back, because openClickedLink() looks up the whole clicked
    // URL, fragment included.
    QUrl clicked = link.url;
    clicked.setFragment(QString::fromLatin1(link.keyData.toHex()));
    if (fetchNow)
        start(link);
    else
        keepWaiting(linkKey(clicked), link);
}

// A link shown again moves to the end of the order, so its key stands there once and counts as
// newest. With 256 links waiting, one more new key drops the one at the front.
void AesgcmLinks::keepWaiting(const QString &key, const Link &link)
{
    m_waitingOrder.removeOne(key);
    m_waitingOrder.append(key);
    m_waiting.insert(key, link);
    while (m_waitingOrder.size() > MaxWaitingLinks)
        m_waiting.remove(m_waitingOrder.takeFirst());
}

void AesgcmLinks::forgetWaiting(const QString &key)
{
    m_waiting.remove(key);
    m_waitingOrder.removeOne(key);
}

void AesgcmLinks::openClickedLink(const QUrl &url)
{
    QUrl https = url;
    https.setScheme(QStringLiteral("https"));
    const auto it = m_waiting.constFind(linkKey(https));
    if (it == m_waiting.cend())
        return;
    const Link link = it.value();
    if (QFileInfo(link.filePath).isFile()) {
        forgetWaiting(it.key());
        emit fileReady(link.account, link.xml);
        return;
    }
    start(link);
}

void AesgcmLinks::start(const Link &link)
{
    // The same file asked for again while it is on its way is fetched once.
    if (m_running.contains(link.filePath))
        return;
    QNetworkRequest request(link.url);
    request.setSslConfiguration(m_ssl.isNull() ? QSslConfiguration::defaultConfiguration() : m_ssl);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (m_proxySource)
        m_network->setProxy(m_proxySource());
    QNetworkReply *reply = m_network->get(request);
    // finish() is handed nothing but the reply, so what it needs travels as properties; the URL is
    // left out because it is not used again.
    reply->setProperty("keyData", link.keyData);
    reply->setProperty("account", link.account);
    reply->setProperty("filePath", link.filePath);
    reply->setProperty("xml", link.xml);
    reply->setProperty("from", link.from);
    m_running.insert(link.filePath, reply);
    const qint64 limit = m_sizeLimit;
    // total is -1 while the size is unknown, so received is checked as well. The mark is set
    // before abort(), because abort() runs finish() at once, which would otherwise report a plain
    // network error.
    const auto tooBig = [reply, limit](qint64 received, qint64 total) {
        if (received > limit || total > limit) {
            reply->setProperty("tooBig", true);
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::downloadProgress, this, tooBig);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void AesgcmLinks::fail(const Link &link, const QString &text)
{
    emit fileFailed(link.account, link.from, text);
}

void AesgcmLinks::finish(QNetworkReply *reply)
{
    reply->deleteLater();
    Link link;
    link.keyData = reply->property("keyData").toByteArray();
    link.account = reply->property("account").toInt();
    link.filePath = reply->property("filePath").toString();
    link.xml = reply->property("xml").toString();
    link.from = reply->property("from").toString();
    // Taken out before the early returns, so that a failed download can be started again; a link
    // that was waiting is still in m_waiting after a failure.
    m_running.remove(link.filePath);
    // Splits at the first underscore only: a hash followed by _my_photo.jpg gives my_photo.jpg.
    const QString name = QFileInfo(link.filePath).fileName().section(QLatin1Char('_'), 1);
    if (!m_crypto)
        return;
    if (reply->property("tooBig").toBool()) {
        fail(link,
            linkText("The encrypted file %1 was not downloaded: it is larger than %2.")
                .arg(name, QLocale().formattedDataSize(m_sizeLimit)));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(link, linkText("The encrypted file %1 could not be downloaded: %2").arg(name, reply->errorString()));
        return;
    }
    const QByteArray data = reply->readAll();
    // The tag closes the blob, and the key data starts with the IV. A blob of 1040 bytes splits
    // into 1024 of ciphertext and 16 of tag; 44 bytes of key data split into a 12-byte IV and a
    // 32-byte key. A blob of exactly 16 bytes passes, with no ciphertext.
    if (data.size() < TagLength || link.keyData.size() <= IvLength) {
        fail(link, linkText("The encrypted file %1 could not be decrypted.").arg(name));
        return;
    }
    const QByteArray tag = data.right(TagLength);
    const QByteArray iv = link.keyData.left(IvLength);
    const QByteArray key = link.keyData.mid(IvLength);
    const QByteArray plain = m_crypto->aesGcm(CipherDirection::Decrypt, iv, key, data.chopped(TagLength), tag).first;
    // Null marks a failed decryption; an empty but non-null result goes on and is stored as an
    // empty file.
    if (plain.isNull()) {
        fail(link, linkText("The encrypted file %1 could not be decrypted.").arg(name));
        return;
    }

    const QString folder = QFileInfo(link.filePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        fail(link, linkText("The encrypted file %1 could not be saved in %2.").arg(name, folder));
        return;
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Written whole or not at all, readable by the user alone and never executable.
    QSaveFile file(link.filePath);
    const bool written = file.open(QIODevice::WriteOnly) && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
        && file.write(plain) == plain.size() && file.commit();
    if (!written) {
        file.cancelWriting();
        fail(link, linkText("The encrypted file %1 could not be saved: %2").arg(name, file.errorString()));
        return;
    }
    QStringList done;
    // Several waiting links can share one path, since the hash in the file name ignores the
    // fragment. The keys are collected first because forgetWaiting() changes the container being
    // walked.
    for (auto it = m_waiting.cbegin(); it != m_waiting.cend(); ++it) {
        if (it->filePath == link.filePath)
            done.append(it.key());
    }
    for (const QString &key : std::as_const(done))
        forgetWaiting(key);
    emit fileReady(link.account, link.xml);
}

} // namespace kivomemo
