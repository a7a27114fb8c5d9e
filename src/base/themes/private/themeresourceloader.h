#pragma once

#include "theme.h"

#include <QtCore/QDir>
#include <QtCore/QHash>

#include <memory>

class ZipReader;

// The files of a theme folder. Names that leave the folder are refused, also through links.
class FSResourceLoader : public Theme::ResourceLoader {
public:
    FSResourceLoader(const QDir &folder, bool caseInsensitive);

    QByteArray loadData(const QString &fileName) override;
    bool fileExists(const QString &fileName) override;
    QStringList listFiles() override;

private:
    void buildFileMapIfEmpty();
    QString mappedPath(const QString &fileName);

    QDir folder;
    // Lower-case relative path to relative path, for case-insensitive themes.
    QHash<QString, QString> fileMap;
    bool caseInsensitive;
};

// The files of a theme package, an open zip archive, under "<prefix>/" or at the top.
class ZipResourceLoader : public Theme::ResourceLoader {
public:
    ZipResourceLoader(std::unique_ptr<ZipReader> reader, const QString &prefix);
    ~ZipResourceLoader() override;

    QByteArray loadData(const QString &fileName) override;
    bool fileExists(const QString &fileName) override;
    QStringList listFiles() override;

private:
    std::unique_ptr<ZipReader> reader;
    QString prefix;
};
