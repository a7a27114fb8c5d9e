/*
 * Tests the Jingle SOCKS5 transport within one process: how candidates are parsed and written, how
 * a transport reacts to its peer's elements, what it offers, and which hosts it dials. Tests of a
 * single transport build a LoneS5BTransport, feed it handmade elements through update(), go on to
 * prepare() and start() where the case needs them, in that order, and then read its state, its
 * error or its outgoing element. The last test instead joins two S5BClient objects through a
 * JingleRouter and lets a whole session fail. Dialling is observed through the transport's debug
 * messages, either announced beforehand with QTest::ignoreMessage or timed by DialLog, which takes
 * over the process-wide Qt message handler while it lives.
 */
#include "connectingapplication.h"
#include "jinglerouter.h"
#include "jingles5b.h"
#include "jinglesession.h"
#include "s5bkey.h"
#include "testregistry.h"
#include "testwait.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QTcpServer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using namespace XMPP;
using namespace XMPP::Jingle;
using namespace KivoraTest;

namespace {

// When each candidate was dialled, from the transport's own account of it.
struct DialLog {
    // The clock and current are set before the handler is installed, so the first message to reach
    // handle() already finds a running clock and a log to write to.
    DialLog()
    {
        clock.start();
        current = this;
        previous = qInstallMessageHandler(&DialLog::handle);
    }
    // Puts the earlier handler back before current is cleared, so messages stop coming here first.
    // Only one DialLog may live at a time: a second one would overwrite current, and its
    // destructor would leave the first without a target.
    ~DialLog()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }

    // Records the time for messages that match and then passes every message on to the previous
    // handler. Without that forwarding Qt Test would no longer see the output while a DialLog
    // exists. A cid dialled twice keeps the later time, because insert() replaces the value.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // Depends on the exact wording of the transport's debug message and on the start of
        // Candidate::toString(). A text beginning "connect to Candidate(type=Direct cid=0001 "
        // yields the cid 0001. If that wording changes, nothing is recorded and the waits on
        // dialledAt time out.
        static const QRegularExpression dial(QStringLiteral("^connect to Candidate\\(type=\\w+ cid=(\\w+) "));
        const QRegularExpressionMatch m = dial.match(text);
        if (current && m.hasMatch())
            current->dialledAt.insert(m.captured(1), current->clock.elapsed());
        if (current && current->previous)
            current->previous(type, context, text);
    }

    // Milliseconds since the log was constructed, not since the transport started, so construct
    // the log just before start().
    QElapsedTimer clock;
    QHash<QString, qint64> dialledAt;
    QtMessageHandler previous = nullptr;
    // A Qt message handler is a plain function without a context argument, so handle() finds its
    // object through this pointer.
    static inline DialLog *current = nullptr;
};

// Parses with namespace processing on, so the elements answer namespaceURI() as those from a real
// stream do. Text that isn't well formed gives a null element. The result outlives the local
// document because QDom nodes are reference counted.
QDomElement parse(const QString &xml)
{
    QDomDocument doc;
    doc.setContent(xml, true);
    return doc.documentElement();
}

// A routed client whose only transport is the SOCKS5 one; it has no listener group, so
// it offers no candidates of its own.
struct S5BClient : RoutedClient {
    // Replaces the loopback transport with the SOCKS5 manager and then stands in for the server.
    // The answer to the item query is an empty list, so a proxy takes part only when a test names
    // one with setServerProxy().
    explicit S5BClient(const QString &user)
        : RoutedClient(user)
    {
        jingle->unregisterTransport(loopbackNS);
        apps = useConnectingApplication(jingle, apps);
        s5b = new S5B::Manager(jingle);
        jingle->registerTransport(s5b);
        // The server lists no services, so no proxy either.
        QObject::connect(&stream, &RouterStream::wrote, &stream, [this](const QDomElement &e) {
            // Any "get" sent to the bare domain receives the same empty item list, whatever it
            // asked for. Stanzas to other addresses, such as a proxy, pass by here and are left to
            // the test.
            if (e.attribute(QStringLiteral("to")) != QLatin1String("example.org")
                || e.attribute(QStringLiteral("type")) != QLatin1String("get"))
                return;
            QDomElement answer = parse(QStringLiteral("<iq xmlns='jabber:client' type='result'><query "
                                                      "xmlns='http://jabber.org/protocol/disco#items'/></iq>"));
            // The reply has to repeat the request's id and come from the address that was asked,
            // since that is how an iq result is matched to its request.
            answer.setAttribute(QStringLiteral("id"), e.attribute(QStringLiteral("id")));
            answer.setAttribute(QStringLiteral("from"), QStringLiteral("example.org"));
            answer.setAttribute(QStringLiteral("to"), client.jid().full());
            // Delivered from the event loop and not from within wrote(), so the sender has
            // finished its own call before the reply arrives. The lambda holds its own handle on
            // the answer, which keeps the element alive until then.
            QTimer::singleShot(0, &stream, [this, answer]() { stream.deliver(answer); });
        });
    }

    QPointer<S5B::Manager> s5b;
};

// A transport of a session with bob that was sent nowhere: local when the session's
// role is the creator, the peer's otherwise.
struct LoneS5BTransport {
    // The two origins decide whose transport it is. Responder with Initiator gives a transport the
    // peer created, as the tests of incoming candidates need; Initiator with Initiator gives one
    // of our own, as the offer test needs.
    LoneS5BTransport(Origin role, Origin creator)
        : c(QStringLiteral("alice"))
        , bob(QStringLiteral("bob@example.org/kivora"))
    {
        // Constructed directly and not through the manager's newSession(), which is why the
        // destructor here deletes it.
        session = new Session(c.jingle, bob, role);
        transport
            = qSharedPointerCast<S5B::Transport>(c.s5b->newTransport(session->transportPad(S5B::transportNS), creator));
        // The acceptor takes whatever connection it is handed, so no test here depends on an
        // application refusing one.
        transport->addConnectionAcceptor(TransportFeatures(0x0828), [](const Connection::Ptr &) { return true; });
    }
    // Our reference to the transport is dropped before the session it was made for. The client c
    // is the first member and is therefore destroyed last, so its managers are still there while
    // both go.
    ~LoneS5BTransport()
    {
        transport.reset();
        delete session;
    }

    // Wraps inner in a transport element whose default namespace the children inherit, so
    // candidates can be written without an xmlns. The three values are substituted in one pass, so
    // a percent sign within inner is not expanded again. An empty inner gives an element without
    // children.
    QDomElement element(const QString &sid, const QString &inner = QString()) const
    {
        QDomDocument doc;
        doc.setContent(
            QStringLiteral("<transport xmlns='%1' sid='%2'>%3</transport>").arg(S5B::transportNS, sid, inner), true);
        return doc.documentElement();
    }

    S5BClient c;
    Jid bob;
    Session *session = nullptr;
    QSharedPointer<S5B::Transport> transport;
};

} // namespace

// Each test builds its own clients and transports, so the tests share no state and can run singly
// or in any order.
class S5BTransportTest : public QObject {
    Q_OBJECT

private slots:
    // Rows marked invalid still fill the last four columns, because Qt Test wants a value for
    // each, but the test returns before it reads them.
    void peerCandidatesRead_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<quint32>("priority");

        // Stored as int so that the column needs no metatype registered for the enum; the test
        // casts the parsed type the same way before comparing.
        const int direct = int(S5B::CandidateType::Direct);
        const int proxy = int(S5B::CandidateType::Proxy);
        QTest::newRow("direct without type")
            << "<candidate cid='0a3f' host='192.0.2.7' port='1080' priority='8257536'/>" << true << direct
            << "192.0.2.7" << 1080 << quint32(8257536);
        QTest::newRow("direct named")
            << "<candidate cid='c1' host='2001:db8::7' port='5000' priority='1' type='direct'/>" << true << direct
            << "2001:db8::7" << 5000 << quint32(1);
        QTest::newRow("assisted")
            << "<candidate cid='c1' host='198.51.100.2' port='6000' priority='2' type='assisted'/>" << true
            << int(S5B::CandidateType::Assisted) << "198.51.100.2" << 6000 << quint32(2);
        QTest::newRow("tunnel") << "<candidate cid='c1' host='198.51.100.2' port='6000' priority='2' type='tunnel'/>"
                                << true << int(S5B::CandidateType::Tunnel) << "198.51.100.2" << 6000 << quint32(2);
        // A proxy is identified by its JID, and its address may be learned later. Host and port
        // may therefore be absent, which reads as an empty host and port 0.
        QTest::newRow("proxy without address")
            << "<candidate cid='p1' jid='proxy.example.org' priority='655360' type='proxy'/>" << true << proxy << ""
            << 0 << quint32(655360);
        QTest::newRow("no priority") << "<candidate cid='c1' host='192.0.2.7' port='1080'/>" << false << 0 << "" << 0
                                     << quint32(0);
        QTest::newRow("priority not a number") << "<candidate cid='c1' host='192.0.2.7' port='1080' priority='high'/>"
                                               << false << 0 << "" << 0 << quint32(0);
        QTest::newRow("empty cid") << "<candidate cid='' host='192.0.2.7' port='1080' priority='1'/>" << false << 0
                                   << "" << 0 << quint32(0);
        // 70000 does not fit in 16 bits. Cut down to a quint16 it would become 4464, a plausible
        // but wrong port, so the whole candidate has to be rejected.
        QTest::newRow("port above 16 bits") << "<candidate cid='c1' host='192.0.2.7' port='70000' priority='1'/>"
                                            << false << 0 << "" << 0 << quint32(0);
        QTest::newRow("unknown type") << "<candidate cid='c1' host='192.0.2.7' port='1080' priority='1' type='relay'/>"
                                      << false << 0 << "" << 0 << quint32(0);
        QTest::newRow("direct without port")
            << "<candidate cid='c1' host='192.0.2.7' priority='1'/>" << false << 0 << "" << 0 << quint32(0);
        QTest::newRow("direct without host")
            << "<candidate cid='c1' port='1080' priority='1'/>" << false << 0 << "" << 0 << quint32(0);
        // Host and port do not make up for the absent JID, just as a JID would not be asked of a
        // direct candidate.
        QTest::newRow("proxy without jid")
            << "<candidate cid='p1' host='192.0.2.7' port='1080' priority='1' type='proxy'/>" << false << 0 << "" << 0
            << quint32(0);
        QTest::newRow("proxy with a bad jid")
            << "<candidate cid='p1' jid='@@' host='192.0.2.7' port='1080' priority='1' type='proxy'/>" << false << 0
            << "" << 0 << quint32(0);
    }

    // Parses a row's XML into a candidate that belongs to no transport. A rejected candidate has
    // to be entirely null, which its text form shows; an accepted one is compared field by field
    // with the columns that QTEST looks up by name.
    void peerCandidatesRead()
    {
        QFETCH(QString, xml);
        QFETCH(bool, valid);
        const S5B::Candidate c(nullptr, parse(xml));
        QCOMPARE(c.isValid(), valid);
        if (!valid) {
            QCOMPARE(c.toString(), QStringLiteral("Candidate(null)"));
            return;
        }
        QTEST(int(c.type()), "type");
        QTEST(c.host(), "host");
        QTEST(int(c.port()), "port");
        QTEST(c.priority(), "priority");
        // Candidates from the peer begin as New, while an own proxy whose address is still unknown
        // begins as Probing, as the next test checks.
        QCOMPARE(c.state(), S5B::CandidateState::New);
    }

    // Builds own candidates and checks the XML they produce, first for a direct one, whose address
    // comes from a port server, and then for a proxy before and after its address is known.
    void ownCandidatesWrittenForThePeer()
    {
        QDomDocument doc;
        // This socket never listens. The address that ends up in the XML is the published host and
        // port set below, not one the socket is bound to.
        QTcpServer socket;
        auto server = TcpPortServerPtr::create(&socket);
        server->setPortType(TcpPortServer::Direct);
        server->setPublishHost(QStringLiteral("192.0.2.7"));
        server->setPublishPort(5000);
        const S5B::Candidate direct(nullptr, server, QStringLiteral("0a3f"), 0);
        QVERIFY(direct.isValid());
        // The priority is 126 in the upper 16 bits plus nothing below: 126 * 65536 = 8257536, the
        // decimal text expected in the XML further down.
        QCOMPARE(direct.priority(), quint32(126 * 65536));
        QDomElement e = direct.toXml(&doc);
        QCOMPARE(e.tagName(), QStringLiteral("candidate"));
        QCOMPARE(e.attribute(QStringLiteral("cid")), QStringLiteral("0a3f"));
        QCOMPARE(e.attribute(QStringLiteral("host")), QStringLiteral("192.0.2.7"));
        QCOMPARE(e.attribute(QStringLiteral("port")), QStringLiteral("5000"));
        QCOMPARE(e.attribute(QStringLiteral("priority")), QStringLiteral("8257536"));
        // The type is left out for a direct candidate because a reader takes an absent type as
        // direct, which the row "direct without type" above confirms from the other side.
        QVERIFY(!e.hasAttribute(QStringLiteral("type")));
        QVERIFY(!e.hasAttribute(QStringLiteral("jid")));
        QCOMPARE(direct.toString(), QStringLiteral("Candidate(type=Direct cid=0a3f state=New host=192.0.2.7:5000)"));

        // The candidate made next shares this server, so changing the port type is enough to make
        // it invalid. A server without a type gives no kind of candidate to announce.
        server->setPortType(TcpPortServer::NoType);
        QVERIFY(!S5B::Candidate(nullptr, server, QStringLiteral("0a40"), 0).isValid());

        // A proxy names its address only once it is known.
        S5B::Candidate proxy(nullptr, Jid(QStringLiteral("proxy.example.org")), QStringLiteral("1b2c"), 0xA0000);
        // Probing means the proxy has yet to be asked for its address. Its priority was passed in
        // as 0xA0000, which is 10 * 65536 = 655360.
        QCOMPARE(proxy.state(), S5B::CandidateState::Probing);
        e = proxy.toXml(&doc);
        QCOMPARE(e.attribute(QStringLiteral("jid")), QStringLiteral("proxy.example.org"));
        QCOMPARE(e.attribute(QStringLiteral("type")), QStringLiteral("proxy"));
        QCOMPARE(e.attribute(QStringLiteral("priority")), QStringLiteral("655360"));
        QVERIFY(!e.hasAttribute(QStringLiteral("host")) && !e.hasAttribute(QStringLiteral("port")));
        proxy.setHost(QStringLiteral("198.51.100.9"));
        proxy.setPort(7777);
        e = proxy.toXml(&doc);
        QCOMPARE(e.attribute(QStringLiteral("host")), QStringLiteral("198.51.100.9"));
        QCOMPARE(e.attribute(QStringLiteral("port")), QStringLiteral("7777"));

        // What is written reads back as the same candidate.
        const S5B::Candidate back(nullptr, e);
        QCOMPARE(back.type(), S5B::CandidateType::Proxy);
        QCOMPARE(back.jid().full(), QStringLiteral("proxy.example.org"));
        QCOMPARE(back.port(), quint16(7777));
    }

    // Draws fifty sids for one peer and checks their form: the prefix and 32 lowercase hex digits,
    // which is room for 128 bits. Each sid is reserved before the next is drawn, so newSid() knows
    // which ones are in use with that peer.
    void sidsAreLongRandomAndNeverRepeatPerPeer()
    {
        S5BClient c(QStringLiteral("alice"));
        const QRegularExpression pattern(QStringLiteral("^s5b_[0-9a-f]{32}$"));
        const Jid bob(QStringLiteral("bob@example.org/kivora"));
        QSet<QString> seen;
        for (int i = 0; i < 50; ++i) {
            const QString sid = c.s5b->newSid(bob);
            QVERIFY2(pattern.match(sid).hasMatch(), qPrintable(sid));
            QVERIFY(!seen.contains(sid));
            seen.insert(sid);
            c.s5b->reserveSid(bob, sid);
        }
        QCOMPARE(c.s5b->discoFeatures(), QStringList { S5B::transportNS });
        QCOMPARE(c.s5b->features(), TransportFeatures(0x0868));
    }

    // The peer's sid has 4 hex digits where newSid() writes 32. It must be kept as it came, since
    // the destination address is computed from it and both ends have to arrive at the same key.
    void peersShortSidIsTaken()
    {
        LoneS5BTransport t(Origin::Responder, Origin::Initiator);
        QVERIFY(t.transport->isRemote());
        QVERIFY(t.transport->update(t.element(QStringLiteral("s5b_0a3f"),
            QStringLiteral("<candidate cid='0001' host='192.0.2.7' port='1080' priority='8257536'/>"))));
        // A first update that carries a candidate moves the peer's transport on to Pending. The
        // next test shows that one without candidates does not.
        QCOMPARE(t.transport->state(), State::Pending);
        t.transport->prepare();
        QCOMPARE(t.transport->sid(), QStringLiteral("s5b_0a3f"));
        // The peer is the initiator: its JID comes first in the key its client names.
        QCOMPARE(t.transport->dstAddr(), S5B::makeDstAddr(QStringLiteral("s5b_0a3f"), t.bob, t.c.client.jid()));
        // Taking first() requires a channel to exist by the time prepare() returns, because
        // QList::first() must not be called on an empty list.
        QVERIFY(t.transport->channels().first()->isIncoming());
    }

    // An element without candidates is still accepted, so update() returns true, but the state
    // must stay Created.
    void emptyFirstUpdateLeavesPeerTransportCreated()
    {
        LoneS5BTransport t(Origin::Responder, Origin::Initiator);
        QVERIFY(t.transport->update(t.element(QStringLiteral("s5b_0a3f"))));
        QCOMPARE(t.transport->state(), State::Created);
    }

    // The transport starts from 8192. An offer of 4096 is lower and wins, while 70000 is higher
    // and changes nothing. Zero, empty and unreadable values must not count as lower sizes, or the
    // block size would drop to 0.
    void peerBlockSizeOnlyLowers_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<quint64>("blockSize");
        QTest::newRow("lower") << QStringLiteral("4096") << quint64(4096);
        QTest::newRow("higher") << QStringLiteral("70000") << quint64(8192);
        QTest::newRow("zero") << QStringLiteral("0") << quint64(8192);
        QTest::newRow("empty") << QString() << quint64(8192);
        QTest::newRow("not a number") << QStringLiteral("big") << quint64(8192);
    }

    // The element carries no candidates, so the attribute alone is under test. update() has to
    // succeed in every row: a useless block size is ignored and does not cause the element to be
    // refused.
    void peerBlockSizeOnlyLowers()
    {
        QFETCH(QString, offered);
        LoneS5BTransport t(Origin::Responder, Origin::Initiator);
        QDomElement e = t.element(QStringLiteral("s5b_0a3f"));
        e.setAttribute(QStringLiteral("block-size"), offered);
        QVERIFY(t.transport->update(e));
        QTEST(t.transport->blockSize(), "blockSize");
    }

    // The deadlines are chosen against the 10 second wait in the test. With 600000 ms the offer
    // can be ready in time only because the proxy answered; with 200 ms and no answer it can be
    // ready only because the deadline passed.
    void offerWaitsForTheProxyUntilTheDeadline_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<int>("deadlineMs");
        QTest::newRow("the proxy answers, long before the deadline") << true << 600000;
        QTest::newRow("the proxy never answers") << false << 200;
    }

    // Every own candidate goes in the offer: it waits for the proxy's address, but only
    // until the deadline, and goes without that proxy after it. Nothing is announced later.
    void offerWaitsForTheProxyUntilTheDeadline()
    {
        QFETCH(bool, answers);
        QFETCH(int, deadlineMs);
        LoneS5BTransport t(Origin::Initiator, Origin::Initiator);
        const QString proxyJid = QStringLiteral("proxy.example.org");
        if (answers) {
            // Plays the proxy. It reacts only to a bytestreams query addressed to the proxy's JID
            // and replies with the proxy's address from the event loop, so the reply cannot arrive
            // before prepare() has returned.
            QObject::connect(&t.c.stream, &RouterStream::wrote, &t.c.stream, [&t, proxyJid](const QDomElement &e) {
                if (e.attribute(QStringLiteral("to")) != proxyJid
                    || e.firstChildElement(QStringLiteral("query")).namespaceURI()
                        != QLatin1String("http://jabber.org/protocol/bytestreams"))
                    return;
                QDomElement answer = parse(QStringLiteral(
                    "<iq xmlns='jabber:client' type='result'><query xmlns='http://jabber.org/protocol/bytestreams'>"
                    "<streamhost jid='proxy.example.org' host='198.51.100.9' port='7777'/></query></iq>"));
                answer.setAttribute(QStringLiteral("id"), e.attribute(QStringLiteral("id")));
                answer.setAttribute(QStringLiteral("from"), proxyJid);
                answer.setAttribute(QStringLiteral("to"), t.c.client.jid().full());
                QTimer::singleShot(0, &t.c.stream, [&t, answer]() { t.c.stream.deliver(answer); });
            });
        }
        // The proxy and the deadline are both set before prepare(), since the wait for the proxy
        // is already under way when that call returns.
        t.c.s5b->setServerProxy(Jid(proxyJid));
        t.c.s5b->setGatheringTimeoutMs(deadlineMs);
        t.transport->prepare();
        // Nothing may be ready yet: the answer and the deadline both need the event loop, which
        // has not run since prepare().
        QVERIFY(!t.transport->hasUpdates());
        QVERIFY(KivoraTest::waitUntil([&t]() { return t.transport->hasUpdates(); }, 10000));

        // Taking the update also consumes it, so the check at the end of the test can show that
        // nothing further is queued.
        const QDomElement offer = t.transport->takeOutgoingUpdate().first;
        QCOMPARE(offer.attribute(QStringLiteral("block-size")), QStringLiteral("8192"));
        const QDomElement candidate = offer.firstChildElement(QStringLiteral("candidate"));
        QCOMPARE(candidate.isNull(), !answers);
        // The destination address goes along only when a proxy candidate is in the offer. In the
        // row without an answer both are absent.
        QCOMPARE(offer.hasAttribute(QStringLiteral("dstaddr")), answers);
        if (answers) {
            QCOMPARE(candidate.attribute(QStringLiteral("jid")), proxyJid);
            QCOMPARE(candidate.attribute(QStringLiteral("host")), QStringLiteral("198.51.100.9"));
            QCOMPARE(candidate.attribute(QStringLiteral("port")), QStringLiteral("7777"));
        }
        QVERIFY(!t.transport->hasUpdates());
    }

    // The condition is stored as an int, and an empty text means that the error carries no
    // explanation of its own.
    void refusedPeerElements_data()
    {
        QTest::addColumn<QString>("inner");
        QTest::addColumn<int>("condition");
        QTest::addColumn<QString>("text");
        QTest::newRow("candidate without priority")
            << "<candidate cid='0001' host='192.0.2.7' port='1080'/>" << int(Stanza::Error::BadRequest) << QString();
        QTest::newRow("unknown candidate-used") << "<candidate-used cid='beef'/>" << int(Stanza::Error::ItemNotFound)
                                                << "failed to find incoming candidate-used candidate beef";
        QTest::newRow("proxy-error without cid")
            << "<proxy-error/>" << int(Stanza::Error::ItemNotFound) << "failed to find incoming proxy-error candidate";
        QTest::newRow("activated without cid")
            << "<activated/>" << int(Stanza::Error::ItemNotFound) << "failed to find incoming activated candidate";
    }

    // Uses one of our own transports and its real sid, so the inner element is the only thing
    // wrong. A refused element must make update() return false, leave a "cancel" error for the
    // session to answer with, and not change the state.
    void refusedPeerElements()
    {
        QFETCH(QString, inner);
        LoneS5BTransport t(Origin::Initiator, Origin::Initiator);
        t.transport->prepare();
        // Read after prepare(), which may itself change the state, so the comparison at the end
        // covers update() alone.
        const State before = t.transport->state();
        QVERIFY(!t.transport->update(t.element(t.transport->sid(), inner)));
        QCOMPARE(t.transport->lastError().type, int(Stanza::Error::Cancel));
        QTEST(t.transport->lastError().condition, "condition");
        QTEST(t.transport->lastError().text, "text");
        QCOMPARE(t.transport->state(), before);
    }

    void unsafeHostsAreNotDialled_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("loopback") << QStringLiteral("127.0.0.1");
        QTest::newRow("loopback elsewhere in the block") << QStringLiteral("127.8.9.10");
        QTest::newRow("IPv6 loopback") << QStringLiteral("::1");
        QTest::newRow("localhost") << QStringLiteral("localhost");
        QTest::newRow("unspecified") << QStringLiteral("0.0.0.0");
        QTest::newRow("IPv6 unspecified") << QStringLiteral("::");
        QTest::newRow("multicast") << QStringLiteral("224.0.0.1");
        QTest::newRow("IPv6 multicast") << QStringLiteral("ff02::1");
        QTest::newRow("broadcast") << QStringLiteral("255.255.255.255");
    }

    // A peer cannot make this side connect to its own services or to a group address.
    void unsafeHostsAreNotDialled()
    {
        QFETCH(QString, host);
        LoneS5BTransport t(Origin::Responder, Origin::Initiator);
        // The candidate itself is accepted, so update() returns true. The address is judged only
        // when it is about to be dialled, which is why the refusal is expected from start().
        QVERIFY(t.transport->update(t.element(QStringLiteral("s5b_0a3f"),
            QStringLiteral("<candidate cid='0001' host='%1' port='1080' priority='8257536'/>").arg(host))));
        t.transport->prepare();
        // This expectation is the test's real check: Qt Test fails a test when an announced
        // message does not appear. It must be registered before start(). The host is escaped
        // because its dots would match any character; for ::1 the text looked for is
        // "host=::1:1080".
        QTest::ignoreMessage(QtDebugMsg,
            QRegularExpression(QStringLiteral("^not dialling .*host=%1:1080.*: not an address to dial$")
                                   .arg(QRegularExpression::escape(host))));
        t.transport->start();
    }

    // A better attempt still running holds a worse batch back for 200 ms.
    void lowerPriorityBatchWaits()
    {
        // Takes the connections and says nothing: the attempts stay in progress.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        LoneS5BTransport t(Origin::Responder, Origin::Initiator);
        // Without this the loopback candidates below would be refused, as the previous test shows,
        // and nothing would be dialled.
        t.c.s5b->setLoopbackAllowed(true);
        const QString candidate = QStringLiteral("<candidate cid='%1' host='127.0.0.1' port='%2' priority='%3'/>");
        const QString port = QString::number(silent.serverPort());
        // The first two candidates share priority 126 << 16 = 8257536 and form one batch. The
        // third has 120 << 16 = 7864320 and has to wait. Their differing cids tell them apart in
        // the log, as all three lead to the same port.
        QVERIFY(t.transport->update(t.element(QStringLiteral("s5b_0a3f"),
            candidate.arg(QStringLiteral("0001"), port, QString::number(126 << 16))
                + candidate.arg(QStringLiteral("0002"), port, QString::number(126 << 16))
                + candidate.arg(QStringLiteral("0003"), port, QString::number(120 << 16)))));
        t.transport->prepare();
        // Created after prepare() and directly before start(), so its times include next to
        // nothing that happened before the dialling.
        DialLog log;
        t.transport->start();
        // No event loop has run since start(), so both equal candidates must have been dialled
        // within that call, and the worse one must not have been.
        QVERIFY(log.dialledAt.contains(QStringLiteral("0001")) && log.dialledAt.contains(QStringLiteral("0002")));
        QVERIFY(!log.dialledAt.contains(QStringLiteral("0003")));
        QVERIFY(QTest::qWaitFor([&]() { return log.dialledAt.contains(QStringLiteral("0003")); }, 10000));
        // Measured from before start(), where the transport's pause cannot have begun yet:
        // the line logged for "0002" may come well after the pause began on a busy machine.
        QVERIFY2(log.dialledAt.value(QStringLiteral("0003")) >= 200,
            qPrintable(
                QStringLiteral("0003 dialled %1 ms after start").arg(log.dialledAt.value(QStringLiteral("0003")))));
    }

    // However many candidates the peer offers, a transport dials only so many.
    void dialsAreCapped()
    {
        LoneS5BTransport t(Origin::Responder, Origin::Initiator);
        t.c.s5b->setLoopbackAllowed(true);
        QString candidates;
        // Four more than the limit, so exactly four must be turned away. The loop counts from 1
        // and uses the number as both cid and port: 10 gives cid 000a and port 10.
        const int offered = S5B::Transport::maxConnectAttempts + 4;
        // Closed ports on loopback: every attempt is refused at once.
        for (int i = 1; i <= offered; ++i)
            candidates += QStringLiteral("<candidate cid='%1' host='127.0.0.1' port='%2' priority='8257536'/>")
                              .arg(i, 4, 16, QLatin1Char('0'))
                              .arg(i);
        // All candidates are accepted here, including those beyond the limit; the cap applies to
        // dialling and not to what the peer may announce.
        QVERIFY(t.transport->update(t.element(QStringLiteral("s5b_0a3f"), candidates)));
        t.transport->prepare();
        // Registers one expected message for each candidate over the limit. Every registration is
        // used up by one message, so fewer than four refusals would fail the test.
        for (int i = S5B::Transport::maxConnectAttempts; i < offered; ++i)
            QTest::ignoreMessage(
                QtDebugMsg, QRegularExpression(QStringLiteral("^not dialling .*: too many attempts$")));
        t.transport->start();
    }

    // Neither side has a candidate: each reports candidate-error, and the transport fails.
    void bothSidesCandidateErrorFailsTheTransport()
    {
        // Two clients exchange stanzas through the router and run a whole session. Neither has a
        // listener group or a proxy, so there is nothing to connect to from either end.
        S5BClient a(QStringLiteral("alice"));
        S5BClient b(QStringLiteral("bob"));
        JingleRouter router;
        router.add(&a);
        router.add(&b);
        a.learnCapsOf(b);
        b.learnCapsOf(a);

        QPointer<Session> incoming;
        // Bob accepts as soon as the session arrives, so both transports get to negotiate without
        // further help from the test.
        QObject::connect(b.jingle, &Manager::incomingSession, b.jingle, [&](Session *s) {
            incoming = s;
            s->accept();
        });
        Session *session = a.jingle->newSession(b.client.jid());
        auto *app = static_cast<TestApplication *>(session->newContent(testApplicationNS));
        session->addContent(app);
        // A shared reference held by the test, so the state and the reason can still be read after
        // the application has let go of its transport.
        QSharedPointer<Transport> transport;
        // Goes before transport does: the session still reports while it is torn down.
        QObject watching;
        // Connected before initiate() so that no state change is missed. Only the first transport
        // is kept: once the pointer is set, a later one does not replace it.
        QObject::connect(app, &Application::stateChanged, &watching, [&]() {
            if (!transport && app->transport())
                transport = app->transport();
        });
        session->initiate();
        QVERIFY(QTest::qWaitFor([&]() { return transport && transport->state() == State::Finished; }, 10000));
        QCOMPARE(transport->lastReason().condition(), Reason::ConnectivityError);
        QCOMPARE(transport->lastReason().text(), QStringLiteral("both sides reported candidate error"));

        // One candidate-error among all the transport-info elements alice sent is enough. None of
        // them may repeat the block size, which belongs in a side's first element.
        bool sentError = false;
        for (const QDomElement &j : a.sentJingle(QStringLiteral("transport-info"))) {
            const QDomElement tel = j.firstChildElement(QStringLiteral("content")).firstChildElement("transport");
            sentError |= !tel.firstChildElement(QStringLiteral("candidate-error")).isNull();
            QVERIFY(!tel.hasAttribute(QStringLiteral("block-size")));
        }
        QVERIFY(sentError);
    }
};

KIVORA_TEST(S5BTransportTest)
#include "tst_jingles5b.moc"
