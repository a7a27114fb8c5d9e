/*
 * Builds events in memory and checks their getters, then writes some of them to XML with toXml()
 * and reads them back with fromXml(), with no server or account behind them. roundTrip() joins the
 * two halves; the events it reads into start out empty, so a value found there afterwards came
 * from the XML. stanzaFrom() supplies the stanza for the HTTP authentication case. The cases keep
 * no state in the class, so none depends on another having run.
 */
#include "testregistry.h"

#include "dummystream.h"
#include "filetransfer.h"
#include "httpauthrequest.h"
#include "kivevent.h"
#include "url.h"

#include <QtTest/QTest>
#include <QtXml/QDomDocument>

namespace {

XMPP::Stanza stanzaFrom(const QString &xml)
{
    // Static, so that the stream outlives the stanza that is made from it and returned.
    static DummyStream stream;
    QDomDocument doc;
    doc.setContent(xml, true);
    // The parsed element belongs to doc, so it is imported into the stream's own document first.
    // The true asks for a deep copy; without it the confirm child would be lost.
    return stream.createStanza(stream.doc().importNode(doc.documentElement(), true).toElement());
}

// Writes the event into a fresh document and reads it into a new event of the same kind.
template<typename Event> bool roundTrip(const KivEvent &written, Event *read)
{
    // The written event is taken as the base type and only the target fixes the kind to read, so a
    // case can also pair two different kinds on purpose.
    QDomDocument doc;
    const QDomElement element = written.toXml(&doc);
    // A null element means that the event declines to be stored, so false can come from the
    // writing as well as from the reading.
    if (element.isNull())
        return false;
    return read->fromXml(nullptr, &element);
}

} // namespace

// The kinds of waiting events: their senders, priorities, descriptions, copies and
// their form in the queue file.
class EventsTest : public QObject {
    Q_OBJECT

private slots:
    // A type outside the four known ones, here probe, gives an empty description. Plain literals
    // suit the QString columns, because QTest converts a const char * to a QString.
    void authDescriptions_data()
    {
        QTest::addColumn<QString>("authType");
        QTest::addColumn<QString>("description");
        QTest::newRow("subscribe") << "subscribe"
                                   << "bob@x.org/pc wants to subscribe to your presence.";
        QTest::newRow("subscribed") << "subscribed"
                                    << "bob@x.org/pc authorized you to view his status.";
        QTest::newRow("unsubscribe") << "unsubscribe"
                                     << "bob@x.org/pc removed your authorization to view his status!";
        QTest::newRow("unsubscribed") << "unsubscribed"
                                      << "bob@x.org/pc removed your authorization to view his status!";
        QTest::newRow("other") << "probe"
                               << "";
    }

    void authDescriptions()
    {
        QFETCH(QString, authType);
        QFETCH(QString, description);
        AuthEvent event(XMPP::Jid(QStringLiteral("bob@x.org/pc")), authType, nullptr);
        QCOMPARE(event.description(), description);
        // The same for all five rows, even the unknown type: 2, above the 1 of an ordinary message
        // and the 0 of a headline.
        QCOMPARE(event.priority(), 2);
        QCOMPARE(event.type(), int(KivEvent::Auth));
    }

    void messageDescriptionAndPriority_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("priority");
        QTest::newRow("empty") << int(XMPP::Message::Normal) << ""
                               << "" << QStringList() << "" << 1;
        QTest::newRow("subject and body") << int(XMPP::Message::Chat) << "Hi"
                                          << "there" << QStringList() << "Hi\nthere" << 1;
        // Each link takes a line of its own after the body. Its text follows the address in
        // parentheses, and an empty text drops them, so the second link is just its address.
        QTest::newRow("urls") << int(XMPP::Message::Normal) << ""
                              << "see" << QStringList { "https://a.example/|A site", "https://b.example/|" }
                              << "see\nhttps://a.example/(A site)\nhttps://b.example/" << 1;
        QTest::newRow("headline") << int(XMPP::Message::Headline) << ""
                                  << "news" << QStringList() << "news" << 0;
    }

    void messageDescriptionAndPriority()
    {
        QFETCH(int, type);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(QStringList, urls);
        QFETCH(QString, description);
        QFETCH(int, priority);
        XMPP::Message message(XMPP::Jid(QStringLiteral("me@x.org")));
        message.setType(type);
        message.setSubject(subject);
        message.setBody(body);
        // The part before the first bar is the address and everything after it the link text. The
        // first link of the urls row gives the text "A site", the second an empty one.
        for (const QString &url : urls)
            message.addUrl(XMPP::Url(url.section(QLatin1Char('|'), 0, 0), url.section(QLatin1Char('|'), 1)));
        const MessageEvent event(message);
        QCOMPARE(event.description(), description);
        QCOMPARE(event.priority(), priority);

        // A shared-editing invitation follows its message.
        SxeEvent sxe(7, nullptr);
        // The priority comes from the message set here, so the headline row expects 0 for this
        // event as well.
        sxe.setMessage(message);
        QCOMPARE(sxe.priority(), priority);
        QCOMPARE(sxe.type(), int(KivEvent::Sxe));
    }

    // For a groupchat message the sender's resource is dropped, so the event belongs to the room
    // whoever spoke. The same address with type chat is a private message from one occupant and
    // keeps the resource, here someone.
    void groupChatMessageComesFromTheRoom()
    {
        XMPP::Message message(XMPP::Jid(QStringLiteral("me@x.org")));
        message.setFrom(XMPP::Jid(QStringLiteral("room@conference.x.org/someone")));
        message.setType(XMPP::Message::Groupchat);
        QCOMPARE(MessageEvent(message).from().full(), QStringLiteral("room@conference.x.org"));
        message.setType(XMPP::Message::Chat);
        QCOMPARE(MessageEvent(message).from().full(), QStringLiteral("room@conference.x.org/someone"));
    }

    void httpAuthFromIqHasNoBodyAndNow()
    {
        // The iq has neither a body nor a time of its own, so the event must supply an empty
        // message and the current time.
        const XMPP::Stanza iq
            = stanzaFrom(QStringLiteral("<iq xmlns='jabber:client' type='get' from='files.example.com' id='h1'>"
                                        "<confirm xmlns='http://jabber.org/protocol/http-auth' id='a7374' method='GET' "
                                        "url='https://files.example.com/'/></iq>"));
        const QDateTime before = QDateTime::currentDateTime();
        HttpAuthEvent event(KivHttpAuthRequest(XMPP::HTTPAuthRequest(QStringLiteral("GET")), iq), nullptr);
        QCOMPARE(event.from().full(), QStringLiteral("files.example.com"));
        QVERIFY(event.message().body().isEmpty());
        // The second of slack allows for a stamp cut to whole seconds. If before were 12:00:05.690
        // and the event held 12:00:05.000, the bound of 12:00:04.690 would still let it pass.
        QVERIFY(event.timeStamp() >= before.addSecs(-1));
        QVERIFY(event.timeStamp() <= QDateTime::currentDateTime().addSecs(1));
        QCOMPARE(event.description(), QStringLiteral("HTTP Authentication Request"));
        QCOMPARE(event.priority(), 1);
    }

    void takingHandsTheObjectOver()
    {
        // A QPointer turns null when its object is deleted, which shows whether the event
        // destroyed the transfer.
        QPointer<XMPP::FileTransfer> transfer = new XMPP::FileTransfer(nullptr);
        QPointer<XMPP::FileTransfer> kept;
        {
            FileEvent event(XMPP::Jid(QStringLiteral("bob@x.org")), transfer, nullptr);
            QCOMPARE(event.takeFileTransfer(), transfer.data());
            // Taking works once: the first call ends the event's ownership, so the second must
            // return null.
            QCOMPARE(event.takeFileTransfer(), nullptr);
            kept = transfer;
        }
        QVERIFY(kept);
        // The taker owns the transfer now and has to delete it, since the event's destructor left
        // it alone.
        delete kept.data();

        // An untaken transfer goes with its event.
        QPointer<XMPP::FileTransfer> untaken = new XMPP::FileTransfer(nullptr);
        {
            FileEvent event(XMPP::Jid(QStringLiteral("bob@x.org")), untaken, nullptr);
        }
        QVERIFY(!untaken);
    }

    void fileEventCopyKeepsJidAndTime()
    {
        FileEvent event(XMPP::Jid(QStringLiteral("bob@x.org/pc")), nullptr, nullptr);
        const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
        event.setTimeStamp(when);
        // jid() and from() are separate values, so setting one must leave the resource in the
        // other untouched, in the copy too.
        event.setJid(XMPP::Jid(QStringLiteral("bob@x.org")));
        // The caller owns the object that copy() returns, hence the scoped pointer.
        QScopedPointer<KivEvent> copy(event.copy());
        QVERIFY(copy);
        QCOMPARE(copy->type(), int(KivEvent::File));
        QCOMPARE(copy->from().full(), QStringLiteral("bob@x.org/pc"));
        QCOMPARE(copy->jid().full(), QStringLiteral("bob@x.org"));
        QCOMPARE(copy->timeStamp(), when);
    }

    void authEventRoundTrip()
    {
        AuthEvent written(XMPP::Jid(QStringLiteral("bob@x.org/pc")), QStringLiteral("subscribe"), nullptr);
        // The angle brackets check that text is escaped on writing and restored on reading;
        // unescaped, part of the nick would turn into markup.
        written.setNick(QStringLiteral("Bobby <b>"));
        written.setOriginLocal(true);
        written.setTimeStamp(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 600)));

        AuthEvent read(XMPP::Jid(), QString(), nullptr);
        QVERIFY(roundTrip(written, &read));
        QCOMPARE(read.from().full(), QStringLiteral("bob@x.org/pc"));
        QCOMPARE(read.authType(), QStringLiteral("subscribe"));
        QCOMPARE(read.nick(), QStringLiteral("Bobby <b>"));
        QVERIFY(read.originLocal());
        // Nothing set this flag on the written event, so it must come back false, while
        // originLocal, set above, must come back true.
        QVERIFY(!read.late());
        QCOMPARE(read.timeStamp(), written.timeStamp());
        // No JID written, none read.
        QVERIFY(read.jid().full().isEmpty());

        // An element of another kind is refused.
        MessageEvent message(nullptr);
        QVERIFY(!roundTrip(written, &message));
    }

    // readSpec is the time spec expected after reading: local and UTC stamps come back as local
    // time, while a stamp with a fixed offset stays one.
    void timeStampSurvivesTheFile_data()
    {
        QTest::addColumn<QDateTime>("stamp");
        QTest::addColumn<int>("readSpec");
        QTest::newRow("local") << QDateTime(QDate(2026, 7, 9), QTime(23, 59, 58, 7)) << int(Qt::LocalTime);
        QTest::newRow("local, no milliseconds") << QDateTime(QDate(2026, 1, 1), QTime(0, 0)) << int(Qt::LocalTime);
        QTest::newRow("utc, shown in local time")
            << QDateTime(QDate(2024, 2, 29), QTime(12, 30, 5, 999), Qt::UTC) << int(Qt::LocalTime);
        // The offset is in seconds: -5400 is an hour and a half behind UTC. The stored text is
        // 2026-03-04T05:06:07.080-01:30, which is the instant 06:36:07.080 UTC.
        QTest::newRow("offset") << QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 80), Qt::OffsetFromUTC, -5400)
                                << int(Qt::OffsetFromUTC);
        // An ISO date needs four digits for the year, so this one must be stored as 0999.
        QTest::newRow("early year") << QDateTime(QDate(999, 12, 31), QTime(1, 2, 3), Qt::UTC) << int(Qt::LocalTime);
    }

    void timeStampSurvivesTheFile()
    {
        QFETCH(QDateTime, stamp);
        QFETCH(int, readSpec);
        AuthEvent written(XMPP::Jid(QStringLiteral("bob@x.org")), QStringLiteral("subscribed"), nullptr);
        written.setTimeStamp(stamp);
        QDomDocument doc;
        const QDomElement element = written.toXml(&doc);
        // Pins the text of the ts element. The stamp is written in its own spec, so a UTC stamp
        // ends in Z and is not converted to local time first.
        QCOMPARE(element.firstChildElement(QStringLiteral("ts")).text(), stamp.toString(Qt::ISODateWithMs));
        AuthEvent read(XMPP::Jid(), QString(), nullptr);
        QVERIFY(read.fromXml(nullptr, &element));
        // QDateTime compares by instant, so equal stamps may still differ in spec. That is why the
        // instant and the spec are checked separately.
        QCOMPARE(read.timeStamp().toMSecsSinceEpoch(), stamp.toMSecsSinceEpoch());
        QCOMPARE(int(read.timeStamp().timeSpec()), readSpec);
    }

    // A received message is stamped in UTC; its event shows that instant in local time,
    // before and after the queue file.
    void receivedMessageShowsItsTimeLocally()
    {
        XMPP::Message message(XMPP::Jid(QStringLiteral("me@x.org")));
        message.setFrom(XMPP::Jid(QStringLiteral("bob@x.org/pc")));
        message.setType(XMPP::Message::Chat);
        message.setBody(QStringLiteral("hi"));
        const QDateTime sent = QDateTime(QDate(2025, 6, 30), QTime(22, 15, 0, 250), Qt::UTC);
        message.setTimeStamp(sent, true);
        MessageEvent written(message);
        QCOMPARE(written.timeStamp(), sent);
        // The comparison above cannot tell UTC from local time, so this check is the one that sees
        // the conversion. It holds on a machine set to the UTC zone too, which still reports
        // Qt::LocalTime.
        QCOMPARE(written.timeStamp().timeSpec(), Qt::LocalTime);
        MessageEvent copy(written);
        QCOMPARE(copy.timeStamp().timeSpec(), Qt::LocalTime);

        MessageEvent read(nullptr);
        QVERIFY(roundTrip(written, &read));
        QCOMPARE(read.timeStamp(), sent);
        QCOMPARE(read.timeStamp().timeSpec(), Qt::LocalTime);
    }

    // Without a delay stamp the time stored with the event fills in for the message; with one, the
    // message's own time is used.
    void messageRoundTripKeepsItsTime_data()
    {
        QTest::addColumn<bool>("delayed");
        QTest::newRow("no delay stamp: the stored time") << false;
        QTest::newRow("delay stamp: its own") << true;
    }

    void messageRoundTripKeepsItsTime()
    {
        QFETCH(bool, delayed);
        XMPP::Message message(XMPP::Jid(QStringLiteral("me@x.org")));
        message.setFrom(XMPP::Jid(QStringLiteral("bob@x.org/pc")));
        message.setType(XMPP::Message::Chat);
        message.setBody(QStringLiteral("hello & <bye>"));
        const QDateTime sent = QDateTime(QDate(2025, 12, 1), QTime(10, 0, 0), Qt::UTC);
        message.setTimeStamp(sent, delayed);
        MessageEvent written(message);
        written.setJid(XMPP::Jid(QStringLiteral("bob@x.org")));
        // Both possible sources hold 10:00:00 UTC, so a single expected value serves both rows.
        written.setTimeStamp(QDateTime(QDate(2025, 12, 1), QTime(10, 0, 0), Qt::UTC));

        MessageEvent read(nullptr);
        QVERIFY(roundTrip(written, &read));
        QCOMPARE(read.message().body(), QStringLiteral("hello & <bye>"));
        QCOMPARE(read.from().full(), QStringLiteral("bob@x.org/pc"));
        QCOMPARE(read.jid().full(), QStringLiteral("bob@x.org"));
        QCOMPARE(read.message().timeStamp().toUTC(), sent);
        QVERIFY(!read.sentToChatDlg());
    }

    // Text that arrived encrypted must not be written out in the clear. toXml() answers with a
    // null element, which roundTrip() would report as false.
    void encryptedMessageStaysInMemory()
    {
        XMPP::Message message(XMPP::Jid(QStringLiteral("me@x.org")));
        message.setFrom(XMPP::Jid(QStringLiteral("bob@x.org/pc")));
        message.setBody(QStringLiteral("the secret"));
        message.setWasEncrypted(true);
        MessageEvent event(message);
        QDomDocument doc;
        QVERIFY(event.toXml(&doc).isNull());
    }

    void rosterExchangeRoundTrip()
    {
        // The first item fills in name and group and the second leaves both empty, so the optional
        // parts are written once present and once absent, with a different action each time.
        const QList<XMPP::RosterExchangeItem> items {
            XMPP::RosterExchangeItem(XMPP::Jid(QStringLiteral("carol@x.org")), QStringLiteral("Carol"),
                { QStringLiteral("Friends") }, XMPP::RosterExchangeItem::Add),
            XMPP::RosterExchangeItem(
                XMPP::Jid(QStringLiteral("dave@x.org")), QString(), {}, XMPP::RosterExchangeItem::Delete),
        };
        RosterExchangeEvent written(
            XMPP::Jid(QStringLiteral("bob@x.org")), items, QStringLiteral("take these"), nullptr);
        RosterExchangeEvent read(XMPP::Jid(), {}, QString(), nullptr);
        QVERIFY(roundTrip(written, &read));
        QCOMPARE(read.from().full(), QStringLiteral("bob@x.org"));
        QCOMPARE(read.text(), QStringLiteral("take these"));
        // QCOMPARE leaves the case on a mismatch, which keeps the at() calls below from reaching
        // past the end of the list.
        QCOMPARE(read.rosterExchangeItems().size(), 2);
        QCOMPARE(read.rosterExchangeItems().at(0).groups(), QStringList { QStringLiteral("Friends") });
        QCOMPARE(read.rosterExchangeItems().at(1).action(), XMPP::RosterExchangeItem::Delete);
    }
};

KIVORA_TEST(EventsTest)
#include "tst_events.moc"
