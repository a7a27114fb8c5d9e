#include "testregistry.h"

#include "carbonsmanager.h"
#include "client.h"
#include "gcmaindlg.h"
#include "interfaces/pluginmenus.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "message.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "plugintestsupport.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testenvironment.h"
#include "testwait.h"
#include "userlistitem.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>

#include <memory>

using namespace PluginTest;

namespace {

const QString roomsTesselName = QStringLiteral("omemo");
const QString roomsDeviceListNode = QStringLiteral("eu.siacs.conversations.axolotl.devicelist");
const QString roomsPeerScript = QStringLiteral(TESSEL_TEST_DIR "/omemooccupant.py");

void setTesselOption(const char *name, bool on)
{
    KivOptions::instance()->setOption(QStringLiteral("plugins.options.omemo.") + QLatin1String(name), on);
}

// The XML texts of a spy on xmlIncoming or xmlOutgoing.
// The plug-in writes its stanzas with single quotes, the client with double ones.
bool addressedTo(const QString &xml, const QString &jid)
{
    return xml.contains(QStringLiteral("to='") + jid + QLatin1Char('\''))
        || xml.contains(QStringLiteral("to=\"") + jid + QLatin1Char('"'));
}

// The last message the spy on Client::messageReceived caught from that JID (full JID,
// or bare when it has no resource), or an empty one.
XMPP::Message lastMessageFrom(const QSignalSpy &spy, const QString &from)
{
    for (qsizetype i = spy.size() - 1; i >= 0; --i) {
        const auto message = spy.at(i).first().value<XMPP::Message>();
        const XMPP::Jid jid = message.from();
        if (jid.full() == from || (!from.contains(QLatin1Char('/')) && jid.bare() == from))
            return message;
    }
    return XMPP::Message();
}

bool subscribedBothWays(KivAccount *account, const XMPP::Jid &peer)
{
    account->dj_add(peer, QString(), {}, true);
    if (!KivoraTest::waitUntil(
            [&] { return !KivoraTest::authEvents(account, peer, QStringLiteral("subscribe")).isEmpty(); }, 10000))
        return false;
    account->dj_auth(peer);
    return KivoraTest::waitUntil(
        [&] {
            const UserListItem *item = account->find(peer);
            return item && item->subscription().type() == XMPP::Subscription::Both && item->isAvailable();
        },
        10000);
}

// The user's answer to the plug-in's questions about new devices: each box titled
// "Manage OMEMO keys" that shows up, modal or not, gets its "Trust" button clicked
// and its text noted.
class TrustAnswerer : public QObject {
public:
    QStringList texts;

    TrustAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
        m_timer.start(20);
    }

private:
    void look()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible() || box->windowTitle() != QLatin1String("Manage OMEMO keys")
                || m_answered.contains(box))
                continue;
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == QLatin1String("Trust")) {
                    m_answered.append(box);
                    texts.append(box->text());
                    button->click();
                    return;
                }
            }
        }
    }

    QTimer m_timer;
    QList<QPointer<QMessageBox>> m_answered;
};

} // namespace

// The delivered OMEMO plug-in against the private prosody beyond one chat: copies of the
// account's own messages on its other device, rooms whose occupants are kivora accounts
// and an independent OMEMO client (python-omemo over slixmpp), and a contact device that
// comes back with a new identity key.
class TesselRoomsServerTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ServerFixture fixture;
    PluginManager *manager = nullptr;
    int roomNumber = 0;

    QString newRoom() { return QStringLiteral("omemoroom%1@%2").arg(++roomNumber).arg(fixture.server()->mucDomain()); }

    // The python OMEMO device of a fresh user, subscribed both ways with the account.
    std::unique_ptr<KivoraTest::ScriptedPeer> omemoPeer(KivAccount *account, const QString &prefix, XMPP::Jid *jid)
    {
        return KivoraTest::subscribedScriptedPeer(
            fixture, account, prefix, QStringLiteral("peer"), roomsPeerScript, jid);
    }

    // The account's window for the room, with the join run to its end.
    GCMainDlg *joinRoom(KivAccount *account, const QString &room, const QString &nick)
    {
        auto *dlg = new GCMainDlg(account, XMPP::Jid(room).withResource(nick), nullptr, nullptr, manager);
        dlg->setConnectingDuration(0);
        dlg->setBoxFactory([](QWidget *) {});
        dlg->show();
        QSignalSpy joined(account->client(), &XMPP::Client::groupChatJoined);
        const XMPP::Jid roomJid(room);
        if (!account->groupChatJoin(roomJid.domain(), roomJid.node(), nick, QString()) || !joined.wait(10000)) {
            delete dlg;
            return nullptr;
        }
        QTest::qWait(0);
        return dlg;
    }

    // Waits until the account has a device list of that JID with at least count devices.
    static bool sawDeviceList(const QSignalSpy &incoming, const QString &jid, int count)
    {
        return KivoraTest::waitUntil(
            [&] {
                for (const QString &text : spiedTexts(incoming)) {
                    if (text.contains(QStringLiteral("from=\"") + jid + QLatin1Char('"'))
                        && text.contains(roomsDeviceListNode) && text.count(QStringLiteral("<device ")) >= count)
                        return true;
                }
                return false;
            },
            20000);
    }

    // What the room window's conversation shows, as plain text.
    static QString roomLog(GCMainDlg *dlg)
    {
        QString text;
        for (const QTextEdit *view : dlg->findChildren<QTextEdit *>())
            text += view->toPlainText();
        return text;
    }

    static XMPP::Message chatMessage(const QString &to, const QString &body, bool group = false)
    {
        XMPP::Message message { XMPP::Jid(to) };
        message.setType(group ? XMPP::Message::Groupchat : XMPP::Message::Chat);
        message.setBody(body);
        return message;
    }

    // The next text the python device decrypted.
    static QJsonObject decryptedAtPeer(KivoraTest::ScriptedPeer &peer)
    {
        const auto event = peer.waitForEvent(QStringLiteral("decrypted"), 20000);
        return event ? *event : QJsonObject();
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        manager = new PluginManager;
        QCOMPARE(startTrustingOmemo(manager, fixture), QString());
    }

    void cleanup()
    {
        // Room windows go before their accounts.
        QList<QPointer<QWidget>> left;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<GCMainDlg *>(widget))
                left.append(widget);
        }
        qDeleteAll(left);
        setTesselOption("trust-new-contact-devices", true);
    }

    void cleanupTestCase()
    {
        stopTrustingOmemo(manager);
        fixture.endCase();
        delete manager;
        manager = nullptr;
    }

    void ownOtherDeviceReadsTheCarbonOfAParkedMessage()
    {
        const QString aliceUser = fixture.freshUser(QStringLiteral("omcara"));
        const QString bobUser = fixture.freshUser(QStringLiteral("omcarb"));
        KivAccount *alice = fixture.loggedIn(aliceUser);
        KivAccount *bob = fixture.loggedIn(bobUser);
        QVERIFY(alice && bob);
        QVERIFY(KivoraTest::subscribeBothWays(alice, bob));
        const QString own = alice->jid().bare();
        QSignalSpy aliceIn(alice->client(), &XMPP::Client::xmlIncoming);
        // Alice's other device takes copies of what she sends elsewhere.
        KivAccount *second = fixture.loggedIn(fixture.record(aliceUser, QStringLiteral("second")));
        QVERIFY(second);
        QSignalSpy secondMessages(second->client(), &XMPP::Client::messageReceived);
        QTRY_VERIFY_WITH_TIMEOUT(second->client()->carbonsManager()->isEnabled(), 10000);
        QVERIFY(sawDeviceList(aliceIn, own, 2));

        // Alice writes the moment her first device asks for the bundle of a device bob has
        // just added: the message waits for a session with it.
        QSignalSpy aliceOut(alice->client(), &XMPP::Client::xmlOutgoing);
        QSignalSpy bobMessages(bob->client(), &XMPP::Client::messageReceived);
        const QString bobJid = bob->jid().bare();
        qsizetype sentAt = -1;
        // Goes with this case: the tap reads its locals.
        QObject tapScope;
        connect(
            alice->client(), &XMPP::Client::xmlOutgoing, &tapScope,
            [&](const QString &xml) {
                if (sentAt >= 0 || !xml.contains(QStringLiteral("axolotl.bundles:")) || !addressedTo(xml, bobJid))
                    return;
                sentAt = aliceOut.size();
                alice->client()->sendMessage(chatMessage(bobJid, QStringLiteral("copie ✓")));
            },
            Qt::QueuedConnection);
        QVERIFY(fixture.loggedIn(fixture.record(bobUser, QStringLiteral("second"))));

        const QString encryptedTag = QStringLiteral("<encrypted xmlns=\"eu.siacs.conversations.axolotl\"");
        QTRY_VERIFY_WITH_TIMEOUT(firstTextWithAll(spiedTexts(aliceOut), { encryptedTag }) >= 0, 20000);
        const QStringList sent = spiedTexts(aliceOut);
        const int encryptedAt = firstTextWithAll(sent, { encryptedTag });
        QVERIFY(sentAt >= 0);
        QVERIFY(!sent.at(encryptedAt).contains(QStringLiteral("copie")));
        // The message asked for the missing bundle itself and went out after it.
        bool parked = false;
        for (int i = int(sentAt); i < encryptedAt; ++i)
            parked = parked
                || (sent.at(i).contains(QStringLiteral("axolotl.bundles:")) && addressedTo(sent.at(i), bobJid));
        QVERIFY(parked);

        QTRY_VERIFY_WITH_TIMEOUT(!bobMessages.isEmpty(), 20000);
        QCOMPARE(bobMessages.last().first().value<XMPP::Message>().body(), QStringLiteral("[UNTRUSTED]: copie ✓"));
        // The copy arrives wrapped; the second device never decided on the first, and a copy
        // never raises the notice.
        QTRY_VERIFY_WITH_TIMEOUT(!secondMessages.isEmpty(), 20000);
        const auto copy = secondMessages.last().first().value<XMPP::Message>();
        QCOMPARE(copy.forwarded().type(), XMPP::Forwarding::CarbonSent);
        QCOMPARE(copy.displayMessage().body(), QStringLiteral("[UNTRUSTED]: copie ✓"));
    }

    void roomMessagesReachEveryOccupant()
    {
        const QString room = newRoom();
        const auto [alice, bob] = fixture.freshPair(QStringLiteral("omroma"), QStringLiteral("omromb"));
        QVERIFY(alice && bob);
        QVERIFY(KivoraTest::subscribeBothWays(alice, bob));
        QSignalSpy aliceIn(alice->client(), &XMPP::Client::xmlIncoming);
        QSignalSpy bobIn(bob->client(), &XMPP::Client::xmlIncoming);
        XMPP::Jid peerJid;
        auto peer = omemoPeer(alice, QStringLiteral("omromp"), &peerJid);
        QVERIFY(peer);
        QVERIFY(subscribedBothWays(bob, peerJid));
        QVERIFY(sawDeviceList(aliceIn, peerJid.bare(), 1));
        QVERIFY(sawDeviceList(bobIn, peerJid.bare(), 1));

        QVERIFY(peer->call(QStringLiteral("create"), { { "room", room }, { "nick", "Pyo" } }, 15000));
        QPointer<GCMainDlg> aliceRoom = joinRoom(alice, room, QStringLiteral("Alice"));
        QPointer<GCMainDlg> bobRoom = joinRoom(bob, room, QStringLiteral("Bob"));
        QVERIFY(aliceRoom && bobRoom);
        QTRY_COMPARE_WITH_TIMEOUT(aliceRoom->occupantNicks().size(), 3, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(bobRoom->occupantNicks().size(), 3, 10000);

        QSignalSpy aliceOut(alice->client(), &XMPP::Client::xmlOutgoing);
        QSignalSpy aliceMessages(alice->client(), &XMPP::Client::messageReceived);
        QSignalSpy bobMessages(bob->client(), &XMPP::Client::messageReceived);
        // Alice decides on each occupant's new device, one question per occupant.
        setTesselOption("trust-new-contact-devices", false);
        TrustAnswerer user;
        const QString text = QStringLiteral("salut à tous ⚑");
        alice->client()->sendMessage(chatMessage(room, text, true));

        const QString fromAlice = room + QStringLiteral("/Alice");
        QTRY_VERIFY_WITH_TIMEOUT(!lastMessageFrom(bobMessages, fromAlice).body().isEmpty(), 20000);
        QCOMPARE(user.texts.size(), 2);
        QVERIFY(user.texts.at(0).contains(bob->jid().bare()) != user.texts.at(1).contains(bob->jid().bare()));
        QVERIFY(user.texts.at(0).contains(peerJid.bare()) != user.texts.at(1).contains(peerJid.bare()));
        // Bob reads it with his own keys, though alice's account shares the plug-in: he has
        // not decided on her device and has no window of hers open.
        QCOMPARE(lastMessageFrom(bobMessages, fromAlice).body(), QStringLiteral("[UNTRUSTED]: ") + text);
        const QJsonObject atPeer = decryptedAtPeer(*peer);
        QCOMPARE(atPeer.value("error").toString(), QString());
        QCOMPARE(atPeer.value("text").toString(), text);
        for (const QString &xml : spiedTexts(aliceOut))
            QVERIFY(!xml.contains(QStringLiteral("salut")));
        // The room's copy of her own message shows alice what she wrote, not the fallback.
        QTRY_VERIFY_WITH_TIMEOUT(!lastMessageFrom(aliceMessages, fromAlice).body().isEmpty(), 20000);
        QCOMPARE(lastMessageFrom(aliceMessages, fromAlice).body(), text);

        // The python device writes without an id: that is its own text at both, never
        // one of alice's.
        const QString fromPeer = room + QStringLiteral("/Pyo");
        alice->client()->sendMessage(chatMessage(room, QStringLiteral("second from alice"), true));
        QCOMPARE(decryptedAtPeer(*peer).value("text").toString(), QStringLiteral("second from alice"));
        const QString reply = QStringLiteral("réponse sans id");
        const auto sent = peer->call(QStringLiteral("send"),
            { { "to", room }, { "type", "groupchat" }, { "noId", true },
                { "for", QJsonArray { alice->jid().bare(), bob->jid().bare() } }, { "text", reply } },
            20000);
        QVERIFY(sent);
        QCOMPARE(sent->toObject().value("errors").toArray().size(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!lastMessageFrom(aliceMessages, fromPeer).body().isEmpty(), 20000);
        QCOMPARE(lastMessageFrom(aliceMessages, fromPeer).body(), reply);
        QTRY_VERIFY_WITH_TIMEOUT(!lastMessageFrom(bobMessages, fromPeer).body().isEmpty(), 20000);
        QCOMPARE(lastMessageFrom(bobMessages, fromPeer).body(), QStringLiteral("[UNTRUSTED]: ") + reply);
    }

    void occupantWithoutOmemoIsNamedInTheRoom()
    {
        const QString room = newRoom();
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("omplaina")));
        QVERIFY(alice);
        QSignalSpy aliceIn(alice->client(), &XMPP::Client::xmlIncoming);
        XMPP::Jid peerJid;
        auto peer = omemoPeer(alice, QStringLiteral("omplainp"), &peerJid);
        QVERIFY(peer);
        QVERIFY(sawDeviceList(aliceIn, peerJid.bare(), 1));
        QVERIFY(peer->call(QStringLiteral("create"), { { "room", room }, { "nick", "Pyo" } }, 15000));
        QPointer<GCMainDlg> aliceRoom = joinRoom(alice, room, QStringLiteral("Alice"));
        QVERIFY(aliceRoom);
        QTRY_COMPARE_WITH_TIMEOUT(aliceRoom->occupantNicks().size(), 2, 10000);

        // The room window's action follows the occupants.
        PluginHost *host = hostOf(manager, roomsTesselName);
        auto *roomToolbar = qobject_cast<GCToolbarIconAccessor *>(host ? host->instance() : nullptr);
        QVERIFY(roomToolbar);
        QAction *action = roomToolbar->createRoomAction(aliceRoom, manager->accountIndexOf(alice), room);
        if (!action)
            QSKIP("The plug-in has no room action yet");
        QCOMPARE(action->text(), QStringLiteral("OMEMO encryption"));

        // A client without OMEMO comes in under a nick that would be markup.
        const auto plain = fixture.server()->account(fixture.freshUser(QStringLiteral("omplainx")));
        KivoraTest::ScriptedPeer occupant(*fixture.server());
        QVERIFY(occupant.start(
            plain.jid() + QStringLiteral("/peer"), plain.password, QStringLiteral(GROUPCHAT_TEST_DIR "/occupant.py")));
        // The script writes the nick into the presence as it is given.
        QVERIFY(occupant.call(QStringLiteral("join"), { { "room", room }, { "nick", "&lt;&amp;&gt;" } }, 15000));
        QTRY_VERIFY_WITH_TIMEOUT(aliceRoom->occupantNicks().contains(QStringLiteral("<&>")), 10000);
        const QString notice = QStringLiteral("[OMEMO] ") + XMPP::Jid(plain.jid()).bare()
            + QStringLiteral(" does not seem to support OMEMO, disabling for the entire group!");
        QTRY_VERIFY_WITH_TIMEOUT(roomLog(aliceRoom).contains(notice), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(
            action->text(), QStringLiteral("OMEMO encryption is not available for this group"), 10000);
        delete action;
    }

    void roomActionFollowsOccupantsComingAndGoing()
    {
        const QString room = newRoom();
        const auto [alice, bob] = fixture.freshPair(QStringLiteral("omfola"), QStringLiteral("omfolb"));
        QVERIFY(alice && bob);
        QSignalSpy aliceIn(alice->client(), &XMPP::Client::xmlIncoming);
        QVERIFY(KivoraTest::subscribeBothWays(alice, bob));
        QVERIFY(sawDeviceList(aliceIn, bob->jid().bare(), 1));
        XMPP::Jid peerJid;
        auto peer = omemoPeer(alice, QStringLiteral("omfolp"), &peerJid);
        QVERIFY(peer);
        QVERIFY(sawDeviceList(aliceIn, peerJid.bare(), 1));
        QVERIFY(peer->call(QStringLiteral("create"), { { "room", room }, { "nick", "Pyo" } }, 15000));
        QPointer<GCMainDlg> aliceRoom = joinRoom(alice, room, QStringLiteral("Alice"));
        QVERIFY(aliceRoom);
        QTRY_COMPARE_WITH_TIMEOUT(aliceRoom->occupantNicks().size(), 2, 10000);
        PluginHost *host = hostOf(manager, roomsTesselName);
        auto *roomToolbar = qobject_cast<GCToolbarIconAccessor *>(host ? host->instance() : nullptr);
        QVERIFY(roomToolbar);
        std::unique_ptr<QAction> action(roomToolbar->createRoomAction(aliceRoom, manager->accountIndexOf(alice), room));
        QVERIFY(action);
        const QString available = QStringLiteral("OMEMO encryption");
        const QString unavailable = QStringLiteral("OMEMO encryption is not available for this group");
        QCOMPARE(action->text(), available);

        // One without OMEMO comes and goes; the action follows.
        const auto plain = fixture.server()->account(fixture.freshUser(QStringLiteral("omfolx")));
        KivoraTest::ScriptedPeer occupant(*fixture.server());
        QVERIFY(occupant.start(
            plain.jid() + QStringLiteral("/peer"), plain.password, QStringLiteral(GROUPCHAT_TEST_DIR "/occupant.py")));
        QVERIFY(occupant.call(QStringLiteral("join"), { { "room", room }, { "nick", "Plain" } }, 15000));
        QTRY_COMPARE_WITH_TIMEOUT(action->text(), unavailable, 10000);
        QVERIFY(occupant.call(QStringLiteral("leave"), { { "room", room }, { "nick", "Plain" } }, 15000));
        QTRY_COMPARE_WITH_TIMEOUT(action->text(), available, 10000);

        // One with OMEMO comes in: still for everyone.
        QPointer<GCMainDlg> bobRoom = joinRoom(bob, room, QStringLiteral("Bob"));
        QVERIFY(bobRoom);
        QTRY_VERIFY_WITH_TIMEOUT(aliceRoom->occupantNicks().contains(QStringLiteral("Bob")), 10000);
        QCOMPARE(action->text(), available);
        // The one without it comes back.
        QVERIFY(occupant.call(QStringLiteral("join"), { { "room", room }, { "nick", "Plain" } }, 15000));
        QTRY_COMPARE_WITH_TIMEOUT(action->text(), unavailable, 10000);
    }

    // Without the room tool bar, the plug-in's room button is in the settings menu.
    void roomButtonGoesToTheSettingsMenuWithoutTheToolbar()
    {
        const QString room = newRoom();
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("ommenua")));
        QVERIFY(alice);
        const auto owner = fixture.server()->account(fixture.freshUser(QStringLiteral("ommenuo")));
        KivoraTest::ScriptedPeer occupant(*fixture.server());
        QVERIFY(occupant.start(
            owner.jid() + QStringLiteral("/peer"), owner.password, QStringLiteral(GROUPCHAT_TEST_DIR "/occupant.py")));
        QVERIFY(occupant.call(QStringLiteral("create"), { { "room", room }, { "nick", "Owner" } }, 15000));
        const auto pluginEntries = [](GCMainDlg *window) {
            QMenu *menu = window->findChild<QToolButton *>(QStringLiteral("tb_actions"))->menu();
            emit menu->aboutToShow();
            QStringList found;
            for (QAction *action : menu->actions()) {
                if (action->text().startsWith(QLatin1String("OMEMO encryption")))
                    found.append(action->text());
            }
            return found;
        };

        KivOptions::instance()->setOption(QStringLiteral("options.ui.contactlist.toolbars.m1.visible"), false);
        QPointer<GCMainDlg> aliceRoom = joinRoom(alice, room, QStringLiteral("Alice"));
        QVERIFY(aliceRoom);
        QCOMPARE(pluginEntries(aliceRoom).size(), 1);
        // Each showing builds the entries anew, never one more.
        QCOMPARE(pluginEntries(aliceRoom).size(), 1);

        KivOptions::instance()->setOption(QStringLiteral("options.ui.contactlist.toolbars.m1.visible"), true);
        QCOMPARE(pluginEntries(aliceRoom), QStringList());
        KivOptions::instance()->setOption(QStringLiteral("options.ui.contactlist.toolbars.m1.visible"), false);
    }

    void roomWithHiddenAddressesGetsNothing()
    {
        // Occupants see real addresses only as moderators: alice cannot reach the owner's
        // devices and sends nothing rather than a message some occupants cannot read.
        const QString room = newRoom();
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("omanona")));
        QVERIFY(alice);
        QSignalSpy aliceIn(alice->client(), &XMPP::Client::xmlIncoming);
        XMPP::Jid peerJid;
        auto peer = omemoPeer(alice, QStringLiteral("omanonp"), &peerJid);
        QVERIFY(peer);
        QVERIFY(sawDeviceList(aliceIn, peerJid.bare(), 1));
        QVERIFY(peer->call(
            QStringLiteral("create"), { { "room", room }, { "nick", "Pyo" }, { "anonymous", true } }, 15000));
        QPointer<GCMainDlg> aliceRoom = joinRoom(alice, room, QStringLiteral("Alice"));
        QVERIFY(aliceRoom);
        QTRY_COMPARE_WITH_TIMEOUT(aliceRoom->occupantNicks().size(), 2, 10000);

        QSignalSpy aliceOut(alice->client(), &XMPP::Client::xmlOutgoing);
        alice->client()->sendMessage(chatMessage(room, QStringLiteral("pour personne"), true));
        QTRY_VERIFY_WITH_TIMEOUT(
            roomLog(aliceRoom).contains(QStringLiteral("[OMEMO] The message was not sent: the real addresses of some "
                                                       "occupants of this room are unknown")),
            10000);
        // The decision is made while the message is handed over: nothing left for the room.
        for (const QString &xml : spiedTexts(aliceOut))
            QVERIFY(!xml.startsWith(QStringLiteral("<message")));
    }

    void changedIdentityKeyIsUndecidedAndAskedAgain()
    {
        // Alice decides on each new contact device herself.
        setTesselOption("trust-new-contact-devices", false);
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("omida")));
        QVERIFY(alice);
        QSignalSpy aliceIn(alice->client(), &XMPP::Client::xmlIncoming);
        XMPP::Jid peerJid;
        auto peer = omemoPeer(alice, QStringLiteral("omidp"), &peerJid);
        QVERIFY(peer);
        QVERIFY(sawDeviceList(aliceIn, peerJid.bare(), 1));
        const auto before = peer->call(QStringLiteral("device"));
        QVERIFY(before);
        const QString own = alice->jid().bare();
        QSignalSpy aliceMessages(alice->client(), &XMPP::Client::messageReceived);

        const auto writeToAlice = [&](const QString &text) {
            const auto sent = peer->call(
                QStringLiteral("send"), { { "to", own }, { "for", QJsonArray { own } }, { "text", text } }, 20000);
            return sent && sent->toObject().value("errors").toArray().isEmpty()
                && KivoraTest::waitUntil(
                    [&] { return lastMessageFrom(aliceMessages, peerJid.bare()).body().endsWith(text); }, 20000);
        };
        const auto answerPeer = [&](const QString &text) {
            alice->client()->sendMessage(chatMessage(peerJid.bare(), text));
            const QJsonObject got = decryptedAtPeer(*peer);
            return got.value("text").toString() == text;
        };

        // No window is open: the text of a device alice has not decided on says so.
        QVERIFY(writeToAlice(QStringLiteral("bonjour")));
        QCOMPARE(lastMessageFrom(aliceMessages, peerJid.bare()).body(), QStringLiteral("[UNTRUSTED]: bonjour"));
        {
            TrustAnswerer user;
            QVERIFY(answerPeer(QStringLiteral("merci")));
            QCOMPARE(user.texts.size(), 1);
            QVERIFY(user.texts.first().contains(before->toObject().value("fingerprint").toString()));
        }
        QVERIFY(writeToAlice(QStringLiteral("trusted")));
        QCOMPARE(lastMessageFrom(aliceMessages, peerJid.bare()).body(), QStringLiteral("trusted"));

        // The same device id with another identity key: the old trust does not carry over.
        const auto after = peer->call(QStringLiteral("new_identity"), {}, 20000);
        QVERIFY(after);
        QCOMPARE(after->toObject().value("device"), before->toObject().value("device"));
        const QString newFingerprint = after->toObject().value("fingerprint").toString();
        QVERIFY(newFingerprint != before->toObject().value("fingerprint").toString());
        QVERIFY(writeToAlice(QStringLiteral("nouvelle clé")));
        QCOMPARE(lastMessageFrom(aliceMessages, peerJid.bare()).body(), QStringLiteral("[UNTRUSTED]: nouvelle clé"));
        {
            TrustAnswerer user;
            QVERIFY(answerPeer(QStringLiteral("vu")));
            QCOMPARE(user.texts.size(), 1);
            QVERIFY(user.texts.first().contains(newFingerprint));
        }
    }
};

KIVORA_TEST(TesselRoomsServerTest)
#include "tst_tesselrooms_server.moc"
