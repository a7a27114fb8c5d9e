/*
 * Builds the bytes of one HTTP answer and tracks how far it has got. Handlers collect status,
 * headers and body here; write(), end() and abort() then tell the connection, which takes what is
 * ready through takeOutput(). Three flags steer this: headSent_ lets the head out once, streaming_
 * tells a body in pieces from a whole one, and ended_ makes later writes do nothing.
 */
#include "qhttpresponse.h"

#include "qhttpconnection.h"
#include "qhttprequest.h"

namespace qhttp::server {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        // Unlisted codes fall back by range: 202 gives "OK", 418 gives "Error".
        return status < 400 ? "OK" : "Error";
    }
}

// Answers that never carry a body, whatever the handler gave.
bool bodyless(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

} // namespace

QHttpResponse::QHttpResponse(
    QHttpRequest *request, QHttpConnection *connection, bool keepAlive, bool headOnly, QObject *parent)
    : QObject(parent)
    , request_(request)
    , connection_(connection)
    , keepAlive_(keepAlive)
    , headOnly_(headOnly)
{
}

QHttpResponse::~QHttpResponse() = default;

void QHttpResponse::setStatusCode(int code)
{
    if (!ended_ && code >= 100 && code <= 999)
        status_ = code;
}

int QHttpResponse::statusCode() const
{
    return status_;
}

void QHttpResponse::addHeader(const QByteArray &name, const QByteArray &value)
{
    if (ended_)
        return;
    // Header names ignore case, so they are compared in lower case. takeOutput() writes the
    // framing headers itself, and a second, different length would leave the end of the answer
    // unclear.
    const QByteArray lower = name.toLower();
    if (lower == "content-length" || lower == "connection" || lower == "transfer-encoding")
        return;
    // A line break in a header would let the value start headers or a body of its own.
    if (name.contains('\r') || name.contains('\n') || name.contains(':') || value.contains('\r')
        || value.contains('\n'))
        return;
    headers_.append({ name, value });
}

void QHttpResponse::end(const QByteArray &body)
{
    if (ended_)
        return;
    // Set before the connection hears of it, so an end() called again from within responseEnded()
    // returns at once.
    ended_ = true;
    body_ += body;
    if (connection_) {
        connection_->responseEnded();
    } else {
        // With no connection to take the answer, the request and this object are freed from here,
        // once control is back in the event loop.
        if (request_)
            request_->deleteLater();
        deleteLater();
    }
}

bool QHttpResponse::isEnded() const
{
    return ended_;
}

void QHttpResponse::setContentLength(qint64 length)
{
    if (!headSent_ && length >= 0)
        contentLength_ = length;
}

void QHttpResponse::write(const QByteArray &data)
{
    if (ended_)
        return;
    streaming_ = true;
    if (!connection_)
        return;
    body_ += data;
    connection_->responseData();
}

void QHttpResponse::abort()
{
    if (ended_)
        return;
    // Both flags are set first, because closesConnection() must already say true when end() has
    // the output taken.
    aborted_ = true;
    streaming_ = true;
    end();
}

QByteArray QHttpResponse::takeOutput()
{
    const bool noBody = bodyless(status_);
    QByteArray out;
    if (!headSent_) {
        headSent_ = true;
        out = "HTTP/1.1 " + QByteArray::number(status_) + ' ' + reasonPhrase(status_) + "\r\n";
        for (const auto &[name, value] : headers_)
            out += name + ": " + value + "\r\n";
        // Pieces announce a length only if one was set; a body given whole is counted, so "hello"
        // gives 5. With headOnly_ the length is still written, while the body below is left out.
        if (!noBody && streaming_ && contentLength_)
            out += "Content-Length: " + QByteArray::number(*contentLength_) + "\r\n";
        else if (!noBody && !streaming_)
            out += "Content-Length: " + QByteArray::number(body_.size()) + "\r\n";
        if (closesConnection())
            out += "Connection: close\r\n";
        out += "\r\n";
    }
    if (!noBody && !headOnly_)
        out += body_;
    body_.clear();
    return out;
}

bool QHttpResponse::closesConnection() const
{
    return !keepAlive_ || aborted_ || (streaming_ && !contentLength_);
}

void QHttpResponse::detach()
{
    // Cleared before clientGone(), so a handler that answers the signal with end() takes the path
    // that frees the pair.
    connection_ = nullptr;
    body_.clear();
    if (!ended_)
        emit clientGone();
}

} // namespace qhttp::server
