/*
 * Runs a KivAccount against a test server and checks which multi-user chat rooms it enters by
 * itself after login. In each case a scripted second session of the same user first writes
 * bookmarks to the server's private storage, then the account goes online, reads them and starts
 * the joins. AutoJoinWindows stands in for the program's windows and records the rooms it is asked
 * to open, while the account's own room list supplies the join states. The order matters
 * throughout: storage, options, prepared answers and tracked windows have to be in place before
 * the login, because reading the storage sets off the joins.
 */
#include "testregistry.h"

#include "autojoinqueue.h"
#include "bookmarkmanager.h"
#include "client.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "longestturn.h"
#include "modaldriver.h"
#include "prosodyserver.h"
#include "room.h"
#include "rooms.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "storagepeer.h"
#include "testenvironment.h"
#include "testwait.h"
#include "windowstandins.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using BookmarkTest::JoinWindows;
using BookmarkTest::OwnStorage;

namespace {

// Join dialog stand-ins for the joins that go through one, and a room window stand-in,
// registered with the account, for every room it enters without one.
class AutoJoinWindows : public JoinWindows {
public:
    using JoinWindows::JoinWindows;

    GroupChatWindow *createGroupChatWindow(KivAccount *account, const XMPP::Jid &jid) override
    {
        // The bare address drops the nick: a join as here@service/Alice is recorded as
        // here@service, the form that room() builds for the comparisons.
        windowRooms.append(jid.bare());
        return JoinWindows::createGroupChatWindow(account, jid);
    }

    void closeRoomWindows()
    {
        // The pointers are guarded: a window that is already gone reads as null, and deleting null
        // does nothing.
        for (const QPointer<RoomWindowStandIn> &window : std::as_const(rooms))
            delete window.data();
        // Both lists go together; a name left in windowRooms would count as a window of the next
        // login.
        rooms.clear();
        windowRooms.clear();
    }

    // Bare addresses in the order the windows were asked for, duplicates included, since the last
    // closeRoomWindows().
    QStringList windowRooms;
};

// Counts the account's rooms that are in the given state at this moment; rooms in other states are
// passed over.
int roomsIn(const KivAccount *account, Room::JoinState state)
{
    int count = 0;
    for (const Room *room : account->rooms()->all())
        count += room->joinState() == state ? 1 : 0;
    return count;
}

// Another user in a room, who sees who enters it.
const char occupantScript[] = R"(
xmpp.register_plugin("xep_0045")

def presence(pr):
    if pr["type"] != "unavailable":
        peer.emit("entered", {"room": pr["from"].bare, "nick": pr["from"].resource})

xmpp.add_event_handler("groupchat_presence", presence)

@peer.command("join")
async def join(args):
    await xmpp["xep_0045"].join_muc_wait(args["room"], args["nick"], maxstanzas=0)
    return {}
)";

// The user's other client writing a storage of many rooms to join, too large for a line
// of the peer's commands.
const char manyRoomsScript[] = R"(
@peer.command("store_many")
async def store_many(args):
    storage = ET.Element("{storage:bookmarks}storage")
    for i in range(int(args["count"])):
        ET.SubElement(storage, "{storage:bookmarks}conference",
            {"jid": "many%d@%s" % (i, args["service"]), "name": "Room %d" % i, "autojoin": "true"})
    iq = xmpp.make_iq_set()
    query = ET.SubElement(iq.xml, "{jabber:iq:private}query")
    query.append(storage)
    await iq.send(timeout=60)
    return {}
)";

} // namespace

// The account joins its bookmarked rooms once the storage is read at login: those marked
// to join on this computer, through the join dialog the program gives it, or straight
// away without one.
class BookmarkAutoJoinServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    // Made in init() and deleted in cleanup(), so each case and each data row starts with empty
    // lists.
    AutoJoinWindows *windows = nullptr;

    // The full address of a room on the fixture's server, in bare form without a nick.
    QString room(const QString &node) const { return node + QLatin1Char('@') + fixture.server()->mucDomain(); }

    // Waits up to ten seconds for the bookmarks to become available. A true result says that the
    // storage was read, not that the rooms are entered, so callers wait for the joins separately.
    static bool readsTheStorage(KivAccount *account)
    {
        return KivoraTest::waitUntil([account] { return account->bookmarkManager()->isAvailable(); }, 10000);
    }

private slots:
    void initTestCase()
    {
        // The module and the option are set ahead of start(), so the server comes up with them.
        fixture.server()->disableModule(QStringLiteral("bookmarks"));
        // The occupant's new room opens to others without being configured first.
        fixture.server()->setConfigOption(QStringLiteral("muc_room_locking"), QStringLiteral("false"));
        QCOMPARE(fixture.start(), QString());
    }

    void init()
    {
        fixture.newContactList();
        windows = new AutoJoinWindows(fixture.environment());
    }

    // Also runs after a case that stopped at a failed check, which is why the options are put back
    // here and not at the end of the cases that change them.
    void cleanup()
    {
        fixture.endCase();
        delete windows;
        windows = nullptr;
        KivOptions::instance()->setOption(QStringLiteral("options.ui.muc.hide-on-autojoin"), false);
        KivOptions::instance()->setOption(QStringLiteral("options.muc.bookmarks.auto-join"), true);
    }

    void joinsTheRoomsMarkedForThisComputer_data()
    {
        QTest::addColumn<bool>("hideOnAutoJoin");
        QTest::newRow("dialogs shown") << false;
        QTest::newRow("hidden on automatic joins") << true;
    }

    // Five bookmarks cover the ways to decide a join. Three rooms are expected: "always" and
    // "plain" by their autojoin mark, "here" by the local record. "never" has neither, and
    // "nothere" is marked in the storage but ignored on this computer.
    void joinsTheRoomsMarkedForThisComputer()
    {
        QFETCH(bool, hideOnAutoJoin);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.muc.hide-on-autojoin"), hideOnAutoJoin);
        const QString user = fixture.freshUser(QStringLiteral("aj"));
        OwnStorage other;
        QVERIFY(other.start(*fixture.server(), user));
        // The values '1' and 'true' are the two ways XML writes a true boolean, and both have to
        // count as marked.
        QVERIFY(other.store(
            QStringLiteral("<conference jid='%1' name='Always' autojoin='true'><nick>Al</nick>"
                           "<password>s3cret</password></conference>"
                           "<conference jid='%2' name='Never'/>"
                           "<conference jid='%3' name='Here only'><nick>Alice</nick></conference>"
                           "<conference jid='%4' name='Not here' autojoin='true'/>"
                           "<conference jid='%5' name='Default nick' autojoin='1'/>")
                .arg(room(QStringLiteral("always")), room(QStringLiteral("never")), room(QStringLiteral("here")),
                    room(QStringLiteral("nothere")), room(QStringLiteral("plain")))));
        UserAccount record = fixture.record(user);
        // The local entry carries a nick after the slash, while the ignore list below names the
        // bare room.
        record.mucBookmarks = QStringList { room(QStringLiteral("here")) + QStringLiteral("/Alice") };
        record.mucBookmarksIgnore = QStringList { room(QStringLiteral("nothere")) };
        auto *account = new KivAccount(record, fixture.contactList(), nullptr);
        QVERIFY(KivoraTest::goOnline(account));
        QVERIFY(readsTheStorage(account));

        // Entered without a dialog, each with a window of its own.
        QStringList expected { room(QStringLiteral("always")), room(QStringLiteral("here")),
            room(QStringLiteral("plain")) };
        // Sorted copies make the check independent of the order in which the rooms come in.
        // Duplicates stay in, so a room opened twice gives four entries and never equals the three
        // expected.
        const auto windowRooms = [this] {
            QStringList rooms = windows->windowRooms;
            rooms.sort();
            return rooms;
        };
        expected.sort();
        QVERIFY(KivoraTest::waitUntil([&] { return windowRooms() == expected; }, 10000));
        QVERIFY(windows->dialogs.isEmpty());
        QCOMPARE(roomsIn(account, Room::Joined), 3);
        QCOMPARE(account->rooms()->find(XMPP::Jid(room(QStringLiteral("always"))))->ownNick(), QStringLiteral("Al"));
        // The password from the bookmark is looked up by service and room node, not by the full
        // address.
        QCOMPARE(account->client()->groupChatPassword(fixture.server()->mucDomain(), QStringLiteral("always")),
            QStringLiteral("s3cret"));
        QCOMPARE(account->rooms()->find(XMPP::Jid(room(QStringLiteral("here"))))->ownNick(), QStringLiteral("Alice"));
        // Without a nick of its own the bookmark joins with the account's name.
        QCOMPARE(account->rooms()->find(XMPP::Jid(room(QStringLiteral("plain"))))->ownNick(), user);
        // Shown unless automatic joins keep them hidden.
        QCOMPARE(windows->rooms.size(), 3);
        for (const QPointer<RoomWindowStandIn> &window : std::as_const(windows->rooms))
            QCOMPARE(window->isVisible(), !hideOnAutoJoin);

        // Every login joins them again, once their windows are closed.
        QSignalSpy gone(account, &KivAccount::disconnected);
        // The spy exists before the logout, and its wait() counts signals that arrive while it
        // runs, so the disconnect has to come from the event loop and not from inside logout().
        account->logout(false, KivAccount::statusAfterLogout());
        QVERIFY(gone.wait(10000));
        // Without this the three names of the first login would satisfy the wait below before any
        // room was joined again.
        windows->closeRoomWindows();
        QVERIFY(KivoraTest::goOnline(account));
        QVERIFY(readsTheStorage(account));
        QVERIFY(KivoraTest::waitUntil([&] { return windowRooms() == expected; }, 10000));
        QVERIFY(windows->dialogs.isEmpty());
    }

    // Thousands of bookmarks to join, as another client of the user may write: no dialog
    // each, one question, then the rooms chosen come in a few at a time while the event
    // loop keeps turning, and the account logs out and goes.
    void manyBookmarksJoinAFewAtATimeAfterOneQuestion_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("joined");
        // Button text and expected count come from the same constant, so the row follows when the
        // limit changes.
        QTest::newRow("the first ones") << QStringLiteral("Join the First %1").arg(AutoJoinQueue::AskAbove)
                                        << int(AutoJoinQueue::AskAbove);
        QTest::newRow("none") << QStringLiteral("Join None") << 0;
    }

    // Writes 2000 bookmarks, answers the one question with the row's button and then checks how
    // many rooms came in, how many were joining at once and that no join dialog appeared.
    void manyBookmarksJoinAFewAtATimeAfterOneQuestion()
    {
        QFETCH(QString, answer);
        QFETCH(int, joined);
        const int count = 2000;
        const QString user = fixture.freshUser(QStringLiteral("ajmany"));
        const KivoraTest::ProsodyServer::Account own = fixture.server()->account(user);
        KivoraTest::ScriptedPeer other(*fixture.server());
        QVERIFY(other.start(own.jid() + QStringLiteral("/other"), own.password, QString::fromLatin1(manyRoomsScript)));
        // The long limit matches the script's own 60 seconds for the storage request.
        QVERIFY(other.call(QStringLiteral("store_many"),
            { { QStringLiteral("count"), count }, { QStringLiteral("service"), fixture.server()->mucDomain() } },
            60000));

        // The answer is prepared before the login, as the question comes up while the test is
        // waiting in the event loop.
        KivoraTest::ModalDriver modals;
        modals.thenClick(answer);
        auto *account = new KivAccount(fixture.record(user), fixture.contactList(), nullptr);
        // The highest number of rooms seen joining together, sampled whenever a room is added; a
        // single look at the end would miss the peak.
        int mostJoining = 0;
        connect(account->rooms(), &Rooms::roomAdded, this,
            [&] { mostJoining = qMax(mostJoining, roomsIn(account, Room::Joining)); });
        KivoraTest::LongestTurn turns;
        QVERIFY(KivoraTest::goOnline(account));
        QVERIFY(readsTheStorage(account));
        QVERIFY(KivoraTest::waitUntil([&] { return modals.done(); }, 10000));
        // With "Join None" the target is 0 and this holds from the start, so the quiet period and
        // the exact counts below carry that row.
        QVERIFY(KivoraTest::waitUntil([&] { return roomsIn(account, Room::Joined) >= joined; }, 60000));
        // Nothing more comes in.
        KivoraTest::expectNothingFor(200);
        QCOMPARE(roomsIn(account, Room::Joined), joined);
        QCOMPARE(roomsIn(account, Room::Joining), 0);
        QCOMPARE(windows->windowRooms.size(), joined);
        QVERIFY(windows->dialogs.isEmpty());
        QCOMPARE(modals.texts.size(), 1);
        // The question has to name the full number, as plain digits: 2000, without a group
        // separator.
        QVERIFY2(modals.texts.first().contains(QString::number(count)), qPrintable(modals.texts.first()));
        QVERIFY2(mostJoining <= AutoJoinQueue::MaxInFlight, qPrintable(QString::number(mostJoining)));
        // Read before the logout, so the figure covers login and joins. It is logged for
        // information and not checked against a limit.
        const qint64 longest = turns.ms();
        qInfo("%d rooms joined; longest turn of the event loop %lld ms", joined, static_cast<long long>(longest));

        QElapsedTimer quitting;
        quitting.start();
        QSignalSpy gone(account, &KivAccount::disconnected);
        account->logout(false, KivAccount::statusAfterLogout());
        QVERIFY(gone.wait(10000));
        windows->closeRoomWindows();
        // Deleted inside the timed stretch, so the logged time covers logout, closing the windows
        // and taking down the account with its rooms.
        delete account;
        qInfo("logged out and gone after %lld ms", static_cast<long long>(quitting.elapsed()));
    }

    // All three bookmarks are marked to join, but one room has a tracked window and one lies on a
    // transport that is offline. The third must still be entered, which shows that the joins ran
    // and that the other two were skipped.
    void skipsRoomsWithAWindowOrOnAnOfflineTransport()
    {
        const QString user = fixture.freshUser(QStringLiteral("aj"));
        OwnStorage other;
        QVERIFY(other.start(*fixture.server(), user));
        const QString gateway = QStringLiteral("irc.") + fixture.server()->domain();
        QVERIFY(other.addContact(gateway));
        QVERIFY(other.store(QStringLiteral("<conference jid='%1' name='Open' autojoin='true'/>"
                                           "<conference jid='lobby@%2' name='Gateway' autojoin='true'/>"
                                           "<conference jid='%3' name='Joined' autojoin='true'/>")
                                .arg(room(QStringLiteral("open")), gateway, room(QStringLiteral("joined")))));
        auto *account = new KivAccount(fixture.record(user), fixture.contactList());
        RoomWindowStandIn open;
        // Tracked before going online, so the window is already known when the joins start.
        account->trackDialog(&open, XMPP::Jid(room(QStringLiteral("open"))));
        QVERIFY(KivoraTest::goOnline(account));
        QVERIFY(readsTheStorage(account));
        const QList<UserListItem *> service = account->contactsMatching(XMPP::Jid(gateway));
        // Makes sure of the premise: the roster entry is taken for a transport and is offline.
        // Otherwise the missing lobby room would prove nothing about transports.
        QVERIFY(!service.isEmpty() && service.first()->isTransport() && !service.first()->isAvailable());
        QVERIFY(KivoraTest::waitUntil([&] { return windows->windowRooms.size() == 1; }, 10000));
        QCOMPARE(windows->windowRooms, QStringList { room(QStringLiteral("joined")) });
        QVERIFY(!account->rooms()->find(XMPP::Jid(room(QStringLiteral("open")))));
        QVERIFY(!account->rooms()->find(XMPP::Jid(QStringLiteral("lobby@") + gateway)));
        // The window is a local of this function, so the account has to let go of it before it is
        // destroyed on return.
        account->untrackDialog(&open);
    }

    void theOptionTurnsAutomaticJoinsOff()
    {
        // Set before the login, since the joins would otherwise start as soon as the storage is
        // read; cleanup() turns the option on again.
        KivOptions::instance()->setOption(QStringLiteral("options.muc.bookmarks.auto-join"), false);
        const QString user = fixture.freshUser(QStringLiteral("aj"));
        OwnStorage other;
        QVERIFY(other.start(*fixture.server(), user));
        QVERIFY(other.store(QStringLiteral("<conference jid='%1' name='Always' autojoin='true'/>")
                                .arg(room(QStringLiteral("always")))));
        KivAccount *account = fixture.loggedIn(fixture.record(user));
        QVERIFY(account);
        QVERIFY(readsTheStorage(account));
        // The joins start when the storage becomes available, before this returns.
        QVERIFY(windows->dialogs.isEmpty());
        QVERIFY(account->rooms()->all().isEmpty());
    }

    // A program without a join dialog: the account enters the room itself, and another
    // user there sees it come in under the bookmark's nick.
    void withoutAJoinDialogTheAccountEntersTheRoom()
    {
        fixture.environment()->windows.setMaker(nullptr);
        const QString team = room(QStringLiteral("team"));
        const QString occupantUser = fixture.freshUser(QStringLiteral("oc"));
        const KivoraTest::ProsodyServer::Account occupantAccount = fixture.server()->account(occupantUser);
        KivoraTest::ScriptedPeer occupant(*fixture.server());
        QVERIFY(
            occupant.start(occupantAccount.jid() + QStringLiteral("/peer"), occupantAccount.password, occupantScript));
        // Bob is in the room before the account logs in, so he is there to receive the presence of
        // whoever enters next.
        QVERIFY(occupant.call(QStringLiteral("join"),
            { { QStringLiteral("room"), team }, { QStringLiteral("nick"), QStringLiteral("Bob") } }, 10000));

        const QString user = fixture.freshUser(QStringLiteral("aj"));
        OwnStorage other;
        QVERIFY(other.start(*fixture.server(), user));
        QVERIFY(other.store(
            QStringLiteral("<conference jid='%1' name='Team' autojoin='true'><nick>Kivora</nick></conference>")
                .arg(team)));
        KivAccount *account = fixture.loggedIn(fixture.record(user));
        QVERIFY(account);
        // Bob's own presence is reported too and is skipped. The first other nick has to be the
        // account's: after "Bob" comes "Kivora", which is compared and ends the loop. If no event
        // arrives within ten seconds, the check fails and the loop does not hang.
        for (;;) {
            const std::optional<QJsonObject> entered = occupant.waitForEvent(QStringLiteral("entered"), 10000);
            QVERIFY(entered);
            if (entered->value(QStringLiteral("nick")).toString() == QLatin1String("Bob"))
                continue;
            QCOMPARE(entered->value(QStringLiteral("room")).toString(), team);
            QCOMPARE(entered->value(QStringLiteral("nick")).toString(), QStringLiteral("Kivora"));
            break;
        }
    }
};

KIVORA_TEST(BookmarkAutoJoinServerTest)

#include "tst_bookmarkautojoin_server.moc"
