/*
 * Puts real accounts and scripted occupants into rooms of a test server, gives commands and menu
 * choices to the room window, and looks for the outcome in the window's system lines, in the
 * stanzas our client sends and in what another occupant receives. A case typically logs in, opens
 * a window on a room of its own, brings in the occupants it needs and calls record() before the
 * step it tests, so that the join traffic stays out of the checks. The server and the component
 * start once for all cases; the contact list and the muc options are set up anew for each. Waiting
 * for an event passes over the ones before it, so the order of checks within a case matters. The
 * permission and text cases at the end call static functions of MUCManager and open no room.
 */
#include "testregistry.h"

#include "chatedit.h"
#include "chatview.h"
#include "client.h"
#include "externalcomponent.h"
#include "gcmaindlg.h"
#include "gcusermodel.h"
#include "gcuserview.h"
#include "kivaccount.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "modaldriver.h"
#include "mucmanager.h"
#include "mucreasonseditor.h"
#include "notyetavailable.h"
#include "prosodyserver.h"
#include "recordingchatview.h"
#include "roomoccupant.h"
#include "roomwindow.h"
#include "scriptedpeer.h"
#include "serveraccount.h"
#include "serverfixture.h"
#include "statuspingtask.h"
#include "testwait.h"
#include "textformat.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <memory>

using KivoraTest::ScriptedPeer;
using XMPP::MUCItem;

namespace {

// Writes to the shared KivOptions instance. init() gives the muc options their starting values
// before each case; a case that changes another option puts it back itself.
void setOption(const char *name, const QVariant &value)
{
    KivOptions::instance()->setOption(QString::fromLatin1(name), value);
}

// Compares the whole text, mnemonic included, so the entry is "&Kick" and not "Kick". It looks at
// one level only: for an entry of a submenu, pass that submenu. Null when nothing matches, so
// chaining menu() onto the result needs an entry known to be there.
QAction *entryNamed(const QWidget *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Finds only actions added to the widget itself, not those of its children; the cases use it for
// the window's "Enter Command..." action.
QAction *actionNamed(const QWidget *widget, const QString &text)
{
    for (QAction *action : widget->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Without an address the item describes an occupant whose real JID we do not see, which the rows
// on anonymous participants rely on.
MUCItem item(MUCItem::Role role, MUCItem::Affiliation affiliation, const QString &jid = QString())
{
    MUCItem i(role, affiliation);
    i.setJid(XMPP::Jid(jid));
    return i;
}

} // namespace

// Room administration from the room window against prosody's group-chat service, with
// slixmpp occupants, and a component of our own whose rooms never answer.
class GCAdminServerTest : public QObject {
    Q_OBJECT

private:
    using Occupant = RoomTest::Occupant;

    // Declared first and therefore destroyed last: the component below is built on this fixture's
    // server and must go before it.
    KivoraTest::ServerFixture fixture;
    // A pointer because it can only be made once the server runs. It answers nothing by itself, so
    // a ping to its domain runs into the timeout, and a case may play a room through send().
    std::unique_ptr<KivoraTest::ExternalComponent> silent;
    // Grows over the whole run and is not reset between cases, so no case meets a room, or the
    // owner of a room, that an earlier one left on the server.
    int roomNumber = 0;
    // Raw XML in the order our client sent it, since the last record().
    QStringList outgoing;

    // Gives an address only: "adm1@" and the group-chat domain, then "adm2@" and so on. The room
    // comes into being when someone joins it or createRoom() makes it.
    QString newRoom() { return QStringLiteral("adm%1@%2").arg(++roomNumber).arg(fixture.server()->mucDomain()); }

    Occupant occupant(const QString &prefix) { return RoomTest::startOccupant(fixture, prefix); }

    // Sends one command to the occupant's script and reduces the reply to yes or no.
    static bool call(Occupant &o, const char *command, const QJsonObject &args)
    {
        const auto result = o.peer->call(QString::fromLatin1(command), args, 15000);
        // No reply is a failure, and so is an object whose "ok" is false. A reply that is not an
        // object, or an object without "ok", counts as done, because toBool(true) falls back to
        // true.
        return result && (!result->isObject() || result->toObject().value("ok").toBool(true));
    }

    // The window is opened before the join, so it is there when the room's first presences arrive.
    // On failure joinedFor() has already deleted it, and null is all the caller may use.
    GCMainDlg *joinRoom(KivAccount *account, const QString &room, const QString &nick)
    {
        GCMainDlg *dlg = RoomTest::roomWindow(account, room, nick);
        if (!RoomTest::joinedFor(dlg, account, room, nick))
            return nullptr;
        // One turn of the event loop, so that what the join left queued has run before the caller
        // looks at the window.
        QTest::qWait(0);
        return dlg;
    }

    // Our account's window on a room the account has just made, and owns, with bob (a
    // slixmpp occupant) come in; null when a step failed.
    GCMainDlg *ownedRoomWithBob(KivAccount **me, QString *room, Occupant *bob)
    {
        *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("ame")));
        // me, room and bob are out parameters filled in step by step: when the login fails, room
        // and bob keep what the caller put in.
        if (!*me)
            return nullptr;
        *room = newRoom();
        // The address is new, so our join is what makes the room, and our account becomes its
        // owner.
        GCMainDlg *dlg = joinRoom(*me, *room, QStringLiteral("Kiv"));
        if (!dlg)
            return nullptr;
        // bob may only be sent in after this line: a new room can stay locked to others until its
        // owner has settled the configuration.
        if (waitLine(dlg, QStringLiteral("New room created")).isEmpty()) {
            // Null tells the caller that there is no window to look after, so it has to go here.
            delete dlg;
            return nullptr;
        }
        *bob = occupant(QStringLiteral("abob"));
        if (!call(*bob, "join", { { "room", *room }, { "nick", "bob" } })) {
            delete dlg;
            return nullptr;
        }
        return dlg;
    }

    // Starts the capture afresh, so that a later check that nothing was sent covers only what
    // follows this call. It listens to the client, not to the window, and therefore also sees
    // requests made without the window.
    void record(KivAccount *account)
    {
        outgoing.clear();
        connect(
            account->client(), &XMPP::Client::xmlOutgoing, this, [this](const QString &xml) { outgoing.append(xml); });
    }

    // The first stanza sent since the last record() holding every part.
    QString sent(const QStringList &parts) const
    {
        // Parts are plain substrings and may stand in any order, but each must be written as the
        // client serialises it, for example nick="bob" with double quotes. All parts must be in
        // the same stanza.
        for (const QString &xml : outgoing) {
            bool all = true;
            for (const QString &part : parts)
                all = all && xml.contains(part);
            if (all)
                return xml;
        }
        // An empty string means no match. A check that something is missing from the stanza passes
        // on it too, so callers pair such a check with one for a part that must be there.
        return QString();
    }

    // Only System entries count, so chat messages with the same words are not mistaken for an
    // answer. The markup is removed, which lets the cases compare with the text as it is read.
    static QStringList systemLines(GCMainDlg *dlg)
    {
        QStringList lines;
        for (const ChatViewEntry &entry : recordOf(dlg->chatView()).entries) {
            if (entry.type == ChatViewEntry::System)
                lines.append(TextFormat::richToPlain(entry.formattedText()));
        }
        return lines;
    }

    // The first system line that starts with the text, waiting for it.
    static QString waitLine(GCMainDlg *dlg, const QString &start, int timeout = 10000)
    {
        // Every try goes through all lines, also those shown before the call, so an old line with
        // the same start is found at once. A case that expects the same words a second time has to
        // clear the entries first.
        QString found;
        (void)KivoraTest::waitUntil(
            [&] {
                for (const QString &line : systemLines(dlg)) {
                    if (line.startsWith(start)) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            timeout);
        // Still empty when the time ran out; that is how callers tell, which is why the result of
        // waitUntil() is dropped.
        return found;
    }

    // Runs one line as a command of the prompt, where the command's name stands without a slash.
    static void command(GCMainDlg *dlg, const QString &line)
    {
        QAction *enter = actionNamed(dlg, QStringLiteral("Enter Command..."));
        // A failed QVERIFY leaves this helper only and not the case that called it; the case is
        // still marked as failed.
        QVERIFY(enter && enter->isEnabled());
        enter->trigger();
        // The line goes in after the trigger because it is meant for the prompt; the same words
        // typed into the plain editor would be an ordinary message.
        dlg->chatEdit()->setPlainText(line);
        dlg->mle_returnPressed();
    }

    // Presences that do not match are used up on the way, so a case must wait for them in the
    // order they arrive. The time limit holds for each presence anew; false comes when one wait
    // passes without any.
    static bool waitForPresence(Occupant &o, const std::function<bool(const QJsonObject &)> &wanted)
    {
        while (const auto event = o.peer->waitForEvent(QStringLiteral("presence"), 10000)) {
            if (wanted(*event))
                return true;
        }
        return false;
    }

    // A real key event, so that completion runs through the editor's own key handling.
    static void pressTab(GCMainDlg *dlg) { QTest::keyClick(dlg->chatEdit(), Qt::Key_Tab); }

private slots:
    void initTestCase()
    {
        QVERIFY(KivIconset::instance()->loadAll());
        // The server has to know the component's name and secret before it starts. The component
        // connects below with the same pair, without which its handshake would be refused.
        fixture.server()->addExternalComponent(QStringLiteral("silent"), QStringLiteral("silent-secret"));
        // An empty text means that the server is up; comparing it, instead of testing it, puts the
        // reason into the test log when it is not.
        QCOMPARE(fixture.start(), QString());
        silent = std::make_unique<KivoraTest::ExternalComponent>(
            *fixture.server(), QStringLiteral("silent"), QStringLiteral("silent-secret"));
        QString error;
        QVERIFY2(silent->open(&error), qPrintable(error));
    }

    // Runs before every case and every data row, so none depends on the contact list or the muc
    // options of the one before.
    void init()
    {
        fixture.newContactList();
        setOption("options.muc.show-joins", true);
        setOption("options.muc.accept-defaults", true);
        // Needed because occupantMenuFollowsTheRights() ends with two stored reasons.
        setOption("options.muc.reasons", QStringList());
    }

    void cleanup()
    {
        // A failed case leaves its windows, which must not outlive their accounts.
        QList<QPointer<GCMainDlg>> windows;
        // The windows are gathered first and deleted afterwards. A QPointer turns null if its
        // window goes along with another one, and deleting null does nothing.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dlg = qobject_cast<GCMainDlg *>(widget))
                windows.append(dlg);
        }
        qDeleteAll(windows);
        // Ends the accounts, so it has to come after the windows.
        fixture.endCase();
    }

    // One path through the prompt as the room's owner, in which the steps build on each other: bob
    // is asked for his version and idle time, is kicked, comes back for the nick completion and is
    // banned at the end.
    void commandsKickBanAndAskTheRoom()
    {
        KivAccount *me = nullptr;
        QString room;
        Occupant bob;
        QPointer<GCMainDlg> dlg = ownedRoomWithBob(&me, &room, &bob);
        QVERIFY(dlg);
        GCUserModel *model = dlg->occupantModel();
        // The script's reply to "join" and the presence that reaches our window travel separately,
        // so the model may learn of bob a little later.
        QTRY_VERIFY(model->findEntry(QStringLiteral("bob")));
        record(me);

        // The prompt opens on Ctrl+Space's action and offers every command on Tab.
        QAction *enter = actionNamed(dlg, QStringLiteral("Enter Command..."));
        QVERIFY(enter);
        QCOMPARE(enter->shortcut(), QKeySequence(QStringLiteral("Ctrl+Space")));
        enter->trigger();
        QCOMPARE(dlg->findChild<QWidget *>(QStringLiteral("mini_prompt"))->isVisible(), true);
        QSet<QString> offered;
        // There are eleven commands; the two extra presses let the round come full circle. The set
        // swallows repeats, and an empty text met on the way is taken out below.
        for (int i = 0; i < 13; ++i) {
            pressTab(dlg);
            offered.insert(dlg->chatEdit()->toPlainText());
        }
        offered.remove(QString());
        QCOMPARE(offered,
            (QSet<QString> {
                "clear", "nick", "sping", "kick", "ban", "invite", "topic", "version", "idle", "quote", "leave" }));
        // A second time closes it.
        enter->trigger();
        QVERIFY(!dlg->findChild<QWidget *>(QStringLiteral("mini_prompt"))->isVisible());

        command(dlg, QStringLiteral("quote a b"));
        QVERIFY2(
            waitLine(dlg, QStringLiteral("a|b")) == QStringLiteral("a|b"), qPrintable(systemLines(dlg).join('\n')));
        QCOMPARE(dlg->chatEdit()->toPlainText(), QStringLiteral("a b"));
        // No new trigger is needed: the bare word is taken as a command, so the prompt is still
        // open after quote. A kick without a nick is a parse error and not a message.
        dlg->chatEdit()->setPlainText(QStringLiteral("kick"));
        dlg->mle_returnPressed();
        QVERIFY(!waitLine(dlg, QStringLiteral("Error: Cannot parse command: kick")).isEmpty());

        // The answer goes all the way to bob's client and back; the name, version and system are
        // those his script reports.
        command(dlg, QStringLiteral("version bob"));
        QCOMPARE(waitLine(dlg, QStringLiteral("Version response from bob")),
            QStringLiteral("Version response from bob: N: KivoraPeer V: 2.5 OS: ExampleOS"));

        // A nick nobody holds must lead to a line of its own, not to silence.
        command(dlg, QStringLiteral("version nobody"));
        QCOMPARE(waitLine(dlg, QStringLiteral("No version information")),
            QStringLiteral("No version information available for nobody."));
        // bob's idle time and status text are set before the question, so that the answer has a
        // known ending.
        QVERIFY(call(bob, "idle", { { "seconds", 120 }, { "status", "reading" } }));
        command(dlg, QStringLiteral("idle bob"));
        const QString idle = waitLine(dlg, QStringLiteral("Last activity from bob at "));
        // Only the start and the end are compared, since the time between them depends on when the
        // case runs.
        QVERIFY2(idle.endsWith(QStringLiteral(" (reading)")), qPrintable(systemLines(dlg).join(QLatin1Char('\n'))));
        command(dlg, QStringLiteral("idle nobody"));
        QCOMPARE(waitLine(dlg, QStringLiteral("Can't determine")),
            QStringLiteral("Can't determine last activity time for nobody."));

        // The upper case shows that command names match in any case. What follows the nick is the
        // reason as a whole, spaces included.
        command(dlg, QStringLiteral("KICK bob too noisy"));
        // Once bob has been told of his removal, our request has certainly gone out, so the
        // captured stanzas can be read below without waiting.
        QVERIFY(waitForPresence(bob, [](const QJsonObject &p) {
            return p.value("type").toString() == QLatin1String("unavailable")
                && p.value("codes").toArray().contains(307);
        }));
        const QString kick = sent({ QStringLiteral("muc#admin"), QStringLiteral("nick=\"bob\"") });
        // A kick takes away the role, by nick, and nothing else: an affiliation in the same item
        // would change more than was asked for.
        QVERIFY2(kick.contains(QStringLiteral("role=\"none\""))
                && kick.contains(QStringLiteral("<reason>too noisy</reason>"))
                && !kick.contains(QStringLiteral("affiliation=")),
            qPrintable(kick));
        QTRY_VERIFY(!model->findEntry(QStringLiteral("bob")));

        command(dlg, QStringLiteral("ban eve@example.org/r"));
        // Nobody with this address is in the room, so there is no presence to wait for; the
        // outgoing stanza is the sign.
        QTRY_VERIFY(!sent({ QStringLiteral("muc#admin"), QStringLiteral("outcast") }).isEmpty());
        const QString ban = sent({ QStringLiteral("muc#admin"), QStringLiteral("outcast") });
        // The resource "/r" is cut off, as a ban holds for the bare address, and with no reason
        // typed no empty reason element is sent.
        QVERIFY2(ban.contains(QStringLiteral("jid=\"eve@example.org\"")) && !ban.contains(QStringLiteral("<reason")),
            qPrintable(ban));

        // Nicks complete at the start of the line with the separator.
        dlg->chatEdit()->clear();
        // Typed as keys, which leaves the cursor behind the last letter, where completion has to
        // begin.
        QTest::keyClicks(dlg->chatEdit(), QStringLiteral("Ki"));
        pressTab(dlg);
        QCOMPARE(dlg->chatEdit()->toPlainText(), QStringLiteral("Kiv: "));
        // A kick does not keep bob out, so he can come back under the same nick, unlike after the
        // ban further down.
        QVERIFY(call(bob, "join", { { "room", room }, { "nick", "bob" } }));
        QTRY_VERIFY(model->findEntry(QStringLiteral("bob")));
        dlg->chatEdit()->clear();
        QTest::keyClicks(dlg->chatEdit(), QStringLiteral("bo"));
        pressTab(dlg);
        QCOMPARE(dlg->chatEdit()->toPlainText(), QStringLiteral("bob: "));
        dlg->chatEdit()->clear();
        // Further into the line the nick completes bare, without the colon and space.
        QTest::keyClicks(dlg->chatEdit(), QStringLiteral("hi bo"));
        pressTab(dlg);
        QCOMPARE(dlg->chatEdit()->toPlainText(), QStringLiteral("hi bob"));

        // In the prompt the second word of a kick completes to a nick.
        actionNamed(dlg, QStringLiteral("Enter Command..."))->trigger();
        QTest::keyClicks(dlg->chatEdit(), QStringLiteral("kick b"));
        pressTab(dlg);
        QCOMPARE(dlg->chatEdit()->toPlainText(), QStringLiteral("kick bob"));
        // A nick whose real address we see is banned by that address, without resource.
        record(me);
        // The text replaces the completed line in the prompt that is still open, so it needs no
        // slash and no trigger.
        dlg->chatEdit()->setPlainText(QStringLiteral("ban bob"));
        dlg->mle_returnPressed();
        QVERIFY(waitForPresence(bob, [](const QJsonObject &p) { return p.value("codes").toArray().contains(301); }));
        // bob's client is logged in with the resource "/peer", while bob.jid is the bare address.
        // The closing quote in the pattern thus proves that the resource was left out.
        QVERIFY(!sent({ QStringLiteral("outcast"), QStringLiteral("jid=\"%1\"").arg(bob.jid) }).isEmpty());

        // The occupant list puts a nick into the editor.
        dlg->chatEdit()->clear();
        const QModelIndex own = model->findEntryIndex(QStringLiteral("Kiv"));
        // visualRect() counts from the viewport, so the click has to go to the viewport and not to
        // the view.
        QTest::mouseClick(dlg->occupantView()->viewport(), Qt::MiddleButton, Qt::NoModifier,
            dlg->occupantView()->visualRect(own).center());
        QCOMPARE(dlg->chatEdit()->toPlainText(), QStringLiteral("Kiv: "));
        delete dlg;
    }

    // Takes a kick through three endings: stopped by our own rules, refused by the room, and
    // failed for another reason.
    void refusedAndFailedKicksAreTold()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("ame")));
        QVERIFY(me);
        Occupant alice = occupant(QStringLiteral("aalice"));
        Occupant bob = occupant(QStringLiteral("abob"));
        const QString room = newRoom();
        // alice makes the room and owns it, which leaves our account an ordinary participant when
        // it joins.
        QVERIFY(RoomTest::createRoom(alice, room));
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        QVERIFY(call(bob, "join", { { "room", room }, { "nick", "bob" } }));
        GCUserModel *model = dlg->occupantModel();
        QTRY_VERIFY(model->findEntry(QStringLiteral("bob")));
        record(me);

        // A participant is refused before anything is sent.
        command(dlg, QStringLiteral("kick bob"));
        QVERIFY(!waitLine(dlg, QStringLiteral("You are not allowed to kick this user.")).isEmpty());
        // This is what tells the first refusal from the second: the words are the same, but here
        // no request left.
        QVERIFY(sent({ QStringLiteral("muc#admin") }).isEmpty());

        // Two moderators without affiliation: our rules let it go, the room refuses.
        QVERIFY(call(alice, "item", { { "room", room }, { "nick", "Kiv" }, { "role", "moderator" } }));
        QVERIFY(call(alice, "item", { { "room", room }, { "nick", "bob" }, { "role", "moderator" } }));
        // Our own check judges by the roles in the model, so both changes must have arrived there,
        // or the kick would be stopped before it reaches the room.
        QTRY_COMPARE(model->selfEntry()->status.mucItem().role(), MUCItem::Moderator);
        QTRY_COMPARE(model->findEntry(QStringLiteral("bob"))->status.mucItem().role(), MUCItem::Moderator);
        // The first refusal left the same words in the view, and waitLine() would find them at
        // once.
        recordOf(dlg->chatView()).entries.clear();
        command(dlg, QStringLiteral("kick bob"));
        // Shows that the kick really went out this time, so that the refusal after it is the
        // room's.
        QTRY_VERIFY(!sent({ QStringLiteral("muc#admin"), QStringLiteral("nick=\"bob\"") }).isEmpty());
        QVERIFY(!waitLine(dlg, QStringLiteral("You are not allowed to kick this user.")).isEmpty());

        // Any other error shows the room's own words.
        command(dlg, QStringLiteral("kick nobody"));
        const QString failed = waitLine(dlg, QStringLiteral("Failed to perform operation: "));
        // Something must follow the fixed beginning; the wording is the server's and is not
        // compared.
        QVERIFY(failed.size() > QStringLiteral("Failed to perform operation: ").size());
        delete dlg;
    }

    // Checks the ping as a command: first while we are in the room, then for three addresses where
    // we are not.
    void selfPingTellsWhetherWeAreIn()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("ame")));
        QVERIFY(me);
        Occupant alice = occupant(QStringLiteral("aalice"));
        const QString room = newRoom();
        QVERIFY(RoomTest::createRoom(alice, room));
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        record(me);
        command(dlg, QStringLiteral("sping"));
        const QString doing = waitLine(dlg, QStringLiteral("Doing Status ping (id="));
        QVERIFY(!doing.isEmpty());
        // Takes the id out of the line: from "Doing Status ping (id=x7)" the part after the equals
        // sign is "x7)", and chopping one character leaves "x7".
        const QString id = doing.mid(doing.indexOf(QLatin1Char('=')) + 1).chopped(1);
        // The closing line must carry the same id, so that an answer can be matched to its
        // question.
        QCOMPARE(waitLine(dlg, QStringLiteral("Done Status ping")),
            QStringLiteral("Done Status ping (id=%1) LoggedIn").arg(id));
        // The ping goes to our own occupant address, the room with our nick as resource: the
        // answer tells whether the room still counts us in.
        const QString ping = sent({ QStringLiteral("urn:xmpp:ping") });
        QVERIFY2(ping.contains(QStringLiteral("type=\"get\""))
                && ping.contains(QStringLiteral("to=\"%1/Kiv\"").arg(room))
                && ping.contains(QStringLiteral("id=\"%1\"").arg(id)),
            qPrintable(ping));
        // The first row below asks about this very room and expects NotOccupant, so our window
        // must be gone by then. alice is still inside, which keeps the room in existence.
        delete dlg;

        // Only the silent server's row waits briefly; an answer from a loaded server may take seconds.
        struct Case {
            QString room;
            QString result;
            int replyTimeout;
        };
        const QList<Case> cases { { room, QStringLiteral("NotOccupant"), 5000 },
            { QStringLiteral("nowhere@%1").arg(fixture.server()->mucDomain()), QStringLiteral("NoSuch"), 5000 },
            { QStringLiteral("quiet@%1").arg(silent->domain()), QStringLiteral("Timeout"), 300 } };
        for (const Case &c : cases) {
            // A window that never joined: the room does not count us in.
            QPointer<GCMainDlg> outside = RoomTest::roomWindow(me, c.room, QStringLiteral("Kiv"));
            // The long interval keeps the periodic ping out of the way, so that the lines seen
            // belong to the typed command; the second value is how long to wait for a reply.
            outside->setSelfPingTiming(600000, c.replyTimeout);
            command(outside, QStringLiteral("sping"));
            QVERIFY(!waitLine(outside, QStringLiteral("Doing Status ping")).isEmpty());
            // The space before the result makes it match as the whole last word. On a failure the
            // expected result and all system lines are printed.
            QVERIFY2(waitLine(outside, QStringLiteral("Done Status ping")).endsWith(QLatin1Char(' ') + c.result),
                qPrintable(c.result + QLatin1Char(' ') + systemLines(outside).join(QLatin1Char('\n'))));
            delete outside;
        }
    }

    // Runs the task without the window's command, to check its signals and its success flag for
    // each kind of answer.
    void selfPingTaskFinishesAsTheAnswerSays()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("ame")));
        QVERIFY(me);
        const QString room = newRoom();
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        // Only the silent server's row waits briefly; an answer from a loaded server may take seconds.
        struct Case {
            QString target;
            StatusPingTask::Result result;
            bool success;
            int replyTimeout;
        };
        // Here we are in the room as Kiv. Asking for the unused nick Kiv2 in the same room gives
        // NoSuch, just as a room that does not exist does; only the answer for our own nick counts
        // as success.
        const QList<Case> cases { { room + QStringLiteral("/Kiv"), StatusPingTask::LoggedIn, true, 5000 },
            { room + QStringLiteral("/Kiv2"), StatusPingTask::NoSuch, false, 5000 },
            { QStringLiteral("nowhere@%1/Kiv").arg(fixture.server()->mucDomain()), StatusPingTask::NoSuch, false,
                5000 },
            { QStringLiteral("hush@%1/Kiv").arg(silent->domain()), StatusPingTask::Timeout, false, 300 } };
        for (const Case &c : cases) {
            auto *task = new StatusPingTask(XMPP::Jid(c.target), me->client()->rootTask());
            task->setReplyTimeout(c.replyTimeout);
            // Both spies are in place before go(), so no signal can be missed.
            QSignalSpy results(task, &StatusPingTask::result);
            QSignalSpy finished(task, &XMPP::Task::finished);
            // Starts as the opposite of what is expected, so the comparison fails if the slot
            // below never ran.
            bool success = !c.success;
            // The flag is read while the finished signal is being handled: go(true) lets the task
            // delete itself, and it may be gone once the wait returns.
            connect(task, &XMPP::Task::finished, this, [task, &success] { success = task->success(); });
            task->go(true);
            QVERIFY(finished.wait(10000));
            // Exactly one result per ping, on the timeout too.
            QCOMPARE(results.size(), 1);
            QVERIFY2(results.first().at(0).value<StatusPingTask::Result>() == c.result,
                qPrintable(c.target + QString::number(results.first().at(0).value<StatusPingTask::Result>())));
            QCOMPARE(results.first().at(1).toString().isEmpty(), false);
            QCOMPARE(success, c.success);
        }
        delete dlg;
    }

    // A ping that succeeds on the timer must leave no trace in the view; one that gets no answer
    // must show its result.
    void periodicSelfPingIsQuietWhileIn()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("ame")));
        QVERIFY(me);
        const QString room = newRoom();
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        QSignalSpy pongs(me->client(), &XMPP::Client::xmlIncoming);
        record(me);
        // A short interval, so that several pings fit into the test's waiting time, with a
        // generous limit for each reply.
        dlg->setSelfPingTiming(50, 5000);
        // Two pings show that the timer goes on after the first one.
        QTRY_VERIFY(outgoing.filter(QStringLiteral("urn:xmpp:ping")).size() >= 2);
        QTRY_VERIFY(!pongs.isEmpty());
        QVERIFY(systemLines(dlg).filter(QStringLiteral("Status ping")).isEmpty());
        delete dlg;

        // Where no one answers, the periodic ping tells.
        QPointer<GCMainDlg> lost
            = RoomTest::roomWindow(me, QStringLiteral("still@%1").arg(silent->domain()), QStringLiteral("Kiv"));
        lost->setSelfPingTiming(50, 200);
        // The result is the last word of the line, so section() with -1 picks it out whatever the
        // id is.
        QCOMPARE(waitLine(lost, QStringLiteral("Done Status ping")).section(QLatin1Char(' '), -1),
            QStringLiteral("Timeout"));
        // The opening line belongs to the typed command; a periodic ping reports its end only.
        QVERIFY(systemLines(lost).filter(QStringLiteral("Doing Status ping")).isEmpty());
        delete lost;
    }

    // As owner, looks at bob's menu in several states and then carries out its choices. Later
    // steps depend on earlier ones: bob is made visitor, participant, moderator and member, and is
    // finally kicked.
    void occupantMenuFollowsTheRights()
    {
        KivAccount *me = nullptr;
        QString room;
        Occupant bob;
        QPointer<GCMainDlg> dlg = ownedRoomWithBob(&me, &room, &bob);
        QVERIFY(dlg);
        GCUserModel *model = dlg->occupantModel();
        QTRY_VERIFY(model->findEntry(QStringLiteral("bob")));
        setOption("options.muc.reasons", QStringList { QStringLiteral("Spam"), QStringLiteral("Flood") });

        // The occupant list's context menu, as the user opens it.
        GCUserView *view = dlg->occupantView();
        const QModelIndex bobRow = model->findEntryIndex(QStringLiteral("bob"));
        view->setCurrentIndex(bobRow);
        QStringList shownEntries;
        // The menu may run an event loop of its own while it is open, and sendEvent() would not
        // return until it closes. The timer is therefore started beforehand, finds the popup,
        // reads it and closes it.
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // Stopped at the first popup found, so that its entries are gathered once.
            poll.stop();
            for (QAction *action : menu->actions())
                shownEntries.append(action->text());
            // A picture for people to look at; whether saving worked is not checked.
            menu->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath())
                + QStringLiteral("/gc-occupant-menu.png"));
            menu->close();
        });
        poll.start();
        const QPoint at = view->visualRect(bobRow).center();
        // A menu request as from the keyboard, placed in the middle of bob's row; the event needs
        // that point both within the viewport and on the screen.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        QTRY_VERIFY(shownEntries.contains(QStringLiteral("&Kick")));
        QVERIFY(shownEntries.contains(QStringLiteral("User &Info")));

        // The same menu, now built without being shown, so that its entries can be examined at
        // leisure.
        QMenu *menu = dlg->buildOccupantMenu(QStringLiteral("bob"));
        QVERIFY(menu);
        QMenu *kick = entryNamed(menu, QStringLiteral("&Kick"))->menu();
        QVERIFY(kick->isEnabled());
        // An entry's data is the action number lv_action() takes. Stored kick reasons count from
        // 101: "Spam" is 101 and "Flood", the second, is 102.
        QCOMPARE(entryNamed(kick, QStringLiteral("Flood"))->data().toInt(), 102);
        QVERIFY(entryNamed(menu, QStringLiteral("&Ban"))->isEnabled());
        QAction *execute = entryNamed(menu, QStringLiteral("E&xecute Command"));
        QVERIFY(execute->isEnabled() && !NotYetAvailable::isMarked(execute));
        QCOMPARE(execute->data().toInt(), 6);
        QMenu *roles = entryNamed(menu, QStringLiteral("Change Role"))->menu();
        QMenu *affiliations = entryNamed(menu, QStringLiteral("Change Affiliation"))->menu();
        QVERIFY(entryNamed(roles, QStringLiteral("Participant"))->isChecked());
        QVERIFY(entryNamed(roles, QStringLiteral("Moderator"))->isEnabled());
        QVERIFY(entryNamed(affiliations, QStringLiteral("Owner"))->isEnabled());
        // Our own entry offers only what we hold.
        QMenu *own = dlg->buildOccupantMenu(QStringLiteral("Kiv"));
        QMenu *ownRoles = entryNamed(own, QStringLiteral("Change Role"))->menu();
        // We own the room, yet our own entry does not let us give up the moderator's role.
        QVERIFY(!entryNamed(ownRoles, QStringLiteral("Visitor"))->isEnabled());
        QVERIFY(entryNamed(ownRoles, QStringLiteral("Moderator"))->isEnabled());

        // Long lists of reasons are cut at 99 entries.
        QStringList many;
        for (int i = 0; i < 120; ++i)
            many.append(QStringLiteral("reason %1").arg(i));
        // A menu takes its reasons from the option when it is built, hence a new menu after the
        // change.
        setOption("options.muc.reasons", many);
        QMenu *crowded = dlg->buildOccupantMenu(QStringLiteral("bob"));
        for (const char *sub : { "&Kick", "&Ban" }) {
            QList<int> ids;
            for (QAction *entry : entryNamed(crowded, QString::fromLatin1(sub))->menu()->actions()) {
                if (entry->text().startsWith(QLatin1String("reason ")))
                    ids.append(entry->data().toInt());
            }
            QCOMPARE(ids.size(), 99);
            // With 99 entries, a difference of 98 between last and first means that the numbers
            // run without gaps. For kick they are 101 to 199 and so stay clear of 200, which is an
            // action of its own.
            QCOMPARE(ids.last() - ids.first(), 98);
            QCOMPARE(ids.first() % 100, 1);
        }
        // Put back because the kick at the end uses 101 and expects it to mean "Spam".
        setOption("options.muc.reasons", QStringList { QStringLiteral("Spam"), QStringLiteral("Flood") });

        // Each choice goes to the room, which tells bob.
        int reasonsAsked = 0;
        // Takes the place of the reason dialog, which would wait for a user. Returning true stands
        // for an accepted dialog, and the counter shows how often a reason was asked for.
        dlg->setReasonPrompt([&reasonsAsked](QString *reason) {
            ++reasonsAsked;
            *reason = QStringLiteral("trusted");
            return true;
        });
        // Looks up bob's status anew at every call, since the room's answers change it from one
        // choice to the next. An entry that is missing or disabled fails the case.
        auto choose = [&](QMenu *sub, const QString &text) {
            QAction *entry = entryNamed(sub, text);
            QVERIFY(entry && entry->isEnabled());
            dlg->lv_action(
                QStringLiteral("bob"), model->findEntry(QStringLiteral("bob"))->status, entry->data().toInt());
        };
        // Visitor comes first because bob is a participant already, and choosing what he holds
        // would send nothing for him to see.
        choose(roles, QStringLiteral("Visitor"));
        QVERIFY(waitForPresence(bob, [](const QJsonObject &p) { return p.value("role").toString() == "visitor"; }));
        QTRY_COMPARE(model->findEntry(QStringLiteral("bob"))->status.mucItem().role(), MUCItem::Visitor);
        choose(roles, QStringLiteral("Participant"));
        QVERIFY(waitForPresence(bob, [](const QJsonObject &p) { return p.value("role").toString() == "participant"; }));
        choose(roles, QStringLiteral("Moderator"));
        QVERIFY(waitForPresence(bob, [](const QJsonObject &p) { return p.value("role").toString() == "moderator"; }));
        choose(affiliations, QStringLiteral("Member"));
        QVERIFY(
            waitForPresence(bob, [](const QJsonObject &p) { return p.value("affiliation").toString() == "member"; }));
        // Four choices, each of which asked for its reason once.
        QCOMPARE(reasonsAsked, 4);
        // The next step passes bob's status from the model, so the new affiliation must have
        // arrived there first.
        QTRY_COMPARE(model->findEntry(QStringLiteral("bob"))->status.mucItem().affiliation(), MUCItem::Member);

        // Choosing what bob already holds sends nothing.
        record(me);
        dlg->lv_action(QStringLiteral("bob"), model->findEntry(QStringLiteral("bob"))->status, 16);
        QTest::qWait(0);
        QVERIFY(sent({ QStringLiteral("muc#admin") }).isEmpty());
        // The reason prompt itself: cancelled, or accepted empty, it kicks no one.
        dlg->setReasonPrompt(nullptr);
        {
            // Both answers are lined up before the actions, as an action waits while its dialog is
            // open. They are used in order: the first for 100, the second for 200.
            KivoraTest::ModalDriver modals;
            modals.then<MUCReasonsEditor>([](MUCReasonsEditor *editor) {
                editor->findChild<QLineEdit *>(QStringLiteral("txtReason"))->setText(QStringLiteral("too noisy"));
                editor->reject();
            });
            modals.then<MUCReasonsEditor>([](MUCReasonsEditor *editor) {
                // Two spaces, to show that a reason of blanks alone counts as empty.
                editor->findChild<QLineEdit *>(QStringLiteral("txtReason"))->setText(QStringLiteral("  "));
                editor->accept();
            });
            dlg->lv_action(QStringLiteral("bob"), model->findEntry(QStringLiteral("bob"))->status, 100);
            dlg->lv_action(QStringLiteral("bob"), model->findEntry(QStringLiteral("bob"))->status, 200);
            QVERIFY(modals.done());
        }
        QTest::qWait(0);
        QVERIFY(sent({ QStringLiteral("muc#admin") }).isEmpty());
        // A stored reason goes along.
        dlg->lv_action(QStringLiteral("bob"), model->findEntry(QStringLiteral("bob"))->status, 101);
        QVERIFY(waitForPresence(bob, [](const QJsonObject &p) { return p.value("codes").toArray().contains(307); }));
        // The first stored reason is sent as it is, and no dialog comes up for it.
        QVERIFY(sent({ QStringLiteral("muc#admin") }).contains(QStringLiteral("<reason>Spam</reason>")));
        delete dlg;
    }

    // The counterpart of the owner's case: our account is a plain participant and alice owns the
    // room.
    void participantMenuOffersNoModeration()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("ame")));
        QVERIFY(me);
        Occupant alice = occupant(QStringLiteral("aalice"));
        const QString room = newRoom();
        QVERIFY(RoomTest::createRoom(alice, room));
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        GCUserModel *model = dlg->occupantModel();
        // Our own entry is needed as well as Alice's, since the menu weighs our rights against
        // hers.
        QTRY_VERIFY(model->findEntry(QStringLiteral("Alice")) && model->selfEntry());
        QMenu *menu = dlg->buildOccupantMenu(QStringLiteral("Alice"));
        QVERIFY(menu);
        for (const char *enabled : { "Send &Message", "Open &Chat Window", "User &Info" })
            QVERIFY2(entryNamed(menu, QString::fromLatin1(enabled))->isEnabled(), enabled);
        QVERIFY(!entryNamed(menu, QStringLiteral("&Kick"))->isEnabled());
        QVERIFY(!entryNamed(menu, QStringLiteral("&Ban"))->isEnabled());
        // Among the roles only the one Alice holds may be enabled, and choosing that one changes
        // nothing.
        for (QAction *role : entryNamed(menu, QStringLiteral("Change Role"))->menu()->actions())
            QVERIFY(!role->isEnabled() || role->isChecked());
        // What stays disabled says why.
        QCOMPARE(entryNamed(menu, QStringLiteral("&Kick"))->toolTip(),
            QStringLiteral("Only a moderator whose affiliation is not below this occupant's can kick."));
        QCOMPARE(entryNamed(menu, QStringLiteral("&Ban"))->toolTip(),
            QStringLiteral("Only an administrator or owner whose affiliation is not below this occupant's can ban."));
        QCOMPARE(
            entryNamed(entryNamed(menu, QStringLiteral("Change Role"))->menu(), QStringLiteral("Visitor"))->toolTip(),
            QStringLiteral("Your role and affiliation in the room do not allow this change."));
        // For a nick that is not in the room there is no menu at all.
        QVERIFY(!dlg->buildOccupantMenu(QStringLiteral("nobody")));

        // Asked all the same, nothing the rules refuse leaves.
        record(me);
        // Always gives a reason, so that neither a dialog nor an empty reason can be what stops
        // the request.
        dlg->setReasonPrompt([](QString *reason) {
            *reason = QStringLiteral("because");
            return true;
        });
        const XMPP::Status alicePresence = model->findEntry(QStringLiteral("Alice"))->status;
        // Calls the window's handler directly, past the disabled entries, so that its own check is
        // tested and not just the look of the menu.
        for (int action : { 10, 11, 12, 14, 17, 100, 200 })
            dlg->lv_action(QStringLiteral("Alice"), alicePresence, action);
        QVERIFY(!waitLine(dlg, QStringLiteral("You are not allowed to perform this operation.")).isEmpty());
        QVERIFY(!waitLine(dlg, QStringLiteral("You are not allowed to kick this user.")).isEmpty());
        QTest::qWait(0);
        QVERIFY(sent({ QStringLiteral("muc#admin") }).isEmpty());
        delete dlg;
    }

    // Speaks to the room through a manager of the test's own instead of the window. Destroying the
    // room comes last, as nothing can be asked of it afterwards.
    void managerRequestsReachTheRoom()
    {
        KivAccount *me = nullptr;
        QString room;
        Occupant bob;
        QPointer<GCMainDlg> dlg = ownedRoomWithBob(&me, &room, &bob);
        QVERIFY(dlg);
        record(me);
        // It uses the same client as the window, so record() sees its stanzas too.
        MUCManager manager(me->client(), XMPP::Jid(room).withResource(QStringLiteral("Kiv")));

        // Accepting the defaults submits an empty form.
        QSignalSpy configured(&manager, &MUCManager::setConfiguration_success);
        manager.setDefaultConfiguration();
        QVERIFY(configured.wait(10000));
        // Line breaks are taken out before comparing, so that the layout of the written XML does
        // not matter.
        QVERIFY2(outgoing.join(QString())
                     .remove(QLatin1Char('\n'))
                     .contains(QStringLiteral("<query xmlns=\"http://jabber.org/protocol/muc#owner\"><x "
                                              "xmlns=\"jabber:x:data\" type=\"submit\"/></query>")),
            qPrintable(outgoing.join('\n')));

        // Lists: the owner is listed, members start empty, then hold the one added.
        QSignalSpy lists(&manager, &MUCManager::getItemsByAffiliation_success);
        // The same spy serves all list requests: each wait() is for the next answer, and last() is
        // the newest.
        manager.getItemsByAffiliation(MUCItem::Owner);
        QVERIFY(lists.wait(10000));
        QCOMPARE(lists.last().at(0).value<MUCItem::Affiliation>(), MUCItem::Owner);
        const auto owners = lists.last().at(1).value<QList<MUCItem>>();
        // Only the account that made the room is an owner; bob has come in without any
        // affiliation.
        QCOMPARE(owners.size(), 1);
        QCOMPARE(owners.first().jid().bare(), me->jid().bare());
        manager.getItemsByAffiliation(MUCItem::Member);
        QVERIFY(lists.wait(10000));
        QVERIFY(lists.last().at(1).value<QList<MUCItem>>().isEmpty());
        // The role stays unknown because only the affiliation is to change. It is set by address,
        // so carol need not be in the room.
        MUCItem member(MUCItem::UnknownRole, MUCItem::Member);
        member.setJid(XMPP::Jid(QStringLiteral("carol@example.org")));
        QSignalSpy itemsSet(&manager, &MUCManager::setItems_success);
        manager.setItems({ member });
        QVERIFY(itemsSet.wait(10000));
        manager.getItemsByAffiliation(MUCItem::Member);
        QVERIFY(lists.wait(10000));
        // value(0) gives a default item when the list is empty, so a missing member shows as a
        // failed comparison and not as a crash.
        QCOMPARE(lists.last().at(1).value<QList<MUCItem>>().value(0).jid().full(), QStringLiteral("carol@example.org"));

        // The form comes and goes back with a change the room keeps.
        QSignalSpy forms(&manager, &MUCManager::getConfiguration_success);
        manager.getConfiguration();
        QVERIFY(forms.wait(10000));
        XMPP::XData form = forms.last().at(0).value<XMPP::XData>();
        XMPP::XData::FieldList fields = form.fields();
        bool named = false;
        for (XMPP::XData::Field &field : fields) {
            if (field.var() == QLatin1String("muc#roomconfig_roomname")) {
                field.setValue({ QStringLiteral("Kivora Lounge") });
                named = true;
            }
        }
        // If the room did not offer this field, nothing would have been changed and the comparison
        // after the round trip would prove nothing.
        QVERIFY(named);
        // The fields were changed in a copy, so they have to be put back into the form before it
        // is sent.
        form.setFields(fields);
        manager.setConfiguration(form);
        QVERIFY(configured.wait(10000));
        manager.getConfiguration();
        QVERIFY(forms.wait(10000));
        QCOMPARE(forms.last().at(0).value<XMPP::XData>().getField(QStringLiteral("muc#roomconfig_roomname")).value(),
            QStringList { QStringLiteral("Kivora Lounge") });

        // A refused change comes back with the room's code.
        QSignalSpy failed(&manager, &MUCManager::action_error);
        // There is no such nick, so the room must refuse. The action given here is a label for the
        // request, which comes back with the error and tells the caller what failed.
        manager.setRole(QStringLiteral("nobody"), MUCItem::Visitor, QString(), MUCManager::GrantVoice);
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.last().at(0).value<MUCManager::Action>(), MUCManager::GrantVoice);
        QVERIFY(failed.last().at(2).toString().startsWith(QStringLiteral("Failed to perform operation: ")));

        // An empty reason destroys with an empty element, which bob sees.
        QSignalSpy destroyed(&manager, &MUCManager::destroy_success);
        manager.destroy(QString());
        QVERIFY(destroyed.wait(10000));
        QVERIFY(outgoing.join(QString()).remove(QLatin1Char('\n')).contains(QStringLiteral("<destroy/>")));
        QVERIFY(waitForPresence(bob, [](const QJsonObject &p) { return p.value("destroyed").toBool(); }));
        delete dlg;
    }

    // Changes the nick, the topic and the template option in one stay, then leaves by command.
    void nickTopicAndLeaveCommands()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("ame")));
        QVERIFY(me);
        const QString room = newRoom();
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        Occupant bob = occupant(QStringLiteral("abob"));
        QVERIFY(call(bob, "join", { { "room", room }, { "nick", "bob" } }));
        GCUserModel *model = dlg->occupantModel();
        QTRY_VERIFY(model->findEntry(QStringLiteral("bob")));

        // "Change Nickname..." prompts with the nick in use.
        QAction *nick = nullptr;
        QMenu *settings = dlg->findChild<QToolButton *>(QStringLiteral("tb_actions"))->menu();
        // The signal a real opening would send is sent by hand, so that the menu is brought up to
        // date before its entry is looked up.
        emit settings->aboutToShow();
        nick = entryNamed(settings, QStringLiteral("Change Nickname..."));
        QVERIFY(nick && nick->isEnabled());
        nick->trigger();
        QCOMPARE(dlg->chatEdit()->toPlainText(), QStringLiteral("Kiv"));
        dlg->chatEdit()->setPlainText(QStringLiteral("Kivora"));
        dlg->mle_returnPressed();
        // The new nick counts once the room has announced it, so the case waits for the model
        // before it asks for ownNick().
        QTRY_VERIFY(model->findEntry(QStringLiteral("Kivora")));
        QCOMPARE(dlg->ownNick(), QStringLiteral("Kivora"));
        // An empty one changes nothing.
        command(dlg, QStringLiteral("nick"));
        // Without an argument the command does not fail but prompts again, filled with the nick in
        // use.
        QCOMPARE(dlg->chatEdit()->toPlainText(), QStringLiteral("Kivora"));
        dlg->chatEdit()->clear();
        dlg->mle_returnPressed();
        QCOMPARE(dlg->ownNick(), QStringLiteral("Kivora"));

        record(me);
        command(dlg, QStringLiteral("topic Plans for Kivora 2"));
        // The first may be the room's empty subject of bob's join.
        auto subject = bob.peer->waitForEvent(QStringLiteral("subject"), 10000);
        while (subject && subject->value("subject").toString().isEmpty())
            subject = bob.peer->waitForEvent(QStringLiteral("subject"), 10000);
        QVERIFY(subject);
        QCOMPARE(subject->value("subject").toString(), QStringLiteral("Plans for Kivora 2"));
        // One subject, without a language: the command adds no second one.
        QCOMPARE(subject->value("langs").toArray(), QJsonArray { QString() });

        // Templates land in the editor of the window the user looks at, sent unless only
        // pasting is asked for.
        QWidget other;
        // A second window whose only purpose is to take the focus away from the room.
        other.show();
        QApplication::setActiveWindow(&other);
        QTRY_VERIFY(!dlg->isActiveTab());
        dlg->sendTemp(QStringLiteral("agenda"));
        // In a window that is not the active one the template is ignored: nothing lands in its
        // editor.
        QVERIFY(dlg->chatEdit()->toPlainText().isEmpty());
        QApplication::setActiveWindow(dlg);
        QTRY_VERIFY(dlg->isActiveTab());
        setOption("options.ui.chat.only-paste-template", true);
        dlg->sendTemp(QStringLiteral("agenda"));
        QCOMPARE(dlg->chatEdit()->toPlainText(), QStringLiteral("agenda"));
        dlg->chatEdit()->clear();
        // init() does not set this option, so it is put back here; the next template also relies
        // on it being off.
        setOption("options.ui.chat.only-paste-template", false);
        dlg->sendTemp(QStringLiteral("agenda"));
        bool sentAgenda = false;
        // Passes over other room messages until the template's text comes, and gives up when one
        // wait brings nothing.
        while (const auto message = bob.peer->waitForEvent(QStringLiteral("groupchat"), 10000)) {
            if ((sentAgenda = message->value("body").toString() == QLatin1String("agenda")))
                break;
        }
        QVERIFY(sentAgenda);

        command(dlg, QStringLiteral("leave"));
        QVERIFY(waitForPresence(bob, [](const QJsonObject &p) {
            // bob is told of everyone who goes, so the address must end in our nick, the new one.
            return p.value("type").toString() == QLatin1String("unavailable")
                && p.value("from").toString().endsWith(QLatin1String("/Kivora"));
        }));
        // The command closes the window and the window deletes itself, which the QPointer shows by
        // turning null. That is why there is no delete here.
        QTRY_VERIFY(!dlg);
    }

    // "/topic" typed in the editor sets the subject, as the command "topic" does.
    void typedTopicSetsTheSubject()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("ame")));
        QVERIFY(me);
        const QString room = newRoom();
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        Occupant bob = occupant(QStringLiteral("abob"));
        QVERIFY(call(bob, "join", { { "room", room }, { "nick", "bob" } }));
        QTRY_VERIFY(dlg->occupantModel()->findEntry(QStringLiteral("bob")));

        ChatEdit *edit = dlg->chatEdit();
        // Upper case, two spaces after the command and one at the end: the command matches in any
        // case, and the subject must arrive without the outer spaces.
        edit->setPlainText(QStringLiteral("/TOPIC  Plans for Kivora 3 "));
        QTest::keyClick(edit, Qt::Key_Return);
        // If the key press alone did not send the line, the window's handler is called directly,
        // so the case does not depend on how Return is set up.
        if (!edit->toPlainText().isEmpty())
            dlg->mle_returnPressed();
        QVERIFY(edit->toPlainText().isEmpty());
        auto subject = bob.peer->waitForEvent(QStringLiteral("subject"), 10000);
        while (subject && subject->value("subject").toString().isEmpty())
            subject = bob.peer->waitForEvent(QStringLiteral("subject"), 10000);
        QVERIFY(subject);
        QCOMPARE(subject->value("subject").toString(), QStringLiteral("Plans for Kivora 3"));
        // Our own window shows the topic as well, and may get it a little later than bob.
        QTRY_COMPARE(dlg->topic(), QStringLiteral("Plans for Kivora 3"));
        QVERIFY(!waitLine(dlg, QStringLiteral("Warning: /topic is deprecated")).isEmpty());

        // Nothing of it went out as a message; a "/topic" without text stays in the editor.
        edit->setPlainText(QStringLiteral("/topic"));
        dlg->mle_returnPressed();
        QCOMPARE(edit->toPlainText(), QStringLiteral("/topic"));
        // Something that is certainly sent. The room passes messages on in order, so whatever went
        // out before it has reached bob by the time he sees it, and no wait has to run out.
        edit->setPlainText(QStringLiteral("Kivora marker"));
        dlg->mle_returnPressed();
        bool bodies = false;
        bool marker = false;
        while (const auto message = bob.peer->waitForEvent(QStringLiteral("groupchat"), 10000)) {
            const QString body = message->value("body").toString();
            if ((marker = body == QLatin1String("Kivora marker")))
                break;
            // Remembers any message that carries the subject's text or the bare command; the
            // marker ends the loop before it can be counted.
            bodies = bodies || body.contains(QLatin1String("Plans")) || body.startsWith(QLatin1String("/topic"));
        }
        QVERIFY(marker);
        QVERIFY(!bodies);
        delete dlg;
    }

    // The room's commands typed the way other programs take them act as the commands do;
    // an unknown one is told and kept in the editor. None of it reaches the room as a
    // message; an action does, as typed.
    void typedCommandsAreNeverSent_data()
    {
        QTest::addColumn<QString>("typed");
        // kicked, banned, invited, told, kept (told and left in the editor), sent (as typed)
        QTest::addColumn<QString>("effect");
        // The system line expected for told and kept; empty for the other effects, where it is not
        // looked at.
        QTest::addColumn<QString>("line");
        // The two spaces inside the reason must reach the room unchanged.
        QTest::newRow("kick with a reason") << "/kick bob too  noisy"
                                            << "kicked" << QString();
        QTest::newRow("ban by nick") << "/BAN bob"
                                     << "banned" << QString();
        // %1 stands for bob's address, which does not exist yet when the rows are made; the test
        // fills it in after he has logged in.
        QTest::newRow("invite") << "/invite %1"
                                << "invited" << QString();
        QTest::newRow("version") << "/version bob"
                                 << "told"
                                 << "Version response from bob: N: KivoraPeer V: 2.5 OS: ExampleOS";
        QTest::newRow("quote") << "/quote a b"
                               << "told"
                               << "a|b";
        QTest::newRow("unknown") << "/frobnicate the room"
                                 << "kept"
                                 << "Unknown command /frobnicate: nothing was sent.";
        QTest::newRow("kick without nick") << "/kick"
                                           << "kept"
                                           << "Error: Cannot parse command: /kick";
        // A space after the command is not a text, so this is told like a bare "/topic".
        QTest::newRow("topic without text") << "/topic "
                                            << "kept"
                                            << "Error: Cannot parse command: /topic";
        QTest::newRow("action") << "/me waves at Kivora"
                                << "sent" << QString();
        // The first word has further slashes in it, so it is taken for text and not for an unknown
        // command.
        QTest::newRow("a path is text") << "/usr/share/kivora is where it lives"
                                        << "sent" << QString();
    }

    // Checks each row twice over: by the effect named in it, and by whether the typed line left us
    // or reached bob as a message.
    void typedCommandsAreNeverSent()
    {
        QFETCH(QString, typed);
        QFETCH(QString, effect);
        QFETCH(QString, line);
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("ame")));
        QVERIFY(me);
        const QString room = newRoom();
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        Occupant bob = occupant(QStringLiteral("abob"));
        QVERIFY(call(bob, "join", { { "room", room }, { "nick", "bob" } }));
        // Kick and ban go by nick, so the window must know bob before the line is entered.
        QTRY_VERIFY(dlg->occupantModel()->findEntry(QStringLiteral("bob")));
        if (typed.contains(QLatin1String("%1")))
            typed = typed.arg(bob.jid);
        record(me);

        ChatEdit *edit = dlg->chatEdit();
        edit->setPlainText(typed);
        dlg->mle_returnPressed();

        if (effect == QLatin1String("kicked") || effect == QLatin1String("banned")) {
            // The status codes tell the two removals apart: 307 comes with a kick and 301 with a
            // ban.
            const int code = effect == QLatin1String("kicked") ? 307 : 301;
            QVERIFY(waitForPresence(bob, [code](const QJsonObject &p) {
                return p.value("type").toString() == QLatin1String("unavailable")
                    && p.value("codes").toArray().contains(code);
            }));
            if (code == 307) {
                const QString kick = sent({ QStringLiteral("muc#admin"), QStringLiteral("nick=\"bob\"") });
                QVERIFY2(kick.contains(QStringLiteral("<reason>too  noisy</reason>")), qPrintable(kick));
            } else {
                QVERIFY(!sent({ QStringLiteral("outcast"), QStringLiteral("jid=\"%1\"").arg(bob.jid) }).isEmpty());
            }
        } else if (effect == QLatin1String("invited")) {
            const auto invite = bob.peer->waitForEvent(QStringLiteral("invite"), 10000);
            QVERIFY(invite);
            QCOMPARE(invite->value("room").toString(), room);
        } else if (effect == QLatin1String("told") || effect == QLatin1String("kept")) {
            QVERIFY2(!waitLine(dlg, line).isEmpty(), qPrintable(systemLines(dlg).join(QLatin1Char('\n'))));
        }
        // Only a line that was kept stays, so that the user can correct it; in all other rows the
        // editor is empty afterwards.
        QCOMPARE(edit->toPlainText(), effect == QLatin1String("kept") ? typed : QString());

        // A message after it: what bob got before that, and what left us, holds no command.
        edit->setPlainText(QStringLiteral("Kivora marker"));
        dlg->mle_returnPressed();
        QTRY_VERIFY(!sent({ QStringLiteral("<body>Kivora marker</body>") }).isEmpty());
        // Escaped as it would stand in the stanza, so that a quote or an ampersand in a typed line
        // would still be found.
        const QString body = QStringLiteral("<body>%1</body>").arg(typed.toHtmlEscaped());
        // Compares two truths: the line must be among the sent bodies when the effect is "sent",
        // and must be missing otherwise.
        QCOMPARE(!sent({ body }).isEmpty(), effect == QLatin1String("sent"));
        // bob is no longer in the room and would never get the marker. The window is left to
        // cleanup().
        if (effect == QLatin1String("kicked") || effect == QLatin1String("banned"))
            return;
        QStringList bodies;
        while (const auto message = bob.peer->waitForEvent(QStringLiteral("groupchat"), 10000)) {
            const QString got = message->value("body").toString();
            if (got == QLatin1String("Kivora marker"))
                break;
            bodies.append(got);
        }
        QCOMPARE(bodies.contains(typed), effect == QLatin1String("sent"));
        // Nor may bob get a command in some altered form: apart from the typed line itself,
        // nothing he received may begin with a slash.
        for (const QString &got : std::as_const(bodies))
            QVERIFY2(got == typed || !got.startsWith(QLatin1Char('/')), qPrintable(got));
        delete dlg;
    }

    // A room that keeps a subject per language gets the others back unchanged when the
    // user sets the one of the default language, typed or as a command.
    void aNewTopicKeepsTheOtherLanguages_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("typed") << true;
        QTest::newRow("command") << false;
    }

    // The window and the client are real, while the room is played by the component, which can
    // give it subjects in two languages.
    void aNewTopicKeepsTheOtherLanguages()
    {
        QFETCH(bool, typed);
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("ame")));
        QVERIFY(me);
        const QString room = QStringLiteral("lingo%1@%2").arg(++roomNumber).arg(silent->domain());
        QPointer<GCMainDlg> dlg = RoomTest::roomWindow(me, room, QStringLiteral("Kiv"));
        // The component plays the room: it lets us in and gives its subjects.
        QSignalSpy joined(me->client(), &XMPP::Client::groupChatJoined);
        // joinedFor() cannot be used, as it waits for the server's answer and here the case has to
        // give that answer itself.
        const XMPP::Jid roomJid(room);
        QVERIFY(me->groupChatJoin(roomJid.domain(), roomJid.node(), QStringLiteral("Kiv"), QString()));
        // The component must have received our join before it answers as the room.
        QTRY_VERIFY(silent->recipientsOf(QString()).contains(room + QStringLiteral("/Kiv")));
        // The full address, resource included, so that the answers reach this very client.
        const QString to = me->client()->jid().full();
        // Our own presence comes first and completes the join; the message after it sets a subject
        // without a language and a German one.
        silent->send(QStringLiteral("<presence from='%1/Kiv' to='%2'><x xmlns='http://jabber.org/protocol/muc#user'>"
                                    "<item affiliation='none' role='participant'/><status code='110'/></x></presence>"
                                    "<message from='%1/Alice' to='%2' type='groupchat'><subject>Plans</subject>"
                                    "<subject xml:lang='de'>Pläne</subject></message>")
                         .arg(room, to)
                         .toUtf8());
        QVERIFY(joined.wait(10000));
        // The window shows the subject without a language, and that is the one to be replaced
        // below.
        QTRY_COMPARE(dlg->topic(), QStringLiteral("Plans"));

        record(me);
        if (typed) {
            dlg->chatEdit()->setPlainText(QStringLiteral("/topic News"));
            dlg->mle_returnPressed();
        } else {
            command(dlg, QStringLiteral("topic News"));
        }
        QTRY_VERIFY(!sent({ QStringLiteral("<subject") }).isEmpty());
        const QString subject = sent({ QStringLiteral("<subject") });
        // Both subjects must be in one message: the new one, and the German one sent back as it
        // came.
        QCOMPARE(subject.count(QLatin1String("<subject")), 2);
        QVERIFY2(subject.contains(QLatin1String("<subject>News</subject>")), qPrintable(subject));
        QVERIFY2(subject.contains(QStringLiteral("<subject xml:lang=\"de\">Pläne</subject>")), qPrintable(subject));
        // With a body it would be a chat message with a subject and not a change of the topic.
        QVERIFY(!subject.contains(QLatin1String("<body")));
        delete dlg;
    }

    void permissionRules_data()
    {
        QTest::addColumn<MUCItem>("issuer");
        QTest::addColumn<MUCItem>("target");
        QTest::addColumn<bool>("kick");
        QTest::addColumn<bool>("ban");
        // Visitor, participant, moderator.
        QTest::addColumn<QList<bool>>("roles");
        // None, member, admin, owner.
        QTest::addColumn<QList<bool>>("affiliations");

        // An address makes the target someone who can be banned; rows that leave it out stand for
        // an occupant whose address we do not see.
        const QString bob = QStringLiteral("bob@example.org");
        const MUCItem participant = item(MUCItem::Participant, MUCItem::NoAffiliation, bob);
        // Each row gives issuer, target, kick, ban, then the roles and the affiliations that may
        // be set. Here the only true values are Participant and no affiliation, which the target
        // holds already.
        QTest::newRow("participant on participant")
            << item(MUCItem::Participant, MUCItem::NoAffiliation) << participant << false << false
            << QList<bool> { false, true, false } << QList<bool> { true, false, false, false };
        QTest::newRow("moderator on participant")
            << item(MUCItem::Moderator, MUCItem::NoAffiliation) << participant << true << false
            << QList<bool> { true, true, false } << QList<bool> { true, false, false, false };
        // Same outcome as with the address visible: kicking and changing a role go by nick.
        QTest::newRow("moderator on anonymous participant")
            << item(MUCItem::Moderator, MUCItem::NoAffiliation) << item(MUCItem::Participant, MUCItem::NoAffiliation)
            << true << false << QList<bool> { true, true, false } << QList<bool> { true, false, false, false };
        // A member stands above someone without affiliation, so the moderator's role is not
        // enough, and only what the target holds stays open.
        QTest::newRow("moderator on member moderator")
            << item(MUCItem::Moderator, MUCItem::NoAffiliation) << item(MUCItem::Moderator, MUCItem::Member, bob)
            << false << false << QList<bool> { false, false, true } << QList<bool> { false, true, false, false };
        // An administrator may make members, but may not appoint administrators or owners.
        QTest::newRow("admin on participant")
            << item(MUCItem::Moderator, MUCItem::Admin) << participant << true << true
            << QList<bool> { true, true, true } << QList<bool> { true, true, false, false };
        QTest::newRow("admin on visitor member")
            << item(MUCItem::Moderator, MUCItem::Admin) << item(MUCItem::Visitor, MUCItem::Member, bob) << true << true
            << QList<bool> { true, true, true } << QList<bool> { true, true, false, false };
        QTest::newRow("admin on moderator")
            << item(MUCItem::Moderator, MUCItem::Admin) << item(MUCItem::Moderator, MUCItem::NoAffiliation, bob) << true
            << true << QList<bool> { true, true, true } << QList<bool> { true, true, false, false };
        QTest::newRow("admin on owner") << item(MUCItem::Moderator, MUCItem::Admin)
                                        << item(MUCItem::Moderator, MUCItem::Owner, bob) << false << false
                                        << QList<bool> { false, false, true }
                                        << QList<bool> { false, false, false, true };
        // An administrator's role as moderator cannot be taken away even by an owner, who can
        // lower the affiliation or kick.
        QTest::newRow("owner on admin") << item(MUCItem::Moderator, MUCItem::Owner)
                                        << item(MUCItem::Moderator, MUCItem::Admin, bob) << true << true
                                        << QList<bool> { false, false, true } << QList<bool> { true, true, true, true };
        // Between owners the affiliation can go down to administrator, but not further in one
        // step.
        QTest::newRow("owner on owner") << item(MUCItem::Moderator, MUCItem::Owner)
                                        << item(MUCItem::Moderator, MUCItem::Owner, bob) << true << true
                                        << QList<bool> { false, false, true }
                                        << QList<bool> { false, false, true, true };
        QTest::newRow("owner on participant")
            << item(MUCItem::Moderator, MUCItem::Owner) << participant << true << true
            << QList<bool> { true, true, true } << QList<bool> { true, true, true, true };
        // Compare with the row before: without an address the ban and every new affiliation fall
        // away, while the kick and the roles remain.
        QTest::newRow("owner on anonymous participant")
            << item(MUCItem::Moderator, MUCItem::Owner) << item(MUCItem::Participant, MUCItem::NoAffiliation) << true
            << false << QList<bool> { true, true, true } << QList<bool> { true, false, false, false };
    }

    void permissionRules()
    {
        QFETCH(MUCItem, issuer);
        QFETCH(MUCItem, target);
        QFETCH(bool, kick);
        QFETCH(bool, ban);
        QFETCH(QList<bool>, roles);
        QFETCH(QList<bool>, affiliations);
        QCOMPARE(MUCManager::canKick(issuer, target), kick);
        QCOMPARE(MUCManager::canBan(issuer, target), ban);
        // In the order of the roles column, so that the index i means the same in both; a failure
        // prints it.
        const MUCItem::Role roleValues[] = { MUCItem::Visitor, MUCItem::Participant, MUCItem::Moderator };
        for (int i = 0; i < 3; ++i)
            QVERIFY2(
                MUCManager::canSetRole(issuer, target, roleValues[i]) == roles.at(i), qPrintable(QString::number(i)));
        const MUCItem::Affiliation affiliationValues[]
            = { MUCItem::NoAffiliation, MUCItem::Member, MUCItem::Admin, MUCItem::Owner };
        for (int i = 0; i < 4; ++i)
            QVERIFY2(MUCManager::canSetAffiliation(issuer, target, affiliationValues[i]) == affiliations.at(i),
                qPrintable(QString::number(i)));
        // The value held is always granted, whoever asks.
        QVERIFY(MUCManager::canSetRole(item(MUCItem::Visitor, MUCItem::NoAffiliation), target, target.role()));
    }

    // The flag chooses the form used within a sentence, as in "an administrator". Having no role
    // gives an empty text in either form.
    void roleAndAffiliationTexts()
    {
        QCOMPARE(MUCManager::affiliationText(MUCItem::NoAffiliation, true), QStringLiteral("unaffiliated"));
        QCOMPARE(MUCManager::affiliationText(MUCItem::Admin, true), QStringLiteral("an administrator"));
        QCOMPARE(MUCManager::roleText(MUCItem::NoRole, true), QString());
        QCOMPARE(MUCManager::roleText(MUCItem::NoRole, false), QString());
    }
};

// The class with Q_OBJECT is declared in this source and not in a header, so its moc output has to
// be included here, after the class.
KIVORA_TEST(GCAdminServerTest)
#include "tst_gcadmin_server.moc"
