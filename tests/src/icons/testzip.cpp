/*
 * Writes zip archives field by field, so that a test can ask for a wrong checksum or a given Unix
 * mode. For each entry the local header and data go into the archive while a matching central
 * record is collected beside it. The central records and the end record follow after the last
 * entry, when their offset and size are known.
 */
#include "testzip.h"

#include <QtCore/QFile>

#include <zlib.h>

namespace {

// Zip numbers are little-endian: 0x0800 becomes 00 08.
void put16(QByteArray &out, quint16 value)
{
    out.append(char(value & 0xff));
    out.append(char(value >> 8));
}

void put32(QByteArray &out, quint32 value)
{
    put16(out, quint16(value & 0xffff));
    put16(out, quint16(value >> 16));
}

QByteArray rawDeflate(const QByteArray &data)
{
    z_stream stream {};
    // Negative window bits give a raw deflate stream without zlib header and trailer, which is
    // what zip stores.
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // With deflateBound() bytes of room a single Z_FINISH call completes the stream; the resize
    // below cuts the unused tail.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace

bool KivoraTest::writeZip(const QString &path, const QList<ZipEntry> &entries)
{
    QByteArray archive;
    QByteArray central;
    for (const ZipEntry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        const QByteArray stored = entry.deflate ? rawDeflate(entry.data) : entry.data;
        // The checksum covers the uncompressed data. An override goes into both headers, so the
        // two still agree with each other.
        const quint32 crc = entry.crcOverride.value_or(
            quint32(crc32(0, reinterpret_cast<const Bytef *>(entry.data.constData()), uInt(entry.data.size()))));
        const quint16 method = entry.deflate ? 8 : 0;
        // Taken before the local header is appended, because the central record points at that
        // header.
        const quint32 offset = quint32(archive.size());

        put32(archive, 0x04034b50);
        put16(archive, 20);
        put16(archive, 0x0800); // names in UTF-8
        put16(archive, method);
        put16(archive, 0);
        put16(archive, 0x21);
        put32(archive, crc);
        put32(archive, quint32(stored.size()));
        put32(archive, quint32(entry.data.size()));
        put16(archive, quint16(name.size()));
        put16(archive, 0);
        archive += name;
        archive += stored;

        put32(central, 0x02014b50);
        put16(central, entry.unixMode ? 0x0314 : 20); // made by: Unix, or plain
        put16(central, 20);
        put16(central, 0x0800);
        put16(central, method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, quint32(stored.size()));
        put32(central, quint32(entry.data.size()));
        put16(central, quint16(name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // The mode sits in the upper half of the external attributes: 0120777 is 0xA1FF and
        // becomes 0xA1FF0000.
        put32(central, entry.unixMode << 16);
        put32(central, offset);
        central += name;
    }
    const quint32 centralOffset = quint32(archive.size());
    archive += central;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, quint16(entries.size()));
    put16(archive, quint16(entries.size()));
    put32(archive, quint32(central.size()));
    put32(archive, centralOffset);
    put16(archive, 0);

    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(archive) == archive.size();
}
