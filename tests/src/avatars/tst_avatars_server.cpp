#include "testregistry.h"

#include "avatarcache.h"
#include "avatarfactory.h"
#include "avatarpictures.h"
#include "client.h"
#include "contactlistmodel.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "kivrosterwidget.h"
#include "pepmanager.h"
#include "programdirs.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serverinfomanager.h"
#include "serversession.h"
#include "testwait.h"
#include "userlistitem.h"
#include "vcard4.h"
#include "vcardfactory.h"
#include "xmppfeatures.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <memory>

namespace {

using AvatarPictures::hexOf;
using AvatarPictures::sha1;

const QString dataNode = QStringLiteral("urn:xmpp:avatar:data");
const QString metadataNode = QStringLiteral("urn:xmpp:avatar:metadata");

// The contact's side: its own avatar nodes and vCard, and what it is told of ours.
const char peerScript[] = R"(
import base64, hashlib
for plugin in ("xep_0030", "xep_0060", "xep_0115", "xep_0163", "xep_0084", "xep_0054", "xep_0153"):
    xmpp.register_plugin(plugin)

META = "urn:xmpp:avatar:metadata"
EVENT = "http://jabber.org/protocol/pubsub#event"

def metadata_published(msg):
    for item in msg.xml.iter("{%s}item" % EVENT):
        meta = item.find("{%s}metadata" % META)
        infos = [dict(i.attrib) for i in meta.findall("{%s}info" % META)] if meta is not None else []
        peer.emit("metadata", {"from": str(msg["from"]), "id": item.get("id", ""), "infos": infos})

xmpp.add_event_handler("avatar_metadata_publish", metadata_published)

@peer.command("fetch")
async def fetch(args):
    iq = await xmpp["xep_0084"].retrieve_avatar(slixmpp.JID(args["jid"]), args["id"])
    for data in iq.xml.iter("{urn:xmpp:avatar:data}data"):
        raw = base64.b64decode(data.text or "")
        return {"sha1": hashlib.sha1(raw).hexdigest(), "bytes": len(raw)}
    return {}

@peer.command("publish_avatar")
async def publish_avatar(args):
    raw = base64.b64decode(args["data"])
    aid = hashlib.sha1(raw).hexdigest()
    await xmpp["xep_0084"].publish_avatar(raw)
    await xmpp["xep_0084"].publish_avatar_metadata(items=[
        {"id": aid, "type": args.get("type", "image/png"), "bytes": str(len(raw)), "width": str(args["width"]),
         "height": str(args["height"])}])
    return {"id": aid}

@peer.command("publish")
async def publish(args):
    await xmpp["xep_0060"].publish(xmpp.boundjid.bare, args["node"], id=args["id"],
                                   payload=ET.fromstring(args["xml"]))
    return {}

@peer.command("set_vcard_photo")
async def set_vcard_photo(args):
    await xmpp["xep_0153"].set_avatar(avatar=base64.b64decode(args["data"]), mtype="image/png")
    return {}
)";

struct Contact {
    KivAccount *account = nullptr;
    std::unique_ptr<KivoraTest::ScriptedPeer> peer;
    XMPP::Jid peerJid;
};

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage picture(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The id of the own publish on the node that went out last, from the outgoing stanzas.
QString publishId(KivAccount *account, const QString &node)
{
    const QRegularExpression iqId(QStringLiteral("<iq[^>]* id=\"([^\"]+)\""));
    QString id;
    for (const QString &text : KivoraTest::ringTexts(account, false)) {
        if (text.contains(QStringLiteral("<publish node=\"%1\"").arg(node)))
            id = iqId.match(text).captured(1);
    }
    return id;
}

QPixmap rowPicture(ContactListModel *model, KivContact *contact)
{
    const QModelIndexList rows = model->indexesForContact(contact);
    return rows.isEmpty() ? QPixmap() : rows.first().data(ContactListModel::AvatarRole).value<QPixmap>();
}

QRgb centre(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage();
    return image.pixel(image.width() / 2, image.height() / 2) | 0xff000000u;
}

} // namespace

// Pictures between our accounts and a slixmpp peer on the private prosody: the own
// avatar as the peer sees it, and the peer's avatars and vCard photo as the cache files
// them and the contact's row shows them.
class AvatarsServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;

    // A fresh account of ours and a fresh peer, subscribed to each other's presence.
    Contact subscribedPeer()
    {
        Contact c;
        c.account = fixture.loggedIn(fixture.freshUser(QStringLiteral("av")));
        if (!c.account)
            return c;
        // The peer grants our request and asks back by itself; we grant its request.
        c.peer = KivoraTest::subscribedScriptedPeer(
            fixture, c.account, QStringLiteral("ap"), QStringLiteral("peer"), peerScript, &c.peerJid);
        if (!c.peer)
            c.account = nullptr;
        return c;
    }

    // Whether the contact's row in the roster model comes to show a picture of that colour.
    bool shownInRow(KivContact *contact, QRgb colour)
    {
        if (!model) {
            model = std::make_unique<ContactListModel>(fixture.contactList());
            model->configure(true, true);
        }
        return KivoraTest::waitUntil([&] {
            const QPixmap shown = rowPicture(model.get(), contact);
            return !shown.isNull() && centre(shown) == colour;
        });
    }

    std::unique_ptr<ContactListModel> model;

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        QVERIFY(KivIconset::instance()->loadAll());
    }
    void init() { fixture.newContactList()->setShowOffline(true); }
    void cleanup()
    {
        model.reset();
        fixture.endCase();
    }

    // "Set Avatar": the chosen picture goes out as a PNG within 96x96 under its SHA-1, its
    // metadata only once the server took the data; the peer is told and fetches it. Clearing
    // it, or a file that is no picture, withdraws it.
    void ownAvatarReachesThePeer()
    {
        Contact c = subscribedPeer();
        QVERIFY(c.account);
        QTemporaryDir files;
        const QString file = files.filePath(QStringLiteral("kivora.png"));
        QVERIFY(picture(400, 200, Qt::darkBlue).save(file));

        bool dataConfirmed = false;
        bool metadataBeforeConfirmation = false;
        KivAccount *account = c.account;
        // Ends with this case: the client goes later and still reads its last stanzas.
        QObject watch;
        connect(account->client(), &XMPP::Client::xmlIncoming, &watch, [&](const QString &text) {
            const QString id = publishId(account, dataNode);
            if (dataConfirmed || id.isEmpty() || !text.contains(QStringLiteral("id=\"%1\"").arg(id)))
                return;
            dataConfirmed = text.contains(QLatin1String("type=\"result\""));
            metadataBeforeConfirmation = !publishId(account, metadataNode).isEmpty();
        });
        // The server turns the published picture into the card's photo: a cached own card
        // with another photo loses it.
        const auto cacheOwnCardWithPhoto = [account] {
            XMPP::VCard4 card;
            card.setPhoto(XMPP::VCard4::UriOrData(pngOf(picture(10, 10, Qt::gray)), QStringLiteral("image/png")));
            account->vcardFactory()->storeVCard(account->jid(), card, VCardFactory::Silent);
        };
        const auto ownPhoto = [account] {
            return XMPP::preferredPhotoData(account->vcardFactory()->cachedVCard(account->jid()).photo());
        };
        cacheOwnCardWithPhoto();
        QSignalSpy published(account->pepManager(), &PEPManager::publish_success);
        account->avatarFactory()->clearOwnAvatar(file);

        const std::optional<QJsonObject> announced = c.peer->waitForEvent(QStringLiteral("metadata"), 10000);
        QVERIFY(announced);
        disconnect(account->client(), &XMPP::Client::xmlIncoming, this, nullptr);
        QVERIFY(dataConfirmed);
        QVERIFY(!metadataBeforeConfirmation);
        // The peer may hear of the metadata before the server's answer reaches the account.
        QTRY_COMPARE(published.count(), 2);
        QCOMPARE(published.at(0).at(0).toString(), dataNode);
        const QString id = announced->value(QStringLiteral("id")).toString();
        QCOMPARE(published.at(0).at(1).value<XMPP::PubSubItem>().id(), id);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(id).hasMatch());
        const QJsonArray infos = announced->value(QStringLiteral("infos")).toArray();
        QCOMPARE(infos.size(), 1);
        const QJsonObject info = infos.at(0).toObject();
        QCOMPARE(info.value(QStringLiteral("id")).toString(), id);
        QCOMPARE(info.value(QStringLiteral("width")).toString(), QStringLiteral("96"));
        QCOMPARE(info.value(QStringLiteral("height")).toString(), QStringLiteral("48"));
        QCOMPARE(info.value(QStringLiteral("type")).toString(), QStringLiteral("image/png"));
        QVERIFY(account->client()->serverInfoManager()->accountFeatures().hasAvatarConversion());
        QVERIFY(ownPhoto().isEmpty());

        const std::optional<QJsonValue> fetched = c.peer->call(QStringLiteral("fetch"),
            { { QStringLiteral("jid"), account->jid().bare() }, { QStringLiteral("id"), id } }, 10000);
        QVERIFY(fetched);
        QCOMPARE(fetched->toObject().value(QStringLiteral("sha1")).toString(), id);
        QCOMPARE(QString::number(fetched->toObject().value(QStringLiteral("bytes")).toInt()),
            info.value(QStringLiteral("bytes")).toString());

        for (const QString &withdrawing : { QString(), files.filePath(QStringLiteral("notes.png")) }) {
            if (!withdrawing.isEmpty()) {
                QFile notes(withdrawing);
                QVERIFY(notes.open(QIODevice::WriteOnly));
                notes.write("Kivora notes, no picture");
            }
            cacheOwnCardWithPhoto();
            account->avatarFactory()->clearOwnAvatar(withdrawing);
            QVERIFY(KivoraTest::waitUntil([&] { return ownPhoto().isEmpty(); }));
            const std::optional<QJsonObject> withdrawn = c.peer->waitForEvent(QStringLiteral("metadata"), 10000);
            QVERIFY(withdrawn);
            QVERIFY(withdrawn->value(QStringLiteral("infos")).toArray().isEmpty());
            QVERIFY(!KivoraTest::ringTexts(account, false)
                         .filter(QRegularExpression(QStringLiteral("<metadata xmlns=\"urn:xmpp:avatar:metadata\"/>")))
                         .isEmpty());
        }
    }

    // The peer's picture lands in the cache folder scaled to 96x48, filed for the peer,
    // and shows in the contact's row; an announcement with the id "current" is not
    // taken for a picture; a custom picture wins until it is cleared.
    void peersPublishedAvatarIsCachedAndShown()
    {
        Contact c = subscribedPeer();
        QVERIFY(c.account);
        KivContact *contact = c.account->findContact(c.peerJid);
        QVERIFY(contact);
        const QByteArray sent = pngOf(picture(200, 100, Qt::darkRed));
        QSignalSpy changed(c.account->avatarFactory(), &AvatarFactory::avatarChanged);
        QSignalSpy rowUpdated(contact, &KivContact::updated);
        const std::optional<QJsonValue> published = c.peer->call(QStringLiteral("publish_avatar"),
            { { QStringLiteral("data"), QString::fromLatin1(sent.toBase64()) }, { QStringLiteral("width"), 200 },
                { QStringLiteral("height"), 100 } },
            10000);
        QVERIFY(published);
        QCOMPARE(published->toObject().value(QStringLiteral("id")).toString(), hexOf(sent));
        AvatarCache *cache = AvatarCache::instance();
        const QString bare = c.peerJid.bare();
        // The server also makes the picture the card's photo: that may be shown first, in
        // its display form, until the published picture is heard of.
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                return !AvatarFactory::getAvatar(c.peerJid).isNull() && cache->entry(bare).avatar
                    && !cache->entry(bare).fromVCard;
            },
            10000));
        QVERIFY(changed.count() > 0);
        QVERIFY(rowUpdated.count() > 0);

        FileCacheItem *item = cache->entry(bare).avatar;
        QVERIFY(item);
        QCOMPARE(cache->get(XMPP::Hash(XMPP::Hash::Sha1, sent)), item);
        QCOMPARE(QImage::fromData(item->data()).size(), QSize(96, 48));
        QCOMPARE(item->metadata().value(QStringLiteral("type")).toString(), QStringLiteral("image/png"));
        QStringList refs = item->metadata().value(QStringLiteral("jids")).toStringList();
        QVERIFY(refs.removeAll(QStringLiteral("a:") + bare) == 1);
        // The card's photo, when it came, is the same item.
        QVERIFY(refs.isEmpty() || refs == QStringList { QStringLiteral("v:") + bare });
        for (FileCacheItem *other : cache->uniqueItems()) {
            if (other != item)
                QVERIFY(!other->metadata()
                             .value(QStringLiteral("jids"))
                             .toStringList()
                             .contains(QStringLiteral("v:") + bare));
        }
        QCOMPARE(item->maxAge(), 604800u);
        cache->sync();
        const QString folder = ProgramInfo::baseDir(ProgramInfo::CacheDir) + QStringLiteral("/avatars");
        QCOMPARE(cache->cacheDir(), folder);
        QFile stored(folder + QLatin1Char('/') + item->fileName());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(QImage::fromData(stored.readAll(), "PNG").size(), QSize(96, 48));
        QVERIFY(shownInRow(contact, qRgb(0x80, 0, 0)));

        {
            KivRosterWidget roster;
            roster.setContactList(fixture.contactList());
            roster.resize(300, 240);
            roster.show();
            QVERIFY(QTest::qWaitForWindowExposed(&roster));
            QVERIFY(roster.grab().save(
                qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/avatars-roster.png")));
        }

        // Another picture under the id "current" is no announcement.
        const QByteArray other = pngOf(picture(32, 32, Qt::darkGreen));
        QSignalSpy items(c.account->pepManager(), &PEPManager::itemPublished);
        QVERIFY(c.peer->call(QStringLiteral("publish"),
            { { QStringLiteral("node"), metadataNode }, { QStringLiteral("id"), QStringLiteral("current") },
                { QStringLiteral("xml"),
                    QStringLiteral("<metadata xmlns='urn:xmpp:avatar:metadata'><info id='%1' type='image/png' "
                                   "bytes='%2' width='32' height='32'/></metadata>")
                        .arg(hexOf(other))
                        .arg(other.size()) } }));
        QVERIFY(KivoraTest::waitUntil([&] {
            for (const QList<QVariant> &args : std::as_const(items)) {
                if (args.at(1).toString() == metadataNode
                    && args.at(2).value<XMPP::PubSubItem>().id() == QLatin1String("current"))
                    return true;
            }
            return false;
        }));
        QCOMPARE(cache->entry(bare).avatar, item);
        QVERIFY(KivoraTest::ringTexts(c.account, false).filter(hexOf(other)).isEmpty());

        QTemporaryDir files;
        const QString chosen = files.filePath(QStringLiteral("chosen.png"));
        QVERIFY(picture(64, 64, Qt::darkYellow).save(chosen));
        AvatarFactory::setCustomAvatar(c.peerJid, chosen);
        QVERIFY(shownInRow(contact, QColor(Qt::darkYellow).rgb()));
        contact->clearCustomPicture();
        QVERIFY(shownInRow(contact, qRgb(0x80, 0, 0)));
    }

    // A picture announced under a type that names no image format is fetched all the
    // same and shown at once, without waiting for a presence to bring the card's photo;
    // bytes that do not decode are refused.
    void peersAvatarOfAMalformedTypeIsDecidedByItsBytes_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("shown");
        QTest::newRow("PNG announced as img/png") << pngOf(picture(40, 40, Qt::darkBlue)) << true;
        QTest::newRow("no picture announced as img/png") << QByteArray("Kivora: no picture at all") << false;
    }

    void peersAvatarOfAMalformedTypeIsDecidedByItsBytes()
    {
        QFETCH(QByteArray, sent);
        QFETCH(bool, shown);
        Contact c = subscribedPeer();
        QVERIFY(c.account);
        KivContact *contact = c.account->findContact(c.peerJid);
        QVERIFY(contact);
        QSignalSpy items(c.account->pepManager(), &PEPManager::itemPublished);
        QVERIFY(c.peer->call(QStringLiteral("publish_avatar"),
            { { QStringLiteral("data"), QString::fromLatin1(sent.toBase64()) }, { QStringLiteral("width"), 40 },
                { QStringLiteral("height"), 40 }, { QStringLiteral("type"), QStringLiteral("img/png") } },
            10000));
        // The data node's item is what the announcement made the account fetch.
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                for (const QList<QVariant> &args : std::as_const(items)) {
                    if (args.at(1).toString() == dataNode && args.at(2).value<XMPP::PubSubItem>().id() == hexOf(sent))
                        return true;
                }
                return false;
            },
            10000));
        AvatarCache *cache = AvatarCache::instance();
        const AvatarCache::JidEntry entry = cache->entry(c.peerJid.bare());
        if (!shown) {
            QVERIFY(!entry.avatar);
            QVERIFY(AvatarFactory::getAvatar(c.peerJid).isNull());
            return;
        }
        QVERIFY(entry.avatar);
        QVERIFY(!entry.fromVCard);
        QCOMPARE(entry.avatar, cache->get(XMPP::Hash(XMPP::Hash::Sha1, sent)));
        QCOMPARE(entry.avatar->metadata().value(QStringLiteral("type")).toString(), QStringLiteral("image/png"));
        QVERIFY(shownInRow(contact, QColor(Qt::darkBlue).rgb()));
    }

    // A vCard photo announced in presence is fetched and filed once, as the photo and as
    // its display form; a hash nothing has is not found; a custom picture wins over it.
    void peersVCardPhotoIsFetchedFromItsPresenceHash()
    {
        // The server also turns a vCard photo into a published avatar; without those
        // notifications the presence hash is the only way the photo comes.
        struct NoNotifications {
            const QString option = QStringLiteral("options.extended-presence.notify");
            const QVariant before = KivOptions::instance()->getOption(option);
            NoNotifications() { KivOptions::instance()->setOption(option, false); }
            ~NoNotifications() { KivOptions::instance()->setOption(option, before); }
        } noNotifications;
        Contact c = subscribedPeer();
        QVERIFY(c.account);
        KivContact *contact = c.account->findContact(c.peerJid);
        QVERIFY(contact);

        const QByteArray photo = pngOf(picture(48, 48, Qt::darkMagenta));
        QVERIFY(c.peer->call(QStringLiteral("set_vcard_photo"),
            { { QStringLiteral("data"), QString::fromLatin1(photo.toBase64()) } }, 10000));
        QVERIFY(shownInRow(contact, QColor(Qt::darkMagenta).rgb()));

        AvatarCache *cache = AvatarCache::instance();
        const QString bare = c.peerJid.bare();
        const AvatarCache::JidEntry entry = cache->entry(bare);
        QVERIFY(entry.vcardPhoto);
        QVERIFY(entry.fromVCard);
        QCOMPARE(entry.avatar, entry.vcardPhoto);
        QCOMPARE(entry.vcardPhoto->data(), photo);
        const QStringList jids = entry.vcardPhoto->metadata().value(QStringLiteral("jids")).toStringList();
        QVERIFY(jids.contains(QStringLiteral("v:") + bare));
        QVERIFY(jids.contains(QStringLiteral("av:") + bare));
        QCOMPARE(cache->get(XMPP::Hash(XMPP::Hash::Sha1, photo)), entry.vcardPhoto);

        QCOMPARE(cache->setVCardHash(c.peerJid, sha1("a photo nobody has"), {}), AvatarCache::NothingFound);
        QCOMPARE(cache->entry(bare).vcardPhoto, entry.vcardPhoto);

        QTemporaryDir files;
        const QString chosen = files.filePath(QStringLiteral("chosen.png"));
        QVERIFY(picture(64, 64, Qt::darkCyan).save(chosen));
        AvatarFactory::setCustomAvatar(c.peerJid, chosen);
        QVERIFY(shownInRow(contact, QColor(Qt::darkCyan).rgb()));
        AvatarFactory::removeCustomAvatar(c.peerJid);
        QVERIFY(shownInRow(contact, QColor(Qt::darkMagenta).rgb()));
    }
};

KIVORA_TEST(AvatarsServerTest)
#include "tst_avatars_server.moc"
