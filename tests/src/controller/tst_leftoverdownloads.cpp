/*
 * Starts the program, plants aged files in a save folder and in the partial folder of the shares,
 * then starts it again and checks what the LeftoverParts sweep took, kept and told the user. The
 * save folder reaches the later starts through the last-used-save-path option, set while the first
 * controller lives. A third start shows that an empty sweep puts up no notice. A controller is
 * gone before the next one starts, so the starts cannot mix.
 */
#include "testregistry.h"

#include "filesharingmanager.h"
#include "kivcon.h"
#include "kivoptions.h"
#include "leftoverparts.h"
#include "mainwin.h"
#include "programstart.h"
#include "receivingfile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QMessageBox>

#include <memory>

namespace {

// The files the sweep has to take carry these permissions, and so do the ones that must stay for
// their age, name or place.
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions readableByAll = ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// A file as a download leaves it, last written that many hours ago.
bool writeFile(const QString &path, QFileDevice::Permissions permissions, int hoursAgo)
{
    // The steps run left to right and stop at the first that fails. The time is set while the file
    // is still open, as setFileTime needs; 49 hours ago means 176400 seconds back.
    QFile file(path);
    // Written out first: what the close would write would make the file new again.
    return file.open(QIODevice::WriteOnly) && file.write("the first bytes of a file") > 0 && file.flush()
        && file.setPermissions(permissions)
        && file.setFileTime(QDateTime::currentDateTime().addSecs(-3600 * hoursAgo), QFileDevice::FileModificationTime);
}

// The digit 64 times over, so 'a' to 'd' give four different names of equal length.
QString hexName(char digit)
{
    return QString(64, QLatin1Char(digit));
}

} // namespace

// What downloads left behind when the program was killed: the next start removes what is
// more than a day old in the folders the program saves into, and only what the program
// itself writes, and says so once.
class LeftoverDownloadsTest : public QObject {
    Q_OBJECT

    // The program started again on the profile of the last start; its sweep's answer.
    static std::unique_ptr<KivCon> startAgain(QStringList *removed)
    {
        auto controller = std::make_unique<KivCon>();
        if (!controller->init())
            return nullptr;
        auto *sweep = controller->findChild<LeftoverParts *>();
        if (!sweep)
            return nullptr;
        // The spy is attached after init(), so the sweep has to answer later, from the event loop.
        // An answer given inside init() would be missed, and the wait would end after 20 seconds
        // with null. On a null return the list keeps its old content.
        QSignalSpy swept(sweep, &LeftoverParts::swept);
        if (!swept.wait(20000))
            return nullptr;
        *removed = swept.first().first().toStringList();
        return controller;
    }

    static QMessageBox *notice(KivCon *controller)
    {
        // Null when no such box hangs under the main window, which is what the third start
        // expects.
        return controller->mainWin()->findChild<QMessageBox *>(QStringLiteral("leftoverDownloadsRemoved"));
    }

private slots:
    // Runs after a failed check too, when the controllers, locals of the test function, are
    // already destroyed.
    void cleanup() { KivOptions::reset(); }

    void oldPartialFilesGoAtTheNextStart()
    {
        QTemporaryDir saves;
        QTemporaryDir elsewhere;
        QVERIFY(saves.isValid() && elsewhere.isValid());
        {
            // The inner block ends the first controller before a file is planted, so its own sweep
            // cannot take what the second start is to find.
            std::unique_ptr<KivCon> first(KivoraTest::startProgram(QStringLiteral("leftovers")));
            QVERIFY(first);
            KivOptions::instance()->setOption(QStringLiteral("options.ui.last-used-save-path"), saves.path());
        }
        // The kill left these, and other programs theirs.
        const QDir folder(saves.path());
        // Cleaned because the lists are later compared as path strings, where a doubled slash
        // would count as a difference.
        const QDir shares(QDir::cleanPath(FileSharingManager::sharesDirectory() + QStringLiteral("/partial")));
        QVERIFY(QDir().mkpath(shares.path()));
        // Two names in the save folder and two in the shares, at 49 hours well over a day: the 4
        // and the "2 shared files" of the notice come from here.
        const QStringList gone { folder.filePath(QStringLiteral("kivora-old.bin.part")),
            folder.filePath(QStringLiteral("kivora-old.tar.gz.2.part")), shares.filePath(hexName('a')),
            shares.filePath(hexName('b') + QStringLiteral(".3")) };
        for (const QString &path : gone)
            QVERIFY(writeFile(path, ownerOnly, 49));
        // Named like the ones that go, but 23 hours old, an hour short of the limit.
        const QStringList fresh { folder.filePath(QStringLiteral("kivora-fresh.bin.part")),
            shares.filePath(hexName('c')) };
        for (const QString &path : fresh)
            QVERIFY(writeFile(path, ownerOnly, 23));
        const QString others = folder.filePath(QStringLiteral("another-program.bin.part"));
        QVERIFY(writeFile(others, readableByAll, 49));
        // Old enough and with the same permissions as the files that go, so name or place alone
        // has to keep them: a bare suffix, a 64-digit name with the wrong ending, a folder the
        // program was not told of.
        const QStringList notOurs { folder.filePath(QStringLiteral("notes.txt")),
            folder.filePath(QStringLiteral(".part")), shares.filePath(QStringLiteral("notes")),
            shares.filePath(hexName('d') + QStringLiteral(".part")),
            elsewhere.filePath(QStringLiteral("target.bin.part")) };
        for (const QString &path : notOurs)
            QVERIFY(writeFile(path, ownerOnly, 49));
        // The order counts: the last entry becomes the target of the link below, and the first, a
        // fresh file, is looked at again after the third start.
        const QStringList kept = fresh + QStringList { others } + notOurs;
        // A link is not followed, and what a transfer of this process writes stays too.
        QVERIFY(QFile::link(kept.last(), folder.filePath(QStringLiteral("kivora-link.bin.part"))));
        ReceivingFile busy(folder.filePath(QStringLiteral("kivora-busy.bin")), true);
        QVERIFY(busy.openToResume(0));
        QVERIFY(busy.write("resumed later") > 0 && busy.flush());
        // Three days back, so by age it would be a leftover. The flush comes first, or a later
        // write would renew the time.
        QVERIFY(busy.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));

        QStringList removed;
        std::unique_ptr<KivCon> second = startAgain(&removed);
        QVERIFY(second);
        // Both lists are sorted, so the order in which the sweep visits folders does not matter.
        removed.sort();
        QStringList expected = gone;
        expected.sort();
        QCOMPARE(removed, expected);
        for (const QString &path : gone)
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        for (const QString &path : kept)
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        // exists() follows a link and would answer for its target; this shows that the link itself
        // is still there.
        QVERIFY(QFileInfo(folder.filePath(QStringLiteral("kivora-link.bin.part"))).isSymLink());
        QVERIFY(QFileInfo::exists(busy.fileName()));

        QMessageBox *box = nullptr;
        // The notice may come after the swept signal, so it is polled for; the assignment keeps
        // the box for the checks below.
        QTRY_VERIFY((box = notice(second.get())) && box->isVisible());
        QVERIFY(!box->isModal());
        // Beginning and end are checked apart, which leaves the words between them open.
        QVERIFY2(box->text().startsWith(QStringLiteral("Removed 4 unfinished downloads left more than a day ago: ")),
            qPrintable(box->text()));
        QVERIFY2(
            box->text().endsWith(QStringLiteral(": kivora-old.bin.part, kivora-old.tar.gz.2.part, 2 shared files")),
            qPrintable(box->text()));
        for (const QString &path : gone)
            QVERIFY2(box->detailedText().contains(QDir::toNativeSeparators(path)), qPrintable(box->detailedText()));
        box->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/leftover-downloads.png"));
        busy.discard();
        second.reset();

        // Nothing old is left: nothing to say.
        std::unique_ptr<KivCon> third = startAgain(&removed);
        QVERIFY(third);
        // startAgain overwrites the list on success, so the four paths of the second start cannot
        // linger here.
        QCOMPARE(removed, QStringList());
        QVERIFY(!notice(third.get()));
        QVERIFY(QFileInfo::exists(kept.first()));
    }
};

KIVORA_TEST(LeftoverDownloadsTest)
#include "tst_leftoverdownloads.moc"
