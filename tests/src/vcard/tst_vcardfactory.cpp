/*
 * Exercises one VCardFactory without a server: cards are stored and read back through the cache
 * files, the short memory in front of them and the separate memory for room occupants. Requests
 * are made for accounts that are offline, so they wait in the loader's queue and fail at their
 * tick, which is enough to check order, merging and release. Forgetting the memory between a store
 * and a read is how a test makes the answer come from disk. All tests share the store and the
 * folder, so init clears both and cleanup lets the queue run empty. VCardFactoryTestAccess opens
 * the inner state that the public methods do not show.
 */
#include "testregistry.h"

#include "programdirs.h"
#include "testdatadir.h"
#include "vcard.h"
#include "vcardfactory.h"
#include "vcardfactory_p.h"
#include "vcardloaderclock.h"
#include "vcardrequest.h"
#include "vcardsession.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

#include <csignal>
#include <sys/resource.h>

namespace {

// The photo bytes are only labelled as PNG and need not be an image; the tests pass short texts
// such as "photo-1" to tell photos apart. Empty bytes leave the photo property out altogether.
XMPP::VCard4 card(const QString &fullName, const QByteArray &photo = QByteArray())
{
    XMPP::VCard4 c;
    c.setFullName({ { {}, fullName } });
    if (!photo.isEmpty())
        c.setPhoto(XMPP::VCard4::UriOrData(photo, QStringLiteral("image/png")));
    return c;
}

QString fullNameOf(const XMPP::VCard4 &c)
{
    // A card may carry several full names. The cards built here have one, so the preferred name is
    // that one.
    return XMPP::preferredOf(c.fullName()).value;
}

// A missing file and an empty one both give an empty array. A test that compares contents before
// and after should first make sure there were any.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held. The result is true only if the file opened and took the whole
// array.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every file below the run's data folder.
QSet<QString> allFiles()
{
    QSet<QString> files;
    // Hidden and system files count as well, so a leftover temporary file shows up when two
    // snapshots are compared. Folders do not count.
    QDirIterator it(testDataDir(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(QFileInfo(it.next()).absoluteFilePath());
    return files;
}

// An account that is never connected: requests may name it, none can fetch through it.
class OfflineSession : public QObject, public VCardSession {
public:
    explicit OfflineSession(const QString &jid)
        : own(jid)
    {
    }
    // Client and manager are both null, so code given this session has to ask isConnected before
    // it uses either.
    XMPP::Client *client() const override { return nullptr; }
    PEPManager *pepManager() const override { return nullptr; }
    bool isConnected() const override { return false; }
    const XMPP::Jid &jid() const override { return own; }
    QObject *sessionObject() override { return this; }

private:
    XMPP::Jid own;
};

// A clock the test turns by hand.
class HandClock : public VCardLoaderClock {
public:
    // start and stop only note the state. turn ticks whatever the state is, so a test has to check
    // isActive for itself.
    void start() override { running = true; }
    void stop() override { running = false; }
    bool isActive() const override { return running; }
    void turn() { emit tick(); }

    bool running = false;
};

} // namespace

// The card store on its own: cache files, the memory in front of them, occupant cards and
// the queue of fetches. Fetching itself is tested against a server.
class VCardFactoryTest : public QObject {
    Q_OBJECT

    VCardFactory cards;
    // The store lives as long as the test object, across all test functions. Whatever one of them
    // leaves behind is seen by the next unless init or cleanup removes it.
    VCardFactory *store() { return &cards; }
    // Worked out at each call and not kept in a field, because this object is built before
    // initTestCase sets the profile name.
    QString vcardDir() const { return QFileInfo(ProgramInfo::vcardPath()).absoluteFilePath(); }
    QString pathOf(const QString &fileName) const { return vcardDir() + QLatin1Char('/') + fileName; }

    // Lets the queue run out: the offline requesters can fetch nothing, so each request
    // fails at its tick.
    bool drainQueue()
    {
        // Waits until no JID is queued and the clock has stopped as well, and gives false if that
        // takes too long. The short interval stays in force afterwards; init sets the long one
        // again.
        VCardFactory::QueuedLoader *loader = VCardFactoryTestAccess::loader(store());
        loader->setInterval(1);
        return QTest::qWaitFor([loader] { return loader->queuedJids().isEmpty() && !loader->isTicking(); });
    }

private slots:
    void initTestCase()
    {
        // Checked before anything else, since init removes a folder recursively and allFiles walks
        // down from this one.
        QVERIFY(!testDataDir().isEmpty());
        ProgramInfo::setActiveProfileName(QStringLiteral("cards"));
    }

    void init()
    {
        // Memory and folder have to go together. With only the folder removed, cards of the test
        // before would still be answered from memory.
        VCardFactoryTestAccess::forgetMemory(store());
        QDir(vcardDir()).removeRecursively();
        // Long enough for a test to look at the queue before the first tick takes a request out of
        // it. Tests that want the tick shorten it or put in their own clock.
        VCardFactoryTestAccess::loader(store())->setInterval(500);
    }

    // Runs after the test function has returned, when its local sessions are already destroyed.
    // Requests they left in the queue must still come to an end, so that the next test finds it
    // empty.
    void cleanup() { QVERIFY(drainQueue()); }

    // The file name is the escaped bare JID, lower-cased; no JID reaches outside the folder.
    void cacheFileIsNamedAfterTheBareJid_data()
    {
        QTest::addColumn<QString>("jid");
        QTest::addColumn<QString>("fileName");
        // Traced through: the resource "/res" is dropped, the letters are lower-cased, "+" becomes
        // "%2b" and "@" becomes "_at_".
        QTest::newRow("plus sign and case")
            << QStringLiteral("Foo+Bar@Example.com/res") << QStringLiteral("foo%2bbar_at_example.com.xml");
        // Dots are not escaped. They only begin a longer name, so they never stand alone as the
        // parent folder.
        QTest::newRow("dots as node") << QStringLiteral("..@example.org") << QStringLiteral(".._at_example.org.xml");
        QTest::newRow("path in the resource")
            << QStringLiteral("x@example.org/../../escape") << QStringLiteral("x_at_example.org.xml");
        // The percent sign is itself escaped, as "%25". The text "%2f" in a JID thus turns into
        // "%252f" and cannot be confused with a slash that was escaped.
        QTest::newRow("escaped slashes") << QStringLiteral("a%2f..%2fb@example.org")
                                         << QStringLiteral("a%252f..%252fb_at_example.org.xml");
        QTest::newRow("backslash") << QStringLiteral("..\\..\\x@example.org")
                                   << QStringLiteral("..%5c..%5cx_at_example.org.xml");
        // Letters outside ASCII are lower-cased like the others but not escaped.
        QTest::newRow("other script") << QStringLiteral("Ärger@example.org")
                                      << QStringLiteral("ärger_at_example.org.xml");
    }

    void cacheFileIsNamedAfterTheBareJid()
    {
        QFETCH(QString, jid);
        QFETCH(QString, fileName);
        const XMPP::Jid address(jid);
        QVERIFY(address.isValid());
        QVERIFY(QDir().mkpath(vcardDir()));
        const QSet<QString> before = allFiles();
        QSignalSpy changed(store(), &VCardFactory::vcardChanged);

        store()->storeVCard(address, card(QStringLiteral("Kivora Tester")), {});

        // Subtracting the snapshot leaves exactly the new files, so a card written to another
        // folder or a second file beside it would fail here.
        QCOMPARE(allFiles() - before, QSet<QString> { pathOf(fileName) });
        QCOMPARE(changed.size(), 1);
        // The signal carries the JID as it was given, resource included, although the file is
        // named after the bare one.
        QCOMPARE(changed.at(0).at(0).value<XMPP::Jid>().full(), address.full());
        QCOMPARE(fullNameOf(XMPP::VCard4::fromFile(pathOf(fileName))), QStringLiteral("Kivora Tester"));
        // Without the memory the card has to be found through the file name, so writing and
        // reading must agree on it.
        VCardFactoryTestAccess::forgetMemory(store());
        QCOMPARE(fullNameOf(store()->cachedVCard(address)), QStringLiteral("Kivora Tester"));
    }

    void aNullCardDeletesTheFileAndIsRemembered()
    {
        const XMPP::Jid jid(QStringLiteral("ann@example.org"));
        store()->storeVCard(jid, card(QStringLiteral("Ann")), {});
        const QString path = store()->cacheFileName(jid);
        QVERIFY(QFile::exists(path));

        QSignalSpy changed(store(), &VCardFactory::vcardChanged);
        // Storing a null card is how a card is removed, and it is announced like any other change.
        store()->storeVCard(jid, XMPP::VCard4(), {});
        QVERIFY(!QFile::exists(path));
        QCOMPARE(changed.size(), 1);

        // The null card is what memory holds: the disk is not asked again.
        store()->storeVCard(XMPP::Jid(QStringLiteral("other@example.org")), card(QStringLiteral("Other")), {});
        // A readable card is placed at Ann's path behind the store's back. If the null card were
        // not held in memory, the next line would read this file and get "Other".
        QVERIFY(QFile::copy(store()->cacheFileName(XMPP::Jid(QStringLiteral("other@example.org"))), path));
        QVERIFY(store()->cachedVCard(jid).isNull());
    }

    void memoryHoldsTheSixLatestCards()
    {
        QStringList jids;
        for (int i = 1; i <= 7; ++i) {
            jids.append(QStringLiteral("user%1@example.org").arg(i));
            store()->storeVCard(XMPP::Jid(jids.last()), card(QStringLiteral("User %1").arg(i)), {});
        }
        // The list runs from newest to oldest. Seven cards went in for six places, so user1, which
        // is jids[0], has dropped out.
        QCOMPARE(VCardFactoryTestAccess::recentJids(store()),
            (QStringList { jids[6], jids[5], jids[4], jids[3], jids[2], jids[1] }));

        // The first is read from its file again and evicts the least recently added.
        QCOMPARE(fullNameOf(store()->cachedVCard(XMPP::Jid(jids[0]))), QStringLiteral("User 1"));
        // Reading counts as adding: user1 comes in at the front and user2, jids[1], now the
        // oldest, leaves.
        QCOMPARE(VCardFactoryTestAccess::recentJids(store()),
            (QStringList { jids[0], jids[6], jids[5], jids[4], jids[3], jids[2] }));

        // One already held moves to the front and evicts nothing.
        store()->storeVCard(XMPP::Jid(jids[4]), card(QStringLiteral("User 5 again")), {});
        // user5, jids[4], moves from fourth place to the front. The others keep their order and
        // jids[2] is still held.
        QCOMPARE(VCardFactoryTestAccess::recentJids(store()),
            (QStringList { jids[4], jids[0], jids[6], jids[5], jids[3], jids[2] }));
        QCOMPARE(fullNameOf(store()->cachedVCard(XMPP::Jid(jids[4]))), QStringLiteral("User 5 again"));
    }

    void eachRoomKeepsItsThreeLatestOccupants()
    {
        const QString room = QStringLiteral("lounge@conference.example.org");
        const auto occupant = [&room](const QString &nick) {
            return XMPP::Jid(room + QLatin1Char('/') + nick);
        };
        QSignalSpy changed(store(), &VCardFactory::vcardChanged);
        const QSet<QString> before = allFiles();

        for (const QString &nick :
            { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D") })
            store()->storeVCard(occupant(nick), card(nick), VCardFactory::Occupant);
        // Here the oldest comes first, the other way round from recentJids. The fourth occupant
        // pushed A out.
        QCOMPARE(VCardFactoryTestAccess::occupantNicks(store(), room), (QStringList { "B", "C", "D" }));
        QVERIFY(store()->occupantVCard(occupant(QStringLiteral("A"))).isNull());
        // Four cards stored, four signals: dropping A is not announced.
        QCOMPARE(changed.size(), 4);
        QCOMPARE(changed.last().at(0).value<XMPP::Jid>().full(), occupant(QStringLiteral("D")).full());
        QCOMPARE(changed.last().at(1).value<VCardFactory::Flags>(), VCardFactory::Flags(VCardFactory::Occupant));

        // B again replaces its card and keeps its place, so E pushes B out.
        store()->storeVCard(occupant(QStringLiteral("B")), card(QStringLiteral("B2")), VCardFactory::Occupant);
        // With the Occupant flag cachedVCard looks among the occupants, and so finds the same card
        // that occupantVCard would give.
        QCOMPARE(fullNameOf(store()->cachedVCard(occupant(QStringLiteral("B")), VCardFactory::Occupant)),
            QStringLiteral("B2"));
        store()->storeVCard(occupant(QStringLiteral("E")), card(QStringLiteral("E")), VCardFactory::Occupant);
        // Before this store the order was B, C, D even though B's card was the newest. Moving B to
        // the end on replacement would have pushed out C instead.
        QCOMPARE(VCardFactoryTestAccess::occupantNicks(store(), room), (QStringList { "C", "D", "E" }));
        QVERIFY(store()->occupantVCard(occupant(QStringLiteral("B"))).isNull());
        QCOMPARE(fullNameOf(store()->occupantVCard(occupant(QStringLiteral("E")))), QStringLiteral("E"));

        // Memory only, apart from the rooms and the contacts.
        QCOMPARE(allFiles(), before);
        // This room does hold a C. Asking for the same nick in another room shows that cards are
        // kept per room and not per nick.
        QVERIFY(store()->occupantVCard(XMPP::Jid(QStringLiteral("other@conference.example.org/C"))).isNull());
        // Occupants do not use up any of the six places for contacts.
        QVERIFY(VCardFactoryTestAccess::recentJids(store()).isEmpty());
    }

    void silentStoringAnnouncesNothing()
    {
        QSignalSpy changed(store(), &VCardFactory::vcardChanged);
        const XMPP::Jid jid(QStringLiteral("quiet@example.org"));
        store()->storeVCard(jid, card(QStringLiteral("Quiet")), VCardFactory::Silent);
        // The flags combine: Occupant picks where the card is kept, Silent whether it is
        // announced.
        store()->storeVCard(XMPP::Jid(QStringLiteral("room@conference.example.org/quiet")), card(QStringLiteral("Q")),
            VCardFactory::Occupant | VCardFactory::Silent);
        QVERIFY(changed.isEmpty());
        // Silent mutes the signal only; the file is written as usual.
        QVERIFY(QFile::exists(store()->cacheFileName(jid)));
    }

    // Earlier versions wrote vcard-temp cards; they are read as they are and left so.
    void aVCardTempCacheFileIsRead()
    {
        const XMPP::Jid jid(QStringLiteral("old@example.org"));
        QVERIFY(QDir().mkpath(vcardDir()));
        // Any bytes will do, as the photo is decoded from base64 and compared, not drawn.
        const QByteArray photo("not really an image");
        const QByteArray content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vCard xmlns=\"vcard-temp\">"
                                   "<FN>Old Friend</FN><NICKNAME>oldie</NICKNAME>"
                                   "<PHOTO><TYPE>image/png</TYPE><BINVAL>"
            + photo.toBase64() + "</BINVAL></PHOTO></vCard>\n";
        const QString path = store()->cacheFileName(jid);
        QVERIFY(writeFile(path, content));

        const XMPP::VCard4 cached = store()->cachedVCard(jid);
        QCOMPARE(fullNameOf(cached), QStringLiteral("Old Friend"));
        QCOMPARE(XMPP::preferredOf(cached.nickName()).value, QStringList { QStringLiteral("oldie") });
        QCOMPARE(XMPP::preferredPhotoData(cached.photo()), photo);
        // Byte for byte the same, so reading did not rewrite the card in the newer format.
        QCOMPARE(fileBytes(path), content);
        // A card read from its file enters the memory under the bare JID, just like one that was
        // stored.
        QCOMPARE(VCardFactoryTestAccess::recentJids(store()), QStringList { jid.bare() });
    }

    void anUnreadableCacheFileGivesNoCard_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The rows stand for three kinds of failure: content that is no XML, XML that breaks off
        // inside an element, and well-formed XML with a foreign root element.
        QTest::newRow("not XML") << QByteArray("\x89PNG\r\n\x1a\n");
        QTest::newRow("torn vCard 4 file")
            << QByteArray("<?xml version='1.0'?><vcards xmlns='urn:ietf:params:xml:ns:vcard-4.0'><vcard><fn><te");
        QTest::newRow("another document") << QByteArray("<accounts><name>Kivora</name></accounts>");
    }

    void anUnreadableCacheFileGivesNoCard()
    {
        QFETCH(QByteArray, content);
        const XMPP::Jid jid(QStringLiteral("broken@example.org"));
        QVERIFY(QDir().mkpath(vcardDir()));
        const QString path = store()->cacheFileName(jid);
        QVERIFY(writeFile(path, content));
        QVERIFY(store()->cachedVCard(jid).isNull());
        // The store leaves a file it cannot read as it is, neither deleting nor replacing it.
        QCOMPARE(fileBytes(path), content);
        // The failure is not remembered, unlike a null card that was stored. A later call
        // therefore goes to the file again and would find a card that has since become readable.
        QVERIFY(VCardFactoryTestAccess::recentJids(store()).isEmpty());
    }

    // A write that breaks off leaves the good file in place and is not announced.
    void aFailedWriteKeepsTheOldFile()
    {
        const XMPP::Jid jid(QStringLiteral("big@example.org"));
        store()->storeVCard(jid, card(QStringLiteral("Small")), {});
        const QString path = store()->cacheFileName(jid);
        const QByteArray good = fileBytes(path);
        // fileBytes gives nothing for a missing file too, and two empty arrays would compare equal
        // further down.
        QVERIFY(!good.isEmpty());

        QSignalSpy changed(store(), &VCardFactory::vcardChanged);
        // Has to be set up before the write. It keeps the expected warning out of the log, and the
        // test fails if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be written")));
        {
            // Files may grow to 4 KiB only while the big card is written.
            const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
            // A write past the limit raises SIGXFSZ, which by default ends the process. With the
            // signal ignored the write merely fails, and the store gets an error it can deal with.
            rlimit previous {};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
            rlimit small = previous;
            // Only the soft limit is lowered. The hard one keeps its value, since a process
            // without privileges could not raise it again afterwards.
            small.rlim_cur = 4096;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
            // The photo alone is 65536 bytes, sixteen times the limit, so the write breaks off
            // however the card is encoded.
            store()->storeVCard(jid, card(QStringLiteral("Big"), QByteArray(64 * 1024, 'x')), {});
            // Limit and handler are put back before the results are checked, since both hold for
            // the whole process and not just for this store.
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &previous), 0);
            std::signal(SIGXFSZ, previousHandler);
        }
        QVERIFY(changed.isEmpty());
        QCOMPARE(fileBytes(path), good);
        // The card file is the only one in the folder, so the broken write left no temporary file
        // behind.
        QCOMPARE(QDir(vcardDir()).entryList(QDir::Files | QDir::Hidden), QStringList { QFileInfo(path).fileName() });
    }

    void aStalePhotoIsDropped_data()
    {
        QTest::addColumn<QByteArray>("published");
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<int>("announced");
        // The columns are the photo now published, the flags, whether the cached photo goes, and
        // how many signals are expected. An unchanged photo gives no signal in any case; a changed
        // one gives a signal unless Silent is set.
        QTest::newRow("same image") << QByteArray("photo-1") << int(VCardFactory::Silent) << false << 0;
        QTest::newRow("other image, silent") << QByteArray("photo-2") << int(VCardFactory::Silent) << true << 0;
        QTest::newRow("other image, announced") << QByteArray("photo-2") << 0 << true << 1;
    }

    void aStalePhotoIsDropped()
    {
        QFETCH(QByteArray, published);
        QFETCH(int, flags);
        QFETCH(bool, dropped);
        QFETCH(int, announced);
        const XMPP::Jid jid(QStringLiteral("me@example.org/desk"));
        // Stored silently and before the spy exists, so the signals counted below come from
        // dropStalePhoto alone.
        store()->storeVCard(jid, card(QStringLiteral("Me"), QByteArray("photo-1")), VCardFactory::Silent);
        const QString path = store()->cacheFileName(jid);
        const QByteArray before = fileBytes(path);

        QSignalSpy changed(store(), &VCardFactory::vcardChanged);
        store()->dropStalePhoto(jid, published, VCardFactory::Flags(flags));
        QCOMPARE(changed.size(), announced);
        const XMPP::VCard4 cached = store()->cachedVCard(jid);
        if (!dropped) {
            // With the same image the file is not even rewritten.
            QCOMPARE(fileBytes(path), before);
            QCOMPARE(XMPP::preferredPhotoData(cached.photo()), QByteArray("photo-1"));
            return;
        }
        // Dropping leaves one photo property with nothing in it, not an empty list. A check for an
        // empty list would therefore not notice that the photo is gone; checkPhotoHash, by
        // contrast, removes the property.
        QCOMPARE(cached.photo().size(), 1);
        const XMPP::VCard4::UriOrData photo = cached.photo().constFirst().value;
        QVERIFY(photo.data.isEmpty() && photo.uri.isEmpty() && photo.mediaType.isEmpty());
        QVERIFY(fileBytes(path) != before);
        // The second look goes to the file, to show that the change was written and that the name
        // survived it.
        VCardFactoryTestAccess::forgetMemory(store());
        QVERIFY(XMPP::preferredPhotoData(store()->cachedVCard(jid).photo()).isEmpty());
        QCOMPARE(fullNameOf(store()->cachedVCard(jid)), QStringLiteral("Me"));
    }

    void anAnnouncedPhotoHashIsChecked_data()
    {
        QTest::addColumn<QByteArray>("cachedPhoto");
        // Tells a card without a photo from no card at all; cachedPhoto is empty in both cases.
        QTest::addColumn<bool>("cached");
        QTest::addColumn<QByteArray>("announcedPhoto");
        // Says that an empty hash is announced, meaning no photo. Hashing empty bytes would not
        // do, since SHA-1 gives 20 bytes for those as well.
        QTest::addColumn<bool>("emptyHash");
        QTest::addColumn<bool>("fetched");
        QTest::addColumn<bool>("photosRemoved");
        QTest::newRow("same photo") << QByteArray("photo-1") << true << QByteArray("photo-1") << false << false
                                    << false;
        QTest::newRow("other photo") << QByteArray("photo-1") << true << QByteArray("photo-2") << false << true
                                     << false;
        // Having no photo and having no card lead to the same result: the announced hash matches
        // nothing that is cached, so a fetch is queued.
        QTest::newRow("card without photo") << QByteArray() << true << QByteArray("photo-2") << false << true << false;
        QTest::newRow("no card") << QByteArray() << false << QByteArray("photo-2") << false << true << false;
        // An empty hash needs no fetch. The cached photo is removed at once and that is announced,
        // while a card that had none, as in the next row, stays quiet.
        QTest::newRow("no photo any more") << QByteArray("photo-1") << true << QByteArray() << true << false << true;
        QTest::newRow("no photo either") << QByteArray() << true << QByteArray() << true << false << false;
    }

    void anAnnouncedPhotoHashIsChecked()
    {
        QFETCH(QByteArray, cachedPhoto);
        QFETCH(bool, cached);
        QFETCH(QByteArray, announcedPhoto);
        QFETCH(bool, emptyHash);
        QFETCH(bool, fetched);
        QFETCH(bool, photosRemoved);
        OfflineSession account(QStringLiteral("me@example.org"));
        const XMPP::Jid jid(QStringLiteral("friend@example.org/phone"));
        if (cached)
            store()->storeVCard(jid, card(QStringLiteral("Friend"), cachedPhoto), VCardFactory::Silent);
        // Something waits already; the photo check goes behind it.
        VCardRequest *waiting = store()->requestVCard(&account, XMPP::Jid(QStringLiteral("first@example.org")));

        QSignalSpy changed(store(), &VCardFactory::vcardChanged);
        const QByteArray hash
            = emptyHash ? QByteArray() : QCryptographicHash::hash(announcedPhoto, QCryptographicHash::Sha1);
        store()->checkPhotoHash(&account, jid, {}, hash);

        // The request made earlier stays in front. The photo check follows under the bare JID,
        // although it was made with the resource "/phone".
        QStringList queued { waiting->jid().full() };
        if (fetched)
            queued.append(jid.bare());
        QCOMPARE(VCardFactoryTestAccess::loader(store())->queuedJids(), queued);
        if (fetched) {
            // Asking for a queued JID gives the waiting request instead of a new one. This call
            // passes no flags, so ForceVCardTemp can only come from the photo check.
            VCardRequest *request = store()->requestVCard(&account, jid);
            QVERIFY(request->flags().testFlag(VCardFactory::ForceVCardTemp));
        }
        QCOMPARE(changed.size(), photosRemoved ? 1 : 0);
        if (photosRemoved) {
            QVERIFY(store()->cachedVCard(jid).photo().isEmpty());
            // Once from memory and once from the file: the photo has to be gone from both.
            VCardFactoryTestAccess::forgetMemory(store());
            QVERIFY(store()->cachedVCard(jid).photo().isEmpty());
        }
    }

    // The newest ordinary request is served first, photo checks last; one JID text has one
    // request, whose flags and requesters grow as more ask.
    void requestsAreQueuedAndMerged()
    {
        OfflineSession first(QStringLiteral("me@example.org"));
        // A second account with another JID, to show that requests of different accounts for one
        // card are merged.
        OfflineSession second(QStringLiteral("me@example.net"));
        const QString room = QStringLiteral("lounge@conference.example.org");
        VCardRequest *a = store()->requestVCard(&first, XMPP::Jid(QStringLiteral("a@example.org/home")));
        VCardRequest *b = store()->requestVCard(&first, XMPP::Jid(QStringLiteral("b@example.org")));
        // No card of c is cached, so any hash leads to a fetch; twenty bytes is simply the length
        // of a SHA-1 hash.
        store()->checkPhotoHash(&first, XMPP::Jid(QStringLiteral("c@example.org")), {}, QByteArray(20, 'x'));
        VCardRequest *occupant
            = store()->requestVCard(&first, XMPP::Jid(room + QStringLiteral("/Ann")), VCardFactory::Occupant);
        VCardRequest *roomCard = store()->requestVCard(&first, XMPP::Jid(room), VCardFactory::Room);

        // The requests came as a, b, c, Ann, room. Newest first gives room, Ann, b, a; c is a
        // photo check and goes last although it came third.
        QCOMPARE(VCardFactoryTestAccess::loader(store())->queuedJids(),
            (QStringList { room, room + QStringLiteral("/Ann"), QStringLiteral("b@example.org"),
                QStringLiteral("a@example.org"), QStringLiteral("c@example.org") }));
        QVERIFY(VCardFactoryTestAccess::loader(store())->isTicking());
        // An ordinary request drops the resource. That is why the one for "/work" below meets the
        // one made for "/home".
        QCOMPARE(a->jid().full(), QStringLiteral("a@example.org"));

        QCOMPARE(store()->requestVCard(
                     &second, XMPP::Jid(QStringLiteral("a@example.org/work")), VCardFactory::ForceVCardTemp),
            a);
        // The flag of the second caller is added to the waiting request, which was made without
        // any.
        QCOMPARE(a->flags(), VCardFactory::Flags(VCardFactory::ForceVCardTemp));
        QCOMPARE(VCardFactoryTestAccess::requesters(a), (QList<VCardSession *> { &first, &second }));
        QCOMPARE(store()->requestVCard(&first, XMPP::Jid(QStringLiteral("b@example.org"))), b);
        // The same account asking twice is listed once.
        QCOMPARE(VCardFactoryTestAccess::requesters(b), QList<VCardSession *> { &first });
        // Occupants are told apart by the full JID, so two nicks in one room make two requests,
        // and the room's own card a third.
        QVERIFY(store()->requestVCard(&first, XMPP::Jid(room + QStringLiteral("/Bob")), VCardFactory::Occupant)
            != occupant);
        QVERIFY(roomCard != occupant);
        // The five from above and Bob; the merged requests added none.
        QCOMPARE(VCardFactoryTestAccess::loader(store())->queuedJids().size(), 6);
    }

    // One request leaves the queue per tick of the loader's clock: the explicit request
    // first, then the photo checks in the order they came; the clock stops with the last.
    void oneRequestStartsPerTick()
    {
        HandClock clock;
        // From here on the loader moves only when the test calls turn, so each step can be checked
        // without waiting.
        store()->setLoaderClock(&clock);
        OfflineSession offline(QStringLiteral("me@example.org"));
        QStringList order;
        auto follow = [&order](VCardRequest *request) {
            const QString jid = request->jid().full();
            // The JID is copied into the lambda, so the handler does not touch the request. With
            // the request as context the connection ends when it does.
            QObject::connect(request, &VCardRequest::finished, request, [&order, jid] { order.append(jid); });
        };
        const QStringList checks { QStringLiteral("c1@example.org"), QStringLiteral("c2@example.org") };
        for (const QString &jid : checks)
            store()->checkPhotoHash(&offline, XMPP::Jid(jid), {}, QByteArray(20, 'x'));
        // The photo checks are reached through the loader's list, as the calls above yield no
        // request to follow. The explicit request is made afterwards and followed directly.
        for (VCardRequest *request : VCardFactoryTestAccess::loader(store())->pending())
            follow(request);
        follow(store()->requestVCard(&offline, XMPP::Jid(QStringLiteral("asked@example.org"))));
        QVERIFY(clock.isActive());
        QVERIFY(order.isEmpty());

        // The account is offline, so the request fails within its own tick and its finished signal
        // shows whose turn it was.
        clock.turn();
        QCOMPARE(order, QStringList { QStringLiteral("asked@example.org") });
        clock.turn();
        QCOMPARE(order, (QStringList { QStringLiteral("asked@example.org"), checks.at(0) }));
        QVERIFY(clock.isActive());
        clock.turn();
        QCOMPARE(order, (QStringList { QStringLiteral("asked@example.org") } + checks));
        QVERIFY(!clock.isActive());
        // The store outlives this test but the clock does not, so the store must let go of it
        // before the function returns.
        store()->setLoaderClock(nullptr);
    }

    // A request that no connected account can fetch fails at its tick, so that whoever
    // waits for it is released; nothing is stored.
    void aRequestWithoutAConnectedAccountFails()
    {
        // On the heap, so that it can be destroyed while its request still waits.
        auto *gone = new OfflineSession(QStringLiteral("gone@example.org"));
        OfflineSession offline(QStringLiteral("me@example.org"));
        const XMPP::Jid jid(QStringLiteral("friend@example.org"));
        store()->storeVCard(jid, card(QStringLiteral("Kept")), VCardFactory::Silent);
        VCardRequest *request = store()->requestVCard(gone, jid);
        store()->requestVCard(&offline, jid);
        // The request now has one requester left, and that one is offline. The destroyed session
        // must not be asked any more when the tick comes.
        delete gone;
        QSignalSpy changed(store(), &VCardFactory::vcardChanged);
        QSignalSpy received(VCardFactoryTestAccess::loader(store()), &VCardFactory::QueuedLoader::vcardReceived);
        QSignalSpy destroyed(request, &QObject::destroyed);
        bool succeeded = true;
        QString reason;
        // Result and reason are copied out while the signal is delivered, because the request is
        // destroyed soon after and the pointer must not be used then.
        connect(request, &VCardRequest::finished, this, [&] {
            succeeded = request->succeeded();
            reason = request->errorString();
        });
        VCardFactoryTestAccess::loader(store())->setInterval(1);
        QVERIFY(destroyed.wait());
        // The loader reports a request that failed as well, and does so once although two accounts
        // had asked.
        QCOMPARE(received.size(), 1);
        QVERIFY(!succeeded);
        QCOMPARE(reason, QStringLiteral("Not connected"));
        // A failed fetch says nothing about the card, so the stored one stays and nobody is told
        // of a change.
        QVERIFY(changed.isEmpty());
        QCOMPARE(fullNameOf(store()->cachedVCard(jid)), QStringLiteral("Kept"));
        QVERIFY(!VCardFactoryTestAccess::loader(store())->isTicking());
    }
};

KIVORA_TEST(VCardFactoryTest)

#include "tst_vcardfactory.moc"
