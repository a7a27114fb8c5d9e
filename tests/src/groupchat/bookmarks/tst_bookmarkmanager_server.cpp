/*
 * Checks how an account's bookmark manager reads, changes and saves the bookmarks kept in the
 * server's private XML storage. A second client of the same user plants the storage before the
 * account logs in, because the manager reads it at login, and later reads back what the server
 * holds. The account's recorded requests show how often the manager asked or wrote, and its
 * signals show when a save was confirmed. Two cases put a relay between account and server to hold
 * back replies or cut the connection. A second class runs a server without that storage, where the
 * manager must stay unavailable and send no write.
 */
#include "testregistry.h"

#include "bookmarkmanager.h"
#include "faultyrelay.h"
#include "kivaccount.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "serversession.h"
#include "storagepeer.h"
#include "testwait.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using BookmarkTest::OwnStorage;
using BookmarkTest::storageOf;
using BookmarkTest::storageRequests;

// The bookmark manager of a logged-in account against the private XML storage of a
// private prosody; the user's other client (slixmpp) plants the storage and reads back
// what the server keeps.
class BookmarkManagerServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;

    QString room(const QString &node) const { return node + QLatin1Char('@') + fixture.server()->mucDomain(); }

    // A fresh user whose other client is online; the storage starts as given.
    QString freshUser(OwnStorage &other, const QString &children = QString())
    {
        // An empty result means that the other client could not log in or store. The planting is
        // finished when this returns, so a login after it finds the storage in place.
        const QString user = fixture.freshUser(QStringLiteral("bm"));
        if (!other.start(*fixture.server(), user))
            return QString();
        // Without children nothing is stored at all, and the account meets a user who never had
        // bookmarks.
        if (!children.isEmpty() && !other.store(children))
            return QString();
        return user;
    }

    // Being online is not enough: the manager becomes available only when the server has answered
    // its read, which comes after the login. Without this wait a change made by the case could be
    // dropped.
    static bool becomesAvailable(KivAccount *account)
    {
        return KivoraTest::waitUntil([account] { return account->bookmarkManager()->isAvailable(); }, 10000);
    }

    // Gives null when the login fails and also when the read is not answered in time, so one check
    // in the case covers both.
    KivAccount *loggedInWithStorage(const UserAccount &record)
    {
        KivAccount *account = fixture.loggedIn(record);
        return account && becomesAvailable(account) ? account : nullptr;
    }

    // The spy starts here, so this has to follow the change directly, with no run of the event
    // loop in between. The server's answer can arrive only through the event loop, so it is not
    // missed. One call waits for one save.
    static bool saved(BookmarkManager *manager)
    {
        QSignalSpy spy(manager, &BookmarkManager::bookmarksSaved);
        return spy.wait(10000);
    }

    static bool logoutAndIn(KivAccount *account)
    {
        QSignalSpy gone(account, &KivAccount::disconnected);
        account->logout(false, KivAccount::statusAfterLogout());
        // The signal may already have come inside logout(), and wait() would then wait for another
        // one.
        if (gone.isEmpty() && !gone.wait(10000))
            return false;
        // The order matters: the manager must have become unavailable while offline, and only then
        // does the account go online and the new read get waited for.
        return !account->bookmarkManager()->isAvailable() && KivoraTest::goOnline(account) && becomesAvailable(account);
    }

private slots:
    void initTestCase()
    {
        // Plain private storage: prosody's bridge to the newer bookmarks would keep no links.
        fixture.server()->disableModule(QStringLiteral("bookmarks"));
        QCOMPARE(fixture.start(), QString());
    }

    void init() { fixture.newContactList(); }
    void cleanup() { fixture.endCase(); }

    // Counts the reads: one after the login, still one after a bookmark was added and saved, and
    // two after logging out and in again.
    void readsTheStorageOnceAtEveryLogin()
    {
        OwnStorage other;
        const QString user = freshUser(other,
            QStringLiteral("<conference jid='%1' name='Kivora Team'><nick>Alice</nick></conference>")
                .arg(room(QStringLiteral("team"))));
        QVERIFY(!user.isEmpty());
        KivAccount *account = loggedInWithStorage(fixture.record(user));
        QVERIFY(account);
        BookmarkManager *manager = account->bookmarkManager();
        // The planted element has no autojoin attribute, which is read as Never.
        QCOMPARE(manager->conferences(),
            QList<ConferenceBookmark>({ ConferenceBookmark(QStringLiteral("Kivora Team"),
                XMPP::Jid(room(QStringLiteral("team"))), ConferenceBookmark::Never, QStringLiteral("Alice")) }));

        QList<QDomElement> reads = storageRequests(account, QStringLiteral("get"));
        QCOMPARE(reads.size(), 1);
        // To the own account: no "to".
        QVERIFY(!reads.first().hasAttribute(QStringLiteral("to")));
        // Compares the content of the request in canonical form. It asks for the storage element
        // by name and namespace and carries nothing else.
        QCOMPARE(BookmarkXml::canonical(reads.first().firstChildElement()),
            BookmarkXml::canonical(BookmarkXml::parse(
                QStringLiteral("<query xmlns='jabber:iq:private'><storage xmlns='storage:bookmarks'/></query>"))));

        // Staying online reads nothing more, even across a write.
        manager->addConference(ConferenceBookmark(
            QStringLiteral("Lobby"), XMPP::Jid(room(QStringLiteral("lobby"))), ConferenceBookmark::Never));
        QVERIFY(saved(manager));
        QCOMPARE(storageRequests(account, QStringLiteral("get")).size(), 1);

        QSignalSpy availability(manager, &BookmarkManager::availabilityChanged);
        QVERIFY(logoutAndIn(account));
        // One change to unavailable at the logout and one back to available after the new read.
        QCOMPARE(availability.size(), 2);
        QCOMPARE(storageRequests(account, QStringLiteral("get")).size(), 2);
        // Both the planted room and the one added in between come back, this time read from the
        // server.
        QCOMPARE(manager->conferences().size(), 2);
    }

    // Follows one room from an empty storage through adding, looking up, adding again and
    // removing, and compares the server's copy after the first add and after the removal.
    void bookmarkingARoomWritesItsNameAndNick()
    {
        OwnStorage other;
        const QString user = freshUser(other);
        QVERIFY(!user.isEmpty());
        KivAccount *account = loggedInWithStorage(fixture.record(user));
        QVERIFY(account);
        BookmarkManager *manager = account->bookmarkManager();
        QVERIFY(manager->conferences().isEmpty());
        const XMPP::Jid team(room(QStringLiteral("team")));
        QSignalSpy conferences(manager, &BookmarkManager::conferencesChanged);

        manager->addConference(ConferenceBookmark(
            QStringLiteral("Kivora Team"), team, ConferenceBookmark::Never, QStringLiteral("Alice")));
        // The write leaves at once.
        QCOMPARE(storageRequests(account, QStringLiteral("set")).size(), 1);
        // The request has left, but it counts as saved only when the server has confirmed it.
        QVERIFY(saved(manager));
        const QString expected
            = QStringLiteral("<conference jid='%1' name='Kivora Team'><nick>Alice</nick></conference>")
                  .arg(team.full());
        QCOMPARE(BookmarkXml::canonical(other.stored()), storageOf(expected));
        // One change of the list has been reported for one bookmark, not one for sending and
        // another for the confirmation.
        QCOMPARE(conferences.size(), 1);
        // The address of an occupant finds the bookmark of its room, since the part after the
        // slash is left out of the comparison.
        QCOMPARE(manager->conferenceName(team.withResource(QStringLiteral("Alice"))), QStringLiteral("Kivora Team"));
        QCOMPARE(manager->conferenceIndex(team), 0);

        // A second bookmark of the same room sends nothing; the next room's write goes out
        // alone.
        manager->addConference(ConferenceBookmark(QStringLiteral("Again"), team, ConferenceBookmark::Always));
        manager->addConference(ConferenceBookmark(
            QStringLiteral("Lobby"), XMPP::Jid(room(QStringLiteral("lobby"))), ConferenceBookmark::Never));
        // Of the two calls only the one for the lobby sends something, so there is one save to
        // wait for. The count of writes goes from 1 to 2, where a write for "Again" would make it
        // 3.
        QVERIFY(saved(manager));
        QCOMPARE(storageRequests(account, QStringLiteral("set")).size(), 2);
        QCOMPARE(manager->conferences().size(), 2);
        // The first bookmark keeps its name; the refused second one does not replace it.
        QCOMPARE(manager->conferences().first().name(), QStringLiteral("Kivora Team"));

        // Removing goes by the room, resources not compared.
        manager->removeConference(team.withResource(QStringLiteral("Alice")));
        // The address given here ends in "/Alice" while the bookmark holds the bare room, and it
        // is removed all the same.
        QVERIFY(saved(manager));
        QCOMPARE(BookmarkXml::canonical(other.stored()),
            storageOf(QStringLiteral("<conference jid='%1' name='Lobby'/>").arg(room(QStringLiteral("lobby")))));
    }

    // Two changes made before the server answered the first: neither undoes the other.
    void quickChangesInARowAllReachTheServer()
    {
        // The event loop does not run between the four changes, so none of them can have seen a
        // reply. Each has to build on the one before: one, then one and two, then one, two and
        // three, then one and three. If each started from the last confirmed list, which is empty,
        // the writes would replace each other.
        OwnStorage other;
        const QString user = freshUser(other);
        QVERIFY(!user.isEmpty());
        KivAccount *account = loggedInWithStorage(fixture.record(user));
        QVERIFY(account);
        BookmarkManager *manager = account->bookmarkManager();
        QSignalSpy saves(manager, &BookmarkManager::bookmarksSaved);
        for (const QString &node : { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") })
            manager->addConference(ConferenceBookmark(node, XMPP::Jid(room(node)), ConferenceBookmark::Never));
        // This room was added a moment ago and not confirmed yet, but the removal has to find it.
        manager->removeConference(XMPP::Jid(room(QStringLiteral("two"))));
        // Each change is confirmed on its own, three adds and one removal, so four signals are
        // expected. The storage is compared only after the last, when no write is under way any
        // more.
        QTRY_COMPARE_WITH_TIMEOUT(saves.size(), 4, 10000);
        const QString expected = QStringLiteral("<conference jid='%1' name='one'/><conference jid='%2' name='three'/>")
                                     .arg(room(QStringLiteral("one")), room(QStringLiteral("three")));
        QCOMPARE(BookmarkXml::canonical(other.stored()), storageOf(expected));
        QCOMPARE(manager->conferences().size(), 2);
    }

    // Each row gives a mode and the three places it is split over: the autojoin value on the
    // server, the account's list of rooms joined only here, and its list of rooms skipped here. An
    // empty autojoin column stands for a missing attribute.
    void autoJoinModesKeepThisComputersPartInTheSettings_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("autojoin");
        QTest::addColumn<QStringList>("hereOnly");
        QTest::addColumn<QStringList>("ignored");
        const QString team = QStringLiteral("team@") + fixture.server()->mucDomain();
        QTest::newRow("never") << int(ConferenceBookmark::Never) << QString() << QStringList() << QStringList();
        QTest::newRow("always") << int(ConferenceBookmark::Always) << "true" << QStringList() << QStringList();
        // Other computers must not join, so the server gets no autojoin. The local list keeps the
        // room together with the nick.
        QTest::newRow("this computer only") << int(ConferenceBookmark::ThisComputerOnly) << QString()
                                            << QStringList { team + QStringLiteral("/Alice") } << QStringList();
        // The server says autojoin for the other computers, and the local list takes this one out.
        // That entry is the bare room without a nick.
        QTest::newRow("except this computer")
            << int(ConferenceBookmark::ExceptThisComputer) << "true" << QStringList() << QStringList { team };
    }

    // Checks the way out, from a mode to server and settings, and after a new login the way back,
    // from both to the same mode.
    void autoJoinModesKeepThisComputersPartInTheSettings()
    {
        QFETCH(int, mode);
        QFETCH(QString, autojoin);
        QFETCH(QStringList, hereOnly);
        QFETCH(QStringList, ignored);
        OwnStorage other;
        const QString user = freshUser(other);
        QVERIFY(!user.isEmpty());
        KivAccount *account = loggedInWithStorage(fixture.record(user));
        QVERIFY(account);
        BookmarkManager *manager = account->bookmarkManager();
        const XMPP::Jid team(room(QStringLiteral("team")));
        // Set up before the change, so that an update of the account made during the save is
        // counted.
        QSignalSpy settings(account, &KivAccount::updatedAccount);
        manager->setBookmarks({ ConferenceBookmark(
            QStringLiteral("Kivora Team"), team, ConferenceBookmark::AutoJoinMode(mode), QStringLiteral("Alice")) });
        QVERIFY(saved(manager));

        const QDomElement conference = other.stored().firstChildElement();
        // A mode without auto-join leaves the attribute out and does not write it as "false".
        // attribute() alone gives an empty string for both a missing and an empty one, hence the
        // separate check.
        QCOMPARE(conference.hasAttribute(QStringLiteral("autojoin")), !autojoin.isEmpty());
        QCOMPARE(conference.attribute(QStringLiteral("autojoin")), autojoin);
        QCOMPARE(account->mucBookmarks(), hereOnly);
        QCOMPARE(account->mucBookmarksIgnore(), ignored);
        // Changed settings reach the accounts file.
        QCOMPARE(settings.isEmpty(), hereOnly.isEmpty() && ignored.isEmpty());
        // The list has to be in the settings to be stored too, not only in the running account.
        QCOMPARE(account->storedSettings().mucBookmarks, hereOnly);

        QVERIFY(logoutAndIn(account));
        // The manager has read the storage again by now, so the mode is put together from the
        // attribute and the two lists.
        QCOMPARE(int(manager->conferences().first().autoJoin()), mode);
    }

    // The opposite direction: the server's attribute and the two local lists are given, and the
    // mode is what has to come out.
    void theSettingsMarkTheRoomsReadFromTheServer_data()
    {
        QTest::addColumn<QString>("autojoin");
        QTest::addColumn<QStringList>("hereOnly");
        QTest::addColumn<QStringList>("ignored");
        QTest::addColumn<int>("mode");
        const QString team = QStringLiteral("team@") + fixture.server()->mucDomain();
        // The entry names another nick than the bookmark, and it still marks the room, as the nick
        // is not compared.
        QTest::newRow("here only, whatever the nick") << QString() << QStringList { team + QStringLiteral("/Somebody") }
                                                      << QStringList() << int(ConferenceBookmark::ThisComputerOnly);
        // An entry without a nick counts as well, and the local list goes before the server's
        // autojoin.
        QTest::newRow("here only, without a nick")
            << "true" << QStringList { team } << QStringList() << int(ConferenceBookmark::ThisComputerOnly);
        QTest::newRow("skipped here") << "true" << QStringList() << QStringList { team }
                                      << int(ConferenceBookmark::ExceptThisComputer);
        // The list of skipped rooms wins over the other one, even though the server has no
        // autojoin for this room.
        QTest::newRow("in both lists") << QString() << QStringList { team + QStringLiteral("/Alice") }
                                       << QStringList { team } << int(ConferenceBookmark::ExceptThisComputer);
        // An entry for a different room changes nothing, so the server's value alone decides.
        QTest::newRow("another room") << "true"
                                      << QStringList { QStringLiteral("other@") + fixture.server()->mucDomain() }
                                      << QStringList() << int(ConferenceBookmark::Always);
    }

    void theSettingsMarkTheRoomsReadFromTheServer()
    {
        QFETCH(QString, autojoin);
        QFETCH(QStringList, hereOnly);
        QFETCH(QStringList, ignored);
        QFETCH(int, mode);
        OwnStorage other;
        // The second argument is either empty or a whole attribute with its leading blank, so that
        // the element is well-formed both ways.
        const QString user = freshUser(other,
            QStringLiteral("<conference jid='%1' name='T'%2><nick>Alice</nick></conference>")
                .arg(room(QStringLiteral("team")),
                    autojoin.isEmpty() ? QString() : QStringLiteral(" autojoin='%1'").arg(autojoin)));
        QVERIFY(!user.isEmpty());
        UserAccount record = fixture.record(user);
        // The lists go into the record before the login, because they are applied when the storage
        // is read.
        record.mucBookmarks = hereOnly;
        record.mucBookmarksIgnore = ignored;
        KivAccount *account = loggedInWithStorage(record);
        QVERIFY(account);
        QCOMPARE(int(account->bookmarkManager()->conferences().first().autoJoin()), mode);
    }

    // What the server holds goes back as it stands: the values other clients wrote, the
    // links, the parts this program does not know.
    void aWriteKeepsWhatOtherClientsStored()
    {
        // The planted storage mixes known and unknown parts on purpose. The value '1' is a true
        // boolean and 'True' is not, so the first room auto-joins and the second does not. The
        // extra attributes, the extension, the foreign note with its two blanks and the nameless
        // link have no part in what this case changes and must come back.
        OwnStorage other;
        const QString planted
            = QStringLiteral(
                "<conference jid='%1' name='One' autojoin='1'/>"
                "<url url='http://x'/>"
                "<conference jid='%2' name='Two' autojoin='True'/>"
                "<note xmlns='urn:example:kivora:notes'>Kivora  notes</note>"
                "<conference jid='%3' name='Three' minimize='1'>"
                "<nick>Alice</nick><extensions><state xmlns='urn:example:kivora:state' open='yes'/></extensions>"
                "</conference>"
                "<url name='Kivora' url='https://kivora.example.org/' rel='home'/>")
                  .arg(room(QStringLiteral("one")), room(QStringLiteral("two")), room(QStringLiteral("three")));
        const QString user = freshUser(other, planted);
        QVERIFY(!user.isEmpty());
        KivAccount *account = loggedInWithStorage(fixture.record(user));
        QVERIFY(account);
        BookmarkManager *manager = account->bookmarkManager();
        // The first link has no name and is still listed. The rel attribute does not show up in
        // the bookmark, but the write below has to keep it.
        QCOMPARE(manager->urls(),
            QList<URLBookmark>({ URLBookmark(QString(), QStringLiteral("http://x")),
                URLBookmark(QStringLiteral("Kivora"), QStringLiteral("https://kivora.example.org/")) }));
        QCOMPARE(manager->conferences().size(), 3);
        QCOMPARE(manager->conferences().at(0).autoJoin(), ConferenceBookmark::Always);
        QCOMPARE(manager->conferences().at(1).autoJoin(), ConferenceBookmark::Never);

        // Any change makes the manager send the whole storage again, so adding one plain room is
        // enough to see what happens to the rest.
        manager->addConference(ConferenceBookmark(
            QStringLiteral("Four"), XMPP::Jid(room(QStringLiteral("four"))), ConferenceBookmark::Never));
        QVERIFY(saved(manager));
        // The write puts the links first, then the rooms with the new one at their end, then the
        // unknown element. The rooms' autojoin values are normalized: '1' becomes 'true', and
        // 'True', which was read as no auto-join, is left out.
        const QString expected = QStringLiteral(
            "<url url='http://x'/>"
            "<url name='Kivora' url='https://kivora.example.org/' rel='home'/>"
            "<conference jid='%1' name='One' autojoin='true'/>"
            "<conference jid='%2' name='Two'/>"
            "<conference jid='%3' name='Three' minimize='1'>"
            "<nick>Alice</nick><extensions><state xmlns='urn:example:kivora:state' open='yes'/></extensions>"
            "</conference>"
            "<conference jid='%4' name='Four'/>"
            "<note xmlns='urn:example:kivora:notes'>Kivora  notes</note>")
                                     .arg(room(QStringLiteral("one")), room(QStringLiteral("two")),
                                         room(QStringLiteral("three")), room(QStringLiteral("four")));
        QCOMPARE(BookmarkXml::canonical(other.stored()), storageOf(expected));
    }

    // The account is online but the server has not answered the read yet: a change then
    // would replace the server's list with one that never held its links.
    void nothingIsWrittenBeforeTheStorageIsRead()
    {
        // Tries to change the bookmarks twice, first while offline and then online with the read
        // unanswered. Neither try may send a write, then or after the answer has come, and the
        // planted link must still be on the server at the end.
        OwnStorage other;
        const QString planted = QStringLiteral("<url name='Kivora' url='https://kivora.example.org/'/>");
        const QString user = freshUser(other, planted);
        QVERIFY(!user.isEmpty());
        KivoraTest::FaultyRelay relay;
        QVERIFY(relay.listen(fixture.server()->host(), fixture.server()->c2sPort()));
        UserAccount record = fixture.record(user);
        // The account connects to the relay, which passes the stream on to the server until it is
        // told to hold it.
        record.port = relay.port();
        // The account is made by hand and not through the helper, because the relay has to be
        // hooked up before the login, and the helper would wait for the very answer that is held
        // back here.
        auto *account = new KivAccount(record, fixture.contactList());
        BookmarkManager *manager = account->bookmarkManager();
        bool held = false;
        // Ends with this case: the account goes later, at clean-up, and reports once more.
        QObject watch;
        // After the manager's own slot, which has just sent the read.
        connect(account, &KivAccount::updatedActivity, &watch, [&] {
            // The signal can come more than once, so the flag lets the relay freeze only the first
            // time the account is online. A later freeze could undo the release below.
            if (!held && account->isAvailable()) {
                held = true;
                relay.freeze(KivoraTest::FaultyRelay::ToClient);
            }
        });
        const XMPP::Jid team(room(QStringLiteral("team")));
        const QList<ConferenceBookmark> mine { ConferenceBookmark(
            QStringLiteral("T"), team, ConferenceBookmark::Never) };
        manager->setBookmarks(mine);
        QVERIFY(KivoraTest::goOnline(account));
        // Proves that the relay did freeze. Otherwise the case could go through without having
        // held anything back.
        QVERIFY(held);
        QVERIFY(!manager->isAvailable());
        manager->setBookmarks(mine);
        manager->addConference(mine.first());
        manager->removeConference(team);
        // Only the way to the client is frozen, so a write could have left. That none is recorded
        // shows that the manager dropped the changes itself.
        QVERIFY(storageRequests(account, QStringLiteral("set")).isEmpty());

        relay.release();
        QVERIFY(becomesAvailable(account));
        QCOMPARE(manager->urls().size(), 1);
        // The dropped changes are not kept for later either; becoming available does not send
        // them.
        QVERIFY(storageRequests(account, QStringLiteral("set")).isEmpty());
        QCOMPARE(BookmarkXml::canonical(other.stored()), storageOf(planted));
    }

    // The connection breaks before the server confirms a save: nothing changes here.
    void aSaveCutShortChangesNothing()
    {
        // The server may well receive this write, but its confirmation never gets through. The
        // checks are about this side: the list, the signals and the account's settings must all
        // stay as they were before the save.
        OwnStorage other;
        const QString user = freshUser(other);
        QVERIFY(!user.isEmpty());
        KivoraTest::FaultyRelay relay;
        QVERIFY(relay.listen(fixture.server()->host(), fixture.server()->c2sPort()));
        UserAccount record = fixture.record(user);
        record.port = relay.port();
        // Both are switched off so that the broken connection stays broken while the results are
        // checked.
        record.enableSm = false;
        record.reconnect = false;
        KivAccount *account = loggedInWithStorage(record);
        QVERIFY(account);
        BookmarkManager *manager = account->bookmarkManager();
        QSignalSpy conferences(manager, &BookmarkManager::conferencesChanged);
        QSignalSpy saves(manager, &BookmarkManager::bookmarksSaved);
        QSignalSpy gone(account, &KivAccount::disconnected);
        // Freezing comes before the change, so the confirmation cannot slip through before the
        // cut.
        relay.freeze(KivoraTest::FaultyRelay::ToClient);
        // This mode is chosen because a confirmed save would also put the room into the account's
        // local list. The list staying empty shows that the settings wait for the confirmation
        // too.
        manager->setBookmarks({ ConferenceBookmark(QStringLiteral("T"), XMPP::Jid(room(QStringLiteral("team"))),
            ConferenceBookmark::ThisComputerOnly, QStringLiteral("Alice")) });
        relay.cut();
        QVERIFY(gone.wait(10000));
        // Losing the connection makes the manager unavailable, the same as a logout does.
        QVERIFY(!manager->isAvailable());
        // The task reports its end from the event loop.
        QCoreApplication::processEvents();
        QVERIFY(conferences.isEmpty());
        QVERIFY(saves.isEmpty());
        QVERIFY(manager->conferences().isEmpty());
        QVERIFY(account->mucBookmarks().isEmpty());
    }
};

KIVORA_TEST(BookmarkManagerServerTest)

// A server without private XML storage answers the read with an error: the bookmarks stay
// unavailable and nothing is ever written.
class BookmarksWithoutStorageServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture { { QStringLiteral("alice") } };

private slots:
    void initTestCase()
    {
        fixture.server()->disableModule(QStringLiteral("bookmarks"));
        // With this one off as well, the server has nothing that answers the read with a storage.
        // Both are switched off before start().
        fixture.server()->disableModule(QStringLiteral("private"));
        QCOMPARE(fixture.start(), QString());
    }

    void init() { fixture.newContactList(); }
    void cleanup() { fixture.endCase(); }

    // Waits until the refusal has really arrived and then tries each way of changing the
    // bookmarks. None may send a write, as the manager never learned what the server holds.
    void aRefusedReadLeavesTheBookmarksUnavailable()
    {
        KivAccount *account = fixture.loggedIn(QStringLiteral("alice"));
        QVERIFY(account);
        BookmarkManager *manager = account->bookmarkManager();
        // Takes the id of the read that went out at login. It stays empty when there was none, and
        // the next check then fails with a clear cause.
        const QString readId = [account] {
            const QList<QDomElement> reads = storageRequests(account, QStringLiteral("get"));
            return reads.isEmpty() ? QString() : reads.first().attribute(QStringLiteral("id"));
        }();
        QVERIFY(!readId.isEmpty());
        // The server's error reply has come.
        QVERIFY(KivoraTest::waitUntil(
            [account, &readId] {
                for (const QString &text : KivoraTest::ringTexts(account, true)) {
                    // A reply carries the id of its request. The request itself contains the id
                    // too but is no error, so both parts have to be in the same text.
                    if (text.contains(readId) && text.contains(QLatin1String("type=\"error\"")))
                        return true;
                }
                return false;
            },
            10000));
        // Gives the manager the chance to handle the error first. Checked any earlier, it could be
        // unavailable merely because the reply was still on its way.
        QCoreApplication::processEvents();
        QVERIFY(!manager->isAvailable());
        const XMPP::Jid team(QStringLiteral("team@") + fixture.server()->mucDomain());
        const ConferenceBookmark bookmark(QStringLiteral("T"), team, ConferenceBookmark::Always);
        manager->addConference(bookmark);
        manager->setBookmarks({ bookmark });
        // This form sets links and rooms together, with no rooms here, and is held back like the
        // one before it.
        manager->setBookmarks({ URLBookmark(QStringLiteral("Kivora"), QStringLiteral("http://x")) }, {});
        manager->removeConference(team);
        QVERIFY(storageRequests(account, QStringLiteral("set")).isEmpty());
        // The room was added and set above and is still not found, so dropped changes do not show
        // up in the local list either; -1 stands for no such bookmark.
        QCOMPARE(manager->conferenceIndex(team), -1);
        QVERIFY(!manager->hasConference(team));
    }
};

KIVORA_TEST(BookmarksWithoutStorageServerTest)

#include "tst_bookmarkmanager_server.moc"
