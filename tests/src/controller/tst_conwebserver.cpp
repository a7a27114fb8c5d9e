#include "testregistry.h"

#include "curlclient.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "programinfo.h"
#include "programstart.h"
#include "testprofile.h"
#include "testwait.h"
#include "webserver.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>

#include <algorithm>
#include <memory>
#include <vector>

// The web-engine program's local server as the controller builds it: made at start-up in
// that program only, serving the accounts' shared files behind its secret, gone at shut-down.
class ControllerWebServerTest : public QObject {
    Q_OBJECT

    static QStringList authorised(const WebServer *server, const QStringList &arguments)
    {
        return QStringList { QStringLiteral("-H"),
            QString::fromLatin1(WebServer::accessHeaderName() + ": " + server->accessToken()) }
        + arguments;
    }

private slots:
    void initTestCase()
    {
        if (!QFile::exists(KivoraTest::curlProgram()))
            QSKIP("curl is missing (scripts/setup-deps.sh installs it)");
    }

    void cleanup()
    {
        ProgramInfo::setWebEngineBuild(false);
        KivOptions::reset();
    }

    void startsTheServerInTheWebEngineProgramOnly_data()
    {
        QTest::addColumn<bool>("webEngine");
        QTest::newRow("rich-text program") << false;
        QTest::newRow("web-engine program") << true;
    }

    void startsTheServerInTheWebEngineProgramOnly()
    {
        QFETCH(bool, webEngine);
        ProgramInfo::setWebEngineBuild(webEngine);
        auto *controller = KivoraTest::startProgram(QStringLiteral("webserver"));
        QVERIFY(controller);
        QPointer<WebServer> server = controller->webServer();
        QCOMPARE(bool(server), webEngine);
        if (webEngine) {
            QVERIFY(server->isListening());
            const QString sharedFile = server->serverUrl().toString()
                + QStringLiteral("/kiv/account/%1/sharedfile/src-1").arg(QStringLiteral("no-such-account"));
            // Until files are shared, and for an account that is not there, nothing is found;
            // a POST is for no route at all.
            const QList<KivoraTest::CurlTransfer> get = KivoraTest::runCurl(authorised(server, { sharedFile }));
            QCOMPARE(get.size(), 1);
            QCOMPARE(get.first().status, 404);
            const QList<KivoraTest::CurlTransfer> post = KivoraTest::runCurl(
                authorised(server, { QStringLiteral("--data-binary"), QStringLiteral("x"), sharedFile }));
            QCOMPARE(post.size(), 1);
            QCOMPARE(post.first().status, 404);
        }
        delete controller;
        QVERIFY(!server);
    }

    // Another local user opening connection after connection does not make the program's
    // server hold more than its cap; the program's own request still goes through.
    void programServerHoldsItsCapOfConnections()
    {
        ProgramInfo::setWebEngineBuild(true);
        QVERIFY(KivoraTest::freshProfile(QStringLiteral("webservercap")));
        auto controller = std::make_unique<KivCon>();
        QVERIFY(controller->init());
        WebServer *server = controller->webServer();
        QVERIFY(server && server->isListening());
        const int cap = server->maxConnections();
        QVERIFY(cap > 0);
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        const auto open = [&sockets] {
            return int(std::count_if(sockets.cbegin(), sockets.cend(),
                [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; }));
        };
        for (int i = 0; i < cap + 40; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            QTcpSocket *socket = sockets.back().get();
            socket->connectToHost(QHostAddress::LocalHost, server->tcpServer()->serverPort());
            QVERIFY(KivoraTest::waitUntil([socket] {
                return socket->state() == QAbstractSocket::ConnectedState
                    || socket->state() == QAbstractSocket::UnconnectedState;
            }));
        }
        QVERIFY(KivoraTest::waitUntil([&] { return open() == cap && server->connectionCount() == cap; }, 10000));
        const QList<KivoraTest::CurlTransfer> get = KivoraTest::runCurl(
            authorised(server, { server->serverUrl().toString() + QStringLiteral("/kiv/account/none/sharedfile/x") }));
        QCOMPARE(get.size(), 1);
        QCOMPARE(get.first().status, 404);
        // What the other user left open goes once it has been idle for long enough.
        server->setIdleTimeout(50);
        QVERIFY(KivoraTest::waitUntil([&] { return open() == 0 && server->connectionCount() == 0; }, 10000));
    }
};

KIVORA_TEST(ControllerWebServerTest)

#include "tst_conwebserver.moc"
