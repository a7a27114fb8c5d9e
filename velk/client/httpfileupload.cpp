/*
 * Uploads one file over HTTP in three stages: find upload services, ask one for a slot, then PUT
 * the source to the address it gives. Services that can take the file are sorted by score and
 * tried one by one; a refused slot or a failed PUT moves on to the next while the list lasts and
 * the source can be read again. What a slot answer shows about a service is stored with the server
 * info, so later uploads rank it accordingly. Without a network access manager the work ends with
 * the slot, for the caller to use.
 */
#include "httpfileupload.h"

#include "client.h"
#include "discoitem.h"
#include "httpfileuploadmanager.h"
#include "jt_httpfileupload.h"
#include "serverinfomanager.h"
#include "xdata.h"

#include <QtCore/QIODevice>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <algorithm>
#include <memory>

namespace XMPP {

namespace {

const QString uploadLegacyNS = QStringLiteral("urn:xmpp:http:upload");
const QString uploadCurrentNS = QStringLiteral("urn:xmpp:http:upload:0");
const QString propsKey = QStringLiteral("httpprops");

QString noServiceText()
{
    return QStringLiteral("No suitable http upload services were found");
}

// An https URL, or plain http to this machine: anything else would show the file, and the
// service's credentials in its headers, to whoever is on the way.
bool isSafeSlotUrl(const QString &text, bool plainHttpAllowed)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    if (plainHttpAllowed)
        return true;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only an IP literal parses, so any other host name gives a null address and is turned down
    // along with the addresses of other machines.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Turns a discovered item into an upload host. An item with neither upload namespace comes back
// with its version unset, which the caller uses to skip it; the current namespace wins if both are
// announced.
HttpHost hostFromItem(const DiscoItem &item, const ServerInfoManager *serverInfo)
{
    HttpHost host;
    const Features features = item.features();
    if (features.test(uploadCurrentNS))
        host.version = HttpUploadVersion::Current;
    else if (features.test(uploadLegacyNS))
        host.version = HttpUploadVersion::Legacy;
    else
        return host;
    host.jid = item.jid();

    const QString ns = host.version == HttpUploadVersion::Current ? uploadCurrentNS : uploadLegacyNS;
    const auto forms = item.extensions();
    for (const XData &form : forms) {
        // A service with both namespaces may announce a limit for each; the form must belong to
        // the version in use.
        if (form.registrationFormType() != ns)
            continue;
        const XData::Field field = form.getField(QStringLiteral("max-file-size"));
        if (field.isValid() && field.type() == XData::Field::TextSingle) {
            bool ok = false;
            // 0 stands for no limit, and an unreadable value falls back to it: 10485760 is taken
            // as it is, 10 MB becomes 0.
            const quint64 limit = field.value().value(0).trimmed().toULongLong(&ok, 10);
            host.sizeLimit = ok ? limit : 0;
        }
        break;
    }

    // Flags stored by slotReceived() win. A service not tried yet is assumed to use https both
    // ways, which gives 13 points for the current version and 10 for the legacy one.
    const QVariant stored = serverInfo ? serverInfo->serviceProperty(host.jid, propsKey) : QVariant();
    if (stored.isValid())
        host.props = stored.toInt();
    else
        host.props = host.version == HttpUploadVersion::Current ? (SecureGet | SecurePut | NewestVersion)
                                                                : (SecureGet | SecurePut);
    return host;
}

} // namespace

// Ranks a service for chooseHosts(). The full set of good flags gives 5 + 5 + 3 = 13, and Failure
// takes 15 away, so a service that failed last time scores -2 at best and comes after those that
// have not failed, yet stays on the list.
int HttpHost::score() const
{
    int s = 0;
    if (props & SecureGet)
        s += 5;
    if (props & SecurePut)
        s += 5;
    if (props & NewestVersion)
        s += 3;
    if (props & Failure)
        s -= 15;
    return s;
}

struct HttpFileUpload::SlotAnswer {
    bool success = false;
    int statusCode = 0;
    QString statusString;
    QString getUrl;
    QString putUrl;
    HttpHeaders headers;
};

// hosts holds the services not tried yet, best first. statusCode and statusString describe the
// latest failure and are what the caller sees if no service is left. The source is borrowed and
// must stay alive while the upload runs.
class HttpFileUpload::Private {
public:
    int state = None;
    Client *client = nullptr;
    QIODevice *source = nullptr;
    QPointer<QNetworkAccessManager> networkAccess;
    quint64 fileSize = 0;
    QString fileName;
    QString mediaType;
    QList<HttpHost> hosts;
    int statusCode = NoError;
    QString statusString;
    QString getUrl;
    QString putUrl;
    HttpHeaders putHeaders;
    quint64 sizeLimit = 0;
    // Where the bytes begin, so that another service gets them all again.
    qint64 startPos = 0;
    bool sourceTouched = false;
    int startFailureCode = NoError;
    QString startFailureText;
    bool secureGetRequired = false;
    qint64 bytesSent = 0;
    // The PUT under way: the toolkit reads the source until it has finished.
    QPointer<QNetworkReply> reply;
};

HttpFileUpload::HttpFileUpload(Client *client, QIODevice *source, quint64 fileSize, const QString &fileName,
    const QString &mediaType, QNetworkAccessManager *networkAccess)
    : QObject(client)
    , d(new Private)
{
    d->client = client;
    d->source = source;
    d->fileSize = fileSize;
    d->fileName = fileName;
    d->mediaType = mediaType;
    d->networkAccess = networkAccess;
}

HttpFileUpload::~HttpFileUpload()
{
    qDebug("destroying");
    // The source goes with its owner, maybe right after us: a PUT left running would go
    // on reading it.
    if (QNetworkReply *reply = d->reply.data()) {
        // abort() emits finished(), and its handler would start a retry on an object being
        // destroyed, so the reply is disconnected first.
        reply->disconnect(this);
        reply->abort();
        delete reply;
    }
    delete d;
}

int HttpFileUpload::state() const
{
    return d->state;
}

bool HttpFileUpload::success() const
{
    return d->state == Success;
}

int HttpFileUpload::statusCode() const
{
    return d->statusCode;
}

QString HttpFileUpload::statusString() const
{
    return d->statusString;
}

HttpSlot HttpFileUpload::getHttpSlot() const
{
    if (d->state != Success)
        return HttpSlot();
    return HttpSlot { d->getUrl, d->putUrl, d->putHeaders, d->sizeLimit };
}

void HttpFileUpload::setSecureGetRequired(bool required)
{
    d->secureGetRequired = required;
}

// Lets a problem found before the start be reported the usual way: start() picks it up and fails
// through the same signals. NoError as the code has no effect.
void HttpFileUpload::failOnStart(int code, const QString &text)
{
    d->startFailureCode = code;
    d->startFailureText = text;
}

// Runs once per object, as the state never returns to None. A failure found here, or a known list
// of services of which none fits, emits finished() before start() returns, so slots have to be
// connected beforehand.
void HttpFileUpload::start()
{
    if (d->state != None)
        return;
    d->state = GettingSlot;
    emit stateChanged();
    d->statusCode = NoError;

    if (d->startFailureCode != NoError) {
        fail(d->startFailureCode, d->startFailureText);
        return;
    }
    if (!d->source || !d->source->isReadable()) {
        fail(SourceFailed, tr("The file to upload cannot be read"));
        return;
    }
    if (!d->source->isSequential()) {
        d->startPos = d->source->pos();
        // Counted from the current position: with 100 bytes in all, position 40 and a stated size
        // of 80, only 60 are left and the upload fails. A sequential source cannot be measured
        // this way, so a shortfall there shows only at the PUT.
        if (quint64(d->source->size() - d->startPos) < d->fileSize) {
            fail(SourceFailed, tr("The file to upload is shorter than its stated size"));
            return;
        }
    }

    HttpFileUploadManager *manager = d->client->httpFileUploadManager();
    switch (manager->discoveryStatus()) {
    case HttpFileUploadManager::DiscoNotFound:
        fail(NoUploadService, noServiceText());
        return;
    case HttpFileUploadManager::DiscoFound:
        chooseHosts(manager->discoveredHosts());
        return;
    default:
        break;
    }

    static const QList<QSet<QString>> features { { uploadLegacyNS }, { uploadCurrentNS } };
    ServiceInfoQuery *query = d->client->serverInfoManager()->queryServiceInfo(QStringLiteral("store"),
        QStringLiteral("file"), features, QRegularExpression(QStringLiteral("^(upload|http|stor|file|dis|drive).*")),
        ServiceInfoQuery::QueryUnhintedToo);
    connect(query, &ServiceInfoQuery::finished, this, [this](const QList<DiscoItem> &items) {
        QList<HttpHost> found;
        for (const DiscoItem &item : items) {
            const HttpHost host = hostFromItem(item, d->client->serverInfoManager());
            if (host.version != HttpUploadVersion::None)
                found.append(host);
        }
        // Kept whatever their size limits: a later, smaller file may fit where this one does not.
        d->client->httpFileUploadManager()->setDiscoveredHosts(found);
        chooseHosts(found);
    });
}

void HttpFileUpload::chooseHosts(const QList<HttpHost> &found)
{
    d->hosts.clear();
    ServerInfoManager *serverInfo = d->client->serverInfoManager();
    for (HttpHost host : found) {
        if (host.sizeLimit != 0 && d->fileSize > host.sizeLimit)
            continue;
        // What the last slot requests taught counts for the next uploads too.
        const QVariant stored = serverInfo->serviceProperty(host.jid, propsKey);
        if (stored.isValid())
            host.props = stored.toInt();
        d->hosts.append(host);
    }
    // Highest score first; the stable sort keeps services with equal scores in the order they were
    // discovered.
    std::stable_sort(
        d->hosts.begin(), d->hosts.end(), [](const HttpHost &a, const HttpHost &b) { return a.score() > b.score(); });
    if (d->hosts.isEmpty()) {
        fail(NoUploadService, noServiceText());
        return;
    }
    tryNextHost();
}

void HttpFileUpload::tryNextHost()
{
    if (d->hosts.isEmpty()) {
        if (d->statusCode == NoError) {
            d->statusCode = NoUploadService;
            d->statusString = QStringLiteral("All http services are either non compliant or returned errors");
        }
        finish(Error);
        return;
    }
    const HttpHost host = d->hosts.takeFirst();
    d->sizeLimit = host.sizeLimit;
    auto *task = new JT_HTTPFileUpload(d->client->rootTask());
    // The task deletes itself once done: its results are taken now and handled from the event loop.
    auto answered = std::make_shared<bool>(false);
    connect(task, &Task::finished, this, [this, task, host, answered]() {
        *answered = true;
        SlotAnswer answer { task->success(), task->statusCode(), task->statusString(),
            task->url(JT_HTTPFileUpload::GetUrl), task->url(JT_HTTPFileUpload::PutUrl), task->headers() };
        QMetaObject::invokeMethod(
            this, [this, host, answer]() { slotReceived(host, answer); }, Qt::QueuedConnection);
    });
    // Without a live stream the task is dropped unstarted, without finishing.
    connect(task, &QObject::destroyed, this, [this, host, answered]() {
        // destroyed() also follows a normal finish; the flag, shared by both handlers, keeps that
        // from counting as a second answer.
        if (*answered)
            return;
        SlotAnswer answer;
        answer.statusString = QStringLiteral("Disconnected");
        QMetaObject::invokeMethod(
            this, [this, host, answer]() { slotReceived(host, answer); }, Qt::QueuedConnection);
    });
    task->request(host.jid, d->fileName, d->fileSize, d->mediaType, host.version);
    task->go(true);
}

// Judges a slot answer, records what it shows in the host's flags and goes on to the PUT, to
// success or to the next service. host is a private copy, so the stored property is what carries
// the flags to later uploads.
void HttpFileUpload::slotReceived(HttpHost host, const SlotAnswer &answer)
{
    ServerInfoManager *serverInfo = d->client->serverInfoManager();
    const bool plainHttpAllowed = d->client->httpFileUploadManager()->plainHttpAllowed();
    if (answer.success
        && (!isSafeSlotUrl(answer.getUrl, plainHttpAllowed) || !isSafeSlotUrl(answer.putUrl, plainHttpAllowed))) {
        host.props |= Failure;
        serverInfo->setServiceProperty(host.jid, propsKey, host.props);
        d->statusCode = InsecureSlot;
        d->statusString = tr("The upload service %1 offered a slot that is not on https").arg(host.jid.full());
        retryOrFail();
        return;
    }
    if (!answer.success) {
        host.props |= Failure;
        d->statusCode = answer.statusCode;
        d->statusString = answer.statusString;
        serverInfo->setServiceProperty(host.jid, propsKey, host.props);
        retryOrFail();
        return;
    }

    const bool secureGet = QUrl(answer.getUrl).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (secureGet)
        host.props |= SecureGet;
    else
        host.props &= ~SecureGet;
    if (answer.putUrl.startsWith(QLatin1String("https://")))
        host.props |= SecurePut;
    else
        host.props &= ~SecurePut;
    // A good slot wipes out an earlier failure: a current service with https both ways goes from
    // -2 back to 13.
    host.props &= ~Failure;
    serverInfo->setServiceProperty(host.jid, propsKey, host.props);
    // Checked before the PUT: the service would keep bytes nobody can fetch as needed.
    if (d->secureGetRequired && !secureGet) {
        d->statusCode = InsecureSlot;
        d->statusString = tr("The upload service %1 gives no https address for the file").arg(host.jid.full());
        retryOrFail();
        return;
    }

    d->getUrl = answer.getUrl;
    d->putUrl = answer.putUrl;
    d->putHeaders = answer.headers;

    // With no manager to send with, the slot is the full result. The status left by services that
    // failed before is cleared.
    if (!d->networkAccess) {
        d->statusCode = NoError;
        d->statusString.clear();
        finish(Success);
        return;
    }
    startPut();
}

void HttpFileUpload::startPut()
{
    d->state = HttpRequest;
    emit stateChanged();

    QNetworkRequest request { QUrl(d->putUrl) };
    for (const HttpHeader &header : std::as_const(d->putHeaders))
        request.setRawHeader(header.name.toLatin1(), header.value.toLatin1());
    if (!d->mediaType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, d->mediaType);
    request.setHeader(QNetworkRequest::ContentLengthHeader, qulonglong(d->fileSize));
    // A redirect would carry the slot's credentials to wherever it points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    d->bytesSent = 0;
    // From now on the source may have been read in part, which retryOrFail() has to undo before
    // another service is tried.
    d->sourceTouched = true;
    QNetworkReply *reply = d->networkAccess->put(request, d->source);
    d->reply = reply;
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        // The reply reports (0, 0) once the body is out; that is no news to pass on.
        if (sent == 0 && total == 0)
            return;
        // Keeps the highest count reported, as the finished handler compares it with the file
        // size.
        d->bytesSent = qMax(d->bytesSent, sent);
        emit progress(sent, total);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply]() {
        d->reply = nullptr;
        reply->deleteLater();
        // Success takes three things: no network error, a status from 200 to 299 and all bytes
        // sent. Redirects are not followed, so a 302 ends up as a failure here, as does an answer
        // with no status, which reads as 0.
        const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QString failure;
        if (reply->error() != QNetworkReply::NoError)
            failure = reply->errorString();
        else if (httpStatus < 200 || httpStatus >= 300)
            failure = tr("The upload service answered with HTTP status %1").arg(httpStatus);
        else if (quint64(d->bytesSent) < d->fileSize)
            failure = tr("The upload ended after %1 of %2 bytes").arg(d->bytesSent).arg(d->fileSize);
        if (failure.isEmpty()) {
            d->statusCode = NoError;
            d->statusString.clear();
            finish(Success);
            return;
        }
        d->statusCode = HttpFailed;
        d->statusString = failure;
        // A slot's URL may carry its credentials in the query.
        QString logged = failure;
        logged.replace(d->putUrl, QUrl(d->putUrl).adjusted(QUrl::RemoveQuery).toString());
        qDebug("http upload failed: %s", qPrintable(logged));
        retryOrFail();
    });
}

void HttpFileUpload::retryOrFail()
{
    if (d->hosts.isEmpty()) {
        finish(Error);
        return;
    }
    // A PUT that failed part-way has read bytes from the source: the next service gets
    // them all again, or none at all.
    if (d->sourceTouched) {
        // A sequential source cannot go back, so once a PUT has begun on it the other services are
        // not tried. A refused slot leaves the source as it was and needs no rewind.
        if (d->source->isSequential() || !d->source->seek(d->startPos)) {
            finish(Error);
            return;
        }
    }
    tryNextHost();
}

void HttpFileUpload::fail(int code, const QString &text)
{
    d->statusCode = code;
    d->statusString = text;
    finish(Error);
}

void HttpFileUpload::finish(int state)
{
    // The state is set before the signals, so slots of both can already read the outcome;
    // finished() comes last.
    d->state = state;
    emit stateChanged();
    emit finished();
}

} // namespace XMPP
