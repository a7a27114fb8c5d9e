// aiortc as the independent peer of the whole data-channel stack: our ICE agent, DTLS
// and SCTP association against its own (its SCTP is not usrsctp). aioice leaves
// 127.0.0.1 out, so both sides use the namespace's veth address.
#include "dtls.h"
#include "ice176.h"
#include "jinglesctp.h"
#include "netns.h"
#include "testregistry.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtNetwork/QNetworkDatagram>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <optional>

using namespace XMPP;
using namespace XMPP::Jingle;
using KivoraTest::NetNamespace;

namespace {

// The megabyte goes out as 1048576 / 16384 = 64 messages. The total has to stay a multiple of the
// chunk size, because the sender counts whole chunks while both byte counts are compared with the
// total.
const int total = 1024 * 1024;
const int chunkSize = 16384;

// Builds a chunk from its index alone, so no payload is stored. A SHA-256 digest is 32 bytes and
// is repeated 16384 / 32 = 512 times, which fills the chunk exactly. Since the seed changes with
// the index, a lost, doubled or swapped chunk changes the digest over the whole stream.
QByteArray chunkOf(int index)
{
    const QByteArray seed
        = QCryptographicHash::hash(QByteArray("kivora-" + QByteArray::number(index)), QCryptographicHash::Sha256);
    return seed.repeated(chunkSize / seed.size());
}

// The aiortc program, steered in JSON lines.
class AiortcPeer : public QObject {
public:
    // Starts the program at once. Its events arrive only while the Qt event loop runs, which
    // waitFor() sees to.
    explicit AiortcPeer(bool offer)
    {
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        QStringList args { qEnvironmentVariable("KIVORA_SOURCE_DIR")
            + QStringLiteral("/tests/velk/jingle/aiortcpeer.py") };
        if (offer)
            args << QStringLiteral("--offer");
        m_process.setArguments(args);
        // Standard output carries the JSON events, so the log on standard error must not be merged
        // into it.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] {
            // One signal can bring several lines or only part of one. Whole lines are taken here,
            // and a partial line stays buffered until its newline arrives.
            while (m_process.canReadLine()) {
                const QJsonObject event = QJsonDocument::fromJson(m_process.readLine()).object();
                m_events.append(event);
            }
        });
        connect(
            &m_process, &QProcess::readyReadStandardError, this, [this] { m_log += m_process.readAllStandardError(); });
        m_process.start();
    }

    ~AiortcPeer() override
    {
        // Closing the pipe gives the program an end of file on its standard input. It has five
        // seconds to exit before it is killed, and the second wait reaps it before the QProcess
        // member is destroyed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    // Tries the import in a separate interpreter. An interpreter that doesn't start, a crash, a
    // non-zero exit code and more than 20 seconds all count as not available; the reason is
    // written only in that case.
    static bool isAvailable(QString *why)
    {
        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), QStringLiteral("import aiortc") });
        if (probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return true;
        *why = QStringLiteral("python3-aiortc is not installed");
        return false;
    }

    // Takes the oldest event of that name out of the queue and leaves the others in place, so a
    // test may ask for events in another order than they came. Returns nothing on a timeout or
    // when the program has ended, and then prints the program's log.
    std::optional<QJsonObject> waitFor(const QString &name, int timeoutMs = 30000)
    {
        const auto find = [&]() -> std::optional<QJsonObject> {
            for (int i = 0; i < m_events.size(); ++i) {
                if (m_events.at(i).value(QLatin1String("event")).toString() == name)
                    return m_events.takeAt(i);
            }
            return std::nullopt;
        };
        std::optional<QJsonObject> found;
        (void)QTest::qWaitFor(
            [&] {
                found = find();
                // An ended program can't send the event any more, so the wait stops early instead
                // of using up the whole timeout.
                return found || m_process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        if (!found)
            found = find();
        if (!found)
            qWarning("aiortc peer: no \"%s\"; its log:\n%s", qPrintable(name), m_log.constData());
        return found;
    }

    // Compact JSON has no line breaks of its own, so the added newline marks the end of exactly
    // one message.
    void send(const QJsonObject &object)
    {
        m_process.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
    }

private:
    QProcess m_process;
    QList<QJsonObject> m_events;
    QByteArray m_log;
};

// Our side: agent, DTLS and association, with the datagrams carried between them.
class Stack : public QObject {
public:
    // Wires the layers in both directions. Incoming data goes from the agent through DTLS to the
    // association, outgoing data the other way, and each layer is told to start when the one below
    // is ready. The handlers empty their source in a loop, so one signal may stand for several
    // datagrams.
    Stack()
    {
        Ice176::LocalAddress local;
        local.addr = QHostAddress(NetNamespace::address);
        local.network = 0;
        agent.setLocalAddresses({ local });
        agent.setComponentCount(1);
        connect(&agent, &Ice176::localCandidatesReady, this,
            [this](const QList<Ice176::Candidate> &list) { candidates += list; });
        connect(&agent, &Ice176::readyRead, this, [this](int component) {
            while (agent.hasPendingDatagrams(component))
                dtls.writeIncomingDatagram(agent.readDatagram(component));
        });
        connect(&agent, &Ice176::componentReady, this, [this] { dtls.onTransportReady(); });
        connect(&dtls, &Dtls::readyReadOutgoing, this, [this] {
            // An empty datagram means that nothing is left to read; the other two loops of this
            // form end in the same way.
            for (QByteArray d = dtls.readOutgoingDatagram(); !d.isEmpty(); d = dtls.readOutgoingDatagram())
                agent.writeDatagram(0, d);
        });
        connect(&dtls, &Dtls::connected, this, [this] { association.onTransportConnected(); });
        connect(&dtls, &Dtls::readyRead, this, [this] {
            for (QByteArray d = dtls.readDatagram(); !d.isEmpty(); d = dtls.readDatagram())
                association.writeIncoming(d);
        });
        connect(&association, &SCTP::Association::readyReadOutgoing, this, [this] {
            for (QByteArray p = association.readOutgoing(); !p.isEmpty(); p = association.readOutgoing())
                dtls.writeDatagram(p);
        });
    }

    // Describes our side in the form the peer reads. It lists the candidates gathered up to this
    // moment, so it is called only after some have arrived.
    QJsonObject localDescription() const
    {
        QJsonArray list;
        for (const Ice176::Candidate &c : candidates) {
            // The priority is an unsigned 32-bit number kept in an int. Without the cast a value
            // above 2147483647 would go out negative: a stored -2 has to be sent as 4294967294. A
            // double holds all such values exactly.
            list.append(QJsonObject { { QStringLiteral("component"), c.component },
                { QStringLiteral("foundation"), c.foundation }, { QStringLiteral("ip"), c.ip.toString() },
                { QStringLiteral("port"), c.port }, { QStringLiteral("priority"), double(quint32(c.priority)) },
                { QStringLiteral("protocol"), c.protocol }, { QStringLiteral("type"), c.type } });
        }
        return QJsonObject { { QStringLiteral("ufrag"), agent.localUfrag() },
            { QStringLiteral("pwd"), agent.localPassword() }, { QStringLiteral("hash"), QStringLiteral("sha-256") },
            { QStringLiteral("fingerprint"),
                QString::fromLatin1(dtls.localFingerprint().hash.data().toHex(':').toUpper()) },
            { QStringLiteral("candidates"), list } };
    }

    // Hands the peer's credentials and candidates to the agent. They all come in one message, so
    // gathering is declared complete right after they are added.
    void takeRemote(const QJsonObject &remote)
    {
        agent.setRemoteCredentials(
            remote.value(QLatin1String("ufrag")).toString(), remote.value(QLatin1String("pwd")).toString());
        QList<Ice176::Candidate> theirs;
        for (const QJsonValue &v : remote.value(QLatin1String("candidates")).toArray()) {
            const QJsonObject o = v.toObject();
            // Only UDP candidates are passed on; the comparison ignores case, so "UDP" is accepted
            // too.
            if (o.value(QLatin1String("protocol")).toString().toLower() != QLatin1String("udp"))
                continue;
            Ice176::Candidate c;
            c.component = o.value(QLatin1String("component")).toInt();
            c.foundation = o.value(QLatin1String("foundation")).toString();
            c.ip = QHostAddress(o.value(QLatin1String("ip")).toString());
            c.port = o.value(QLatin1String("port")).toInt();
            // Reverses the cast made in localDescription(): 4294967294 becomes -2 again, with the
            // same 32 bits.
            c.priority = int(quint32(o.value(QLatin1String("priority")).toDouble()));
            c.protocol = QStringLiteral("udp");
            c.type = o.value(QLatin1String("type")).toString();
            c.generation = 0;
            c.network = 0;
            c.id = QStringLiteral("aiortc%1").arg(c.port);
            theirs.append(c);
        }
        agent.addRemoteCandidates(theirs);
        agent.setRemoteGatheringComplete();
    }

    // The digest arrives as hex pairs with colons, such as "AB:01", and fromHex() skips the
    // colons. The setup role isn't read from the description, so the caller must pass the one that
    // fits the peer's part in the exchange.
    static Jingle::ICE::Fingerprint fingerprintOf(const QJsonObject &remote, Jingle::ICE::Fingerprint::Setup setup)
    {
        const QByteArray digest = QByteArray::fromHex(remote.value(QLatin1String("fingerprint")).toString().toLatin1());
        Hash hash;
        hash.setType(Hash::Sha256);
        hash.setData(digest);
        return Jingle::ICE::Fingerprint(hash, setup);
    }

    Ice176 agent;
    Dtls dtls;
    SCTP::Association association;
    // Grows with each localCandidatesReady signal, which may come more than once.
    QList<Ice176::Candidate> candidates;
};

} // namespace

// Sends a megabyte in both directions at the same time over one channel, once for each choice of
// offerer, and compares the SHA-256 digests of both ends.
class TestDataChannelAiortc : public QObject {
    Q_OBJECT
private slots:
    // A skip here skips the rows as well. The namespace is entered before a Stack exists, because
    // its constructor uses the namespace's address.
    void initTestCase()
    {
        QString why;
        if (!AiortcPeer::isAvailable(&why))
            QSKIP(qPrintable(why));
        if (!NetNamespace::enter(&why))
            QSKIP(qPrintable(why));
    }

    void megabyteEachWay_data()
    {
        QTest::addColumn<bool>("weOffer");
        // The offerer controls ICE, serves DTLS and opens the channel.
        QTest::newRow("kivora offers") << true;
        QTest::newRow("aiortc offers") << false;
    }

    void megabyteEachWay()
    {
        QFETCH(bool, weOffer);
        // The peer takes the opposite role, and its description is needed before our side can
        // answer or start checks.
        AiortcPeer peer(!weOffer);
        const std::optional<QJsonObject> theirs = peer.waitFor(QStringLiteral("local"));
        QVERIFY(theirs);

        Stack stack;
        // These spies are set up before the agent starts, so the final checks cover errors from
        // the entire run.
        QSignalSpy failed(&stack.agent, &Ice176::error);
        QSignalSpy dtlsFailed(&stack.dtls, &Dtls::errorOccurred);
        QSignalSpy started(&stack.agent, &Ice176::started);
        using Setup = Jingle::ICE::Fingerprint::Setup;
        // The offerer prepares DTLS without knowing the peer's fingerprint. The answerer already
        // holds the offer and sets its fingerprint, with the actpass role of an offer, before
        // accepting it.
        if (weOffer) {
            stack.dtls.prepareLocalOffer();
        } else {
            stack.dtls.setRemoteFingerprint(Stack::fingerprintOf(*theirs, Setup::ActPass));
            stack.dtls.acceptRemoteOffer();
        }
        // The DTLS client sends even stream ids.
        stack.association.setStreamIdParity(!weOffer);
        stack.agent.start(weOffer ? Ice176::Initiator : Ice176::Responder);
        QVERIFY(started.wait(20000));
        // The host candidate is all there is in the namespace.
        QTRY_VERIFY_WITH_TIMEOUT(!stack.candidates.isEmpty(), 20000);

        Connection::Ptr channel;
        // The channel is requested before there is any transport, so it can't be used until the
        // association is up; the wait for that comes just before sending.
        if (weOffer) {
            channel = stack.association.newChannel(
                0, false, 0, 256, QStringLiteral("kivora"), QStringLiteral("kivora-test"));
            QVERIFY(channel);
        }
        peer.send(stack.localDescription());
        stack.takeRemote(*theirs);
        // In this row the peer's description serves as the answer, and its active role makes the
        // peer the DTLS client. The fingerprint is set before the checks start, since a ready
        // component leads straight to the handshake.
        if (weOffer)
            stack.dtls.setRemoteFingerprint(Stack::fingerprintOf(*theirs, Setup::Active));
        stack.agent.startChecks();

        QVERIFY(peer.waitFor(QStringLiteral("ice")));
        QVERIFY(peer.waitFor(QStringLiteral("dtls")));
        if (weOffer) {
            const std::optional<QJsonObject> opened = peer.waitFor(QStringLiteral("channel"));
            QVERIFY(opened);
            QCOMPARE(opened->value(QLatin1String("label")).toString(), QStringLiteral("kivora"));
            QCOMPARE(opened->value(QLatin1String("protocol")).toString(), QStringLiteral("kivora-test"));
            QCOMPARE(opened->value(QLatin1String("ordered")).toBool(), true);
            // We serve DTLS in this row, so the id of the channel we opened must be odd.
            QCOMPARE(opened->value(QLatin1String("id")).toInt() % 2, 1);
        } else {
            QSignalSpy incoming(&stack.association, &SCTP::Association::newIncomingChannel);
            QVERIFY(incoming.size() > 0 || incoming.wait(30000));
            channel = stack.association.nextChannel();
            QVERIFY(channel);
        }

        QCryptographicHash received(QCryptographicHash::Sha256);
        qint64 receivedBytes = 0;
        int emptyMessages = 0;
        const auto readAll = [&] {
            while (channel->hasPendingDatagrams()) {
                const QByteArray data = channel->receiveDatagram().data();
                emptyMessages += data.isEmpty();
                received.addData(data);
                receivedBytes += data.size();
            }
        };
        // Messages that came before this connection raise no new signal for it, so the direct call
        // below collects them.
        connect(channel.data(), &QIODevice::readyRead, this, readAll);
        readAll();

        QCryptographicHash sent(QCryptographicHash::Sha256);
        int next = 0;
        bool sendFailed = false;
        const auto pump = [&] {
            // Keeps the send queue short. With 49152 bytes waiting another chunk is sent, and at
            // 65536 the loop stops until bytesWritten calls it again.
            while (next < total / chunkSize && channel->bytesToWrite() < 4 * chunkSize) {
                const QByteArray chunk = chunkOf(next++);
                sent.addData(chunk);
                sendFailed |= !channel->sendDatagram(QNetworkDatagram(chunk));
            }
        };
        // The queued connection runs the pump from the event loop, so it never sends from inside
        // the channel's own bytesWritten signal.
        connect(channel.data(), &QIODevice::bytesWritten, this, pump, Qt::QueuedConnection);
        if (weOffer) {
            QSignalSpy connected(channel.data(), &Connection::connected);
            QVERIFY(channel->isOpen() || connected.wait(20000));
        }
        // The first call fills the queue; after that bytesWritten keeps the pump going while the
        // test waits below.
        pump();

        QTRY_COMPARE_WITH_TIMEOUT(receivedBytes, qint64(total), 90000);
        QVERIFY(!sendFailed);
        const std::optional<QJsonObject> theySent = peer.waitFor(QStringLiteral("sent"));
        QVERIFY(theySent);
        // Equal digests show that the content and the order of the messages survived, which the
        // byte count alone would not.
        QCOMPARE(theySent->value(QLatin1String("sha256")).toString().toLatin1(), received.result().toHex());
        QCOMPARE(emptyMessages, 0);
        const std::optional<QJsonObject> theyGot = peer.waitFor(QStringLiteral("received"), 90000);
        QVERIFY(theyGot);
        QCOMPARE(theyGot->value(QLatin1String("bytes")).toInt(), total);
        QCOMPARE(theyGot->value(QLatin1String("empty")).toInt(), 0);
        QCOMPARE(theyGot->value(QLatin1String("sha256")).toString().toLatin1(), sent.result().toHex());
        QCOMPARE(failed.size(), 0);
        QCOMPARE(dtlsFailed.size(), 0);
    }
};

KIVORA_TEST(TestDataChannelAiortc)
#include "tst_datachannel_aiortc.moc"
