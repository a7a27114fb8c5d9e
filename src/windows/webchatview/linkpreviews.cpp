/*
 * Finds out what medium a link leads to and streams approved media to the chat page. inspect()
 * sends a HEAD request, and a 2xx answer of a known kind gets a numbered path from approve().
 * serve() later looks that number up and starts a GET, whose body a Relay copies into the page's
 * response. Both read the trusted hosts and the redirect limit when they create a fetch, so the
 * setters affect only later ones. A Relay deletes itself once its transfer ends, is refused or
 * loses its client.
 */
#include "linkpreviews.h"

#include "guardedfetch.h"
#include "qhttprequest.h"
#include "qhttpresponse.h"

#include <QtCore/QPointer>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

using qhttp::server::QHttpRequest;
using qhttp::server::QHttpResponse;

namespace {

// Links a page keeps an address for; the oldest are forgotten first.
constexpr int maximumApproved = 1000;
// A picture larger than this is no preview; sounds and videos stream as the page plays them.
constexpr qint64 maximumPictureSize = 16 * 1024 * 1024;
// What the relay holds in memory per medium at most.
constexpr qint64 readBufferSize = 512 * 1024;

// "Image/PNG; q=1" gives "image/png", so callers can compare without regard to case or parameters.
QString mediaType(const QString &contentType)
{
    return contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

// One medium on its way from its host to the page: status and headers once they are in,
// then the body as fast as the page takes it.
class Relay : public QObject {
public:
    // Takes ownership of the fetch but only watches the response. Both finished and
    // allBytesWritten lead to pump(), since either can come last: the host may be done while a
    // chunk is still on its way to the page, or the other way round.
    Relay(GuardedFetch *fetch, const QString &kind, QHttpResponse *response, QObject *parent)
        : QObject(parent)
        , fetch(fetch)
        , kind(kind)
        , response(response)
    {
        fetch->setParent(this);
        connect(fetch, &GuardedFetch::metaDataChanged, this, &Relay::headersIn);
        connect(fetch, &GuardedFetch::readyRead, this, &Relay::pump);
        connect(fetch, &GuardedFetch::finished, this, [this] {
            fetchDone = true;
            pump();
        });
        connect(response, &QHttpResponse::allBytesWritten, this, [this] {
            writing = false;
            pump();
        });
        connect(response, &QHttpResponse::clientGone, this, &Relay::stop);
        connect(response, &QObject::destroyed, this, &Relay::stop);
    }

    void start() { fetch->start(GuardedFetch::Operation::Get); }

private:
    void headersIn()
    {
        QNetworkReply *reply = fetch->reply();
        if (!reply || !response || started)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        const QString media = mediaType(type);
        // What the headers said before is what the page was told it gets.
        const bool typeFits = media.isEmpty() || media == QLatin1String("application/octet-stream")
            || media.section(QLatin1Char('/'), 0, 0) == kind;
        // For a link approved as image, image/webp passes and text/html gives 415; a missing or
        // generic type passes because it contradicts nothing. 206 must pass as well, being the
        // answer to a range request.
        if ((status != 200 && status != 206) || !typeFits) {
            refuse(typeFits ? 502 : 415);
            return;
        }
        started = true;
        // A full buffer makes the reply stop reading from the host, so a slow page slows the
        // download instead of letting the body pile up in memory.
        reply->setReadBufferSize(readBufferSize);
        response->setStatusCode(status);
        response->addHeader(
            "Content-Type", media.isEmpty() || !typeFits ? QByteArray("application/octet-stream") : type.toLatin1());
        response->addHeader("X-Content-Type-Options", "nosniff");
        response->addHeader("Content-Security-Policy", "default-src 'none'; sandbox");
        response->addHeader("Cache-Control", "no-store");
        for (const char *name : { "Content-Range", "Accept-Ranges" }) {
            if (reply->hasRawHeader(name))
                response->addHeader(name, reply->rawHeader(name));
        }
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        // With a content encoding the length counts encoded bytes, so it is neither passed on nor
        // held against the limit; pump() then has to count the picture's bytes as they come.
        if (known && !reply->hasRawHeader("Content-Encoding")) {
            if (kind == QLatin1String("image") && length > maximumPictureSize) {
                started = false;
                refuse(413);
                return;
            }
            response->setContentLength(length);
        }
    }

    void pump()
    {
        if (!response || finishedRelay)
            return;
        QNetworkReply *reply = fetch->reply();
        if (!started) {
            if (fetchDone) {
                // Refused by the guard, or failed before any answer.
                refuse(reply ? 502 : 403);
            }
            return;
        }
        // One chunk is under way at a time; allBytesWritten clears the flag and calls pump()
        // again.
        if (writing)
            return;
        const QByteArray chunk = reply ? reply->read(readBufferSize) : QByteArray();
        if (!chunk.isEmpty()) {
            sent += chunk.size();
            // Earlier chunks have already gone out under a success status, so a 413 is no longer
            // possible. Aborting keeps the cut picture from looking complete.
            if (kind == QLatin1String("image") && sent > maximumPictureSize) {
                finish(true);
                return;
            }
            writing = true;
            response->write(chunk);
            return;
        }
        // Reached only when nothing is left to read, so data still buffered when the fetch
        // finished is sent first. Before that, an empty read just waits for the next readyRead.
        if (fetchDone)
            finish(!reply || reply->error() != QNetworkReply::NoError);
    }

    void refuse(int status)
    {
        if (!response)
            return;
        response->setStatusCode(status);
        response->addHeader("Cache-Control", "no-store");
        response->end();
        finishedRelay = true;
        fetch->abort();
        deleteLater();
    }

    void finish(bool broken)
    {
        // Set before abort(), so that pump() returns at once if aborting raises another signal.
        finishedRelay = true;
        fetch->abort();
        if (response) {
            if (broken)
                response->abort();
            else
                response->end();
        }
        deleteLater();
    }

    // The client is gone, so the response is left alone. clientGone and destroyed may both lead
    // here; a repeated deleteLater() does no harm.
    void stop()
    {
        finishedRelay = true;
        fetch->abort();
        deleteLater();
    }

    GuardedFetch *fetch;
    const QString kind;
    QPointer<QHttpResponse> response;
    bool started = false;
    bool writing = false;
    bool fetchDone = false;
    bool finishedRelay = false;
    qint64 sent = 0;
};

} // namespace

LinkPreviews::LinkPreviews(NetworkSource network, QObject *parent)
    : QObject(parent)
    , network(std::move(network))
{
}

LinkPreviews::~LinkPreviews() = default;

void LinkPreviews::setTrustedHosts(const QStringList &hosts)
{
    trustedHosts = hosts;
}

void LinkPreviews::setMaximumRedirects(int count)
{
    maximumRedirects = count;
}

QString LinkPreviews::routePrefix()
{
    return QStringLiteral("kivlink/");
}

// A specific type decides alone: text/html for photo.png gives an empty kind. Only a missing type
// or application/octet-stream falls back to the suffix, where /a/Photo.JPG yields jpg and so
// "image"; a path without a dot matches nothing.
QString LinkPreviews::kindOf(const QString &contentType, const QUrl &url)
{
    const QString media = mediaType(contentType);
    if (!media.isEmpty() && media != QLatin1String("application/octet-stream")) {
        const QString major = media.section(QLatin1Char('/'), 0, 0);
        return major == QLatin1String("image") || major == QLatin1String("audio") || major == QLatin1String("video")
            ? major
            : QString();
    }
    static const QStringList images = { QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("gif"), QStringLiteral("webp") };
    static const QStringList sounds = { QStringLiteral("mp3"), QStringLiteral("ogg"), QStringLiteral("aac"),
        QStringLiteral("flac"), QStringLiteral("wav"), QStringLiteral("m4a") };
    static const QStringList videos = { QStringLiteral("mp4"), QStringLiteral("webm"), QStringLiteral("mkv"),
        QStringLiteral("mov"), QStringLiteral("avi"), QStringLiteral("ogv") };
    const QString path = url.path().toLower();
    const int dot = int(path.lastIndexOf(QLatin1Char('.')));
    const QString suffix = dot < 0 ? QString() : path.mid(dot + 1);
    if (images.contains(suffix))
        return QStringLiteral("image");
    if (sounds.contains(suffix))
        return QStringLiteral("audio");
    if (videos.contains(suffix))
        return QStringLiteral("video");
    return QString();
}

// Keys count up from 1 and are not reused, so a forgotten path gives 404 and not some other link's
// medium. Table and order list must change together: adding key 1001 drops key 1. A link approved
// twice takes two entries.
QString LinkPreviews::approve(const QUrl &url, const QString &kind)
{
    const QString key = QString::number(++nextKey);
    approved.insert(key, { url, kind });
    approvedOrder.append(key);
    while (approvedOrder.size() > maximumApproved)
        approved.remove(approvedOrder.takeFirst());
    return routePrefix() + key;
}

void LinkPreviews::inspect(const QUrl &url, const AnswerHandler &done)
{
    // A link in a message must not make us probe the user's own machine or network, by its
    // address, its name or a redirect, nor lead from https to http.
    auto *fetch = new GuardedFetch(network(), QNetworkRequest(url), this);
    fetch->setTrustedHosts(trustedHosts, GuardedFetch::TrustedMatch::HostOnly);
    fetch->setMaximumRedirects(maximumRedirects);
    connect(fetch, &GuardedFetch::finished, this, [this, fetch, url, done] {
        fetch->deleteLater();
        Answer answer;
        QNetworkReply *reply = fetch->reply();
        if (!reply) {
            answer.refusal = fetch->errorString();
            done(answer);
            return;
        }
        // insert() replaces, so the last of several headers with one name is kept. An error answer
        // such as 404 still delivers its headers, but no kind or source.
        const QList<QNetworkReply::RawHeaderPair> pairs = reply->rawHeaderPairs();
        for (const auto &pair : pairs)
            answer.headers.insert(QString::fromLatin1(pair.first).toLower(), QString::fromLatin1(pair.second));
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
            // The suffix comes from the fetch's own URL, which is also the one stored for serve()
            // to request.
            answer.kind = kindOf(reply->header(QNetworkRequest::ContentTypeHeader).toString(), fetch->url());
            if (!answer.kind.isEmpty())
                answer.source = approve(fetch->url(), answer.kind);
        }
        done(answer);
    });
    fetch->start(GuardedFetch::Operation::Head);
}

bool LinkPreviews::serve(QHttpRequest *request, QHttpResponse *response)
{
    const QString prefix = QLatin1Char('/') + routePrefix();
    const QString path = request->url().path(QUrl::FullyDecoded);
    if (!path.startsWith(prefix))
        return false;
    const auto found = approved.constFind(path.mid(prefix.size()));
    // Once the prefix matches, the result is true even for an error, because the request has been
    // answered here. An unknown key gives 404 whatever the method; a known one gives 405 for
    // anything but GET, HEAD included.
    if (found == approved.constEnd() || request->method() != "GET") {
        response->setStatusCode(found == approved.constEnd() ? 404 : 405);
        response->end();
        return true;
    }
    QNetworkRequest outgoing(found->url);
    // A player asks for the part it needs; the rest of the page's request stays here.
    const QByteArray range = request->headers().value("range");
    if (!range.isEmpty())
        outgoing.setRawHeader("Range", range);
    // Asks for unencoded bytes, so that ranges and lengths count what the page receives; setting
    // this header by hand also turns off Qt's automatic decompression.
    outgoing.setRawHeader("Accept-Encoding", "identity");
    // Has no parent until the Relay adopts it. The request and the Relay keep their own URL and
    // kind, so a transfer goes on even if approve() drops the entry meanwhile.
    auto *fetch = new GuardedFetch(network(), outgoing);
    fetch->setTrustedHosts(trustedHosts, GuardedFetch::TrustedMatch::HostOnly);
    fetch->setMaximumRedirects(maximumRedirects);
    auto *relay = new Relay(fetch, found->kind, response, this);
    relay->start();
    return true;
}
