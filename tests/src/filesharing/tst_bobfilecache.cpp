/*
 * Checks a BoBFileCache against a fresh temporary folder per test, through its own get() and
 * through the records and files beneath it. item() takes the hash from the same bytes it stores,
 * so a test that wants a mismatch has to change one of them afterwards. A restart is imitated by
 * destroying one cache and opening another on the same folder. The test of the shared instance
 * works in testDataDir() instead.
 */
#include "testregistry.h"

#include "bobfilecache.h"
#include "bobmanager.h"
#include "client.h"
#include "filecache.h"
#include "testdatadir.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <memory>

namespace {

XMPP::BoBData item(const QByteArray &data, unsigned int maxAge, const QString &type = QStringLiteral("image/png"))
{
    XMPP::BoBData bob;
    bob.setHash(XMPP::Hash(XMPP::Hash::Sha1, data));
    bob.setData(data);
    bob.setType(type);
    bob.setMaxAge(maxAge);
    return bob;
}

} // namespace

// The bits-of-binary items every account shares, kept in the cache folder.
class BoBFileCacheTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void cleanup() { dir.reset(); }

    void itemsSurviveARestart_data()
    {
        QTest::addColumn<unsigned int>("maxAge");
        // The u suffix is needed: QTest checks the type of a streamed value against its column,
        // and a plain 0 would be an int.
        QTest::newRow("never expires") << 0u;
        QTest::newRow("a day") << 86400u;
    }

    void itemsSurviveARestart()
    {
        QFETCH(unsigned int, maxAge);
        const XMPP::BoBData stored = item("a thumbnail", maxAge);
        {
            // The inner scope destroys this cache before the next one opens the folder, so what is
            // found later has been read back from disk.
            BoBFileCache cache(dir->path());
            cache.put(stored);
        }
        BoBFileCache cache(dir->path());
        const XMPP::BoBData found = cache.get(stored.hash());
        QCOMPARE(found.hash(), stored.hash());
        QCOMPARE(found.data(), stored.data());
        QCOMPARE(found.type(), QStringLiteral("image/png"));
        QCOMPARE(found.maxAge(), maxAge);
    }

    void maxAgeZeroNeverExpires()
    {
        const XMPP::BoBData stored = item("kept for good", 0);
        BoBFileCache cache(dir->path());
        cache.put(stored);
        // Backdates the cached record itself, so age is tested without waiting.
        cache.fileCache()->get(stored.hash())->setCreated(QDateTime::currentDateTime().addYears(-20));
        QCOMPARE(cache.get(stored.hash()).data(), stored.data());
    }

    void expiredItemIsGone()
    {
        const XMPP::BoBData stored = item("for a minute", 60);
        BoBFileCache cache(dir->path());
        cache.put(stored);
        // One second beyond the 60 allowed.
        cache.fileCache()->get(stored.hash())->setCreated(QDateTime::currentDateTime().addSecs(-61));
        QVERIFY(cache.get(stored.hash()).isNull() || cache.get(stored.hash()).data().isEmpty());
        QVERIFY(!cache.get(stored.hash()).hash().isValid());
        // The record beneath is gone as well, not just withheld by get().
        QVERIFY(!cache.fileCache()->get(stored.hash()));
    }

    void unknownHashGivesEmptyItem()
    {
        BoBFileCache cache(dir->path());
        const XMPP::BoBData found = cache.get(XMPP::Hash(XMPP::Hash::Sha1, QByteArray("never stored")));
        QVERIFY(!found.hash().isValid());
        QVERIFY(found.data().isEmpty());
    }

    void dataNotMatchingTheCidIsNotStored()
    {
        XMPP::BoBData forged = item("what the cid names", 0);
        // Changes the bytes after the hash was taken, so the cid still names the first text.
        forged.setData("something else");
        {
            BoBFileCache cache(dir->path());
            cache.put(forged);
            QVERIFY(!cache.get(forged.hash()).hash().isValid());
        }
        // Looked for once the cache is destroyed, so an index written at that point would be found
        // too.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::NoDotAndDotDot).filter(QStringLiteral("cache.xml")),
            QStringList());
        BoBFileCache cache(dir->path());
        QVERIFY(!cache.get(forged.hash()).hash().isValid());
    }

    void fileChangedOnDiskIsNotServed()
    {
        const XMPP::BoBData stored = item("the real picture", 0);
        {
            BoBFileCache cache(dir->path());
            cache.put(stored);
        }
        QFile file(dir->path() + QLatin1Char('/') + QString::fromLatin1(stored.hash().data().toHex())
            + QStringLiteral(".png"));
        QVERIFY(file.exists());
        // WriteOnly truncates the file, so nothing of the stored picture is left under its hash
        // name.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("replaced by someone");
        file.close();
        BoBFileCache cache(dir->path());
        QVERIFY(!cache.get(stored.hash()).hash().isValid());
    }

    void accountsShareOneCache()
    {
        // Comes before instance(), because the folder variable has to be set before the program
        // resolves its folders.
        const QString data = testDataDir();
        BoBFileCache *shared = BoBFileCache::instance();
        QCOMPARE(BoBFileCache::instance(), shared);
        QCOMPARE(shared->parent(), QCoreApplication::instance());
        QCOMPARE(QFileInfo(shared->fileCache()->cacheDir()).canonicalFilePath(),
            QFileInfo(data + QStringLiteral("/bob")).canonicalFilePath());

        XMPP::Client first;
        XMPP::Client second;
        first.bobManager()->setCache(shared);
        second.bobManager()->setCache(shared);
        const XMPP::BoBData made = first.bobManager()->append("an avatar", QStringLiteral("image/png"), 0);
        QCOMPARE(second.bobManager()->bobData(made.cid()).data(), QByteArray("an avatar"));
        delete shared;
    }

private:
    std::unique_ptr<QTemporaryDir> dir;
};

KIVORA_TEST(BoBFileCacheTest)
#include "tst_bobfilecache.moc"
