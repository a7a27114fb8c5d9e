#pragma once

#include "chatviewthemesession.h"

#include <QtCore/QPointer>
#include <QtCore/QVariant>

class ChatView;
class LinkPreviews;
class QNetworkAccessManager;
class QNetworkReply;

// The object a chat page knows as "srvSession": the conversation's facts and avatars,
// every item the page shows (newMessage), and the page's requests back to the program.
class ChatViewJSObject : public ChatViewThemeSession {
    Q_OBJECT
    Q_PROPERTY(bool isMuc READ isMuc CONSTANT)
    Q_PROPERTY(QString chatName READ chatName CONSTANT)
    Q_PROPERTY(QString jid READ jid CONSTANT)
    Q_PROPERTY(QString account READ account CONSTANT)
    Q_PROPERTY(QString remoteUserImage READ remoteUserImage NOTIFY remoteUserImageChanged)
    Q_PROPERTY(QString remoteUserAvatar READ remoteUserAvatar NOTIFY remoteUserAvatarChanged)
    Q_PROPERTY(QString localUserImage READ localUserImage NOTIFY localUserImageChanged)
    Q_PROPERTY(QString localUserAvatar READ localUserAvatar NOTIFY localUserAvatarChanged)

public:
    explicit ChatViewJSObject(ChatView *view);

    bool isMuc() const;
    QString chatName() const;
    QString jid() const;
    QString account() const;
    QString remoteUserImage() const;
    QString remoteUserAvatar() const;
    QString localUserImage() const;
    QString localUserAvatar() const;

    WebView *getWebEngineView() override;
    bool getContents(const QUrl &url, ContentsCallback callback) override;
    // The media behind links the page was told it may show, fetched through the guard.
    bool serveRequest(qhttp::server::QHttpRequest *request, qhttp::server::QHttpResponse *response) override;

    // The HTTP client of link previews; the controller's once the program set it.
    static void setNetworkAccessManager(QNetworkAccessManager *manager);
    // Hosts whose headers may be fetched even on a private address.
    void setTrustedPreviewHosts(const QStringList &hosts);

    Q_INVOKABLE QString mucNickColor(const QString &nick, bool isSelf) const;
    Q_INVOKABLE void signalInited();
    Q_INVOKABLE QString getFont() const;
    Q_INVOKABLE QString getPaletteColor(const QString &name) const;
    Q_INVOKABLE void nickInsertClick(const QString &nick);
    Q_INVOKABLE void getUrlHeaders(const QString &tId, const QString &url);
    Q_INVOKABLE void react(const QString &messageId, const QString &reaction);
    Q_INVOKABLE void deleteMessage(const QString &messageId);
    Q_INVOKABLE void replyMessage(const QString &messageId, const QString &quotedHtml);
    Q_INVOKABLE void copyMessage(const QString &messageId, const QString &html);
    Q_INVOKABLE void showInfo(const QString &nick);
    Q_INVOKABLE void openChat(const QString &nick);
    Q_INVOKABLE void kick(const QString &nick);
    Q_INVOKABLE void editMessage(const QString &messageId, const QString &messageHtml);
    Q_INVOKABLE void forwardMessage(const QString &messageId, const QString &nick, const QString &messageHtml);

signals:
    void inited();
    void scrollRequested(int pixels);
    void remoteUserImageChanged(const QString &address);
    void remoteUserAvatarChanged(const QString &address);
    void localUserImageChanged(const QString &address);
    void localUserAvatarChanged(const QString &address);
    // Each item the view sends, at once; the page takes them as newMessages, in batches
    // of the same items in the same order.
    void newMessage(const QVariant &item);
    void newMessages(const QVariantList &items);

private:
    QNetworkAccessManager *network();

    ChatView *view;
    LinkPreviews *previews;
    QPointer<QNetworkAccessManager> ownNetwork;
};
