/*
 * Runs a Conversation's chat state sender against a StandInHost and compares the notices that
 * reach the host, as text, with what each case expects. A state goes in through setChatState or
 * typed; what comes out is kept by the host with logging off, written as XML and shortened by
 * noticeText to a form such as "chat composing". The peer's state and wishes have to be set before
 * the user's states, since they decide what goes out. The host and its options are made anew for
 * each run, so notices from one case do not count in the next.
 */
#include "testregistry.h"

#include "chatstatesender.h"
#include "conversation.h"
#include "standinhost.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

namespace {

// The position in this list is the enum value, since stateNamed turns an index straight into an
// XMPP::ChatState. The order has to follow the enum's, or the rows would test other states than
// they name.
const QStringList stateNames { QStringLiteral("none"), QStringLiteral("active"), QStringLiteral("composing"),
    QStringLiteral("paused"), QStringLiteral("inactive"), QStringLiteral("gone") };

XMPP::ChatState stateNamed(const QString &name)
{
    // "paused" is at index 3 and becomes the state with value 3. A name missing from the list
    // gives -1, which is none of these states, so rows must spell the names exactly.
    return XMPP::ChatState(stateNames.indexOf(name));
}

// What a notice says on the wire: its chat state, and its legacy event with the id it
// answers, e.g. "composing", "event(e1:composing)".
QString noticeText(const XMPP::Message &notice)
{
    // stanzaOf parses into this document and returns a node of it, so the document has to live as
    // long as the children are walked.
    QDomDocument doc;
    const QDomElement stanza = stanzaOf(notice, doc);
    QStringList parts;
    for (QDomElement e = stanza.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.namespaceURI() == QLatin1String("http://jabber.org/protocol/chatstates")) {
            parts.append(e.localName());
        } else if (e.namespaceURI() == QLatin1String("jabber:x:event")) {
            // The id child is shown by its text and the others by their name, in the order they
            // stand: id e1 followed by composing gives event(e1:composing). The id alone gives
            // event(e1), the legacy way to say that typing has stopped.
            QStringList inside;
            for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
                inside.append(c.localName() == QLatin1String("id") ? c.text() : c.localName());
            parts.append(QStringLiteral("event(%1)").arg(inside.join(QLatin1Char(':'))));
        }
    }
    // The type comes first, so a notice sent under a type other than chat fails the comparison. A
    // notice with neither payload would read as the type and a trailing space, and match no
    // expected text.
    return stanza.attribute(QStringLiteral("type")) + QLatin1Char(' ') + parts.join(QLatin1Char(' '));
}

} // namespace

// The user's own chat state: what the window reports in, the notices the account sends
// out, by what the peer's client takes and the options.
class ChatStateSenderTest : public QObject {
    Q_OBJECT

private:
    // The host's list only grows during a test, so this gives everything since init and not just
    // what is new since the last call.
    QStringList sentNotices() const
    {
        QStringList texts;
        for (const XMPP::Message &notice : host->notices())
            texts.append(noticeText(notice));
        return texts;
    }

    std::unique_ptr<StandInHost> host;
    const XMPP::Jid bob { QStringLiteral("bob@example.org/phone") };

private slots:
    // Qt Test calls init before each data row as well as each test function, so options set by one
    // row are gone in the next.
    void init() { host = std::make_unique<StandInHost>(); }

    void statesGoOutWhenTheyTellSomething_data()
    {
        // The peer's state as last learnt, whether its client asked for the old composing
        // events, whether it is online, the options; the states the user goes through, the
        // notices sent and the state remembered at the end.
        QTest::addColumn<QString>("peerState");
        QTest::addColumn<bool>("peerWantsEvents");
        QTest::addColumn<bool>("peerOnline");
        QTest::addColumn<bool>("inactivityEvents");
        QTest::addColumn<bool>("withheld");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("notices");
        QTest::addColumn<QString>("last");

        // The return type is spelled out because the lambda would otherwise return by value, while
        // the row's values have to be streamed into the object that the test table holds.
        const auto row = [](const char *name) -> QTestData & {
            return QTest::newRow(name);
        };
        row("active to a peer that takes states")
            << QStringLiteral("active") << false << true << false << false << QStringList { "active" }
            << QStringList { "chat active" } << QStringLiteral("active");
        row("nothing to a peer that takes none")
            << QStringLiteral("none") << false << true << false << false << QStringList { "active", "composing" }
            << QStringList() << QStringLiteral("none");
        // With inactivity events off, inactive is taken as paused. Straight after active that is
        // not sent, yet the last state moves on to paused.
        row("looking away is only remembered")
            << QStringLiteral("active") << false << true << false << false << QStringList { "active", "inactive" }
            << QStringList { "chat active" } << QStringLiteral("paused");
        row("looking away after typing says paused")
            << QStringLiteral("active") << false << true << false << false << QStringList { "composing", "inactive" }
            << QStringList { "chat composing", "chat paused" } << QStringLiteral("paused");
        // Going from composing to inactive first tells the peer that typing paused, so two states
        // in give three notices out.
        row("inactive as such, paused between")
            << QStringLiteral("active") << false << true << true << false << QStringList { "composing", "inactive" }
            << QStringList { "chat composing", "chat paused", "chat inactive" } << QStringLiteral("inactive");
        // Four states give three notices: the inactive that follows gone is dropped, and active
        // starts the exchange again.
        row("gone stays until active") << QStringLiteral("active") << false << true << true << false
                                       << QStringList { "active", "gone", "inactive", "active" }
                                       << QStringList { "chat active", "chat gone", "chat active" }
                                       << QStringLiteral("active");
        row("the same state once") << QStringLiteral("active") << false << true << false << false
                                   << QStringList { "composing", "composing" } << QStringList { "chat composing" }
                                   << QStringLiteral("composing");
        // This peer takes no chat states but asked for composing events in message e1, so both
        // notices are events that name e1. The second has no composing element, which ends the
        // first.
        row("legacy composing events") << QStringLiteral("none") << true << true << false << false
                                       << QStringList { "composing", "paused" }
                                       << QStringList { "chat event(e1:composing)", "chat event(e1)" }
                                       << QStringLiteral("paused");
        // The peer asked for events here, and the end of the test expects that wish to be
        // forgotten once a state could not be sent to it.
        row("an offline peer hears nothing") << QStringLiteral("active") << true << false << false << false
                                             << QStringList { "active" } << QStringList() << QStringLiteral("none");
        // The option holds back the notice but not the memory: composing is remembered though
        // nothing went out, unlike the offline row, which ends at none.
        row("withheld by the options") << QStringLiteral("active") << false << true << false << true
                                       << QStringList { "active", "composing" } << QStringList()
                                       << QStringLiteral("composing");
    }

    void statesGoOutWhenTheyTellSomething()
    {
        QFETCH(QString, peerState);
        QFETCH(bool, peerWantsEvents);
        QFETCH(QStringList, states);
        QFETCH(bool, peerOnline);
        host->peerOnline = peerOnline;
        QFETCH(bool, inactivityEvents);
        host->options.setOption(QStringLiteral("options.messages.send-inactivity-events"), inactivityEvents);
        QFETCH(bool, withheld);
        host->options.setOption(QStringLiteral("options.messages.dont-send-composing-events"), withheld);
        // The conversation uses the host and its settings by address. As a local it is gone before
        // init replaces the host.
        Conversation conversation(bob, false, host.get(), nullptr, &host->settings);
        conversation.resetContactState(stateNamed(peerState));
        if (peerWantsEvents) {
            // As a message of the peer's that asked for them says.
            XMPP::Message asking(host->own);
            asking.setFrom(bob);
            asking.setType(XMPP::Message::Chat);
            asking.setBody(QStringLiteral("hi"));
            asking.setEventId(QStringLiteral("e1"));
            asking.addEvent(XMPP::ComposingEvent);
            conversation.receive(asking);
            // The asking message carries no chat state, so the row's peerState is set again to
            // hold whatever receiving the message did to it.
            conversation.setContactChatState(stateNamed(peerState));
            QVERIFY(conversation.contactWantsEvents());
        }
        for (const QString &state : std::as_const(states))
            conversation.chatStates()->setChatState(stateNamed(state));
        QTEST(sentNotices(), "notices");
        QFETCH(QString, last);
        QCOMPARE(conversation.chatStates()->lastChatState(), stateNamed(last));
        if (!peerOnline)
            QVERIFY(!conversation.contactWantsEvents());
    }

    // Typing says composing at once, and paused once a whole interval passed without it.
    void typingAnnouncesComposingThenPaused()
    {
        Conversation conversation(bob, false, host.get(), nullptr, &host->settings);
        conversation.resetContactState(XMPP::StateActive);
        ChatStateSender *states = conversation.chatStates();
        QSignalSpy composing(states, &ChatStateSender::composingChanged);
        states->typed();
        QCOMPARE(sentNotices(), QStringList { QStringLiteral("chat composing") });
        QCOMPARE(composing.size(), 1);
        QVERIFY(composing.first().first().toBool());
        // This marks the running interval as typed in. The first check uses the mark up and stays
        // silent; the second finds no typing since then and sends paused.
        states->typed();
        states->checkComposing();
        QCOMPARE(composing.size(), 1);
        states->checkComposing();
        QCOMPARE(sentNotices(), (QStringList { QStringLiteral("chat composing"), QStringLiteral("chat paused") }));
        QCOMPARE(composing.size(), 2);
        QVERIFY(!composing.last().first().toBool());
        QVERIFY(!states->isTyping());

        // The same on the clock.
        states->setComposingInterval(20);
        states->typed();
        QVERIFY(states->isTyping());
        // Two more signals bring the count from 2 to 4: true from typed, then false once the 20 ms
        // timer finds an interval without typing. QTRY_COMPARE runs the event loop while it waits,
        // which the timer needs.
        QTRY_COMPARE(composing.size(), 4);
        QVERIFY(!composing.last().first().toBool());
    }

    // The text was sent, or the window went: the typing ends without a word, and a new
    // window starts over.
    void stoppedTypingSaysNothing()
    {
        Conversation conversation(bob, false, host.get(), nullptr, &host->settings);
        conversation.resetContactState(XMPP::StateActive);
        ChatStateSender *states = conversation.chatStates();
        states->typed();
        states->stopTyping();
        // No tick is left to say paused.
        QVERIFY(!states->isTyping());
        QCOMPARE(sentNotices(), QStringList { QStringLiteral("chat composing") });
        // The reset puts the last state back to none, so composing is news again and goes out as a
        // second notice.
        conversation.resetContactState(XMPP::StateActive);
        QCOMPARE(states->lastChatState(), XMPP::StateNone);
        states->setChatState(XMPP::StateComposing);
        QCOMPARE(sentNotices().size(), 2);
    }
};

KIVORA_TEST(ChatStateSenderTest)
#include "tst_chatstatesender.moc"
