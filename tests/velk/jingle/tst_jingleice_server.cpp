#include "../client/clientaccount.h"
#include "capsmanager.h"
#include "capsregistry.h"
#include "discoitem.h"
#include "externalservicediscovery.h"
#include "filetransferapplication.h"
#include "jingleibb.h"
#include "jingleice.h"
#include "jinglemanager.h"
#include "jinglepeerrecords.h"
#include "jingles5b.h"
#include "jinglesession.h"
#include "jinglewebrtcdatachannel.h"
#include "netns.h"
#include "prosodyfixture.h"
#include "s5bserver.h"
#include "tcpportreserver.h"
#include "testregistry.h"
#include "testwait.h"
#include "turnserver.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using namespace XMPP;
using namespace XMPP::Jingle;
using namespace KivoraTest;

namespace IceNetns {

const QString jingleNs = QStringLiteral("urn:xmpp:jingle:1");
const QString ibbNs = QStringLiteral("http://jabber.org/protocol/ibb");
const QString dtlsNS = QStringLiteral("urn:xmpp:jingle:apps:dtls:0");

// A logged-in velk client with Jingle file transfer over ICE-UDP, SOCKS5 and in-band
// streams, registered in the program's order, and the stanzas it wrote.
struct IceAccount {
    // Without listeners the SOCKS5 transport has no candidate to offer, and fails.
    IceAccount(const ProsodyServer &server, const QString &user, bool socks5Listens = true)
        : account(server, server.account(user))
    {
        if (socks5Listens)
            reserver.registerScope(QStringLiteral("s5b"), new S5BServersProducer);
        account.client.setTcpPortReserver(&reserver);
        jingle = new Manager(&account.client);
        s5b = new S5B::Manager(jingle);
        jingle->registerTransport(s5b);
        jingle->registerTransport(new IBB::Manager(jingle));
        ice = new ICE::Manager(jingle);
        jingle->registerTransport(ice);
        fileTransfer = new FileTransfer::Manager(jingle);
        jingle->registerApplication(fileTransfer);
        keepWrittenStanzas(account.client, jingle, written);
        ok = account.loginWithResource(QStringLiteral("kivora"));
    }

    ~IceAccount()
    {
        delete jingle;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // What the other announces, with sha-256 as its only hash function, less what is
    // left out, plus what is added.
    void learnCapsOf(const IceAccount &other, const QStringList &without = {}, const QStringList &with = {})
    {
        learnCapsWithSha256Only(account.client, other.account.client, other.account.fullJid(), without, with);
    }

    QList<QDomElement> sentJingle(const QString &action = QString()) const { return jingleElementsOf(written, action); }

    // The transport elements of one namespace this side sent, in order.
    QList<QDomElement> sentTransports(const QString &ns) const
    {
        QList<QDomElement> found;
        for (const QDomElement &j : sentJingle()) {
            for (QDomElement c = j.firstChildElement(QStringLiteral("content")); !c.isNull();
                 c = c.nextSiblingElement(QStringLiteral("content"))) {
                const QDomElement t = c.firstChildElement(QStringLiteral("transport"));
                if (t.namespaceURI() == ns)
                    found.append(t);
            }
        }
        return found;
    }

    QList<QDomElement> sentCandidates() const
    {
        QList<QDomElement> found;
        for (const QDomElement &t : sentTransports(ICE::transportNS)) {
            for (QDomElement c = t.firstChildElement(QStringLiteral("candidate")); !c.isNull();
                 c = c.nextSiblingElement(QStringLiteral("candidate")))
                found.append(c);
        }
        return found;
    }

    bool sentIbbOpen() const
    {
        for (const QDomElement &e : written) {
            if (e.firstChildElement(QStringLiteral("open")).namespaceURI() == ibbNs)
                return true;
        }
        return false;
    }

    TcpPortReserver reserver;
    ClientAccount account;
    Manager *jingle = nullptr;
    S5B::Manager *s5b = nullptr;
    ICE::Manager *ice = nullptr;
    FileTransfer::Manager *fileTransfer = nullptr;
    QList<QDomElement> written;
    bool ok = false;
};

bool appFinished(const QPointer<FileTransfer::Application> &app)
{
    return !app || app->state() == State::Finished;
}

// Files from alice to bob in one session, one content each; bob accepts at once.
struct IceTransfer {
    IceTransfer(IceAccount &alice, IceAccount &bob, const QStringList &paths)
    {
        QObject::connect(bob.jingle, &Manager::incomingSession, bob.jingle, [this](Session *s) {
            incoming = s;
            for (Application *content : s->contentList()) {
                auto *app = qobject_cast<FileTransfer::Application *>(content);
                auto *sink = new QBuffer(app);
                received.append(app);
                sinks.append(sink);
                QObject::connect(app, &FileTransfer::Application::deviceRequested, app,
                    [this, app, sink](quint64 offset, std::optional<quint64>) {
                        const auto channel = app->connection().dynamicCast<SCTP::WebRTCDataChannel>();
                        channelTypes.append(channel ? channel->channelType() : -1);
                        sink->open(QIODevice::WriteOnly);
                        sink->seek(qint64(offset));
                        app->setDevice(sink);
                    });
            }
            s->accept();
        });
        session = alice.jingle->newSession(bob.account.fullJid());
        for (const QString &path : paths) {
            auto *app
                = qobject_cast<FileTransfer::Application *>(session->newContent(FileTransfer::NS, session->role()));
            app->setFile(QFileInfo(path), QString(), Thumbnail());
            auto *source = new QFile(path, app);
            QObject::connect(app, &FileTransfer::Application::deviceRequested, app,
                [app, source](quint64 offset, std::optional<quint64>) {
                    source->open(QIODevice::ReadOnly);
                    source->seek(qint64(offset));
                    app->setDevice(source, false);
                });
            offered.append(app);
            session->addContent(app);
        }
        session->initiate();
    }

    bool waitForEnd(int ms)
    {
        return KivoraTest::waitUntil(
            [this]() {
                if (received.size() != offered.size())
                    return false;
                for (const auto &app : std::as_const(offered) + received) {
                    if (!appFinished(app))
                        return false;
                }
                return true;
            },
            ms);
    }

    QPointer<Session> session;
    QPointer<Session> incoming;
    QList<QPointer<FileTransfer::Application>> offered;
    QList<QPointer<FileTransfer::Application>> received;
    QList<QPointer<QBuffer>> sinks;
    // The DCEP channel type each received file's channel was opened with (-1: no data channel).
    QList<int> channelTypes;
};

// Carries the transport elements of a local and a remote transport to each other, as the
// sessions would, acknowledging each with a task; starts both once the answer is in.
struct HandDriven {
    HandDriven(const QSharedPointer<Transport> &local, const QSharedPointer<Transport> &remote, Task *ack)
        : a(local)
        , b(remote)
        , ack(ack)
    {
    }

    // One round; false once an element was refused.
    bool pump()
    {
        if (a->hasUpdates())
            carry(a->takeOutgoingUpdate(), b);
        if (!bPrepared && b->state() == State::Pending) {
            b->prepare();
            bPrepared = true;
        }
        if (b->hasUpdates()) {
            carry(b->takeOutgoingUpdate(), a);
            answered = true;
        }
        if (!started && answered) {
            a->start();
            b->start();
            started = true;
        }
        return !refused;
    }

    void carry(const OutgoingTransportInfoUpdate &update, const QSharedPointer<Transport> &to)
    {
        fingerprints += update.first.firstChildElement(QStringLiteral("fingerprint")).isNull() ? 0 : 1;
        refused |= !to->update(update.first);
        if (update.second)
            update.second(ack);
    }

    QSharedPointer<Transport> a;
    QSharedPointer<Transport> b;
    Task *ack;
    bool bPrepared = false;
    bool answered = false;
    bool started = false;
    bool refused = false;
    int fingerprints = 0;
};

} // namespace IceNetns

using namespace IceNetns;

// The Jingle ICE-UDP transport between two velk clients through prosody, in a network
// namespace of the test's own: the agent leaves loopback out of its host candidates, so
// they need a real interface. No independent Jingle ICE peer is packaged, so both ends
// are ours.
class IceTransportNetnsTest : public QObject {
    Q_OBJECT

    QCA::Initializer init;
    ProsodyFixture server;
    QTemporaryDir dir;

    QString makeFile(const QString &name, int size, QByteArray *bytes)
    {
        bytes->resize(size);
        QRandomGenerator generator { quint32(size) ^ 0x1ce };
        generator.fillRange(reinterpret_cast<quint32 *>(bytes->data()), bytes->size() / 4);
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size())
            return QString();
        return path;
    }

private slots:
    void initTestCase()
    {
        QString why;
        if (!NetNamespace::enter(&why))
            QSKIP(qPrintable(QStringLiteral("no network namespace: %1").arg(why)));
        if (!Dtls::isSupported())
            QSKIP("the crypto layer has no DTLS");
        QVERIFY(dir.isValid());
        QCOMPARE(server.start(), QString());
    }

    void fileGoesOverIceDtlsAndSctp()
    {
        IceAccount alice(*server, QStringLiteral("alice"));
        IceAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        alice.learnCapsOf(bob);
        bob.learnCapsOf(alice);

        QByteArray bytes;
        const QString path = makeFile(QStringLiteral("kivora-ice.bin"), 5 * 1024 * 1024, &bytes);
        QVERIFY(!path.isEmpty());
        IceTransfer transfer(alice, bob, { path });
        QVERIFY(transfer.waitForEnd(60000));
        QCOMPARE(transfer.received.size(), 1);
        QVERIFY(transfer.received.first() && transfer.offered.first());
        QCOMPARE(transfer.received.first()->lastReason().condition(), Reason::Success);
        QCOMPARE(transfer.offered.first()->lastReason().condition(), Reason::Success);
        QCOMPARE(transfer.received.first()->verification(), FileTransfer::Application::Verification::Verified);
        QVERIFY(transfer.sinks.first()->data() == bytes);
        // Opened reliable and ordered, so that no lost packet reorders the file.
        QCOMPARE(transfer.channelTypes, QList<int>({ 0x00 }));
        // ICE went first and carried it: no other transport was offered.
        QVERIFY(alice.sentTransports(S5B::transportNS).isEmpty());
        QVERIFY(!alice.sentIbbOpen() && !bob.sentIbbOpen());

        // The offer: credentials, the DTLS fingerprint to be chosen by the peer, host
        // candidates on the namespace's link, and the end of gathering.
        const QList<QDomElement> offers = alice.sentTransports(ICE::transportNS);
        QVERIFY(!offers.isEmpty());
        const QDomElement offer = offers.first();
        QVERIFY(offer.parentNode().parentNode().toElement().attribute(QStringLiteral("action"))
            == QLatin1String("session-initiate"));
        QCOMPARE(offer.attribute(QStringLiteral("ufrag")).size(), 4);
        QCOMPARE(offer.attribute(QStringLiteral("pwd")).size(), 22);
        const QDomElement fingerprint = offer.firstChildElement(QStringLiteral("fingerprint"));
        QCOMPARE(fingerprint.namespaceURI(), dtlsNS);
        QCOMPARE(fingerprint.attribute(QStringLiteral("hash")), QStringLiteral("sha-256"));
        QCOMPARE(fingerprint.attribute(QStringLiteral("setup")), QStringLiteral("actpass"));
        QVERIFY(!offer.firstChildElement(QStringLiteral("gathering-complete")).isNull());
        bool host = false;
        for (QDomElement c = offer.firstChildElement(QStringLiteral("candidate")); !c.isNull();
             c = c.nextSiblingElement(QStringLiteral("candidate"))) {
            if (c.attribute(QStringLiteral("ip")) == NetNamespace::address
                && c.attribute(QStringLiteral("type")) == QLatin1String("host")) {
                host = true;
                QCOMPARE(c.attribute(QStringLiteral("protocol")), QStringLiteral("udp"));
            }
        }
        QVERIFY(host);

        // The answer takes the client role.
        const QList<QDomElement> answers = bob.sentTransports(ICE::transportNS);
        QVERIFY(!answers.isEmpty());
        QCOMPARE(answers.first().firstChildElement(QStringLiteral("fingerprint")).attribute(QStringLiteral("setup")),
            QStringLiteral("active"));
        // Each side names its fingerprint once.
        for (const IceAccount *side : { &alice, &bob }) {
            int fingerprints = 0;
            for (const QDomElement &t : side->sentTransports(ICE::transportNS))
                fingerprints += t.firstChildElement(QStringLiteral("fingerprint")).isNull() ? 0 : 1;
            QCOMPARE(fingerprints, 1);
        }
    }

    void twoIceContentsAreBundled()
    {
        IceAccount alice(*server, QStringLiteral("alice"));
        IceAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        // Bob announces grouping.
        alice.learnCapsOf(bob, {}, { QStringLiteral("urn:ietf:rfc:5888") });
        bob.learnCapsOf(alice);

        QByteArray first, second;
        const QString a = makeFile(QStringLiteral("kivora-bundle-a.bin"), 96 * 1024, &first);
        const QString b = makeFile(QStringLiteral("kivora-bundle-b.bin"), 64 * 1024, &second);
        IceTransfer transfer(alice, bob, { a, b });
        QVERIFY(transfer.waitForEnd(60000));
        QCOMPARE(transfer.received.size(), 2);
        for (int i = 0; i < 2; ++i)
            QCOMPARE(transfer.received.at(i)->lastReason().condition(), Reason::Success);
        QVERIFY(transfer.sinks.at(0)->data() == first || transfer.sinks.at(1)->data() == first);
        QVERIFY(transfer.sinks.at(0)->data() == second || transfer.sinks.at(1)->data() == second);

        const QList<QDomElement> initiates = alice.sentJingle(QStringLiteral("session-initiate"));
        QCOMPARE(initiates.size(), 1);
        const QDomElement group = initiates.first().firstChildElement(QStringLiteral("group"));
        QCOMPARE(group.namespaceURI(), QStringLiteral("urn:xmpp:jingle:apps:grouping:0"));
        QCOMPARE(group.attribute(QStringLiteral("semantics")), QStringLiteral("BUNDLE"));
        QStringList grouped, contents;
        for (QDomElement c = group.firstChildElement(QStringLiteral("content")); !c.isNull();
             c = c.nextSiblingElement(QStringLiteral("content")))
            grouped.append(c.attribute(QStringLiteral("name")));
        for (QDomElement c = initiates.first().firstChildElement(QStringLiteral("content")); !c.isNull();
             c = c.nextSiblingElement(QStringLiteral("content")))
            contents.append(c.attribute(QStringLiteral("name")));
        grouped.sort();
        contents.sort();
        QCOMPARE(grouped.size(), 2);
        QCOMPARE(grouped, contents);
    }

    void peerWithoutDtlsIsSentNoFingerprint()
    {
        IceAccount alice(*server, QStringLiteral("alice"));
        IceAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        alice.learnCapsOf(bob, { dtlsNS });

        Session *session = alice.jingle->newSession(bob.account.fullJid());
        const auto cleanup = qScopeGuard([session]() { delete session; });
        const QSharedPointer<Transport> transport = session->newOutgoingTransport(ICE::transportNS);
        QVERIFY(transport);
        transport->prepare();
        QVERIFY(QTest::qWaitFor([&]() { return transport->hasUpdates(); }, 10000));
        const QDomElement element = transport->takeOutgoingUpdate().first;
        QCOMPARE(element.namespaceURI(), ICE::transportNS);
        QVERIFY(!element.firstChildElement(QStringLiteral("candidate")).isNull());
        QVERIFY(element.firstChildElement(QStringLiteral("fingerprint")).isNull());
        // Nor can a data channel start on it.
        QTest::ignoreMessage(QtWarningMsg, "jingle-ice: no DTLS with the peer, no data channel");
        QVERIFY(!transport->addChannel(TransportFeatures(0x0828), QStringLiteral("kivora"), 0));
    }

    void startBeforeTheServersAreKnownWaitsForTheAgent()
    {
        IceAccount alice(*server, QStringLiteral("alice"));
        IceAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        alice.learnCapsOf(bob);
        // A name to look up keeps the agent from being made at once.
        alice.ice->setStunBindService(QStringLiteral("stun.kivora.example.org"), 3478);

        Session *session = alice.jingle->newSession(bob.account.fullJid());
        const auto cleanup = qScopeGuard([session]() { delete session; });
        const QSharedPointer<Transport> transport = session->newOutgoingTransport(ICE::transportNS);
        auto *ice = qobject_cast<ICE::Transport *>(transport.data());
        QVERIFY(ice);
        transport->prepare();
        QVERIFY(!ice->agent());
        transport->start();
        QCOMPARE(transport->state(), State::Connecting);
        QVERIFY(QTest::qWaitFor([&]() { return ice->agent() && transport->hasUpdates(); }, 20000));
        QVERIFY(!transport->takeOutgoingUpdate().first.firstChildElement(QStringLiteral("candidate")).isNull());
    }

    // Transports driven by hand: the offer, the answer after it, and raw datagrams of one
    // component both ways once ICE has chosen its pair.
    void rawDatagramsCrossWithoutDtls()
    {
        IceAccount alice(*server, QStringLiteral("alice"));
        IceAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        alice.learnCapsOf(bob, { dtlsNS });

        Session *aliceSession = alice.jingle->newSession(bob.account.fullJid());
        auto *bobSession = new Session(bob.jingle, alice.account.fullJid(), Origin::Responder);
        const auto cleanup = qScopeGuard([aliceSession, bobSession]() {
            delete aliceSession;
            delete bobSession;
        });
        QSharedPointer<Transport> a = aliceSession->newOutgoingTransport(ICE::transportNS);
        QSharedPointer<Transport> b
            = bob.ice->newTransport(TransportManagerPad::Ptr(bob.ice->pad(bobSession)), Origin::Initiator);
        const auto release = qScopeGuard([&]() {
            a.reset();
            b.reset();
        });
        QVERIFY(a && b && b->isRemote() && !a->isRemote());
        Connection::Ptr bobRaw;
        b->addConnectionAcceptor(
            TransportFeature::Datagrams,
            [&bobRaw](const Connection::Ptr &c) {
                bobRaw = c;
                return true;
            },
            0);
        const Connection::Ptr aliceRaw = a->addChannel(TransportFeature::Datagrams, QStringLiteral("kivora"), 0);
        QVERIFY(aliceRaw);
        QCOMPARE(aliceRaw->features().toInt(), 0x451);
        // The same component gives the same connection, under the newer channel id.
        QCOMPARE(a->addChannel(TransportFeature::Datagrams, QStringLiteral("kivora-2"), 0), aliceRaw);
        QCOMPARE(aliceRaw->channelId(), QStringLiteral("kivora-2"));
        QSignalSpy aliceConnected(aliceRaw.data(), &Connection::connected);

        a->prepare();
        HandDriven driver(a, b, alice.account.client.rootTask());
        QVERIFY(QTest::qWaitFor([&]() { return !driver.pump() || (bobRaw && aliceConnected.size() > 0); }, 20000));
        QVERIFY(!driver.refused);
        QCOMPARE(driver.fingerprints, 0);
        QVERIFY(bobRaw);
        QCOMPARE(bobRaw->component(), 0);
        QVERIFY(!bobRaw->hasPendingDatagrams());
        QVERIFY(bobRaw->receiveDatagram().data().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(bobRaw->isOpen(), 10000);

        QSignalSpy bobRead(bobRaw.data(), &QIODevice::readyRead);
        QVERIFY(aliceRaw->sendDatagram(QNetworkDatagram(QByteArrayLiteral("kivora to bob"))));
        QVERIFY(bobRead.wait(10000));
        QCOMPARE(bobRaw->receiveDatagram().data(), QByteArrayLiteral("kivora to bob"));
        QSignalSpy aliceRead(aliceRaw.data(), &QIODevice::readyRead);
        QVERIFY(bobRaw->sendDatagram(QNetworkDatagram(QByteArrayLiteral("kivora to alice"))));
        QVERIFY(aliceRead.wait(10000));
        QCOMPARE(aliceRaw->receiveDatagram().data(), QByteArrayLiteral("kivora to alice"));

        // Datagrams are not a byte stream.
        QTest::ignoreMessage(QtWarningMsg, "jingle-ice: called unsupported RawConnection::readDataInternal");
        char byte;
        QCOMPARE(aliceRaw->read(&byte, 1), qint64(-1));
    }

    void destroyingTheManagerCancelsItsTransports()
    {
        IceAccount alice(*server, QStringLiteral("alice"));
        IceAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        alice.learnCapsOf(bob);
        Session *session = alice.jingle->newSession(bob.account.fullJid());
        const auto cleanup = qScopeGuard([session]() { delete session; });
        const QSharedPointer<Transport> transport = session->newOutgoingTransport(ICE::transportNS);
        QVERIFY(transport);
        transport->prepare();
        QSignalSpy failed(transport.data(), &Transport::failed);
        delete alice.ice;
        alice.ice = nullptr;
        QCOMPARE(failed.size(), 1);
        QCOMPARE(transport->state(), State::Finished);
        QCOMPARE(transport->lastReason().condition(), Reason::Cancel);
    }

    // Data channels by hand over DTLS: one asked for before the association exists, one
    // after it started, which must still send its open; stream ids even on the DTLS
    // client, odd on the server.
    void dataChannelsOpenBeforeAndAfterTheAssociationStarts()
    {
        IceAccount alice(*server, QStringLiteral("alice"));
        IceAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        alice.learnCapsOf(bob);

        Session *aliceSession = alice.jingle->newSession(bob.account.fullJid());
        auto *bobSession = new Session(bob.jingle, alice.account.fullJid(), Origin::Responder);
        const auto cleanup = qScopeGuard([aliceSession, bobSession]() {
            delete aliceSession;
            delete bobSession;
        });
        QSharedPointer<Transport> a = aliceSession->newOutgoingTransport(ICE::transportNS);
        QSharedPointer<Transport> b
            = bob.ice->newTransport(TransportManagerPad::Ptr(bob.ice->pad(bobSession)), Origin::Initiator);
        const auto release = qScopeGuard([&]() {
            a.reset();
            b.reset();
        });
        QList<Connection::Ptr> bobChannels;
        b->addConnectionAcceptor(TransportFeature::DataTransfer, [&bobChannels](const Connection::Ptr &c) {
            bobChannels.append(c);
            return true;
        });
        const TransportFeatures fileFeatures(0x0828);
        const Connection::Ptr first = a->addChannel(fileFeatures, QStringLiteral("kivora-1"), 0);
        QVERIFY(first);
        QSignalSpy firstConnected(first.data(), &Connection::connected);

        a->prepare();
        HandDriven driver(a, b, alice.account.client.rootTask());
        QVERIFY(QTest::qWaitFor(
            [&]() { return !driver.pump() || (firstConnected.size() > 0 && bobChannels.size() == 1); }, 20000));
        QVERIFY(!driver.refused);
        // Once each way.
        QCOMPARE(driver.fingerprints, 2);

        const Connection::Ptr second = a->addChannel(fileFeatures, QStringLiteral("kivora-2"), 0);
        QVERIFY(second);
        QVERIFY(QTest::qWaitFor([&]() { return bobChannels.size() == 2; }, 10000));
        QCOMPARE(a->channels().size(), 2);

        // Alice offered actpass, so she is the DTLS server: odd stream ids.
        const auto firstChannel = first.dynamicCast<SCTP::WebRTCDataChannel>();
        const auto secondChannel = second.dynamicCast<SCTP::WebRTCDataChannel>();
        QVERIFY(firstChannel && secondChannel);
        QCOMPARE(firstChannel->streamId() % 2, 1);
        QCOMPARE(secondChannel->streamId() % 2, 1);
        QCOMPARE(firstChannel->channelType(), quint8(0x00));
        const auto bobSecond = bobChannels.at(1).dynamicCast<SCTP::WebRTCDataChannel>();
        QVERIFY(bobSecond);
        QCOMPARE(bobSecond->label(), QStringLiteral("kivora-2"));
        QCOMPARE(bobSecond->streamId(), secondChannel->streamId());

        QVERIFY(QTest::qWaitFor([&]() { return second->isOpen() && bobSecond->isOpen(); }, 10000));
        QSignalSpy bobRead(bobSecond.data(), &QIODevice::readyRead);
        QVERIFY(second->sendDatagram(QNetworkDatagram(QByteArrayLiteral("kivora late channel"))));
        QVERIFY(bobRead.wait(10000));
        QCOMPARE(bobSecond->receiveDatagram().data(), QByteArrayLiteral("kivora late channel"));
    }

    // A data channel asked for before the peer's lack of DTLS was known has nothing to carry
    // it: the transport fails once ICE is up, so that the application moves on.
    void dataChannelWithoutDtlsFailsTheTransport()
    {
        IceAccount alice(*server, QStringLiteral("alice"));
        IceAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        alice.learnCapsOf(bob, { dtlsNS });

        Session *aliceSession = alice.jingle->newSession(bob.account.fullJid());
        auto *bobSession = new Session(bob.jingle, alice.account.fullJid(), Origin::Responder);
        const auto cleanup = qScopeGuard([aliceSession, bobSession]() {
            delete aliceSession;
            delete bobSession;
        });
        QSharedPointer<Transport> a = aliceSession->newOutgoingTransport(ICE::transportNS);
        QSharedPointer<Transport> b
            = bob.ice->newTransport(TransportManagerPad::Ptr(bob.ice->pad(bobSession)), Origin::Initiator);
        const auto release = qScopeGuard([&]() {
            a.reset();
            b.reset();
        });
        b->addConnectionAcceptor(TransportFeatures(0x0828), [](const Connection::Ptr &) { return true; });
        QVERIFY(a->addChannel(TransportFeatures(0x0828), QStringLiteral("kivora"), 0));
        QSignalSpy failed(a.data(), &Transport::failed);
        a->prepare();
        HandDriven driver(a, b, alice.account.client.rootTask());
        QVERIFY(QTest::qWaitFor([&]() { return !driver.pump() || failed.size() > 0; }, 20000));
        QCOMPARE(driver.fingerprints, 0);
        QCOMPARE(a->state(), State::Finished);
        QCOMPARE(a->lastReason().condition(), Reason::FailedTransport);
    }

    void fileFallsBackWithoutDtls_data()
    {
        QTest::addColumn<bool>("socks5Fails");
        QTest::newRow("over SOCKS5") << false;
        QTest::newRow("in-band when SOCKS5 fails too") << true;
    }

    void fileFallsBackWithoutDtls()
    {
        QFETCH(bool, socks5Fails);
        IceAccount alice(*server, QStringLiteral("alice"), !socks5Fails);
        IceAccount bob(*server, QStringLiteral("bob"), !socks5Fails);
        QVERIFY(alice.ok && bob.ok);
        for (IceAccount *side : { &alice, &bob })
            side->ice->setDtlsSupportedOverride(false);
        QCOMPARE(alice.ice->features().toInt(), 0x1431);
        QVERIFY(!alice.ice->canMakeConnection(TransportFeatures(0x0828)));
        alice.learnCapsOf(bob);
        bob.learnCapsOf(alice);
        for (S5B::Manager *m : { alice.s5b, bob.s5b })
            m->setNegotiationTimeoutMs(1500);

        QByteArray bytes;
        const QString path = makeFile(QStringLiteral("kivora-nodtls.bin"), 256 * 1024, &bytes);
        IceTransfer transfer(alice, bob, { path });
        QVERIFY(transfer.waitForEnd(60000));
        QCOMPARE(transfer.received.size(), 1);
        QCOMPARE(transfer.received.first()->lastReason().condition(), Reason::Success);
        QVERIFY(transfer.sinks.first()->data() == bytes);
        QVERIFY(alice.sentTransports(ICE::transportNS).isEmpty());
        QVERIFY(!alice.sentTransports(S5B::transportNS).isEmpty());
        QCOMPARE(alice.sentIbbOpen(), socks5Fails);
    }

    void turnFromServerExternalServicesGivesRelayedCandidates_data()
    {
        QTest::addColumn<bool>("credentialsOnRequest");
        QTest::newRow("credentials in the announcement") << false;
        QTest::newRow("credentials on request") << true;
    }
    void turnFromServerExternalServicesGivesRelayedCandidates()
    {
        QFETCH(bool, credentialsOnRequest);
        TurnServer turn;
        QString error;
        QVERIFY2(turn.start(&error), qPrintable(error));
        ProsodyServer withTurn;
        withTurn.enableModule(QStringLiteral("turn_external"));
        withTurn.setConfigOption(QStringLiteral("turn_external_secret"), QStringLiteral("\"%1\"").arg(turn.secret()));
        withTurn.setConfigOption(QStringLiteral("turn_external_host"), QStringLiteral("\"%1\"").arg(turn.host()));
        withTurn.setConfigOption(QStringLiteral("turn_external_port"), QString::number(turn.port()));
        QTemporaryDir modules;
        if (credentialsOnRequest) {
            // As servers do that hand TURN credentials out only when asked for them.
            QFile module(modules.filePath(QStringLiteral("mod_credentials_on_request.lua")));
            QVERIFY(module.open(QIODevice::WriteOnly));
            module.write(R"(module:hook("external_service/services", function(event)
	for _, srv in ipairs(event.services) do
		srv.username = nil;
		srv.password = nil;
	end
end);
)");
            module.close();
            withTurn.setConfigOption(QStringLiteral("plugin_paths"), QStringLiteral("{ \"%1\" }").arg(modules.path()));
            withTurn.enableModule(QStringLiteral("credentials_on_request"));
        }
        QVERIFY2(withTurn.start(&error), qPrintable(error));

        IceAccount alice(withTurn, QStringLiteral("alice"));
        IceAccount bob(withTurn, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        // The server's features are learnt after the roster arrives.
        alice.account.client.rosterRequest();
        QTRY_VERIFY_WITH_TIMEOUT(alice.account.client.externalServiceDiscovery()->isSupported(), 10000);
        alice.learnCapsOf(bob);

        QTest::ignoreMessage(QtDebugMsg,
            QRegularExpression(QStringLiteral("^TURN w/ UDP service: %1;%2$")
                                   .arg(QRegularExpression::escape(turn.host()))
                                   .arg(turn.port())));
        Session *session = alice.jingle->newSession(bob.account.fullJid());
        const auto cleanup = qScopeGuard([session]() { delete session; });
        const QSharedPointer<Transport> transport = session->newOutgoingTransport(ICE::transportNS);
        QVERIFY(transport);
        transport->prepare();
        QList<QDomElement> relayed;
        QVERIFY(QTest::qWaitFor(
            [&]() {
                if (!transport->hasUpdates())
                    return false;
                const QDomElement e = transport->takeOutgoingUpdate().first;
                for (QDomElement c = e.firstChildElement(QStringLiteral("candidate")); !c.isNull();
                     c = c.nextSiblingElement(QStringLiteral("candidate"))) {
                    if (c.attribute(QStringLiteral("type")) == QLatin1String("relay"))
                        relayed.append(c);
                }
                return !relayed.isEmpty();
            },
            20000));
        QCOMPARE(relayed.first().attribute(QStringLiteral("ip")), turn.host());
        const int port = relayed.first().attribute(QStringLiteral("port")).toInt();
        QVERIFY(port >= turn.minRelayPort() && port <= turn.maxRelayPort());
        bool askedForCredentials = false;
        for (const QDomElement &e : std::as_const(alice.written)) {
            if (!e.firstChildElement(QStringLiteral("credentials")).isNull())
                askedForCredentials = true;
        }
        QCOMPARE(askedForCredentials, credentialsOnRequest);
    }
};

KIVORA_TEST(IceTransportNetnsTest)

#include "tst_jingleice_server.moc"
