/*
 * Runs the import against a temporary directory holding two flat files and an SQLite store, with
 * two accounts that both list bob. The fixture is rebuilt around each test and each data row.
 * Because a dialog blocks its caller, a test first queues a button press through the modal driver,
 * then starts the import, either directly on a HistoryImport or through the store's init with the
 * runner. Results are checked in the stored rows, the import_start value and the flat-file copy.
 */
#include "testregistry.h"

#include "edbflatfile.h"
#include "edbsqlite.h"
#include "historyaccounts.h"
#include "historyimport.h"
#include "historytestutil.h"
#include "modaldriver.h"
#include "testenvironment.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

using namespace HistoryTest;

// The one-time import of the old flat files into the SQLite store, driven through its
// dialog.
class HistoryImportTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ModalDriver *modals = nullptr;
    QTemporaryDir *dir = nullptr;
    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;
    EDBSqLite *store = nullptr;

    // The path depends on the contact alone, not on an account, so bob's one file serves both
    // accounts.
    QString fileOf(const QString &jid) const { return EDBFlatFile::fileNameForJid(dir->path(), XMPP::Jid(jid)); }

    // Presses a button of the import dialog once it is up; the question text is kept.
    void pressWhenShown(const QString &button, QString *question = nullptr, const QString &screenshot = QString())
    {
        // Must be queued before the call that opens the dialog, since that call does not return
        // until the dialog is dealt with. The lambda keeps the question pointer, so the caller's
        // string has to outlive that call.
        modals->then<QDialog>([button, question, screenshot](QDialog *dialog) {
            // Read before the click, while the stacked widget still shows the page with the
            // question.
            if (question)
                *question = qobject_cast<QLabel *>(dialog->findChild<QStackedWidget *>()->currentWidget())->text();
            // The name is appended straight to the directory, so it has to begin with a slash.
            if (!screenshot.isEmpty())
                dialog->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + screenshot);
            // "close" is no button name: it stands for leaving through the window itself, which
            // rejects the dialog without a click.
            if (button == QLatin1String("close"))
                dialog->reject();
            else
                QTest::mouseClick(dialog->findChild<QPushButton *>(button), Qt::LeftButton);
        });
    }

    QStringList storedRows()
    {
        QStringList rows;
        for (const EDB::ContactEntry &entry : store->contactList(QString(), EDB::ContactType::RosterContact)) {
            const HistoryResult result = read(store, entry.accountId, entry.jid, QDateTime(), EDB::Forward, 0, 100);
            rows.append(entry.accountId + QLatin1Char('|') + entry.jid.full() + QLatin1Char(':')
                + bodies(result).join(QLatin1Char(',')));
        }
        // Sorting keeps the comparison independent of the order in which the store lists contacts.
        rows.sort();
        return rows;
    }

private slots:
    void init()
    {
        modals = new KivoraTest::ModalDriver;
        dir = new QTemporaryDir;
        environment = new TestEnvironment;
        contactList = new KivContactList(environment, environment);
        addAccount(contactList, QStringLiteral("home"), QStringLiteral("me@example.org"),
            { { QStringLiteral("bob@example.org"), QStringLiteral("Bob") } });
        addAccount(contactList, QStringLiteral("work"), QStringLiteral("me@work.example"),
            { { QStringLiteral("bob@example.org"), QStringLiteral("Bob at work") } });
        // The second line has "N" where the others have "N---", which makes it the one that fails
        // to parse. Two good events remain, "one" and "three".
        writeFile(fileOf(QStringLiteral("bob@example.org")),
            "|2024-05-01T10:00:00|1|from|N---|one\n"
            "|2024-05-01T10:01:00|1|from|N|broken\n"
            "|2024-05-01T10:02:00|1|to|N---|three\n");
        // Carol is in neither roster; her events are expected under home only.
        writeFile(fileOf(QStringLiteral("carol@example.org")),
            "|2024-05-01T11:00:00|1|from|N---|c1\n"
            "|2024-05-01T11:01:00|0|to|N---|c2\n");
        store = new EDBSqLite(HistoryAccounts::lookup(contactList), dir->path());
    }

    void cleanup()
    {
        // The store goes first: its lookup was built on the contact list, which belongs to the
        // environment, and its database lies in the directory that QTemporaryDir removes.
        delete store;
        delete environment;
        delete dir;
        delete modals;
    }

    void importsEveryFileIntoEveryListedAccount()
    {
        HistoryImport import(contactList, store);
        QVERIFY(import.importPending());
        QSignalSpy skipped(&import, &HistoryImport::lineSkipped);
        QString question;
        pressWhenShown(QStringLiteral("okButton"), &question, QStringLiteral("/history-import.png"));
        QCOMPARE(import.run(), int(HistoryImport::Finished));
        // Files are counted, not account and contact pairs: two files here, though three pairs get
        // filled.
        QCOMPARE(question, QStringLiteral("Found 2 files for import.\nContinue?"));
        QCOMPARE(storedRows(),
            (QStringList {
                "home|bob@example.org:one,three", "home|carol@example.org:c1,c2", "work|bob@example.org:one,three" }));
        // The line that does not parse is reported for each account that reads the file.
        QCOMPARE(skipped.count(), 2);
        // The signal's second argument is the line number counted from 1; the broken line is bob's
        // second.
        QCOMPARE(skipped.first().at(1).toInt(), 2);
        QVERIFY(store->storageValue(QStringLiteral("import_start")).isNull());
        QVERIFY(!store->flatFileCopy());
        const QDialog *dialog = import.dialog();
        // Five lines in all, fewer than a hundred, still give one step.
        QCOMPARE(dialog->findChild<QProgressBar *>()->maximum(), 1);
        QCOMPARE(dialog->windowTitle().endsWith(QStringLiteral("Import history")), true);
    }

    void initRunsTheImportOnceAndAttachesTheCopy()
    {
        pressWhenShown(QStringLiteral("okButton"));
        QVERIFY(store->init(HistoryImport::runner(contactList)));
        QVERIFY(store->flatFileCopy());
        QCOMPARE(storedRows().size(), 3);
        // The imported events were not written back into the flat files.
        QCOMPARE(
            store->flatFileCopy()->eventCount(QString(), XMPP::Jid(QStringLiteral("carol@example.org"))), quint64(2));
        // A second start finds nothing to do and asks nothing.
        delete store;
        // Opens the same database again. No press is queued, so a second question would block the
        // test.
        store = new EDBSqLite(HistoryAccounts::lookup(contactList), dir->path());
        QVERIFY(store->init(HistoryImport::runner(contactList)));
        QCOMPARE(storedRows().size(), 3);
    }

    void leavingTheDialogKeepsTheProgramAndTheDatabase_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        QTest::newRow("Exit") << "exitButton" << int(HistoryImport::Cancelled);
        QTest::newRow("closing the window") << "close" << int(HistoryImport::NoResult);
    }

    void leavingTheDialogKeepsTheProgramAndTheDatabase()
    {
        QFETCH(QString, button);
        QFETCH(int, result);
        const XMPP::Jid dave(QStringLiteral("dave@example.org"));
        // An event stored before the import shows that leaving the dialog discards nothing already
        // there.
        QVERIFY(append(store, QStringLiteral("home"), dave,
            received(dave.full(), QStringLiteral("kept"), QDateTime::currentDateTimeUtc())));
        {
            HistoryImport import(contactList, store);
            QVERIFY(import.importPending());
            pressWhenShown(button);
            QCOMPARE(import.run(), result);
        }
        QCOMPARE(bodies(read(store, QStringLiteral("home"), dave, QDateTime(), EDB::Forward, 0, 5)),
            QStringList { QStringLiteral("kept") });
        // The mark stays until an import finishes, which is why init asks again below and needs a
        // second press.
        QCOMPARE(store->storageValue(QStringLiteral("import_start")), QStringLiteral("yes"));
        // The store goes on, with its flat-file copy, and offers the import next time.
        QVERIFY(store->flatFileCopy());
        pressWhenShown(button);
        QVERIFY(store->init(HistoryImport::runner(contactList)));
        QCOMPARE(store->state(), int(EDBSqLite::Ready));
    }

    void cancellingMidwayLeavesNothingBehind()
    {
        HistoryImport import(contactList, store);
        QVERIFY(import.importPending());
        // Exit once the first event has been written: the broken second line is reported then.
        connect(&import, &HistoryImport::lineSkipped, this, [&import] {
            QTest::mouseClick(import.dialog()->findChild<QPushButton *>(QStringLiteral("exitButton")), Qt::LeftButton);
        });
        pressWhenShown(QStringLiteral("okButton"));
        QCOMPARE(import.run(), int(HistoryImport::Cancelled));
        // Bob's "one" had been written before the exit, so zero shows that it was taken back.
        QCOMPARE(store->eventCount(QString(), XMPP::Jid()), quint64(0));
        QCOMPARE(store->storageValue(QStringLiteral("import_start")), QStringLiteral("yes"));
    }

    void noFilesMeansNoQuestion()
    {
        QFile::remove(fileOf(QStringLiteral("bob@example.org")));
        QFile::remove(fileOf(QStringLiteral("carol@example.org")));
        // Any dialog would wait forever; none may show.
        QVERIFY(store->init(HistoryImport::runner(contactList)));
        QVERIFY(store->storageValue(QStringLiteral("import_start")).isNull());
        // Closes the database before another process reads it. The pointer is then cleared because
        // cleanup deletes it again, which does nothing on null.
        delete store;
        store = nullptr;
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"),
            { dir->path() + QStringLiteral("/history.db"), QStringLiteral("SELECT key || '=' || value FROM system;") });
        QVERIFY(sqlite.waitForFinished(10000));
        // A leftover mark would appear as a second line, import_start=yes.
        QCOMPARE(QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed(), QStringLiteral("version=0.1"));
    }

    void progressCountsHundreds()
    {
        QByteArray lines;
        // The events share one timestamp and differ only in their text, yet all 250 must be
        // stored.
        for (int i = 0; i < 250; ++i)
            lines += "|2024-05-01T10:00:00|1|from|N---|x" + QByteArray::number(i) + '\n';
        writeFile(fileOf(QStringLiteral("bob@example.org")), lines);
        QFile::remove(fileOf(QStringLiteral("carol@example.org")));
        HistoryImport import(contactList, store);
        QVERIFY(import.importPending());
        pressWhenShown(QStringLiteral("okButton"));
        QCOMPARE(import.run(), int(HistoryImport::Finished));
        // 250 lines round up to three hundreds. The file is counted once, although two accounts
        // read it; counting 500 lines would give five.
        QCOMPARE(import.dialog()->findChild<QProgressBar *>()->maximum(), 3);
        QCOMPARE(store->eventCount(QStringLiteral("work"), XMPP::Jid(QStringLiteral("bob@example.org"))), quint64(250));
    }
};

KIVORA_TEST(HistoryImportTest)
#include "tst_historyimport.moc"
