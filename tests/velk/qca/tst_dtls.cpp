/*
 * Tests the OpenSSL-backed TLS and DTLS code inside one process, with TlsPipe carrying datagrams
 * between a client and a server. Most tests set up a pipe, run a handshake, and then look at the
 * data received, the datagram sizes the pipe recorded, or what was logged. The pipe can also
 * swallow whole flights, which forces retransmission. The last tests skip the pipe and call the
 * provider's contexts directly, where modes and results can be read step by step.
 */
#include "testcertificateauthority.h"
#include "testregistry.h"
#include "tlspipe.h"

#include <ossltlscontext.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using KivoraTest::TestCertificateAuthority;

namespace {

class CapturedLog : public QCA::AbstractLogDevice {
    Q_OBJECT
public:
    CapturedLog()
        : QCA::AbstractLogDevice(QStringLiteral("test-capture"))
    {
        // The logger is global, so the device is registered for just as long as it lives; a
        // pointer left behind would be called after its destruction.
        QCA::logger()->registerLogDevice(this);
    }
    ~CapturedLog() override { QCA::logger()->unregisterLogDevice(name()); }

    void logTextMessage(const QString &message, int severity) override
    {
        // Severity first, then a space: recordsRespectTheMtu looks for lines that begin with "5 ".
        lines += QStringLiteral("%1 %2").arg(severity).arg(message);
    }
    QStringList lines;
};

} // namespace

class TestQcaDtls : public QObject {
    Q_OBJECT

private:
    QCA::Initializer m_init;
    TestCertificateAuthority m_ca;

    // A server certificate with many names, so that its handshake message is large.
    void runHandshake(TlsPipe &pipe, int mtu)
    {
        TestCertificateAuthority::Request request;
        request.commonName = QStringLiteral("peer");
        // Forty names of 44 or 45 characters make about 1800 bytes, more than one datagram at the
        // default MTU of 1400, so the certificate message has to be split.
        for (int i = 0; i < 40; ++i)
            request.dnsNames << QStringLiteral("a-rather-long-host-name-number-%1.example.org").arg(i);
        const auto issued = m_ca.issue(request);
        QVERIFY(!issued.isNull());
        pipe.server.setCertificate(
            QCA::CertificateChain(QCA::Certificate::fromPEM(QString::fromLatin1(issued.certificatePem))),
            QCA::PrivateKey::fromPEM(QString::fromLatin1(issued.keyPem)));
        // A negative value leaves both sides at their default MTU. Otherwise it is set before the
        // start, so that it covers the first flight as well.
        if (mtu >= 0) {
            pipe.client.setPacketMTU(mtu);
            pipe.server.setPacketMTU(mtu);
        }
        QSignalSpy clientDone(&pipe.client, &QCA::TLS::handshaken);
        QSignalSpy serverDone(&pipe.server, &QCA::TLS::handshaken);
        pipe.server.startServer();
        pipe.client.startClient();
        QVERIFY(QTest::qWaitFor([&] { return clientDone.size() == 1 && serverDone.size() == 1; }, 20000));
        // After handshaken a QCA session pauses until it is told to go on, so application data
        // would not flow without these calls.
        pipe.client.continueAfterStep();
        pipe.server.continueAfterStep();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_ca.isValid(), qPrintable(m_ca.errorString())); }

    void handshakeAndDatagramsOverMemoryPipe()
    {
        TlsPipe pipe(QCA::TLS::Datagram);
        runHandshake(pipe, -1);
        QCOMPARE(pipe.client.version(), QCA::TLS::DTLS_v1_2);
        QCOMPARE(pipe.client.peerCertificateChain().primary().commonName(), QStringLiteral("peer"));
        // A flight of the server is several datagrams, each handed out on its own.
        QVERIFY(pipe.serverSizes.size() >= 3);

        pipe.client.write("one");
        pipe.client.write("two");
        pipe.server.write("three");
        QVERIFY(
            QTest::qWaitFor([&] { return pipe.serverReceived.size() == 2 && pipe.clientReceived.size() == 1; }, 3000));
        // Two writes arrive as two entries and not as "onetwo": each write keeps its boundaries in
        // datagram mode.
        QCOMPARE(pipe.serverReceived, (QList<QByteArray> { "one", "two" }));
        QCOMPARE(pipe.clientReceived, QList<QByteArray> { "three" });
    }

    void lostFlightsAreRetransmitted_data()
    {
        QTest::addColumn<int>("clientFlights");
        QTest::addColumn<int>("serverFlights");
        QTest::newRow("client hello") << 1 << 0;
        QTest::newRow("server hello flight") << 0 << 1;
        // Two losses in a row cost about one and then two seconds, so this row takes some three
        // seconds, well within the limit of 20.
        QTest::newRow("client hello twice") << 2 << 0;
    }

    void lostFlightsAreRetransmitted()
    {
        QFETCH(int, clientFlights);
        QFETCH(int, serverFlights);
        TlsPipe pipe(QCA::TLS::Datagram);
        pipe.dropClientFlights = clientFlights;
        pipe.dropServerFlights = serverFlights;
        const auto issued = m_ca.issue(QStringLiteral("peer"));
        pipe.server.setCertificate(
            QCA::CertificateChain(QCA::Certificate::fromPEM(QString::fromLatin1(issued.certificatePem))),
            QCA::PrivateKey::fromPEM(QString::fromLatin1(issued.keyPem)));
        QSignalSpy clientDone(&pipe.client, &QCA::TLS::handshaken);
        QSignalSpy serverDone(&pipe.server, &QCA::TLS::handshaken);
        QSignalSpy clientError(&pipe.client, &QCA::TLS::error);
        pipe.server.startServer();
        pipe.client.startClient();
        // OpenSSL waits one second before the first resend, then twice as long.
        QVERIFY(QTest::qWaitFor([&] { return clientDone.size() == 1 && serverDone.size() == 1; }, 20000));
        // Both counters at zero prove that the flights were really lost; otherwise the test could
        // pass without any resend.
        QCOMPARE(pipe.dropClientFlights + pipe.dropServerFlights, 0);
        QCOMPARE(clientError.size(), 0);
        pipe.client.continueAfterStep();
        pipe.server.continueAfterStep();

        // The record header, nonce and tag come on top of these 1188 bytes and have to fit below
        // the MTU too.
        pipe.client.write(QByteArray(1188, 'x'));
        QVERIFY(QTest::qWaitFor([&] { return !pipe.serverReceived.isEmpty(); }, 10000));
        QCOMPARE(pipe.serverReceived.first(), QByteArray(1188, 'x'));
        // One SCTP packet of 1188 bytes fits one record within the default link MTU.
        QVERIFY(pipe.clientSizes.last() <= pipe.client.packetMTU());
    }

    void linkMtuChangesReachARunningSession()
    {
        TlsPipe pipe(QCA::TLS::Datagram);
        // The server's first flight is lost on purpose, so that the same messages must go out
        // again under the new MTU.
        pipe.dropServerFlights = 1;
        // Lowered once the server's first flight is out: its resend has to obey.
        qsizetype firstFlight = -1;
        // The pipe connected its own slot first, and slots run in the order of connection. By the
        // time this one runs the first flight has been read out and its sizes recorded, lost or
        // not, so the size of the list marks where that flight ends.
        connect(&pipe.server, &QCA::TLS::readyReadOutgoing, this, [&] {
            if (firstFlight < 0) {
                firstFlight = pipe.serverSizes.size();
                pipe.server.setPacketMTU(600);
            }
        });
        // The -1 keeps the helper from setting an MTU, so the first flight goes out with the
        // default.
        runHandshake(pipe, -1);
        QVERIFY(firstFlight > 0);
        const QList<int> before = pipe.serverSizes.mid(0, firstFlight);
        const QList<int> after = pipe.serverSizes.mid(firstFlight);
        // Without a datagram above 600 in the first flight, the limit on the resend would prove
        // nothing.
        QVERIFY(*std::max_element(before.cbegin(), before.cend()) > 600);
        QVERIFY(!after.isEmpty());
        QVERIFY2(*std::max_element(after.cbegin(), after.cend()) <= 600, qPrintable(QString::number(after.size())));
    }

    void otherSessionsFailuresDoNotLeak()
    {
        TlsPipe pipe(QCA::TLS::Datagram);
        runHandshake(pipe, -1);

        // A handshake that fails elsewhere on this thread leaves OpenSSL errors behind.
        QCA::TLS broken;
        const auto issued = m_ca.issue(QStringLiteral("peer"));
        broken.setCertificate(
            QCA::CertificateChain(QCA::Certificate::fromPEM(QString::fromLatin1(issued.certificatePem))),
            QCA::PrivateKey::fromPEM(QString::fromLatin1(issued.keyPem)));
        QSignalSpy failed(&broken, &QCA::TLS::error);
        broken.startServer();
        // Deliberately broken input: the server has to report an error here, or the test would
        // have no failure to leave behind.
        broken.writeIncoming(QByteArray::fromHex("16030100050100000100"));
        QVERIFY(failed.wait(3000));

        // OpenSSL keeps its error queue per thread, not per session, and consults it to judge the
        // result of a call. A leftover entry could make this healthy session's next read or write
        // look failed.
        QSignalSpy clientError(&pipe.client, &QCA::TLS::error);
        pipe.client.write("still fine");
        QVERIFY(QTest::qWaitFor([&] { return !pipe.serverReceived.isEmpty(); }, 3000));
        QCOMPARE(pipe.serverReceived.first(), QByteArray("still fine"));
        QCOMPARE(clientError.size(), 0);
    }

    void recordsRespectTheMtu_data()
    {
        QTest::addColumn<int>("mtu");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("warned");
        QTest::newRow("default 1400") << -1 << 1400 << false;
        QTest::newRow("small") << 600 << 600 << false;
        // With 4000 the large certificate goes out in a datagram above 1500 bytes, which is
        // allowed but has to be logged.
        QTest::newRow("above the bound") << 4000 << 4000 << true;
    }

    void recordsRespectTheMtu()
    {
        QFETCH(int, mtu);
        QFETCH(int, limit);
        QFETCH(bool, warned);
        // Registered before the handshake, since the warning comes while the server sends its
        // flight.
        CapturedLog log;
        TlsPipe pipe(QCA::TLS::Datagram);
        runHandshake(pipe, mtu);
        const int largest = *std::max_element(pipe.serverSizes.cbegin(), pipe.serverSizes.cend());
        QVERIFY2(largest <= limit, qPrintable(QString::number(largest)));
        bool sawWarning = false;
        for (const QString &line : std::as_const(log.lines))
            sawWarning |= line.startsWith(QLatin1String("5 The DTLS stack is trying to send a packet of "));
        // Checked both ways: the smaller MTUs must not produce the warning.
        QCOMPARE(sawWarning, warned);
        if (warned)
            QVERIFY(largest > 1500);
    }

    void mtuSettingRules()
    {
        auto *provider = QCA::findProvider(QStringLiteral("qca-ossl"));
        QVERIFY(provider);
        QScopedPointer<QCA::Provider::Context> ctx(provider->createContext(QStringLiteral("dtls")));
        auto *dtls = qobject_cast<opensslQCAPlugin::OsslDTLSContext *>(ctx.data());
        QVERIFY(dtls);
        QCOMPARE(dtls->mtu(), 1400);
        dtls->setMTU(700);
        // A negative value is ignored and the 700 stays, while 0 further down is accepted and
        // stored.
        dtls->setMTU(-1);
        QCOMPARE(dtls->mtu(), 700);
        dtls->setMTU(0);
        QCOMPARE(dtls->mtu(), 0);
        // A DTLS context cannot be copied and answers with null.
        QVERIFY(!dtls->clone());
        // Has to come before the call that warns. QtTest fails the test if the message does not
        // appear, so the warning is itself part of what is checked.
        QTest::ignoreMessage(QtWarningMsg, "Unexpected enum in cipherSuites");
        QVERIFY(dtls->supportedCipherSuites(QCA::TLS::DTLS_v1).isEmpty());
    }

    void failedHandshakeStepStillReports_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("record");
        // A fatal handshake_failure alert; DTLS drops malformed records silently, so
        // the peer has to say no.
        QTest::newRow("tls") << "tls" << QByteArray::fromHex("15030300020228");
        QTest::newRow("dtls") << "dtls"
                              << QByteArray::fromHex("15fefd0000000000000000000202"
                                                     "28");
    }

    void failedHandshakeStepStillReports()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, record);
        auto *provider = QCA::findProvider(QStringLiteral("qca-ossl"));
        QScopedPointer<QCA::Provider::Context> ctx(provider->createContext(type));
        // The cast goes to the base shared by the stream and datagram contexts, so one test body
        // serves both rows.
        auto *tls = static_cast<opensslQCAPlugin::BaseOsslTLSContext *>(ctx.data());
        const auto issued = m_ca.issue(QStringLiteral("peer"));
        tls->setup(true, QString(), false);
        tls->setCertificate(
            QCA::CertificateChain(QCA::Certificate::fromPEM(QString::fromLatin1(issued.certificatePem))),
            QCA::PrivateKey::fromPEM(QString::fromLatin1(issued.keyPem)));
        QSignalSpy ready(tls, &QCA::TLSContext::resultsReady);
        tls->start();
        // The result is delivered later, not from inside start(), so the caller has to wait for
        // resultsReady.
        QCOMPARE(ready.size(), 0);
        QVERIFY(ready.wait(1000));
        QCOMPARE(tls->result(), QCA::TLSContext::Success);
        // The first step succeeded and the context is now waiting for a client.
        QCOMPARE(tls->mode(), int(opensslQCAPlugin::BaseOsslTLSContext::Accept));

        // The first argument is data from the network, the second application data to send, of
        // which there is none.
        tls->update(record, QByteArray());
        QVERIFY(ready.wait(1000));
        // A failed step has to emit resultsReady like a good one, or the caller would wait
        // forever. The context then falls back from Accept to Idle.
        QCOMPARE(tls->result(), QCA::TLSContext::Error);
        QCOMPARE(tls->mode(), int(opensslQCAPlugin::BaseOsslTLSContext::Idle));
    }
};

KIVORA_TEST(TestQcaDtls)
#include "tst_dtls.moc"
