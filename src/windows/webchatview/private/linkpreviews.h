#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <functional>

class QNetworkAccessManager;
namespace qhttp::server {
class QHttpRequest;
class QHttpResponse;
} // namespace qhttp::server

// The media behind links that a chat page may show. The page never loads a link itself:
// a guarded look at the headers decides whether it is a picture, a sound or a video, and
// only then does the link get an address on the page's own server, which serves it by a
// guarded fetch again (resolved address checked and kept, redirects checked alike).
class LinkPreviews : public QObject {
    Q_OBJECT

public:
    using NetworkSource = std::function<QNetworkAccessManager *()>;

    // What the page learns of a link: the answer's headers (lower-case names), the kind of
    // medium ("image", "audio", "video" or empty) and the page's address for it, or why the
    // guard refused to ask.
    struct Answer {
        QVariantMap headers;
        QString kind;
        QString source;
        QString refusal;
    };
    using AnswerHandler = std::function<void(const Answer &)>;

    LinkPreviews(NetworkSource network, QObject *parent);
    ~LinkPreviews() override;

    // Hosts asked even on a private address (the account's own).
    void setTrustedHosts(const QStringList &hosts);
    void setMaximumRedirects(int count);

    // The headers of url, through the guard; done is called once, unless this goes first.
    void inspect(const QUrl &url, const AnswerHandler &done);
    // Serves the addresses inspect() gave out; false for every other path.
    bool serve(qhttp::server::QHttpRequest *request, qhttp::server::QHttpResponse *response);

    // The kind of medium an answer's content type names, or the address's suffix where the
    // type tells nothing.
    static QString kindOf(const QString &contentType, const QUrl &url);
    // The path prefix of the addresses given out, relative to the page.
    static QString routePrefix();

private:
    struct Approved {
        QUrl url;
        QString kind;
    };

    QString approve(const QUrl &url, const QString &kind);

    NetworkSource network;
    QStringList trustedHosts;
    int maximumRedirects = 2;
    QHash<QString, Approved> approved;
    // Oldest first, so that a chat full of links keeps a bounded table.
    QList<QString> approvedOrder;
    quint64 nextKey = 0;
};
