#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QUrl>

namespace qhttp::server {

class QHttpConnection;

// One request as it arrived: the target, the method, the headers (names in lower case,
// repeated headers joined by ", ") and the whole body. It lives until its response has
// been sent, or dropped when the client went away first.
class QHttpRequest : public QObject {
    Q_OBJECT

public:
    ~QHttpRequest() override;

    const QUrl &url() const;
    // Lets a router hand on a cleaned or rewritten target.
    void setUrl(const QUrl &url);
    const QHash<QByteArray, QByteArray> &headers() const;
    // "GET", "POST", ...
    QByteArray method() const;
    QByteArray body() const;

private:
    friend class QHttpConnection;
    QHttpRequest(const QByteArray &method, const QUrl &url, const QHash<QByteArray, QByteArray> &headers,
        const QByteArray &body, QObject *parent);

    QByteArray method_;
    QUrl url_;
    QHash<QByteArray, QByteArray> headers_;
    QByteArray body_;
};

} // namespace qhttp::server
