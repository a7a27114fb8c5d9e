#pragma once

#include "theme.h"

#include <QtCore/QSharedData>

class KivThemeProvider;
class QWidget;

// The shared data of a theme; each kind of theme derives its own to find and load it.
class ThemePrivate : public QSharedData {
public:
    explicit ThemePrivate(KivThemeProvider *provider);
    virtual ~ThemePrivate();

    // Finds the theme's folder or package, stores it in filePath and answers whether
    // there is one.
    virtual bool exists() = 0;
    virtual bool load(const QString &style, std::function<void(bool)> loadCallback);
    virtual bool load(const QString &style);
    virtual bool hasPreview() const;
    // A new widget owned by the caller, or null.
    virtual QWidget *previewWidget();

    QByteArray loadData(const QString &fileName, bool *loaded = nullptr) const;
    Theme::ResourceLoader *resourceLoader() const;

    KivThemeProvider *provider;
    Theme::State state = Theme::NotLoaded;
    QString id;
    QString name;
    QString version;
    QString description;
    QString creation;
    QString homeUrl;
    QStringList authors;
    QStringList features;
    QStringList styles;
    QString style;
    QString filePath;
    bool caseInsensitive = false;

    ThemePrivate(const ThemePrivate &) = delete;
    ThemePrivate &operator=(const ThemePrivate &) = delete;
};
