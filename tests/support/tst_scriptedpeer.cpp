/*
 * Drives a Python-scripted XMPP peer and checks both of its channels: commands and events
 * exchanged with the test, and stanzas exchanged with a real client through a real server. The
 * server is started once with two accounts; the peer logs in as bob and the client as alice. Each
 * test creates its own peer, optionally with a script that adds commands or handlers, and calls
 * start() before anything else. Failures come back as empty results or a false start, with the
 * reason in a warning or event.
 */
#include "clientaccount.h"
#include "message.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "testregistry.h"

#include <QtCore/QJsonArray>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using KivoraTest::ProsodyServer;
using KivoraTest::ScriptedPeer;

class ScriptedPeerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    ProsodyServer server { { "alice", "bob" } };

    // Gives bob@localhost/peer. The fixed resource lets tests address this very session and
    // compare sender addresses exactly.
    QString peerJid() const { return server.account(QStringLiteral("bob")).jid() + QStringLiteral("/peer"); }
    QString peerPassword() const { return server.account(QStringLiteral("bob")).password; }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
    }

    void answersCommandsAndPassesEventsOn()
    {
        ScriptedPeer peer(server);
        // The script adds one command that emits events while it runs and one that raises, next to
        // the built-in echo.
        QVERIFY(peer.start(peerJid(), peerPassword(), QStringLiteral(R"(
@peer.command("count")
async def count(args):
    for n in range(args["to"]):
        peer.emit("counted", {"n": n + 1})
        await asyncio.sleep(0)
    return {"counted": args["to"]}

@peer.command("fail")
def fail(args):
    raise RuntimeError("asked to fail")
)")));
        QCOMPARE(peer.jid(), peerJid());

        // The nested array checks that structured values, not just strings, survive the way to the
        // peer and back.
        const QJsonObject args { { QStringLiteral("text"), QStringLiteral("Kivora") },
            { QStringLiteral("list"), QJsonArray { 1, 2 } } };
        QCOMPARE(peer.call(QStringLiteral("echo"), args), std::optional<QJsonValue>(args));

        // With to = 3 the peer emits n = 1, 2 and 3 before it returns, so all the events precede
        // the result. They have to be kept until the loop below asks for them.
        const auto counted = peer.call(QStringLiteral("count"), { { QStringLiteral("to"), 3 } });
        QVERIFY(counted);
        QCOMPARE(counted->toObject().value(QStringLiteral("counted")).toInt(), 3);
        // Events come in the order the peer sent them, each taken once.
        for (int n = 1; n <= 3; ++n) {
            const auto event = peer.waitForEvent(QStringLiteral("counted"));
            QVERIFY(event);
            QCOMPARE(event->value(QStringLiteral("n")).toInt(), n);
        }
        // Three events were sent and three taken; a leftover would mean one was delivered twice.
        QVERIFY(peer.pendingEvents().isEmpty());

        // A command that fails says why; the peer goes on.
        const auto failure = [](const char *command, const char *why) {
            return QRegularExpression(
                QStringLiteral("^ScriptedPeer: \"%1\" failed: .*%2").arg(QLatin1String(command), QLatin1String(why)),
                QRegularExpression::DotMatchesEverythingOption);
        };
        QTest::ignoreMessage(QtWarningMsg, failure("fail", "RuntimeError: asked to fail"));
        // A failed command gives an empty optional, which differs from a command that succeeds
        // with a null value.
        QVERIFY(!peer.call(QStringLiteral("fail")));
        QTest::ignoreMessage(QtWarningMsg, failure("nosuch", "KeyError"));
        QVERIFY(!peer.call(QStringLiteral("nosuch")));
        // Repeats the first call to show that the two failures left the command channel usable.
        QCOMPARE(peer.call(QStringLiteral("echo"), args), std::optional<QJsonValue>(args));

        // Closing its input ends the peer.
        QVERIFY(peer.isRunning());
        peer.stop();
        QVERIFY(!peer.isRunning());
    }

    void exchangesMessagesWithAClient()
    {
        const ProsodyServer::Account alice = server.account(QStringLiteral("alice"));
        ClientAccount client(server, alice.password);
        QVERIFY(client.login(XMPP::Jid(alice.jid() + QStringLiteral("/desk"))));

        ScriptedPeer peer(server);
        QVERIFY(peer.start(peerJid(), peerPassword(), QStringLiteral(R"(
def message(msg):
    if msg["body"]:
        peer.emit("message", {"from": str(msg["from"]), "body": msg["body"]})

xmpp.add_event_handler("message", message)
)")));

        // Set up before the peer sends, because a spy records only signals emitted after its
        // creation.
        QSignalSpy received(&client.client, &XMPP::Client::messageReceived);
        QVERIFY(peer.call(QStringLiteral("send_message"),
            { { QStringLiteral("to"), client.fullJid().full() },
                { QStringLiteral("body"), QStringLiteral("hello") } }));
        QVERIFY(received.wait());
        const auto message = received.at(0).at(0).value<XMPP::Message>();
        QCOMPARE(message.from().full(), peerJid());
        QCOMPARE(message.body(), QStringLiteral("hello"));

        // Addressed to the full JID, so the server routes the reply to this peer session and not
        // just to the account.
        XMPP::Message reply { XMPP::Jid(peerJid()) };
        reply.setType(XMPP::Message::Chat);
        reply.setBody(QStringLiteral("hello back"));
        client.client.sendMessage(reply);
        const auto event = peer.waitForEvent(QStringLiteral("message"));
        QVERIFY(event);
        QCOMPARE(event->value(QStringLiteral("from")).toString(), client.fullJid().full());
        QCOMPARE(event->value(QStringLiteral("body")).toString(), QStringLiteral("hello back"));
    }

    void sendsAndWatchesReceipts()
    {
        const ProsodyServer::Account alice = server.account(QStringLiteral("alice"));
        ClientAccount client(server, alice.password);
        QVERIFY(client.login(XMPP::Jid(alice.jid() + QStringLiteral("/receipts"))));
        ScriptedPeer peer(server);
        QVERIFY(peer.start(peerJid(), peerPassword()));
        // Started without a script, the peer has no message handler from the test, so the events
        // read below depend on this command.
        QVERIFY(peer.call(QStringLiteral("watch_messages")));

        QSignalSpy received(&client.client, &XMPP::Client::messageReceived);
        // One message carries body, chosen id, receipt request and chat state, so the client side
        // can check them all on a single stanza.
        const auto sent = peer.call(QStringLiteral("send_message"),
            { { QStringLiteral("to"), client.fullJid().full() }, { QStringLiteral("body"), QStringLiteral("confirm") },
                { QStringLiteral("id"), QStringLiteral("m-1") }, { QStringLiteral("receipt"), true },
                { QStringLiteral("chat_state"), QStringLiteral("composing") } });
        QVERIFY(sent);
        // The result repeats the id, which is what ties a later receipt to this message.
        QCOMPARE(sent->toObject().value(QStringLiteral("id")).toString(), QStringLiteral("m-1"));
        QVERIFY(received.wait());
        const auto asked = received.at(0).at(0).value<XMPP::Message>();
        QCOMPARE(asked.id(), QStringLiteral("m-1"));
        QCOMPARE(asked.messageReceipt(), XMPP::ReceiptRequest);
        QCOMPARE(asked.chatState(), XMPP::StateComposing);

        QVERIFY(peer.call(QStringLiteral("send_receipt"),
            { { QStringLiteral("to"), client.fullJid().full() }, { QStringLiteral("id"), QStringLiteral("m-1") } }));
        QVERIFY(received.wait());
        // The spy keeps earlier signals, so the receipt is entry 1, after the message at entry 0.
        const auto receipt = received.at(1).at(0).value<XMPP::Message>();
        QCOMPARE(receipt.messageReceipt(), XMPP::ReceiptReceived);
        QCOMPARE(receipt.messageReceiptId(), QStringLiteral("m-1"));

        XMPP::Message request { XMPP::Jid(peerJid()) };
        request.setType(XMPP::Message::Chat);
        request.setId(QStringLiteral("c-1"));
        request.setBody(QStringLiteral("got it?"));
        request.setMessageReceipt(XMPP::ReceiptRequest);
        request.setChatState(XMPP::StateActive);
        client.client.sendMessage(request);
        // The receipt has no body, yet it must be reported as well. It names m-1, the message the
        // peer sent earlier, not c-1 from the request just before it.
        XMPP::Message answer { XMPP::Jid(peerJid()) };
        answer.setMessageReceipt(XMPP::ReceiptReceived);
        answer.setMessageReceiptId(QStringLiteral("m-1"));
        client.client.sendMessage(answer);
        // The two stanzas were sent back to back and events keep their order, so the request has
        // to come first and the receipt second.
        const auto first = peer.waitForEvent(QStringLiteral("message"));
        QVERIFY(first);
        QCOMPARE(first->value(QStringLiteral("from")).toString(), client.fullJid().full());
        QCOMPARE(first->value(QStringLiteral("id")).toString(), QStringLiteral("c-1"));
        QCOMPARE(first->value(QStringLiteral("type")).toString(), QStringLiteral("chat"));
        QCOMPARE(first->value(QStringLiteral("body")).toString(), QStringLiteral("got it?"));
        QVERIFY(first->value(QStringLiteral("receipt_request")).toBool());
        // A missing key also reads as an empty string, so this holds whether the peer leaves the
        // field out or sends it empty.
        QCOMPARE(first->value(QStringLiteral("receipt_for")).toString(), QString());
        QCOMPARE(first->value(QStringLiteral("chat_state")).toString(), QStringLiteral("active"));
        const auto second = peer.waitForEvent(QStringLiteral("message"));
        QVERIFY(second);
        QVERIFY(!second->value(QStringLiteral("receipt_request")).toBool());
        QCOMPARE(second->value(QStringLiteral("receipt_for")).toString(), QStringLiteral("m-1"));
    }

    // The rows fail at successive stages: login, compiling the script, running its start hook. An
    // empty password column stands for the correct one, so the last two rows cannot fail at the
    // login.
    void reportsWhatKeepsItFromStarting_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("why");

        QTest::newRow("wrong password") << QStringLiteral("not-the-password") << QString()
                                        << QStringLiteral("authentication failed");
        QTest::newRow("script does not compile")
            << QString() << QStringLiteral("def broken(:\n") << QStringLiteral("SyntaxError");
        QTest::newRow("start hook raises") << QString()
                                           << QStringLiteral("@peer.on_start\nasync def hook():\n"
                                                             "    raise ValueError('no start')\n")
                                           << QStringLiteral("no start");
    }

    void reportsWhatKeepsItFromStarting()
    {
        QFETCH(QString, password);
        QFETCH(QString, script);
        QFETCH(QString, why);

        ScriptedPeer peer(server);
        QStringList failures;
        // Connected before start() because the failure is reported while start() is still running.
        // Other events are ignored, so only the reasons are collected.
        connect(&peer, &ScriptedPeer::eventReceived, this, [&failures](const QString &name, const QJsonObject &data) {
            if (name == QLatin1String("failed"))
                failures += data.value(QStringLiteral("error")).toString();
        });
        QVERIFY(!peer.start(peerJid(), password.isEmpty() ? peerPassword() : password, script));
        // Exactly one report is expected: none would hide the reason, and a second would mean the
        // same failure was announced twice.
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().contains(why), qPrintable(failures.first()));
    }
};

KIVORA_TEST(ScriptedPeerTest)

#include "tst_scriptedpeer.moc"
