/*
 * Checks the file helpers and the hash-keyed file cache against real files. Cases that touch the
 * disk work in a temporary folder of their own, which is deleted with its content when the slot
 * ends. Cases about a restart let one FileCache go out of scope, or sync it, and then open another
 * on the same folder, so what they find has come through the index and the blob files. Pointers to
 * items are used only while the cache that gave them is open.
 */
#include "testregistry.h"

#include "filecache.h"
#include "filesystems.h"
#include "fileutil.h"
#include "kivoptions.h"
#include "modaldriver.h"
#include "optionstree.h"

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>

#include <memory>

namespace {

// The result keeps the order of the types asked for, so callers can pick a digest by its position.
QList<XMPP::Hash> hashesOf(const QByteArray &data, const QList<XMPP::Hash::Type> &types)
{
    QList<XMPP::Hash> hashes;
    for (XMPP::Hash::Type type : types)
        hashes.append(XMPP::Hash(type, data));
    return hashes;
}

// Lower-case hex is the form used in blob names and in the index, so tests can build both from a
// digest.
QString hexOf(const XMPP::Hash &hash)
{
    return QString::fromLatin1(hash.data().toHex());
}

} // namespace

// Covers the helpers for names, folders, pictures, text and dialogs. The last used folder is a
// stored option and outlives a case, so a case that depends on it sets it first.
class FileUtilTest : public QObject {
    Q_OBJECT

private slots:
    void cleanFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("clean");
        // Forbidden characters are dropped and not replaced, so the parts around them join up.
        QTest::newRow("colon and slash") << QStringLiteral("a:b/c") << QStringLiteral("abc");
        QTest::newRow("only forbidden") << QStringLiteral("???") << QStringLiteral("unnamed");
        QTest::newRow("all nine") << QStringLiteral("\\/|?*:\"<>") << QStringLiteral("unnamed");
        QTest::newRow("empty") << QString() << QStringLiteral("unnamed");
        QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral("unnamed");
        QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("unnamed");
        // The slash goes first and leaves "..", which names a folder. The test for dots therefore
        // has to look at the cleaned text and not at the name as it came in.
        QTest::newRow("dot dot slash") << QStringLiteral("../") << QStringLiteral("unnamed");
        // Without its three slashes the path is one odd but ordinary file name; the dots need no
        // removal when something follows them.
        QTest::newRow("parent path") << QStringLiteral("../../etc/passwd") << QStringLiteral("....etcpasswd");
        QTest::newRow("control characters") << QStringLiteral("a\x01\nb\tc") << QStringLiteral("abc");
        QTest::newRow("ordinary") << QStringLiteral("photo 1.jpeg") << QStringLiteral("photo 1.jpeg");
        QTest::newRow("unicode") << QStringLiteral("Übersicht–März.pdf") << QStringLiteral("Übersicht–März.pdf");
        // A different letter follows each control, so one that was left in, or a letter lost along
        // with it, shows in the comparison.
        QTest::newRow("direction controls")
            << QStringLiteral("\u202aa\u202bb\u202cc\u202dd\u202ee\u2066f\u2067g\u2068h\u2069i\u200ej\u200fk\u061cl")
            << QStringLiteral("abcdefghijkl");
        // These characters are invisible, so a name made of them alone counts as empty once they
        // are gone.
        QTest::newRow("only direction controls") << QStringLiteral("\u202e\u200f") << QStringLiteral("unnamed");
        // Joiners hold emoji and scripts together and reorder nothing.
        QTest::newRow("joiners stay") << QStringLiteral("a\u200db\u200cc.txt") << QStringLiteral("a\u200db\u200cc.txt");
    }

    void cleanFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, clean);
        QCOMPARE(FileUtil::cleanFileName(name), clean);
    }

    void cleanedNamesStayInsideTheTargetFolder()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("inside")));
        // The link lies inside the target but leads to the system's temporary folder, which is
        // outside it. A comparison of path prefixes would be taken in by that.
        QVERIFY(QFile::link(QDir::tempPath(), dir.filePath(QStringLiteral("inside/escape"))));
        const QString target = dir.filePath(QStringLiteral("inside"));
        // "../x" becomes "..x", a name in the folder itself. No such file exists, so the check
        // must also work for a file that is yet to be written.
        QVERIFY(FileUtil::isInsideFolder(
            target + QLatin1Char('/') + FileUtil::cleanFileName(QStringLiteral("../x")), target));
        QVERIFY(!FileUtil::isInsideFolder(target + QStringLiteral("/../x"), target));
        QVERIFY(!FileUtil::isInsideFolder(target + QStringLiteral("/.."), target));
        // As text this path is inside the target; only following the link shows that it leaves.
        QVERIFY(!FileUtil::isInsideFolder(target + QStringLiteral("/escape/x"), target));
    }

    void mimeToFileExt_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("extension");
        QTest::newRow("png") << QStringLiteral("image/png") << QStringLiteral("png");
        QTest::newRow("mng") << QStringLiteral("image/x-mng") << QStringLiteral("mng");
        QTest::newRow("gif") << QStringLiteral("image/gif") << QStringLiteral("gif");
        QTest::newRow("bmp") << QStringLiteral("image/bmp") << QStringLiteral("bmp");
        QTest::newRow("xpm") << QStringLiteral("image/x-xpm") << QStringLiteral("xpm");
        QTest::newRow("svg") << QStringLiteral("image/svg+xml") << QStringLiteral("svg");
        // The extension is not simply the subtype: jpeg gives "jpg", and octet-stream below gives
        // "bin".
        QTest::newRow("jpeg") << QStringLiteral("image/jpeg") << QStringLiteral("jpg");
        QTest::newRow("webp") << QStringLiteral("image/webp") << QStringLiteral("webp");
        QTest::newRow("binary") << QStringLiteral("application/octet-stream") << QStringLiteral("bin");
        // Types are matched in lower case only, and an unknown type gives an empty extension, not
        // a guess.
        QTest::newRow("capitals") << QStringLiteral("IMAGE/PNG") << QString();
        QTest::newRow("text") << QStringLiteral("text/plain") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void mimeToFileExt()
    {
        QFETCH(QString, type);
        QFETCH(QString, extension);
        QCOMPARE(FileUtil::mimeToFileExt(type), extension);
    }

    // A picture comes no larger than asked, its shape kept, whatever its format; one
    // already small enough at its own size; a file that is no picture as a null image.
    void readScaledImage_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QSize>("bound");
        QTest::addColumn<QSize>("read");
        // The width is the tighter bound: 64 * 2000 / 3000 is 42.67, and the height is cut to 42,
        // not rounded up.
        QTest::newRow("large photo") << QByteArray("JPEG") << QSize(3000, 2000) << QSize(64, 64) << QSize(64, 42);
        // Here the height decides: 540 * 200 / 1000 gives a width of 108, far below the 960
        // allowed.
        QTest::newRow("tall png") << QByteArray("PNG") << QSize(200, 1000) << QSize(960, 540) << QSize(108, 540);
        QTest::newRow("small") << QByteArray("PNG") << QSize(20, 10) << QSize(64, 64) << QSize(20, 10);
        QTest::newRow("no picture") << QByteArray() << QSize() << QSize(64, 64) << QSize();
    }
    void readScaledImage()
    {
        QFETCH(QByteArray, format);
        QFETCH(QSize, stored);
        QFETCH(QSize, bound);
        QFETCH(QSize, read);
        QTemporaryDir dir;
        // The name has no extension, so the format has to be recognised from the content.
        const QString path = dir.filePath(QStringLiteral("kivora-picture"));
        // An empty format marks the row whose file holds plain text. Leaving the block closes the
        // file, so the text is on disk before it is read.
        if (format.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Kivora, example.org");
        } else {
            QImage picture(stored, QImage::Format_RGB32);
            picture.fill(QColor(0x2a, 0x7f, 0x62));
            QVERIFY(picture.save(path, format.constData()));
        }
        const QImage image = FileUtil::readScaledImage(path, bound);
        // An invalid size counts as empty, so this one line expects a null image for the text file
        // and a real one for the others.
        QCOMPARE(image.isNull(), read.isEmpty());
        if (!image.isNull()) {
            QCOMPARE(image.size(), read);
            const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
            // JPEG is lossy, so the colour need not come back exactly: green may be off by up to 7
            // from the 0x7f that filled the picture.
            QVERIFY2(qAbs(middle.green() - 0x7f) < 8, qPrintable(middle.name()));
        }
    }

    void readFileTextEndsEveryLine()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Both kinds of line end and a last line without one: the text comes back with plain
        // newlines and one added at the end, while the list holds three lines and no empty fourth.
        file.write("one\r\ntwo\nthree");
        file.close();
        QCOMPARE(FileUtil::readFileText(path), QStringLiteral("one\ntwo\nthree\n"));
        QCOMPARE(FileUtil::readLines(path), QStringList({ "one", "two", "three" }));
        // A missing file reads as empty text, which a caller cannot tell from an empty file.
        QCOMPARE(FileUtil::readFileText(dir.filePath(QStringLiteral("missing"))), QString());
    }

    void modificationTimeIsSetInWholeSeconds()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("stamped"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The 123 milliseconds are cut off, so the file carries exactly 1700000000 seconds. The
        // time of last access is set along with that of modification.
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123);
        FileUtil::setModificationTime(path, when);
        const QFileInfo info(path);
        QCOMPARE(info.lastModified().toSecsSinceEpoch(), qint64(1700000000));
        QCOMPARE(info.lastModified().time().msec(), 0);
        QCOMPARE(info.lastRead().toSecsSinceEpoch(), qint64(1700000000));
    }

    void deviceOpenerClosesOnlyWhatItOpened()
    {
        QBuffer closed;
        {
            // The buffer was closed, so the opener opens it and has to close it again when the
            // block ends.
            DeviceOpener opener(&closed, QIODevice::ReadOnly);
            QVERIFY(opener.isOpen());
        }
        QVERIFY(!closed.isOpen());

        QBuffer readOnly;
        QVERIFY(readOnly.open(QIODevice::ReadOnly));
        {
            // The device is open for reading only, which does not serve a writer. The opener must
            // report failure, and must neither reopen the device nor close it for its owner.
            DeviceOpener opener(&readOnly, QIODevice::WriteOnly);
            QVERIFY(!opener.isOpen());
        }
        QVERIFY(readOnly.isOpen());

        auto *gone = new QBuffer;
        // Held by pointer so that the device can be deleted first. The opener must notice that its
        // device is gone; closing it through a stale pointer would be a use after free.
        auto opener = std::make_unique<DeviceOpener>(gone, QIODevice::ReadOnly);
        delete gone;
        opener.reset();
    }

    void openDialogStartsAtHomeAndRemembersTheFolder()
    {
        QTemporaryDir dir;
        const QString chosen = dir.filePath(QStringLiteral("picture.png"));
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Clears the stored folder, since one left by an earlier case would be where the first
        // dialog starts.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.last-used-open-path"), QString());

        QString startedIn;
        KivoraTest::ModalDriver modals;
        // The call that shows the dialog returns only once the dialog is closed, so what to do
        // with it has to be arranged beforehand.
        modals.then<QFileDialog>([&](QFileDialog *dialog) {
            startedIn = dialog->directory().absolutePath();
            // As the user types it: a selection is not taken while the name field has focus.
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(chosen);
            // QFileDialog makes accept() protected while QDialog has it public. The call is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog *>(dialog)->accept();
        });
        QCOMPARE(FileUtil::chooseImageFile(nullptr), chosen);
        QCOMPARE(startedIn, QDir::homePath());
        // The folder of the chosen file is remembered, not the file.
        QCOMPARE(FileUtil::lastUsedOpenPath(), dir.path());

        modals.then<QFileDialog>([&](QFileDialog *dialog) {
            startedIn = dialog->directory().absolutePath();
            dialog->reject();
        });
        // A cancelled dialog gives an empty name. It started in the folder remembered from the
        // first one, although a different function opened it.
        QCOMPARE(FileUtil::getOpenFileName(nullptr, QStringLiteral("Open"), QString()), QString());
        QCOMPARE(startedIn, dir.path());
    }

    void lastUsedPathsOnlyTakeExistingFolders()
    {
        QTemporaryDir dir;
        FileUtil::setLastUsedOpenPath(dir.path());
        QCOMPARE(FileUtil::lastUsedOpenPath(), dir.path());
        // A folder that does not exist is ignored and does not clear the setting, so the earlier
        // one is still there.
        FileUtil::setLastUsedOpenPath(dir.filePath(QStringLiteral("missing")));
        QCOMPARE(FileUtil::lastUsedOpenPath(), dir.path());
    }
};

// Most cases rest on the same life cycle: append() holds the data in memory, sync() writes the
// blobs and the index, and closing the cache writes what is still waiting. moveToCache() differs,
// as its file is on disk at once. An item may have several hashes: one is its id and names the
// blob, the others are aliases that lead to the same item.
class FileCacheTest : public QObject {
    Q_OBJECT

private slots:
    void itemsAndAliasesSurviveARestart()
    {
        QTemporaryDir dir;
        const QByteArray data("a small picture");
        // SHA-256 is listed first on purpose: the id checked below is still the SHA-1, so the
        // position in the list does not decide it.
        const QList<XMPP::Hash> hashes = hashesOf(data, { XMPP::Hash::Sha256, XMPP::Hash::Sha1 });
        const XMPP::Hash sha1 = hashes.at(1);
        const XMPP::Hash sha256 = hashes.at(0);
        {
            FileCache cache(dir.path());
            FileCacheItem *item
                = cache.append(hashes, data, { { QStringLiteral("type"), QStringLiteral("image/png") } });
            QVERIFY(item);
            QCOMPARE(item->id(), sha1);
            // The extension follows from the type in the metadata; an item without a type has the
            // bare digest as its name.
            QCOMPARE(item->fileName(), hexOf(sha1) + QStringLiteral(".png"));
            QVERIFY(!item->isOnDisk());
            cache.sync();
            QVERIFY(item->isOnDisk());
            QVERIFY(item->isInIndex());
        }
        QFile blob(dir.filePath(hexOf(sha1) + QStringLiteral(".png")));
        QVERIFY(blob.open(QIODevice::ReadOnly));
        QCOMPARE(blob.readAll(), data);
        QFile index(dir.filePath(QStringLiteral("cache.xml")));
        QVERIFY(index.open(QIODevice::ReadOnly));
        const QByteArray xml = index.readAll();
        // The index is looked at as text, since its form must hold from run to run: the id stands
        // after an "h", and an alias is written as algorithm, plus sign and digest.
        QVERIFY(xml.contains("<items"));
        QVERIFY(xml.contains(("h" + hexOf(sha1)).toLatin1()));
        QVERIFY(xml.contains(("sha-256+" + hexOf(sha256)).toLatin1()));

        FileCache reopened(dir.path());
        FileCacheItem *byId = reopened.get(sha1);
        QVERIFY(byId);
        QCOMPARE(byId->data(), data);
        QCOMPARE(byId->metadata().value(QStringLiteral("type")).toString(), QStringLiteral("image/png"));
        // The same pointer, not just equal data: the alias must lead to the one item and not to a
        // copy.
        QCOMPARE(reopened.get(sha256), byId);
    }

    void dataThatDoNotMatchTheirHashAreNotCached()
    {
        QTemporaryDir dir;
        FileCache cache(dir.path());
        QList<XMPP::Hash> hashes = hashesOf("the real data", { XMPP::Hash::Sha1 });
        QVERIFY(!cache.append(hashes, QByteArray("something else")));
        QVERIFY(!cache.get(hashes.first()));
        // This hash has digest bytes but no algorithm set, so there is no way to check data
        // against it and it is refused.
        XMPP::Hash unknown;
        unknown.setData("\x01\x02");
        QVERIFY(!cache.append({ unknown }, QByteArray("x")));

        const QString source = dir.filePath(QStringLiteral("incoming"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not the real data");
        file.close();
        QVERIFY(!cache.moveToCache(hashes, QFileInfo(source)));
        // A refused file still belongs to the caller, so it must not have been moved or deleted.
        QVERIFY(QFile::exists(source));
    }

    void movedFileIsIndexed()
    {
        QTemporaryDir dir;
        // The cache gets a subfolder of its own, so that the source lies outside it and really has
        // to move.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("cache")));
        const QString source = dir.filePath(QStringLiteral("download"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("downloaded bytes");
        file.close();
        FileCache cache(dir.filePath(QStringLiteral("cache")));
        const QList<XMPP::Hash> hashes = hashesOf("downloaded bytes", { XMPP::Hash::Sha256 });
        FileCacheItem *item = cache.moveToCache(hashes, QFileInfo(source));
        QVERIFY(item);
        QVERIFY(!QFile::exists(source));
        // No sync() comes before this: the moved file is already the blob, and only the index has
        // still to be written.
        QVERIFY(item->isOnDisk());
        QCOMPARE(item->data(), QByteArray("downloaded bytes"));
    }

    // A file on another file system (a temporary folder on tmpfs) cannot be renamed into
    // the cache: it is copied in under a name of its own and then takes the blob's name in
    // one rename, replacing the file of an entry already there. Nothing else is left in
    // the folder, the source goes, and the blob keeps the source's time.
    void fileFromAnotherFileSystemMovesIn()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("cache"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("cache")));
        KivoraTest::OtherFileSystemDir other(folder);
        if (!other.isValid())
            QSKIP(qPrintable(other.whyNot()));
        // Confirms the premise. On one file system a plain rename would do, and the case would
        // pass without the copy ever being made.
        QVERIFY(KivoraTest::fileSystemOf(other.path()) != KivoraTest::fileSystemOf(folder));

        // The nine extra bytes make the size uneven, so a copy that handled only whole blocks
        // would lose the end.
        QByteArray bytes(2 * 1024 * 1024 + 9, Qt::Uninitialized);
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 37) >> 2);
        const QList<XMPP::Hash> hashes = hashesOf(bytes, { XMPP::Hash::Sha1, XMPP::Hash::Sha256 });
        const QVariantMap metadata { { QStringLiteral("type"), QStringLiteral("image/png") } };
        // setFileTime() needs an open file, so the time is set before the function returns and
        // closes it.
        const auto write = [&bytes](const QString &path, const QDateTime &time) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
                && file.setFileTime(time, QFileDevice::FileModificationTime);
        };
        // The two files have the same bytes but different times, so the checks below can tell
        // which of them the cache ended up with.
        const QDateTime earlier = QDateTime::currentDateTime().addDays(-3).addMSecs(-250);
        const QDateTime later = QDateTime::currentDateTime().addDays(-1).addMSecs(-250);
        const QString near = dir.filePath(QStringLiteral("near.png"));
        const QString far = other.path() + QStringLiteral("/kivshare-far.png");
        QVERIFY(write(near, earlier));
        QVERIFY(write(far, later));

        FileCache cache(folder);
        FileCacheItem *first = cache.moveToCache(hashes, QFileInfo(near), metadata);
        QVERIFY(first);
        // Copied now because the second move replaces this entry, after which the pointer must not
        // be used.
        const QString name = first->fileName();
        const QString blob = folder + QLatin1Char('/') + name;
        QCOMPARE(name, hexOf(hashes.first()) + QStringLiteral(".png"));
        // A value that no failure would give, so the check below shows that success leaves the
        // text alone.
        QString error = QStringLiteral("unset");
        // The entry there gives way to the new one.
        FileCacheItem *item
            = cache.moveToCache(hashes, QFileInfo(far), metadata, 7 * 86400, FileCache::ReadAndCheck, &error);
        QVERIFY2(item, qPrintable(error));
        QCOMPARE(error, QStringLiteral("unset"));
        QVERIFY(!QFile::exists(far));
        QVERIFY(item->isOnDisk());
        QCOMPARE(item->fileName(), name);
        QCOMPARE(cache.get(hashes.at(0)), item);
        QCOMPARE(cache.get(hashes.at(1)), item);
        QCOMPARE(item->maxAge(), 7u * 86400u);
        // Exactly one file, hidden ones counted: no working copy is left, and the index is not
        // there yet because nothing has synced.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { name });
        QFile stored(blob);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QVERIFY(stored.readAll() == bytes);
        // The time is the second file's, though the bytes are the same: the blob was replaced, and
        // the copy did not take the moment of copying as its time.
        QCOMPARE(QFileInfo(blob).lastModified(), later);
        QCOMPARE(item->created(), later);
        // The mask leaves the two read bits for group and others, and both must be clear.
        QCOMPARE(QFileInfo(blob).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

        // The index names the new item, and a restart finds its file.
        cache.sync();
        FileCache reopened(folder);
        FileCacheItem *again = reopened.get(hashes.first());
        QVERIFY(again);
        QVERIFY(again->data() == bytes);
    }

    // What cannot go into the cache stays where it was, says why and leaves no copy
    // behind; the move of the same file goes through once the folder takes files again.
    void fileThatCannotMoveInStaysWhereItWas()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("cache"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("cache")));
        KivoraTest::OtherFileSystemDir other(folder);
        if (!other.isValid())
            QSKIP(qPrintable(other.whyNot()));
        const QByteArray bytes("a voice note of Kivora's");
        const QList<XMPP::Hash> hashes = hashesOf(bytes, { XMPP::Hash::Sha1 });
        const QString source = other.path() + QStringLiteral("/kiv-note.m4a");
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();

        FileCache cache(folder);
        {
            // The block bounds the lock: at its end the folder takes files again, which the second
            // move below depends on.
            KivoraTest::UnwritableFolder locked(folder);
            // Write rights do not hold everyone back, the superuser for one, and then the move
            // would simply succeed.
            if (!locked.isEffective())
                QSKIP("this file system lets the test write into a folder without write rights");
            QString error;
            QVERIFY(!cache.moveToCache(hashes, QFileInfo(source), {}, 3600, FileCache::ReadAndCheck, &error));
            QVERIFY2(!error.isEmpty(), "no reason given");
            QVERIFY(QFile::exists(source));
            QVERIFY(!cache.get(hashes.first()));
            // Hidden files are listed too, because the name of a working copy begins with a dot.
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
        // Made on the same cache object, so the failed attempt must not have left a half-made
        // entry in its way.
        FileCacheItem *item = cache.moveToCache(hashes, QFileInfo(source), {}, 3600);
        QVERIFY(item);
        QVERIFY(!QFile::exists(source));
        QCOMPARE(item->data(), bytes);
    }

    // A copy a crash cut short before its rename is swept away when the cache opens.
    void copyLeftByACrashIsRemoved()
    {
        QTemporaryDir dir;
        // The name has the prefix that marks a working copy.
        const QString left = dir.filePath(QStringLiteral(".incoming-Kv3x9Q"));
        QFile file(left);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("half a picture") > 0);
        file.close();
        // Much the same name without the leading dot. The sweep must go by the exact prefix, or it
        // would delete files that are not its own.
        const QString other = dir.filePath(QStringLiteral("incoming-kept.txt"));
        QFile kept(other);
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();
        // Opening the cache does the sweep; no call on it is needed.
        FileCache cache(dir.path());
        QVERIFY(!QFile::exists(left));
        QVERIFY(QFile::exists(other));
    }

    // Every hash the file is filed under is checked against it, in one read; one wrong
    // digest among right ones keeps the file out. The bytes span several read blocks.
    void movedFileIsCheckedAgainstEveryHash_data()
    {
        // Position of the false digest in the list of three, or -1 for none.
        QTest::addColumn<int>("wrong");
        QTest::newRow("all right") << -1;
        QTest::newRow("first wrong") << 0;
        QTest::newRow("last wrong") << 2;
    }
    void movedFileIsCheckedAgainstEveryHash()
    {
        QFETCH(int, wrong);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("cache")));
        QByteArray bytes(3 * 1024 * 1024 + 5, Qt::Uninitialized);
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 131) >> 3);
        const QString source = dir.filePath(QStringLiteral("download"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        QList<XMPP::Hash> hashes = hashesOf(bytes, { XMPP::Hash::Sha1, XMPP::Hash::Sha256, XMPP::Hash::Sha512 });
        // A well-formed digest of the right type, taken over all bytes but the last. It can only
        // be told from the true one if the file is read to its very end.
        if (wrong >= 0)
            hashes[wrong] = XMPP::Hash(hashes.at(wrong).type(), bytes.left(bytes.size() - 1));
        FileCache cache(dir.filePath(QStringLiteral("cache")));
        FileCacheItem *item = cache.moveToCache(hashes, QFileInfo(source));
        if (wrong >= 0) {
            QVERIFY(!item);
            QVERIFY(QFile::exists(source));
            // The right digests must find nothing either: the file is filed under all of its
            // hashes or under none.
            for (const XMPP::Hash &hash : std::as_const(hashes))
                QVERIFY(!cache.get(hash));
            return;
        }
        QVERIFY(item);
        QVERIFY(!QFile::exists(source));
        for (const XMPP::Hash &hash : std::as_const(hashes))
            QCOMPARE(cache.get(hash), item);
        QVERIFY(item->data() == bytes);
    }

    // A large blob leaves the folder at once when its item goes, nothing left behind.
    void removedLargeItemLeavesNoFile()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("cache")));
        const QByteArray bytes(20 * 1024 * 1024, 'k');
        const QString source = dir.filePath(QStringLiteral("download"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        const QString folder = dir.filePath(QStringLiteral("cache"));
        FileCache cache(folder);
        const QList<XMPP::Hash> hashes = hashesOf(bytes, { XMPP::Hash::Sha256 });
        FileCacheItem *item = cache.moveToCache(hashes, QFileInfo(source));
        QVERIFY(item);
        const QString stored = folder + QLatin1Char('/') + item->fileName();
        // Shows that the blob was there, so its absence below means that it was removed.
        QVERIFY(QFile::exists(stored));
        // The file has to be gone when remove() returns, with no sync() and no turn of the event
        // loop in between.
        cache.remove(hashes.first(), false);
        QVERIFY(!cache.get(hashes.first()));
        QVERIFY(!QFile::exists(stored));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void emptyItemHasNoFile()
    {
        QTemporaryDir dir;
        FileCache cache(dir.path());
        // The digest is of other text, yet the item is accepted: empty data are not held against
        // the hash. Such an item counts as on disk from the start, since there is nothing to
        // write, and sync() makes no file for it.
        XMPP::Hash hash = XMPP::Hash(XMPP::Hash::Sha1, QByteArray("anything"));
        FileCacheItem *item = cache.append({ hash }, QByteArray());
        QVERIFY(item);
        QCOMPARE(item->size(), quint64(0));
        QVERIFY(item->isOnDisk());
        cache.sync();
        QVERIFY(!QFile::exists(dir.filePath(hexOf(hash))));
        QCOMPARE(item->data(), QByteArray());
    }

    void unknownAlgorithmsFindNothing()
    {
        QTemporaryDir dir;
        FileCache cache(dir.path());
        XMPP::Hash none;
        // Digest bytes alone, without an algorithm, must give no item and no failure.
        none.setData("abc");
        QVERIFY(!cache.get(none));
    }

    void itemOfMaxAgeZeroGoesWithTheCache()
    {
        QTemporaryDir dir;
        const QByteArray data("session only");
        const QList<XMPP::Hash> hashes = hashesOf(data, { XMPP::Hash::Sha1 });
        const QString blob = dir.filePath(hexOf(hashes.first()));
        {
            FileCache cache(dir.path());
            QVERIFY(cache.append(hashes, data, {}, 0));
            // Age zero does not mean expired at once. Two syncs show that the item is written like
            // others and outlasts repeated tidying; only closing the cache takes it and its file
            // away.
            cache.sync();
            cache.sync();
            QVERIFY(QFile::exists(blob));
            QVERIFY(cache.get(hashes.first()));
        }
        QVERIFY(!QFile::exists(blob));
        FileCache reopened(dir.path());
        QVERIFY(!reopened.get(hashes.first()));
    }

    void lazySyncWritesAfterTheDelay()
    {
        QTemporaryDir dir;
        FileCache cache(dir.path());
        cache.setSyncDelay(10);
        const QByteArray data("later");
        FileCacheItem *item = cache.append(hashesOf(data, { XMPP::Hash::Sha1 }), data);
        // Control has not gone back to the event loop since append(), so the timer cannot have
        // fired. The next line runs the loop until it does.
        QVERIFY(!item->isOnDisk());
        QTRY_VERIFY(item->isOnDisk());
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("cache.xml"))));
    }

    void oldestUnprotectedItemsGoAboveTheDiskLimit()
    {
        QTemporaryDir dir;
        const qsizetype blobSize = 9 * 1024 * 1024;
        QList<QList<XMPP::Hash>> all;
        {
            FileCache cache(dir.path());
            const QDateTime now = QDateTime::currentDateTime();
            for (int i = 0; i < 6; ++i) {
                const QByteArray data(blobSize, char('a' + i));
                all.append(hashesOf(data, { XMPP::Hash::Sha1 }));
                FileCacheItem *item = cache.append(all.last(), data);
                QVERIFY(item);
                // The items are made within moments of each other, so their ages are set by hand:
                // the first is 100 seconds old, the last 95.
                item->setCreated(now.addSecs(-100 + i));
                // Persistent and in use are two separate reasons to be spared, so each is tried on
                // one of the two oldest.
                if (i == 0)
                    item->setPersistent(true);
                if (i == 1)
                    item->setInUse(true);
            }
            cache.sync();
            // 54 MiB against 50 MiB: the oldest two are protected, so the third goes.
            QVERIFY(cache.get(all.at(0).first()));
            QVERIFY(cache.get(all.at(1).first()));
            // Removing this one brings the total to 45 MiB, under the limit, so the three newer
            // items must stay.
            QVERIFY(!cache.get(all.at(2).first()));
            for (int i = 3; i < 6; ++i)
                QVERIFY(cache.get(all.at(i).first()));
            QVERIFY(!QFile::exists(dir.filePath(hexOf(all.at(2).first()))));
        }
    }

    void memoryLimitDropsTheOlderData()
    {
        QTemporaryDir dir;
        FileCache cache(dir.path());
        // Either block fits in the memory allowance, but the two together, 1200 KiB, do not.
        const QByteArray older(600 * 1024, 'o');
        const QByteArray newer(600 * 1024, 'n');
        FileCacheItem *olderItem = cache.append(hashesOf(older, { XMPP::Hash::Sha1 }), older);
        FileCacheItem *newerItem = cache.append(hashesOf(newer, { XMPP::Hash::Sha1 }), newer);
        olderItem->setCreated(QDateTime::currentDateTime().addSecs(-20));
        cache.sync();
        QVERIFY(olderItem->isOnDisk());
        QVERIFY(newerItem->isOnDisk());
        // Both were written first, so dropping the older bytes from memory loses nothing: data()
        // below reads them back from the file.
        QVERIFY(!olderItem->hasDataInMemory());
        QVERIFY(newerItem->hasDataInMemory());
        QCOMPARE(olderItem->data(), older);
    }

    void dataThatCannotBeWrittenStayInMemory()
    {
        QTemporaryDir dir;
        FileCache cache(dir.path());
        // Ten bytes of allowance for 4096 of data, so the cache would drop them from memory as
        // soon as it may. It may not while the only copy is there.
        cache.setMemoryCacheSize(10);
        const QByteArray data(4096, 's');
        FileCacheItem *item = cache.append(hashesOf(data, { XMPP::Hash::Sha1 }), data);
        // A folder where the blob should go makes its file unwritable.
        QVERIFY(QDir(dir.path()).mkdir(item->fileName()));

        // Each call accounts for one message, and an expected message that never comes fails the
        // test, so this sync must warn exactly as often as it is announced here.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Can't open file .* for writing")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Can't open file .* for writing")));
        cache.sync();
        QVERIFY(!item->isOnDisk());
        QVERIFY(item->hasDataInMemory());
        QCOMPARE(item->data(), data);

        // With the folder out of the way the next sync tries again. Only now that the file exists
        // are the bytes dropped from memory.
        QVERIFY(QDir(dir.path()).rmdir(item->fileName()));
        cache.sync();
        QVERIFY(item->isOnDisk());
        QVERIFY(!item->hasDataInMemory());
        QCOMPARE(item->data(), data);
    }

    void renewMovesCreationTimeOnlyInTheFirstHalf()
    {
        QTemporaryDir dir;
        FileCache cache(dir.path());
        const QByteArray a("renew me"), b("too old to renew");
        FileCacheItem *young = cache.append(hashesOf(a, { XMPP::Hash::Sha1 }), a, {}, 3600);
        FileCacheItem *old = cache.append(hashesOf(b, { XMPP::Hash::Sha1 }), b, {}, 3600);
        // Both items last 3600 seconds, so the half lies at 1800: 600 seconds is before it and
        // 2400 after.
        const QDateTime tenMinutesAgo = QDateTime::currentDateTime().addSecs(-600);
        const QDateTime fortyMinutesAgo = QDateTime::currentDateTime().addSecs(-2400);
        young->setCreated(tenMinutesAgo);
        old->setCreated(fortyMinutesAgo);
        QCOMPARE(cache.get(young->id(), true), young);
        // A renewal moves the time on by about 600 seconds; asking for more than 500 leaves room
        // for a slow run.
        QVERIFY(young->created() > tenMinutesAgo.addSecs(500));
        // In the second half the item is still found, but its time stays as it was.
        QCOMPARE(cache.get(old->id(), true), old);
        QCOMPARE(old->created(), fortyMinutesAgo);
        // Now 100 seconds past its age, so the lookup must find nothing.
        old->setCreated(QDateTime::currentDateTime().addSecs(-3700));
        QVERIFY(!cache.get(hashesOf(b, { XMPP::Hash::Sha1 }).first()));
    }

    // A scaled picture is found under the digest of the bytes it was made from, once those
    // bytes have shown that they have it; a restart still finds it there.
    void verifiedAliasSurvivesARestart()
    {
        QTemporaryDir dir;
        const QByteArray original("the picture as it was sent");
        const QByteArray scaled("the picture made smaller");
        const XMPP::Hash originalHash(XMPP::Hash::Sha1, original);
        const XMPP::Hash scaledHash(XMPP::Hash::Sha1, scaled);
        {
            FileCache cache(dir.path());
            FileCacheItem *item = cache.append({ scaledHash }, scaled);
            QVERIFY(item);
            // The bytes are hashed and compared before the alias is taken; with the wrong ones the
            // digest must go on finding nothing.
            QVERIFY(!cache.addAlias(item, originalHash, QByteArray("some other bytes")));
            QVERIFY(!cache.get(originalHash));
            QVERIFY(cache.addAlias(item, originalHash, original));
            QCOMPARE(cache.get(originalHash), item);
            QCOMPARE(item->id(), scaledHash);

            // A hash that names another item already stays with that one.
            const QByteArray other("another picture");
            FileCacheItem *second = cache.append({ XMPP::Hash(XMPP::Hash::Sha1, other) }, other);
            // The bytes do match the digest this time. It is refused because the name is taken,
            // and the first item keeps it.
            QVERIFY(!cache.addAlias(second, originalHash, original));
            QCOMPARE(cache.get(originalHash), item);
        }
        FileCache reopened(dir.path());
        FileCacheItem *item = reopened.get(originalHash);
        QVERIFY(item);
        QCOMPARE(item, reopened.get(scaledHash));
        QCOMPARE(item->data(), scaled);
        // Three hashes lead to two items, so the alias is not counted as an item of its own.
        QCOMPARE(reopened.uniqueItems().size(), 2);
    }

    // Bytes filed a second time, under one of their hashes or with another besides, come
    // back as the item already there: one item, one file, every hash naming it, after a
    // restart too.
    void sameBytesFiledTwiceStayOneItem()
    {
        QTemporaryDir dir;
        const QByteArray data("a Kivora picture");
        const XMPP::Hash sha1(XMPP::Hash::Sha1, data);
        const XMPP::Hash sha256(XMPP::Hash::Sha256, data);
        {
            FileCache cache(dir.path());
            FileCacheItem *first = cache.append(
                { sha1 }, data, { { QStringLiteral("type"), QStringLiteral("a") }, { QStringLiteral("kept"), true } });
            QVERIFY(first);
            cache.sync();
            // The second filing brings a new hash and changed metadata. The hash joins the item as
            // an alias, "type" takes the new value, and "kept", which is not mentioned again,
            // stays.
            FileCacheItem *again
                = cache.append({ sha256, sha1 }, data, { { QStringLiteral("type"), QStringLiteral("b") } });
            QCOMPARE(again, first);
            QCOMPARE(cache.get(sha1), first);
            QCOMPARE(cache.get(sha256), first);
            QCOMPARE(cache.uniqueItems().size(), 1);
            QCOMPARE(first->metadata().value(QStringLiteral("type")).toString(), QStringLiteral("b"));
            QVERIFY(first->metadata().contains(QStringLiteral("kept")));
        }
        // The lookahead leaves out names that begin with cache.xml, so what is counted is blobs. A
        // second one would mean the bytes had been stored under each hash.
        QCOMPARE(QDir(dir.path())
                     .entryList(QDir::Files)
                     .filter(QRegularExpression(QStringLiteral("^(?!cache\\.xml)")))
                     .size(),
            1);
        FileCache reopened(dir.path());
        QCOMPARE(reopened.uniqueItems().size(), 1);
        FileCacheItem *item = reopened.get(sha256);
        QVERIFY(item);
        QCOMPARE(reopened.get(sha1), item);
        QCOMPARE(item->data(), data);
        QCOMPARE(item->metadata().value(QStringLiteral("type")).toString(), QStringLiteral("b"));
    }

    // Changed metadata reach the index; a renewal reaches it only when the time it
    // replaces is a day old, so items read all the time do not rewrite the index.
    void storedMetadataAndOldRenewalsReachTheIndex()
    {
        QTemporaryDir dir;
        const QByteArray data("a picture in use");
        const XMPP::Hash hash(XMPP::Hash::Sha1, data);
        const QDateTime twoDaysAgo = QDateTime::currentDateTime().addDays(-2);
        {
            FileCache cache(dir.path());
            FileCacheItem *item = cache.append({ hash }, data, { { QStringLiteral("jids"), QStringList() } });
            // Set before the first sync, so the old time is what the index holds when the renewal
            // comes.
            item->setCreated(twoDaysAgo);
            cache.sync();
            QVERIFY(item->isInIndex());

            QVariantMap metadata = item->metadata();
            metadata.insert(QStringLiteral("jids"), QStringList { QStringLiteral("a:kivora@example.org") });
            cache.storeMetadata(item, metadata);
            // isInIndex() tells whether the index is up to date for this item: it turns false with
            // a change that must be written and true again after the sync.
            QVERIFY(!item->isInIndex());
            cache.sync();
            QVERIFY(item->isInIndex());

            cache.renew(item);
            QVERIFY(!item->isInIndex());
            QVERIFY(item->created() > twoDaysAgo.addDays(1));
            cache.sync();
            // The time replaced here is only moments old, so the item stays marked as written and
            // no rewrite is due.
            cache.renew(item);
            QVERIFY(item->isInIndex());
        }
        FileCache reopened(dir.path());
        FileCacheItem *item = reopened.get(hash);
        QVERIFY(item);
        QCOMPARE(item->metadata().value(QStringLiteral("jids")).toStringList(),
            QStringList { QStringLiteral("a:kivora@example.org") });
        QVERIFY(item->created() > twoDaysAgo.addDays(1));
    }

    // The index is read and written without an option tree, in the same form: each side
    // reads what the other wrote.
    void indexKeepsTheFormOfOptionFiles()
    {
        QTemporaryDir dir;
        const QByteArray data("a picture");
        const QList<XMPP::Hash> hashes = hashesOf(data, { XMPP::Hash::Sha1, XMPP::Hash::Sha256 });
        // The last key is how the index keeps persistence: it travels with the metadata, and the
        // cache at the end of this case reads its flag from it.
        const QVariantMap metadata { { QStringLiteral("type"), QStringLiteral("image/png") },
            { QStringLiteral("jids"), QStringList { QStringLiteral("a:kivora@example.org"), QStringLiteral("v:x:y") } },
            { QStringLiteral("fc_persistent"), true } };
        {
            FileCache cache(dir.path());
            QVERIFY(cache.append(hashes, data, metadata, 3600));
            cache.sync();
        }
        // First direction: the cache has written the index and the option tree reads it.
        OptionsTree written;
        QVERIFY(written.loadOptions(dir.filePath(QStringLiteral("cache.xml")), QStringLiteral("items")));
        const QString node = QStringLiteral("h") + hexOf(hashes.at(0));
        QCOMPARE(written.getOption(node + QStringLiteral(".ha")).toString(), QStringLiteral("sha-1"));
        QCOMPARE(written.getOption(node + QStringLiteral(".size")).toULongLong(), quint64(data.size()));
        QCOMPARE(written.getOption(node + QStringLiteral(".max-age")).toInt(), 3600);
        // Only the SHA-256 is listed, since the SHA-1 is the id and already names the node.
        QCOMPARE(written.getOption(node + QStringLiteral(".aliases")).toStringList(),
            QStringList { QStringLiteral("sha-256+") + hexOf(hashes.at(1)) });
        QCOMPARE(written.getOption(node + QStringLiteral(".metadata")).toMap(), metadata);
        QVERIFY(QDateTime::fromString(written.getOption(node + QStringLiteral(".ctime")).toString(), Qt::ISODate)
                    .isValid());

        QTemporaryDir older;
        const QByteArray blob("written by an older version");
        const XMPP::Hash id(XMPP::Hash::Sha1, blob);
        // The index has no field for the file's name, so the blob has to be named as the cache
        // would name it: the digest plus the extension for the stored type.
        QFile file(older.filePath(hexOf(id) + QStringLiteral(".png")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(blob) == blob.size());
        file.close();
        // Second direction: the option tree writes an index by hand, and a cache opened on that
        // folder has to take it as its own.
        OptionsTree index;
        const QString olderNode = QStringLiteral("h") + hexOf(id);
        index.setOption(olderNode + QStringLiteral(".ha"), QStringLiteral("sha-1"));
        index.setOption(olderNode + QStringLiteral(".metadata"), metadata);
        index.setOption(olderNode + QStringLiteral(".ctime"), QDateTime::currentDateTime().toString(Qt::ISODate));
        index.setOption(olderNode + QStringLiteral(".max-age"), 3600);
        index.setOption(olderNode + QStringLiteral(".size"), quint64(blob.size()));
        index.setOption(olderNode + QStringLiteral(".aliases"), QStringList());
        QVERIFY(index.saveOptions(older.filePath(QStringLiteral("cache.xml")), QStringLiteral("items"),
            QStringLiteral("http://kivora.im/filecache"), QStringLiteral("0.1")));
        FileCache cache(older.path());
        FileCacheItem *item = cache.get(id);
        QVERIFY(item);
        QCOMPARE(item->metadata(), metadata);
        QCOMPARE(item->maxAge(), 3600u);
        QVERIFY(item->isPersistent());
        QCOMPARE(item->data(), blob);
    }

    void missingBlobIsDroppedAtTheEnd()
    {
        QTemporaryDir dir;
        const QByteArray data("deleted behind our back");
        const QList<XMPP::Hash> hashes = hashesOf(data, { XMPP::Hash::Sha1 });
        {
            FileCache cache(dir.path());
            // No sync() is called: closing the cache writes both blob and index, and the removal
            // below succeeds only if it did.
            QVERIFY(cache.append(hashes, data));
        }
        QVERIFY(QFile::remove(dir.filePath(hexOf(hashes.first()))));
        {
            FileCache cache(dir.path());
            FileCacheItem *item = cache.get(hashes.first());
            // The item is still listed, because opening goes by the index; the loss comes to light
            // only when the data are read.
            QVERIFY(item);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Can't open file .* for reading")));
            // The read warns and gives empty data instead of failing. The entry then goes when
            // this cache closes, which is why the next one no longer knows the hash.
            QCOMPARE(item->data(), QByteArray());
        }
        FileCache reopened(dir.path());
        QVERIFY(!reopened.get(hashes.first()));
    }
};

KIVORA_TEST(FileUtilTest)
KIVORA_TEST(FileCacheTest)
#include "tst_files.moc"
