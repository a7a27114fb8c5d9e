/*
 * Tests the flat-file history store at three levels: the handles that carry requests and answers,
 * the text format of a line, and the files as a whole with their paging, searching, listing and
 * erasing. Every test gets a new temporary directory, environment, contact list and store.
 * Requests are answered from the event loop, so the tests either go through the waiting helpers or
 * watch a handle with a signal spy. Calls such as eventCount and contactList return directly, and
 * the line format is checked both by writing events and by parsing prepared text.
 */
#include "testregistry.h"

#include "edbflatfile.h"
#include "historyaccounts.h"
#include "historytestutil.h"
#include "testenvironment.h"
#include "url.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>

// Lets the event pointer travel through QVariant, which the data tables need for addColumn and
// QFETCH.
Q_DECLARE_METATYPE(KivEvent::Ptr)

using namespace HistoryTest;

namespace {

// Gives a time shortly after ten in the local zone: localStamp(1, 20) is 10:01:20. Stored lines
// carry no zone, so local stamps can be compared with them directly on any machine.
QDateTime localStamp(int minute, int second = 0)
{
    return QDateTime(QDate(2024, 5, 1), QTime(10, minute, second), Qt::LocalTime);
}

} // namespace

// The request handles and the flat-file store, which answer every request on a later
// turn of the event loop.
class EDBFlatFileTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir *dir = nullptr;
    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;
    EDBFlatFile *store = nullptr;

    // Takes the path from the store's own naming function, so the tests depend on no particular
    // encoding of the JID.
    QString fileOf(const QString &jid) const { return EDBFlatFile::fileNameForJid(dir->path(), XMPP::Jid(jid)); }

private slots:
    void init()
    {
        dir = new QTemporaryDir;
        environment = new TestEnvironment;
        contactList = new KivContactList(environment, environment);
        store = new EDBFlatFile(HistoryAccounts::lookup(contactList), dir->path());
    }

    // The store goes first because it was built on a lookup over the contact list, and the
    // directory last because it holds the store's files. A test that has already deleted the store
    // leaves a null pointer here, which delete ignores.
    void cleanup()
    {
        delete store;
        delete environment;
        delete dir;
    }

    void eachHandleReceivesItsOwnResult()
    {
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        const XMPP::Jid carol(QStringLiteral("carol@example.org"));
        QVERIFY(append(store, QString(), bob, received(bob.full(), QStringLiteral("from bob"), localStamp(1))));
        QVERIFY(append(store, QString(), carol, received(carol.full(), QStringLiteral("from carol"), localStamp(2))));

        EDBHandle first(store);
        EDBHandle second(store);
        QSignalSpy firstSpy(&first, &EDBHandle::finished);
        QSignalSpy secondSpy(&second, &EDBHandle::finished);
        // Requests made in the opposite order of the handles' creation.
        second.get(QString(), carol, QDateTime(), EDB::Backward, 0, 10);
        first.get(QString(), bob, QDateTime(), EDB::Backward, 0, 10);
        // Still busy with no signal counted, right after the calls: the answer must not arrive
        // from inside get, or a caller could miss it.
        QVERIFY(first.busy());
        QCOMPARE(firstSpy.count(), 0);
        QTRY_COMPARE(firstSpy.count(), 1);
        QTRY_COMPARE(secondSpy.count(), 1);
        QCOMPARE(bodies(first.result()), QStringList { QStringLiteral("from bob") });
        QCOMPARE(bodies(second.result()), QStringList { QStringLiteral("from carol") });
        QVERIFY(!first.busy());
        // An idle handle reports -1, a value that stands for no request.
        QCOMPARE(first.listeningFor(), -1);
    }

    void secondRequestReplacesTheFirst()
    {
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        QVERIFY(append(store, QString(), bob, received(bob.full(), QStringLiteral("one"), localStamp(1))));
        QVERIFY(append(store, QString(), bob, received(bob.full(), QStringLiteral("two"), localStamp(2))));

        EDBHandle handle(store);
        QSignalSpy spy(&handle, &EDBHandle::finished);
        // The two requests would give different answers: the oldest entry is "one" and the newest
        // "two". The body that arrives therefore tells which request was answered.
        handle.get(QString(), bob, QDateTime(), EDB::Forward, 0, 1);
        handle.get(QString(), bob, QDateTime(), EDB::Backward, 0, 1);
        QVERIFY(spy.wait(5000));
        // Both requests ran; only the second's answer reached the handle.
        QVERIFY(!spy.wait(100));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(bodies(handle.result()), QStringList { QStringLiteral("two") });
    }

    void deletedHandleStillStoresItsAppend()
    {
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        auto handle = new EDBHandle(store);
        handle->append(QString(), bob, received(bob.full(), QStringLiteral("kept"), localStamp(1)),
            EDB::ContactType::RosterContact);
        // The event loop has not run since the append was requested, so the write is still
        // outstanding when its handle goes away. The read that follows can find "kept" only if the
        // store carries out the request without the handle.
        delete handle;
        QCOMPARE(bodies(read(store, QString(), bob, QDateTime(), EDB::Forward, 0, 5)),
            QStringList { QStringLiteral("kept") });
    }

    void countBelowOneReadsOne()
    {
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        // Three entries are stored so that a count of 0 or -5 treated as no limit would show up as
        // a size of 3.
        for (int i = 0; i < 3; ++i)
            QVERIFY(append(store, QString(), bob, received(bob.full(), QString::number(i), localStamp(i))));
        QCOMPARE(read(store, QString(), bob, QDateTime(), EDB::Forward, 0, 0).size(), 1);
        QCOMPARE(read(store, QString(), bob, QDateTime(), EDB::Forward, 0, -5).size(), 1);
    }

    void destroyingTheStoreDeletesEveryHandleOnce()
    {
        QPointer<EDBHandle> first = new EDBHandle(store);
        QPointer<EDBHandle> second = new EDBHandle(store);
        QPointer<EDBHandle> third = new EDBHandle(store);
        // One handle has a request outstanding, so the store is destroyed with both idle and
        // waiting handles attached.
        second->get(QString(), XMPP::Jid(QStringLiteral("bob@example.org")), QDateTime(), 0, 0, 1);
        int destroyed = 0;
        // The QPointers show that the handles are gone, and the counter that each was destroyed
        // exactly once.
        for (EDBHandle *handle : { first.data(), second.data(), third.data() })
            connect(handle, &QObject::destroyed, [&destroyed] { ++destroyed; });
        delete store;
        // Keeps cleanup from deleting the store a second time.
        store = nullptr;
        QVERIFY(!first && !second && !third);
        QCOMPARE(destroyed, 3);
    }

    void refusedAppendIsNoRequestId()
    {
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        EDBHandle reader(store);
        // This request is left pending on purpose. If the refused append below were taken for a
        // real request, its handle could react to the reader's answer.
        reader.get(QString(), bob, QDateTime(), EDB::Forward, 0, 1);
        EDBHandle writer(store);
        // The expected warning has to be announced before the call that prints it. Qt Test also
        // fails the test if the message never comes.
        QTest::ignoreMessage(QtWarningMsg, "EDBFlatFile::append(): Attempted to append incompatible type.");
        writer.append(QString(), bob, KivEvent::Ptr(), EDB::ContactType::RosterContact);
        // The refused append waits for nothing, and no real request shares its id.
        QVERIFY(!writer.busy());
        QVERIFY(reader.listeningFor() != 0);
        QSignalSpy writerSpy(&writer, &EDBHandle::finished);
        QVERIFY(waitFor(&reader));
        QCOMPARE(writerSpy.count(), 0);
        // Occupant chats are not kept in flat files.
        QCOMPARE(store->append(QString(), bob, received(bob.full(), QStringLiteral("x"), localStamp(1)),
                     EDB::ContactType::RoomOccupant),
            0);
    }

    // A line starts with a separator, followed by the time, a type number, the direction, four
    // flag characters, any optional fields and the body. In these rows 0 is a normal message, 1 a
    // chat, 4 an error, 5 a headline and 7 an unsubscribe event.
    void writesLines_data()
    {
        QTest::addColumn<KivEvent::Ptr>("event");
        QTest::addColumn<QString>("line");

        QTest::newRow("received chat") << received(QStringLiteral("bob@example.org"), QStringLiteral("hi"),
            localStamp(0)) << "|2024-05-01T10:00:00|1|from|N---|hi";

        XMPP::Message normal
            = chatMessage(QStringLiteral("bob@example.org"), QStringLiteral("x"), localStamp(0), XMPP::Message::Normal);
        normal.setSubject(QStringLiteral("S"));
        normal.addUrl(XMPP::Url(QStringLiteral("U")));
        // The second flag character adds up the optional fields: 1 for a subject and 2 for a link,
        // so both give N3--. A link takes two fields, address and description; the missing
        // description here leaves the empty field between "U" and "x".
        QTest::newRow("sent normal with subject and link")
            << HistoryEvent::message(normal, nullptr, true) << "|2024-05-01T10:00:00|0|to|N3--|S|U||x";

        XMPP::Message links = chatMessage(
            QStringLiteral("bob@example.org"), QStringLiteral("b"), localStamp(0), XMPP::Message::Headline);
        links.addUrl(XMPP::Url(QStringLiteral("http://a"), QStringLiteral("first")));
        links.addUrl(XMPP::Url(QStringLiteral("http://b"), QStringLiteral("second")));
        QTest::newRow("two links keep the first")
            << HistoryEvent::message(links, nullptr, false) << "|2024-05-01T10:00:00|5|from|N2--|http://a|first|b";

        // Separators and line feeds inside a text would break the line apart, so they are escaped.
        // In the file "x|y" becomes x\py, a backslash is doubled and a line feed becomes \n; the
        // literals below double every backslash once more for C++.
        XMPP::Message escaped = chatMessage(
            QStringLiteral("bob@example.org"), QStringLiteral("a\\b\nc"), localStamp(0), XMPP::Message::Error);
        escaped.setSubject(QStringLiteral("x|y"));
        QTest::newRow("escapes") << HistoryEvent::message(escaped, nullptr, false)
                                 << "|2024-05-01T10:00:00|4|from|N1--|x\\py|a\\\\b\\nc";

        QTest::newRow("authorization") << HistoryEvent::authorization(
            XMPP::Jid(QStringLiteral("bob@example.org")), QStringLiteral("unsubscribe"), nullptr, localStamp(0))
                                       << "|2024-05-01T10:00:00|7|from|N---|unsubscribe";
    }

    void writesLines()
    {
        QFETCH(KivEvent::Ptr, event);
        QFETCH(QString, line);
        // The resource and the account id are both expected to have no effect: the file checked
        // next is the one for the bare JID.
        const XMPP::Jid bob(QStringLiteral("bob@example.org/laptop"));
        QVERIFY(append(store, QStringLiteral("ignored"), bob, event));
        QCOMPARE(QString::fromUtf8(readFile(fileOf(QStringLiteral("bob@example.org")))), line + QLatin1Char('\n'));

        // And back: the same texts, type, direction and time.
        const HistoryResult result = read(store, QString(), bob, QDateTime(), EDB::Forward, 0, 5);
        QCOMPARE(result.size(), 1);
        // The id is the line's position in the file, counted from 0.
        QCOMPARE(result.first()->id, QStringLiteral("0"));
        const KivEvent &back = *result.first()->event;
        QCOMPARE(back.type(), event->type());
        QCOMPARE(HistoryEvent::timeStamp(back), HistoryEvent::timeStamp(*event));
        QCOMPARE(HistoryEvent::originLocal(back), HistoryEvent::originLocal(*event));
        QCOMPARE(HistoryEvent::authType(back), HistoryEvent::authType(*event));
        if (const XMPP::Message *original = HistoryEvent::messageOf(*event)) {
            const XMPP::Message *message = HistoryEvent::messageOf(back);
            QCOMPARE(message->body(), original->body());
            QCOMPARE(message->subject(), original->subject());
            QCOMPARE(message->type(), original->type());
            // A line has room for one link, so the row with two links comes back with one, and the
            // rows without links with none.
            QCOMPARE(message->urlList().size(), qMin(1, original->urlList().size()));
            // Messages read from history are marked as spooled, although the originals were not
            // built that way.
            QVERIFY(message->spooled());
        }
    }

    void readsLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected"); // body, <auth kind>, or empty for no event

        // A flag field of a single character is too short and makes the whole line unreadable,
        // even though the remaining fields are well formed.
        QTest::newRow("one-character flags") << "|2024-05-01T10:00:00|1|from|N|hi" << QString();
        QTest::newRow("no separator") << "2024-05-01T10:00:00" << QString();
        QTest::newRow("unknown code") << "|2024-05-01T10:00:00|9|from|N---|hi" << QString();
        // Type 2 lines carry a sentence instead of an authorization kind, so the kind is worked
        // out from the text. The two system messages give subscribed and unsubscribed, and other
        // text, such as "please", counts as a subscribe request.
        QTest::newRow("older writer's authorization")
            << "|2024-05-01T10:00:00|2|from|N---|<big>[System Message]</big><br>You are now authorized."
            << "<subscribed>";
        QTest::newRow("older writer's removal")
            << "|2024-05-01T10:00:00|2|from|N---|<big>[System Message]</big><br>Your authorization has been removed!"
            << "<unsubscribed>";
        QTest::newRow("older writer's other text") << "|2024-05-01T10:00:00|2|from|N---|please"
                                                   << "<subscribe>";
        // The line holds one character for each UTF-8 byte, so "ü" arrives as two characters. Its
        // flags begin with a dash where the other rows have N, and the parser must join the bytes
        // into the original text again.
        QTest::newRow("older writer's UTF-8 bytes") << QString::fromLatin1(
            QByteArray("|2024-05-01T10:00:00|1|from|----|") + QString::fromUtf8("grüße").toUtf8())
                                                    << QString::fromUtf8("grüße");
        // A backslash with nothing after it is dropped, and the rest of the body is kept.
        QTest::newRow("lone backslash at the end") << "|2024-05-01T10:00:00|1|to|N---|ab\\"
                                                   << "ab";
    }

    void readsLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        KivEvent::Ptr event = EDBFlatFile::parseLine(line, XMPP::Jid(QStringLiteral("bob@example.org")));
        // An empty expectation means that the parser must return no event, so there is nothing
        // further to compare.
        if (expected.isEmpty()) {
            QVERIFY(!event);
            return;
        }
        QVERIFY(event);
        // The item is made only because bodyOf takes one; its id plays no part here.
        QCOMPARE(bodyOf(HistoryItem::Ptr::create(QString(), event)), expected);
        // A line records a direction but no address. The sender is therefore the JID handed to
        // parseLine.
        QCOMPARE(event->from().full(), QStringLiteral("bob@example.org"));
    }

    void lastLineWithoutLineFeedIsMendedBeforeAppending()
    {
        const QString name = fileOf(QStringLiteral("bob@example.org"));
        writeFile(name,
            "|2024-05-01T10:00:00|1|from|N---|one\n"
            "|2024-05-01T10:01:00|1|from|N---|two\n"
            "|2024-05-01T10:02:00|1|from|N---|three");
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        // Only lines ended by a line feed are counted, so "three" is left out for now.
        QCOMPARE(store->eventCount(QString(), bob), quint64(2));

        QVERIFY(append(store, QString(), bob, received(bob.full(), QStringLiteral("four"), localStamp(3))));
        // The count rises by two for one append: the unfinished line is completed first, and
        // "four" then follows on a line of its own. Without that step both would run together into
        // one line.
        QCOMPARE(store->eventCount(QString(), bob), quint64(4));
        QCOMPARE(bodies(read(store, QString(), bob, QDateTime(), EDB::Forward, 0, 10)),
            (QStringList {
                QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four") }));
    }

    void pagesFromEitherEndAndFromDates_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");

        // Direction 1 goes from newer to older and 0 from older to newer; start skips that many
        // matches. An invalid date means starting from the end of the file that suits the
        // direction.
        QTest::newRow("newest first") << QDateTime() << 1 << 0 << 5 << "2,1,0";
        QTest::newRow("oldest first, skipping one") << QDateTime() << 0 << 1 << 5 << "1,2";
        QTest::newRow("forward from a stamp") << localStamp(1) << 0 << 0 << 5 << "1,2";
        // 10:01:20 lies between the entries at 10:01 and 10:02. Reading forward begins with the
        // later one, and reading backward, in the next row, with the earlier one.
        QTest::newRow("forward from between stamps") << localStamp(1, 20) << 0 << 0 << 5 << "2";
        QTest::newRow("backward from between stamps") << localStamp(1, 20) << 1 << 0 << 5 << "1,0";
        // A date after everything stored does not give an empty page going forward: the last entry
        // is returned.
        QTest::newRow("forward past the last") << localStamp(30) << 0 << 0 << 5 << "2";
    }

    void pagesFromEitherEndAndFromDates()
    {
        QFETCH(QDateTime, date);
        QFETCH(int, direction);
        QFETCH(int, start);
        QFETCH(int, count);
        QFETCH(QString, expected);
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        // Entry i has the body i and the time 10:0i, so the expected strings name both the entries
        // and their order.
        for (int i = 0; i < 3; ++i)
            QVERIFY(append(store, QString(), bob, received(bob.full(), QString::number(i), localStamp(i))));
        QCOMPARE(bodies(read(store, QString(), bob, date, direction, start, count)).join(QLatin1Char(',')), expected);
    }

    void searchesBodiesIgnoringCase()
    {
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        QVERIFY(append(store, QString(), bob, received(bob.full(), QStringLiteral("Hello there"), localStamp(0))));
        // An authorization between the two messages must not match, yet it takes up a line. That
        // is why the second hit has the id 2 and not 1.
        QVERIFY(append(store, QString(), bob,
            HistoryEvent::authorization(bob, QStringLiteral("subscribe"), nullptr, localStamp(1))));
        QVERIFY(append(store, QString(), bob, sent(bob.full(), QStringLiteral("well HELLO"), localStamp(2))));
        EDBHandle handle(store);
        handle.find(QString(), QStringLiteral("hello"), bob, QDateTime(), EDB::Forward);
        QVERIFY(waitFor(&handle));
        QCOMPARE(
            bodies(handle.result()), (QStringList { QStringLiteral("Hello there"), QStringLiteral("well HELLO") }));
        QCOMPARE(handle.result().last()->id, QStringLiteral("2"));
    }

    void countingAContactWithoutFileCreatesIt()
    {
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        QCOMPARE(store->eventCount(QString(), bob), quint64(0));
        // Counting has a side effect: asking about an unknown contact leaves an empty file behind.
        QVERIFY(QFile::exists(fileOf(bob.full())));
    }

    void listsContactsUnderTheDefaultAccount()
    {
        writeFile(fileOf(QStringLiteral("bob@example.org")), "|2024-05-01T10:00:00|1|from|N---|a\n");
        writeFile(fileOf(QStringLiteral("carol@example.org")),
            "|2024-05-01T10:00:00|1|from|N---|a\n|2024-05-01T10:00:00|1|from|N---|b\n");
        // A file that is not named like a history file must not turn up as a contact.
        writeFile(dir->path() + QStringLiteral("/notes.txt"), "x");
        // With no account id given, the entries need a default account to belong to. While the
        // list has none, the result is empty although the files exist.
        QVERIFY(store->contactList(QString(), EDB::ContactType::RosterContact).isEmpty());

        // A disabled account does not serve as the default, so the list stays empty until "home"
        // is added.
        addAccount(contactList, QStringLiteral("off"), QStringLiteral("a@example.org"), {}, false);
        QVERIFY(store->contactList(QString(), EDB::ContactType::RosterContact).isEmpty());
        addAccount(contactList, QStringLiteral("home"), QStringLiteral("b@example.org"));
        QList<EDB::ContactEntry> entries = store->contactList(QString(), EDB::ContactType::RosterContact);
        QStringList jids;
        for (const EDB::ContactEntry &entry : entries) {
            QCOMPARE(entry.accountId, QStringLiteral("home"));
            jids.append(entry.jid.full());
        }
        // The order in which files are found in a directory is not fixed, so the addresses are
        // sorted before comparing.
        jids.sort();
        QCOMPARE(jids, (QStringList { QStringLiteral("bob@example.org"), QStringLiteral("carol@example.org") }));
        // An id passed in is used as it is, even when no account of the list has it.
        QCOMPARE(store->contactList(QStringLiteral("x"), EDB::ContactType::RosterContact).first().accountId,
            QStringLiteral("x"));
        QVERIFY(store->contactList(QString(), EDB::ContactType::RoomOccupant).isEmpty());
        // An empty JID counts across all contacts: one line for bob and two for carol make 3.
        QCOMPARE(store->eventCount(QString(), XMPP::Jid()), quint64(3));
    }

    void erasesTheContactsFileButNeverARoomsFile()
    {
        const XMPP::Jid room(QStringLiteral("room@conference.example.org"));
        QVERIFY(append(store, QString(), room, received(room.full(), QStringLiteral("room line"), localStamp(0))));
        // A private chat with an occupant shares the room's bare JID.
        QVERIFY(erase(store, QString(), room.withResource(QStringLiteral("nick"))));
        // Erasing for the occupant reports success but leaves the file alone, since it holds the
        // room's own lines. Only the bare room JID, used next, removes it.
        QVERIFY(QFile::exists(fileOf(room.full())));
        QCOMPARE(store->eventCount(QString(), room), quint64(1));

        QVERIFY(erase(store, QString(), room));
        QVERIFY(!QFile::exists(fileOf(room.full())));
        QVERIFY(erase(store, QString(), room)); // a missing file is no failure
    }

    void idleFilesAreClosed()
    {
        store->setIdleTimeout(10);
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        store->eventCount(QString(), bob);
        // This has to be checked before the event loop runs again, because the ten-millisecond
        // timer can close the file only from there.
        QCOMPARE(store->openFileCount(), 1);
        QTRY_COMPARE(store->openFileCount(), 0);
    }
};

KIVORA_TEST(EDBFlatFileTest)
#include "tst_edbflatfile.moc"
