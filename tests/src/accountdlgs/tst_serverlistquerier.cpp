/*
 * Serves provider lists from a loopback HTTPS server and checks the signals ServerListQuerier
 * emits for them, then the wizard's combo box that shows the list. Set-up adds the test CA to the
 * process-wide default TLS configuration before the first request, and clean-up puts the old one
 * back. One ListServer is shared by the tests: each sets its answer before fetching, and init
 * clears the request count. The fetch helper turns signals into strings, so order and number can
 * be compared in one step.
 */
#include "testregistry.h"

#include "accountregdlg.h"
#include "dialogfixture.h"
#include "serverlistquerier.h"
#include "testcertificateauthority.h"

#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QSslSocket>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>

namespace {

// A loopback HTTPS server that answers every GET with one fixed status and body.
class ListServer : public QObject {
    Q_OBJECT

public:
    explicit ListServer(const KivoraTest::TestCertificateAuthority::Certificate &certificate)
    {
        setCertificate(certificate);
        // This signal comes once a connection is in the queue. The newConnection signal may come
        // while the TLS handshake is still running, when there is nothing to take yet.
        connect(&server, &QSslServer::pendingConnectionAvailable, this, &ListServer::takeConnections);
        server.listen(QHostAddress::LocalHost);
    }

    // Affects connections accepted from now on, so a test can swap the certificate while the
    // server keeps its port.
    void setCertificate(const KivoraTest::TestCertificateAuthority::Certificate &certificate)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificate.certificate());
        configuration.setPrivateKey(certificate.key());
        // On the server side this concerns a certificate from the client, which is not wanted
        // here. The client's check of this server is unaffected.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(configuration);
    }

    void setAnswer(int code, const QByteArray &answerBody)
    {
        status = code;
        body = answerBody;
    }

    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(server.serverPort()); }

    // Counts complete request heads, not connections, so a client that breaks off the handshake
    // adds nothing.
    int requests = 0;

private:
    void takeConnections()
    {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            // The head may arrive in several pieces, so each connection gathers its own. The
            // buffer lives until the disconnected handler frees it.
            auto *request = new QByteArray;
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                *request += socket->readAll();
                // A blank line ends the head, and a GET has no body to wait for.
                if (!request->contains("\r\n\r\n"))
                    return;
                ++requests;
                QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
                // A 204 response has no body, so the headers describing one are left out as well.
                if (status != 204)
                    answer += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                        + "\r\n";
                answer += "Connection: close\r\n\r\n";
                if (status != 204)
                    answer += body;
                socket->write(answer);
                // Closes only after the pending answer has been written.
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, [socket, request] {
                delete request;
                socket->deleteLater();
            });
        }
    }

    QSslServer server;
    int status = 200;
    QByteArray body;
};

} // namespace

// The public server list, fetched from a local HTTPS server signed by the test CA.
class ServerListQuerierTest : public QObject {
    Q_OBJECT

    KivoraTest::TestCertificateAuthority authority;
    // Created in the set-up, because its certificate must come from the authority.
    QScopedPointer<ListServer> listServer;
    QSslConfiguration savedDefault;

    // What a querier emits for one fetch, in order.
    QStringList fetch(ServerListQuerier *querier, int calls = 1)
    {
        QStringList events;
        connect(querier, &ServerListQuerier::error, this,
            [&events](const QString &reason) { events += QStringLiteral("error: ") + reason; });
        connect(querier, &ServerListQuerier::listReceived, this,
            [&events](const QStringList &servers) { events += QStringLiteral("list: ") + servers.join(u','); });
        // The calls go out back to back, so with two of them the requests overlap.
        for (int i = 0; i < calls; ++i)
            querier->getList();
        // Every fetch ends in one last signal: a list, or an error that no list follows.
        const auto ended = [&events] {
            // Counts finished fetches. A list always ends one, an error only when no list comes
            // right after it: "error", "list" counts as 1, and "list", "list" as 2.
            int count = 0;
            for (int i = 0; i < events.size(); ++i) {
                const bool listFollows = i + 1 < events.size() && events.at(i + 1).startsWith(u"list: ");
                if (events.at(i).startsWith(u"list: ") || !listFollows)
                    ++count;
            }
            return count;
        };
        // A timeout becomes an event of its own, so the comparison fails and shows what had
        // arrived until then.
        if (!QTest::qWaitFor([&] { return ended() >= calls; }, 10000))
            events += QStringLiteral("timed out");
        // Late extra signals would land here.
        QCoreApplication::processEvents();
        // The lambdas refer to the local list, so they must be disconnected before it goes out of
        // scope.
        disconnect(querier, nullptr, this, nullptr);
        return events;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(authority.isValid(), qPrintable(authority.errorString()));
        savedDefault = QSslConfiguration::defaultConfiguration();
        // Extends a copy of the default, so the saved one can be restored unchanged.
        QSslConfiguration trusting = savedDefault;
        trusting.addCaCertificate(authority.certificate());
        QSslConfiguration::setDefaultConfiguration(trusting);
        listServer.reset(
            new ListServer(authority.issue(QStringLiteral("127.0.0.1"), {}, { QStringLiteral("127.0.0.1") })));
    }

    void cleanupTestCase()
    {
        listServer.reset();
        QSslConfiguration::setDefaultConfiguration(savedDefault);
    }

    void init() { listServer->requests = 0; }

    void turnsTheAnswerIntoServerJids_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("events");

        const QString address = QStringLiteral("https://127.0.0.1:%1/providers/v2/providers-A.json")
                                    .arg(listServer->host().section(u':', 1));
        // One usable entry is enough: the number, the empty jid and the object without a jid are
        // dropped without an error.
        QTest::newRow("usable and unusable entries")
            << 200 << QByteArray(R"([{"jid":"a.example"},5,{"jid":""},{}])") << QStringList { "list: a.example" };
        QTest::newRow("order and duplicates kept")
            << 200 << QByteArray(R"([{"jid":"b.example","name":"B"},{"jid":"a.example"},{"jid":"b.example"}])")
            << QStringList { "list: b.example,a.example,b.example" };
        // An empty array is a valid answer and gives an empty list with no error. The next row has
        // entries but none usable, so an error comes before the empty list.
        QTest::newRow("empty array") << 200 << QByteArray("[]") << QStringList { "list: " };
        QTest::newRow("no usable entry") << 200 << QByteArray(R"([5,{"jid":1}])")
                                         << QStringList { "error: Failed to parse any valid server JIDs from " + address
                                                    + ".",
                                                "list: " };
        QTest::newRow("an object, not an array")
            << 200 << QByteArray(R"({"jid":"x"})") << QStringList { "error: Failed to parse json." };
        QTest::newRow("malformed") << 200 << QByteArray(R"([{"jid":)")
                                   << QStringList { "error: Failed to parse json." };
        // Qt does not treat 204 as a network error, so the querier has to reject it by the status
        // code.
        QTest::newRow("no content") << 204 << QByteArray() << QStringList { "error: Unexpected HTTP status code: 204" };
    }

    void turnsTheAnswerIntoServerJids()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, events);
        listServer->setAnswer(status, body);
        ServerListQuerier querier(nullptr);
        querier.setHost(listServer->host());
        QCOMPARE(fetch(&querier), events);
    }

    void everyCallIsItsOwnRequest()
    {
        listServer->setAnswer(200, R"([{"jid":"a.example"}])");
        ServerListQuerier querier(nullptr);
        querier.setHost(listServer->host());
        // Two equal lists and two requests show that calls are neither merged nor answered from an
        // earlier result.
        QCOMPARE(fetch(&querier, 2), QStringList({ "list: a.example", "list: a.example" }));
        QCOMPARE(listServer->requests, 2);
    }

    void httpErrorIsReported()
    {
        listServer->setAnswer(404, "gone");
        ServerListQuerier querier(nullptr);
        querier.setHost(listServer->host());
        const QStringList events = fetch(&querier);
        QCOMPARE(events.size(), 1);
        // "Status" is the reason phrase ListServer puts in its status line. Only this part is
        // compared, as the rest of the message is not set by the test.
        QVERIFY2(
            events.first().startsWith(u"error: ") && events.first().contains(u"Status"), qPrintable(events.first()));
    }

    void untrustedServerIsRefused()
    {
        listServer->setAnswer(200, R"([{"jid":"a.example"}])");
        // The name still matches and only the issuer is unknown, so the refusal has to come from
        // the trust check.
        listServer->setCertificate(
            authority.issueSelfSigned(QStringLiteral("127.0.0.1"), {}, { QStringLiteral("127.0.0.1") }));
        ServerListQuerier querier(nullptr);
        querier.setHost(listServer->host());
        const QStringList events = fetch(&querier);
        // Restored before the checks, because a failing one leaves the function at once and the
        // later tests would then meet the wrong certificate.
        listServer->setCertificate(authority.issue(QStringLiteral("127.0.0.1"), {}, { QStringLiteral("127.0.0.1") }));
        QCOMPARE(events.size(), 1);
        QVERIFY2(events.first().startsWith(u"error: "), qPrintable(events.first()));
        // The client gave up during the handshake, so no request was ever sent.
        QCOMPARE(listServer->requests, 0);
    }

    void oversizedListIsCutOff()
    {
        QByteArray huge = "[";
        const QByteArray entry = R"({"jid":"a.example"},)";
        // Stops at the first size above the limit. An entry has 20 bytes, so the overshoot at this
        // point is at most 20.
        while (huge.size() <= ServerListQuerier::maximumBodySize)
            huge += entry;
        // Closes the array properly, so that size is the only reason left to reject it.
        huge += R"({"jid":"z.example"}])";
        listServer->setAnswer(200, huge);
        ServerListQuerier querier(nullptr);
        querier.setHost(listServer->host());
        // The error must stand alone, with no partial list after it.
        QCOMPARE(fetch(&querier),
            QStringList { QStringLiteral("error: The server list is larger than %1 bytes.")
                              .arg(ServerListQuerier::maximumBodySize) });
    }

    void wizardShowsTheListAndAsksOnce()
    {
        listServer->setAnswer(200, R"([{"jid":"a.example"},{"jid":"b.example"}])");
        TestController fixture;
        AccountRegDlg wizard(fixture.list);
        // Has to come before the popup is opened, since that is what starts the fetch.
        wizard.serverList()->setHost(listServer->host());
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        wizard.le_server->showPopup();
        // The popup opens before the answer is there, so the entries are awaited.
        QTRY_COMPARE(wizard.le_server->count(), 2);
        QCOMPARE(wizard.le_server->itemText(0), QStringLiteral("a.example"));
        QCOMPARE(wizard.le_server->itemText(1), QStringLiteral("b.example"));
        QVERIFY(wizard.le_server->isEnabled());
        wizard.grab().save(QStringLiteral("accountregdlg-serverlist.png"));
        wizard.le_server->hidePopup();
        // Opening the popup again must reuse the entries already there. Events are processed
        // afterwards, and the server must still have counted a single request.
        wizard.le_server->showPopup();
        wizard.le_server->hidePopup();
        QCoreApplication::processEvents();
        QCOMPARE(listServer->requests, 1);
    }
};

KIVORA_TEST(ServerListQuerierTest)

#include "tst_serverlistquerier.moc"
