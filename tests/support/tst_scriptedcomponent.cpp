/*
 * Connects a Python-scripted component to a real XMPP server and checks it against a real client.
 * The server is started once with the component's name and secret registered, and each test
 * creates its own component. A message travels from client to server to script; the script reports
 * it to the test as an event and answers the client over XMPP.
 */
#include "clientaccount.h"
#include "message.h"
#include "prosodyserver.h"
#include "scriptedcomponent.h"
#include "testregistry.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using KivoraTest::ProsodyServer;
using KivoraTest::ScriptedComponent;

class ScriptedComponentTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    // Declared after qca and therefore destroyed before it, so QCA stays initialized for the
    // server's whole life.
    ProsodyServer server { { "alice" } };
    const QString secret = QStringLiteral("kivora-component-secret");

private slots:
    void initTestCase()
    {
        // Registered before start(). One test presents the same secret, the other a different one.
        server.addExternalComponent(QStringLiteral("forms"), secret);
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
    }

    void answersAClientAsAnyAddressOfItsDomain()
    {
        const ProsodyServer::Account alice = server.account(QStringLiteral("alice"));
        ClientAccount client(server, alice.password);
        QVERIFY(client.login(XMPP::Jid(alice.jid() + QStringLiteral("/desk"))));

        ScriptedComponent component(server);
        QVERIFY(component.start(QStringLiteral("forms"), secret, QStringLiteral(R"(
def message(msg):
    if msg["body"]:
        peer.emit("message", {"from": str(msg["from"]), "to": str(msg["to"])})
        xmpp.send_message(mto=msg["from"], mfrom=msg["to"], mbody="re: " + msg["body"], mtype="chat")

xmpp.add_event_handler("message", message)
)")));
        const QString domain = QStringLiteral("forms.") + server.domain();
        QCOMPARE(component.jid(), domain);

        QSignalSpy received(&client.client, &XMPP::Client::messageReceived);
        XMPP::Message hello { XMPP::Jid(QStringLiteral("desk@") + domain) };
        hello.setType(XMPP::Message::Chat);
        hello.setBody(QStringLiteral("hello"));
        client.client.sendMessage(hello);

        const auto event = component.waitForEvent(QStringLiteral("message"));
        QVERIFY(event);
        QCOMPARE(event->value(QStringLiteral("from")).toString(), client.fullJid().full());
        QVERIFY(received.wait());
        const auto answer = received.at(0).at(0).value<XMPP::Message>();
        QCOMPARE(answer.from().full(), QStringLiteral("desk@") + domain);
        QCOMPARE(answer.body(), QStringLiteral("re: hello"));

        component.stop();
        QVERIFY(!component.isRunning());
    }

    void failsWithAWrongSecret()
    {
        ScriptedComponent component(server);
        // Qt Test fails a test whose expected messages do not appear, so these lines also require
        // both warnings to be printed.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ScriptedComponent: ")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^---- scripted component")));
        QVERIFY(!component.start(QStringLiteral("forms"), QStringLiteral("not-the-secret"), QString(), 5000));
    }
};

KIVORA_TEST(ScriptedComponentTest)
#include "tst_scriptedcomponent.moc"
