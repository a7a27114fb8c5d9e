/*
 * Runs the QCA::TLS client against two real servers on the loopback interface, OpenSSL's s_server
 * and Prosody. TlsOverTcp joins a TCP socket to the TLS object: signals move ciphertext between
 * the two, and decrypted bytes gather in received. Each test starts its server, connects, checks
 * version and certificate verdicts, and then exchanges a little plain data to show that the
 * connection carries traffic.
 */
#include "prosodyserver.h"
#include "testcertificateauthority.h"
#include "testregistry.h"

#include <QtCrypto>

#include <QtCore/QProcess>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using KivoraTest::TestCertificateAuthority;

namespace {

// A QCA::TLS client over a loopback TCP connection.
class TlsOverTcp : public QObject {
    Q_OBJECT
public:
    QTcpSocket socket;
    QCA::TLS tls;
    QByteArray received;

    TlsOverTcp()
    {
        // Handing the byte count to convertBytesWritten() keeps the TLS object's account of
        // written plain bytes in step; the socket buffers what it cannot send yet.
        connect(&tls, &QCA::TLS::readyReadOutgoing, this, [this] {
            const QByteArray a = tls.readOutgoing();
            socket.write(a);
            tls.convertBytesWritten(a.size());
        });
        connect(&socket, &QTcpSocket::readyRead, this, [this] { tls.writeIncoming(socket.readAll()); });
        connect(&tls, &QCA::TLS::readyRead, this, [this] { received += tls.read(); });
        // No pause after the handshake: data may flow at once, and the caller looks at the
        // verdicts itself.
        connect(&tls, &QCA::TLS::handshaken, this, [this] { tls.continueAfterStep(); });
    }

    // Blocks for the TCP connection, then waits in the event loop for the handshake. True means
    // that the handshake finished, not that the certificate is good, so callers check that next.
    // host serves the server name and the identity check, while the socket goes to 127.0.0.1.
    bool connectTo(quint16 port, const QString &host, const QCA::CertificateCollection &trusted)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(5000))
            return false;
        tls.setTrustedCertificates(trusted);
        QSignalSpy done(&tls, &QCA::TLS::handshaken);
        tls.startClient(host);
        return done.wait(10000);
    }
};

quint16 freePort()
{
    // Port 0 makes the system choose a free port; the probe gives it up on return, so that another
    // process can listen there.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestQcaTlsServers : public QObject {
    Q_OBJECT

private:
    QCA::Initializer m_init;
    TestCertificateAuthority m_ca;
    QCA::CertificateCollection m_trusted;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_ca.isValid(), qPrintable(m_ca.errorString()));
        m_trusted.addCertificate(QCA::Certificate::fromPEMFile(m_ca.certificateFile()));
    }

    void handshakesWithOpensslServer_data()
    {
        QTest::addColumn<QString>("protocolOption");
        QTest::addColumn<int>("version");
        QTest::newRow("TLS 1.2") << "-tls1_2" << int(QCA::TLS::TLS_v1_2);
        QTest::newRow("TLS 1.3") << "-tls1_3" << int(QCA::TLS::TLS_v1_3);
    }

    void handshakesWithOpensslServer()
    {
        QFETCH(QString, protocolOption);
        QFETCH(int, version);
        // The server shows the right certificate only to a client that names "localhost"
        // in its server name indication.
        const auto fallback = m_ca.issue(QStringLiteral("other.example"), { QStringLiteral("other.example") });
        // Only this certificate names "localhost", so an identity of Valid below shows that the
        // client sent the server name; the fallback would give HostMismatch.
        const auto named = m_ca.issue(QStringLiteral("localhost"), { QStringLiteral("localhost") });
        const quint16 port = freePort();
        QProcess server;
        QByteArray output;
        server.setProcessChannelMode(QProcess::MergedChannels);
        connect(&server, &QProcess::readyRead, this, [&] { output += server.readAll(); });
        // -www answers a request with a status page, -naccept 1 ends the server after one
        // connection, and protocolOption pins the version that the test then expects.
        server.start(QStringLiteral("openssl"),
            { QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:%1").arg(port),
                QStringLiteral("-cert"), fallback.certificateFile, QStringLiteral("-key"), fallback.keyFile,
                QStringLiteral("-servername"), QStringLiteral("localhost"), QStringLiteral("-cert2"),
                named.certificateFile, QStringLiteral("-key2"), named.keyFile, protocolOption, QStringLiteral("-www"),
                QStringLiteral("-naccept"), QStringLiteral("1") });
        QVERIFY(server.waitForStarted(5000));
        // s_server prints ACCEPT once it listens; connecting before that could be refused.
        QVERIFY(QTest::qWaitFor([&] { return output.contains("ACCEPT"); }, 5000));

        TlsOverTcp client;
        QVERIFY(client.connectTo(port, QStringLiteral("localhost"), m_trusted));
        QCOMPARE(int(client.tls.version()), version);
        QCOMPARE(client.tls.peerCertificateValidity(), QCA::ValidityGood);
        QCOMPARE(client.tls.peerIdentityResult(), QCA::TLS::Valid);

        client.tls.write("GET / HTTP/1.0\r\n\r\n");
        QVERIFY(QTest::qWaitFor(
            [&] { return client.received.contains("</HTML>") || client.received.contains("</html>"); }, 5000));
        QVERIFY(client.received.startsWith("HTTP/1.0 200 ok"));
        server.kill();
        server.waitForFinished();
    }

    void handshakesWithProsodyDirectTls()
    {
        KivoraTest::ProsodyServer prosody;
        QString error;
        QVERIFY2(prosody.start(&error), qPrintable(error));
        QCA::CertificateCollection trusted;
        // Prosody's certificate comes from its own authority, so m_trusted plays no part in this
        // test.
        trusted.addCertificate(QCA::Certificate::fromPEMFile(prosody.caCertificateFile()));

        TlsOverTcp client;
        QVERIFY(client.connectTo(prosody.directTlsPort(), prosody.domain(), trusted));
        QCOMPARE(client.tls.peerCertificateValidity(), QCA::ValidityGood);
        QCOMPARE(client.tls.peerIdentityResult(), QCA::TLS::Valid);
        QVERIFY(client.tls.version() == QCA::TLS::TLS_v1_2 || client.tls.version() == QCA::TLS::TLS_v1_3);

        // With direct TLS the XMPP stream opens right after the handshake, with no STARTTLS before
        // it. The stream element stays open, and the server answers with its features, among them
        // the SASL mechanisms.
        client.tls.write("<?xml version='1.0'?><stream:stream to='" + prosody.domain().toUtf8()
            + "' version='1.0' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
        QVERIFY(QTest::qWaitFor([&] { return client.received.contains("stream:features"); }, 5000));
        QVERIFY(client.received.contains("mechanisms"));
    }
};

KIVORA_TEST(TestQcaTlsServers)
#include "tst_tlsserver.moc"
