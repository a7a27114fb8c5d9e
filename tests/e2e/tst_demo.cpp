#include "testregistry.h"
#include "testwait.h"

#include "client.h"
#include "demopeer.h"
#include "message.h"
#include "prosodyserver.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCrypto>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <csignal>

// The demo: the contact that answers, and kivora-demo starting everything and leaving
// nothing behind.
class DemoTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;

private slots:
    void contactAnswersAndConfirmsReceipt()
    {
        KivoraTest::ProsodyServer server({ QStringLiteral("echo"), QStringLiteral("visitor") });
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        const auto echoAccount = server.account(QStringLiteral("echo"));
        const auto visitorAccount = server.account(QStringLiteral("visitor"));

        DemoPeer echo(server.host(), server.c2sPort(), server.caCertificatePem());
        echo.setAnswering(true);
        DemoPeer visitor(server.host(), server.c2sPort(), server.caCertificatePem());
        echo.login(XMPP::Jid(echoAccount.jid()), echoAccount.password);
        visitor.login(XMPP::Jid(visitorAccount.jid()), visitorAccount.password);
        QVERIFY(KivoraTest::waitUntil([&] { return echo.isOnline() && visitor.isOnline(); }, 20000));

        // Asking is enough: the contact grants and asks back, which the visitor grants too.
        visitor.subscribeTo(XMPP::Jid(echoAccount.jid()));
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                return visitor.subscribedBothWays(XMPP::Jid(echoAccount.jid()))
                    && echo.subscribedBothWays(XMPP::Jid(visitorAccount.jid()));
            },
            10000));

        QList<XMPP::Message> received;
        connect(visitor.client(), &XMPP::Client::messageReceived, this,
            [&](const XMPP::Message &message) { received += message; });
        XMPP::Message hello(XMPP::Jid(echoAccount.jid()));
        hello.setType(XMPP::Message::Chat);
        hello.setId(QStringLiteral("m1"));
        hello.setBody(QStringLiteral("hello <there> & you"));
        hello.setMessageReceipt(XMPP::ReceiptRequest);
        visitor.client()->sendMessage(hello);
        QVERIFY(KivoraTest::waitUntil([&] { return received.size() >= 2; }, 10000));
        QCOMPARE(received.at(0).messageReceipt(), XMPP::ReceiptReceived);
        QCOMPARE(received.at(0).messageReceiptId(), QStringLiteral("m1"));
        QCOMPARE(received.at(1).body(), QStringLiteral("You said: hello <there> & you"));
        QCOMPARE(received.at(1).type(), int(XMPP::Message::Chat));

        // Messages that are no chat (a headline, an empty one) get no answer.
        XMPP::Message headline(XMPP::Jid(echoAccount.jid()));
        headline.setType(XMPP::Message::Headline);
        headline.setBody(QStringLiteral("news"));
        visitor.client()->sendMessage(headline);
        XMPP::Message probe(XMPP::Jid(echoAccount.jid()));
        probe.setType(XMPP::Message::Chat);
        probe.setBody(QStringLiteral("last"));
        visitor.client()->sendMessage(probe);
        QVERIFY(KivoraTest::waitUntil([&] { return received.size() >= 3; }, 10000));
        QCOMPARE(received.at(2).body(), QStringLiteral("You said: last"));
    }

    void demoStartsKivoraAndRemovesEverythingOnStop()
    {
        // kivora-demo and everything it starts put their folders here.
        QTemporaryDir temp;
        QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess demo;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temp.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kivora.*.info=true"));
        demo.setProcessEnvironment(environment);
        demo.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray output;
        connect(&demo, &QProcess::readyRead, this, [&] { output += demo.readAll(); });
        demo.start(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/bin/kivora-demo"), {});
        QVERIFY(demo.waitForStarted());

        const QByteArray loggedIn = "account you@localhost is logged in";
        QVERIFY2(KivoraTest::waitUntil(
                     [&] { return output.contains(loggedIn) || demo.state() == QProcess::NotRunning; }, 60000),
            output.constData());
        QVERIFY2(output.contains(loggedIn), output.constData());
        const QRegularExpressionMatch port
            = QRegularExpression(QStringLiteral("server on 127.0.0.1:(\\d+)")).match(QString::fromUtf8(output));
        QVERIFY2(port.hasMatch(), output.constData());
        QVERIFY(!QDir(temp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

        ::kill(pid_t(demo.processId()), SIGTERM);
        QVERIFY(demo.waitForFinished(20000));
        QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(demo.exitCode(), 0);

        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port.captured(1).toUInt()));
        QVERIFY2(!probe.waitForConnected(1000), "prosody still listens");
        QStringList left;
        QDirIterator it(temp.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        while (it.hasNext())
            left += it.next();
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
    }
};

KIVORA_TEST(DemoTest)
#include "tst_demo.moc"
