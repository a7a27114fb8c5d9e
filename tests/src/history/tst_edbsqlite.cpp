/*
 * Drives the SQLite history store through its own calls and through request handles, then checks
 * the outcome both by reading it back and by running the sqlite3 program on the database file.
 * Each test starts with an empty temporary folder and opens the store itself; the fixture's
 * folder, environment, contact list and store pointer are shared by the test bodies and their
 * helpers. The outside program sees committed data only, so appended rows have to be committed
 * before they can be checked that way, while reads through the store need no commit. Deleting the
 * store and opening it again on the same folder shows what really reached the disk.
 */
#include "testregistry.h"

#include "edbflatfile.h"
#include "edbsqlite.h"
#include "historyaccounts.h"
#include "historytestutil.h"
#include "kivevent.h"
#include "testenvironment.h"
#include "url.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

#include <algorithm>

using namespace HistoryTest;

namespace {

// Counts minutes from 10:00 UTC on one fixed day, so utcStamp(2) is 10:02:00. The minute must stay
// within 0 to 59, because QTime is invalid beyond that; tests that need a longer run of stamps add
// seconds with addSecs().
QDateTime utcStamp(int minute, int second = 0)
{
    return QDateTime(QDate(2024, 5, 1), QTime(10, minute, second), Qt::UTC);
}

// Runs the sqlite3 program on the file; one output line per row, columns joined by "|".
QStringList sqlite3(const QString &file, const QString &sql)
{
    // A separate process has a connection of its own, so it shows what is committed and nothing of
    // a transaction still open in the store.
    QProcess process;
    // The arguments go to the program as a list without a shell, so the quotes, backticks and
    // pipes in the SQL arrive unchanged.
    process.start(QStringLiteral("sqlite3"), { file, sql });
    // A program that cannot be started, runs for more than ten seconds or exits with an error
    // gives a single explanatory line. That differs from every expected list, the empty one
    // included, so the comparison in the test fails and shows the reason.
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return { QStringLiteral("sqlite3 failed: ") + QString::fromUtf8(process.readAllStandardError()) };
    // Skipping empty parts drops the piece after the last line break, so a statement without
    // output gives an empty list. Tests that change the file this way compare with an empty
    // QStringList to see that the statement succeeded.
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// The SQLite store: its schema, what it writes for each event, its pages, searches,
// erasures and transactions.
class EDBSqLiteTest : public QObject {
    Q_OBJECT

private:
    // Created anew for each test and deleted last in cleanup(), because the store keeps its
    // database file in it.
    QTemporaryDir *dir = nullptr;
    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;
    // Null until a test opens the store. A test that closes it early must set this back to null,
    // since cleanup() deletes whatever is here.
    EDBSqLite *store = nullptr;

    QString dbFile() const { return dir->path() + QStringLiteral("/history.db"); }

    // Overwrites the pointer without deleting what it held, so a test that reopens the store
    // deletes the old one first. The expected state is Ready and not InTransaction: opening leaves
    // no transaction behind.
    void openStore()
    {
        store = new EDBSqLite(HistoryAccounts::lookup(contactList), dir->path());
        QCOMPARE(store->state(), int(EDBSqLite::Ready));
    }

    // The qualified name is needed to reach the shared helper, because an unqualified call would
    // find this method itself.
    int committedRows() { return HistoryTest::committedRows(dbFile()); }

private slots:
    // Qt Test runs this before each test function and again before each row of a data-driven one,
    // so no row sees the history written by another.
    void init()
    {
        dir = new QTemporaryDir;
        environment = new TestEnvironment;
        contactList = new KivContactList(environment, environment);
        // Statements left behind would make the connection's removal warn.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("still in use")));
    }

    void cleanup()
    {
        // The store goes before the environment and the folder, so that its connection and file
        // are released while both still exist.
        delete store;
        // The test object lives on from one test to the next. A test that opens no store, such as
        // the one for record stamps, would otherwise have its cleanup() delete the old pointer a
        // second time.
        store = nullptr;
        delete environment;
        delete dir;
    }

    void createsTheSchemaOfANewFile()
    {
        openStore();
        QCOMPARE(store->featureFlags(), 15);
        // SQLite keeps the text of each CREATE statement, so the comparison covers column order,
        // types and quoting alike. Ordering by rowid lists the objects as they were created, the
        // four tables before the four indexes. Other objects of the file stay out through the list
        // of names.
        const QStringList tables = sqlite3(dbFile(),
            QStringLiteral(
                "SELECT sql FROM sqlite_master WHERE name IN "
                "('system','accounts','contacts','events','key','jid','contact_id','date') ORDER BY rowid;"));
        const QStringList expected {
            "CREATE TABLE `system` (`key` TEXT, `value` TEXT)",
            "CREATE TABLE `accounts` (`id` TEXT, `lifetime` INTEGER)",
            "CREATE TABLE `contacts` (`id` INTEGER NOT NULL PRIMARY KEY ASC, `acc_id` TEXT, `type` INTEGER, `jid` "
            "TEXT, `lifetime` INTEGER)",
            "CREATE TABLE `events` (`id` INTEGER NOT NULL PRIMARY KEY ASC, `contact_id` INTEGER NOT NULL REFERENCES "
            "`contacts`(`id`) ON DELETE CASCADE, `resource` TEXT, `date` TEXT, `type` INTEGER, `direction` INTEGER, "
            "`subject` TEXT, `m_text` TEXT, `lang` TEXT, `extra_data` TEXT)",
            "CREATE INDEX `key` ON `system` (`key`)",
            "CREATE INDEX `jid` ON `contacts` (`jid`)",
            "CREATE INDEX `contact_id` ON `events` (`contact_id`)",
            "CREATE INDEX `date` ON `events` (`date`)",
        };
        QCOMPARE(tables, expected);
        QCOMPARE(sqlite3(dbFile(), QStringLiteral("SELECT key, value FROM system ORDER BY key;")),
            (QStringList { "import_start|yes", "version|0.1" }));

        // The foreign key setting belongs to a connection and not to the file, so it is asked over
        // the store's own connection; the sqlite3 program would report its own. Without it SQLite
        // ignores ON DELETE CASCADE, and erasing a contact would leave its events behind. The
        // query object goes at the end of the test, before cleanup() removes the connection.
        QSqlQuery pragma(QStringLiteral("PRAGMA foreign_keys;"), QSqlDatabase::database(EDBSqLite::connectionName()));
        QVERIFY(pragma.next());
        QCOMPARE(pragma.value(0).toInt(), 1);
    }

    void usesAnExistingFileAsItIs()
    {
        openStore();
        // The changed value is a marker: if the second open ran the steps for a new file again,
        // the version would not still read 7 afterwards.
        store->setStorageValue(QStringLiteral("version"), QStringLiteral("7"));
        delete store;
        store = nullptr;
        // Taken while the store is closed and sorted by name, so the same query after the reopen
        // shows whether opening added, dropped or altered anything.
        const QStringList before = sqlite3(dbFile(), QStringLiteral("SELECT sql FROM sqlite_master ORDER BY name;"));

        openStore();
        QCOMPARE(store->storageValue(QStringLiteral("version")), QStringLiteral("7"));
        QCOMPARE(sqlite3(dbFile(), QStringLiteral("SELECT sql FROM sqlite_master ORDER BY name;")), before);
        // Foreign keys hold on this open too: a cascade needs them.
        QSqlQuery pragma(QStringLiteral("PRAGMA foreign_keys;"), QSqlDatabase::database(EDBSqLite::connectionName()));
        QVERIFY(pragma.next());
        QCOMPARE(pragma.value(0).toInt(), 1);
    }

    void anUnopenableFileClosesTheStore()
    {
        // The history folder is a file, so the database cannot be made in it.
        const QString blocker = dir->path() + QStringLiteral("/blocked");
        writeFile(blocker, "x");
        // Announced before the constructor runs, since the warning comes from there. An announced
        // message that does not arrive fails the test, so this also proves that the warning is
        // given.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^EDBSqLite::EDBSqLite\\(\\): Can't open base.\n")));
        // Constructed directly, because openStore() would insist on the Ready state.
        store = new EDBSqLite(HistoryAccounts::lookup(contactList), blocker);
        QCOMPARE(store->state(), int(EDBSqLite::Closed));
        // The database's own reason, for the user.
        QVERIFY2(store->openError().contains(QStringLiteral("unable to open"), Qt::CaseInsensitive),
            qPrintable(store->openError()));
        // A closed store stays usable as an object: init() and append() answer false and the count
        // is zero, so callers need no check of the state before each call.
        QVERIFY(!store->init());
        QVERIFY(!append(store, QStringLiteral("a"), XMPP::Jid(QStringLiteral("bob@example.org")),
            received(QStringLiteral("bob@example.org"), QStringLiteral("x"), utcStamp(0))));
        QCOMPARE(store->eventCount(QString(), XMPP::Jid()), quint64(0));
    }

    void aFileThatIsNoDatabaseClosesTheStoreAndSaysWhy()
    {
        // The text makes 26 times 40, or 1040 bytes, more than the 100-byte header of a database
        // file, so it is refused for its content and not for being short. SQLite reads the header
        // only when the file is first used, so the failure comes later than in the test with the
        // blocked folder, and with another message.
        writeFile(dir->path() + QStringLiteral("/history.db"), QByteArray("Kivora: no database here.\n").repeated(40));
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^EDBSqLite: the history database cannot be used: .*not a database")));
        store = new EDBSqLite(HistoryAccounts::lookup(contactList), dir->path());
        QCOMPARE(store->state(), int(EDBSqLite::Closed));
        QVERIFY2(store->openError().contains(QStringLiteral("not a database")), qPrintable(store->openError()));
        QVERIFY(!store->init());
    }

    void storesAReceivedChatWithItsFlatFileCopy()
    {
        openStore();
        QVERIFY(store->init());
        QVERIFY(store->flatFileCopy());
        const XMPP::Jid bob(QStringLiteral("bob@example.org/phone"));
        // Local time on purpose: the line in the flat file carries a local time without a zone, so
        // its expected text holds in whatever zone the test runs. The database column is compared
        // through dateText() for the same reason.
        const QDateTime stamp(QDate(2024, 5, 1), QTime(10, 0), Qt::LocalTime);
        QVERIFY(append(store, QStringLiteral("acc"), bob.withResource(QString()),
            received(bob.full(), QStringLiteral("hi"), stamp)));
        QVERIFY(store->commit());
        // The columns read in order: account, contact type 1, bare address, lifetime -1, event
        // type 1, direction 2 for received, and the text. Subject, language and extra data are
        // empty, which leaves four bars in a row before the date.
        QCOMPARE(sqlite3(dbFile(),
                     QStringLiteral("SELECT contacts.acc_id, contacts.type, contacts.jid, contacts.lifetime, "
                                    "events.type, direction, m_text, subject, lang, extra_data, date "
                                    "FROM events JOIN contacts ON contacts.id = contact_id;")),
            QStringList { QStringLiteral("acc|1|bob@example.org|-1|1|2|hi||||") + EDBSqLite::dateText(stamp) });
        // Polled, since the copy may be written after the commit has returned. The file is looked
        // up with the full address although the event was stored under the bare one: both must
        // lead to the same file.
        QTRY_COMPARE(readFile(EDBFlatFile::fileNameForJid(dir->path(), bob)),
            QByteArray("|2024-05-01T10:00:00|1|from|N---|hi\n"));
    }

    // The digest of a received message is on disk with its row, and only with it: a row
    // that never got there leaves no digest either.
    void keepsTheDigestOfAReceivedMessageWithItsRow()
    {
        openStore();
        QVERIFY(store->init());
        // Holding commits keeps the first row inside the open transaction until rollback(). A
        // commit by group size or by timer would put it on disk before it could be undone. The
        // explicit commit() further down works all the same.
        store->setHoldCommits(true);
        const XMPP::Jid bob(QStringLiteral("bob@example.org/phone"));
        const KivEvent::Ptr lost = received(bob.full(), QStringLiteral("lost"), utcStamp(0));
        qobject_cast<MessageEvent *>(lost.data())->setReceivedDigest("digest-of-lost");
        QVERIFY(append(store, QStringLiteral("acc"), bob.withResource(QString()), lost));
        QVERIFY(store->rollback());
        // Asked of the same store object, so the rollback has to clear whatever the store
        // remembers of the digest in memory as well.
        QVERIFY(!store->hasReceived(QStringLiteral("acc"), "digest-of-lost"));

        const KivEvent::Ptr kept = received(bob.full(), QStringLiteral("kept"), utcStamp(1));
        qobject_cast<MessageEvent *>(kept.data())->setReceivedDigest("digest-of-kept");
        QVERIFY(append(store, QStringLiteral("acc"), bob.withResource(QString()), kept));
        QVERIFY(store->commit());
        // After closing and reopening, the answers have to come from the file.
        delete store;
        store = nullptr;

        openStore();
        QVERIFY(store->hasReceived(QStringLiteral("acc"), "digest-of-kept"));
        // Digests are kept per account: the same message received by another account does not
        // count as already received.
        QVERIFY(!store->hasReceived(QStringLiteral("other"), "digest-of-kept"));
        QVERIFY(!store->hasReceived(QStringLiteral("acc"), "digest-of-lost"));
        QCOMPARE(committedRows(), 1);
    }

    void keepsAccountsAndOccupantsApart()
    {
        openStore();
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        const XMPP::Jid occupant(QStringLiteral("room@muc.example.org/Nick"));
        QVERIFY(append(store, QStringLiteral("one"), bob, received(bob.full(), QStringLiteral("1"), utcStamp(1))));
        QVERIFY(append(store, QStringLiteral("two"), bob, sent(bob.full(), QStringLiteral("2"), utcStamp(2))));
        // The type is passed because it decides how the address is kept: an occupant is stored
        // with the nick as part of the address, which tells one room member from another.
        QVERIFY(append(store, QStringLiteral("one"), occupant,
            received(occupant.full(), QStringLiteral("3"), utcStamp(3)), EDB::ContactType::RoomOccupant));
        QVERIFY(store->commit());
        // The same address under two accounts gives two contact rows. The occupant has contact
        // type 2, and direction 2 marks a received event while 1 marks a sent one.
        QCOMPARE(sqlite3(dbFile(),
                     QStringLiteral("SELECT acc_id, contacts.type, jid, resource, direction FROM events JOIN "
                                    "contacts ON contacts.id = contact_id ORDER BY events.id;")),
            (QStringList {
                "one|1|bob@example.org||2", "two|1|bob@example.org||1", "one|2|room@muc.example.org/Nick||2" }));

        QCOMPARE(bodies(read(store, QStringLiteral("two"), bob, QDateTime(), EDB::Backward, 0, 10)),
            QStringList { QStringLiteral("2") });
        // An empty account means any account, so both of the contact's rows are read and merged by
        // date.
        QCOMPARE(bodies(read(store, QString(), bob, QDateTime(), EDB::Forward, 0, 10)),
            (QStringList { QStringLiteral("1"), QStringLiteral("2") }));
        // With neither account nor address every event qualifies, and Backward without a date
        // starts at the latest, hence 3, 2, 1.
        const HistoryResult all = read(store, QString(), XMPP::Jid(), QDateTime(), EDB::Backward, 0, 10);
        QCOMPARE(bodies(all), (QStringList { QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1") }));
        // Index 1 is message 2, the one that was sent.
        QVERIFY(HistoryEvent::originLocal(*all.at(1)->event));
        QCOMPARE(HistoryEvent::timeStamp(*all.at(1)->event), utcStamp(2));

        // The list has an entry for each pair of account and address, so one address under two
        // accounts is counted twice.
        QCOMPARE(store->contactList(QString(), EDB::ContactType::RosterContact).size(), 2);
        const QList<EDB::ContactEntry> occupants
            = store->contactList(QStringLiteral("one"), EDB::ContactType::RoomOccupant);
        QCOMPARE(occupants.size(), 1);
        QCOMPARE(occupants.first().jid.full(), occupant.full());
        // Each filter works without the other: account "one" has messages 1 and 3, and the contact
        // has 1 and 2 across both accounts.
        QCOMPARE(store->eventCount(QStringLiteral("one"), XMPP::Jid()), quint64(2));
        QCOMPARE(store->eventCount(QString(), bob), quint64(2));
    }

    void readsEventsBackWithTheirAccount()
    {
        // Just "home" exists in the contact list. The name "gone" plays an account that was
        // removed after its history had been written.
        KivAccount *account = addAccount(contactList, QStringLiteral("home"), QStringLiteral("me@example.org"));
        openStore();
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        QVERIFY(append(store, QStringLiteral("home"), bob, received(bob.full(), QStringLiteral("a"), utcStamp(0))));
        QVERIFY(append(store, QStringLiteral("gone"), bob, received(bob.full(), QStringLiteral("b"), utcStamp(1))));
        const HistoryResult result = read(store, QString(), bob, QDateTime(), EDB::Forward, 0, 10);
        QCOMPARE(result.size(), 2);
        QCOMPARE(HistoryEvent::account(*result.at(0)->event), account);
        // Events of an account that is no longer there are still returned, with a null account, so
        // code that uses the account of a read event must allow for null.
        QCOMPARE(HistoryEvent::account(*result.at(1)->event), nullptr);
    }

    void storesLinksAsJson_data()
    {
        QTest::addColumn<QStringList>("urls"); // url, description pairs
        QTest::addColumn<QString>("extra");
        QTest::addColumn<int>("readBack");

        // Without links nothing is written, not even an empty structure.
        QTest::newRow("none") << QStringList() << QString() << 0;
        // An empty description is left out of the pair, so the second link becomes an array with
        // one element; it still reads back as a link. The text is compared exactly, so indentation
        // and the final line break are part of the stored form.
        QTest::newRow("two")
            << QStringList { "http://a", "first", "http://b", "" }
            << "{\n    \"jabber:x:oob\": [\n        [\n            \"http://a\",\n            \"first\"\n"
               "        ],\n        [\n            \"http://b\"\n        ]\n    ]\n}\n"
            << 2;
        // A link without an address is dropped even if it has a description, but the key stays
        // with an empty array, and that reads back as no links.
        QTest::newRow("only empty links") << QStringList { "", "desc" } << "{\n    \"jabber:x:oob\": [\n    ]\n}\n"
                                          << 0;
    }

    void storesLinksAsJson()
    {
        QFETCH(QStringList, urls);
        QFETCH(QString, extra);
        QFETCH(int, readBack);
        openStore();
        XMPP::Message message = chatMessage(QStringLiteral("bob@example.org"), QStringLiteral("x"), utcStamp(0));
        // The list is flat, with an address at each even index and its description after it. The
        // bound i + 1 keeps the second access inside the list and skips the loop for an empty one.
        for (int i = 0; i + 1 < urls.size(); i += 2)
            message.addUrl(XMPP::Url(urls.at(i), urls.at(i + 1)));
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        QVERIFY(append(store, QStringLiteral("a"), bob, HistoryEvent::message(message, nullptr, false)));
        QVERIFY(store->commit());
        // Read over the store's connection and not with sqlite3(), which splits its output at line
        // breaks and would tear this text apart.
        QSqlQuery query(
            QStringLiteral("SELECT extra_data FROM events;"), QSqlDatabase::database(EDBSqLite::connectionName()));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), extra);
        // Ends the SELECT, which would otherwise remain active on the connection the store is
        // about to use.
        query.finish();
        const HistoryResult result = read(store, QStringLiteral("a"), bob, QDateTime(), EDB::Forward, 0, 1);
        const QList<XMPP::Url> back = HistoryEvent::messageOf(*result.first()->event)->urlList();
        QCOMPARE(back.size(), readBack);
        if (readBack == 2) {
            QCOMPARE(back.at(0).desc(), QStringLiteral("first"));
            QCOMPARE(back.at(1).url(), QStringLiteral("http://b"));
        }
    }

    // A message's id and the id it corrects come back, so that a correction read from
    // the history can take the place of the message it corrects.
    void keepsIdsOfCorrections()
    {
        openStore();
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        XMPP::Message first = chatMessage(bob.full(), QStringLiteral("tpyo"), utcStamp(0));
        first.setId(QStringLiteral("m1"));
        XMPP::Message fixed = chatMessage(bob.full(), QStringLiteral("typo"), utcStamp(1));
        fixed.setId(QStringLiteral("m2"));
        fixed.setReplaceId(QStringLiteral("m1"));
        // The correction carries a link too, so the test shows that ids and links of one message
        // are kept side by side.
        fixed.addUrl(XMPP::Url(QStringLiteral("http://a"), QString()));
        QVERIFY(append(store, QStringLiteral("a"), bob, HistoryEvent::message(first, nullptr, false)));
        QVERIFY(append(store, QStringLiteral("a"), bob, HistoryEvent::message(fixed, nullptr, false)));
        QVERIFY(store->commit());
        const HistoryResult result = read(store, QStringLiteral("a"), bob, QDateTime(), EDB::Forward, 0, 5);
        QCOMPARE(result.size(), 2);
        const XMPP::Message *readFirst = HistoryEvent::messageOf(*result.at(0)->event);
        const XMPP::Message *readFixed = HistoryEvent::messageOf(*result.at(1)->event);
        QCOMPARE(readFirst->id(), QStringLiteral("m1"));
        // A message that corrects nothing must read back with an empty id here, or it would seem
        // to replace another one.
        QCOMPARE(readFirst->replaceId(), QString());
        QCOMPARE(readFixed->id(), QStringLiteral("m2"));
        QCOMPARE(readFixed->replaceId(), QStringLiteral("m1"));
        QCOMPARE(readFixed->urlList().size(), 1);
    }

    void keepsAuthorizationsOutOfSearches()
    {
        openStore();
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        QVERIFY(append(store, QStringLiteral("a"), bob,
            HistoryEvent::authorization(bob, QStringLiteral("subscribed"), nullptr, utcStamp(0))));
        QVERIFY(
            append(store, QStringLiteral("a"), bob, received(bob.full(), QStringLiteral("subscribed?"), utcStamp(1))));
        QVERIFY(store->commit());
        // IS NULL is asked because sqlite3 prints NULL and an empty text alike. An authorization,
        // type 6, has NULL in both columns, while a plain message has values there even without
        // links.
        QCOMPARE(sqlite3(dbFile(),
                     QStringLiteral("SELECT type, m_text IS NULL, extra_data IS NULL FROM events ORDER BY id;")),
            (QStringList { "6|1|1", "1|0|0" }));
        QCOMPARE(bodies(read(store, QStringLiteral("a"), bob, QDateTime(), EDB::Forward, 0, 5)),
            (QStringList { "<subscribed>", "subscribed?" }));
        EDBHandle handle(store);
        // Both events have to do with the word "subscribed", but the search looks at message
        // texts, so the authorization does not match although read() returns it.
        handle.find(QStringLiteral("a"), QStringLiteral("subscribed"), bob, QDateTime(), EDB::Forward);
        QVERIFY(waitFor(&handle));
        QCOMPARE(bodies(handle.result()), QStringList { "subscribed?" });
    }

    void pagesFromDates_data()
    {
        // Four messages named 0 to 3 lie at 10:00 to 10:03 UTC. Direction 0 reads towards later
        // messages and 1 towards earlier ones, and the expected text gives them in the order
        // returned.
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");

        QTest::newRow("latest") << QDateTime() << 1 << 0 << 2 << "3,2";
        // The start value counts messages to pass over from the beginning of the page: 0 is
        // skipped, then two are taken.
        QTest::newRow("earliest, skipping one") << QDateTime() << 0 << 1 << 2 << "1,2";
        // At 10:02 reading forward gives 2,3 and reading backward gives 1,0. The date itself
        // belongs to the forward side, so two pages that meet at a date neither repeat a message
        // nor lose one.
        QTest::newRow("forward includes the date") << utcStamp(2) << 0 << 0 << 5 << "2,3";
        QTest::newRow("backward excludes the date") << utcStamp(2) << 1 << 0 << 5 << "1,0";
        // The same instant written in another zone reads the same page.
        QTest::newRow("backward from another zone")
            << QDateTime(QDate(2024, 5, 1), QTime(12, 2), Qt::OffsetFromUTC, 7200) << 1 << 0 << 5 << "1,0";
        // 05:01:30 at five hours behind UTC is 10:01:30 UTC, between messages 1 and 2. In the row
        // before, 12:02 at two hours ahead is 10:02 UTC; compared as plain text it would lie after
        // all four messages and return every one.
        QTest::newRow("forward from another zone")
            << QDateTime(QDate(2024, 5, 1), QTime(5, 1, 30), Qt::OffsetFromUTC, -5 * 3600) << 0 << 0 << 5 << "2,3";
    }

    void pagesFromDates()
    {
        QFETCH(QDateTime, date);
        QFETCH(int, direction);
        QFETCH(int, start);
        QFETCH(int, count);
        QFETCH(QString, expected);
        openStore();
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        for (int i = 0; i < 4; ++i)
            QVERIFY(append(store, QStringLiteral("a"), bob, received(bob.full(), QString::number(i), utcStamp(i))));
        QCOMPARE(bodies(read(store, QStringLiteral("a"), bob, date, direction, start, count)).join(QLatin1Char(',')),
            expected);
    }

    void ordersByTimeAcrossZones()
    {
        openStore();
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        // 08:00 UTC written as 10:00+02:00, then 09:00 UTC written as 04:00-05:00: as local
        // texts they would sort the wrong way round.
        const QDateTime first(QDate(2024, 5, 1), QTime(10, 0), Qt::OffsetFromUTC, 7200);
        const QDateTime second(QDate(2024, 5, 1), QTime(4, 0), Qt::OffsetFromUTC, -5 * 3600);
        // The later message is written first, so the order of the rows cannot produce the right
        // answer by chance.
        QVERIFY(append(store, QStringLiteral("a"), bob, received(bob.full(), QStringLiteral("second"), second)));
        QVERIFY(append(store, QStringLiteral("a"), bob, received(bob.full(), QStringLiteral("first"), first)));
        const HistoryResult result = read(store, QStringLiteral("a"), bob, QDateTime(), EDB::Forward, 0, 5);
        QCOMPARE(bodies(result), (QStringList { "first", "second" }));
        // QDateTime compares instants, so a stamp read back in UTC equals the original with its
        // offset.
        QCOMPARE(HistoryEvent::timeStamp(*result.first()->event), first);
    }

    // A record's stamp reads as the general date parser reads it, the store's own form and
    // whatever else a row may hold alike.
    void recordStampsReadAsTheParserReadsThem_data()
    {
        // The rows carry no expected value: the test asks Qt's parser for it. Invalid dates are
        // included because a quick reading of the stored form has to refuse what the parser
        // refuses, such as 29 February in 2023.
        QTest::addColumn<QString>("text");
        QTest::newRow("stored form") << QStringLiteral("2026-12-31T23:59:59.999Z");
        QTest::newRow("leap day") << QStringLiteral("2024-02-29T00:00:00.000Z");
        QTest::newRow("no such day") << QStringLiteral("2023-02-29T12:00:00.000Z");
        QTest::newRow("no such hour") << QStringLiteral("2026-01-01T24:30:00.000Z");
        QTest::newRow("letter in a field") << QStringLiteral("2026-01-0xT10:00:00.000Z");
        QTest::newRow("other separators") << QStringLiteral("2026/01/01 10:00:00.000Z");
        QTest::newRow("offset") << QStringLiteral("2026-01-01T10:00:00.000+02:00");
        QTest::newRow("no zone, an older writer") << QStringLiteral("2026-01-01T10:00:00.000");
        QTest::newRow("empty") << QString();
    }

    void recordStampsReadAsTheParserReadsThem()
    {
        QFETCH(QString, text);
        // A record can be filled by hand and read without a store, so this test opens none.
        HistoryRecord record;
        record.date = text;
        QDateTime expected = QDateTime::fromString(text, Qt::ISODateWithMs);
        // Brought to UTC because that is what timeStamp() returns: 10:00 with offset +02:00 is
        // expected as 08:00 UTC. A text without a zone counts as local time to the parser and is
        // converted from there.
        if (expected.isValid())
            expected = expected.toUTC();
        const QDateTime read = record.timeStamp();
        // Validity is compared first, and values only when there is one: a text the parser refuses
        // must give an invalid stamp and not some nearby date.
        QCOMPARE(read.isValid(), expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(read, expected);
            // Checked on its own, since two QDateTime values in different zones are equal when
            // they name the same instant.
            QCOMPARE(read.timeSpec(), Qt::UTC);
        }
    }

    void searches_data()
    {
        // Expected matches are joined by commas in date order, which is the order of the message
        // list in the test. No message may contain a comma, or the list could not be split again.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("ignores case") << "HELLO"
                                      << "hello world,Say Hello";
        // The two letters stand at the end of "hello" and "Hello", so a match may lie inside a
        // word.
        QTest::newRow("short text") << "lo"
                                    << "hello world,Say Hello";
        // As a LIKE wildcard the percent sign would also let "500 off" match.
        QTest::newRow("percent is literal") << "50%"
                                            << "50% off";
        // As a LIKE wildcard the underscore would stand for any one character and bring in "axb"
        // as well.
        QTest::newRow("underscore is literal") << "a_b"
                                               << "a_b";
        QTest::newRow("backslash") << "c\\d"
                                   << "c\\d";
        QTest::newRow("no match") << "nothing"
                                  << "";
        // The apostrophe is the SQL string delimiter, so the search text has to reach the
        // statement as a value and not as part of its source.
        QTest::newRow("quote") << "it's"
                               << "it's here";
        // The full-text index has a query language; none of it works from the search box.
        QTest::newRow("double quote") << "\""
                                      << "say \"hi\"";
        QTest::newRow("NEAR( is literal") << "NEAR("
                                          << "NEAR(x)";
        QTest::newRow("star is literal") << "*"
                                         << "a*b";
        // Matches the letters inside "world"; as an operator it would have nothing to join.
        QTest::newRow("OR is literal") << "OR"
                                       << "hello world";
        // One letter finds both cases, in the middle of a word and between brackets.
        QTest::newRow("one letter") << "X"
                                    << "axb,cXd,NEAR(x)";
        QTest::newRow("in a message too short for the index") << "k"
                                                              << "ok";
    }

    void searches()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        openStore();
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        const QStringList messages { "hello world", "500 off", "50% off", "axb", "a_b", "cXd", "c\\d", "it's here",
            "Say Hello", "say \"hi\"", "NEAR(x)", "a*b", "ok" };
        // Each message is a minute later than the one before, which makes the order of the list
        // the date order.
        for (int i = 0; i < messages.size(); ++i)
            QVERIFY(append(store, QStringLiteral("a"), bob, received(bob.full(), messages.at(i), utcStamp(i))));
        QVERIFY(append(store, QStringLiteral("a"), XMPP::Jid(QStringLiteral("carol@example.org")),
            received(QStringLiteral("carol@example.org"), QStringLiteral("unrelated"), utcStamp(30))));
        // One contact is read through its rows, all contacts through the full-text index:
        // both find the same. Date and direction do not narrow a search.
        for (const XMPP::Jid &jid : { bob, XMPP::Jid() }) {
            EDBHandle handle(store);
            // The stamp lies after all the messages and the direction is Backward, yet the answer
            // is expected with the earliest first. The reverse order has a call of its own,
            // findLatestFirst().
            handle.find(QStringLiteral("a"), text, jid, utcStamp(50), EDB::Backward);
            QVERIFY(waitFor(&handle));
            QCOMPARE(bodies(handle.result()).join(QLatin1Char(',')), expected);
        }
        // The same matches the latest first.
        QStringList latestFirst = expected.split(QLatin1Char(','), Qt::SkipEmptyParts);
        // For a search without matches the split above skips the empty part and gives an empty
        // list, not a list with one empty text, so there is nothing to reverse.
        std::reverse(latestFirst.begin(), latestFirst.end());
        for (const XMPP::Jid &jid : { bob, XMPP::Jid() }) {
            EDBHandle handle(store);
            handle.findLatestFirst(QStringLiteral("a"), text, jid);
            QVERIFY(waitFor(&handle));
            QCOMPARE(bodies(handle.result()), latestFirst);
        }
    }

    void longAnswersComeInPagesInDateOrder()
    {
        openStore();
        store->setBulkMode(true);
        const int count = 3000;
        // Seven contacts take turns, so the answer has to be merged from all of them and cannot
        // come out ordered by reading one after another.
        for (int i = 0; i < count; ++i) {
            const XMPP::Jid contact(QStringLiteral("c%1@example.org").arg(i % 7));
            // Written out of date order: the answer is in date order all the same.
            const QDateTime stamp = utcStamp(0).addSecs((i * 37) % count);
            // Since 37 and 3000 share no divisor, i * 37 % 3000 takes each second from 0 to 2999
            // once: message 1 is at second 37, and message 82 at second 34, before it. No two
            // stamps are equal, so the date order is unambiguous.
            store->append(QStringLiteral("a"), contact, received(contact.full(), QStringLiteral("x %1").arg(i), stamp),
                EDB::ContactType::RosterContact);
        }
        store->setBulkMode(false);
        EDBHandle handle(store);
        // Connected before the request, so that the first page is counted too.
        QSignalSpy pages(&handle, &EDBHandle::pageReady);
        handle.find(QStringLiteral("a"), QStringLiteral("x"), XMPP::Jid(), QDateTime(), EDB::Forward);
        QVERIFY(waitFor(&handle));
        const HistoryResult result = handle.result();
        QCOMPARE(result.size(), count);
        // The size of a page is left open; the test asks just that an answer this long does not
        // arrive in one piece.
        QVERIFY(pages.count() >= 2);
        HistoryResult joined;
        for (const QList<QVariant> &page : std::as_const(pages))
            joined += page.at(0).value<HistoryResult>();
        // The pages put end to end must equal the gathered result, with nothing repeated or lost
        // where two pages meet.
        QCOMPARE(bodies(joined), bodies(result));
        for (int i = 1; i < result.size(); ++i)
            QVERIFY(HistoryEvent::timeStamp(*result.at(i - 1)->event) <= HistoryEvent::timeStamp(*result.at(i)->event));
    }

    void answersComeAsRecordsPageByPage_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("gathering");
        QTest::newRow("one page, gathered") << 3 << true;
        QTest::newRow("one page, looked through") << 3 << false;
        QTest::newRow("many pages, gathered") << 3000 << true;
        QTest::newRow("many pages, looked through") << 3000 << false;
    }

    void answersComeAsRecordsPageByPage()
    {
        QFETCH(int, count);
        QFETCH(bool, gathering);
        openStore();
        store->setBulkMode(true);
        QStringList expected;
        // Stamps rise with i, so the expected texts can be gathered in the order of writing.
        for (int i = 0; i < count; ++i) {
            const XMPP::Jid contact(QStringLiteral("c%1@example.org").arg(i % 7));
            store->append(QStringLiteral("a"), contact,
                received(contact.full(), QStringLiteral("x %1").arg(i), utcStamp(0).addSecs(i)),
                EDB::ContactType::RosterContact);
            expected.append(QStringLiteral("x %1").arg(i));
        }
        // One that does not match, so that the records are the answer and not the table.
        store->append(QStringLiteral("a"), XMPP::Jid(QStringLiteral("c0@example.org")),
            received(QStringLiteral("c0@example.org"), QStringLiteral("other"), utcStamp(59)),
            EDB::ContactType::RosterContact);
        store->setBulkMode(false);

        EDBHandle handle(store);
        // Chosen before the request is made. With gathering off the handle passes each page on
        // through recordsReady and keeps none of it, which spares the memory for a long answer.
        handle.setGathering(gathering);
        QStringList texts;
        int pages = 0;
        connect(&handle, &EDBHandle::recordsReady, this, [&](const HistoryRecords &page) {
            ++pages;
            for (const HistoryRecord &record : page) {
                texts.append(record.text);
                QCOMPARE(record.accountId, QStringLiteral("a"));
                QVERIFY(!record.originLocal());
            }
        });
        handle.find(QStringLiteral("a"), QStringLiteral("x"), XMPP::Jid(), QDateTime(), EDB::Forward);
        QVERIFY(waitFor(&handle));
        // "other" must not be among the texts, although its contact's address contains an x: a
        // search looks at the message text and not at the address.
        QCOMPARE(texts, expected);
        // Each page gives one signal. The limit of 50 serves to tell the two data sizes apart, 3
        // records for a single page and 3000 for several.
        QVERIFY(count < 50 ? pages == 1 : pages >= 2);
        if (gathering) {
            QCOMPARE(handle.records().size(), count);
            // The gathered answer can be had as records or as events, and both forms hold the same
            // messages in the same order.
            QCOMPARE(bodies(handle.result()), expected);
            QCOMPARE(handle.records().first().timeStamp(), utcStamp(0));
        } else {
            // Looked through: nothing of it stays.
            QVERIFY(handle.records().isEmpty());
            QVERIFY(handle.result().isEmpty());
        }
    }

    void keepsTheLastAnswerUntilTheNextIsIn()
    {
        openStore();
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        for (int i = 0; i < 3; ++i)
            QVERIFY(append(
                store, QStringLiteral("a"), bob, received(bob.full(), QStringLiteral("m %1").arg(i), utcStamp(i))));
        EDBHandle handle(store);
        handle.get(QStringLiteral("a"), bob, QDateTime(), EDB::Forward, 0, 10);
        QVERIFY(waitFor(&handle));
        QCOMPARE(bodies(handle.result()), (QStringList { "m 0", "m 1", "m 2" }));
        // The request returns before it is answered, so the comparison on the next line still
        // meets the first answer. A view can go on showing it until the new one arrives.
        handle.find(QStringLiteral("a"), QStringLiteral("m 1"), bob, QDateTime(), EDB::Forward);
        QCOMPARE(bodies(handle.result()), (QStringList { "m 0", "m 1", "m 2" }));
        QVERIFY(waitFor(&handle));
        QCOMPARE(bodies(handle.result()), QStringList { "m 1" });
        // The new answer replaces the old one; it is not added to it.
        QCOMPARE(handle.records().size(), 1);
    }

    void aLargeAnswerLetGoIsFreedAfterwards()
    {
        openStore();
        store->setBulkMode(true);
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        for (int i = 0; i < 4500; ++i)
            store->append(QStringLiteral("a"), bob, received(bob.full(), QStringLiteral("e %1").arg(i), utcStamp(0)),
                EDB::ContactType::RosterContact);
        store->setBulkMode(false);
        // On the heap, because the test is about what happens after the handle is deleted.
        auto *handle = new EDBHandle(store);
        QSignalSpy done(handle, &EDBHandle::finished);
        handle->find(QString(), QStringLiteral("e"), XMPP::Jid(), QDateTime(), EDB::Forward);
        // The writes before it go first, one per turn.
        QVERIFY(done.wait(30000));
        // A QPointer does not own the event and turns null when the event is destroyed, which
        // makes the freeing visible from outside.
        QPointer<KivEvent> first;
        {
            // The block ends the life of this copy. Its shared pointers would keep the events
            // alive, and the wait at the end could not succeed.
            const HistoryResult result = handle->result();
            QCOMPARE(result.size(), 4500);
            first = result.first()->event.data();
        }
        delete handle;
        // Freed over later turns of the event loop, not left behind.
        QTRY_VERIFY(first.isNull());
    }

    void anAbandonedSearchDoesNotHoldUpTheNext()
    {
        openStore();
        store->setBulkMode(true);
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        for (int i = 0; i < 2000; ++i)
            store->append(QStringLiteral("a"), bob, received(bob.full(), QStringLiteral("e %1").arg(i), utcStamp(0)),
                EDB::ContactType::RosterContact);
        store->setBulkMode(false);
        auto *abandoned = new EDBHandle(store);
        abandoned->find(QString(), QStringLiteral("e"), XMPP::Jid(), QDateTime(), EDB::Forward);
        QSignalSpy abandonedDone(abandoned, &EDBHandle::finished);
        EDBHandle handle(store);
        // Asked while the first search is still unanswered, and the first handle is then deleted
        // with its request pending. The second must get its own answer, the single match among
        // 2000 messages.
        handle.find(QString(), QStringLiteral("e 1999"), XMPP::Jid(), QDateTime(), EDB::Forward);
        delete abandoned;
        QVERIFY(waitFor(&handle));
        QCOMPARE(bodies(handle.result()), QStringList { "e 1999" });
        // A handle asking again drops its earlier answer.
        handle.find(QString(), QStringLiteral("e"), XMPP::Jid(), QDateTime(), EDB::Forward);
        // Follows the find() without a return to the event loop, so the earlier request is
        // replaced before it can be answered.
        handle.get(QString(), bob, QDateTime(), EDB::Backward, 0, 1);
        QSignalSpy finished(&handle, &EDBHandle::finished);
        QVERIFY(finished.wait());
        // One message identifies the answer as that of get(); the dropped search would have
        // brought 2000.
        QCOMPARE(handle.result().size(), 1);
        // The replaced request must not report later either, so a handle signals finished once
        // here for two requests.
        QVERIFY(!finished.wait(200));
    }

    void shortSearchesFindMessagesOfAnOlderFile()
    {
        openStore();
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        QVERIFY(append(store, QStringLiteral("a"), bob, received(bob.full(), QStringLiteral("jazz"), utcStamp(1))));
        QVERIFY(append(store, QStringLiteral("a"), bob, received(bob.full(), QStringLiteral("zz"), utcStamp(2))));
        QVERIFY(append(store, QStringLiteral("a"), bob, received(bob.full(), QStringLiteral("pizza"), utcStamp(3))));
        // Closed first, so that the sqlite3 program can change the schema without meeting a lock
        // and the store meets the altered file through a normal open.
        delete store;
        store = nullptr;
        // A file written before the store kept its index terms.
        QCOMPARE(sqlite3(dbFile(), QStringLiteral("DROP TABLE events_trigrams; DROP INDEX events_short_text;")),
            QStringList());
        openStore();
        EDBHandle handle(store);
        // Two letters in the other case must find a text longer than the term as well as "zz",
        // which is no longer than the term itself.
        handle.find(QString(), QStringLiteral("ZZ"), XMPP::Jid(), QDateTime(), EDB::Forward);
        QVERIFY(waitFor(&handle));
        QCOMPARE(bodies(handle.result()), (QStringList { "jazz", "zz", "pizza" }));
    }

    void olderFileIsIndexedAfterItOpensAndSearchesMeanwhile()
    {
        openStore();
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        const XMPP::Jid carol(QStringLiteral("carol@example.org"));
        // The template for the bulk of the file: the SQL below copies this row 30000 times, with n
        // as the number in the text and as the second of the day. Copy 1000 becomes "note 1000 qy"
        // at 00:16:40 and copy 30000 lies at 08:20:00, so every copy is earlier than the messages
        // written here.
        QVERIFY(append(store, QStringLiteral("a"), bob, received(bob.full(), QStringLiteral("first"), utcStamp(1))));
        QVERIFY(append(
            store, QStringLiteral("a"), carol, received(carol.full(), QStringLiteral("carol qy"), utcStamp(30))));
        delete store;
        store = nullptr;
        // A file from before the search index, with many messages: every thousandth has
        // the short term; carol's comes last.
        QCOMPARE(sqlite3(dbFile(),
                     QStringLiteral(
                         "DROP TRIGGER events_fts_insert; DROP TRIGGER events_fts_delete; DROP TABLE events_fts; "
                         "DROP TABLE events_trigrams; DROP INDEX events_short_text; "
                         "UPDATE events SET id = 1000000 WHERE m_text = 'carol qy'; "
                         "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 30000) "
                         "INSERT INTO events (contact_id, resource, date, type, direction, subject, m_text, lang, "
                         "extra_data) SELECT e.contact_id, e.resource, printf('2024-05-01T%02d:%02d:%02d.000Z', "
                         "c.n / 3600, (c.n / 60) % 60, c.n % 60), e.type, e.direction, e.subject, 'note ' || c.n || "
                         "CASE WHEN c.n % 1000 = 0 THEN ' qy' ELSE '' END, e.lang, e.extra_data FROM events e, c "
                         "WHERE e.m_text = 'first';")),
            QStringList());

        openStore();
        // The open does not read every message into the index; that comes afterwards.
        QVERIFY(!store->isSearchIndexReady());
        // An empty answer means that the index table exists again but does not hold this message
        // yet; if the table were absent, the helper would return an error line.
        QCOMPARE(sqlite3(dbFile(), QStringLiteral("SELECT rowid FROM events_fts WHERE events_fts MATCH 'note 29000';")),
            QStringList());
        // Set up before the first search lets the event loop run, so that the end of the build
        // cannot pass unnoticed.
        QSignalSpy built(store, &EDBSqLite::searchIndexBuilt);

        // The 30 copies whose number is a multiple of 1000, in date order.
        QStringList withTerm;
        for (int n = 1000; n <= 30000; n += 1000)
            withTerm.append(QStringLiteral("note %1 qy").arg(n));
        // Each call uses a fresh handle. Running out of time gives a text that matches no expected
        // list, so it cannot pass for a search without results.
        const auto found = [this](const QString &text) {
            EDBHandle handle(store);
            handle.find(QString(), text, XMPP::Jid(), QDateTime(), EDB::Forward);
            return waitFor(&handle) ? bodies(handle.result()) : QStringList { QStringLiteral("no answer") };
        };
        // Meanwhile searches find what they will find with the index.
        QCOMPARE(found(QStringLiteral("QY")), withTerm + QStringList { "carol qy" });
        QCOMPARE(found(QStringLiteral("note 29000")), QStringList { "note 29000 qy" });
        // Still not ready, so the two answers above were found while the index was incomplete.
        QVERIFY(!store->isSearchIndexReady());
        // What changes while the index is built is in it, or out of it, once it is.
        QVERIFY(erase(store, QStringLiteral("a"), carol));
        QVERIFY(
            append(store, QStringLiteral("a"), bob, received(bob.full(), QStringLiteral("fresh qy"), utcStamp(59))));
        // Carol's message is gone and the new one, at 10:59, comes last. Both changes fall in the
        // middle of the build, where a message could be left out, kept after its erasure or
        // entered twice.
        QCOMPARE(found(QStringLiteral("qy")), withTerm + QStringList { "fresh qy" });

        QTRY_VERIFY_WITH_TIMEOUT(!built.isEmpty(), 30000);
        QVERIFY(store->isSearchIndexReady());
        QCOMPARE(found(QStringLiteral("qY")), withTerm + QStringList { "fresh qy" });
        QCOMPARE(found(QStringLiteral("note 29000")), QStringList { "note 29000 qy" });
        // The index agrees with the rows, and the file is left as a new one is made.
        QCOMPARE(sqlite3(dbFile(),
                     QStringLiteral("INSERT INTO events_fts (events_fts, rank) VALUES ('integrity-check', 1);")),
            QStringList());
        // The query that found nothing before the build now gives the id of the matching row: an
        // index entry leads to its event by that number, so the two must agree.
        QCOMPARE(sqlite3(dbFile(), QStringLiteral("SELECT rowid FROM events_fts WHERE events_fts MATCH 'note 29000';")),
            sqlite3(dbFile(), QStringLiteral("SELECT id FROM events WHERE m_text = 'note 29000 qy';")));
        // Nothing of the build may remain in the schema once it is finished.
        QCOMPARE(sqlite3(dbFile(), QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'events_index_build';")),
            QStringList());
        delete store;
        store = nullptr;
        openStore();
        // Ready straight after opening: a finished index is recognized and not built a second
        // time.
        QVERIFY(store->isSearchIndexReady());
    }

    void searchesEveryContact()
    {
        openStore();
        QVERIFY(append(store, QStringLiteral("a"), XMPP::Jid(QStringLiteral("bob@example.org")),
            received(QStringLiteral("bob@example.org"), QStringLiteral("hello bob"), utcStamp(2))));
        // Written second but a minute earlier, and under another account, so the expected order
        // shows that dates decide across accounts and contacts.
        QVERIFY(append(store, QStringLiteral("b"), XMPP::Jid(QStringLiteral("carol@example.org")),
            received(QStringLiteral("carol@example.org"), QStringLiteral("hello carol"), utcStamp(1))));
        EDBHandle handle(store);
        handle.find(QString(), QStringLiteral("hello"), XMPP::Jid(), QDateTime(), EDB::Forward);
        QVERIFY(waitFor(&handle));
        QCOMPARE(bodies(handle.result()), (QStringList { "hello carol", "hello bob" }));
    }

    void leavesUnknownRowsOut()
    {
        openStore();
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        for (int i = 0; i < 3; ++i)
            QVERIFY(append(store, QStringLiteral("a"), bob, received(bob.full(), QString::number(i), utcStamp(i))));
        QVERIFY(store->commit());
        // The change comes from another process, which needs the store's own transaction to be
        // committed first; an open one would hold a lock on the file.
        QCOMPARE(sqlite3(dbFile(), QStringLiteral("UPDATE events SET type = 42 WHERE m_text = '1';")), QStringList());
        // The row with the unknown type is skipped and the reading goes on after it, so message 2
        // is still returned.
        QCOMPARE(
            bodies(read(store, QStringLiteral("a"), bob, QDateTime(), EDB::Forward, 0, 3)), (QStringList { "0", "2" }));
    }

    void erases_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("jid");
        QTest::addColumn<bool>("success");
        // The contacts that still have events, written as account and address.
        QTest::addColumn<QStringList>("left");

        QTest::newRow("one contact") << "a"
                                     << "bob@example.org" << true << QStringList { "a|carol@example.org" };
        // An erasure needs both account and address, or neither. With one of them empty it is
        // refused and leaves every row in place, so a half-filled request cannot grow into erasing
        // more than was meant.
        QTest::newRow("jid without account")
            << ""
            << "bob@example.org" << false << QStringList { "a|bob@example.org", "a|carol@example.org" };
        QTest::newRow("account without jid")
            << "a"
            << "" << false << QStringList { "a|bob@example.org", "a|carol@example.org" };
        QTest::newRow("everything") << ""
                                    << "" << true << QStringList();
        // Finding nothing to erase is reported as a failure, not as success.
        QTest::newRow("unknown contact") << "a"
                                         << "dave@example.org" << false
                                         << QStringList { "a|bob@example.org", "a|carol@example.org" };
    }

    void erases()
    {
        QFETCH(QString, account);
        QFETCH(QString, jid);
        QFETCH(bool, success);
        QFETCH(QStringList, left);
        openStore();
        for (const QString &contact : { QStringLiteral("bob@example.org"), QStringLiteral("carol@example.org") }) {
            for (int i = 0; i < 2; ++i)
                QVERIFY(append(store, QStringLiteral("a"), XMPP::Jid(contact),
                    received(contact, QString::number(i), utcStamp(i))));
        }
        QCOMPARE(erase(store, account, XMPP::Jid(jid)), success);
        // No commit() comes before this look from outside, so an erasure has to be on disk by the
        // time it is answered. DISTINCT folds the two messages of each contact into one line, and
        // joining from the events lists just contacts that still have some.
        QCOMPARE(sqlite3(dbFile(),
                     QStringLiteral("SELECT DISTINCT acc_id || '|' || jid FROM events JOIN contacts ON "
                                    "contacts.id = contact_id ORDER BY jid;")),
            left);
        // Writing again after an erase finds or makes the contact row anew.
        QVERIFY(append(store, QStringLiteral("a"), XMPP::Jid(QStringLiteral("bob@example.org")),
            received(QStringLiteral("bob@example.org"), QStringLiteral("again"), utcStamp(9))));
        // Minute 9 is later than the earlier messages at minutes 0 and 1, so the latest one is the
        // new message whether or not the contact's old rows were erased.
        QCOMPARE(bodies(read(store, QStringLiteral("a"), XMPP::Jid(QStringLiteral("bob@example.org")), QDateTime(),
                     EDB::Backward, 0, 1)),
            QStringList { "again" });
    }

    void commitsInGroupsOfThree()
    {
        openStore();
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        QList<EDBHandle *> handles;
        for (int i = 0; i < 4; ++i) {
            // One handle for each write, all queued without waiting, so the four arrive as a burst
            // and each can report its own success.
            handles.append(new EDBHandle(store));
            handles.last()->append(QStringLiteral("a"), bob, received(bob.full(), QString::number(i), utcStamp(i)),
                EDB::ContactType::RosterContact);
        }
        // Requests are answered in turn, so once the last has its answer the other three have
        // theirs too.
        QVERIFY(waitFor(handles.last()));
        for (EDBHandle *handle : handles)
            QVERIFY(handle->writeSuccess());
        qDeleteAll(handles);
        // The third write completed a group and committed it. The fourth opened a new transaction,
        // which is still open, so the outside view counts three rows out of four.
        QCOMPARE(store->state(), int(EDBSqLite::InTransaction));
        QCOMPARE(committedRows(), 3);
        // The tail of the burst is committed by the timer.
        QTRY_COMPARE(committedRows(), 4);
        // The timer's commit closes the transaction and leaves none open in its place.
        QCOMPARE(store->state(), int(EDBSqLite::Ready));
    }

    void refusesANullEventEverywhere()
    {
        openStore();
        QVERIFY(store->init());
        QTest::ignoreMessage(QtWarningMsg, "EDBSqLite::append(): Attempted to append incompatible type.");
        // Called on the store directly, without a handle. The return value 0 stands for an event
        // that was not stored.
        QCOMPARE(store->append(QStringLiteral("a"), XMPP::Jid(QStringLiteral("bob@example.org")), KivEvent::Ptr(),
                     EDB::ContactType::RosterContact),
            0);
        // The flat-file copy is in use after init(), so a refused event must not leave a file
        // there either.
        QVERIFY(!QFile::exists(EDBFlatFile::fileNameForJid(dir->path(), XMPP::Jid(QStringLiteral("bob@example.org")))));
    }
};

KIVORA_TEST(EDBSqLiteTest)
#include "tst_edbsqlite.moc"
