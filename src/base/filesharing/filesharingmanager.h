#pragma once

#include "filecache.h"
#include "hash.h"
#include "jid.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>

class FileSharingItem;
class QAbstractFileIconProvider;
class QFileInfo;
class QMimeData;
class QNetworkReply;
class QNetworkRequest;

namespace XMPP {
class Client;
class Message;
namespace Jingle {
class Session;
}
} // namespace XMPP

namespace qhttp::server {
class QHttpRequest;
class QHttpResponse;
} // namespace qhttp::server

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
    // match the hashes or cannot be moved; it then stays where it was, and errorString,
    // when given, says why. A caller that hashed the bytes as it wrote or received them
    // says so, and the file is not read again. The file may be on another file system.
    FileCacheItem *moveIntoShares(const QList<XMPP::Hash> &hashes, const QFileInfo &file, const QVariantMap &metadata,
        int maxAge, FileCache::HashCheck check = FileCache::ReadAndCheck, QString *errorString = nullptr);
    FileCacheItem *storeInShares(
        const QList<XMPP::Hash> &hashes, const QByteArray &data, const QVariantMap &metadata, int maxAge);

    // Hosts on loopback or private addresses that downloads may still use: the upload
    // services of the accounts' own servers.
    void setTrustedHosts(const QStringList &hosts);
    QStringList trustedHosts() const;
    // How the account of a client tells a room occupant (a full JID) it is in a room with:
    // downloads take such occupants as online sources. Forgotten with the client.
    void setOccupantCheck(XMPP::Client *client, const std::function<bool(const XMPP::Jid &)> &check);
    std::function<bool(const XMPP::Jid &)> occupantCheck(XMPP::Client *client) const;
    // The icons of shared files that are no pictures: the program hands in the desktop's;
    // until then they come from the icon theme.
    void setFileIconProvider(std::unique_ptr<QAbstractFileIconProvider> provider);
    const QAbstractFileIconProvider *fileIconProvider() const;

    // The live item known by the hash; null once the item is gone.
    FileSharingItem *item(const XMPP::Hash &hash) const;
    // The newest item registered under a hash is the one found by it.
    void registerItem(FileSharingItem *item);
    // Readable regular files only, in the order given; the items are children of the manager.
    QList<FileSharingItem *> addFiles(const QStringList &paths, XMPP::Client *client);
    // Dropped or pasted data: its local files, else an audio clip with its amplitudes, else
    // its image.
    QList<FileSharingItem *> addMimeData(const QMimeData *data, XMPP::Client *client);

    // The message's text with its media references replaced by share markup, and the items
    // they name appended to items; a null string when the message has no references. An
    // item already known for a file is reused, so showing a message again costs nothing.
    QString insertShareMarkup(const XMPP::Message &message, XMPP::Client *client, QList<FileSharingItem *> *items);

    // The user sent the reference of this published file to the peer (a contact, a room,
    // or one occupant of a room in private); only such peers may fetch it through Jingle.
    // The record is kept with the file's entry in the shares, so it holds after a restart.
    void recordSharedWith(const QList<XMPP::Hash> &hashes, const XMPP::Jid &peer);
    bool isSharedWith(const XMPP::Hash &hash, const XMPP::Jid &peer) const;
    // Takes a session in which the peer only asks for files the user shared with it and
    // the shares hold, and serves them unasked; false leaves the session untouched.
    bool acceptSharedFileSession(XMPP::Jingle::Session *session);

    // The file with this source id for the network access manager; the reply is returned
    // before any data.
    QNetworkReply *answerNetworkRequest(XMPP::Client *client, const QString &sourceId, const QNetworkRequest &request);
    // The same on the local web server; the response is ended now or later.
    void answerWebRequest(XMPP::Client *client, const QString &sourceId, qhttp::server::QHttpRequest *request,
        qhttp::server::QHttpResponse *response);

    // A download of the client's account reached the shares under path; from is who shared it.
    void announceDownload(XMPP::Client *client, const XMPP::Jid &from, const QString &path);

signals:
    void downloadStored(XMPP::Client *client, const XMPP::Jid &from, const QString &path);

private:
    class Private;
    std::unique_ptr<Private> d;
};
