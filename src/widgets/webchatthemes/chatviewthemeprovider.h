#pragma once

#include "kivthemeprovider.h"

#include <QtCore/QSet>
#include <QtCore/QTimer>

class KivThemeManager;

// The chat-view themes of one-to-one chats: reads the theme id and style from the
// options, lists and loads the themes and falls back to the built-in "kiv/new_classic".
class ChatViewThemeProvider : public KivThemeProvider {
    Q_OBJECT

public:
    explicit ChatViewThemeProvider(QObject *controller);
    ~ChatViewThemeProvider() override;

    // Creates both providers as children of controller and registers them as required;
    // ChatViewCon::init comes first, so their pages have a server.
    static void createProviders(QObject *controller, KivThemeManager *manager);

    const char *type() const override;
    Theme theme(const QString &id) override;
    QStringList themeIds() const override;
    LoadRestult loadCurrent() override;
    // Only checks the current theme is there: loading it starts the web engine, which
    // waits for the first view that shows a chat.
    LoadRestult prepareCurrent() override;
    // A view needs the current theme: loads it unless it is loaded. True while it loads.
    bool requestCurrent();
    void unloadCurrent() override;
    void cancelCurrentLoading() override;
    Theme current() const override;
    // Before its theme loads, the features it had when it last loaded, in this run or an
    // earlier one: what the account announces need not wait for the first chat.
    std::optional<QStringList> currentFeatures() const override;
    void setCurrentTheme(const QString &id, const QString &style) override;
    int screenshotWidth() const override;
    QString displayName() const override;
    QString description() const override;
    virtual QString optionsName() const;

    // How long a theme's page may take to report its load before it counts as failed.
    void setLoadTimeout(int msecs);
    int loadTimeout() const;

private:
    LoadRestult startLoading(const QString &style);
    // The provider's own writes of its options are no new choice of the user's.
    void storeOption(const QString &key, const QString &value);
    void optionChanged(const QString &key);
    void loadingFinished(bool success, const QString &prevId, const QString &prevStyle);

    Theme currentTheme;
    Theme loadingTheme;
    // Themes that exist but failed to load during this run; the options keep them.
    QSet<QString> failedThisRun;
    int timeout;
    // The id and the style often change together: one load for both.
    QTimer reloadTimer;
    bool storingOptions = false;
    // Set by prepareCurrent: no theme loads until a view asks for one (wanted).
    bool onDemand = false;
    bool wanted = false;
    // The theme that waits to be loaded, and its features as last loaded if known.
    QString waitingId;
    std::optional<QStringList> waitingFeatures;
};

// The same themes for group chats, under their own options.
class GroupChatViewThemeProvider : public ChatViewThemeProvider {
    Q_OBJECT

public:
    explicit GroupChatViewThemeProvider(QObject *controller);

    const char *type() const override;
    QString displayName() const override;
    QString description() const override;
    QString optionsName() const override;
};
