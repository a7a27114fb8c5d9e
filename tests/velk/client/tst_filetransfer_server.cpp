/*
 * Runs file transfers between a real client session and a peer, through a local Prosody server, in
 * both directions and over in-band bytestreams as well as SOCKS5 by way of the server's proxy.
 * initTestCase() starts the server, logs one client in and starts one scripted peer, and the tests
 * share these, so a test that changes the peer's preferred method has to put it back. For outgoing
 * files an OfferedFilePump is tied to the transfer before sendFile() and supplies the bytes once
 * the stream is connected. The peer reports what it saw as named events, and sizes and SHA-256
 * sums from both ends are then compared.
 */
#include "bsconnection.h"
#include "clientaccount.h"
#include "filetransfer.h"
#include "prosodyfixture.h"
#include "scriptedpeer.h"
#include "testregistry.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

#include <memory>

using namespace XMPP;
using KivoraTest::ScriptedPeer;

namespace {

// These two namespaces double as stream method names: they are the values offered in the
// negotiation, the answers expected from method(), and what the peer is told to prefer.
const QString ftServerIbbNS = QStringLiteral("http://jabber.org/protocol/ibb");
const QString ftServerS5bNS = QStringLiteral("http://jabber.org/protocol/bytestreams");

// Feeds a file to an outgoing transfer as the application does: a window at a time,
// asking again after each confirmed write.
class OfferedFilePump : public QObject {
public:
    // The pump has to exist before the transfer connects, since connected() is what brings the
    // first block. The pump is the context of both connections, so they end with it. The tests
    // declare it after the transfer, so it is destroyed first and its pointer never outlives the
    // transfer.
    OfferedFilePump(FileTransfer *ft, const QByteArray &file)
        : ft(ft)
        , file(file)
    {
        connect(ft, &FileTransfer::connected, this, &OfferedFilePump::fill);
        // A confirmed write is what asks for the next block, so the file moves on without a timer.
        // The count is raised before fill() runs.
        connect(ft, &FileTransfer::bytesWritten, this, [this](qlonglong n) {
            confirmed += n;
            fill();
        });
    }

    // Sends at most one block per call and relies on later bytesWritten() signals to be called
    // again.
    void fill()
    {
        // A confirmation can still arrive when the transfer is no longer streaming; nothing may be
        // handed over then.
        if (ft->state() != FileTransfer::Streaming)
            return;
        // With nothing wanted the pump stops here. Going on with 0 would send an empty block, and
        // a length of -1 would make mid() return the whole rest of the file.
        const int wanted = ft->bytesWanted();
        if (wanted <= 0)
            return;
        // queued counts from the start of the range and not from the start of the file. With a
        // range offset of 1000 and 500 bytes queued, the next block starts at byte 1500.
        const qint64 from = ft->rangeOffset() + queued;
        // mid() cuts the block at the end of the file: with 300 bytes left and 1000 wanted it
        // gives 300. That is why queued grows by the size of the block and not by wanted.
        const QByteArray block = file.mid(from, wanted);
        // Counted before sendData(), so that a fill() reached from inside that call would go on
        // after this block instead of sending it twice.
        queued += block.size();
        ft->sendData(block);
    }

    FileTransfer *ft;
    QByteArray file;
    // Bytes handed to the transfer, which run ahead of confirmed while writes are under way.
    qint64 queued = 0;
    // Bytes reported back through bytesWritten(). The tests compare this with the file size to see
    // that the last write was confirmed too.
    qint64 confirmed = 0;
};

// Large enough to show the stream keeps up, small enough for two cores.
const qint64 socksFileSize = 100 * 1024 * 1024;
// Enough for the proxy to hold bytes for the receiver when the sender is done; far larger
// files can also be dropped midway by that backend, whatever the sender does.
const qint64 ourClientsFileSize = 8 * 1024 * 1024;

// Makes the same bytes on each run for the same seed. The generator fills whole 32-bit words, so
// size has to be a multiple of 4, and it has to fit an int. Both file sizes above do: 8 MiB is
// 2097152 words.
QByteArray randomFile(qint64 size, quint32 seed)
{
    QByteArray file(int(size), Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.generate(reinterpret_cast<quint32 *>(file.data()), reinterpret_cast<quint32 *>(file.data() + size));
    return file;
}

} // namespace

// The slots run in the order they are declared, against one server and one pair of sessions. A
// slot that leaves the peer or the client in another state changes the ground for those after it.
class FileTransferServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer init;
    // The accounts below hold sessions on this server, so cleanupTestCase() deletes them by hand
    // while the server member still exists.
    KivoraTest::ProsodyFixture server;
    ClientAccount *alice = nullptr;
    ScriptedPeer *bob = nullptr;

private slots:
    void initTestCase()
    {
        // start() gives an empty string on success. Comparing with one, instead of testing a flag,
        // puts any other text it returns into the test's failure message.
        QCOMPARE(server.start(), QString());
        alice = new ClientAccount(*server, server->account(QStringLiteral("alice")));
        QVERIFY(alice->loginWithResource(QStringLiteral("desk")));
        alice->client.setFileTransferEnabled(true);
        bob = new ScriptedPeer(*server);
        QVERIFY(bob->start(QStringLiteral("bob@%1/peer").arg(server->domain()),
            server->account(QStringLiteral("bob")).password, QString::fromUtf8(FILETRANSFER_PEER_SCRIPT)));
    }

    // This also runs when initTestCase() stopped halfway. Both pointers start as null, so deleting
    // one that was never set does nothing.
    void cleanupTestCase()
    {
        delete bob;
        delete alice;
    }

    // Follows one outgoing transfer from the offer to the last confirmed byte. The peer chooses
    // the stream method from the offer, and no earlier slot has told it to prefer SOCKS5.
    void sendsOneMebibyteInBand()
    {
        QByteArray file(1024 * 1024, Qt::Uninitialized);
        QRandomGenerator gen(65);
        for (char &c : file)
            c = char(gen.bounded(256));

        std::unique_ptr<FileTransfer> ft(alice->client.fileTransferManager()->newTransfer());
        OfferedFilePump pump(ft.get(), file);
        // The spy is set up before sendFile(), so that an error raised while the offer goes out is
        // counted as well.
        QSignalSpy errors(ft.get(), &FileTransfer::error);
        ft->sendFile(Jid(bob->jid()), QStringLiteral("kivora-notes.bin"), file.size(), QStringLiteral("Notes"));

        const auto offer = bob->waitForEvent(QStringLiteral("offer"));
        QVERIFY(offer);
        QCOMPARE(offer->value(QStringLiteral("name")).toString(), QStringLiteral("kivora-notes.bin"));
        QCOMPARE(offer->value(QStringLiteral("size")).toInteger(), qint64(file.size()));
        // The stream id ties the offer to its byte stream, so the peer must have read the same one
        // the transfer holds.
        QCOMPARE(offer->value(QStringLiteral("sid")).toString(), ft->streamId());

        // The offer as the peer read it off the wire.
        QDomDocument doc;
        // The second argument turns namespace processing on. Without it the namespaceURI() checks
        // below would have nothing to compare.
        QVERIFY(doc.setContent(offer->value(QStringLiteral("xml")).toString(), true));
        const QDomElement si = doc.documentElement().firstChildElement(QStringLiteral("si"));
        QCOMPARE(si.namespaceURI(), QStringLiteral("http://jabber.org/protocol/si"));
        const QDomElement fileEl = si.firstChildElement(QStringLiteral("file"));
        QCOMPARE(fileEl.namespaceURI(), QStringLiteral("http://jabber.org/protocol/si/profile/file-transfer"));
        // An empty range element in the offer tells the peer that it may ask for only a part of
        // the file, which is what the pump's range offset provides for.
        QVERIFY(!fileEl.firstChildElement(QStringLiteral("range")).isNull());
        QCOMPARE(fileEl.firstChildElement(QStringLiteral("desc")).text(), QStringLiteral("Notes"));
        const QDomElement feature = si.firstChildElement(QStringLiteral("feature"));
        QCOMPARE(feature.namespaceURI(), QStringLiteral("http://jabber.org/protocol/feature-neg"));
        const QDomElement x = feature.firstChildElement(QStringLiteral("x"));
        QCOMPARE(x.namespaceURI(), QStringLiteral("jabber:x:data"));
        QCOMPARE(x.attribute(QStringLiteral("type")), QStringLiteral("form"));
        const QDomElement field = x.firstChildElement(QStringLiteral("field"));
        QCOMPARE(field.attribute(QStringLiteral("var")), QStringLiteral("stream-method"));
        QCOMPARE(field.attribute(QStringLiteral("type")), QStringLiteral("list-single"));
        QStringList methods;
        for (QDomElement o = field.firstChildElement(QStringLiteral("option")); !o.isNull();
             o = o.nextSiblingElement(QStringLiteral("option")))
            methods << o.firstChildElement(QStringLiteral("value")).text();
        // The order counts too: SOCKS5 is offered before in-band, so a peer that takes the first
        // method it knows gets the faster one.
        QCOMPARE(methods, (QStringList { ftServerS5bNS, ftServerIbbNS }));

        const auto received = bob->waitForEvent(QStringLiteral("received"), 60000);
        QVERIFY(received);
        QCOMPARE(received->value(QStringLiteral("size")).toInteger(), qint64(file.size()));
        QCOMPARE(received->value(QStringLiteral("sha256")).toString(),
            QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex()));
        // The peer's event can arrive before the client has handled its last write confirmation,
        // so this check is retried. The state after it is not: the transfer has to be idle by the
        // time the count is complete.
        QTRY_COMPARE(pump.confirmed, qint64(file.size()));
        QCOMPARE(ft->state(), int(FileTransfer::Idle));
        QCOMPARE(errors.count(), 0);
    }

    // The peer offers a name with a path in it, and the transfer must show only the last part:
    // "../../x/evil.txt" becomes "evil.txt". Without this a receiver that joins the name to a
    // folder could write outside that folder.
    void receivesOneMebibyteInBandUnderItsBareName()
    {
        FileTransferManager *manager = alice->client.fileTransferManager();
        QSignalSpy ready(manager, &FileTransferManager::incomingReady);
        const qint64 size = 1024 * 1024;
        bob->send(QStringLiteral("send"),
            { { QStringLiteral("to"), alice->fullJid().full() }, { QStringLiteral("name"), "../../x/evil.txt" },
                { QStringLiteral("size"), size } });
        // A timeout does not end the test here; it only prints the peer's log. The comparison of
        // the count after it is what fails.
        if (!ready.wait(10000))
            bob->dumpLog();
        QCOMPARE(ready.count(), 1);
        std::unique_ptr<FileTransfer> ft(manager->nextIncoming());
        QVERIFY(ft);
        QCOMPARE(ft->fileName(), QStringLiteral("evil.txt"));
        QCOMPARE(ft->fileSize(), size);
        QCOMPARE(ft->method(), ftServerIbbNS);

        QByteArray received;
        // Connected before acceptOffer(), as bytes can start to arrive as soon as the peer has the
        // answer and readyRead() hands each block over once.
        connect(ft.get(), &FileTransfer::readyRead, this, [&received](const QByteArray &b) { received += b; });
        QSignalSpy errors(ft.get(), &FileTransfer::error);
        QSignalSpy connected(ft.get(), &FileTransfer::connected);
        ft->acceptOffer();
        QVERIFY(connected.wait(10000));
        QCOMPARE(ft->state(), int(FileTransfer::Streaming));
        QVERIFY(ft->connection());

        const auto sent = bob->waitForEvent(QStringLiteral("sent"), 60000);
        QVERIFY(sent);
        // The peer reports "sent" when it is done on its side, while the tail may still be on its
        // way through the server. The size is therefore awaited before the hash is taken.
        QTRY_COMPARE_WITH_TIMEOUT(qint64(received.size()), size, 10000);
        QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(received, QCryptographicHash::Sha256).toHex()),
            sent->value(QStringLiteral("sha256")).toString());
        // The peer closes after the last byte: a complete transfer reports no loss.
        QTRY_COMPARE(ft->state(), int(FileTransfer::Idle));
        QCOMPARE(errors.count(), 0);
    }

    // The transfer has no pump, because a declined offer never reaches the point where bytes are
    // wanted; the size of 10 is only a number in the offer.
    void peersDeclineIsRejected()
    {
        std::unique_ptr<FileTransfer> ft(alice->client.fileTransferManager()->newTransfer());
        QSignalSpy errors(ft.get(), &FileTransfer::error);
        ft->sendFile(Jid(bob->jid()), QStringLiteral("decline.txt"), 10, QString());
        QVERIFY(bob->waitForEvent(QStringLiteral("offer")));
        QVERIFY(errors.wait(10000));
        // The first index picks the signal, the second its argument, which is the error code.
        QCOMPARE(errors.first().first().toInt(), int(FileTransfer::Rejected));
        QCOMPARE(ft->state(), int(FileTransfer::Idle));
    }

    void offerWithoutFileIsAnsweredAtOnce()
    {
        // slixmpp offers nothing without a file element, so the peer sends this one raw.
        QString answer;
        QObject tap; // the client outlives this function and what the tap writes to
        // The answer to an iq carries the id of the request, so the id alone picks it out of the
        // session's other traffic. With tap as the context the connection ends when the function
        // returns.
        connect(&alice->client, &Client::xmlOutgoing, &tap, [&answer](const QString &t) {
            if (t.contains(QLatin1String("nofile1")))
                answer = t;
        });
        QVERIFY(bob->call(QStringLiteral("send_raw"),
            { { QStringLiteral("xml"),
                QStringLiteral("<iq type='set' id='nofile1' to='%1'><si xmlns='http://jabber.org/protocol/si' "
                               "id='s9' profile='http://jabber.org/protocol/si/profile/file-transfer'/></iq>")
                    .arg(alice->fullJid().full()) } }));
        QTRY_VERIFY(!answer.isEmpty());
        QVERIFY(answer.contains(QLatin1String("type=\"error\"")));
        QVERIFY(answer.contains(QLatin1String("<bad-request")));
        // Being answered with an error is not enough: the broken offer must not be waiting in the
        // queue of incoming transfers either.
        QVERIFY(!alice->client.fileTransferManager()->nextIncoming());
    }

    // Checks two things: that a large file arrives whole through the proxy, and that the steps of
    // the negotiation come in the right order. The second is read from a log of the session's XML,
    // examined after the transfer is over.
    void sendsOverSocks5ThroughTheProxy()
    {
        const QByteArray file = randomFile(socksFileSize, 66);
        QVERIFY(bob->call(QStringLiteral("prefer"), { { QStringLiteral("method"), ftServerS5bNS } }));

        // What the session reads and writes, with a mark where the file's bytes start.
        QStringList wire;
        QList<QMetaObject::Connection> taps;
        taps << connect(&alice->client, &Client::xmlOutgoing, this, [&wire](const QString &t) { wire << "out " + t; });
        taps << connect(&alice->client, &Client::xmlIncoming, this, [&wire](const QString &t) { wire << "in " + t; });

        std::unique_ptr<FileTransfer> ft(alice->client.fileTransferManager()->newTransfer());
        const Jid proxy(server->proxyDomain());
        ft->setProxy(proxy);
        OfferedFilePump pump(ft.get(), file);
        // The mark has no "out " or "in " in front, so it cannot be taken for a stanza, and the
        // indexOf() below finds it by exact match.
        connect(ft.get(), &FileTransfer::connected, this, [&wire] { wire << QStringLiteral("data"); });
        QSignalSpy errors(ft.get(), &FileTransfer::error);
        QElapsedTimer clock;
        clock.start();
        ft->sendFile(Jid(bob->jid()), QStringLiteral("kivora-archive.bin"), file.size(), QString());
        QVERIFY(bob->waitForEvent(QStringLiteral("offer")));
        const auto received = bob->waitForEvent(QStringLiteral("received"), 120000);
        // The taps write to a local list, but their context is the test object, which outlives
        // this function. They are therefore cut by hand.
        for (const auto &tap : std::as_const(taps))
            disconnect(tap);
        // Put back before the result is checked, since a failed QVERIFY returns at once and would
        // leave the peer on SOCKS5 for the slots that follow.
        QVERIFY(bob->call(QStringLiteral("prefer"), { { QStringLiteral("method"), ftServerIbbNS } }));
        QVERIFY(received);
        qInfo("%lld MiB through the proxy in %lld ms", socksFileSize >> 20, clock.elapsed());
        QCOMPARE(ft->method(), ftServerS5bNS);
        QCOMPARE(received->value(QStringLiteral("size")).toInteger(), qint64(file.size()));
        QCOMPARE(received->value(QStringLiteral("sha256")).toString(),
            QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex()));
        QTRY_COMPARE(ft->state(), int(FileTransfer::Idle));
        QCOMPARE(errors.count(), 0);

        // Gives the position of the first matching entry, or -1 if there is none; the final check
        // relies on that -1.
        auto firstIndex = [&wire](const std::function<bool(const QString &)> &match) {
            for (int i = 0; i < wire.size(); ++i) {
                if (match(wire.at(i)))
                    return i;
            }
            return -1;
        };
        // The client's question to the proxy for its address, which has to come before the proxy
        // can be offered to the peer.
        const int query = firstIndex([&](const QString &t) {
            return t.startsWith(QLatin1String("out ")) && t.contains(QLatin1String("type=\"get\""))
                && t.contains(proxy.full()) && t.contains(ftServerS5bNS);
        });
        // The name is escaped because its dots would otherwise match any character. The part
        // before jid stops at the end of the tag, and either kind of quote is taken.
        const QRegularExpression usedProxy(
            QStringLiteral("streamhost-used[^>]*jid=[\"']%1[\"']").arg(QRegularExpression::escape(proxy.full())));
        const int used = firstIndex(
            [&](const QString &t) { return t.startsWith(QLatin1String("in ")) && usedProxy.match(t).hasMatch(); });
        const int activate = firstIndex([&](const QString &t) {
            return t.startsWith(QLatin1String("out "))
                && t.contains(QStringLiteral("<activate>%1</activate>").arg(bob->jid()));
        });
        const int data = wire.indexOf(QStringLiteral("data"));
        // Only query is tested against 0. The rest follows from the chain: a missing step is -1
        // and cannot be greater than the one before it. Positions 3, 7, 9 and 11 pass; 3, -1, 9
        // and 11 fail. The whole log is printed on failure.
        QVERIFY2(query >= 0 && used > query && activate > used && data > activate, qPrintable(wire.join('\n')));
    }

    void proxiedFileEndsOnBothSidesBetweenOurClients()
    {
        // Our receiver closes once it has the whole file and our sender waits for that
        // close after its last byte, so the tail arrives and neither side waits out its
        // bound. Two of our own clients in one thread, so the receiver lags as in the program.
        ClientAccount from(*server, server->account(QStringLiteral("alice")));
        // This session and the one below use resources of their own, so they can be online beside
        // the shared sessions of the same two accounts.
        QVERIFY(from.loginWithResource(QStringLiteral("sender")));
        from.client.setFileTransferEnabled(true);
        ClientAccount to(*server, server->account(QStringLiteral("bob")));
        QVERIFY(to.loginWithResource(QStringLiteral("ours")));
        to.client.setFileTransferEnabled(true);

        const QByteArray file = randomFile(ourClientsFileSize, 67);
        FileTransferManager *receiving = to.client.fileTransferManager();
        std::unique_ptr<FileTransfer> incoming;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        qint64 got = 0;
        connect(receiving, &FileTransferManager::incomingReady, this, [&]() {
            // The caller owns what nextIncoming() returns. It is kept in a variable outside the
            // lambda, so the transfer lives on after the signal. The QVERIFY after it leaves only
            // the lambda.
            incoming.reset(receiving->nextIncoming());
            QVERIFY(incoming);
            connect(incoming.get(), &FileTransfer::readyRead, this, [&](const QByteArray &b) {
                hash.addData(b);
                got += b.size();
            });
            incoming->acceptOffer();
        });
        std::unique_ptr<FileTransfer> ft(from.client.fileTransferManager()->newTransfer());
        ft->setProxy(Jid(server->proxyDomain()));
        OfferedFilePump pump(ft.get(), file);
        QSignalSpy errors(ft.get(), &FileTransfer::error);
        ft->sendFile(to.fullJid(), QStringLiteral("kivora-tail.bin"), file.size(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(incoming, 10000);
        // This spy needs the transfer itself, so it can be made only after the wait above has seen
        // the offer arrive.
        QSignalSpy incomingErrors(incoming.get(), &FileTransfer::error);
        // An error ends the wait as well, so a broken transfer is reported at once by the checks
        // below and not after a minute.
        QTRY_VERIFY_WITH_TIMEOUT(got == file.size() || !incomingErrors.isEmpty(), 60000);
        QCOMPARE(incoming->method(), ftServerS5bNS);
        QCOMPARE(incomingErrors.count(), 0);
        QCOMPARE(got, qint64(file.size()));
        QCOMPARE(hash.result(), QCryptographicHash::hash(file, QCryptographicHash::Sha256));
        // The receiver closes once it has everything, so neither side waits for the other.
        QTRY_COMPARE(incoming->state(), int(FileTransfer::Idle));
        QTRY_COMPARE(ft->state(), int(FileTransfer::Idle));
        QCOMPARE(pump.confirmed, qint64(file.size()));
        QCOMPARE(errors.count(), 0);
    }

    // The method is named in the send command, so the peer's general preference stays as it was.
    // The data is hashed block by block, which avoids holding 100 MiB on the receiving side.
    void receivesOverSocks5ThroughTheProxy()
    {
        FileTransferManager *manager = alice->client.fileTransferManager();
        QSignalSpy ready(manager, &FileTransferManager::incomingReady);
        bob->send(QStringLiteral("send"),
            { { QStringLiteral("to"), alice->fullJid().full() }, { QStringLiteral("name"), "kivora-backup.bin" },
                { QStringLiteral("size"), socksFileSize }, { QStringLiteral("method"), ftServerS5bNS } });
        if (!ready.wait(10000))
            bob->dumpLog();
        QCOMPARE(ready.count(), 1);
        std::unique_ptr<FileTransfer> ft(manager->nextIncoming());
        QVERIFY(ft);
        QCOMPARE(ft->method(), ftServerS5bNS);

        QCryptographicHash hash(QCryptographicHash::Sha256);
        qint64 got = 0;
        connect(ft.get(), &FileTransfer::readyRead, this, [&](const QByteArray &b) {
            hash.addData(b);
            got += b.size();
        });
        QSignalSpy errors(ft.get(), &FileTransfer::error);
        ft->acceptOffer();
        const auto sent = bob->waitForEvent(QStringLiteral("sent"), 120000);
        QVERIFY(sent);
        // The proxy can still hold bytes when the peer reports that it is done, so the count is
        // given more time before the hash is closed.
        QTRY_COMPARE_WITH_TIMEOUT(got, socksFileSize, 60000);
        QCOMPARE(QString::fromLatin1(hash.result().toHex()), sent->value(QStringLiteral("sha256")).toString());
        QTRY_COMPARE(ft->state(), int(FileTransfer::Idle));
        QCOMPARE(errors.count(), 0);
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
KIVORA_TEST(FileTransferServerTest)
#include "tst_filetransfer_server.moc"
