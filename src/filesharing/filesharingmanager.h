#pragma once

#include "hash.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <memory>

class FileCacheItem;
class QFileInfo;

// The program's shared files: what the user shared and what was downloaded from others'
// shares, kept in the "shares" folder of the data directory.
class FileSharingManager : public QObject {
    Q_OBJECT

public:
    explicit FileSharingManager(QObject *parent = nullptr);
    ~FileSharingManager() override;

    // Created when missing.
    static QString sharesDirectory();
    // Where a download of the file with this hash is written before it is checked and
    // moved into the shares; the folder is created when missing. Empty for a hash
    // without a digest.
    static QString partialFilePath(const XMPP::Hash &hash);

    // Null when the hash names no entry, or the entry's file is gone (the entry is then
    // dropped) or cannot be read right now (the entry is kept).
    FileCacheItem *cacheItem(const XMPP::Hash &hash, bool refresh = false, QString *filePath = nullptr);
    // The first hash names the entry, the others are aliases. Null when the file does not
    // match the hashes or cannot be moved; it then stays where it was.
    FileCacheItem *moveIntoShares(
        const QList<XMPP::Hash> &hashes, const QFileInfo &file, const QVariantMap &metadata, int maxAge);
    FileCacheItem *storeInShares(
        const QList<XMPP::Hash> &hashes, const QByteArray &data, const QVariantMap &metadata, int maxAge);

    // Hosts on loopback or private addresses that downloads may still use: the upload
    // services of the accounts' own servers.
    void setTrustedHosts(const QStringList &hosts);
    QStringList trustedHosts() const;

private:
    class Private;
    std::unique_ptr<Private> d;
};
