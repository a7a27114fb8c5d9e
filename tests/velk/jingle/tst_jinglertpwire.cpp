/*
 * Checks how Jingle XML becomes payload, reason and envelope values, and how payloads and reasons
 * survive being written and read again. Small fragments go straight to the conversion functions,
 * while whole stanzas go through take() of a push task, whose return value says whether the stanza
 * was claimed and whose signal carries the parsed envelope. One complete offer serves as the base
 * for the stanza cases: it is read as it stands, altered in one place so that it must be refused,
 * and damaged at random.
 */
#include "client.h"
#include "jinglertpwire.h"
#include "testregistry.h"

#include <QtCore/QRandomGenerator>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using namespace XMPP;

namespace {

// Namespace processing is switched on, since the stanza cases depend on the xmlns values. The
// caller owns the document and keeps it in scope while it uses the element.
QDomElement element(const QString &xml, QDomDocument &doc)
{
    doc.setContent(xml, true);
    return doc.documentElement();
}

// The two contents differ on purpose: the audio one has the ice:0 transport with ice2, candidates
// and the end of gathering, the video one a bare ice-udp:1 transport. Several checks rely on these
// exact values, and the refused variants are made by replacing type='set' or the jingle:1
// namespace, so those spellings must stay in the text.
const char offer[] = "<iq xmlns='jabber:client' type='set' from='bob@example.org/r' id='i1'>"
                     "<jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' initiator='bob@example.org/r'"
                     " sid='s1'>"
                     "<content creator='initiator' name='A' senders='both'>"
                     "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'>"
                     "<payload-type id='0' name='PCMU' clockrate='8000' ptime='20'>"
                     "<parameter name='x' value='1'/></payload-type>"
                     "<payload-type id='8' name='PCMA' clockrate='8000' channels='2'/></description>"
                     "<transport xmlns='urn:xmpp:jingle:transports:ice:0' ufrag='uf' pwd='pw' ice2='true'>"
                     "<candidate component='1' foundation='1' generation='0' id='c1' ip='127.0.0.1'"
                     " network='0' port='5000' priority='2130706431' protocol='udp' type='host'/>"
                     "<candidate component='2' foundation='2' generation='0' ip='198.51.100.7' network='0'"
                     " port='5001' priority='1694498815' protocol='udp' rel-addr='127.0.0.1' rel-port='5000'"
                     " type='srflx'/><gathering-complete/></transport></content>"
                     "<content creator='initiator' name='V'>"
                     "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='video'>"
                     "<payload-type id='96' name='VP8' clockrate='90000'/></description>"
                     "<transport xmlns='urn:xmpp:jingle:transports:ice-udp:1' ufrag='uv' pwd='pv'/></content>"
                     "</jingle></iq>";

} // namespace

// Push tasks hang on the root task of a Client that is never connected, and stanzas are passed to
// take() by hand.
class JingleRtpWireTest : public QObject {
    Q_OBJECT

private slots:
    // In the expected columns -1 means no value. Id and clock rate are required: if either is
    // missing or not a number, the whole payload is dropped, so even a readable id comes back as
    // -1. Channels and ptime are optional and are lost alone.
    void payloadTypesRead_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("clockrate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("ptime");
        QTest::addColumn<QStringList>("parameters");

        // The unknown child element is skipped, leaving a single parameter.
        QTest::newRow("full") << "<payload-type id='0' name='PCMU' clockrate='8000' channels='1' ptime='20' "
                                 "maxptime='40'><parameter name='a' value='b'/><other/></payload-type>"
                              << 0 << 8000 << 1 << 20 << QStringList { "a=b" };
        QTest::newRow("no channels") << "<payload-type id='96' clockrate='90000'/>" << 96 << 90000 << -1 << -1
                                     << QStringList();
        QTest::newRow("channels not a number")
            << "<payload-type id='96' clockrate='90000' channels='two'/>" << 96 << 90000 << -1 << -1 << QStringList();
        QTest::newRow("no clock rate") << "<payload-type id='0' name='PCMU'/>" << -1 << -1 << -1 << -1 << QStringList();
        QTest::newRow("clock rate not a number")
            << "<payload-type id='0' clockrate='abc'/>" << -1 << -1 << -1 << -1 << QStringList();
        QTest::newRow("id not a number") << "<payload-type id='x' clockrate='8000'/>" << -1 << -1 << -1 << -1
                                         << QStringList();
        // The attributes would make a valid payload, so it is the tag name that has to turn this
        // one down.
        QTest::newRow("another element") << "<encryption id='0' clockrate='8000'/>" << -1 << -1 << -1 << -1
                                         << QStringList();
    }

    void payloadTypesRead()
    {
        QFETCH(QString, xml);
        QDomDocument doc;
        const JingleRtpPayload p = payloadInfoFromXml(element(xml, doc));
        QTEST(p.id, "id");
        QTEST(p.clockrate, "clockrate");
        QTEST(p.channels, "channels");
        QTEST(p.ptime, "ptime");
        QStringList parameters;
        // Flattening to name=value strings lets one list comparison cover names, values and order.
        for (const JingleRtpPayloadParameter &pp : p.parameters)
            parameters.append(pp.name + QLatin1Char('=') + pp.value);
        QTEST(parameters, "parameters");
    }

    void payloadTypesWrittenReadBack_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("clockrate");
        QTest::addColumn<int>("channelsRead");
        QTest::newRow("stereo") << 2 << 48000 << 2;
        // One channel is left out when writing, so it reads back as -1 and not as 1.
        QTest::newRow("mono is not written") << 1 << 8000 << -1;
        // The attribute is written as the text -1, which is a number to the reader. The payload
        // therefore keeps its id 111, whereas a missing clock rate would have dropped it.
        QTest::newRow("no clock rate is written as -1") << -1 << -1 << -1;
    }

    void payloadTypesWrittenReadBack()
    {
        QFETCH(int, channels);
        QFETCH(int, clockrate);
        JingleRtpPayload p;
        p.id = 111;
        p.name = QStringLiteral("opus");
        p.clockrate = clockrate;
        p.channels = channels;
        p.maxptime = 60;
        p.parameters = { { QStringLiteral("minptime"), QStringLiteral("10") } };
        QDomDocument doc;
        const QDomElement e = payloadInfoToXml(&doc, p);
        // The raw attribute is compared as well, because the round trip alone would not show how
        // the value was written.
        QCOMPARE(e.attribute(QStringLiteral("clockrate")), QString::number(clockrate));
        const JingleRtpPayload back = payloadInfoFromXml(e);
        JingleRtpPayload expected = p;
        QFETCH(int, channelsRead);
        // Channels is the one field allowed to change on the way; all others are expected back as
        // they were set or left by default.
        expected.channels = channelsRead;
        QCOMPARE(back, expected);
    }

    // Conditions are plain numbers, here 1 for busy, 9 for gone and 16 for unsupported-transports,
    // with -1 when none is recognised. The text is kept even when the condition is unknown.
    void reasonsRead_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<int>("condition");
        QTest::addColumn<QString>("text");
        QTest::newRow("busy with text") << "<reason><busy/><text>in a call</text></reason>" << 1 << "in a call";
        QTest::newRow("gone") << "<reason><gone/></reason>" << 9 << "";
        QTest::newRow("unsupported-transports") << "<reason><unsupported-transports/></reason>" << 16 << "";
        QTest::newRow("unknown condition") << "<reason><foo/><text>x</text></reason>" << -1 << "x";
        // A condition that follows the text is not picked up: busy is present here, yet the result
        // is -1 with the text x.
        QTest::newRow("text first") << "<reason><text>x</text><busy/></reason>" << -1 << "x";
        QTest::newRow("no condition") << "<reason/>" << -1 << "";
        QTest::newRow("not a reason") << "<why><busy/></why>" << -1 << "";
        QTest::newRow("case matters") << "<reason><Busy/></reason>" << -1 << "";
    }

    void reasonsRead()
    {
        QFETCH(QString, xml);
        QDomDocument doc;
        const JingleRtpReason r = reasonFromXml(element(xml, doc));
        QTEST(r.condition, "condition");
        QTEST(r.text, "text");
    }

    void reasonsWrittenReadBack()
    {
        // Runs through all conditions from 0 to 16. Odd ones carry a text, such as "why 3" for 3,
        // and even ones none. As the reader misses a condition placed after the text, the odd
        // rounds also hold the writer to putting the condition first.
        for (int condition = 0; condition <= 16; ++condition) {
            JingleRtpReason r;
            r.condition = condition;
            r.text = condition % 2 ? QStringLiteral("why %1").arg(condition) : QString();
            QDomDocument doc;
            const JingleRtpReason back = reasonFromXml(reasonToXml(&doc, r));
            QCOMPARE(back.condition, condition);
            // A null and an empty QString compare equal, so the even rounds pass whichever of the
            // two the reader returns.
            QCOMPARE(back.text, r.text);
        }
    }

    void offerIsReadInFull()
    {
        Client client;
        JT_PushJingleRtp push(client.rootTask());
        QSignalSpy spy(&push, &JT_PushJingleRtp::incomingRequest);
        QDomDocument doc;
        // The signal has to come from within take(), since its count is checked right after
        // without running the event loop.
        QVERIFY(push.take(element(QString::fromLatin1(offer), doc)));
        QCOMPARE(spy.count(), 1);
        // The signal's arguments are the sender, the stanza id and the envelope, in that order.
        QCOMPARE(spy.at(0).at(0).value<Jid>().full(), QStringLiteral("bob@example.org/r"));
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("i1"));
        const JingleRtpEnvelope e = spy.at(0).at(2).value<JingleRtpEnvelope>();
        QCOMPARE(e.initiator, QStringLiteral("bob@example.org/r"));
        QCOMPARE(e.contents.size(), 2);
        const JingleRtpContent &a = e.contents.at(0);
        QCOMPARE(a.description.payloadTypes.size(), 2);
        QCOMPARE(a.description.payloadTypes.at(0).ptime, 20);
        QCOMPARE(a.description.payloadTypes.at(1).channels, 2);
        // These flags have three sources: the transport namespace, the ice2 attribute and the
        // gathering-complete child.
        QVERIFY(a.transport.iceZero && a.transport.ice2 && a.transport.gatheringComplete);
        QCOMPARE(a.transport.candidates.size(), 2);
        QCOMPARE(a.transport.candidates.at(1).type, QStringLiteral("srflx"));
        QCOMPARE(a.transport.candidates.at(1).rel_port, 5000);
        QCOMPARE(a.transport.candidates.at(1).ip, QHostAddress(QStringLiteral("198.51.100.7")));
        const JingleRtpContent &v = e.contents.at(1);
        QCOMPARE(v.description.media, QStringLiteral("video"));
        // The video transport has the other namespace and no ice2 attribute, so flags must not
        // leak over from the content read before it.
        QVERIFY(!v.transport.iceZero && !v.transport.ice2);
        QCOMPARE(v.transport.ufrag, QStringLiteral("uv"));
    }

    // Stanzas that are not Jingle sets are left to other tasks.
    void otherStanzasAreLeft_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::newRow("get") << QString::fromLatin1(offer).replace(
            QLatin1String("type='set'"), QLatin1String("type='get'"));
        QTest::newRow("result") << QString::fromLatin1(offer).replace(
            QLatin1String("type='set'"), QLatin1String("type='result'"));
        QTest::newRow("other namespace") << QString::fromLatin1(offer).replace(
            QLatin1String("urn:xmpp:jingle:1"), QLatin1String("urn:xmpp:jingle:0"));
        // Both the type and the jingle child would fit, which leaves the stanza's own tag as the
        // reason to refuse it.
        QTest::newRow("message") << "<message xmlns='jabber:client' type='set'><jingle xmlns='urn:xmpp:jingle:1'/>"
                                    "</message>";
    }

    void otherStanzasAreLeft()
    {
        QFETCH(QString, xml);
        Client client;
        JT_PushJingleRtp push(client.rootTask());
        QSignalSpy spy(&push, &JT_PushJingleRtp::incomingRequest);
        QDomDocument doc;
        // Returning false is what lets another task have the stanza, so no request may be
        // signalled along with it.
        QVERIFY(!push.take(element(xml, doc)));
        QCOMPARE(spy.count(), 0);
    }

    // Outside input: mangled offers are taken, answered or handed on whole, never half-read.
    void mangledOffersAreReadSafely()
    {
        Client client;
        JT_PushJingleRtp push(client.rootTask());
        QSignalSpy spy(&push, &JT_PushJingleRtp::incomingRequest);
        // The fixed seed gives the same edits on each run, so a failing round can be repeated.
        QRandomGenerator random(20261220);
        const QByteArray base(offer);
        const QByteArray alphabet("<>/='\" abcdefghijklmnopqrstuvwxyz-0123456789:");
        int parsed = 0;
        for (int round = 0; round < 3000; ++round) {
            QByteArray text = base;
            // One to four edits are made per round. Each removes at most 8 bytes, 32 in total, so
            // the text never becomes empty and bounded() always gets a positive limit.
            const int edits = 1 + int(random.bounded(4));
            for (int i = 0; i < edits; ++i) {
                const int at = int(random.bounded(text.size()));
                switch (random.bounded(3)) {
                case 0:
                    // Near the end fewer bytes may be left than were drawn; remove() then just
                    // cuts the text off at that position.
                    text.remove(at, 1 + int(random.bounded(8)));
                    break;
                case 1:
                    text.insert(at, alphabet.at(int(random.bounded(alphabet.size()))));
                    break;
                default:
                    text[at] = alphabet.at(int(random.bounded(alphabet.size())));
                }
            }
            QDomDocument doc;
            // Text that is no longer well-formed XML never gets as far as the task, so such rounds
            // are not counted.
            if (!doc.setContent(text, true))
                continue;
            ++parsed;
            const int before = int(spy.count());
            const bool taken = push.take(doc.documentElement());
            // A claimed stanza may give one signal or none, as the task can answer it without
            // handing it on; an unclaimed one must give none.
            QVERIFY(spy.count() - before <= (taken ? 1 : 0));
            // What is handed on must already be filtered: payloads that fail isValid() and
            // candidates without a type may not appear in the envelope.
            if (spy.count() > before) {
                const JingleRtpEnvelope e = spy.last().at(2).value<JingleRtpEnvelope>();
                for (const JingleRtpContent &c : e.contents) {
                    for (const JingleRtpPayload &p : c.description.payloadTypes)
                        QVERIFY(p.isValid());
                    for (const Ice176::Candidate &cand : c.transport.candidates)
                        QVERIFY(!cand.type.isEmpty());
                }
            }
        }
        // If nearly every round broke the XML, the loop would pass without checking much, so a
        // minimum number of parsed offers is required.
        QVERIFY(parsed > 100);
    }
};

KIVORA_TEST(JingleRtpWireTest)
#include "tst_jinglertpwire.moc"
