/*
 * Runs CoreProtocol in memory, with no socket: a small driver feeds it server bytes, steps it
 * until it asks for something, and keeps the events and the bytes it wrote for the tests to
 * compare. login() plays a PLAIN login up to the bind result, and the session tests go on from
 * there with stream management replies. Printing, character filtering, the legacy digest and
 * console redaction are checked by direct calls. The order of the fed bytes matters, since the
 * protocol's answers depend on how far the login has come.
 */
#include <clientstream.h>
#include <coreprotocol.h>
#include <testregistry.h>
#include <xmlprint.h>

#include <QtTest/QTest>

using XMPP::BasicProtocol;
using XMPP::CoreProtocol;
using XMPP::XmlProtocol;

namespace {

// Fed twice in one login, because the client opens a new stream after the SASL success. The
// default namespace declared here is what lets tests feed a bare <message> or <iq> and have it
// read as a client stanza.
const QByteArray serverHeader
    = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
      "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='localhost' version='1.0'>";

// Drives the protocol like its owner: steps until it waits, collecting events and
// what it wrote, and confirming every written byte at once.
struct Driver {
    CoreProtocol p;
    QList<int> events;
    QByteArray wire;
    QStringList console;

    // Stream management is switched between reset() and startClient(). The resumption test repeats
    // these three calls in the same order to begin a second connection on the same protocol
    // object.
    Driver(bool sm = true)
    {
        p.reset();
        p.sm.setAllowed(sm);
        p.startClient(XMPP::Jid(QStringLiteral("alice@localhost/res")), false, true, false);
    }

    // Returns the need the protocol stopped with.
    int run(const QByteArray &in = QByteArray())
    {
        // Called without input, run() just steps on from the last stop. That is how the protocol
        // is moved along after setSaslInitial(), which brings no server data with it.
        if (!in.isEmpty())
            p.addIncomingData(in);
        // Bounds the steps, so a protocol that would go round for good ends in -2 instead of
        // hanging the test. Steps that end in the continue below use up the bound too.
        for (int guard = 0; guard < 200; ++guard) {
            const bool ok = p.processStep();
            for (const auto &i : p.transferItems)
                if (i.isSent && !i.isString)
                    console += p.elementToString(i.elem, true);
            if (!ok) {
                // The bytes were confirmed as soon as they were taken, so a stop that waits solely
                // for them to be sent is already over and the protocol is stepped again. If
                // NotifyReceived is set as well, it also waits for server data, and run() returns.
                if (p.need == XmlProtocol::NeedNotify && !(p.notify & XmlProtocol::NotifyReceived)
                    && (p.notify & XmlProtocol::NotifySent))
                    continue;
                return p.need;
            }
            events += p.event;
            if (p.event == XmlProtocol::EventError)
                return -1;
            // Resent stanzas come with EventReady, so take output after every event.
            {
                // Takes output until none is left and confirms exactly the size taken. An error
                // event returns above, before this point, so wire then lacks whatever was written
                // along with the error.
                for (QByteArray a = p.takeOutgoingData(); !a.isEmpty(); a = p.takeOutgoingData()) {
                    wire += a;
                    p.outgoingDataWritten(a.size());
                }
            }
            // The stanza is taken and dropped, but not marked as handled. A test that needs the
            // handled count to move calls sm.markStanzaHandled() itself.
            if (p.event == BasicProtocol::EventStanzaReady)
                p.takeStanza();
        }
        return -2;
    }

    // Returns what was written since the last call and starts afresh, so that a later search
    // cannot hit output of an earlier phase, such as the <enable/> of the login.
    QByteArray takeWire()
    {
        QByteArray w = wire;
        wire.clear();
        return w;
    }

    // Runs a SASL PLAIN login up to the bound, ready state.
    void login(const QByteArray &extraFeatures = "<sm xmlns='urn:xmpp:sm:3'/>")
    {
        run();
        QCOMPARE(run(serverHeader
                     + "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                       "<mechanism>PLAIN</mechanism></mechanisms></stream:features>"),
            int(BasicProtocol::NeedSaslStart));
        // The explicit length is needed because the text begins with a NUL, which would otherwise
        // end it at once: 1 + 5 for alice + 1 + 6 for secret makes 13 bytes.
        p.setSaslInitial(QStringLiteral("PLAIN"), QByteArray("\0alice\0secret", 13));
        run();
        // The success makes the protocol stop once more, at NeedSaslLayer. The bare run() after it
        // lets the protocol go on before the second server header is fed.
        QCOMPARE(run("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"), int(BasicProtocol::NeedSaslLayer));
        run();
        run(serverHeader + "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>" + extraFeatures
            + "</stream:features>");
        // The id has to be the one the protocol gives its bind request, bind_1, for the reply to
        // be matched to it.
        run("<iq type='result' id='bind_1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
            "<jid>alice@localhost/res</jid></bind></iq>");
    }
};

} // namespace

class TestCoreProtocol : public QObject {
    Q_OBJECT
private slots:
    void headerIsDeclarationThenOpenTag()
    {
        Driver d;
        // Set before the first run(), since that run already writes the header that has to carry
        // the language.
        d.p.setStreamLanguage(QStringLiteral("en"));
        d.run();
        const QString header = QString::fromUtf8(d.takeWire());
        QVERIFY(header.startsWith(QLatin1String("<?xml version=\"1.0\"?>\n<stream:stream ")));
        QVERIFY(header.endsWith(QLatin1String(">\n")));
        // The stream element stays open for the whole session, so a header printed as an empty
        // element would close the stream at once.
        QVERIFY(!header.contains(QLatin1String("/>")));
        QVERIFY(header.contains(QLatin1String("xml:lang=\"en\"")));
        QVERIFY(header.contains(QLatin1String("version=\"1.0\"")));
        QVERIFY(header.contains(QLatin1String("to=\"localhost\"")));
    }

    void stanzaIsWrittenInTheRootNamespaceContext()
    {
        Driver d;
        QDomDocument &doc = d.p.outDoc;
        QDomElement m = doc.createElementNS(QStringLiteral("jabber:client"), QStringLiteral("message"));
        m.setAttributeNS(
            QStringLiteral("http://www.w3.org/XML/1998/namespace"), QStringLiteral("xml:lang"), QStringLiteral("en"));
        QDomElement x = doc.createElementNS(QStringLiteral("urn:x"), QStringLiteral("x"));
        x.appendChild(doc.createElementNS(QStringLiteral("urn:x"), QStringLiteral("y")));
        m.appendChild(x);
        // message gets no xmlns because the stream root already declares jabber:client; x leaves
        // that namespace and declares urn:x; y has the same namespace as its parent and so
        // declares nothing.
        const QString text = d.p.elementToString(m, true);
        QCOMPARE(text, QStringLiteral("<message xml:lang=\"en\">\n<x xmlns=\"urn:x\">\n<y/>\n</x>\n</message>"));
    }

    // The library's plain print function writes what a client stream writes, for
    // elements parsed or built, in the stream's namespaces or others.
    void plainPrintMatchesTheStream_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("clip");
        QTest::newRow("client stanza") << "<message xmlns='jabber:client' to='a@b' xml:lang='en'><body>hi</body>"
                                          "<x xmlns='jabber:x:oob'><url>u</url></x></message>"
                                       << false;
        QTest::newRow("clipped") << "<iq xmlns='jabber:client' type='get'><query xmlns='jabber:iq:roster'/></iq>"
                                 << true;
        QTest::newRow("other namespace")
            << "<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>AA==</auth>" << false;
        QTest::newRow("stream prefix") << "<stream:error xmlns:stream='http://etherx.jabber.org/streams'>"
                                          "<conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>"
                                       << true;
        QTest::newRow("other prefix") << "<p:q xmlns:p='urn:p' a='1'><p:r/></p:q>" << false;
        QTest::newRow("no namespace") << "<presence><show>away</show></presence>" << false;
        QTest::newRow("escaped text") << "<message xmlns='jabber:client'><body>a&gt;b &amp; c</body></message>"
                                      << false;
    }

    void plainPrintMatchesTheStream()
    {
        QFETCH(QString, xml);
        QFETCH(bool, clip);
        QDomDocument doc;
        QVERIFY(doc.setContent(xml, true));
        const QDomElement e = doc.documentElement();
        // One protocol that was not started and, below, one that was: both have to print the same
        // text, so the output does not hang on the state of a session.
        CoreProtocol fresh;
        const QString expected = fresh.elementToString(e, clip);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(XMPP::xmlToString(e, clip), expected);
        QCOMPARE(XMPP::ClientStream::xmlToString(e, clip), expected);
        Driver session;
        QCOMPARE(session.p.elementToString(e, clip), expected);
    }

    void characterFilterDropsWhatXmlForbids_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // The escape ends at z, which is no hex digit, so the text holds the single character 0x01
        // between a and z.
        QTest::newRow("control char") << QStringLiteral("<b>a\x01z</b>") << QStringLiteral("<b>az</b>");
        // In UTF-16 this character takes two QChars, the first of them 0xd83d. Both have to stay
        // together; the next row has the first half alone, with nothing after it, and loses it.
        QTest::newRow("emoji pair kept") << QString::fromUtf8("<b>\xf0\x9f\x98\x80</b>")
                                         << QString::fromUtf8("<b>\xf0\x9f\x98\x80</b>");
        QTest::newRow("lone high surrogate at end") << QStringLiteral("<b>a") + QChar(0xd83d) << QStringLiteral("<b>a");
        QTest::newRow("gt in attribute") << QStringLiteral("<b a='x>y'>") << QStringLiteral("<b a='x&gt;y'>");
        QTest::newRow("fffe") << QStringLiteral("<b>") + QChar(0xfffe) + QStringLiteral("</b>")
                              << QStringLiteral("<b></b>");
        QTest::newRow("tab and newline kept") << QStringLiteral("<b>\t\n</b>") << QStringLiteral("<b>\t\n</b>");
    }

    void characterFilterDropsWhatXmlForbids()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(XmlProtocol::sanitizeForStream(in), out);
    }

    void saslPayloadIsBase64AndLoginBindsAndEnablesSm()
    {
        Driver d;
        d.login();
        const QByteArray wire = d.wire;
        const QByteArray auth = QByteArray("<auth xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\" mechanism=\"PLAIN\">")
            + QByteArray("\0alice\0secret", 13).toBase64() + QByteArray("</auth>");
        QVERIFY(wire.contains(auth));
        QVERIFY(wire.contains("<resource>res</resource>"));
        QVERIFY(wire.contains("<enable xmlns=\"urn:xmpp:sm:3\" resume=\"true\"/>"));
        QCOMPARE(d.p.boundJid().full(), QStringLiteral("alice@localhost/res"));
        d.events.clear();
        // The brackets keep the colons of the IPv6 address apart from the one before the port:
        // '[::1]:5222' has to give the host ::1 without brackets and the port 5222.
        d.run("<enabled xmlns='urn:xmpp:sm:3' id='abc' resume='1' location='[::1]:5222'/>");
        QVERIFY(d.events.contains(int(BasicProtocol::EventReady)));
        QCOMPARE(d.p.sm.resumptionId(), QStringLiteral("abc"));
        QCOMPARE(d.p.sm.locationHost(), QStringLiteral("::1"));
        QCOMPARE(int(d.p.sm.locationPort()), 5222);
    }

    // A server that refuses <enable/> has not refused the login: EventReady still has to come,
    // just without an active managed session.
    void failedEnableStillCompletesLogin()
    {
        Driver d;
        d.login();
        d.events.clear();
        d.run("<failed xmlns='urn:xmpp:sm:3'><unexpected-request "
              "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></failed>");
        QVERIFY(d.events.contains(int(BasicProtocol::EventReady)));
        QVERIFY(!d.p.sm.isActive());
    }

    void eighthUnackedStanzaIsPrecededByRequest()
    {
        Driver d;
        d.login();
        d.run("<enabled xmlns='urn:xmpp:sm:3' id='abc' resume='true'/>");
        // Drops the login's output, so the positions compared below concern the eight messages
        // alone.
        d.takeWire();
        for (int i = 1; i <= 8; ++i) {
            QDomElement m = d.p.outDoc.createElementNS(QStringLiteral("jabber:client"), QStringLiteral("message"));
            m.setAttribute(QStringLiteral("id"), QString::number(i));
            d.p.sendStanza(m);
            d.run();
        }
        const QByteArray wire = d.takeWire();
        const int r = wire.indexOf("<r xmlns=\"urn:xmpp:sm:3\"/>");
        QVERIFY(r >= 0);
        // Seven unacknowledged stanzas go out without a request. With the eighth comes a single
        // <r/>, placed between the seventh and the eighth, so the server's answer to it can cover
        // seven at most.
        QCOMPARE(wire.count("<r "), 1);
        QVERIFY(r > wire.indexOf("id=\"7\""));
        QVERIFY(r < wire.indexOf("id=\"8\""));
    }

    void serverRequestIsAnsweredWithHandledCount()
    {
        Driver d;
        d.login();
        d.run("<enabled xmlns='urn:xmpp:sm:3' id='abc' resume='true'/>");
        d.takeWire();
        d.run("<message from='bob@localhost'><body>1</body></message>");
        // Stands in for the owner. Reading the message in run() did not count it, so this call is
        // what makes the answer h="1".
        d.p.sm.markStanzaHandled();
        d.run("<r xmlns='urn:xmpp:sm:3'/>");
        QCOMPARE(d.takeWire(), QByteArray("<a xmlns=\"urn:xmpp:sm:3\" h=\"1\"/>\n"));
    }

    void resumeResendsOnlyUnacknowledged()
    {
        Driver d;
        d.login();
        d.run("<enabled xmlns='urn:xmpp:sm:3' id='abc' resume='true'/>");
        for (int i = 1; i <= 5; ++i) {
            QDomElement m = d.p.outDoc.createElementNS(QStringLiteral("jabber:client"), QStringLiteral("message"));
            m.setAttribute(QStringLiteral("id"), QString::number(i));
            d.p.sendStanza(m);
            d.run();
        }
        // A new connection: the protocol resets but the managed session survives.
        d.p.reset();
        d.p.sm.setAllowed(true);
        d.p.startClient(XMPP::Jid(QStringLiteral("alice@localhost/res")), false, true, false);
        // Without this, the bind_1 written by the first login would still be in wire and the check
        // below would find it.
        d.takeWire();
        // The protocol now sends <resume/> where the first login sent a bind request. login()
        // feeds its bind result all the same, and the <resumed/> that settles the matter follows
        // below.
        d.login();
        QVERIFY(!d.wire.contains("bind_1"));
        QVERIFY(d.wire.contains("<resume xmlns=\"urn:xmpp:sm:3\" previd=\"abc\" h=\"0\"/>")
            || d.wire.contains("<resume xmlns=\"urn:xmpp:sm:3\" h=\"0\" previd=\"abc\"/>"));
        d.takeWire();
        // h='3' acknowledges messages 1 to 3 of the five, so 4 and 5 have to be written again, in
        // their old order.
        d.run("<resumed xmlns='urn:xmpp:sm:3' previd='abc' h='3'/>");
        const QByteArray wire = d.takeWire();
        QVERIFY(!wire.contains("id=\"3\""));
        QVERIFY(wire.indexOf("id=\"4\"") >= 0);
        QVERIFY(wire.indexOf("id=\"4\"") < wire.indexOf("id=\"5\""));
    }

    void wrongPasswordGivesNotAuthorized()
    {
        Driver d;
        d.run();
        d.run(serverHeader
            + "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
              "<mechanism>PLAIN</mechanism></mechanisms></stream:features>");
        d.p.setSaslInitial(QStringLiteral("PLAIN"), "x");
        d.run();
        QCOMPARE(d.run("<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><not-authorized/>"
                       "<text xml:lang='en'>bad</text></failure>"),
            -1);
        QCOMPARE(d.p.errorCode, int(BasicProtocol::ErrorAuth));
        QVERIFY(d.p.errorCondition.is(BasicProtocol::SaslCondition));
        // The code is compared as a plain number, here and in the stream error rows, so
        // renumbering the conditions breaks these tests.
        QCOMPARE(d.p.errorCondition.code, 9);
        QCOMPARE(d.p.errorTextByLang.value(QStringLiteral("en")), QStringLiteral("bad"));
    }

    void streamErrorIsRead_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("condition");
        QTest::addColumn<QString>("text");
        QTest::newRow("conflict") << QByteArray("<conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>") << 2
                                  << QString();
        // The host to go to is delivered as errorText. The next row adds a <text/> after it, which
        // must not take the host's place.
        QTest::newRow("see-other-host") << QByteArray("<see-other-host xmlns='urn:ietf:params:xml:ns:xmpp-streams'>"
                                                      "other.example</see-other-host>")
                                        << 18 << QStringLiteral("other.example");
        QTest::newRow("see-other-host with a reason")
            << QByteArray("<see-other-host xmlns='urn:ietf:params:xml:ns:xmpp-streams'>other.example</see-other-host>"
                          "<text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>moved</text>")
            << 18 << QStringLiteral("other.example");
        QTest::newRow("old kind") << QByteArray("gone") << 20 << QStringLiteral("gone");
    }

    void streamErrorIsRead()
    {
        QFETCH(QByteArray, xml);
        QFETCH(int, condition);
        QFETCH(QString, text);
        Driver d;
        d.run();
        QCOMPARE(d.run(serverHeader + "<stream:error>" + xml + "</stream:error>"), -1);
        QCOMPARE(d.p.errorCode, int(BasicProtocol::ErrorStream));
        QCOMPARE(d.p.errorCondition.code, condition);
        QCOMPARE(d.p.errorText, text);
    }

    void legacyDigestCoversStreamIdThenPassword()
    {
        // The two are joined without a separator, stream id first: the digest is that of abcdef,
        // and swapping the arguments would hash defabc.
        QCOMPARE(CoreProtocol::legacyDigest(QStringLiteral("abc"), QStringLiteral("def")),
            QStringLiteral("1f8ac10f23c5b5bc1167bda84b833e5c057a77d2"));
    }

    void saslAndLegacySecretsAreRedactedForTheConsole()
    {
        QDomDocument doc;
        QDomElement auth
            = doc.createElementNS(QStringLiteral("urn:ietf:params:xml:ns:xmpp-sasl"), QStringLiteral("auth"));
        auth.setAttribute(QStringLiteral("mechanism"), QStringLiteral("PLAIN"));
        auth.appendChild(doc.createTextNode(QStringLiteral("AGFsaWNlAHNlY3JldA==")));
        // The payload has to go while the element and its mechanism attribute stay, so the console
        // still shows which step of the login was taken.
        QString text = XMPP::ClientStream::redactedXml(auth);
        QVERIFY(!text.contains(QLatin1String("AGFsaWNlAHNlY3JldA==")));
        QVERIFY(text.contains(QLatin1String("mechanism=\"PLAIN\"")));

        QDomElement iq = doc.createElement(QStringLiteral("iq"));
        QDomElement q = doc.createElementNS(QStringLiteral("jabber:iq:auth"), QStringLiteral("query"));
        QDomElement pw = doc.createElement(QStringLiteral("password"));
        pw.appendChild(doc.createTextNode(QStringLiteral("hunter2")));
        q.appendChild(pw);
        iq.appendChild(q);
        text = XMPP::ClientStream::redactedXml(iq);
        QVERIFY(!text.contains(QLatin1String("hunter2")));
        QVERIFY(text.contains(QLatin1String("<password>")));
        // The element itself is untouched: only the console copy is blanked.
        QCOMPARE(pw.text(), QStringLiteral("hunter2"));
    }
};

// The moc output has to be included below because the Q_OBJECT class is declared in a .cpp file;
// without it the class would lack its meta-object and not link.
KIVORA_TEST(TestCoreProtocol)
#include "tst_coreprotocol.moc"
