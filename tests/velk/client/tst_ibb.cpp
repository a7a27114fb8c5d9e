/*
 * Exercises the client's in-band bytestreams from both ends by playing the remote peer. A test
 * feeds stanzas as XML into the fixture's stream with receive(), takes what the client wrote from
 * the stream's written queue, and checks ids, sequence numbers, error conditions, signals and
 * buffered bytes. Outgoing tests call connectToJid() and then answer the open request by hand,
 * since data flows only after that answer; incoming tests start from an open request and a
 * connection taken from the manager. The written queue is shared by everything in a session, so
 * tests clear or drain it before the step whose output they check.
 */
#include "bsconnection.h"
#include "bytestreammanager.h"
#include "client.h"
#include "ibbconnection.h"
#include "ibbdata.h"
#include "ibbmanager.h"
#include "jid.h"
#include "sessionstream.h"
#include "testregistry.h"

#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;

namespace {

const QString romeo = QStringLiteral("romeo@example.net/orchard");

// Builds one data block as a peer would send it. The sequence number is a plain int chosen by the
// caller, so a test can send a skipped or repeated one. For example, seq 1 with payload "ab" gives
// seq='1' and the text YWI=.
QString dataIq(const QString &id, const QString &from, const QString &sid, int seq, const QByteArray &payload)
{
    // The values go in through one arg() call, which fills the places in a single pass. Chained
    // calls would also replace a %1 or similar that came in with an earlier value.
    return QStringLiteral("<iq type='set' id='%1' from='%2' to='juliet@example.com/balcony'>"
                          "<data xmlns='http://jabber.org/protocol/ibb' sid='%3' seq='%4'>%5</data></iq>")
        .arg(id, from, sid, QString::number(seq), QString::fromLatin1(payload.toBase64()));
}

// Takes the block size as a whole attribute rather than a number, so a test can send
// block-size='big' or leave the attribute out.
QString openIq(const QString &id, const QString &sid, const QString &blockSizeAttr)
{
    return QStringLiteral("<iq type='set' id='%1' from='%2' to='juliet@example.com/balcony'>"
                          "<open xmlns='http://jabber.org/protocol/ibb' sid='%3' %4 stanza='iq'/></iq>")
        .arg(id, romeo, sid, blockSizeAttr);
}

// Whether the next stanza written is a close request for "s1" to that peer.
bool closeSentTo(SessionFixture &f, const QString &to)
{
    // Checked first, so that a missing close makes the caller's check fail instead of taking from
    // an empty queue.
    if (f.stream.written.isEmpty())
        return false;
    // This removes the stanza even when it turns out not to be the expected close, so a second
    // call looks at the one after it.
    const QDomElement iq = f.stream.takeWritten();
    const QDomElement close = iq.firstChildElement(QStringLiteral("close"));
    return !close.isNull() && close.attribute(QStringLiteral("sid")) == QLatin1String("s1")
        && iq.attribute(QStringLiteral("to")) == to;
}

// Reads the condition from the tag name of the first element inside the error, so the condition
// has to come before any other child. A stanza with no error element gives an empty name, because
// QDom lookups on a null element return null again; the comparison then fails cleanly.
QString ibbErrorCondition(const QDomElement &iq)
{
    const QDomElement error = iq.firstChildElement(QStringLiteral("error"));
    return error.firstChildElement().tagName();
}

// A session with an accepted incoming stream "s1" from romeo, block size 8.
struct IncomingFixture {
    IncomingFixture()
    {
        // Drops whatever setting up the session wrote.
        f.stream.written.clear();
        QSignalSpy ready(f.client.ibbManager(), &BytestreamManager::incomingReady);
        f.stream.receive(openIq(QStringLiteral("open1"), QStringLiteral("s1"), QStringLiteral("block-size='8'")));
        // The taken connection belongs to the fixture from here on, which is why the destructor
        // deletes it.
        conn = f.client.ibbManager()->takeIncomingConnection();
        // Accepting answers the open request. That answer is cleared next, so the first stanza a
        // test takes is a reaction to its own input.
        conn->accept();
        f.stream.written.clear();
    }
    // The destructor body runs before the members are destroyed, so the connection goes while the
    // client and stream in f still exist.
    ~IncomingFixture() { delete conn; }

    SessionFixture f;
    IBBConnection *conn = nullptr;
};

} // namespace

// Qt Test runs each private slot as a separate test, and a slot with the same name plus _data
// supplies its rows. Tests build their own fixture, so no stream or queue state passes between
// them. As Q_OBJECT stands in a .cpp file, the moc include at the end is needed for the class to
// link.
class InBandBytestreamTest : public QObject {
    Q_OBJECT
private slots:
    // Follows an outgoing stream through its whole life: open, data, close, and back to Idle.
    void opensSendsBlocksInOrderThenCloses()
    {
        SessionFixture f;
        f.stream.written.clear();
        auto *c = static_cast<IBBConnection *>(f.client.ibbManager()->makeConnection());
        // With blocks of 4, the ten bytes written below leave as "abcd", "efgh" and "ij", numbered
        // 0 to 2; the last block may be short.
        c->setBlockSize(4);
        QSignalSpy connected(c, &IBBConnection::connected);
        QSignalSpy closed(c, &ByteStream::delayedCloseFinished);
        c->connectToJid(Jid(romeo), QStringLiteral("s9"));

        // Taken without running the event loop, so the open request has to be written within
        // connectToJid() itself.
        QDomElement open = f.stream.takeWritten();
        QCOMPARE(open.firstChildElement().tagName(), QStringLiteral("open"));
        QCOMPARE(open.firstChildElement().attribute(QStringLiteral("block-size")), QStringLiteral("4"));
        // The answer must repeat the request's id and come from the address the request went to,
        // otherwise it is not matched to the open request.
        f.stream.receive(QStringLiteral("<iq type='result' id='%1' from='%2'/>").arg(open.attribute("id"), romeo));
        QCOMPARE(connected.count(), 1);
        // An open stream occupies its id for this peer, so the id cannot be handed out again while
        // the stream lives.
        QVERIFY(!f.client.ibbManager()->isSidFree(Jid(romeo), QStringLiteral("s9")));

        c->write("abcdefghij");
        // Closing straight after writing must not lose data: the bytes are still queued or
        // unanswered at this point.
        c->close();
        // Every block goes out before the first answer, in order; the close waits for
        // all their answers.
        QByteArray received;
        QStringList ids;
        for (int seq = 0; seq < 3; ++seq) {
            QVERIFY(!f.stream.written.isEmpty());
            const QDomElement iq = f.stream.takeWritten();
            const QDomElement data = iq.firstChildElement(QStringLiteral("data"));
            QCOMPARE(data.attribute(QStringLiteral("seq")).toInt(), seq);
            received += QByteArray::fromBase64(data.text().toLatin1());
            ids.append(iq.attribute("id"));
        }
        // Exactly three stanzas were sent; a close request here would have overtaken the answers.
        QVERIFY(f.stream.written.isEmpty());
        QCOMPARE(received, QByteArray("abcdefghij"));
        for (const QString &id : std::as_const(ids)) {
            // Runs work queued by the previous answer, so a close sent too early through the event
            // loop would be caught by the next check.
            QCoreApplication::processEvents();
            QVERIFY(f.stream.written.isEmpty());
            f.stream.receive(QStringLiteral("<iq type='result' id='%1' from='%2'/>").arg(id, romeo));
        }
        // Waits, because the close may be sent from the event loop rather than directly from the
        // last answer.
        QTRY_VERIFY(!f.stream.written.isEmpty());
        const QDomElement closeIq = f.stream.takeWritten();
        QCOMPARE(closeIq.firstChildElement().tagName(), QStringLiteral("close"));
        // Having sent the close request is not enough; the delayed close counts as finished only
        // when the peer has answered it.
        QCOMPARE(closed.count(), 0);
        f.stream.receive(QStringLiteral("<iq type='result' id='%1' from='%2'/>").arg(closeIq.attribute("id"), romeo));
        QCOMPARE(closed.count(), 1);
        QCOMPARE(c->state(), int(IBBConnection::Idle));
        delete c;
    }

    void blocksInFlightStayWithinTheWindow_data()
    {
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<int>("window");
        // Integer division gives the number of full blocks that fit in the byte window; a partly
        // fitting block does not count.
        QTest::newRow("largest block") << 65535 << IBBManager::sendWindowBytes / 65535;
        // For smaller blocks the expected limit is the fixed block count rather than a division of
        // the byte window.
        QTest::newRow("4 KiB") << 4096 << IBBConnection::maxBlocksInFlight;
        QTest::newRow("larger than the window") << 65535 << 16;
    }

    void blocksInFlightStayWithinTheWindow()
    {
        QFETCH(int, blockSize);
        QFETCH(int, window);
        SessionFixture f;
        f.stream.written.clear();
        IBBConnection *c = f.client.ibbManager()->createConnection();
        c->setBlockSize(blockSize);
        QCOMPARE(c->blocksInFlightLimit(), window);
        c->connectToJid(Jid(romeo), QStringLiteral("s9"));
        const QDomElement open = f.stream.takeWritten();
        f.stream.receive(QStringLiteral("<iq type='result' id='%1' from='%2'/>").arg(open.attribute("id"), romeo));

        // Three blocks more than may be out at once, so some must wait. With a window of 16 that
        // makes 19 blocks.
        const int blocks = window + 3;
        QByteArray payload(qsizetype(blocks) * blockSize, Qt::Uninitialized);
        // The shifted term makes neighbouring blocks differ. The product alone repeats every 256
        // bytes, so blocks of 4096 would look alike and a swap would go unseen; with the shift,
        // byte 0 of the payload is 0 and byte 4096 is 8.
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char((i * 7) ^ (i >> 9));
        QSignalSpy written(c, &IBBConnection::bytesWritten);
        // The whole payload is accepted at once and buffered, even though only part of it may go
        // out yet.
        QCOMPARE(c->write(payload), qint64(payload.size()));

        QByteArray received;
        QStringList unanswered;
        // Lives outside the lambda so the numbering is checked across calls; at the end it equals
        // the number of blocks sent.
        int nextSeq = 0;
        auto takeSent = [&]() {
            while (!f.stream.written.isEmpty()) {
                const QDomElement iq = f.stream.takeWritten();
                const QDomElement data = iq.firstChildElement(QStringLiteral("data"));
                QCOMPARE(data.attribute(QStringLiteral("seq")).toInt(), nextSeq++);
                const QByteArray block = QByteArray::fromBase64(data.text().toLatin1());
                // The limit is on the decoded bytes, not on the longer base64 text.
                QVERIFY(block.size() <= blockSize);
                received += block;
                unanswered.append(iq.attribute("id"));
            }
        };
        takeSent();
        QCOMPARE(unanswered.size(), window);
        // Only bytes not yet sent count here, not those awaiting an answer. With a window of 16
        // and blocks of 65535, three blocks remain, 196605 bytes.
        QCOMPARE(c->bytesToWrite(), payload.size() - qint64(window) * blockSize);
        // Each answer lets one more block go.
        while (!unanswered.isEmpty()) {
            f.stream.receive(
                QStringLiteral("<iq type='result' id='%1' from='%2'/>").arg(unanswered.takeFirst(), romeo));
            // The block that an answer makes room for may be sent from the event loop, so it has
            // to run before the queue is read.
            QCoreApplication::processEvents();
            takeSent();
            QVERIFY(unanswered.size() <= window);
        }
        QCOMPARE(nextSeq, blocks);
        QCOMPARE(received, payload);
        qint64 acknowledged = 0;
        for (const QList<QVariant> &args : std::as_const(written))
            acknowledged += args.first().toLongLong();
        // Over the whole transfer bytesWritten reports the payload bytes once each, without base64
        // overhead.
        QCOMPARE(acknowledged, qint64(payload.size()));
        delete c;
    }

    void streamsOfOneSessionShareTheWindow()
    {
        SessionFixture f;
        f.stream.written.clear();
        IBBConnection *first = f.client.ibbManager()->createConnection();
        IBBConnection *second = f.client.ibbManager()->createConnection();
        // Each open request is answered before the next connection starts, so the one stanza in
        // the queue belongs to the current connection.
        for (IBBConnection *c : { first, second }) {
            c->setBlockSize(65535);
            c->connectToJid(Jid(romeo), c == first ? QStringLiteral("s1") : QStringLiteral("s2"));
            const QDomElement open = f.stream.takeWritten();
            f.stream.receive(QStringLiteral("<iq type='result' id='%1' from='%2'/>").arg(open.attribute("id"), romeo));
        }
        // Blocks out per stream id, their request ids in order.
        QHash<QString, QStringList> out;
        auto takeSent = [&]() {
            while (!f.stream.written.isEmpty()) {
                const QDomElement iq = f.stream.takeWritten();
                out[iq.firstChildElement(QStringLiteral("data")).attribute(QStringLiteral("sid"))].append(
                    iq.attribute("id"));
            }
        };
        // The byte window belongs to the manager, not to a connection, so this many full blocks is
        // the budget for both streams together.
        const int window = IBBManager::sendWindowBytes / 65535;
        // Written first and larger than the window, so this stream alone uses up the budget before
        // the second one has anything to send.
        first->write(QByteArray(qsizetype(65535) * (window + 4), 'a'));
        second->write(QByteArray(qsizetype(65535) * 4, 'b'));
        takeSent();
        // The first took the window; the second may still keep one block out.
        QCOMPARE(out.value(QStringLiteral("s1")).size(), window);
        QCOMPARE(out.value(QStringLiteral("s2")).size(), 1);
        // The total may pass the window by the single block granted to the second stream, so it is
        // not starved. A window of 16 gives 17 blocks, 1114095 bytes.
        QCOMPARE(f.client.ibbManager()->bytesInFlight(), qint64(65535) * (window + 1));

        // Room that the first stream's answers make goes to the second too.
        for (int i = 0; i < 2; ++i)
            f.stream.receive(QStringLiteral("<iq type='result' id='%1' from='%2'/>")
                                 .arg(out[QStringLiteral("s1")].takeFirst(), romeo));
        QCoreApplication::processEvents();
        takeSent();
        // More than the one block it was granted before, so the first stream, which still has
        // blocks waiting, did not take back all the room.
        QVERIFY(out.value(QStringLiteral("s2")).size() > 1);
        QVERIFY(f.client.ibbManager()->bytesInFlight() <= qint64(65535) * (window + 1));

        // A stream that goes gives its share back.
        delete first;
        delete second;
        QCOMPARE(f.client.ibbManager()->bytesInFlight(), qint64(0));
    }

    // Blocks are sent ahead of their answers, so an error can arrive with later blocks already
    // out. The stream has to fail once and then ignore what is still coming.
    void errorAnswerAmongBlocksInFlightEndsTheStream()
    {
        IncomingFixture in;
        QSignalSpy error(in.conn, &ByteStream::error);
        QSignalSpy written(in.conn, &IBBConnection::bytesWritten);
        // 24 bytes at the agreed block size of 8 make exactly three blocks, all out before the
        // first answer.
        in.conn->write("abcdefghijklmnopqrstuvwx");
        QStringList ids;
        while (!in.f.stream.written.isEmpty())
            ids.append(in.f.stream.takeWritten().attribute("id"));
        QCOMPARE(ids.size(), 3);
        in.f.stream.receive(QStringLiteral("<iq type='result' id='%1' from='%2'/>").arg(ids.at(0), romeo));
        in.f.stream.receive(QStringLiteral("<iq type='error' id='%1' from='%2'><error type='cancel'>"
                                           "<unexpected-request xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                                           "</error></iq>")
                                .arg(ids.at(1), romeo));
        QCOMPARE(error.count(), 1);
        QCOMPARE(error.first().first().toInt(), int(ByteStream::StreamFailure));
        QCOMPARE(in.conn->state(), int(IBBConnection::Idle));
        // Takes the close request off the queue as well, so the emptiness check further down
        // covers only what is sent afterwards.
        QVERIFY(closeSentTo(in.f, romeo));
        // The answer still on its way changes nothing, and nothing more goes out.
        in.f.stream.receive(QStringLiteral("<iq type='result' id='%1' from='%2'/>").arg(ids.at(2), romeo));
        QCoreApplication::processEvents();
        QVERIFY(in.f.stream.written.isEmpty());
        // Only the first block was acknowledged; neither the refused one nor the late answer
        // counts as written.
        QCOMPARE(written.count(), 1);
        QCOMPARE(error.count(), 1);
        // A stream that has ended refuses new data with -1 instead of buffering it.
        QCOMPARE(in.conn->write("more"), qint64(-1));
    }

    // Holding back answers is how the receiver slows a sender: blocks keep being accepted, but a
    // sender with a limited number in flight must stop until answers come.
    void answersWaitWhileTheReaderIsBehind()
    {
        SessionFixture f;
        f.stream.written.clear();
        f.stream.receive(openIq(QStringLiteral("open1"), QStringLiteral("s1"), QStringLiteral("block-size='65535'")));
        IBBConnection *conn = f.client.ibbManager()->takeIncomingConnection();
        QVERIFY(conn);
        conn->accept();
        f.stream.written.clear();

        const QByteArray block(65535, 'k');
        // Whole blocks that fit within the unread limit. The loop sends seq 0 to fitting + 3, so
        // four blocks arrive beyond them and four answers are held.
        const int fitting = IBBConnection::unreadLimitBytes / block.size();
        const int held = 3;
        QStringList answered;
        for (int seq = 0; seq <= fitting + held; ++seq) {
            f.stream.receive(dataIq(QStringLiteral("d%1").arg(seq), romeo, QStringLiteral("s1"), seq, block));
            // Drained after every block, so answers are recorded in the order they were written
            // while the blocks were still arriving.
            while (!f.stream.written.isEmpty()) {
                const QDomElement answer = f.stream.takeWritten();
                QCOMPARE(answer.attribute(QStringLiteral("type")), QStringLiteral("result"));
                answered.append(answer.attribute(QStringLiteral("id")));
            }
        }
        // Answered until the unread bytes passed the limit; the rest wait.
        QCOMPARE(answered.size(), fitting);
        // The blocks whose answers are held are already buffered; only the acknowledgement is
        // delayed, not the delivery.
        QCOMPARE(conn->bytesAvailable(), qint64(fitting + held + 1) * block.size());

        // A small read leaves the reader behind still; reading it all sends them, in order.
        QCOMPARE(conn->read(10).size(), 10);
        // Ten bytes fewer still leaves far more than the limit unread, so no answer may be
        // released yet.
        QVERIFY(f.stream.written.isEmpty());
        const QByteArray all = conn->readAll();
        QCOMPARE(all.size(), qsizetype(fitting + held + 1) * block.size() - 10);
        while (!f.stream.written.isEmpty())
            answered.append(f.stream.takeWritten().attribute(QStringLiteral("id")));
        // The held answers are written from within readAll(); no event loop runs in between.
        QCOMPARE(answered.size(), fitting + held + 1);
        for (int seq = 0; seq < answered.size(); ++seq)
            QCOMPARE(answered.at(seq), QStringLiteral("d%1").arg(seq));
        // With the reader caught up, answers go at once again.
        f.stream.receive(
            dataIq(QStringLiteral("last"), romeo, QStringLiteral("s1"), fitting + held + 1, QByteArray("end")));
        // This block continues the numbering after the last one, fitting + held, and its answer is
        // there without another read.
        QCOMPARE(f.stream.takeWritten().attribute(QStringLiteral("id")), QStringLiteral("last"));
        delete conn;
    }

    // A peer that closes still waits for answers to its blocks. They must be sent even though the
    // reader never caught up.
    void peerCloseSendsTheHeldAnswers()
    {
        SessionFixture f;
        f.stream.written.clear();
        f.stream.receive(openIq(QStringLiteral("open1"), QStringLiteral("s1"), QStringLiteral("block-size='65535'")));
        IBBConnection *conn = f.client.ibbManager()->takeIncomingConnection();
        conn->accept();
        f.stream.written.clear();
        const QByteArray block(65535, 'c');
        // Three blocks more than fit under the unread limit, so some answers are held when the
        // close arrives.
        const int blocks = IBBConnection::unreadLimitBytes / block.size() + 3;
        for (int seq = 0; seq < blocks; ++seq)
            f.stream.receive(dataIq(QStringLiteral("d%1").arg(seq), romeo, QStringLiteral("s1"), seq, block));
        QVERIFY(f.stream.written.size() < blocks);
        // Removes the answers that were sent at once; data answers seen after this point had been
        // held until the close.
        f.stream.written.clear();
        f.stream.receive(QStringLiteral("<iq type='set' id='c1' from='%1' to='juliet@example.com/balcony'>"
                                        "<close xmlns='http://jabber.org/protocol/ibb' sid='s1'/></iq>")
                             .arg(romeo));
        QStringList answered;
        while (!f.stream.written.isEmpty())
            answered.append(f.stream.takeWritten().attribute(QStringLiteral("id")));
        QVERIFY(answered.size() > 1);
        // The close is answered after the data requests, so the peer sees its blocks confirmed
        // first.
        QCOMPARE(answered.last(), QStringLiteral("c1"));
        QVERIFY(answered.first().startsWith(QLatin1Char('d')));
        // Releasing the answers does not discard the data, which is still there for the reader.
        QCOMPARE(conn->bytesAvailable(), qint64(blocks) * block.size());
        delete conn;
    }

    // The id alone does not identify an answer. One with the right id but from another resource of
    // the same account must not open the stream.
    void answerFromAnotherResourceIsIgnored()
    {
        SessionFixture f;
        f.stream.written.clear();
        auto *c = static_cast<IBBConnection *>(f.client.ibbManager()->makeConnection());
        QSignalSpy connected(c, &IBBConnection::connected);
        c->connectToJid(Jid(romeo), QStringLiteral("s9"));
        const QDomElement open = f.stream.takeWritten();
        f.stream.receive(
            QStringLiteral("<iq type='result' id='%1' from='romeo@example.net/other'/>").arg(open.attribute("id")));
        QCOMPARE(connected.count(), 0);
        delete c;
    }

    void checksEachBlockBeforeAcknowledging_data()
    {
        QTest::addColumn<int>("seq");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("condition");
        // A row without a condition expects the block to be accepted. The eight bytes here are
        // twelve characters in base64, so the limit of 8 applies to the decoded size.
        QTest::newRow("exactly block size") << 0 << QByteArray("12345678") << QString();
        QTest::newRow("one byte over") << 0 << QByteArray("123456789") << QStringLiteral("bad-request");
        // The first block of a stream has seq 0, so starting with 1 counts as a gap.
        QTest::newRow("skipped seq") << 1 << QByteArray("ab") << QStringLiteral("unexpected-request");
    }

    void checksEachBlockBeforeAcknowledging()
    {
        QFETCH(int, seq);
        QFETCH(QByteArray, payload);
        QFETCH(QString, condition);
        IncomingFixture in;
        in.f.stream.receive(dataIq(QStringLiteral("d1"), romeo, QStringLiteral("s1"), seq, payload));
        // One answer and nothing else: a refused block does not make the receiver send a close.
        QCOMPARE(in.f.stream.written.size(), 1);
        const QDomElement answer = in.f.stream.takeWritten();
        // The answer is for the data request itself, never for the open request.
        QCOMPARE(answer.attribute(QStringLiteral("id")), QStringLiteral("d1"));
        if (condition.isEmpty()) {
            QCOMPARE(answer.attribute(QStringLiteral("type")), QStringLiteral("result"));
            QCOMPARE(in.conn->readAll(), payload);
        } else {
            QCOMPARE(answer.attribute(QStringLiteral("type")), QStringLiteral("error"));
            QCOMPARE(ibbErrorCondition(answer), condition);
            // The refused block leaves no bytes behind, not even the part that would have fitted.
            QCOMPARE(in.conn->bytesAvailable(), 0);
            // The stream stays usable with the expected sequence.
            in.f.stream.receive(dataIq(QStringLiteral("d2"), romeo, QStringLiteral("s1"), 0, "ok"));
            // A refusal does not advance the expected number, so seq 0 is still accepted
            // afterwards.
            QCOMPARE(in.f.stream.takeWritten().attribute(QStringLiteral("type")), QStringLiteral("result"));
            QCOMPARE(in.conn->readAll(), QByteArray("ok"));
        }
    }

    // After the first block the receiver expects seq 1, so a second seq 0 gets the same refusal as
    // a gap and its bytes are not appended.
    void repeatedBlockIsRefusedAndNotDelivered()
    {
        IncomingFixture in;
        in.f.stream.receive(dataIq(QStringLiteral("d1"), romeo, QStringLiteral("s1"), 0, "once"));
        in.f.stream.receive(dataIq(QStringLiteral("d2"), romeo, QStringLiteral("s1"), 0, "once"));
        QCOMPARE(in.f.stream.takeWritten().attribute(QStringLiteral("type")), QStringLiteral("result"));
        const QDomElement refusal = in.f.stream.takeWritten();
        QCOMPARE(refusal.attribute(QStringLiteral("id")), QStringLiteral("d2"));
        QCOMPARE(ibbErrorCondition(refusal), QStringLiteral("unexpected-request"));
        QCOMPARE(in.conn->readAll(), QByteArray("once"));
    }

    void sequenceWrapsAfter65535()
    {
        IncomingFixture in;
        // Blocks carried in messages get no answers, which keeps this fast.
        for (int i = 0; i < 65536; ++i)
            in.f.client.ibbManager()->takeIncomingData(
                Jid(romeo), QString(), IBBData(QStringLiteral("s1"), quint16(i), "x"), Stanza::Message);
        in.f.stream.written.clear();
        // The loop used seq 0 to 65535, so the 16-bit counter is back at 0. The 65537 unread bytes
        // must also stay within the unread limit, or this answer would be held and the queue would
        // be empty.
        in.f.stream.receive(dataIq(QStringLiteral("w"), romeo, QStringLiteral("s1"), 0, "x"));
        QCOMPARE(in.f.stream.takeWritten().attribute(QStringLiteral("type")), QStringLiteral("result"));
    }

    void unknownStreamOrPeerGetsItemNotFound_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("sid");
        QTest::newRow("unknown sid") << romeo << QStringLiteral("nope");
        // The stream id exists but was opened by another resource. Lookup needs both peer and id,
        // so this gets the same answer as an unknown id.
        QTest::newRow("other resource") << QStringLiteral("romeo@example.net/other") << QStringLiteral("s1");
    }

    void unknownStreamOrPeerGetsItemNotFound()
    {
        QFETCH(QString, from);
        QFETCH(QString, sid);
        IncomingFixture in;
        in.f.stream.receive(dataIq(QStringLiteral("d1"), from, sid, 0, "x"));
        const QDomElement answer = in.f.stream.takeWritten();
        QCOMPARE(answer.attribute(QStringLiteral("id")), QStringLiteral("d1"));
        QCOMPARE(ibbErrorCondition(answer), QStringLiteral("item-not-found"));
        // The open stream "s1" must not receive data sent from a different address.
        QCOMPARE(in.conn->bytesAvailable(), 0);
    }

    void blocksCarriedInMessagesAreDeliveredWithoutAnswers()
    {
        IncomingFixture in;
        // Both messages use seq 0 and differ in stream id, so just the first belongs to the open
        // stream.
        const QString message = QStringLiteral("<message from='%1' id='m%2' to='juliet@example.com/balcony'>"
                                               "<data xmlns='http://jabber.org/protocol/ibb' sid='%3' seq='0'>"
                                               "aGk=</data></message>");
        in.f.stream.receive(message.arg(romeo, QStringLiteral("1"), QStringLiteral("s1")));
        in.f.stream.receive(message.arg(romeo, QStringLiteral("2"), QStringLiteral("unknown")));
        QCOMPARE(in.conn->readAll(), QByteArray("hi"));
        // Messages are not acknowledged, and one for an unknown stream is dropped silently where a
        // request would get item-not-found.
        QVERIFY(in.f.stream.written.isEmpty());
    }

    // A size of -1 marks rows whose request must be refused. A missing, zero or non-numeric size
    // is refused, while one that is too large is lowered to 65535.
    void openRequestBlockSizeRules_data()
    {
        QTest::addColumn<QString>("attr");
        QTest::addColumn<int>("blockSize");
        QTest::newRow("absent") << QString() << -1;
        QTest::newRow("zero") << QStringLiteral("block-size='0'") << -1;
        QTest::newRow("garbage") << QStringLiteral("block-size='big'") << -1;
        QTest::newRow("normal") << QStringLiteral("block-size='4096'") << 4096;
        QTest::newRow("too large") << QStringLiteral("block-size='100000'") << 65535;
    }

    void openRequestBlockSizeRules()
    {
        QFETCH(QString, attr);
        QFETCH(int, blockSize);
        SessionFixture f;
        f.stream.written.clear();
        QSignalSpy ready(f.client.ibbManager(), &BytestreamManager::incomingReady);
        f.stream.receive(openIq(QStringLiteral("o1"), QStringLiteral("s1"), attr));
        // Tried for every row, because a refused request must not leave a connection in the queue
        // either.
        IBBConnection *c = f.client.ibbManager()->takeIncomingConnection();
        if (blockSize < 0) {
            QCOMPARE(ready.count(), 0);
            QVERIFY(!c);
            const QDomElement answer = f.stream.takeWritten();
            QCOMPARE(answer.attribute(QStringLiteral("id")), QStringLiteral("o1"));
            QCOMPARE(ibbErrorCondition(answer), QStringLiteral("bad-request"));
        } else {
            QCOMPARE(ready.count(), 1);
            QVERIFY(c);
            QCOMPARE(c->blockSize(), blockSize);
            delete c;
        }
    }

    void rejectingAHeldRequestAnswersForbidden()
    {
        SessionFixture f;
        f.stream.written.clear();
        f.stream.receive(openIq(QStringLiteral("o1"), QStringLiteral("s1"), QStringLiteral("block-size='16'")));
        IBBConnection *c = f.client.ibbManager()->takeIncomingConnection();
        // Closing before accept() turns the request down. No stream was opened, so the peer gets
        // an error answer to its open request rather than a close request.
        c->close();
        const QDomElement answer = f.stream.takeWritten();
        QCOMPARE(answer.attribute(QStringLiteral("id")), QStringLiteral("o1"));
        QCOMPARE(ibbErrorCondition(answer), QStringLiteral("forbidden"));
        delete c;
    }

    void peerCloseLeavesUnreadBytesReadable()
    {
        IncomingFixture in;
        QSignalSpy closed(in.conn, &ByteStream::connectionClosed);
        in.f.stream.receive(dataIq(QStringLiteral("d1"), romeo, QStringLiteral("s1"), 0, "tail"));
        in.f.stream.receive(QStringLiteral("<iq type='set' id='c1' from='%1'>"
                                           "<close xmlns='http://jabber.org/protocol/ibb' sid='s1'/></iq>")
                                .arg(romeo));
        QCOMPARE(closed.count(), 1);
        // The connection is already reported as closed, but it stays readable while bytes are
        // left, so the end of a transfer is not lost.
        QVERIFY(in.conn->isReadable());
        QCOMPARE(in.conn->readAll(), QByteArray("tail"));
        QCOMPARE(in.conn->write("more"), qint64(-1));
    }

    // Covers the simplest failure, a single block out and refused, where no earlier answer has
    // arrived.
    void failedDataRequestEndsStreamWithError()
    {
        IncomingFixture in;
        QSignalSpy error(in.conn, &ByteStream::error);
        in.conn->write("abc");
        const QDomElement iq = in.f.stream.takeWritten();
        in.f.stream.receive(QStringLiteral("<iq type='error' id='%1' from='%2'><error type='cancel'>"
                                           "<item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                                           "</error></iq>")
                                .arg(iq.attribute("id"), romeo));
        QCOMPARE(error.count(), 1);
        QCOMPARE(error.first().first().toInt(), 1);
        QCOMPARE(in.conn->state(), int(IBBConnection::Idle));
    }

    void refusedOpenIsReportedAsRefusal()
    {
        SessionFixture f;
        f.stream.written.clear();
        IBBConnection *c = f.client.ibbManager()->createConnection();
        QSignalSpy connected(c, &IBBConnection::connected);
        QSignalSpy error(c, &ByteStream::error);
        c->connectToJid(Jid(romeo), QStringLiteral("s9"));
        const QDomElement open = f.stream.takeWritten();
        f.stream.receive(QStringLiteral("<iq type='error' id='%1' from='%2'><error type='cancel'>"
                                        "<not-acceptable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                                        "</error></iq>")
                             .arg(open.attribute("id"), romeo));
        QCOMPARE(connected.count(), 0);
        QCOMPARE(error.count(), 1);
        // A peer that declines the open request is told apart from a running stream that breaks,
        // which gives StreamFailure.
        QCOMPARE(error.first().first().toInt(), int(ByteStream::StreamRefused));
        QCOMPARE(c->state(), int(IBBConnection::Idle));
        delete c;
    }

    void claimerSeesRequestsBeforeTheQueue()
    {
        SessionFixture f;
        // The claimer is tied to this object's lifetime; passing it is what lets the manager stop
        // calling a function whose owner is gone.
        QObject context;
        QList<IBBConnection *> claimed;
        f.client.ibbManager()->setIncomingClaimer(&context, [&claimed](IBBConnection *c) {
            // Returning false passes the request on to the normal queue and its incomingReady
            // signal; returning true keeps it out of both.
            if (c->sid() != QLatin1String("mine"))
                return false;
            claimed.append(c);
            // Whoever claims a connection owns it. Without a parent nothing else deletes it, so
            // the test does so itself.
            c->setParent(nullptr);
            return true;
        });
        QSignalSpy ready(f.client.ibbManager(), &BytestreamManager::incomingReady);
        f.stream.receive(openIq(QStringLiteral("o1"), QStringLiteral("mine"), QStringLiteral("block-size='16'")));
        QCOMPARE(claimed.size(), 1);
        QCOMPARE(ready.count(), 0);
        QVERIFY(!f.client.ibbManager()->takeIncomingConnection());

        f.stream.receive(openIq(QStringLiteral("o2"), QStringLiteral("other"), QStringLiteral("block-size='16'")));
        QCOMPARE(claimed.size(), 1);
        QCOMPARE(ready.count(), 1);
        IBBConnection *passed = f.client.ibbManager()->takeIncomingConnection();
        QVERIFY(passed);
        QCOMPARE(passed->sid(), QStringLiteral("other"));
        delete passed;

        // Once its owner is gone the claimer is no longer asked.
        delete claimed.takeFirst();
        {
            // Destroyed at the end of this block, before the next request arrives. Its claimer
            // would take anything, and the earlier one would take "mine", so the request reaching
            // the queue shows that the new claimer replaced the old one and is itself no longer
            // called.
            QObject gone;
            f.client.ibbManager()->setIncomingClaimer(&gone, [](IBBConnection *) { return true; });
        }
        f.stream.receive(openIq(QStringLiteral("o3"), QStringLiteral("mine"), QStringLiteral("block-size='16'")));
        QCOMPARE(ready.count(), 2);
        // The taken connection is owned here too, and deleting it ends the request.
        delete f.client.ibbManager()->takeIncomingConnection();
    }

    void unclaimedRequestsAreBoundedAndRefused()
    {
        SessionFixture f;
        IBBManager *manager = f.client.ibbManager();
        // A short hold time lets the unclaimed requests expire within the waiting time of
        // QTRY_COMPARE.
        manager->setIncomingHoldTime(50);
        f.stream.written.clear();
        // The inclusive bound sends one request more than may be held, with ids from o0 up to o
        // followed by the limit.
        for (int i = 0; i <= IBBManager::maxHeldRequests; ++i)
            f.stream.receive(
                openIq(QStringLiteral("o%1").arg(i), QStringLiteral("s%1").arg(i), QStringLiteral("block-size='16'")));
        // The one over the limit is refused at once; the others wait.
        QTRY_COMPARE(f.stream.written.size(), 1);
        QDomElement answer = f.stream.takeWritten();
        // The newest request is the one refused; an older one is not pushed out to make room for
        // it.
        QCOMPARE(answer.attribute(QStringLiteral("id")), QStringLiteral("o%1").arg(IBBManager::maxHeldRequests));
        QCOMPARE(ibbErrorCondition(answer), QStringLiteral("forbidden"));

        // Nobody takes the others: each is refused when its time is up.
        QTRY_COMPARE(f.stream.written.size(), IBBManager::maxHeldRequests);
        QStringList refused;
        while (!f.stream.written.isEmpty()) {
            answer = f.stream.takeWritten();
            QCOMPARE(ibbErrorCondition(answer), QStringLiteral("forbidden"));
            refused.append(answer.attribute(QStringLiteral("id")));
        }
        QCOMPARE(refused.size(), IBBManager::maxHeldRequests);
        QVERIFY(!refused.contains(QStringLiteral("o%1").arg(IBBManager::maxHeldRequests)));
        // Requests that ran out of time have also left the queue, so a late caller gets null
        // instead of a connection already refused.
        QVERIFY(!manager->takeIncomingConnection());
    }

    void disposeConnectionDeletesNowOrAfterDelay()
    {
        SessionFixture f;
        // QPointer becomes null when its object is deleted, which lets the test observe the
        // deletion without touching freed memory.
        QPointer<BSConnection> now = f.client.ibbManager()->makeConnection();
        f.client.ibbManager()->disposeConnection(now);
        QVERIFY(!now);
        QPointer<BSConnection> later = f.client.ibbManager()->makeConnection();
        f.client.ibbManager()->disposeConnection(later, 20);
        // With a delay the call returns while the connection still exists; the deletion then needs
        // the event loop, which the waiting check runs.
        QVERIFY(later);
        QTRY_VERIFY(!later);
    }
};

KIVORA_TEST(InBandBytestreamTest)
#include "tst_ibb.moc"
