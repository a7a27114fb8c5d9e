#include "dtls.h"
#include "dtlspair.h"

#include <testregistry.h>

#include <QtCrypto>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using XMPP::Dtls;
using XMPP::Hash;
using XMPP::Jingle::ICE::Fingerprint;

Q_DECLARE_METATYPE(Fingerprint::Setup)
Q_DECLARE_METATYPE(Hash::Type)
Q_DECLARE_METATYPE(Fingerprint)

namespace {

QDomElement element(QDomDocument &doc, const QString &xml)
{
    doc.setContent(xml, true);
    return doc.documentElement();
}

Fingerprint fingerprint(Hash::Type type, const QByteArray &hex, Fingerprint::Setup setup)
{
    Hash h;
    h.setType(type);
    h.setData(QByteArray::fromHex(hex));
    return Fingerprint(h, setup);
}

// The same digest with one byte changed.
Fingerprint oneByteOff(Fingerprint fp)
{
    QByteArray digest = fp.hash.data();
    digest[digest.size() / 2] = char(digest.at(digest.size() / 2) ^ 0x01);
    fp.hash.setData(digest);
    return fp;
}

} // namespace

class TestDtls : public QObject {
    Q_OBJECT

private:
    QCA::Initializer m_init;

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<QAbstractSocket::SocketError>();
        QVERIFY(Dtls::isSupported());
        QCOMPARE(Dtls::ns(), QStringLiteral("urn:xmpp:jingle:apps:dtls:0"));
    }

    void readsFingerprintElements_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<Hash::Type>("type");
        QTest::addColumn<QByteArray>("digest");
        QTest::addColumn<Fingerprint::Setup>("setup");
        QTest::addColumn<bool>("foreign");

        const QString ns = QStringLiteral("urn:xmpp:jingle:apps:dtls:0");
        auto xml = [&](const char *hash, const char *setup, const char *text, const QString &xmlns) {
            return QStringLiteral("<fingerprint xmlns='%1' hash='%2' setup='%3'>%4</fingerprint>")
                .arg(xmlns, QLatin1String(hash), QLatin1String(setup), QLatin1String(text));
        };
        QTest::newRow("canonical") << xml("sha-256", "actpass", "ab:01:ff", ns) << true << Hash::Sha256
                                   << QByteArray("ab01ff") << Fingerprint::ActPass << false;
        QTest::newRow("upper case without separators")
            << xml("sha-256", "actpass", "AB01FF", ns) << true << Hash::Sha256 << QByteArray("ab01ff")
            << Fingerprint::ActPass << false;
        QTest::newRow("active sha-512") << xml("sha-512", "active", "00:11", ns) << true << Hash::Sha512
                                        << QByteArray("0011") << Fingerprint::Active << false;
        QTest::newRow("passive") << xml("sha-256", "passive", "01", ns) << true << Hash::Sha256 << QByteArray("01")
                                 << Fingerprint::Passive << false;
        QTest::newRow("holdconn") << xml("sha3-256", "holdconn", "01", ns) << true << Hash::Sha3_256 << QByteArray("01")
                                  << Fingerprint::HoldConn << false;
        QTest::newRow("sha1 alias") << xml("sha1", "active", "01:02", ns) << true << Hash::Sha1 << QByteArray("0102")
                                    << Fingerprint::Active << false;
        QTest::newRow("setup in capitals") << xml("sha-256", "ACTPASS", "ab:01:ff", ns) << false << Hash::Sha256
                                           << QByteArray("ab01ff") << Fingerprint::NotSet << false;
        QTest::newRow("unknown hash") << xml("md5", "active", "ab:01", ns) << false << Hash::Unknown
                                      << QByteArray("ab01") << Fingerprint::Active << false;
        QTest::newRow("no digest") << xml("sha-256", "active", ":", ns) << false << Hash::Sha256 << QByteArray()
                                   << Fingerprint::Active << false;
        QTest::newRow("other namespace") << xml(
            "sha-256", "active", "ab:01:ff", QStringLiteral("urn:xmpp:jingle:apps:dtls:1"))
                                         << true << Hash::Sha256 << QByteArray("ab01ff") << Fingerprint::Active << true;
    }

    void readsFingerprintElements()
    {
        QFETCH(QString, xml);
        QFETCH(bool, valid);
        QFETCH(Hash::Type, type);
        QFETCH(QByteArray, digest);
        QFETCH(Fingerprint::Setup, setup);
        QFETCH(bool, foreign);
        if (foreign) {
            QTest::ignoreMessage(QtWarningMsg,
                "Unrecognized DTLS xmlns: urn:xmpp:jingle:apps:dtls:1. Parse it as if it were "
                "urn:xmpp:jingle:apps:dtls:0");
        }
        QDomDocument doc;
        Fingerprint fp;
        QCOMPARE(fp.parse(element(doc, xml)), valid);
        QCOMPARE(fp.isValid(), valid);
        QCOMPARE(fp.hash.type(), type);
        QCOMPARE(fp.hash.data().toHex(), digest);
        QCOMPARE(fp.setup, setup);
        if (!valid)
            return;

        // What we write reads back the same, in the canonical form.
        QDomDocument out;
        const QDomElement written = fp.toXml(&out);
        QCOMPARE(written.tagName(), QStringLiteral("fingerprint"));
        QCOMPARE(written.namespaceURI(), QStringLiteral("urn:xmpp:jingle:apps:dtls:0"));
        QCOMPARE(written.text(), QString::fromLatin1(fp.hash.data().toHex(':')));
        Fingerprint back;
        QVERIFY(back.parse(written));
        QCOMPARE(back.hash, fp.hash);
        QCOMPARE(back.setup, fp.setup);
    }

    void writesCanonicalFingerprint()
    {
        QDomDocument doc;
        const QDomElement el = fingerprint(Hash::Sha256, "AB01FF", Fingerprint::ActPass).toXml(&doc);
        QCOMPARE(el.namespaceURI(), QStringLiteral("urn:xmpp:jingle:apps:dtls:0"));
        QCOMPARE(el.attribute(QStringLiteral("hash")), QStringLiteral("sha-256"));
        QCOMPARE(el.attribute(QStringLiteral("setup")), QStringLiteral("actpass"));
        QCOMPARE(el.text(), QStringLiteral("ab:01:ff"));
        QCOMPARE(el.attributes().size(), 2);
    }

    // First of all, while the run has no key yet: it is made while the caller's event
    // loop goes on turning, and then every session signs its own certificate with it.
    void keyIsMadeWhileTheEventLoopTurns()
    {
        QObject context;
        bool ready = false;
        int turnsBefore = -1;
        int turns = 0;
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, &context, [&turns] { ++turns; });
        ticker.start();
        Dtls::whenKeyReady(&context, [&] {
            ready = true;
            turnsBefore = turns;
        });
        QVERIFY(!ready);
        QTRY_VERIFY_WITH_TIMEOUT(ready, 30000);
        QVERIFY2(turnsBefore > 0, "the event loop stood still while the key was made");

        // Known now: the answer still comes from the event loop, and not after its
        // context is gone.
        bool again = false;
        Dtls::whenKeyReady(&context, [&again] { again = true; });
        QVERIFY(!again);
        QTRY_VERIFY(again);
        bool cancelled = false;
        {
            QObject gone;
            Dtls::whenKeyReady(&gone, [&cancelled] { cancelled = true; });
        }
        bool after = false;
        Dtls::whenKeyReady(&context, [&after] { after = true; });
        QTRY_VERIFY(after);
        QVERIFY(!cancelled);

        QElapsedTimer clock;
        clock.start();
        Dtls first(nullptr, QStringLiteral("romeo@example.org/Kivora"));
        first.prepareLocalOffer();
        Dtls second(nullptr, QStringLiteral("romeo@example.org/Kivora"));
        second.acceptRemoteOffer();
        qInfo("two certificates from the run's key in %lld ms", qlonglong(clock.elapsed()));
        QVERIFY(first.localFingerprint().isValid());
        QVERIFY(second.localFingerprint().hash.isValid());
        QVERIFY(first.localFingerprint().hash != second.localFingerprint().hash);
    }

    void localFingerprintIsTheCertificateDigest()
    {
        Dtls dtls(nullptr, QStringLiteral("romeo@example.org/Kivora"));
        QVERIFY(!dtls.localFingerprint().isValid());
        dtls.prepareLocalOffer();
        const Fingerprint &fp = dtls.localFingerprint();
        QVERIFY(fp.isValid());
        QCOMPARE(fp.setup, Fingerprint::ActPass);
        QCOMPARE(fp.hash.type(), Hash::Sha256);
        QCOMPARE(fp.hash.data().size(), 32);
        // The certificate is made once: a second preparation keeps it.
        const Hash first = fp.hash;
        dtls.prepareLocalOffer();
        QCOMPARE(dtls.localFingerprint().hash, first);
        // Every object has a certificate of its own.
        Dtls other;
        other.prepareLocalOffer();
        QVERIFY(other.localFingerprint().hash != first);
    }

    void answererTakesItsRoleFromTheOffer_data()
    {
        QTest::addColumn<Fingerprint::Setup>("offered");
        QTest::addColumn<Fingerprint::Setup>("local");
        QTest::addColumn<Fingerprint::Setup>("remote");
        QTest::addColumn<bool>("serverRunning");
        QTest::newRow("actpass") << Fingerprint::ActPass << Fingerprint::Active << Fingerprint::Passive << false;
        QTest::newRow("active") << Fingerprint::Active << Fingerprint::Passive << Fingerprint::Active << true;
        QTest::newRow("passive") << Fingerprint::Passive << Fingerprint::Active << Fingerprint::Passive << false;
        QTest::newRow("holdconn") << Fingerprint::HoldConn << Fingerprint::Active << Fingerprint::HoldConn << false;
    }

    void answererTakesItsRoleFromTheOffer()
    {
        QFETCH(Fingerprint::Setup, offered);
        QFETCH(Fingerprint::Setup, local);
        QFETCH(Fingerprint::Setup, remote);
        QFETCH(bool, serverRunning);
        Dtls peer;
        peer.prepareLocalOffer();
        Fingerprint offer = peer.localFingerprint();
        offer.setup = offered;

        Dtls dtls;
        QSignalSpy outgoing(&dtls, &Dtls::readyReadOutgoing);
        dtls.setRemoteFingerprint(offer);
        dtls.acceptRemoteOffer();
        QCOMPARE(dtls.localFingerprint().setup, local);
        QCOMPARE(dtls.remoteFingerprint().setup, remote);
        QVERIFY(dtls.localFingerprint().isValid());
        if (!serverRunning)
            QTest::ignoreMessage(QtDebugMsg, "dtls: negotiation hasn't started yet. ignore writeDatagram");
        dtls.writeDatagram("early");

        if (local == Fingerprint::Active) {
            // The client speaks first, once ICE says the path is there.
            QCOMPARE(outgoing.size(), 0);
            dtls.onTransportReady();
            QVERIFY(outgoing.wait(10000));
            QVERIFY(!dtls.readOutgoingDatagram().isEmpty());
        } else {
            // A server has nothing to say before the client's hello.
            dtls.onTransportReady();
            QCOMPARE(dtls.readOutgoingDatagram(), QByteArray());
        }
    }

    void offererTakesItsRoleFromTheAnswer_data()
    {
        QTest::addColumn<Fingerprint::Setup>("answered");
        QTest::addColumn<Fingerprint::Setup>("local");
        QTest::addColumn<Fingerprint::Setup>("remote");
        QTest::addColumn<bool>("warned");
        QTest::newRow("active") << Fingerprint::Active << Fingerprint::Passive << Fingerprint::Active << false;
        QTest::newRow("passive") << Fingerprint::Passive << Fingerprint::Active << Fingerprint::Passive << false;
        QTest::newRow("actpass") << Fingerprint::ActPass << Fingerprint::Passive << Fingerprint::Active << true;
        QTest::newRow("holdconn") << Fingerprint::HoldConn << Fingerprint::Passive << Fingerprint::Active << true;
    }

    void offererTakesItsRoleFromTheAnswer()
    {
        QFETCH(Fingerprint::Setup, answered);
        QFETCH(Fingerprint::Setup, local);
        QFETCH(Fingerprint::Setup, remote);
        QFETCH(bool, warned);
        Dtls dtls;
        dtls.prepareLocalOffer();
        if (warned)
            QTest::ignoreMessage(QtWarningMsg, "Unexpected remote fingerprint setup. Assume remote setup=active");
        dtls.setRemoteFingerprint(fingerprint(Hash::Sha256, QByteArray(64, 'a'), answered));
        QCOMPARE(dtls.localFingerprint().setup, local);
        QCOMPARE(dtls.remoteFingerprint().setup, remote);
    }

    void refusesConflictingOrUnusableFingerprints_data()
    {
        QTest::addColumn<Fingerprint::Setup>("first");
        QTest::addColumn<Fingerprint>("second");
        QTest::addColumn<QString>("warning");
        const QByteArray digest(64, 'b');
        QTest::newRow("both active") << Fingerprint::Passive << fingerprint(Hash::Sha256, digest, Fingerprint::Active)
                                     << "setRemoteFingerprint: dtls role conflict";
        QTest::newRow("actpass after the roles were fixed")
            << Fingerprint::Passive << fingerprint(Hash::Sha256, digest, Fingerprint::ActPass)
            << "setRemoteFingerprint: expected active or passive remote fingerprint but got something else";
        QTest::newRow("sha-1 from the peer")
            << Fingerprint::Passive << fingerprint(Hash::Sha1, QByteArray(40, 'c'), Fingerprint::Passive)
            << "dtls: remote fingerprint hash sha-1 is too weak";
    }

    void refusesConflictingOrUnusableFingerprints()
    {
        QFETCH(Fingerprint::Setup, first);
        QFETCH(Fingerprint, second);
        QFETCH(QString, warning);
        // The peer first claims one role, we take the other, then it claims ours.
        Dtls dtls;
        dtls.setRemoteFingerprint(fingerprint(Hash::Sha256, QByteArray(64, 'a'), first));
        dtls.acceptRemoteOffer();
        QSignalSpy errors(&dtls, &Dtls::errorOccurred);
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        // Passive here starts our server at once; Active waits for the transport.
        dtls.setRemoteFingerprint(second);
        if (dtls.localFingerprint().setup == Fingerprint::Active && errors.isEmpty())
            dtls.onTransportReady();
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().value<QAbstractSocket::SocketError>(), QAbstractSocket::OperationError);
        QCOMPARE(dtls.error(), QAbstractSocket::OperationError);
    }

    void handshakeAndDataBackToBack_data()
    {
        QTest::addColumn<int>("dropFromOfferer");
        QTest::addColumn<int>("dropFromAnswerer");
        QTest::newRow("nothing lost") << 0 << 0;
        // The client's hello vanishes: only its retransmission gets through.
        QTest::newRow("first client flight lost") << 0 << 1;
        QTest::newRow("first server flight lost") << 1 << 0;
    }

    void handshakeAndDataBackToBack()
    {
        QFETCH(int, dropFromOfferer);
        QFETCH(int, dropFromAnswerer);
        DtlsPair pair;
        pair.dropFlightsFromOfferer = dropFromOfferer;
        pair.dropFlightsFromAnswerer = dropFromAnswerer;
        QSignalSpy offererUp(&pair.offerer, &Dtls::connected);
        QSignalSpy answererUp(&pair.answerer, &Dtls::connected);
        QSignalSpy offererErrors(&pair.offerer, &Dtls::errorOccurred);
        QSignalSpy answererErrors(&pair.answerer, &Dtls::errorOccurred);
        pair.negotiate();
        QCOMPARE(pair.offerer.localFingerprint().setup, Fingerprint::Passive);
        QCOMPARE(pair.answerer.localFingerprint().setup, Fingerprint::Active);
        pair.answerer.onTransportReady();
        // Written while the handshake runs: kept until the peer is accepted, then sent.
        pair.answerer.writeDatagram("early");
        QVERIFY(QTest::qWaitFor([&] { return offererUp.size() == 1 && answererUp.size() == 1; }, 20000));
        QCOMPARE(pair.droppedFlights, dropFromOfferer + dropFromAnswerer);
        QCOMPARE(offererErrors.size(), 0);
        QCOMPARE(answererErrors.size(), 0);

        // One SCTP packet as usrsctp sends it with its MTU of 1188.
        QByteArray packet(1188, Qt::Uninitialized);
        for (int i = 0; i < packet.size(); ++i)
            packet[i] = char(i * 7);
        pair.answerer.writeDatagram(packet);
        pair.answerer.writeDatagram("second");
        pair.offerer.writeDatagram("back");
        QVERIFY(QTest::qWaitFor(
            [&] { return pair.offererReceived.size() == 3 && pair.answererReceived.size() == 1; }, 10000));
        QCOMPARE(pair.offererReceived, (QList<QByteArray> { "early", packet, "second" }));
        QCOMPARE(pair.answererReceived, QList<QByteArray> { "back" });
    }

    void refusesPeerWhoseCertificateDiffers()
    {
        DtlsPair pair;
        QSignalSpy answererUp(&pair.answerer, &Dtls::connected);
        QSignalSpy answererErrors(&pair.answerer, &Dtls::errorOccurred);
        pair.offerer.prepareLocalOffer();
        // The answerer is told a digest one byte off the offerer's real one.
        pair.answerer.setRemoteFingerprint(oneByteOff(pair.offerer.localFingerprint()));
        pair.answerer.acceptRemoteOffer();
        pair.offerer.setRemoteFingerprint(pair.answerer.localFingerprint());
        QTest::ignoreMessage(QtWarningMsg, "dtls fingerprints do not match: 2");
        pair.answerer.onTransportReady();
        QVERIFY(answererErrors.wait(20000));
        QCOMPARE(answererErrors.first().first().value<QAbstractSocket::SocketError>(),
            QAbstractSocket::SslHandshakeFailedError);
        QCOMPARE(pair.answerer.error(), QAbstractSocket::SslHandshakeFailedError);
        QCOMPARE(answererUp.size(), 0);
        // Nothing decrypted ever reaches the application of the refusing side.
        pair.offerer.writeDatagram("should not arrive");
        QCOMPARE(pair.answerer.readDatagram(), QByteArray());
    }

    void renewedCertificateRestartsTheNegotiation_data()
    {
        QTest::addColumn<bool>("renewed");
        QTest::newRow("same fingerprint again") << false;
        QTest::newRow("new certificate, same role") << true;
    }

    void renewedCertificateRestartsTheNegotiation()
    {
        QFETCH(bool, renewed);
        DtlsPair pair;
        QSignalSpy restart(&pair.offerer, &Dtls::needRestart);
        pair.negotiate();
        // The offerer's server is running; the answerer now announces its role again.
        Fingerprint again = pair.answerer.localFingerprint();
        if (renewed)
            again = oneByteOff(again);
        pair.offerer.setRemoteFingerprint(again);
        QCOMPARE(restart.size(), renewed ? 1 : 0);
        QCOMPARE(pair.offerer.localFingerprint().setup, renewed ? Fingerprint::NotSet : Fingerprint::Passive);
        QCOMPARE(pair.offerer.remoteFingerprint().hash, again.hash);
    }
};

KIVORA_TEST(TestDtls)
#include "tst_dtls.moc"
