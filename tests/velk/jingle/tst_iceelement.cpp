/*
 * Checks offline how the ICE transport element and its candidates are read from XML and written
 * back, how an account's proxy becomes the proxy for the TURN relay, and which features the ICE
 * manager reports with and without DTLS. The parsing tests build their input from text fragments:
 * transportXml() wraps them, parseXml() makes a DOM element, and the result of parse() is judged
 * by its return value, its message and the fields it filled. Functions ending in _data supply the
 * rows on which Qt Test runs the test of the same name.
 */
#include "jingleice.h"

#include <testregistry.h>

#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using namespace XMPP;
using namespace XMPP::Jingle;

namespace {

// The hash is 32 bytes, the length of a SHA-256 digest, written as hex pairs with colons between
// them.
const QString fingerprintXml
    = QStringLiteral("<fingerprint xmlns='urn:xmpp:jingle:apps:dtls:0' hash='sha-256' setup='actpass'>"
                     "AB:01:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC"
                     "</fingerprint>");
// The priority follows the ICE formula for a host candidate of component 1: 126 * 2^24 + 65535 *
// 2^8 + 255 = 2130706431. Several rows below break this candidate by replacing text such as
// component='1' or type='host', so that spelling must stay, or the replacement finds nothing and
// the row tests a valid candidate.
const QString hostCandidateXml = QStringLiteral("<candidate component='1' foundation='1' generation='0' id='c1' "
                                                "ip='192.0.2.7' network='0' port='40000' priority='2130706431' "
                                                "protocol='udp' type='host'/>");

// The true turns on namespace processing, without which the elements would have no namespace URI
// to match. The caller supplies the document and keeps it alive while the element is in use.
QDomElement parseXml(QDomDocument *doc, const QString &text)
{
    doc->setContent(text, true);
    return doc->documentElement();
}

QString transportXml(const QString &attributes, const QString &children)
{
    // Passing both texts to one arg() call fills the two places in a single pass, so a percent
    // sign inside the attributes is not taken for a place marker.
    return QStringLiteral("<transport xmlns='urn:xmpp:jingle:transports:ice:0' %1>%2</transport>")
        .arg(attributes, children);
}

} // namespace

// The ICE transport element and its candidates, read and written as the peer sees them.
class IceElementTest : public QObject {
    Q_OBJECT

private slots:
    // An empty error means that parse() must succeed. The candidate count is compared only for
    // such rows; where an error is expected, the number has no effect.
    void readsTransportElements_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("candidates");

        // Four characters for ufrag and 22 for pwd are the shortest lengths ICE allows.
        const QString creds = QStringLiteral("ufrag='Kv1a' pwd='0123456789abcdefghijkl'");
        QTest::newRow("full offer") << transportXml(creds,
            fingerprintXml
                + QStringLiteral("<sctpmap xmlns='urn:xmpp:jingle:transports:dtls-sctp:1' number='5000' "
                                 "protocol='webrtc-datachannel' streams='1024'/>")
                + hostCandidateXml + QStringLiteral("<gathering-complete/>"))
                                    << QString() << 1;
        QTest::newRow("only gathering-complete")
            << transportXml(QString(), QStringLiteral("<gathering-complete/>")) << QString() << 0;
        // A missing pwd is accepted as long as there is no candidate. The next row has the same
        // attributes plus one candidate and fails.
        QTest::newRow("no pwd without candidates")
            << transportXml(QStringLiteral("ufrag='Kv1a'"), QString()) << QString() << 0;
        QTest::newRow("candidates need pwd") << transportXml(QStringLiteral("ufrag='Kv1a'"), hostCandidateXml)
                                             << QStringLiteral("user fragment or password can't be empty") << 1;
        QTest::newRow("component 0") << transportXml(
            creds, QString(hostCandidateXml).replace(QStringLiteral("component='1'"), QStringLiteral("component='0'")))
                                     << QStringLiteral("invalid candidate") << 0;
        // Replacing with an empty string removes the attribute altogether.
        QTest::newRow("no type") << transportXml(
            creds, QString(hostCandidateXml).replace(QStringLiteral("type='host'"), QString()))
                                 << QStringLiteral("invalid candidate") << 0;
        // XML names are case-sensitive, so Candidate counts as an unknown child: it is passed over
        // without an error and adds no candidate.
        QTest::newRow("other case is not a candidate") << transportXml(
            creds, QString(hostCandidateXml).replace(QStringLiteral("<candidate"), QStringLiteral("<Candidate")))
                                                       << QString() << 0;
        // Both children are bad here: the fingerprint has an upper-case setup and only three
        // bytes, and the candidate has component 0. The expected message pins down that the
        // fingerprint is the one reported.
        QTest::newRow("fingerprint wins over candidate") << transportXml(creds,
            QStringLiteral("<fingerprint xmlns='urn:xmpp:jingle:apps:dtls:0' hash='sha-256' setup='ACTPASS'>AB01FF"
                           "</fingerprint>")
                + QString(hostCandidateXml).replace(QStringLiteral("component='1'"), QStringLiteral("component='0'")))
                                                         << QStringLiteral("invalid fingerprint") << 0;
        QTest::newRow("sctpmap 0") << transportXml(creds,
            QStringLiteral("<sctpmap xmlns='urn:xmpp:jingle:transports:dtls-sctp:1' number='0' "
                           "protocol='webrtc-datachannel'/>"))
                                   << QStringLiteral("invalid sctpmap") << 0;
        // 256 is the first number that no longer fits in one byte.
        QTest::newRow("remote component 256")
            << transportXml(creds, QStringLiteral("<remote-candidate component='256' ip='192.0.2.7' port='4000'/>"))
            << QStringLiteral("invalid remote candidate") << 0;
        // 70000 lies above 65535, the highest port number.
        QTest::newRow("remote port 70000")
            << transportXml(creds, QStringLiteral("<remote-candidate component='1' ip='192.0.2.7' port='70000'/>"))
            << QStringLiteral("invalid remote candidate") << 0;
        QTest::newRow("remote ip not an address")
            << transportXml(creds, QStringLiteral("<remote-candidate component='1' ip='kivora' port='4000'/>"))
            << QStringLiteral("invalid remote candidate") << 0;
        QTest::newRow("unknown children ignored")
            << transportXml(creds, QStringLiteral("<kivora/>") + hostCandidateXml) << QString() << 1;
    }

    void readsTransportElements()
    {
        QFETCH(QString, xml);
        QFETCH(QString, error);
        QFETCH(int, candidates);
        QDomDocument doc;
        ICE::Element element;
        QString message;
        const bool ok = element.parse(parseXml(&doc, xml), &message);
        // The message is compared before the result, so a failing row shows the text it got. The
        // two must agree: success leaves the message empty, and a failure fills it.
        QCOMPARE(message, error);
        QCOMPARE(ok, error.isEmpty());
        // A refused element has no further promises to check, so the round trip below runs on
        // accepted rows only.
        if (!ok)
            return;
        QCOMPARE(int(element.candidates.size()), candidates);

        // Written back and read again, nothing is lost.
        QDomDocument out;
        ICE::Element again;
        QVERIFY(again.parse(element.toXml(&out), &message));
        QCOMPARE(again.ufrag, element.ufrag);
        QCOMPARE(again.pwd, element.pwd);
        QCOMPARE(again.fingerprint.isValid(), element.fingerprint.isValid());
        QCOMPARE(again.fingerprint.hash, element.fingerprint.hash);
        // The map is optional, and only its presence is compared, not the values inside it. Rows
        // without one pass with false on both sides.
        QCOMPARE(bool(again.sctpMap), bool(element.sctpMap));
        QCOMPARE(again.candidates.size(), element.candidates.size());
        QCOMPARE(again.gatheringComplete, element.gatheringComplete);
    }

    void fullOfferKeepsItsParts()
    {
        QDomDocument doc;
        ICE::Element element;
        QVERIFY(element.parse(parseXml(&doc,
            transportXml(QStringLiteral("ufrag='Kv1a' pwd='0123456789abcdefghijkl'"),
                fingerprintXml + hostCandidateXml + QStringLiteral("<gathering-complete/>")))));
        QCOMPARE(element.ufrag, QStringLiteral("Kv1a"));
        QCOMPARE(element.fingerprint.setup, ICE::Fingerprint::ActPass);
        // The hash holds raw bytes, not the text: "AB:01:FF" in the XML becomes the three bytes ab
        // 01 ff.
        QCOMPARE(element.fingerprint.hash.data().left(3), QByteArray::fromHex("ab01ff"));
        QVERIFY(element.gatheringComplete);
        const Ice176::Candidate c = element.candidates.first();
        QCOMPARE(c.component, 1);
        QCOMPARE(c.ip, QHostAddress(QStringLiteral("192.0.2.7")));
        QCOMPARE(c.port, 40000);
        QCOMPARE(c.priority, 2130706431);
        QCOMPARE(c.type, QStringLiteral("host"));
        // Without "rel-port" the port reads as 0, and is then written so.
        QCOMPARE(c.rel_port, 0);
        QDomDocument out;
        QCOMPARE(ICE::candidateToElement(&out, c).attribute(QStringLiteral("rel-port")), QStringLiteral("0"));
    }

    void hostCandidateIsWrittenWithItsAttributes()
    {
        Ice176::Candidate c;
        c.component = 1;
        c.foundation = QStringLiteral("7");
        c.generation = 0;
        c.id = QStringLiteral("kv1");
        c.ip = QHostAddress(QStringLiteral("192.0.2.7"));
        c.port = 40000;
        c.priority = 2130706431;
        c.protocol = QStringLiteral("udp");
        c.type = QStringLiteral("host");
        QDomDocument doc;
        const QDomElement e = ICE::candidateToElement(&doc, c);
        QCOMPARE(e.tagName(), QStringLiteral("candidate"));
        // The attribute map promises no order, so the attributes are turned into name=value
        // strings and sorted before the comparison.
        const QDomNamedNodeMap attributes = e.attributes();
        QStringList written;
        for (int i = 0; i < attributes.count(); ++i)
            written.append(attributes.item(i).nodeName() + QLatin1Char('=') + attributes.item(i).nodeValue());
        written.sort();
        // The list is complete, so an extra attribute would fail as well. network appears as 0
        // although it was not set above, and rel-port is absent because c never got one; a
        // candidate read from XML without it has 0 there instead and does write it.
        QCOMPARE(written,
            QStringList({ "component=1", "foundation=7", "generation=0", "id=kv1", "ip=192.0.2.7", "network=0",
                "port=40000", "priority=2130706431", "protocol=udp", "type=host" }));

        // An empty id is left out; an element of another name gives no candidate.
        c.id.clear();
        QVERIFY(!ICE::candidateToElement(&doc, c).hasAttribute(QStringLiteral("id")));
        // A component of -1 marks the result as no candidate, since real components start at 1.
        QCOMPARE(ICE::elementToCandidate(doc.createElement(QStringLiteral("Candidate"))).component, -1);
    }

    void accountProxyBecomesTheTurnProxy_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("expected");
        QTest::newRow("none") << int(AdvancedConnector::Proxy::ProxyNone) << int(TurnClient::Proxy::None);
        QTest::newRow("HTTP CONNECT") << int(AdvancedConnector::Proxy::ProxyHttpConnect)
                                      << int(TurnClient::Proxy::HttpConnect);
        // HTTP polling has no counterpart among the TURN proxies, so it ends up as None, just like
        // having no proxy.
        QTest::newRow("HTTP polling") << int(AdvancedConnector::Proxy::ProxyHttpPoll) << int(TurnClient::Proxy::None);
        QTest::newRow("SOCKS5") << int(AdvancedConnector::Proxy::ProxySocks5) << int(TurnClient::Proxy::Socks);
    }

    void accountProxyBecomesTheTurnProxy()
    {
        QFETCH(int, type);
        QFETCH(int, expected);
        // For the row without a proxy none of the setters below runs, and the object keeps its
        // default type.
        AdvancedConnector::Proxy proxy;
        if (type == AdvancedConnector::Proxy::ProxyHttpConnect)
            proxy.setHttpConnect(QStringLiteral("proxy.example.org"), 3128);
        else if (type == AdvancedConnector::Proxy::ProxyHttpPoll)
            proxy.setHttpPoll(QStringLiteral("proxy.example.org"), 80, QUrl(QStringLiteral("http://example.org/")));
        else if (type == AdvancedConnector::Proxy::ProxySocks5)
            proxy.setSocks(QStringLiteral("proxy.example.org"), 1080);
        // The login is set in all rows, even without a proxy, but it is compared only where a TURN
        // proxy is expected to result.
        proxy.setUserPass(QStringLiteral("kivora"), QStringLiteral("secret"));
        ICE::Manager manager;
        manager.setStunRelayTcpService(
            QStringLiteral("turn.example.org"), 3478, proxy, QStringLiteral("alice"), QStringLiteral("pass"));
        const ICE::Manager::Servers &servers = manager.servers();
        QCOMPARE(servers.stunRelayTcpHost, QStringLiteral("turn.example.org"));
        QCOMPARE(servers.stunRelayTcpUser, QStringLiteral("alice"));
        QCOMPARE(servers.stunProxy.type(), expected);
        if (expected != TurnClient::Proxy::None) {
            QCOMPARE(servers.stunProxy.host(), QStringLiteral("proxy.example.org"));
            QCOMPARE(servers.stunProxy.user(), QStringLiteral("kivora"));
            QCOMPARE(servers.stunProxy.pass(), QStringLiteral("secret"));
        }
    }

    void managerAdvertisesWhatItCanCarry()
    {
        ICE::Manager manager;
        QCOMPARE(manager.discoFeatures(),
            QStringList({ "urn:xmpp:jingle:transports:ice:0", "urn:xmpp:jingle:apps:dtls:0",
                "urn:xmpp:jingle:transports:dtls-sctp:1" }));
        QCOMPARE(manager.namespaces(), QStringList({ "urn:xmpp:jingle:transports:ice:0" }));
        const TransportFeatures fileTransfer(0x0828);

        // The override sets the DTLS answer by hand, so both cases can be tested on the same
        // machine.
        manager.setDtlsSupportedOverride(true);
        QCOMPARE(manager.features().toInt(), 0x1C39);
        QVERIFY(manager.canMakeConnection(fileTransfer));
        manager.setDtlsSupportedOverride(false);
        // This value lacks 0x0808 compared with the one above. fileTransfer asks for 0x0800,
        // 0x0020 and 0x0008: 0x1C39 contains all three bits, while 0x1431 has only 0x0020, which
        // agrees with the refusal below.
        QCOMPARE(manager.features().toInt(), 0x1431);
        QVERIFY(!manager.canMakeConnection(fileTransfer));
        // Without DTLS the disco features stay the same.
        QCOMPARE(manager.discoFeatures().size(), 3);
    }
};

KIVORA_TEST(IceElementTest)

#include "tst_iceelement.moc"
