/*
 * Plays the server's side of a session against the client and checks when a copied message is
 * unwrapped from the message that carries it. A test builds its own session, usually turns carbons
 * on through enable(), feeds stanzas into the stream and reads the result from signal spies or
 * from the stanza tree. The spies are read straight after the stream call, with no event loop in
 * between, so the tests rely on signals being emitted synchronously. The last test sends the same
 * stanza along two parsing paths and compares the text that describe() makes of the outcome.
 */
#include "carbonsmanager.h"
#include "carbonssubscriber.h"
#include "client.h"
#include "message.h"
#include "sessionstream.h"
#include "testregistry.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;

namespace {

// The two places are the sender and recipient of the outer message; the addresses of the inner
// message stay fixed. Tests can thus vary whether the wrapper is genuine while the copy in it
// remains the same.
const QString receivedCarbon = QStringLiteral(
    "<message from='%1' to='%2'><received xmlns='urn:xmpp:carbons:2'>"
    "<forwarded xmlns='urn:xmpp:forward:0'>"
    "<message xmlns='jabber:client' from='romeo@example.net/orchard' to='juliet@example.com/garden' type='chat'>"
    "<body>Wherefore art thou?</body></message></forwarded></received></message>");

// Enables carbons on a fresh session and answers the request with the given type.
void enable(SessionFixture &f, const QString &answerType)
{
    // Drops whatever the session wrote earlier, so that the element taken below is the request
    // made by setEnabled().
    f.stream.written.clear();
    f.client.carbonsManager()->setEnabled(true);
    const QDomElement iq = f.stream.takeWritten();
    // A failed comparison returns from this helper only; the calling test carries on after it.
    QCOMPARE(iq.attribute(QStringLiteral("type")), QStringLiteral("set"));
    QCOMPARE(iq.firstChildElement(QStringLiteral("enable")).namespaceURI(), QStringLiteral("urn:xmpp:carbons:2"));
    // The answer has to repeat the id of the request, since that is how an iq reply is matched to
    // it. Both places are filled in one arg() call, so a percent sign in the first value cannot be
    // taken for a place.
    f.stream.receive(QStringLiteral("<iq type='%1' id='%2'/>").arg(answerType, iq.attribute(QStringLiteral("id"))));
}

// Takes the messages and elements of a test, and notes whether it saw a nested one.
class ClaimingSubscriber : public JT_PushMessage::Subscriber {
public:
    // Claims an element by its text alone: "claimed" is taken, while "kept" is left where it is.
    // The return value is what tells the caller that the element was taken.
    bool xmlEvent(const QDomElement &, QDomElement &e, Client *, int, bool nested) override
    {
        sawNested = sawNested || nested;
        return e.text() == QLatin1String("claimed");
    }

    // Takes a message only when its body is exactly "consume me"; any other body, or none, lets it
    // pass.
    bool messageEvent(Message &msg, int, bool nested) override
    {
        sawNested = sawNested || nested;
        return msg.body() == QLatin1String("consume me");
    }

    // Shared by both callbacks and never reset, so one nested call is enough to set it, and a
    // later call that is not nested does not clear it.
    bool sawNested = false;
};

// A null and an empty QString compare equal and join to the same text. The marker keeps a missing
// id apart from an id that is present but empty.
QString nullOr(const QString &s)
{
    return s.isNull() ? QStringLiteral("<null>") : s;
}

// What the application reads of a received message and of the copy in it.
QString describe(const Message &m)
{
    QStringList out;
    out << QString::number(m.forwarded().type()) << m.displayJid().full();
    if (m.forwarded().type() != Forwarding::NotForwarded) {
        // Without a delay, a message is stamped when read: only delays are compared.
        const Message copy = m.forwarded().message();
        const QDateTime stamp = m.forwarded().timeStamp();
        // The forwarding's time is written when the copy is spooled or when the two times differ.
        // With neither, both would come from the clock and would differ between two runs of the
        // same stanza.
        if (copy.spooled() || stamp != copy.timeStamp())
            out << stamp.toString(Qt::ISODateWithMs);
        if (copy.spooled())
            out << copy.timeStamp().toString(Qt::ISODateWithMs);
        // These values are written one by one, so a difference in them shows even where the XML
        // that follows would be the same.
        out << QString::number(copy.spooled()) << QString::number(copy.chatState()) << nullOr(copy.stanzaId())
            << nullOr(copy.originId()) << QString::number(copy.isPureSubject());
        QDomDocument doc;
        out << copy.toStanza(doc, QStringLiteral("jabber:client")).toString();
    }
    // The outer message is written as well, so elements that stay beside the copy, such as a body,
    // take part in the comparison.
    QDomDocument doc;
    out << m.toStanza(doc, QStringLiteral("jabber:client")).toString();
    return out.join(QLatin1Char('|'));
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first, to fill the rows
// for the test of that name. No session is kept between tests, so one that leaves carbons on does
// not affect the next.
class CarbonsTest : public QObject {
    Q_OBJECT
private slots:
    void acceptedEnableUnwrapsCopies()
    {
        SessionFixture f;
        // The spy has to exist before enable(), because the signal is emitted while the answer is
        // being received and a spy records nothing from before its creation.
        QSignalSpy finished(f.client.carbonsManager(), &CarbonsManager::finished);
        enable(f, QStringLiteral("result"));
        QCOMPARE(finished.count(), 1);
        QVERIFY(f.client.carbonsManager()->isEnabled());

        // Already on: no second request, no second signal.
        f.client.carbonsManager()->setEnabled(true);
        // enable() has already taken its own request out of the stream, so anything found here
        // would be a second one.
        QVERIFY(f.stream.written.isEmpty());
        QCOMPARE(finished.count(), 1);

        QSignalSpy messages(&f.client, &Client::messageReceived);
        f.stream.receive(
            receivedCarbon.arg(QStringLiteral("juliet@example.com"), QStringLiteral("juliet@example.com/balcony")));
        QCOMPARE(messages.count(), 1);
        const Message m = messages.at(0).at(0).value<Message>();
        QCOMPARE(m.forwarded().type(), Forwarding::CarbonReceived);
        QCOMPARE(m.displayMessage().body(), QStringLiteral("Wherefore art thou?"));
        // The address to show is that of the copy's sender, romeo, and not the user's own address
        // on the wrapper.
        QCOMPARE(m.displayJid().full(), QStringLiteral("romeo@example.net/orchard"));
    }

    // Each row breaks one condition on the wrapper and leaves the other address valid. "Own full
    // jid" differs from the accepted sender only by its resource, which is enough for the copy to
    // be refused.
    void forgedCopiesAreDropped_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("another user") << "romeo@example.net"
                                      << "juliet@example.com/balcony";
        QTest::newRow("own full jid") << "juliet@example.com/garden"
                                      << "juliet@example.com/balcony";
        QTest::newRow("no recipient") << "juliet@example.com"
                                      << "";
        QTest::newRow("no sender") << ""
                                   << "juliet@example.com/balcony";
    }

    void forgedCopiesAreDropped()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        SessionFixture f;
        enable(f, QStringLiteral("result"));
        QSignalSpy messages(&f.client, &Client::messageReceived);
        QString xml = receivedCarbon.arg(from, to);
        // An empty value in a row means that the attribute is missing. With an empty recipient the
        // template gives to='', which is cut here, leaving a message with only a sender. The inner
        // message has no empty address, so it is untouched.
        xml.replace(QStringLiteral(" from=''"), QString()).replace(QStringLiteral(" to=''"), QString());
        f.stream.receive(xml);
        // The wrapper holds nothing but the copy, so a refused copy leaves no message to deliver.
        // With carbons off, a stanza of the same shape does arrive.
        QCOMPARE(messages.count(), 0);
    }

    // The addresses here are valid, so the sender check would not stop this copy. What rules it
    // out is its place: the sent element lies inside a plainly forwarded message instead of
    // directly in the received one.
    void nestedCopyIsNotUnwrapped()
    {
        SessionFixture f;
        enable(f, QStringLiteral("result"));
        QSignalSpy messages(&f.client, &Client::messageReceived);
        f.stream.receive(QStringLiteral(
            "<message from='juliet@example.com' to='juliet@example.com/balcony'>"
            "<forwarded xmlns='urn:xmpp:forward:0'><message xmlns='jabber:client' from='juliet@example.com' "
            "to='juliet@example.com/balcony'>"
            "<sent xmlns='urn:xmpp:carbons:2'><forwarded xmlns='urn:xmpp:forward:0'>"
            "<message xmlns='jabber:client' to='romeo@example.net' type='chat'><body>hidden</body></message>"
            "</forwarded></sent></message></forwarded></message>"));
        // The number of messages is left open. Those that do arrive must show no carbon, neither
        // on the message itself nor on the one forwarded in it.
        for (const auto &args : messages) {
            const Message m = args.at(0).value<Message>();
            QVERIFY(!m.forwarded().isCarbon());
            QVERIFY(!m.forwarded().message().forwarded().isCarbon());
        }
    }

    // The copied message goes past the push subscribers first, as nested; one that
    // they take is not unwrapped.
    void subscribersSeeTheCopiedMessageFirst_data()
    {
        // The first column becomes the content of the copied message, the second says whether the
        // application should get the copy. In "every element taken" the claimed element is the
        // only child, so nothing remains to unwrap; in "one element kept" the subscriber declines
        // it and the body is read as usual.
        QTest::addColumn<QString>("inner");
        QTest::addColumn<bool>("unwrapped");
        QTest::newRow("plain") << "<body>b</body>" << true;
        QTest::newRow("message taken") << "<body>consume me</body>" << false;
        QTest::newRow("every element taken") << "<x xmlns='urn:example:claim'>claimed</x>" << false;
        QTest::newRow("one element kept") << "<x xmlns='urn:example:claim'>kept</x><body>b</body>" << true;
    }

    void subscribersSeeTheCopiedMessageFirst()
    {
        QFETCH(QString, inner);
        QFETCH(bool, unwrapped);
        SessionFixture f;
        enable(f, QStringLiteral("result"));
        ClaimingSubscriber sub;
        f.client.messagePushTask()->subscribeMessage(&sub, 0);
        // Elements are offered by tag and namespace, so the subscriber sees only this x element,
        // whereas the message subscription above has no such filter.
        f.client.messagePushTask()->subscribeXml(&sub, QStringLiteral("x"), QStringLiteral("urn:example:claim"), 0);

        QSignalSpy messages(&f.client, &Client::messageReceived);
        f.stream.receive(QStringLiteral("<message from='juliet@example.com' to='juliet@example.com/balcony'>"
                                        "<received xmlns='urn:xmpp:carbons:2'><forwarded xmlns='urn:xmpp:forward:0'>"
                                        "<message xmlns='jabber:client' from='romeo@example.net/orchard' "
                                        "to='juliet@example.com/garden' type='chat'>%1</message>"
                                        "</forwarded></received></message>")
                             .arg(inner));
        QVERIFY(sub.sawNested);
        // Even when the copy is taken by the subscriber, the outer message still reaches the
        // application; it just carries no carbon.
        QCOMPARE(messages.count(), 1);
        const Message m = messages.at(0).at(0).value<Message>();
        QCOMPARE(m.forwarded().isCarbon(), unwrapped);
        if (unwrapped)
            QCOMPARE(m.displayMessage().body(), QStringLiteral("b"));
        // The subscriber is declared after the session and so is destroyed before it.
        // Unsubscribing here keeps the push task from holding a pointer to it during the session's
        // own teardown.
        f.client.messagePushTask()->unsubscribeMessage(&sub);
        f.client.messagePushTask()->unsubscribeXml(&sub, QStringLiteral("x"), QStringLiteral("urn:example:claim"));
    }

    // What a subscriber claims leaves the copied message; a message left empty is none.
    void claimedElementsLeaveTheCopiedMessage()
    {
        // Calls the carbons subscriber directly instead of receiving a stanza, so that the tree
        // can be inspected after the call. This is also why carbons are not enabled here.
        SessionFixture f;
        ClaimingSubscriber sub;
        f.client.messagePushTask()->subscribeXml(&sub, QStringLiteral("x"), QStringLiteral("urn:example:claim"), 0);
        QDomDocument doc;
        // The last argument turns on namespace processing. Without it the elements would have no
        // namespace URI and the subscription to the claimed element could not match.
        QVERIFY(doc.setContent(QStringLiteral("<message xmlns='jabber:client' from='juliet@example.com' "
                                              "to='juliet@example.com/balcony'><received xmlns='urn:xmpp:carbons:2'>"
                                              "<forwarded xmlns='urn:xmpp:forward:0'><message xmlns='jabber:client'>"
                                              "<x xmlns='urn:example:claim'>claimed</x></message></forwarded>"
                                              "</received></message>"),
            true));
        const QDomElement root = doc.documentElement();
        QDomElement received = root.firstChildElement();
        // Steps from received through forwarded to the copied message. DOM handles share their
        // node, so a child removed during xmlEvent() is also gone when seen through this one.
        const QDomElement copied = received.firstChildElement().firstChildElement();

        CarbonsSubscriber carbons;
        QVERIFY(!carbons.xmlEvent(root, received, &f.client, Forwarding::CarbonReceived, false));
        QVERIFY(sub.sawNested);
        QVERIFY(!copied.hasChildNodes());
        // Runs after xmlEvent() on the same subscriber, with a fresh message: nothing of the
        // emptied copy may be attached to it.
        Message m;
        QVERIFY(!carbons.messageEvent(m, Forwarding::CarbonReceived, false));
        QCOMPARE(m.forwarded().type(), Forwarding::NotForwarded);
        f.client.messagePushTask()->unsubscribeXml(&sub, QStringLiteral("x"), QStringLiteral("urn:example:claim"));
    }

    // A refusal also ends the request, so finished is emitted once, but carbons stay off. The
    // stanza that is unwrapped in the first test then arrives as an ordinary message.
    void refusedEnableLeavesCopiesAlone()
    {
        SessionFixture f;
        QSignalSpy finished(f.client.carbonsManager(), &CarbonsManager::finished);
        enable(f, QStringLiteral("error"));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!f.client.carbonsManager()->isEnabled());

        QSignalSpy messages(&f.client, &Client::messageReceived);
        f.stream.receive(
            receivedCarbon.arg(QStringLiteral("juliet@example.com"), QStringLiteral("juliet@example.com/balcony")));
        QCOMPARE(messages.count(), 1);
        QVERIFY(!messages.at(0).at(0).value<Message>().forwarded().isCarbon());
    }

    void disableTurnsOffEvenWhenRefused()
    {
        SessionFixture f;
        enable(f, QStringLiteral("result"));
        f.stream.written.clear();
        // Created after enable(), so the count covers only the request to disable.
        QSignalSpy finished(f.client.carbonsManager(), &CarbonsManager::finished);
        f.client.carbonsManager()->setEnabled(false);
        const QDomElement iq = f.stream.takeWritten();
        QCOMPARE(iq.firstChildElement().tagName(), QStringLiteral("disable"));
        // The server refuses, yet the client must count carbons as off. Enabling is different:
        // there an error leaves the state as it was before the request.
        f.stream.receive(QStringLiteral("<iq type='error' id='%1'/>").arg(iq.attribute(QStringLiteral("id"))));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!f.client.carbonsManager()->isEnabled());
    }

    // A copy whose messages have only the common children is read without a tree;
    // either way the application gets the same.
    void copiesReadTheSameWithoutTheirTree_data()
    {
        // The second column says whether the stanza must still be without a tree after it was
        // received and delivered. It does not say which copy is expected: that is checked by
        // comparing both ways of reading.
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("withoutTree");
        const QString own
            = QStringLiteral("<message from='juliet@example.com' to='juliet@example.com/balcony'>%1</message>");
        const QString copied = QStringLiteral("<message xmlns='jabber:client' from='juliet@example.com/garden' "
                                              "to='romeo@example.net' type='chat' id='c1'>"
                                              "%1</message>");
        // The two delays differ on purpose: 10:00 belongs to the forwarding and 09:00 to the
        // copied message, so swapping them would change the description. The escaped ampersand
        // checks that text is decoded alike.
        QTest::newRow("sent, with delays and ids")
            << own.arg(QStringLiteral("<sent xmlns='urn:xmpp:carbons:2'><forwarded xmlns='urn:xmpp:forward:0'>"
                                      "<delay xmlns='urn:xmpp:delay' stamp='2026-03-29T10:00:00Z'/>")
                   + copied.arg(
                       QStringLiteral("<body>b &amp; c</body><composing xmlns='http://jabber.org/protocol/chatstates'/>"
                                      "<delay xmlns='urn:xmpp:delay' stamp='2026-03-29T09:00:00Z'/>"
                                      "<origin-id xmlns='urn:xmpp:sid:0' id='o1'/>"))
                   + QStringLiteral("</forwarded></sent>"))
            << true;
        QTest::newRow("received, beside a body and white space")
            << own.arg(QStringLiteral("<body>outer</body>\n<received xmlns='urn:xmpp:carbons:2'>\n"
                                      "<forwarded xmlns='urn:xmpp:forward:0'>\n")
                   + copied.arg(QStringLiteral("<body>inner</body>")) + QStringLiteral("\n</forwarded></received>\n"))
            << true;
        // Both candidates are called message and differ in namespace. Their bodies differ too, so
        // if one way of reading picked the other candidate, the descriptions would not match.
        QTest::newRow("copied message in another namespace, then one in the client namespace")
            << own.arg(QStringLiteral("<received xmlns='urn:xmpp:carbons:2'><forwarded xmlns='urn:xmpp:forward:0'>"
                                      "<message xmlns='urn:example:other'><body>no</body></message>")
                   + copied.arg(QStringLiteral("<body>yes</body>")) + QStringLiteral("</forwarded></received>"))
            << true;
        // An unrelated element and an empty forwarded element come before the one with content, so
        // a reader that stops at the first child or the first forwarded element would be noticed.
        QTest::newRow("something else first, then the forwarded message")
            << own.arg(QStringLiteral("<received xmlns='urn:xmpp:carbons:2'><x xmlns='urn:example:other'/>"
                                      "<forwarded xmlns='urn:xmpp:forward:0'/>"
                                      "<forwarded xmlns='urn:xmpp:forward:0'>")
                   + copied.arg(QStringLiteral("<body>second</body>")) + QStringLiteral("</forwarded></received>"))
            << true;
        // The copies differ in direction and in body, so the description shows which of them was
        // used.
        QTest::newRow("two copies in one message")
            << own.arg(QStringLiteral("<sent xmlns='urn:xmpp:carbons:2'><forwarded xmlns='urn:xmpp:forward:0'>")
                   + copied.arg(QStringLiteral("<body>one</body>"))
                   + QStringLiteral("</forwarded></sent><received xmlns='urn:xmpp:carbons:2'>"
                                    "<forwarded xmlns='urn:xmpp:forward:0'>")
                   + copied.arg(QStringLiteral("<body>two</body>")) + QStringLiteral("</forwarded></received>"))
            << true;
        QTest::newRow("forged, nothing else") << QStringLiteral(
            "<message from='romeo@example.net' to='juliet@example.com/balcony'><sent xmlns='urn:xmpp:carbons:2'>"
            "<forwarded xmlns='urn:xmpp:forward:0'><message xmlns='jabber:client'><body>x</body></message>"
            "</forwarded></sent></message>") << true;
        QTest::newRow("forged, beside a body")
            << QStringLiteral("<message from='romeo@example.net' to='juliet@example.com/balcony'><body>kept</body>"
                              "<sent xmlns='urn:xmpp:carbons:2'><forwarded xmlns='urn:xmpp:forward:0'>"
                              "<message xmlns='jabber:client'><body>x</body></message></forwarded></sent></message>")
            << true;
        // Markup in the copy is not among the common children, so from here on the rows expect a
        // tree to be built.
        QTest::newRow("copied message with markup") << own.arg(
            QStringLiteral("<sent xmlns='urn:xmpp:carbons:2'><forwarded xmlns='urn:xmpp:forward:0'>")
            + copied.arg(QStringLiteral("<body>b</body><html xmlns='http://jabber.org/protocol/xhtml-im'>"
                                        "<body xmlns='http://www.w3.org/1999/xhtml'><p>b</p></body></html>"))
            + QStringLiteral("</forwarded></sent>")) << false;
        QTest::newRow("copied error") << own.arg(QStringLiteral(
            "<sent xmlns='urn:xmpp:carbons:2'><forwarded xmlns='urn:xmpp:forward:0'>"
            "<message xmlns='jabber:client' type='error'><error type='cancel'/></message>"
            "</forwarded></sent>")) << false;
        // Here the copy itself is simple and the uncommon element lies in the outer message, which
        // is enough to need the tree.
        QTest::newRow("copy beside a room invitation")
            << own.arg(QStringLiteral("<x xmlns='jabber:x:conference' jid='room@conference.example.com'/>"
                                      "<sent xmlns='urn:xmpp:carbons:2'><forwarded xmlns='urn:xmpp:forward:0'>")
                   + copied.arg(QStringLiteral("<body>b</body>")) + QStringLiteral("</forwarded></sent>"))
            << false;
    }

    void copiesReadTheSameWithoutTheirTree()
    {
        QFETCH(QString, xml);
        QFETCH(bool, withoutTree);
        QStringList got;
        // The first entry comes from the normal way of receiving and the second from a ready tree.
        // Each pass has a new session, so state from the first cannot hide a difference in the
        // second.
        for (const bool asTree : { false, true }) {
            SessionFixture f;
            enable(f, QStringLiteral("result"));
            QSignalSpy messages(&f.client, &Client::messageReceived);
            if (asTree) {
                f.stream.receiveTree(xml);
            } else {
                f.stream.receive(xml);
                // This has to be asked before element() below, which hands out the tree.
                QCOMPARE(!f.stream.lastParsed.isBuilt(), withoutTree);
                // The copies left the message, as they leave its tree.
                const QDomElement e = f.stream.lastParsed.element();
                // Holds for the forged rows as well: a copy that is refused is removed just like
                // one that is unwrapped.
                QVERIFY(e.firstChildElement(QStringLiteral("sent")).isNull());
                QVERIFY(e.firstChildElement(QStringLiteral("received")).isNull());
            }
            // The count leads the text, so a lost or doubled message shows up too. A row that
            // delivers nothing yields just "0".
            QString all = QString::number(messages.count());
            for (const auto &args : messages)
                all += QLatin1Char('\n') + describe(args.at(0).value<Message>());
            got += all;
        }
        QCOMPARE(got.at(0), got.at(1));
    }
};

// The test class is declared in a source file, so its moc output is included below, after the
// class definition that it needs.
KIVORA_TEST(CarbonsTest)
#include "tst_carbons.moc"
