/*
 * Keeps contact pictures in a file cache, each under the SHA-1 of its bytes and shared by the JIDs
 * that use it. The link runs both ways: d->entries leads from a JID to its items, and the metadata
 * of an item lists typed references back, from which rebuildIndex() restores the entries at start.
 * New bytes enter through storePicture() and announced hashes through storeAvatar(); both end in
 * attach(), which fills the slot before the old item is let go. A custom picture is shown before a
 * published one, and that before the display form of a card photo. Decoded pixmaps stay in an
 * iconset until a change removes them.
 */
#include "avatarcache.h"

#include "avatarimage.h"
#include "iconimage.h"
#include "iconset.h"
#include "kivicon.h"
#include "programdirs.h"
#include "vcard.h"
#include "vcard4.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtGui/QPainter>

namespace {

// In seconds, 7 * 86400: the lifetime given to items appended here, which entry() renews while
// they are in use.
constexpr quint32 oneWeek = 604800;

const QString typeKey = QStringLiteral("type");
const QString jidsKey = QStringLiteral("jids");

// These tags are written to disk inside the metadata and must match parseRef(). After a change of
// one, rebuildIndex() would no longer recognise the stored references and would remove the
// pictures that have no others.
QString prefix(AvatarCache::Kind kind)
{
    switch (kind) {
    case AvatarCache::PepAvatar:
        return QStringLiteral("a:");
    case AvatarCache::VCardPhoto:
        return QStringLiteral("v:");
    case AvatarCache::VCardAvatar:
        return QStringLiteral("av:");
    case AvatarCache::CustomAvatar:
        return QStringLiteral("ca:");
    case AvatarCache::NoKind:
        break;
    }
    return QString();
}

// NoKind stands for a reference that could not be parsed; callers skip those.
struct JidRef {
    AvatarCache::Kind kind = AvatarCache::NoKind;
    QString jid;
};

// The JID text is all after the first colon: it may hold colons itself.
JidRef parseRef(const QString &ref)
{
    // No colon, a leading one and an empty JID are all refused. "ca:room@host/a:b" gives
    // CustomAvatar and "room@host/a:b".
    const int colon = ref.indexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == ref.size() - 1)
        return {};
    const QStringView head = QStringView(ref).left(colon);
    JidRef parsed;
    if (head == QLatin1String("a"))
        parsed.kind = AvatarCache::PepAvatar;
    else if (head == QLatin1String("v"))
        parsed.kind = AvatarCache::VCardPhoto;
    else if (head == QLatin1String("av"))
        parsed.kind = AvatarCache::VCardAvatar;
    else if (head == QLatin1String("ca"))
        parsed.kind = AvatarCache::CustomAvatar;
    else
        return {};
    parsed.jid = ref.mid(colon + 1);
    return parsed;
}

QStringList jidsOf(const FileCacheItem *item)
{
    return item->metadata().value(jidsKey).toStringList();
}

XMPP::Hash sha1Hash(const QByteArray &digest)
{
    XMPP::Hash hash;
    hash.setType(XMPP::Hash::Sha1);
    hash.setData(digest);
    return hash;
}

QByteArray sha1Of(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

// The type is detected from the bytes themselves, not from what a sender declares; storePicture()
// refuses data for which it comes out empty.
QString mediaTypeOf(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return XMPP::detectImageMediaType(&buffer);
}

} // namespace

class AvatarCache::Private {
public:
    // Keyed by bare JID for contacts and by full JID for room occupants. The slots are plain
    // pointers into the file cache, so they must be cleared or moved before an item is removed.
    QHash<QString, JidEntry> entries;
    // Keyed by full JID; a hash waits here until takePhotoHash() collects it or forgetPhotoHash()
    // drops it.
    QHash<QString, QByteArray> photoHashes;
    // Pixmaps already decoded. getAvatar() returns one of these before it looks at the entries, so
    // each change of a shown picture has to remove the icon.
    Iconset icons;
    // Bare JIDs found with no picture and no cached card photo, until either comes: a
    // roster row asks at every paint, and the card store would look for a file each time.
    QSet<QString> withoutPicture;
    // Becomes null by itself when the factory is destroyed, hence the tests before it is used.
    QPointer<VCardFactory> cards;
};

AvatarCache *AvatarCache::instance()
{
    static AvatarCache *cache = nullptr;
    if (!cache) {
        cache = new AvatarCache(ProgramInfo::ensureDataSubdir(QStringLiteral("avatars"), ProgramInfo::CacheDir));
        // It lives as long as the process: what the lazy sync has not written yet must
        // still reach the disk.
        if (QCoreApplication *app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, cache, qOverload<>(&FileCache::sync));
    }
    return cache;
}

AvatarCache::AvatarCache(const QString &cacheDir, QObject *parent)
    : FileCache(cacheDir, parent)
    , d(new Private)
{
    d->icons.setName(QStringLiteral("Avatars"));
    d->icons.addToFactory();
    // Without this, files kept from earlier runs would have no JID leading to them.
    rebuildIndex();
}

AvatarCache::~AvatarCache()
{
    // The icon factory keeps the iconset; its pictures go with the cache.
    d->icons.clear();
    delete d;
}

void AvatarCache::setVCardFactory(VCardFactory *cards)
{
    // Setting the same factory again must not connect the signal twice, which would handle each
    // card change twice.
    if (d->cards == cards)
        return;
    if (d->cards)
        disconnect(d->cards, &VCardFactory::vcardChanged, this, &AvatarCache::onVCardChanged);
    d->cards = cards;
    // What was found without a picture may have one in the new store's cards.
    d->withoutPicture.clear();
    if (cards)
        connect(cards, &VCardFactory::vcardChanged, this, &AvatarCache::onVCardChanged);
}

VCardFactory *AvatarCache::vcardFactory() const
{
    return d->cards;
}

QString AvatarCache::jidRef(Kind kind, const QString &jid)
{
    // PepAvatar and "user@host" give "a:user@host"; NoKind gives an empty string, not a bare JID.
    const QString head = prefix(kind);
    return head.isEmpty() ? QString() : head + jid;
}

QString AvatarCache::iconName(const QString &jid)
{
    return QStringLiteral("avatars/") + jid;
}

// Restores the entries from the metadata and tidies it on the way: unreadable and repeated
// references are left out, and an item with none remaining is removed.
void AvatarCache::rebuildIndex()
{
    const QList<FileCacheItem *> items = uniqueItems();
    for (FileCacheItem *item : items) {
        const QStringList jids = jidsOf(item);
        QStringList kept;
        for (const QString &ref : jids) {
            const JidRef parsed = parseRef(ref);
            if (parsed.kind == NoKind || kept.contains(ref))
                continue;
            kept.append(ref);
            JidEntry &entry = d->entries[parsed.jid];
            switch (parsed.kind) {
            case PepAvatar:
                entry.avatar = item;
                entry.fromVCard = false;
                break;
            case VCardAvatar:
                // A published picture wins over the display form, as it does while running.
                if (!entry.avatar || entry.fromVCard) {
                    entry.avatar = item;
                    entry.fromVCard = true;
                }
                break;
            case VCardPhoto:
                entry.vcardPhoto = item;
                break;
            case CustomAvatar:
                entry.custom = item;
                break;
            case NoKind:
                break;
            }
        }
        if (kept.isEmpty()) {
            // The base version is enough, as no slot was given this item.
            FileCache::removeItem(item, true);
        } else if (kept.size() != jids.size()) {
            // Written back only when something was left out, so an ordinary start does not touch
            // the metadata.
            QVariantMap metadata = item->metadata();
            metadata.insert(jidsKey, kept);
            storeMetadata(item, metadata);
        }
    }
}

// Only looks: unlike activeItem() it does not make a missing display form from the card photo.
FileCacheItem *AvatarCache::shownBefore(const QString &jid) const
{
    const auto it = d->entries.constFind(jid);
    if (it == d->entries.cend())
        return nullptr;
    return it->custom ? it->custom : it->avatar;
}

// Erasing invalidates iterators and references to the entry, so callers look it up again
// afterwards.
void AvatarCache::eraseIfEmpty(const QString &jid)
{
    const auto it = d->entries.find(jid);
    if (it != d->entries.end() && it->isEmpty())
        d->entries.erase(it);
}

// Gives the item to show, and is more than a lookup: with only a card photo at hand it stores a
// display form of it, which changes the entry and may write a file.
FileCacheItem *AvatarCache::activeItem(const QString &jid)
{
    auto it = d->entries.constFind(jid);
    if (it == d->entries.cend())
        return nullptr;
    if (it->custom)
        return it->custom;
    if (it->avatar)
        return it->avatar;
    if (!it->vcardPhoto)
        return nullptr;
    // This leads through attach() back into activeItem(), which then returns early because the
    // avatar slot is filled. If the photo does not decode, the slot stays null and so does the
    // result.
    storePicture(VCardAvatar, jid, it->vcardPhoto->data(), QByteArray());
    // Looked up anew, since storing may have changed the hash under the old iterator.
    it = d->entries.constFind(jid);
    return it == d->entries.cend() ? nullptr : it->avatar;
}

AvatarCache::JidEntry AvatarCache::entry(const QString &jid)
{
    const auto it = d->entries.constFind(jid);
    if (it == d->entries.cend())
        return JidEntry();
    // Pictures in use do not expire; the custom one is persistent anyway.
    if (it->avatar)
        renew(it->avatar);
    if (it->vcardPhoto)
        renew(it->vcardPhoto);
    // Called for its effect: it fills an empty avatar slot from the card photo, so the copy
    // returned below already includes the display form.
    activeItem(jid);
    return d->entries.value(jid);
}

void AvatarCache::addJidRef(FileCacheItem *item, Kind kind, const QString &jid)
{
    const QString ref = jidRef(kind, jid);
    QVariantMap metadata = item->metadata();
    QStringList jids = metadata.value(jidsKey).toStringList();
    // Adding a reference twice is harmless and costs no write.
    if (jids.contains(ref))
        return;
    jids.append(ref);
    metadata.insert(jidsKey, jids);
    storeMetadata(item, metadata);
}

void AvatarCache::dropJidRef(FileCacheItem *item, Kind kind, const QString &jid)
{
    QVariantMap metadata = item->metadata();
    QStringList jids = metadata.value(jidsKey).toStringList();
    // Every occurrence: one left behind would bring the picture back at the next start.
    jids.removeAll(jidRef(kind, jid));
    // A small photo is its own display form.
    if (kind == VCardPhoto)
        jids.removeAll(jidRef(VCardAvatar, jid));
    // Other users keep the file: dropping "a:x" from "a:x", "v:y" leaves the item for y.
    if (!jids.isEmpty()) {
        metadata.insert(jidsKey, jids);
        storeMetadata(item, metadata);
        // Only a custom picture is exempt from expiry; when the last such reference is gone, the
        // item ages like the others.
        const bool stillCustom = std::any_of(
            jids.cbegin(), jids.cend(), [](const QString &ref) { return parseRef(ref).kind == CustomAvatar; });
        if (!stillCustom)
            item->setPersistent(false);
        return;
    }
    // The metadata still names the JID: the removal clears the slots that hold the item.
    item->setPersistent(false);
    removeItem(item, true);
}

// Clears the slots named in the item's metadata before the base class drops it, so that no entry
// keeps a pointer to a removed item.
void AvatarCache::removeItem(FileCacheItem *item, bool needSync)
{
    for (const QString &ref : jidsOf(item)) {
        const JidRef parsed = parseRef(ref);
        const auto it = d->entries.find(parsed.jid);
        if (parsed.kind == NoKind || it == d->entries.end())
            continue;
        // Only slots that hold this item: another may have taken the place meanwhile.
        switch (parsed.kind) {
        case PepAvatar:
        case VCardAvatar:
            if (it->avatar == item) {
                it->avatar = nullptr;
                it->fromVCard = false;
            }
            break;
        case VCardPhoto:
            if (it->vcardPhoto == item)
                it->vcardPhoto = nullptr;
            break;
        case CustomAvatar:
            if (it->custom == item)
                it->custom = nullptr;
            break;
        case NoKind:
            break;
        }
        if (it->isEmpty())
            d->entries.erase(it);
    }
    FileCache::removeItem(item, needSync);
}

// Checks the bytes, brings them to the form to be stored, then reuses an item with the same digest
// or appends a new one. An empty hash means that none was announced. NothingFound stands for
// refused data as well as for a failed write.
AvatarCache::Result AvatarCache::storePicture(
    Kind kind, const QString &jid, const QByteArray &data, const QByteArray &hash)
{
    QString mediaType = mediaTypeOf(data);
    if (mediaType.isEmpty() || kind == NoKind)
        return NothingFound;
    // Checked before decoding, so that an oversized picture is not unpacked first.
    if (!AvatarImage::withinLimits(data, jid))
        return NothingFound;
    // A picture is only ever filed under its own digest, so no one can choose what is
    // shown for a hash that someone else announced.
    if (!hash.isEmpty() && sha1Of(data) != hash) {
        qCWarning(avatarsLog, "Picture from %s does not match its hash %s; dropped", qPrintable(jid),
            hash.toHex().constData());
        return NothingFound;
    }
    QByteArray stored;
    const QImage image = AvatarImage::decode(data, jid);
    if (image.isNull()) {
        qCWarning(avatarsLog, "AvatarFactory::scaleAvatar(): Null image (unrecognized format?)");
    } else if (kind == VCardPhoto || (image.width() <= AvatarImage::box && image.height() <= AvatarImage::box)) {
        // Card photos and pictures that fit the box keep their bytes, so the digest of the stored
        // file stays the one of the data received.
        stored = data;
    } else {
        stored = AvatarImage::png(AvatarImage::fitted(image));
        mediaType = QStringLiteral("image/png");
    }
    // Covers both a picture that did not decode and one whose scaled form could not be encoded.
    if (stored.isEmpty()) {
        qCWarning(avatarsLog, "got broken image (type=%d) from %s", int(kind), jid.toLocal8Bit().constData());
        return NothingFound;
    }

    const auto found = d->entries.constFind(jid);
    // A published picture keeps its place. attach() would refuse as well, but only after a file
    // had been written for nothing.
    if (kind == VCardAvatar && found != d->entries.cend() && found->avatar && !found->fromVCard)
        return NothingToDo;

    const QByteArray storedHash = sha1Of(stored);
    // Without an announced hash both digests are the same, and the alias steps below are skipped.
    const QByteArray announced = hash.isEmpty() ? storedHash : hash;
    // The picture may be here already, perhaps for another JID. Results other than NothingFound,
    // NothingToDo included, mean that the item exists and is dealt with.
    const Result referenced = storeAvatar(announced, kind, jid);
    if (referenced != NothingFound)
        return referenced;
    // Scaled down, the picture has another digest: filed under that one, and under the
    // announced one as well, which the original bytes have just shown to be theirs.
    if (announced != storedHash) {
        // The scaled file is present but not yet known by the announced digest. With the alias,
        // the next announcement of that hash is answered by storeAvatar() without the bytes.
        if (FileCacheItem *same = get(sha1Hash(storedHash))) {
            addAlias(same, sha1Hash(announced), data);
            return storeAvatar(storedHash, kind, jid);
        }
    }
    const QVariantMap metadata { { typeKey, mediaType }, { jidsKey, QStringList { jidRef(kind, jid) } } };
    // The metadata already names this JID, so addJidRef() in attach() finds the reference and
    // writes nothing more.
    FileCacheItem *item = append({ sha1Hash(storedHash) }, stored, metadata, oneWeek);
    if (!item)
        return NothingFound;
    if (announced != storedHash)
        addAlias(item, sha1Hash(announced), data);
    return attach(item, kind, jid);
}

// Works from the digest alone. NothingFound tells the caller that the cache does not hold this
// picture.
AvatarCache::Result AvatarCache::storeAvatar(const QByteArray &hash, Kind kind, const QString &jid)
{
    FileCacheItem *item = get(sha1Hash(hash));
    if (!item)
        return NothingFound;
    // Card photos and custom pictures are attached as they are stored; only the forms made for
    // display are brought to box size.
    if (kind == PepAvatar || kind == VCardAvatar)
        item = shownForm(item);
    return attach(item, kind, jid);
}

// A card photo is kept as sent. Shown as a picture, it takes the size the picture would
// have had, had it come first: one item then holds both, under both digests, whichever
// order they came in.
FileCacheItem *AvatarCache::shownForm(FileCacheItem *item)
{
    const QByteArray data = item->data();
    const QImage image = AvatarImage::decode(data, QString());
    if (image.isNull() || (image.width() <= AvatarImage::box && image.height() <= AvatarImage::box))
        return item;
    const QByteArray scaled = AvatarImage::png(AvatarImage::fitted(image));
    if (scaled.isEmpty())
        return item;
    const XMPP::Hash scaledHash = sha1Hash(sha1Of(scaled));
    FileCacheItem *shown = get(scaledHash);
    if (!shown) {
        // Starts without references: the loop below adds those of the photo, and attach() the new
        // one.
        shown = append(
            { scaledHash }, scaled, { { typeKey, QStringLiteral("image/png") }, { jidsKey, QStringList() } }, oneWeek);
        if (!shown)
            return item;
    }
    // The photo's references move over before it goes, so no slot is left empty.
    for (const QString &ref : jidsOf(item)) {
        const JidRef parsed = parseRef(ref);
        const auto it = d->entries.find(parsed.jid);
        if (parsed.kind == NoKind || it == d->entries.end())
            continue;
        // Three separate tests, because one item can fill several slots of the same JID.
        if (it->avatar == item)
            it->avatar = shown;
        if (it->vcardPhoto == item)
            it->vcardPhoto = shown;
        if (it->custom == item)
            it->custom = shown;
        addJidRef(shown, parsed.kind, parsed.jid);
    }
    // A custom reference may have moved over with the others, and its picture must not begin to
    // expire.
    if (item->isPersistent())
        shown->setPersistent(true);
    // Copied first, as the item may not be touched after its removal.
    const QList<XMPP::Hash> hashes = item->hashes();
    // The base version, since the slots already point to the scaled item.
    FileCache::removeItem(item, true);
    // The old digests now lead to the scaled item, so a photo hash announced later still finds a
    // picture.
    for (const XMPP::Hash &hash : hashes)
        addAlias(shown, hash, data);
    return shown;
}

// Puts the item into the JID's slot, writes the new reference and drops the replaced one. The
// result tells whether the picture shown for the JID is now another, not merely whether a slot
// changed.
AvatarCache::Result AvatarCache::attach(FileCacheItem *item, Kind kind, const QString &jid)
{
    if (kind == NoKind)
        return NothingToDo;
    // Both ways of storing pass through here, so this is where a JID stops counting as one without
    // a picture.
    d->withoutPicture.remove(jid);
    JidEntry &entry = d->entries[jid];
    FileCacheItem *before = entry.custom ? entry.custom : entry.avatar;
    FileCacheItem *old = nullptr;
    Kind oldKind = kind;
    FileCacheItem *oldDisplay = nullptr;
    switch (kind) {
    case VCardAvatar:
        // The display form gives way to a published picture, and the same item again needs no
        // work.
        if ((entry.avatar && !entry.fromVCard) || entry.avatar == item)
            return NothingToDo;
        old = entry.avatar;
        entry.avatar = item;
        entry.fromVCard = true;
        break;
    case PepAvatar:
        // The same item as a display form is not enough: it goes on, to be marked as published.
        if (entry.avatar == item && !entry.fromVCard)
            return NothingToDo;
        // The old picture goes under the kind it was used as, the display form included.
        old = entry.avatar;
        oldKind = entry.fromVCard ? VCardAvatar : PepAvatar;
        entry.avatar = item;
        entry.fromVCard = false;
        break;
    case VCardPhoto:
        if (entry.vcardPhoto == item)
            return NothingToDo;
        old = entry.vcardPhoto;
        entry.vcardPhoto = item;
        // The display form is made again from the new photo; the old one is no longer used.
        if (entry.fromVCard) {
            oldDisplay = entry.avatar;
            entry.avatar = nullptr;
            entry.fromVCard = false;
        }
        break;
    case CustomAvatar:
        if (entry.custom == item)
            return NothingToDo;
        old = entry.custom;
        entry.custom = item;
        // A picture the user chose must not run out after a week as the others may.
        item->setPersistent(true);
        break;
    case NoKind:
        break;
    }
    // The new reference is written before the old one is dropped, so an item used for both never
    // stands without one. The entry reference must not be used from here on, as the calls below
    // may change d->entries.
    addJidRef(item, kind, jid);
    // A display form that becomes the published picture has old == item but another kind: "av:x"
    // turns into "av:x", "a:x" and then "a:x", and the item survives.
    if (old && (old != item || oldKind != kind))
        dropJidRef(old, oldKind, jid);
    // A small photo is its own display form. dropJidRef() has then removed both references,
    // perhaps the item too, so it must not be dropped a second time.
    if (oldDisplay && oldDisplay != old)
        dropJidRef(oldDisplay, VCardAvatar, jid);
    // After a new card photo this call also makes the new display form, so the comparison is with
    // what will really be shown.
    return activeItem(jid) != before ? ShownPictureChanged : Updated;
}

// Empties one slot and tells whether the shown picture changed. With keepEntry the entry is not
// erased here even if nothing is left in it, though dropping the last item may still do so.
AvatarCache::Result AvatarCache::removeAvatar(Kind kind, const QString &jid, bool keepEntry)
{
    auto it = d->entries.find(jid);
    if (it == d->entries.end())
        return NothingFound;
    // Published picture and display form share one slot, so a removal meant for one must not take
    // the other.
    if ((kind == PepAvatar && it->fromVCard) || (kind == VCardAvatar && !it->fromVCard) || kind == NoKind)
        return NothingToDo;
    FileCacheItem *before = it->custom ? it->custom : it->avatar;
    FileCacheItem *removed = nullptr;
    const bool hadDisplay = it->fromVCard;
    switch (kind) {
    case PepAvatar:
    case VCardAvatar:
        removed = it->avatar;
        it->avatar = nullptr;
        it->fromVCard = false;
        break;
    case VCardPhoto:
        removed = it->vcardPhoto;
        it->vcardPhoto = nullptr;
        break;
    case CustomAvatar:
        removed = it->custom;
        it->custom = nullptr;
        break;
    case NoKind:
        break;
    }
    if (!removed)
        return NothingToDo;
    // The display form goes with its photo. If both are one item, its "v:" reference is still
    // there and keeps it alive for the drop below. The inner call may erase the entry, so the
    // iterator is not used after it.
    if (kind == VCardPhoto && hadDisplay)
        removeAvatar(VCardAvatar, jid, true);
    FileCacheItem *after = nullptr;
    // activeItem() would make the display form again from a photo that is still there, undoing the
    // removal; only a custom picture can be shown now.
    if (kind == VCardAvatar) {
        const auto now = d->entries.constFind(jid);
        after = now == d->entries.cend() ? nullptr : now->custom;
    } else {
        after = activeItem(jid);
    }
    if (!keepEntry)
        eraseIfEmpty(jid);
    // Dropped last: if the display form just made has the same bytes as the removed picture, it
    // has found this very item and added its own reference, which now saves the file.
    dropJidRef(removed, kind, jid);
    return after != before ? ShownPictureChanged : Updated;
}

// Files the decoded picture as an icon under the JID's name, padded to a square, so that later
// calls need neither the disk nor a decoder.
QPixmap AvatarCache::remember(const QString &jid, const QImage &image)
{
    const QPixmap pixmap = squarePixmap(QPixmap::fromImage(image));
    KivIcon icon;
    icon.setName(iconName(jid));
    icon.setImage(IconImage(pixmap));
    d->icons.setIcon(iconName(jid), icon);
    // A reload of the program's iconsets drops every registration: tooltips find the
    // pictures by icon name.
    d->icons.addToFactory();
    return pixmap;
}

QPixmap AvatarCache::getAvatar(const XMPP::Jid &jid)
{
    const QString key = jid.bare();
    if (const KivIcon *icon = d->icons.icon(iconName(key)))
        return icon->pixmap();
    if (d->withoutPicture.contains(key))
        return QPixmap();
    // A copy: the repairs below change d->entries itself and, where they go on with the entry,
    // read it again.
    JidEntry found = entry(key);
    QImage image;
    if (found.custom) {
        image = AvatarImage::decode(found.custom->data(), key);
        if (image.isNull()) {
            FileCacheItem *broken = found.custom;
            // The slot is emptied first so that activeItem() passes over the broken picture and
            // may prepare a display form; only then is the reference dropped.
            d->entries[key].custom = nullptr;
            activeItem(key);
            eraseIfEmpty(key);
            dropJidRef(broken, CustomAvatar, key);
            found = d->entries.value(key);
        }
    }
    if (image.isNull() && found.avatar) {
        image = AvatarImage::decode(found.avatar->data(), key);
        // A display form that does not decode stays: it is made again from the photo only
        // when the photo changes.
        if (image.isNull() && !found.fromVCard) {
            // The image stays null after this, so the code goes on to try the cached card photo.
            FileCacheItem *broken = found.avatar;
            d->entries[key].avatar = nullptr;
            activeItem(key);
            eraseIfEmpty(key);
            dropJidRef(broken, PepAvatar, key);
        }
    }
    if (image.isNull()) {
        const QByteArray photo = d->cards ? XMPP::preferredPhotoData(d->cards->cachedVCard(jid).photo()) : QByteArray();
        if (photo.isEmpty()) {
            // Only a JID without items is marked. One whose published picture has just proved
            // broken is looked up again next time, as the copy still names it.
            if (found.isEmpty())
                d->withoutPicture.insert(key);
            return QPixmap();
        }
        // Storing the photo also makes its display form through attach(), so the entry read next
        // normally has a picture to decode.
        if (storePicture(VCardPhoto, key, photo, QByteArray()) != NothingFound) {
            found = entry(key);
            if (found.avatar)
                image = AvatarImage::decode(found.avatar->data(), key);
            else
                qCWarning(avatarsLog, "Avatars cache is damaged");
        }
    }
    if (image.isNull())
        return QPixmap();
    return remember(key, image);
}

QPixmap AvatarCache::getOccupantAvatar(const XMPP::Jid &jid)
{
    // The full JID, because the occupants of a room share its bare JID and differ only in the
    // resource. Custom pictures are set for bare JIDs and are not looked at here.
    const QString key = jid.full();
    if (const KivIcon *icon = d->icons.icon(iconName(key)))
        return icon->pixmap();
    JidEntry found = entry(key);
    QByteArray data = found.avatar ? found.avatar->data() : QByteArray();
    if (data.isEmpty()) {
        const QByteArray photo
            = d->cards ? XMPP::preferredPhotoData(d->cards->occupantVCard(jid).photo()) : QByteArray();
        if (photo.isEmpty())
            return QPixmap();
        storePicture(VCardPhoto, key, photo, QByteArray());
        // Read again for the display form just made; the result of storing is not needed, as an
        // empty slot tells the same.
        found = entry(key);
        data = found.avatar ? found.avatar->data() : QByteArray();
    }
    const QImage image = AvatarImage::decode(data, key);
    if (image.isNull())
        return QPixmap();
    return remember(key, image);
}

void AvatarCache::announceChange(const QString &jid)
{
    // The icon goes before the signal, so that a slot which asks for the picture at once does not
    // get the old pixmap.
    d->icons.removeIcon(iconName(jid));
    emit avatarChanged(XMPP::Jid(jid));
}

void AvatarCache::onVCardChanged(const XMPP::Jid &jid, VCardFactory::Flags flags)
{
    // Occupants are never in this set: only getAvatar() fills it, with bare JIDs.
    if (!(flags & VCardFactory::Occupant))
        d->withoutPicture.remove(jid.bare());
    const XMPP::VCard4 card = d->cards ? d->cards->cachedVCard(jid, flags) : XMPP::VCard4();
    // No card says nothing about the photo and changes nothing, whereas a card without one removes
    // the stored photo below.
    if (card.isNull())
        return;
    const QString key = (flags & VCardFactory::Occupant) ? jid.full() : jid.bare();
    const QByteArray photo = XMPP::preferredPhotoData(card.photo());
    const Result result
        = photo.isEmpty() ? removeAvatar(VCardPhoto, key, false) : storePicture(VCardPhoto, key, photo, QByteArray());
    // A new photo hidden behind a custom or published picture is stored without a signal.
    if (result == ShownPictureChanged) {
        d->icons.removeIcon(iconName(key));
        emit avatarChanged(jid);
    }
}

AvatarCache::Result AvatarCache::setVCardHash(const XMPP::Jid &jid, const QByteArray &hash, VCardFactory::Flags flags)
{
    const QString key = (flags & VCardFactory::Occupant) ? jid.full() : jid.bare();
    // An empty hash means that there is no photo. For a hash not in the cache nothing changes, and
    // the returned NothingFound lets the caller see that the bytes are lacking.
    const Result result = hash.isEmpty() ? removeAvatar(VCardPhoto, key, false) : storeAvatar(hash, VCardPhoto, key);
    if (result == ShownPictureChanged)
        announceChange(key);
    return result;
}

void AvatarCache::setCustomAvatar(const XMPP::Jid &jid, const QString &fileName)
{
    const QString key = jid.bare();
    Result result = NothingFound;
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray data;
        // The size is tested before reading, so a huge file is not loaded whole; data then stays
        // empty and the scaled reading below takes over.
        if (file.size() <= AvatarImage::maxBytes)
            data = file.readAll();
        // The user's own file may be a large photograph: it is read scaled down instead.
        if (data.isEmpty() || !AvatarImage::beyondLimits(data).isEmpty())
            data = AvatarImage::png(AvatarImage::fitted(AvatarImage::readLocalFile(fileName)));
        result = storePicture(CustomAvatar, key, data, QByteArray());
    }
    if (result == NothingFound)
        qCWarning(avatarsLog, "Failed to set manual avatar");
    // Done whatever the result, so views also refresh when the same picture was chosen again.
    d->icons.removeIcon(iconName(key));
    emit avatarChanged(jid);
}

void AvatarCache::removeCustomAvatar(const XMPP::Jid &jid)
{
    const QString key = jid.bare();
    const auto it = d->entries.find(key);
    if (it == d->entries.end() || !it->custom)
        return;
    FileCacheItem *removed = it->custom;
    it->custom = nullptr;
    // May make a display form from a card photo that the custom picture had hidden. It runs before
    // the drop, so an item that serves as both gains its new reference in time.
    FileCacheItem *after = activeItem(key);
    eraseIfEmpty(key);
    dropJidRef(removed, CustomAvatar, key);
    // Equal when the same item was also the published picture or the display form; nothing visible
    // changes then.
    if (after != removed) {
        d->icons.removeIcon(iconName(key));
        emit avatarChanged(jid);
    }
}

void AvatarCache::rememberPhotoHash(const XMPP::Jid &jid, const QByteArray &hash)
{
    d->photoHashes.insert(jid.full(), hash);
}

void AvatarCache::forgetPhotoHash(const XMPP::Jid &jid)
{
    d->photoHashes.remove(jid.full());
}

// Hands out the remembered hash once and forgets it. nullopt means none was remembered, which
// differs from an empty hash that was.
std::optional<QByteArray> AvatarCache::takePhotoHash(const XMPP::Jid &jid)
{
    const auto it = d->photoHashes.find(jid.full());
    if (it == d->photoHashes.end())
        return std::nullopt;
    const QByteArray hash = it.value();
    d->photoHashes.erase(it);
    return hash;
}

QPixmap squarePixmap(const QPixmap &pixmap)
{
    if (pixmap.isNull() || pixmap.width() == pixmap.height())
        return pixmap;
    // A 100 x 60 picture becomes 100 x 100, drawn at (0, 20), so it is padded and neither cropped
    // nor stretched.
    const int side = qMax(pixmap.width(), pixmap.height());
    QPixmap square(side, side);
    // A new pixmap has undefined contents, which would show in the margins.
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawPixmap((side - pixmap.width()) / 2, (side - pixmap.height()) / 2, pixmap);
    return square;
}
