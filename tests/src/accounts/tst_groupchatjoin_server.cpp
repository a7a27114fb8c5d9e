#include "testregistry.h"

#include "bookmarkmanager.h"
#include "capsmanager.h"
#include "client.h"
#include "conferencebookmark.h"
#include "jidutil.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "mucmanager.h"
#include "prosodyserver.h"
#include "room.h"
#include "rooms.h"
#include "roomsession.h"
#include "scriptedcomponent.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "testenvironment.h"
#include "testwait.h"
#include "userlistitem.h"
#include "vcardfactory_p.h"
#include "windowsof.h"
#include "windowstandins.h"
#include "xdata.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

void setOption(const char *key, const QVariant &value)
{
    KivOptions::instance()->setOption(QLatin1String(key), value);
}

const QString gatewayName = QStringLiteral("gcgw");
const QString gatewaySecret = QStringLiteral("gcgw-secret");

// A gateway that sends its own presence when told.
const char *const gatewayScript = R"(
@peer.command("presence")
def presence(args):
    xmpp.send_presence(pfrom=args["from"], pto=args["to"], ptype=args.get("type") or None,
                       pshow=args.get("show") or None)
    return {}

# An available presence to a room on the gateway: a join, which the gateway refuses
# while it has no network of its own behind it.
def seen(pr):
    if pr["to"].node:
        peer.emit("join", {"room": pr["to"].bare, "nick": pr["to"].resource})
        refusal = xmpp.make_presence(pto=pr["from"], pfrom=pr["to"], ptype="error")
        refusal["error"]["type"] = "cancel"
        refusal["error"]["condition"] = "service-unavailable"
        refusal.send()

xmpp.add_event_handler("presence_available", seen)
)";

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

    // A slixmpp client of a fresh user that makes the room, as "Bob", and owns it; null
    // when it did not log in or the room was not made.
    std::unique_ptr<KivoraTest::ScriptedPeer> roomOwner(const QString &roomJid)
    {
        const auto account = server->account(fixture.freshUser(QStringLiteral("owner")));
        auto owner = std::make_unique<KivoraTest::ScriptedPeer>(*server);
        if (!owner->start(account.jid() + QStringLiteral("/peer"), account.password,
                qEnvironmentVariable("KIVORA_SOURCE_DIR") + QStringLiteral("/tests/src/groupchat/occupant.py")))
            return nullptr;
        return makeRoom(*owner, roomJid) ? std::move(owner) : nullptr;
    }

    static bool makeRoom(KivoraTest::ScriptedPeer &owner, const QString &roomJid)
    {
        const auto made = owner.call(QStringLiteral("create"), { { "room", roomJid }, { "nick", "Bob" } }, 15000);
        return made && made->toObject().value("configured").toObject().value("ok").toBool();
    }

    KivoraTest::ServerFixture fixture;
    KivoraTest::ProsodyServer *server = fixture.server();
    std::unique_ptr<StandInRoomWindows> windows;
    KivAccount *alice = nullptr;

private slots:
    void initTestCase()
    {
        fixture.server()->addExternalComponent(gatewayName, gatewaySecret);
        QCOMPARE(fixture.start(), QString());
    }

    void init()
    {
        fixture.newContactList();
        windows = std::make_unique<StandInRoomWindows>();
        fixture.environment()->windows.setMaker(windows.get());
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

        // The account asks for the window, to be shown or not; the program decides how.
        QSignalSpy wanted(alice, &KivAccount::roomWindowWanted);
        QVERIFY(startJoin(dialog, roomJid, dialog->nick, dialog->password));
        QVERIFY(KivoraTest::waitUntil([this] { return !windows->rooms.isEmpty(); }, 10000));
        QCOMPARE(dialog->finished, 1);
        RoomWindowStandIn *window = windows->rooms.first();
        QCOMPARE(alice->rooms()->find(XMPP::Jid(roomJid))->session()->password(), QStringLiteral("pw"));
        QCOMPARE(wanted.size(), 1);
        QCOMPARE(wanted.first().at(1).toBool(), shown);
        QCOMPARE(wanted.first().first().value<XMPP::Jid>().bare(), roomJid);
        QCOMPARE(KivoraTest::windowOf<GroupChatWindow>(alice, XMPP::Jid(roomJid)), window);
    }

    void aRoomWindowOpenAlreadyIsToldOfTheJoin()
    {
        const QString roomJid = room(QStringLiteral("again"));
        RoomWindowStandIn window;
        alice->trackDialog(&window, XMPP::Jid(roomJid));
        RoomJoinStandIn dialog;
        QVERIFY(startJoin(&dialog, roomJid, QStringLiteral("kiv"), QStringLiteral("secret")));
        QTRY_VERIFY_WITH_TIMEOUT(alice->rooms()->find(XMPP::Jid(roomJid))
                && alice->rooms()->find(XMPP::Jid(roomJid))->joinState() == Room::Joined,
            10000);
        QCOMPARE(alice->rooms()->find(XMPP::Jid(roomJid))->session()->password(), QStringLiteral("secret"));
        QCOMPARE(dialog.finished, 0);
        QVERIFY(windows->rooms.isEmpty());

        // Joining a room the session holds is refused.
        QVERIFY(!alice->groupChatJoin(server->mucDomain(), QStringLiteral("again"), QStringLiteral("kiv2"), QString()));
        alice->untrackDialog(&window);
    }

    // A room the account joined with no window, as a program without one joins: its session
    // gives a room we made the room's own settings, and the room follows what its
    // occupants' presences and messages tell.
    void aRoomWithoutAWindowFollowsItsOccupants()
    {
        setOption("options.muc.accept-defaults", true);
        QStringList outgoing;
        QObject listening;
        connect(alice->client(), &XMPP::Client::xmlOutgoing, &listening,
            [&outgoing](const QString &xml) { outgoing.append(xml); });
        const XMPP::Jid roomJid(room(QStringLiteral("nowindow")));
        QVERIFY(alice->groupChatJoin(roomJid.domain(), roomJid.node(), QStringLiteral("kiv"), QString()));
        Room *model = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((model = alice->rooms()->find(roomJid)) && model->joinState() == Room::Joined, 10000);
        QVERIFY(!KivoraTest::windowOf<GroupChatWindow>(alice, roomJid));
        // The room was locked until its session took the room's defaults.
        QTRY_VERIFY_WITH_TIMEOUT(
            outgoing.filter(QStringLiteral("muc#owner")).join(QString()).contains(QStringLiteral("submit")), 10000);

        // Everyone is to see everyone's address; the room says so, and the room believes it.
        XMPP::XData::Field formType;
        formType.setType(XMPP::XData::Field::Hidden);
        formType.setVar(QStringLiteral("FORM_TYPE"));
        formType.setValue({ QStringLiteral("http://jabber.org/protocol/muc#roomconfig") });
        XMPP::XData::Field whois;
        whois.setType(XMPP::XData::Field::ListSingle);
        whois.setVar(QStringLiteral("muc#roomconfig_whois"));
        whois.setValue({ QStringLiteral("anyone") });
        XMPP::XData form;
        form.setFields({ formType, whois });
        QSignalSpy configured(model->session()->manager(), &MUCManager::setConfiguration_success);
        model->session()->manager()->setConfiguration(form);
        QVERIFY(configured.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(model->showsRealJids(), 10000);

        // Ben's client and picture go to the account's services under his real address.
        KivoraTest::ScriptedPeer ben(*server);
        const auto account = server->account(fixture.freshUser(QStringLiteral("gcben")));
        QVERIFY(ben.start(account.jid() + QStringLiteral("/desk"), account.password));
        // A picture no cache of an earlier run knows.
        const QString hash = QString::fromLatin1(
            QCryptographicHash::hash(QUuid::createUuid().toByteArray(), QCryptographicHash::Sha1).toHex());
        QVERIFY(ben.call(QStringLiteral("send_raw"),
            { { "xml",
                QStringLiteral("<presence to='%1/Ben'><x xmlns='http://jabber.org/protocol/muc'/>"
                               "<c xmlns='http://jabber.org/protocol/caps' hash='sha-1' node='https://example.org/ben'"
                               " ver='S2VpbiBDbGllbnQ='/><x xmlns='vcard-temp:x:update'><photo>%2</photo></x>"
                               "</presence>")
                    .arg(roomJid.full(), hash) } },
            15000));
        QTRY_VERIFY_WITH_TIMEOUT(model->occupant(QStringLiteral("Ben")), 10000);
        const XMPP::Jid benThere = XMPP::Jid(account.jid() + QStringLiteral("/desk"));
        QCOMPARE(model->occupant(QStringLiteral("Ben"))->status.mucItem().jid().full(), benThere.full());
        QTRY_VERIFY_WITH_TIMEOUT(alice->client()->capsManager()->hasCapsSpec(benThere), 10000);
        QCOMPARE(
            alice->client()->capsManager()->capsSpecOf(benThere).node(), QStringLiteral("https://example.org/ben"));
        // His card is asked for at his room address, for the picture: filed with the cards'
        // loader, or asked already.
        const QString benInRoom = roomJid.withResource(QStringLiteral("Ben")).full();
        QTRY_VERIFY_WITH_TIMEOUT(VCardFactoryTestAccess::loader(alice->vcardFactory())->queuedJids().contains(benInRoom)
                || !outgoing.filter(QStringLiteral("vcard-temp")).filter(benInRoom).isEmpty(),
            10000);

        // What he says counts unread, and a message naming us as a highlight.
        QVERIFY(ben.call(QStringLiteral("send_raw"),
            { { "xml",
                QStringLiteral("<message to='%1' type='groupchat'><body>kiv: over here</body></message>")
                    .arg(roomJid.full()) } },
            15000));
        QTRY_COMPARE_WITH_TIMEOUT(model->unreadCount(), 1, 10000);
        QCOMPARE(model->unreadHighlights(), 1);
        QVERIFY(model->lastMessageHighlighted());
        alice->leaveRoom(roomJid.domain(), roomJid.node());
        QTRY_VERIFY_WITH_TIMEOUT(!alice->rooms()->find(roomJid), 10000);
    }

    void occupantsGetPrivateChatsAndMessages()
    {
        const QString roomJid = room(QStringLiteral("talk"));
        RoomWindowStandIn window;
        alice->trackDialog(&window, XMPP::Jid(roomJid));
        RoomJoinStandIn dialog;
        QVERIFY(startJoin(&dialog, roomJid, QStringLiteral("kiv"), QString()));
        const XMPP::Jid self(roomJid + QStringLiteral("/kiv"));
        QTRY_VERIFY_WITH_TIMEOUT(alice->rooms()->isOccupant(self), 10000);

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

    // The room answers what we told it just before leaving after we have asked to leave;
    // that presence, and any the room still sends, make no room of the account's again.
    void aLeftRoomStaysGoneWhateverItStillSends()
    {
        const QString name = QStringLiteral("late");
        const XMPP::Jid roomJid(room(name));
        // Joined without a window, as a join whose window the user closed while it ran.
        QVERIFY(alice->groupChatJoin(server->mucDomain(), name, QStringLiteral("kiv"), QString()));
        QTRY_VERIFY_WITH_TIMEOUT(
            alice->rooms()->find(roomJid) && alice->rooms()->find(roomJid)->joinState() == Room::Joined, 10000);

        QSignalSpy incoming(alice->client(), &XMPP::Client::xmlIncoming);
        QSignalSpy left(alice->client(), &XMPP::Client::groupChatLeft);
        alice->client()->groupChatSetStatus(
            server->mucDomain(), name, XMPP::Status(XMPP::Status::Away, QStringLiteral("Kivora: back soon")));
        alice->leaveRoom(server->mucDomain(), name);
        QVERIFY(left.wait(10000));
        // The room's answer to the status came in while we were leaving, before its goodbye.
        int answer = -1;
        int goodbye = -1;
        for (int i = 0; i < incoming.size(); ++i) {
            const QString xml = incoming.at(i).first().toString();
            if (!xml.startsWith(QLatin1String("<presence")) || !xml.contains(roomJid.bare()))
                continue;
            if (answer < 0 && xml.contains(QLatin1String("Kivora: back soon")))
                answer = i;
            if (goodbye < 0 && xml.contains(QLatin1String("unavailable")))
                goodbye = i;
        }
        QVERIFY2(answer >= 0 && goodbye > answer, qPrintable(QStringLiteral("%1 %2").arg(answer).arg(goodbye)));
        QVERIFY(!alice->rooms()->find(roomJid));

        // The client routes no presence of a room it has left, so none of the server's
        // reaches the account; one handed on as the client hands them, as if its book of
        // rooms still held the room, makes no room either.
        QSignalSpy added(alice->rooms(), &Rooms::roomAdded);
        for (const QString &nick : { QStringLiteral("kiv"), QStringLiteral("Kivora guest"), QString() })
            emit alice->client()->groupChatPresence(roomJid.withResource(nick), XMPP::Status(XMPP::Status::Online));
        QCOMPARE(added.count(), 0);
        QVERIFY(!alice->rooms()->find(roomJid));
        QVERIFY(!alice->rooms()->isOccupant(roomJid.withResource(QStringLiteral("Kivora guest"))));
        QVERIFY(!alice->joinedRooms().contains(roomJid.bare()));
    }

    // Put out of the room by its owner, the session is out of it: the room can be joined
    // again at once, and its occupants are no longer counted.
    void aRoomThatPutUsOutCanBeJoinedAgain_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("kicked") << QStringLiteral("kick");
        QTest::newRow("banned, then unbanned") << QStringLiteral("ban");
        QTest::newRow("destroyed, then made again") << QStringLiteral("destroy");
    }

    void aRoomThatPutUsOutCanBeJoinedAgain()
    {
        QFETCH(QString, how);
        const QString name = QStringLiteral("out") + how;
        const QString roomJid = room(name);
        auto owner = roomOwner(roomJid);
        QVERIFY(owner);
        RoomWindowStandIn window;
        alice->trackDialog(&window, XMPP::Jid(roomJid));
        RoomJoinStandIn dialog;
        QVERIFY(startJoin(&dialog, roomJid, QStringLiteral("kiv"), QString()));
        const XMPP::Jid self(roomJid + QStringLiteral("/kiv"));
        const XMPP::Jid bob(roomJid + QStringLiteral("/Bob"));
        QTRY_VERIFY_WITH_TIMEOUT(alice->rooms()->isOccupant(self) && alice->rooms()->isOccupant(bob), 10000);

        QSignalSpy left(alice->client(), &XMPP::Client::groupChatLeft);
        if (how == QLatin1String("kick"))
            QVERIFY(owner->call(QStringLiteral("kick"), { { "room", roomJid }, { "nick", "kiv" } }, 15000));
        else if (how == QLatin1String("ban"))
            QVERIFY(owner->call(QStringLiteral("ban"), { { "room", roomJid }, { "jid", alice->jid().bare() } }, 15000));
        else
            QVERIFY(owner->call(QStringLiteral("destroy"), { { "room", roomJid } }, 15000));
        QTRY_COMPARE_WITH_TIMEOUT(left.count(), 1, 10000);
        QCOMPARE(left.first().first().value<XMPP::Jid>().bare(), roomJid);
        Room *model = alice->rooms()->find(XMPP::Jid(roomJid));
        QVERIFY(model);
        QCOMPARE(model->joinState(), Room::Left);
        QVERIFY(!alice->rooms()->isOccupant(bob));
        if (how == QLatin1String("ban"))
            QVERIFY(owner->call(QStringLiteral("item"),
                { { "room", roomJid }, { "jid", alice->jid().bare() }, { "affiliation", "none" } }, 15000));
        else if (how == QLatin1String("destroy"))
            QVERIFY(makeRoom(*owner, roomJid));

        QVERIFY(alice->groupChatJoin(server->mucDomain(), name, QStringLiteral("kiv"), QString()));
        // The room, which its window shows, is in again.
        QTRY_COMPARE_WITH_TIMEOUT(model->joinState(), Room::Joined, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(alice->rooms()->isOccupant(self), 10000);
        alice->untrackDialog(&window);
    }

    // Left and joined again in one go: the room's goodbye to the stay that ended comes
    // first, and the new join is decided by what the room answers it.
    void aJoinRightAfterLeavingWaitsForTheRoomsAnswer_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::addColumn<bool>("taken");
        QTest::newRow("same nick") << QStringLiteral("kiv") << false;
        QTest::newRow("a nick taken there") << QStringLiteral("Bob") << true;
    }

    void aJoinRightAfterLeavingWaitsForTheRoomsAnswer()
    {
        QFETCH(QString, nick);
        QFETCH(bool, taken);
        const QString name = QStringLiteral("again") + (taken ? QStringLiteral("taken") : QStringLiteral("same"));
        const QString roomJid = room(name);
        auto owner = roomOwner(roomJid);
        QVERIFY(owner);
        RoomWindowStandIn window;
        alice->trackDialog(&window, XMPP::Jid(roomJid));
        RoomJoinStandIn dialog;
        QVERIFY(startJoin(&dialog, roomJid, QStringLiteral("kiv"), QString()));
        QTRY_VERIFY_WITH_TIMEOUT(alice->rooms()->isOccupant(XMPP::Jid(roomJid + QStringLiteral("/kiv"))), 10000);
        Room *model = alice->rooms()->find(XMPP::Jid(roomJid));
        QVERIFY(model);

        // Whether the presence the client took as the room's welcome was one of the new
        // stay, not the goodbye to the old one.
        QString lastFromRoom;
        bool welcomedWhenJoined = false;
        const QString nickJid = roomJid + QLatin1Char('/') + nick;
        QObject tap;
        connect(alice->client(), &XMPP::Client::xmlIncoming, &tap, [&](const QString &xml) {
            if (xml.startsWith(QLatin1String("<presence")) && xml.contains(roomJid))
                lastFromRoom = xml;
        });
        connect(alice->client(), &XMPP::Client::groupChatJoined, &tap, [&] {
            welcomedWhenJoined = !lastFromRoom.isEmpty() && !lastFromRoom.contains(QLatin1String("unavailable"))
                && !lastFromRoom.contains(QLatin1String("error"));
        });
        QSignalSpy joined(alice->client(), &XMPP::Client::groupChatJoined);
        QSignalSpy failed(alice->client(), &XMPP::Client::groupChatError);
        alice->leaveRoom(server->mucDomain(), name);
        QVERIFY(alice->groupChatJoin(server->mucDomain(), name, nick, QString()));
        if (taken) {
            QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
            QCOMPARE(failed.first().at(1).toInt(), 409);
            QCOMPARE(joined.count(), 0);
            QCOMPARE(model->joinState(), Room::Error);
            QCOMPARE(model->errorCode(), 409);
            // Nothing holds the room: it can be joined again.
            QVERIFY(alice->groupChatJoin(server->mucDomain(), name, QStringLiteral("kiv"), QString()));
            QTRY_COMPARE_WITH_TIMEOUT(model->joinState(), Room::Joined, 10000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(joined.count(), 1, 10000);
            QVERIFY(welcomedWhenJoined);
            QCOMPARE(failed.count(), 0);
            QCOMPARE(model->joinState(), Room::Joined);
            QTRY_VERIFY_WITH_TIMEOUT(alice->rooms()->isOccupant(XMPP::Jid(nickJid)), 10000);
            // Another who speaks now is heard: the session is in the room.
            QSignalSpy heard(model, &Room::messageAdded);
            QVERIFY(owner->call(QStringLiteral("say"), { { "room", roomJid }, { "body", "Welcome back" } }, 10000));
            QTRY_VERIFY_WITH_TIMEOUT(!heard.isEmpty()
                    && heard.constLast().first().value<RoomMessage>().message.body() == QLatin1String("Welcome back"),
                10000);
        }
        alice->untrackDialog(&window);
    }

    void aFastLogoutForgetsOccupantsButNotContacts_data()
    {
        QTest::addColumn<bool>("fast");
        QTest::newRow("fast, as on quitting") << true;
        QTest::newRow("the user's logout") << false;
    }

    // Quitting logs out fast: contacts are not taken offline one by one (no sounds, no
    // popups), only the occupant records go. An ordinary logout takes contacts offline.
    void aFastLogoutForgetsOccupantsButNotContacts()
    {
        QFETCH(bool, fast);
        KivAccount *bob = fixture.loggedIn(fixture.freshUser(QStringLiteral("gcb")));
        QVERIFY(bob);
        QSignalSpy asked(bob->client(), &XMPP::Client::subscription);
        alice->client()->sendSubscription(bob->jid(), QStringLiteral("subscribe"));
        QVERIFY(asked.wait(10000));
        bob->client()->sendSubscription(alice->jid(), QStringLiteral("subscribed"));
        QVERIFY(KivoraTest::waitUntil(
            [this, bob] {
                const UserListItem *item = alice->find(bob->jid());
                return item && !item->userResourceList().isEmpty();
            },
            10000));
        const QString roomJid = room(fast ? QStringLiteral("quitting") : QStringLiteral("leaving"));
        RoomWindowStandIn window;
        alice->trackDialog(&window, XMPP::Jid(roomJid));
        RoomJoinStandIn dialog;
        QVERIFY(startJoin(&dialog, roomJid, QStringLiteral("kiv"), QString()));
        const XMPP::Jid self(roomJid + QStringLiteral("/kiv"));
        QTRY_VERIFY_WITH_TIMEOUT(alice->rooms()->isOccupant(self), 10000);
        alice->enableNotifyOnline();

        QSignalSpy sounds(alice, &KivAccount::soundRequested);
        QSignalSpy popups(alice, &KivAccount::popupRequested);
        QSignalSpy gone(alice, &KivAccount::disconnected);
        if (fast)
            alice->fastLogout();
        else
            alice->logout(false, KivAccount::statusAfterLogout());
        // A presence that still comes in while the final one leaves changes nothing.
        XMPP::Resource late(QStringLiteral("late"), XMPP::Status(XMPP::Status::Away, QStringLiteral("back soon")));
        emit alice->client()->resourceAvailable(bob->jid().withResource(late.name()), late);
        QVERIFY(gone.count() > 0 || gone.wait(10000));
        const UserListItem *contact = alice->find(bob->jid());
        QVERIFY(contact);
        if (fast) {
            QVERIFY(!alice->rooms()->isOccupant(self));
            QCOMPARE(contact->userResourceList().size(), 1);
            QVERIFY(contact->userResourceList().first().name() != late.name());
            QCOMPARE(sounds.count(), 0);
            QCOMPARE(popups.count(), 0);
        } else {
            QVERIFY(contact->userResourceList().isEmpty());
        }
        alice->untrackDialog(&window);
    }

    // A transport in the roster that comes online brings the bookmarked rooms on its domain
    // marked to join here; its later status changes do not, coming online again does.
    void anOnlineTransportJoinsItsBookmarkedRooms()
    {
        KivoraTest::ScriptedComponent gateway(*fixture.server());
        QVERIFY(gateway.start(gatewayName, gatewaySecret, QString::fromLatin1(gatewayScript)));
        const QString domain = gateway.jid();
        alice->dj_add(XMPP::Jid(domain), QString(), {}, false);
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                const UserListItem *item = alice->find(XMPP::Jid(domain));
                return item && item->inList();
            },
            10000));
        BookmarkManager *bookmarks = alice->bookmarkManager();
        QVERIFY(KivoraTest::waitUntil([bookmarks] { return bookmarks->isAvailable(); }, 10000));
        const QString gatewayRoom = QStringLiteral("lobby@") + domain;
        QSignalSpy saved(bookmarks, &BookmarkManager::bookmarksSaved);
        bookmarks->setBookmarks({
            ConferenceBookmark(QStringLiteral("Lobby"), XMPP::Jid(gatewayRoom), ConferenceBookmark::Always,
                QStringLiteral("kiv"), QString()),
            ConferenceBookmark(QStringLiteral("Quiet"), XMPP::Jid(QStringLiteral("quiet@") + domain),
                ConferenceBookmark::Never, QStringLiteral("kiv"), QString()),
            ConferenceBookmark(QStringLiteral("Elsewhere"), XMPP::Jid(room(QStringLiteral("elsewhere"))),
                ConferenceBookmark::Always, QStringLiteral("kiv"), QString()),
        });
        QVERIFY(saved.count() > 0 || saved.wait(10000));
        QVERIFY(windows->dialogs.isEmpty());

        const QString me = alice->client()->jid().full();
        const QString from = domain + QStringLiteral("/gw");
        const auto presence = [&](const QString &type, const QString &show = QString()) {
            return gateway
                .call(
                    QStringLiteral("presence"), { { "from", from }, { "to", me }, { "type", type }, { "show", show } })
                .has_value();
        };
        const auto online = [&](bool available) {
            return KivoraTest::waitUntil(
                [&] { return alice->find(XMPP::Jid(domain))->isAvailable() == available; }, 10000);
        };
        QVERIFY(presence(QString()));
        QVERIFY(online(true));
        // Joined without a dialog, under the bookmark's nick; the refusal ends the join.
        const auto joinSeen = [&] {
            const std::optional<QJsonObject> join = gateway.waitForEvent(QStringLiteral("join"), 10000);
            return join && join->value(QLatin1String("room")).toString() == gatewayRoom
                && join->value(QLatin1String("nick")).toString() == QLatin1String("kiv");
        };
        QVERIFY(joinSeen());
        QVERIFY(windows->dialogs.isEmpty());

        QVERIFY(presence(QString(), QStringLiteral("away")));
        QVERIFY(KivoraTest::waitUntil(
            [&] { return alice->find(XMPP::Jid(domain))->userResourceList().first().status().show() == "away"; },
            10000));
        KivoraTest::expectNothingFor(300);
        for (const KivoraTest::ScriptedProcess::Event &event : gateway.pendingEvents())
            QVERIFY(event.name != QLatin1String("join"));

        QVERIFY(presence(QStringLiteral("unavailable")));
        QVERIFY(online(false));
        QVERIFY(presence(QString()));
        QVERIFY(online(true));
        QVERIFY(joinSeen());
        QVERIFY(windows->dialogs.isEmpty());
    }
};

KIVORA_TEST(GroupChatJoinServerTest)
#include "tst_groupchatjoin_server.moc"
