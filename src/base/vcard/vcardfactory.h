#pragma once

#include "jid.h"
#include "vcard4.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QStringList>

class VCardLoaderClock;
class VCardRequest;
class VCardSession;

namespace XMPP {
class Task;
}

// The program's keeper of contact cards, in vCard 4 form. Cards of bare JIDs live in a
// small memory cache in front of one cache file per JID in the profile's "vcard" folder;
// cards of group-chat occupants (full JIDs) live in memory only, a few per room. Fetches
// go through a queue that starts one request per tick. The program's owner makes one and
// hands it to what needs it.
class VCardFactory : public QObject {
    Q_OBJECT

public:
    enum Flag {
        // The JID is a group-chat room; its card goes through vcard-temp.
        Room = 0x01,
        // The JID is a room occupant (room JID with the nick as resource); memory only.
        Occupant = 0x02,
        // Fetch or publish through vcard-temp instead of the vCard 4 node.
        ForceVCardTemp = 0x08,
        // Storing does not announce the card.
        Silent = 0x10
    };
    Q_DECLARE_FLAGS(Flags, Flag)
    Q_FLAG(Flags)

    class QueuedLoader;

    explicit VCardFactory(QObject *parent = nullptr);
    ~VCardFactory() override;

    // The card in memory, else the one in the JID's cache file; null when neither has
    // one. With Occupant the same as occupantVCard().
    XMPP::VCard4 cachedVCard(const XMPP::Jid &jid, Flags flags = {});
    XMPP::VCard4 occupantVCard(const XMPP::Jid &jid) const;
    // Keeps the card (memory, and the cache file unless Occupant; a null card deletes
    // the file) and announces it with vcardChanged() unless Silent. A cache file that
    // cannot be written is logged and the card is not announced.
    void storeVCard(const XMPP::Jid &jid, const XMPP::VCard4 &card, Flags flags);
    // Publishes through vcard-temp with Room or ForceVCardTemp (to jid, or without an
    // address for the own card when jid is null; stored once the server took it), else
    // as item "current" of the own "urn:xmpp:vcard4" node. The started task; null when
    // the server offers no personal eventing.
    XMPP::Task *publishVCard(VCardSession *account, const XMPP::VCard4 &card, const XMPP::Jid &jid, Flags flags);
    // After the own avatar went out on a server that copies it into the card: a cached
    // photo other than the image is emptied, and the card stored with the flags.
    void dropStalePhoto(const XMPP::Jid &jid, const QByteArray &image, Flags flags);
    // After the own avatar was withdrawn on such a server: the cached card of the JID
    // (bare unless Occupant) loses its photo, and is stored with the flags.
    void dropCachedPhoto(const XMPP::Jid &jid, Flags flags);
    // Makes sure the cached card matches the photo hash (raw SHA-1) announced for the
    // JID: an empty hash removes the cached photos, another hash that the cached photo
    // does not have queues a vcard-temp fetch behind the others.
    void checkPhotoHash(VCardSession *account, const XMPP::Jid &jid, Flags flags, const QByteArray &hash);
    // Queues a fetch of the card (of the bare JID unless Occupant) at the head of the
    // queue, or joins the one already waiting or running for it.
    VCardRequest *requestVCard(VCardSession *account, const XMPP::Jid &jid, Flags flags = {});

    // Paces the fetches from now on (not owned); null goes back to the store's own timer.
    void setLoaderClock(VCardLoaderClock *clock);

    // The cache file of a JID's bare form; empty for a JID without one.
    static QString cacheFileName(const XMPP::Jid &jid);

signals:
    void vcardChanged(const XMPP::Jid &jid, VCardFactory::Flags flags);

private:
    friend class VCardFactoryTestAccess;

    void keepInMemory(const QString &bareJid, const XMPP::VCard4 &card);
    static XMPP::VCard4 readCacheFile(const QString &fileName);
    void vcardReceived(const VCardRequest *request);

    static constexpr int cacheLimit = 5;
    static constexpr int occupantsPerRoom = 3;

    QueuedLoader *loader;
    // Most recently added first.
    QStringList recentJids;
    QHash<QString, XMPP::VCard4> cards;
    // Room bare JID to nick to card, and per room the nicks in the order first stored.
    QHash<QString, QHash<QString, XMPP::VCard4>> occupantCards;
    QHash<QString, QStringList> occupantOrder;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(VCardFactory::Flags)
