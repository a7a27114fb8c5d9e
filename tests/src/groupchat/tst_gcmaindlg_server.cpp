/*
 * Drives the program's group-chat windows against a running Prosody server, with scripted slixmpp
 * peers playing the other people in each room. A slot usually logs in a fresh user, creates a
 * room, opens a window for it and then checks both ends: what the window put in its recorded chat
 * view, occupant model and boxes, and what the peers or the server saw. Results arrive through the
 * event loop, so slots wait with polling helpers, QTRY macros or peer events before they compare.
 * The server fixture, the room counter and the log of sent XML are shared by the slots. Before
 * each slot a set of options is put back, and after it leftover windows are destroyed before the
 * fixture ends the case.
 */
#include "testregistry.h"

#include "accountprompts.h"
#include "bookmarkmanager.h"
#include "chatedit.h"
#include "chatview.h"
#include "client.h"
#include "contactlistgroupmenu.h"
#include "contactlistitem.h"
#include "eventqueue.h"
#include "faultyrelay.h"
#include "gcmaindlg.h"
#include "gcusermodel.h"
#include "gcuserviewdelegate.h"
#include "kivaccount.h"
#include "kivchatdlg.h"
#include "kivcontact.h"
#include "kivcontactmenu.h"
#include "kivoptions.h"
#include "liveroster.h"
#include "prosodyserver.h"
#include "reconnectschedule.h"
#include "recordingchatview.h"
#include "roomoccupant.h"
#include "rooms.h"
#include "roomwindow.h"
#include "scriptedpeer.h"
#include "serveraccount.h"
#include "serverfixture.h"
#include "testenvironment.h"
#include "testwait.h"
#include "textformat.h"
#include "useraccount.h"
#include "windowregistry.h"
#include "windowsof.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <memory>

using KivoraTest::ScriptedPeer;

namespace {

// The options live in one process-wide object, so a value set in one slot is still there in the
// next. The ones init() sets again may be changed freely; the highlight words are not among them,
// so the slot that uses them empties them itself.
void setOption(const char *name, const QVariant &value)
{
    KivOptions::instance()->setOption(QString::fromLatin1(name), value);
}

// Reconnects at once.
class ImmediateClock : public ReconnectClock {
public:
    void schedule(int, QObject *context, std::function<void()> action) override
    {
        // The requested delay is dropped. A zero timer still runs the action from the event loop
        // and not inside schedule(), so the caller finishes first, and Qt drops the action if the
        // context object dies before then.
        QTimer::singleShot(0, context, std::move(action));
    }
};

// Chat windows for occupants, as the program makes them for the window registry.
class ChatWindows : public WindowRegistry::Maker {
public:
    ChatDlg *createChatWindow(KivAccount *account, const XMPP::Jid &jid) override
    {
        return KivChatDlg::create(jid, account, nullptr);
    }
};

// The user's other client, reading the bookmarks back as the server keeps them.
const char storageReader[] = R"(
@peer.command("stored")
async def stored(args):
    iq = xmpp.make_iq_get()
    iq.xml.append(ET.fromstring("<query xmlns='jabber:iq:private'><storage xmlns='storage:bookmarks'/></query>"))
    reply = await iq.send()
    return [dict(c.attrib, nick=(c.findtext("{storage:bookmarks}nick") or ""))
            for c in reply.xml.iter("{storage:bookmarks}conference")]
)";

// Matches the whole text with its case, which matters here: the topic line has "Add to bookmarks"
// while the contact menu has "Add To Bookmarks". Takes any widget that carries actions, not just a
// menu, and gives null when nothing matches.
QAction *entryNamed(const QWidget *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

// The room window of our account in rooms of prosody's group-chat service, with slixmpp
// occupants: an owner who creates rooms and moderates, and other participants.
class GCMainDlgServerTest : public QObject {
    Q_OBJECT

private:
    using Occupant = RoomTest::Occupant;

    KivoraTest::ServerFixture fixture;
    // Handed to the window registry by address in init(), so it has to live as long as slots can
    // open chats.
    ChatWindows windows;
    // A member and not a local of the slots, because an account keeps the pointer it was given and
    // is only ended in cleanup(), after the slot's locals are gone.
    ImmediateClock clock;
    // Counts up through the whole run and is never reset, so rooms are room1, room2 and so on, and
    // no slot meets the occupants, history or settings of a room from another slot.
    int roomNumber = 0;
    // XML sent by the client under test, gathered through xmlOutgoing. A slot clears it before
    // connecting, as text from an earlier slot would otherwise satisfy a search.
    QStringList outgoing;

    QString newRoom() { return QStringLiteral("room%1@%2").arg(++roomNumber).arg(fixture.server()->mucDomain()); }

    Occupant occupant(const QString &prefix) { return RoomTest::startOccupant(fixture, prefix); }

    static bool call(Occupant &o, const char *command, const QJsonObject &args)
    {
        // True means only that the peer answered within 15 seconds. The window may not have seen
        // the effect yet, so callers go on to wait for a line, a model change or a peer event.
        return o.peer->call(QString::fromLatin1(command), args, 15000).has_value();
    }

    // Our window for the room, registered, with the join running to its end.
    GCMainDlg *joinRoom(KivAccount *account, const QString &room, const QString &nick)
    {
        // On a join that does not complete the window is not deleted here; the caller gets null
        // and cleanup() finds the window among the top-level widgets.
        GCMainDlg *dlg = RoomTest::roomWindow(account, room, nick);
        if (!RoomTest::joinedFor(dlg, account, room, nick))
            return nullptr;
        // The connecting phase of the window ends on the next turn.
        QTest::qWait(0);
        return dlg;
    }

    static QStringList systemLines(GCMainDlg *dlg) { return recordOf(dlg->chatView()).texts(ChatViewEntry::System); }

    static bool hasLine(GCMainDlg *dlg, ChatViewEntry::Type type, const QString &text)
    {
        // Searches the record from its first entry on every poll, so a line that was there before
        // the call counts as well as a new one. Two calls in a row therefore show that both lines
        // exist, not which came first. Markup is turned into plain text before the substring test,
        // so expected texts are written as the user reads them.
        return KivoraTest::waitUntil(
            [&] {
                for (const ChatViewEntry &entry : recordOf(dlg->chatView()).entries) {
                    if (entry.type == type && TextFormat::richToPlain(entry.formattedText()).contains(text))
                        return true;
                }
                return false;
            },
            10000);
    }

    static bool waitForPresence(Occupant &o, const std::function<bool(const QJsonObject &)> &wanted)
    {
        // Takes events off the peer's queue until one fits; those passed over are gone for later
        // calls, so waits must follow the order in which the presences are sent. The 10 seconds
        // apply to each event, not to the whole search.
        while (const auto event = o.peer->waitForEvent(QStringLiteral("presence"), 10000)) {
            if (wanted(*event))
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        // start() reports trouble as text, and comparing it with an empty string puts that text
        // into the failure message, which a plain QVERIFY would not.
        QCOMPARE(fixture.start(), QString());
        QTest::qWait(0);
    }

    void init()
    {
        // Runs before each slot, so a slot that failed before restoring an option listed here does
        // not disturb the next one. The history slot changes maxstanzas and the reconnect slot
        // changes the leave message.
        fixture.newContactList();
        fixture.environment()->windows.setMaker(&windows);
        setOption("options.muc.show-joins", true);
        setOption("options.muc.accept-defaults", true);
        setOption("options.muc.context.maxstanzas", -1);
        setOption("options.muc.leave-status-message", QString());
    }

    void cleanup()
    {
        // A case that failed half-way leaves its windows; they go before their accounts.
        QList<QPointer<QWidget>> left;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<GCMainDlg *>(widget) || qobject_cast<KivChatDlg *>(widget))
                left.append(widget);
        }
        // Deleting one window may take another with it. The guarded pointer to that one then turns
        // null, and deleting null does nothing.
        qDeleteAll(left);
        fixture.endCase();
    }

    // The first to join a room creates it and becomes its owner. Such a room stays closed to
    // others until its owner submits a configuration, which the accept-defaults option from init()
    // has the window do without asking.
    void newRoomIsUnlockedWithDefaults()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("gme")));
        QVERIFY(me);
        const QString room = newRoom();
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        QVERIFY(hasLine(dlg, ChatViewEntry::System, QStringLiteral("New room created")));
        GCUserModel *model = dlg->occupantModel();
        // The model has two levels: rows 0, 1 and 2 at the top are the role groups, and the
        // occupants are their children. The count is awaited first because the group text includes
        // it; a group without occupants shows its bare name, as the next two checks expect.
        QTRY_COMPARE(model->rowCount(model->index(0, 0)), 1);
        QCOMPARE(GCUserViewDelegate::groupText(model->index(0, 0)), QStringLiteral("Moderators  (1)"));
        QCOMPARE(GCUserViewDelegate::groupText(model->index(1, 0)), QStringLiteral("Participants"));
        QCOMPARE(GCUserViewDelegate::groupText(model->index(2, 0)), QStringLiteral("Visitors"));
        QVERIFY(model->selfEntry());

        // A locked room would turn the peer away.
        Occupant bob = occupant(QStringLiteral("gbob"));
        QVERIFY(bob.peer->isRunning());
        // Called on the peer directly and not through call(), because the answer itself matters: a
        // refused join would bring a presence of another type than "available".
        const auto joined = bob.peer->call(QStringLiteral("join"), { { "room", room }, { "nick", "bob" } }, 15000);
        QVERIFY(joined);
        QCOMPARE(joined->toObject().value("type").toString(), QStringLiteral("available"));
        // Bob is counted under row 1, the participants, while the room's creator stays alone under
        // the moderators.
        QTRY_COMPARE(model->rowCount(model->index(1, 0)), 1);
        delete dlg;
    }

    // Follows one room through join, nick change, kick, refused nick and ban. Each step starts
    // from the state the previous one left, so the steps can't be reordered: bob must have been
    // kicked as bobby before he can come back as Bob.
    void occupantsComeGoAndAreRemoved()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("gme")));
        QVERIFY(me);
        Occupant alice = occupant(QStringLiteral("galice"));
        Occupant bob = occupant(QStringLiteral("gbob"));
        const QString room = newRoom();
        QVERIFY(RoomTest::createRoom(alice, room, true));
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        GCUserModel *model = dlg->occupantModel();

        QVERIFY(call(bob, "join", { { "room", room }, { "nick", "bob" } }));
        // The line shows bob's real address next to his nick, with "peer" as the resource, so this
        // room has to reveal addresses to our account. The kick line further down depends on the
        // same.
        QVERIFY(hasLine(dlg, ChatViewEntry::MucJoin,
            QStringLiteral("bob (%1/peer) has joined the room as a participant").arg(bob.jid)));
        // Compared without waiting, so the occupant must already be in the model when the join
        // line appears. The order ignores case: by character code "Kiv" would come before "bob".
        QCOMPARE(model->nicks(), (QStringList { "Alice", "bob", "Kiv" }));
        QVERIFY(model->findEntryIndex(QStringLiteral("Alice")).parent() == model->index(0, 0));

        QVERIFY(call(bob, "nick", { { "room", room }, { "nick", "bobby" } }));
        QVERIFY(hasLine(dlg, ChatViewEntry::NickChange, QStringLiteral("bob is now known as bobby")));
        QTRY_COMPARE(model->nicks(), (QStringList { "Alice", "bobby", "Kiv" }));

        QVERIFY(call(alice, "kick", { { "room", room }, { "nick", "bobby" }, { "reason", "too noisy" } }));
        QVERIFY(hasLine(dlg, ChatViewEntry::System,
            QStringLiteral("bobby (%1/peer) has been kicked by Alice (too noisy)").arg(bob.jid)));
        QTRY_COMPARE(model->nicks(), (QStringList { "Alice", "Kiv" }));

        // A nick in use: the room refuses, the own nick stays.
        QVERIFY(call(bob, "join", { { "room", room }, { "nick", "Bob" } }));
        // Bob has to be in the room before our command goes out. Otherwise the nick would still be
        // free and the room would grant it.
        QTRY_COMPARE(model->nicks().size(), 3);
        ChatEdit *edit = dlg->chatEdit();
        edit->setPlainText(QStringLiteral("/nick Bob"));
        dlg->mle_returnPressed();
        // The window takes the wanted nick as its own as soon as the command is given, before the
        // room has answered. The refusal then has to put it back, here from Bob to Kiv, in the
        // window and in the model's own entry alike.
        QCOMPARE(dlg->ownNick(), QStringLiteral("Bob"));
        QVERIFY(hasLine(dlg, ChatViewEntry::System, QStringLiteral("Please choose a different nickname")));
        QCOMPARE(dlg->ownNick(), QStringLiteral("Kiv"));
        QCOMPARE(model->selfEntry()->nick, QStringLiteral("Kiv"));

        // Banned by the owner: a box, a line, and the room is left.
        QList<QPointer<QWidget>> boxes;
        // Boxes the window makes go to this list. The factory has to be in place before the ban,
        // since that is what brings up the box, and the slot deletes the box it received.
        dlg->setBoxFactory([&boxes](QWidget *box) { boxes.append(box); });
        QVERIFY(call(alice, "ban", { { "room", room }, { "jid", me->jid().bare() } }));
        QVERIFY(hasLine(dlg, ChatViewEntry::System, QStringLiteral("You have been banned from the room")));
        QTRY_COMPARE(dlg->joinState(), GCMainDlg::ForcedLeave);
        QCOMPARE(boxes.size(), 1);
        auto *box = qobject_cast<QMessageBox *>(boxes.first().data());
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Banned"));
        QVERIFY(box->text().startsWith(QStringLiteral("You have been banned from the room")));
        QVERIFY(box->text().contains(QStringLiteral(".")));
        // Forced out, the room must also be gone from the account's list of joined rooms, not just
        // marked in the window.
        QVERIFY(!me->joinedRooms().contains(room));
        delete box;
        delete dlg;
    }

    void nickChangeMovesTheSelfEntry()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("gme")));
        QVERIFY(me);
        Occupant alice = occupant(QStringLiteral("galice"));
        const QString room = newRoom();
        QVERIFY(RoomTest::createRoom(alice, room, false));
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        // The command is in capitals on purpose: command words are recognised whatever their case,
        // while the nick after it keeps its own.
        dlg->chatEdit()->setPlainText(QStringLiteral("/NICK Kivora"));
        dlg->mle_returnPressed();
        QVERIFY(hasLine(dlg, ChatViewEntry::NickChange, QStringLiteral("Kiv is now known as Kivora")));
        GCUserModel *model = dlg->occupantModel();
        QTRY_VERIFY(model->findEntry(QStringLiteral("Kivora")));
        // Rights are read from the entry of the nick in use, not from the one that left.
        QCOMPARE(model->selfEntry()->nick, QStringLiteral("Kivora"));
        // Compares pointers, so the own entry has to be the very object found under the new nick
        // and not a second one with equal contents.
        QCOMPARE(model->selfEntry(), model->findEntry(QStringLiteral("Kivora")));
        delete dlg;
    }

    void destroyedRoomIsLeft()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("gme")));
        QVERIFY(me);
        Occupant alice = occupant(QStringLiteral("galice"));
        const QString room = newRoom();
        QVERIFY(RoomTest::createRoom(alice, room, false));
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        QList<QPointer<QWidget>> boxes;
        // Set before the room is destroyed, because the box is made when that news arrives.
        dlg->setBoxFactory([&boxes](QWidget *box) { boxes.append(box); });
        QVERIFY(call(alice, "destroy", { { "room", room }, { "reason", "&lt;b&gt;done&lt;/b&gt;" } }));
        QVERIFY(
            hasLine(dlg, ChatViewEntry::System, QStringLiteral("This room has been destroyed. Reason: <b>done</b>")));
        QTRY_COMPARE(dlg->joinState(), GCMainDlg::ForcedLeave);
        QVERIFY(!boxes.isEmpty());
        auto *box = qobject_cast<QMessageBox *>(boxes.first().data());
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Room Destroyed"));
        // By default QMessageBox guesses whether its text is rich. With the format fixed to plain
        // text, tags in a reason written by someone else are shown as characters and not rendered.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QVERIFY(!dlg->chatEdit()->isEnabled() || !dlg->findChild<QWidget *>(QStringLiteral("mle"))->isEnabled());
        delete box;
        delete dlg;
    }

    // One long run in a single room: history, sending, highlighting, correction, topic and /clear.
    // Many checks look at the last entry of the record, so each message must be seen to arrive
    // before the next is sent.
    void messagesSubjectsCorrectionsAndHistory()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("gme")));
        QVERIFY(me);
        Occupant alice = occupant(QStringLiteral("galice"));
        Occupant bob = occupant(QStringLiteral("gbob"));
        const QString room = newRoom();
        QVERIFY(RoomTest::createRoom(alice, room, false));
        QVERIFY(call(bob, "join", { { "room", room }, { "nick", "bob" } }));
        // These are sent before our window joins, so they can reach it only as room history.
        for (int i = 1; i <= 3; ++i)
            QVERIFY(call(alice, "say", { { "room", room }, { "body", QStringLiteral("old %1").arg(i) } }));
        // The room has them all once it has echoed the last one to its sender.
        bool lastStored = false;
        while (!lastStored) {
            const auto echo = alice.peer->waitForEvent(QStringLiteral("groupchat"), 10000);
            QVERIFY(echo);
            lastStored = echo->value("body").toString() == QLatin1String("old 3");
        }

        // The limit is part of the join presence, so both the option and the listener for sent XML
        // must be in place before joinRoom(). With three stored messages and a limit of 2, "old 1"
        // is left out and "old 2" and "old 3" arrive.
        setOption("options.muc.context.maxstanzas", 2);
        outgoing.clear();
        connect(me->client(), &XMPP::Client::xmlOutgoing, this, [this](const QString &xml) { outgoing.append(xml); });
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        QVERIFY(outgoing.join(QString()).contains(QStringLiteral("maxstanzas=\"2\"")));
        // A reference and not a copy, so later reads see entries added meanwhile. It is used only
        // while the window is alive.
        ChatViewRecord &record = recordOf(dlg->chatView());
        QTRY_COMPARE(record.texts(ChatViewEntry::Message).size(), 2);
        QCOMPARE(record.texts(ChatViewEntry::Message), (QStringList { "old 2", "old 3" }));
        for (const ChatViewEntry &entry : record.entries) {
            if (entry.type == ChatViewEntry::Message)
                QVERIFY(entry.flags.testFlag(ChatViewEntry::Spooled));
        }

        // What we write reaches every occupant as a room message.
        dlg->chatEdit()->setPlainText(QStringLiteral("hi"));
        // If Return did not send, the text is still in the edit and the window's slot is called
        // directly. The check for an empty edit keeps "hi" from being sent twice.
        QTest::keyClick(dlg->chatEdit(), Qt::Key_Return);
        if (!dlg->chatEdit()->toPlainText().isEmpty())
            dlg->mle_returnPressed();
        // Each peer still has earlier room messages in its queue, so the loop reads past them
        // until it meets "hi" from our nick.
        for (Occupant *o : { &alice, &bob }) {
            bool seen = false;
            while (!seen) {
                const auto event = o->peer->waitForEvent(QStringLiteral("groupchat"), 10000);
                QVERIFY(event);
                seen = event->value("body").toString() == QLatin1String("hi")
                    && event->value("from").toString().endsWith(QLatin1String("/Kiv"));
            }
        }
        QTRY_VERIFY(record.texts(ChatViewEntry::Message).contains(QStringLiteral("hi")));
        QVERIFY(record.entries.last().flags.testFlag(ChatViewEntry::Local));
        // The user's own words name the user's nick and a highlight word, and alert nobody.
        setOption("options.ui.muc.highlight-words", QStringList { QStringLiteral("plans") });
        dlg->chatEdit()->setPlainText(QStringLiteral("Kiv has plans"));
        dlg->mle_returnPressed();
        QTRY_VERIFY(record.texts(ChatViewEntry::Message).contains(QStringLiteral("Kiv has plans")));
        QVERIFY(record.entries.last().flags.testFlag(ChatViewEntry::Local));
        QVERIFY(!record.entries.last().flags.testFlag(ChatViewEntry::Alert));
        QVERIFY(!dlg->lastMessageHighlighted());
        setOption("options.ui.muc.highlight-words", QStringList());

        QVERIFY(call(bob, "say", { { "room", room }, { "body", "Kiv: look" }, { "id", "m1" } }));
        // Looks for a whole list element, not a part of one. That is why the later wait for "Kiv:
        // looked" is not met by this message, nor this one by a longer text.
        QTRY_VERIFY(record.texts(ChatViewEntry::Message).contains(QStringLiteral("Kiv: look")));
        QVERIFY(record.entries.last().flags.testFlag(ChatViewEntry::Alert));
        QVERIFY(dlg->lastMessageHighlighted());
        QVERIFY(call(bob, "say", { { "room", room }, { "body", "nothing for you" } }));
        QTRY_VERIFY(record.texts(ChatViewEntry::Message).contains(QStringLiteral("nothing for you")));
        // The counterpart to the message before it: without the nick there is no alert, so the
        // flag follows the text and is not set on everything bob says.
        QVERIFY(!record.entries.last().flags.testFlag(ChatViewEntry::Alert));

        QVERIFY(call(bob, "say", { { "room", room }, { "body", "Kiv: looked" }, { "replace", "m1" } }));
        QTRY_VERIFY(record.texts(ChatViewEntry::Message).contains(QStringLiteral("Kiv: looked")));
        // The correction is recorded as an entry of its own that names the id it replaces, "m1"
        // from bob's first message; the earlier entry stays in the record.
        QCOMPARE(record.entries.last().replaceId, QStringLiteral("m1"));

        QVERIFY(call(alice, "subject", { { "room", room }, { "subject", "Plans &lt;b&gt;\n\nand  more" } }));
        QVERIFY(hasLine(dlg, ChatViewEntry::Subject, QStringLiteral("Alice has set the topic to")));
        auto *topic = dlg->findChild<QLineEdit *>(QStringLiteral("le_topic"));
        // The one-line topic field gets a condensed form: the blank line becomes " || " and the
        // double space a single one, so "Plans <b>\n\nand  more" reads "Plans <b> || and more".
        // The window's topic() keeps the line breaks and spaces.
        QTRY_COMPARE(topic->text(), QStringLiteral("Plans <b> || and more"));
        QCOMPARE(dlg->topic(), QStringLiteral("Plans <b>\n\nand  more"));

        dlg->chatEdit()->setPlainText(QStringLiteral("/clear"));
        dlg->mle_returnPressed();
        QCOMPARE(record.clears, 1);
        QVERIFY(dlg->chatEdit()->toPlainText().isEmpty());
        delete dlg;
    }

    // Alice created the room and moderates it, yet her retraction of bob's message must have no
    // effect; the same stanza from bob must have one.
    void retractionsOnlyBySender()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("gme")));
        QVERIFY(me);
        Occupant alice = occupant(QStringLiteral("galice"));
        Occupant bob = occupant(QStringLiteral("gbob"));
        const QString room = newRoom();
        QVERIFY(RoomTest::createRoom(alice, room, false));
        QVERIFY(call(bob, "join", { { "room", room }, { "nick", "bob" } }));
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        ChatViewRecord &record = recordOf(dlg->chatView());
        QVERIFY(call(bob, "say", { { "room", room }, { "body", "mine" }, { "id", "b1" } }));
        QTRY_VERIFY(record.texts(ChatViewEntry::Message).contains(QStringLiteral("mine")));
        // Sends the same raw stanza for whichever occupant is given, so the sender is the only
        // difference between the two attempts.
        auto retract = [&](Occupant &o) {
            return call(o, "send_raw",
                { { "xml",
                    QStringLiteral("<message to='%1' type='groupchat'><retract xmlns='urn:xmpp:message-retract:1' "
                                   "id='b1'/><body>x</body></message>")
                        .arg(room) } });
        };
        QVERIFY(retract(alice));
        // Marks the point at which to count. The room passes on alice's stanzas in order, so once
        // this message is shown her retraction has been handled; without it, a count of zero could
        // just mean that the retraction had not arrived.
        QVERIFY(call(alice, "say", { { "room", room }, { "body", "after alice" } }));
        QTRY_VERIFY(record.texts(ChatViewEntry::Message).contains(QStringLiteral("after alice")));
        auto retractions = [&] {
            int count = 0;
            for (const ChatViewEntry &entry : record.entries)
                count += entry.type == ChatViewEntry::MessageRetraction ? 1 : 0;
            return count;
        };
        QCOMPARE(retractions(), 0);
        QVERIFY(retract(bob));
        QTRY_COMPARE(retractions(), 1);
        delete dlg;
    }

    // An occupant who reuses another's message id, or the nick of one who left, takes back
    // only what it sent itself; the room's own stanza ids name a message for certain.
    void aReusedIdOrNickTakesBackNoOneElsesMessage()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("gme")));
        QVERIFY(me);
        Occupant alice = occupant(QStringLiteral("galice"));
        Occupant bob = occupant(QStringLiteral("gbob"));
        Occupant mallory = occupant(QStringLiteral("gmallory"));
        const QString room = newRoom();
        QVERIFY(RoomTest::createRoom(alice, room, true));
        QVERIFY(call(bob, "join", { { "room", room }, { "nick", "bob" } }));
        QVERIFY(call(mallory, "join", { { "room", room }, { "nick", "mallory" } }));
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        QTRY_VERIFY(dlg->occupantModel()->findEntry(QStringLiteral("mallory")));
        ChatViewRecord &record = recordOf(dlg->chatView());

        // What the room gave one of the sender's messages as its own id.
        auto stanzaIdOf = [](Occupant &o, const QString &body) {
            // Reads the sender's own copy as the room sent it back, which is where the room's id
            // is found. Events read here are used up, so ids must be asked for in the order of the
            // messages. Silence for 10 seconds gives an empty string.
            while (const auto event = o.peer->waitForEvent(QStringLiteral("groupchat"), 10000)) {
                if (event->value("body").toString() == body)
                    return event->value("stanzaId").toString();
            }
            return QString();
        };
        auto say = [&](Occupant &o, const QString &body, const QString &id) {
            // Returns only once the window shows the body, so callers can look up ids at once and
            // can use a message as a marker behind an earlier stanza.
            return call(o, "say", { { "room", room }, { "body", body }, { "id", id } })
                && KivoraTest::waitUntil([&] { return record.texts(ChatViewEntry::Message).contains(body); }, 10000);
        };
        auto shownId = [&](const QString &body) {
            // Gives the id under which the window recorded the message, which need not be the one
            // its sender chose. The first entry with this exact body wins, so bodies must differ
            // within the slot.
            for (const ChatViewEntry &entry : record.entries) {
                if (entry.type == ChatViewEntry::Message && entry.formattedText() == body)
                    return entry.messageId;
            }
            return QString();
        };
        auto retract = [&](Occupant &o, const QString &id) {
            // Does not wait for an effect, because some of these retractions must have none. The
            // caller waits for a target or sends a marker message.
            return call(o, "send_raw",
                { { "xml",
                    QStringLiteral("<message to='%1' type='groupchat'><retract xmlns='urn:xmpp:message-retract:1' "
                                   "id='%2'/></message>")
                        .arg(room, id) } });
        };
        auto targets = [&] {
            QStringList ids;
            // Lists what was taken back in order of arrival, so comparing the whole list also
            // catches an extra or repeated retraction.
            for (const ChatViewEntry &entry : record.entries) {
                if (entry.type == ChatViewEntry::MessageRetraction)
                    ids.append(entry.retractionTarget);
            }
            return ids;
        };

        QVERIFY(say(bob, QStringLiteral("mine"), QStringLiteral("b1")));
        const QString bobsStanzaId = stanzaIdOf(bob, QStringLiteral("mine"));
        QVERIFY(!bobsStanzaId.isEmpty());
        QVERIFY(say(bob, QStringLiteral("second"), QStringLiteral("b2")));
        QCOMPARE(shownId(QStringLiteral("mine")), QStringLiteral("b1"));
        QVERIFY(say(mallory, QStringLiteral("copy"), QStringLiteral("b1")));
        const QString copyId = shownId(QStringLiteral("copy"));
        QVERIFY(!copyId.isEmpty());
        // "b1" already names bob's message in this window, so Mallory's message with the same id
        // is recorded under another. If both kept it, a retraction of "b1" could not tell them
        // apart.
        QVERIFY(copyId != QLatin1String("b1"));

        // Mallory's retraction of the id both used takes back Mallory's message only.
        QVERIFY(retract(mallory, QStringLiteral("b1")));
        // The id is looked up together with its sender: from Mallory "b1" leads to "copy",
        // although the window knows that message by copyId.
        QTRY_COMPARE(targets(), QStringList { copyId });
        // Bob's message by the room's id is Bob's to take back, not Mallory's.
        QVERIFY(retract(mallory, bobsStanzaId));
        // A marker: when it is shown, the retraction before it has been dealt with and the
        // unchanged list means something.
        QVERIFY(say(mallory, QStringLiteral("after the stanza id"), QStringLiteral("m1")));
        QCOMPARE(targets(), QStringList { copyId });

        // Bob leaves; Mallory, now called bob, is still not Bob.
        QVERIFY(call(bob, "leave", { { "room", room }, { "nick", "bob" } }));
        // The nick must be free before Mallory asks for it, or the room would refuse the change.
        QTRY_VERIFY(!dlg->occupantModel()->findEntry(QStringLiteral("bob")));
        QVERIFY(call(mallory, "nick", { { "room", room }, { "nick", "bob" } }));
        QTRY_VERIFY(dlg->occupantModel()->findEntry(QStringLiteral("bob")));
        // Mallory now has the same address in the room as bob had when he sent "b2". A check on
        // that address alone would let this through.
        QVERIFY(retract(mallory, QStringLiteral("b2")));
        QVERIFY(say(mallory, QStringLiteral("after the nick"), QStringLiteral("m2")));
        QCOMPARE(targets(), QStringList { copyId });

        // Bob, back under another nick, takes back his message by the room's id.
        QVERIFY(call(bob, "join", { { "room", room }, { "nick", "bobby" } }));
        QTRY_VERIFY(dlg->occupantModel()->findEntry(QStringLiteral("bobby")));
        QVERIFY(retract(bob, bobsStanzaId));
        // Bob's address in the room has changed to bobby, so he must be known by something other
        // than that address. The room's id is translated to the one the window uses, hence "b1" in
        // the list.
        QTRY_COMPARE(targets(), (QStringList { copyId, QStringLiteral("b1") }));
        // His own id works too after the return, not only the one the room gave.
        QVERIFY(retract(bob, QStringLiteral("b2")));
        QTRY_COMPARE(targets(), (QStringList { copyId, QStringLiteral("b1"), QStringLiteral("b2") }));
        delete dlg;
    }

    void reconnectsClosesAndOpensPrivateChats()
    {
        const QString user = fixture.freshUser(QStringLiteral("gme"));
        KivoraTest::FaultyRelay relay;
        QVERIFY(relay.listen(fixture.server()->host(), fixture.server()->c2sPort()));
        UserAccount settings = fixture.record(user);
        // The client connects to the relay's port, so its connection can be cut from here while
        // the server and alice's session carry on.
        settings.port = relay.port();
        // Without a session to resume, a cut connection is a new login.
        settings.enableSm = false;
        settings.reconnect = true;
        KivAccount *me = fixture.loggedIn(settings);
        QVERIFY(me);
        // Must be set before the cut. The wait between attempts would otherwise count against the
        // time limit of the line checks below.
        me->reconnectSchedule()->setClock(&clock);
        Occupant alice = occupant(QStringLiteral("galice"));
        const QString room = newRoom();
        QVERIFY(RoomTest::createRoom(alice, room, false));
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        QVERIFY(waitForPresence(
            alice, [](const QJsonObject &p) { return p.value("from").toString().endsWith(QLatin1String("/Kiv")); }));

        relay.cut();
        QVERIFY(hasLine(dlg, ChatViewEntry::System, QStringLiteral("Disconnected.")));
        QVERIFY(hasLine(dlg, ChatViewEntry::System, QStringLiteral("Reconnecting...")));
        QVERIFY(hasLine(dlg, ChatViewEntry::System, QStringLiteral("Connected.")));
        QCOMPARE(dlg->joinState(), GCMainDlg::Joined);
        // The occupant list has to be filled again after the rejoin, not just the state set back
        // to joined.
        QTRY_VERIFY(dlg->occupantModel()->findEntry(QStringLiteral("Alice")));

        // A private message from an occupant opens a chat with that occupant.
        QVERIFY(call(alice, "private", { { "to", QString(room + QStringLiteral("/Kiv")) }, { "body", "psst" } }));
        // Someone met in a room is addressed as room/nick, so the chat belongs to that address and
        // not to alice's own account.
        const XMPP::Jid occupantJid = XMPP::Jid(room).withResource(QStringLiteral("Alice"));
        QTRY_VERIFY_WITH_TIMEOUT(!me->eventQueue()->isEmpty(), 10000);
        // The user opens the queued chat, as the event's entry does.
        QCOMPARE(me->eventQueue()->peekNext()->jid(), occupantJid);
        // Peeking leaves the event in the queue, so the window is opened while the message is
        // still waiting.
        me->openChat(me->eventQueue()->peekNext()->jid(), KivAccount::ActivateByUser);
        QPointer<KivChatDlg> chat = KivoraTest::windowOf<KivChatDlg>(me, occupantJid, true);
        QVERIFY(chat);

        // Set before the window is closed, as the text travels as the status of the presence that
        // leaves the room.
        setOption("options.muc.leave-status-message", QStringLiteral("Kivora says bye"));
        outgoing.clear();
        connect(me->client(), &XMPP::Client::xmlOutgoing, this, [this](const QString &xml) { outgoing.append(xml); });
        dlg->close();
        // Closing is enough: the window destroys itself, which the guarded pointer shows by
        // turning null.
        QTRY_VERIFY(!dlg);
        // The cut may already have given alice an unavailable presence from Kiv. The status text
        // singles out the one sent by closing the window.
        QVERIFY(waitForPresence(alice, [](const QJsonObject &p) {
            return p.value("from").toString().endsWith(QLatin1String("/Kiv"))
                && p.value("type").toString() == QLatin1String("unavailable")
                && p.value("status").toString() == QLatin1String("Kivora says bye");
        }));
        QTRY_VERIFY(!dlg);
        delete chat;
    }

    // The connection drops and the server ends the session meanwhile (a second login on the
    // same resource replaced it): the stream binds a new session at once, and the room is
    // joined again as after a reconnection.
    void refusedResumptionRejoinsTheRoom()
    {
        const QString user = fixture.freshUser(QStringLiteral("gmr"));
        KivoraTest::FaultyRelay relay;
        QVERIFY(relay.listen(fixture.server()->host(), fixture.server()->c2sPort()));
        UserAccount settings = fixture.record(user);
        settings.port = relay.port();
        // With stream management on, the client tries to resume its session after the cut, which
        // is the attempt this slot needs to see refused.
        settings.enableSm = true;
        KivAccount *me = fixture.loggedIn(settings);
        QVERIFY(me);
        me->reconnectSchedule()->setClock(&clock);
        Occupant alice = occupant(QStringLiteral("gralice"));
        const QString room = newRoom();
        QVERIFY(RoomTest::createRoom(alice, room, false));
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        QVERIFY(waitForPresence(
            alice, [](const QJsonObject &p) { return p.value("from").toString().endsWith(QLatin1String("/Kiv")); }));

        // The order here is what makes the case: freeze the relay, log in a second time, see the
        // old session end, stop the second client, then cut. If the cut came before the old
        // session was gone, there would still be something to resume.
        relay.freeze();
        KivoraTest::ScriptedPeer replacement(*fixture.server());
        // Uses the full address with the resource; another resource would simply add a second
        // session and leave the first alone.
        QVERIFY(replacement.start(me->client()->jid().full(), settings.password));
        // The replaced session has left the room.
        QVERIFY(waitForPresence(alice, [](const QJsonObject &p) {
            return p.value("from").toString().endsWith(QLatin1String("/Kiv"))
                && p.value("type").toString() == QLatin1String("unavailable");
        }));
        // Stopped before the cut, so that it no longer holds the address when our client returns.
        replacement.stop();
        relay.cut();
        QVERIFY(hasLine(dlg, ChatViewEntry::System, QStringLiteral("Disconnected.")));
        QVERIFY(hasLine(dlg, ChatViewEntry::System, QStringLiteral("Reconnecting...")));
        QVERIFY(hasLine(dlg, ChatViewEntry::System, QStringLiteral("Connected.")));
        QCOMPARE(dlg->joinState(), GCMainDlg::Joined);
        // The unavailable presence was read above, so this one shows that Kiv came into the room
        // again on the new session.
        QVERIFY(waitForPresence(alice, [](const QJsonObject &p) {
            return p.value("from").toString().endsWith(QLatin1String("/Kiv"))
                && p.value("type").toString() != QLatin1String("unavailable");
        }));
        // On the connection that came back: no new login.
        QCOMPARE(relay.connectionCount(), 2);
        delete dlg;
    }

    // The menu of the joined-rooms group hides, shows and leaves every room of the account,
    // whether or not its entry is in the group.
    void theRoomsGroupActsOnEveryRoom()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("gall")));
        QVERIFY(me);
        const QString first = newRoom();
        const QString second = newRoom();
        QPointer<GCMainDlg> one = joinRoom(me, first, QStringLiteral("Kiv"));
        QPointer<GCMainDlg> two = joinRoom(me, second, QStringLiteral("Kiv"));
        QVERIFY(one && two);
        // The group is put together by hand with an entry for the first room only. Actions that
        // also reach the second window therefore cannot be working from the group's children.
        ContactListItem group(nullptr, ContactListItem::GroupType, ContactListItem::Conferences);
        auto *entry = new ContactListItem(nullptr, ContactListItem::ContactType);
        entry->setContact(me->findContact(XMPP::Jid(first)));
        group.appendChild(entry);
        ContactListGroupMenu menu(&group, nullptr);
        // The menu is never popped up here, so the signal that would come before showing it is
        // sent by hand, and its entries are read afterwards.
        emit menu.aboutToShow();
        QStringList texts;
        for (QAction *action : menu.actions())
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(texts,
            QStringList({ QStringLiteral("Hide All"), QStringLiteral("Show All"), QStringLiteral("Leave All"),
                QStringLiteral("-"), QStringLiteral("Send Status to Group") }));

        // The lookup result is used without a null check because the list compared just above has
        // shown that the entry exists.
        entryNamed(&menu, QStringLiteral("Hide All"))->trigger();
        QVERIFY(one->isHidden() && two->isHidden());
        entryNamed(&menu, QStringLiteral("Show All"))->trigger();
        QVERIFY(one->isVisible() && two->isVisible());
        entryNamed(&menu, QStringLiteral("Leave All"))->trigger();
        // Leaving destroys the windows as well, and both guarded pointers turn null. The account's
        // list of rooms is awaited separately.
        QTRY_VERIFY(!one && !two);
        QTRY_VERIFY(me->joinedRooms().isEmpty());
        // The left rooms' occupants went with them.
        QTRY_VERIFY(!me->rooms()->isOccupant(XMPP::Jid(first).withResource(QStringLiteral("Kiv"))));
        QVERIFY(!me->rooms()->isOccupant(XMPP::Jid(second).withResource(QStringLiteral("Kiv"))));
    }

    // "Add To Bookmarks" on the room's entry bookmarks it under its name with the own nick;
    // the window's action then edits that bookmark in place, on the server.
    void bookmarkActionAddsThenEditsTheRoomsBookmark()
    {
        const QString user = fixture.freshUser(QStringLiteral("gbm"));
        KivAccount *me = fixture.loggedIn(user);
        QVERIFY(me);
        ScriptedPeer other(*fixture.server());
        const auto account = fixture.server()->account(user);
        // A second session of the same account under the resource "other". It reads private
        // storage itself, so the checks see what the server holds and not what our client
        // remembers.
        QVERIFY(other.start(account.jid() + QStringLiteral("/other"), account.password, storageReader));
        const auto stored = [&other]() {
            // Asks the server anew on every call; a call without a result is turned into an empty
            // array.
            return other.call(QStringLiteral("stored"), {}, 15000).value_or(QJsonValue()).toArray();
        };
        BookmarkManager *bookmarks = me->bookmarkManager();
        // The menu entry is expected to be enabled below, so the bookmarks must be ready before
        // the menu is built.
        QTRY_VERIFY_WITH_TIMEOUT(bookmarks->isAvailable(), 10000);
        const QString room = newRoom();
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        QAction *action
            = entryNamed(dlg->findChild<QLineEdit *>(QStringLiteral("le_topic")), QStringLiteral("Add to bookmarks"));
        QVERIFY(action);
        QVERIFY(action->isVisible());

        KivContact *roomEntry = me->findContact(XMPP::Jid(room));
        QVERIFY(roomEntry);
        KivContactMenu menu(roomEntry, nullptr);
        emit menu.aboutToShow();
        QAction *add = entryNamed(&menu, QStringLiteral("Add To Bookmarks"));
        QVERIFY(add);
        QVERIFY(add->isEnabled());
        // Created before the trigger so that no save is missed. Each wait() needs a further
        // signal, so one spy serves the add, the edit and the removal.
        QSignalSpy saved(bookmarks, &BookmarkManager::bookmarksSaved);
        add->trigger();
        QVERIFY(saved.wait(10000));
        QJsonArray onServer = stored();
        QCOMPARE(onServer.size(), 1);
        QCOMPARE(onServer.at(0)["jid"].toString(), room);
        // The default name is the part of the room's address before the @, so room7@... would be
        // bookmarked as "room7".
        QCOMPARE(onServer.at(0)["name"].toString(), XMPP::Jid(room).node());
        QCOMPARE(onServer.at(0)["nick"].toString(), QStringLiteral("Kiv"));
        // Without automatic joining the attribute is left out altogether, not written as "false".
        QVERIFY(!onServer.at(0).toObject().contains("autojoin"));
        QCOMPARE(action->text(), QStringLiteral("Edit Bookmark"));

        // The second time the action opens the editor under the topic.
        action->trigger();
        QMenu *editor = nullptr;
        // Looked up again on every round, because the editor need not exist yet when the action
        // returns. The assignment inside the condition keeps the pointer for the steps below.
        QTRY_VERIFY((editor = dlg->findChild<QMenu *>(QStringLiteral("bookmarkEditor"))) && editor->isVisible());
        // Leaves a picture of the editor in the directory named by the environment variable, or in
        // the current one. A file that can't be written fails the slot.
        QVERIFY(editor->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/gcbookmarkeditor.png")));
        auto *name = editor->findChild<QLineEdit *>(QStringLiteral("bookmarkName"));
        name->clear();
        // Typed key by key into the emptied field. The angle brackets have to survive the way to
        // the server and back, and be shown as text in the names checked below.
        QTest::keyClicks(name, QStringLiteral("Kivora <Room>"));
        auto *mode = editor->findChild<QComboBox *>(QStringLiteral("bookmarkAutoJoin"));
        // The enum value serves as the row number, so the box must list its choices in the order
        // of the enum.
        mode->setCurrentIndex(ConferenceBookmark::Always);
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("bookmarkSave")), Qt::LeftButton);
        QVERIFY(saved.wait(10000));
        onServer = stored();
        // Still one bookmark: the edit changed the stored one and did not add a second for the
        // same room.
        QCOMPARE(onServer.size(), 1);
        QCOMPARE(onServer.at(0)["name"].toString(), QStringLiteral("Kivora <Room>"));
        QCOMPARE(onServer.at(0)["autojoin"].toString(), QStringLiteral("true"));
        QCOMPARE(dlg->getDisplayName(), QStringLiteral("Kivora <Room>"));
        QTRY_COMPARE(me->findContact(XMPP::Jid(room))->name(), QStringLiteral("Kivora <Room>"));
        // The room stays out of the roster.
        QVERIFY(me->client()->roster().find(XMPP::Jid(room), false) == me->client()->roster().end());

        action->trigger();
        // Found afresh instead of relying on the pointer from the first opening.
        QTRY_VERIFY((editor = dlg->findChild<QMenu *>(QStringLiteral("bookmarkEditor"))) && editor->isVisible());
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("bookmarkDelete")), Qt::LeftButton);
        QVERIFY(saved.wait(10000));
        QVERIFY(stored().isEmpty());
        QCOMPARE(action->text(), QStringLiteral("Add to bookmarks"));
        // With the bookmark gone its name goes too, and the window falls back to the first part of
        // the room's address.
        QCOMPARE(dlg->getDisplayName(), XMPP::Jid(room).node());
        delete dlg;
    }
};

// Adds the class to the test registry. The moc include has to stay below the class, because
// Q_OBJECT is used in a source file and the generated code needs the full definition.
KIVORA_TEST(GCMainDlgServerTest)

#include "tst_gcmaindlg_server.moc"
