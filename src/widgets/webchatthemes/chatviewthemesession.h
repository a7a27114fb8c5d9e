#pragma once

#include "theme.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>

class WebView;
namespace qhttp::server {
class QHttpRequest;
class QHttpResponse;
} // namespace qhttp::server

// The page session object of one chat page: a theme applied to a web view, served by its
// own handler on the local server under the session id.
class ChatViewThemeSession : public QObject {
    Q_OBJECT

public:
    using ContentsCallback = std::function<void(bool ok, const QByteArray &data, const QByteArray &contentType)>;

    explicit ChatViewThemeSession(QObject *parent);
    ~ChatViewThemeSession() override;

    // Applies a loaded theme: drops the previous id, registers a new one and loads the
    // page. False when the theme is not a loaded chat-view theme or there is no server.
    bool init(const Theme &theme);
    QString sessionId() const;
    Theme theme() const;

    virtual WebView *getWebEngineView() = 0;
    // True when the session answers the request itself, later, through callback.
    virtual bool getContents(const QUrl &url, ContentsCallback callback) = 0;
    // True when the session answers the request itself, in pieces as they come; asked
    // before getContents.
    virtual bool serveRequest(qhttp::server::QHttpRequest *, qhttp::server::QHttpResponse *) { return false; }

signals:
    void themeLoadFailed(const QString &reason);

private:
    friend class ChatViewThemePrivate;

    Theme sessionTheme;
    QString id;
};
