#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace KivoraTest {

// A zip archive written by the test itself: stored or deflated entries, a wrong checksum
// and a Unix file mode (as made on Unix, e.g. 0120777 for a symbolic link) on demand.
struct ZipEntry {
    QString name;
    QByteArray data;
    bool deflate = false;
    std::optional<quint32> crcOverride = std::nullopt;
    quint32 unixMode = 0;
};

bool writeZip(const QString &path, const QList<ZipEntry> &entries);

} // namespace KivoraTest
