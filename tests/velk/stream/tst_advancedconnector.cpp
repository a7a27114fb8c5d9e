/*
 * Runs the connector against loopback peers and checks the error code, or the stream and TLS flag,
 * it ends up with. The peers live in the test's own thread, so they and the connector make
 * progress while qWaitFor turns the event loop. Each test sets the proxy or manual host first,
 * connects its signal handler, and only then calls connectToServer().
 */
#include "testproxies.h"

#include <advancedconnector.h>
#include <bytestream.h>
#include <testregistry.h>

#include <QtCore/QtEndian>
#include <QtTest/QTest>

using XMPP::AdvancedConnector;

class TestAdvancedConnector : public QObject {
    Q_OBJECT
private slots:
    // Two statuses share ConnectionRefused, while 407 and 500 each map to an error of their own.
    // The column names must match the QFETCH names in the test.
    void httpConnectFailuresMapToConnectorErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("error");
        QTest::newRow("407") << 407 << int(AdvancedConnector::ProxyAuthFailed);
        QTest::newRow("503") << 503 << int(AdvancedConnector::ConnectionRefused);
        QTest::newRow("404") << 404 << int(AdvancedConnector::ConnectionRefused);
        QTest::newRow("500") << 500 << int(AdvancedConnector::ProxyNegotiationFailed);
    }

    void httpConnectFailuresMapToConnectorErrors()
    {
        QFETCH(int, status);
        QFETCH(int, error);
        TestProxy proxy(TestProxy::HttpConnect, status);
        AdvancedConnector c;
        AdvancedConnector::Proxy p;
        p.setHttpConnect(QStringLiteral("127.0.0.1"), proxy.port());
        c.setProxy(p);
        // Nothing has to listen on port 1: the proxy answers with the status and never opens a
        // connection to the target.
        c.setManualHost(QStringLiteral("127.0.0.1"), 1);
        bool failed = false;
        connect(&c, &XMPP::Connector::error, this, [&failed]() { failed = true; });
        c.connectToServer(QStringLiteral("localhost"));
        QVERIFY(QTest::qWaitFor([&failed]() { return failed; }, 5000));
        QCOMPARE(c.errorCode(), error);
        // A failed attempt must not leave a stream behind for the caller to use.
        QVERIFY(!c.stream());
    }

    void unreachableProxyIsProxyConnectFailed()
    {
        // Binding to port 0 and closing again yields a port number that was just free, so
        // connecting to it is refused at once instead of timing out.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 closedPort = probe.serverPort();
        probe.close();
        AdvancedConnector c;
        AdvancedConnector::Proxy p;
        p.setSocks(QStringLiteral("127.0.0.1"), closedPort);
        c.setProxy(p);
        bool failed = false;
        connect(&c, &XMPP::Connector::error, this, [&failed]() { failed = true; });
        c.connectToServer(QStringLiteral("localhost"));
        QVERIFY(QTest::qWaitFor([&failed]() { return failed; }, 5000));
        // The same kind of refusal gives ConnectionRefused when no proxy is set; here the error
        // has to name the proxy as the hop that failed.
        QCOMPARE(c.errorCode(), int(AdvancedConnector::ProxyConnectFailed));
    }

    void directRefusedIsConnectionRefusedAndTlsPortStartsTls()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 closedPort = probe.serverPort();
        probe.close();
        {
            // The scope destroys this connector before the second half starts with a new one.
            AdvancedConnector c;
            c.setManualHost(QStringLiteral("127.0.0.1"), closedPort);
            bool failed = false;
            connect(&c, &XMPP::Connector::error, this, [&failed]() { failed = true; });
            c.connectToServer(QStringLiteral("localhost"));
            QVERIFY(QTest::qWaitFor([&failed]() { return failed; }, 5000));
            QCOMPARE(c.errorCode(), int(AdvancedConnector::ConnectionRefused));
        }
        // This listener never sends a byte, so connected can't depend on a finished TLS handshake;
        // useSSL() only tells the caller to start one.
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost, 0);
        AdvancedConnector c;
        c.setLegacySsl(true);
        c.setManualHost(QStringLiteral("127.0.0.1"), listener.serverPort());
        bool connected = false;
        connect(&c, &XMPP::Connector::connected, this, [&connected]() { connected = true; });
        QVERIFY(!c.stream());
        c.connectToServer(QStringLiteral("localhost"));
        QVERIFY(QTest::qWaitFor([&connected]() { return connected; }, 5000));
        QVERIFY(c.useSSL());
        QVERIFY(c.havePeerAddress());
        QVERIFY(c.stream());
        // done() must drop the stream and also reset the TLS flag, so both are checked as set
        // before it and cleared after it.
        c.done();
        QVERIFY(!c.stream());
        QVERIFY(!c.useSSL());
    }
};

KIVORA_TEST(TestAdvancedConnector)
#include "tst_advancedconnector.moc"
