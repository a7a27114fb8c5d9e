#include "testregistry.h"

#include "conferencebookmark.h"
#include "jidutil.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "testenvironment.h"
#include "testwait.h"
#include "userlistitem.h"
#include "windowstandins.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>

namespace {

// Join dialogs and room windows that remember what the account did with them; room
// windows register under the room, as the real ones do.
class JoinWindows : public StandInWindows {
public:
    GroupChatJoinWindow *createJoinWindow(KivAccount *) override
    {
        auto *dialog = new RoomJoinStandIn;
        dialogs.append(dialog);
        return dialog;
    }
    GroupChatWindow *createGroupChatWindow(KivAccount *account, const XMPP::Jid &jid) override
    {
        auto *window = new RoomWindowStandIn;
        account->trackDialog(window, XMPP::Jid(jid.bare()));
        rooms.append(window);
        return window;
    }
    ~JoinWindows() override
    {
        qDeleteAll(dialogs);
        qDeleteAll(rooms);
    }

    QList<RoomJoinStandIn *> dialogs;
    QList<RoomWindowStandIn *> rooms;
};

void setOption(const char *key, const QVariant &value)
{
    KivOptions::instance()->setOption(QLatin1String(key), value);
}

} // namespace

// The account's share of joining rooms against the private prosody's MUC service: the
// join dialog it opens for a bookmark, and what it does when the room takes the session.
class GroupChatJoinServerTest : public QObject {
    Q_OBJECT

private:
    QString room(const QString &name) const { return name + QLatin1Char('@') + server->mucDomain(); }

    // The join the real dialog starts: through the account, registered under room/nick.
    bool startJoin(RoomJoinStandIn *dialog, const QString &roomJid, const QString &nick, const QString &password)
    {
        const XMPP::Jid jid(roomJid);
        if (!alice->groupChatJoin(jid.domain(), jid.node(), nick, password))
            return false;
        alice->trackDialog(dialog, jid.withResource(nick));
        return true;
    }

    KivoraTest::ServerFixture fixture;
    KivoraTest::ProsodyServer *server = fixture.server();
    std::unique_ptr<JoinWindows> windows;
    KivAccount *alice = nullptr;

private slots:
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }

    void init()
    {
        fixture.newContactList();
        windows = std::make_unique<JoinWindows>();
        fixture.environment()->accountWindows = windows.get();
        alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("gc")));
        QVERIFY(alice);
    }

    void cleanup()
    {
        fixture.endCase();
        windows.reset();
        alice = nullptr;
        KivOptions::instance()->resetOption(QStringLiteral("options.ui.muc.hide-on-autojoin"));
    }

    void aJoinedRoomGetsItsWindow_data()
    {
        QTest::addColumn<QString>("roomName");
        QTest::addColumn<bool>("custom");
        QTest::addColumn<bool>("hideOnAutoJoin");
        QTest::addColumn<QString>("bookmarkNick");
        QTest::addColumn<bool>("shown");

        QTest::newRow("the user's join") << QStringLiteral("user") << true << true << QStringLiteral("kiv") << true;
        QTest::newRow("automatic join") << QStringLiteral("auto") << false << false << QStringLiteral("kiv") << true;
        QTest::newRow("automatic join, kept hidden")
            << QStringLiteral("hidden") << false << true << QStringLiteral("kiv") << false;
        QTest::newRow("bookmark without nick") << QStringLiteral("nonick") << true << false << QString() << true;
    }

    void aJoinedRoomGetsItsWindow()
    {
        QFETCH(QString, roomName);
        QFETCH(bool, custom);
        QFETCH(bool, hideOnAutoJoin);
        QFETCH(QString, bookmarkNick);
        QFETCH(bool, shown);
        setOption("options.ui.muc.hide-on-autojoin", hideOnAutoJoin);
        const QString roomJid = room(roomName);

        alice->actionJoin(ConferenceBookmark(QStringLiteral("Room"), XMPP::Jid(roomJid), ConferenceBookmark::Always,
                              bookmarkNick, QStringLiteral("pw")),
            true, custom);
        QCOMPARE(windows->dialogs.size(), 1);
        RoomJoinStandIn *dialog = windows->dialogs.first();
        QCOMPARE(dialog->isVisible(), shown);
        QCOMPARE(dialog->room.full(), roomJid);
        const QString nick = bookmarkNick.isEmpty() ? nickOrJid(alice->nick(), alice->jid().node()) : bookmarkNick;
        QVERIFY(!nick.isEmpty());
        QCOMPARE(dialog->nick, nick);
        QCOMPARE(dialog->password, QStringLiteral("pw"));
        QCOMPARE(dialog->joins, 1);
        QCOMPARE(dialog->reason, custom ? GroupChatJoinWindow::UserJoin : GroupChatJoinWindow::AutoJoin);

        QVERIFY(startJoin(dialog, roomJid, dialog->nick, dialog->password));
        QVERIFY(KivoraTest::waitUntil([this] { return !windows->rooms.isEmpty(); }, 10000));
        QCOMPARE(dialog->finished, 1);
        RoomWindowStandIn *window = windows->rooms.first();
        QCOMPARE(window->rejoinPassword, QStringLiteral("pw"));
        QCOMPARE(window->isVisible(), shown);
        QCOMPARE(alice->findDialog<GroupChatWindow>(XMPP::Jid(roomJid)), window);
    }

    void aRoomWindowOpenAlreadyIsToldOfTheJoin()
    {
        const QString roomJid = room(QStringLiteral("again"));
        RoomWindowStandIn window;
        alice->trackDialog(&window, XMPP::Jid(roomJid));
        RoomJoinStandIn dialog;
        QVERIFY(startJoin(&dialog, roomJid, QStringLiteral("kiv"), QStringLiteral("secret")));
        QTRY_COMPARE_WITH_TIMEOUT(window.joined, 1, 10000);
        QCOMPARE(window.rejoinPassword, QStringLiteral("secret"));
        QCOMPARE(dialog.finished, 0);
        QVERIFY(windows->rooms.isEmpty());

        // Joining a room the session holds is refused.
        QVERIFY(!alice->groupChatJoin(server->mucDomain(), QStringLiteral("again"), QStringLiteral("kiv2"), QString()));
        alice->untrackDialog(&window);
    }

    void occupantsGetPrivateChatsAndMessages()
    {
        const QString roomJid = room(QStringLiteral("talk"));
        RoomWindowStandIn window;
        alice->trackDialog(&window, XMPP::Jid(roomJid));
        RoomJoinStandIn dialog;
        QVERIFY(startJoin(&dialog, roomJid, QStringLiteral("kiv"), QString()));
        const XMPP::Jid self(roomJid + QStringLiteral("/kiv"));
        QTRY_VERIFY_WITH_TIMEOUT(alice->isOccupant(self), 10000);

        // Only occupants: anyone else gets nothing.
        const XMPP::Jid stranger(roomJid + QStringLiteral("/nobody"));
        alice->invokeGCChat(stranger);
        QVERIFY(!alice->find(stranger));

        alice->invokeGCChat(self);
        UserListItem *entry = alice->find(self);
        QVERIFY(entry);
        QVERIFY(entry->isPrivate());
        QVERIFY(!entry->inList());
        QCOMPARE(entry->name(), QStringLiteral("kiv"));
        QCOMPARE(entry->userResourceList().size(), 1);
        QCOMPARE(entry->userResourceList().first().name(), QStringLiteral("kiv"));
        const int entries = alice->userList().size();
        alice->invokeGCChat(self);
        QCOMPARE(alice->userList().size(), entries);

        // A message window's entry lives only while the window is made; the chat's stays.
        alice->invokeGCMessage(self);
        QCOMPARE(alice->find(self), entry);
        alice->untrackDialog(&window);
    }
};

KIVORA_TEST(GroupChatJoinServerTest)
#include "tst_groupchatjoin_server.moc"
