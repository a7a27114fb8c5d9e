#include "testregistry.h"

#include "bookmarkmanager.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "storagepeer.h"
#include "testenvironment.h"
#include "testwait.h"
#include "windowstandins.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using BookmarkTest::JoinWindows;
using BookmarkTest::OwnStorage;

namespace {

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

} // namespace

// The account joins its bookmarked rooms once the storage is read at login: those marked
// to join on this computer, through the join dialog the program gives it, or straight
// away without one.
class BookmarkAutoJoinServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    JoinWindows *windows = nullptr;

    QString room(const QString &node) const { return node + QLatin1Char('@') + fixture.server()->mucDomain(); }

    static bool readsTheStorage(KivAccount *account)
    {
        return KivoraTest::waitUntil([account] { return account->bookmarkManager()->isAvailable(); }, 10000);
    }

    const RoomJoinStandIn *dialogFor(const QString &jid) const
    {
        for (const QPointer<RoomJoinStandIn> &dialog : std::as_const(windows->dialogs)) {
            if (dialog && dialog->room.full() == jid)
                return dialog;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        fixture.server()->disableModule(QStringLiteral("bookmarks"));
        // The occupant's new room opens to others without being configured first.
        fixture.server()->setConfigOption(QStringLiteral("muc_room_locking"), QStringLiteral("false"));
        QCOMPARE(fixture.start(), QString());
    }

    void init()
    {
        fixture.newContactList();
        windows = new JoinWindows(fixture.environment());
    }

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

    void joinsTheRoomsMarkedForThisComputer()
    {
        QFETCH(bool, hideOnAutoJoin);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.muc.hide-on-autojoin"), hideOnAutoJoin);
        const QString user = fixture.freshUser(QStringLiteral("aj"));
        OwnStorage other;
        QVERIFY(other.start(*fixture.server(), user));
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
        record.mucBookmarks = QStringList { room(QStringLiteral("here")) + QStringLiteral("/Alice") };
        record.mucBookmarksIgnore = QStringList { room(QStringLiteral("nothere")) };
        KivAccount *account = fixture.loggedIn(record);
        QVERIFY(account);
        QVERIFY(readsTheStorage(account));

        QCOMPARE(windows->joinedRooms(),
            QStringList(
                { room(QStringLiteral("always")), room(QStringLiteral("here")), room(QStringLiteral("plain")) }));
        const RoomJoinStandIn *always = dialogFor(room(QStringLiteral("always")));
        QCOMPARE(always->nick, QStringLiteral("Al"));
        QCOMPARE(always->password, QStringLiteral("s3cret"));
        QCOMPARE(dialogFor(room(QStringLiteral("here")))->nick, QStringLiteral("Alice"));
        // Without a nick of its own the bookmark joins with the account's name.
        QCOMPARE(dialogFor(room(QStringLiteral("plain")))->nick, user);
        for (const QPointer<RoomJoinStandIn> &dialog : std::as_const(windows->dialogs)) {
            QCOMPARE(dialog->reason, GroupChatJoinWindow::AutoJoin);
            QCOMPARE(dialog->joins, 1);
            QCOMPARE(dialog->isVisible(), !hideOnAutoJoin);
        }

        // Every login joins them again.
        QSignalSpy gone(account, &KivAccount::disconnected);
        account->logout(false, KivAccount::statusAfterLogout());
        QVERIFY(gone.wait(10000));
        QVERIFY(KivoraTest::goOnline(account));
        QVERIFY(readsTheStorage(account));
        QCOMPARE(windows->joinedRooms().size(), 6);
    }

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
        account->trackDialog(&open, XMPP::Jid(room(QStringLiteral("open"))));
        QVERIFY(KivoraTest::goOnline(account));
        QVERIFY(readsTheStorage(account));
        const QList<UserListItem *> service = account->contactsMatching(XMPP::Jid(gateway));
        QVERIFY(!service.isEmpty() && service.first()->isTransport() && !service.first()->isAvailable());
        QCOMPARE(windows->joinedRooms(), QStringList { room(QStringLiteral("joined")) });
        account->untrackDialog(&open);
    }

    void theOptionTurnsAutomaticJoinsOff()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.muc.bookmarks.auto-join"), false);
        const QString user = fixture.freshUser(QStringLiteral("aj"));
        OwnStorage other;
        QVERIFY(other.start(*fixture.server(), user));
        QVERIFY(other.store(QStringLiteral("<conference jid='%1' name='Always' autojoin='true'/>")
                                .arg(room(QStringLiteral("always")))));
        KivAccount *account = fixture.loggedIn(fixture.record(user));
        QVERIFY(account);
        QVERIFY(readsTheStorage(account));
        // The joins run when the storage becomes available, before this returns.
        QVERIFY(windows->dialogs.isEmpty());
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
