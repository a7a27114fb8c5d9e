#pragma once

#include "avatarcache.h"
#include "jid.h"
#include "vcardfactory.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtGui/QPixmap>

class QImage;
class VCardSession;

namespace XMPP {
class PubSubItem;
class Status;
} // namespace XMPP

// One account's avatars: what its contacts announce and publish, and the user's own
// picture. The pictures themselves are shared by all accounts; the static lookups are
// the program's way to them.
class AvatarFactory : public QObject {
    Q_OBJECT

public:
    // The cards' photo checks go to the given store (not owned); without one they are skipped.
    AvatarFactory(VCardSession *account, VCardFactory *cards, QObject *parent = nullptr);
    ~AvatarFactory() override;

    // A photo hash announced in a presence (flags 0 for contacts, Room or Occupant).
    void handlePresencePhotoHash(const XMPP::Jid &jid, const XMPP::Status &status, VCardFactory::Flags flags);
    // A vCard photo hash (raw SHA-1, empty for no photo) announced for the JID.
    void checkVCardPhotoHash(const XMPP::Jid &jid, const QByteArray &hash, VCardFactory::Flags flags);
    // Publishes the image as the own avatar; a null image withdraws it.
    void publishOwnAvatar(const QImage &image);
    // Publishes the picture of the file as the own avatar; an empty name, or a file
    // that is not a picture, withdraws it.
    void clearOwnAvatar(const QString &fileName);

    VCardFactory *vcardFactory() const;

    // A null pixmap when the JID has none.
    static QPixmap getAvatar(const XMPP::Jid &jid);
    static QPixmap getOccupantAvatar(const XMPP::Jid &jid);
    static void setCustomAvatar(const XMPP::Jid &jid, const QString &fileName);
    static void removeCustomAvatar(const XMPP::Jid &jid);
    // Scaled into a box of max(size, 2 × radius), corners rounded by radius.
    // A picture a peer sent, read within the avatars' limits; null beyond them (logged,
    // naming the origin) or when it does not decode.
    static QImage peerPicture(const QByteArray &data, const QString &origin);
    static QPixmap roundedPixmap(const QPixmap &pixmap, int radius, int size);
    // The raw SHA-1 of the shown picture and of the vCard photo; empty where none.
    static QPair<QByteArray, QByteArray> avatarHashes(const XMPP::Jid &jid);
    struct AvatarData {
        QByteArray data;
        QString mediaType;
    };
    static AvatarData avatarDataForHash(const QByteArray &hash);

    // New picture data for the JID text in the cache (see AvatarCache::storePicture).
    static AvatarCache::Result scaleAvatar(AvatarCache *cache, AvatarCache::Kind kind, const QString &jid,
        const QByteArray &data, const QByteArray &hash = QByteArray());
    // An item of a contact's (or the own) avatar nodes; fetches the data an announcement
    // names when the cache does not have it.
    void handlePepAvatarItem(
        VCardSession *account, const XMPP::Jid &jid, const QString &node, const XMPP::PubSubItem &item);

signals:
    void avatarChanged(const XMPP::Jid &jid);

public slots:
    void publish_success(const QString &node, const XMPP::PubSubItem &item);

private:
    class Private;
    Private *d;
};
