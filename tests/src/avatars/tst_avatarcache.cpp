/*
 * Drives an AvatarCache on a temporary folder and checks its state through the JID entries, the
 * stored items, their "jids" references, the change signal and the files on disk. A picture goes
 * in as bytes, as a digest of something already stored, or as a file the user chose; the cache
 * links the JID to an item and reports whether the shown picture changed. Asking for the shown
 * picture can create a further item, the display form of a vCard photo. Several tests then call
 * restart(), which syncs and reopens the same folder, so that the entries must come back from the
 * index alone. Item pointers taken before a restart belong to the old cache and have to be fetched
 * again.
 */
#include "testregistry.h"

#include "avatarcache.h"
#include "avatarfactory.h"
#include "avatarpictures.h"
#include "testdatadir.h"
#include "vcard4.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

namespace {

const QString alice = QStringLiteral("alice@example.org");
const QString bob = QStringLiteral("bob@example.org");

using AvatarPictures::sha1;

// The bytes are encoded from a single colour, so a test can tell pictures apart by one pixel, and
// PNG keeps that colour exact.
QByteArray imageBytes(int width, int height, const char *format, QColor colour = Qt::red)
{
    return AvatarPictures::bytes(width, height, format, colour);
}

// A null item gives an empty list, so a missing picture shows up as a failed comparison instead of
// a crash.
QStringList jidsOf(const FileCacheItem *item)
{
    return item ? item->metadata().value(QStringLiteral("jids")).toStringList() : QStringList();
}

// Decodes the stored bytes instead of trusting metadata, so the size is that of the picture really
// kept. A null item gives an invalid QSize, which equals none of the expected sizes.
QSize sizeOf(FileCacheItem *item)
{
    return item ? QImage::fromData(item->data()).size() : QSize();
}

} // namespace

// The picture store on a folder of its own: what it files for each kind, which picture a
// JID shows, what a restart rebuilds from the index, and the limits on what it takes.
class AvatarCacheTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // The card store the cache follows, as the program's owner hands it in.
    VCardFactory cards;
    // Declared after the folder and the card store, so it is destroyed before both. The card store
    // is a plain member and lives through all the tests, whereas init() makes a new cache and
    // folder for each one.
    std::unique_ptr<AvatarCache> cache;

    // The cache as the next start of the program finds it.
    void restart()
    {
        // The index has to be on disk before the cache goes, because the next one knows only what
        // it reads from the folder.
        cache->sync();
        // The old cache is destroyed before the new one is made, so two caches never work on the
        // folder at once. A QSignalSpy set on the old one hears nothing from the new one.
        cache.reset();
        cache = std::make_unique<AvatarCache>(dir->path());
        cache->setVCardFactory(&cards);
    }

private slots:
    void initTestCase() { QVERIFY(!testDataDir().isEmpty()); }

    // Qt Test runs this before each test function and each data row, so no row sees pictures left
    // by another.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        cache = std::make_unique<AvatarCache>(dir->path());
        cache->setVCardFactory(&cards);
    }

    void cleanup()
    {
        // The cache goes first, while its folder still exists.
        cache.reset();
        dir.reset();
    }

    // The large rows show the display limit of 96 pixels on the longer side with the proportions
    // kept: 200x100 times 0.48 gives 96x48, and 100x400 times 0.24 gives 24x96. A picture within
    // the limit keeps its own format, and a vCard photo keeps its size as well.
    void picturesAreFiledAsTheirKindAsks_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QSize>("sent");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("ref");

        QTest::newRow("published, large: scaled to PNG")
            << int(AvatarCache::PepAvatar) << QSize(200, 100) << QByteArray("JPEG") << QSize(96, 48)
            << QStringLiteral("image/png") << QStringLiteral("a:");
        QTest::newRow("published, small JPEG: as sent")
            << int(AvatarCache::PepAvatar) << QSize(64, 64) << QByteArray("JPEG") << QSize(64, 64)
            << QStringLiteral("image/jpeg") << QStringLiteral("a:");
        QTest::newRow("vCard photo: as sent, however large")
            << int(AvatarCache::VCardPhoto) << QSize(300, 300) << QByteArray("PNG") << QSize(300, 300)
            << QStringLiteral("image/png") << QStringLiteral("v:");
        QTest::newRow("custom, tall: scaled") << int(AvatarCache::CustomAvatar) << QSize(100, 400) << QByteArray("BMP")
                                              << QSize(24, 96) << QStringLiteral("image/png") << QStringLiteral("ca:");
    }

    void picturesAreFiledAsTheirKindAsks()
    {
        QFETCH(int, kind);
        QFETCH(QSize, sent);
        QFETCH(QByteArray, format);
        QFETCH(QSize, stored);
        QFETCH(QString, type);
        QFETCH(QString, ref);

        const QByteArray bytes = imageBytes(sent.width(), sent.height(), format.constData());
        // The empty last argument means that no digest was announced, so there is nothing to check
        // the bytes against.
        QCOMPARE(
            cache->storePicture(AvatarCache::Kind(kind), alice, bytes, QByteArray()), AvatarCache::ShownPictureChanged);
        const AvatarCache::JidEntry entry = cache->entry(alice);
        // Each kind has its own slot in the entry, and the matching one must be filled.
        FileCacheItem *item = kind == AvatarCache::VCardPhoto ? entry.vcardPhoto
            : kind == AvatarCache::CustomAvatar               ? entry.custom
                                                              : entry.avatar;
        QVERIFY(item);
        QCOMPARE(sizeOf(item), stored);
        QCOMPARE(item->metadata().value(QStringLiteral("type")).toString(), type);
        QVERIFY(jidsOf(item).contains(ref + alice));
        // 604800 seconds are seven days; the expiry tests below count on this by setting items
        // back eight and six days.
        QCOMPARE(item->maxAge(), 604800u);
        // Only a picture the user chose is persistent; the others can be fetched from the contact
        // again.
        QCOMPARE(item->isPersistent(), kind == AvatarCache::CustomAvatar);
        // The id is the digest of the stored bytes, which for a scaled picture differs from the
        // digest of the bytes sent.
        QCOMPARE(item->id().data(), sha1(item->data()));
        // An unchanged size must also mean unchanged bytes: a small picture is not encoded again,
        // which for JPEG would lose quality and change the digest.
        if (stored == sent)
            QCOMPARE(item->data(), bytes);
        // The file is looked for only after a sync, which writes out what is pending.
        cache->sync();
        QVERIFY(QFile::exists(dir->filePath(item->fileName())));
        QVERIFY(!cache->getAvatar(XMPP::Jid(alice)).isNull());
    }

    // The display form of a vCard photo is made as soon as it is the shown picture; a small
    // photo is its own display form, so one item carries both references.
    void vcardPhotoGetsADisplayForm_data()
    {
        QTest::addColumn<QSize>("photo");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<bool>("sameItem");
        // Sizes over 96 need a second item for display. The 200x50 photo scales to 96x24 and is
        // then padded to a 96x96 square.
        QTest::newRow("300x300") << QSize(300, 300) << QSize(96, 96) << false;
        QTest::newRow("48x48") << QSize(48, 48) << QSize(48, 48) << true;
        QTest::newRow("200x50, padded square") << QSize(200, 50) << QSize(96, 96) << false;
    }

    void vcardPhotoGetsADisplayForm()
    {
        QFETCH(QSize, photo);
        QFETCH(QSize, shown);
        QFETCH(bool, sameItem);

        // Any result but NothingFound will do here; what counts is the entry that follows.
        QVERIFY(cache->storePicture(
                    AvatarCache::VCardPhoto, alice, imageBytes(photo.width(), photo.height(), "PNG"), QByteArray())
            != AvatarCache::NothingFound);
        QCOMPARE(cache->getAvatar(XMPP::Jid(alice)).size(), shown);
        const AvatarCache::JidEntry entry = cache->entry(alice);
        QVERIFY(entry.fromVCard);
        // For 48x48 both slots point to the same item, which therefore carries "v:" and "av:"
        // together; for the larger photos the pointers differ and there are two items.
        QCOMPARE(entry.avatar == entry.vcardPhoto, sameItem);
        QVERIFY(jidsOf(entry.avatar).contains(QStringLiteral("av:") + alice));
        QVERIFY(jidsOf(entry.vcardPhoto).contains(QStringLiteral("v:") + alice));
        QCOMPARE(cache->uniqueItems().size(), sameItem ? 1 : 2);
    }

    void publishedPictureWinsOverTheVCardPhoto()
    {
        const QByteArray pep = imageBytes(40, 40, "PNG", Qt::blue);
        const QByteArray photo = imageBytes(60, 60, "PNG", Qt::green);
        // The three results tell the cases apart: ShownPictureChanged when the visible picture is
        // another one, Updated when only a hidden slot changed, NothingToDo when the entry stays
        // as it was.
        QCOMPARE(cache->storePicture(AvatarCache::PepAvatar, alice, pep, sha1(pep)), AvatarCache::ShownPictureChanged);
        QCOMPARE(cache->storePicture(AvatarCache::VCardPhoto, alice, photo, QByteArray()), AvatarCache::Updated);
        // The avatar slot is held by the published picture, so a vCard avatar cannot take it.
        QCOMPARE(cache->storePicture(AvatarCache::VCardAvatar, alice, photo, QByteArray()), AvatarCache::NothingToDo);
        // Dropping the photo leaves the shown picture alone, hence Updated, and the slot must be
        // null afterwards.
        QCOMPARE(cache->removeAvatar(AvatarCache::VCardPhoto, alice, false), AvatarCache::Updated);
        const AvatarCache::JidEntry entry = cache->entry(alice);
        QVERIFY(!entry.fromVCard);
        QCOMPARE(entry.avatar->data(), pep);
        QVERIFY(!entry.vcardPhoto);
        QCOMPARE(cache->getAvatar(XMPP::Jid(alice)).toImage().pixel(20, 20), QColor(Qt::blue).rgb());
    }

    // A published picture that replaces the vCard photo's display form takes that form's
    // reference away, so no restart brings it back.
    void publishedPictureTakesTheDisplayFormsReference()
    {
        cache->storePicture(AvatarCache::VCardPhoto, alice, imageBytes(300, 300, "PNG", Qt::green), QByteArray());
        // Makes sure the 96x96 display form exists, so that there is something for the published
        // picture to replace.
        FileCacheItem *display = cache->activeItem(alice);
        QVERIFY(display);
        const QByteArray pep = imageBytes(40, 40, "PNG", Qt::blue);
        QCOMPARE(cache->storePicture(AvatarCache::PepAvatar, alice, pep, sha1(pep)), AvatarCache::ShownPictureChanged);
        // The two items are the 300x300 photo and the published picture. The display form lost its
        // only reference and is gone, so its pointer must not be used from here on.
        QCOMPARE(cache->uniqueItems().size(), 2);
        restart();
        const AvatarCache::JidEntry entry = cache->entry(alice);
        QCOMPARE(entry.avatar->data(), pep);
        QVERIFY(!entry.fromVCard);
        QCOMPARE(sizeOf(entry.vcardPhoto), QSize(300, 300));
    }

    void customPictureWinsUntilItIsRemoved()
    {
        const QByteArray pep = imageBytes(40, 40, "PNG", Qt::blue);
        // Both lower choices are stored first, so the removal below has a published picture to
        // fall back to.
        cache->storePicture(AvatarCache::PepAvatar, alice, pep, sha1(pep));
        cache->storePicture(AvatarCache::VCardPhoto, alice, imageBytes(50, 50, "PNG", Qt::green), QByteArray());
        QCOMPARE(cache->getAvatar(XMPP::Jid(alice)).toImage().pixel(5, 5), QColor(Qt::blue).rgb());

        const QString file = dir->filePath(QStringLiteral("chosen.png"));
        QVERIFY(QImage::fromData(imageBytes(30, 30, "PNG", Qt::yellow)).save(file));
        QSignalSpy changed(cache.get(), &AvatarCache::avatarChanged);
        // The JID carries a resource, yet the picture must end up under the bare JID that the
        // checks use.
        cache->setCustomAvatar(XMPP::Jid(alice + QStringLiteral("/desk")), file);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(cache->getAvatar(XMPP::Jid(alice)).toImage().pixel(5, 5), QColor(Qt::yellow).rgb());
        QVERIFY(cache->entry(alice).custom->isPersistent());

        cache->removeCustomAvatar(XMPP::Jid(alice));
        // Removal changes the shown picture back to blue, so it is signalled too, and the signal
        // names the bare JID.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).value<XMPP::Jid>().bare(), alice);
        QCOMPARE(cache->getAvatar(XMPP::Jid(alice)).toImage().pixel(5, 5), QColor(Qt::blue).rgb());
        // Nothing else used it: its file went with it.
        cache->sync();
        // What remains is the published picture and the 50x50 photo, which needs no display item
        // of its own because nothing shows it.
        QCOMPARE(cache->uniqueItems().size(), 2);

        // Has to stand before the call that warns; Qt Test also fails the test if the expected
        // message never comes.
        QTest::ignoreMessage(QtWarningMsg, "Failed to set manual avatar");
        cache->setCustomAvatar(XMPP::Jid(alice), dir->filePath(QStringLiteral("missing.png")));
        QVERIFY(!cache->entry(alice).custom);
    }

    void announcedVCardHashesOnlyReferenceStoredPictures()
    {
        const QByteArray photo = imageBytes(48, 48, "PNG", Qt::green);
        // A digest alone brings no picture. With no item to match, neither an item nor a reference
        // is made.
        QCOMPARE(cache->setVCardHash(XMPP::Jid(alice), sha1(photo), {}), AvatarCache::NothingFound);
        QVERIFY(cache->uniqueItems().isEmpty());
        QCOMPARE(cache->entry(alice).vcardPhoto, nullptr);

        cache->storePicture(AvatarCache::VCardPhoto, bob, photo, QByteArray());
        QSignalSpy changed(cache.get(), &AvatarCache::avatarChanged);
        // Bob's photo has the same digest now, so Alice is linked to his item without any bytes
        // being sent, and this changes what she shows.
        QCOMPARE(cache->setVCardHash(XMPP::Jid(alice), sha1(photo), {}), AvatarCache::ShownPictureChanged);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(cache->entry(alice).vcardPhoto, cache->entry(bob).vcardPhoto);

        // An empty hash: the contact has no photo any more.
        QCOMPARE(cache->setVCardHash(XMPP::Jid(alice), QByteArray(), {}), AvatarCache::ShownPictureChanged);
        QCOMPARE(changed.count(), 2);
        QVERIFY(cache->getAvatar(XMPP::Jid(alice)).isNull());
        // Only Alice's references were taken off the shared item. Bob's two remain, in the order
        // they were made, and they keep the item alive.
        QCOMPARE(jidsOf(cache->entry(bob).vcardPhoto),
            QStringList({ QStringLiteral("v:") + bob, QStringLiteral("av:") + bob }));
    }

    // Nothing found is remembered only until a picture or a card comes.
    void jidWithoutPictureGetsNoEntryAndNoIcon()
    {
        const XMPP::Jid nobody(QStringLiteral("nobody@example.org"));
        QVERIFY(cache->getAvatar(nobody).isNull());
        QCOMPARE(cache->entry(nobody.bare()).isEmpty(), true);
        // The second question is asked after the miss may have been remembered, and storing a
        // picture must then override that memory.
        QVERIFY(cache->getAvatar(nobody).isNull());
        const QByteArray pep = imageBytes(20, 20, "PNG");
        cache->storePicture(AvatarCache::PepAvatar, nobody.bare(), pep, sha1(pep));
        QVERIFY(!cache->getAvatar(nobody).isNull());

        const XMPP::Jid carded(QStringLiteral("carded@example.org"));
        // This miss comes before the card is stored. The cache must notice the new card by way of
        // the card store it follows, since nothing is put into the cache directly.
        QVERIFY(cache->getAvatar(carded).isNull());
        XMPP::VCard4 card;
        card.setPhoto(XMPP::VCard4::UriOrData(imageBytes(30, 30, "PNG", Qt::green), QStringLiteral("image/png")));
        cards.storeVCard(carded, card, {});
        QCOMPARE(cache->getAvatar(carded).toImage().pixel(15, 15), QColor(Qt::green).rgb());
    }

    // What a restart rebuilds from the items' "jids": every slot, unknown references dropped
    // (and the shortened list written back), an item nobody uses removed.
    void restartRebuildsTheEntriesFromTheIndex()
    {
        const QByteArray pep = imageBytes(40, 40, "PNG", Qt::blue);
        cache->storePicture(AvatarCache::PepAvatar, alice, pep, sha1(pep));
        cache->storePicture(AvatarCache::VCardPhoto, bob, imageBytes(300, 300, "PNG", Qt::green), QByteArray());
        // Asks for the shown picture so that Bob's 96x96 display form is in the index before the
        // restart.
        cache->activeItem(bob);
        const QString occupant = QStringLiteral("room@conference.example.org/Kivo:ra");
        cache->storePicture(AvatarCache::VCardPhoto, occupant, imageBytes(30, 30, "PNG"), QByteArray());
        cache->activeItem(occupant);
        const QString carol = QStringLiteral("carol@example.org");
        const QByteArray custom = imageBytes(20, 20, "PNG", Qt::yellow);
        cache->storePicture(AvatarCache::CustomAvatar, carol, custom, QByteArray());

        // Writes an unknown "x:" reference in front of the valid one; the restart must drop the
        // first and still honour the second.
        FileCacheItem *mixed = cache->entry(alice).avatar;
        QVariantMap metadata = mixed->metadata();
        metadata.insert(QStringLiteral("jids"),
            QStringList { QStringLiteral("x:someone@example.org"), QStringLiteral("a:") + alice });
        cache->storeMetadata(mixed, metadata);
        const QByteArray orphanData = imageBytes(10, 10, "PNG");
        // This item has nothing but an unknown reference, so after the restart no entry uses it.
        FileCacheItem *orphan = cache->append({ XMPP::Hash(XMPP::Hash::Sha1, orphanData) }, orphanData,
            { { QStringLiteral("jids"), QStringList { QStringLiteral("zz:nobody@example.org") } } }, 604800);
        // Name and digest are copied because the item itself does not outlive the restart.
        const QString orphanFile = orphan->fileName();
        const XMPP::Hash orphanHash = orphan->id();

        restart();
        QVERIFY(!cache->get(orphanHash));
        cache->sync();
        QVERIFY(!QFile::exists(dir->filePath(orphanFile)));
        QCOMPARE(jidsOf(cache->entry(alice).avatar), QStringList { QStringLiteral("a:") + alice });
        QCOMPARE(cache->entry(alice).avatar->data(), pep);
        const AvatarCache::JidEntry bobs = cache->entry(bob);
        QVERIFY(bobs.fromVCard);
        QCOMPARE(sizeOf(bobs.avatar), QSize(96, 96));
        QCOMPARE(sizeOf(bobs.vcardPhoto), QSize(300, 300));
        // The 30x30 photo is its own display form, and both references must lead back to one item.
        QCOMPARE(cache->entry(occupant).avatar, cache->entry(occupant).vcardPhoto);
        QVERIFY(!cache->getOccupantAvatar(XMPP::Jid(occupant)).isNull());
        QCOMPARE(cache->entry(carol).custom->data(), custom);
        QVERIFY(cache->entry(carol).custom->isPersistent());

        // A second restart reads what the first one left behind, and the list must stay the same.
        restart();
        QCOMPARE(jidsOf(cache->entry(alice).avatar), QStringList { QStringLiteral("a:") + alice });
    }

    void expiredItemLeavesTheEntriesOfEveryJid()
    {
        const QByteArray pep = imageBytes(40, 40, "PNG");
        cache->storePicture(AvatarCache::PepAvatar, alice, pep, sha1(pep));
        // Links Bob to Alice's item by digest alone, so one item now serves two entries.
        QCOMPARE(cache->storeAvatar(sha1(pep), AvatarCache::PepAvatar, bob), AvatarCache::ShownPictureChanged);
        FileCacheItem *item = cache->entry(alice).avatar;
        QCOMPARE(cache->entry(bob).avatar, item);
        // Eight days exceed the seven an item may live. The lookup that finds it expired must also
        // clear both entries, or they would keep pointers to a removed item.
        item->setCreated(QDateTime::currentDateTime().addDays(-8));
        QVERIFY(!cache->get(XMPP::Hash(XMPP::Hash::Sha1, pep)));
        QVERIFY(cache->entry(alice).isEmpty());
        QVERIFY(cache->entry(bob).isEmpty());
        QVERIFY(cache->uniqueItems().isEmpty());
    }

    // Reading an entry keeps its pictures from expiring.
    void pictureInUseIsRenewed()
    {
        const QByteArray pep = imageBytes(40, 40, "PNG");
        cache->storePicture(AvatarCache::PepAvatar, alice, pep, sha1(pep));
        FileCacheItem *item = cache->entry(alice).avatar;
        // Six days old, so one day is left. The next read of the entry has to set the creation
        // time anew, and the restart shows that the new time reached the index.
        item->setCreated(QDateTime::currentDateTime().addDays(-6));
        cache->entry(alice);
        restart();
        item = cache->entry(alice).avatar;
        QVERIFY(item);
        QVERIFY(item->created() > QDateTime::currentDateTime().addDays(-1));
    }

    // A new vCard photo takes the old display form's reference along with the old photo,
    // so neither is left to come back at a restart.
    void newVCardPhotoReplacesTheOldDisplayForm()
    {
        cache->storePicture(AvatarCache::VCardPhoto, alice, imageBytes(300, 300, "PNG", Qt::green), QByteArray());
        QCOMPARE(cache->getAvatar(XMPP::Jid(alice)).toImage().pixel(48, 48), QColor(Qt::green).rgb());
        // One item is the 300x300 photo, the other its 96x96 display form.
        QCOMPARE(cache->uniqueItems().size(), 2);

        cache->storePicture(AvatarCache::VCardPhoto, alice, imageBytes(200, 200, "PNG", Qt::blue), QByteArray());
        FileCacheItem *display = cache->activeItem(alice);
        QCOMPARE(sizeOf(display), QSize(96, 96));
        QCOMPARE(QImage::fromData(display->data()).pixel(48, 48), QColor(Qt::blue).rgb());
        // Again two, not four: the green photo and its display form both went. One reference on
        // each item means that "v:" and "av:" sit on different items, with nothing left over.
        QCOMPARE(cache->uniqueItems().size(), 2);
        for (FileCacheItem *item : cache->uniqueItems())
            QCOMPARE(jidsOf(item).size(), 1);

        restart();
        QCOMPARE(QImage::fromData(cache->entry(alice).avatar->data()).pixel(48, 48), QColor(Qt::blue).rgb());
    }

    // A reference is written once however often it is made, and dropped entirely, also
    // where a file of an older version holds it twice.
    void referencesAreKeptOnceAndDroppedEntirely()
    {
        const QByteArray first = imageBytes(40, 40, "PNG", Qt::red);
        cache->storePicture(AvatarCache::PepAvatar, alice, first, sha1(first));
        QCOMPARE(cache->storeAvatar(sha1(first), AvatarCache::PepAvatar, alice), AvatarCache::NothingToDo);
        // The same item fills a second slot. The shown picture stays, so the result is Updated,
        // and asking again changes nothing.
        QCOMPARE(cache->storeAvatar(sha1(first), AvatarCache::VCardPhoto, alice), AvatarCache::Updated);
        QCOMPARE(cache->storeAvatar(sha1(first), AvatarCache::VCardPhoto, alice), AvatarCache::NothingToDo);
        FileCacheItem *item = cache->entry(alice).avatar;
        QCOMPARE(jidsOf(item), QStringList({ QStringLiteral("a:") + alice, QStringLiteral("v:") + alice }));

        // Puts "a:" for Alice in the list twice, and one for Bob, whose entry in memory does not
        // know of it yet.
        QVariantMap metadata = item->metadata();
        metadata.insert(QStringLiteral("jids"),
            QStringList { QStringLiteral("a:") + alice, QStringLiteral("a:") + alice, QStringLiteral("a:") + bob });
        cache->storeMetadata(item, metadata);
        const QByteArray second = imageBytes(40, 40, "PNG", Qt::blue);
        QCOMPARE(
            cache->storePicture(AvatarCache::PepAvatar, alice, second, sha1(second)), AvatarCache::ShownPictureChanged);
        // Both copies of Alice's reference must go. If one stayed, the restart would find two
        // items claiming her avatar. Bob's reference keeps the item, so the pointer is still good.
        QCOMPARE(jidsOf(item), QStringList { QStringLiteral("a:") + bob });

        restart();
        QCOMPARE(cache->entry(alice).avatar->data(), second);
        QCOMPARE(cache->entry(bob).avatar->data(), first);
    }

    // A picture re-encoded for display is found under the digest that was announced for
    // it, also after a restart, and only once the original bytes have that digest.
    void scaledPictureIsFoundUnderTheAnnouncedHash()
    {
        const QByteArray original = imageBytes(256, 256, "PNG", Qt::blue);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not match its hash")));
        // The digest is checked against the bytes as sent, before anything is stored, so a
        // mismatch leaves the store empty.
        QCOMPARE(cache->storePicture(AvatarCache::PepAvatar, alice, original, sha1("something else")),
            AvatarCache::NothingFound);
        QVERIFY(cache->uniqueItems().isEmpty());

        QCOMPARE(cache->storePicture(AvatarCache::PepAvatar, alice, original, sha1(original)),
            AvatarCache::ShownPictureChanged);
        QCOMPARE(sizeOf(cache->entry(alice).avatar), QSize(96, 96));
        restart();
        // The stored item is the 96x96 version with a digest of its own. Finding it by the digest
        // of the 256x256 original shows that this second digest was saved in the index.
        QCOMPARE(cache->storeAvatar(sha1(original), AvatarCache::PepAvatar, bob), AvatarCache::ShownPictureChanged);
        QCOMPARE(cache->entry(bob).avatar, cache->entry(alice).avatar);
        QCOMPARE(cache->uniqueItems().size(), 1);
    }

    // A large picture may come as the card photo and as the published picture, either one
    // first, by its bytes or only by its digest. Whatever the order, one item holds it at
    // the display size, under both digests, for both references, after a restart too.
    void pictureSentTwoWaysIsOneItem_data()
    {
        QTest::addColumn<bool>("photoFirst");
        QTest::addColumn<bool>("secondByDigest");
        QTest::newRow("photo, then the published bytes") << true << false;
        QTest::newRow("photo, then the published digest") << true << true;
        QTest::newRow("published, then the photo's bytes") << false << false;
        QTest::newRow("published, then the photo's digest") << false << true;
    }

    void pictureSentTwoWaysIsOneItem()
    {
        QFETCH(bool, photoFirst);
        QFETCH(bool, secondByDigest);

        const QByteArray sent = imageBytes(200, 100, "PNG", Qt::darkRed);
        // Publishing by digest works only when the picture is already stored, so the first arrival
        // in either order below sends the bytes.
        const auto publish = [&](bool byDigest) {
            return byDigest ? cache->storeAvatar(sha1(sent), AvatarCache::PepAvatar, alice)
                            : cache->storePicture(AvatarCache::PepAvatar, alice, sent, sha1(sent));
        };
        // The card's route by digest is the announced hash; the one by bytes is the photo itself,
        // without a digest to check.
        const auto photo = [&](bool byDigest) {
            return byDigest ? cache->setVCardHash(XMPP::Jid(alice), sha1(sent), {})
                            : cache->storePicture(AvatarCache::VCardPhoto, alice, sent, QByteArray());
        };
        if (photoFirst) {
            // Alone, the photo is kept at 200x100 and shown as a padded 96x96 square. The
            // published form is 96x48, so both earlier items have to give way to a single one.
            QCOMPARE(photo(false), AvatarCache::ShownPictureChanged);
            // The photo's display form is shown before the published picture is heard of.
            QVERIFY(!cache->getAvatar(XMPP::Jid(alice)).isNull());
            QVERIFY(cache->entry(alice).fromVCard);
            QVERIFY(publish(secondByDigest) != AvatarCache::NothingFound);
        } else {
            QCOMPARE(publish(false), AvatarCache::ShownPictureChanged);
            QVERIFY(photo(secondByDigest) != AvatarCache::NothingFound);
        }

        // The first round checks the live cache, the second the one rebuilt from the index.
        for (int round = 0; round < 2; ++round) {
            const AvatarCache::JidEntry entry = cache->entry(alice);
            QVERIFY(entry.avatar);
            QVERIFY(!entry.fromVCard);
            QCOMPARE(entry.vcardPhoto, entry.avatar);
            QCOMPARE(sizeOf(entry.avatar), QSize(96, 48));
            // The digest of the 200x100 bytes and that of the stored 96x48 bytes must lead to the
            // same item.
            QCOMPARE(cache->get(XMPP::Hash(XMPP::Hash::Sha1, sent)), entry.avatar);
            QCOMPARE(cache->get(XMPP::Hash(XMPP::Hash::Sha1, entry.avatar->data())), entry.avatar);
            QCOMPARE(cache->uniqueItems().size(), 1);
            // Sorted because the order depends on which reference was made first. An "av:" left
            // from the photo's display form would fail the comparison.
            QStringList refs = jidsOf(entry.avatar);
            refs.sort();
            QCOMPARE(refs, (QStringList { QStringLiteral("a:") + alice, QStringLiteral("v:") + alice }));
            cache->sync();
            // Counts the files whose names do not start with "cache.xml", so the index is left out
            // and a stale picture file would be noticed.
            QCOMPARE(QDir(dir->path())
                         .entryList(QDir::Files)
                         .filter(QRegularExpression(QStringLiteral("^(?!cache\\.xml)")))
                         .size(),
                1);
            restart();
        }
    }

    void picturesBeyondTheLimitsAreDropped_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("reason");
        // The first two rows break the limit on a side while staying small in bytes. The third is
        // a valid 10x10 PNG with 8388608 zero bytes added, so only its length is too much.
        QTest::newRow("wider than 4096") << imageBytes(5000, 2, "PNG") << QStringLiteral("5000x2 pixels");
        QTest::newRow("taller than 4096, as a vCard photo")
            << imageBytes(2, 4100, "PNG") << QStringLiteral("2x4100 pixels");
        QTest::newRow("more than 8 MiB") << imageBytes(10, 10, "PNG") + QByteArray(8 * 1024 * 1024, '\0')
                                         << QStringLiteral("bytes, more than 8388608");
    }

    void picturesBeyondTheLimitsAreDropped()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, reason);
        for (AvatarCache::Kind kind : { AvatarCache::PepAvatar, AvatarCache::VCardPhoto }) {
            // The reason is escaped so that it matches literally, and the message is expected anew
            // for each kind because each attempt must warn.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(reason)));
            QCOMPARE(cache->storePicture(kind, alice, data, QByteArray()), AvatarCache::NothingFound);
        }
        QVERIFY(cache->uniqueItems().isEmpty());
        QVERIFY(cache->entry(alice).isEmpty());
    }

    // The limits are for what contacts send: a large picture the user chooses is read
    // scaled down instead.
    void largeChosenPictureStillBecomesTheCustomOne()
    {
        const QString file = dir->filePath(QStringLiteral("panorama.png"));
        // 4400 pixels is wider than the 4096 accepted from a contact.
        QVERIFY(QImage::fromData(imageBytes(4400, 440, "PNG", Qt::blue)).save(file));
        cache->setCustomAvatar(XMPP::Jid(alice), file);
        FileCacheItem *custom = cache->entry(alice).custom;
        QVERIFY(custom);
        QCOMPARE(sizeOf(custom).width(), 96);
        // 440 times 96/4400 is 9.6, so a height of 9, 10 or 11 passes, whichever way the scaling
        // rounds.
        QVERIFY(qAbs(sizeOf(custom).height() - 10) <= 1);
        QCOMPARE(custom->metadata().value(QStringLiteral("type")).toString(), QStringLiteral("image/png"));
    }

    void undecodableDataAreNotStored()
    {
        QCOMPARE(cache->storePicture(AvatarCache::PepAvatar, alice, QByteArray("no picture at all"), QByteArray()),
            AvatarCache::NothingFound);
        QByteArray truncated = imageBytes(50, 50, "PNG");
        // Forty bytes hold the PNG signature and the header chunk, 33 bytes together, but no
        // complete pixel data. The format is recognised and only decoding fails, unlike the plain
        // text above.
        truncated.truncate(40);
        QTest::ignoreMessage(QtWarningMsg, "AvatarFactory::scaleAvatar(): Null image (unrecognized format?)");
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("got broken image \\(type=1\\) from alice")));
        QCOMPARE(
            cache->storePicture(AvatarCache::PepAvatar, alice, truncated, QByteArray()), AvatarCache::NothingFound);
        QVERIFY(cache->uniqueItems().isEmpty());
    }

    void squaringCentresThePicture()
    {
        QPixmap wide(30, 10);
        wide.fill(Qt::red);
        // The 30x10 picture lies in the middle of a 30x30 square, with (30 - 10) / 2 = 10
        // transparent rows above and below. Row 15 is therefore red, while rows 5 and 25 are
        // transparent.
        const QImage square = squarePixmap(wide).toImage();
        QCOMPARE(square.size(), QSize(30, 30));
        QCOMPARE(qAlpha(square.pixel(15, 5)), 0);
        QCOMPARE(square.pixel(15, 15), QColor(Qt::red).rgb());
        QCOMPARE(qAlpha(square.pixel(15, 25)), 0);
        // A null pixmap stays null and does not become an empty square.
        QVERIFY(squarePixmap(QPixmap()).isNull());
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included after its
// definition.
KIVORA_TEST(AvatarCacheTest)
#include "tst_avatarcache.moc"
