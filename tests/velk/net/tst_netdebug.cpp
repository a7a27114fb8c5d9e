/*
 * Checks which debug lines the BS_DEBUG and NN_DEBUG environment variables turn on, and that
 * stream contents stay out of them. The test class starts the running test executable again as a
 * child process, with the probe's name as argument, and searches what the child printed. A fresh
 * process for each case means the variables are in place before any code in it runs. The probe
 * makes one local TCP connection and one failing service lookup.
 */
#include "fakedns.h"

#include "bsocket.h"
#include "serviceresolver.h"

#include <testregistry.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {
// The stream test searches the log for the last word of this text as a separate literal. Change
// both together, or its negative check passes without testing anything.
const char secret[] = "AUTH PLAIN c2VjcmV0LXBhc3N3b3Jk";
}

// Does a little of everything that writes debug lines. Run on its own in a child
// process by NetDebugTest, with the switches set as each case needs.
class NetDebugProbe : public QObject {
    Q_OBJECT

private slots:
    void connectAndResolve()
    {
        FakeDns::reset();
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        BSocket socket;
        QSignalSpy connected(&socket, &BSocket::connected);
        socket.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort());
        QVERIFY(connected.wait(3000));
        QTRY_VERIFY(server.hasPendingConnections());
        QTcpSocket *peer = server.nextPendingConnection();
        // The same text goes out through the socket and comes back from the peer, so both the
        // write and the read path have had it in hand.
        socket.write(secret);
        peer->write(secret);
        QTRY_VERIFY(socket.bytesAvailable() > 0);
        socket.readAll();

        XMPP::ServiceResolver resolver;
        QSignalSpy errors(&resolver, &XMPP::ServiceResolver::error);
        resolver.start({ QStringLiteral("xmpp-client") }, QStringLiteral("tcp"), QStringLiteral("probe.test"), 65535);
        // The lookup is expected to fail. Waiting for the error lets its debug lines be printed
        // before the probe exits.
        QVERIFY(errors.wait(3000));
    }
};

KIVORA_TEST(NetDebugProbe)

class NetDebugTest : public QObject {
    Q_OBJECT

    static QString runProbe(const QString &bs, const QString &nn)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child inherits the caller's environment, so a switch exported in the developer's
        // shell would otherwise spoil the "unset" row.
        env.remove(QStringLiteral("BS_DEBUG"));
        env.remove(QStringLiteral("NN_DEBUG"));
        // A null string means "leave the variable unset"; an empty but non-null one would still
        // set it. That is why the data rows pass QString() for an absent switch.
        if (!bs.isNull())
            env.insert(QStringLiteral("BS_DEBUG"), bs);
        if (!nn.isNull())
            env.insert(QStringLiteral("NN_DEBUG"), nn);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        QProcess probe;
        probe.setProcessEnvironment(env);
        // With the channels merged, one readAll() finds the lines whether they went to stdout or
        // stderr.
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(QCoreApplication::applicationFilePath(), { QStringLiteral("NetDebugProbe") });
        // A timeout or failed probe comes back as marked text, output included, so the callers can
        // show why the child failed.
        if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
            return QStringLiteral("PROBE FAILED: ") + QString::fromLocal8Bit(probe.readAll());
        return QString::fromLocal8Bit(probe.readAll());
    }

private slots:
    void switchesTurnTheirOwnLinesOn_data()
    {
        QTest::addColumn<QString>("bs");
        QTest::addColumn<QString>("nn");
        QTest::addColumn<bool>("streamLines");
        QTest::addColumn<bool>("nameLines");
        QTest::newRow("unset") << QString() << QString() << false << false;
        QTest::newRow("both on") << QStringLiteral("1") << QStringLiteral("1") << true << true;
        QTest::newRow("stream only") << QStringLiteral("1") << QString() << true << false;
        QTest::newRow("names only") << QString() << QStringLiteral("1") << false << true;
        QTest::newRow("only \"1\" counts") << QStringLiteral("true") << QStringLiteral("yes") << false << false;
    }

    void switchesTurnTheirOwnLinesOn()
    {
        QFETCH(QString, bs);
        QFETCH(QString, nn);
        QFETCH(bool, streamLines);
        QFETCH(bool, nameLines);

        const QString output = runProbe(bs, nn);
        QVERIFY2(!output.startsWith(QLatin1String("PROBE FAILED")), qPrintable(output));
        // Comparing for equality catches a line printed with its switch off as well as one missing
        // with it on.
        QCOMPARE(output.contains(QLatin1String("# BSocket::connectToHost :")), streamLines);
        QCOMPARE(output.contains(QLatin1String("# HappyEyeballsConnector::connectToHost :")), streamLines);
        QCOMPARE(output.contains(QLatin1String("# BSocket::writeData :")), streamLines);
        QCOMPARE(output.contains(QLatin1String("# XMPP::ServiceResolver::start :")), nameLines);
        QCOMPARE(output.contains(QLatin1String("# XMPP::WeightedNameRecordList::takeNext :")), nameLines);
    }

    void streamBytesNeverReachTheLog()
    {
        const QString output = runProbe(QStringLiteral("1"), QStringLiteral("1"));
        QVERIFY2(!output.startsWith(QLatin1String("PROBE FAILED")), qPrintable(output));
        // The placeholder proves that lines about the payload were printed at all; without this, a
        // silent log would satisfy the next check.
        QVERIFY(output.contains(QLatin1String("<redacted>")));
        QVERIFY(!output.contains(QLatin1String("c2VjcmV0LXBhc3N3b3Jk")));
    }
};

KIVORA_TEST(NetDebugTest)

#include "tst_netdebug.moc"
