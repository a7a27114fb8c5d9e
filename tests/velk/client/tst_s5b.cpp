/*
 * Drives the bytestream tasks of a client session through a SessionStream that records what is
 * written and lets a test feed in stanzas as if they had arrived. The request side runs a JT_S5B,
 * takes the written iq and hands back an answer; the receiving side uses PushFixture, whose
 * JT_PushS5B turns incoming stanzas into signals and writes replies. Small helpers build the XML
 * and flatten host lists to one string, so that a table row can hold a whole expected result.
 */
#include "client.h"
#include "jid.h"
#include "s5bkey.h"
#include "s5bprotocol.h"
#include "s5bpushtask.h"
#include "s5brequest.h"
#include "s5btask.h"
#include "sessionstream.h"
#include "stanza.h"
#include "testregistry.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;

// Named, not anonymous: the unity build joins this file with the area's others.
namespace S5BUnit {

const QString romeo = QStringLiteral("romeo@example.net/orchard");
const QString proxy = QStringLiteral("proxy.example.com");

// A session of juliet@example.com/balcony whose bytestream push task comes before
// the message task, as the session's own managers are made before it starts.
struct PushFixture {
    // Whatever start() wrote is dropped at the end, so a test that finds something in written
    // knows that its own steps caused it.
    PushFixture()
    {
        client.setStream(&stream);
        push = new JT_PushS5B(client.rootTask());
        client.start(
            QStringLiteral("example.com"), QStringLiteral("juliet"), QStringLiteral("pw"), QStringLiteral("balcony"));
        stream.written.clear();
    }

    // Declared before client, so it is destroyed after it: the client holds a pointer to this
    // stream.
    SessionStream stream;
    Client client;
    JT_PushS5B *push = nullptr;
};

// jid, host and port go in without escaping, so they must not hold quotes, ampersands or angle
// brackets. An empty host gives host='', which is not the same input as a missing attribute; rows
// that need the latter write their own XML.
QString streamHostXml(const QString &jid, const QString &host, const QString &port, const QString &inner = QString())
{
    return QStringLiteral("<streamhost jid='%1' host='%2' port='%3'>%4</streamhost>").arg(jid, host, port, inner);
}

// All three values are filled in by one arg() call, so a percent sign inside children is not taken
// for another placeholder.
QString requestXml(const QString &queryAttributes, const QString &children)
{
    return QStringLiteral("<iq type='set' id='r1' from='%1' to='juliet@example.com/balcony'>"
                          "<query xmlns='http://jabber.org/protocol/bytestreams' %2>%3</query></iq>")
        .arg(romeo, queryAttributes, children);
}

// Writes each host as "jid host:port", with a star after a proxy, and joins them with bars. An
// empty list gives an empty string, while a single host with no jid, no host and port -1 gives "
// :-1".
QString hostsText(const StreamHostList &hosts)
{
    QStringList parts;
    for (const StreamHost &h : hosts)
        parts << QStringLiteral("%1 %2:%3%4")
                     .arg(h.jid().full(), h.host())
                     .arg(h.port())
                     .arg(h.isProxy() ? QStringLiteral("*") : QString());
    return parts.join(QLatin1Char('|'));
}

// Gives a null element when there is no query. Its attributes and namespace read as empty strings,
// so a missing query fails a comparison instead of crashing the test.
QDomElement query(const QDomElement &iq)
{
    return iq.firstChildElement(QStringLiteral("query"));
}

// Qt Test runs a slot ending in _data first, then the slot of the same name once for each row.
// Q_OBJECT stands in a source file here, so the moc output has to be included at the end of it.
class S5BTest : public QObject {
    Q_OBJECT
private slots:
    // The keys are fixed results, in pairs that differ just in the order of the jids. The peer and
    // the proxy work out the key on their own, so a change in how its parts are joined or hashed
    // would keep the two ends from meeting.
    void keysHashSidAndBothFullJidsInOrder_data()
    {
        QTest::addColumn<QString>("sid");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("key");
        QTest::newRow("initiator first") << "sid1"
                                         << "a@localhost/r1"
                                         << "b@localhost/r2"
                                         << "3443b0fe9bb8136f2e2b888f57d861f793f6960b";
        QTest::newRow("target first") << "sid1"
                                      << "b@localhost/r2"
                                      << "a@localhost/r1"
                                      << "ef08e613a4f3f7cebbf64a2590b6b5b2c8804631";
        QTest::newRow("jingle sid") << "s5b_0a3f"
                                    << "romeo@montague.example/orchard"
                                    << "juliet@capulet.example/balcony"
                                    << "83985a41a795f03735da807183c4f0886d497cb7";
        QTest::newRow("jingle sid swapped") << "s5b_0a3f"
                                            << "juliet@capulet.example/balcony"
                                            << "romeo@montague.example/orchard"
                                            << "9b9bb2ecda3571eb060f4b20825de20333e3d8c5";
    }

    void keysHashSidAndBothFullJidsInOrder()
    {
        QFETCH(QString, sid);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, key);
        // Both functions are held to the same literal, so the plain and the Jingle code cannot
        // drift apart in how they form the address.
        QCOMPARE(makeS5BKey(sid, Jid(a), Jid(b)), key);
        QCOMPARE(Jingle::S5B::makeDstAddr(sid, Jid(a), Jid(b)), key);
    }

    void keyTakesTheResourceIntoAccount()
    {
        // Only the first jid's resource differs between the calls. Without it, two clients of one
        // account would share a key for the same sid.
        const QString full = makeS5BKey(QStringLiteral("sid1"), Jid("a@localhost/r1"), Jid("b@localhost/r2"));
        const QString bare = makeS5BKey(QStringLiteral("sid1"), Jid("a@localhost"), Jid("b@localhost/r2"));
        QVERIFY(full != bare);
    }

    void streamRequestOffersHostsInOrder_data()
    {
        QTest::addColumn<bool>("fast");
        QTest::addColumn<bool>("datagram");
        QTest::addColumn<bool>("roomOccupant");
        QTest::newRow("plain") << false << false << false;
        QTest::newRow("fast") << true << false << false;
        QTest::newRow("datagram") << false << true << false;
        QTest::newRow("room occupant") << false << false << true;
    }

    void streamRequestOffersHostsInOrder()
    {
        QFETCH(bool, fast);
        QFETCH(bool, datagram);
        QFETCH(bool, roomOccupant);
        SessionFixture f;
        Jid peer(romeo);
        // Joining first makes the client know the room, so that a jid inside it counts as an
        // occupant. The request then carries dstaddr, while in the other rows the key k1 is passed
        // in but left out of the stanza.
        if (roomOccupant) {
            f.client.groupChatJoin(
                QStringLiteral("conference.example.net"), QStringLiteral("hall"), QStringLiteral("juliet"));
            peer = Jid(QStringLiteral("hall@conference.example.net/romeo"));
        }
        f.stream.written.clear();

        auto *task = new JT_S5B(f.client.rootTask());
        const StreamHostList hosts { StreamHost(Jid("juliet@example.com/balcony"), QStringLiteral("192.0.2.7"), 8010),
            StreamHost(Jid(proxy), QStringLiteral("198.51.100.2"), 7777, true) };
        task->requestStream(peer, QStringLiteral("s1"), QStringLiteral("k1"), hosts, fast, datagram);
        // go(true) lets the task delete itself when done, so nothing here deletes it. Tests that
        // read results after the answer use go(false) and delete the task themselves.
        task->go(true);

        const QDomElement iq = f.stream.takeWritten();
        QCOMPARE(iq.attribute(QStringLiteral("type")), QStringLiteral("set"));
        QCOMPARE(iq.attribute(QStringLiteral("to")), peer.full());
        QCOMPARE(iq.attribute(QStringLiteral("id")), task->id());
        const QDomElement q = query(iq);
        QCOMPARE(q.namespaceURI(), s5bNS);
        QCOMPARE(q.attribute(QStringLiteral("sid")), QStringLiteral("s1"));
        QCOMPARE(q.attribute(QStringLiteral("mode")), datagram ? QStringLiteral("udp") : QStringLiteral("tcp"));
        QCOMPARE(q.hasAttribute(QStringLiteral("dstaddr")), roomOccupant);
        if (roomOccupant)
            QCOMPARE(q.attribute(QStringLiteral("dstaddr")), QStringLiteral("k1"));

        // Flattens the children in document order, so one comparison covers their number, order
        // and content. A proxy host becomes "streamhost jid host:port proxy@namespace", and an
        // element that is no host becomes "name@namespace".
        QStringList children;
        for (QDomElement e = q.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            QString text = e.tagName();
            if (e.tagName() == QLatin1String("streamhost")) {
                text += QLatin1Char(' ') + e.attribute(QStringLiteral("jid")) + QLatin1Char(' ')
                    + e.attribute(QStringLiteral("host")) + QLatin1Char(':') + e.attribute(QStringLiteral("port"));
                const QDomElement marker = e.firstChildElement();
                if (!marker.isNull())
                    text += QLatin1Char(' ') + marker.tagName() + QLatin1Char('@') + marker.namespaceURI();
            } else {
                text += QLatin1Char('@') + e.namespaceURI();
            }
            children << text;
        }
        // The proxy marker is expected in each row, also where fast is false, since it follows
        // from the host's own flag. Just the fast element after the hosts depends on the request.
        QStringList expected { QStringLiteral("streamhost juliet@example.com/balcony 192.0.2.7:8010"),
            QStringLiteral("streamhost proxy.example.com 198.51.100.2:7777 proxy@") + s5bFastModeNS };
        if (fast)
            expected << QStringLiteral("fast@") + s5bFastModeNS;
        QCOMPARE(children, expected);
    }

    void proxyQueryAndActivationAreWrittenForTheProxy()
    {
        SessionFixture f;
        f.stream.written.clear();
        auto *info = new JT_S5B(f.client.rootTask());
        info->queryProxyInfo(Jid(proxy));
        info->go(true);
        QDomElement iq = f.stream.takeWritten();
        QCOMPARE(iq.attribute(QStringLiteral("type")), QStringLiteral("get"));
        QCOMPARE(iq.attribute(QStringLiteral("to")), proxy);
        // Must stay ahead of the child check, which a missing query would pass as well.
        QCOMPARE(query(iq).namespaceURI(), s5bNS);
        QVERIFY(!query(iq).hasChildNodes());

        auto *activate = new JT_S5B(f.client.rootTask());
        // Sent to the proxy but naming romeo: the proxy needs the sid and the target's jid,
        // besides the sender, to find the sockets to join.
        activate->activateOnProxy(Jid(proxy), QStringLiteral("s7"), Jid(romeo));
        activate->go(true);
        iq = f.stream.takeWritten();
        QCOMPARE(iq.attribute(QStringLiteral("type")), QStringLiteral("set"));
        QCOMPARE(query(iq).attribute(QStringLiteral("sid")), QStringLiteral("s7"));
        const QDomElement target = query(iq).firstChildElement(QStringLiteral("activate"));
        QCOMPARE(target.text(), romeo);
        // An element made without a namespace reports none in the DOM, though once written under
        // the query it is read in the query's namespace. Both forms are therefore right.
        QVERIFY(target.namespaceURI().isEmpty() || target.namespaceURI() == s5bNS);
    }

    // kind picks the request: 0 asks a peer for a stream, 1 asks a proxy for its address, 2 asks a
    // proxy to activate. The answers carry neither id nor from, because the id is known only once
    // the task has written its request. result is the used jid for kind 0 and the hostsText of the
    // proxy for kind 1.
    void requestTaskReadsTheAnswer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("statusCode");
        QTest::addColumn<QString>("result");
        const QString ns = QStringLiteral("xmlns='http://jabber.org/protocol/bytestreams'");
        QTest::newRow("streamhost used")
            << 0
            << QStringLiteral("<iq type='result'><query %1><streamhost-used jid='%2'/></query></iq>").arg(ns, proxy)
            << true << 0 << proxy;
        // An answer that names no host is still a success, so success() alone does not tell that a
        // host was chosen.
        QTest::newRow("no streamhost used")
            << 0 << QStringLiteral("<iq type='result'><query %1/></iq>").arg(ns) << true << 0 << QString();
        // The error has a condition but no numeric code; statusCode has to be derived from the
        // condition, here 404 from remote-server-not-found.
        QTest::newRow("peer reached none")
            << 0
            << QStringLiteral("<iq type='error'><error type='cancel'><remote-server-not-found "
                              "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
            << false << 404 << QString();
        QTest::newRow("peer refused") << 0
                                      << QStringLiteral("<iq type='error'><error type='cancel'><not-acceptable "
                                                        "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
                                      << false << 406 << QString();
        // Of two hosts the first is taken. The star in the result shows that it is marked as a
        // proxy although the answer has no proxy element.
        QTest::newRow("proxy address")
            << 1
            << QStringLiteral("<iq type='result'><query %1><streamhost jid='%2' host='198.51.100.2' port='7777'/>"
                              "<streamhost jid='other.example.com' host='203.0.113.1' port='1'/></query></iq>")
                   .arg(ns, proxy)
            << true << 0 << QStringLiteral("proxy.example.com 198.51.100.2:7777*");
        // A host without an address is not taken, yet the query counts as successful. The leading
        // blank comes from the empty jid, and the test uses it to tell this row from one with a
        // usable proxy.
        QTest::newRow("proxy without host")
            << 1
            << QStringLiteral("<iq type='result'><query %1><streamhost jid='%2' port='7777'/></query></iq>")
                   .arg(ns, proxy)
            << true << 0 << QStringLiteral(" :-1");
        QTest::newRow("proxy refused") << 1
                                       << QStringLiteral("<iq type='error'><error type='auth'><forbidden "
                                                         "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
                                       << false << 403 << QString();
        QTest::newRow("activated") << 2 << QStringLiteral("<iq type='result'/>") << true << 0 << QString();
        QTest::newRow("activation refused")
            << 2
            << QStringLiteral("<iq type='error'><error type='cancel'><item-not-found "
                              "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
            << false << 404 << QString();
    }

    void requestTaskReadsTheAnswer()
    {
        QFETCH(int, kind);
        QFETCH(QString, answer);
        QFETCH(bool, success);
        QFETCH(int, statusCode);
        QFETCH(QString, result);
        SessionFixture f;
        f.stream.written.clear();
        auto *task = new JT_S5B(f.client.rootTask());
        const Jid to = kind == 0 ? Jid(romeo) : Jid(proxy);
        if (kind == 0)
            task->requestStream(to, QStringLiteral("s1"), QString(), {}, false, false);
        else if (kind == 1)
            task->requestProxyInfo(to);
        else
            task->requestActivation(to, QStringLiteral("s1"), Jid(romeo));
        QSignalSpy finished(task, &Task::finished);
        task->go(false);
        const QString id = f.stream.takeWritten().attribute(QStringLiteral("id"));

        // The same id from anyone else is not the answer.
        QString reply = answer;
        reply.replace(QStringLiteral("<iq "),
            QStringLiteral("<iq id='%1' from='%2' ").arg(id, QStringLiteral("mallory@example.net/x")));
        f.stream.receive(reply);
        QCOMPARE(finished.count(), 0);

        // Starts again from the bare answer: a second replace on reply would give the tag two id
        // and two from attributes, which is not well-formed XML.
        reply = answer;
        reply.replace(QStringLiteral("<iq "), QStringLiteral("<iq id='%1' from='%2' ").arg(id, to.full()));
        f.stream.receive(reply);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(task->success(), success);
        QCOMPARE(task->statusCode(), statusCode);
        // Stream requests are compared on failure too, where the used jid must be empty. A failed
        // proxy query is left out, because hostsText of one host is never empty and could not
        // match its empty result.
        if (kind == 0)
            QCOMPARE(task->usedStreamHost().full(), result);
        else if (kind == 1 && success)
            QCOMPARE(hostsText({ task->proxyInfo() }), result);
        // True just for the "proxy address" row: kind 1, successful, and no leading blank. A
        // refused query, an unusable host and the other kinds must leave proxyHost() without a
        // valid jid.
        QCOMPARE(task->proxyHost().jid().isValid(), kind == 1 && success && !result.startsWith(' '));
        delete task;
    }

    // The 20 ms limit is set before go() and runs out with no answer. The late answer has the
    // right id and sender, so only the fact that the task has already finished can keep it out.
    void lateProxyAnswerIsNotTaken()
    {
        SessionFixture f;
        f.stream.written.clear();
        auto *task = new JT_S5B(f.client.rootTask());
        task->queryProxyInfo(Jid(proxy));
        task->setProxyQueryTimeoutMs(20);
        QSignalSpy finished(task, &Task::finished);
        task->go(false);
        const QString id = f.stream.takeWritten().attribute(QStringLiteral("id"));
        QVERIFY(finished.wait(5000));
        QVERIFY(!task->success());
        QCOMPARE(task->statusCode(), 500);
        QCOMPARE(task->statusString(), QStringLiteral("Timed out"));

        f.stream.receive(QStringLiteral("<iq type='result' id='%1' from='%2'><query "
                                        "xmlns='http://jabber.org/protocol/bytestreams'><streamhost jid='%2' "
                                        "host='198.51.100.2' port='7777'/></query></iq>")
                             .arg(id, proxy));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!task->proxyHost().jid().isValid());
        delete task;
    }

    void disconnectionFailsAPendingRequest_data()
    {
        QTest::addColumn<bool>("proxyQuery");
        QTest::newRow("proxy query") << true;
        QTest::newRow("activation") << false;
    }

    void disconnectionFailsAPendingRequest()
    {
        QFETCH(bool, proxyQuery);
        SessionFixture f;
        auto *task = new JT_S5B(f.client.rootTask());
        if (proxyQuery)
            task->queryProxyInfo(Jid(proxy));
        else
            task->activateOnProxy(Jid(proxy), QStringLiteral("s1"), Jid(romeo));
        // Long enough that only the disconnection can end it within the wait.
        task->setProxyQueryTimeoutMs(60000);
        QSignalSpy finished(task, &Task::finished);
        task->go(false);
        // finished has to come from the event loop after close() returns. wait() counts just the
        // signals that arrive while it runs, so one emitted inside close() would let the next
        // check time out and fail.
        f.client.close();
        QVERIFY(finished.wait(5000));
        QVERIFY(!task->success());
        QCOMPARE(task->statusString(), QStringLiteral("Disconnected"));
        delete task;
    }

    // hosts is in the form hostsText gives. The rows without a mode expect udp to be false, so a
    // missing mode means a stream.
    void readsIncomingRequests_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<QString>("dstaddr");
        QTest::addColumn<bool>("fast");
        QTest::addColumn<bool>("udp");
        const QString fastNs = s5bFastModeNS;
        const QString sh1 = streamHostXml(romeo, "192.0.2.1", "1001");
        QTest::newRow("one host, tcp") << requestXml("sid='s1' mode='tcp'", sh1)
                                       << "romeo@example.net/orchard 192.0.2.1:1001" << QString() << false << false;
        QTest::newRow("udp, dstaddr") << requestXml("sid='s1' mode='udp' dstaddr='abc'", sh1)
                                      << "romeo@example.net/orchard 192.0.2.1:1001"
                                      << "abc" << false << true;
        // The mode is compared with its case, so UDP is not udp and the request is read as a
        // stream.
        QTest::newRow("upper-case UDP is a stream")
            << requestXml("sid='s1' mode='UDP'", sh1) << "romeo@example.net/orchard 192.0.2.1:1001" << QString()
            << false << false;
        QString seven;
        QStringList firstFive;
        // Seven hosts are sent and the first five expected, in the order sent. arg() replaces both
        // places of %1, so i = 3 expects h3.example.net with an address that ends in 3.
        for (int i = 1; i <= 7; ++i) {
            seven += streamHostXml(QStringLiteral("h%1.example.net").arg(i), QStringLiteral("192.0.2.%1").arg(i), "7");
            if (i <= 5)
                firstFive << QStringLiteral("h%1.example.net 192.0.2.%1:7").arg(i);
        }
        QTest::newRow("seven hosts keep five")
            << requestXml("sid='s1'", seven) << firstFive.join('|') << QString() << false << false;
        // A jid that does not parse, an empty host and a missing one, all placed before the seven
        // good hosts. They are skipped without being counted, so h1 to h5 remain; if they used up
        // the limit of five, just h1 and h2 would be left.
        const QString unusable = streamHostXml("@bad@", "192.0.2.9", "9") + streamHostXml("x.example.net", "", "9")
            + QStringLiteral("<streamhost jid='y.example.net' port='9'/>");
        QTest::newRow("unusable hosts do not count")
            << requestXml("sid='s1'", unusable + seven) << firstFive.join('|') << QString() << false << false;
        QTest::newRow("proxy and fast")
            << requestXml("sid='s1'",
                   streamHostXml(proxy, "198.51.100.2", "7777", QStringLiteral("<proxy xmlns='%1'/>").arg(fastNs)) + sh1
                       + QStringLiteral("<fast xmlns='%1'/>").arg(fastNs))
            << "proxy.example.com 198.51.100.2:7777*|romeo@example.net/orchard 192.0.2.1:1001" << QString() << true
            << false;
        // The names match but the namespaces do not, so neither flag may be set: no star on the
        // host, and fast stays false.
        QTest::newRow("markers of another namespace") << requestXml("sid='s1'",
            streamHostXml(proxy, "198.51.100.2", "7777", "<proxy xmlns='urn:example:other'/>")
                + "<fast xmlns='urn:example:other'/>") << "proxy.example.com 198.51.100.2:7777"
                                                      << QString() << false << false;
        // An unreadable port becomes 0 and the host stays in the list, unlike one with a bad jid
        // or no host.
        QTest::newRow("port that is no number")
            << requestXml("sid='s1'", streamHostXml(romeo, "192.0.2.1", "x1"))
            << "romeo@example.net/orchard 192.0.2.1:0" << QString() << false << false;
        // Still reported, with an empty list, so whoever handles incoming() must be ready for a
        // request that offers nothing.
        QTest::newRow("no hosts") << requestXml("sid='s1'", QString()) << QString() << QString() << false << false;
    }

    void readsIncomingRequests()
    {
        QFETCH(QString, xml);
        QFETCH(QString, hosts);
        QFETCH(QString, dstaddr);
        QFETCH(bool, fast);
        QFETCH(bool, udp);
        PushFixture f;
        QSignalSpy incoming(f.push, &JT_PushS5B::incoming);
        f.stream.receive(xml);
        QCOMPARE(incoming.count(), 1);
        const auto request = incoming.first().first().value<S5BRequest>();
        QCOMPARE(request.from.full(), romeo);
        QCOMPARE(request.id, QStringLiteral("r1"));
        QCOMPARE(request.sid, QStringLiteral("s1"));
        QCOMPARE(request.dstaddr, dstaddr);
        QCOMPARE(hostsText(request.hosts), hosts);
        QCOMPARE(request.fast, fast);
        QCOMPARE(request.udp, udp);
        // Taken: the session sends no feature-not-implemented of its own.
        QVERIFY(f.stream.written.isEmpty());
    }

    void otherStanzasPassThePushTask()
    {
        PushFixture f;
        QSignalSpy incoming(f.push, &JT_PushS5B::incoming);
        // A query result is an answer to someone's request, not a request.
        f.stream.receive(QStringLiteral("<iq type='result' id='z' from='%1'><query "
                                        "xmlns='http://jabber.org/protocol/bytestreams'/></iq>")
                             .arg(romeo));
        f.stream.receive(
            QStringLiteral("<iq type='set' id='q2' from='%1'><query xmlns='jabber:iq:last'/></iq>").arg(romeo));
        QCOMPARE(incoming.count(), 0);
        // The error belongs to q2, the set that no task took. It shows that the push task passes
        // foreign queries on instead of swallowing them.
        const QDomElement refusal = f.stream.takeWritten();
        QCOMPARE(refusal.attribute(QStringLiteral("id")), QStringLiteral("q2"));
        QCOMPARE(refusal.attribute(QStringLiteral("type")), QStringLiteral("error"));
    }

    // The namespaces differ: udpsuccess belongs to the bytestreams one and activate to that of
    // fast mode, so an activate in the former is left alone. An empty column means that the signal
    // must not fire; activate joins sid and jid with a blank, as in "s3 proxy.example.com".
    void readsActivateAndUdpSuccessMessages_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("udpSuccess");
        QTest::addColumn<QString>("activate");
        const QString bs = s5bNS;
        const QString fastNs = s5bFastModeNS;
        QTest::newRow("udpsuccess") << QStringLiteral("<udpsuccess xmlns='%1' dstaddr='k9'/>").arg(bs) << "k9"
                                    << QString();
        QTest::newRow("activate") << QStringLiteral("<activate xmlns='%1' sid='s3' jid='%2'/>").arg(fastNs, proxy)
                                  << QString() << QStringLiteral("s3 ") + proxy;
        // activate is found below the top level of the message too, here one level down.
        QTest::newRow("nested activate") << QStringLiteral("<x xmlns='urn:example:wrap'><activate xmlns='%1' sid='s3' "
                                                           "jid='%2'/></x>")
                                                .arg(fastNs, proxy)
                                         << QString() << QStringLiteral("s3 ") + proxy;
        QTest::newRow("activate of another namespace")
            << QStringLiteral("<activate xmlns='%1' sid='s3' jid='%2'/>").arg(bs, proxy) << QString() << QString();
        QTest::newRow("plain chat") << QStringLiteral("<body>hello</body>") << QString() << QString();
    }

    void readsActivateAndUdpSuccessMessages()
    {
        QFETCH(QString, payload);
        QFETCH(QString, udpSuccess);
        QFETCH(QString, activate);
        PushFixture f;
        // All three spies watch the same message, and each payload must end at exactly one of
        // them.
        QSignalSpy udp(f.push, &JT_PushS5B::incomingUDPSuccess);
        QSignalSpy act(f.push, &JT_PushS5B::incomingActivate);
        QSignalSpy chat(&f.client, &Client::messageReceived);
        f.stream.receive(
            QStringLiteral("<message from='%1' to='juliet@example.com/balcony'>%2</message>").arg(romeo, payload));
        QCOMPARE(udp.count(), udpSuccess.isEmpty() ? 0 : 1);
        QCOMPARE(act.count(), activate.isEmpty() ? 0 : 1);
        if (!udpSuccess.isEmpty()) {
            QCOMPARE(udp.first().at(0).value<Jid>().full(), romeo);
            QCOMPARE(udp.first().at(1).toString(), udpSuccess);
        }
        if (!activate.isEmpty()) {
            QCOMPARE(act.first().at(0).value<Jid>().full(), romeo);
            QCOMPARE(act.first().at(1).toString() + QLatin1Char(' ') + act.first().at(2).value<Jid>().full(), activate);
        }
        // Whatever the push task does not take is an ordinary message.
        QCOMPARE(chat.count(), udpSuccess.isEmpty() && activate.isEmpty() ? 1 : 0);
    }

    // No request has arrived in this session: the push task keeps no record that an answer depends
    // on, so the caller must pass the right peer and id itself.
    void pushTaskWritesAnswersAndMessages()
    {
        PushFixture f;
        f.push->answerUsedHost(Jid(romeo), QStringLiteral("r1"), Jid(proxy));
        QDomElement e = f.stream.takeWritten();
        QCOMPARE(e.tagName(), QStringLiteral("iq"));
        QCOMPARE(e.attribute(QStringLiteral("type")), QStringLiteral("result"));
        QCOMPARE(e.attribute(QStringLiteral("to")), romeo);
        QCOMPARE(e.attribute(QStringLiteral("id")), QStringLiteral("r1"));
        QCOMPARE(query(e).namespaceURI(), s5bNS);
        QCOMPARE(query(e).firstChildElement(QStringLiteral("streamhost-used")).attribute(QStringLiteral("jid")), proxy);

        f.push->announceUdpSuccess(Jid(romeo), QStringLiteral("k2"));
        e = f.stream.takeWritten();
        QCOMPARE(e.tagName(), QStringLiteral("message"));
        QCOMPARE(e.attribute(QStringLiteral("to")), romeo);
        QDomElement child = e.firstChildElement();
        QCOMPARE(child.tagName(), QStringLiteral("udpsuccess"));
        QCOMPARE(child.namespaceURI(), s5bNS);
        QCOMPARE(child.attribute(QStringLiteral("dstaddr")), QStringLiteral("k2"));

        f.push->sendActivate(Jid(romeo), QStringLiteral("s4"), Jid("juliet@example.com/balcony"));
        e = f.stream.takeWritten();
        child = e.firstChildElement();
        QCOMPARE(child.tagName(), QStringLiteral("activate"));
        // Not the namespace of udpsuccess above. The reading side requires this one, so a change
        // here would turn the message into plain chat for the peer.
        QCOMPARE(child.namespaceURI(), s5bFastModeNS);
        QCOMPARE(child.attribute(QStringLiteral("sid")), QStringLiteral("s4"));
        QCOMPARE(child.attribute(QStringLiteral("jid")), QStringLiteral("juliet@example.com/balcony"));
    }

    // condition travels as an int, which respondIqError accepts. name and code are what it must
    // become in the stanza: NotAcceptable gives not-acceptable with code 406.
    void refusalsCarryOneCancelCondition_data()
    {
        QTest::addColumn<int>("condition");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::newRow("unreachable") << int(Stanza::Error::RemoteServerNotFound) << "Could not connect to given hosts"
                                     << "remote-server-not-found"
                                     << "404";
        QTest::newRow("sid in use") << int(Stanza::Error::NotAcceptable) << "SID in use"
                                    << "not-acceptable"
                                    << "406";
        QTest::newRow("without text") << int(Stanza::Error::BadRequest) << QString() << "bad-request"
                                      << "400";
    }

    void refusalsCarryOneCancelCondition()
    {
        QFETCH(int, condition);
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, code);
        PushFixture f;
        respondIqError(f.push, Jid(romeo), QStringLiteral("r5"), condition, text);
        const QDomElement iq = f.stream.takeWritten();
        QCOMPARE(iq.attribute(QStringLiteral("type")), QStringLiteral("error"));
        QCOMPARE(iq.attribute(QStringLiteral("to")), romeo);
        QCOMPARE(iq.attribute(QStringLiteral("id")), QStringLiteral("r5"));
        // One child means that the request's query is not sent back beside the error.
        QCOMPARE(iq.childNodes().count(), 1);
        const QDomElement error = iq.firstChildElement(QStringLiteral("error"));
        QCOMPARE(error.attribute(QStringLiteral("type")), QStringLiteral("cancel"));
        QCOMPARE(error.attribute(QStringLiteral("code")), code);
        const QString stanzas = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");
        // The condition has to be the first child of error, ahead of the optional text.
        QCOMPARE(error.firstChildElement().tagName(), name);
        QCOMPARE(error.firstChildElement().namespaceURI(), stanzas);
        const QDomElement textElement = error.firstChildElement(QStringLiteral("text"));
        // Without a text the element must be absent, not empty. text() of a null element is an
        // empty string, so the last comparison holds in that row as well.
        QCOMPARE(textElement.isNull(), text.isEmpty());
        QCOMPARE(textElement.text(), text);
    }
};

KIVORA_TEST(S5BTest)

} // namespace S5BUnit

#include "tst_s5b.moc"
