/*
 * Checks how the in-band transport negotiates, opens and ends its streams, at two levels.
 * LoneIbbTransport drives one transport by hand, with built elements and delivered stanzas
 * standing for the peer, while IbbPair and IbbEstablished run a whole session between two routed
 * clients. On the offering side the steps have a fixed order: addChannel, prepare,
 * takeOutgoingUpdate, the acknowledgement callback, update with the peer's answer, then start,
 * which sends the open request. The checks on traffic read the stanzas collected in stream.sent,
 * which several tests clear first so that an index or a count refers to the step at hand.
 */
#include "connectingapplication.h"
#include "ibbconnection.h"
#include "ibbmanager.h"
#include "jingleibb.h"
#include "jinglerouter.h"
#include "jinglesession.h"
#include "task.h"
#include "testregistry.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;
using namespace XMPP::Jingle;
using namespace KivoraTest;

namespace {

// The namespace of the stream's own stanzas, distinct from IBB::transportNS, which marks the
// transport element inside a Jingle content.
const QString ibbStreamNamespace = QStringLiteral("http://jabber.org/protocol/ibb");
const QRegularExpression ibbSidPattern(QStringLiteral("^ibb_[0-9a-f]{32}$"));

// A routed client whose only transport is the in-band one.
struct IbbClient : RoutedClient {
    // The loopback transport is taken out before the in-band manager is registered, so a session
    // cannot settle on it instead.
    explicit IbbClient(const QString &user)
        : RoutedClient(user)
    {
        jingle->unregisterTransport(loopbackNS);
        apps = useConnectingApplication(jingle, apps);
        ibb = new IBB::Manager(jingle);
        jingle->registerTransport(ibb);
    }

    // The in-band open requests this side sent.
    QList<QDomElement> sentOpens() const
    {
        // Filtering on type "set" keeps replies out of the list. A stanza without an open child
        // gives a null element, whose empty namespace fails the comparison.
        QList<QDomElement> opens;
        for (const QDomElement &e : stream.sent) {
            const QDomElement open = e.firstChildElement(QStringLiteral("open"));
            if (e.attribute(QStringLiteral("type")) == QLatin1String("set")
                && open.namespaceURI() == ibbStreamNamespace)
                opens.append(open);
        }
        return opens;
    }

    // A guarded pointer, because one test deletes the manager while the client lives on.
    QPointer<IBB::Manager> ibb;
};

// Each side learns the other's capabilities in the constructor, so a test can start a session
// straight away.
struct IbbPair {
    IbbPair()
        : a(QStringLiteral("alice"))
        , b(QStringLiteral("bob"))
    {
        router.add(&a);
        router.add(&b);
        a.learnCapsOf(b);
        b.learnCapsOf(a);
    }
    IbbClient a;
    IbbClient b;
    // Declared after the clients whose addresses it is given, so it is destroyed before them.
    JingleRouter router;
};

// A transport of a session with bob that has not been sent anywhere: local when
// the session's role is the creator, the peer's otherwise.
struct LoneIbbTransport {
    // The session is created directly and belongs to this fixture. The cast to IBB::Transport is
    // unchecked; it holds because the transport comes from the in-band manager and a pad for its
    // namespace.
    LoneIbbTransport(Origin role, Origin creator)
        : c(QStringLiteral("alice"))
        , bob(QStringLiteral("bob@example.org/kivora"))
    {
        session = new Session(c.jingle, bob, role);
        transport
            = qSharedPointerCast<IBB::Transport>(c.ibb->newTransport(session->transportPad(IBB::transportNS), creator));
    }
    ~LoneIbbTransport()
    {
        // The fixture lets go of the transport before deleting the session whose pad it was built
        // on. The client outlives both, as members are destroyed after this body.
        transport.reset();
        delete session;
    }

    // A null block size leaves the attribute out, which is how the tests express an answer without
    // one. The sid is set in every case, so a null sid produces an empty attribute.
    QDomElement element(const QString &sid, const QString &blockSize = QString()) const
    {
        QDomElement e = c.client.doc()->createElementNS(IBB::transportNS, QStringLiteral("transport"));
        e.setAttribute(QStringLiteral("sid"), sid);
        if (!blockSize.isNull())
            e.setAttribute(QStringLiteral("block-size"), blockSize);
        return e;
    }

    // An index past the end gives a null pointer, because value() returns a default for it.
    IBB::Connection::Ptr connection(int i = 0) const
    {
        return qSharedPointerCast<IBB::Connection>(transport->channels().value(i));
    }

    IbbClient c;
    Jid bob;
    Session *session = nullptr;
    QSharedPointer<IBB::Transport> transport;
};

// Delivers a stanza to c as sent by from.
void deliverTo(IbbClient &c, const QString &from, const QString &xml)
{
    // The addresses are set here, so callers leave them out of the XML. Namespace processing is
    // switched on in setContent, without which namespaceURI() would be empty on the parsed
    // elements. Several tests check the effect right after this returns, with no event loop in
    // between.
    QDomDocument doc;
    doc.setContent(xml, true);
    QDomElement e = doc.documentElement();
    e.setAttribute(QStringLiteral("from"), from);
    e.setAttribute(QStringLiteral("to"), c.client.jid().full());
    c.stream.deliver(e);
}

// A session of a with one test content over the in-band transport, accepted by b;
// both applications wait for their connection.
struct IbbEstablished {
    // Bob's handler is connected before the offer goes out. It captures this object, so the object
    // must stay alive for as long as bob can receive sessions. The constructor does not wait;
    // connected() does that.
    explicit IbbEstablished(IbbPair &p)
    {
        QObject::connect(p.b.jingle, &Manager::incomingSession, p.b.jingle, [this](Session *s) {
            incoming = s;
            // first() may not be called on an empty list, so an offer without contents leaves bApp
            // null and connected() then times out.
            bApp = s->contentList().isEmpty() ? nullptr : static_cast<TestApplication *>(s->contentList().first());
            s->accept();
        });
        session = p.a.jingle->newSession(p.b.client.jid());
        aApp = static_cast<TestApplication *>(session->newContent(testApplicationNS));
        session->addContent(aApp);
        session->initiate();
    }

    // The applications and their connections may still be null while the session is being set up,
    // so each is tested before isOpen(). Both ends must be open, not just the opener's, and the
    // result is false after five seconds.
    bool connected() const
    {
        return QTest::qWaitFor(
            [this]() {
                return aApp && bApp && aApp->connection && bApp->connection && aApp->connection->isOpen()
                    && bApp->connection->isOpen();
            },
            5000);
    }

    // Guarded pointers, because a session that fails can delete itself or its applications while a
    // test still holds this object.
    QPointer<Session> session;
    QPointer<Session> incoming;
    QPointer<TestApplication> aApp;
    QPointer<TestApplication> bApp;
};

// The bytes may arrive in pieces and readAll() takes them out of the connection, so they are added
// up across polls. On a timeout the partial data is returned, and the caller's comparison shows
// what is missing.
QByteArray readIbbBytes(const Connection::Ptr &c, qsizetype expected)
{
    QByteArray got;
    (void)QTest::qWaitFor(
        [&]() {
            got += c->readAll();
            return got.size() >= expected;
        },
        5000);
    return got;
}

} // namespace

class IbbTransportTest : public QObject {
    Q_OBJECT

private slots:
    // The result is the smaller of the two sizes when the offer is a positive number, and our
    // default otherwise. So 1024 gives 1024, and 65536, one above our 65535, gives 65535. Zero,
    // -5, text and a missing attribute do not fail the update; they leave our size in force.
    void peerBlockSizeOnlyLowers_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<quint64>("blockSize");
        const quint64 ours = IBB::Transport::defaultBlockSize;
        QTest::newRow("lower") << QStringLiteral("1024") << quint64(1024);
        QTest::newRow("4 KiB") << QStringLiteral("4096") << quint64(4096);
        QTest::newRow("equal") << QStringLiteral("65535") << ours;
        QTest::newRow("higher") << QStringLiteral("65536") << ours;
        QTest::newRow("zero") << QStringLiteral("0") << ours;
        QTest::newRow("not a number") << QStringLiteral("big") << ours;
        QTest::newRow("negative") << QStringLiteral("-5") << ours;
        QTest::newRow("absent") << QString() << ours;
    }

    void peerBlockSizeOnlyLowers()
    {
        QFETCH(QString, offered);
        // A responder's session with a transport created by the initiator makes the transport
        // remote, so the first update is the peer's offer and creates the channel.
        LoneIbbTransport t(Origin::Responder, Origin::Initiator);
        QVERIFY(t.transport->isRemote());
        QVERIFY(t.transport->update(t.element(QStringLiteral("ibb_peer"), offered)));
        QCOMPARE(t.transport->state(), State::Pending);
        QCOMPARE(t.transport->channels().size(), 1);
        const IBB::Connection::Ptr c = t.connection();
        QCOMPARE(c->sid(), QStringLiteral("ibb_peer"));
        // QTEST compares with the column of the current data row.
        QTEST(c->blockSize(), "blockSize");
        QVERIFY(c->isIncoming());
        QCOMPARE(c->state(), State::Pending);
        QCOMPARE(c->peer(), t.bob);
    }

    void elementsWithoutSidOrOnFinishedTransportAreRefused()
    {
        LoneIbbTransport t(Origin::Responder, Origin::Initiator);
        // The null sid is refused even though the block size is valid, and no half-made channel is
        // left behind.
        QVERIFY(!t.transport->update(t.element(QString(), QStringLiteral("1024"))));
        QVERIFY(t.transport->channels().isEmpty());
        t.transport->stop();
        QCOMPARE(t.transport->state(), State::Finished);
        QVERIFY(!t.transport->update(t.element(QStringLiteral("ibb_peer"))));
        QVERIFY(t.transport->channels().isEmpty());
        // Registering the same peer and sid succeeds, which shows that the refused element did not
        // occupy the pair.
        QVERIFY(t.c.ibb->registerConnection(t.bob, QStringLiteral("ibb_peer"), 4096));
    }

    // Follows one offer through its states: Created, Sent once taken, Pending once acknowledged,
    // Accepted once answered, Connecting once started. The block size falls from 65535 to 2048 on
    // the way, and the open request must carry the lowered value.
    void answerLowersOurOfferAndTheStreamOpensWithIt()
    {
        LoneIbbTransport t(Origin::Initiator, Origin::Initiator);
        const auto channel = t.transport->addChannel(TransportFeatures(0x0828), QStringLiteral("c1"));
        QVERIFY(channel);
        QCOMPARE(channel->channelId(), QStringLiteral("c1"));
        t.transport->prepare();
        // The call returns the element to send and a callback to run when the peer has
        // acknowledged it. Taking the element is what moves the transport to Sent.
        const auto [offer, acknowledged] = t.transport->takeOutgoingUpdate();
        const QString sid = offer.attribute(QStringLiteral("sid"));
        QVERIFY2(ibbSidPattern.match(sid).hasMatch(), qPrintable(sid));
        QCOMPARE(offer.attribute(QStringLiteral("block-size")), QStringLiteral("65535"));
        QCOMPARE(t.transport->state(), State::Sent);
        // The task only plays the part of the answered request that the callback expects.
        Task answered(t.c.client.rootTask());
        acknowledged(&answered);
        QCOMPARE(t.transport->state(), State::Pending);
        QCOMPARE(t.connection()->state(), State::Pending);

        QVERIFY(t.transport->update(t.element(sid, QStringLiteral("2048"))));
        QCOMPARE(t.transport->state(), State::Accepted);
        QCOMPARE(t.connection()->state(), State::Accepted);
        QCOMPARE(t.connection()->blockSize(), quint64(2048));

        // The same answer again changes nothing.
        QVERIFY(t.transport->update(t.element(sid, QStringLiteral("1024"))));
        // 1024 is lower than the agreed 2048 and would win if the size were negotiated again. It
        // stays at 2048 because the first answer already settled the channel.
        QCOMPARE(t.connection()->blockSize(), quint64(2048));
        QCOMPARE(t.connection()->state(), State::Accepted);

        // Emptied so that the open request below can only come from start().
        t.c.stream.sent.clear();
        t.transport->start();
        QCOMPARE(t.transport->state(), State::Connecting);
        const QList<QDomElement> opens = t.c.sentOpens();
        QCOMPARE(opens.size(), 1);
        QCOMPARE(opens.first().attribute(QStringLiteral("block-size")), QStringLiteral("2048"));
        QCOMPARE(opens.first().attribute(QStringLiteral("sid")), sid);
        QCOMPARE(opens.first().attribute(QStringLiteral("stanza")), QStringLiteral("iq"));
        QCOMPARE(t.c.stream.sent.last().attribute(QStringLiteral("to")), t.bob.full());
        // The stream itself must use the agreed size too, not just the attribute that announces
        // it.
        QCOMPARE(t.connection()->stream()->blockSize(), 2048);
    }

    // Channels become ready to announce through prepare(), and each call of takeOutgoingUpdate()
    // then gives out one of them.
    void channelsAreAnnouncedOneAtATimeInIdOrder()
    {
        LoneIbbTransport t(Origin::Initiator, Origin::Initiator);
        QSignalSpy updated(t.transport.data(), &Transport::updated);
        const auto first = t.transport->addChannel(TransportFeatures(0x0828), QStringLiteral("c1"));
        const auto second = t.transport->addChannel(TransportFeatures(0x0828), QStringLiteral("c2"));
        QVERIFY(first && second);
        // Before prepare() a new channel causes no signal and no pending update, so nothing can be
        // sent too early.
        QCOMPARE(updated.count(), 0);
        QCOMPARE(t.transport->state(), State::Created);
        QVERIFY(!t.transport->hasUpdates());
        QStringList sids { qSharedPointerCast<IBB::Connection>(first)->sid(),
            qSharedPointerCast<IBB::Connection>(second)->sid() };
        QVERIFY(sids.first() != sids.last());
        // Sids are random, so the order of adding says nothing about the order of announcing. If
        // c1 got ibb_9... and c2 got ibb_1..., c2 would be announced first.
        sids.sort();

        t.transport->prepare();
        // One signal covers both channels, so whoever sends must keep asking for updates and not
        // count signals.
        QCOMPARE(updated.count(), 1);
        const auto late = t.transport->addChannel(TransportFeatures(0x0828), QStringLiteral("c3"));
        QStringList announced;
        // Three calls for two prepared channels: the third must come back null. If the late
        // channel had slipped in, the list would have three entries and the comparison would fail.
        for (int i = 0; i < 3; ++i) {
            const QDomElement e = t.transport->takeOutgoingUpdate().first;
            if (!e.isNull())
                announced.append(e.attribute(QStringLiteral("sid")));
        }
        QCOMPARE(announced, sids);
        QCOMPARE(qSharedPointerCast<IBB::Connection>(late)->state(), State::Created);
        QVERIFY(!t.transport->hasUpdates());

        // With true the call repeats an element already announced, the one with the lowest sid. It
        // brings no callback, so there is no acknowledgement to handle for it.
        const auto [again, callback] = t.transport->takeOutgoingUpdate(true);
        QCOMPARE(again.attribute(QStringLiteral("sid")), sids.first());
        QVERIFY(!callback);
    }

    void realTimeChannelsAreRefused()
    {
        LoneIbbTransport t(Origin::Initiator, Origin::Initiator);
        // This value differs from the accepted 0x0828 in the bit 0x1000 alone, so the refusal
        // rests on that bit.
        QVERIFY(!t.transport->addChannel(TransportFeatures(0x1828), QStringLiteral("c1")));
        QVERIFY(t.transport->channels().isEmpty());
        QCOMPARE(t.transport->maxChannelsPerComponent(TransportFeatures()), -1);
    }

    // The peer's offer creates a channel, but nothing here accepts it. prepare() then fails the
    // transport at once, with a reason, and drops the channel.
    void prepareWithoutAcceptorEndsTheTransport()
    {
        LoneIbbTransport t(Origin::Responder, Origin::Initiator);
        QVERIFY(t.transport->update(t.element(QStringLiteral("ibb_peer"))));
        QSignalSpy failed(t.transport.data(), &Transport::failed);
        t.transport->prepare();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(t.transport->state(), State::Finished);
        QCOMPARE(t.transport->lastReason().condition(), Reason::GeneralError);
        QCOMPARE(t.transport->lastReason().text(), QStringLiteral("no connections registered"));
        QVERIFY(t.transport->channels().isEmpty());
        // The dropped connection takes no stream: the peer's open goes to the client's queue.
        QSignalSpy ready(t.c.client.ibbManager(), &BytestreamManager::incomingReady);
        deliverTo(t.c, t.bob.full(),
            QStringLiteral("<iq xmlns='jabber:client' type='set' id='o1'><open xmlns='http://jabber.org/protocol/ibb' "
                           "sid='ibb_peer' block-size='4096' stanza='iq'/></iq>"));
        // The signal shows that the stream was left unclaimed, since a claimed one does not raise
        // it.
        QCOMPARE(ready.count(), 1);
        // Taking the connection out of the queue passes it to the caller, who has to delete it.
        delete t.c.client.ibbManager()->takeIncomingConnection();
    }

    void unexpectedAnswerIsRefused()
    {
        LoneIbbTransport t(Origin::Initiator, Origin::Initiator);
        const auto channel = qSharedPointerCast<IBB::Connection>(
            t.transport->addChannel(TransportFeatures(0x0828), QStringLiteral("c1")));
        t.transport->prepare();
        (void)t.transport->takeOutgoingUpdate();
        // Still unacknowledged: the peer cannot have answered it yet.
        QVERIFY(!t.transport->update(t.element(channel->sid())));
        // The refused answer leaves the channel in the state that takeOutgoingUpdate() gave it.
        QCOMPARE(channel->state(), State::Sent);
    }

    // Just the first row matches in both the full JID and the sid. The others change one part at a
    // time, so a lookup that ignored the resource or the sid would fail on its own row.
    void streamsComeOnlyFromThePeerWithTheSid_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("sid");
        QTest::addColumn<bool>("attached");
        QTest::newRow("peer and sid") << QStringLiteral("bob@example.org/kivora") << QStringLiteral("ibb_peer") << true;
        QTest::newRow("other resource") << QStringLiteral("bob@example.org/other") << QStringLiteral("ibb_peer")
                                        << false;
        QTest::newRow("bare JID") << QStringLiteral("bob@example.org") << QStringLiteral("ibb_peer") << false;
        QTest::newRow("other sid") << QStringLiteral("bob@example.org/kivora") << QStringLiteral("ibb_other") << false;
        QTest::newRow("someone else") << QStringLiteral("mallory@example.org/kivora") << QStringLiteral("ibb_peer")
                                      << false;
    }

    void streamsComeOnlyFromThePeerWithTheSid()
    {
        QFETCH(QString, from);
        QFETCH(QString, sid);
        QFETCH(bool, attached);
        LoneIbbTransport t(Origin::Responder, Origin::Initiator);
        QVERIFY(t.transport->update(t.element(QStringLiteral("ibb_peer"))));
        const IBB::Connection::Ptr c = t.connection();
        QSignalSpy ready(t.c.client.ibbManager(), &BytestreamManager::incomingReady);
        t.c.stream.sent.clear();
        deliverTo(t.c, from,
            QStringLiteral("<iq xmlns='jabber:client' type='set' id='o1'>"
                           "<open xmlns='http://jabber.org/protocol/ibb' sid='%1' block-size='4096' stanza='iq'/></iq>")
                .arg(sid));
        // The stream is attached while the stanza is being delivered. A stream goes either to the
        // waiting connection or to the client's queue, so the two checks are opposites.
        QCOMPARE(bool(c->stream()), attached);
        QCOMPARE(ready.count(), attached ? 0 : 1);
        if (attached) {
            QSignalSpy connected(c.data(), &Connection::connected);
            // The spy is created after the delivery and still sees the signal, so the connection
            // becomes active later, from the event loop.
            QVERIFY(connected.wait(2000));
            QCOMPARE(c->state(), State::Active);
            QCOMPARE(t.c.stream.sent.last().attribute(QStringLiteral("type")), QStringLiteral("result"));
        } else {
            // An unclaimed stream waits in the queue and is owned by whoever takes it.
            delete t.c.client.ibbManager()->takeIncomingConnection();
        }
    }

    void initiatorAloneOpensAndBytesFlowBothWays()
    {
        IbbPair p;
        IbbEstablished e(p);
        QVERIFY(e.connected());

        const QList<QDomElement> opens = p.a.sentOpens();
        QCOMPARE(opens.size(), 1);
        QVERIFY(p.b.sentOpens().isEmpty());
        // value(0) gives a null element when no offer was sent, so the namespace check fails
        // without a crash.
        const QDomElement initiate = p.a.sentJingle(QStringLiteral("session-initiate")).value(0);
        const QDomElement offer
            = initiate.firstChildElement(QStringLiteral("content")).firstChildElement(QStringLiteral("transport"));
        QCOMPARE(offer.namespaceURI(), IBB::transportNS);
        QVERIFY(ibbSidPattern.match(offer.attribute(QStringLiteral("sid"))).hasMatch());
        // The sid is what ties the opened stream to the transport in the offer.
        QCOMPARE(opens.first().attribute(QStringLiteral("sid")), offer.attribute(QStringLiteral("sid")));
        QCOMPARE(opens.first().attribute(QStringLiteral("block-size")), QStringLiteral("65535"));
        QCOMPARE(opens.first().attribute(QStringLiteral("stanza")), QStringLiteral("iq"));

        QByteArray there(10000, Qt::Uninitialized);
        // Multiplying by 7 and cutting to a byte runs through all 256 values before repeating,
        // zero included: index 37 gives 259, stored as 3. Text-only handling or shifted data would
        // show up.
        for (qsizetype i = 0; i < there.size(); ++i)
            there[i] = char(i * 7);
        const QByteArray back("and back again");
        // Both directions are written before either is read, so the two flows overlap on one
        // stream.
        QCOMPARE(e.aApp->connection->write(there), qint64(there.size()));
        QCOMPARE(e.bApp->connection->write(back), qint64(back.size()));
        QCOMPARE(readIbbBytes(e.bApp->connection, there.size()), there);
        QCOMPARE(readIbbBytes(e.aApp->connection, back.size()), back);
    }

    void peerCloseEndsTheConnectionAfterItsBytes()
    {
        IbbPair p;
        IbbEstablished e(p);
        QVERIFY(e.connected());
        // This shared pointer keeps the connection alive after the transport has dropped it, so
        // its final state can still be read.
        const auto aConn = qSharedPointerCast<IBB::Connection>(e.aApp->connection);
        QSignalSpy closed(aConn.data(), &ByteStream::connectionClosed);
        QSignalSpy disconnected(aConn.data(), &Connection::disconnected);
        e.bApp->connection->write("last words");
        e.bApp->connection->close();
        // The peer has closed, but the bytes it sent stay readable until read.
        QTRY_COMPARE(aConn->state(), State::Finishing);
        // The end is held back while unread bytes remain. Reporting it earlier could make a reader
        // give up before "last words" is read.
        QCOMPARE(closed.count(), 0);
        QVERIFY(aConn->isReadable());
        // Reading the last bytes is what lets the connection finish. The signal may come a little
        // later, hence the waiting comparison that follows.
        QCOMPARE(aConn->readAll(), QByteArray("last words"));
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(disconnected.count(), 1);
        QCOMPARE(aConn->state(), State::Finished);
        QVERIFY(!aConn->isOpen());
        // The closed connection leaves the transport.
        QTRY_VERIFY(e.aApp->transport()->channels().isEmpty());
    }

    void refusedOpenFailsTheContent()
    {
        IbbPair p;
        // Bob's Jingle never sees the stream, and the queue refuses it soon.
        p.b.client.ibbManager()->setIncomingClaimer(nullptr, {});
        // Both settings have to come before IbbEstablished, whose constructor already sends the
        // offer.
        p.b.client.ibbManager()->setIncomingHoldTime(10);
        IbbEstablished e(p);
        QSignalSpy ended(e.session.data(), &Session::terminated);
        QVERIFY(ended.wait(5000));
        // The failed content may have taken the application or its connection with it, so each
        // null case is accepted along with a closed connection.
        QVERIFY(!e.aApp || !e.aApp->connection || !e.aApp->connection->isOpen());
        // The content goes for want of a transport, and with it the session.
        const QDomElement removal = p.a.sentJingle(QStringLiteral("content-remove")).value(0);
        QVERIFY(!removal.isNull());
        QVERIFY(!removal.firstChildElement(QStringLiteral("reason"))
                     .firstChildElement(QStringLiteral("failed-transport"))
                     .isNull());
        // One open request in total, so the refused stream was not tried again.
        QCOMPARE(p.a.sentOpens().size(), 1);
    }

    void undeliveredDataIsReportedAndEndsTheConnection()
    {
        LoneIbbTransport t(Origin::Initiator, Origin::Initiator);
        const auto channel = qSharedPointerCast<IBB::Connection>(
            t.transport->addChannel(TransportFeatures(0x0828), QStringLiteral("c1")));
        t.transport->prepare();
        const auto [offer, acknowledged] = t.transport->takeOutgoingUpdate();
        Task answered(t.c.client.rootTask());
        acknowledged(&answered);
        // The answer names no block size, which is accepted and leaves our own in force.
        QVERIFY(t.transport->update(t.element(channel->sid())));
        t.c.stream.sent.clear();
        t.transport->start();
        // The reply is matched by id, so the id of the open request is read back from what was
        // written.
        const QString openId = t.c.stream.sent.value(0).attribute(QStringLiteral("id"));
        QSignalSpy connected(channel.data(), &Connection::connected);
        deliverTo(t.c, t.bob.full(), QStringLiteral("<iq xmlns='jabber:client' type='result' id='%1'/>").arg(openId));
        // The peer's result opens the connection during the delivery itself, so no wait is needed.
        QCOMPARE(connected.count(), 1);
        QCOMPARE(t.transport->state(), State::Active);

        QSignalSpy error(channel.data(), &ByteStream::error);
        QSignalSpy closed(channel.data(), &ByteStream::connectionClosed);
        QSignalSpy disconnected(channel.data(), &Connection::disconnected);
        // Cleared so that the first entry is the data stanza that write() sends right away.
        t.c.stream.sent.clear();
        channel->write("abc");
        const QString dataId = t.c.stream.sent.value(0).attribute(QStringLiteral("id"));
        QVERIFY(!dataId.isEmpty());
        deliverTo(t.c, t.bob.full(),
            QStringLiteral("<iq xmlns='jabber:client' type='error' id='%1'><error type='cancel'>"
                           "<item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
                .arg(dataId));
        QCOMPARE(error.count(), 1);
        // StreamFailure stands for a stream that broke after it was open; a refused open is
        // reported with a different code.
        QCOMPARE(error.first().first().toInt(), int(ByteStream::StreamFailure));
        QCOMPARE(closed.count(), 1);
        QCOMPARE(disconnected.count(), 1);
        QCOMPARE(channel->state(), State::Finished);
        QVERIFY(!channel->isOpen());
        // The failed connection has already left the transport when the delivery returns.
        QVERIFY(t.transport->channels().isEmpty());
        // The sid is free again once the connection is gone from the registry.
        QVERIFY(t.c.ibb->registerConnection(t.bob, channel->sid(), 4096));
    }

    // Runs the same steps as the undelivered data case up to the open request, then answers that
    // request with an error. The connection must report the refusal and end without ever having
    // been active.
    void refusedOpenIsReportedOnTheConnection()
    {
        LoneIbbTransport t(Origin::Initiator, Origin::Initiator);
        const auto channel = qSharedPointerCast<IBB::Connection>(
            t.transport->addChannel(TransportFeatures(0x0828), QStringLiteral("c1")));
        t.transport->prepare();
        const auto [offer, acknowledged] = t.transport->takeOutgoingUpdate();
        Task answered(t.c.client.rootTask());
        acknowledged(&answered);
        QVERIFY(t.transport->update(t.element(channel->sid())));
        t.c.stream.sent.clear();
        t.transport->start();
        const QString openId = t.c.stream.sent.value(0).attribute(QStringLiteral("id"));
        QSignalSpy error(channel.data(), &ByteStream::error);
        QSignalSpy closed(channel.data(), &ByteStream::connectionClosed);
        deliverTo(t.c, t.bob.full(),
            QStringLiteral("<iq xmlns='jabber:client' type='error' id='%1'><error type='cancel'>"
                           "<not-acceptable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
                .arg(openId));
        QCOMPARE(error.count(), 1);
        // StreamRefused tells the application that the stream never opened.
        QCOMPARE(error.first().first().toInt(), int(ByteStream::StreamRefused));
        QCOMPARE(closed.count(), 1);
        QCOMPARE(channel->state(), State::Finished);
    }

    void managerGoingCancelsEveryTransport()
    {
        IbbPair p;
        IbbEstablished e(p);
        QVERIFY(e.connected());
        // The shared pointers keep the transports and connections alive past the manager's
        // deletion, so they can be examined afterwards.
        const QSharedPointer<Transport> carried = e.aApp->transport();
        const auto carriedConn = e.aApp->connection;
        const auto peerConn = e.bApp->connection;

        // A second, idle transport of another session of the same manager.
        Session *other = p.a.jingle->newSession(Jid(QStringLiteral("carol@example.org/kivora")));
        const QSharedPointer<Transport> idle = other->newOutgoingTransport(IBB::transportNS);
        QVERIFY(idle);
        const auto idleConn = idle->addChannel(TransportFeatures(0x0828), QStringLiteral("c1"), -1);

        // The spies must exist before the deletion, because some of the signals are raised during
        // it.
        QSignalSpy carriedFailed(carried.data(), &Transport::failed);
        QSignalSpy idleFailed(idle.data(), &Transport::failed);
        QSignalSpy carriedClosed(carriedConn.data(), &ByteStream::connectionClosed);
        QSignalSpy idleClosed(idleConn.data(), &ByteStream::connectionClosed);
        delete p.a.ibb;

        // The idle transport has no stream to close, so it is finished and its connection closed
        // as soon as the delete returns.
        QCOMPARE(idle->state(), State::Finished);
        QCOMPARE(idle->lastReason().condition(), Reason::Cancel);
        QCOMPARE(idleFailed.count(), 1);
        QCOMPARE(idleClosed.count(), 1);
        // The carried transport gets its reason and its failed signal at once, but its connection
        // ends later. The wait below counts new signals only, so it would fail if the closing had
        // already been reported during the delete.
        QCOMPARE(carried->lastReason().condition(), Reason::Cancel);
        QCOMPARE(carriedFailed.count(), 1);
        // The open stream is closed with the peer first, then the connection ends, once.
        QVERIFY(carriedClosed.wait(5000));
        QTRY_VERIFY(!peerConn->isOpen());
        // Counted again after the event loop has run, to catch a second closing signal that
        // arrives late.
        QCOMPARE(carriedClosed.count(), 1);
        QCOMPARE(idleClosed.count(), 1);
        delete other;
    }
};

KIVORA_TEST(IbbTransportTest)
#include "tst_ibbtransport.moc"
