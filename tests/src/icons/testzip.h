#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace KivoraTest {

// A zip archive written by the test itself: stored or deflated entries, and a wrong
// checksum on demand.
struct ZipEntry {
    QString name;
    QByteArray data;
    bool deflate = false;
    std::optional<quint32> crcOverride = std::nullopt;
};

bool writeZip(const QString &path, const QList<ZipEntry> &entries);

} // namespace KivoraTest
