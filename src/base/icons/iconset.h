#pragma once

#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QListIterator>
#include <QtCore/QString>
#include <QtCore/QStringList>

class KivIcon;
class QFileInfo;
class QObject;

// A named, ordered collection of icons read from a folder or a zip archive holding
// "icondef.xml", or from a KDE emoticon theme. Copies share one set of icons.
class Iconset {
public:
    enum Format { IconDef = 0, KdeEmoticons = 1 };

    Iconset();
    Iconset(const Iconset &other);
    Iconset &operator=(const Iconset &other);
    ~Iconset();

    bool load(const QString &dir, Format format = IconDef);
    static bool isSourceAllowed(const QFileInfo &fileInfo);

    const QString &id() const;
    const QString &name() const;
    const QString &version() const;
    const QString &description() const;
    const QStringList &authors() const;
    const QString &creation() const;
    const QString &homeUrl() const;
    const QString &fileName() const;
    const QHash<QString, QString> &info() const;
    int iconSize() const;
    void setInformation(const Iconset &from);
    // For iconsets the program fills itself.
    void setName(const QString &name);

    // The icon stays owned by the iconset; null when there is none of that name.
    KivIcon *icon(const QString &name) const;
    void setIcon(const QString &name, const KivIcon &icon);
    void removeIcon(const QString &name);
    int count() const;
    bool isEmpty() const;
    QListIterator<KivIcon *> iterator() const;
    QList<KivIcon *>::const_iterator begin() const;
    QList<KivIcon *>::const_iterator end() const;
    void clear();
    Iconset &operator+=(const Iconset &other);

    void addToFactory() const;
    void removeFromFactory() const;
    bool sharesDataWith(const Iconset &other) const;

    static void configureSounds(const QString &unpackPath, QObject *receiver, const char *slot);

private:
    class Private;
    QExplicitlySharedDataPointer<Private> d;
};
