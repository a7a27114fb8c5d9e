/*
 * Exchanges encrypted messages between Kivora's Signal layer and a python-omemo process, once with
 * each side starting the session. The peer is driven through JSON requests, one line each way, and
 * the OMEMO elements travel inside them as XML strings. introduce() gives the peer alice's device
 * list and bundle, which must happen before the peer is asked to encrypt for her. encryptFor() and
 * decryptFrom() then join the wire format to the Signal layer for whole messages. Session state in
 * both the store and the peer carries over from one message to the next, so the order of steps
 * within a test matters.
 */
#include "testregistry.h"

#include "crypto.h"
#include "omemowire.h"
#include "signallayer.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using namespace kivomemo;

namespace {

// python-omemo with its legacy backend, as a second OMEMO implementation to talk to.
class PythonPeer {
public:
    // Returns without waiting for the script; a failure to start shows up as "no answer" on the
    // first request.
    explicit PythonPeer(const QString &jid)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral("/usr/bin/python3"),
            { qEnvironmentVariable("KIVORA_SOURCE_DIR") + QStringLiteral("/tests/plugins/omemopeer.py"), jid });
    }
    ~PythonPeer()
    {
        // End of input tells the script to stop, with a kill after ten seconds. The final wait
        // keeps QProcess from being destroyed with its child still running.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }

    // Strictly one answer per request, so calls can't overlap. The compact form matters because a
    // line break ends a request. Silence for 60 seconds or an exited process gives an object with
    // "error", the same key the tests look for in the peer's own answers.
    QJsonObject request(const QJsonObject &request)
    {
        m_process.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(60000)) {
                qWarning() << "omemo peer:" << m_process.readAllStandardError();
                return { { QStringLiteral("error"), QStringLiteral("no answer") } };
            }
        }
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }

private:
    QProcess m_process;
};

// Namespace processing is switched on, so that elements can be told apart by namespace and not
// just by tag.
QDomElement parse(const QString &xml)
{
    QDomDocument doc;
    doc.setContent(xml, true);
    return doc.documentElement();
}

// An indent of -1 adds no white space, so the XML the peer receives is exactly what was built.
QString toXml(const QDomElement &element)
{
    QString text;
    QTextStream stream(&text);
    element.save(stream, -1);
    return text;
}

// The message element kivora writes for one text, as the engine builds it.
QString encryptFor(Signal &signal, Crypto &crypto, const QString &ownJid, const QString &to, const QString &text)
{
    // The text is encrypted once under fresh key material; the Signal sessions then encrypt only
    // that small key, and the header carries the results beside the one payload.
    const wire::SealedPayload sealed = wire::sealPayload(crypto, text);
    wire::EncryptedMessage message;
    message.header.sid = signal.getDeviceId();
    message.header.iv = sealed.iv;
    message.header.keys = signal.encryptKey(ownJid, to, sealed.keyMaterial);
    message.payload = sealed.ciphertext;
    message.hasPayload = true;
    QDomDocument doc;
    return toXml(wire::writeEncrypted(doc, message));
}

// Empty text with preKey false is also what a failed decryption returns, so tests compare the text
// itself.
struct Opened {
    QString text;
    bool preKey = false;
};

// Undoes encryptFor() in two stages: the session opens the key, and the key opens the payload.
// Taking the first key entry is enough, as introduce() announces a single device for alice.
// Decrypting moves the session on, so each message is passed in just once.
Opened decryptFrom(Signal &signal, Crypto &crypto, const QString &from, const QString &xml)
{
    const wire::EncryptedMessage message = wire::readEncrypted(parse(xml), signal.getDeviceId());
    if (message.header.keys.isEmpty())
        return {};
    const EncryptedKey &key = message.header.keys.first();
    const DecryptedKey opened = signal.decryptKey(from, { message.header.sid, key.isPreKey, key.data });
    if (opened.key.isNull())
        return {};
    return { wire::openPayload(crypto, opened.key, message.header.iv, message.payload), key.isPreKey };
}

} // namespace

// Kivora's Signal layer and wire format against python-omemo, both ways.
class OmemoInteropTest : public QObject {
    Q_OBJECT
    const QString aliceJid = QStringLiteral("alice@example.org");
    // Serves both as the name the peer process runs under and as the address alice's store files
    // its keys under, so the two have to agree.
    const QString peerJid = QStringLiteral("peer@example.org");

    // Bundles are keyed by device id written as a decimal string, since JSON object keys can't be
    // numbers.
    QJsonObject introduce(PythonPeer &peer, Signal &alice)
    {
        QDomDocument doc;
        const QString list = toXml(wire::writeDeviceList(doc, { alice.getDeviceId() }));
        const QString bundle = toXml(wire::writeBundle(doc, alice.buildBundle()));
        return peer.request({ { QStringLiteral("op"), QStringLiteral("devices") }, { QStringLiteral("jid"), aliceJid },
            { QStringLiteral("list"), list },
            { QStringLiteral("bundles"), QJsonObject { { QString::number(alice.getDeviceId()), bundle } } } });
    }

private slots:
    void kivoraStartsTheSession()
    {
        auto crypto = std::make_shared<Crypto>();
        QTemporaryDir dir;
        Signal alice(crypto, dir.path(), QStringLiteral("alice"));
        PythonPeer peer(peerJid);
        const QJsonObject published = peer.request({ { QStringLiteral("op"), QStringLiteral("bundle") } });
        QVERIFY2(!published.contains(QStringLiteral("error")), qPrintable(published.value("error").toString()));
        // Device ids use the full unsigned 32-bit range. An id such as 3000000000 doesn't fit an
        // int, and toInt() would turn it into 0.
        const uint32_t peerDevice = uint32_t(published.value(QStringLiteral("device")).toInteger());
        const Bundle bundle = wire::readBundle(parse(published.value(QStringLiteral("bundle")).toString()));
        QVERIFY(bundle.isValid());

        // The device is listed, its trust confirmed and its session built before the first message
        // is encrypted. The two checks after it show that no device is left without a session and
        // that the stored identity is the one in the bundle.
        alice.updateDeviceList(peerJid, { peerDevice }, {});
        alice.confirmDeviceTrust(peerJid, peerDevice);
        alice.buildSession(peerJid, peerDevice, bundle);
        QVERIFY(alice.devicesWithoutSession(peerJid).isEmpty());
        QCOMPARE(alice.getFingerprintsMap(peerJid).value(peerDevice), Signal::fingerprint(bundle.identityKey));
        QVERIFY2(!introduce(peer, alice).contains(QStringLiteral("error")), "device list refused");

        const QString text = QStringLiteral("héllo ✓");
        const QString xml = encryptFor(alice, *crypto, aliceJid, peerJid, text);
        // Until the peer has answered, messages carry the pre-key data it needs to build its side
        // of the session.
        QVERIFY(xml.contains(QStringLiteral("prekey=\"true\"")));
        QJsonObject answer = peer.request({ { QStringLiteral("op"), QStringLiteral("decrypt") },
            { QStringLiteral("from"), aliceJid }, { QStringLiteral("encrypted"), xml } });
        QVERIFY2(!answer.contains(QStringLiteral("error")), qPrintable(answer.value("error").toString()));
        QCOMPARE(answer.value(QStringLiteral("text")).toString(), text);
        QCOMPARE(uint32_t(answer.value(QStringLiteral("device")).toInteger()), alice.getDeviceId());
        // Both sides see the same identity.
        const QString fingerprint = alice.getOwnFingerprint();
        // 32 bytes make 64 hex digits, in eight groups of eight with seven spaces between them: 64
        // + 7 = 71.
        QCOMPARE(fingerprint.size(), 71);
        QCOMPARE(fingerprint.split(QLatin1Char(' ')).size(), 8);
        QCOMPARE(fingerprint, fingerprint.toUpper());
        QCOMPARE(answer.value(QStringLiteral("fingerprint")).toString(), fingerprint);

        // The peer answers over the session kivora's pre-key message built.
        answer = peer.request({ { QStringLiteral("op"), QStringLiteral("encrypt") }, { QStringLiteral("to"), aliceJid },
            { QStringLiteral("text"), QStringLiteral("bien reçu") } });
        QVERIFY2(!answer.contains(QStringLiteral("error")), qPrintable(answer.value("error").toString()));
        // Reading this reply is what confirms the session for alice. Without it her next message
        // would still be a pre-key one and the check below would fail.
        const Opened reply = decryptFrom(alice, *crypto, peerJid, answer.value(QStringLiteral("encrypted")).toString());
        QCOMPARE(reply.text, QStringLiteral("bien reçu"));

        // And kivora's next message is a normal one.
        const QString next = encryptFor(alice, *crypto, aliceJid, peerJid, QStringLiteral("second"));
        QVERIFY(!next.contains(QStringLiteral("prekey")));
        answer = peer.request({ { QStringLiteral("op"), QStringLiteral("decrypt") },
            { QStringLiteral("from"), aliceJid }, { QStringLiteral("encrypted"), next } });
        QCOMPARE(answer.value(QStringLiteral("text")).toString(), QStringLiteral("second"));
    }

    // The reverse direction: alice never calls buildSession(), and her side of the session comes
    // from decrypting the peer's pre-key message.
    void peerStartsTheSession()
    {
        auto crypto = std::make_shared<Crypto>();
        QTemporaryDir dir;
        Signal alice(crypto, dir.path(), QStringLiteral("alice"));
        PythonPeer peer(peerJid);
        const QJsonObject published = peer.request({ { QStringLiteral("op"), QStringLiteral("bundle") } });
        const uint32_t peerDevice = uint32_t(published.value(QStringLiteral("device")).toInteger());
        // A failed request has no "device" value and converts to 0, so this covers the error case
        // as well.
        QVERIFY(peerDevice != 0);
        QVERIFY2(!introduce(peer, alice).contains(QStringLiteral("error")), "device list refused");

        QJsonObject answer = peer.request({ { QStringLiteral("op"), QStringLiteral("encrypt") },
            { QStringLiteral("to"), aliceJid }, { QStringLiteral("text"), QStringLiteral("grüße ✓") } });
        QVERIFY2(!answer.contains(QStringLiteral("error")), qPrintable(answer.value("error").toString()));
        const Opened first = decryptFrom(alice, *crypto, peerJid, answer.value(QStringLiteral("encrypted")).toString());
        QVERIFY(first.preKey);
        QCOMPARE(first.text, QStringLiteral("grüße ✓"));
        // The peer's first message spends a one-time pre-key, and decrypting doesn't refill the
        // stock.
        QCOMPARE(alice.preKeyCount(), 99u);
        const Bundle peerBundle = wire::readBundle(parse(published.value(QStringLiteral("bundle")).toString()));
        // The identity was stored while decrypting, before any device list for the peer had been
        // set.
        QCOMPARE(alice.database().identityKey(peerJid, peerDevice), peerBundle.identityKey);

        // Kivora answers over the session the peer built, without fetching a bundle.
        alice.updateDeviceList(peerJid, { peerDevice }, {});
        alice.confirmDeviceTrust(peerJid, peerDevice);
        const QString xml = encryptFor(alice, *crypto, aliceJid, peerJid, QStringLiteral("merci"));
        // The attribute must be absent altogether; prekey="false" would fail this too.
        QVERIFY(!xml.contains(QStringLiteral("prekey")));
        answer = peer.request({ { QStringLiteral("op"), QStringLiteral("decrypt") },
            { QStringLiteral("from"), aliceJid }, { QStringLiteral("encrypted"), xml } });
        QVERIFY2(!answer.contains(QStringLiteral("error")), qPrintable(answer.value("error").toString()));
        QCOMPARE(answer.value(QStringLiteral("text")).toString(), QStringLiteral("merci"));
    }
};

KIVORA_TEST(OmemoInteropTest)
#include "tst_omemointerop.moc"
