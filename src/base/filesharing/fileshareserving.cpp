/*
 * Serves one shared file along two routes, as a QNetworkReply for requests made inside the program
 * and as a qhttp response for web requests. ControlBase holds the logic of both: start() reads the
 * range header, prefers a cached copy and otherwise pipes a FileShareDownloader into the output.
 * NAMProxy and HTTPProxy supply the headers, writes and endings for their own output. Both sources
 * are paced by the output: it reports when it has taken the last chunk, and that report triggers
 * the next. A failure before the headers becomes an error status, while a later one breaks the
 * body off.
 */
#include "filecache.h"
#include "filesharedownloader.h"
#include "filesharingitem.h"
#include "filesharingmanager.h"
#include "filesharingnamreply.h"
#include "httprange.h"
#include "qhttprequest.h"
#include "qhttpresponse.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <functional>
#include <optional>

namespace {

// Both the largest piece read from a file or connected source at once and the level below which a
// reply's buffer asks for more.
constexpr qint64 chunkSize = 524288;
// With chunks of 524288 bytes, 8 refills put at most 4194304 bytes into a reply from within reads
// before the event loop gets its turn.
constexpr int maxRefillsPerTurn = 8;

enum class ServeStatus {
    Ok = 0,
    PartialContent = 1,
    BadRequest = 2,
    NotFound = 3,
    RangeNotSatisfiable = 4,
    NotImplemented = 5,
    BadGateway = 6,
    ServiceUnavailable = 7
};

int httpStatus(ServeStatus status)
{
    switch (status) {
    case ServeStatus::Ok:
        return 200;
    case ServeStatus::PartialContent:
        return 206;
    case ServeStatus::BadRequest:
        return 400;
    case ServeStatus::NotFound:
        return 404;
    case ServeStatus::RangeNotSatisfiable:
        return 416;
    case ServeStatus::NotImplemented:
        return 501;
    case ServeStatus::BadGateway:
        return 502;
    case ServeStatus::ServiceUnavailable:
        return 503;
    }
    // Reached only by a value outside the enum; the cases above cover all the named ones.
    return 501;
}

// Qt's counterpart of httpStatus() for readers of a QNetworkReply, which look at the error rather
// than the status. It is coarser: BadGateway and ServiceUnavailable give the same error.
QNetworkReply::NetworkError networkError(ServeStatus status)
{
    switch (status) {
    case ServeStatus::Ok:
    case ServeStatus::PartialContent:
        return QNetworkReply::NoError;
    case ServeStatus::BadRequest:
        return QNetworkReply::ProtocolFailure;
    case ServeStatus::NotFound:
        return QNetworkReply::ContentNotFoundError;
    case ServeStatus::RangeNotSatisfiable:
        return QNetworkReply::UnknownContentError;
    case ServeStatus::NotImplemented:
        return QNetworkReply::OperationNotImplementedError;
    case ServeStatus::BadGateway:
    case ServeStatus::ServiceUnavailable:
        return QNetworkReply::ServiceUnavailableError;
    }
    return QNetworkReply::OperationNotImplementedError;
}

// A length of 0 means up to the end of the file, as in FileShareDownloader::Range, so the two
// convert field by field. It has to be replaced by a real length before writeHeaders() computes
// the last byte.
struct Range {
    qint64 start = 0;
    qint64 length = 0;
};

// The serving logic of both routes; Derived writes to its own output.
template<class Derived> class ControlBase : public QObject {
public:
    // The parent is the reply or response being served, so the proxy and its children go away with
    // it. An id that leads to no item is only noted here; start() answers it with NotFound.
    ControlBase(FileSharingManager *manager, const QString &sourceId, QObject *parent)
        : QObject(parent)
        , manager(manager)
        , item(manager ? manager->item(XMPP::Hash::from(sourceId)) : nullptr)
    {
    }

    ~ControlBase() override
    {
        qDebug("FSP destroyed. Total transferred bytes: %lld", static_cast<long long>(transferred));
    }

    // Kept apart from the constructor because it calls into Derived through self(), and the
    // Derived part does not exist yet while the base is being constructed.
    void start()
    {
        if (!item) {
            finishWithMetadataError(ServeStatus::NotFound);
            return;
        }
        const QByteArray rangeHeader = self()->rangeHeader();
        if (!rangeHeader.isEmpty()) {
            const RangeRequest parsed = parseRangeRequest(rangeHeader, item->size());
            ServeStatus code = ServeStatus::Ok;
            switch (parsed.status) {
            case RangeRequest::Ok:
                requestedRange = Range { parsed.start, parsed.length };
                break;
            case RangeRequest::Malformed:
                code = ServeStatus::BadRequest;
                break;
            case RangeRequest::NotSatisfiable:
                self()->setHeader("Content-Range", "bytes */" + QByteArray::number(item->size().value_or(0)));
                code = ServeStatus::RangeNotSatisfiable;
                break;
            default:
                code = ServeStatus::NotImplemented;
                break;
            }
            if (code != ServeStatus::Ok) {
                qWarning("http range parse failed: %d", int(code));
                finishWithMetadataError(code);
                return;
            }
        }
        QString path;
        // A cached copy under any one of the item's hashes will do, and it spares the download
        // altogether.
        for (const XMPP::Hash &hash : item->sums()) {
            if (manager->cacheItem(hash, false, &path)) {
                proxyCache(path);
                return;
            }
        }
        std::optional<FileShareDownloader::Range> range;
        if (requestedRange)
            range = FileShareDownloader::Range { requestedRange->start, requestedRange->length };
        downloader = item->download(range);
        if (!downloader) {
            finishWithMetadataError(ServeStatus::NotFound);
            return;
        }
        // The proxy takes ownership, so the download cannot outlive the output it feeds.
        downloader->setParent(this);
        // The signals are connected before open(), so that nothing emitted while opening is
        // missed.
        connect(downloader, &FileShareDownloader::metaDataChanged, this, [this]() { onMetadataChanged(); });
        connect(downloader, &FileShareDownloader::failed, this, [this]() {
            if (!headersSent)
                finishWithMetadataError(ServeStatus::BadGateway);
            else
                failAfterHeaders();
        });
        downloader->open(QIODevice::ReadOnly);
    }

protected:
    Derived *self() { return static_cast<Derived *>(this); }

    void writeChunk(const QByteArray &chunk)
    {
        transferred += chunk.size();
        // Cleared before the write, not after: an output that reports back during the write sets
        // it to true again, and that must not be overwritten.
        ready = false;
        self()->writeOutput(chunk);
    }

    // The endings all check and set the finished flag, so the output is ended once, whichever
    // comes first.
    void finish()
    {
        if (finished)
            return;
        finished = true;
        self()->endOutput();
    }

    void finishWithMetadataError(ServeStatus code)
    {
        if (finished)
            return;
        qDebug("FS finishWithMetadataError %d", int(code));
        dropDownloader();
        // Set before the output is touched, because ending a reply emits signals whose handlers
        // may lead back here.
        finished = true;
        self()->endWithError(code);
    }

    // The status is out already: the reader must see a failure, not a short body.
    void failAfterHeaders()
    {
        if (finished)
            return;
        qDebug("FSP source failed after %lld bytes", static_cast<long long>(transferred));
        dropDownloader();
        finished = true;
        self()->abortOutput();
    }

    // Disconnects first, so that a device on its way out cannot call back into the proxy. The
    // deletion is deferred because this may run inside one of the device's own signals.
    void dropDownloader()
    {
        if (!downloader)
            return;
        downloader->disconnect(this);
        downloader->deleteLater();
        downloader.clear();
    }

    // The reader went away: nothing more is fetched or written.
    void stopServing()
    {
        dropDownloader();
        // Later calls of the write step and of forwardData() return at once on this flag. Ending
        // the output is left to the caller.
        finished = true;
    }

    // Turns null if the device is deleted elsewhere; forwardData() then treats the source as
    // closed with nothing left to read.
    QPointer<FileShareDownloader> downloader;

private:
    // Serves from a local file. The size on disk counts here, not the one the item states, so the
    // range is checked again against it.
    void proxyCache(const QString &path)
    {
        auto *file = new QFile(path, this);
        if (!file->open(QIODevice::ReadOnly)) {
            qWarning("FSP failed to open cached file: %s", qPrintable(file->errorString()));
            finishWithMetadataError(ServeStatus::NotFound);
            return;
        }
        const qint64 size = file->size();
        std::optional<Range> range = requestedRange;
        if (range) {
            if (range->start >= size) {
                self()->setHeader("Content-Range", "bytes */" + QByteArray::number(size));
                self()->setHeader("Content-Length", "0");
                finishWithMetadataError(ServeStatus::RangeNotSatisfiable);
                return;
            }
            // Cuts the range at the end of the file: with a size of 1000, start 900 and length 200
            // reach 1100, so the length becomes 100. An open range from 900 also gets 100.
            if (range->length == 0 || range->start + range->length > size)
                range->length = size - range->start;
            // The step below works out what is left from the file's position, so that has to stand
            // at the start of the range.
            file->seek(range->start);
        }
        writeHeaders(size, item->mimeType(), QFileInfo(path).lastModified(), range);
        const qint64 count = range ? range->length : size;
        const qint64 end = (range ? range->start : 0) + count;
        // Writes one chunk per call. A file of 1200000 bytes goes out as 524288, 524288 and 151424
        // bytes, and the third call also finishes. An empty file finishes on the first call
        // without a write.
        auto step = [this, file, end]() {
            if (finished)
                return;
            const qint64 remaining = end - file->pos();
            if (remaining <= 0) {
                finish();
                return;
            }
            const QByteArray chunk = file->read(qMin(remaining, chunkSize));
            if (chunk.isEmpty()) {
                // The file shrank or broke under us.
                failAfterHeaders();
                return;
            }
            writeChunk(chunk);
            if (chunk.size() >= remaining)
                finish();
        };
        // The file is the context, so the connection ends with the file that the step reads from.
        self()->onOutputWritten(file, step);
        // The first chunk goes now; each later one once the output has taken the last.
        step();
    }

    // Runs once the source has told what it will send. It settles range and length, writes the
    // headers and only then connects the signals that move the body.
    void onMetadataChanged()
    {
        const std::optional<FileShareDownloader::Range> served = downloader->range();
        const std::optional<qint64> fileSize = item->size();
        if (served)
            qDebug("FSP metaDataChanged: rangeStart=%lld rangeSize=%lld", static_cast<long long>(served->offset),
                static_cast<long long>(served->size));
        else if (fileSize)
            qDebug("FSP metaDataChanged: size=%lld", static_cast<long long>(*fileSize));
        else
            qDebug("FSP metaDataChanged: unknown size or range");
        // An open range needs the total size to state its last byte and its length. Without the
        // size no correct header can be written, so the request is refused while a status can
        // still be sent.
        if (requestedRange && requestedRange->length == 0 && served && !fileSize) {
            qWarning("Unknown size for ranged response");
            finishWithMetadataError(ServeStatus::NotImplemented);
            return;
        }
        std::optional<Range> range = requestedRange;
        // The source sends the whole file despite the range. Dropping the range makes the answer a
        // 200 with the full body, so the headers match the bytes.
        if (range && !served) {
            qWarning("FSP: remote doesn't support ranged. transfer everything");
            range.reset();
        }
        if (range) {
            // The size is known here: an open range without one has either been refused or been
            // reset above.
            if (range->length == 0)
                range->length = *fileSize - range->start;
            else if (fileSize && range->start + range->length > *fileSize)
                range->length = *fileSize - range->start;
            bytesLeft = range->length;
        } else {
            // Stays absent when the size is unknown; the end of the body is then simply where the
            // source disconnects.
            bytesLeft = fileSize;
        }
        writeHeaders(fileSize, item->mimeType(), item->modifyTime(), range);
        // From here on a failing source leads to failAfterHeaders() instead of an error status.
        headersSent = true;
        // While the output is still busy, new data stays in the downloader; the report from the
        // output picks it up later.
        connect(downloader, &QIODevice::readyRead, this, [this]() {
            if (ready)
                forwardData();
        });
        // Does not wait for the output to be ready, since a closed source may give no further
        // signal to forward its remainder.
        connect(downloader, &FileShareDownloader::disconnected, this, [this]() { forwardData(); });
        self()->onOutputWritten(this, [this]() {
            ready = true;
            forwardData();
        });
        // Data that came before readyRead was connected would otherwise sit unnoticed until more
        // arrived.
        if (downloader->bytesAvailable() > 0)
            QTimer::singleShot(0, this, [this]() {
                if (ready)
                    forwardData();
            });
    }

    // Moves at most one chunk while the source is connected. Once it is closed, the call writes
    // all that remains and decides whether the body was complete.
    void forwardData()
    {
        if (finished)
            return;
        const qint64 available = downloader ? downloader->bytesAvailable() : 0;
        if (downloader && downloader->isConnected()) {
            if (available == 0)
                return;
            const QByteArray chunk = downloader->read(qMin(available, chunkSize));
            writeChunk(chunk);
            // With a known length the body ends on the count, without waiting for the source to
            // disconnect.
            if (bytesLeft) {
                if (chunk.size() >= *bytesLeft)
                    finish();
                *bytesLeft -= chunk.size();
            }
            return;
        }
        if (available == 0) {
            // A body that stopped short of what the headers promised is a failure.
            if (bytesLeft && *bytesLeft > 0) {
                failAfterHeaders();
                return;
            }
            finish();
            qDebug("FSP ended with no additional data");
            return;
        }
        // Taken in one piece, whatever its size, as the source is closed and will add nothing.
        const QByteArray rest = downloader->readAll();
        writeChunk(rest);
        if (bytesLeft) {
            *bytesLeft -= rest.size();
            // If 1000 bytes were promised, 600 were sent and the rest holds 300, then 100 are
            // missing and the reader has to see a failure.
            if (*bytesLeft > 0) {
                failAfterHeaders();
                return;
            }
        }
        finish();
        qDebug("FSP transferred final %lld bytes", static_cast<long long>(rest.size()));
    }

    // Expects a range with its final length. Used by both the cached and the downloaded path, so
    // their answers look alike.
    void writeHeaders(const std::optional<qint64> &size, QString contentType, const QDateTime &lastModified,
        const std::optional<Range> &range)
    {
        if (contentType == QLatin1String("audio/x-vorbis+ogg"))
            contentType = QStringLiteral("audio/ogg");
        if (lastModified.isValid())
            self()->setHeader("Last-Modified", lastModified.toUTC().toString(Qt::RFC2822Date).toLatin1());
        if (!contentType.isEmpty())
            self()->setHeader("Content-Type", contentType.toLatin1());
        self()->setHeader("Accept-Ranges", "bytes");
        if (range) {
            self()->setStatus(206);
            // The last position is inclusive, hence the minus one: start 900 and length 100 of
            // 1000 bytes give "bytes 900-999/1000". An unknown total is written as an asterisk.
            self()->setHeader("Content-Range",
                "bytes " + QByteArray::number(range->start) + '-' + QByteArray::number(range->start + range->length - 1)
                    + '/' + (size ? QByteArray::number(*size) : QByteArray("*")));
            self()->setHeader("Content-Length", QByteArray::number(range->length));
        } else {
            self()->setStatus(200);
            // Without a size there is no length to announce, so neither Content-Length nor
            // Connection is set.
            if (!size)
                return;
            self()->setHeader("Content-Length", QByteArray::number(*size));
        }
        self()->setHeader("Connection", "keep-alive");
    }

    FileSharingManager *manager;
    QPointer<FileSharingItem> item;
    std::optional<Range> requestedRange;
    // Bytes still owed to the reader from a downloader; absent when the total is unknown. The
    // cached path does not use it.
    std::optional<qint64> bytesLeft;
    qint64 transferred = 0;
    bool headersSent = false;
    // True while the output can take a chunk. It starts true because no earlier write has to be
    // waited for.
    bool ready = true;
    bool finished = false;
};

// Feeds a FileSharingNAMReply, which is its parent as well as its output.
class NAMProxy : public ControlBase<NAMProxy> {
public:
    NAMProxy(FileSharingManager *manager, const QString &sourceId, const QNetworkRequest &request,
        FileSharingNAMReply *reply)
        : ControlBase(manager, sourceId, reply)
        , request(request)
        , reply(reply)
    {
        qDebug("FSP GET %s range: %s", request.url().toEncoded().constData(), request.rawHeader("Range").constData());
        // An aborted reply emits finished too, so this also stops the download when the reader
        // gives up.
        connect(reply, &QNetworkReply::finished, this, [this]() { dropDownloader(); });
    }

    QByteArray rangeHeader() const { return request.rawHeader("Range"); }
    void setHeader(const QByteArray &name, const QByteArray &value)
    {
        qDebug("FSP reply set header %s=%s", name.constData(), value.constData());
        reply->setRawHeaderValue(name, value);
    }
    void setStatus(int status) { reply->setStatus(status); }
    void writeOutput(const QByteArray &chunk) { reply->appendData(chunk); }
    void endOutput() { reply->finish(); }
    void endWithError(ServeStatus code) { reply->finishWithError(httpStatus(code), networkError(code), QString()); }
    void abortOutput()
    {
        // Repeats the status already set, since finishWithError() overwrites that attribute; only
        // the error tells the reader that the body is incomplete.
        reply->finishWithError(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            QNetworkReply::RemoteHostClosedError, FileSharingNAMReply::tr("The file's source failed"));
    }
    void onOutputWritten(QObject *context, const std::function<void()> &step)
    {
        // The reply buffers in memory, so "written" here means that the reader has drained it
        // below one chunk.
        connect(reply, &FileSharingNAMReply::drained, context, step);
    }

private:
    QNetworkRequest request;
    FileSharingNAMReply *reply;
};

class HTTPProxy : public ControlBase<HTTPProxy> {
public:
    HTTPProxy(FileSharingManager *manager, const QString &sourceId, qhttp::server::QHttpRequest *request,
        qhttp::server::QHttpResponse *response)
        : ControlBase(manager, sourceId, response)
        , request(request)
        , response(response)
    {
        qDebug("FSP %s %s range: %s", request->method().constData(), request->url().toEncoded().constData(),
            request->headers().value("range").constData());
        // Serving stops before the response is ended, so nothing is written to a response that is
        // already closed.
        connect(response, &qhttp::server::QHttpResponse::clientGone, this, [this]() {
            stopServing();
            this->response->end();
        });
    }

    // The request is held by a QPointer because it may be gone before the response; that counts as
    // no range.
    QByteArray rangeHeader() const { return request ? request->headers().value("range") : QByteArray(); }
    void setHeader(const QByteArray &name, const QByteArray &value)
    {
        // The length goes through the response's own setter, and Connection is not passed on.
        if (name == "Content-Length")
            response->setContentLength(value.toLongLong());
        else if (name != "Connection")
            response->addHeader(name, value);
    }
    void setStatus(int status) { response->setStatusCode(status); }
    void writeOutput(const QByteArray &chunk) { response->write(chunk); }
    void endOutput() { response->end(); }
    void endWithError(ServeStatus code)
    {
        response->setStatusCode(httpStatus(code));
        response->end();
    }
    void abortOutput() { response->abort(); }
    void onOutputWritten(QObject *context, const std::function<void()> &step)
    {
        connect(response, &qhttp::server::QHttpResponse::allBytesWritten, context, step);
    }

private:
    QPointer<qhttp::server::QHttpRequest> request;
    qhttp::server::QHttpResponse *response;
};

} // namespace

FileSharingNAMReply::FileSharingNAMReply(const QNetworkRequest &request)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::GetOperation);
    // QIODevice refuses reads on a device that is not open, so the reply is opened before any data
    // exists.
    open(QIODevice::ReadOnly);
}

FileSharingNAMReply::~FileSharingNAMReply() = default;

// The signals are deferred to the event loop because the first chunk can be appended before
// answerNetworkRequest() has returned the reply, when nobody can be connected yet.
void FileSharingNAMReply::appendData(const QByteArray &data)
{
    if (!m_metaDataSignalled) {
        qDebug("FSP reply signalling metadataChanged");
        m_metaDataSignalled = true;
        QTimer::singleShot(0, this, &QNetworkReply::metaDataChanged);
    }
    m_buffer += data;
    QTimer::singleShot(0, this, &QIODevice::readyRead);
}

void FileSharingNAMReply::finish()
{
    if (m_finished)
        return;
    // Set at once, so that readData() reports the end as soon as the buffer is empty; the finished
    // signal itself follows from the event loop.
    m_finished = true;
    qDebug("FSP reply finished");
    setFinished(true);
    QTimer::singleShot(0, this, [this]() {
        // A body without any bytes never went through appendData(), so the headers are announced
        // here, ahead of finished.
        if (!m_metaDataSignalled) {
            m_metaDataSignalled = true;
            emit metaDataChanged();
        }
        setFinished(true);
        emit finished();
    });
}

void FileSharingNAMReply::finishWithError(int httpStatus, QNetworkReply::NetworkError error, const QString &message)
{
    if (m_finished)
        return;
    qDebug("FSP reply finishWithError");
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, httpStatus);
    if (!message.isEmpty())
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, message);
    if (!m_metaDataSignalled) {
        m_metaDataSignalled = true;
        emit metaDataChanged();
    }
    setError(error, message);
    emit errorOccurred(error);
    // Has to come last: it sets the flag checked at the top and schedules finished, which readers
    // expect after the error.
    finish();
}

void FileSharingNAMReply::abort()
{
    if (m_finished)
        return;
    qDebug("FSP reply aborted");
    setError(OperationCanceledError, QStringLiteral("aborted"));
    finish();
}

qint64 FileSharingNAMReply::bytesAvailable() const
{
    // Adds what QIODevice has already pulled into its own buffer to the unread part of this one.
    return m_buffer.size() - m_offset + QNetworkReply::bytesAvailable();
}

qint64 FileSharingNAMReply::readData(char *data, qint64 maxSize)
{
    const qint64 count = qMin<qint64>(maxSize, m_buffer.size() - m_offset);
    // An empty buffer means "nothing yet" while the body is still being written, and the end of
    // the data once it is finished.
    if (count <= 0)
        return m_finished ? -1 : 0;
    memcpy(data, m_buffer.constData() + m_offset, size_t(count));
    m_offset += count;
    // Reads from the front move an offset; the bytes are dropped in one go once half is read.
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    } else if (m_offset > m_buffer.size() / 2) {
        // Fewer bytes are moved than were read since the last removal: at offset 600000 of
        // 1000000, the 400000 left are shifted. Removing after every read would shift the rest
        // each time.
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    // No writer ever reports bytes written here; the reader's drain is what frees room.
    // A few chunks follow at once, so a reader does not wait a turn of the event loop for
    // each; then the rest waits for the next turn, so a reader that reads all it can does
    // not hold the event loop for the whole file.
    if (bufferedBytes() < chunkSize && !m_draining && !m_finished) {
        // The first refill of a batch posts the timer that ends it, so one timer serves up to
        // eight refills.
        if (m_refills == 0) {
            QTimer::singleShot(0, this, [this]() {
                // Reset before emitting, so that reads caused by this signal start a new batch.
                // The signal also makes up for a refill held back by the limit.
                m_refills = 0;
                if (bufferedBytes() < chunkSize && !m_finished)
                    emit drained();
            });
        }
        if (m_refills < maxRefillsPerTurn) {
            ++m_refills;
            // Keeps a read made from inside a drained handler from emitting drained again and
            // nesting ever deeper.
            m_draining = true;
            emit drained();
            m_draining = false;
        }
    }
    return count;
}

QNetworkReply *FileSharingManager::answerNetworkRequest(
    XMPP::Client *, const QString &sourceId, const QNetworkRequest &request)
{
    auto *reply = new FileSharingNAMReply(request);
    // Not kept anywhere: the proxy is a child of the reply and is deleted with it. The reply
    // belongs to the caller.
    auto *proxy = new NAMProxy(this, sourceId, request, reply);
    proxy->start();
    return reply;
}

void FileSharingManager::answerWebRequest(XMPP::Client *, const QString &sourceId, qhttp::server::QHttpRequest *request,
    qhttp::server::QHttpResponse *response)
{
    // Owned by the response in the same way, so it lasts as long as the response does.
    auto *proxy = new HTTPProxy(this, sourceId, request, response);
    proxy->start();
}
