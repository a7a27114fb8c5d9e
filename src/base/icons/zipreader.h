#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

// Reads zip archives: the entry list, one entry by name, or every entry at once.
// Reads are capped in size so a small archive cannot unpack into gigabytes, and entries
// that climb out of the archive, name a drive or are symbolic links are never given out.
class ZipReader {
public:
    enum CaseSensitivity { DefaultCase = 0, ExactCase = 1, IgnoreCase = 2 };

    explicit ZipReader(const QString &fileName);
    ZipReader(ZipReader &&other) noexcept;
    ZipReader &operator=(ZipReader &&other) noexcept;
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;
    ~ZipReader();

    void setCaseSensitivity(int mode);
    // The most bytes one read, or one readAll in total, may unpack.
    void setSizeLimit(qint64 bytes);
    qint64 sizeLimit() const;

    bool open();
    void close();
    const QStringList &entries() const;
    bool hasFile(const QString &entryName);
    bool readFile(const QString &entryName, QByteArray *out, int maxSize = 0);
    QHash<QString, QByteArray> readAll();

    static constexpr qint64 defaultSizeLimit = 64 * 1024 * 1024;

private:
    class Private;
    std::unique_ptr<Private> d;
};
