/*
 * Streams bytes in-band between two accounts logged in to one server, checking that a large
 * payload arrives unchanged and that an oversized block is refused. The server is started once in
 * initTestCase, and the logins in both tests depend on it. Each test logs in its own pair of
 * accounts and lets openStream return the two connection ends as raw pointers, which the test
 * deletes itself.
 */
#include "clientaccount.h"
#include "ibbconnection.h"
#include "ibbmanager.h"
#include "prosodyfixture.h"
#include "testregistry.h"

#include <QtCore/QRandomGenerator>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;

class InBandBytestreamServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer init;
    KivoraTest::ProsodyFixture server;

    // Logs both in and opens alice -> bob with the given block size.
    bool openStream(ClientAccount &alice, ClientAccount &bob, int blockSize, IBBConnection **out, IBBConnection **in)
    {
        if (!alice.loginWithResource(QStringLiteral("a")) || !bob.loginWithResource(QStringLiteral("b")))
            return false;
        // Installed before connecting, because the stream opens only after this handler accepts
        // it. It writes through in, so the caller's pointer must stay valid while requests can
        // arrive.
        QObject::connect(
            bob.client.ibbManager(), &BytestreamManager::incomingReady, bob.client.ibbManager(), [&bob, in]() {
                *in = bob.client.ibbManager()->takeIncomingConnection();
                (*in)->accept();
            });
        *out = static_cast<IBBConnection *>(alice.client.ibbManager()->makeConnection());
        (*out)->setBlockSize(blockSize);
        QSignalSpy connected(*out, &IBBConnection::connected);
        (*out)->connectToJid(bob.fullJid(), QStringLiteral("ibb_kivora"));
        // The second check relies on the caller passing a null pointer that only the handler
        // fills.
        return connected.wait(5000) && *in;
    }

private slots:
    void initTestCase() { QCOMPARE(server.start(), QString()); }

    void moves200KilobytesIntact()
    {
        ClientAccount alice(*server, server->account(QStringLiteral("alice")));
        ClientAccount bob(*server, server->account(QStringLiteral("bob")));
        IBBConnection *out = nullptr;
        IBBConnection *in = nullptr;
        QVERIFY(openStream(alice, bob, 4096, &out, &in));
        QCOMPARE(in->blockSize(), 4096);

        // 204800 bytes make 50 full blocks of 4096.
        QByteArray payload(200 * 1024, Qt::Uninitialized);
        // A fixed seed repeats the same bytes on each run.
        QRandomGenerator gen(17);
        for (char &c : payload)
            c = char(gen.bounded(256));

        QByteArray received;
        connect(in, &QIODevice::readyRead, in, [&]() { received += in->readAll(); });
        QSignalSpy peerClosed(in, &ByteStream::connectionClosed);
        QSignalSpy closeDone(out, &ByteStream::delayedCloseFinished);
        QCOMPARE(out->write(payload), qint64(payload.size()));
        // Closing straight after the write requires queued data to be delivered before the stream
        // ends.
        out->close();
        QVERIFY(closeDone.wait(30000));
        QTRY_COMPARE(peerClosed.count(), 1);
        QCOMPARE(received.size(), payload.size());
        QVERIFY(received == payload);
        delete out;
        delete in;
    }

    void blockOverNegotiatedSizeIsRefused()
    {
        ClientAccount alice(*server, server->account(QStringLiteral("alice")));
        ClientAccount bob(*server, server->account(QStringLiteral("bob")));
        IBBConnection *out = nullptr;
        IBBConnection *in = nullptr;
        QVERIFY(openStream(alice, bob, 512, &out, &in));

        QString refusal;
        connect(&alice.client, &Client::xmlIncoming, this, [&](const QString &t) {
            if (t.contains(QLatin1String("Too much data")))
                refusal = t;
        });
        // Only this side grows its blocks: the peer still holds the negotiated 512.
        out->setBlockSize(1024);
        QSignalSpy error(out, &ByteStream::error);
        // One block for the sender, but twice the 512 bytes the peer agreed to.
        out->write(QByteArray(1024, 'x'));
        QVERIFY(error.wait(5000));
        QCOMPARE(error.first().first().toInt(), 1);
        QVERIFY(refusal.contains(QLatin1String("bad-request")));
        // Nothing of the refused block may reach the reader.
        QCOMPARE(in->bytesAvailable(), 0);
        delete out;
        delete in;
    }
};

KIVORA_TEST(InBandBytestreamServerTest)
#include "tst_ibb_server.moc"
