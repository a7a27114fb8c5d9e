/*
 * Fills a label with an image that a data form refers to. The constructor sends a "cid:" URI to
 * the form owner as a bits-of-binary request and hands other URIs to fetchOverHttp. Both paths
 * answer later, through bobReceived or oobReceived, which check the result and pass the bytes to
 * showImage to decode and scale. A refused or failed step returns early and leaves the label
 * without a picture.
 */
#include "xdatamediawidget.h"

#include "bobdata.h"
#include "client.h"
#include "jt_bitsofbinary.h"
#include "task.h"
#include "xdatawidget.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

namespace {

// A picture larger than this on a side is no form image.
const int maximumSide = 4096;

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The program answers requests for this host itself; a form must not reach those routes.
bool isProgramHost(const QUrl &url)
{
    return url.host().compare(QLatin1String("kiv"), Qt::CaseInsensitive) == 0;
}

} // namespace

XDataMediaWidget::XDataMediaWidget(
    const XMPP::XData::Field::MediaUri &uri, const QSize &mediaSize, const XMPP::Jid &owner, XDataWidget *form)
    : QLabel(form)
    , mediaSize(mediaSize)
{
    // Plain text keeps QLabel from guessing that a text is markup.
    setTextFormat(Qt::PlainText);
    if (uri.uri.startsWith(QLatin1String("cid:"))) {
        XMPP::Client *client = form->client();
        // With no client or no owner there is nobody to ask, so the label stays empty.
        if (!client || owner.isEmpty())
            return;
        auto *task = new XMPP::JT_BitsOfBinary(client->rootTask());
        // Connected before go(), so the result cannot come ahead of the slot. mid(4) below cuts
        // the prefix: "cid:abc" asks for "abc".
        connect(task, &XMPP::Task::finished, this, &XDataMediaWidget::bobReceived);
        task->get(owner, uri.uri.mid(4));
        task->go(true);
    } else {
        fetchOverHttp(uri.uri, form);
    }
}

XDataMediaWidget::~XDataMediaWidget()
{
    // abort() emits finished at once. Without the disconnect, oobReceived would run on a widget
    // that is being destroyed.
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        delete reply;
    }
}

void XDataMediaWidget::fetchOverHttp(const QString &uri, XDataWidget *form)
{
    const QUrl url(uri, QUrl::TolerantMode);
    QNetworkAccessManager *network = form->networkAccessManager();
    if (!network || !url.isValid() || !isWebScheme(url) || isProgramHost(url))
        return;
    QNetworkRequest request(url);
    // Under this policy the network layer waits at each redirect until redirectAllowed is emitted,
    // so the handler below must either emit it or abort.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    reply = network->get(request);
    const QString scheme = url.scheme();
    // The scheme must be equal, so a move from http to https ends the fetch too. The reply is the
    // context object, so the raw pointer cannot outlive it.
    connect(reply, &QNetworkReply::redirected, reply, [r = reply.data(), scheme](const QUrl &target) {
        // A redirect keeps the scheme and stays off the program's own routes.
        if (target.scheme() == scheme && !isProgramHost(target))
            emit r->redirectAllowed();
        else
            r->abort();
    });
    // Counts what has arrived, so a body that declares no length or a wrong one is stopped as
    // well.
    connect(reply, &QNetworkReply::downloadProgress, reply, [r = reply.data()](qint64 received, qint64) {
        if (received > maximumBytes)
            r->abort();
    });
    connect(reply, &QNetworkReply::finished, this, &XDataMediaWidget::oobReceived);
}

void XDataMediaWidget::bobReceived()
{
    auto *task = qobject_cast<XMPP::JT_BitsOfBinary *>(sender());
    if (!task || !task->success())
        return;
    const QByteArray bytes = task->data().data();
    if (bytes.size() <= maximumBytes)
        showImage(bytes);
}

void XDataMediaWidget::oobReceived()
{
    QNetworkReply *done = reply;
    if (!done)
        return;
    // Cleared first, so the destructor does not touch a finished reply. Deletion waits for the
    // event loop because this slot runs inside the reply's own signal.
    reply = nullptr;
    done->deleteLater();
    // A missing status attribute converts to 0 and fails the range test.
    const int status = done->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (done->error() != QNetworkReply::NoError || status < 200 || status > 299)
        return;
    if (done->bytesAvailable() > maximumBytes)
        return;
    // The extra byte lets an oversized body fail the check in showImage instead of passing as a
    // truncated image.
    showImage(done->read(maximumBytes + 1));
}

void XDataMediaWidget::showImage(const QByteArray &bytes)
{
    if (bytes.isNull() || bytes.size() > maximumBytes)
        return;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size is asked for before decoding: a picture declared as 5000x10 is refused without
    // allocating its pixels.
    const QSize natural = reader.size();
    if (natural.width() > maximumSide || natural.height() > maximumSide)
        return;
    QImage image = reader.read();
    if (image.isNull())
        return;
    // Needs both sides set, otherwise the natural size stays. The proportions give way: 200x100
    // with a media size of 50x50 becomes 50x50.
    if (mediaSize.width() > 0 && mediaSize.height() > 0)
        image = image.scaled(mediaSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    setPixmap(QPixmap::fromImage(image));
}
