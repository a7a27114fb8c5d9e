/*
 * Starts the whole program with one test plug-in, calls the plug-in host's services by name and
 * compares the answers with the program's windows, roster, rooms and options. The set-up is a
 * chain of server, plug-in, program, online account, contact, rooms and chat windows, where later
 * steps rely on earlier ones. Scripted peers play the contact and the room occupants and act on
 * commands from the tests. The tests share the account, the peers and the open windows, so a line
 * shown by one test is still there in the next. Account index 99 stands for an account that does
 * not exist.
 */
#include "testregistry.h"

#include "capsmanager.h"
#include "client.h"
#include "conferencebookmark.h"
#include "eventqueue.h"
#include "groupchatwindow.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "mood.h"
#include "optionsdlg.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "plugintestsupport.h"
#include "programstart.h"
#include "prosodyserver.h"
#include "proxychooser.h"
#include "proxyitem.h"
#include "proxymanager.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "tabbablewidget.h"
#include "testwait.h"
#include "userlistitem.h"
#include "windowsof.h"
#include "xmppfeatures.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include <memory>

using namespace PluginTest;

namespace {

// The contact: slixmpp announcing one feature of its own in its capabilities, and asking
// for our software version when told to.
const char contactScript[] = R"(
for plugin in ("xep_0030", "xep_0092", "xep_0115"):
    xmpp.register_plugin(plugin)
xmpp["xep_0030"].add_feature("urn:kivora:test:dice")

@peer.on_start
async def announce():
    await xmpp["xep_0115"].update_caps(broadcast=True)

@peer.command("version")
async def version(args):
    answer = await xmpp["xep_0092"].get_version(args["jid"], timeout=10)
    software = answer["software_version"]
    return {"name": software["name"], "version": software["version"]}
)";

// As the user picks in a closed combo box: with the arrow keys, to the entry.
void pickEntry(QComboBox *combo, int index)
{
    // Real key presses make the box emit the signals of a user's choice, such as activated(),
    // which setCurrentIndex() does not. The index has to be an entry the keys can reach, or a loop
    // would not end; callers check that the entry exists first.
    combo->setFocus();
    while (combo->currentIndex() < index)
        QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() > index)
        QTest::keyClick(combo, Qt::Key_Up);
}

// Gives the id of the first entry with that name, or an empty string if there is none.
QString proxyIdNamed(const ProxyManager *proxies, const QString &name)
{
    for (const ProxyItem &item : proxies->itemList()) {
        if (item.name == name)
            return item.id;
    }
    return QString();
}

// What a window's conversation shows, as plain text.
QString logText(QWidget *window)
{
    // A null window, or one without these children, gives an empty text. A wait for a line then
    // fails instead of crashing, while a check that a line is absent passes.
    QWidget *log = window ? window->findChild<QWidget *>(QStringLiteral("log")) : nullptr;
    auto *text = log ? log->findChild<QTextEdit *>(QStringLiteral("chatTextView")) : nullptr;
    return text ? text->toPlainText() : QString();
}

} // namespace

// The host services that reach windows, rooms and contacts, asked through a test plug-in
// in a running program: its account talks to a slixmpp contact in its roster and sits in
// two rooms of the private prosody with slixmpp occupants, one room that shows real JIDs
// to everyone and one that shows them to moderators only.
class PluginWindowsServerTest : public QObject {
    Q_OBJECT

private:
    // Has to be declared before the server pointer, which is taken from it while the members are
    // initialised.
    KivoraTest::ServerFixture fixture;
    KivoraTest::ProsodyServer *server = fixture.server();
    KivCon *session = nullptr;
    KivAccount *me = nullptr;
    PluginHost *host = nullptr;
    // Index of the account in the plug-in manager, which the host services take as their first
    // argument; -1 until the set-up has it.
    int id = -1;
    std::unique_ptr<KivoraTest::ScriptedPeer> contact;
    std::unique_ptr<KivoraTest::ScriptedPeer> owner;
    std::unique_ptr<KivoraTest::ScriptedPeer> guest;
    QString contactJid;
    QString ownerJid;
    // Windows opened through the account in the set-up. They are used here but not deleted here.
    QWidget *chat = nullptr;
    QWidget *privateChat = nullptr;

    // Builds a room's bare JID: "hidden" becomes hidden@ followed by the server's room domain.
    QString room(const char *name) const { return QLatin1String(name) + QLatin1Char('@') + server->mucDomain(); }

    // Logs a new user in as a scripted peer, with the fixed resource "peer" that the roster test
    // expects. The JID is written before the start is tried, so it is set even when null is
    // returned for a failure.
    std::unique_ptr<KivoraTest::ScriptedPeer> startPeer(const QString &prefix, const QString &script, QString *jid)
    {
        const QString user = fixture.freshUser(prefix);
        auto peer = std::make_unique<KivoraTest::ScriptedPeer>(*server);
        *jid = user + QLatin1Char('@') + server->domain() + QStringLiteral("/peer");
        if (!peer->start(*jid, QStringLiteral("pw-") + user, script))
            return nullptr;
        return peer;
    }

    QVariant call(const QString &name, const QVariantList &args) { return callHost(host, name, args); }

    // Looks the window up anew on each call and gives null while there is none, which is what
    // enterRoom waits on.
    QWidget *roomWindow(const char *name) const
    {
        GroupChatWindow *window = KivoraTest::windowOf<GroupChatWindow>(me, XMPP::Jid(room(name)), true);
        return window ? window->widget() : nullptr;
    }

    // Our account enters the room the owner made, as the user does from the join dialog.
    bool enterRoom(const char *name)
    {
        // Joins under the nick "Kiv", which the room tests expect to find. The window can exist
        // before all occupants are known, so true means that the room is open, not that its list
        // is complete.
        me->actionJoin(
            ConferenceBookmark(QString(), XMPP::Jid(room(name)), ConferenceBookmark::Never, QStringLiteral("Kiv")),
            true, true);
        return KivoraTest::waitUntil([this, name] { return roomWindow(name) != nullptr; }, 15000);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        // Installed before the program starts, so that the plug-in is there when the program looks
        // for plug-ins.
        QVERIFY(!installPlugin(QStringLiteral("tp_gamma")).isEmpty());
        session = KivoraTest::startProgram(QStringLiteral("pluginwindows"), [](KivCon *program) {
            // Plug-ins an earlier class left enabled are not approved in this profile: no box asks.
            program->pluginManager()->setLoadQuestion([](const PluginLoadQuestion &) { return false; });
        });
        QVERIFY(session);
        KivOptions::instance()->setOption(QStringLiteral("options.muc.accept-defaults"), true);
        PluginManager *manager = session->pluginManager();
        QTRY_VERIFY_WITH_TIMEOUT(manager->knownPlugins().contains(QStringLiteral("gamma")), 5000);
        // Off first, so that the next line is a real change even if the option was already on.
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.gamma"), false);
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.gamma"), true);
        QVERIFY(manager->isPluginEnabled(QStringLiteral("gamma")));
        host = hostOf(manager, QStringLiteral("gamma"));

        me = fixture.onlineAccountIn(session->contactList(), QStringLiteral("me"));
        QVERIFY(me);
        id = manager->accountIndexOf(me);
        QVERIFY(id >= 0);

        // The peer has to be online before it is asked for authorisation, because its script gives
        // the answer.
        contact = startPeer(QStringLiteral("contact"), QLatin1String(contactScript), &contactJid);
        QVERIFY(contact);
        // Asked and granted both ways; slixmpp answers on its own.
        me->dj_addAuth(XMPP::Jid(contactJid).withResource(QString()));
        // Capabilities arrive with the contact's presence. Waiting for a filled feature list here
        // lets the feature tests compare at once, without a wait of their own.
        QVERIFY(KivoraTest::waitUntil(
            [this] { return !me->client()->capsManager()->features(XMPP::Jid(contactJid)).isEmpty(); }, 15000));

        const QString occupantScript = QStringLiteral(GROUPCHAT_TEST_DIR "/occupant.py");
        QString guestJid;
        owner = startPeer(QStringLiteral("owner"), occupantScript, &ownerJid);
        guest = startPeer(QStringLiteral("guest"), occupantScript, &guestJid);
        QVERIFY(owner && guest);
        // The owner creates the room, the guest joins and our account enters last. "shown" is made
        // non-anonymous, so occupants see real JIDs there; "hidden" is not.
        for (const auto &[name, open] : { std::pair("shown", true), std::pair("hidden", false) }) {
            QVERIFY(owner->call(QStringLiteral("create"),
                { { "room", room(name) }, { "nick", "owner" }, { "nonAnonymous", open } }, 15000));
            QVERIFY(guest->call(QStringLiteral("join"), { { "room", room(name) }, { "nick", "guest" } }, 15000));
            QVERIFY(enterRoom(name));
        }
        // The three are owner, guest and Kiv. The private chat below and the nick test need the
        // list complete.
        QTRY_COMPARE_WITH_TIMEOUT(
            qobject_cast<GroupChatWindow *>(roomWindow("hidden"))->occupantNicks().size(), 3, 10000);

        // Opened for the bare JID, which is also the address the tests pass for the contact's
        // window.
        chat = me->openChat(XMPP::Jid(contactJid).withResource(QString()), KivAccount::ActivateByUser);
        QVERIFY(chat);
        // A private chat with an occupant, registered under the room's bare JID too.
        privateChat = me->openChat(XMPP::Jid(room("hidden") + QStringLiteral("/guest")), KivAccount::ActivateByUser);
        QVERIFY(privateChat);
    }

    void cleanupTestCase()
    {
        // The peers are stopped while the server still runs, and the program is deleted before the
        // fixture ends.
        contact.reset();
        owner.reset();
        guest.reset();
        delete session;
        fixture.endCase();
    }

    // The target column holds a word that the test turns into a JID and a window: "occupant"
    // becomes the guest's address in the hidden room, shown in the private chat. The text row
    // keeps "<rolls>" as typed, while the HTML row loses its tags, so "Kivora <b>rolled</b> 5"
    // reads "Kivora rolled 5".
    void systemLinesGoToTheWindowOfTheJid_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("taken");
        QTest::newRow("text in the chat") << "showSystemText"
                                          << "chat"
                                          << "Kivora <rolls> 6"
                                          << "Kivora <rolls> 6" << true;
        QTest::newRow("html in the chat") << "showSystemHtml"
                                          << "chat"
                                          << "Kivora <b>rolled</b> 5"
                                          << "Kivora rolled 5" << true;
        QTest::newRow("text in the room") << "showSystemText"
                                          << "room"
                                          << "The dice go round"
                                          << "The dice go round" << true;
        QTest::newRow("html in the room") << "showSystemHtml"
                                          << "room"
                                          << "<i>owner</i> holds the dice"
                                          << "owner holds the dice" << true;
        QTest::newRow("text to an occupant") << "showSystemText"
                                             << "occupant"
                                             << "Only for the guest"
                                             << "Only for the guest" << true;
        QTest::newRow("nobody's window") << "showSystemText"
                                         << "nobody"
                                         << "No one reads this"
                                         << "No one reads this" << false;
        QTest::newRow("no account") << "showSystemText"
                                    << "invalid account"
                                    << "Nor this"
                                    << "Nor this" << false;
    }

    void systemLinesGoToTheWindowOfTheJid()
    {
        QFETCH(QString, operation);
        QFETCH(QString, target);
        QFETCH(QString, line);
        QFETCH(QString, shown);
        QFETCH(bool, taken);
        // Starts from the contact's chat; the room and occupant targets replace it. The two rows
        // that are refused do not use this window.
        QWidget *window = target == QLatin1String("room") ? roomWindow("hidden") : chat;
        QString jid = XMPP::Jid(contactJid).bare();
        if (target == QLatin1String("room")) {
            jid = room("hidden");
        } else if (target == QLatin1String("occupant")) {
            jid = room("hidden") + QStringLiteral("/guest");
            window = privateChat;
        } else if (target == QLatin1String("nobody"))
            jid = QStringLiteral("nobody@") + server->domain();
        const int account = target == QLatin1String("invalid account") ? 99 : id;
        // Taken before the call, so that a refused line can be shown to have queued no event
        // either.
        const int queued = me->eventQueue()->count();

        // The return value says whether a window took the line; the text itself may show up a
        // little later.
        QCOMPARE(call(operation, { account, jid, line }).toBool(), taken);
        if (taken) {
            // A chat window opening on its history shows new lines once the history is in.
            QTRY_VERIFY2_WITH_TIMEOUT(logText(window).contains(shown), qPrintable(logText(window)), 5000);
            // A room's line is the room's, not that of a private chat with one of its
            // occupants; an occupant's is that chat's alone.
            for (QWidget *other : { chat, privateChat, roomWindow("hidden") }) {
                if (other != window)
                    QVERIFY(!logText(other).contains(shown));
            }
            return;
        }
        // Shown nowhere, and nothing waits for a window.
        for (QWidget *open : { chat, privateChat, roomWindow("hidden"), roomWindow("shown") })
            QVERIFY(!logText(open).contains(shown));
        // Asked for the unknown JID alone: the row without an account uses the contact's own JID,
        // which does have an open chat.
        if (target == QLatin1String("nobody"))
            QVERIFY(me->findChatDialogs(XMPP::Jid(jid), false).isEmpty());
        QCOMPARE(me->eventQueue()->count(), queued);
    }

    void roomQuestionsAreAnsweredFromTheRoomWindow()
    {
        // The same question is put for a room, for a contact with an open chat and for a missing
        // account; a window on the JID is not enough to make it a room.
        QVERIFY(call(QStringLiteral("isRoom"), { id, room("hidden") }).toBool());
        QVERIFY(!call(QStringLiteral("isRoom"), { id, XMPP::Jid(contactJid).bare() }).toBool());
        QVERIFY(!call(QStringLiteral("isRoom"), { 99, room("hidden") }).toBool());
        QCOMPARE(call(QStringLiteral("ownRoomNick"), { id, room("hidden") }).toString(), QStringLiteral("Kiv"));
        // A room we are not in gives an empty nick, and further down an empty list.
        QCOMPARE(call(QStringLiteral("ownRoomNick"), { id, room("nowhere") }).toString(), QString());
        QStringList nicks = call(QStringLiteral("roomNicks"), { id, room("hidden") }).toStringList();
        // The order of the nicks is not part of the promise, so they are sorted. Sorting goes by
        // character code, which puts "Kiv" before the lower-case names.
        nicks.sort();
        QCOMPARE(nicks, QStringList({ "Kiv", "guest", "owner" }));
        QCOMPARE(call(QStringLiteral("roomNicks"), { id, room("nowhere") }).toStringList(), QStringList());
        // The room's lines of the plug-in, beside its occupants.
        QVERIFY(roomWindow("hidden")->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/plugin-room.png")));
    }

    // Account 0 stands for the real account's index and "owner" for the owner's full JID; the test
    // fills both in. In the other three rows the expected value is the JID that was passed: where
    // no real JID is known, the address comes back unchanged.
    void occupantJidIsTheRealOneWhereTheRoomShowsIt_data()
    {
        QTest::addColumn<int>("account");
        QTest::addColumn<QString>("jid");
        QTest::addColumn<QString>("expected");
        const QString hidden = room("hidden") + QStringLiteral("/owner");
        QTest::newRow("a room that shows real JIDs") << 0 << room("shown") + QStringLiteral("/owner") << "owner";
        QTest::newRow("a room that hides them") << 0 << hidden << hidden;
        QTest::newRow("no occupant") << 0 << QStringLiteral("nobody@example.org/desk")
                                     << QStringLiteral("nobody@example.org/desk");
        QTest::newRow("no account") << 99 << hidden << hidden;
    }

    void occupantJidIsTheRealOneWhereTheRoomShowsIt()
    {
        QFETCH(int, account);
        QFETCH(QString, jid);
        QFETCH(QString, expected);
        // The real JID is expected with its resource, as startPeer built it: the user, the
        // server's domain and "/peer".
        if (expected == QLatin1String("owner"))
            expected = ownerJid;
        QCOMPARE(call(QStringLiteral("occupantJid"), { account == 0 ? id : account, jid }).toString(), expected);
    }

    // The contact's script announces the dice feature and neither chess nor go. One match is
    // enough, so chess with dice is true and chess with go is false; an empty list has nothing to
    // match and is false.
    void contactSupportsAnyOfTheFeatures_data()
    {
        QTest::addColumn<int>("account");
        QTest::addColumn<QStringList>("features");
        QTest::addColumn<bool>("supported");
        QTest::newRow("one of two") << 0 << QStringList({ "urn:kivora:test:chess", "urn:kivora:test:dice" }) << true;
        QTest::newRow("neither") << 0 << QStringList({ "urn:kivora:test:chess", "urn:kivora:test:go" }) << false;
        QTest::newRow("none asked") << 0 << QStringList() << false;
        QTest::newRow("no account") << 99 << QStringList({ "urn:kivora:test:dice" }) << false;
    }

    void contactSupportsAnyOfTheFeatures()
    {
        QFETCH(int, account);
        QFETCH(QStringList, features);
        QFETCH(bool, supported);
        // Asked with the full JID, because capabilities belong to a resource and not to the bare
        // address.
        QCOMPARE(
            call(QStringLiteral("contactSupports"), { account == 0 ? id : account, contactJid, features }).toBool(),
            supported);
    }

    void contactQuestionsReadTheRoster()
    {
        const QString bare = XMPP::Jid(contactJid).bare();
        QVERIFY(call(QStringLiteral("isInRoster"), { id, bare }).toBool());
        // The guest has an open private chat but no roster entry, so a window must not count as
        // being in the roster.
        QVERIFY(
            !call(QStringLiteral("isInRoster"), { id, QString(room("hidden") + QStringLiteral("/guest")) }).toBool());
        // "peer" is the resource startPeer logs in with; one connection gives a list of one.
        QCOMPARE(call(QStringLiteral("contactResources"), { id, bare }).toStringList(), QStringList({ "peer" }));
        QCOMPARE(call(QStringLiteral("contactResources"), { 99, bare }).toStringList(), QStringList());
    }

    // Only the record this client shows changes; nothing is published.
    void publishedStateChangesOnlyTheShownRecord()
    {
        const QString bare = XMPP::Jid(contactJid).bare();
        UserListItem *item = me->find(XMPP::Jid(bare));
        QVERIFY(item);
        // Set up before the first call, so that the loop at the end sees what was sent during all
        // of them.
        QSignalSpy sent(me->client(), &XMPP::Client::xmlOutgoing);
        // The element is passed as XML text, and its child and its text must both reach the roster
        // item's record.
        QVERIFY(call(QStringLiteral("publishMood"),
            { id, bare, "<mood xmlns='http://jabber.org/protocol/mood'><happy/><text>won</text></mood>" })
                    .toBool());
        QCOMPARE(item->mood().typeValue(), QStringLiteral("happy"));
        QCOMPARE(item->mood().text(), QStringLiteral("won"));
        // A null element clears it.
        QVERIFY(call(QStringLiteral("publishMood"), { id, bare, QString() }).toBool());
        QCOMPARE(item->mood().typeValue(), QString());
        QCOMPARE(item->mood().text(), QString());
        QVERIFY(call(QStringLiteral("publishActivity"),
            { id, bare,
                "<activity xmlns='http://jabber.org/protocol/activity'><relaxing><gaming/></relaxing></activity>" })
                    .toBool());
        QVERIFY(!item->activity().isNull());
        QVERIFY(call(QStringLiteral("publishTune"), { id, bare, "Kivora theme" }).toBool());
        // The call below passes the contact's full JID. The roster item has the bare one, so it
        // must be refused and this tune has to stay.
        QCOMPARE(item->tune(), QStringLiteral("Kivora theme"));
        // Only an item of exactly that JID, of a valid account, takes it.
        QVERIFY(!call(QStringLiteral("publishTune"), { id, contactJid, "Other tune" }).toBool());
        // A null element clears a mood, but it does not get round the account check: index 99 is
        // still refused.
        QVERIFY(!call(QStringLiteral("publishMood"), { 99, bare, QString() }).toBool());
        // Still the first tune, so the refused call changed nothing before it returned false.
        QCOMPARE(item->tune(), QStringLiteral("Kivora theme"));
        // A publication would have left at once.
        for (const QList<QVariant> &stanza : std::as_const(sent))
            QVERIFY2(
                !stanza.first().toString().contains(QLatin1String("pubsub")), qPrintable(stanza.first().toString()));
    }

    // The element has to be accepted with and without a declared namespace. The bodies differ in
    // their last digit, so the second row cannot pass on the line the first one left in the chat.
    void injectedMessageShowsAsIfReceived_data()
    {
        QTest::addColumn<QString>("xmlns");
        QTest::addColumn<QString>("body");
        QTest::newRow("without a namespace") << ""
                                             << "Injected roll: 4";
        QTest::newRow("in the client's namespace") << " xmlns='jabber:client'"
                                                   << "Injected roll: 3";
    }

    void injectedMessageShowsAsIfReceived()
    {
        QFETCH(QString, xmlns);
        QFETCH(QString, body);
        // All five values go into one arg() call, which replaces the markers in a single pass, so
        // a percent sign inside a value is not taken for a marker. The id uses the length of the
        // body, 16 in both rows; the rows are told apart by the body.
        const QString element = QStringLiteral("<message%1 from='%2' to='%3' type='chat' id='inject-%4'>"
                                               "<body>%5</body></message>")
                                    .arg(xmlns, contactJid, me->jid().full(), QString::number(body.size()), body);
        // The service's return value is not used; the line in the contact's chat is the result
        // that counts.
        call(QStringLiteral("raiseMessageEvent"), { id, element });
        QTRY_VERIFY2_WITH_TIMEOUT(logText(chat).contains(body), qPrintable(logText(chat)), 5000);
        // It shows as the contact's line, not as ours or as a system line.
        QVERIFY(chat->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/plugin-chat.png")));
    }

    // The contact asks for our software: the overrides answer, and the next call's map
    // replaces them.
    void clientVersionOverridesAnswerAtOnce()
    {
        // Name and version are set to values the program does not use itself, so an answer that
        // ignored the overrides would show.
        const QVariantMap dice { { QStringLiteral("client-name"), QStringLiteral("Kivora Dice") },
            { QStringLiteral("client-version"), QStringLiteral("6.6") } };
        call(QStringLiteral("overrideClientVersion"), { id, dice });
        // The question comes over the server from the contact's side, so what is compared is the
        // answer our client really sends. The script gives up after 10 seconds, before the 15
        // allowed here, so a missing answer ends in the script first.
        auto answer = contact->call(QStringLiteral("version"), { { "jid", me->client()->jid().full() } }, 15000);
        QVERIFY(answer);
        QCOMPARE(answer->toObject().value("name").toString(), QStringLiteral("Kivora Dice"));
        QCOMPARE(answer->toObject().value("version").toString(), QStringLiteral("6.6"));

        // An empty map leaves no override in place, so the name goes back to the program's own.
        call(QStringLiteral("overrideClientVersion"), { id, QVariantMap() });
        answer = contact->call(QStringLiteral("version"), { { "jid", me->client()->jid().full() } }, 15000);
        QVERIFY(answer);
        QCOMPARE(answer->toObject().value("name").toString(), QStringLiteral("Kivora"));
    }

    // A plug-in is told the program's name and version; the product publishes no site, so
    // it is given no address to send the user to.
    void programInfoGivesNoHomePage()
    {
        const QVariantMap info = call(QStringLiteral("programInfo"), {}).toMap();
        // An empty map would make the comparisons with empty strings below pass, so a missing
        // answer is caught first.
        QVERIFY2(!info.isEmpty(), "the test plug-in gave no answer");
        QCOMPARE(info.value("name").toString(), QStringLiteral("Kivora"));
        QVERIFY(!info.value("version").toString().isEmpty());
        // The key has to be there with an empty value; reading a missing key would give an empty
        // string as well.
        QVERIFY(info.contains("homePage"));
        QCOMPARE(info.value("homePage").toString(), QString());
        QCOMPARE(info.value("build").toString(), QString());
    }

    // A plug-in gets the proxy the user chose for the name it asks with, on the options
    // page that lists the name once it was asked for; a name the user chose nothing for
    // gets the program's proxy.
    void proxyChosenOnTheOptionsPageReachesThePlugin()
    {
        ProxyManager *proxies = session->proxyManager();
        // A failed check returns from the test early, so the guard puts this copy of the list back
        // on every way out. Without it the two test proxies would stay in the manager.
        const ProxyItemList before = proxies->itemList();
        const auto restore = qScopeGuard([proxies, before] { proxies->pd_applyList(before, -1); });
        ProxyItem office;
        office.name = QStringLiteral("Kivora office");
        office.type = QStringLiteral("http");
        office.settings.host = QStringLiteral("proxy.example.org");
        office.settings.port = 3128;
        // A user name without useAuth being set: the last check expects that it is not handed to
        // the plug-in.
        office.settings.user = QStringLiteral("unused");
        ProxyItem tools;
        tools.name = QStringLiteral("Kivora tools");
        tools.type = QStringLiteral("socks");
        tools.settings.host = QStringLiteral("socks.example.org");
        tools.settings.port = 1080;
        tools.settings.useAuth = true;
        tools.settings.user = QStringLiteral("kivora");
        tools.settings.pass = QStringLiteral("tools-secret");
        // As the proxy window's OK stores its list.
        proxies->pd_applyList(ProxyItemList(before) << office << tools, int(before.size()));
        // The entries were built without ids, so these are read back by name once the manager has
        // stored the list.
        const QString officeId = proxyIdNamed(proxies, office.name);
        const QString toolsId = proxyIdNamed(proxies, tools.name);
        QVERIFY(!officeId.isEmpty() && !toolsId.isEmpty());

        const auto proxyFor = [this](const QString &name) {
            return call(QStringLiteral("proxySettingsFor"), { name }).toMap();
        };
        // Runs of white space in the name stand for one "_" in the choice's name.
        const QString asked = QStringLiteral("Kivora  dice\ttools");
        // The two spaces become one "_" and the tab another.
        const QString listed = QStringLiteral("Kivora_dice_tools");
        // This first request also makes the name known, so it has to come before the options open;
        // otherwise the page would not list it. Nothing is chosen yet, so type and host are empty.
        const QVariantMap unchosen = proxyFor(asked);
        QVERIFY2(!unchosen.isEmpty(), "the test plug-in gave no answer");
        QCOMPARE(unchosen.value("type").toString(), QString());
        QCOMPARE(unchosen.value("host").toString(), QString());

        session->doOptions();
        // A QPointer turns null when the dialog is deleted, which is what the wait after the click
        // on OK looks for. The dialog is searched for among the visible top-level widgets.
        QPointer<OptionsDlg> window;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<OptionsDlg *>(widget); found && found->isVisible())
                window = found;
        }
        QVERIFY(window);
        window->openTab(QStringLiteral("application"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *chooser = window->findChild<ProxyChooser *>();
        QVERIFY(chooser);
        QComboBox *objects = nullptr;
        for (QComboBox *combo : window->findChildren<QComboBox *>()) {
            // Told apart from the page's other boxes by holding "Default" and by sharing its
            // parent with the proxy chooser. The box with the proxies sits inside the chooser
            // itself.
            if (combo->findText(QStringLiteral("Default")) >= 0 && combo->parentWidget() == chooser->parentWidget())
                objects = combo;
        }
        QVERIFY(objects);
        QVERIFY2(objects->findText(listed) >= 0, qPrintable(listed));
        auto *profiles = chooser->findChild<QComboBox *>();
        QVERIFY(profiles);
        // Office goes to "Default" and tools to the plug-in's name. The name is picked first,
        // because the chooser then shows and sets the proxy of that entry.
        for (const auto &[object, id] :
            { std::pair(QStringLiteral("Default"), officeId), std::pair(listed, toolsId) }) {
            pickEntry(objects, objects->findText(object));
            QCOMPARE(objects->currentText(), object);
            // findData() gives -1 for a missing id, and the two proxies are expected below the
            // first entry, so 0 would be wrong too.
            QVERIFY(profiles->findData(id) > 0);
            pickEntry(profiles, profiles->findData(id));
            QCOMPARE(chooser->currentItem(), id);
        }
        QVERIFY(window->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath())
            + QStringLiteral("/plugin-proxy-choice.png")));
        QTest::mouseClick(window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        // Waits until the dialog is gone before the plug-in asks again.
        QTRY_VERIFY_WITH_TIMEOUT(!window, 10000);

        const QVariantMap chosen = proxyFor(asked);
        // Asked with the same raw name as before, the plug-in now gets the tools proxy in full,
        // with user and password because that entry sets useAuth.
        QCOMPARE(chosen.value("type").toString(), QStringLiteral("socks"));
        QCOMPARE(chosen.value("host").toString(), QStringLiteral("socks.example.org"));
        QCOMPARE(chosen.value("port").toInt(), 1080);
        QCOMPARE(chosen.value("user").toString(), QStringLiteral("kivora"));
        QCOMPARE(chosen.value("password").toString(), QStringLiteral("tools-secret"));
        // The program's proxy, whose profile asks for no credentials: none go along.
        const QVariantMap program = proxyFor(QStringLiteral("Kivora other tools"));
        // No choice was made for this name, so it falls back to what "Default" was set to above,
        // the office proxy.
        QCOMPARE(program.value("type").toString(), QStringLiteral("http"));
        QCOMPARE(program.value("host").toString(), QStringLiteral("proxy.example.org"));
        QCOMPARE(program.value("port").toInt(), 3128);
        QCOMPARE(program.value("user").toString(), QString());
    }
};

KIVORA_TEST(PluginWindowsServerTest)

#include "tst_plugins_windows_server.moc"
