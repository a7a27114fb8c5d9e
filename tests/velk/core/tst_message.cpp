/*
 * Exercises Message and Forwarding against literal XML: stanzas are parsed into messages, queried
 * through accessors, written back with toStanza() and in places parsed again. The tests pin down
 * the wire format as well as the reader's choices when elements are repeated, malformed or in a
 * foreign namespace. A large part concerns delay stamps, which have to name the same instant
 * whatever the local time zone. The slots build their own messages and documents; the one piece of
 * process-wide state touched is the TZ variable, which is put back afterwards.
 */
#include "testregistry.h"
#include "xmltestutil.h"

#include "htmlelement.h"
#include "message.h"
#include "reference.h"
#include "url.h"

#include <QtCore/QScopeGuard>
#include <QtTest/QTest>

#include <ctime>

using namespace XMPP;

namespace {

// Parses xml into doc and reads it as a client stanza. A stanza that fromStanza() refuses comes
// back as a default Message, so a test that must tell refusal from a message with little in it has
// to check isNull(). The offset arguments are handed on for the delay stamp tests.
Message readMessage(QDomDocument &doc, const QString &xml, bool useOffset = false, int offset = 0)
{
    Message m;
    const Stanza s(parseXml(doc, xml), clientNS);
    if (!m.fromStanza(s, useOffset, offset))
        return Message();
    return m;
}

} // namespace

// QtTest runs the private slots as tests and calls a slot once per row when a slot of the same
// name ending in _data exists. The two names must therefore be changed together.
class MessageTest : public QObject {
    Q_OBJECT

private slots:
    void newMessageHasDefaults()
    {
        const Message m;
        QCOMPARE(m.type(), int(Message::Normal));
        QVERIFY(m.typeStr().isEmpty());
        QCOMPARE(m.chatState(), StateNone);
        QCOMPARE(m.messageReceipt(), ReceiptNone);
        QVERIFY(m.timeStamp().isNull());
        QVERIFY(m.body().isEmpty());
        QVERIFY(m.urlList().isEmpty());
        QCOMPARE(m.forwarded().type(), Forwarding::NotForwarded);
        // Even without an error the accessor returns a usable value, so the condition alone does
        // not tell whether the peer sent one.
        QCOMPARE(m.error().condition, int(Stanza::Error::UndefinedCondition));
        QVERIFY(m.html().body().isNull());

        // A message nobody has filled in yields a null element instead of an empty message stanza,
        // so callers can meet a null result from toStanza().
        QDomDocument out;
        QVERIFY(m.toStanza(out, clientNS).isNull());
    }

    void copiesShareOneRecord()
    {
        Message a(Jid(QStringLiteral("a@b")));
        a.setBody(QStringLiteral("first"));
        // Copying does not detach: once a message has content, a setter called on the copy also
        // changes the original. Code that needs an independent message cannot get one by plain
        // assignment.
        Message b = a;
        b.setBody(QStringLiteral("second"));
        QCOMPARE(a.body(), QStringLiteral("second"));

        // A default message has no record to share yet, so the copy gets its own on the first
        // setter and the source stays empty.
        Message empty;
        Message emptyCopy = empty;
        emptyCopy.setBody(QStringLiteral("own"));
        QVERIFY(empty.body().isEmpty());

        QDomDocument doc;
        // Parsing gives b a fresh record rather than overwriting the shared one. That is why a
        // still reads "second" afterwards, unlike after the setBody() call above.
        b.fromStanza(Stanza(
            parseXml(doc, QStringLiteral("<message xmlns='jabber:client'><body>parsed</body></message>")), clientNS));
        QCOMPARE(b.body(), QStringLiteral("parsed"));
        QCOMPARE(a.body(), QStringLiteral("second"));
    }

    void languageLookUps()
    {
        Message m;
        m.setBody(QStringLiteral("plain"));
        m.setBody(QStringLiteral("english"), QStringLiteral("en"));
        m.setSubject(QStringLiteral("s"));
        m.setSubject(QStringLiteral("s-en"), QStringLiteral("en"));
        // The two look-ups differ on a missing language: body("de") falls back to the text without
        // a language, while subject("de") returns nothing even though a plain subject is set.
        QCOMPARE(m.body(QStringLiteral("de")), QStringLiteral("plain"));
        QCOMPARE(m.body(QStringLiteral("en")), QStringLiteral("english"));
        QVERIFY(m.subject(QStringLiteral("de")).isEmpty());
    }

    void eventsKeepCancelAlone()
    {
        Message m;
        // Cancel and the other events exclude each other. Adding cancel drops composing and
        // delivered; adding delivered afterwards drops cancel again. The last call therefore
        // decides which kind remains.
        m.addEvent(ComposingEvent);
        m.addEvent(ComposingEvent);
        QCOMPARE(m.containsEvents(), true);
        m.addEvent(DeliveredEvent);
        m.addEvent(CancelEvent);
        QVERIFY(m.containsEvent(CancelEvent));
        QVERIFY(!m.containsEvent(ComposingEvent));
        m.addEvent(DeliveredEvent);
        QVERIFY(m.containsEvent(DeliveredEvent));
        QVERIFY(!m.containsEvent(CancelEvent));
    }

    void pureSubject()
    {
        Message m;
        m.setSubject(QStringLiteral("topic"));
        QVERIFY(m.isPureSubject());
        m.setBody(QStringLiteral("text"));
        QVERIFY(!m.isPureSubject());

        QDomDocument doc;
        // The parsed cases repeat the rule for received stanzas: a subject alone qualifies, but a
        // thread or a body in whatever language, here "qqq", makes it an ordinary message.
        QVERIFY(readMessage(doc, QStringLiteral("<message xmlns='jabber:client'><subject>t</subject></message>"))
                    .isPureSubject());
        QVERIFY(!readMessage(
            doc, QStringLiteral("<message xmlns='jabber:client'><subject>t</subject><thread>x</thread></message>"))
                     .isPureSubject());
        QVERIFY(!readMessage(doc,
            QStringLiteral(
                "<message xmlns='jabber:client'><subject>t</subject><body xml:lang='qqq'>x</body></message>"))
                     .isPureSubject());
    }

    void idIsAlsoTheOriginId()
    {
        QDomDocument out;
        Message m(Jid(QStringLiteral("a@b")));
        m.setId(QStringLiteral("m7"));
        // One setId() call fills two places on the wire, the stanza's id attribute and the id of
        // the origin-id child.
        const QDomElement e = m.toStanza(out, clientNS).element();
        QCOMPARE(e.attribute(QStringLiteral("id")), QStringLiteral("m7"));
        QCOMPARE(
            e.firstChildElement(QStringLiteral("origin-id")).attribute(QStringLiteral("id")), QStringLiteral("m7"));
    }

    // Only the "displayed" marker says the peer has the message; the others say less.
    void displayedMarkerNamesItsMessage_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("displayed");
        QTest::newRow("displayed") << "<displayed xmlns='urn:xmpp:chat-markers:0' id='m-9'/>"
                                   << "m-9";
        QTest::newRow("received marker") << "<received xmlns='urn:xmpp:chat-markers:0' id='m-9'/>"
                                         << "";
        QTest::newRow("markable") << "<markable xmlns='urn:xmpp:chat-markers:0'/>"
                                  << "";
        // The element name is not enough: the same tag and id in another namespace must not count
        // as a marker.
        QTest::newRow("other namespace") << "<displayed xmlns='urn:example:other' id='m-9'/>"
                                         << "";
    }

    void displayedMarkerNamesItsMessage()
    {
        QFETCH(QString, payload);
        QFETCH(QString, displayed);
        QDomDocument doc;
        const Message m = readMessage(doc,
            QStringLiteral("<message xmlns='jabber:client' from='bob@example.org/desk' id='r-1'>%1</message>")
                .arg(payload));
        // Rules out a refused stanza first; otherwise the rows that expect no displayed id would
        // pass on a default message.
        QVERIFY(!m.isNull());
        QCOMPARE(m.displayedId(), displayed);

        QDomDocument out;
        QDomDocument wire;
        Message again;
        // Reading the written stanza back shows that the marker survives sending, and that rows
        // without a displayed id do not gain one on the way out.
        QVERIFY(again.fromStanza(Stanza(overTheWire(wire, m.toStanza(out, clientNS).element()), clientNS)));
        QCOMPARE(again.displayedId(), displayed);
    }

    void fullMessageRoundTrips()
    {
        const QString input = testDataFile(QStringLiteral("message-full.xml"));
        const QString expectedXml = testDataFile(QStringLiteral("message-full-expected.xml"));
        // Stop here if the test data is empty, because it would otherwise show up later as a
        // misleading parser failure.
        QVERIFY(!input.isEmpty());
        QVERIFY(!expectedXml.isEmpty());

        QDomDocument out;
        QDomDocument doc;
        Message m = readMessage(doc, input);
        QVERIFY(!m.isNull());

        QCOMPARE(m.type(), int(Message::Chat));
        QCOMPARE(m.lang(), QStringLiteral("en"));
        // The text without a language is stored under a null QString key, which sorts ahead of
        // "de" in the map.
        QCOMPARE(m.subjectMap().keys(), QStringList({ QString(), QStringLiteral("de") }));
        QCOMPARE(m.body(QStringLiteral("de")), QStringLiteral("Warum bist du?"));
        QCOMPARE(m.thread(), QStringLiteral("thread-7"));
        QVERIFY(m.spooled());
        // Comparing in UTC keeps the result independent of the zone of the machine that runs the
        // test.
        QCOMPARE(m.timeStamp().toUTC(), QDateTime(QDate(2002, 9, 10), QTime(21, 8, 25), Qt::UTC));
        QCOMPARE(m.urlList().first().desc(), QStringLiteral("The balcony"));
        QVERIFY(m.containsEvent(ComposingEvent));
        QCOMPARE(m.chatState(), StateActive);
        QCOMPARE(m.messageReceipt(), ReceiptRequest);
        QCOMPARE(m.xencrypted(), QStringLiteral("ZW5jcnlwdGVk"));
        QCOMPARE(m.invite(), QStringLiteral("darkcave@chat.example"));
        QCOMPARE(m.nick(), QStringLiteral("Romeo"));
        QCOMPARE(m.replaceId(), QStringLiteral("m0"));
        // Hints are flags and contradictory ones are kept side by side: both NoStore and Store are
        // reported, leaving the decision to the caller.
        QCOMPARE(m.processingHints(), Message::ProcessingHints(Message::NoCopy | Message::NoStore | Message::Store));
        QCOMPARE(m.originId(), QStringLiteral("origin-1"));
        QCOMPARE(m.stanzaId(), QStringLiteral("archive-1"));
        QCOMPARE(m.references().size(), 1);
        QCOMPARE(m.reactions().reactions, QSet<QString> { QStringLiteral("👍") });
        QCOMPARE(m.retraction(), QStringLiteral("m-1"));
        QVERIFY(m.containsHTML());
        // The formatted body handed to callers must hold no script element.
        QVERIFY(m.html().body().elementsByTagName(QStringLiteral("script")).isEmpty());

        // The thread goes out again only when asked for.
        m.setThread(m.thread(), true);
        QDomDocument wire;
        const QDomElement written = overTheWire(wire, m.toStanza(out, clientNS).element());
        QDomDocument expectedDoc;
        const QDomElement expected = parseXml(expectedDoc, expectedXml);
        // Both trees go through canonicalXml() so that they are compared in one common form, not
        // as the raw text of the stanza and the data file.
        QCOMPARE(canonicalXml(written), canonicalXml(expected));
    }

    void typesAndAddressing()
    {
        QDomDocument out;
        QDomDocument doc;
        // Type names are case-sensitive. "Chat" is not recognised and is read as Normal, and the
        // stanza is still accepted.
        QCOMPARE(readMessage(doc, QStringLiteral("<message xmlns='jabber:client' type='Chat'/>")).type(),
            int(Message::Normal));

        // The address ends in a control character. It is left out of the stanza rather than
        // written as it stands, so a message can be produced without a "to" attribute.
        Message m(Jid(QStringLiteral("a@b/c@@\x01")));
        m.setType(Message::Normal);
        const QDomElement e = m.toStanza(out, clientNS).element();
        QVERIFY(!e.hasAttribute(QStringLiteral("to")));
        // Normal is what a missing type means in XMPP, so the attribute is omitted even after an
        // explicit setType().
        QVERIFY(!e.hasAttribute(QStringLiteral("type")));

        Message p;
        // A stanza of another kind is refused and the message stays null, so the return value and
        // isNull() agree.
        QVERIFY(!p.fromStanza(Stanza(parseXml(doc, QStringLiteral("<presence xmlns='jabber:client'/>")), clientNS)));
        QVERIFY(p.isNull());
    }

    void bodiesAndSubjectsOnTheWire()
    {
        QDomDocument out;
        Message m;
        m.setSubject(QLatin1String(""));
        // A null body is not written, so the single body element counted below is the English one,
        // as its xml:lang confirms.
        m.setBody(QString());
        m.setBody(QStringLiteral("x"), QStringLiteral("en"));
        const QDomElement e = m.toStanza(out, clientNS).element();
        QCOMPARE(e.elementsByTagName(QStringLiteral("subject")).count(), 1);
        QCOMPARE(e.elementsByTagName(QStringLiteral("body")).count(), 1);
        QCOMPARE(e.firstChildElement(QStringLiteral("body"))
                     .attributeNS(QStringLiteral("http://www.w3.org/XML/1998/namespace"), QStringLiteral("lang")),
            QStringLiteral("en"));
    }

    void delayStamps_data()
    {
        QTest::addColumn<QString>("children");
        QTest::addColumn<bool>("useOffset");
        QTest::addColumn<int>("offset");
        // A row fills either utc or wallClock and leaves the other invalid; delayStamps() picks
        // its comparison by checking which one is set.
        QTest::addColumn<QDateTime>("utc");
        QTest::addColumn<QDateTime>("wallClock");

        const QDateTime noTime;
        // 23:08:25.123 at +02:00 is 21:08:25 UTC; the fraction is cut off, not kept.
        QTest::newRow("offset converted to UTC")
            << "<delay xmlns='urn:xmpp:delay' stamp='2002-09-10T23:08:25.123+02:00'/>" << false << 0
            << QDateTime(QDate(2002, 9, 10), QTime(21, 8, 25), Qt::UTC) << noTime;
        // A negative offset is added to reach UTC: 23:08:25 plus 5:30 is 04:38:25 on the following
        // day.
        QTest::newRow("negative offset") << "<delay xmlns='urn:xmpp:delay' stamp='2002-09-10T23:08:25-05:30'/>" << false
                                         << 0 << QDateTime(QDate(2002, 9, 11), QTime(4, 38, 25), Qt::UTC) << noTime;
        QTest::newRow("zulu with fraction") << "<delay xmlns='urn:xmpp:delay' stamp='2002-09-10T23:08:25.5Z'/>" << false
                                            << 0 << QDateTime(QDate(2002, 9, 10), QTime(23, 8, 25), Qt::UTC) << noTime;
        // With useOffset set, the two hours are simply added to the time as written: 23:08:25
        // becomes 01:08:25 on the next day, with no conversion to the local zone.
        QTest::newRow("manual offset shifts without conversion")
            << "<delay xmlns='urn:xmpp:delay' stamp='2002-09-10T23:08:25Z'/>" << true << 2 << noTime
            << QDateTime(QDate(2002, 9, 11), QTime(1, 8, 25));
        // When both stamp elements are present, the urn:xmpp:delay one counts, so the result lies
        // in 2002 and not in 2001.
        QTest::newRow("first of both kinds")
            << "<delay xmlns='urn:xmpp:delay' stamp='2002-09-10T23:08:25Z'/><x xmlns='jabber:x:delay' "
               "stamp='20010101T00:00:00'/>"
            << false << 0 << QDateTime(QDate(2002, 9, 10), QTime(23, 8, 25), Qt::UTC) << noTime;
        // The legacy form carries no zone and is taken as UTC.
        QTest::newRow("legacy only") << "<x xmlns='jabber:x:delay' stamp='20010101T10:00:00'/>" << false << 0
                                     << QDateTime(QDate(2001, 1, 1), QTime(10, 0, 0), Qt::UTC) << noTime;
    }

    void delayStamps()
    {
        QFETCH(QString, children);
        QFETCH(bool, useOffset);
        QFETCH(int, offset);
        QFETCH(QDateTime, utc);
        QFETCH(QDateTime, wallClock);

        QDomDocument doc;
        const Message m = readMessage(
            doc, QStringLiteral("<message xmlns='jabber:client'>%1</message>").arg(children), useOffset, offset);
        QVERIFY(m.spooled());
        // The manual offset case is rebuilt from date and time alone, which drops the time spec,
        // so that just the clock reading is compared.
        if (utc.isValid())
            QCOMPARE(m.timeStamp().toUTC(), utc);
        else
            QCOMPARE(QDateTime(m.timeStamp().date(), m.timeStamp().time()), wallClock);
    }

    void unusableStampsGiveTheCurrentTime_data()
    {
        QTest::addColumn<QString>("children");
        // The hour has one digit, which makes the stamp 16 characters long instead of 17; it is
        // refused rather than guessed at.
        QTest::newRow("legacy 16 characters") << "<x xmlns='jabber:x:delay' stamp='20010101T1:00:00'/>";
        // A broken delay element is not replaced by the legacy stamp next to it. Having found the
        // first, the reader does not fall back to the second.
        QTest::newRow("bad delay hides good legacy")
            << "<delay xmlns='urn:xmpp:delay' stamp='yesterday'/><x xmlns='jabber:x:delay' stamp='20010101T10:00:00'/>";
        QTest::newRow("none") << "";
    }

    void unusableStampsGiveTheCurrentTime()
    {
        QFETCH(QString, children);
        QDomDocument out;
        QDomDocument doc;
        // One second of slack lets a stamp that was cut down to the whole second still pass the
        // comparison below.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const Message m = readMessage(doc, QStringLiteral("<message xmlns='jabber:client'>%1</message>").arg(children));
        QVERIFY(!m.spooled());
        QVERIFY(m.timeStamp() >= before);
        // A time the reader filled in itself must not be sent on as if it were a delay stamp.
        QVERIFY(m.toStanza(out, clientNS).element().elementsByTagName(QStringLiteral("delay")).isEmpty());
    }

    // The instant a stamp names does not depend on the local zone, not even for a
    // wall-clock time the zone skips or repeats at a daylight saving change; the
    // local time shown follows the zone in force when it is asked for.
    void stampsDoNotDependOnTheLocalZone_data()
    {
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QDateTime>("utc");
        // The local columns are the expected clock readings in Berlin and then in New York, the
        // two zones the test sets in turn.
        QTest::addColumn<QString>("localThere");
        QTest::addColumn<QString>("localAfterMove");

        // Berlin jumps from 02:00 to 03:00 on this day, so 02:30 does not exist there. A reader
        // that first took the digits as local time would go wrong; the right answer is 02:30 UTC
        // plus two hours, 04:30.
        QTest::newRow("skipped in Berlin")
            << "2026-03-29T02:30:00Z" << QDateTime(QDate(2026, 3, 29), QTime(2, 30), Qt::UTC) << "2026-03-29T04:30:00"
            << "2026-03-28T22:30:00";
        // Berlin passes 02:30 twice on this day. In UTC the stamp is unambiguous and lies after
        // the change, so one hour is added and 03:30 is shown.
        QTest::newRow("repeated in Berlin")
            << "2026-10-25T02:30:00Z" << QDateTime(QDate(2026, 10, 25), QTime(2, 30), Qt::UTC) << "2026-10-25T03:30:00"
            << "2026-10-24T22:30:00";
        // The written offset is applied before any zone rule: 02:30 at +01:00 is 01:30 UTC,
        // already summer time in Berlin, hence 03:30.
        QTest::newRow("skipped wall clock with offset")
            << "2026-03-29T02:30:00+01:00" << QDateTime(QDate(2026, 3, 29), QTime(1, 30), Qt::UTC)
            << "2026-03-29T03:30:00"
            << "2026-03-28T21:30:00";
        // Adding the 30 minutes crosses midnight and the year, giving 00:29:59 UTC on 1 January;
        // New York, five hours behind, is still in the old year.
        QTest::newRow("change of year") << "2026-12-31T23:59:59.999-00:30"
                                        << QDateTime(QDate(2027, 1, 1), QTime(0, 29, 59), Qt::UTC)
                                        << "2027-01-01T01:29:59"
                                        << "2026-12-31T19:29:59";
        QTest::newRow("leap day") << "2028-02-29T12:00:00Z" << QDateTime(QDate(2028, 2, 29), QTime(12, 0), Qt::UTC)
                                  << "2028-02-29T13:00:00"
                                  << "2028-02-29T07:00:00";
    }

    void stampsDoNotDependOnTheLocalZone()
    {
        QFETCH(QString, stamp);
        QFETCH(QDateTime, utc);
        QFETCH(QString, localThere);
        QFETCH(QString, localAfterMove);

        const QByteArray savedZone = qgetenv("TZ");
        // An unset variable and an empty one look the same in savedZone, so this is recorded
        // separately to restore the right state.
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        // A failing QCOMPARE returns from the function at once. The guard still runs then, so
        // later tests do not inherit the changed zone; it has to be in place before the first
        // qputenv().
        auto restore = qScopeGuard([&]() {
            if (hadZone)
                qputenv("TZ", savedZone);
            else
                qunsetenv("TZ");
            tzset();
        });
        qputenv("TZ", "Europe/Berlin");
        // The C library picks up a changed TZ through tzset(), so the call must follow each change
        // of the variable.
        tzset();

        QDomDocument doc;
        const Message m = readMessage(doc,
            QStringLiteral("<message xmlns='jabber:client'><delay xmlns='urn:xmpp:delay' stamp='%1'/></message>")
                .arg(stamp));
        QVERIFY(m.spooled());
        QCOMPARE(m.timeStamp().toUTC(), utc);
        QCOMPARE(m.timeStamp().timeSpec(), Qt::LocalTime);
        QCOMPARE(m.timeStamp().toString(Qt::ISODate), localThere);

        // The same message is asked again after the move, without being parsed anew. Its UTC
        // instant must stay put while the local reading shifts to New York time.
        qputenv("TZ", "America/New_York");
        tzset();
        QCOMPARE(m.timeStamp().toUTC(), utc);
        QCOMPARE(m.timeStamp().toString(Qt::ISODate), localAfterMove);
    }

    void malformedStampsAreRefused_data()
    {
        QTest::addColumn<QString>("stamp");
        // Several of these stamps have the right shape and fail on their values: day, hour, minute
        // and month are range-checked, the day against the length of the month.
        QTest::newRow("30 February") << "2026-02-30T10:00:00Z";
        QTest::newRow("hour 24") << "2026-01-01T24:00:00Z";
        QTest::newRow("minute 60") << "2026-01-01T10:60:00Z";
        QTest::newRow("month 13") << "2026-13-01T10:00:00Z";
        QTest::newRow("date only") << "2026-01-01";
        QTest::newRow("space for T") << "2026-01-01 10:00:00Z";
        QTest::newRow("letters") << "2026-0a-01T10:00:00Z";
        QTest::newRow("empty") << "";
    }

    void malformedStampsAreRefused()
    {
        QFETCH(QString, stamp);
        QDomDocument doc;
        const Message m = readMessage(doc,
            QStringLiteral("<message xmlns='jabber:client'><delay xmlns='urn:xmpp:delay' stamp='%1'/></message>")
                .arg(stamp));
        // A refused stamp does not make the whole message fail; the message merely does not count
        // as spooled.
        QVERIFY(!m.spooled());
    }

    void delayedMessageIsWrittenWithBothStamps()
    {
        QDomDocument out;
        Message m;
        // The time goes in as local time and must come out as 03:04:05 UTC, so the writer has to
        // convert it back whatever zone the test runs in.
        m.setTimeStamp(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC).toLocalTime(), true);
        const QDomElement e = m.toStanza(out, clientNS).element();
        QCOMPARE(e.firstChildElement(QStringLiteral("delay")).attribute(QStringLiteral("stamp")),
            QStringLiteral("2020-01-02T03:04:05Z"));
        // The legacy stamp is written with the same UTC time, but without dashes in the date and
        // without a zone suffix.
        QCOMPARE(e.firstChildElement(QStringLiteral("x")).attribute(QStringLiteral("stamp")),
            QStringLiteral("20200102T03:04:05"));
    }

    void conversationExtensionEdges()
    {
        QDomDocument out;
        QDomDocument doc;
        // One stanza packs several odd inputs together: an event with nothing but an id, two chat
        // states, two receipt elements, reactions without a target, a stanza-id with a strange
        // "by", and an HTML body in the wrong namespace.
        Message m = readMessage(doc,
            QStringLiteral("<message xmlns='jabber:client' id='m7'><x xmlns='jabber:x:event'><id>e1</id></x>"
                           "<gone xmlns='http://jabber.org/protocol/chatstates'/><active "
                           "xmlns='http://jabber.org/protocol/chatstates'/>"
                           "<received xmlns='urn:xmpp:receipts'/><request xmlns='urn:xmpp:receipts'/>"
                           "<reactions xmlns='urn:xmpp:reactions:0'><reaction>x</reaction></reactions>"
                           "<stanza-id xmlns='urn:xmpp:sid:0' id='s1' by='@'/>"
                           "<html xmlns='http://jabber.org/protocol/xhtml-im'><body "
                           "xmlns='urn:not-xhtml'>x</body></html></message>"));
        // An event element that names no event but carries an id is read as the cancellation of
        // that event.
        QVERIFY(m.containsEvent(CancelEvent));
        QCOMPARE(m.eventId(), QStringLiteral("e1"));
        // For chat states and receipts alike the first element wins: gone over active, received
        // over request.
        QCOMPARE(m.chatState(), StateGone);
        QCOMPARE(m.messageReceipt(), ReceiptReceived);
        // The received element has no id of its own, so the id of the message, "m7", stands in.
        QCOMPARE(m.messageReceiptId(), QStringLiteral("m7"));
        // Reactions that do not say which message they belong to are dropped whole, including the
        // reaction texts.
        QVERIFY(m.reactions().targetId.isEmpty());
        QVERIFY(m.reactions().reactions.isEmpty());
        QCOMPARE(m.stanzaId(), QStringLiteral("s1"));
        QVERIFY(!m.containsHTML());

        const QDomElement e = m.toStanza(out, clientNS).element();
        // The stanza-id is read but not written back.
        QVERIFY(e.firstChildElement(QStringLiteral("stanza-id")).isNull());
        // A cancellation is written in the form it was read: the event element holds the id and
        // nothing else.
        const QDomElement events = e.firstChildElement(QStringLiteral("x"));
        QCOMPARE(events.firstChildElement().tagName(), QStringLiteral("id"));
        QCOMPARE(events.childNodes().count(), 1);

        Message twice = readMessage(doc,
            QStringLiteral(
                "<message xmlns='jabber:client'><x xmlns='jabber:x:event'><composing/><composing/></x></message>"));
        Message sent;
        sent.setBody(QStringLiteral("b"));
        sent.addEvent(DeliveredEvent);
        sent.addEvent(ComposingEvent);
        const QDomElement x = sent.toStanza(out, clientNS).element().firstChildElement(QStringLiteral("x"));
        QCOMPARE(x.firstChildElement().tagName(), QStringLiteral("delivered"));
        QCOMPARE(x.lastChildElement().tagName(), QStringLiteral("composing"));
        // With no event id set, no id child is added, so the two events are the complete content.
        QCOMPARE(x.childNodes().count(), 2);
        QVERIFY(twice.containsEvent(ComposingEvent));
    }

    void errorMessagesCarryTheirError()
    {
        QDomDocument out;
        QDomDocument doc;
        Message m = readMessage(doc,
            QStringLiteral("<message xmlns='jabber:client' type='error'><body>b</body><error type='cancel'>"
                           "<service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></message>"));
        QCOMPARE(m.error().condition, int(Stanza::Error::ServiceUnavailable));
        const QDomElement e = m.toStanza(out, clientNS).element();
        // The error element follows directly after the body when an error message is written
        // again.
        QCOMPARE(e.firstChildElement(QStringLiteral("body")).nextSiblingElement().tagName(), QStringLiteral("error"));
    }

    void forwardedMessageUnwrapsAndWraps()
    {
        QDomDocument out;
        QDomDocument doc;
        const QDomElement fwd = parseXml(doc,
            QStringLiteral(
                "<forwarded xmlns='urn:xmpp:forward:0'>"
                "<message xmlns='jabber:client' from='juliet@capulet.example/balcony' to='romeo@montague.example'>"
                "<body>inner</body></message>"
                "<delay xmlns='urn:xmpp:delay' stamp='2010-07-10T23:08:25.123+01:00'/></forwarded>"));
        Forwarding f;
        QVERIFY(f.fromXml(fwd));
        QCOMPARE(f.type(), Forwarding::Forwarded);
        QCOMPARE(f.message().body(), QStringLiteral("inner"));
        // As in messages, the offset is applied and the fraction dropped: 23:08:25.123 at +01:00
        // becomes 22:08:25 UTC.
        QCOMPARE(f.timeStamp(), QDateTime(QDate(2010, 7, 10), QTime(22, 8, 25), Qt::UTC));

        // A plain forward never speaks for the wrapper's sender.
        Message wrapper(Jid(QStringLiteral("romeo@montague.example")));
        wrapper.setFrom(Jid(QStringLiteral("mallory@evil.example")));
        wrapper.setForwarded(f);
        QCOMPARE(wrapper.displayJid().full(), QStringLiteral("mallory@evil.example"));
        // displayMessage() likewise returns the wrapper itself, which is why the forward is still
        // attached to the result.
        QVERIFY(wrapper.displayMessage().forwarded().type() == Forwarding::Forwarded);

        const QDomElement written
            = wrapper.toStanza(out, clientNS).element().firstChildElement(QStringLiteral("forwarded"));
        QCOMPARE(written.namespaceURI(), QStringLiteral("urn:xmpp:forward:0"));
        // The stamp is written before the message, although the input had them the other way
        // round.
        QCOMPARE(written.firstChildElement().tagName(), QStringLiteral("delay"));
        QCOMPARE(
            written.firstChildElement().attribute(QStringLiteral("stamp")), QStringLiteral("2010-07-10T22:08:25Z"));
        QCOMPARE(written.lastChildElement().tagName(), QStringLiteral("message"));

        f.setType(Forwarding::CarbonSent);
        // toXml() writes the same forwarded element for a sent carbon as for a plain forward, so
        // the carbon kind is not part of its output.
        QCOMPARE(canonicalXml(f.toXml(out, clientNS)), canonicalXml(written));

        f.setType(Forwarding::Forwarded);
        // Going back to NotForwarded also clears the message and the stamp, and toXml() then
        // returns a null element. Set the type before the content when reusing an object.
        f.setType(Forwarding::NotForwarded);
        QVERIFY(f.message().isNull());
        QVERIFY(f.timeStamp().isNull());
        QVERIFY(f.toXml(out, clientNS).isNull());
    }

    void carbonsShowTheCopiedPeer()
    {
        Message copied(Jid(QStringLiteral("juliet@capulet.example")));
        copied.setFrom(Jid(QStringLiteral("romeo@montague.example/phone")));
        Forwarding f;
        f.setMessage(copied);
        // The peer depends on the direction: a received carbon shows the inner sender, with
        // resource, and a sent one shows the inner recipient. The wrapper's own sender is not
        // shown in either case.
        f.setType(Forwarding::CarbonReceived);
        Message wrapper;
        wrapper.setFrom(Jid(QStringLiteral("romeo@montague.example")));
        wrapper.setForwarded(f);
        QCOMPARE(wrapper.displayJid().full(), QStringLiteral("romeo@montague.example/phone"));
        f.setType(Forwarding::CarbonSent);
        // The forward is set again after its type changes, so the test does not rely on the
        // wrapper seeing later changes to f.
        wrapper.setForwarded(f);
        QCOMPARE(wrapper.displayJid().full(), QStringLiteral("juliet@capulet.example"));
        QCOMPARE(wrapper.displayMessage().to().full(), QStringLiteral("juliet@capulet.example"));
        QVERIFY(f.isCarbon());
    }

    void forwardReaderChecksItsInput()
    {
        QDomDocument doc;
        Forwarding f;
        // Three refusals: a foreign namespace on the wrapper, a wrapper without a message, and an
        // inner message that is not in the client namespace.
        QVERIFY(!f.fromXml(parseXml(
            doc, QStringLiteral("<forwarded xmlns='urn:other'><message xmlns='jabber:client'/></forwarded>"))));
        QVERIFY(!f.fromXml(parseXml(doc, QStringLiteral("<forwarded xmlns='urn:xmpp:forward:0'/>"))));
        QVERIFY(!f.fromXml(parseXml(doc,
            QStringLiteral("<forwarded xmlns='urn:xmpp:forward:0'><message xmlns='jabber:server'/></forwarded>"))));
        // Failed reads must leave the object as unforwarded, not half filled.
        QCOMPARE(f.type(), Forwarding::NotForwarded);

        // The time zone settings reach the forwarded message's legacy stamp.
        QVERIFY(f.fromXml(
            parseXml(doc,
                QStringLiteral("<forwarded xmlns='urn:xmpp:forward:0'><message xmlns='jabber:client'><body>b</body>"
                               "<x xmlns='jabber:x:delay' stamp='20100710T23:08:25'/></message></forwarded>")),
            true, 2));
        QCOMPARE(f.message().body(), QStringLiteral("b"));
        // The two hours are added to the digits as written, 23:08:25 to 01:08:25 on the next day,
        // and the result counts as local time without a conversion from UTC.
        QCOMPARE(f.message().timeStamp(), QDateTime(QDate(2010, 7, 11), QTime(1, 8, 25), Qt::LocalTime));
    }
};

// As the test class is defined in this source file, its generated .moc has to be included after
// it.
KIVORA_TEST(MessageTest)
#include "tst_message.moc"
