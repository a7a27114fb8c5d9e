/*
 * Reads zip entries through minizip, which keeps one current entry per open archive. locate() and
 * the loops in open() and readAll() move that cursor; currentName() and readCurrent() act on
 * wherever it stands. hasFile() and readFile() need a successful open() first, while readAll()
 * opens the archive itself and leaves the reader closed. Each path checks names through
 * isRefused(), so a refused entry looks as if it were not there.
 */
#include "zipreader.h"

#include <QtCore/QFile>

#include <unzip.h>

#include <cctype>

class ZipReader::Private {
public:
    // The current entry's name, and whether it is one never given out (see isRefused).
    bool currentName(QByteArray *name, bool *refused = nullptr);
    bool locate(const QString &entryName);
    // Reads the current entry. With truncate, stops quietly at limit bytes; without, fails past it.
    bool readCurrent(QByteArray *out, qint64 limit, bool truncate);

    QString name;
    unzFile archive = nullptr;
    QStringList entries;
    int caseMode = DefaultCase;
    qint64 sizeLimit = defaultSizeLimit;
};

namespace {

constexpr int chunkSize = 16384;

// Only ExactCase compares case; DefaultCase and IgnoreCase behave alike. Folding covers the ASCII
// letters alone, byte by byte, so "Icon.PNG" matches "icon.png" but accented letters must be
// equal.
bool sameName(const QByteArray &a, const QByteArray &b, int caseMode)
{
    if (caseMode == ZipReader::ExactCase)
        return a == b;
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        char x = a.at(i);
        char y = b.at(i);
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// minizip refuses an archive without entries; it is a valid, empty archive all the same.
bool isEmptyArchive(const QString &path)
{
    // The record that ends a zip archive takes 22 bytes plus a comment of at most 65535, so a file
    // outside that range cannot be an empty archive and is not loaded into memory.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 22 || file.size() > 22 + 0xffff)
        return false;
    const QByteArray bytes = file.readAll();
    const int end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 22 > bytes.size())
        return false;
    // Both fields are little-endian: bytes 05 01 mean 5 + 256 = 261. The record with its comment
    // must also end exactly at the end of the file, otherwise the signature found may be chance
    // data.
    const auto entries = uchar(bytes.at(end + 10)) | (uchar(bytes.at(end + 11)) << 8);
    const auto commentLength = uchar(bytes.at(end + 20)) | (uchar(bytes.at(end + 21)) << 8);
    return entries == 0 && end + 22 + commentLength == bytes.size();
}

// Archives come from anywhere: an entry whose name climbs out with "..", names a drive
// or a network share, or that is a symbolic link is neither listed nor read. A single
// leading "/" is no danger here, as nothing is unpacked by its name: such entries stay
// readable as names inside the archive.
bool isRefused(const QByteArray &name, const unz_file_info &info)
{
    constexpr uLong unixHost = 3;
    constexpr uLong typeMask = 0170000;
    constexpr uLong symbolicLink = 0120000;
    // The high byte of the version tells which system made the entry; only for Unix do the upper
    // 16 bits of the attributes hold a file mode. Mode 0120777 masked with 0170000 gives 0120000,
    // a symbolic link.
    if ((info.version >> 8) == unixHost && ((info.external_fa >> 16) & typeMask) == symbolicLink)
        return true;
    if (name.startsWith("//") || name.startsWith('\\')
        || (name.size() >= 2 && std::isalpha(uchar(name.at(0))) && name.at(1) == ':'))
        return true;
    // Whole path parts are compared, with backslashes counted as separators: "a/../b" and "a\..\b"
    // are refused, while "a..b" passes.
    for (const QByteArray &part : QByteArray(name).replace('\\', '/').split('/')) {
        if (part == "..")
            return true;
    }
    return false;
}

} // namespace

// Asks minizip twice: first for the name's length, then for the name itself. The extra zero byte
// guarantees a terminator, and the name is cut at its first zero byte before isRefused() judges
// it, so the checked name is the one handed out.
bool ZipReader::Private::currentName(QByteArray *name, bool *refused)
{
    unz_file_info info;
    if (unzGetCurrentFileInfo(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    // The whole name, however long: a fixed buffer would cut long names and never find them.
    QByteArray buffer(int(info.size_filename) + 1, '\0');
    if (unzGetCurrentFileInfo(archive, &info, buffer.data(), uLong(buffer.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    const int end = buffer.indexOf('\0');
    *name = end < 0 ? buffer : buffer.left(end);
    if (refused)
        *refused = isRefused(*name, info);
    return true;
}

// Walks the entries from the first and leaves the cursor on the match, which is what readCurrent()
// then reads. With case ignored, the first of "A.png" and "a.png" wins. Without an open archive
// nothing is found.
bool ZipReader::Private::locate(const QString &entryName)
{
    if (!archive)
        return false;
    const QByteArray wanted = QFile::encodeName(entryName);
    unz_global_info global;
    if (unzGetGlobalInfo(archive, &global) != UNZ_OK)
        return false;
    for (uLong i = 0; i < global.number_entry; ++i) {
        QByteArray current;
        bool refused = false;
        if ((i == 0 ? unzGoToFirstFile(archive) : unzGoToNextFile(archive)) != UNZ_OK
            || !currentName(&current, &refused))
            return false;
        if (!refused && sameName(current, wanted, caseMode))
            return true;
    }
    return false;
}

// Sets *out only on success, so a failed read leaves the caller's data alone. Each way out after
// opening closes the entry again.
bool ZipReader::Private::readCurrent(QByteArray *out, qint64 limit, bool truncate)
{
    if (unzOpenCurrentFile(archive) != UNZ_OK)
        return false;
    QByteArray buffer;
    char chunk[chunkSize];
    for (;;) {
        const int n = unzReadCurrentFile(archive, chunk, chunkSize);
        if (n < 0) {
            unzCloseCurrentFile(archive);
            return false;
        }
        if (n == 0)
            break;
        if (buffer.size() + qint64(n) > limit) {
            if (!truncate) {
                unzCloseCurrentFile(archive);
                return false;
            }
            // Keeps just what still fits: with a limit of 20000, the first chunk gives 16384 bytes
            // and the second only 3616.
            buffer.append(chunk, int(limit - buffer.size()));
            break;
        }
        buffer.append(chunk, n);
        if (truncate && buffer.size() >= limit)
            break;
    }
    // minizip reports a checksum mismatch here, once an entry has been read to its end, so the
    // result must be tested before the data is handed over. A read stopped early at the limit does
    // not get that check.
    if (unzCloseCurrentFile(archive) != UNZ_OK)
        return false;
    *out = buffer;
    return true;
}

ZipReader::ZipReader(const QString &fileName)
    : d(std::make_unique<Private>())
{
    d->name = fileName;
}

ZipReader::ZipReader(ZipReader &&other) noexcept = default;
ZipReader &ZipReader::operator=(ZipReader &&other) noexcept = default;

ZipReader::~ZipReader()
{
    // A moved-from reader has no d. The other methods use d unchecked, so such a reader may only
    // be assigned to or destroyed.
    if (d)
        close();
}

void ZipReader::setCaseSensitivity(int mode)
{
    d->caseMode = mode;
}

void ZipReader::setSizeLimit(qint64 bytes)
{
    d->sizeLimit = bytes;
}

qint64 ZipReader::sizeLimit() const
{
    return d->sizeLimit;
}

// Rebuilds the entry list from scratch, closing any earlier archive first. For a valid archive
// without entries it returns true with no handle open; locate() then finds nothing.
bool ZipReader::open()
{
    close();
    d->archive = unzOpen(QFile::encodeName(d->name).constData());
    if (!d->archive)
        return isEmptyArchive(d->name);
    QStringList names;
    unz_global_info global;
    bool ok = unzGetGlobalInfo(d->archive, &global) == UNZ_OK;
    for (uLong i = 0; ok && i < global.number_entry; ++i) {
        QByteArray name;
        bool refused = false;
        ok = (i == 0 ? unzGoToFirstFile(d->archive) : unzGoToNextFile(d->archive)) == UNZ_OK
            && d->currentName(&name, &refused);
        if (ok && !refused)
            names.append(QString::fromUtf8(name));
    }
    if (!ok) {
        // Nothing stays open after a failed open.
        close();
        return false;
    }
    d->entries = names;
    return true;
}

void ZipReader::close()
{
    if (d->archive) {
        unzClose(d->archive);
        d->archive = nullptr;
    }
    d->entries.clear();
}

const QStringList &ZipReader::entries() const
{
    return d->entries;
}

bool ZipReader::hasFile(const QString &entryName)
{
    return d->locate(entryName);
}

bool ZipReader::readFile(const QString &entryName, QByteArray *out, int maxSize)
{
    if (!d->locate(entryName))
        return false;
    // A positive maxSize below the size limit asks for a prefix: 100 on a 250-byte entry succeeds
    // with the first 100 bytes. Otherwise the size limit applies, and an entry larger than that
    // fails instead of being cut.
    if (maxSize > 0 && maxSize < d->sizeLimit)
        return d->readCurrent(out, maxSize, true);
    return d->readCurrent(out, d->sizeLimit, false);
}

// All entries share one budget. With a limit of 100 and entries of 60 and 50 bytes, the second
// exceeds the remaining 40, the loop ends and only the first is returned. A failed entry likewise
// ends the loop but keeps what was read before it. Of two entries with the same name, the later
// one stays.
QHash<QString, QByteArray> ZipReader::readAll()
{
    close();
    QHash<QString, QByteArray> result;
    d->archive = unzOpen(QFile::encodeName(d->name).constData());
    if (!d->archive)
        return result;
    unz_global_info global;
    if (unzGetGlobalInfo(d->archive, &global) == UNZ_OK) {
        qint64 budget = d->sizeLimit;
        for (uLong i = 0; i < global.number_entry; ++i) {
            QByteArray name;
            QByteArray contents;
            bool refused = false;
            if ((i == 0 ? unzGoToFirstFile(d->archive) : unzGoToNextFile(d->archive)) != UNZ_OK
                || !d->currentName(&name, &refused))
                break;
            if (refused)
                continue;
            if (!d->readCurrent(&contents, budget, false))
                break;
            budget -= contents.size();
            result.insert(QString::fromUtf8(name), contents);
        }
    }
    close();
    return result;
}
