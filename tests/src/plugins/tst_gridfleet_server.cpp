/*
 * Plays Battleship over real XMPP connections and checks both the stanzas sent and what the
 * windows show. In the first class one account plays a scripted peer: a test clicks in the game's
 * windows, takes the peer's next event with nextIq and compares it with the outgoing texts kept in
 * written. The checks expect the events in the order of play, so a step added in between must also
 * take the events it causes. The second class runs a whole session with two accounts and reuses
 * the window helpers.
 */
#include "testregistry.h"

#include "capsmanager.h"
#include "chatview.h"
#include "client.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivcontactmenu.h"
#include "kivevent.h"
#include "kivoptions.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "plugintestsupport.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testenvironment.h"
#include "testprofile.h"
#include "testwait.h"
#include "userlistitem.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolBar>

#include <memory>

using namespace PluginTest;

namespace {

// The other player: nothing on Debian plays battleship, so slixmpp speaks the raw
// "games:board" IQs with its own fixed fleet and SHA-1 commitments, answers kivora's
// shots and checks every seed kivora reveals against what kivora committed.
const char battleshipScript[] = R"(
import hashlib, random, string
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher.base import MatcherBase

NS = "{games:board}"
SHIPS = [[0, 1, 2, 3, 4], [20, 21, 22, 23], [40, 41, 42], [60, 61], [80, 81], [7], [9]]
PARTS = set(p for s in SHIPS for p in s)
game = {"n": 0}

def sha1(text):
    return hashlib.sha1(text.encode()).hexdigest()

def new_game():
    # "&" stands in the seeds on purpose: kivora must read it from the escaped attribute.
    alphabet = string.ascii_letters + string.digits + "&!#"
    game.update(seeds=["".join(random.choice(alphabet) for _ in range(32)) for _ in range(100)],
                hits=set(), theirs={}, answers={}, tamper=False)
new_game()

def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")

def next_id():
    game["n"] += 1
    return "peer_%d" % game["n"]

def send_set(to, body):
    iq_id = next_id()
    xmpp.send_raw('<iq type="set" to="%s" id="%s">%s</iq>' % (esc(to), iq_id, body))
    return iq_id

def result(to, iq_id, payload=""):
    xmpp.send_raw('<iq type="result" to="%s" id="%s">%s</iq>' % (esc(to), esc(iq_id), payload))

def answer_shot(pos):
    if pos not in PARTS:
        return "miss"
    game["hits"].add(pos)
    for ship in SHIPS:
        if pos in ship:
            return "destroy" if all(p in game["hits"] for p in ship) else "hit"

class BoardMatcher(MatcherBase):
    def match(self, stanza):
        xml = stanza.xml
        if xml.tag != "{jabber:client}iq":
            return False
        return any(child.tag.startswith(NS) for child in xml) or xml.get("id", "").startswith("peer_")

def on_board(iq):
    xml = iq.xml
    kind, frm, iq_id = xml.get("type"), xml.get("from"), xml.get("id")
    payload = next(iter(xml), None)
    tag = payload.tag[len(NS):] if payload is not None and payload.tag.startswith(NS) else ""
    event = {"type": kind, "from": frm, "id": iq_id, "tag": tag}
    if kind == "set" and tag == "create":
        event["gid"] = payload.get("id")
        event["first"] = payload.get("first")
    elif kind == "set" and tag == "board":
        cells = payload.findall(NS + "cell")
        if cells and cells[0].get("hash") is not None:
            game["theirs"] = {int(c.get("row")) * 10 + int(c.get("col")): c.get("hash") for c in cells}
            event["cells"] = len(cells)
            event["ships"] = [int(s.get("length")) for s in payload.findall(NS + "ship")]
            result(frm, iq_id)
        else:
            # Every seed kivora reveals must match its commitment and every answer it gave.
            bad = []
            for c in cells:
                pos = int(c.get("row")) * 10 + int(c.get("col"))
                flag = "1" if c.get("ship") in ("1", "true") else "0"
                if sha1(c.get("seed") + flag) != game["theirs"].get(pos):
                    bad.append(pos)
                said = game["answers"].get(pos)
                if said is not None and (said == "miss") != (flag == "0"):
                    bad.append(pos)
            event["cells"] = len(cells)
            event["bad"] = bad
            result(frm, iq_id)
    elif kind == "set" and tag == "turn":
        shot = payload.find(NS + "shot")
        if shot is not None:
            pos = int(shot.get("row")) * 10 + int(shot.get("col"))
            word = answer_shot(pos)
            event["pos"] = pos
            event["result"] = word
            result(frm, iq_id, '<turn xmlns="games:board" type="battleship" id="%s"><shot result="%s" seed="%s"/></turn>'
                   % (esc(payload.get("id")), word, esc(game["seeds"][pos])))
        else:
            event["children"] = [c.tag[len(NS):] for c in payload]
            result(frm, iq_id)
    elif kind == "result" and tag == "turn":
        shot = payload.find(NS + "shot")
        event["result"] = shot.get("result")
        pos = game.get("lastshot")
        flag = "0" if shot.get("result") == "miss" else "1"
        event["committed"] = sha1(shot.get("seed") + flag) == game["theirs"].get(pos)
        game["answers"][pos] = shot.get("result")
    elif kind == "error":
        err = xml.find("{jabber:client}error")
        event["code"] = err.get("code") if err is not None else ""
    peer.emit("iq", event)

xmpp.register_handler(Callback("battleship", BoardMatcher(None), on_board))

@peer.command("result")
def _result(args):
    result(args["to"], args["id"])
    return True

@peer.command("invite")
def _invite(args):
    new_game()
    return send_set(args["to"], '<create xmlns="games:board" id="%s" type="battleship" first="%s"/>'
                    % (esc(args["gid"]), args["first"]))

@peer.command("covered")
def _covered(args):
    body = ['<board xmlns="games:board" type="battleship" id="%s">' % esc(args["gid"])]
    for pos in range(100):
        body.append('<cell row="%d" col="%d" hash="%s"/>' % (pos // 10, pos % 10,
                    sha1(game["seeds"][pos] + ("1" if pos in PARTS else "0"))))
    for ship in SHIPS:
        body.append('<ship length="%d" hash="%s"/>' % (len(ship), sha1("".join(game["seeds"][p] for p in ship))))
    body.append("</board>")
    return send_set(args["to"], "".join(body))

@peer.command("shoot")
def _shoot(args):
    game["lastshot"] = args["pos"]
    return send_set(args["to"], '<turn xmlns="games:board" type="battleship" id="%s"><shot row="%d" col="%d"/></turn>'
                    % (esc(args["gid"]), args["pos"] // 10, args["pos"] % 10))

@peer.command("resign")
def _resign(args):
    return send_set(args["to"], '<turn xmlns="games:board" type="battleship" id="%s"><resign/></turn>' % esc(args["gid"]))

@peer.command("uncovered")
def _uncovered(args):
    body = ['<board xmlns="games:board" type="battleship" id="%s">' % esc(args["gid"])]
    for pos in range(100):
        seed = game["seeds"][pos]
        if args.get("tamper") and pos == 55:
            seed = "x" * 32
        body.append('<cell row="%d" col="%d" ship="%s" seed="%s"/>' % (pos // 10, pos % 10,
                    "true" if pos in PARTS else "false", esc(seed)))
    body.append("</board>")
    return send_set(args["to"], "".join(body))
)";

// Serves both as the short name that finds the plug-in and as the last part of its auto-load
// option.
const QString gridfleetName = QStringLiteral("gridfleet");

// A session of the contact that is no game player: a phone, say, above the contact's
// desk in priority. It takes the game's requests and never answers them.
const char silentPhoneScript[] = R"(
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

def swallow(iq):
    peer.emit("invited", {"from": str(iq["from"])})

xmpp.register_handler(Callback("board", MatchXPath("{jabber:client}iq/{games:board}create"), swallow))

@peer.command("above")
def above(args):
    xmpp.send_presence(ppriority=100)
    return {}
)";

// What the plug-in logs about sound files it cannot find.
QStringList &soundLog()
{
    // A local static is built on first use, so the message handler can append to it whatever the
    // order in which globals are initialized. It is not cleared between cases, as cleanupTestCase
    // judges the sounds of the whole class.
    static QStringList log;
    return log;
}
// The handler that was in force before recordSoundLog. It is needed to pass messages on and to be
// put back at the end.
QtMessageHandler previousHandler = nullptr;
void recordSoundLog(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Only the plug-in's two kinds of sound message are kept. Every message is passed on, kept or
    // not, so the test's usual output stays as it was.
    if (text.startsWith(QLatin1String("gridfleet: playing"))
        || text.startsWith(QLatin1String("gridfleet: no sound file")))
        soundLog().append(text);
    // Null while qInstallMessageHandler has not yet returned the old handler, so a message logged
    // in that moment is only kept, not passed on.
    if (previousHandler)
        previousHandler(type, context, text);
}
// The cells of SHIPS in the peer's script, ship by ship, 18 in all. A position is row * 10 +
// column, so 42 is row 4, column 2. The two lists have to change together. The order matters as
// well: the winning game shoots the first entry on its own and expects the last one to end the
// game.
const QList<int> peerShips = { 0, 1, 2, 3, 4, 20, 21, 22, 23, 40, 41, 42, 60, 61, 80, 81, 7, 9 };

// Takes the first visible game window it meets, so it suits a test with one game at a time; with
// two boards open, battleshipWindowWith tells them apart. A closed window may still exist, hence
// the check that it is visible.
QMainWindow *battleshipWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("PluginWindow") && w->isVisible())
            return qobject_cast<QMainWindow *>(w);
    }
    return nullptr;
}

// Looks through the windows afresh at each call, so a test can poll it both for a dialog to appear
// and for it to go. A visible window of that name that is no QDialog gives null as well.
QDialog *visibleDialog(const char *name)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return qobject_cast<QDialog *>(w);
    }
    return nullptr;
}

// The game window whose opponent is that JID.
QMainWindow *battleshipWindowWith(const QString &opponent)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Null for windows that have no such label, which is why the condition below tests it. The
        // text is compared as a whole, so the caller passes the full JID with its resource; a bare
        // address finds nothing.
        auto *label = w->findChild<QLabel *>(QStringLiteral("lbOpponent"));
        if (w->objectName() == QLatin1String("PluginWindow") && w->isVisible() && label && label->text() == opponent)
            return qobject_cast<QMainWindow *>(w);
    }
    return nullptr;
}

QString battleshipChatText(QWidget *chat)
{
    // Each step accepts a null from the one before. A missing chat or view thus gives an empty
    // text, and a polling check simply tries again.
    auto *view = chat ? chat->findChild<ChatView *>(QStringLiteral("log")) : nullptr;
    auto *text = view ? view->findChild<QTextEdit *>(QStringLiteral("chatTextView")) : nullptr;
    return text ? text->toPlainText() : QString();
}

QAction *battleshipMenuEntry(KivContactMenu &menu)
{
    // Looks one level down, into the submenus, and goes by the text the user reads. The action
    // belongs to the menu's tree, so the menu has to stay alive as long as the entry is used.
    for (QAction *a : menu.actions()) {
        if (QMenu *sub = a->menu()) {
            for (QAction *b : sub->actions()) {
                if (b->text() == QLatin1String("Battleship game!"))
                    return b;
            }
        }
    }
    return nullptr;
}

QString windowStatus(QWidget *window)
{
    // A window without the label reads as an empty status, which no check expects. The window
    // itself must not be null.
    auto *label = window->findChild<QLabel *>(QStringLiteral("lbStatus"));
    return label ? label->text() : QString();
}

QPushButton *buttonOf(QWidget *window, const char *name)
{
    return window->findChild<QPushButton *>(QLatin1String(name));
}

// A click on a cell of the board view's table, as the user gives it.
void clickCell(QWidget *window, int row, int column)
{
    // Row and column count table cells, not board positions. Both boards begin at table row 2, the
    // own one at column 2 and the opponent's at column 15, so the opponent's position 42 is
    // clicked at row 4 + 2 = 6, column 2 + 15 = 17. The click goes to the viewport because
    // visualRect gives viewport coordinates and the view takes its mouse events there.
    auto *view = window->findChild<QTableView *>(QStringLiteral("tvBoard"));
    const QRect rect = view->visualRect(view->model()->index(row, column));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

// The own board's ship parts (or its water) as the user sees them: a ship part is drawn
// with a thick black frame, water with the thin blue grid.
QList<int> ownShipCells(QWidget *window, bool parts)
{
    auto *view = window->findChild<QTableView *>(QStringLiteral("tvBoard"));
    // The board is drawn once and all cells are read from that picture, so the hundred answers
    // belong to the same moment.
    const QImage shown = view->viewport()->grab().toImage();
    QList<int> out;
    for (int pos = 0; pos < 100; ++pos) {
        const QRect rect = view->visualRect(view->model()->index(pos / 10 + 2, pos % 10 + 2));
        // The sample lies one pixel inside the left edge at half height, where the frame of a ship
        // part runs. It counts as black when red, green and blue are each below 90: (0, 0, 0) is a
        // ship part, while a blue such as (0, 0, 255) is water.
        const QColor c = shown.pixelColor(rect.left() + 1, rect.center().y());
        const bool framed = c.red() < 90 && c.green() < 90 && c.blue() < 90;
        // With parts false the test picks the unframed cells, so a call with true and one with
        // false share out the 100 positions between them.
        if (framed == parts)
            out.append(pos);
    }
    return out;
}

} // namespace

// Battleship between a kivora account and a scripted player through the private
// prosody; what kivora writes is compared with the protocol's texts byte for byte.
class GridfleetServerTest : public QObject {
    Q_OBJECT

private:
    // Only alice is named here. The scripted players are added by each case, under a name of their
    // own.
    KivoraTest::ServerFixture fixture { { QStringLiteral("alice") } };
    // Made in initTestCase and deleted last in cleanupTestCase, because alice's account is made
    // with its hooks.
    PluginManager *manager = nullptr;
    KivAccount *alice = nullptr;
    // What alice's client has sent since her login, one entry for each xmlOutgoing signal. It is
    // not emptied between cases, so a text found in it may come from an earlier step. The checks
    // therefore put the IQ's or the game's id into the text they look for.
    QStringList written;

    static QVariantMap nextIq(KivoraTest::ScriptedPeer &peer)
    {
        // A timeout gives a map with the type "(none)" instead of nothing. A comparison then fails
        // with a readable value, and a loop over events has something to stop at.
        const auto event = peer.waitForEvent(QStringLiteral("iq"), 15000);
        return event ? event->toVariantMap() : QVariantMap { { QStringLiteral("type"), QStringLiteral("(none)") } };
    }

    // The text kivora last wrote that matches the pattern in full.
    QRegularExpressionMatch lastWritten(const QString &pattern) const
    {
        // The anchors make the pattern cover the whole stanza, line breaks included. The caller's
        // text is a regular expression, so addresses and ids with special characters have to be
        // escaped before they come here.
        const QRegularExpression re(QLatin1Char('^') + pattern + QLatin1Char('$'));
        // Goes from the newest text to the oldest, so an earlier stanza of the same form does not
        // hide the latest. Without a match the result's hasMatch() is false, which is what the
        // callers test.
        for (int i = written.size() - 1; i >= 0; --i) {
            QRegularExpressionMatch m = re.match(written.at(i));
            if (m.hasMatch())
                return m;
        }
        return QRegularExpressionMatch();
    }

    // The text has to equal a whole entry, down to line breaks, spaces and the order of
    // attributes.
    bool wasWritten(const QString &text) const { return written.contains(text); }

    QVariant call(KivoraTest::ScriptedPeer &peer, const QString &command, const QVariantMap &args)
    {
        // Runs a command registered in the peer's script. "result" returns true, and the commands
        // that send a request return its id, such as "peer_3". If no answer comes, the invalid
        // value reads as false or as an empty string.
        const auto answer = peer.call(command, QJsonObject::fromVariantMap(args), 15000);
        return answer ? answer->toVariant() : QVariant();
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        manager = new PluginManager;
        // The plug-in is started before the login, since this call puts the manager's hooks into
        // the fixture's environment and alice's account has to be made with them.
        QCOMPARE(startDeliveredPlugin(manager, fixture, QStringLiteral("gridfleet"), gridfleetName), QString());
        alice = fixture.loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        // Connected after the login, so the stanzas of the login itself are not in the list.
        connect(alice->client(), &XMPP::Client::xmlOutgoing, this, [this](const QString &text) { written += text; });
        previousHandler = qInstallMessageHandler(recordSoundLog);
    }

    void cleanupTestCase()
    {
        // The old handler goes back first, so nothing logged during the teardown gets into the
        // list that is checked below.
        qInstallMessageHandler(previousHandler);
        // The four sounds played at their steps, from the program's built-in sounds.
        const QString played = QStringLiteral("gridfleet: playing sound/chess_%1.wav");
        // The list covers all cases of the class: a game's start, its moves, its end and the error
        // come from different steps. A run of a single case need not have all four.
        for (const char *step : { "start", "move", "finish", "error" })
            QVERIFY2(
                soundLog().contains(played.arg(QLatin1String(step))), qPrintable(soundLog().join(QLatin1Char('\n'))));
        // One sound that was looked for in vain in any of the cases is enough to fail here.
        QVERIFY2(soundLog().filter(QStringLiteral("no sound file")).isEmpty(),
            qPrintable(soundLog().join(QLatin1Char('\n'))));
        // The account goes before the plug-ins are unloaded and the manager after both, the
        // reverse of the order in initTestCase.
        delete alice;
        manager->unloadEverything();
        fixture.endCase();
        delete manager;
        manager = nullptr;
    }

    void cleanup()
    {
        // Runs after each case, also after one that stopped at a failed check. A game window left
        // open would otherwise be taken for the next case's window by battleshipWindow.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("PluginWindow"))
                w->close();
        }
    }

    // Alice invites from the contact menu and shoots first; the peer answers every
    // shot, shoots back once, and both final checks pass.
    void aliceInvitesAndWins()
    {
        XMPP::Jid bobJid;
        auto bob = KivoraTest::subscribedScriptedPeer(fixture, alice, QStringLiteral("bsbob"), QStringLiteral("board"),
            QString::fromLatin1(battleshipScript), &bobJid);
        QVERIFY(bob);
        // The game's requests go to one session, not to an account, so both sides are addressed by
        // their full JIDs.
        const QString bobFull = bob->jid();
        const QString aliceFull = alice->client()->jid().full();

        // The contact menu's entry sits in its Advanced submenu.
        KivContact *contact = alice->findContact(bobJid);
        QVERIFY(contact);
        KivContactMenu menu(contact, nullptr, manager);
        QAction *entry = nullptr;
        for (QAction *a : menu.actions()) {
            if (QMenu *sub = a->menu()) {
                for (QAction *b : sub->actions()) {
                    if (b->text() == QLatin1String("Battleship game!"))
                        entry = b;
                }
            }
        }
        QVERIFY(entry);
        entry->trigger();
        QDialog *invite = nullptr;
        // The macro evaluates the assignment again until the pointer is not null, so the dialog
        // may appear late and invite holds it afterwards. The same form is used for windows below.
        QTRY_VERIFY((invite = visibleDialog("InviteDialog")));
        QCOMPARE(invite->findChild<QLabel *>(QStringLiteral("leJid"))->text(), bobJid.bare());
        QCOMPARE(invite->findChild<QComboBox *>(QStringLiteral("cbResource"))->currentText(), QStringLiteral("board"));
        // This button asks for the first shot. It shows as first="true" in the invitation and as
        // "Your turn" once both boards are exchanged.
        QTest::mouseClick(buttonOf(invite, "btnFirst"), Qt::LeftButton);

        // The peer's script answers boards and turns by itself but only reports an invitation, so
        // the test can look at it first and send the answer as a step of its own.
        QVariantMap iq = nextIq(*bob);
        QVERIFY2(iq.value(QStringLiteral("tag")).toString() == QLatin1String("create"),
            qPrintable(QJsonDocument(QJsonObject::fromVariantMap(iq)).toJson()));
        const QString gid = iq.value(QStringLiteral("gid")).toString();
        // Every later request of this game carries the id, so its form is checked before it is put
        // into the expected texts.
        QVERIFY2(QRegularExpression(QStringLiteral("^battleship_[0-9a-f]+$")).match(gid).hasMatch(), qPrintable(gid));
        QCOMPARE(iq.value(QStringLiteral("first")).toString(), QStringLiteral("true"));
        QVERIFY(
            wasWritten(QStringLiteral("<iq type=\"set\" to=\"%1\" id=\"%2\"><create xmlns=\"games:board\" id=\"%3\" "
                                      "type=\"battleship\" first=\"true\" /></iq>\n")
                           .arg(bobFull, iq.value(QStringLiteral("id")).toString(), gid)));
        QVERIFY(iq.value(QStringLiteral("id")).toString().startsWith(QLatin1String("bsg_")));
        // An empty result with the invitation's id accepts it. The game window is awaited only
        // after this.
        QVERIFY(call(*bob, QStringLiteral("result"), { { "to", aliceFull }, { "id", iq.value(QStringLiteral("id")) } })
                    .toBool());

        QMainWindow *window = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((window = battleshipWindow()), 15000);
        QCOMPARE(window->findChild<QLabel *>(QStringLiteral("lbOpponent"))->text(), bobFull);
        QCOMPARE(windowStatus(window), QStringLiteral("Setting ships position"));
        // Fixes the ships where the plug-in has placed them, and with that sends the covered
        // board: one hash for each cell and one for each ship, but no positions.
        QTest::mouseClick(buttonOf(window, "btnFreeze"), Qt::LeftButton);
        iq = nextIq(*bob);
        QCOMPARE(iq.value(QStringLiteral("tag")).toString(), QStringLiteral("board"));
        QCOMPARE(iq.value(QStringLiteral("cells")).toInt(), 100);
        QCOMPARE(iq.value(QStringLiteral("ships")).toList(), (QVariantList { 5, 4, 3, 2, 2, 1, 1 }));
        QString cells;
        // Builds the pattern of the whole board in the order it is written: cells 0 to 99, with 37
        // as row 3 and column 7, then the ships from the longest to the shortest. The hashes
        // cannot be foretold, so any forty hexadecimal digits will do, the length of a SHA-1 in
        // text form.
        for (int pos = 0; pos < 100; ++pos)
            cells
                += QStringLiteral("<cell row=\"%1\" col=\"%2\" hash=\"[0-9a-f]{40}\"/>\n").arg(pos / 10).arg(pos % 10);
        QString ships;
        for (int length : { 5, 4, 3, 2, 2, 1, 1 })
            ships += QStringLiteral("<ship length=\"%1\" hash=\"[0-9a-f]{40}\"/>\n").arg(length);
        // Only the address needs escaping, for the dots in it. The ids consist of letters, digits
        // and underscores, as the checks above and the prefix show.
        QVERIFY(lastWritten(
            QStringLiteral("<iq type=\"set\" to=\"%1\" id=\"%2\">\n<board xmlns=\"games:board\" "
                           "type=\"battleship\" id=\"%3\">\n%4%5</board>\n</iq>\n")
                .arg(QRegularExpression::escape(bobFull), iq.value(QStringLiteral("id")).toString(), gid, cells, ships))
                    .hasMatch());

        // Sends the peer's covered board. Each cell is the SHA-1 of a seed followed by "1" for a
        // ship part or "0" for water, so the seeds can later prove the peer's answers. The id
        // returned is the one alice's result has to carry.
        const QString boardId
            = call(*bob, QStringLiteral("covered"), { { "to", aliceFull }, { "gid", gid } }).toString();
        iq = nextIq(*bob);
        QCOMPARE(iq.value(QStringLiteral("type")).toString(), QStringLiteral("result"));
        QCOMPARE(iq.value(QStringLiteral("id")).toString(), boardId);
        QTRY_COMPARE_WITH_TIMEOUT(windowStatus(window), QStringLiteral("Your turn"), 15000);
        QVERIFY(wasWritten(QStringLiteral("<iq type=\"result\" to=\"%1\" id=\"%2\"/>\n").arg(bobFull, boardId)));

        // Table cell (2, 15) is the opponent's position 0: a hit, and alice shoots again.
        clickCell(window, 2, 15);
        // The peer reports the position it worked out from row and column, 0 * 10 + 0 = 0. That
        // ship also covers 1 to 4, so the answer is "hit" and not yet "destroy".
        iq = nextIq(*bob);
        QCOMPARE(iq.value(QStringLiteral("pos")).toInt(), 0);
        QCOMPARE(iq.value(QStringLiteral("result")).toString(), QStringLiteral("hit"));
        QVERIFY(
            wasWritten(QStringLiteral("<iq type=\"set\" to=\"%1\" id=\"%2\">\n<turn xmlns=\"games:board\" "
                                      "type=\"battleship\" id=\"%3\">\n<shot row=\"0\" col=\"0\"/>\n</turn>\n</iq>\n")
                           .arg(bobFull, iq.value(QStringLiteral("id")).toString(), gid)));
        // The peer's event tells that the answer was sent, not that the window has dealt with it.
        // Without this wait the next click could come too early.
        QTRY_COMPARE_WITH_TIMEOUT(windowStatus(window), QStringLiteral("Your turn"), 15000);
        // The same cell again is refused: nothing goes out.
        const int writes = written.size();
        clickCell(window, 2, 15);
        QCOMPARE(windowStatus(window), QStringLiteral("Your turn"));
        QCOMPARE(written.size(), writes);

        // Water at position 10: the turn passes to the peer, who shoots twice.
        clickCell(window, 3, 15);
        // Table row 3 is board row 1, so the shot is at 1 * 10 + 0 = 10, which none of the peer's
        // ships covers.
        iq = nextIq(*bob);
        QCOMPARE(iq.value(QStringLiteral("result")).toString(), QStringLiteral("miss"));
        QTRY_COMPARE_WITH_TIMEOUT(windowStatus(window), QStringLiteral("Waiting for opponent"), 15000);
        // The plug-in chooses where alice's ships lie, so the test learns it from the drawn board
        // in order to aim one shot at a ship and one at water.
        const QList<int> aliceParts = ownShipCells(window, true);
        const QList<int> aliceWater = ownShipCells(window, false);
        // 5 + 4 + 3 + 2 + 2 + 1 + 1 = 18, the lengths sent with the covered board. It also shows
        // that the colours were told apart, before the lists are used.
        QCOMPARE(aliceParts.size(), 18);
        // The ship part has to come first: a hit leaves the turn with the peer, a miss gives it
        // back to alice. The other way round, the second shot would be out of turn.
        for (int pos : { aliceParts.first(), aliceWater.first() }) {
            const QString shotId = call(*bob, QStringLiteral("shoot"),
                { { "to", aliceFull }, { "gid", gid },
                    { "pos", pos } }).toString();
            iq = nextIq(*bob);
            QCOMPARE(iq.value(QStringLiteral("type")).toString(), QStringLiteral("result"));
            // The peer hashes the revealed seed with "1" for a hit or "0" for a miss and compares
            // it with the hash alice sent for that cell. True means that the answer fits the board
            // she committed to.
            QVERIFY(iq.value(QStringLiteral("committed")).toBool());
            // A ship part is hit, or destroyed when it is a whole one-cell ship.
            const QString word = iq.value(QStringLiteral("result")).toString();
            if (pos == aliceParts.first())
                QVERIFY2(word == QLatin1String("hit") || word == QLatin1String("destroy"), qPrintable(word));
            else
                QCOMPARE(word, QStringLiteral("miss"));
            // The seed differs from game to game, so the pattern asks only for at least 32
            // characters without a quotation mark. The word and the ids have to be exact.
            QVERIFY(
                lastWritten(QStringLiteral("<iq type=\"result\" to=\"%1\" id=\"%2\">\n<turn xmlns=\"games:board\" "
                                           "type=\"battleship\" id=\"%3\">\n<shot result=\"%4\" seed=\"[^\"]{32,}\"/>\n"
                                           "</turn>\n</iq>\n")
                                .arg(QRegularExpression::escape(bobFull), shotId, gid, word))
                    .hasMatch());
        }
        QTRY_COMPARE_WITH_TIMEOUT(windowStatus(window), QStringLiteral("Your turn"), 15000);

        // Every other ship part of the peer, one click each.
        for (int pos : peerShips.mid(1)) {
            clickCell(window, pos / 10 + 2, pos % 10 + 15);
            iq = nextIq(*bob);
            QCOMPARE(iq.value(QStringLiteral("pos")).toInt(), pos);
            // After the last part there is no further turn to wait for: the status goes to "You
            // Win!".
            if (pos != peerShips.last())
                QTRY_COMPARE_WITH_TIMEOUT(windowStatus(window), QStringLiteral("Your turn"), 15000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(windowStatus(window), QStringLiteral("You Win!"), 15000);
        // The end of the game makes alice uncover her board. The peer checks each seed against its
        // hash and each answer she gave against the uncovered cell; "bad" lists the positions that
        // do not fit.
        iq = nextIq(*bob);
        QCOMPARE(iq.value(QStringLiteral("tag")).toString(), QStringLiteral("board"));
        QCOMPARE(iq.value(QStringLiteral("cells")).toInt(), 100);
        QCOMPARE(iq.value(QStringLiteral("bad")).toList(), QVariantList());
        // The peer uncovers its board with the true seeds, so alice confirms it with an empty
        // result and her win stands. The next case does the same with one wrong seed.
        const QString uncoveredId
            = call(*bob, QStringLiteral("uncovered"), { { "to", aliceFull }, { "gid", gid } }).toString();
        QTRY_VERIFY_WITH_TIMEOUT(
            wasWritten(QStringLiteral("<iq type=\"result\" to=\"%1\" id=\"%2\"/>\n").arg(bobFull, uncoveredId)), 15000);
        QCOMPARE(windowStatus(window), QStringLiteral("You Win!"));
        QVERIFY(buttonOf(window, "btnResign")->isEnabled() == false);
        // The picture is there to be looked at. The result of save() is not checked, so a failed
        // write does not fail the case.
        window->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/gridfleet-game.png"));
        window->close();
        QTRY_VERIFY(!battleshipWindow());
    }

    // The peer invites and shoots first, then resigns; its final board carries a seed
    // that does not match its commitment, which ends alice's game in "Error".
    void peerInvitesAndItsTamperedBoardEndsInError()
    {
        // This peer gets a name of its own, so the contact and the game of the case before play no
        // part here.
        XMPP::Jid bobJid;
        auto bob = KivoraTest::subscribedScriptedPeer(fixture, alice, QStringLiteral("bscheat"),
            QStringLiteral("board"), QString::fromLatin1(battleshipScript), &bobJid);
        QVERIFY(bob);
        const QString bobFull = bob->jid();
        const QString aliceFull = alice->client()->jid().full();
        // The quotation mark and the ampersand test the escaping both ways: the id has to be read
        // from the invitation's attribute and written back in the form of escapedGid.
        const QString gid = QStringLiteral("battleship_\"q&1");
        const QString escapedGid = QStringLiteral("battleship_&quot;q&amp;1");
        // Emptied so that the count and peekNext below can only mean this invitation.
        alice->eventQueue()->clear();
        // The command also draws fresh seeds for a new game. Here "true" gives the first shot to
        // the peer, who invites, so alice will have to wait once the boards are exchanged.
        const QString inviteId
            = call(*bob, QStringLiteral("invite"), { { "to", aliceFull }, { "gid", gid }, { "first", "true" } })
                  .toString();
        QTRY_VERIFY_WITH_TIMEOUT(alice->eventQueue()->count() > 0, 15000);
        // Nothing opens until the user opens the event.
        QVERIFY(!visibleDialog("InvitationDialog"));
        QVERIFY(!battleshipWindow());
        // The event stays in the queue while it is looked at, and the cast gives null if it is of
        // another kind.
        auto event = alice->eventQueue()->peekNext().dynamicCast<PluginEvent>();
        QVERIFY(event);
        QCOMPARE(event->description(), QStringLiteral("Battleship: Invitation from ") + bobFull);
        event->activate();
        QDialog *invitation = nullptr;
        QTRY_VERIFY((invitation = visibleDialog("InvitationDialog")));
        QVERIFY(invitation->findChild<QLabel *>(QStringLiteral("lbl_text"))
                    ->text()
                    .endsWith(QLatin1String("He wants to play first.")));
        QTest::mouseClick(buttonOf(invitation, "pb_accept"), Qt::LeftButton);
        QTRY_VERIFY(wasWritten(QStringLiteral("<iq type=\"result\" to=\"%1\" id=\"%2\"/>\n").arg(bobFull, inviteId)));
        // An empty result has no child of the game's namespace. The peer still reports it, because
        // its matcher also takes ids that begin with "peer_".
        QCOMPARE(nextIq(*bob).value(QStringLiteral("id")).toString(), inviteId);
        QMainWindow *window = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((window = battleshipWindow()), 15000);
        QTest::mouseClick(buttonOf(window, "btnFreeze"), Qt::LeftButton);
        QVariantMap iq = nextIq(*bob);
        QCOMPARE(iq.value(QStringLiteral("tag")).toString(), QStringLiteral("board"));
        // Only the head of the stanza counts here, with the game's id in its escaped form. A dot
        // does not match a line break, so (.|\n)* is used to cover the cells that follow.
        QVERIFY(
            lastWritten(QStringLiteral("<iq type=\"set\" to=\"[^\"]+\" id=\"bsg_\\d+\">\n<board xmlns=\"games:board\" "
                                       "type=\"battleship\" id=\"%1\">\n(.|\n)*")
                            .arg(QRegularExpression::escape(escapedGid)))
                .hasMatch());
        const QString boardId
            = call(*bob, QStringLiteral("covered"), { { "to", aliceFull }, { "gid", gid } }).toString();
        QCOMPARE(nextIq(*bob).value(QStringLiteral("id")).toString(), boardId);
        QTRY_COMPARE_WITH_TIMEOUT(windowStatus(window), QStringLiteral("Waiting for opponent"), 15000);

        // The peer gives up before a shot is fired. That makes alice the winner, but both boards
        // still have to be uncovered and checked.
        const QString resignId
            = call(*bob, QStringLiteral("resign"), { { "to", aliceFull }, { "gid", gid } }).toString();
        QTRY_COMPARE_WITH_TIMEOUT(windowStatus(window), QStringLiteral("You Win!"), 15000);
        QVERIFY(wasWritten(QStringLiteral("<iq type=\"result\" to=\"%1\" id=\"%2\"/>\n").arg(bobFull, resignId)));
        // Our final board first, then the peer's tampered one.
        do {
            // The result for the resignation reaches the peer as well and carries no tag, so it is
            // passed over until the board comes. The type "(none)" ends the loop when no event
            // arrives in time.
            iq = nextIq(*bob);
        } while (iq.value(QStringLiteral("tag")).toString() != QLatin1String("board")
            && iq.value(QStringLiteral("type")).toString() != QLatin1String("(none)"));
        QCOMPARE(iq.value(QStringLiteral("bad")).toList(), QVariantList());
        // The script replaces the seed of position 55, which is water, with 32 times "x". Its hash
        // then differs from the one in the covered board, while the other 99 cells still fit.
        const QString tamperedId = call(*bob, QStringLiteral("uncovered"),
            { { "to", aliceFull }, { "gid", gid },
                { "tamper", true } }).toString();
        // "You Win!" is not final before the opponent's board has been checked: the failed check
        // replaces it with "Error" and is answered with an error stanza.
        QTRY_COMPARE_WITH_TIMEOUT(windowStatus(window), QStringLiteral("Error"), 15000);
        QVERIFY(
            wasWritten(QStringLiteral("<iq type=\"error\" to=\"%1\" id=\"%2\">\n<error type=\"cancel\" code=\"407\">\n"
                                      "<error-message>Not Acceptable</error-message>\n</error></iq>\n")
                           .arg(bobFull, tamperedId)));
        // The refusal is also read from the peer's side, so it is known to have arrived and not
        // only to have been written.
        iq = nextIq(*bob);
        QCOMPARE(iq.value(QStringLiteral("type")).toString(), QStringLiteral("error"));
        QCOMPARE(iq.value(QStringLiteral("code")).toString(), QStringLiteral("407"));
        QVERIFY(buttonOf(window, "btnResign")->isEnabled() == false);
        // A game that ended in an error is over, so resigning is out but a new game can be
        // started.
        QVERIFY(window->findChild<QAction *>(QStringLiteral("actionNewGame"))->isEnabled());
    }

    // The nine controls of the options page are kept under the plug-in's option branch,
    // and the dnd refusal takes effect on the next invitation.
    void optionsRoundTripAndRefuseWhileBusy()
    {
        PluginHost *host = hostOf(manager, gridfleetName);
        QVERIFY(host);
        // The test owns the page. The host works on it in saveOptionsPage and loadOptionsPage
        // without being handed it again, so it has to be alive at those calls.
        std::unique_ptr<QWidget> page(host->optionsWidget());
        QVERIFY(page);
        const char *boxes[]
            = { "cb_sound_override", "cb_disable_dnd", "cb_disable_conf", "cb_save_w_h", "cb_save_pos" };
        const char *keys[] = { "defsndstngs", "dnddsbl", "confdsbl", "savewndwh", "savewndpos" };
        for (const char *name : boxes) {
            auto *box = page->findChild<QCheckBox *>(QLatin1String(name));
            QVERIFY(box);
            // The click below toggles the box, so the start has to be known for the click to mean
            // "on".
            QCOMPARE(box->isChecked(), false);
            // A click in the middle of a wide check box may miss both the box and its text, so it
            // is aimed near the left edge at half height.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
            QVERIFY(box->isChecked());
        }
        // This list and the next run in parallel: the field at index i is stored under the key at
        // index i, such as "le_move" under "soundmove". The loops below rely on it.
        const char *edits[] = { "le_start", "le_finish", "le_move", "le_error" };
        const char *soundKeys[] = { "soundstart", "soundfinish", "soundmove", "sounderror" };
        QCOMPARE(
            page->findChild<QLineEdit *>(QStringLiteral("le_move"))->text(), QStringLiteral("sound/chess_move.wav"));
        for (const char *name : edits) {
            auto *edit = page->findChild<QLineEdit *>(QLatin1String(name));
            // With all text selected, typing replaces the default path instead of adding to it.
            edit->selectAll();
            // Each field gets a path of its own, such as "/tmp/kivora-le_move.wav", so two fields
            // stored under each other's key would be noticed.
            QTest::keyClicks(edit, QStringLiteral("/tmp/kivora-%1.wav").arg(QLatin1String(name)));
        }
        page->resize(page->sizeHint().expandedTo(QSize(338, 318)));
        page->show();
        page->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/gridfleet-options.png"));
        host->saveOptionsPage();
        KivOptions *options = KivOptions::instance();
        const QString branch = QStringLiteral("plugins.options.gridfleet.");
        for (const char *key : keys)
            QCOMPARE(options->getOption(branch + QLatin1String(key)).toBool(), true);
        // Compares what is stored for each key with what was typed into the field at the same
        // index.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(options->getOption(branch + QLatin1String(soundKeys[i])).toString(),
                QStringLiteral("/tmp/kivora-%1.wav").arg(QLatin1String(edits[i])));
        // A page built afresh shows what was stored.
        page.reset(host->optionsWidget());
        // Fills the page that was just built from the stored options. The values can only come
        // from there, as the page that was typed into is gone.
        host->loadOptionsPage();
        for (const char *name : boxes)
            QVERIFY(page->findChild<QCheckBox *>(QLatin1String(name))->isChecked());
        QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("le_error"))->text(),
            QStringLiteral("/tmp/kivora-le_error.wav"));

        XMPP::Jid bobJid;
        auto bob = KivoraTest::subscribedScriptedPeer(fixture, alice, QStringLiteral("bsbusy"), QStringLiteral("board"),
            QString::fromLatin1(battleshipScript), &bobJid);
        QVERIFY(bob);
        const XMPP::Status before = alice->status();
        // The second box, switched on above, makes the plug-in turn invitations down in this
        // status. The old status is kept in before and set again below.
        alice->setStatus(XMPP::Status(XMPP::Status::DND, QString()));
        QTRY_COMPARE(alice->status().type(), XMPP::Status::DND);
        alice->eventQueue()->clear();
        const QString aliceFull = alice->client()->jid().full();
        const QString inviteId = call(*bob, QStringLiteral("invite"),
            { { "to", aliceFull }, { "gid", "battleship_b" },
                { "first",
                    "false" } }).toString();
        // The refusal comes without the user doing anything: an error with code 407, and further
        // down an event queue that is still empty.
        const QVariantMap iq = nextIq(*bob);
        QCOMPARE(iq.value(QStringLiteral("type")).toString(), QStringLiteral("error"));
        QCOMPARE(iq.value(QStringLiteral("code")).toString(), QStringLiteral("407"));
        QVERIFY(
            wasWritten(QStringLiteral("<iq type=\"error\" to=\"%1\" id=\"%2\">\n<error type=\"cancel\" code=\"407\">\n"
                                      "<error-message>Not Acceptable</error-message>\n</error></iq>\n")
                           .arg(bob->jid(), inviteId)));
        QCOMPARE(alice->eventQueue()->count(), 0);
        alice->setStatus(before);
        // The options are shared by the whole program, so the boxes go back to off, as they were
        // found at the start of this case.
        for (const char *key : keys)
            options->setOption(branch + QLatin1String(key), false);
        // mid(5) cuts "sound" off the key: "soundmove" leaves "move" and gives
        // "sound/chess_move.wav", the path the page showed at first.
        for (int i = 0; i < 4; ++i)
            options->setOption(branch + QLatin1String(soundKeys[i]),
                QStringLiteral("sound/chess_%1.wav").arg(QString::fromLatin1(soundKeys[i]).mid(5)));
    }
};

// Battleship in a running program: the chat window's toolbar button opens the invite
// dialog for the chat's contact, and two accounts of the program play each other.
class GridfleetToolbarTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ServerFixture fixture;
    // Both cases work in this one session, so an account made in the first is still there in the
    // second.
    KivCon *session = nullptr;

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        // The profile comes first and the library is put in place next, so that both are there
        // when the session starts and looks for plug-ins.
        QVERIFY(KivoraTest::freshProfile(QStringLiteral("gridfleettoolbar")));
        // An earlier case of this program may have left the file.
        if (!QFileInfo::exists(pluginFolder() + QStringLiteral("/libgridfleet.so")))
            QVERIFY(!installDeliveredPlugin(QStringLiteral("gridfleet")).isEmpty());
        session = new KivCon;
        PluginManager *manager = session->pluginManager();
        // Answers each question about loading with no, so no dialog can hold up the run. The
        // plug-in is switched on through its option instead.
        manager->setLoadQuestion([](const PluginLoadQuestion &) { return false; });
        QVERIFY(session->init());
        QTRY_VERIFY_WITH_TIMEOUT(manager->knownPlugins().contains(gridfleetName), 10000);
        // Off and then on, so that the second call is a real change whatever value was stored
        // before.
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.") + gridfleetName, false);
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.") + gridfleetName, true);
        QVERIFY(manager->isPluginEnabled(gridfleetName));
    }

    void cleanupTestCase()
    {
        // The session goes before the fixture, the reverse of the order in which they were
        // started.
        delete session;
        fixture.endCase();
    }

    void toolbarButtonInvitesTheChatContact()
    {
        KivAccount *me = session->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("tb"))));
        QVERIFY(KivoraTest::goOnline(me));
        // Nobody logs in as this user: the chat and the invite dialog need only the address.
        const QString palJid
            = fixture.freshUser(QStringLiteral("tbpal")) + QLatin1Char('@') + fixture.server()->domain();
        // The user has put the plug-in's button on the chat toolbar.
        const QString toolbarActions = QStringLiteral("options.ui.contactlist.toolbars.m0.actions");
        // Added to the actions already there, so the toolbar keeps its other buttons. This is done
        // before the chat is opened, so the new window finds the button in its options.
        QStringList actions = KivOptions::instance()->getOption(toolbarActions).toStringList();
        actions.append(QStringLiteral("gridfleet-plugin"));
        KivOptions::instance()->setOption(toolbarActions, actions);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.contactlist.toolbars.m0.visible"), true);
        QWidget *chat = me->openChat(XMPP::Jid(palJid), KivAccount::ActivateByUser);
        QVERIFY(chat);
        chat->window()->show();
        chat->window()->activateWindow();
        QAction *button = nullptr;
        // The lambda searches all toolbars again at each try, since they may be filled after the
        // chat has opened. The button is known by its tool tip, and the pointer is kept outside
        // for the trigger below.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QToolBar *bar : chat->findChildren<QToolBar *>()) {
                    for (QAction *a : bar->actions()) {
                        if (a->toolTip() == QLatin1String("Battleship game"))
                            button = a;
                    }
                }
                return button != nullptr;
            }(),
            10000);
        // Activation was only asked for above and is granted later by the window system, so the
        // button waits until the chat really is the active window.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == chat->window(), 10000);
        button->trigger();
        QDialog *invite = nullptr;
        QTRY_VERIFY((invite = visibleDialog("InviteDialog")));
        QCOMPARE(invite->findChild<QLabel *>(QStringLiteral("leJid"))->text(), palJid);
        // Nothing is sent in this case: the dialog is closed again once it has shown the right
        // contact.
        QTest::mouseClick(buttonOf(invite, "btnCancel"), Qt::LeftButton);
        QTRY_VERIFY(!visibleDialog("InviteDialog"));
    }

    // Bob on two resources: his own kivora on "desk", which plays, and a phone of higher
    // priority, which does not. The invite dialog offers the desk; the phone, chosen
    // anyway, never answers, and the user is told in the open chat. The desk accepts, and
    // both boards play a shot; a refusal with no chat open comes as a message box.
    void invitationGoesToTheResourceThatPlays()
    {
        KivAccount *alice
            = session->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("bsres"))));
        QVERIFY(KivoraTest::goOnline(alice));
        const QString bobUser = fixture.freshUser(QStringLiteral("bsres"));
        KivAccount *bob = session->contactList()->createAccount(fixture.record(bobUser, QStringLiteral("desk")));
        QVERIFY(KivoraTest::goOnline(bob));
        QVERIFY(KivoraTest::subscribeBothWays(alice, bob));
        const KivoraTest::ProsodyServer::Account bobAccount = fixture.server()->account(bobUser);
        // A second session of bob's own account, logged in with his password. To the server, phone
        // and desk share one bare address and differ only in the resource.
        KivoraTest::ScriptedPeer phone(*fixture.server());
        QVERIFY(phone.start(
            bobAccount.jid() + QStringLiteral("/phone"), bobAccount.password, QString::fromLatin1(silentPhoneScript)));
        // Sends presence with priority 100 to put the phone above the desk. The script returns an
        // empty object, which still counts as an answer.
        QVERIFY(phone.call(QStringLiteral("above")));
        const XMPP::Jid bobBare(bobAccount.jid());
        const XMPP::Jid desk = bobBare.withResource(QStringLiteral("desk"));
        // Back after the phone, the desk comes second in alice's list.
        bob->setStatus(XMPP::Status(XMPP::Status::Offline));
        // Waits until alice sees the phone alone. If the desk came back before she had seen it
        // leave, it could keep its old place at the head of the list.
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                const UserListItem *item = alice->find(bobBare);
                return item && item->userResourceList().size() == 1;
            },
            15000));
        QVERIFY(KivoraTest::goOnline(bob));
        // Three things have to reach alice before the dialog is opened: both resources, the phone
        // as the first of them, and the desk's "games:board" feature. The feature matters because
        // the dialog is expected to prefer the resource that has announced the game.
        QVERIFY2(KivoraTest::waitUntil(
                     [&] {
                         const UserListItem *item = alice->find(bobBare);
                         return item && item->userResourceList().size() == 2
                             && item->userResourceList().first().name() == QLatin1String("phone")
                             && alice->client()->capsManager()->features(desk).test(QStringLiteral("games:board"));
                     },
                     15000),
            "the phone's presence or the desk's capabilities never reached alice");

        // The open chat is where the unanswered invitation is to be reported. It is deleted later
        // on, so that the refusal has to find another way.
        QWidget *chat = alice->openChat(bobBare, KivAccount::ActivateByUser);
        QVERIFY(chat);
        KivContact *contact = alice->findContact(bobBare);
        QVERIFY(contact);
        // Stays alive to the end of the case, because its entry is triggered for three
        // invitations.
        KivContactMenu menu(contact, nullptr, session->pluginManager());
        QAction *entry = battleshipMenuEntry(menu);
        QVERIFY(entry);
        entry->trigger();
        QDialog *invite = nullptr;
        QTRY_VERIFY((invite = visibleDialog("InviteDialog")));
        QCOMPARE(invite->windowTitle(), QStringLiteral("Battleship - Invite"));
        auto *resources = invite->findChild<QComboBox *>(QStringLiteral("cbResource"));
        QCOMPARE(resources->count(), 2);
        // The phone is the contact's first resource; the desk, which plays, is offered.
        QCOMPARE(resources->itemText(0), QStringLiteral("phone"));
        QCOMPARE(resources->currentText(), QStringLiteral("desk"));
        auto *note = invite->findChild<QLabel *>(QStringLiteral("lbNote"));
        // isHidden() looks at the label's own state, so the check does not pass merely because a
        // parent is not on screen.
        QVERIFY(note && note->isHidden());
        invite->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/gridfleet-invite-desk.png"));
        // Index 0 is the phone, which has not announced the game, so choosing it has to bring up
        // the note straight away.
        resources->setCurrentIndex(0);
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("The resource \"phone\" has not said that it plays Battleship."));
        invite->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/gridfleet-invite-phone.png"));

        QObject *plugin = PluginTest::hostOf(session->pluginManager(), gridfleetName)->instance();
        const int timeout = plugin->property("invitationTimeout").toInt();
        // Shortened so that the case need not sit through the normal wait. setProperty returns
        // true only for a declared property, so the check also notices when the name no longer
        // fits.
        QVERIFY(plugin->setProperty("invitationTimeout", 300));
        // Puts the normal value back even if a failed check leaves the case early. The plug-in is
        // still there then, since the session lives until cleanupTestCase.
        const auto restore = qScopeGuard([&] { plugin->setProperty("invitationTimeout", timeout); });
        QTest::mouseClick(buttonOf(invite, "btnFirst"), Qt::LeftButton);
        // The phone reports the invitation and sends no answer, so it is the timeout that has to
        // end it.
        QVERIFY(phone.waitForEvent(QStringLiteral("invited"), 10000));
        const QString unanswered = bobBare.withResource(QStringLiteral("phone")).full()
            + QStringLiteral(" did not answer the invitation to Battleship; it may not play the game.");
        // On failure the chat's text is printed, which shows what the user was told instead.
        QTRY_VERIFY2_WITH_TIMEOUT(
            battleshipChatText(chat).contains(unanswered), qPrintable(battleshipChatText(chat)), 10000);
        chat->window()->resize(720, 420);
        chat->window()->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/gridfleet-unanswered.png"));

        // Again, to the desk as offered: bob accepts, and both place their ships.
        plugin->setProperty("invitationTimeout", timeout);
        // Emptied so that the event taken below can only be the new invitation.
        bob->eventQueue()->clear();
        entry->trigger();
        QTRY_VERIFY((invite = visibleDialog("InviteDialog")));
        QCOMPARE(invite->findChild<QComboBox *>(QStringLiteral("cbResource"))->currentText(), QStringLiteral("desk"));
        QTest::mouseClick(buttonOf(invite, "btnFirst"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(bob->eventQueue()->count() > 0, 15000);
        // Bob's account runs in the same program, so his side is played through the same kind of
        // event and dialog as alice's in the class above.
        auto event = bob->eventQueue()->peekNext().dynamicCast<PluginEvent>();
        QVERIFY(event);
        QCOMPARE(event->description(), QStringLiteral("Battleship: Invitation from ") + alice->client()->jid().full());
        event->activate();
        QDialog *invitation = nullptr;
        QTRY_VERIFY((invitation = visibleDialog("InvitationDialog")));
        QCOMPARE(invitation->windowTitle(), QStringLiteral("Battleship - Invitation"));
        QTest::mouseClick(buttonOf(invitation, "pb_accept"), Qt::LeftButton);
        QMainWindow *aliceBoard = nullptr;
        QMainWindow *bobBoard = nullptr;
        // Both boards are open in one program, so each is found by its opponent: alice's window
        // names the desk, bob's names alice.
        QTRY_VERIFY_WITH_TIMEOUT((aliceBoard = battleshipWindowWith(desk.full())), 15000);
        QTRY_VERIFY_WITH_TIMEOUT((bobBoard = battleshipWindowWith(alice->client()->jid().full())), 15000);
        // Each side needs the other's covered board before play can begin, so both have to place
        // their ships before a turn is shown.
        QTest::mouseClick(buttonOf(aliceBoard, "btnFreeze"), Qt::LeftButton);
        QTest::mouseClick(buttonOf(bobBoard, "btnFreeze"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(windowStatus(aliceBoard), QStringLiteral("Your turn"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(windowStatus(bobBoard), QStringLiteral("Waiting for opponent"), 15000);
        // Alice's first shot is answered by bob's board: her turn again after a hit, his after a miss.
        clickCell(aliceBoard, 2, 15);
        // Where bob's ships lie is not known, so a hit and a miss are both accepted. What counts
        // is that the two windows agree: one has the turn and the other waits. They may change at
        // different moments, hence the polling.
        QTRY_VERIFY_WITH_TIMEOUT((windowStatus(aliceBoard) == QLatin1String("Your turn")
                                     && windowStatus(bobBoard) == QLatin1String("Waiting for opponent"))
                || (windowStatus(aliceBoard) == QLatin1String("Waiting for opponent")
                    && windowStatus(bobBoard) == QLatin1String("Your turn")),
            15000);
        aliceBoard->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/gridfleet-two-accounts.png"));
        bobBoard->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/gridfleet-two-accounts-bob.png"));
        aliceBoard->close();
        bobBoard->close();
        // Both windows have to be gone before the next invitation, so that nothing of this game is
        // left on screen.
        QTRY_VERIFY(!battleshipWindowWith(desk.full()) && !battleshipWindowWith(alice->client()->jid().full()));

        // Refused, with no chat open: a message box says so.
        delete chat;
        bob->eventQueue()->clear();
        entry->trigger();
        QTRY_VERIFY((invite = visibleDialog("InviteDialog")));
        // Leaves the first shot to bob. For a refusal it makes no difference, but it takes the
        // dialog's other button through the same path.
        QTest::mouseClick(buttonOf(invite, "btnSecond"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(bob->eventQueue()->count() > 0, 15000);
        event = bob->eventQueue()->peekNext().dynamicCast<PluginEvent>();
        QVERIFY(event);
        event->activate();
        QTRY_VERIFY((invitation = visibleDialog("InvitationDialog")));
        QTest::mouseClick(buttonOf(invitation, "pb_reject"), Qt::LeftButton);
        QMessageBox *notice = nullptr;
        // The helper finds the notice by name as a dialog, and the cast makes sure that it is a
        // message box.
        QTRY_VERIFY_WITH_TIMEOUT((notice = qobject_cast<QMessageBox *>(visibleDialog("battleshipNotice"))), 15000);
        QCOMPARE(notice->text(), desk.full() + QStringLiteral(" declined the invitation to Battleship."));
        notice->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/gridfleet-declined.png"));
        notice->close();
        // Leaves bob's queue empty at the end of the case.
        bob->eventQueue()->clear();
    }
};

KIVORA_TEST(GridfleetServerTest)
KIVORA_TEST(GridfleetToolbarTest)
#include "tst_gridfleet_server.moc"
