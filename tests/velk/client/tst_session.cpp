/*
 * Drives an XMPP client through a fixture's stream: a test hands in stanzas as XML text with
 * receive(), and reads what the client sent back from written or takeWritten(). Part of the tests
 * look at how the client answers incoming requests and prepares outgoing elements; others create a
 * task under rootTask(), start it, and feed it a reply built around the task's own id. Slots
 * ending in _data fill a table, and the slot of the same name without the suffix runs once for
 * each row. A test that needs a session builds its own fixture, so no session state passes from
 * one test or row to the next.
 */
#include "capsspec.h"
#include "client.h"
#include "jid.h"
#include "jt_clientversion.h"
#include "jt_discoitems.h"
#include "jt_entitytime.h"
#include "jt_session.h"
#include "resourcelist.h"
#include "sessionstream.h"
#include "testregistry.h"
#include "timezoneoffset.h"
#include "xmppfeatures.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;

// Takes the condition from the tag name of the first child of <error>, so it relies on the
// condition coming before any other child there. With no <error> present the chain runs on null
// elements and gives an empty string, which makes a comparison fail instead of crashing.
static QString errorCondition(const QDomElement &iq)
{
    return iq.firstChildElement(QStringLiteral("error")).firstChildElement().tagName();
}

class ClientSessionTest : public QObject {
    Q_OBJECT
private slots:
    void unknownRequestIsAnsweredFeatureNotImplemented()
    {
        SessionFixture f;
        f.stream.receive(
            QStringLiteral("<iq type='get' id='q1' from='romeo@example.net/a'><query xmlns='jabber:iq:last'/></iq>"));
        // Read straight after receive() with no event loop in between, so the client has to write
        // its answer synchronously.
        const QDomElement reply = f.stream.takeWritten();
        QCOMPARE(reply.attribute(QStringLiteral("type")), QStringLiteral("error"));
        QCOMPARE(reply.attribute(QStringLiteral("to")), QStringLiteral("romeo@example.net/a"));
        QCOMPARE(reply.attribute(QStringLiteral("id")), QStringLiteral("q1"));
        // The answer repeats the request's payload ahead of <error>, so the first child is the
        // original query and not the error element.
        QCOMPARE(reply.firstChildElement().namespaceURI(), QStringLiteral("jabber:iq:last"));
        QCOMPARE(errorCondition(reply), QStringLiteral("feature-not-implemented"));
        QCOMPARE(reply.firstChildElement(QStringLiteral("error")).attribute(QStringLiteral("type")),
            QStringLiteral("cancel"));
    }

    void onlyRequestsGetAnErrorAnswer_data()
    {
        QTest::addColumn<QString>("xml");
        // Answering a result or an error could make two entities reply to each other without end,
        // which is why XMPP forbids it. The presence and message rows carry a type that would mean
        // a request on an iq, so a check that looked at the type alone and not at the tag would
        // fail here.
        QTest::newRow("iq result") << "<iq type='result' id='x' from='romeo@example.net/a'/>";
        QTest::newRow("iq error") << "<iq type='error' id='x' from='romeo@example.net/a'/>";
        QTest::newRow("presence typed get") << "<presence type='get' from='romeo@example.net/a'/>";
        QTest::newRow("message typed set")
            << "<message type='set' from='romeo@example.net/a'><x xmlns='urn:x'/></message>";
    }

    void onlyRequestsGetAnErrorAnswer()
    {
        QFETCH(QString, xml);
        SessionFixture f;
        f.stream.receive(xml);
        QVERIFY(f.stream.written.isEmpty());
    }

    void stanzaFromInvalidJidIsDropped_data()
    {
        QTest::addColumn<QString>("from");
        // This row gives a from attribute that is present but empty, which is not the same as
        // leaving it out: the roster push in restartKeepsOneSetOfPushTasks has no from and is
        // processed.
        QTest::newRow("empty") << "";
        QTest::newRow("bad") << "ro meo@example.net";
    }

    void stanzaFromInvalidJidIsDropped()
    {
        QFETCH(QString, from);
        SessionFixture f;
        QSignalSpy debug(&f.client, &Client::debugText);
        // A ping is a request the client does answer, as answersVersionTimePingAndDisco shows, so
        // silence here can be put down to the sender address alone.
        f.stream.receive(
            QStringLiteral("<iq type='get' id='p' from='%1'><ping xmlns='urn:xmpp:ping'/></iq>").arg(from));
        QVERIFY(f.stream.written.isEmpty());
        // last() looks at the most recent debug line, so other debug output may come before the
        // message but not after it.
        QCOMPARE(debug.last().at(0).toString(), QStringLiteral("Client: bad 'from' JID\n"));
    }

    void sendingPutsElementsIntoTheClientNamespace()
    {
        SessionFixture f;
        QSignalSpy outgoing(&f.client, &Client::xmlOutgoing);
        QDomDocument doc;
        // createElement() without a namespace is the point: send() has to add jabber:client
        // itself.
        QDomElement m = doc.createElement(QStringLiteral("message"));
        f.client.send(m);
        QCOMPARE(f.stream.takeWritten().namespaceURI(), QStringLiteral("jabber:client"));
        // A QDomElement is a handle to shared data, so a namespace change made in place would show
        // in m. The empty namespace proves that send() worked on something other than the caller's
        // element.
        QVERIFY(m.namespaceURI().isEmpty());
        QCOMPARE(outgoing.count(), 1);

        // The handler gets the element by reference and replaces it with a null one, which vetoes
        // the send: nothing is written and xmlOutgoing stays at the one emission from the first
        // send(). This works only while the handler runs directly inside send().
        connect(&f.client, &Client::stanzaElementOutgoing, this, [](QDomElement &e) { e = QDomElement(); });
        f.client.send(m);
        QVERIFY(f.stream.written.isEmpty());
        QCOMPARE(outgoing.count(), 1);
    }

    void restartKeepsOneSetOfPushTasks()
    {
        SessionFixture f;
        // Closes the session and starts it again on the same client and stream object. If start()
        // set up its handlers a second time beside the old ones, one push could be handled twice,
        // and the counts below are there to show it.
        f.client.close();
        f.client.setStream(&f.stream);
        f.client.start(
            QStringLiteral("example.com"), QStringLiteral("juliet"), QStringLiteral("pw"), QStringLiteral("balcony"));
        QSignalSpy added(&f.client, &Client::rosterItemAdded);
        // The push has no from attribute, the usual form when the server speaks for the user's own
        // account.
        f.stream.receive(QStringLiteral("<iq type='set' id='push1'><query xmlns='jabber:iq:roster'>"
                                        "<item jid='romeo@example.net' subscription='both'/></query></iq>"));
        QCOMPARE(added.count(), 1);
        // Exactly one stanza, the acknowledgement of the push, may have been written since the
        // restart.
        QCOMPARE(f.stream.written.size(), 1);
        QCOMPARE(f.client.resourceList().size(), 1);
    }

    void answersVersionTimePingAndDisco()
    {
        // One session serves the whole sequence, so each reply is taken out before the next
        // request goes in; a reply left behind could be mistaken for the next one.
        SessionFixture f;
        f.client.setClientName(QStringLiteral("Kivora"));
        f.client.setClientVersion(QStringLiteral("1.0"));
        f.client.setOSName(QStringLiteral("Linux"));

        f.stream.receive(
            QStringLiteral("<iq type='get' id='v' from='romeo@example.net/a'><query xmlns='jabber:iq:version'/></iq>"));
        QDomElement r = f.stream.takeWritten();
        QCOMPARE(r.attribute(QStringLiteral("type")), QStringLiteral("result"));
        const QDomElement q = r.firstChildElement(QStringLiteral("query"));
        QCOMPARE(q.firstChildElement(QStringLiteral("name")).text(), QStringLiteral("Kivora"));
        // The trailing space belongs to the expected text. Only an OS name is set here, and the
        // comparison is exact, so trimming the space would fail the test.
        QCOMPARE(q.firstChildElement(QStringLiteral("os")).text(), QStringLiteral("Linux "));

        f.stream.receive(
            QStringLiteral("<iq type='get' id='p' from='romeo@example.net/a'><ping xmlns='urn:xmpp:ping'/></iq>"));
        r = f.stream.takeWritten();
        QCOMPARE(r.attribute(QStringLiteral("type")), QStringLiteral("result"));
        // A ping result is empty: unlike the error answers, it does not repeat the payload.
        QVERIFY(!r.hasChildNodes());

        f.stream.receive(
            QStringLiteral("<iq type='get' id='t' from='romeo@example.net/a'><time xmlns='urn:xmpp:time'/></iq>"));
        r = f.stream.takeWritten();
        const QDomElement time = r.firstChildElement(QStringLiteral("time"));
        QVERIFY(time.firstChildElement(QStringLiteral("utc")).text().endsWith(QLatin1Char('Z')));
        bool ok = false;
        // Compares with the machine's own offset instead of a fixed number, so the test holds in
        // any time zone. The flag starts out false, so it passes only if the parser sets it.
        QCOMPARE(parseZoneOffset(time.firstChildElement(QStringLiteral("tzo")).text(), &ok), localUtcOffsetMinutes());
        QVERIFY(ok);

        f.client.setCaps(
            CapsSpec(QStringLiteral("https://kivora.example/caps"), QCryptographicHash::Sha1, QStringLiteral("abc=")));
        f.stream.receive(QStringLiteral(
            "<iq type='get' id='d1' from='romeo@example.net/a'>"
            "<query xmlns='http://jabber.org/protocol/disco#info' node='https://kivora.example/caps#abc='/></iq>"));
        r = f.stream.takeWritten();
        QCOMPARE(r.attribute(QStringLiteral("type")), QStringLiteral("result"));
        const DiscoItem info = DiscoItem::fromDiscoInfoResult(r.firstChildElement(QStringLiteral("query")));
        QVERIFY(info.features().test(QStringLiteral("urn:xmpp:ping")));
        // value(0) yields a default identity when the list is empty, so a missing identity fails
        // the comparison instead of tripping an assertion as at(0) would.
        QCOMPARE(info.identities().value(0).category, QStringLiteral("client"));
        QCOMPARE(info.identities().value(0).type, QStringLiteral("pc"));

        // A node the client never announced gets item-not-found, with the query and its node
        // repeated so that the asker can tell which node was meant.
        f.stream.receive(QStringLiteral("<iq type='get' id='d2' from='romeo@example.net/a'>"
                                        "<query xmlns='http://jabber.org/protocol/disco#info' node='other'/></iq>"));
        r = f.stream.takeWritten();
        QCOMPARE(r.attribute(QStringLiteral("type")), QStringLiteral("error"));
        QCOMPARE(
            r.firstChildElement(QStringLiteral("query")).attribute(QStringLiteral("node")), QStringLiteral("other"));
        QCOMPARE(errorCondition(r), QStringLiteral("item-not-found"));

        // A set is no query these answer.
        f.stream.receive(
            QStringLiteral("<iq type='set' id='s' from='romeo@example.net/a'><ping xmlns='urn:xmpp:ping'/></iq>"));
        QCOMPARE(errorCondition(f.stream.takeWritten()), QStringLiteral("feature-not-implemented"));
    }

    void ownCapsVersionFollowsWhatWeAnnounce()
    {
        SessionFixture f;
        f.client.setCaps(
            CapsSpec(QStringLiteral("https://kivora.example/caps"), QCryptographicHash::Sha1, QStringLiteral("v")));
        // Setting the name to "N/A" leaves the version "v" in place, while "Kivora" empties it. An
        // emptied version means that the hash has to be worked out again before it is announced.
        f.client.setClientName(QStringLiteral("N/A"));
        QCOMPARE(f.client.caps().version(), QStringLiteral("v"));
        f.client.setClientName(QStringLiteral("Kivora"));
        QVERIFY(f.client.caps().version().isEmpty());

        // Sending presence is what fills the empty version again, so caps() must be read after it.
        // The new version has to agree in three places: the client's caps, a hash taken over its
        // own disco answer for that node, and the <c> element in the presence just written.
        f.client.setPresence(Status());
        const CapsSpec caps = f.client.caps();
        QVERIFY(caps.isValid());
        QCOMPARE(caps.version(), f.client.makeDiscoResult(caps.node()).capsHash(QCryptographicHash::Sha1));
        const QDomElement pres = f.stream.takeWritten();
        QCOMPARE(CapsSpec::fromXml(pres.firstChildElement(QStringLiteral("c"))).version(), caps.version());
    }

    void legacySessionAcceptsOnlyTheOwnServer_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("accepted");
        // An empty string here stands for a reply with no from attribute at all; the test below
        // leaves the attribute out in that case.
        QTest::newRow("no sender") << "" << true;
        QTest::newRow("own domain") << "example.com" << true;
        QTest::newRow("own bare jid") << "juliet@example.com" << true;
        QTest::newRow("foreign") << "evil.example" << false;
        // Ends in the name of a real chat host but is still foreign, so matching on the end or on
        // part of the domain would wrongly accept it.
        QTest::newRow("foreign chat host lookalike") << "evil.chat.facebook.com" << false;
    }

    void legacySessionAcceptsOnlyTheOwnServer()
    {
        QFETCH(QString, from);
        QFETCH(bool, accepted);
        SessionFixture f;
        auto *task = new JT_Session(f.client.rootTask());
        QSignalSpy finished(task, &Task::finished);
        // Passing false keeps the task object after it finishes, which the reads of id() and
        // success() below depend on.
        task->go(false);
        const QDomElement req = f.stream.takeWritten();
        QCOMPARE(req.firstChildElement().namespaceURI(), QStringLiteral("urn:ietf:params:xml:ns:xmpp-session"));
        const QString fromAttr = from.isEmpty() ? QString() : QStringLiteral(" from='%1'").arg(from);
        // The id is the right one in all rows, so the sender alone decides. A refused reply does
        // not fail the task: it simply stays unfinished, hence the expected count of zero.
        f.stream.receive(QStringLiteral("<iq type='result' id='%1'%2/>").arg(task->id(), fromAttr));
        QCOMPARE(finished.count(), accepted ? 1 : 0);
        if (accepted)
            QVERIFY(task->success());
    }

    void zoneOffsetsParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("minutes");
        // Offsets are signed minutes: "+05:30" is 5 * 60 + 30 = 330 and "-08:00" is -(8 * 60) =
        // -480. Failure returns -1, which is also the correct value for "-00:01", so callers have
        // to look at the flag and not at the number.
        QTest::newRow("Z") << "Z" << true << 0;
        QTest::newRow("east") << "+05:30" << true << 330;
        QTest::newRow("west") << "-08:00" << true << -480;
        QTest::newRow("minus zero") << "-00:00" << true << 0;
        QTest::newRow("one minute west") << "-00:01" << true << -1;
        QTest::newRow("no sign") << "05:30" << false << -1;
        QTest::newRow("short") << "+5" << false << -1;
        QTest::newRow("out of range") << "+25:00" << false << -1;
    }

    void zoneOffsetsParse()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, minutes);
        // Starts as the opposite of the expected flag, so the comparison passes only if the parser
        // writes the flag on both success and failure.
        bool parsed = !ok;
        QCOMPARE(parseZoneOffset(text, &parsed), minutes);
        QCOMPARE(parsed, ok);
    }

    void entityTimeQuery_data()
    {
        QTest::addColumn<QString>("utc");
        QTest::addColumn<QString>("tzo");
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("offset");
        QTest::newRow("plain") << "2026-01-02T03:04:05Z"
                               << "+05:30" << true << 330;
        // The offset -1 equals the parser's failure value; this row makes sure that a valid
        // "-00:01" is not taken for an error.
        QTest::newRow("one minute west") << "2026-01-02T03:04:05Z"
                                         << "-00:01" << true << -1;
        // In the failing rows the offset column is only a filler, since the offset is compared on
        // success alone.
        QTest::newRow("unsigned") << "2026-01-02T03:04:05Z"
                                  << "05:30" << false << 0;
        QTest::newRow("bad time") << "yesterday"
                                  << "Z" << false << 0;
    }

    void entityTimeQuery()
    {
        QFETCH(QString, utc);
        QFETCH(QString, tzo);
        QFETCH(bool, success);
        QFETCH(int, offset);
        SessionFixture f;
        auto *task = new JT_EntityTime(f.client.rootTask());
        task->get(Jid(QStringLiteral("romeo@example.net/a")));
        task->go(false);
        QCOMPARE(f.stream.takeWritten().firstChildElement(QStringLiteral("time")).namespaceURI(),
            QStringLiteral("urn:xmpp:time"));
        f.stream.receive(
            QStringLiteral("<iq type='result' id='%1' from='romeo@example.net/a'><time xmlns='urn:xmpp:time'>"
                           "<tzo>%2</tzo><utc>%3</utc></time></iq>")
                .arg(task->id(), tzo, utc));
        // The reply is a well-formed result from the right sender, yet unusable contents must
        // still end the task as failed, with code 406. One bad field is enough: the "unsigned" row
        // has a good time and the "bad time" row a good zone.
        QCOMPARE(task->success(), success);
        if (success)
            QCOMPARE(task->timezoneOffset(), offset);
        else
            QCOMPARE(task->statusCode(), 406);
    }

    void versionAndItemsQueries()
    {
        SessionFixture f;
        auto *version = new JT_ClientVersion(f.client.rootTask());
        version->get(Jid(QStringLiteral("romeo@example.net/a")));
        version->go(false);
        // Takes the version request out of the way so that it is not read in place of the disco
        // request further down.
        f.stream.takeWritten();
        // Another resource may not answer for the one asked.
        f.stream.receive(
            QStringLiteral("<iq type='result' id='%1' from='romeo@example.net/b'><query xmlns='jabber:iq:version'>"
                           "<name>Other</name></query></iq>")
                .arg(version->id()));
        // The stray reply must leave the task waiting as well as unnamed, because the same id is
        // answered again below and has to be accepted then.
        QVERIFY(version->name().isEmpty());
        f.stream.receive(
            QStringLiteral("<iq type='result' id='%1' from='romeo@example.net/a'><query xmlns='jabber:iq:version'>"
                           "<name>Kivora</name><version>2</version></query></iq>")
                .arg(version->id()));
        QVERIFY(version->success());
        QCOMPARE(version->name(), QStringLiteral("Kivora"));
        // The reply has no <os>, which is allowed: the field stays empty and the query still
        // succeeds.
        QVERIFY(version->os().isEmpty());

        auto *items = new JT_DiscoItems(f.client.rootTask());
        items->get(Jid(QStringLiteral("example.com")), QStringLiteral("n"));
        items->go(false);
        QCOMPARE(f.stream.takeWritten().firstChildElement().attribute(QStringLiteral("node")), QStringLiteral("n"));
        f.stream.receive(QStringLiteral(
            "<iq type='result' id='%1' from='example.com'><query xmlns='http://jabber.org/protocol/disco#items'>"
            "<item jid='conference.example.com' name='Rooms'/><item jid='upload.example.com'/></query></iq>")
                             .arg(items->id()));
        QVERIFY(items->success());
        QCOMPARE(items->items().size(), 2);
        QCOMPARE(items->items().at(0).name(), QStringLiteral("Rooms"));

        auto *failing = new JT_DiscoItems(f.client.rootTask());
        failing->get(Jid(QStringLiteral("example.com")));
        failing->go(false);
        // The error comes from the address that was asked and carries the right id, so it counts
        // as the answer and ends the task.
        f.stream.receive(
            QStringLiteral("<iq type='error' id='%1' from='example.com'><error type='cancel'>"
                           "<service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
                .arg(failing->id()));
        QVERIFY(!failing->success());
        QCOMPARE(failing->error().condition, int(Stanza::Error::ServiceUnavailable));
    }
};

// The .moc include that follows is needed because a class with Q_OBJECT defined in a .cpp file has
// its meta-object code compiled in through that file.
KIVORA_TEST(ClientSessionTest)
#include "tst_session.moc"
