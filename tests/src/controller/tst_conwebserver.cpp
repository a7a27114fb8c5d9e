#include "testregistry.h"

#include "curlclient.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "programinfo.h"
#include "testprofile.h"
#include "webserver.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtNetwork/QTcpServer>
#include <QtTest/QTest>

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
        QVERIFY(KivoraTest::freshProfile(QStringLiteral("webserver")));
        auto *controller = new KivCon;
        QVERIFY(controller->init());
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
};

KIVORA_TEST(ControllerWebServerTest)

#include "tst_conwebserver.moc"
