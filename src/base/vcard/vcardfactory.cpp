/*
 * Keeps contacts' cards in a bounded memory cache backed by one XML file per bare JID, and room
 * occupants' cards in memory alone. Lookups try memory, then disk, and never the network. Fetches
 * wait in a queue that starts one request per clock tick and lets requests for the same JID text
 * share an answer. Successful answers, confirmed vcard-temp publications and photo removals all
 * end in storeVCard(), which updates the caches and announces the change.
 */
#include "vcardfactory.h"

#include "client.h"
#include "jidfilename.h"
#include "jt_vcard.h"
#include "pepmanager.h"
#include "privatefiles.h"
#include "programdirs.h"
#include "pubsubitem.h"
#include "vcard.h"
#include "vcardfactory_p.h"
#include "vcardrequest.h"
#include "vcardsession.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QXmlStreamReader>
#include <QtXml/QDomDocument>

namespace {

Q_LOGGING_CATEGORY(vcardLog, "kivora.vcard")

const QString vcard4Node = QStringLiteral("urn:xmpp:vcard4");

} // namespace

VCardFactory::VCardFactory(QObject *parent)
    : QObject(parent)
    , loader(new QueuedLoader(this))
{
    connect(loader, &QueuedLoader::vcardReceived, this, &VCardFactory::vcardReceived);
}

VCardFactory::~VCardFactory() = default;

// An empty result means the JID has no cache file: readCacheFile() answers it with a null card,
// and storeVCard() goes no further than memory.
QString VCardFactory::cacheFileName(const XMPP::Jid &jid)
{
    const QString bare = jid.bare();
    if (bare.isEmpty())
        return QString();
    // The escaping keeps nothing but letters, digits and dots, so no JID names a path
    // outside the folder.
    return ProgramInfo::vcardPath() + QLatin1Char('/') + encodeJid(bare).toLower() + QStringLiteral(".xml");
}

// Every failure, from a missing file to an unknown root element, gives a null card, so callers see
// a broken file as no card at all.
XMPP::VCard4 VCardFactory::readCacheFile(const QString &fileName)
{
    QFile file(fileName);
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly))
        return XMPP::VCard4();
    // The root element tells the form, so that only one parser reads a large file.
    QXmlStreamReader peek(&file);
    while (!peek.atEnd() && !peek.isStartElement())
        peek.readNext();
    const QString root = peek.isStartElement() ? peek.name().toString() : QString();
    // The peek has already consumed part of the device, and either parser needs the document from
    // its first byte.
    if (!file.seek(0))
        return XMPP::VCard4();
    if (root == QLatin1String("vcards"))
        return XMPP::VCard4::fromDevice(&file);
    // Files of earlier versions hold a vcard-temp card.
    if (root.toUpper() != QLatin1String("VCARD"))
        return XMPP::VCard4();
    QDomDocument document;
    if (!document.setContent(&file, false))
        return XMPP::VCard4();
    const XMPP::VCard tempCard = XMPP::VCard::fromXml(document.documentElement());
    return tempCard.isNull() ? XMPP::VCard4() : XMPP::VCard4::fromVCard(tempCard);
}

XMPP::VCard4 VCardFactory::cachedVCard(const XMPP::Jid &jid, Flags flags)
{
    if (flags & Occupant)
        return occupantVCard(jid);
    const QString bare = jid.bare();
    const auto found = cards.constFind(bare);
    if (found != cards.cend())
        return found.value();
    const XMPP::VCard4 card = readCacheFile(cacheFileName(jid));
    // A null card from disk is not kept, so the next lookup tries the file again. A null card put
    // in by storeVCard() is found in memory above and spares the disk.
    if (!card.isNull())
        keepInMemory(bare, card);
    return card;
}

XMPP::VCard4 VCardFactory::occupantVCard(const XMPP::Jid &jid) const
{
    const auto room = occupantCards.constFind(jid.bare());
    if (room == occupantCards.cend())
        return XMPP::VCard4();
    return room->value(jid.resource());
}

// recentJids runs from the card put in last to the one put in first, and must name the same JIDs
// as cards. A memory hit in cachedVCard() does not move its entry, so eviction goes by the last
// store or load from disk, not by the last read.
void VCardFactory::keepInMemory(const QString &bareJid, const XMPP::VCard4 &card)
{
    // Checked before the insertion, so up to cacheLimit + 1 cards stay.
    if (recentJids.removeOne(bareJid))
        cards.remove(bareJid);
    else if (recentJids.size() > cacheLimit)
        cards.remove(recentJids.takeLast());
    cards.insert(bareJid, card);
    recentJids.prepend(bareJid);
}

void VCardFactory::storeVCard(const XMPP::Jid &jid, const XMPP::VCard4 &card, Flags flags)
{
    if (flags & Occupant) {
        const QString room = jid.bare();
        const QString nick = jid.resource();
        QHash<QString, XMPP::VCard4> &roomCards = occupantCards[room];
        // A known nick keeps its place in the order, so occupants leave by first arrival. With
        // room for two, storing a, b, a, c drops a.
        if (roomCards.contains(nick)) {
            roomCards.insert(nick, card);
        } else {
            roomCards.insert(nick, card);
            QStringList &order = occupantOrder[room];
            order.append(nick);
            while (order.size() > occupantsPerRoom)
                roomCards.remove(order.takeFirst());
        }
    } else {
        keepInMemory(jid.bare(), card);
        // A null card deletes the file, and one that is already absent counts as written.
        const QString fileName = cacheFileName(jid);
        // Written beside the old file and renamed over it, so a failed write keeps the old one.
        const bool written = !fileName.isEmpty()
            && (card.isNull() ? !QFile::exists(fileName) || QFile::remove(fileName) : card.saveToFile(fileName));
        if (!written) {
            qCWarning(vcardLog, "The vCard cache file %s could not be written", qPrintable(fileName));
            return;
        }
        // Contacts' cards are the user's data like the rest of the profile.
        PrivateFiles::tighten(fileName);
    }
    if (!(flags & Silent))
        emit vcardChanged(jid, flags);
}

// Rooms and forced vcard-temp go out as an IQ, and the cache takes the card only once that
// succeeds. The other path publishes a PEP item and leaves the cache alone here. A null JID means
// the account's own card.
XMPP::Task *VCardFactory::publishVCard(
    VCardSession *account, const XMPP::VCard4 &card, const XMPP::Jid &jid, Flags flags)
{
    XMPP::Client *client = account->client();
    if (flags & (Room | ForceVCardTemp)) {
        auto *task = new XMPP::JT_VCard(client->rootTask());
        connect(task, &XMPP::Task::finished, this, [this, task, card, flags] {
            if (task->success())
                storeVCard(task->jid(), card, flags);
        });
        if (jid.isNull())
            task->set(account->jid(), card.toVCard(), false);
        else
            task->set(jid, card.toVCard(), true);
        // With true the task deletes itself after finishing, so callers may follow its signals but
        // must not keep the pointer.
        task->go(true);
        return task;
    }
    const XMPP::PubSubItem item(QStringLiteral("current"), card.toXmlElement(*client->doc()));
    return account->pepManager()->publish(vcard4Node, item, std::nullopt, false);
}

// Clears the cached photo unless it is the given image; a contact's resource is cut first, an
// occupant's is kept because it is the nick.
void VCardFactory::dropStalePhoto(const XMPP::Jid &jid, const QByteArray &image, Flags flags)
{
    const XMPP::Jid target = (flags & Occupant) ? jid : jid.withResource(QString());
    XMPP::VCard4 card = (flags & Occupant) ? occupantVCard(target) : cachedVCard(target);
    if (card.isNull() || XMPP::preferredPhotoData(card.photo()) == image)
        return;
    // The card shares its record with the cached one, which changes with it.
    card.setPhoto(XMPP::VCard4::UriOrData());
    storeVCard(target, card, flags);
}

void VCardFactory::dropCachedPhoto(const XMPP::Jid &jid, Flags flags)
{
    const XMPP::Jid target = (flags & Occupant) ? jid : jid.withResource(QString());
    XMPP::VCard4 card = (flags & Occupant) ? occupantVCard(target) : cachedVCard(target);
    if (card.isNull() || card.photo().isEmpty())
        return;
    card.setPhoto(XMPP::VCard4::UriOrData());
    storeVCard(target, card, flags);
}

// An empty hash says there is no photo, so the cached ones go without a fetch. Otherwise the hash
// is compared as raw SHA-1 bytes, not hex text.
void VCardFactory::checkPhotoHash(VCardSession *account, const XMPP::Jid &jid, Flags flags, const QByteArray &hash)
{
    XMPP::VCard4 card = (flags & Occupant) ? occupantVCard(jid) : cachedVCard(jid);
    if (hash.isEmpty()) {
        if (!card.isNull() && !card.photo().isEmpty()) {
            card.setPhotos(XMPP::VCard4::UriOrDataProperties());
            storeVCard(jid, card, flags);
        }
        return;
    }
    // Stays empty without a cached card, so it differs from the hash and a fetch is queued.
    QByteArray digest;
    if (!card.isNull())
        digest = QCryptographicHash::hash(XMPP::preferredPhotoData(card.photo()), QCryptographicHash::Sha1);
    if (digest != hash)
        loader->file(account, jid, flags | ForceVCardTemp, QueuedLoader::Tail);
}

VCardRequest *VCardFactory::requestVCard(VCardSession *account, const XMPP::Jid &jid, Flags flags)
{
    return loader->file(account, jid, flags, QueuedLoader::Head);
}

// Failed requests leave the caches as they are. Listeners connected to the request's finished()
// before its tick run ahead of this, so they should take the card from the request, not from the
// cache.
void VCardFactory::vcardReceived(const VCardRequest *request)
{
    if (request->succeeded())
        storeVCard(request->jid(), request->resultVCard(), request->flags());
}

void VCardFactory::setLoaderClock(VCardLoaderClock *clock)
{
    loader->setClock(clock);
}

VCardTimerClock::VCardTimerClock(QObject *parent)
    : VCardLoaderClock(parent)
{
    // At most two requests start per second, and the first waits a full interval after the clock
    // starts.
    timer.setInterval(500);
    connect(&timer, &QTimer::timeout, this, &VCardLoaderClock::tick);
}

VCardFactory::QueuedLoader::QueuedLoader(QObject *parent)
    : QObject(parent)
    , ownClock(new VCardTimerClock(this))
{
    connect(ownClock, &VCardLoaderClock::tick, this, &QueuedLoader::tick);
}

void VCardFactory::QueuedLoader::setClock(VCardLoaderClock *newClock)
{
    // Must be read before the switch, since clock() answers for the new clock afterwards; requests
    // already waiting then go on at the new pace.
    const bool running = clock()->isActive();
    clock()->stop();
    disconnect(givenTicks);
    givenClock = newClock;
    if (newClock)
        givenTicks = connect(newClock, &VCardLoaderClock::tick, this, &QueuedLoader::tick);
    if (running)
        clock()->start();
}

VCardRequest *VCardFactory::QueuedLoader::file(
    VCardSession *account, const XMPP::Jid &jid, VCardFactory::Flags flags, Position position)
{
    const XMPP::Jid target = (flags & Occupant) ? jid : jid.withResource(QString());
    const QString key = target.full();
    VCardRequest *request = requests.value(key);
    // One that has just reported takes no one else: its listeners may be asking again. A
    // photo check takes none already sent either: that one may be on the vCard 4 path,
    // whose card has no photo, or may have been answered before the photo changed.
    const bool joins = request && !request->done && !(position == Tail && request->sent);
    // Joining adds flags but does not move the request: one waiting at the tail stays there even
    // when asked for at the head.
    if (joins) {
        request->addFlags(flags);
    } else {
        request = new VCardRequest(target, flags, this);
        requests.insert(key, request);
        if (position == Head)
            queue.prepend(request);
        else
            queue.append(request);
    }
    request->addRequester(account);
    if (!clock()->isActive())
        clock()->start();
    return request;
}

QStringList VCardFactory::QueuedLoader::queuedJids() const
{
    QStringList jids;
    for (const VCardRequest *request : queue)
        jids.append(request->jid().full());
    return jids;
}

void VCardFactory::QueuedLoader::tick()
{
    // Happens when file() joined a request already sent: it starts the clock although nothing was
    // queued.
    if (queue.isEmpty()) {
        clock()->stop();
        return;
    }
    VCardRequest *request = queue.takeFirst();
    if (queue.isEmpty())
        clock()->stop();
    // Connected before start(), so that a result reported from within it is not missed. The
    // request is forgotten before the signal, so a listener asking again gets a new one;
    // deleteLater() keeps this one alive meanwhile.
    connect(request, &VCardRequest::finished, this, [this, request] {
        forget(request);
        emit vcardReceived(request);
    });
    // Those who wait for it are told, so that nobody stays busy for a fetch never sent.
    if (!request->start())
        request->failNotConnected();
}

void VCardFactory::QueuedLoader::forget(VCardRequest *request)
{
    const QString key = request->jid().full();
    // A photo check may have filed a newer request under this key while this one was running; that
    // entry must stay, or later callers could not join it.
    if (requests.value(key) == request)
        requests.remove(key);
    request->deleteLater();
}
