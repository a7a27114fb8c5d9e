#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QFileInfo;
class ThemePrivate;

// A shared handle on one theme: its description, where its files are, its load state.
// Copies share one data object, so every handle sees every change.
class Theme {
public:
    enum State : quint8 { Invalid = 0, NotLoaded = 1, Loading = 2, Loaded = 3 };

    // Reads the files of one theme, a folder or a package.
    class ResourceLoader {
    public:
        virtual ~ResourceLoader();
        virtual QByteArray loadData(const QString &fileName) = 0;
        virtual bool fileExists(const QString &fileName) = 0;
        virtual QStringList listFiles() = 0;
    };

    Theme();
    explicit Theme(ThemePrivate *data);
    Theme(const Theme &other);
    Theme &operator=(const Theme &other);
    virtual ~Theme();

    bool isValid() const;
    State state() const;
    void setState(State state);
    QString id() const;
    void setId(const QString &id);
    QString title() const;
    const QString &version() const;
    const QString &description() const;
    const QString &creation() const;
    const QString &homeUrl() const;
    const QStringList &authors() const;
    const QStringList &features() const;
    const QStringList &styles() const;
    const QString &style() const;
    void setCaseInsensitive(bool caseInsensitive);

    bool exists() const;
    // Asynchronous: when it answers true, loadCallback runs exactly once, maybe before it
    // returns; when false, never.
    bool load(const QString &style, const std::function<void(bool)> &loadCallback);
    bool load(const QString &style);
    bool hasPreview() const;

    QByteArray loadData(const QString &fileName, bool *loaded = nullptr) const;
    // A new loader for the theme's files, owned by the caller; null when it has none.
    ResourceLoader *resourceLoader() const;

    // One file of the theme at themePath (a folder or a package). Names that are absolute
    // or climb out with ".." are refused, and so is a file that resolves outside the folder.
    static QByteArray loadData(
        const QString &fileName, const QString &themePath, bool caseInsensitive, bool *loaded = nullptr);
    static bool isThemePackage(const QFileInfo &fileInfo);

    // The shared data, for the kind of theme that created it; null for an invalid theme.
    ThemePrivate *priv() const;

private:
    QExplicitlySharedDataPointer<ThemePrivate> d;
};
