/*
 * Drives AvatarFactory without an account or server: PEP items and presences are built by hand,
 * passed straight to its handlers, and the outcome is read from the avatarChanged signal and the
 * shared AvatarCache. That cache is one instance for the whole run, so pictures stored by one case
 * are still there in the next. The cases keep apart by taking new JIDs from a counter and by using
 * pictures of different size or colour. Qt Test runs initTestCase first, which ties the cache to
 * the card store that the factories also use.
 */
#include "testregistry.h"

#include "avatarcache.h"
#include "avatarfactory.h"
#include "avatarpictures.h"
#include "pubsubitem.h"
#include "status.h"
#include "testdatadir.h"
#include "vcardfactory_p.h"
#include "vcardsession.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

namespace {

const QString dataNode = QStringLiteral("urn:xmpp:avatar:data");
const QString metadataNode = QStringLiteral("urn:xmpp:avatar:metadata");

using AvatarPictures::hexOf;
using AvatarPictures::sha1;

QByteArray pngBytes(int width, int height, QColor colour = Qt::red)
{
    return AvatarPictures::bytes(width, height, "PNG", colour);
}

// An account that is not connected: the card store queues its fetches and drops them
// when their turn comes.
class OfflineSession : public VCardSession {
public:
    XMPP::Client *client() const override { return nullptr; }
    PEPManager *pepManager() const override { return nullptr; }
    bool isConnected() const override { return false; }
    const XMPP::Jid &jid() const override { return own; }
    QObject *sessionObject() override { return &object; }

    // jid() hands out a reference, so the address has to be a member that lives as long as the
    // session.
    XMPP::Jid own { QStringLiteral("kivora@example.org") };
    QObject object;
};

} // namespace

// The account side of the pictures, without a server: what announcements and data items
// do to the shared cache, presence photo hashes, and the static helpers.
class AvatarFactoryTest : public QObject {
    Q_OBJECT

    QDomDocument doc;
    // Also gives the red part of the colour in metadataNamesThePictureToUse, which must stay
    // within 0 to 255.
    int serial = 0;

    QString freshJid() { return QStringLiteral("contact%1@example.org").arg(++serial); }

    // The parsed element is copied deeply into the member doc, so the payload does not depend on
    // the local document that ends with this call.
    XMPP::PubSubItem item(const QString &id, const QString &xml)
    {
        QDomDocument parsed;
        // The second argument turns on namespace processing; without it xmlns would be a plain
        // attribute and the payload would have no namespace.
        parsed.setContent(xml, true);
        return XMPP::PubSubItem(id, doc.importNode(parsed.documentElement(), true).toElement());
    }

    // The id is passed apart from the bytes so that a case can pair a picture with an id that is
    // not its hash.
    XMPP::PubSubItem dataItem(const QByteArray &bytes, const QString &id)
    {
        return item(id,
            QStringLiteral("<data xmlns='urn:xmpp:avatar:data'>%1</data>").arg(QString::fromLatin1(bytes.toBase64())));
    }

    // The program's card store, which the shared cache follows as in the program.
    VCardFactory cards;

private slots:
    // The shared cache and the card store live in the run's own folders.
    void initTestCase()
    {
        QVERIFY(!testDataDir().isEmpty());
        AvatarCache::instance()->setVCardFactory(&cards);
    }

    // An empty itemId stands for the SHA-1 of the row's picture. The marker %1 in infos is filled
    // with the item id in the test, so item and info agree unless the row fills it itself.
    void metadataNamesThePictureToUse_data()
    {
        QTest::addColumn<QString>("itemId");
        QTest::addColumn<QString>("infos");
        QTest::addColumn<bool>("used");
        const QString png = QStringLiteral("<info id='%1' type='image/png' bytes='100' width='32' height='32'/>");
        // The marker occurs twice here and arg() replaces both, so the two infos carry the same id
        // and differ in the URL: the second one makes the picture usable.
        QTest::newRow("PNG after a WebP at a URL")
            << QString()
            << QStringLiteral("<info id='%1' type='image/webp' url='https://example.org/a.webp' bytes='10'/>") + png
            << true;
        QTest::newRow("type in capitals") << QString() << QStringLiteral("<info id='%1' type='IMAGE/PNG'/>") << true;
        // The announced type is no reason to refuse: the bytes decide.
        QTest::newRow("type no reader knows")
            << QString() << QStringLiteral("<info id='%1' type='image/x-kivora'/>") << true;
        QTest::newRow("malformed type") << QString() << QStringLiteral("<info id='%1' type='img/png'/>") << true;
        QTest::newRow("no type") << QString() << QStringLiteral("<info id='%1' bytes='100'/>") << true;
        // 8388609 is 8 * 1024 * 1024 + 1. The odd type is not what refuses this row, as the row
        // "malformed type" is accepted with it.
        QTest::newRow("too many bytes announced")
            << QString() << QStringLiteral("<info id='%1' type='img/png' bytes='8388609'/>") << false;
        QTest::newRow("only at a URL") << QString()
                                       << QStringLiteral(
                                              "<info id='%1' type='image/png' url='https://example.org/a.png'/>")
                                       << false;
        // The marker is filled already, with 40 zeros: a well-formed id, but not that of the item.
        QTest::newRow("info of another id") << QString() << png.arg(QString(40, QLatin1Char('0'))) << false;
        // In this row and the two after it item and info agree on the id, so its form alone is the
        // reason to refuse: a word, then 40 characters that are not hexadecimal, then 16 digits
        // where a SHA-1 has 40.
        QTest::newRow("item id current") << QStringLiteral("current") << png << false;
        QTest::newRow("item id not hexadecimal") << QString(40, QLatin1Char('z')) << png << false;
        QTest::newRow("item id too short") << QStringLiteral("0123456789abcdef") << png << false;
    }

    void metadataNamesThePictureToUse()
    {
        QFETCH(QString, itemId);
        QFETCH(QString, infos);
        QFETCH(bool, used);

        AvatarCache *cache = AvatarCache::instance();
        // serial grows by two with each row, so each row has a picture of its own and cannot be
        // answered by that of an earlier row.
        const QByteArray picture = pngBytes(32, 32, QColor(serial, 100, 200));
        const QString id = itemId.isEmpty() ? hexOf(picture) : itemId;
        // The picture is filed for an unrelated contact first. The handler below gets no session
        // to fetch with, so the cache is where the announced picture has to come from.
        AvatarFactory::scaleAvatar(cache, AvatarCache::PepAvatar, freshJid(), picture, sha1(picture));
        const XMPP::Jid contact(freshJid());
        AvatarFactory factory(nullptr, &cards);
        QSignalSpy changed(&factory, &AvatarFactory::avatarChanged);
        // arg() warns when its string has no marker left, hence the check for the row that filled
        // it already.
        const QString xml = QStringLiteral("<metadata xmlns='urn:xmpp:avatar:metadata'>%1</metadata>")
                                .arg(infos.contains(QLatin1String("%1")) ? infos.arg(id) : infos);
        factory.handlePepAvatarItem(nullptr, contact, metadataNode, item(id, xml));
        QCOMPARE(cache->entry(contact.full()).avatar != nullptr, used);
        QCOMPARE(changed.count(), used ? 1 : 0);
        if (used) {
            QCOMPARE(changed.at(0).at(0).value<XMPP::Jid>().full(), contact.full());
            QCOMPARE(AvatarFactory::getAvatar(contact).size(), QSize(32, 32));
        }
    }

    // The bytes are checked against the id before anything is made of them; scaled down,
    // the picture is still found under the id.
    void dataItemIsStoredUnderItsIdOnlyWhenItIsTheirs()
    {
        AvatarCache *cache = AvatarCache::instance();
        const QByteArray picture = pngBytes(256, 256, Qt::darkCyan);
        const XMPP::Jid contact(freshJid());
        AvatarFactory factory(nullptr, &cards);

        // Has to be registered before the call that warns; the case also fails if the warning
        // never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("do not match their id")));
        factory.handlePepAvatarItem(nullptr, contact, dataNode, dataItem(picture, hexOf("other bytes")));
        QVERIFY(!cache->entry(contact.full()).avatar);

        factory.handlePepAvatarItem(nullptr, contact, dataNode, dataItem(picture, hexOf(picture)));
        FileCacheItem *stored = cache->entry(contact.full()).avatar;
        QVERIFY(stored);
        // 256x256 comes down to 96x96, so the stored bytes are no longer those the id was computed
        // from. The lookup below still uses the hash of the sent bytes and must end at the same
        // item, not at a second copy.
        QCOMPARE(QImage::fromData(stored->data()).size(), QSize(96, 96));
        QCOMPARE(stored->metadata().value(QStringLiteral("type")).toString(), QStringLiteral("image/png"));
        const XMPP::Jid other(freshJid());
        QCOMPARE(
            cache->storeAvatar(sha1(picture), AvatarCache::PepAvatar, other.full()), AvatarCache::ShownPictureChanged);
        QCOMPARE(cache->entry(other.full()).avatar, stored);

        // Namespace and id are right here; only the element name is wrong.
        QTest::ignoreMessage(QtWarningMsg, "avatars: Unexpected item payload");
        factory.handlePepAvatarItem(nullptr, contact, dataNode,
            item(hexOf(picture), QStringLiteral("<picture xmlns='urn:xmpp:avatar:data'/>")));
    }

    // An empty metadata item withdraws the published picture; the vCard photo hash the
    // contact announced before is handed back to the card store, which queues a fetch of
    // the card.
    void withdrawalUnreferencesThePublishedPicture()
    {
        AvatarCache *cache = AvatarCache::instance();
        const QByteArray picture = pngBytes(40, 40, Qt::magenta);
        const XMPP::Jid contact(freshJid());
        AvatarFactory factory(nullptr, &cards);
        factory.handlePepAvatarItem(nullptr, contact, dataNode, dataItem(picture, hexOf(picture)));
        QVERIFY(!AvatarFactory::getAvatar(contact).isNull());
        cache->rememberPhotoHash(contact, sha1("the photo"));

        // Created after the picture was stored, so the single signal counted below belongs to the
        // withdrawal.
        QSignalSpy changed(&factory, &AvatarFactory::avatarChanged);
        OfflineSession session;
        factory.handlePepAvatarItem(&session, contact, metadataNode,
            item(QString(), QStringLiteral("<metadata xmlns='urn:xmpp:avatar:metadata'/>")));
        QCOMPARE(changed.count(), 1);
        QVERIFY(cache->entry(contact.full()).isEmpty());
        QVERIFY(AvatarFactory::getAvatar(contact).isNull());
        // The remembered hash must be gone, since the withdrawal used it up.
        QVERIFY(!cache->takePhotoHash(contact));
        // Looked at straight after the call, while the request is still queued.
        QVERIFY(VCardFactoryTestAccess::loader(&cards)->queuedJids().contains(contact.full()));
    }

    void presencePhotoHashes()
    {
        AvatarCache *cache = AvatarCache::instance();
        const QByteArray photo = pngBytes(48, 48, Qt::darkGreen);
        const XMPP::Jid contact(freshJid());
        // No hash is passed for the photo, yet the presence below finds it by the SHA-1 of its
        // bytes.
        cache->storePicture(AvatarCache::VCardPhoto, contact.bare(), photo, QByteArray());
        const XMPP::Jid other(freshJid());
        AvatarFactory factory(nullptr, &cards);
        QSignalSpy changed(&factory, &AvatarFactory::avatarChanged);

        XMPP::Status status;
        status.setPhotoHash(sha1(photo));
        // The presence comes from a full JID, but the photo is filed for the bare one, as the next
        // checks show.
        factory.handlePresencePhotoHash(other.withResource(QStringLiteral("desk")), status, {});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(cache->entry(other.bare()).vcardPhoto, cache->entry(contact.bare()).vcardPhoto);
        QCOMPARE(cache->takePhotoHash(other), std::optional<QByteArray>(sha1(photo)));

        // Without the element nothing changes; an empty hash removes the picture.
        factory.handlePresencePhotoHash(contact, XMPP::Status(), {});
        QCOMPARE(changed.count(), 1);
        // Setting an empty hash differs from setting none: it announces that there is no photo.
        // takePhotoHash keeps the two apart as well, with an optional holding an empty array
        // against an optional without a value.
        status.setPhotoHash(QByteArray());
        factory.handlePresencePhotoHash(contact, status, {});
        QCOMPARE(changed.count(), 2);
        QVERIFY(AvatarFactory::getAvatar(contact).isNull());
        QCOMPARE(cache->takePhotoHash(contact), std::optional<QByteArray>(QByteArray()));

        // The hash was taken above, so it is put back to give the offline presence something to
        // forget.
        cache->rememberPhotoHash(other, sha1(photo));
        factory.handlePresencePhotoHash(other, XMPP::Status(XMPP::Status::Offline), {});
        QVERIFY(!cache->takePhotoHash(other));
    }

    void roundedPixmapFitsItsBox_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("size");
        QTest::addColumn<QSize>("result");
        // Twice the radius is 40, more than the size 32, so the box grows to 40x40. With radius 5
        // twice the radius is 10 and the box stays at 32.
        QTest::newRow("radius larger than half the size") << QSize(64, 64) << 20 << 32 << QSize(40, 40);
        // The longer side is brought to 32 and the proportions are kept: 64x32 is halved to 32x16.
        QTest::newRow("plain scaling") << QSize(64, 32) << 0 << 32 << QSize(32, 16);
        QTest::newRow("rounded") << QSize(48, 48) << 5 << 32 << QSize(32, 32);
        QTest::newRow("size 0") << QSize(48, 48) << 5 << 0 << QSize();
        // A default QSize is invalid, which stands for no source picture as well as for a null
        // result.
        QTest::newRow("no picture") << QSize() << 5 << 32 << QSize();
    }

    void roundedPixmapFitsItsBox()
    {
        QFETCH(QSize, source);
        QFETCH(int, radius);
        QFETCH(int, size);
        QFETCH(QSize, result);
        QPixmap pixmap;
        if (source.isValid()) {
            pixmap = QPixmap(source);
            pixmap.fill(Qt::blue);
        }
        const QPixmap rounded = AvatarFactory::roundedPixmap(pixmap, radius, size);
        // A null pixmap reports 0x0 while a default QSize is -1x-1, so null is mapped before
        // comparing.
        QCOMPARE(rounded.isNull() ? QSize() : rounded.size(), result);
        // With radius 0 the corner is not cut and stays opaque, so only rounded results are
        // checked for a transparent corner.
        if (radius > 0 && !rounded.isNull()) {
            const QImage image = rounded.toImage();
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            QCOMPARE(image.pixel(image.width() / 2, image.height() / 2), QColor(Qt::blue).rgb());
        }
    }

    void chatViewFindsPicturesByHash()
    {
        AvatarCache *cache = AvatarCache::instance();
        const XMPP::Jid contact(freshJid());
        const QByteArray pep = pngBytes(40, 40, Qt::blue);
        const QByteArray photo = pngBytes(300, 300, Qt::green);
        cache->storePicture(AvatarCache::PepAvatar, contact.full(), pep, sha1(pep));
        cache->storePicture(AvatarCache::VCardPhoto, contact.full(), photo, QByteArray());
        const QPair<QByteArray, QByteArray> hashes = AvatarFactory::avatarHashes(contact);
        QCOMPARE(hashes.first, sha1(pep));
        QCOMPARE(hashes.second, sha1(photo));
        // The 300x300 photo comes back byte for byte, not scaled down as a published data item of
        // 256x256 is.
        const AvatarFactory::AvatarData data = AvatarFactory::avatarDataForHash(hashes.second);
        QCOMPARE(data.data, photo);
        QCOMPARE(data.mediaType, QStringLiteral("image/png"));
        QVERIFY(AvatarFactory::avatarDataForHash(sha1("nothing")).data.isEmpty());
        QCOMPARE(AvatarFactory::avatarHashes(XMPP::Jid(freshJid())), qMakePair(QByteArray(), QByteArray()));
    }

    // Tests and accounts being torn down make factories without a session.
    void factoryWithoutAnAccountDoesNothingHarmful()
    {
        // The calls up to the last check return nothing to compare: the case passes when they come
        // back without a crash.
        AvatarFactory factory(nullptr, &cards);
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(Qt::red);
        factory.publishOwnAvatar(image);
        factory.clearOwnAvatar(QString());
        factory.clearOwnAvatar(QStringLiteral("/nonexistent/picture.png"));
        factory.publish_success(dataNode, XMPP::PubSubItem(QStringLiteral("x"), QDomElement()));
        factory.checkVCardPhotoHash(XMPP::Jid(freshJid()), sha1("unknown"), {});
        QVERIFY(
            AvatarFactory::getOccupantAvatar(XMPP::Jid(QStringLiteral("room@conference.example.org/nobody"))).isNull());
    }
};

// The moc include below has to follow the class, because a Q_OBJECT class defined in a .cpp file
// needs its generated code compiled where the definition is visible.
KIVORA_TEST(AvatarFactoryTest)
#include "tst_avatarfactory.moc"
