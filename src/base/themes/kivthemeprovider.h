#pragma once

#include "theme.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <optional>

// Offers the themes of one kind (such as the chat view's), registered with the theme
// manager under its type name.
class KivThemeProvider : public QObject {
    Q_OBJECT

public:
    enum LoadRestult { LoadNotStarted = 0, LoadSuccess = 1, LoadFailure = 2, LoadInProgress = 3 };

    explicit KivThemeProvider(QObject *controller);

    virtual const char *type() const = 0;
    // A new theme object, not yet loaded.
    virtual Theme theme(const QString &id) = 0;
    // Each is a kind name, "/", and a theme name.
    virtual QStringList themeIds() const = 0;
    // LoadInProgress ends later with exactly one of themeChanged and currentLoadFailed.
    virtual LoadRestult loadCurrent() = 0;
    // What the start needs of the current theme: loaded, unless the provider's themes are
    // costly to load and it rather checks the theme is there and loads it when first asked.
    virtual LoadRestult prepareCurrent();
    virtual void unloadCurrent() = 0;
    virtual void cancelCurrentLoading() = 0;
    virtual Theme current() const = 0;
    // What the current theme can show (its features), once known: from the loaded theme,
    // or as the provider remembers it while the theme waits to be loaded.
    virtual std::optional<QStringList> currentFeatures() const;
    virtual void setCurrentTheme(const QString &id, const QString &style) = 0;
    // True: theme lists are loaded on pool threads, so theme() and current() must allow that.
    virtual bool threadedLoading() const;
    virtual int screenshotWidth() const;
    virtual QString displayName() const = 0;
    virtual QString description() const = 0;

signals:
    void themeChanged();
    void currentLoadFailed();

protected:
    QObject *controller;
};
