/*
 * Drives QCA::TLS through handshakes, data transfer, certificate verdicts and shutdown with no
 * socket in between. A TlsPipe holds a client and a server and carries bytes between them, and the
 * test authority issues the certificates. A typical test gives the server a certificate, sets up
 * its spies, starts the server and then the client, and waits in the event loop for a signal.
 * After handshaken the client holds back its data until continueAfterStep(). Setting the pipe's
 * blocked flag leaves the encrypted bytes for the test to fetch and deliver itself.
 */
#include "testcertificateauthority.h"
#include "testregistry.h"
#include "testwait.h"
#include "tlspipe.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using KivoraTest::TestCertificateAuthority;

class TestQcaTls : public QObject {
    Q_OBJECT

private:
    // Declared first, so QCA is initialised before m_trusted is built and shut down only after it
    // is gone.
    QCA::Initializer m_init;
    TestCertificateAuthority m_ca;
    QCA::CertificateCollection m_trusted;

    // Loads the issued PEM pair into the server, before startServer() is called. The chain holds
    // just the leaf, which is why a client later sees a peer chain of size 1.
    void giveServer(TlsPipe &pipe, const TestCertificateAuthority::Certificate &issued)
    {
        QVERIFY(!issued.isNull());
        const QCA::Certificate cert = QCA::Certificate::fromPEM(QString::fromLatin1(issued.certificatePem));
        const QCA::PrivateKey key = QCA::PrivateKey::fromPEM(QString::fromLatin1(issued.keyPem));
        QVERIFY(!cert.isNull());
        QVERIFY(!key.isNull());
        pipe.server.setCertificate(QCA::CertificateChain(cert), key);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_ca.isValid(), qPrintable(m_ca.errorString()));
        m_trusted.addCertificate(QCA::Certificate::fromPEMFile(m_ca.certificateFile()));
        // A PEM file that fails to load yields a null certificate, which would otherwise show up
        // only as failed verdicts in later tests.
        QVERIFY(!m_trusted.certificates().first().isNull());
        QVERIFY(QCA::isSupported("tls"));
        QVERIFY(QCA::isSupported("dtls"));
        // Later tests rely on this provider, down to the text of a warning. A failure in
        // initTestCase() keeps them from running at all.
        QCOMPARE(QCA::TLS().provider()->name(), QStringLiteral("qca-ossl"));
    }

    void handshakePausesUntilContinued()
    {
        TlsPipe pipe;
        giveServer(pipe, m_ca.issue(QStringLiteral("localhost"), { QStringLiteral("localhost") }));
        QSignalSpy handshaken(&pipe.client, &QCA::TLS::handshaken);
        pipe.client.setTrustedCertificates(m_trusted);
        pipe.server.startServer();
        pipe.client.startClient(QStringLiteral("localhost"));
        QVERIFY(handshaken.wait(5000));

        QVERIFY(pipe.client.isHandshaken());
        QCOMPARE(pipe.client.peerCertificateValidity(), QCA::ValidityGood);
        QCOMPARE(pipe.client.peerIdentityResult(), QCA::TLS::Valid);
        QCOMPARE(pipe.client.peerCertificateChain().size(), 1);
        QCOMPARE(pipe.client.peerCertificateChain().primary().commonName(), QStringLiteral("localhost"));
        QCOMPARE(pipe.client.version(), QCA::TLS::TLS_v1_3);
        QVERIFY(pipe.client.cipherSuite().startsWith(QLatin1String("TLS_")));
        QVERIFY(pipe.client.cipherBits() >= 128);

        // Nothing the application writes leaves before the owner lets it go on.
        pipe.client.write("early");
        KivoraTest::expectNothingFor(50);
        QVERIFY(pipe.serverReceived.isEmpty());
        pipe.client.continueAfterStep();
        QVERIFY(QTest::qWaitFor([&] { return !pipe.serverReceived.isEmpty(); }, 3000));
        QCOMPARE(pipe.serverReceived.join(), QByteArray("early"));

        pipe.server.write("reply");
        QVERIFY(QTest::qWaitFor([&] { return !pipe.clientReceived.isEmpty(); }, 3000));
        QCOMPARE(pipe.clientReceived.join(), QByteArray("reply"));

        // A large write arrives whole, and the byte accounting maps back to plain bytes.
        const QByteArray big(100000, 'x');
        // Receives how many plain bytes the fetched ciphertext stands for; here all 100000.
        int plain = 0;
        pipe.blocked = true;
        pipe.client.write(big);
        QVERIFY(QTest::qWaitFor([&] { return pipe.client.bytesOutgoingAvailable() > 0; }, 3000));
        const QByteArray encrypted = pipe.client.readOutgoing(&plain);
        QCOMPARE(plain, big.size());
        // Record headers and authentication tags make the ciphertext longer than the plain data;
        // convertBytesWritten() maps the longer count back.
        QVERIFY(encrypted.size() > big.size());
        QCOMPARE(pipe.client.convertBytesWritten(encrypted.size()), int(big.size()));
        pipe.server.writeIncoming(encrypted);
        // The 5 is "early" from before, so the server's total must reach 100005.
        QVERIFY(QTest::qWaitFor([&] { return pipe.serverReceived.join().size() == 5 + big.size(); }, 3000));
    }

    // An answer written from inside the handler of what was read goes out after what was
    // written while that read was still being decrypted.
    void writesFromAResultHandlerKeepTheirOrder()
    {
        TlsPipe pipe;
        giveServer(pipe, m_ca.issue(QStringLiteral("localhost"), { QStringLiteral("localhost") }));
        QSignalSpy handshaken(&pipe.client, &QCA::TLS::handshaken);
        pipe.client.setTrustedCertificates(m_trusted);
        pipe.server.startServer();
        pipe.client.startClient(QStringLiteral("localhost"));
        QVERIFY(handshaken.wait(5000));
        pipe.client.continueAfterStep();
        pipe.client.write("hello");
        QVERIFY(QTest::qWaitFor([&] { return !pipe.serverReceived.isEmpty(); }, 3000));

        pipe.blocked = true;
        pipe.client.write("question");
        QVERIFY(QTest::qWaitFor([&] { return pipe.client.bytesOutgoingAvailable() > 0; }, 3000));
        const QByteArray question = pipe.client.readOutgoing();
        pipe.client.convertBytesWritten(question.size());
        bool answered = false;
        // serverReceived already holds "hello", so the handler looks at the ending of
        // "helloquestion"; answered limits it to one reply.
        connect(&pipe.server, &QCA::TLS::readyRead, this, [&] {
            if (answered || !pipe.serverReceived.join().endsWith("question"))
                return;
            answered = true;
            pipe.server.write("second");
        });
        // The server decrypts the question while "first" waits for its turn.
        pipe.server.writeIncoming(question);
        // Written in the same turn as the delivery of the question, ahead of the handler's
        // "second".
        pipe.server.write("first");
        // The two answers have 5 and 6 bytes, 11 together; waiting for both lets the comparison
        // catch a swapped order.
        QVERIFY(QTest::qWaitFor([&] { return pipe.clientReceived.join().size() >= 11; }, 3000));
        QVERIFY(answered);
        QCOMPARE(pipe.clientReceived.join(), QByteArray("firstsecond"));
    }

    // One row per run of peerCertificateVerdicts(). Validity judges the chain and identity adds
    // the host name: a bad chain gives InvalidCertificate even when the name fits. The enums
    // travel as int, so the columns need no meta type registration.
    void peerCertificateVerdicts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("validity");
        QTest::addColumn<int>("identity");
        QTest::newRow("good") << "good"
                              << "localhost" << int(QCA::ValidityGood) << int(QCA::TLS::Valid);
        QTest::newRow("self-signed") << "self"
                                     << "localhost" << int(QCA::ErrorSelfSigned) << int(QCA::TLS::InvalidCertificate);
        QTest::newRow("untrusted CA") << "untrusted"
                                      << "localhost" << int(QCA::ErrorInvalidCA) << int(QCA::TLS::InvalidCertificate);
        QTest::newRow("expired") << "expired"
                                 << "localhost" << int(QCA::ErrorExpired) << int(QCA::TLS::InvalidCertificate);
        QTest::newRow("expired CA") << "expired CA"
                                    << "localhost" << int(QCA::ErrorExpiredCA) << int(QCA::TLS::InvalidCertificate);
        // The same good certificate under another name: the chain stays good and only the identity
        // fails.
        QTest::newRow("other host") << "good"
                                    << "elsewhere.example" << int(QCA::ValidityGood) << int(QCA::TLS::HostMismatch);
        // An empty host turns the name comparison off, so identity depends on the chain alone.
        QTest::newRow("no host check") << "good"
                                       << "" << int(QCA::ValidityGood) << int(QCA::TLS::Valid);
    }

    void peerCertificateVerdicts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, host);
        QFETCH(int, validity);
        QFETCH(int, identity);
        const QStringList names { QStringLiteral("localhost") };
        TestCertificateAuthority::Certificate issued;
        // The last branch takes whatever the others do not, which is "expired" among the rows
        // above; a new kind needs its own branch.
        if (kind == QLatin1String("good"))
            issued = m_ca.issue(QStringLiteral("localhost"), names);
        else if (kind == QLatin1String("self"))
            issued = m_ca.issueSelfSigned(QStringLiteral("localhost"), names);
        else if (kind == QLatin1String("untrusted"))
            issued = m_ca.issueUntrusted(QStringLiteral("localhost"), names);
        else if (kind == QLatin1String("expired CA"))
            issued = m_ca.issueByExpiredAuthority(QStringLiteral("localhost"), names);
        else
            issued = m_ca.issueExpired(QStringLiteral("localhost"), names);
        // Works on a copy, so the expired authority is trusted in its own row only and m_trusted
        // stays as initTestCase() left it.
        QCA::CertificateCollection trusted = m_trusted;
        if (kind == QLatin1String("expired CA"))
            trusted.addCertificate(QCA::Certificate::fromPEM(QString::fromLatin1(m_ca.expiredAuthorityPem())));

        TlsPipe pipe;
        giveServer(pipe, issued);
        QSignalSpy handshaken(&pipe.client, &QCA::TLS::handshaken);
        pipe.client.setTrustedCertificates(trusted);
        pipe.server.startServer();
        pipe.client.startClient(host);
        // The handshake finishes for bad certificates too; the verdict is for the owner to read
        // afterwards.
        QVERIFY(handshaken.wait(5000));
        QCOMPARE(int(pipe.client.peerCertificateValidity()), validity);
        QCOMPARE(int(pipe.client.peerIdentityResult()), identity);
    }

    void serverSeesNoClientCertificate()
    {
        TlsPipe pipe;
        giveServer(pipe, m_ca.issue(QStringLiteral("localhost"), { QStringLiteral("localhost") }));
        QSignalSpy serverDone(&pipe.server, &QCA::TLS::handshaken);
        pipe.server.startServer();
        pipe.client.startClient(QStringLiteral("localhost"));
        QVERIFY(serverDone.wait(5000));
        QVERIFY(pipe.server.peerCertificateChain().isEmpty());
        QCOMPARE(pipe.server.peerCertificateValidity(), QCA::ErrorValidityUnknown);
        QCOMPARE(pipe.server.peerIdentityResult(), QCA::TLS::NoCertificate);
    }

    void clientCertificateReachesServer()
    {
        TlsPipe pipe;
        giveServer(pipe, m_ca.issue(QStringLiteral("localhost"), { QStringLiteral("localhost") }));
        const auto mine = m_ca.issue(QStringLiteral("client"));
        pipe.client.setCertificate(
            QCA::CertificateChain(QCA::Certificate::fromPEM(QString::fromLatin1(mine.certificatePem))),
            QCA::PrivateKey::fromPEM(QString::fromLatin1(mine.keyPem)));
        // The server judges the client's certificate against its own trusted set, so it needs the
        // test authority here just as the client does elsewhere.
        pipe.server.setTrustedCertificates(m_trusted);
        QSignalSpy serverDone(&pipe.server, &QCA::TLS::handshaken);
        pipe.server.startServer();
        pipe.client.startClient(QStringLiteral("localhost"));
        QVERIFY(serverDone.wait(5000));
        QCOMPARE(pipe.server.peerCertificateChain().primary().commonName(), QStringLiteral("client"));
        QCOMPARE(pipe.server.peerCertificateValidity(), QCA::ValidityGood);
    }

    void closeReachesThePeer()
    {
        TlsPipe pipe;
        giveServer(pipe, m_ca.issue(QStringLiteral("localhost"), { QStringLiteral("localhost") }));
        QSignalSpy serverClosed(&pipe.server, &QCA::TLS::closed);
        QSignalSpy clientClosed(&pipe.client, &QCA::TLS::closed);
        QSignalSpy serverDone(&pipe.server, &QCA::TLS::handshaken);
        pipe.server.startServer();
        pipe.client.startClient();
        QVERIFY(serverDone.wait(5000));
        pipe.server.continueAfterStep();
        pipe.client.close();
        QVERIFY(serverClosed.wait(3000));
        // wait() counts only signals that arrive while it runs, and the client may have closed
        // during the wait above, so the spy's count is looked at first.
        QVERIFY(clientClosed.size() == 1 || clientClosed.wait(3000));
    }

    void garbageFailsTheHandshake()
    {
        QCA::TLS server;
        const auto issued = m_ca.issue(QStringLiteral("localhost"));
        server.setCertificate(
            QCA::CertificateChain(QCA::Certificate::fromPEM(QString::fromLatin1(issued.certificatePem))),
            QCA::PrivateKey::fromPEM(QString::fromLatin1(issued.keyPem)));
        QSignalSpy failed(&server, &QCA::TLS::error);
        server.startServer();
        // Plain HTTP begins with 'G' (0x47), where a TLS handshake record begins with 0x16, so the
        // server gives up at the first record.
        server.writeIncoming("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
        QVERIFY(failed.wait(3000));
        QCOMPARE(server.errorCode(), QCA::TLS::ErrorHandshake);
        QVERIFY(!server.isHandshaken());
    }

    // Deletes the pipe, and with it both TLS objects, from a slot of the client's own signal, so
    // the emitting object dies while that signal is still being delivered.
    void receiverMayDeleteTheTlsObject()
    {
        auto *pipe = new TlsPipe;
        giveServer(*pipe, m_ca.issue(QStringLiteral("localhost")));
        QPointer<TlsPipe> guard(pipe);
        connect(&pipe->client, &QCA::TLS::handshaken, pipe, [pipe] { delete pipe; });
        pipe->server.startServer();
        pipe->client.startClient();
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
        KivoraTest::expectNothingFor(20); // queued results of the dead objects must go nowhere
    }

    void cipherSuitesPerVersion()
    {
        QCA::TLS tls;
        const QStringList tls12 = tls.supportedCipherSuites(QCA::TLS::TLS_v1_2);
        QVERIFY(!tls12.isEmpty());
        // Suites go by their standard TLS names, not OpenSSL's own short ones such as
        // ECDHE-RSA-AES128-GCM-SHA256.
        QVERIFY(tls12.contains(QStringLiteral("TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256")));
        QVERIFY(tls.supportedCipherSuites(QCA::TLS::TLS_v1_3).contains(QStringLiteral("TLS_AES_128_GCM_SHA256")));
        // Asking for a DTLS version here logs this warning and returns an empty list.
        // ignoreMessage() also fails the test if the warning does not come, and it has to precede
        // the call that logs.
        QTest::ignoreMessage(QtWarningMsg, "Unexpected enum in cipherSuites");
        QVERIFY(tls.supportedCipherSuites(QCA::TLS::DTLS_v1_2).isEmpty());
    }
};

KIVORA_TEST(TestQcaTls)
#include "tst_tls.moc"
