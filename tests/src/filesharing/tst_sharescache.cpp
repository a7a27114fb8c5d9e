#include "testregistry.h"

#include "filecache.h"
#include "filesharingitem.h"
#include "filesharingmanager.h"
#include "testdatadir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <memory>

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The manager's shares folder and the lookups, moves and stores on it.
class SharesCacheTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>(testDataDir() + QStringLiteral("/files-XXXXXX"));
        QVERIFY(dir->isValid());
        QDir(testDataDir() + QStringLiteral("/shares")).removeRecursively();
    }

    void cleanup() { dir.reset(); }

    void createsTheSharesFolder()
    {
        const QString shares = testDataDir() + QStringLiteral("/shares");
        QVERIFY(!QFileInfo::exists(shares));
        FileSharingManager manager;
        QVERIFY(QFileInfo(shares).isDir());
        QCOMPARE(QFileInfo(FileSharingManager::sharesDirectory()).canonicalFilePath(),
            QFileInfo(shares).canonicalFilePath());
    }

    void movedFileResolvesInsideTheShares()
    {
        const QByteArray data("the bytes of a shared picture");
        const QString source = dir->path() + QStringLiteral("/picture.png");
        QVERIFY(writeFile(source, data));
        const QList<XMPP::Hash> hashes { XMPP::Hash(XMPP::Hash::Sha1, data), XMPP::Hash(XMPP::Hash::Sha256, data) };

        FileSharingManager manager;
        FileCacheItem *item = manager.moveIntoShares(
            hashes, QFileInfo(source), { { QStringLiteral("type"), QStringLiteral("image/png") } }, 604800);
        QVERIFY(item);
        QVERIFY(!QFileInfo::exists(source));

        QString path;
        QCOMPARE(manager.cacheItem(hashes.last(), true, &path), item);
        QCOMPARE(path, FileSharingManager::sharesDirectory() + QLatin1Char('/') + item->fileName());
        QCOMPARE(readFile(path), data);
        QCOMPARE(item->metadata().value(QStringLiteral("type")).toString(), QStringLiteral("image/png"));
    }

    // Downloaded shares are the user's copies: files of more than the general cache's
    // 50 MiB all stay when the shares are written out.
    void largeDownloadsAllStay()
    {
        QList<XMPP::Hash> firsts;
        QStringList names;
        {
            FileSharingManager manager;
            for (int i = 0; i < 3; ++i) {
                const QString source = dir->path() + QStringLiteral("/download-%1.bin").arg(i);
                QFile file(source);
                QVERIFY(file.open(QIODevice::WriteOnly));
                QVERIFY(file.resize(qint64(40) << 20));
                file.close();
                const XMPP::Hash hash(XMPP::Hash::Sha256, QByteArray("download ") + QByteArray::number(i));
                FileCacheItem *item = manager.moveIntoShares(
                    { hash }, QFileInfo(source), {}, FileSharingItem::LongMaxAge, FileCache::CheckedByCaller);
                QVERIFY(item);
                firsts.append(hash);
                names.append(item->fileName());
            }
        }
        FileSharingManager again;
        for (int i = 0; i < firsts.size(); ++i) {
            QString path;
            QVERIFY2(again.cacheItem(firsts.at(i), false, &path), qPrintable(names.at(i)));
            QCOMPARE(QFileInfo(path).size(), qint64(40) << 20);
        }
    }

    void fileNotMatchingItsHashStaysOut()
    {
        const QString source = dir->path() + QStringLiteral("/poisoned.bin");
        QVERIFY(writeFile(source, "not what was announced"));
        const XMPP::Hash announced(XMPP::Hash::Sha256, QByteArray("what was announced"));

        FileSharingManager manager;
        QVERIFY(!manager.moveIntoShares({ announced }, QFileInfo(source), {}, 31536000));
        QVERIFY(QFileInfo::exists(source));
        QVERIFY(!manager.cacheItem(announced));
    }

    void linkEntryGoneWithItsFile()
    {
        const QByteArray data("a document the user shared from home");
        const QString linked = dir->path() + QStringLiteral("/document.txt");
        QVERIFY(writeFile(linked, data));
        const XMPP::Hash hash(XMPP::Hash::Sha1, data);

        FileSharingManager manager;
        QVERIFY(manager.storeInShares({ hash }, QByteArray(),
            { { QStringLiteral("type"), QStringLiteral("text/plain") }, { QStringLiteral("link"), linked } },
            31536000));
        QString path;
        QVERIFY(manager.cacheItem(hash, false, &path));
        QCOMPARE(path, linked);
        const QStringList before = QDir(FileSharingManager::sharesDirectory()).entryList(QDir::Files);

        QVERIFY(QFile::remove(linked));
        QVERIFY(!manager.cacheItem(hash));
        QVERIFY(!manager.cacheItem(hash));
        // Forgetting the link touches nothing in the shares folder.
        manager.findChild<FileCache *>()->sync();
        QStringList after = QDir(FileSharingManager::sharesDirectory()).entryList(QDir::Files);
        after.removeAll(QStringLiteral("cache.xml"));
        QStringList expected = before;
        expected.removeAll(QStringLiteral("cache.xml"));
        QCOMPARE(after, expected);
    }

    void linkEntryKeptWhileItsFileIsThere()
    {
        const QByteArray data("still shared");
        const QString linked = dir->path() + QStringLiteral("/kept.txt");
        QVERIFY(writeFile(linked, data));
        const XMPP::Hash hash(XMPP::Hash::Sha1, data);
        {
            FileSharingManager manager;
            QVERIFY(manager.storeInShares({ hash }, QByteArray(), { { QStringLiteral("link"), linked } }, 31536000));
        }
        // A directory where the file was is present but not readable as a file.
        QVERIFY(QFile::remove(linked));
        QVERIFY(QDir().mkpath(linked));
        {
            FileSharingManager manager;
            QVERIFY(!manager.cacheItem(hash));
        }
        QVERIFY(QDir().rmdir(linked));
        QVERIFY(writeFile(linked, data));
        FileSharingManager manager;
        QString path;
        QVERIFY(manager.cacheItem(hash, false, &path));
        QCOMPARE(path, linked);
        QCOMPARE(readFile(linked), data);
    }

    void cachedFileDeletedOutsideIsDropped()
    {
        const QByteArray data("downloaded then deleted by hand");
        const XMPP::Hash hash(XMPP::Hash::Sha1, data);
        FileSharingManager manager;
        FileCacheItem *item = manager.storeInShares({ hash }, data, {}, 31536000);
        QVERIFY(item);
        item->flushToDisk();
        QString path;
        QVERIFY(manager.cacheItem(hash, false, &path));
        QVERIFY(QFile::remove(path));
        QVERIFY(!manager.cacheItem(hash));
        QVERIFY(!manager.findChild<FileCache *>()->get(hash));
    }

    void hashWithoutTypeFindsNothing()
    {
        FileSharingManager manager;
        QVERIFY(!manager.cacheItem(XMPP::Hash()));
        QVERIFY(FileSharingManager::partialFilePath(XMPP::Hash()).isEmpty());
    }

    void partialFilesStayInTheirFolder()
    {
        const XMPP::Hash hash(XMPP::Hash::Sha256, QByteArray("partial"));
        const QString path = FileSharingManager::partialFilePath(hash);
        const QString folder = FileSharingManager::sharesDirectory() + QStringLiteral("/partial");
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(path, folder + QLatin1Char('/') + QString::fromLatin1(hash.data().toHex()));
    }

    void entriesSurviveARestart()
    {
        const QByteArray data("kept across runs");
        const XMPP::Hash hash(XMPP::Hash::Sha256, data);
        {
            FileSharingManager manager;
            QVERIFY(manager.storeInShares(
                { hash }, data, { { QStringLiteral("type"), QStringLiteral("text/plain") } }, 31536000));
        }
        FileSharingManager manager;
        QString path;
        FileCacheItem *item = manager.cacheItem(hash, false, &path);
        QVERIFY(item);
        QCOMPARE(readFile(path), data);
        QCOMPARE(item->metadata().value(QStringLiteral("type")).toString(), QStringLiteral("text/plain"));
    }

    // Who a file was sent to is kept with its entry, whether the file was sent before or
    // after it went into the shares, and a later store of the same file keeps it.
    void sentToRecordSurvivesARestart_data()
    {
        QTest::addColumn<bool>("sentBeforeStored");
        QTest::addColumn<bool>("storedAgain");
        QTest::newRow("sent after it was stored") << false << false;
        QTest::newRow("sent before it was stored") << true << false;
        QTest::newRow("stored again after it was sent") << false << true;
    }

    void sentToRecordSurvivesARestart()
    {
        QFETCH(bool, sentBeforeStored);
        QFETCH(bool, storedAgain);
        const QByteArray data("the minutes Kivora sent");
        const QString path = dir->path() + QStringLiteral("/minutes.txt");
        QVERIFY(writeFile(path, data));
        const QList<XMPP::Hash> hashes { XMPP::Hash(XMPP::Hash::Sha1, data) };
        const QVariantMap link { { QStringLiteral("link"), path } };
        const XMPP::Jid contact(QStringLiteral("juliet@example.org/balcony"));
        const XMPP::Jid room(QStringLiteral("lobby@conference.example.org"));
        {
            FileSharingManager manager;
            if (sentBeforeStored)
                manager.recordSharedWith(hashes, contact);
            QVERIFY(manager.storeInShares(hashes, QByteArray(), link, 31536000));
            if (!sentBeforeStored)
                manager.recordSharedWith(hashes, contact);
            manager.recordSharedWith(hashes, room);
            if (storedAgain)
                QVERIFY(manager.storeInShares(hashes, QByteArray(), link, 31536000));
        }
        FileSharingManager manager;
        QVERIFY(manager.cacheItem(hashes.first()));
        // A contact on any resource, a room to any occupant; nobody else.
        QVERIFY(manager.isSharedWith(hashes.first(), XMPP::Jid(QStringLiteral("juliet@example.org/phone"))));
        QVERIFY(manager.isSharedWith(hashes.first(), XMPP::Jid(QStringLiteral("lobby@conference.example.org/nurse"))));
        QVERIFY(!manager.isSharedWith(hashes.first(), XMPP::Jid(QStringLiteral("romeo@example.org/ladder"))));
        QVERIFY(!manager.isSharedWith(
            XMPP::Hash(XMPP::Hash::Sha1, QByteArray("another file")), XMPP::Jid(QStringLiteral("juliet@example.org"))));
    }

private:
    std::unique_ptr<QTemporaryDir> dir;
};

KIVORA_TEST(SharesCacheTest)
#include "tst_sharescache.moc"
