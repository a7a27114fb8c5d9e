/*
 * Reads one file on a worker thread, seals it in memory through a function the caller supplies,
 * and uploads only the sealed bytes under a random name. Control runs from start() through the
 * future watcher to upload(), whose finished handler turns the slot's download address and the key
 * into the link. A failure on the way ends in fail(), so one run gives one finished(), with either
 * the link or the error set. The client is held weakly and looked up again after each wait,
 * because it may vanish meanwhile.
 */
#include "encryptedfileupload.h"

#include "client.h"
#include "httpfileupload.h"
#include "httpfileuploadmanager.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFutureWatcher>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QUrl>

namespace {

struct ReadFile {
    QByteArray data;
    QString error;
};

// Free functions have no tr(), so the class name is passed as the context to keep these texts with
// the class's others.
QString translated(const char *text)
{
    return QCoreApplication::translate("EncryptedFileUpload", text);
}

QString noHttps()
{
    return translated("The upload service gives no https address, which an encrypted file link needs");
}

// Runs on a worker thread: a large file must not hold up the windows.
ReadFile readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return { QByteArray(), translated("Cannot open the file: %1").arg(file.errorString()) };
    // Checked before reading, so that an oversized file costs no memory.
    if (file.size() > EncryptedFileUpload::SizeLimit)
        return { QByteArray(),
            translated("The file is larger than %1 MiB, the most that is encrypted for sharing")
                .arg(EncryptedFileUpload::SizeLimit / (1024 * 1024)) };
    ReadFile read;
    // The file may grow after the check above. Asking for one byte more than the limit, 104857601
    // at most, lets the next test notice that instead of sealing a cut-off file.
    read.data = file.read(EncryptedFileUpload::SizeLimit + 1);
    if (read.data.size() != file.size() || read.data.size() > EncryptedFileUpload::SizeLimit)
        return { QByteArray(), translated("The file could not be read whole") };
    return read;
}

} // namespace

class EncryptedFileUpload::Private {
public:
    QPointer<XMPP::Client> client;
    QString filePath;
    Sealer sealer;
    bool running = false;
    bool success = false;
    QString link;
    QString error;
    // Set only while an upload exists; a null pointer makes the delete in the destructor do
    // nothing.
    QPointer<XMPP::HttpFileUpload> upload;
};

EncryptedFileUpload::EncryptedFileUpload(
    XMPP::Client *client, const QString &filePath, const Sealer &sealer, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->client = client;
    d->filePath = filePath;
    d->sealer = sealer;
}

// The upload, a child, goes first and takes its PUT and the sealed bytes with it.
EncryptedFileUpload::~EncryptedFileUpload()
{
    // Private is destroyed before QObject deletes the remaining children, so the upload, whose
    // handlers use it, must not be left to them.
    delete d->upload.data();
}

void EncryptedFileUpload::start()
{
    // A second call during a run is ignored; the results of an earlier run are cleared only when a
    // new one really begins.
    if (d->running)
        return;
    d->running = true;
    d->success = false;
    d->link.clear();
    d->error.clear();
    auto *reading = new QFutureWatcher<ReadFile>(this);
    connect(reading, &QFutureWatcherBase::finished, this, [this, reading]() {
        reading->deleteLater();
        const ReadFile read = reading->result();
        if (!read.error.isEmpty()) {
            fail(read.error);
            return;
        }
        QByteArray sealed;
        QByteArray keyMaterial;
        // An empty std::function throws when called, so it is tested first.
        if (!d->sealer || !d->sealer(read.data, &sealed, &keyMaterial)) {
            fail(tr("The file could not be encrypted"));
            return;
        }
        upload(sealed, keyMaterial);
    });
    // The watcher is connected before it gets the future, so a quick read cannot finish unnoticed.
    // The worker gets the path alone and touches no member of this object.
    reading->setFuture(QtConcurrent::run(readWhole, d->filePath));
}

void EncryptedFileUpload::upload(const QByteArray &sealed, const QByteArray &keyMaterial)
{
    XMPP::HttpFileUploadManager *uploads = d->client ? d->client->httpFileUploadManager() : nullptr;
    if (!uploads || !d->client->isActive()) {
        fail(tr("Not connected"));
        return;
    }
    const QString noService = tr("The server has no upload service, which an encrypted file needs");
    // Only a finished search that found nothing fails here; in other states the upload goes ahead
    // and reports for itself.
    if (uploads->discoveryStatus() == XMPP::HttpFileUploadManager::DiscoNotFound) {
        fail(noService);
        return;
    }
    // QBuffer takes new data only while closed, hence setData() before open(). It has no owner
    // until the upload exists and adopts it below.
    auto *buffer = new QBuffer;
    buffer->setData(sealed);
    buffer->open(QIODevice::ReadOnly);
    // Nothing of the file in clear: neither its name nor its type.
    XMPP::HttpFileUpload *upload
        = uploads->upload(buffer, quint64(sealed.size()), uploadName(), QStringLiteral("application/octet-stream"));
    buffer->setParent(upload);
    upload->setParent(this);
    // The link needs an https address: a slot without one is refused before the PUT.
    upload->setSecureGetRequired(true);
    d->upload = upload;
    connect(upload, &XMPP::HttpFileUpload::progress, this,
        [this](qlonglong sent, qlonglong) { emit progress(qMax<qint64>(0, sent)); });
    // The handler holds its own copy of the key material, since the link can be built only after
    // the PUT.
    connect(upload, &XMPP::HttpFileUpload::finished, this, [this, upload, keyMaterial, noService]() {
        upload->deleteLater();
        d->upload = nullptr;
        if (!upload->success()) {
            XMPP::HttpFileUploadManager *manager = d->client ? d->client->httpFileUploadManager() : nullptr;
            const bool none = upload->statusCode() == XMPP::HttpFileUpload::NoUploadService && manager
                && manager->discoveryStatus() == XMPP::HttpFileUploadManager::DiscoNotFound;
            if (upload->statusCode() == XMPP::HttpFileUpload::InsecureSlot)
                fail(noHttps());
            else
                fail(none ? noService : upload->statusString());
            return;
        }
        const QString link = linkFor(upload->getHttpSlot().getUrl, keyMaterial);
        if (link.isEmpty()) {
            fail(noHttps());
            return;
        }
        // The state is complete before the signal, so a slot may read the link or call start()
        // again at once.
        d->running = false;
        d->success = true;
        d->link = link;
        emit finished();
    });
}

void EncryptedFileUpload::fail(const QString &reason)
{
    d->running = false;
    d->success = false;
    d->error = reason;
    emit finished();
}

bool EncryptedFileUpload::isRunning() const
{
    return d->running;
}

bool EncryptedFileUpload::success() const
{
    return d->success;
}

QString EncryptedFileUpload::link() const
{
    return d->link;
}

QString EncryptedFileUpload::errorString() const
{
    return d->error;
}

QString EncryptedFileUpload::uploadName()
{
    // Sixteen bytes are filled as four 32-bit words and give a name of 32 hex digits.
    QByteArray random(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    return QString::fromLatin1(random.toHex());
}

QString EncryptedFileUpload::linkFor(const QString &getUrl, const QByteArray &keyMaterial)
{
    // Strict parsing refuses a malformed address instead of repairing it. One that already has a
    // fragment is refused too, because the key takes that place: 44 bytes of key material become
    // 88 hex digits there.
    QUrl url(getUrl, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty()
        || url.hasFragment() || keyMaterial.isEmpty())
        return QString();
    url.setScheme(QStringLiteral("aesgcm"));
    url.setFragment(QString::fromLatin1(keyMaterial.toHex()));
    return QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded));
}
