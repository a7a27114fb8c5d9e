#pragma once

#include "filecache.h"
#include "jid.h"
#include "vcardfactory.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtGui/QPixmap>

#include <optional>

// The contact pictures of the whole program, each kept once on disk under its SHA-1, and
// for every JID text (a bare JID, or an occupant's full JID) which pictures it uses: the
// one it published, its vCard photo with that photo's display form, and one the user
// chose for it. Which JIDs use an item is written into the item's "jids" metadata, so the
// index on disk is all that a restart needs. Built pixmaps stay as icons "avatars/<jid>"
// of the iconset "Avatars" until the JID's shown picture changes.
class AvatarCache : public FileCache {
    Q_OBJECT

public:
    enum Kind { NoKind = 0, PepAvatar = 1, VCardPhoto = 2, VCardAvatar = 3, CustomAvatar = 4 };

    enum Result {
        // No picture data, no item under the hash, or no entry.
        NothingFound = 0,
        // Already so, or not a reference of that kind.
        NothingToDo = 1,
        Updated = 2,
        // Updated, and the JID now shows another picture.
        ShownPictureChanged = 3
    };

    struct JidEntry {
        FileCacheItem *vcardPhoto = nullptr;
        // The published picture, or the vCard photo's display form when fromVCard.
        FileCacheItem *avatar = nullptr;
        FileCacheItem *custom = nullptr;
        bool fromVCard = false;

        bool isEmpty() const { return !vcardPhoto && !avatar && !custom; }
    };

    static AvatarCache *instance();
    // The program has one, instance(); another folder's cache is for tools and tests. The
    // folder must exist.
    explicit AvatarCache(const QString &cacheDir, QObject *parent = nullptr);
    ~AvatarCache() override;

    // The card store whose photos stand in for missing pictures and whose new cards
    // update them; the program's owner sets it (not owned). Without one, cards play no part.
    void setVCardFactory(VCardFactory *cards);
    VCardFactory *vcardFactory() const;

    // Null when the JID shows none.
    QPixmap getAvatar(const XMPP::Jid &jid);
    QPixmap getOccupantAvatar(const XMPP::Jid &jid);

    // New picture data for the JID text: scaled into 96x96 and kept as PNG unless it is a
    // vCard photo or small already. A given hash (raw SHA-1) must be that of the data.
    Result storePicture(Kind kind, const QString &jid, const QByteArray &data, const QByteArray &hash);
    // Lets the JID text use the picture stored under the hash (raw SHA-1).
    Result storeAvatar(const QByteArray &hash, Kind kind, const QString &jid);
    Result removeAvatar(Kind kind, const QString &jid, bool keepEntry);
    // The JID's shown picture; makes the vCard photo's display form when that is missing.
    FileCacheItem *activeItem(const QString &jid);
    // A copy; all null when the JID text has none. Renews the items in use.
    JidEntry entry(const QString &jid);

    // A vCard photo hash (raw SHA-1, empty for none) announced for the JID.
    Result setVCardHash(const XMPP::Jid &jid, const QByteArray &hash, VCardFactory::Flags flags);
    void setCustomAvatar(const XMPP::Jid &jid, const QString &fileName);
    void removeCustomAvatar(const XMPP::Jid &jid);

    // The last vCard photo hash announced for a JID that the cache could apply.
    void rememberPhotoHash(const XMPP::Jid &jid, const QByteArray &hash);
    void forgetPhotoHash(const XMPP::Jid &jid);
    std::optional<QByteArray> takePhotoHash(const XMPP::Jid &jid);

    // Drops the JID text's built pixmap and tells that its picture changed.
    void announceChange(const QString &jid);

    static QString jidRef(Kind kind, const QString &jid);
    static QString iconName(const QString &jid);

    void removeItem(FileCacheItem *item, bool needSync) override;

signals:
    void avatarChanged(const XMPP::Jid &jid);

private:
    void onVCardChanged(const XMPP::Jid &jid, VCardFactory::Flags flags);
    void rebuildIndex();
    Result attach(FileCacheItem *item, Kind kind, const QString &jid);
    FileCacheItem *shownForm(FileCacheItem *item);
    void dropJidRef(FileCacheItem *item, Kind kind, const QString &jid);
    void addJidRef(FileCacheItem *item, Kind kind, const QString &jid);
    void eraseIfEmpty(const QString &jid);
    FileCacheItem *shownBefore(const QString &jid) const;
    QPixmap remember(const QString &jid, const QImage &image);

    class Private;
    Private *d;
};

// Pads a pixmap with transparency to a square, the picture centred.
QPixmap squarePixmap(const QPixmap &pixmap);
