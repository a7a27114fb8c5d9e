/*
 * Presents a shared file as a sequential device, fetched over HTTP, bits of binary or Jingle from
 * the first source that works. Opening it starts one source at a time; a source that fails before
 * its metadata gives way to the next, and a later failure ends the download. The bytes move only
 * when the reader reads: readData() takes them from the source, writes them to the partial file,
 * feeds the digests and lets checkDone() decide whether the file is complete. Only a whole file is
 * kept and checked against its hashes, while a range is merely passed on. A device built without
 * sources is filled from outside through deliver() and finish().
 */
#include "filesharedownloader.h"

#include "bobdata.h"
#include "client.h"
#include "filesharingitem.h"
#include "filesharingmanager.h"
#include "filetransferapplication.h"
#include "guardedfetch.h"
#include "httprange.h"
#include "jinglemanager.h"
#include "jinglesession.h"
#include "jt_bitsofbinary.h"
#include "liveroster.h"
#include "receivingfile.h"
#include "transfers.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <vector>

// One kind of source; the device reads through it.
class AbstractFileShareDownloader : public QObject {
    Q_OBJECT

public:
    AbstractFileShareDownloader(XMPP::Client *client, const QString &uri, QObject *parent)
        : QObject(parent)
        , client(client)
        , sourceUri(uri)
    {
    }

    // Called once the owner has connected its signals and set the range and occupant check.
    // Failures the sources below find at once inside start() are reported through a zero timer, so
    // open() returns before the owner hears of them.
    virtual void start() = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual qint64 read(char *data, qint64 maxSize) = 0;
    virtual void abort() = 0;
    virtual bool isConnected() const = 0;
    // The download got all it needed: the source may end cleanly.
    virtual void close() { }

    // An empty text keeps the error noted earlier, but failed() is emitted either way, since the
    // owner waits for it to move on.
    void setError(const QString &text)
    {
        if (!text.isEmpty()) {
            lastError = text;
            qDebug("Jingle failed: %s", qPrintable(text));
        }
        emit failed();
    }

    QString lastError;
    std::optional<qint64> fileSize;
    // What the owner wants; a size of 0 leaves the end open in an HTTP request.
    std::optional<FileShareDownloader::Range> requestedRange;
    // What the source really sends; empty means the whole file, even if a range was asked for.
    std::optional<FileShareDownloader::Range> responseRange;
    // The first JID, in order, that is not our own and is online: a resource of ours or of
    // a roster contact, or an occupant of a room we are in.
    XMPP::Jid selectOnlineJid(const QList<XMPP::Jid> &jids) const;

    QPointer<XMPP::Client> client;
    QString sourceUri;
    FileShareDownloader::OccupantCheck occupantCheck;

signals:
    void metaDataChanged();
    void readyRead();
    void disconnected();
    void failed();
};

// http and https through the session's network access manager; the toolkit reads no ftp.
class NAMFileShareDownloader : public AbstractFileShareDownloader {
    Q_OBJECT

public:
    using AbstractFileShareDownloader::AbstractFileShareDownloader;

    QStringList trustedHosts;

    void start() override
    {
        QNetworkAccessManager *network = client ? client->networkAccessManager() : nullptr;
        if (!network) {
            deferError(FileShareDownloader::tr("No network access for downloads"));
            return;
        }
        QNetworkRequest request { QUrl(sourceUri) };
        // The last position in the header is inclusive: offset 100 and size 50 give
        // "bytes=100-149", and size 0 gives "bytes=100-", everything from there on.
        if (requestedRange) {
            const QByteArray last = requestedRange->size > 0
                ? QByteArray::number(requestedRange->offset + requestedRange->size - 1)
                : QByteArray();
            request.setRawHeader("Range", "bytes=" + QByteArray::number(requestedRange->offset) + '-' + last);
        }
        // A peer's URL must not make us fetch from our own machine or network, by its
        // address, its name or a redirect.
        fetch = new GuardedFetch(network, request, this);
        fetch->setTrustedHosts(trustedHosts, GuardedFetch::TrustedMatch::HostOnly);
        connect(fetch, &GuardedFetch::metaDataChanged, this, &NAMFileShareDownloader::onMetaData);
        connect(fetch, &GuardedFetch::readyRead, this, &AbstractFileShareDownloader::readyRead);
        // The end of the reply does not mean that all was read: bytes may still wait in it. The
        // owner therefore takes disconnected() only as a sign that no more will come. The reply
        // can be null here, if the fetch ended before there was one.
        connect(fetch, &GuardedFetch::finished, this, [this]() {
            QNetworkReply *reply = fetch->reply();
            qDebug("FSD reply is finished. error code=%d. bytes available=%lld", reply ? int(reply->error()) : -1,
                static_cast<long long>(reply ? reply->bytesAvailable() : 0));
            if (!fetch->errorString().isEmpty()) {
                lastError = fetch->errorString();
                emit failed();
            } else {
                emit disconnected();
            }
        });
        fetch->start();
    }

    qint64 bytesAvailable() const override { return reply() ? reply()->bytesAvailable() : 0; }
    qint64 read(char *data, qint64 maxSize) override { return reply() ? reply()->read(data, maxSize) : 0; }

    void abort() override
    {
        // The fetch is disconnected before it is aborted, so that its last signals do not come
        // back as a failure. Clearing the pointer makes a second call harmless, and reads then
        // give 0.
        if (!fetch)
            return;
        fetch->disconnect(this);
        fetch->abort();
        fetch->deleteLater();
        fetch = nullptr;
    }

    bool isConnected() const override { return reply() && reply()->isRunning(); }

private:
    QNetworkReply *reply() const { return fetch ? fetch->reply() : nullptr; }

    void deferError(const QString &text)
    {
        QTimer::singleShot(0, this, [this, text]() { setError(text); });
    }

    void fail(const QString &text)
    {
        // Aborting first ensures that nothing more arrives from the fetch after the owner has been
        // told.
        abort();
        setError(text);
    }

    void onMetaData()
    {
        QNetworkReply *reply = fetch->reply();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A partial answer must say which part it is. If bytes 100 to 149 of 1000 were asked for,
        // a reply starting at 0 is refused, because the reader would take its bytes for those at
        // offset 100.
        if (status == 206) {
            const std::optional<ContentRange> range = parseContentRange(reply->rawHeader("Content-Range"));
            if (!range) {
                fail(FileShareDownloader::tr("Invalid HTTP response range"));
                return;
            }
            if (requestedRange && range->start != requestedRange->offset) {
                fail(QStringLiteral("Unexpected response range start. Expected %1 but got %2")
                         .arg(requestedRange->offset)
                         .arg(range->start));
                return;
            }
            responseRange = FileShareDownloader::Range { range->start, range->length };
            fileSize = range->total;
            emit metaDataChanged();
            return;
        }
        // A server may ignore the Range header and send everything; clearing the response range
        // tells the owner so. Without a Content-Length the size stays unknown, and only the end of
        // the reply shows that the file is complete.
        if (status == 200 || status == 203) {
            responseRange.reset();
            if (!fileSize && reply->hasRawHeader("Content-Length")) {
                bool ok = false;
                const qint64 length = reply->rawHeader("Content-Length").toLongLong(&ok);
                if (!ok || length < 0) {
                    fail(QStringLiteral("Failed to parse Cotent-Length: ")
                        + QString::fromLatin1(reply->rawHeader("Content-Length")));
                    return;
                }
                fileSize = length;
            }
            emit metaDataChanged();
            return;
        }
        // Reached before metaDataChanged(), so the owner tries its next source.
        fail(FileShareDownloader::tr("Unexpected HTTP status") + QStringLiteral(": %1").arg(status));
    }

    // Aborted and dropped by abort(); the fetch owns the reply.
    GuardedFetch *fetch = nullptr;
};

// Bits of binary ("cid:") asked of the peers known to have the file.
class BOBFileShareDownloader : public AbstractFileShareDownloader {
    Q_OBJECT

public:
    BOBFileShareDownloader(XMPP::Client *client, const QString &uri, const QList<XMPP::Jid> &jids, QObject *parent)
        : AbstractFileShareDownloader(client, uri, parent)
        , jids(jids)
    {
    }

    void start() override
    {
        const XMPP::Jid peer = selectOnlineJid(jids);
        if (!peer.isValid() || !client || !client->isActive()) {
            QTimer::singleShot(
                0, this, [this]() { setError(FileShareDownloader::tr("\"Bits Of Binary\" data source is offline")); });
            return;
        }
        auto *task = new XMPP::JT_BitsOfBinary(client->rootTask());
        // Drops the four characters of "cid:" to leave the bare content id.
        task->get(peer, sourceUri.mid(4));
        connect(task, &XMPP::Task::finished, this, [this, task]() {
            // abort() does not stop the task but only sets this flag, so a late answer is dropped
            // here.
            if (aborted)
                return;
            connected = true;
            if (!task->success()) {
                setError(FileShareDownloader::tr("Download using \"Bits Of Binary\" failed"));
                return;
            }
            // The item comes in one piece: its size is known at once, and read() then hands it out
            // from memory.
            data = task->data().data();
            responseRange.reset();
            fileSize = data.size();
            emit metaDataChanged();
            emit readyRead();
        });
        task->go(true);
    }

    qint64 bytesAvailable() const override { return data.size(); }

    qint64 read(char *buffer, qint64 maxSize) override
    {
        const qint64 count = qMin<qint64>(maxSize, data.size());
        memcpy(buffer, data.constData(), size_t(count));
        data.remove(0, count);
        // The end is announced from the event loop, after readData() has subtracted these last
        // bytes from what is left. Announced from here, it would reach checkDone() while the count
        // was still above 0, and a whole file would be taken for a short one.
        if (count && data.isEmpty() && connected) {
            QTimer::singleShot(0, this, [this]() {
                connected = false;
                emit disconnected();
            });
        }
        return count;
    }

    void abort() override { aborted = true; }
    bool isConnected() const override { return connected; }

private:
    QList<XMPP::Jid> jids;
    QByteArray data;
    bool aborted = false;
    bool connected = false;
};

// Another resource of ours or a contact whose resource is online now.
bool isOnline(XMPP::Client *client, const XMPP::Jid &jid)
{
    // An address without a resource names no particular program to ask, and our own full address
    // would mean asking ourselves.
    if (!client || jid.resource().isEmpty() || jid == client->jid())
        return false;
    // The same account with another resource is looked up among our own resources, not in the
    // roster.
    if (jid.compare(client->jid(), false)) {
        const XMPP::ResourceList &own = client->resourceList();
        return own.find(jid.resource()) != own.end();
    }
    const XMPP::LiveRoster &roster = client->roster();
    const auto item = roster.find(jid, false);
    if (item == roster.end())
        return false;
    return item->resourceList().find(jid.resource()) != item->resourceList().end();
}

XMPP::Jid AbstractFileShareDownloader::selectOnlineJid(const QList<XMPP::Jid> &jids) const
{
    // The order of the list is the order of preference. With a bare address, an offline contact
    // and then two online ones, the first of the online two is taken.
    for (const XMPP::Jid &jid : jids) {
        if (!client || jid.resource().isEmpty() || jid == client->jid())
            continue;
        if (isOnline(client, jid))
            return jid;
        // Our own place in a room is no source either.
        if (occupantCheck && occupantCheck(jid) && client->groupChatNick(jid.domain(), jid.node()) != jid.resource())
            return jid;
    }
    return XMPP::Jid();
}

// A file asked of a peer that has it, through Jingle file transfer ("xmpp:" sources).
class JingleFileShareDownloader : public AbstractFileShareDownloader {
    Q_OBJECT

public:
    JingleFileShareDownloader(XMPP::Client *client, const QString &uri, const XMPP::Jingle::FileTransfer::File &file,
        const QList<XMPP::Jid> &jids, QObject *parent)
        : AbstractFileShareDownloader(client, uri, parent)
        , file(file)
        , jids(jids)
    {
    }

    // The session must not outlive its reader; after close() or an earlier abort() this does
    // nothing.
    ~JingleFileShareDownloader() override { abort(); }

    void start() override
    {
        using namespace XMPP::Jingle;
        const QUrl url(sourceUri);
        QString path = url.path(QUrl::FullyDecoded);
        if (path.startsWith(QLatin1Char('/')))
            path.remove(0, 1);
        const XMPP::Jid named(path);
        // The address in the link is taken only when it is the sender's or already known
        // to have the file: a link alone never makes us contact somebody.
        QList<XMPP::Jid> candidates = jids;
        // The comparison ignores the resource, so the link may name a different resource of a
        // known peer. The address goes first in the list but is still passed over when offline.
        if (named.isValid() && !named.node().isEmpty()
            && std::any_of(
                jids.cbegin(), jids.cend(), [&named](const XMPP::Jid &j) { return j.compare(named, false); }))
            candidates.prepend(named);
        const XMPP::Jid peer = selectOnlineJid(candidates);
        if (!peer.isValid()) {
            deferError(FileShareDownloader::tr("Jingle data source is offline"));
            return;
        }
        // Items are "key=value" joined by ";"; the first must name the transfer.
        const QString query = url.query(QUrl::FullyDecoded);
        // Only the key of the first item counts: "jingle-ft;id=1" passes, while "id=1;jingle-ft"
        // is refused.
        if (query.isEmpty()
            || query.split(QLatin1Char(';')).value(0).section(QLatin1Char('='), 0, 0) != QLatin1String("jingle-ft")) {
            deferError(FileShareDownloader::tr("Invalid Jingle-FT URI"));
            return;
        }
        Manager *manager = client ? client->jingleManager() : nullptr;
        session = manager ? manager->newSession(peer) : nullptr;
        // We open the session but want to receive, so the content is created with the responder,
        // the peer, as the sending side.
        if (session)
            application
                = qobject_cast<FileTransfer::Application *>(session->newContent(FileTransfer::NS, Origin::Responder));
        // Covers a missing client or manager, a session that was not made and a content of another
        // kind. A session made in vain is deleted here, as nothing else would use it.
        if (!application) {
            if (session)
                session->deleteLater();
            session = nullptr;
            deferError(QStringLiteral("Jingle file transfer is disabled"));
            return;
        }
        // The range travels inside the file description, so it must be set before the application
        // is given the file.
        if (requestedRange) {
            FileTransfer::Range range;
            range.offset = quint64(requestedRange->offset);
            range.length = quint64(requestedRange->size);
            file.setRange(range);
        }
        application->setFile(file);
        application->setStreamingMode(true);
        session->addContent(application);
        connect(session, &Session::newContentReceived, this, [this]() {
            lastError = FileShareDownloader::tr("Unexpected incoming content");
            if (session)
                session->terminate(Reason::Decline, lastError);
        });
        connect(application, &FileTransfer::Application::connectionReady, this, [this]() { onConnectionReady(); });
        connect(application, &XMPP::Jingle::Application::stateChanged, this, [this](State state) {
            if (state == State::Finished)
                onFinished();
        });
        // Comes last, when the content is in place and the signals are connected, so that no
        // answer is missed.
        session->initiate();
    }

    qint64 bytesAvailable() const override { return connection ? connection->bytesAvailable() : 0; }
    qint64 read(char *data, qint64 maxSize) override { return connection ? connection->read(data, maxSize) : 0; }

    void abort() override { stop(XMPP::Jingle::Reason::Decline); }

    bool isConnected() const override
    {
        return connection && application && application->state() == XMPP::Jingle::State::Active;
    }

    void close() override { stop(XMPP::Jingle::Reason::Success); }

private:
    // Shared by abort() and close(), which differ only in the reason given to the peer. Everything
    // is disconnected before terminate(), whose change of state would otherwise run onFinished()
    // for a download we ended ourselves. The cleared application makes later calls return at once.
    void stop(XMPP::Jingle::Reason::Condition condition)
    {
        if (!application)
            return;
        if (connection)
            connection->disconnect(this);
        connection.reset();
        if (session)
            session->disconnect(this);
        application->disconnect(this);
        if (application->state() != XMPP::Jingle::State::Finished)
            application->terminate(condition, QString());
        application = nullptr;
    }

    void deferError(const QString &text)
    {
        QTimer::singleShot(0, this, [this, text]() { setError(text); });
    }

    void onConnectionReady()
    {
        qDebug("FSP connectionReady");
        const XMPP::Jingle::FileTransfer::Range range = application->file().range();
        // A range of offset 0 and length 0 stands for the whole file and is not passed on as a
        // range.
        if (range.isValid() && (range.offset || range.length))
            responseRange = FileShareDownloader::Range { qint64(range.offset), qint64(range.length) };
        if (const std::optional<quint64> size = application->file().size())
            fileSize = qint64(*size);
        connection = application->connection();
        if (!connection) {
            // No metadata have been announced yet, so this failure still lets the owner try
            // another source.
            setError(FileShareDownloader::tr("Jingle download failed: %1").arg(QStringLiteral("no connection")));
            return;
        }
        connect(connection.data(), &QIODevice::readyRead, this, &AbstractFileShareDownloader::readyRead);
        emit metaDataChanged();
        // The connection is tested again because a slot of metaDataChanged() can fail the
        // download, and abort() then resets it. Bytes that came before the connect above gave no
        // signal here, so one is sent for them.
        if (connection && connection->bytesAvailable())
            emit readyRead();
    }

    void onFinished()
    {
        const XMPP::Jingle::Reason reason = application ? application->lastReason() : XMPP::Jingle::Reason();
        if (application)
            application->disconnect(this);
        // Only the application is dropped. The connection stays, so that bytes it still holds can
        // be read after the session has ended.
        application = nullptr;
        if (reason.condition() == XMPP::Jingle::Reason::Success) {
            emit disconnected();
            return;
        }
        setError(FileShareDownloader::tr("Jingle download failed: %1").arg(reason.text()));
    }

    XMPP::Jingle::FileTransfer::File file;
    QList<XMPP::Jid> jids;
    QPointer<XMPP::Jingle::Session> session;
    QPointer<XMPP::Jingle::FileTransfer::Application> application;
    XMPP::Jingle::Connection::Ptr connection;
};

class FileShareDownloader::Private : public QObject {
public:
    explicit Private(FileShareDownloader *q)
        : q(q)
    {
    }

    void tryNextDownloader();
    void setError(const QString &text);
    void onMetaDataChanged();
    void checkDone();

    FileShareDownloader *q;
    QPointer<XMPP::Client> client;
    // The first one names the partial file; each of them must match in the end.
    QList<XMPP::Hash> sums;
    XMPP::Jingle::FileTransfer::File file;
    QList<XMPP::Jid> jids;
    // Sources not tried yet, consumed from the back.
    QStringList uris;
    // The download's own partial file in the shares; removed with it unless taken.
    std::unique_ptr<ReceivingFile> tmpFile;
    QString lastError;
    std::optional<Range> requestedRange;
    std::optional<Range> responseRange;
    // Bytes still to be read of the file or range; empty while the size is unknown.
    std::optional<qint64> bytesLeft;
    std::optional<qint64> announcedSize;
    qint64 written = 0;
    std::vector<std::pair<XMPP::Hash, std::unique_ptr<XMPP::StreamHash>>> digests;
    QStringList trustedHosts;
    FileShareDownloader::OccupantCheck occupantCheck;
    // A child of the device; signals from an earlier source are told apart by comparing with this
    // pointer.
    AbstractFileShareDownloader *downloader = nullptr;
    // Once set, a failing source ends the download, since the reader may already have had part of
    // its bytes.
    bool metaReady = false;
    // Set once on success or failure; no error is reported after it.
    bool finished = false;
    bool sourceGone = false;
    bool selfDelete = false;
    // Filled through deliver(), with no source of its own.
    bool fed = false;
    QByteArray pending;
};

void FileShareDownloader::Private::tryNextDownloader()
{
    // This may run inside the failed() signal of that very source, so it is disconnected and
    // deleted later, not at once.
    if (downloader) {
        lastError = downloader->lastError;
        downloader->disconnect(this);
        downloader->deleteLater();
        downloader = nullptr;
    }
    metaReady = false;
    sourceGone = false;
    // With all sources used up, the error of the last one tried is reported; the other text is for
    // a list that was empty from the start or a source that gave no reason.
    if (uris.isEmpty()) {
        setError(lastError.isEmpty() ? FileShareDownloader::tr("Download sources are not given") : lastError);
        return;
    }
    // The sorted list is taken from its end: of a, b and c, c is tried first and a last.
    const QString uri = uris.takeLast();
    switch (FileSharingItem::sourceType(uri)) {
    case FileSharingItem::BobSource:
        downloader = new BOBFileShareDownloader(client, uri, jids, q);
        break;
    case FileSharingItem::FtpSource:
    case FileSharingItem::HttpSource: {
        auto *web = new NAMFileShareDownloader(client, uri, q);
        web->trustedHosts = trustedHosts;
        downloader = web;
        break;
    }
    case FileSharingItem::JingleSource:
        downloader = new JingleFileShareDownloader(client, uri, file, jids, q);
        break;
    case FileSharingItem::UnknownSource:
        setError(QStringLiteral("Unhandled downloader"));
        return;
    }
    // Handed over before start(), which already uses both to build its request or choose a peer.
    downloader->requestedRange = requestedRange;
    downloader->occupantCheck = occupantCheck;
    AbstractFileShareDownloader *source = downloader;
    connect(source, &AbstractFileShareDownloader::failed, this, [this, source]() {
        if (source != downloader)
            return;
        if (metaReady)
            setError(source->lastError);
        else
            tryNextDownloader();
    });
    connect(source, &AbstractFileShareDownloader::metaDataChanged, this, [this, source]() {
        if (source == downloader)
            onMetaDataChanged();
    });
    connect(source, &AbstractFileShareDownloader::readyRead, q, &QIODevice::readyRead);
    connect(source, &AbstractFileShareDownloader::disconnected, this, [this, source]() {
        if (source != downloader)
            return;
        // Bytes may still wait in the source. If so, checkDone() leaves the download open, and the
        // read that empties the source calls it again.
        sourceGone = true;
        if (!finished)
            checkDone();
        emit q->disconnected();
    });
    source->start();
}

void FileShareDownloader::Private::setError(const QString &text)
{
    // The first outcome stands. The flag is set before abort(), so that nothing the source does
    // while stopping can report a second error.
    if (finished)
        return;
    finished = true;
    lastError = text;
    if (downloader)
        downloader->abort();
    // Drops the partial file, so an incomplete or wrong one is never offered through takeFile().
    tmpFile.reset();
    if (selfDelete)
        q->deleteLater();
    emit q->failed();
}

void FileShareDownloader::Private::onMetaDataChanged()
{
    metaReady = true;
    responseRange = downloader->responseRange;
    // Part of a file cannot be checked against the hash of the whole, so a range gets no partial
    // file and no digests; its bytes are only counted.
    if (responseRange) {
        bytesLeft = responseRange->size;
    } else if (downloader->fileSize || !requestedRange) {
        bytesLeft = downloader->fileSize;
        // A server that says more than the reference announced is not sending this file.
        if (announcedSize && bytesLeft && *bytesLeft != *announcedSize) {
            setError(FileShareDownloader::tr("The file is %1 bytes, not the %2 announced")
                         .arg(*bytesLeft)
                         .arg(*announcedSize));
            return;
        }
        // Without a hash there is neither a name for the partial file nor a way to check it, so
        // the download is refused.
        const QString partial = sums.isEmpty() ? QString() : FileSharingManager::partialFilePath(sums.first());
        if (partial.isEmpty()) {
            setError(FileShareDownloader::tr("The file has no hash to check it against"));
            return;
        }
        // New metadata start the file over; the earlier one makes way first, so its name is free.
        tmpFile.reset();
        QString error;
        tmpFile.reset(Transfers::openSharedFile(partial, nullptr, &error));
        if (!tmpFile) {
            setError(error);
            return;
        }
        // The counter and the digests start again with the new file; anything carried over would
        // spoil the size check and the hashes.
        written = 0;
        digests.clear();
        for (const XMPP::Hash &hash : std::as_const(sums))
            digests.emplace_back(hash, std::make_unique<XMPP::StreamHash>(hash.type()));
    }
    emit q->metaDataChanged();
}

void FileShareDownloader::Private::checkDone()
{
    if (finished)
        return;
    // Drained means both that the source has ended and that nothing is left to read from it;
    // either alone proves nothing.
    const bool drained = sourceGone && downloader && !downloader->bytesAvailable();
    // A source may end cleanly and still short of the size it gave: that is no whole file.
    if (drained && bytesLeft && *bytesLeft > 0) {
        setError(FileShareDownloader::tr("The source ended %1 bytes short of the file").arg(*bytesLeft));
        return;
    }
    // With a known size the count decides: if 200 bytes are left and 200 are read, the file is
    // complete without waiting for the source to end. With an unknown size only a drained source
    // completes it.
    if (bytesLeft ? *bytesLeft != 0 : !drained)
        return;
    if (tmpFile) {
        tmpFile->close();
        // Every announced hash must match. One mismatch is enough to fail the download, and
        // setError() then removes the file.
        for (auto &[announced, digest] : digests) {
            if (!(digest->final() == announced)) {
                setError(FileShareDownloader::tr("The downloaded file does not match its announced hash"));
                return;
            }
        }
        // Set before the signal, so that a slot finds the download settled. The file is closed and
        // checked by now, and the slot can claim it with takeFile().
        finished = true;
        emit q->cacheReady();
    }
    finished = true;
    if (selfDelete) {
        qDebug("FSD all data downloaded");
        // Ends the session with a success reason instead of the decline the destructor would give.
        if (downloader)
            downloader->close();
        q->deleteLater();
    }
}

FileShareDownloader::FileShareDownloader(QObject *parent)
    : QIODevice(parent)
    , d(std::make_unique<Private>(this))
{
    d->fed = true;
}

FileShareDownloader::FileShareDownloader(XMPP::Client *client, const QList<XMPP::Hash> &sums,
    const XMPP::Jingle::FileTransfer::File &file, const QList<XMPP::Jid> &jids, const QStringList &uris,
    QObject *parent)
    : QIODevice(parent)
    , d(std::make_unique<Private>(this))
{
    d->client = client;
    d->sums = sums;
    d->file = file;
    d->jids = jids;
    // Sorted so that the preferred source stands last, where tryNextDownloader() takes it.
    d->uris = FileSharingItem::sortSourcesByPriority(uris);
    // A size too large for qint64 counts as not announced, because a plain cast would turn it
    // negative.
    if (const std::optional<quint64> size = file.size(); size && *size <= quint64(std::numeric_limits<qint64>::max()))
        d->announcedSize = qint64(*size);
}

FileShareDownloader::~FileShareDownloader()
{
    if (d->downloader) {
        // The source is a child of the device and is deleted only after the private part is gone.
        // Both receivers are disconnected first, so that neither the abort nor that deletion calls
        // back into them.
        d->downloader->disconnect(d.get());
        d->downloader->disconnect(this);
        d->downloader->abort();
    }
    qDebug("FSD destroyed");
}

void FileShareDownloader::setRange(const std::optional<Range> &range)
{
    // Has to be set before open(), since a source gets its copy when it is created; the same holds
    // for the occupant check and the trusted hosts.
    d->requestedRange = range;
}

std::optional<FileShareDownloader::Range> FileShareDownloader::range() const
{
    // Empty until the metadata arrive, and also when the whole file is sent.
    return d->responseRange;
}

void FileShareDownloader::setOccupantCheck(const OccupantCheck &check)
{
    d->occupantCheck = check;
}

void FileShareDownloader::setTrustedHosts(const QStringList &hosts)
{
    d->trustedHosts = hosts;
}

bool FileShareDownloader::open(OpenMode mode)
{
    if (d->uris.isEmpty() && !(mode & ReadOnly))
        return false;
    // Opening a device that is already open starts no second source.
    if (!isOpen()) {
        QIODevice::open(mode);
        if (!d->fed)
            d->tryNextDownloader();
    }
    return true;
}

qint64 FileShareDownloader::bytesAvailable() const
{
    if (d->fed)
        return d->pending.size() + QIODevice::bytesAvailable();
    // QIODevice may have read ahead into its own buffer; those bytes have left the source but not
    // yet reached the reader, so they are added.
    return (d->downloader ? d->downloader->bytesAvailable() : 0) + QIODevice::bytesAvailable();
}

bool FileShareDownloader::isConnected() const
{
    return d->downloader && d->downloader->isConnected();
}

void FileShareDownloader::setSelfDelete(bool selfDelete)
{
    d->selfDelete = selfDelete;
}

QString FileShareDownloader::takeFile()
{
    // Handing over gives the file to the caller, who then owns it and must remove or move it. A
    // second call, or one for a range, returns an empty path.
    const QString path = d->tmpFile ? d->tmpFile->handOver() : QString();
    d->tmpFile.reset();
    return path;
}

QString FileShareDownloader::lastError() const
{
    return d->lastError;
}

void FileShareDownloader::deliver(const QByteArray &data)
{
    d->pending += data;
    emit readyRead();
}

void FileShareDownloader::finish(bool success)
{
    // The signal goes out first; the deletion waits for the event loop, so slots can still use the
    // device.
    emit finished(success);
    if (d->selfDelete)
        deleteLater();
}

qint64 FileShareDownloader::readData(char *data, qint64 maxSize)
{
    if (d->fed) {
        const qint64 count = qMin<qint64>(maxSize, d->pending.size());
        memcpy(data, d->pending.constData(), size_t(count));
        d->pending.remove(0, count);
        return count;
    }
    // Returns 0, not an error, while there is no source or after the end: the device is
    // sequential, and more may come later.
    if (maxSize == 0 || !d->downloader || d->finished)
        return 0;
    const qint64 count = d->downloader->read(data, maxSize);
    if (count <= 0)
        return 0;
    if (d->tmpFile) {
        d->written += count;
        // Tested before writing, so the surplus never reaches the disk: with 1000 bytes announced
        // and 900 written, a piece of 200 makes 1100 and fails the download.
        if (d->announcedSize && d->written > *d->announcedSize) {
            d->setError(tr("The file is larger than the %1 bytes announced").arg(*d->announcedSize));
            return -1;
        }
        if (d->tmpFile->write(data, count) != count) {
            // The reader must not wait for bytes that will never be kept.
            d->setError(d->tmpFile->errorString());
            return -1;
        }
        // Wraps the reader's buffer without copying; it is valid only during this call, which is
        // enough for feeding the digests.
        const QByteArray piece = QByteArray::fromRawData(data, count);
        for (auto &entry : d->digests)
            entry.second->addData(piece);
    }
    // Must come before checkDone(), which judges by this count.
    if (d->bytesLeft)
        *d->bytesLeft -= count;
    // May emit cacheReady() or failed() from within the read. The bytes just read are returned
    // even then, so a reader must wait for one of these signals before relying on the content.
    d->checkDone();
    return count;
}

#include "filesharedownloader.moc"
