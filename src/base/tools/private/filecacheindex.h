#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>

class FileCacheItem;

// The index file of a file cache, "cache.xml": under the root "items", one element per
// item named "h" and the hexadecimal of its id, whose typed values (as option files write
// them) are its hash algorithm "ha", "metadata", "ctime", "max-age", "size" and
// "aliases". Read and written token by token, so that a large cache starts quickly and
// keeps nothing of the file in memory.
namespace FileCacheIndex {

// Calls back for every item element with its name and values; false when no readable
// file was there.
bool read(const QString &fileName, const std::function<void(const QString &node, const QVariantMap &values)> &item);
bool write(
    const QString &fileName, const QString &nameSpace, const QString &version, const QList<FileCacheItem *> &items);

} // namespace FileCacheIndex
