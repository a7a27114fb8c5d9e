/*
 * Turns avatar announcements into updates of the shared AvatarCache and publishes the account's
 * own picture. A photo hash from a presence is tried on the cache first and goes to the card store
 * only when the cache has no picture for it. A published metadata item likewise asks the cache,
 * then requests a missing picture from the data node. The own picture goes out in two steps, data
 * first and metadata once publish_success confirms the data, with bytes and hash held in Private
 * meanwhile.
 */
#include "avatarfactory.h"

#include "avatarimage.h"
#include "client.h"
#include "pepmanager.h"
#include "pubsubitem.h"
#include "resource.h"
#include "serverinfomanager.h"
#include "status.h"
#include "vcard.h"
#include "vcard4.h"
#include "vcardsession.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtXml/QDomDocument>

namespace {

const QString dataNode = QStringLiteral("urn:xmpp:avatar:data");
const QString metadataNode = QStringLiteral("urn:xmpp:avatar:metadata");

// An item id names a picture by its SHA-1 in hexadecimal; anything else names none.
QByteArray digestOfId(const QString &id)
{
    // A SHA-1 has 20 bytes, so 40 hexadecimal characters; callers take the empty array as "no
    // picture named".
    if (id.size() != 40)
        return QByteArray();
    for (const QChar c : id) {
        if (!c.isDigit() && !(c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            && !(c >= QLatin1Char('A') && c <= QLatin1Char('F')))
            return QByteArray();
    }
    return QByteArray::fromHex(id.toLatin1());
}

// The feature may be announced by the server or by the account, and either is enough. Callers then
// bring the cached card in line after the own picture changes.
bool convertsToVCard(VCardSession *account)
{
    XMPP::ServerInfoManager *info = account->client()->serverInfoManager();
    return info->serverFeatures().hasAvatarConversion() || info->accountFeatures().hasAvatarConversion();
}

} // namespace

class AvatarFactory::Private {
public:
    // Set by publishOwnAvatar and emptied once the metadata is sent, so non-empty data means an
    // announcement still due. The hash, in hexadecimal, is the item id and stays after that.
    QByteArray ownAvatarData;
    QString ownAvatarHash;
    VCardSession *account = nullptr;
    QPointer<VCardFactory> cards;
    // The account's session may go before the factory.
    QPointer<QObject> session;

    // QPointer turns null when the session object is destroyed, while the raw pointer keeps its
    // old value. Methods that run later from signals take the account from here and handle null.
    VCardSession *liveAccount() const { return session ? account : nullptr; }
};

AvatarFactory::AvatarFactory(VCardSession *account, VCardFactory *cards, QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->account = account;
    d->cards = cards;
    AvatarCache *cache = AvatarCache::instance();
    // Connected before the account check, so a factory without an account still passes on the
    // cache's changes.
    connect(cache, &AvatarCache::avatarChanged, this, &AvatarFactory::avatarChanged);
    if (!account)
        return;
    d->session = account->sessionObject();
    if (XMPP::Client *client = account->client()) {
        connect(client, &XMPP::Client::resourceAvailable, this,
            [this](const XMPP::Jid &jid, const XMPP::Resource &resource) {
                VCardSession *session = d->liveAccount();
                // The comparison leaves the resource out, so presences from every resource of the
                // account's own JID pass, and the hash is filed under the bare JID.
                if (session && !jid.compare(session->jid(), false))
                    handlePresencePhotoHash(jid.withResource(QString()), resource.status(), {});
            });
    }
    if (PEPManager *pep = account->pepManager()) {
        connect(pep, &PEPManager::itemPublished, this,
            [this](const XMPP::Jid &jid, const QString &node, const XMPP::PubSubItem &item) {
                if (VCardSession *session = d->liveAccount())
                    handlePepAvatarItem(session, jid, node, item);
            });
        connect(pep, &PEPManager::publish_success, this, &AvatarFactory::publish_success);
    }
}

AvatarFactory::~AvatarFactory()
{
    delete d;
}

VCardFactory *AvatarFactory::vcardFactory() const
{
    return d->cards;
}

void AvatarFactory::handlePresencePhotoHash(const XMPP::Jid &jid, const XMPP::Status &status, VCardFactory::Flags flags)
{
    // An occupant is known by its full JID, because the bare one is the room's and shared by its
    // occupants; other hashes are kept under the bare JID.
    if (status.type() == XMPP::Status::Offline) {
        AvatarCache::instance()->forgetPhotoHash((flags & VCardFactory::Occupant) ? jid : jid.withResource(QString()));
        return;
    }
    // No value means the presence says nothing about a photo, so nothing changes; an empty value
    // means "no photo" and has to be passed on.
    if (const std::optional<QByteArray> hash = status.photoHash())
        checkVCardPhotoHash(jid, *hash, flags);
}

void AvatarFactory::checkVCardPhotoHash(const XMPP::Jid &jid, const QByteArray &hash, VCardFactory::Flags flags)
{
    const XMPP::Jid key = (flags & VCardFactory::Occupant) ? jid : jid.withResource(QString());
    AvatarCache *cache = AvatarCache::instance();
    // Any result but NothingFound means the cache could apply the hash. It is remembered so that
    // the vCard photo can take over when a published avatar is withdrawn.
    if (cache->setVCardHash(key, hash, flags) != AvatarCache::NothingFound) {
        cache->rememberPhotoHash(key, hash);
        return;
    }
    // Only a fetch needs the session; an empty hash only empties the cached card.
    VCardSession *account = d->liveAccount();
    if ((!account && !hash.isEmpty()) || !d->cards)
        return;
    d->cards->checkPhotoHash(account, key, flags & (VCardFactory::Room | VCardFactory::Occupant), hash);
}

AvatarCache::Result AvatarFactory::scaleAvatar(
    AvatarCache *cache, AvatarCache::Kind kind, const QString &jid, const QByteArray &data, const QByteArray &hash)
{
    return cache->storePicture(kind, jid, data, hash);
}

void AvatarFactory::handlePepAvatarItem(
    VCardSession *account, const XMPP::Jid &jid, const QString &node, const XMPP::PubSubItem &item)
{
    AvatarCache *cache = AvatarCache::instance();
    const QString jidText = jid.full();
    const QDomElement payload = item.payload();
    AvatarCache::Result result = AvatarCache::NothingFound;
    if (node == metadataNode) {
        if (payload.tagName() != QLatin1String("metadata"))
            return;
        const QDomElement info = payload.firstChildElement(QStringLiteral("info"));
        // Metadata without an info element withdraws the avatar. The published reference is
        // removed first, then a remembered vCard hash is taken out of the cache and checked with
        // the card store.
        if (info.isNull()) {
            result = cache->removeAvatar(AvatarCache::PepAvatar, jidText, false);
            // The vCard photo announced earlier takes over.
            if (const std::optional<QByteArray> photoHash = cache->takePhotoHash(jid); photoHash && account && d->cards)
                d->cards->checkPhotoHash(account, jid, {}, *photoHash);
        } else {
            if (item.id() == QLatin1String("current"))
                return;
            const QByteArray id = digestOfId(item.id());
            if (id.isEmpty())
                return;
            // The picture in the data node is the one under the item's id, not at a URL. Its
            // announced type is not trusted either way: the fetched bytes are decoded to tell.
            bool announced = false;
            // Several info elements can offer the avatar in different forms. If the first has a
            // url and the second has none and carries the item's id, the second decides. Ids are
            // compared as exact text, so another letter case does not match.
            for (QDomElement candidate = info; !candidate.isNull();
                 candidate = candidate.nextSiblingElement(QStringLiteral("info"))) {
                if (!candidate.attribute(QStringLiteral("url")).isEmpty()
                    || candidate.attribute(QStringLiteral("id")) != item.id())
                    continue;
                // A missing or unreadable count converts to 0 and passes; this test only saves
                // fetching what is announced as too large.
                if (candidate.attribute(QStringLiteral("bytes")).toLongLong() > AvatarImage::maxBytes) {
                    qCWarning(avatarsLog, "Avatar of %s not fetched: announced as %s bytes", qPrintable(jidText),
                        qPrintable(candidate.attribute(QStringLiteral("bytes"))));
                    return;
                }
                announced = true;
                break;
            }
            if (!announced)
                return;
            // Needs no transfer when the picture is already stored, for example because another
            // contact uses it. Otherwise the data item is requested by id, and the data branch
            // below stores it when it arrives.
            result = cache->storeAvatar(id, AvatarCache::PepAvatar, jidText);
            if (result == AvatarCache::NothingFound) {
                if (account && account->pepManager())
                    account->pepManager()->get(jid, dataNode, item.id());
                return;
            }
        }
    } else if (node == dataNode) {
        if (payload.tagName() != QLatin1String("data")) {
            qCWarning(avatarsLog, "avatars: Unexpected item payload");
            return;
        }
        const QByteArray id = digestOfId(item.id());
        if (id.isEmpty())
            return;
        result = cache->storeAvatar(id, AvatarCache::PepAvatar, jidText);
        if (result == AvatarCache::NothingFound) {
            const QByteArray bytes = QByteArray::fromBase64(payload.text().toLatin1());
            if (bytes.isEmpty())
                return;
            // Checked before any scaling: the bytes must be the picture the id names.
            if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha1) != id) {
                qCWarning(avatarsLog, "Avatar data from %s do not match their id %s; dropped", qPrintable(jidText),
                    qPrintable(item.id()));
                return;
            }
            // The id can serve as the hash because the check above has just shown it to be the
            // SHA-1 of these bytes.
            result = scaleAvatar(cache, AvatarCache::PepAvatar, jidText, bytes, id);
        }
    } else {
        return;
    }
    // Updated alone means the JID still shows the same picture, so its built pixmap stays and no
    // signal is needed.
    if (result == AvatarCache::ShownPictureChanged)
        cache->announceChange(jidText);
}

void AvatarFactory::publishOwnAvatar(const QImage &image)
{
    VCardSession *account = d->liveAccount();
    PEPManager *pep = account ? account->pepManager() : nullptr;
    if (!pep)
        return;
    if (image.isNull()) {
        pep->clearNode(QStringLiteral("metadata"), metadataNode, QString());
        return;
    }
    const QByteArray png = AvatarImage::png(AvatarImage::fitted(image), 0);
    if (png.isEmpty())
        return;
    // The hash covers the final PNG bytes, after scaling, since receivers compare the id with the
    // bytes they get. Publishing another picture before the first is confirmed replaces both
    // fields, and the first confirmation then no longer matches.
    d->ownAvatarData = png;
    d->ownAvatarHash = QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha1).toHex());
    QDomDocument *doc = account->client()->doc();
    QDomElement data = doc->createElementNS(dataNode, QStringLiteral("data"));
    data.appendChild(doc->createTextNode(QString::fromLatin1(png.toBase64())));
    // The metadata waits for the confirmation, so that contacts are not pointed to a picture they
    // cannot fetch yet.
    pep->publish(dataNode, XMPP::PubSubItem(d->ownAvatarHash, data), PEPManager::Open);
}

void AvatarFactory::clearOwnAvatar(const QString &fileName)
{
    publishOwnAvatar(fileName.isEmpty() ? QImage() : AvatarImage::readLocalFile(fileName));
}

void AvatarFactory::publish_success(const QString &node, const XMPP::PubSubItem &item)
{
    VCardSession *account = d->liveAccount();
    if (!account)
        return;
    // Second step of publishing. Once the data is emptied below, a repeated confirmation of the
    // same item sends no second announcement.
    if (node == dataNode && item.id() == d->ownAvatarHash && !d->ownAvatarData.isEmpty()) {
        const QImage image = QImage::fromData(d->ownAvatarData);
        QBuffer buffer(&d->ownAvatarData);
        buffer.open(QIODevice::ReadOnly);
        const QString type = XMPP::detectImageMediaType(&buffer);
        buffer.close();
        QDomDocument *doc = account->client()->doc();
        QDomElement metadata = doc->createElementNS(metadataNode, QStringLiteral("metadata"));
        QDomElement info = doc->createElement(QStringLiteral("info"));
        info.setAttribute(QStringLiteral("id"), d->ownAvatarHash);
        info.setAttribute(QStringLiteral("bytes"), QString::number(d->ownAvatarData.size()));
        info.setAttribute(QStringLiteral("height"), QString::number(image.height()));
        info.setAttribute(QStringLiteral("width"), QString::number(image.width()));
        info.setAttribute(QStringLiteral("type"), type);
        metadata.appendChild(info);
        account->pepManager()->publish(metadataNode, XMPP::PubSubItem(d->ownAvatarHash, metadata), PEPManager::Open);
        // Has to run before the data is cleared, as the card store is given the new picture's
        // bytes.
        if (convertsToVCard(account) && d->cards)
            d->cards->dropStalePhoto(account->jid(), d->ownAvatarData, VCardFactory::Silent);
        d->ownAvatarData.clear();
        return;
    }
    // An item with no payload at all also counts as a withdrawal, since a null element has no
    // children.
    if (node == metadataNode && item.payload().firstChildElement(QStringLiteral("info")).isNull()
        && convertsToVCard(account) && d->cards)
        // Announced: the card's photo stood in for the withdrawn picture, and the presence's
        // photo hash named it.
        d->cards->dropCachedPhoto(account->jid(), {});
}

QPixmap AvatarFactory::getAvatar(const XMPP::Jid &jid)
{
    return AvatarCache::instance()->getAvatar(jid);
}

QPixmap AvatarFactory::getOccupantAvatar(const XMPP::Jid &jid)
{
    return AvatarCache::instance()->getOccupantAvatar(jid);
}

void AvatarFactory::setCustomAvatar(const XMPP::Jid &jid, const QString &fileName)
{
    AvatarCache::instance()->setCustomAvatar(jid, fileName);
}

void AvatarFactory::removeCustomAvatar(const XMPP::Jid &jid)
{
    AvatarCache::instance()->removeCustomAvatar(jid);
}

QImage AvatarFactory::peerPicture(const QByteArray &data, const QString &origin)
{
    return AvatarImage::decode(data, origin);
}

QPixmap AvatarFactory::roundedPixmap(const QPixmap &pixmap, int radius, int size)
{
    if (pixmap.isNull() || size == 0)
        return QPixmap();
    if (radius == 0)
        return pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // With size 32 and radius 20 the box is 40, so a 96x96 picture becomes 40x40 and its corners
    // meet in a full circle. The result can therefore be larger than size.
    const int box = qMax(size, 2 * radius);
    const QPixmap scaled = pixmap.scaled(box, box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap result(scaled.size());
    // A new pixmap has undefined content, and the corners outside the rounded shape are not
    // painted, so they must be cleared first.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(Qt::NoPen);
    // The picture is the brush: its texture starts at the painter's origin, which is also the
    // rectangle's corner, so it lands unshifted and the shape trims it.
    painter.setBrush(QBrush(scaled));
    painter.drawRoundedRect(QRectF(0, 0, scaled.width(), scaled.height()), radius, radius, Qt::AbsoluteSize);
    return result;
}

QPair<QByteArray, QByteArray> AvatarFactory::avatarHashes(const XMPP::Jid &jid)
{
    AvatarCache *cache = AvatarCache::instance();
    const QString key = jid.full();
    AvatarCache::JidEntry entry = cache->entry(key);
    VCardFactory *cards = cache->vcardFactory();
    // This lookup may write to the cache: a photo found in the cached card is stored first. The
    // entry is a copy, so it has to be read again to show the new item.
    if (!entry.vcardPhoto && cards) {
        const VCardFactory::Flags flags = jid.resource().isEmpty() ? VCardFactory::Flags() : VCardFactory::Occupant;
        const QByteArray photo = XMPP::preferredPhotoData(cards->cachedVCard(jid, flags).photo());
        if (!photo.isEmpty()
            && scaleAvatar(cache, AvatarCache::VCardPhoto, key, photo, QByteArray()) != AvatarCache::NothingFound)
            entry = cache->entry(key);
    }
    // The user's choice goes before the published picture. When the vCard photo stands in, the
    // first hash is that of its display form and may differ from the photo's own.
    const FileCacheItem *shown = entry.custom ? entry.custom : entry.avatar;
    return { shown ? shown->id().data() : QByteArray(),
        entry.vcardPhoto ? entry.vcardPhoto->id().data() : QByteArray() };
}

// Finds the picture by hash alone, whichever JID uses it; an unknown hash gives empty data and an
// empty media type.
AvatarFactory::AvatarData AvatarFactory::avatarDataForHash(const QByteArray &hash)
{
    XMPP::Hash sha1;
    sha1.setType(XMPP::Hash::Sha1);
    sha1.setData(hash);
    FileCacheItem *item = AvatarCache::instance()->get(sha1, true);
    if (!item)
        return {};
    return { item->data(), item->metadata().value(QStringLiteral("type")).toString() };
}
