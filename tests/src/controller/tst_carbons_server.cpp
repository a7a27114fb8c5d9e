#include "testregistry.h"

#include "carbonsmanager.h"
#include "chatedit.h"
#include "client.h"
#include "conversations.h"
#include "edb.h"
#include "eventqueue.h"
#include "fancypopup.h"
#include "historyevent.h"
#include "historystore.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "kivpopup.h"
#include "programstart.h"
#include "prosodyserver.h"
#include "recordingchatview.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "tabbablewidget.h"
#include "testwait.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtGui/QTextDocumentFragment>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <memory>

namespace KivoraCarbonsTest {

// A row of the history: its text and whether the user sent it.
struct HistoryRow {
    QString body;
    bool local = false;
    bool operator==(const HistoryRow &other) const { return body == other.body && local == other.local; }
};

char *toString(const HistoryRow &row)
{
    return QTest::toString(QStringLiteral("%1 (%2)").arg(row.body, row.local ? "sent" : "received"));
}

// The message entries of a chat window's view with that text.
QList<ChatViewEntry> entriesWith(const ChatViewRecord &record, const QString &text)
{
    QList<ChatViewEntry> found;
    for (const ChatViewEntry &entry : record.entries) {
        if (entry.type == ChatViewEntry::Message && entry.formattedText() == text)
            found.append(entry);
    }
    return found;
}

// The entries of a conversation's timeline with that text.
QList<ConversationMessage> entriesOf(const Conversation &conversation, const QString &text)
{
    QList<ConversationMessage> found;
    for (const ConversationMessage &entry : conversation.timeline()) {
        if (entry.message.displayMessage().body() == text)
            found.append(entry);
    }
    return found;
}

// The passive popups on screen whose text, as the user reads it, holds the words.
int popupsSaying(const QString &words)
{
    int found = 0;
    for (KivPopup *popup : KivPopup::shownPopups()) {
        for (QLabel *label : popup->window()->findChildren<QLabel *>()) {
            const QString text = label->textFormat() == Qt::PlainText
                ? label->text()
                : QTextDocumentFragment::fromHtml(label->text()).toPlainText();
            if (text.contains(words)) {
                ++found;
                break;
            }
        }
    }
    return found;
}

void setOption(const char *key, const QVariant &value)
{
    KivOptions::instance()->setOption(QLatin1String(key), value);
}

// A client that joins a room and waits until it is in.
const char roomJoiner[]
    = "@peer.command(\"join\")\n"
      "async def join(args):\n"
      "    done = asyncio.get_event_loop().create_future()\n"
      "    def presence(pres):\n"
      "        x = pres.xml.find(\"{http://jabber.org/protocol/muc#user}x\")\n"
      "        codes = [] if x is None else [s.get(\"code\") for s in "
      "x.findall(\"{http://jabber.org/protocol/muc#user}status\")]\n"
      "        if \"110\" in codes and not done.done():\n"
      "            done.set_result(\"201\" in codes)\n"
      "    xmpp.add_event_handler(\"presence\", presence)\n"
      "    xmpp.send_raw(\"<presence to='%s'><x xmlns='http://jabber.org/protocol/muc'/></presence>\" % args[\"to\"])\n"
      "    created = await asyncio.wait_for(done, 10)\n"
      "    xmpp.del_event_handler(\"presence\", presence)\n"
      "    if created:\n"
      "        # A new room stays locked until its owner takes the default configuration.\n"
      "        iq = xmpp.make_iq_set(ito=args[\"to\"].split(\"/\")[0])\n"
      "        iq.xml.append(ET.fromstring(\"<query xmlns='http://jabber.org/protocol/muc#owner'>\"\n"
      "                                    \"<x xmlns='jabber:x:data' type='submit'/></query>\"))\n"
      "        await iq.send(timeout=10)\n"
      "    return {}\n";

} // namespace KivoraCarbonsTest

using namespace KivoraCarbonsTest;

// The user's phone beside the running program: a slixmpp client of the same account on
// another resource, and bob, a slixmpp contact, all on a private prosody. What the user
// sends and receives on the phone reaches the program's chat window and history once.
class CarbonsServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    KivCon *controller = nullptr;
    KivAccount *alice = nullptr;
    std::unique_ptr<KivoraTest::ScriptedPeer> bob;
    std::unique_ptr<KivoraTest::ScriptedPeer> phone;
    XMPP::Jid bobJid;
    QList<QJsonObject> bobReceived;
    QList<QJsonObject> bobSkipped;
    int markers = 0;

    QString phoneJid() const { return alice->jid().bare() + QStringLiteral("/phone"); }
    QString programJid() const { return alice->client()->jid().full(); }

    bool sendMessage(KivoraTest::ScriptedPeer *from, const QString &to, const QString &body, const QString &id = {},
        const QString &type = QStringLiteral("chat"))
    {
        QJsonObject args { { "to", to }, { "body", body }, { "type", type } };
        if (!id.isEmpty()) {
            args.insert(QStringLiteral("id"), id);
            args.insert(QStringLiteral("receipt"), true);
        }
        return bool(from->call(QStringLiteral("send_message"), args, 10000));
    }

    // The next message bob receives with that text; what he received before it is passed
    // by, into bobSkipped.
    std::optional<QJsonObject> messageAtBob(const QString &body)
    {
        bobSkipped.clear();
        std::optional<QJsonObject> found;
        const bool seen = KivoraTest::waitUntil(
            [&] {
                while (!found && !bobReceived.isEmpty()) {
                    const QJsonObject message = bobReceived.takeFirst();
                    if (message.value(QStringLiteral("body")).toString() == body)
                        found = message;
                    else
                        bobSkipped.append(message);
                }
                return found.has_value();
            },
            10000);
        return seen ? found : std::nullopt;
    }

    QList<HistoryRow> history(const XMPP::Jid &with)
    {
        EDBHandle handle(controller->historyStore()->database());
        handle.get(alice->id(), XMPP::Jid(with.bare()), QDateTime(), EDB::Backward, 0, 100);
        if (handle.busy()) {
            QSignalSpy finished(&handle, &EDBHandle::finished);
            if (!finished.wait(20000))
                return {};
        }
        QList<HistoryRow> rows;
        for (const HistoryItem::Ptr &item : handle.result()) {
            if (const XMPP::Message *message = HistoryEvent::messageOf(*item->event))
                rows.append({ message->body(), HistoryEvent::originLocal(*item->event) });
        }
        return rows;
    }

    // The history's rows of that text, once a marker the phone sends after it is in the
    // history too: every copy that came before it has been handled by then.
    QList<HistoryRow> historyOf(const QString &body, const XMPP::Jid &with = {})
    {
        const QString marker = QStringLiteral("marker %1").arg(++markers);
        if (!sendMessage(phone.get(), bobJid.bare(), marker))
            return {};
        QList<HistoryRow> rows;
        const bool seen = KivoraTest::waitUntil(
            [&] {
                rows = history(bobJid);
                return rows.contains(HistoryRow { marker, true });
            },
            20000);
        if (!seen)
            return {};
        if (!with.isEmpty())
            rows = history(with);
        QList<HistoryRow> found;
        for (const HistoryRow &row : std::as_const(rows)) {
            if (row.body == body)
                found.append(row);
        }
        return found;
    }

    ChatViewRecord *openChatWindow(const XMPP::Jid &with)
    {
        TabbableWidget *window = alice->openChat(with, KivAccount::ActivateByUser);
        auto *view = window ? window->findChild<ChatView *>(QStringLiteral("log")) : nullptr;
        return view ? &recordOf(view) : nullptr;
    }

    // What the program said about message receipts of that id.
    QStringList receiptsSentFor(const QString &id) const
    {
        return KivoraTest::ringTexts(alice, false)
            .filter(QStringLiteral("urn:xmpp:receipts"))
            .filter(QStringLiteral("id=\"%1\"").arg(id));
    }

    // Types the text into the open chat window with that JID and sends it with Return.
    bool typeAndSend(const XMPP::Jid &with, const QString &text)
    {
        QWidget *window = alice->findChatDialogAnyResource(with);
        auto *edit = window ? window->findChild<ChatEdit *>() : nullptr;
        if (!edit || !QTest::qWaitFor([&] { return window->window()->isActiveWindow() && edit->hasFocus(); }, 5000))
            return false;
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        return true;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        controller = KivoraTest::startProgram(QStringLiteral("carbons"));
        QVERIFY(controller);
        const QString user = fixture.freshUser(QStringLiteral("me"));
        alice = controller->contactList()->createAccount(fixture.record(user));
        QVERIFY(KivoraTest::goOnline(alice));
        bob = KivoraTest::subscribedScriptedPeer(
            fixture, alice, QStringLiteral("bob"), QStringLiteral("desk"), QString(), &bobJid);
        QVERIFY(bob);
        connect(bob.get(), &KivoraTest::ScriptedPeer::eventReceived, this,
            [this](const QString &name, const QJsonObject &data) {
                if (name == QLatin1String("message"))
                    bobReceived.append(data);
            });
        QVERIFY(bob->call(QStringLiteral("watch_messages")));
        phone = std::make_unique<KivoraTest::ScriptedPeer>(*fixture.server());
        QVERIFY(phone->start(phoneJid(), fixture.server()->account(user).password));
        QVERIFY(phone->call(QStringLiteral("watch_messages")));
    }

    void cleanupTestCase()
    {
        phone.reset();
        bob.reset();
        delete controller;
        controller = nullptr;
        fixture.endCase();
        KivOptions::reset();
    }

    // What the subscriptions queued is not the cases' business.
    void init() { alice->eventQueue()->clear(); }

    void cleanup()
    {
        if (alice) {
            for (QWidget *window :
                alice->findChatDialogs(XMPP::Jid(alice->jid().bare()), false) + alice->findChatDialogs(bobJid, false))
                delete window;
            alice->eventQueue()->clear();
        }
    }

    // Without carbons nothing of the phone's conversations would ever arrive.
    void carbonsAreOnAfterLogin() { QTRY_VERIFY_WITH_TIMEOUT(alice->client()->carbonsManager()->isEnabled(), 10000); }

    void whatThePhoneSendsIsTheUsersOwn_data()
    {
        QTest::addColumn<bool>("windowOpen");
        QTest::addColumn<QString>("type");
        QTest::newRow("chat, window open") << true << QStringLiteral("chat");
        QTest::newRow("chat, no window") << false << QStringLiteral("chat");
        QTest::newRow("normal message") << false << QStringLiteral("normal");
    }

    void whatThePhoneSendsIsTheUsersOwn()
    {
        QFETCH(bool, windowOpen);
        QFETCH(QString, type);
        ChatViewRecord *record = windowOpen ? openChatWindow(bobJid) : nullptr;
        QVERIFY(!windowOpen || record);
        QSignalSpy sounds(alice, &KivAccount::soundRequested);
        QSignalSpy popups(alice, &KivAccount::popupRequested);

        const QString body = QStringLiteral("sent from the phone, %1").arg(QTest::currentDataTag());
        const QString id = QStringLiteral("phone-%1").arg(QTest::currentDataTag()).remove(QLatin1Char(' '));
        QVERIFY(sendMessage(phone.get(), bobJid.bare(), body, id, type));
        QVERIFY(messageAtBob(body));

        QCOMPARE(historyOf(body), QList<HistoryRow> { HistoryRow({ body, true }) });
        if (windowOpen) {
            const QList<ChatViewEntry> shown = entriesWith(*record, body);
            QCOMPARE(shown.size(), 1);
            QVERIFY(shown.first().flags.testFlag(ChatViewEntry::Local));
            QCOMPARE(shown.first().nick, alice->nick());
            const QString file
                = qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/carbons-chat.png");
            QVERIFY(alice->findChatDialogAnyResource(bobJid)->window()->grab().save(file));
        } else {
            // History only: no window opens for it.
            QVERIFY(!alice->findChatDialogAnyResource(bobJid, true));
        }
        // A chat is the conversation's whatever a window makes of it: the user's own, read.
        if (type == QLatin1String("chat")) {
            const Conversation *conversation = alice->conversations()->find(bobJid);
            QVERIFY(conversation);
            const QList<ConversationMessage> found = entriesOf(*conversation, body);
            QCOMPARE(found.size(), 1);
            QVERIFY(found.first().local);
            QVERIFY(!found.first().queued);
        }
        // The user's own message: nothing to read, hear or see announced, nothing answered.
        QCOMPARE(alice->eventQueue()->count(), 0);
        QVERIFY2(sounds.isEmpty(), qPrintable(QString::number(sounds.value(0).value(0).toInt())));
        QVERIFY(popups.isEmpty());
        QVERIFY(receiptsSentFor(id).isEmpty());
    }

    void whatBobSendsThePhoneIsReceived_data()
    {
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<int>("receiptsFromHere");
        QTest::newRow("to the phone") << QStringList { QStringLiteral("phone") } << 0;
        QTest::newRow("here, then to the phone")
            << QStringList { QStringLiteral("here"), QStringLiteral("phone") } << 1;
        QTest::newRow("to the phone, then here")
            << QStringList { QStringLiteral("phone"), QStringLiteral("here") } << 0;
    }

    void whatBobSendsThePhoneIsReceived()
    {
        QFETCH(QStringList, recipients);
        QFETCH(int, receiptsFromHere);
        ChatViewRecord *record = openChatWindow(bobJid);
        QVERIFY(record);

        const QString id = QStringLiteral("bob-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), '-');
        const QString body = QStringLiteral("for alice, %1").arg(QTest::currentDataTag());
        for (const QString &recipient : std::as_const(recipients))
            QVERIFY(sendMessage(bob.get(), recipient == QLatin1String("phone") ? phoneJid() : programJid(), body, id));

        QCOMPARE(historyOf(body), QList<HistoryRow> { HistoryRow({ body, false }) });
        const QList<ChatViewEntry> shown = entriesWith(*record, body);
        QCOMPARE(shown.size(), 1);
        QVERIFY(!shown.first().flags.testFlag(ChatViewEntry::Local));
        QCOMPARE(shown.first().messageId, id);
        // The phone answers for the copy; a receipt from here only for what came here.
        QCOMPARE(receiptsSentFor(id).size(), receiptsFromHere);
    }

    // A chat that comes while no window shows bob is kept in the history and waits in the
    // queue, announced by one popup, whatever copies of it come.
    void aChatWithNoWindowIsKeptAndPoppedUpOnce_data()
    {
        QTest::addColumn<QStringList>("recipients");
        QTest::newRow("here") << QStringList { QStringLiteral("here") };
        QTest::newRow("here, then to the phone") << QStringList { QStringLiteral("here"), QStringLiteral("phone") };
    }

    void aChatWithNoWindowIsKeptAndPoppedUpOnce()
    {
        QFETCH(QStringList, recipients);
        QVERIFY(!alice->findChatDialogAnyResource(bobJid));
        setOption("options.ui.notifications.passive-popups.enabled", true);
        setOption("options.ui.notifications.passive-popups.showMessage", true);
        // Popups that stay until the case counts them.
        setOption("options.ui.notifications.passive-popups.delays.chat", 600000);
        const auto restore = qScopeGuard([] {
            const QString popups = QStringLiteral("options.ui.notifications.passive-popups.");
            for (const char *key : { "enabled", "showMessage", "delays.chat" })
                KivOptions::instance()->resetOption(popups + QLatin1String(key));
        });

        const QString id = QStringLiteral("unseen-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), '-');
        const QString body = QStringLiteral("while no window is open, %1").arg(QTest::currentDataTag());
        for (const QString &recipient : std::as_const(recipients))
            QVERIFY(sendMessage(bob.get(), recipient == QLatin1String("phone") ? phoneJid() : programJid(), body, id));

        QCOMPARE(historyOf(body), QList<HistoryRow> { HistoryRow({ body, false }) });
        QTRY_COMPARE(popupsSaying(body), 1);
        QCOMPARE(alice->eventQueue()->count(bobJid, false), 1);
        QVERIFY(!alice->findChatDialogAnyResource(bobJid));
        // And in bob's conversation, waiting unread once.
        const Conversation *conversation = alice->conversations()->find(bobJid);
        QVERIFY(conversation);
        const QList<ConversationMessage> found = entriesOf(*conversation, body);
        QCOMPARE(found.size(), 1);
        QVERIFY(found.first().queued);
    }

    // Bob's client never told of chat states; the phone's message carrying one changes
    // nothing of that, so typing here sends bob none.
    void thePhonesChatStateIsNotBobs()
    {
        // A window on bob's bare JID, which takes chat states wherever bob is.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.default-jid-mode"), QStringLiteral("fixed"));
        ChatViewRecord *record = openChatWindow(bobJid);
        KivOptions::instance()->resetOption(QStringLiteral("options.ui.chat.default-jid-mode"));
        QVERIFY(record);
        const QString fromPhone = QStringLiteral("from the phone, with a state");
        QVERIFY(phone->call(QStringLiteral("send_message"),
            { { "to", bobJid.bare() }, { "body", fromPhone }, { "type", "chat" }, { "chat_state", "active" } }, 10000));
        QVERIFY(messageAtBob(fromPhone));
        QTRY_COMPARE_WITH_TIMEOUT(entriesWith(*record, fromPhone).size(), 1, 20000);

        const QString typed = QStringLiteral("typed here");
        QVERIFY(typeAndSend(bobJid, typed));
        QVERIFY(messageAtBob(typed));
        // Whatever went to bob before the message is passed by now.
        for (const QJsonObject &message : std::as_const(bobSkipped))
            QCOMPARE(message.value(QStringLiteral("chat_state")).toString(), QString());
    }

    // The server copies what the phone receives to the program, also what the program
    // itself sent the phone: that copy is no message of the phone's.
    void whatThisProgramSendsThePhoneComesBackOnce()
    {
        const XMPP::Jid phoneAddress(phoneJid());
        ChatViewRecord *record = openChatWindow(phoneAddress);
        QVERIFY(record);
        const QString body = QStringLiteral("a note for my phone");
        QVERIFY(typeAndSend(phoneAddress, body));
        QVERIFY(phone->waitForEvent(QStringLiteral("message"), 10000));

        QCOMPARE(historyOf(body, phoneAddress), QList<HistoryRow> { HistoryRow({ body, true }) });
        const QList<ChatViewEntry> shown = entriesWith(*record, body);
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().flags.testFlag(ChatViewEntry::Local));
        QCOMPARE(alice->eventQueue()->count(), 0);
    }

    void aReceiptCountsOnceWhateverCopiesArrive_data()
    {
        QTest::addColumn<QStringList>("recipients");
        QTest::newRow("here, then a copy") << QStringList { QStringLiteral("here"), QStringLiteral("phone") };
        QTest::newRow("a copy, then here") << QStringList { QStringLiteral("phone"), QStringLiteral("here") };
    }

    void aReceiptCountsOnceWhateverCopiesArrive()
    {
        QFETCH(QStringList, recipients);
        ChatViewRecord *record = openChatWindow(bobJid);
        QVERIFY(record);
        const QString body = QStringLiteral("did you get this, %1?").arg(QTest::currentDataTag());
        QVERIFY(typeAndSend(bobJid, body));

        const std::optional<QJsonObject> atBob = messageAtBob(body);
        QVERIFY(atBob);
        const QString id = atBob->value(QStringLiteral("id")).toString();
        QVERIFY(!id.isEmpty());
        QVERIFY(atBob->value(QStringLiteral("receipt_request")).toBool());
        QCOMPARE(entriesWith(*record, body).size(), 1);

        for (const QString &recipient : std::as_const(recipients)) {
            const QString to = recipient == QLatin1String("phone") ? phoneJid() : programJid();
            // Of type chat, as clients answer chats: the server copies those to the phone.
            QVERIFY(
                bob->call(QStringLiteral("send_receipt"), { { "to", to }, { "id", id }, { "type", "chat" } }, 10000));
        }
        // A line from bob to the phone after both: its copy comes after theirs.
        const QString after = QStringLiteral("after the receipts, %1").arg(QTest::currentDataTag());
        QVERIFY(sendMessage(bob.get(), phoneJid(), after));
        QTRY_COMPARE_WITH_TIMEOUT(entriesWith(*record, after).size(), 1, 20000);
        QCOMPARE(record->delivered.count(id), 1);
        // The server copies what this resource sends to the others only.
        QCOMPARE(entriesWith(*record, body).size(), 1);
    }

    void aCopyKeepsTheTimeItCarries_data()
    {
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QDateTime>("sentAt");
        const QDateTime noon(QDate(2026, 12, 29), QTime(12, 0), Qt::UTC);
        QTest::newRow("in UTC") << QStringLiteral("2026-12-29T12:00:00Z") << noon;
        QTest::newRow("with an offset and fractions") << QStringLiteral("2026-12-29T14:00:00.674223+02:00") << noon;
    }

    // Bob's client sent the message earlier, as its delay says: the copy the phone's
    // server makes of it shows it at that time, here as in the history.
    void aCopyKeepsTheTimeItCarries()
    {
        QFETCH(QString, stamp);
        QFETCH(QDateTime, sentAt);
        ChatViewRecord *record = openChatWindow(bobJid);
        QVERIFY(record);
        const QString body = QStringLiteral("written offline, %1").arg(QTest::currentDataTag());
        QVERIFY(bob->call(QStringLiteral("send_raw"),
            { { "xml",
                QStringLiteral("<message to='%1' type='chat' id='late-%2'><body>%3</body>"
                               "<delay xmlns='urn:xmpp:delay' from='%4' stamp='%5'/></message>")
                    .arg(phoneJid(), QString::number(markers), body, bobJid.domain(), stamp) } },
            10000));
        QTRY_COMPARE_WITH_TIMEOUT(entriesWith(*record, body).size(), 1, 20000);
        // To the second, as the chat shows it.
        QCOMPARE(entriesWith(*record, body).first().time.toSecsSinceEpoch(), sentAt.toSecsSinceEpoch());
        QVERIFY(!entriesWith(*record, body).first().flags.testFlag(ChatViewEntry::Local));
        QCOMPARE(historyOf(body), QList<HistoryRow> { HistoryRow({ body, false }) });
    }

    // The user's tablet writes bob's occupant privately in a room this program has not
    // joined: the copy lands in the private chat with the occupant as the user's own, not
    // in a chat with the room. (The server copies none of the private messages marked as
    // the room's, nor any it receives from a room.)
    void aCopyOfARoomsPrivateMessageStaysWithTheOccupant()
    {
        const QString room = QStringLiteral("backroom%1@%2").arg(++markers).arg(fixture.server()->mucDomain());
        const QString joining = QString::fromLatin1(roomJoiner);
        KivoraTest::ScriptedPeer tablet(*fixture.server());
        KivoraTest::ScriptedPeer bobInRoom(*fixture.server());
        QVERIFY(tablet.start(alice->jid().bare() + QStringLiteral("/tablet"),
            fixture.server()->account(alice->jid().node()).password, joining));
        QVERIFY(bobInRoom.start(
            bobJid.bare() + QStringLiteral("/room"), fixture.server()->account(bobJid.node()).password, joining));
        QVERIFY(tablet.call(QStringLiteral("join"), { { "to", QString(room + QStringLiteral("/Tablet")) } }, 15000));
        QVERIFY(bobInRoom.call(QStringLiteral("join"), { { "to", QString(room + QStringLiteral("/Bob")) } }, 15000));

        const XMPP::Jid occupant(room + QStringLiteral("/Bob"));
        ChatViewRecord *record = openChatWindow(occupant);
        QVERIFY(record);
        const QString body = QStringLiteral("just between us");
        QVERIFY(tablet.call(QStringLiteral("send_raw"),
            { { "xml",
                QStringLiteral("<message to='%1' type='chat' id='pm-%2'><body>%3</body></message>")
                    .arg(occupant.full(), QString::number(markers), body) } },
            10000));

        QTRY_COMPARE_WITH_TIMEOUT(entriesWith(*record, body).size(), 1, 20000);
        // No chat with the room itself took it.
        QCOMPARE(alice->findChatDialogs(XMPP::Jid(room), false).size(), 1);
        QVERIFY(entriesWith(*record, body).first().flags.testFlag(ChatViewEntry::Local));
        delete alice->findChatDialogAnyResource(occupant);
        alice->eventQueue()->clear();
    }

    // A new session starts with carbons off at the server; the account asks again.
    // Someone outside the roster, whose presence the program does not see, is named in
    // the chat by the address.
    void aSenderOutsideTheRosterIsNamedByTheAddress()
    {
        const KivoraTest::ProsodyServer::Account stranger
            = fixture.server()->account(fixture.freshUser(QStringLiteral("stranger")));
        KivoraTest::ScriptedPeer peer(*fixture.server());
        const XMPP::Jid strangerJid(stranger.jid() + QStringLiteral("/desk"));
        QVERIFY(peer.start(strangerJid.full(), stranger.password));
        ChatViewRecord *record = openChatWindow(XMPP::Jid(strangerJid.bare()));
        QVERIFY(record);
        const QString body = QStringLiteral("hello from outside the roster");
        QVERIFY(sendMessage(&peer, programJid(), body));
        QTRY_COMPARE_WITH_TIMEOUT(entriesWith(*record, body).size(), 1, 10000);
        QCOMPARE(entriesWith(*record, body).first().nick, strangerJid.bare());
        for (QWidget *window : alice->findChatDialogs(XMPP::Jid(strangerJid.bare()), false))
            delete window;
    }

    void carbonsAreOnAgainInANewSession()
    {
        QSignalSpy disconnected(alice, &KivAccount::disconnected);
        alice->reconnectOnce();
        QVERIFY(disconnected.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(alice->isAvailable(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(alice->client()->carbonsManager()->isEnabled(), 10000);

        const QString body = QStringLiteral("sent from the phone after the new session");
        QVERIFY(sendMessage(phone.get(), bobJid.bare(), body));
        QCOMPARE(historyOf(body), QList<HistoryRow> { HistoryRow({ body, true }) });
    }
};

KIVORA_TEST(CarbonsServerTest)
#include "tst_carbons_server.moc"
