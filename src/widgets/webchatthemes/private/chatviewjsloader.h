/*
 * Declares the object through which page script and the C++ side meet while a chat theme loads.
 * The properties and public slots are reachable from script by way of Qt's meta-object system,
 * whereas registerSession() and unregisterSession() are plain members that script cannot call.
 */
#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

class ChatViewThemePrivate;
class ChatViewThemeSession;

// The page object "srvLoader" of a theme's loading page: the adapter reads the theme's
// package through it and reports the theme's description and the load's outcome.
class ChatViewJSLoader : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString themeId READ themeId CONSTANT)
    Q_PROPERTY(bool isMuc READ isMuc CONSTANT)
    Q_PROPERTY(QString serverUrl READ serverUrl CONSTANT)

public:
    explicit ChatViewJSLoader(ChatViewThemePrivate *theme, QObject *parent = nullptr);

    QString themeId() const;
    bool isMuc() const;
    QString serverUrl() const;
    // Remembers a session whose page the adapter generates.
    void registerSession(ChatViewThemeSession *session);
    // Takes the id and not the object, so an entry can be dropped even after its session is gone.
    void unregisterSession(const QString &sessionId);

signals:
    void sessionHtmlReady(const QString &sessionId, const QString &html);

public slots:
    void setMetaData(const QVariantMap &map);
    void finishThemeLoading();
    void errorThemeLoading(const QString &error);
    void setHtml(const QString &html);
    void setHttpResourcePath(const QString &relPath);
    void toCache(const QString &name, const QVariant &value);
    void saveFilesToCache(const QVariantMap &map);
    QVariantMap sessionProperties(const QString &sessionId, const QVariantList &props);
    void setCaseInsensitiveFS(bool state = true);
    void setPrepareSessionHtml(bool enabled = true);
    void setSessionHtml(const QString &sessionId, const QString &html);
    QVariantMap checkFilesExist(const QStringList &files, const QString &baseDir = QString());
    QString getFileContents(const QString &name) const;
    QString getFileContentsFromAdapterDir(const QString &name) const;
    void setTransparent();
    QStringList listFiles() const;

private:
    // A raw pointer: unlike the session pointers below, it does not turn null when its object is
    // destroyed.
    ChatViewThemePrivate *theme;
    // A QPointer turns null when its session is destroyed, but the entry itself stays, so a lookup
    // must test for null as well as for a missing id.
    QHash<QString, QPointer<ChatViewThemeSession>> sessions;
};
