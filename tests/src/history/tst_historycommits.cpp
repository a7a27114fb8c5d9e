/*
 * Checks what an append's handle is told about its row: committed(true) once the row is on disk,
 * committed(false) when it will not get there. Each test builds its own store as a local in the
 * temporary directory from init(), so the store is gone before cleanup() removes that directory.
 * The handles are listened to before the append, so no report can be missed. The SQLite store is
 * taken through a timed commit, an early commit, a rollback and a failed open, and the flat file
 * store through a plain write.
 */
#include "testregistry.h"

#include "edbflatfile.h"
#include "edbsqlite.h"
#include "historyaccounts.h"
#include "historytestutil.h"
#include "testenvironment.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

using namespace HistoryTest;

namespace {

// The minute goes straight into QTime, so it has to stay within 0 to 59; a larger one would give
// an invalid time instead of running over into the next hour.
QDateTime commitStamp(int minute)
{
    return QDateTime(QDate(2024, 5, 1), QTime(10, minute), Qt::UTC);
}

} // namespace

// When an appended row counts as kept: the store tells each append's handle once its
// row is on disk, or that it never will be.
class HistoryCommitsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir *dir = nullptr;
    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;

    // The qualified name is needed: this member hides the helper of the same name, which the using
    // directive alone would not make reachable here.
    int committedRows() const { return HistoryTest::committedRows(dir->path() + QStringLiteral("/history.db")); }

private slots:
    void init()
    {
        dir = new QTemporaryDir;
        environment = new TestEnvironment;
        contactList = new KivContactList(environment, environment);
    }

    void cleanup()
    {
        // The contact list is not deleted on its own, as it was built on the environment. The
        // directory goes last, after what may still use files in it.
        delete environment;
        delete dir;
    }

    // Each row is reported once the database holds it for any other reader, in order;
    // the last one of a burst with the timer's commit.
    void rowsAreReportedWithTheirCommit()
    {
        EDBSqLite store(HistoryAccounts::lookup(contactList), dir->path());
        QCOMPARE(store.state(), int(EDBSqLite::Ready));
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        // The position in this list is the row's number and the value is the count of committed
        // rows seen at that moment. The handlers hold the list by reference but take i by value,
        // since the loop variable is gone when they run.
        QList<int> seenAtCommit;
        QList<EDBHandle *> handles;
        for (int i = 0; i < 4; ++i) {
            auto *handle = new EDBHandle(&store);
            connect(handle, &EDBHandle::committed, this, [&, i](bool ok) {
                QVERIFY(ok);
                // Row i may be reported only after i others, so a report out of order fails here.
                QCOMPARE(seenAtCommit.size(), i);
                seenAtCommit.append(committedRows());
            });
            handle->append(QStringLiteral("a"), bob, received(bob.full(), QString::number(i), commitStamp(i)),
                EDB::ContactType::RosterContact);
            handles.append(handle);
        }
        // This waits for the last request's answer, which is not its commit: row 3 is written by
        // then but not yet reported.
        QVERIFY(waitFor(handles.last()));
        // Three times 3, not 1, 2, 3: the first three rows shared one commit, and all of them were
        // readable before the first handle heard of it. The fourth row follows with a later
        // commit, when the count is 4.
        QCOMPARE(seenAtCommit, (QList<int> { 3, 3, 3 }));
        QTRY_COMPARE(seenAtCommit.size(), 4);
        QCOMPARE(seenAtCommit.last(), 4);
        qDeleteAll(handles);
    }

    // A row someone waits for goes to disk with the requests queued beside it, not a
    // while later.
    void rowsAWaiterAsksForAreCommittedWithTheirBurst()
    {
        EDBSqLite store(HistoryAccounts::lookup(contactList), dir->path());
        // Longer than any wait below: only the early commit can answer in time.
        store.setCommitDelay(60000);
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        EDBHandle first(&store);
        EDBHandle second(&store);
        QSignalSpy firstCommitted(&first, &EDBHandle::committed);
        QSignalSpy secondCommitted(&second, &EDBHandle::committed);
        first.append(QStringLiteral("a"), bob, received(bob.full(), QStringLiteral("one"), commitStamp(1)),
            EDB::ContactType::RosterContact);
        store.commitSoon();
        // No event loop runs between the two appends, so the second request is queued right behind
        // the first one and its early commit.
        second.append(QStringLiteral("a"), bob, received(bob.full(), QStringLiteral("two"), commitStamp(2)),
            EDB::ContactType::RosterContact);
        store.commitSoon();
        // Five seconds is far below the delay of 60000 ms, so a commit by the timer could not
        // pass. The first row must have been reported by the time the second one is.
        QVERIFY(secondCommitted.wait(5000));
        QCOMPARE(firstCommitted.count(), 1);
        QCOMPARE(firstCommitted.at(0).at(0).toBool(), true);
        QCOMPARE(secondCommitted.at(0).at(0).toBool(), true);
        QCOMPARE(committedRows(), 2);
    }

    void rowsThatNeverReachTheDiskAreReportedSo()
    {
        EDBSqLite store(HistoryAccounts::lookup(contactList), dir->path());
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        // Held commits end in a rollback, as an import that was cancelled.
        store.setHoldCommits(true);
        EDBHandle handle(&store);
        QSignalSpy committed(&handle, &EDBHandle::committed);
        handle.append(QStringLiteral("a"), bob, received(bob.full(), QStringLiteral("gone"), commitStamp(1)),
            EDB::ContactType::RosterContact);
        QVERIFY(waitFor(&handle));
        // A successful write says only that the row went into the open transaction; the handle has
        // heard nothing of a commit yet.
        QVERIFY(handle.writeSuccess());
        QCOMPARE(committed.count(), 0);
        QVERIFY(store.rollback());
        // There is no wait after rollback(), so the report has to be made before that call
        // returns.
        QCOMPARE(committed.count(), 1);
        QCOMPARE(committed.at(0).at(0).toBool(), false);
        QCOMPARE(committedRows(), 0);
    }

    void aStoreThatDidNotOpenKeepsNothing()
    {
        // A plain file stands where the store expects a directory, so no database can be created
        // beneath it.
        const QString blocker = dir->path() + QStringLiteral("/blocker");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // This has to come before the constructor, which prints the warning. It also makes the
        // warning a requirement: the test fails if the message does not appear.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^EDBSqLite::EDBSqLite\\(\\): Can't open")));
        EDBSqLite store(HistoryAccounts::lookup(contactList), blocker);
        QCOMPARE(store.state(), int(EDBSqLite::Closed));
        EDBHandle handle(&store);
        QSignalSpy committed(&handle, &EDBHandle::committed);
        handle.append(QStringLiteral("a"), XMPP::Jid(QStringLiteral("bob@example.org")),
            received(QStringLiteral("bob@example.org"), QStringLiteral("lost"), commitStamp(1)),
            EDB::ContactType::RosterContact);
        // The append is still answered, with false, so a caller waiting on the handle is not left
        // hanging.
        QVERIFY(committed.wait(5000));
        QCOMPARE(committed.at(0).at(0).toBool(), false);
    }

    // The flat file is flushed with every line: written is kept.
    void flatFileLinesAreKeptOnceWritten()
    {
        EDBFlatFile store(HistoryAccounts::lookup(contactList), dir->path());
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        EDBHandle handle(&store);
        QSignalSpy committed(&handle, &EDBHandle::committed);
        handle.append(QStringLiteral("a"), bob, received(bob.full(), QStringLiteral("line"), commitStamp(1)),
            EDB::ContactType::RosterContact);
        QVERIFY(committed.wait(5000));
        QCOMPARE(committed.at(0).at(0).toBool(), true);
        // The file is read while the store is still open, so a line left in the store's own buffer
        // would not be found.
        QFile copy(EDBFlatFile::fileNameForJid(dir->path(), bob));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QVERIFY(copy.readAll().contains("|line"));
    }
};

// The class is declared in a .cpp file, so its moc output is included below, after the full
// definition it needs.
KIVORA_TEST(HistoryCommitsTest)
#include "tst_historycommits.moc"
