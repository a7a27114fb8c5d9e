/*
 * Checks how the system is described, how Plasma sessions are recognised, and how tune controllers
 * and their manager find, filter and report tunes. In the table-driven cases a slot ending in
 * _data fills the rows, and the slot of the same name without that ending runs once for each row.
 * The parsers for the Windows players are static functions fed with made-up window titles and
 * memory blocks, so they are tested without a player running. The tune file is also followed live,
 * with a real file, signals and the event loop.
 */
#include "testregistry.h"

#include "filetunecontroller.h"
#include "playertunecontrollers.h"
#include "systeminfo.h"
#include "tunecontroller.h"
#include "tunecontrollermanager.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPluginLoader>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

Tune makeTune(const QString &title, const QString &url = QString())
{
    Tune tune;
    tune.title = title;
    tune.url = url;
    return tune;
}

// A controller whose tune the test sets.
class ScriptedController : public PollingTuneController {
    Q_OBJECT

public:
    // Hands out whatever the test last put into the field, so a change in the player is one
    // assignment followed by check().
    Tune currentTune() const override { return tune; }
    Tune tune;
};

// Truncation matters when a shorter text replaces a longer one: "Third\n" written over
// "Other\nBand\n" would otherwise leave "Band" as a second line. The file closes on return, which
// flushes the bytes before the caller waits for a signal.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace

class SystemInfoTest : public QObject {
    Q_OBJECT

private slots:
    void describesTheSystemInWords_data()
    {
        QTest::addColumn<QByteArray>("osRelease");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("os");
        // The wording is built from NAME and VERSION_ID, not copied from PRETTY_NAME, so
        // "(bookworm)" does not appear in it.
        QTest::newRow("debian") << QByteArray("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian "
                                              "GNU/Linux\"\nVERSION_ID=\"12\"\n")
                                << QStringLiteral("Debian GNU/Linux") << QStringLiteral("12")
                                << QStringLiteral("Debian GNU/Linux 12");
        // Without VERSION_ID the version is empty, and the description is the bare name with no
        // blank after it.
        QTest::newRow("rolling") << QByteArray("NAME=Arch\nID=arch\n") << QStringLiteral("Arch") << QString()
                                 << QStringLiteral("Arch");
        QTest::newRow("nothing") << QByteArray() << QStringLiteral("Linux") << QString() << QStringLiteral("Linux");
    }

    void describesTheSystemInWords()
    {
        QFETCH(QByteArray, osRelease);
        QFETCH(QString, name);
        QFETCH(QString, version);
        QFETCH(QString, os);
        SystemInfo *info = SystemInfo::instance();
        // Asked before describe(), so this answer does not come from the row's own text.
        QVERIFY(!info->os().isEmpty());
        info->describe(osRelease);
        QCOMPARE(info->osName(), name);
        QCOMPARE(info->osVersion(), version);
        QCOMPARE(info->os(), os);
    }

    void recognisesPlasmaSessions_data()
    {
        QTest::addColumn<QByteArray>("sessionDesktop");
        QTest::addColumn<QByteArray>("desktopSession");
        QTest::addColumn<bool>("plasma");
        QTest::newRow("KDE") << QByteArray("KDE") << QByteArray() << true;
        // XDG_SESSION_DESKTOP is compared with its case: "KDE" counts, "kde" does not.
        QTest::newRow("kde in lower case") << QByteArray("kde") << QByteArray() << false;
        // DESKTOP_SESSION may hold a path or a plain session name; this row and the next find
        // "plasma" inside either form.
        QTest::newRow("session path") << QByteArray() << QByteArray("/usr/share/xsessions/plasma") << true;
        QTest::newRow("wayland") << QByteArray() << QByteArray("plasmawayland") << true;
        QTest::newRow("gnome") << QByteArray("gnome") << QByteArray("gnome") << false;
        QTest::newRow("unset") << QByteArray() << QByteArray() << false;
    }

    void recognisesPlasmaSessions()
    {
        QFETCH(QByteArray, sessionDesktop);
        QFETCH(QByteArray, desktopSession);
        QFETCH(bool, plasma);
        const QByteArray savedSessionDesktop = qgetenv("XDG_SESSION_DESKTOP");
        const QByteArray savedDesktopSession = qgetenv("DESKTOP_SESSION");
        // An empty value removes the variable instead of setting it to nothing, so the "unset" row
        // sees it missing. The same rule serves the restoring calls: a variable that was missing
        // before the test is missing again afterwards.
        auto set = [](const char *name, const QByteArray &value) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        set("XDG_SESSION_DESKTOP", sessionDesktop);
        set("DESKTOP_SESSION", desktopSession);
        // The result is kept and compared only after both variables are restored. QCOMPARE returns
        // from the slot when it fails, so comparing here would leave the row's environment to the
        // tests that follow.
        const bool result = isPlasmaSession();
        set("XDG_SESSION_DESKTOP", savedSessionDesktop);
        set("DESKTOP_SESSION", savedDesktopSession);
        QCOMPARE(result, plasma);
    }
};

class TuneControllerTest : public QObject {
    Q_OBJECT

private slots:
    void builtInControllersAreListedByName()
    {
        TuneControllerManager manager;
#ifdef Q_OS_WIN
        QCOMPARE(manager.controllerNames(),
            (QStringList { QStringLiteral("AIMP3"), QStringLiteral("Kiv File"), QStringLiteral("WinAmp") }));
#else
        // The Windows players' controllers are offered on Windows only.
        QCOMPARE(manager.controllerNames(), QStringList { QStringLiteral("Kiv File") });
#endif
        // Null is what QPluginLoader::instance() gives for a library it cannot load, and a plain
        // QObject has no controller interface. Both must be turned down, not used.
        QVERIFY(!manager.loadPlugin(nullptr));
        QObject plain;
        QVERIFY(!manager.loadPlugin(&plain));
    }

    void filtersDropTunes_data()
    {
        QTest::addColumn<QStringList>("urlFilter");
        QTest::addColumn<QString>("titleFilter");
        QTest::addColumn<Tune>("tune");
        QTest::addColumn<bool>("passes");
        const QString advert = QStringLiteral("Advert.*");
        // The pattern has to cover the whole title: "Advert.*" takes in all of "Advertisement",
        // while "My Advert" begins with something else and passes.
        QTest::newRow("whole title matches")
            << QStringList() << advert << makeTune(QStringLiteral("Advertisement")) << false;
        QTest::newRow("title only contains it")
            << QStringList() << advert << makeTune(QStringLiteral("My Advert")) << true;
        // A pattern that does not compile drops nothing, not even a title equal to its text.
        QTest::newRow("invalid pattern") << QStringList() << QStringLiteral("(") << makeTune(QStringLiteral("("))
                                         << true;
        const QStringList lower { QStringLiteral("mp3"), QStringLiteral("ogg") };
        // The tune's extension is lower-cased before it is looked up, so "a.MP3" is found as
        // "mp3". The filter's entries are taken as they stand, which is why the next row's "MP3"
        // matches nothing.
        QTest::newRow("extension lower-cased")
            << lower << QString() << makeTune(QStringLiteral("Song"), QStringLiteral("/music/a.MP3")) << false;
        QTest::newRow("upper-case entry") << QStringList { QStringLiteral("MP3") } << QString()
                                          << makeTune(QStringLiteral("Song"), QStringLiteral("/music/a.MP3")) << true;
        // An address without a dot has no extension, even when the whole of it reads like one.
        QTest::newRow("no extension") << lower << QString() << makeTune(QStringLiteral("Song"), QStringLiteral("mp3"))
                                      << true;
    }

    void filtersDropTunes()
    {
        QFETCH(QStringList, urlFilter);
        QFETCH(QString, titleFilter);
        QFETCH(Tune, tune);
        QFETCH(bool, passes);
        TuneControllerManager manager;
        manager.setTuneFilters(urlFilter, titleFilter);
        QCOMPARE(manager.checkTune(tune), passes);
    }

    void updatingControllersStartsAndStopsKinds()
    {
        TuneControllerManager manager;
        QSignalSpy stopped(&manager, &TuneControllerManager::stopped);
        // The list names the kinds that are to be off, so an empty one starts them all. Asking for
        // the same state twice stops nothing.
        manager.updateControllers({});
        manager.updateControllers({});
        QCOMPARE(stopped.count(), 0);
        manager.updateControllers({ QStringLiteral("Kiv File") });
        QCOMPARE(stopped.count(), 1);
        // Now every kind is named. The one already off does not report again, so the total equals
        // the number of kinds: one where only the file controller exists, three on Windows.
        manager.updateControllers(manager.controllerNames());
        QCOMPARE(stopped.count(), manager.controllerNames().size());
        QVERIFY(manager.currentTune().isNull());
    }

    void pollingReportsOnlyChanges()
    {
        ScriptedController controller;
        QSignalSpy playing(&controller, &TuneController::playing);
        QSignalSpy stopped(&controller, &TuneController::stopped);
        // A null tune at the first check is no change from the start, so neither signal is sent.
        controller.check();
        QCOMPARE(playing.count() + stopped.count(), 0);
        controller.tune = makeTune(QStringLiteral("Song"));
        controller.check();
        // The second check finds the same tune and must stay silent; the count of one below covers
        // both checks.
        controller.check();
        QCOMPARE(playing.count(), 1);
        controller.tune = Tune();
        controller.check();
        QCOMPARE(stopped.count(), 1);
    }

    void tuneFileIsRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Tune>("expected");
        Tune full;
        full.title = QStringLiteral("Song");
        full.artist = QStringLiteral("Band");
        full.album = QStringLiteral("Record");
        full.track = QStringLiteral("3");
        full.time = 215;
        // One field to a line: title, artist, album, track, then the length in seconds.
        QTest::newRow("five lines") << QByteArray("Song\nBand\nRecord\n3\n215\n") << full;
        // A length that cannot be read becomes 0 and spoils none of the other fields.
        Tune noTime = full;
        noTime.time = 0;
        QTest::newRow("length not a number") << QByteArray("Song\nBand\nRecord\n3\nlong\n") << noTime;
        // The mark's three bytes must not end up in the title, and the last line needs no newline.
        // In the literal the escape stops before "S" because that is no hex digit; a title
        // beginning with A to F would be swallowed by it.
        QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbfSong\nBand\nRecord\n3\n215") << full;
        Tune titleOnly;
        titleOnly.title = QStringLiteral("Só");
        // The bytes are read as UTF-8, where c3 b3 is one letter, and the lines that are not there
        // leave their fields unset.
        QTest::newRow("one line") << QByteArray("S\xc3\xb3") << titleOnly;
        QTest::newRow("empty") << QByteArray() << Tune();
    }

    void tuneFileIsRead()
    {
        QFETCH(QByteArray, content);
        QFETCH(Tune, expected);
        QCOMPARE(FileTuneController::parseTune(content), expected);
    }

    void tuneFileIsFollowedThroughDeletionAndRecreation()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("tune"));
        // The file does not exist yet when the controller starts, so its first appearance has to
        // be noticed too.
        FileTuneController controller(path);
        controller.setPollInterval(50);
        QSignalSpy playing(&controller, &TuneController::playing);
        QSignalSpy stopped(&controller, &TuneController::stopped);

        QVERIFY(writeFile(path, "Song\nBand\nRecord\n3\n215\n"));
        QVERIFY(playing.wait(5000));
        const Tune tune = playing.last().first().value<Tune>();
        QCOMPARE(tune.title, QStringLiteral("Song"));
        QCOMPARE(tune.time, 215u);

        QVERIFY(QFile::remove(path));
        QVERIFY(stopped.wait(5000));
        // Once the file is gone the controller goes over to polling. Waiting for that before the
        // file is written again makes sure the new file is found from the polling state.
        QTRY_VERIFY_WITH_TIMEOUT(controller.isPolling(), 5000);

        QVERIFY(writeFile(path, "Other\nBand\n"));
        // The count is compared repeatedly instead of waiting for one more signal, so a report
        // that has already arrived counts as well.
        QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 2, 5000);
        QCOMPARE(playing.last().first().value<Tune>().title, QStringLiteral("Other"));

        // This time the file is rewritten without being deleted first, so the change must be
        // noticed while the file stays in place.
        QVERIFY(writeFile(path, "Third\n"));
        QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 3, 5000);
        QCOMPARE(controller.currentTune().title, QStringLiteral("Third"));
    }

    void winAmpTitlesAreCleaned_data()
    {
        QTest::addColumn<QString>("windowTitle");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("title");
        // The leading number with its dot and the trailing player name are cut off; the dash
        // between band and song stays.
        QTest::newRow("numbered") << QStringLiteral("12. Band - Song - Winamp") << true
                                  << QStringLiteral("Band - Song");
        // Only digits before the dot make a track number, so "1a." belongs to the title. With
        // nothing before the dot, as in the next row, the dot is still dropped.
        QTest::newRow("not all digits") << QStringLiteral("1a. Song") << true << QStringLiteral("1a. Song");
        QTest::newRow("dot first") << QStringLiteral(". Song") << true << QStringLiteral("Song");
        QTest::newRow("blanks") << QStringLiteral("  Song   - Winamp ") << true << QStringLiteral("Song");
        // An empty title is a valid answer and differs from no answer: the rows with stars at
        // either end give no value at all.
        QTest::newRow("empty") << QString() << true << QString();
        QTest::newRow("scrolling") << QStringLiteral("*** Song - Winamp") << false << QString();
        QTest::newRow("trailing star") << QStringLiteral("Song - Winamp ***") << false << QString();
    }

    void winAmpTitlesAreCleaned()
    {
        QFETCH(QString, windowTitle);
        QFETCH(bool, readable);
        QFETCH(QString, title);
        const std::optional<QString> cleaned = WinAmpTuneController::cleanTitle(windowTitle);
        QCOMPARE(cleaned.has_value(), readable);
        // Only a value may be dereferenced. The comparison above has already left the slot if one
        // was expected and is missing.
        if (readable)
            QCOMPARE(*cleaned, title);
    }

    void aimpBlocksAreParsed_data()
    {
        QTest::addColumn<QStringList>("strings");
        QTest::addColumn<int>("track");
        QTest::addColumn<int>("length");
        QTest::addColumn<Tune>("expected");
        const QString file = QStringLiteral("C:/Music/Band - Song.mp3");
        Tune derived;
        derived.title = QStringLiteral("Band - Song");
        derived.url = QStringLiteral("C:\\Music\\Band - Song.mp3");
        derived.track = QStringLiteral("4");
        derived.time = 180;
        // The six strings are album, artist, one not used, file, another not used, and title. With
        // no title, the file's name without folder and extension serves, and the address takes
        // backslashes.
        QTest::newRow("title from file name")
            << QStringList { QString(), QString(), QString(), file, QString(), QString() } << 4 << 180 << derived;
        Tune plain;
        plain.title = QStringLiteral("Song.mp3");
        plain.url = QStringLiteral("Song.mp3");
        // With no folder in the path the name is kept whole, extension included. Track 0 leaves
        // the track empty.
        QTest::newRow("bare file name") << QStringList { QString(), QString(), QString(), QStringLiteral("Song.mp3"),
            QString(), QString() } << 0 << 0
                                        << plain;
        Tune full;
        full.title = QStringLiteral("Title");
        full.artist = QStringLiteral("Artist");
        full.album = QStringLiteral("Album");
        full.url = QStringLiteral("/m/x.ogg");
        // When the title is given, the path keeps its forward slashes.
        QTest::newRow("all fields") << QStringList { QStringLiteral("Album"), QStringLiteral("Artist"),
            QStringLiteral("unused"), QStringLiteral("/m/x.ogg"), QStringLiteral("unused"), QStringLiteral("Title") }
                                    << 0 << 0 << full;
        // The file decides whether there is a tune: without one, the title, track and length are
        // ignored.
        QTest::newRow("no file") << QStringList { QString(), QString(), QString(), QString(), QString(),
            QStringLiteral("Title") }
                                 << 1 << 1 << Tune();
    }

    void aimpBlocksAreParsed()
    {
        QFETCH(QStringList, strings);
        QFETCH(int, track);
        QFETCH(int, length);
        QFETCH(Tune, expected);
        // Builds the block by hand, little-endian throughout: length at 16, track at 36, six
        // string lengths from 40, and the texts from 88 one after another without terminators. The
        // lengths count UTF-16 units, not bytes: "Album" is stored as 5 but fills 88 to 97, so
        // "Artist" starts at 98.
        QByteArray block(AimpTuneController::InfoBlockSize, '\0');
        auto *data = reinterpret_cast<uchar *>(block.data());
        qToLittleEndian<qint32>(length, data + 16);
        qToLittleEndian<qint32>(track, data + 36);
        int offset = 88;
        for (int i = 0; i < strings.size(); ++i) {
            qToLittleEndian<qint32>(qint32(strings.at(i).size()), data + 40 + 4 * i);
            for (QChar c : strings.at(i)) {
                qToLittleEndian<quint16>(c.unicode(), data + offset);
                offset += 2;
            }
        }
        QCOMPARE(AimpTuneController::parseInfoBlock(block), expected);
    }

    void aimpLengthsMustFitTheBlock_data()
    {
        QTest::addColumn<int>("lengthIndex");
        QTest::addColumn<qint32>("units");
        // The three strings before it have one unit each, so this one starts at 88 + 6 = 94 and
        // would end at 94 + 1962 = 2056.
        QTest::newRow("past the end") << 3 << qint32(981);
        QTest::newRow("negative") << 0 << qint32(-5);
        // Doubling this count to get bytes does not fit in 32 signed bits, so a check made after
        // such a multiplication could be passed by mistake.
        QTest::newRow("huge") << 5 << qint32(0x7fffffff);
    }

    void aimpLengthsMustFitTheBlock()
    {
        QFETCH(int, lengthIndex);
        QFETCH(qint32, units);
        // Filled with letters and not zeros, so a parser that accepted the block would have text
        // to report and the tune would not be null.
        QByteArray block(AimpTuneController::InfoBlockSize, 'a');
        auto *data = reinterpret_cast<uchar *>(block.data());
        for (int i = 0; i < 6; ++i)
            qToLittleEndian<qint32>(i == lengthIndex ? units : 1, data + 40 + 4 * i);
        QVERIFY(AimpTuneController::parseInfoBlock(block).isNull());
        // Sixty bytes end just before the sixth length, so the block's size has to be checked
        // before the lengths are read.
        QVERIFY(AimpTuneController::parseInfoBlock(block.left(60)).isNull());
    }
};

// Both classes use Q_OBJECT inside a .cpp file, so the .moc file has to be included here, after
// their definitions.
KIVORA_TEST(SystemInfoTest)
KIVORA_TEST(TuneControllerTest)
#include "tst_desktopinfo.moc"
