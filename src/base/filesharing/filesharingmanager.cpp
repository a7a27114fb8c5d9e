#include "filesharingmanager.h"

#include "client.h"
#include "filecache.h"
#include "filesharingitem.h"
#include "filetransferapplication.h"
#include "jinglesession.h"
#include "message.h"
#include "privatefiles.h"
#include "programdirs.h"
#include "reference.h"
#include "textformat.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <QtGui/QAbstractFileIconProvider>
#include <QtGui/QImage>

#include <algorithm>
#include <limits>

namespace {

const QString sharesLinkKey = QStringLiteral("link");
// The addresses the file was sent to, kept in the entry so that they outlive the program.
const QString sharedWithKey = QStringLiteral("shared-with");

quint32 cacheAge(int maxAge)
{
    return maxAge < 0 ? FileCacheItem::Forever : static_cast<quint32>(maxAge);
}

// Where a link starting at begin ends, as the chat views' links do: at the next white
// space at or after from, less the punctuation after it that belongs to the sentence. A
// closing bracket stays when it closes one opened in the link.
qsizetype linkEnd(const QString &body, qsizetype begin, qsizetype from)
{
    static const QString brackets = QStringLiteral("()[]{}");
    static const QString trailing = QStringLiteral("!?,.()[]{}<>\"");
    qsizetype end = from;
    while (end < body.size() && !body.at(end).isSpace())
        ++end;
    int counters[6] = { 0, 0, 0, 0, 0, 0 };
    for (qsizetype i = begin; i < end; ++i) {
        const qsizetype bracket = brackets.indexOf(body.at(i));
        if (bracket >= 0)
            ++counters[bracket];
    }
    while (end > begin) {
        const QChar c = body.at(end - 1);
        if (!trailing.contains(c))
            break;
        const qsizetype bracket = brackets.indexOf(c);
        if (bracket >= 0 && bracket % 2 == 1 && counters[bracket] - counters[bracket - 1] <= 0)
            break;
        if (bracket >= 0)
            --counters[bracket];
        --end;
    }
    return end;
}

} // namespace

class FileSharingManager::Private {
public:
    FileCache *cache = nullptr;
    QStringList trustedHosts;
    // Guarded, and pruned when an item goes, so a lookup never hands out a freed item.
    QHash<XMPP::Hash, QPointer<FileSharingItem>> registry;
    // Peers each file was sent to in this run: the entries keep them across runs, and an
    // entry made after the file was sent takes them from here.
    QHash<XMPP::Hash, QSet<QString>> sharedWith;
    QSet<QObject *> watched;
    QHash<const QObject *, std::function<bool(const XMPP::Jid &)>> occupantChecks;
    std::unique_ptr<QAbstractFileIconProvider> fileIcons = std::make_unique<QAbstractFileIconProvider>();

    void prune()
    {
        registry.removeIf([](const auto &entry) { return entry.value().isNull(); });
    }

    bool isOccupant(const XMPP::Jid &jid) const
    {
        return std::any_of(occupantChecks.cbegin(), occupantChecks.cend(),
            [&jid](const std::function<bool(const XMPP::Jid &)> &check) { return check && check(jid); });
    }

    // Everyone known to have been sent the file under any of the hashes: the entries
    // already filed and the records made before there was one.
    QStringList peersOf(const QList<XMPP::Hash> &hashes) const
    {
        QStringList peers;
        const auto add = [&peers](const QString &peer) {
            if (!peer.isEmpty() && !peers.contains(peer))
                peers.append(peer);
        };
        for (const XMPP::Hash &hash : hashes) {
            if (FileCacheItem *entry = cache->get(hash)) {
                for (const QString &peer : entry->metadata().value(sharedWithKey).toStringList())
                    add(peer);
            }
            for (const QString &peer : sharedWith.value(hash))
                add(peer);
        }
        return peers;
    }

    QVariantMap withPeers(const QList<XMPP::Hash> &hashes, QVariantMap metadata) const
    {
        const QStringList peers = peersOf(hashes);
        if (peers.isEmpty())
            metadata.remove(sharedWithKey);
        else
            metadata.insert(sharedWithKey, peers);
        return metadata;
    }
};

FileSharingManager::FileSharingManager(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->cache = new FileCache(sharesDirectory(), this);
    // What was downloaded from a share is the user's copy of it: it leaves with its age,
    // never because later files took the room.
    d->cache->setFileCacheSize(std::numeric_limits<quint64>::max());
}

FileSharingManager::~FileSharingManager() = default;

QString FileSharingManager::sharesDirectory()
{
    return ProgramInfo::ensureDataSubdir(QStringLiteral("shares"), ProgramInfo::DataDir);
}

QString FileSharingManager::partialFilePath(const XMPP::Hash &hash)
{
    // The name is our own hex of the digest, never a peer's text, so it cannot leave the
    // folder; the check keeps it that way should the digest ever come from elsewhere.
    const QByteArray hex = hash.data().toHex();
    if (!hash.isValid() || hex.isEmpty())
        return QString();
    for (const char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return QString();
    }
    const QString shares = sharesDirectory();
    if (shares.isEmpty())
        return QString();
    const QString partial = shares + QStringLiteral("/partial");
    // Downloads are the user's own data, kept from other users of the machine.
    if (!PrivateFiles::makeFolder(partial))
        return QString();
    return partial + QLatin1Char('/') + QString::fromLatin1(hex);
}

FileCacheItem *FileSharingManager::cacheItem(const XMPP::Hash &hash, bool refresh, QString *filePath)
{
    FileCacheItem *item = d->cache->get(hash, refresh);
    if (!item)
        return nullptr;
    const QString link = item->metadata().value(sharesLinkKey).toString();
    // Stored data reach the folder on the cache's next sync; a caller wanting the file
    // must not find it missing and have the fresh entry dropped.
    if (link.isEmpty() && !item->isOnDisk())
        item->flushToDisk();
    const QString path = link.isEmpty() ? d->cache->cacheDir() + QLatin1Char('/') + item->fileName() : link;
    const QFileInfo info(path);
    if (!info.exists()) {
        // Deleted or moved outside the program: no longer shared. Dropping a link entry
        // only forgets it; the cache never deletes a file it did not write.
        d->cache->remove(hash);
        return nullptr;
    }
    // Present but unreadable may be a moment's lock or a permission being changed; the
    // entry stays for the next lookup.
    if (!info.isFile() || !info.isReadable())
        return nullptr;
    if (filePath)
        *filePath = path;
    return item;
}

FileCacheItem *FileSharingManager::moveIntoShares(const QList<XMPP::Hash> &hashes, const QFileInfo &file,
    const QVariantMap &metadata, int maxAge, FileCache::HashCheck check, QString *errorString)
{
    if (hashes.isEmpty() || !file.isFile()) {
        if (errorString)
            *errorString = hashes.isEmpty() ? tr("The file has no hash") : tr("The file is gone");
        return nullptr;
    }
    // A new entry for a file already sent keeps who it was sent to.
    return d->cache->moveToCache(hashes, file, d->withPeers(hashes, metadata), cacheAge(maxAge), check, errorString);
}

FileCacheItem *FileSharingManager::storeInShares(
    const QList<XMPP::Hash> &hashes, const QByteArray &data, const QVariantMap &metadata, int maxAge)
{
    return d->cache->append(hashes, data, d->withPeers(hashes, metadata), cacheAge(maxAge));
}

void FileSharingManager::announceDownload(XMPP::Client *client, const XMPP::Jid &from, const QString &path)
{
    emit downloadStored(client, from, path);
}

void FileSharingManager::setTrustedHosts(const QStringList &hosts)
{
    d->trustedHosts = hosts;
}

QStringList FileSharingManager::trustedHosts() const
{
    return d->trustedHosts;
}

void FileSharingManager::setFileIconProvider(std::unique_ptr<QAbstractFileIconProvider> provider)
{
    if (provider)
        d->fileIcons = std::move(provider);
}

const QAbstractFileIconProvider *FileSharingManager::fileIconProvider() const
{
    return d->fileIcons.get();
}

void FileSharingManager::setOccupantCheck(XMPP::Client *client, const std::function<bool(const XMPP::Jid &)> &check)
{
    if (!client)
        return;
    if (!d->occupantChecks.contains(client)) {
        connect(client, &QObject::destroyed, this,
            [this](QObject *gone) { d->occupantChecks.remove(static_cast<const QObject *>(gone)); });
    }
    d->occupantChecks.insert(client, check);
}

std::function<bool(const XMPP::Jid &)> FileSharingManager::occupantCheck(XMPP::Client *client) const
{
    return d->occupantChecks.value(client);
}

FileSharingItem *FileSharingManager::item(const XMPP::Hash &hash) const
{
    return d->registry.value(hash).data();
}

void FileSharingManager::registerItem(FileSharingItem *item)
{
    if (!item)
        return;
    const QList<XMPP::Hash> sums = item->sums();
    for (const XMPP::Hash &hash : sums)
        d->registry.insert(hash, item);
    // Known by its hash once that is computed.
    if (item->isHashing())
        connect(
            item, &FileSharingItem::hashed, this, [this, item]() { registerItem(item); }, Qt::SingleShotConnection);
    // The pointer is already cleared when destroyed() comes, so every dead entry goes.
    if (!d->watched.contains(item)) {
        d->watched.insert(item);
        connect(item, &QObject::destroyed, this, [this](QObject *gone) {
            d->watched.remove(gone);
            d->prune();
        });
    }
}

QList<FileSharingItem *> FileSharingManager::addFiles(const QStringList &paths, XMPP::Client *client)
{
    QList<FileSharingItem *> items;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.isFile() || !info.isReadable())
            continue;
        auto *item = new FileSharingItem(path, client, this);
        registerItem(item);
        items.append(item);
    }
    return items;
}

QList<FileSharingItem *> FileSharingManager::addMimeData(const QMimeData *data, XMPP::Client *client)
{
    if (!data)
        return {};
    QStringList urlTexts;
    for (const QUrl &url : data->urls())
        urlTexts.append(url.toString());
    qDebug("FSM items list from clipboard: %s FILES: %s", qPrintable(data->formats().join(QLatin1Char(','))),
        qPrintable(urlTexts.join(QLatin1Char(','))));
    const QImage image = data->hasImage() ? qvariant_cast<QImage>(data->imageData()) : QImage();
    const QString amplitudesFormat = QStringLiteral("application/x-kiv-amplitudes");
    QString audioFormat;
    if (data->hasFormat(amplitudesFormat)) {
        for (const QString &format : data->formats()) {
            if (format.startsWith(QLatin1String("audio/")) || format.startsWith(QLatin1String("video/"))) {
                audioFormat = format;
                break;
            }
        }
    }
    QStringList files;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.isFile() && info.isReadable())
            files.append(info.filePath());
    }
    QList<FileSharingItem *> items;
    if (!files.isEmpty()) {
        for (const QString &file : std::as_const(files)) {
            auto *item = new FileSharingItem(file, client, this);
            if (!item->isHashing() && item->sums().isEmpty()) {
                delete item;
                continue;
            }
            registerItem(item);
            items.append(item);
        }
        return items;
    }
    if (!audioFormat.isEmpty()) {
        QString type = audioFormat;
        if (type.startsWith(QLatin1String("video/")))
            type.replace(0, 6, QStringLiteral("audio/"));
        auto *item = new FileSharingItem(type, data->data(audioFormat),
            QVariantMap { { QStringLiteral("amplitudes"), data->data(amplitudesFormat) } }, client, this);
        registerItem(item);
        return { item };
    }
    if (!image.isNull()) {
        qDebug() << "FSM image from clipboard:" << image;
        auto *item = new FileSharingItem(image, client, this);
        registerItem(item);
        return { item };
    }
    return {};
}

QString FileSharingManager::insertShareMarkup(
    const XMPP::Message &message, XMPP::Client *client, QList<FileSharingItem *> *items)
{
    QList<XMPP::Reference> refs = message.references();
    if (refs.isEmpty())
        return QString();
    const QString body = message.body();
    QString html;
    html.reserve(body.size() + 64 * refs.size());
    QString tail;
    qsizetype next = 0;
    std::sort(refs.begin(), refs.end(),
        [](const XMPP::Reference &a, const XMPP::Reference &b) { return a.begin() < b.begin(); });
    auto plain = [](const QString &text) {
        return TextFormat::linkify(TextFormat::plainToRich(text));
    };
    for (const XMPP::Reference &ref : std::as_const(refs)) {
        const XMPP::MediaSharing &sharing = ref.mediaSharing();
        const XMPP::Jingle::FileTransfer::File &file = sharing.file;
        if (file.isNull() || !file.size())
            continue;
        const QList<XMPP::Hash> hashes = file.hashes();
        if (!std::any_of(hashes.cbegin(), hashes.cend(), [](const XMPP::Hash &h) { return !h.data().isEmpty(); }))
            continue;
        const QString type = file.mediaType();
        if (!type.startsWith(QLatin1String("audio")) && !type.startsWith(QLatin1String("image"))
            && !type.startsWith(QLatin1String("video")))
            continue;
        FileSharingItem *item = nullptr;
        for (const XMPP::Hash &hash : hashes) {
            if ((item = this->item(hash)))
                break;
        }
        if (!item) {
            item = new FileSharingItem(sharing, message.from(), client, this);
            // Ours to keep, so showing the message again finds it instead of leaking another.
            item->setParent(this);
            if (item->sums().isEmpty()) {
                delete item;
                continue;
            }
            registerItem(item);
        }
        if (items && !items->contains(item))
            items->append(item);
        const QString id = item->sums().first().toString();
        const qsizetype begin = XMPP::Reference::utf16Index(body, ref.begin());
        qsizetype end = XMPP::Reference::utf16Index(body, ref.end());
        // Older Kivora versions started the span at the space before the link and took
        // end as the last character of the span.
        if (begin >= 0 && begin < body.size() && body.at(begin).isSpace() && ref.end() >= 0)
            end = XMPP::Reference::utf16Index(body, ref.end() + 1);
        if (end < 0 || end > body.size())
            end = body.size();
        // A span one short of the end of its link comes from a writer that took end as the
        // last character of the span. The punctuation of the sentence after a link is no
        // part of it.
        if (end > begin && end < body.size() && !body.at(end).isSpace() && !body.at(end).isSurrogate()
            && !body.at(end - 1).isSpace() && linkEnd(body, begin, end) == end + 1)
            ++end;
        if (begin < 0 || begin < next || end < begin || begin >= body.size()) {
            tail += QStringLiteral("<share id=\"%1\"/>").arg(id);
            continue;
        }
        const QString span = body.mid(begin, end - begin).trimmed();
        const QUrl url(span, QUrl::TolerantMode);
        const QString text
            = url.isValid() && !span.isEmpty() ? QString::fromLatin1(url.toEncoded()) : span.toHtmlEscaped();
        html += plain(body.mid(next, begin - next));
        html += QStringLiteral("<share id=\"%1\" text=\"%2\"/>").arg(id, text.toHtmlEscaped());
        next = end;
    }
    if (next < body.size())
        html += plain(body.mid(next));
    html += tail;
    return html;
}

void FileSharingManager::recordSharedWith(const QList<XMPP::Hash> &hashes, const XMPP::Jid &peer)
{
    if (!peer.isValid())
        return;
    // A contact is sent the file on every resource, a room to all its occupants; a private
    // message through a room reaches that one occupant only.
    const QString key = !peer.resource().isEmpty() && d->isOccupant(peer) ? peer.full() : peer.bare();
    QSet<FileCacheItem *> entries;
    for (const XMPP::Hash &hash : hashes) {
        d->sharedWith[hash].insert(key);
        if (FileCacheItem *entry = d->cache->get(hash))
            entries.insert(entry);
    }
    for (FileCacheItem *entry : std::as_const(entries)) {
        QStringList peers = entry->metadata().value(sharedWithKey).toStringList();
        if (peers.contains(key))
            continue;
        peers.append(key);
        QVariantMap metadata = entry->metadata();
        metadata.insert(sharedWithKey, peers);
        d->cache->storeMetadata(entry, metadata);
    }
}

bool FileSharingManager::isSharedWith(const XMPP::Hash &hash, const XMPP::Jid &peer) const
{
    if (!peer.isValid())
        return false;
    const QStringList peers = d->peersOf({ hash });
    return peers.contains(peer.bare()) || (!peer.resource().isEmpty() && peers.contains(peer.full()));
}

bool FileSharingManager::acceptSharedFileSession(XMPP::Jingle::Session *session)
{
    using XMPP::Jingle::FileTransfer::Application;
    if (!session)
        return false;
    struct Served {
        Application *application;
        FileCacheItem *entry;
        QString path;
    };
    QList<Served> served;
    for (XMPP::Jingle::Application *content : session->contentList()) {
        auto *application = qobject_cast<Application *>(content);
        // Only a peer asking us to send; an offer is the user's to take.
        if (!application || content->senders() != XMPP::Jingle::Origin::Responder)
            return false;
        FileCacheItem *entry = nullptr;
        QString path;
        for (const XMPP::Hash &hash : application->file().hashes()) {
            if (hash.data().isEmpty())
                continue;
            if ((entry = cacheItem(hash, true, &path)))
                break;
        }
        if (!entry)
            return false;
        // A file in the shares is served only to those the user sent it to: a download
        // from someone else, or a file never sent to this peer, is not theirs to fetch.
        const QList<XMPP::Hash> &known = entry->hashes();
        if (!std::any_of(known.cbegin(), known.cend(),
                [this, session](const XMPP::Hash &h) { return isSharedWith(h, session->peer()); }))
            return false;
        served.append({ application, entry, path });
    }
    for (const Served &one : std::as_const(served)) {
        XMPP::Jingle::FileTransfer::File file = one.application->file();
        file.setHashes(one.entry->hashes());
        one.application->setFile(file);
        Application *application = one.application;
        const QString path = one.path;
        connect(application, &Application::deviceRequested, this,
            [application, path](quint64 offset, std::optional<quint64>) {
                auto *device = new QFile(path, application);
                if (!device->open(QIODevice::ReadOnly) || !device->seek(qint64(offset))) {
                    delete device;
                    application->setDevice(nullptr);
                    return;
                }
                application->setDevice(device, true);
            });
    }
    session->accept();
    return true;
}
