/*
 * Runs our DTLS code against the openssl command-line tool over loopback UDP, with our side as
 * client in one test and as server in the other. The peer's certificate is self-signed; openssl
 * computes its fingerprint, which is handed over as a parsed Jingle element whose setup value
 * decides our role. The order is to set the remote fingerprint, accept the offer, then let the
 * handshake run and exchange a line of text each way. A row with an altered fingerprint has to end
 * in a handshake error instead. Sockets and processes live on the test thread's event loop, so the
 * waits are what move data along.
 */
#include "dtls.h"

#include <processstop.h>
#include <testcertificateauthority.h>
#include <testregistry.h>

#include <QtCrypto>

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using KivoraTest::TestCertificateAuthority;
using XMPP::Dtls;
using XMPP::Jingle::ICE::Fingerprint;

namespace {

// Carries one Dtls over a UDP socket on loopback: what arrives goes in as records, what
// it hands out goes to the peer (the last sender when none was named).
class DtlsOverUdp : public QObject {
    Q_OBJECT
public:
    QUdpSocket socket;
    Dtls dtls { nullptr, QStringLiteral("romeo@example.org/Kivora") };
    QHostAddress peerAddress;
    // Zero means that no peer is known yet. The first datagram then fixes address and port, and
    // later senders do not change them.
    quint16 peerPort = 0;
    // Decrypted payloads joined without separators, so the tests search it for their text instead
    // of counting datagrams.
    QByteArray received;

    DtlsOverUdp()
    {
        // Port 0 lets the system choose. Binding here means localPort() is already valid when the
        // server test passes it to openssl.
        socket.bind(QHostAddress::LocalHost, 0);
        connect(&socket, &QUdpSocket::readyRead, this, [this] {
            while (socket.hasPendingDatagrams()) {
                // Sized from the waiting datagram, because readDatagram drops whatever does not
                // fit in the buffer.
                QByteArray datagram(int(socket.pendingDatagramSize()), Qt::Uninitialized);
                QHostAddress from;
                quint16 port = 0;
                socket.readDatagram(datagram.data(), datagram.size(), &from, &port);
                if (!peerPort) {
                    peerAddress = from;
                    peerPort = port;
                }
                // Comes after the peer is stored, so that a reply triggered by this call has an
                // address to go to.
                dtls.writeIncomingDatagram(datagram);
            }
        });
        connect(&dtls, &Dtls::readyReadOutgoing, this, [this] {
            // One signal may stand for several records, so this reads until an empty array says
            // that none are left.
            for (QByteArray a = dtls.readOutgoingDatagram(); !a.isEmpty(); a = dtls.readOutgoingDatagram())
                socket.writeDatagram(a, peerAddress, peerPort);
        });
        connect(&dtls, &Dtls::readyRead, this, [this] {
            for (QByteArray a = dtls.readDatagram(); !a.isEmpty(); a = dtls.readDatagram())
                received += a;
        });
    }
};

quint16 freeUdpPort()
{
    // The probe closes when the function returns, after its port has been read. The number is then
    // free but not reserved, so a caller must cope with a bind that fails.
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// What "openssl x509 -fingerprint -sha256" says of a certificate, read as a Jingle element.
Fingerprint opensslFingerprint(const QString &certificateFile, Fingerprint::Setup setup)
{
    QProcess x509;
    x509.start(QStringLiteral("openssl"),
        { QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"), QStringLiteral("-sha256"),
            QStringLiteral("-in"), certificateFile });
    // Also false when openssl cannot be started. The callers check isValid() on the result before
    // using it.
    if (!x509.waitForFinished(10000))
        return Fingerprint();
    // "sha256 Fingerprint=AB:CD:..." in upper case, as openssl writes it.
    const QString line = QString::fromLatin1(x509.readAllStandardOutput()).trimmed();
    // Keeps all that follows the first '=', so "sha256 Fingerprint=AB:CD" gives "AB:CD"; without a
    // '=' the digest is empty.
    const QString digest = line.section(QLatin1Char('='), 1);
    QDomDocument doc;
    // Any setup other than Active is written as passive. The final true turns on namespace
    // processing, so that the element carries its xmlns as a namespace URI.
    doc.setContent(
        QStringLiteral("<fingerprint xmlns='urn:xmpp:jingle:apps:dtls:0' hash='sha-256' setup='%1'>%2"
                       "</fingerprint>")
            .arg(setup == Fingerprint::Active ? QStringLiteral("active") : QStringLiteral("passive"), digest),
        true);
    Fingerprint fp;
    fp.parse(doc.documentElement());
    return fp;
}

// Stops the peer at the end of a test, whatever failed; its output goes nowhere by then.
struct ProcessGuard {
    // A reference, so the guard must be declared after its process: locals are destroyed in
    // reverse order, and the guard then runs while the process still exists, even when a failed
    // check returns early.
    QProcess &process;
    ~ProcessGuard()
    {
        process.disconnect();
        KivoraTest::stopProcess(process);
    }
};

} // namespace

class TestDtlsServers : public QObject {
    Q_OBJECT

private:
    // Declared first, so QCA is set up before the other members and outlives them; the certificate
    // and big integer classes used below depend on it.
    QCA::Initializer m_init;
    TestCertificateAuthority m_ca;

    TestCertificateAuthority::Certificate peerCertificate()
    {
        TestCertificateAuthority::Request request;
        request.commonName = QStringLiteral("peer.example.org");
        request.keyType = TestCertificateAuthority::KeyType::Rsa2048;
        // No issuer vouches for this certificate, so the fingerprint alone ties it to the offer.
        return m_ca.issueSelfSigned(request);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Lets QSignalSpy record the argument of errorOccurred, which the altered row reads back
        // as a value.
        qRegisterMetaType<QAbstractSocket::SocketError>();
        QVERIFY2(m_ca.isValid(), qPrintable(m_ca.errorString()));
    }

    void clientWithOpensslServer_data()
    {
        QTest::addColumn<bool>("tampered");
        QTest::newRow("announced fingerprint") << false;
        QTest::newRow("one byte off") << true;
    }

    void clientWithOpensslServer()
    {
        QFETCH(bool, tampered);
        const auto cert = peerCertificate();
        QVERIFY(!cert.isNull());
        Fingerprint announced = opensslFingerprint(cert.certificateFile, Fingerprint::Passive);
        QVERIFY(announced.isValid());
        // Checks the parsed digest against a second computation. A certificate fingerprint covers
        // the DER bytes, not the PEM text, hence the conversion.
        QCOMPARE(announced.hash.data(),
            QCryptographicHash::hash(
                QCA::Certificate::fromPEMFile(cert.certificateFile).toDER(), QCryptographicHash::Sha256));
        if (tampered) {
            QByteArray digest = announced.hash.data();
            // Flips the top bit of the first byte, for example 0xAB to 0x2B. The length stays
            // right, so only the comparison with the real certificate can fail.
            digest[0] = char(digest.at(0) ^ 0x80);
            announced.hash.setData(digest);
        }

        quint16 port = 0;
        // Declared before the process because the readyRead handler writes to it by reference.
        QByteArray output;
        QProcess server;
        ProcessGuard guard { server };
        server.setProcessChannelMode(QProcess::MergedChannels);
        connect(&server, &QProcess::readyRead, this, [&] { output += server.readAll(); });
        // Another test may take the probed port before openssl binds it: try a few.
        bool listening = false;
        for (int attempt = 0; attempt < 5 && !listening; ++attempt) {
            // Ends the previous attempt and clears its text, so that an old "ACCEPT" cannot count
            // for the new process.
            KivoraTest::stopProcess(server);
            output.clear();
            port = freeUdpPort();
            // -verify asks for our certificate without refusing the self-signed one.
            server.start(QStringLiteral("openssl"),
                { QStringLiteral("s_server"), QStringLiteral("-dtls1_2"), QStringLiteral("-accept"),
                    QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-cert"), cert.certificateFile,
                    QStringLiteral("-key"), cert.keyFile, QStringLiteral("-verify"), QStringLiteral("1") });
            QVERIFY(server.waitForStarted(10000));
            // The wait also ends when openssl exits, as it does if the port is taken, which saves
            // the full ten seconds. The second look for "ACCEPT" tells that exit from success.
            listening = QTest::qWaitFor(
                            [&] { return output.contains("ACCEPT") || server.state() == QProcess::NotRunning; }, 10000)
                && output.contains("ACCEPT");
        }
        QVERIFY2(listening, output.constData());

        DtlsOverUdp client;
        client.peerAddress = QHostAddress::LocalHost;
        // As client we speak first, so the peer has to be named before any datagram has come in.
        client.peerPort = port;
        QSignalSpy up(&client.dtls, &Dtls::connected);
        QSignalSpy failed(&client.dtls, &Dtls::errorOccurred);
        // The server's offer: it stays passive, so we are the client.
        client.dtls.setRemoteFingerprint(announced);
        client.dtls.acceptRemoteOffer();
        QCOMPARE(client.dtls.localFingerprint().setup, Fingerprint::Active);
        // QTest also fails the row if this warning does not appear, so the text must match the one
        // Dtls logs.
        if (tampered)
            QTest::ignoreMessage(QtWarningMsg, "dtls fingerprints do not match: 2");
        // Called last, with both spies and the expected warning in place, since the handshake can
        // go ahead from here.
        client.dtls.onTransportReady();

        if (tampered) {
            QVERIFY(failed.wait(20000));
            QCOMPARE(
                failed.first().first().value<QAbstractSocket::SocketError>(), QAbstractSocket::SslHandshakeFailedError);
            QCOMPARE(up.size(), 0);
            return;
        }
        QVERIFY2(up.wait(20000), output.constData());
        QCOMPARE(failed.size(), 0);
        client.dtls.writeDatagram("hello from kivora\n");
        QVERIFY2(QTest::qWaitFor([&] { return output.contains("hello from kivora"); }, 10000), output.constData());
        server.write("hello from openssl\n");
        QVERIFY(QTest::qWaitFor([&] { return client.received.contains("hello from openssl"); }, 10000));
        // The server saw our certificate: the one our fingerprint names.
        QVERIFY2(output.contains("dtls.kivora.localhost"), output.constData());
    }

    void serverWithOpensslClient()
    {
        const auto cert = peerCertificate();
        QVERIFY(!cert.isNull());
        const Fingerprint announced = opensslFingerprint(cert.certificateFile, Fingerprint::Active);
        QVERIFY(announced.isValid());

        // Created before openssl is started, because the client needs the port this socket is
        // bound to.
        DtlsOverUdp ours;
        QSignalSpy up(&ours.dtls, &Dtls::connected);
        QSignalSpy failed(&ours.dtls, &Dtls::errorOccurred);
        // The peer's offer claims the client role, so our server starts at once.
        ours.dtls.setRemoteFingerprint(announced);
        ours.dtls.acceptRemoteOffer();
        QCOMPARE(ours.dtls.localFingerprint().setup, Fingerprint::Passive);

        QByteArray output;
        QProcess client;
        ProcessGuard guard { client };
        client.setProcessChannelMode(QProcess::MergedChannels);
        connect(&client, &QProcess::readyRead, this, [&] { output += client.readAll(); });
        client.start(QStringLiteral("openssl"),
            { QStringLiteral("s_client"), QStringLiteral("-dtls1_2"), QStringLiteral("-connect"),
                QStringLiteral("127.0.0.1:%1").arg(ours.socket.localPort()), QStringLiteral("-cert"),
                cert.certificateFile, QStringLiteral("-key"), cert.keyFile });
        QVERIFY(client.waitForStarted(10000));
        QVERIFY2(up.wait(20000), output.constData());
        QCOMPARE(failed.size(), 0);

        client.write("hello from openssl\n");
        QVERIFY(QTest::qWaitFor([&] { return ours.received.contains("hello from openssl"); }, 10000));
        ours.dtls.writeDatagram("hello from kivora\n");
        QVERIFY2(QTest::qWaitFor([&] { return output.contains("hello from kivora"); }, 10000), output.constData());

        // The certificate openssl was shown has the fingerprint we announce.
        const QRegularExpression pem(QStringLiteral("-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----"));
        const QRegularExpressionMatch m = pem.match(QString::fromLatin1(output));
        QVERIFY2(m.hasMatch(), output.constData());
        QTemporaryDir dir;
        QFile shown(dir.filePath(QStringLiteral("shown.pem")));
        QVERIFY(shown.open(QIODevice::WriteOnly));
        shown.write(m.captured(0).toLatin1() + '\n');
        // Closing flushes the text to disk before a separate openssl process reads the file.
        shown.close();
        // The setup value given here does not matter, as only the hashes are compared.
        const Fingerprint seen = opensslFingerprint(shown.fileName(), Fingerprint::Passive);
        QVERIFY(seen.isValid());
        QCOMPARE(seen.hash, ours.dtls.localFingerprint().hash);
        // It names our XMPP address, is no authority and has a positive serial.
        const QCA::Certificate shownCert = QCA::Certificate::fromPEM(m.captured(0));
        QVERIFY(!shownCert.isNull());
        QCOMPARE(shownCert.subjectInfo().values(QCA::XMPP), QStringList { QStringLiteral("romeo@example.org/Kivora") });
        QCOMPARE(shownCert.commonName(), QStringLiteral("dtls.kivora.localhost"));
        QVERIFY(!shownCert.isCA());
        QVERIFY(QCA::BigInteger(0) < shownCert.serialNumber());
    }
};

KIVORA_TEST(TestDtlsServers)
#include "tst_dtls_server.moc"
