#include "testregistry.h"

#include "client.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "rosteritem.h"
#include "testdatadir.h"
#include "testenvironment.h"
#include "useraccount.h"
#include "windowsof.h"
#include "windowstandins.h"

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

    void roomReportsReachTheRoomWindow()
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
        QCOMPARE(window.joined, 1);
        emit client->groupChatPresence(room, XMPP::Status(XMPP::Status::Online, QStringLiteral("topic")));
        QCOMPARE(window.roomPresences.size(), 1);
        QCOMPARE(window.roomPresences.first().status(), QStringLiteral("topic"));
        const XMPP::Jid carol = room.withResource(QStringLiteral("carol"));
        emit client->groupChatPresence(carol, XMPP::Status(XMPP::Status::Away, QStringLiteral("brb")));
        QCOMPARE(window.occupantPresences.size(), 1);
        QCOMPARE(window.occupantPresences.first().first, QStringLiteral("carol"));
        QCOMPARE(window.occupantPresences.first().second.type(), XMPP::Status::Away);
        QCOMPARE(account->occupantStatus(carol).status(), QStringLiteral("brb"));

        // A refusal goes to the room's window while there is one, else to the join dialog.
        emit client->groupChatError(room, 409, QStringLiteral("Nickname in use"));
        QCOMPARE(window.errors, (QList<QPair<int, QString>> { { 409, QStringLiteral("Nickname in use") } }));
        QVERIFY(joining.errors.isEmpty());
        account->untrackDialog(&window);
        emit client->groupChatError(room, 407, QStringLiteral("Members only"));
        QCOMPARE(joining.errors, (QList<QPair<int, QString>> { { 407, QStringLiteral("Members only") } }));
        QCOMPARE(window.errors.size(), 1);
        delete account;
    }
};

KIVORA_TEST(AccountWindowsTest)
#include "tst_accountwindows.moc"
