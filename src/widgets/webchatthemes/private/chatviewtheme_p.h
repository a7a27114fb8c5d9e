#pragma once

#include "theme_p.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QVariant>

#include <functional>

class ChatViewJSLoader;
class ChatViewThemeJSUtil;
class ChatViewThemeSession;
class QTimer;
class WebView;

// A chat-view theme: its page-side adapter reads the package in a hidden page and reports
// back through "srvLoader"; sessions then get the page and files from the local server.
class ChatViewThemePrivate : public ThemePrivate {
public:
    explicit ChatViewThemePrivate(KivThemeProvider *provider);
    ~ChatViewThemePrivate() override;

    bool exists() override;
    bool load(const QString &style, std::function<void(bool)> loadCallback) override;
    bool hasPreview() const override;
    QWidget *previewWidget() override;
    bool applyToSession(ChatViewThemeSession *session);

    bool isMuc() const;
    // The theme type, the id up to its first "/".
    QString type() const;
    // Ends the load in progress: success marks it loaded, failure not loaded.
    void finishLoading(bool success);
    // A package file, refused when its name is absolute or climbs out of the package.
    QByteArray packageFile(const QString &name, bool *found = nullptr) const;

    QString html;
    QString httpRelPath;
    ChatViewJSLoader *jsLoader = nullptr;
    ChatViewThemeJSUtil *jsUtil = nullptr;
    QPointer<WebView> webView;
    QHash<QString, QVariant> cache;
    bool prepareSessionHtml = false;
    bool transparentBackground = false;
    QList<std::function<void(bool)>> loadCallbacks;
    // An adapter that never reports ends the load as failed after this long.
    int loadTimeout = 15000;
    QTimer *loadTimer = nullptr;
};
