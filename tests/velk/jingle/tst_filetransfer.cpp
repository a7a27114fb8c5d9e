/*
 * Runs Jingle file transfers between two clients in one process and checks both the result and the
 * stanzas that crossed. A Transfer holds both peers, the hub that joins their transports, and a
 * router that passes each peer's stanzas to the other through the event loop. A test writes the
 * source file and sets its hooks first, then calls offer() and waits until both sides have
 * finished. It then compares the received bytes, the recorded reasons and the router's log. Tests
 * that need no data flow skip offer() and work directly on a session or an application.
 */
#include "bobdata.h"
#include "bobmanager.h"
#include "capsmanager.h"
#include "capsregistry.h"
#include "capsspec.h"
#include "client.h"
#include "filetransferapplication.h"
#include "jinglemanager.h"
#include "jinglerouter.h"
#include "jinglesession.h"
#include "pairedtransport.h"
#include "testregistry.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <functional>

using namespace XMPP;
using namespace XMPP::Jingle;
using namespace KivoraTest;
namespace FT = XMPP::Jingle::FileTransfer;

namespace {

const QString ftHashesNS = QStringLiteral("urn:xmpp:hashes:2");
// learnCapsOf() cuts this prefix off an advertised feature to get the bare algorithm name, such as
// sha-256.
const QString hashNamesPrefix = QStringLiteral("urn:xmpp:hash-function-text-names:");
constexpr TransportFeatures streamFeatures { 0x0868 };
constexpr TransportFeatures datagramFeatures { 0x0C28 };

// The bytes are filled in 32-bit words, so a size that is not a multiple of 4 ends in zero bytes:
// 5001 gives 1250 random words and one zero byte. Random content makes a lost or misplaced block
// show up when the two sides are compared.
QByteArray sampleBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// A client with the file-transfer manager and the paired transport.
struct FtPeer {
    FtPeer(const QString &user, PairedHub *hub, TransportFeatures features, quint64 blockSize)
    {
        // The stream is attached before start(), and the managers are registered before a test can
        // create a session, since a session needs both an application and a transport to
        // negotiate.
        client.setStream(&stream);
        client.start(QStringLiteral("example.org"), user, QStringLiteral("pw"), QStringLiteral("kivora"));
        jingle = new Jingle::Manager(&client);
        ft = new FT::Manager(&client);
        jingle->registerApplication(ft);
        transports = new PairedTransportManager(hub, features, blockSize, jingle);
        jingle->registerTransport(transports);
    }

    // This side learns what the other advertises, with only the given hash algorithms.
    void learnCapsOf(const FtPeer &other, const QStringList &hashAlgorithms)
    {
        // The disco result is taken straight from the other client object, so no query has to
        // cross the router.
        DiscoItem item = other.client.makeDiscoResult(QStringLiteral("https://kivora.example.org"));
        QStringList kept;
        const QStringList all = item.features().list();
        for (const QString &f : all) {
            // Features that are not hash names are kept as they are. With the list { sha-256 },
            // the feature ending in sha-256 stays and one ending in sha-1 is dropped; an empty
            // list drops all the hash names.
            if (!f.startsWith(hashNamesPrefix) || hashAlgorithms.contains(f.mid(hashNamesPrefix.size())))
                kept.append(f);
        }
        item.setFeatures(Features(kept));
        // The spec is computed from the reduced feature list, so that its hash matches the item
        // registered with it. Computing it before setFeatures() would describe a different set of
        // features.
        const CapsSpec spec(item, QCryptographicHash::Sha1);
        // The entry is registered before the client is told about the spec, so a lookup made
        // during updateCaps() can already find it.
        CapsRegistry::instance()->addEntry(spec, item);
        client.capsManager()->updateCaps(other.client.jid(), spec);
    }

    // Declared before the client, so it is destroyed after it; the client holds a pointer to this
    // stream.
    RouterStream stream;
    Client client;
    Jingle::Manager *jingle = nullptr;
    FT::Manager *ft = nullptr;
    PairedTransportManager *transports = nullptr;
};

// One routed stanza with the full JID of its sender. QDomElement copies share their nodes, so a
// later change to the delivered element would also show here.
struct WireEntry {
    QString from;
    QDomElement stanza;
};

// Carries stanzas between the two peers on the next event-loop turn and keeps them in
// the order they were sent; a filter may change a stanza or swallow it.
class FtRouter : public QObject {
    Q_OBJECT
public:
    // A swallowed stanza never reaches its target, yet its sender gets an empty result with the
    // same id and carries on as if it had been received.
    enum Verdict { Deliver, SwallowAndAcknowledge };
    using Filter = std::function<Verdict(QDomElement &)>;

    void add(FtPeer *peer)
    {
        m_peers.append(peer);
        // The lambda remembers which peer wrote the stanza, because the element itself has no
        // sender address until route() stamps it.
        connect(&peer->stream, &RouterStream::wrote, this, [this, peer](const QDomElement &e) { route(peer, e); });
    }

    // Runs on the stanza before it is logged, so the log shows what was delivered rather than what
    // was written. An empty function lets everything through.
    Filter filter;
    // Swallowed stanzas and the results made up for them are not in here, so searches through the
    // log do not find them.
    QList<WireEntry> wire;

private:
    // Plays the server's part: it stamps the sender's address and delivers by exact full JID. A
    // stanza for an address that belongs to neither peer is logged but goes no further.
    void route(FtPeer *from, QDomElement e)
    {
        e.setAttribute(QStringLiteral("from"), from->client.jid().full());
        const QString to = e.attribute(QStringLiteral("to"));
        if (filter && filter(e) == SwallowAndAcknowledge) {
            QDomDocument doc;
            QDomElement result = doc.createElementNS(QStringLiteral("jabber:client"), QStringLiteral("iq"));
            result.setAttribute(QStringLiteral("type"), QStringLiteral("result"));
            // The sender matches a result to its request by id, so the id has to be copied from
            // the swallowed stanza.
            result.setAttribute(QStringLiteral("id"), e.attribute(QStringLiteral("id")));
            // The addresses are swapped, so the answer seems to come from the peer that was
            // addressed.
            result.setAttribute(QStringLiteral("from"), to);
            result.setAttribute(QStringLiteral("to"), from->client.jid().full());
            QTimer::singleShot(0, this, [from, result]() { from->stream.deliver(result); });
            return;
        }
        // Logging happens at the moment of writing, before delivery, so an answer always stands
        // after the request that caused it.
        wire.append({ from->client.jid().full(), e });
        for (FtPeer *target : std::as_const(m_peers)) {
            if (target->client.jid().full() == to) {
                // Delivering at once would re-enter the receiving client while the sender is still
                // inside its own write. With the router as context, deliveries still pending are
                // dropped when it is destroyed.
                QTimer::singleShot(0, this, [target, e]() { target->stream.deliver(e); });
                return;
            }
        }
    }

    QList<FtPeer *> m_peers;
};

// A source whose bytes come when the test pushes them, as a pipe's would.
class PushedSource : public QIODevice {
    Q_OBJECT
public:
    // Open from the start, so that a test can push bytes and hand the device over without a
    // further step.
    PushedSource() { open(QIODevice::ReadOnly); }
    // A sequential device has no size and cannot seek, so its reader has to rely on readyRead() to
    // learn about new bytes.
    bool isSequential() const override { return true; }
    // The base class may hold bytes it has already read ahead, so its own count is added to what
    // still waits here.
    qint64 bytesAvailable() const override { return m_buffer.size() + QIODevice::bytesAvailable(); }
    void push(const QByteArray &bytes)
    {
        // The bytes go in before the signal, because a slot connected directly reads during the
        // emit.
        m_buffer += bytes;
        emit readyRead();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // An empty buffer gives 0 rather than -1: nothing to read at present, but no error.
        // Nothing here marks the end of the data, so a reader must know the expected length from
        // elsewhere.
        const qint64 n = qMin<qint64>(maxSize, m_buffer.size());
        memcpy(data, m_buffer.constData(), size_t(n));
        m_buffer.remove(0, qsizetype(n));
        return n;
    }
    // The device is read-only, so a write reports failure.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_buffer;
};

// What a content ended with, kept when it finishes: a removed content goes with its session.
struct Outcome {
    // Set once and never cleared; it also guards the other two fields against a second Finished.
    bool finished = false;
    Reason reason;
    FT::Application::Verification verification = FT::Application::Verification::NotHashed;

    // Copies the reason and the verification while the application still exists. The lambda keeps
    // the address of this Outcome, so the Outcome must neither move nor go away while the
    // application can still emit.
    void watch(FT::Application *app)
    {
        QObject::connect(app, &FT::Application::stateChanged, app, [this, app](State state) {
            if (state != State::Finished || finished)
                return;
            finished = true;
            reason = app->lastReason();
            verification = app->verification();
        });
    }
};

// What a deviceRequested signal asked for. The flag tells a request for offset 0 without a size
// from no request at all.
struct Request {
    quint64 offset = 0;
    std::optional<quint64> size;
    bool seen = false;
};

// Alice offers one file to Bob, who accepts it into a buffer.
struct Transfer {
    explicit Transfer(TransportFeatures features = streamFeatures, quint64 blockSize = 4096,
        const QStringList &hashAlgorithms = { QStringLiteral("sha-256") })
        : a(QStringLiteral("alice"), &hub, features, blockSize)
        , b(QStringLiteral("bob"), &hub, features, blockSize)
    {
        // Both peers join the router before any session exists, so that no stanza is written
        // without being seen.
        router.add(&a);
        router.add(&b);
        // Each side learns about the other, as the choice of hash depends on what the peer
        // advertises.
        a.learnCapsOf(b, hashAlgorithms);
        b.learnCapsOf(a, hashAlgorithms);
        a.ft->setFinalizeTimeout(300);
        b.ft->setFinalizeTimeout(300);
    }

    ~Transfer()
    {
        // The sessions go first, while the outcomes, hooks and buffer that their applications'
        // slots use are still alive. Members would otherwise be destroyed before the peers
        // declared above them. A session that is already gone leaves a null QPointer, and deleting
        // null does nothing.
        delete aSession.data();
        delete bSession.data();
    }

    bool makeFile(const QByteArray &bytes)
    {
        // Kept as the reference that tests compare the received bytes and digests with.
        content = bytes;
        path = dir.filePath(QStringLiteral("kivora-sample.bin"));
        QFile f(path);
        // The QFile closes when it leaves scope, so the data is flushed before the offer reads the
        // file by its path.
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    // Sends the offer; Bob accepts every incoming session at once.
    void offer()
    {
        // Connected before initiate(), or the incoming session could be missed. The hooks are
        // called from these slots, so a test has to set them before it calls offer().
        QObject::connect(b.jingle, &Jingle::Manager::incomingSession, b.jingle, [this](Session *s) {
            bSession = s;
            // The offer holds a single content, so the first key is the file.
            receiver = qobject_cast<FT::Application *>(s->contentList().value(s->contentList().firstKey()));
            // Without an application the session stays unaccepted, and the waiting test ends by
            // its timeout.
            if (!receiver)
                return;
            // Watching starts before accept(), so a content that finishes early is still recorded.
            got.watch(receiver);
            QObject::connect(receiver, &FT::Application::deviceRequested, receiver,
                [this](quint64 offset, std::optional<quint64> size) {
                    // Stored before the hook runs, so that the hook can already rely on the
                    // request.
                    receiverRequest = { offset, size, true };
                    if (onReceiverDevice)
                        onReceiverDevice();
                    else
                        giveReceiverDevice();
                });
            // The last moment to set a range or the streaming mode, since accept() sends Bob's
            // answer.
            if (beforeAccept)
                beforeAccept();
            s->accept();
        });
        aSession = a.jingle->newSession(b.client.jid());
        sender = qobject_cast<FT::Application *>(aSession->newContent(FT::NS, Origin::Initiator));
        QVERIFY(sender);
        // Alice's side is watched from before the file is set, so an early failure is caught too.
        sent.watch(sender);
        sender->setFile(QFileInfo(path), QStringLiteral("Kivora sample"), Thumbnail());
        // Read straight after setFile(), before the event loop turns again, to show whether the
        // digest was already there.
        digestAtSetFile = sender->file().hash().data();
        QObject::connect(
            sender, &FT::Application::deviceRequested, sender, [this](quint64 offset, std::optional<quint64> size) {
                // giveSenderDevice() seeks to this offset, so it has to be stored before the hook
                // or the default runs.
                senderRequest = { offset, size, true };
                if (onSenderDevice)
                    onSenderDevice();
                else
                    giveSenderDevice();
            });
        // The content has to be in the session before initiate(), as the session-initiate
        // describes it.
        aSession->addContent(sender);
        aSession->initiate();
    }

    void giveSenderDevice()
    {
        // The sender is the parent, so the file object is deleted no later than the sender.
        auto *f = new QFile(path, sender);
        QVERIFY(f->open(QIODevice::ReadOnly));
        // The device is handed over at the requested position. For a range at offset 100 the first
        // byte read is byte 100 of the file.
        QVERIFY(f->seek(qint64(senderRequest.offset)));
        sender->setDevice(f, true);
    }

    void giveReceiverDevice()
    {
        // The buffer starts at 0 whatever offset was requested, so for a range of 50 bytes at 100
        // it ends up with just those 50 bytes.
        QVERIFY(received.open(QIODevice::WriteOnly));
        receiver->setDevice(&received, true);
    }

    // Tests wait for both sides, since one side can finish while its last message is still on the
    // way to the other.
    bool bothFinished() const { return sent.finished && got.finished; }

    PairedConnection *connectionOf(FT::Application *app) const
    {
        // Gives null when the application is gone or its connection is of another type, so callers
        // check the result before they use its counters.
        return app ? qobject_cast<PairedConnection *>(app->connection().data()) : nullptr;
    }

    // The session-info payloads one side sent, by tag name.
    QList<QDomElement> sentInfo(const FtPeer &peer, const QString &tag) const
    {
        QList<QDomElement> found;
        for (const WireEntry &w : wire()) {
            if (w.from != peer.client.jid().full())
                continue;
            // A result has no jingle child. The lookup then gives a null element with an empty
            // action, and the stanza is skipped.
            const QDomElement jingle = w.stanza.firstChildElement(QStringLiteral("jingle"));
            if (jingle.attribute(QStringLiteral("action")) != QLatin1String("session-info"))
                continue;
            // One session-info may carry several payloads of the same tag, and each is collected.
            for (QDomElement c = jingle.firstChildElement(tag); !c.isNull(); c = c.nextSiblingElement(tag))
                found.append(c);
        }
        return found;
    }

    // Returns the first match, or a null element if the action was never sent. Child lookups on a
    // null element give null again, so callers can chain them without a check.
    QDomElement sentJingle(const FtPeer &peer, const QString &action) const
    {
        for (const WireEntry &w : wire()) {
            const QDomElement jingle = w.stanza.firstChildElement(QStringLiteral("jingle"));
            if (w.from == peer.client.jid().full() && jingle.attribute(QStringLiteral("action")) == action)
                return jingle;
        }
        return QDomElement();
    }

    QDomElement offeredFile() const
    {
        return sentJingle(a, QStringLiteral("session-initiate"))
            .firstChildElement(QStringLiteral("content"))
            .firstChildElement(QStringLiteral("description"))
            .firstChildElement(QStringLiteral("file"));
    }

    // Refers to the router's live list, which grows as long as stanzas are still being written.
    const QList<WireEntry> &wire() const { return router.wire; }

    // Members are destroyed in reverse order: the router goes before the peers it points to, and
    // both peers go before the hub their transports were given.
    PairedHub hub;
    FtPeer a;
    FtPeer b;
    FtRouter router;
    QTemporaryDir dir;
    QString path;
    QByteArray content;
    QByteArray digestAtSetFile;
    // Must outlive the receiver's use of it as a device; the destructor ends the sessions before
    // this buffer goes.
    QBuffer received;
    QPointer<Session> aSession;
    QPointer<Session> bSession;
    // QPointers, because a finished content may be deleted together with its session while a test
    // is still looking at it.
    QPointer<FT::Application> sender;
    QPointer<FT::Application> receiver;
    Outcome sent;
    Outcome got;
    Request senderRequest;
    Request receiverRequest;
    // An empty hook means the default device is handed over; a hook that is set replaces that
    // step, so it has to supply a device itself or call the give function.
    std::function<void()> onSenderDevice;
    std::function<void()> onReceiverDevice;
    std::function<void()> beforeAccept;
};

// Digests travel as base64 text inside hash elements, so the expected value is built in the same
// form.
QString sha256Base64(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toBase64());
}

} // namespace

// Qt Test runs the private slots in order and takes the rows for a test from the slot with the
// same name plus _data, so the two have to be renamed together. Each test builds its own Transfer
// and so starts with fresh peers.
class FileTransferTest : public QObject {
    Q_OBJECT

private slots:
    void smallFileCarriesItsDigestAndArrivesVerified();
    void largeFileSendsChecksumAfterTheData();
    void senderQueuesAheadOnlyOnUnframedStreams_data();
    void senderQueuesAheadOnlyOnUnframedStreams();
    void tamperedByteEndsWithChecksumMismatch_data();
    void tamperedByteEndsWithChecksumMismatch();
    void sourceEndingEarlyFailsBothSides_data();
    void sourceEndingEarlyFailsBothSides();
    void streamingReceiverReadsTheConnection();
    void thumbnailTravelsAsBitsOfBinary();
    void missingChecksumEndsUnverified_data();
    void missingChecksumEndsUnverified();
    void rangeTransfersOnlyTheRangeAndVerifiesIt();
    void datagramTransfer_data();
    void datagramTransfer();
    void sequentialSourceWaitsForItsBytes();
    void missingDeviceEndsTheContent();
    void contentNamesArePrefixedAndUnique();
    void startRefusesUnusableParameters();
    void offerToPeerWithoutHashesHasNoHash();
    void streamingModeIsRefusedOnTheSender();
    void peerFileNameKeepsItsLastComponent();
};

void FileTransferTest::smallFileCarriesItsDigestAndArrivesVerified()
{
    Transfer t;
    QVERIFY(t.makeFile(sampleBytes(5000000)));
    // Bob takes his device only once far more than one read's worth waits in the connection.
    t.onReceiverDevice = [&t]() {
        // Parented to the receiver, so the poll cannot fire after the object it looks at has gone.
        QTimer *poll = new QTimer(t.receiver);
        QObject::connect(poll, &QTimer::timeout, poll, [&t, poll]() {
            // 300000 bytes is more than four times the 65536 allowed per read below, so a receiver
            // that took everything at once would break that limit.
            if (t.receiver->connection()->bytesAvailable() <= 300000)
                return;
            // The timer is inside its own signal here, so it may only be deleted later.
            poll->deleteLater();
            t.giveReceiverDevice();
        });
        poll->start(1);
    };
    t.offer();
    QTRY_VERIFY_WITH_TIMEOUT(t.bothFinished(), 30000);

    const QDomElement hash = t.offeredFile().firstChildElement(QStringLiteral("hash"));
    QCOMPARE(hash.namespaceURI(), ftHashesNS);
    QCOMPARE(hash.attribute(QStringLiteral("algo")), QStringLiteral("sha-256"));
    QCOMPARE(hash.text(), sha256Base64(t.content));
    // The digest was computed off the caller's thread: setFile returned before it was known.
    QVERIFY(t.digestAtSetFile.isEmpty());
    QCOMPARE(t.offeredFile().firstChildElement(QStringLiteral("name")).text(), QStringLiteral("kivora-sample.bin"));
    QCOMPARE(t.offeredFile().firstChildElement(QStringLiteral("size")).text(), QStringLiteral("5000000"));

    // Sizes are compared first, because a failure then prints two numbers. The contents go through
    // QVERIFY, which prints no data.
    QCOMPARE(t.received.data().size(), t.content.size());
    QVERIFY(t.received.data() == t.content);
    QCOMPARE(t.got.reason.condition(), Reason::Success);
    QCOMPARE(t.sent.reason.condition(), Reason::Success);
    QCOMPARE(t.got.verification, FT::Application::Verification::Verified);
    // The digest was in the offer: no checksum follows, the receiver confirms.
    QVERIFY(t.sentInfo(t.a, QStringLiteral("checksum")).isEmpty());
    QCOMPARE(t.sentInfo(t.b, QStringLiteral("received")).size(), 1);

    PairedConnection *in = t.connectionOf(t.receiver);
    PairedConnection *out = t.connectionOf(t.sender);
    QVERIFY(in && out);
    // A value above 0 shows that the receiver did read through this connection, so the upper limit
    // below means something.
    QVERIFY(in->maxReadRequest > 0);
    QVERIFY(in->maxReadRequest <= 65536);
    // The block size is 4096 here, and no more than one block may wait in the sender's connection.
    QVERIFY(out->maxQueued <= 4096);
}

void FileTransferTest::largeFileSendsChecksumAfterTheData()
{
    Transfer t;
    // At 20000000 bytes the offer just names the algorithm in hash-used and the digest follows in
    // a checksum; the 5000000-byte file above has its digest in the offer.
    QVERIFY(t.makeFile(sampleBytes(20000000)));
    t.offer();
    QTRY_VERIFY_WITH_TIMEOUT(t.bothFinished(), 60000);

    const QDomElement used = t.offeredFile().firstChildElement(QStringLiteral("hash-used"));
    QCOMPARE(used.namespaceURI(), ftHashesNS);
    QCOMPARE(used.attribute(QStringLiteral("algo")), QStringLiteral("sha-256"));
    QVERIFY(t.offeredFile().firstChildElement(QStringLiteral("hash")).isNull());

    QVERIFY(t.received.data() == t.content);
    QCOMPARE(t.got.reason.condition(), Reason::Success);
    QCOMPARE(t.sent.reason.condition(), Reason::Success);
    QCOMPARE(t.got.verification, FT::Application::Verification::Verified);

    const QList<QDomElement> checksums = t.sentInfo(t.a, QStringLiteral("checksum"));
    QCOMPARE(checksums.size(), 1);
    const QDomElement checksum = checksums.first();
    QCOMPARE(checksum.namespaceURI(), FT::NS);
    QCOMPARE(checksum.attribute(QStringLiteral("creator")), QStringLiteral("initiator"));
    // The checksum names the content it belongs to, so the generated content name has to appear in
    // it.
    QVERIFY(QRegularExpression(QStringLiteral("^fileoffer_[0-9a-f]{4}$"))
                .match(checksum.attribute(QStringLiteral("name")))
                .hasMatch());
    const QDomElement digest
        = checksum.firstChildElement(QStringLiteral("file")).firstChildElement(QStringLiteral("hash"));
    QCOMPARE(digest.attribute(QStringLiteral("algo")), QStringLiteral("sha-256"));
    QCOMPARE(digest.text(), sha256Base64(t.content));
    QCOMPARE(t.sentInfo(t.b, QStringLiteral("received")).size(), 1);

    // The Jingle requests and their answers, in the order they crossed.
    QStringList order;
    for (const WireEntry &w : t.wire()) {
        const QString type = w.stanza.attribute(QStringLiteral("type"));
        const QDomElement jingle = w.stanza.firstChildElement(QStringLiteral("jingle"));
        if (type == QLatin1String("result")) {
            // Results carry no jingle child, so they are recognised by the type of the stanza.
            order.append(QStringLiteral("result"));
        } else if (!jingle.isNull()) {
            const QString action = jingle.attribute(QStringLiteral("action"));
            // A session-info is listed under its payload's tag, so that checksum and received can
            // be told apart.
            order.append(action == QLatin1String("session-info") ? jingle.firstChildElement().tagName() : action);
        }
    }
    // Four requests, each answered before the next one. An additional action, such as a
    // content-remove, would add an entry and fail the comparison.
    QCOMPARE(order,
        QStringList({ QStringLiteral("session-initiate"), QStringLiteral("result"), QStringLiteral("session-accept"),
            QStringLiteral("result"), QStringLiteral("checksum"), QStringLiteral("result"), QStringLiteral("received"),
            QStringLiteral("result") }));
}

void FileTransferTest::senderQueuesAheadOnlyOnUnframedStreams_data()
{
    QTest::addColumn<int>("blockSize");
    // Both bounds apply to the most bytes queued at any time. Without a block size the limits are
    // 262144 and 589824 bytes: the lower one proves that the sender writes ahead, the upper one
    // that it does not queue the whole 3000000-byte file.
    QTest::addColumn<qint64>("leastQueued");
    QTest::addColumn<qint64>("mostQueued");
    // In-band framing: one block waits at a time, so the XMPP stream stays free.
    QTest::newRow("stream with a block size") << 4096 << qint64(1) << qint64(4096);
    // A socket: the next writes go out before the earlier ones are confirmed.
    QTest::newRow("stream without a block size") << 0 << qint64(256 * 1024) << qint64(576 * 1024);
}

void FileTransferTest::senderQueuesAheadOnlyOnUnframedStreams()
{
    QFETCH(int, blockSize);
    QFETCH(qint64, leastQueued);
    QFETCH(qint64, mostQueued);
    Transfer t(streamFeatures, quint64(blockSize));
    QVERIFY(t.makeFile(sampleBytes(3000000)));
    t.offer();
    QTRY_VERIFY_WITH_TIMEOUT(t.bothFinished(), 30000);

    QVERIFY(t.received.data() == t.content);
    QCOMPARE(t.sent.reason.condition(), Reason::Success);
    QCOMPARE(t.got.verification, FT::Application::Verification::Verified);
    PairedConnection *out = t.connectionOf(t.sender);
    QVERIFY(out);
    // On failure the message shows the measured amount.
    QVERIFY2(
        out->maxQueued >= leastQueued && out->maxQueued <= mostQueued, QByteArray::number(out->maxQueued).constData());
}

void FileTransferTest::tamperedByteEndsWithChecksumMismatch_data()
{
    // The two sizes cover both ways a digest reaches the receiver.
    QTest::addColumn<int>("size");
    QTest::newRow("digest in the offer") << 200000;
    QTest::newRow("checksum after the data") << 10000004;
}

void FileTransferTest::tamperedByteEndsWithChecksumMismatch()
{
    QFETCH(int, size);
    Transfer t;
    QVERIFY(t.makeFile(sampleBytes(size)));
    // The middle byte is chosen, so 200000 bytes are changed at offset 100000. It has to be set
    // before offer() starts the data flow.
    t.hub.tamperOffset = size / 2;
    t.offer();
    QTRY_VERIFY_WITH_TIMEOUT(t.bothFinished(), 30000);

    // The length is still right, so only the digest can reveal the change.
    QCOMPARE(t.received.data().size(), size);
    QCOMPARE(t.got.reason.condition(), Reason::MediaError);
    QCOMPARE(t.got.reason.text(), QStringLiteral("checksum mismatch"));
    QCOMPARE(t.got.verification, FT::Application::Verification::Mismatch);
    QVERIFY(t.sentInfo(t.b, QStringLiteral("received")).isEmpty());
    // The peer learns why through the removal of the content.
    const QDomElement remove = t.sentJingle(t.b, QStringLiteral("content-remove"));
    QVERIFY(
        !remove.firstChildElement(QStringLiteral("reason")).firstChildElement(QStringLiteral("media-error")).isNull());
    // Alice sent her data without trouble; her reason comes from Bob's content-remove, so both
    // sides end with the same condition.
    QCOMPARE(t.sent.reason.condition(), Reason::MediaError);
}

void FileTransferTest::sourceEndingEarlyFailsBothSides_data()
{
    QTest::addColumn<bool>("shrink");
    QTest::newRow("source ends 10 bytes early") << true;
    QTest::newRow("connection closes midway") << false;
}

void FileTransferTest::sourceEndingEarlyFailsBothSides()
{
    QFETCH(bool, shrink);
    Transfer t;
    // The closing case needs a file far larger than the 40000 bytes after which it closes, so that
    // much is still missing at that point.
    const int size = shrink ? 100000 : 2000000;
    QVERIFY(t.makeFile(sampleBytes(size)));
    if (shrink) {
        // The file shrinks after it was offered.
        t.onSenderDevice = [&t, size]() {
            // Done when the device is requested, after the offer has fixed the size: 100000 bytes
            // are promised and 99990 can be read.
            QVERIFY(QFile::resize(t.path, size - 10));
            t.giveSenderDevice();
        };
    } else {
        // The stream breaks under the transfer, as a lost link would break it.
        t.onReceiverDevice = [&t]() {
            // Connected before the device is handed over, so that the first progress is not
            // missed.
            QObject::connect(t.receiver, &FT::Application::progress, t.receiver, [&t](quint64 offset) {
                // Progress may be reported again after the close, and the check on isOpen() keeps
                // it from closing twice.
                if (offset >= 40000 && t.sender->connection()->isOpen())
                    t.sender->connection()->close();
            });
            t.giveReceiverDevice();
        };
    }
    t.offer();
    QTRY_VERIFY_WITH_TIMEOUT(t.bothFinished(), 30000);

    QCOMPARE(t.sent.reason.condition(), Reason::FailedApplication);
    QCOMPARE(t.sent.reason.text(), QStringLiteral("stream failed"));
    QCOMPARE(t.got.reason.condition(), Reason::FailedApplication);
    QCOMPARE(t.got.reason.text(), QStringLiteral("stream failed"));
    // A full buffer would mean that the break came too late to test anything.
    QVERIFY(t.received.data().size() < size);
    QVERIFY(t.sentInfo(t.b, QStringLiteral("received")).isEmpty());
}

void FileTransferTest::missingChecksumEndsUnverified_data()
{
    QTest::addColumn<bool>("swallow");
    QTest::newRow("no checksum") << true;
    QTest::newRow("checksum in another algorithm") << false;
}

void FileTransferTest::missingChecksumEndsUnverified()
{
    QFETCH(bool, swallow);
    Transfer t;
    // Large enough for the digest to travel in a separate checksum; with the digest already in the
    // offer there would be nothing to swallow or change.
    QVERIFY(t.makeFile(sampleBytes(10000000)));
    t.router.filter = [swallow](QDomElement &e) {
        QDomElement checksum
            = e.firstChildElement(QStringLiteral("jingle")).firstChildElement(QStringLiteral("checksum"));
        // All other stanzas pass unchanged. The chained lookup gives null for results and for
        // other actions.
        if (checksum.isNull())
            return FtRouter::Deliver;
        // Alice gets her acknowledgement and can finish normally, while Bob never sees a digest.
        if (swallow)
            return FtRouter::SwallowAndAcknowledge;
        QDomElement hash = checksum.firstChildElement(QStringLiteral("file")).firstChildElement(QStringLiteral("hash"));
        // Only the label changes; the text is still the SHA-256 digest. Bob has no SHA-1 value to
        // compare it with, so the result has to be Unverified and not Mismatch.
        hash.setAttribute(QStringLiteral("algo"), QStringLiteral("sha-1"));
        return FtRouter::Deliver;
    };
    t.offer();
    QTRY_VERIFY_WITH_TIMEOUT(t.bothFinished(), 30000);

    QVERIFY(t.received.data() == t.content);
    // A missing or unusable digest does not fail the transfer; only the verification value tells
    // that nothing was checked.
    QCOMPARE(t.got.reason.condition(), Reason::Success);
    QCOMPARE(t.got.verification, FT::Application::Verification::Unverified);
    QCOMPARE(t.sent.reason.condition(), Reason::Success);
    // Without any checksum the receiver has nothing to confirm; with a foreign one it does.
    QCOMPARE(t.sentInfo(t.b, QStringLiteral("received")).isEmpty(), swallow);
}

void FileTransferTest::rangeTransfersOnlyTheRangeAndVerifiesIt()
{
    Transfer t;
    QVERIFY(t.makeFile(sampleBytes(5000)));
    t.beforeAccept = [&t]() {
        // Bob starts from the offered file and adds the range to his copy, so the name and size
        // stay as offered.
        FT::File wanted = t.receiver->file();
        FT::Range range;
        range.offset = 100;
        range.length = 50;
        wanted.setRange(range);
        t.receiver->setAcceptFile(wanted);
    };
    t.offer();
    QTRY_VERIFY_WITH_TIMEOUT(t.bothFinished(), 30000);

    QVERIFY(t.senderRequest.seen && t.receiverRequest.seen);
    // Both sides are asked for a device with the same 50 bytes at offset 100, although Bob alone
    // chose the range.
    QCOMPARE(t.senderRequest.offset, quint64(100));
    QCOMPARE(t.senderRequest.size, std::optional<quint64>(50));
    QCOMPARE(t.receiverRequest.offset, quint64(100));
    QCOMPARE(t.receiverRequest.size, std::optional<quint64>(50));
    QVERIFY(t.received.data() == t.content.mid(100, 50));
    QCOMPARE(t.got.reason.condition(), Reason::Success);
    QCOMPARE(t.sent.reason.condition(), Reason::Success);
    QCOMPARE(t.got.verification, FT::Application::Verification::Verified);

    // The file is small enough for a digest in the offer, but that one covers all 5000 bytes. The
    // range needs a checksum of its own, and its hash sits inside the range element.
    const QList<QDomElement> checksums = t.sentInfo(t.a, QStringLiteral("checksum"));
    QCOMPARE(checksums.size(), 1);
    const QDomElement range
        = checksums.first().firstChildElement(QStringLiteral("file")).firstChildElement(QStringLiteral("range"));
    QCOMPARE(range.attribute(QStringLiteral("offset")), QStringLiteral("100"));
    QCOMPARE(range.attribute(QStringLiteral("length")), QStringLiteral("50"));
    QCOMPARE(range.firstChildElement(QStringLiteral("hash")).text(), sha256Base64(t.content.mid(100, 50)));
}

void FileTransferTest::datagramTransfer_data()
{
    // The number of bytes by which a single datagram exceeds the 5000 that the receiver expects.
    QTest::addColumn<int>("extra");
    QTest::addColumn<int>("expected");
    QTest::newRow("datagrams that fit") << 0 << int(Reason::Success);
    QTest::newRow("a datagram longer than the bytes left") << 1 << int(Reason::FailedApplication);
}

void FileTransferTest::datagramTransfer()
{
    QFETCH(int, extra);
    QFETCH(int, expected);
    Transfer t(datagramFeatures, 1000);
    QVERIFY(t.makeFile(sampleBytes(5000)));
    // The oversized datagram leaves before setDevice() gives the sender anything to send, so it is
    // the first thing to reach Bob, with 5001 bytes where 5000 are left.
    t.onSenderDevice = [&t, extra]() {
        if (extra)
            QVERIFY(t.sender->connection()->sendDatagram(QNetworkDatagram(sampleBytes(5000 + extra))));
        t.giveSenderDevice();
    };
    t.offer();
    QTRY_VERIFY_WITH_TIMEOUT(t.bothFinished(), 30000);

    QCOMPARE(int(t.got.reason.condition()), expected);
    if (extra) {
        QCOMPARE(t.got.reason.text(), QStringLiteral("stream failed"));
        // Nothing of the oversized datagram may be written, not even the first 5000 bytes that
        // would have fitted.
        QVERIFY(t.received.data().isEmpty());
        QVERIFY(t.sentInfo(t.b, QStringLiteral("received")).isEmpty());
    } else {
        QVERIFY(t.received.data() == t.content);
        // Shows that the data really went over a datagram connection and not over a stream.
        QCOMPARE(t.connectionOf(t.receiver)->features() & TransportFeature::Datagrams, TransportFeature::Datagrams);
    }
}

void FileTransferTest::sequentialSourceWaitsForItsBytes()
{
    Transfer t;
    QVERIFY(t.makeFile(sampleBytes(30000)));
    PushedSource source;
    t.onSenderDevice = [&t, &source]() {
        t.sender->setDevice(&source, false);
    };
    t.offer();
    // The receiver exists only after the offer has arrived, so the spy below can be attached only
    // after this wait.
    QTRY_VERIFY_WITH_TIMEOUT(t.senderRequest.seen && t.receiverRequest.seen, 10000);
    QSignalSpy progress(t.receiver.data(), &FT::Application::progress);
    QVERIFY(t.connectionOf(t.sender));
    // The source is still empty, so nothing may be queued yet.
    QCOMPARE(t.connectionOf(t.sender)->bytesToWrite(), 0);

    source.push(t.content.left(10000));
    // A third of the file has arrived and the source is dry. The sender has to stay active, since
    // an empty sequential source is a pause and not the end.
    QTRY_COMPARE(t.received.data().size(), 10000);
    QCOMPARE(t.sender->state(), State::Active);
    // The remaining 20000 bytes bring the total to the offered 30000. As the source never reports
    // an end, that size is what completes the transfer.
    source.push(t.content.mid(10000));
    QTRY_VERIFY_WITH_TIMEOUT(t.bothFinished(), 10000);
    QVERIFY(t.received.data() == t.content);
    QCOMPARE(t.sent.reason.condition(), Reason::Success);
    QVERIFY(!progress.isEmpty());
}

void FileTransferTest::streamingReceiverReadsTheConnection()
{
    Transfer t;
    QVERIFY(t.makeFile(sampleBytes(300000)));
    QByteArray streamed;
    t.beforeAccept = [&t, &streamed]() {
        // Set before accept(), so that the receiver does not ask for a device later on.
        t.receiver->setStreamingMode(true);
        QObject::connect(t.receiver, &FT::Application::connectionReady, t.receiver, [&t, &streamed]() {
            Connection::Ptr c = t.receiver->connection();
            // The inner lambda holds its own pointer to the connection for reading, and the
            // receiver as context ends the link when it goes.
            QObject::connect(c.data(), &Connection::readyRead, t.receiver,
                [c, &streamed]() { streamed += c->read(c->bytesAvailable()); });
        });
    };
    t.offer();
    QTRY_VERIFY_WITH_TIMEOUT(t.bothFinished(), 30000);
    QVERIFY(!t.receiverRequest.seen);
    QVERIFY(streamed == t.content);
    QCOMPARE(t.got.reason.condition(), Reason::Success);
    // The digest is checked even though the test, and not the application, drains the connection.
    QCOMPARE(t.got.verification, FT::Application::Verification::Verified);
    QCOMPARE(t.sent.reason.condition(), Reason::Success);
}

void FileTransferTest::thumbnailTravelsAsBitsOfBinary()
{
    Transfer t;
    Session *session = t.a.jingle->newSession(t.b.client.jid());
    t.aSession = session;
    auto *app = qobject_cast<FT::Application *>(session->newContent(FT::NS, Origin::Initiator));
    QVERIFY(app);
    session->addContent(app);
    FT::File f;
    f.setName(QStringLiteral("kivora.png"));
    f.setSize(10);
    // The digest is given by hand, 32 bytes as SHA-256 needs, because there is no real file to
    // compute one from.
    f.addHash(Hash(Hash::Sha256, QByteArray(32, 'k')));
    const QByteArray picture("kivora-thumbnail-bytes");
    f.setThumbnail(Thumbnail(picture, QStringLiteral("image/png"), 32, 32));
    app->setFile(f);
    const QDomElement thumb = app->makeLocalOffer()
                                  .firstChildElement(QStringLiteral("file"))
                                  .firstChildElement(QStringLiteral("thumbnail"));
    const QString uri = thumb.attribute(QStringLiteral("uri"));
    QVERIFY2(uri.startsWith(QLatin1String("cid:")), qPrintable(uri));
    // Dropping the four characters of "cid:" leaves the content id, under which Alice's own
    // manager must hold the picture, ready for Bob to ask for it.
    QCOMPARE(t.a.client.bobManager()->bobData(uri.mid(4)).data(), picture);
}

void FileTransferTest::missingDeviceEndsTheContent()
{
    Transfer t;
    QVERIFY(t.makeFile(sampleBytes(1000)));
    // Answers the request with null, which has to end the content at once rather than leave it
    // waiting.
    t.onReceiverDevice = [&t]() {
        t.receiver->setDevice(nullptr);
    };
    t.offer();
    QTRY_VERIFY_WITH_TIMEOUT(t.bothFinished(), 10000);

    QCOMPARE(t.got.reason.condition(), Reason::FailedApplication);
    QCOMPARE(t.got.reason.text(), QStringLiteral("No destination device"));
    const QDomElement reason
        = t.sentJingle(t.b, QStringLiteral("content-remove")).firstChildElement(QStringLiteral("reason"));
    QVERIFY(!reason.firstChildElement(QStringLiteral("failed-application")).isNull());
    // Alice learns of the failure through Bob's content-remove, as she has a working device
    // herself.
    QCOMPARE(t.sent.reason.condition(), Reason::FailedApplication);
}

void FileTransferTest::contentNamesArePrefixedAndUnique()
{
    Transfer t;
    Session *session = t.a.jingle->newSession(t.b.client.jid());
    t.aSession = session;
    const QRegularExpression offer(QStringLiteral("^fileoffer_[0-9a-f]{4}$"));
    const QRegularExpression request(QStringLiteral("^filereq_[0-9a-f]{4}$"));
    QSet<QString> names;
    // Four hex digits allow 65536 names. If they were drawn at random without a check, 300 draws
    // would repeat a name in about half of the runs.
    for (int i = 0; i < 300; ++i) {
        Application *content = session->newContent(FT::NS, Origin::Initiator);
        QVERIFY(content);
        QVERIFY2(offer.match(content->contentName()).hasMatch(), qPrintable(content->contentName()));
        QVERIFY(!names.contains(content->contentName()));
        names.insert(content->contentName());
        // Added to the session, so that the generator can see the names already taken.
        session->addContent(content);
    }
    // Names for contents created by the responder carry the other prefix.
    const QString name = session->applicationPad(FT::NS)->generateContentName(Origin::Responder);
    QVERIFY2(request.match(name).hasMatch(), qPrintable(name));
}

void FileTransferTest::startRefusesUnusableParameters()
{
    Transfer t;
    Session *session = t.a.jingle->newSession(t.b.client.jid());
    t.aSession = session;
    const auto pad = session->applicationPad(FT::NS);
    QVERIFY(pad);
    // A file goes one way, so both sides as senders is refused with null.
    QCOMPARE(t.a.ft->startApplication(pad, QStringLiteral("fileoffer_0001"), Origin::Initiator, Origin::Both),
        static_cast<Application *>(nullptr));
    // An empty content name is refused too, even with a valid sender.
    QCOMPARE(t.a.ft->startApplication(pad, QString(), Origin::Initiator, Origin::Initiator),
        static_cast<Application *>(nullptr));
    // The same pad and name work with one sender, so the refusals above are due to the parameters.
    // The caller owns the result, as it is not added to a session.
    std::unique_ptr<Application> fine(
        t.a.ft->startApplication(pad, QStringLiteral("fileoffer_0001"), Origin::Initiator, Origin::Responder));
    QVERIFY(fine);
}

void FileTransferTest::offerToPeerWithoutHashesHasNoHash()
{
    // With an empty algorithm list Alice finds no hash that Bob supports.
    Transfer t(streamFeatures, 4096, {});
    QVERIFY(t.makeFile(sampleBytes(1000)));
    Session *session = t.a.jingle->newSession(t.b.client.jid());
    t.aSession = session;
    auto *app = qobject_cast<FT::Application *>(session->newContent(FT::NS, Origin::Initiator));
    QVERIFY(app);
    session->addContent(app);
    app->setFile(QFileInfo(t.path), QString(), Thumbnail());
    QVERIFY(app->file().hashes().isEmpty());
    QCOMPARE(app->file().size(), std::optional<quint64>(1000));
    const QDomElement description = app->makeLocalOffer();
    QCOMPARE(description.namespaceURI(), FT::NS);
    // Neither form may appear: no digest, and no hash-used that would promise a later checksum.
    QVERIFY(description.elementsByTagName(QStringLiteral("hash")).isEmpty());
    QVERIFY(description.elementsByTagName(QStringLiteral("hash-used")).isEmpty());
}

void FileTransferTest::streamingModeIsRefusedOnTheSender()
{
    Transfer t;
    QVERIFY(t.makeFile(sampleBytes(1000)));
    Session *session = t.a.jingle->newSession(t.b.client.jid());
    t.aSession = session;
    auto *app = qobject_cast<FT::Application *>(session->newContent(FT::NS, Origin::Initiator));
    QVERIFY(app);
    session->addContent(app);
    app->setStreamingMode(true);
    // The content finishes inside the call itself; no event loop turn and no initiate() is needed.
    QCOMPARE(app->state(), State::Finished);
    QCOMPARE(app->lastReason().condition(), Reason::GeneralError);
    QCOMPARE(app->lastReason().text(), QStringLiteral("unsupported file sender streaming mode"));
}

void FileTransferTest::peerFileNameKeepsItsLastComponent()
{
    Transfer t;
    Session *session = t.a.jingle->newSession(t.b.client.jid());
    t.aSession = session;
    // Built on Alice's side as a content that the other side created and sends, so that a remote
    // description can be fed to it. It never joins the session, so the test owns it.
    std::unique_ptr<Application> app(t.a.ft->startApplication(
        session->applicationPad(FT::NS), QStringLiteral("fileoffer_0002"), Origin::Responder, Origin::Responder));
    auto *ft = qobject_cast<FT::Application *>(app.get());
    QVERIFY(ft);
    // The document is static, so that the returned element stays valid after the lambda ends. The
    // next call replaces it, so each result has to be used before then. Namespace processing is
    // switched on because the description is identified by its namespace.
    auto description = [](const QString &name) {
        static QDomDocument doc;
        doc.setContent(QStringLiteral("<description xmlns='urn:xmpp:jingle:apps:file-transfer:5'><file>"
                                      "<hash xmlns='urn:xmpp:hashes:2' algo='sha-256'>AAAA</hash>"
                                      "<name>%1</name><size>10</size></file></description>")
                           .arg(name),
            true);
        return doc.documentElement();
    };
    // Directory parts sent by the peer are cut off, so only .profile is left.
    QCOMPARE(ft->setRemoteOffer(description(QStringLiteral("../../home/kivora/.profile"))), Application::Ok);
    QCOMPARE(ft->file().name(), QStringLiteral(".profile"));
    // Backslashes count as separators on all platforms, not just where the system uses them.
    QCOMPARE(ft->setRemoteOffer(description(QStringLiteral("C:\\Users\\kivora\\notes.txt"))), Application::Ok);
    QCOMPARE(ft->file().name(), QStringLiteral("notes.txt"));
    // The last component here is "..", which is no file name, so the whole offer is refused.
    QCOMPARE(ft->setRemoteOffer(description(QStringLiteral("a/.."))), Application::IncompatibleParameters);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kivora-local.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("kivora");
    // Closed before setFile(), so that the content is on disk when the file's details are read.
    f.close();
    ft->setFile(QFileInfo(path), QString(), Thumbnail());
    // For a local file, too, the name is just the last part and does not reveal the directory.
    QCOMPARE(ft->file().name(), QStringLiteral("kivora-local.txt"));
}

KIVORA_TEST(FileTransferTest)
#include "tst_filetransfer.moc"
