/*
 * Takes the parts of one request in its constructor, which only QHttpConnection can call, and
 * hands them out as given; setUrl() makes the one later change, and url() and headers() return
 * references that end with the object.
 */
#include "qhttprequest.h"

namespace qhttp::server {

QHttpRequest::QHttpRequest(const QByteArray &method, const QUrl &url, const QHash<QByteArray, QByteArray> &headers,
    const QByteArray &body, QObject *parent)
    : QObject(parent)
    , method_(method)
    , url_(url)
    , headers_(headers)
    , body_(body)
{
}

QHttpRequest::~QHttpRequest() = default;

const QUrl &QHttpRequest::url() const
{
    return url_;
}

void QHttpRequest::setUrl(const QUrl &url)
{
    url_ = url;
}

const QHash<QByteArray, QByteArray> &QHttpRequest::headers() const
{
    return headers_;
}

QByteArray QHttpRequest::method() const
{
    return method_;
}

QByteArray QHttpRequest::body() const
{
    return body_;
}

} // namespace qhttp::server
