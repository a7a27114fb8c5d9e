#include "testregistry.h"

#include "chatedit.h"
#include "client.h"
#include "conversations.h"
#include "faultyrelay.h"
#include "kivaccount.h"
#include "kivchatdlg.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "manualclock.h"
#include "programstart.h"
#include "prosodyserver.h"
#include "reconnectschedule.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testwait.h"
#include "userlistitem.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QRandomGenerator>
#include <QtCore/QScopeGuard>
#include <QtTest/QTest>
#include <QtWidgets/QTextEdit>

#include <functional>
#include <memory>

namespace {

// The contact, as other clients behave: it reports each message with a body it gets, by
// id and body, and confirms each that asks for a receipt. When the server went away, the
// test has it log in again.
const char confirmingContact[] = R"(
RECEIPTS = "urn:xmpp:receipts"

def got(message):
    if message["type"] not in ("chat", "normal") or not message["body"]:
        return
    peer.emit("message", {"id": message["id"], "body": message["body"]})
    if message.xml.find("{%s}request" % RECEIPTS) is not None:
        receipt = xmpp.make_message(mto=message["from"], mtype=message["type"])
        receipt.xml.append(ET.Element("{%s}received" % RECEIPTS, {"id": message["id"]}))
        receipt.send()

xmpp.add_event_handler("message", got)
xmpp.add_event_handler("session_start", lambda _e: peer.emit("online", {}))

@peer.command("log_in_again")
def log_in_again(args):
    xmpp.connect(address=(args["host"], int(args["port"])))
    return {}
)";

QString viewText(QWidget *chat)
{
    QString text = chat->findChild<QWidget *>(QStringLiteral("log"))
                       ->findChild<QTextEdit *>(QStringLiteral("chatTextView"))
                       ->toPlainText();
    text.remove(QChar(0xFFFC));
    return text;
}

// The line of the view that holds the text.
QString lineWith(QWidget *chat, const QString &part)
{
    const QStringList lines = viewText(chat).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.contains(part))
            return line;
    }
    return QString();
}

} // namespace

// The running program's chat window sends to a contact whose client confirms what it
// gets, while the private prosody restarts under them again and again: whatever the
// moment of the restart, every message reaches the contact once, and a message that had
// to go again says so on its line.
class RestartDeliveryServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    KivoraTest::ProsodyServer *server = fixture.server();
    KivCon *controller = nullptr;
    KivAccount *alice = nullptr;
    std::unique_ptr<KivoraTest::ScriptedPeer> contact;
    XMPP::Jid contactJid;
    ManualClock clock;
    ManualClock cutClock;
    // What reached the contact: each id with the number of its copies, in order.
    QHash<QString, int> copies;
    QStringList arrived;
    bool contactOnline = true;

    bool contactAvailable() const
    {
        const UserListItem *item = alice->find(contactJid);
        return item && item->isAvailable();
    }

    static void typeAndSend(KivChatDlg *chat, const QString &text)
    {
        ChatEdit *edit = chat->findChild<ChatEdit *>();
        edit->setFocus();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Stops prosody, does whileDown, and starts it again on the same ports and data; the
    // account and the contact log in again, and each sees the other online. Empty, or what
    // did not happen.
    QString restartServer(const std::function<void()> &whileDown = {})
    {
        // The account heard the server go: it logs out, and waits to try again unless its
        // stream's own attempt found the server back already.
        bool loggedOut = false;
        const QMetaObject::Connection watch = connect(alice, &KivAccount::updatedActivity, this, [&] {
            if (!alice->loggedIn())
                loggedOut = true;
        });
        const auto cleanup = qScopeGuard([watch] { disconnect(watch); });
        server->stop();
        contactOnline = false;
        if (whileDown)
            whileDown();
        if (!server->start())
            return QStringLiteral("prosody did not start again");
        if (!KivoraTest::waitUntil([&] { return !clock.waits.isEmpty() || (loggedOut && alice->loggedIn()); }, 15000))
            return QStringLiteral("the account neither waits for a new attempt nor logged in again (logged out: %1, "
                                  "logged in: %2)")
                .arg(loggedOut ? "yes" : "no", alice->loggedIn() ? "yes" : "no");
        while (!clock.waits.isEmpty())
            clock.fireNext();
        contact->send(QStringLiteral("log_in_again"),
            { { QStringLiteral("host"), server->host() }, { QStringLiteral("port"), int(server->c2sPort()) } });
        if (!KivoraTest::waitUntil([&] { return alice->loggedIn() && contactOnline && contactAvailable(); }, 20000))
            return QStringLiteral("logged in again: the account %1, the contact %2; the contact shown %3")
                .arg(alice->loggedIn() ? "yes" : "no", contactOnline ? "yes" : "no",
                    contactAvailable() ? "online" : "offline");
        return QString();
    }

    // A peer's reports of what reached it, into copies and arrived.
    void countArrivals(
        KivoraTest::ScriptedPeer *peer, QHash<QString, int> &copiesOf, QStringList &arrivedAt, bool *online = nullptr)
    {
        connect(peer, &KivoraTest::ScriptedPeer::eventReceived, this,
            [&copiesOf, &arrivedAt, online](const QString &name, const QJsonObject &data) {
                if (name == QLatin1String("online") && online) {
                    *online = true;
                } else if (name == QLatin1String("message")) {
                    const QString id = data.value(QStringLiteral("id")).toString();
                    ++copiesOf[id];
                    arrivedAt.append(id);
                }
            });
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        controller = KivoraTest::startProgram(QStringLiteral("restartdelivery"));
        QVERIFY(controller);
        alice = fixture.onlineAccountIn(controller->contactList(), QStringLiteral("sender"));
        QVERIFY(alice);
        alice->reconnectSchedule()->setClock(&clock);
        contact = KivoraTest::subscribedScriptedPeer(fixture, alice, QStringLiteral("confirmer"),
            QStringLiteral("desk"), QString::fromLatin1(confirmingContact), &contactJid);
        QVERIFY(contact);
        countArrivals(contact.get(), copies, arrived, &contactOnline);
    }

    void cleanupTestCase()
    {
        contact.reset();
        delete controller;
        controller = nullptr;
        fixture.endCase();
        KivOptions::reset();
    }

    // The connection of an account with a resumable session is cut while the relay holds
    // back one way, and the session resumes, or the server restarted and a new one starts:
    // what the server never read goes again and says so on its line; what it read and
    // passed on, its answers and the contact's receipt unheard, does not go again.
    void aCutConnectionSendsAgainOnlyWhatTheServerLacks_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<bool>("wentAgain");
        const int toServer = KivoraTest::FaultyRelay::ToServer;
        const int toClient = KivoraTest::FaultyRelay::ToClient;
        QTest::newRow("the server never read it, resumed") << toServer << false << true;
        QTest::newRow("its answers were held, resumed") << toClient << false << false;
        QTest::newRow("the server never read it, restarted") << toServer << true << true;
        QTest::newRow("its answers were held, restarted") << toClient << true << false;
    }

    void aCutConnectionSendsAgainOnlyWhatTheServerLacks()
    {
        QFETCH(int, held);
        QFETCH(bool, restart);
        QFETCH(bool, wentAgain);
        KivoraTest::FaultyRelay relay;
        QVERIFY(relay.listen(server->host(), server->c2sPort()));
        UserAccount record = fixture.record(fixture.freshUser(QStringLiteral("cut")));
        record.port = relay.port();
        KivAccount *account = controller->contactList()->createAccount(record);
        QVERIFY(account);
        const auto removeAccount = qScopeGuard([&] { controller->contactList()->removeAccount(account); });
        account->reconnectSchedule()->setClock(&cutClock);
        QVERIFY(KivoraTest::goOnline(account));
        QHash<QString, int> got;
        QStringList order;
        XMPP::Jid witnessJid;
        std::unique_ptr<KivoraTest::ScriptedPeer> witness = KivoraTest::subscribedScriptedPeer(fixture, account,
            QStringLiteral("witness"), QStringLiteral("desk"), QString::fromLatin1(confirmingContact), &witnessJid);
        QVERIFY(witness);
        countArrivals(witness.get(), got, order);

        auto *chat = qobject_cast<KivChatDlg *>(account->openChat(witnessJid, KivAccount::ActivateByUser));
        QVERIFY(chat);
        chat->setCloseConfirmation([] { return true; });
        const auto closeChat = qScopeGuard([chat] { chat->close(); });
        QVERIFY(QTest::qWaitFor([chat] { return !chat->historyBufferPending(); }));
        Conversation *conversation = account->conversations()->find(witnessJid);
        QVERIFY(conversation);
        QVERIFY(KivoraTest::waitUntil([&] { return account->client()->stream() && relay.openConnectionCount() == 1; }));

        relay.freeze(KivoraTest::FaultyRelay::Direction(held));
        const QString body = QStringLiteral("Held on its way");
        typeAndSend(chat, body);
        const QString id = conversation->timeline().last().message.id();
        QCOMPARE(conversation->timeline().last().message.body(), body);
        // The server read it and passed it on; its count and the receipt wait in the relay.
        if (!wentAgain)
            QVERIFY(KivoraTest::waitUntil([&] { return got.contains(id); }, 15000));
        if (restart) {
            const QString restarted = restartServer([&relay] { relay.cut(); });
            QVERIFY2(restarted.isEmpty(), qPrintable(restarted));
            witness->send(QStringLiteral("log_in_again"),
                { { QStringLiteral("host"), server->host() }, { QStringLiteral("port"), int(server->c2sPort()) } });
        } else {
            relay.cut();
        }
        QVERIFY2(KivoraTest::waitUntil(
                     [&] {
                         while (!cutClock.waits.isEmpty())
                             cutClock.fireNext();
                         return relay.connectionCount() >= 2 && account->loggedIn() && account->isAvailable();
                     },
                     20000),
            "the account did not come back");
        typeAndSend(chat, QStringLiteral("After the cut"));
        const QString after = conversation->timeline().last().message.id();
        QVERIFY(KivoraTest::waitUntil([&] { return got.contains(after); }, 15000));
        QCOMPARE(order, QStringList({ id, after }));
        const int index = conversation->indexOf(id, true);
        QVERIFY(index >= 0);
        QCOMPARE(conversation->timeline().at(index).sentAgain, wentAgain);
        QTRY_COMPARE(lineWith(chat, body).contains(QStringLiteral("(sent again)")), wentAgain);
        QVERIFY(!lineWith(chat, QStringLiteral("After the cut")).contains(QStringLiteral("(sent again)")));
    }

    // Half the restarts fall within the first tens of milliseconds after a send, where the
    // message, the server's count and the contact's receipt are on their way; the others
    // anywhere in the two seconds after it. KIVORA_RESTART_ROUNDS runs more rounds.
    void everyMessageArrivesOnceWhateverTheMomentOfARestart()
    {
        const quint32 seed = qEnvironmentVariableIsSet("KIVORA_RESTART_SEED")
            ? quint32(qEnvironmentVariableIntValue("KIVORA_RESTART_SEED"))
            : QRandomGenerator::global()->generate();
        qInfo("restart moments from seed %u (KIVORA_RESTART_SEED=%u repeats them)", seed, seed);
        QRandomGenerator random(seed);
        const int rounds = qEnvironmentVariableIsSet("KIVORA_RESTART_ROUNDS")
            ? qMax(1, qEnvironmentVariableIntValue("KIVORA_RESTART_ROUNDS"))
            : 20;

        auto *chat = qobject_cast<KivChatDlg *>(alice->openChat(contactJid, KivAccount::ActivateByUser));
        QVERIFY(chat);
        chat->setCloseConfirmation([] { return true; });
        QVERIFY(QTest::qWaitFor([chat] { return !chat->historyBufferPending(); }));
        Conversation *conversation = alice->conversations()->find(contactJid);
        QVERIFY(conversation);

        QStringList sent;
        QStringList bodies;
        for (int round = 0; round < rounds; ++round) {
            const QString body = QStringLiteral("Message %1 of the restarts").arg(round + 1);
            typeAndSend(chat, body);
            QVERIFY(!conversation->timeline().isEmpty());
            const ConversationMessage &entry = conversation->timeline().last();
            QVERIFY(entry.local);
            QCOMPARE(entry.message.body(), body);
            sent.append(entry.message.id());
            bodies.append(body);

            const int moment = int(round % 2 == 0 ? random.bounded(60) : random.bounded(2000));
            QElapsedTimer sinceSend;
            sinceSend.start();
            QVERIFY(QTest::qWaitFor([&] { return sinceSend.elapsed() >= moment; }, moment + 1000));
            const QString restart = restartServer();
            QVERIFY2(restart.isEmpty(),
                qPrintable(QStringLiteral("round %1, restart %2 ms after the send: %3")
                               .arg(round + 1)
                               .arg(moment)
                               .arg(restart)));
            QVERIFY2(KivoraTest::waitUntil([&] { return copies.contains(sent.last()); }, 15000),
                qPrintable(QStringLiteral("round %1 (restart %2 ms after the send): the message never came")
                               .arg(round + 1)
                               .arg(moment)));
        }

        // What went again came before what the account sent after it.
        typeAndSend(chat, QStringLiteral("The last one"));
        sent.append(conversation->timeline().last().message.id());
        QVERIFY(KivoraTest::waitUntil([&] { return copies.contains(sent.last()); }, 15000));
        QCOMPARE(arrived, sent);

        int sentAgain = 0;
        for (int i = 0; i < rounds; ++i) {
            QVERIFY2(copies.value(sent.at(i)) == 1,
                qPrintable(QStringLiteral("message %1 came %2 times").arg(i + 1).arg(copies.value(sent.at(i)))));
            const ConversationMessage &entry = conversation->timeline().at(conversation->indexOf(sent.at(i), true));
            // The line says what the account did with its message.
            const QString line = lineWith(chat, bodies.at(i));
            QVERIFY2(line.contains(QStringLiteral("(sent again)")) == entry.sentAgain, qPrintable(line));
            sentAgain += entry.sentAgain ? 1 : 0;
        }
        qInfo("%d of %d messages went again", sentAgain, rounds);
        // The picture shows the first line that says it went again, if any did.
        for (int i = 0; i < rounds; ++i) {
            if (conversation->timeline().at(conversation->indexOf(sent.at(i), true)).sentAgain) {
                auto *view = chat->findChild<QTextEdit *>(QStringLiteral("chatTextView"));
                view->find(bodies.at(i));
                view->ensureCursorVisible();
                break;
            }
        }
        chat->window()->grab().save(QDir(qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()))
                                        .filePath(QStringLiteral("chat-sent-once.png")));
    }
};

KIVORA_TEST(RestartDeliveryServerTest)
#include "tst_restartdelivery_server.moc"
