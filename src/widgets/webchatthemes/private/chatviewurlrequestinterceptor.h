#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QUrl>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>

// Marks each request of the chat pages for the local server: the session id from the
// page's address and the server's access token go only to the server itself, on
// requests of the program or of the server's own pages, and no request tells where it
// came from. A chat page loads nothing from elsewhere itself, only frames.
class ChatViewUrlRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    ChatViewUrlRequestInterceptor(const QUrl &serverUrl, const QByteArray &accessToken, QObject *parent);

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    bool isServerUrl(const QUrl &url) const;

    QUrl serverUrl;
    QByteArray accessToken;
};
