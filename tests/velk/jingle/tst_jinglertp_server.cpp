/*
 * Runs Jingle RTP calls over a real XMPP server and checks the XML exchanged, the state of the
 * sessions and the packets delivered. One end is an RtpAccount, a logged-in client with its
 * JingleRtpManager; the other is a second RtpAccount, a scripted slixmpp peer, or that peer for
 * the signalling with a libnice agent for the packets. initTestCase() starts the server that the
 * tests share, and each test logs in its own accounts. Tests against the script send raw requests
 * through ask() and look at the reply, while call tests wait for activation and then push packets
 * through the channels. Two tests also read the call code's log lines, which CallLog collects.
 */
#include "../client/clientaccount.h"
#include "jinglemanager.h"
#include "jinglertp.h"
#include "nicepeer.h"
#include "prosodyfixture.h"
#include "scriptedpeer.h"
#include "testregistry.h"
#include "turnserver.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <cstdio>
#include <memory>

using namespace XMPP;
using namespace KivoraTest;

namespace {

// ask: sends one iq set with the XML given and returns the whole answer. Every Jingle
// request that reaches the peer is answered with a result and reported as "jingle".
const char peerScript[] = R"(
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

@peer.command("ask")
async def ask(args):
    iq = xmpp.Iq()
    iq["to"] = args["to"]
    iq["type"] = "set"
    iq["id"] = args["id"]
    iq.xml.append(ET.fromstring(args["xml"]))
    try:
        reply = await iq.send(timeout=10)
        return {"xml": str(reply)}
    except slixmpp.exceptions.IqError as e:
        return {"xml": str(e.iq)}

def on_jingle(iq):
    iq.reply().send()
    peer.emit("jingle", {"xml": str(iq)})

xmpp.register_handler(Callback("jingle", MatchXPath("{jabber:client}iq/{urn:xmpp:jingle:1}jingle"), on_jingle))
)";

// Compared with the namespaces of parsed elements. The request templates below carry the same URIs
// as literals, so a change has to be made in both places.
const QString rtpNS = QStringLiteral("urn:xmpp:jingle:apps:rtp:1");
const QString iceZeroNS = QStringLiteral("urn:xmpp:jingle:transports:ice:0");
const QString iceUdpNS = QStringLiteral("urn:xmpp:jingle:transports:ice-udp:1");

// The default of -1 channels goes with payload types whose XML has no channels attribute.
// audioPayloads() is built that way and compared with what a session read from such XML.
JingleRtpPayload payload(int id, const QString &name, int clockrate, int channels = -1)
{
    JingleRtpPayload p;
    p.id = id;
    p.name = name;
    p.clockrate = clockrate;
    p.channels = channels;
    return p;
}

// Serves both as the local list given to a session and as the list expected from the remote side.
// It has to stay in step with the payload-type element in audioContent and niceContent(), which
// also say id 0, PCMU and 8000.
QList<JingleRtpPayload> audioPayloads()
{
    return { payload(0, QStringLiteral("PCMU"), 8000) };
}

// 96 lies in the dynamic range of RTP payload types, so the number alone says nothing about the
// codec; the name and clock rate have to travel with it.
QList<JingleRtpPayload> videoPayloads()
{
    return { payload(96, QStringLiteral("VP8"), 90000) };
}

// A logged-in velk client with the Jingle framework and the RTP session manager, its
// agents on 127.0.0.1.
struct RtpAccount {
    // The lists are connected before the login, so they hold the stream from its first stanzas on.
    // A failed login doesn't throw; it leaves ok false, which a test has to check before it uses
    // the account.
    RtpAccount(const ProsodyServer &server, const QString &user, const QString &resource = QStringLiteral("kivora"))
        : account(server, server.account(user))
    {
        jingle = new Jingle::Manager(&account.client);
        rtp = std::make_unique<JingleRtpManager>(&account.client);
        // Both ends of a call run on this machine, so loopback addresses have to be usable as host
        // candidates.
        rtp->setLoopbackHostCandidates(true);
        // scope is the context object of both connections, so they end when it is destroyed.
        QObject::connect(
            &account.client, &Client::xmlIncoming, &scope, [this](const QString &text) { incoming.append(text); });
        QObject::connect(
            &account.client, &Client::xmlOutgoing, &scope, [this](const QString &text) { outgoing.append(text); });
        ok = account.loginWithResource(resource);
    }

    // Works on the raw text of the stanzas: one counts if it starts with an iq tag and holds
    // type="error" in double quotes. These are errors that came back to this client for its own
    // requests, so 0 after a call means the other side refused none of them.
    int incomingIqErrors() const
    {
        int n = 0;
        for (const QString &x : incoming)
            if (x.startsWith(QLatin1String("<iq")) && x.contains(QLatin1String("type=\"error\"")))
                ++n;
        return n;
    }

    // Members are destroyed from the last to the first, so rtp goes before account and the client
    // that it was built on. Keep account at the top.
    ClientAccount account;
    Jingle::Manager *jingle = nullptr;
    std::unique_ptr<JingleRtpManager> rtp;
    QStringList incoming;
    QStringList outgoing;
    bool ok = false;
    // Goes first, so that the client's last words reach no list already gone.
    QObject scope;
};

// Namespace processing is on, so namespaceURI() works on the result. The element refers to nodes
// owned by doc: the caller has to keep doc alive, and parsing into the same doc again invalidates
// elements from before. Empty text gives a null element, whose attributes all read as empty, so a
// missing answer shows up as a failed comparison and not as a crash.
QDomElement parse(const QString &xml, QDomDocument &doc)
{
    doc.setContent(xml, true);
    return doc.documentElement();
}

// Both values are filled in by one arg() call, which makes a single pass, so a percent sign
// followed by a digit inside contents is left as it is.
QString initiate(const QString &sid, const QString &contents)
{
    return QStringLiteral("<jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' sid='%1'>%2</jingle>")
        .arg(sid, contents);
}

// A complete, well-formed content for tests that look at signalling alone; nothing here opens a
// socket on the candidate's address. It is also reused as the body of session-accept and
// transport-info requests.
const QString audioContent = QStringLiteral(
    "<content creator='initiator' name='A' senders='both'>"
    "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'>"
    "<payload-type id='0' name='PCMU' clockrate='8000'/></description>"
    "<transport xmlns='urn:xmpp:jingle:transports:ice-udp:1' ufrag='uf01' pwd='abcdefghijklmnopqrstuv'>"
    "<candidate component='1' foundation='1' generation='0' id='c1' ip='127.0.0.1' network='0' port='9'"
    " priority='2130706431' protocol='udp' type='host'/></transport></content>");

// Packets written on one side arrive on the other, in their medium and component.
bool carries(JingleRtpChannel *from, JingleRtpChannel *to, int type, int component, const QByteArray &value)
{
    // Filled by the readyRead handler and searched by the loop below. The handler drains the
    // channel each time, since one signal may stand for several packets.
    QList<RtpPacket> got;
    auto conn = QObject::connect(to, &JingleRtpChannel::readyRead, to, [&]() {
        while (to->packetsAvailable())
            got.append(to->read());
    });
    // Datagrams can be lost even on loopback; a few sends keep the test from hanging on one.
    const bool arrived = waitUntil(
        [&]() {
            // Looking comes before sending, so nothing more is sent once a copy has arrived.
            // Medium, component and value must all match; a packet that turns up on the wrong
            // component doesn't count. Callers use a different value for each direction and
            // component, so a late copy from an earlier call can't satisfy a later one.
            for (const RtpPacket &p : std::as_const(got))
                if (p.type == type && p.portOffset == component && p.value == value)
                    return true;
            RtpPacket out;
            out.type = type;
            out.portOffset = component;
            out.value = value;
            from->write(out);
            return false;
        },
        10000);
    // The handler refers to the local list got, while the channel lives on after this function, so
    // the connection has to end here.
    QObject::disconnect(conn);
    return arrived;
}

// libnice writes candidates in their SDP form: foundation, component, transport,
// priority, address, port, "typ", type.
QString candidateXml(const QString &sdp, int n)
{
    const QStringList f = sdp.split(QLatin1Char(' '));
    if (f.size() < 8)
        return QString();
    return QStringLiteral("<candidate component='%1' foundation='%2' generation='0' id='n%3' ip='%4' network='0'"
                          " port='%5' priority='%6' protocol='udp' type='%7'/>")
        .arg(f.at(1), f.at(0), QString::number(n), f.at(4), f.at(5), f.at(3), f.at(7));
}

QStringList candidatesSdp(const QDomElement &transport)
{
    QStringList out;
    for (QDomElement c = transport.firstChildElement(QStringLiteral("candidate")); !c.isNull();
         c = c.nextSiblingElement(QStringLiteral("candidate")))
        out.append(QStringLiteral("%1 %2 UDP %3 %4 %5 typ %6")
                       .arg(c.attribute(QStringLiteral("foundation")), c.attribute(QStringLiteral("component")),
                           c.attribute(QStringLiteral("priority")), c.attribute(QStringLiteral("ip")),
                           c.attribute(QStringLiteral("port")), c.attribute(QStringLiteral("type"))));
    return out;
}

// An audio content whose transport is the libnice agent's.
QString niceContent(const NicePeer &nice)
{
    // The SDP form has no candidate id, so ids are made up here as n1, n2 and so on. The
    // candidates are read at the moment of the call, so the agent has to be started before this is
    // used.
    QString candidates;
    int n = 0;
    for (const QString &sdp : nice.candidates())
        candidates += candidateXml(sdp, ++n);
    return QStringLiteral("<content creator='initiator' name='A' senders='both'>"
                          "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'>"
                          "<payload-type id='0' name='PCMU' clockrate='8000'/></description>"
                          "<transport xmlns='urn:xmpp:jingle:transports:ice-udp:1' ufrag='%1' pwd='%2'>%3"
                          "</transport></content>")
        .arg(nice.ufrag(), nice.password(), candidates);
}

} // namespace

// The call code's debug lines while it lives.
struct CallLog {
    // The message handler and the filter rules belong to the whole process, and the list is shared
    // as well, so just one CallLog may live at a time. The list is emptied before the handler goes
    // in, which keeps lines of an earlier test out of this one.
    CallLog()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("velk.jinglertp.debug=true"));
        lines().clear();
        previous = qInstallMessageHandler(&CallLog::handle);
    }
    // Later tests must neither log through this handler nor run with the category switched on
    // here.
    ~CallLog()
    {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    }
    // A Qt message handler is a plain function without an object, so the list can't be an ordinary
    // member. The local static gives handle() and the tests the same list.
    static QStringList &lines()
    {
        static QStringList all;
        return all;
    }
    // Lines of the call code's category are stored whatever their severity and aren't printed.
    // From other categories debug lines are dropped and the rest goes to stderr. The category may
    // be null, hence the test before the comparison.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (context.category && qstrcmp(context.category, "velk.jinglertp") == 0)
            lines().append(text);
        else if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    QtMessageHandler previous = nullptr;
};

// QtTest runs the private slots in the order declared; a slot whose name ends in _data fills a
// table, and the slot it is named after runs once for each row. init stands before server so that
// QCA is set up before the fixture is built and goes away after it.
class JingleRtpServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer init;
    ProsodyFixture server;

    // Returns null if the script can't be started or logged in, so callers check the pointer
    // first. The resource lets two peers share one account: sessionsAnswerOnlyTheirPeer() has bob
    // online as "peer" and as "other".
    std::unique_ptr<ScriptedPeer> startPeer(const QString &user, const QString &resource = QStringLiteral("peer"))
    {
        auto peer = std::make_unique<ScriptedPeer>(*server);
        const ProsodyServer::Account a = server->account(user);
        if (!peer->start(a.jid() + QLatin1Char('/') + resource, a.password, QString::fromLatin1(peerScript)))
            return nullptr;
        return peer;
    }

    // The counter is static, so request ids q1, q2 and so on don't repeat within the process. The
    // 15 seconds here are longer than the script's own 10, so the script gives up first. If the
    // call brings no value, the defaults lead to empty text and so to a null element. An error
    // reply comes back like a result, so the caller has to look at its type.
    static QDomElement ask(ScriptedPeer &peer, const Jid &to, const QString &xml, QDomDocument &doc)
    {
        static int n = 0;
        const QJsonObject answer
            = peer.call(QStringLiteral("ask"),
                      { { QStringLiteral("to"), to.full() }, { QStringLiteral("id"), QStringLiteral("q%1").arg(++n) },
                          { QStringLiteral("xml"), xml } },
                      15000)
                  .value_or(QJsonValue())
                  .toObject();
        return parse(answer.value(QStringLiteral("xml")).toString(), doc);
    }

private slots:
    // start() returns the error text, so an empty string means success. If this fails, QtTest
    // doesn't run the other tests of the class.
    void initTestCase() { QCOMPARE(server.start(), QString()); }

    // Requests that reach the call code: offers with an RTP description, and later
    // requests of a session it took ("t1", offered first when the row says so).
    void malformedRequestsGetLegacyErrors_data()
    {
        QTest::addColumn<bool>("offerFirst");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("code"); // empty: a result
        QTest::addColumn<QString>("text");

        const QString terminate
            = QStringLiteral("<jingle xmlns='urn:xmpp:jingle:1' action='session-terminate' sid='t1'>%1</jingle>");
        const QString audio = QStringLiteral("<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'>"
                                             "<payload-type id='0' name='PCMU' clockrate='8000'/></description>");
        const QString content = QStringLiteral("<content creator='initiator' name='A'>%1</content>");
        // A refused terminate must not end the session: after the error the test still expects t1
        // as the session's sid.
        QTest::newRow("terminate without a reason") << true << terminate.arg(QString()) << "400"
                                                    << "";
        QTest::newRow("terminate with an unknown condition")
            << true << terminate.arg(QStringLiteral("<reason><foo/></reason>")) << "400"
            << "";
        // The text expected is foo and not gathering-complete, though both are children of the
        // transport. So gathering-complete counts as known in this namespace, while the next row
        // sends it in ice-udp:1 and expects a refusal.
        QTest::newRow("ice:0 transport with a foreign child")
            << false
            << initiate(QStringLiteral("s1"),
                   content.arg(audio
                       + QStringLiteral("<transport xmlns='urn:xmpp:jingle:transports:ice:0' ufrag='u' pwd='p'>"
                                        "<gathering-complete/><foo/></transport>")))
            << "501"
            << "foo";
        QTest::newRow("ice-udp:1 transport saying gathering-complete")
            << false
            << initiate(QStringLiteral("s2"),
                   content.arg(audio
                       + QStringLiteral("<transport xmlns='urn:xmpp:jingle:transports:ice-udp:1' ufrag='u' pwd='p'>"
                                        "<gathering-complete/></transport>")))
            << "400"
            << "";
        QTest::newRow("candidate without a type")
            << false
            << initiate(QStringLiteral("s3"),
                   content.arg(audio
                       + QStringLiteral("<transport xmlns='urn:xmpp:jingle:transports:ice:0' ufrag='u' pwd='p'>"
                                        "<candidate component='1' ip='127.0.0.1' port='9'/></transport>")))
            << "400"
            << "";
        QTest::newRow("encrypted media")
            << false
            << initiate(QStringLiteral("s4"),
                   content.arg(QStringLiteral("<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'>"
                                              "<payload-type id='0' name='PCMU' clockrate='8000'/>"
                                              "<encryption required='1'><crypto crypto-suite='AES_CM_128_HMAC_SHA1_80'"
                                              " key-params='inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz' tag='1'/>"
                                              "</encryption></description>")))
            << "400"
            << "";
        // The attribute is there but isn't a number, and the offer has to be refused instead of
        // being taken with a made-up rate.
        QTest::newRow("payload type without a clock rate")
            << false
            << initiate(QStringLiteral("s5"),
                   content.arg(QStringLiteral("<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'>"
                                              "<payload-type id='0' name='PCMU' clockrate='abc'/></description>")))
            << "400"
            << "";
        QTest::newRow("offer without payload types")
            << false
            << initiate(QStringLiteral("s6"),
                   content.arg(QStringLiteral("<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'/>")))
            << "400"
            << "";
        // The peer made the offer, so the accept is alice's to send. The body is the same content
        // that is taken in an offer; what is wrong is the direction.
        QTest::newRow("accept sent to the answering side")
            << true
            << QStringLiteral("<jingle xmlns='urn:xmpp:jingle:1' action='session-accept' sid='t1'>%1</jingle>")
                   .arg(audioContent)
            << "400"
            << "";
        // content-add is an action that Jingle defines, sent here for an existing session. The
        // call code is expected to answer it with 400 like any action it doesn't handle.
        QTest::newRow("unknown action") << true
                                        << QStringLiteral(
                                               "<jingle xmlns='urn:xmpp:jingle:1' action='content-add' sid='t1'/>")
                                        << "400"
                                        << "";
        // The counterpart to the refused offers: it goes through the same initiate() helper and is
        // taken, which shows that the envelope itself isn't what gets the others refused.
        QTest::newRow("audio offer") << false << initiate(QStringLiteral("s7"), audioContent) << ""
                                     << "";
        // The counterpart for requests on an existing session: t1 takes this transport-info, so
        // the sid and the sender are right in the refused t1 rows as well.
        QTest::newRow("candidates for the session") << true
                                                    << QStringLiteral("<jingle xmlns='urn:xmpp:jingle:1' "
                                                                      "action='transport-info' sid='t1'>%1</jingle>")
                                                           .arg(audioContent)
                                                    << ""
                                                    << "";
    }

    void malformedRequestsGetLegacyErrors()
    {
        QFETCH(bool, offerFirst);
        QFETCH(QString, request);
        QFETCH(QString, code);
        QFETCH(QString, text);
        // Account and peer are made anew for each row, so no session is carried over from one row
        // to the next and t1 can be offered each time.
        RtpAccount alice(*server, QStringLiteral("alice"));
        QVERIFY(alice.ok);
        std::unique_ptr<ScriptedPeer> peer = startPeer(QStringLiteral("bob"));
        QVERIFY(peer);
        QDomDocument doc;
        std::unique_ptr<JingleRtp> offered;
        if (offerFirst) {
            QCOMPARE(ask(*peer, alice.account.fullJid(), initiate(QStringLiteral("t1"), audioContent), doc)
                         .attribute(QStringLiteral("type")),
                QStringLiteral("result"));
            offered.reset(alice.rtp->takeIncoming());
            QVERIFY(offered);
        }
        // Created after the first offer has been taken, so its count covers the request under test
        // alone.
        QSignalSpy ready(alice.rtp.get(), &JingleRtpManager::incomingReady);

        const QDomElement iq = ask(*peer, alice.account.fullJid(), request, doc);
        QCOMPARE(iq.tagName(), QStringLiteral("iq"));
        QCOMPARE(
            iq.attribute(QStringLiteral("type")), code.isEmpty() ? QStringLiteral("result") : QStringLiteral("error"));
        const QDomElement error = iq.firstChildElement(QStringLiteral("error"));
        // A request accepted for a session that already exists: it must still be there under its
        // sid.
        if (code.isEmpty() && offered) {
            QVERIFY(error.isNull());
            QCOMPARE(offered->sid(), QStringLiteral("t1"));
            return;
        }
        // An offer that was accepted: it is announced once and can then be taken from the manager.
        if (code.isEmpty()) {
            QVERIFY(error.isNull());
            QCOMPARE(ready.count(), 1);
            std::unique_ptr<JingleRtp> session(alice.rtp->takeIncoming());
            QVERIFY(session);
            QCOMPARE(session->remoteAudioPayloadInfo(), audioPayloads());
            QVERIFY(session->remoteVideoPayloadInfo().isEmpty());
            // The value is a bit mask, 1 for audio and 2 for video. It is 3 here although the
            // offer has just audio, because this session hasn't been narrowed by acceptIncoming();
            // compare callCarriesPacketsBothWays(), where an audio call ends up with 1.
            QCOMPARE(session->types(), 3);
            return;
        }
        QCOMPARE(error.attribute(QStringLiteral("code")), code);
        QCOMPARE(error.text(), text);
        // A legacy error: no type, no condition element.
        QVERIFY(!error.hasAttribute(QStringLiteral("type")));
        QVERIFY(error.firstChildElement().isNull());
        // A refused request must leave nothing behind, neither a signal nor a session waiting to
        // be taken.
        QCOMPARE(ready.count(), 0);
        QVERIFY(!alice.rtp->takeIncoming());
        if (offered)
            QCOMPARE(offered->sid(), QStringLiteral("t1"));
    }

    // What the writer puts on the wire, read by a peer that is not velk.
    void writtenTransportsMatchTheirNamespace_data()
    {
        QTest::addColumn<bool>("iceZero");
        QTest::newRow("ice:0") << true;
        QTest::newRow("ice-udp:1") << false;
    }

    void writtenTransportsMatchTheirNamespace()
    {
        QFETCH(bool, iceZero);
        RtpAccount alice(*server, QStringLiteral("alice"));
        QVERIFY(alice.ok);
        std::unique_ptr<ScriptedPeer> peer = startPeer(QStringLiteral("bob"));
        QVERIFY(peer);

        // The envelope is filled in by hand and sent without any session, so the output depends on
        // these fields alone. The initiator and the senders are left unset, and the checks below
        // expect both attributes to be missing.
        JingleRtpEnvelope envelope;
        envelope.action = QStringLiteral("transport-info");
        envelope.sid = QStringLiteral("w1");
        JingleRtpContent c;
        c.creator = QStringLiteral("initiator");
        c.name = QStringLiteral("A");
        c.description.media = QStringLiteral("audio");
        // The two entries cover what the writer leaves out. The first has 1 channel, which is not
        // written, while the 2 of the second is. The second has no name, so that attribute must be
        // missing, and its clock rate of -1 must appear literally as "-1".
        c.description.payloadTypes = { payload(0, QStringLiteral("PCMU"), 8000, 1), payload(97, QString(), -1, 2) };
        c.transport.ufrag = QStringLiteral("uf01");
        c.transport.pwd = QStringLiteral("abcdefghijklmnopqrstuv");
        c.transport.iceZero = iceZero;
        // Set for both rows on purpose: ice:0 has an element for it, and in ice-udp:1 the writer
        // has to drop it.
        c.transport.gatheringComplete = true;
        Ice176::Candidate cand;
        cand.component = 1;
        cand.foundation = QStringLiteral("1");
        cand.generation = 0;
        cand.ip = QHostAddress(QStringLiteral("127.0.0.1"));
        cand.port = 5000;
        cand.priority = 2130706431;
        cand.protocol = QStringLiteral("udp");
        cand.type = QStringLiteral("host");
        c.transport.candidates = { cand };
        envelope.contents = { c };
        auto *task = new JT_JingleRtp(alice.account.client.rootTask());
        task->request(Jid(peer->jid()), envelope);
        // The spy is in place before go(), so the end of the task can't be missed. The task
        // pointer isn't used after that call.
        QSignalSpy done(task, &Task::finished);
        task->go(true);
        const auto event = peer->waitForEvent(QStringLiteral("jingle"), 15000);
        QVERIFY(event);
        // wait() sees just signals that arrive while it runs. The task may have finished during
        // waitForEvent() above, in which case wait() returns false and the count decides. The same
        // pattern is used with the other spies.
        QVERIFY(done.wait(10000) || done.count() == 1);

        QDomDocument doc;
        const QDomElement jingle
            = parse(event->value(QStringLiteral("xml")).toString(), doc).firstChildElement(QStringLiteral("jingle"));
        QCOMPARE(jingle.attribute(QStringLiteral("action")), QStringLiteral("transport-info"));
        QVERIFY(!jingle.hasAttribute(QStringLiteral("initiator")));
        const QDomElement content = jingle.firstChildElement(QStringLiteral("content"));
        QVERIFY(!content.hasAttribute(QStringLiteral("senders")));
        const QDomElement description = content.firstChildElement(QStringLiteral("description"));
        QCOMPARE(description.namespaceURI(), rtpNS);
        const QDomElement pcmu = description.firstChildElement(QStringLiteral("payload-type"));
        QVERIFY(!pcmu.hasAttribute(QStringLiteral("channels")));
        const QDomElement second = pcmu.nextSiblingElement();
        QCOMPARE(second.attribute(QStringLiteral("clockrate")), QStringLiteral("-1"));
        QCOMPARE(second.attribute(QStringLiteral("channels")), QStringLiteral("2"));
        QVERIFY(!second.hasAttribute(QStringLiteral("name")));
        const QDomElement transport = content.firstChildElement(QStringLiteral("transport"));
        QCOMPARE(transport.namespaceURI(), iceZero ? iceZeroNS : iceUdpNS);
        // A missing attribute reads as an empty string, so the ice-udp:1 row checks that ice2
        // isn't written.
        QCOMPARE(transport.attribute(QStringLiteral("ice2")), iceZero ? QStringLiteral("true") : QString());
        // The last child tells two things: in ice:0 gathering-complete comes after the candidates,
        // and in ice-udp:1 it isn't there at all.
        QCOMPARE(transport.lastChildElement().tagName(),
            iceZero ? QStringLiteral("gathering-complete") : QStringLiteral("candidate"));
        const QDomElement candidate = transport.firstChildElement(QStringLiteral("candidate"));
        QCOMPARE(candidate.attribute(QStringLiteral("ip")), QStringLiteral("127.0.0.1"));
        QCOMPARE(candidate.attribute(QStringLiteral("port")), QStringLiteral("5000"));
        QCOMPARE(candidate.attribute(QStringLiteral("type")), QStringLiteral("host"));
        QCOMPARE(candidate.attribute(QStringLiteral("network")), QStringLiteral("0"));
    }

    // Two velk clients through prosody: offer, answer, ICE on 127.0.0.1 and packets both ways.
    void callCarriesPacketsBothWays_data()
    {
        // transportSupport is 1 for ice:0 and 2 for ice-udp:1, the number handed to
        // connectToPeer(). A basePort of -1 leaves bob's manager without reserved ports, and 0 has
        // the test look for a free port and set it.
        QTest::addColumn<int>("transportSupport");
        QTest::addColumn<bool>("withVideo");
        QTest::addColumn<int>("basePort");
        QTest::newRow("ice:0, audio") << 1 << false << -1;
        QTest::newRow("ice-udp:1, audio and video") << 2 << true << -1;
        QTest::newRow("ice:0, audio and video, reserved ports") << 1 << true << 0;
    }

    void callCarriesPacketsBothWays()
    {
        QFETCH(int, transportSupport);
        QFETCH(bool, withVideo);
        QFETCH(int, basePort);
        CallLog log;
        RtpAccount alice(*server, QStringLiteral("alice"));
        RtpAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        if (basePort == 0) {
            // A free range of four ports for the reserver.
            QUdpSocket probe;
            // Port 0 lets the system choose a port. The socket is closed again before the number
            // is handed on, since bob's channel has to bind it, and the base port is set before
            // any call reaches bob.
            QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
            basePort = probe.localPort();
            probe.close();
            bob.rtp->setBasePort(basePort);
        }

        // Declared after the accounts, as call is below, so both sessions are destroyed before the
        // managers they came from.
        std::unique_ptr<JingleRtp> incoming;
        bool bActive = false;
        connect(bob.rtp.get(), &JingleRtpManager::incomingReady, this, [&]() {
            incoming.reset(bob.rtp->takeIncoming());
            connect(incoming.get(), &JingleRtp::activated, this, [&bActive]() { bActive = true; });
            // An offer with video payload types is accepted with 3, audio and video; one without
            // is accepted with 1. So bob follows what alice offered and doesn't need to know the
            // row.
            const int types = incoming->remoteVideoPayloadInfo().isEmpty() ? 1 : 3;
            incoming->acceptIncoming(types);
            incoming->setLocalAudioPayloadInfo(audioPayloads());
            if (types & 2)
                incoming->setLocalVideoPayloadInfo(videoPayloads());
            // Has to come after the payload lists: a session told that its media is ready while it
            // has no payload types fails, as callWithoutPayloadTypesFails() shows.
            incoming->setLocalMediaReady();
        });
        std::unique_ptr<JingleRtp> call(alice.rtp->createOutgoing());
        // The lists go in before connectToPeer(), which fails the call if there is nothing to
        // offer.
        call->setLocalAudioPayloadInfo(audioPayloads());
        if (withVideo)
            call->setLocalVideoPayloadInfo(videoPayloads());
        QSignalSpy aActive(call.get(), &JingleRtp::activated);
        QSignalSpy aUpdated(call.get(), &JingleRtp::remoteMediaUpdated);
        QSignalSpy aError(call.get(), &JingleRtp::error);
        call->connectToPeer(bob.account.fullJid(), transportSupport);
        QVERIFY(aActive.wait(20000) || aActive.count() == 1);
        // Filled by the handler above while the event loop ran inside wait().
        QVERIFY(incoming);
        QTRY_VERIFY_WITH_TIMEOUT(bActive, 20000);
        // Alice learns bob's payload types once, from his answer.
        QCOMPARE(aUpdated.count(), 1);
        QCOMPARE(call->remoteAudioPayloadInfo(), audioPayloads());
        QCOMPARE(call->types(), withVideo ? 3 : 1);
        QCOMPARE(incoming->remoteAudioPayloadInfo(), audioPayloads());
        QCOMPARE(aError.count(), 0);

        JingleRtpChannel *a = call->rtpChannel();
        JingleRtpChannel *b = incoming->rtpChannel();
        // Audio RTP that stays away is noticed.
        b->setRtpActivityInterval(50);
        // No test packet has been sent at this point, so the warning is due. The check has to stay
        // in front of the first carries() call.
        QTRY_VERIFY_WITH_TIMEOUT(
            log.lines().contains(QStringLiteral("warning: 5 seconds passed without receiving audio RTP")), 10000);
        // The third argument is the medium, 1 for audio and 2 for video, and the fourth the
        // component, 0 for RTP and 1 for RTCP. Audio is tried in both directions on both
        // components, video with RTP one way and RTCP the other.
        QVERIFY(carries(a, b, 1, 0, QByteArray("rtp from alice")));
        QVERIFY(carries(a, b, 1, 1, QByteArray("rtcp from alice")));
        QVERIFY(carries(b, a, 1, 0, QByteArray("rtp from bob")));
        QVERIFY(carries(b, a, 1, 1, QByteArray("rtcp from bob")));
        if (withVideo) {
            QVERIFY(carries(a, b, 2, 0, QByteArray("video from alice")));
            QVERIFY(carries(b, a, 2, 1, QByteArray("video rtcp from bob")));
        }
        // Every request, the last transport-info of each side too, was taken by the other.
        QCOMPARE(alice.incomingIqErrors(), 0);
        QCOMPARE(bob.incomingIqErrors(), 0);
        // contains() on a string list compares whole entries, so the two leading spaces of the
        // address line are part of what is expected.
        QVERIFY(log.lines().contains(QStringLiteral("activating!")));
        QVERIFY(log.lines().contains(QStringLiteral("  127.0.0.1")));

        // Hang-up: the peer hears "gone" and its session ends.
        QSignalSpy bRejected(incoming.get(), &JingleRtp::rejected);
        call->reject();
        QVERIFY(bRejected.wait(10000) || bRejected.count() == 1);
        // An ended session has no sid, which is how the tests tell it from a live one.
        QVERIFY(incoming->sid().isEmpty());
        // The signal on bob's side is just counted, so the reason is looked up in the XML that
        // alice sent.
        bool sawGone = false;
        for (const QString &x : std::as_const(alice.outgoing))
            if (x.contains(QLatin1String("session-terminate")) && x.contains(QLatin1String("<gone/>")))
                sawGone = true;
        QVERIFY(sawGone);

        // A channel with reserved ports has its agents stopped before they go.
        const bool reserved = basePort != -1;
        // Destroying the session sets off the stopping of its agents, which goes on in the event
        // loop, so the log line is waited for. basePort holds the real port by now in the reserved
        // row and is still -1 in the others.
        incoming.reset();
        if (reserved)
            QTRY_VERIFY_WITH_TIMEOUT(log.lines().contains(QStringLiteral("IceStopper done")), 10000);
    }

    // A peer that owes nothing to velk: slixmpp signals, libnice carries the packets.
    void independentPeerCallsAndIsCalled_data()
    {
        QTest::addColumn<bool>("peerCalls");
        QTest::newRow("the peer calls") << true;
        QTest::newRow("the peer is called") << false;
    }

    void independentPeerCallsAndIsCalled()
    {
        QFETCH(bool, peerCalls);
        QString why;
        // The library may not be there on every machine; the test is then skipped with the reason
        // and doesn't fail.
        if (!NicePeer::isAvailable(&why))
            QSKIP(qPrintable(why));
        RtpAccount alice(*server, QStringLiteral("alice"));
        QVERIFY(alice.ok);
        std::unique_ptr<ScriptedPeer> peer = startPeer(QStringLiteral("bob"));
        QVERIFY(peer);
        NicePeer nice;
        // In ICE the side that makes the offer takes the controlling role, so libnice controls
        // when the peer calls and is controlled when velk does.
        QVERIFY2(nice.start(peerCalls ? NicePeer::Controlling : NicePeer::Controlled, NicePeer::Regular, 2,
                     QStringLiteral("127.0.0.1"), &why),
            qPrintable(why));

        std::unique_ptr<JingleRtp> call;
        bool active = false;
        // Dies before everything its connections use: the peers' last events find nothing.
        QObject scope;
        // What velk says about its transport goes to libnice; once both components have
        // a candidate the checks may start.
        QString sid = QStringLiteral("n1");
        QSet<QString> components;
        bool checksStarted = false;
        bool acceptSeen = false;
        QString initiateAction;
        // Called for each Jingle request that velk sends, as candidates may be spread over several
        // of them. Requests without a transport, such as a terminate, are passed over, and
        // credentials are handed on where they are present. Candidates that come after the checks
        // have started are still added, but the end is announced to libnice once.
        const auto takeTransport = [&](const QDomElement &jingle) {
            const QDomElement transport
                = jingle.firstChildElement(QStringLiteral("content")).firstChildElement(QStringLiteral("transport"));
            if (transport.isNull())
                return;
            if (transport.hasAttribute(QStringLiteral("ufrag")))
                nice.setRemoteCredentials(
                    transport.attribute(QStringLiteral("ufrag")), transport.attribute(QStringLiteral("pwd")));
            for (const QString &sdp : candidatesSdp(transport)) {
                nice.addRemoteCandidate(sdp);
                components.insert(sdp.section(QLatin1Char(' '), 1, 1));
            }
            if (!checksStarted && components.size() == 2) {
                checksStarted = true;
                nice.remoteCandidatesDone();
            }
        };
        // Connected before any offer goes out, so the first request from velk is seen too.
        connect(peer.get(), &ScriptedProcess::eventReceived, &scope, [&](const QString &name, const QJsonObject &data) {
            if (name != QLatin1String("jingle"))
                return;
            QDomDocument doc;
            const QDomElement jingle
                = parse(data.value(QStringLiteral("xml")).toString(), doc).firstChildElement(QStringLiteral("jingle"));
            const QString action = jingle.attribute(QStringLiteral("action"));
            // When velk calls, it chooses the sid, and the answer below has to repeat it. The
            // preset n1 applies when the peer calls.
            if (action == QLatin1String("session-initiate")) {
                initiateAction = action;
                sid = jingle.attribute(QStringLiteral("sid"));
            }
            if (action == QLatin1String("session-accept"))
                acceptSeen = true;
            takeTransport(jingle);
        });

        // The session comes into being at a different point in each branch, so the connection
        // can't be made up front. It has to follow the assignment of call and come before the
        // session is set going.
        const auto watch = [&]() {
            connect(call.get(), &JingleRtp::activated, &scope, [&active]() { active = true; });
        };
        if (peerCalls) {
            // Connected before the offer is sent, because the session is announced while ask() is
            // still waiting for the reply.
            connect(alice.rtp.get(), &JingleRtpManager::incomingReady, &scope, [&]() {
                call.reset(alice.rtp->takeIncoming());
                watch();
                call->acceptIncoming(1);
                call->setLocalAudioPayloadInfo(audioPayloads());
                call->setLocalMediaReady();
            });
            QDomDocument doc;
            const QString offer = QStringLiteral(
                "<jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' initiator='%1' sid='n1'>%2</jingle>")
                                      .arg(peer->jid(), niceContent(nice));
            QCOMPARE(ask(*peer, alice.account.fullJid(), offer, doc).attribute(QStringLiteral("type")),
                QStringLiteral("result"));
            QTRY_VERIFY_WITH_TIMEOUT(acceptSeen, 20000);
        } else {
            call.reset(alice.rtp->createOutgoing());
            watch();
            call->setLocalAudioPayloadInfo(audioPayloads());
            // 2 asks for ice-udp:1, the transport namespace that niceContent() writes into the
            // answer.
            call->connectToPeer(Jid(peer->jid()), 2);
            // The answer needs velk's sid, so it can't be put together before the offer has
            // arrived.
            QTRY_VERIFY_WITH_TIMEOUT(!initiateAction.isEmpty(), 20000);
            QDomDocument doc;
            const QString answer = QStringLiteral(
                "<jingle xmlns='urn:xmpp:jingle:1' action='session-accept' responder='%1' sid='%2'>%3</jingle>")
                                       .arg(peer->jid(), sid, niceContent(nice));
            QCOMPARE(ask(*peer, alice.account.fullJid(), answer, doc).attribute(QStringLiteral("type")),
                QStringLiteral("result"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(active, 20000);
        QCOMPARE(call->remoteAudioPayloadInfo(), audioPayloads());

        // RTP and RTCP both ways between velk's channel and libnice.
        JingleRtpChannel *channel = call->rtpChannel();
        // Both lists are declared before dataScope, so the connections are gone before the lists
        // are destroyed.
        QList<RtpPacket> got;
        QList<QPair<int, QByteArray>> niceGot;
        QObject dataScope;
        connect(channel, &JingleRtpChannel::readyRead, &dataScope, [&]() {
            while (channel->packetsAvailable())
                got.append(channel->read());
        });
        connect(&nice, &NicePeer::received, &dataScope, [&](int component, const QByteArray &datagram) {
            niceGot.append({ component, datagram });
        });
        // velk counts components from 0 and libnice from 1: RTP is 0 here and 1 there, RTCP is 1
        // here and 2 there. That is the reason for the component + 1 on the libnice side. The
        // texts carry the number, so a datagram on the wrong component isn't taken for the right
        // one.
        for (int component : { 0, 1 }) {
            const QByteArray toVelk = "from libnice on " + QByteArray::number(component);
            const QByteArray toNice = "from velk on " + QByteArray::number(component);
            // Each round looks first and then sends another copy, so a lost datagram costs a retry
            // and not the test.
            QVERIFY(waitUntil(
                [&]() {
                    for (const RtpPacket &p : std::as_const(got))
                        if (p.type == 1 && p.portOffset == component && p.value == toVelk)
                            return true;
                    nice.send(component + 1, toVelk);
                    return false;
                },
                10000));
            QVERIFY(waitUntil(
                [&]() {
                    if (niceGot.contains(qMakePair(component + 1, toNice)))
                        return true;
                    RtpPacket out;
                    out.type = 1;
                    out.portOffset = component;
                    out.value = toNice;
                    channel->write(out);
                    return false;
                },
                10000));
        }
        QCOMPARE(alice.incomingIqErrors(), 0);
    }

    // Requests are taken only from the session's own peer, and a key is used once.
    void sessionsAnswerOnlyTheirPeer()
    {
        // Both peers log in as bob and differ just in the resource, so the test shows that a
        // session belongs to the full address and not to the account.
        RtpAccount alice(*server, QStringLiteral("alice"));
        QVERIFY(alice.ok);
        std::unique_ptr<ScriptedPeer> peer = startPeer(QStringLiteral("bob"));
        std::unique_ptr<ScriptedPeer> other = startPeer(QStringLiteral("bob"), QStringLiteral("other"));
        QVERIFY(peer && other);
        QSignalSpy ready(alice.rtp.get(), &JingleRtpManager::incomingReady);
        QDomDocument doc;
        const QString offer = initiate(QStringLiteral("k1"), audioContent);
        QCOMPARE(ask(*peer, alice.account.fullJid(), offer, doc).attribute(QStringLiteral("type")),
            QStringLiteral("result"));
        QCOMPARE(ready.count(), 1);
        std::unique_ptr<JingleRtp> session(alice.rtp->takeIncoming());
        QVERIFY(session);
        QSignalSpy rejected(session.get(), &JingleRtp::rejected);

        // The same key again is refused; the same sid from another resource is a session of its own.
        QCOMPARE(ask(*peer, alice.account.fullJid(), offer, doc)
                     .firstChildElement(QStringLiteral("error"))
                     .attribute(QStringLiteral("code")),
            QStringLiteral("400"));
        QCOMPARE(ask(*other, alice.account.fullJid(), offer, doc).attribute(QStringLiteral("type")),
            QStringLiteral("result"));
        // 2 and not 3: the repeated offer was refused without being announced, and the one from
        // the other resource was.
        QCOMPARE(ready.count(), 2);
        std::unique_ptr<JingleRtp> second(alice.rtp->takeIncoming());
        QVERIFY(second);

        // The other resource's terminate ends only its own session of that sid; what it
        // sends after that never reaches the first session.
        const QString terminate = QStringLiteral(
            "<jingle xmlns='urn:xmpp:jingle:1' action='session-terminate' sid='k1'><reason><gone/></reason></jingle>");
        QSignalSpy secondRejected(second.get(), &JingleRtp::rejected);
        QCOMPARE(ask(*other, alice.account.fullJid(), terminate, doc).attribute(QStringLiteral("type")),
            QStringLiteral("result"));
        QCOMPARE(secondRejected.count(), 1);
        QCOMPARE(rejected.count(), 0);
        // The other resource has no session of this sid any more. Its terminate is still answered
        // with a result, and the first session must not notice it.
        QCOMPARE(ask(*other, alice.account.fullJid(), terminate, doc).attribute(QStringLiteral("type")),
            QStringLiteral("result"));
        QCOMPARE(rejected.count(), 0);
        const QString candidates
            = QStringLiteral("<jingle xmlns='urn:xmpp:jingle:1' action='transport-info' sid='k1'>%1</jingle>")
                  .arg(audioContent);
        // Unlike a terminate, candidates for a session that is gone get an error.
        QCOMPARE(ask(*other, alice.account.fullJid(), candidates, doc).attribute(QStringLiteral("type")),
            QStringLiteral("error"));
        QCOMPARE(session->sid(), QStringLiteral("k1"));

        // The same text as before, now from the session's own peer, so the sender alone makes the
        // difference.
        QCOMPARE(ask(*peer, alice.account.fullJid(), terminate, doc).attribute(QStringLiteral("type")),
            QStringLiteral("result"));
        QCOMPARE(rejected.count(), 1);
        QVERIFY(session->sid().isEmpty());
    }

    // Nothing to offer fails the call instead of leaving it waiting.
    void callWithoutPayloadTypesFails_data()
    {
        QTest::addColumn<bool>("outgoing");
        QTest::newRow("calling") << true;
        QTest::newRow("answering") << false;
    }

    // In both rows no payload list is ever set on the session. The call has to report ErrorGeneric
    // and lose its sid, whichever side it is on.
    void callWithoutPayloadTypesFails()
    {
        QFETCH(bool, outgoing);
        RtpAccount alice(*server, QStringLiteral("alice"));
        QVERIFY(alice.ok);
        std::unique_ptr<JingleRtp> call;
        std::unique_ptr<ScriptedPeer> peer;
        if (outgoing) {
            call.reset(alice.rtp->createOutgoing());
        } else {
            peer = startPeer(QStringLiteral("bob"));
            QVERIFY(peer);
            QDomDocument doc;
            QCOMPARE(ask(*peer, alice.account.fullJid(), initiate(QStringLiteral("e1"), audioContent), doc)
                         .attribute(QStringLiteral("type")),
                QStringLiteral("result"));
            call.reset(alice.rtp->takeIncoming());
            QVERIFY(call);
        }
        QSignalSpy error(call.get(), &JingleRtp::error);
        if (outgoing) {
            // The address is put together by hand; no peer is started in this row.
            call->connectToPeer(Jid(QStringLiteral("bob@") + server->domain() + QStringLiteral("/r")), 1);
        } else {
            // The same steps as for a normal answer, except that setLocalAudioPayloadInfo() is
            // left out.
            call->acceptIncoming(1);
            call->setLocalMediaReady();
        }
        QVERIFY(error.wait(10000) || error.count() == 1);
        QCOMPARE(call->errorCode(), int(JingleRtp::ErrorGeneric));
        QVERIFY(call->sid().isEmpty());
        if (!outgoing) {
            // The caller is told, instead of waiting for an answer that never comes.
            const auto event = peer->waitForEvent(QStringLiteral("jingle"), 10000);
            QVERIFY(event);
            QDomDocument doc;
            const QDomElement jingle = parse(event->value(QStringLiteral("xml")).toString(), doc)
                                           .firstChildElement(QStringLiteral("jingle"));
            // The reason is gone, the same one that a hang-up sends.
            QCOMPARE(jingle.attribute(QStringLiteral("action")), QStringLiteral("session-terminate"));
            QVERIFY(
                !jingle.firstChildElement(QStringLiteral("reason")).firstChildElement(QStringLiteral("gone")).isNull());
        }
    }

    // Relay only: the offer names only coturn's addresses and the call still connects.
    void relayOnlyCallActivates()
    {
        CallLog log;
        // Declared before the accounts, so the relay is still running while the calls and clients
        // are destroyed.
        TurnServer turn;
        // Set before start(), so that the server comes up with the user whose name and password
        // are handed to alice below.
        turn.setLongTermUser(true);
        QString error;
        QVERIFY2(turn.start(&error), qPrintable(error));
        RtpAccount alice(*server, QStringLiteral("alice"));
        RtpAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        // RtpAccount has switched loopback host candidates on, and this has to keep them out of
        // the offer all the same. Bob isn't changed, so the relay stands on one side of the call.
        // Both settings are made before the session is created.
        alice.rtp->setExposeLocalAddresses(false);
        alice.rtp->setStunRelayUdpService(turn.host(), turn.port(), turn.userName(), turn.password());

        std::unique_ptr<JingleRtp> incoming;
        connect(bob.rtp.get(), &JingleRtpManager::incomingReady, this, [&]() {
            incoming.reset(bob.rtp->takeIncoming());
            incoming->acceptIncoming(1);
            incoming->setLocalAudioPayloadInfo(audioPayloads());
            incoming->setLocalMediaReady();
        });
        std::unique_ptr<JingleRtp> call(alice.rtp->createOutgoing());
        call->setLocalAudioPayloadInfo(audioPayloads());
        QSignalSpy active(call.get(), &JingleRtp::activated);
        call->connectToPeer(bob.account.fullJid(), 1);
        QVERIFY(active.wait(20000) || active.count() == 1);

        // Gathers the types of the candidates from the offer and from each later transport-info,
        // since one that slips out late would give the local address away just as well.
        QStringList types;
        for (const QString &x : std::as_const(alice.outgoing)) {
            if (!x.contains(QLatin1String("session-initiate")) && !x.contains(QLatin1String("transport-info")))
                continue;
            QDomDocument doc;
            QDomElement transport = parse(x, doc)
                                        .firstChildElement(QStringLiteral("jingle"))
                                        .firstChildElement(QStringLiteral("content"))
                                        .firstChildElement(QStringLiteral("transport"));
            for (QDomElement c = transport.firstChildElement(QStringLiteral("candidate")); !c.isNull();
                 c = c.nextSiblingElement(QStringLiteral("candidate")))
                types.append(c.attribute(QStringLiteral("type")));
        }
        // Without this the next comparison would pass with no candidates at all, as 0 equals 0.
        QVERIFY(!types.isEmpty());
        // Every type has to be relay: with relay and relay it compares 2 with 2, with relay and
        // host 1 with 2.
        QCOMPARE(types.filter(QStringLiteral("relay")).size(), types.size());
        QVERIFY(incoming);
        QVERIFY(carries(call->rtpChannel(), incoming->rtpChannel(), 1, 0, QByteArray("relayed rtp")));
        QVERIFY(carries(incoming->rtpChannel(), call->rtpChannel(), 1, 0, QByteArray("relayed back")));
        // Shows that the relay was really configured, with the port the server got.
        QVERIFY(log.lines().contains(QStringLiteral("TURN w/ UDP service: 127.0.0.1;%1").arg(turn.port())));
        // The call code logs the relay's address, but the password must not turn up in any line.
        for (const QString &line : CallLog::lines())
            QVERIFY2(!line.contains(turn.password()), qPrintable(line));
    }
};

// The class uses Q_OBJECT inside a source file, so the generated moc code has to be included at
// the end, after the class is complete.
KIVORA_TEST(JingleRtpServerTest)
#include "tst_jinglertp_server.moc"
