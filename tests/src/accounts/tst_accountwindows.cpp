#include "testregistry.h"

#include "client.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "room.h"
#include "rooms.h"
#include "rosteritem.h"
#include "testdatadir.h"
#include "testenvironment.h"
#include "useraccount.h"
#include "windowsof.h"
#include "windowstandins.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

// The account's windows as it finds them in the program's registry by the interfaces its
// library declares: the room windows and join dialogs that hear what the session reports
// of rooms.
class AccountWindowsTest : public QObject {
    Q_OBJECT

private:
    // An enabled, offline account whose roster holds bob@example.org.
    static UserAccount accountWithContact()
    {
        UserAccount account;
        account.id = QStringLiteral("alice");
        account.name = QStringLiteral("alice");
        account.jid = QStringLiteral("alice@example.org");
        account.enabled = true;
        XMPP::RosterItem item { XMPP::Jid(QStringLiteral("bob@example.org")) };
        item.setSubscription(XMPP::Subscription(XMPP::Subscription::Both));
        account.roster.append(item);
        return account;
    }

    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;

private slots:
    void initTestCase() { testDataDir(); }

    void init()
    {
        environment = new TestEnvironment;
        contactList = new KivContactList(environment, environment);
    }

    void cleanup()
    {
        delete environment;
        environment = nullptr;
    }

    // The session's reports of a room reach the account's room, window or not; a refusal
    // reaches the join dialog only while no window shows the room.
    void roomReportsReachTheRoom()
    {
        auto *account = new KivAccount(accountWithContact(), contactList);
        const XMPP::Jid room(QStringLiteral("lounge@conference.example.org"));
        RoomWindowStandIn window;
        RoomJoinStandIn joining;
        account->trackDialog(&window, room);
        account->trackDialog(&joining, room);
        QCOMPARE(KivoraTest::windowOf<GroupChatWindow>(account, room), &window);
        QCOMPARE(KivoraTest::windowOf<GroupChatJoinWindow>(account, room), &joining);

        XMPP::Client *client = account->client();
        emit client->groupChatJoined(room.withResource(QStringLiteral("alice")));
        Room *model = account->rooms()->find(room);
        QVERIFY(model);
        QCOMPARE(model->joinState(), Room::Joined);
        QCOMPARE(model->ownNick(), QStringLiteral("alice"));
        QVERIFY(account->joinedRooms().contains(room.full()));
        QSignalSpy announced(model, &Room::avatarAnnounced);
        emit client->groupChatPresence(room, XMPP::Status(XMPP::Status::Online, QStringLiteral("topic")));
        QCOMPARE(announced.size(), 1);
        QCOMPARE(announced.first().at(0).value<XMPP::Jid>().full(), room.full());
        QCOMPARE(announced.first().at(1).value<XMPP::Status>().status(), QStringLiteral("topic"));
        QVERIFY(model->announcesAvatar());
        QVERIFY(model->occupantNicks().isEmpty());
        const XMPP::Jid carol = room.withResource(QStringLiteral("carol"));
        emit client->groupChatPresence(carol, XMPP::Status(XMPP::Status::Away, QStringLiteral("brb")));
        QCOMPARE(model->occupantNicks(), QStringList { QStringLiteral("carol") });
        QCOMPARE(model->occupant(QStringLiteral("carol"))->status.type(), XMPP::Status::Away);
        QCOMPARE(account->occupantStatus(carol).status(), QStringLiteral("brb"));

        // A refusal goes to the room; to the join dialog too only while no window shows it.
        QSignalSpy failed(model, &Room::joinFailed);
        emit client->groupChatError(room, 409, QStringLiteral("Nickname in use"));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(model->errorCode(), 409);
        QCOMPARE(model->errorText(), QStringLiteral("Nickname in use"));
        QVERIFY(joining.errors.isEmpty());
        account->untrackDialog(&window);
        emit client->groupChatError(room, 407, QStringLiteral("Members only"));
        QCOMPARE(joining.errors, (QList<QPair<int, QString>> { { 407, QStringLiteral("Members only") } }));
        QCOMPARE(failed.size(), 2);
        delete account;
    }
};

KIVORA_TEST(AccountWindowsTest)
#include "tst_accountwindows.moc"
