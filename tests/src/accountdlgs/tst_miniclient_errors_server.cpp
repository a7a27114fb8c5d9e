/*
 * Plays a scripted XMPP stream to a MiniClient and checks the message box the user gets when the
 * server ends the session. Each data row supplies what the server sends after its stream header
 * and, where there is a log-in, its reply to the auth element. The test waits for the client's
 * error signal, then compares the title and text that BoxAnswerer recorded. The plain-connection
 * prompt is set through a static method, so it is installed before the first row and cleared after
 * the last.
 */
#include "testregistry.h"

#include "kivaccount.h"
// after the account, whose definition it needs
#include "dialogfixture.h"
#include "jid.h"
#include "miniclient.h"
#include "scriptedserver.h"
#include "testdatadir.h"
#include "testwait.h"

#include <QtCore/QRegularExpression>
#include <QtCrypto>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

using Script = KivoraTest::ScriptedServer::Script;

// The stream element stays open here. Rows that end the session close it themselves; the password
// row leaves it open so that the auth exchange can follow.
const QByteArray serverHeader = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                                "xmlns:stream='http://etherx.jabber.org/streams' from='example.org' "
                                "id='kivora-2' version='1.0'>";
// The leading space lets this be appended straight to an element name: "<text" + streamNs + ">".
const QByteArray streamNs = " xmlns='urn:ietf:params:xml:ns:xmpp-streams'";

QRegularExpression streamOpened()
{
    return QRegularExpression(QStringLiteral("<stream:stream[^>]*>"));
}

} // namespace

// What the dialogs' short session tells the user when the server ends it: the same texts
// an account shows, without the password even when the server repeats it.
class MiniClientErrorsServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;

private slots:
    void initTestCase()
    {
        testDataDir();
        // The scripted server offers no TLS; these tests are about what comes after.
        MiniClient::setPlainConnectionPrompt([](const QString &) { return true; });
    }

    // An empty function removes the prompt, so the answer that agrees to everything does not
    // outlive this class.
    void cleanupTestCase() { MiniClient::setPlainConnectionPrompt(MiniClient::PlainConnectionPrompt()); }

    void serverEndsTheSession_data()
    {
        QTest::addColumn<bool>("withPassword");
        QTest::addColumn<QByteArray>("afterOpening");
        QTest::addColumn<QByteArray>("answerToAuth");
        QTest::addColumn<QString>("details");
        QTest::newRow("stream error with a reason")
            << false
            << "<stream:error><internal-server-error" + streamNs + "/><text" + streamNs
                + ">down for maintenance</text></stream:error></stream:stream>"
            << QByteArray() << "XMPP Stream Error: Internal server error<br>down for maintenance";
        QTest::newRow("sent elsewhere") << false
                                        << "<stream:error><see-other-host" + streamNs
                + ">other.example.org</see-other-host></stream:error></stream:stream>"
                                        << QByteArray()
                                        << "Stream Negotiation Error: See other host: other.example.org<br>"
                                           "other.example.org";
        // The reply escapes the ampersand, so the password appears only once the XML is parsed.
        // The mask has eight stars for eleven characters and so does not give away the length.
        QTest::newRow("password refused and repeated")
            << true
            << QByteArray("<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                          "<mechanism>SCRAM-SHA-1</mechanism></mechanisms></stream:features>")
            << QByteArray("<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><not-authorized/>"
                          "<text>not Tr0ub4dor&amp;3</text></failure>")
            << "Authentication error: Wrong Password<br>not ********";
    }

    void serverEndsTheSession()
    {
        QFETCH(bool, withPassword);
        QFETCH(QByteArray, afterOpening);
        QFETCH(QByteArray, answerToAuth);
        QFETCH(QString, details);
        KivoraTest::ScriptedServer server;
        QVERIFY(server.listen());
        Script script;
        script.expect(streamOpened()).send(serverHeader + afterOpening);
        // An empty reply ends the script after the first send. The pattern takes both a
        // self-closed auth element and one with content.
        if (!answerToAuth.isEmpty())
            script.expect(QRegularExpression(QStringLiteral("<auth[^>]*/>|</auth>"))).send(answerToAuth);
        server.addScript(script);

        BoxAnswerer boxes;
        MiniClient client(nullptr);
        QSignalSpy failed(&client, &MiniClient::error);
        const QString password = QStringLiteral("Tr0ub4dor&3");
        client.startSession(XMPP::Jid(QStringLiteral("alice@example.org/mini")), false, false, server.host(),
            server.port(), QString(), withPassword ? &password : nullptr);
        QVERIFY(failed.wait(15000));
        // The box may open after the signal, hence the retry.
        QTRY_COMPARE(boxes.texts.size(), 1);
        QCOMPARE(boxes.titles.first(), QStringLiteral("Server Error"));
        QCOMPARE(boxes.texts.first(),
            QStringLiteral("There was an error communicating with the XMPP server.<br>Details: ") + details);
        // Looks for the part before the ampersand, so a leak is caught even if the rest was
        // escaped for HTML.
        QVERIFY(!boxes.texts.first().contains(QLatin1String("Tr0ub4dor")));
    }
};

KIVORA_TEST(MiniClientErrorsServerTest)
#include "tst_miniclient_errors_server.moc"
