/*
 * Feeds hand-made messages to an SxeManager and checks where each one ends up: noted as a seen
 * session, offered as an invitation, or ignored. Each slot builds its own manager, so sessions and
 * invitations do not carry over, but KivOptions is shared by the process and has to be put back
 * after a change. Time is driven by hand, through setClock for seen sessions and by calling
 * negotiationTimeout directly for negotiations.
 */
#include "testregistry.h"

#include "kivoptions.h"
#include "sxemanager.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

// The manager's routing of received payloads, without a server: a manager without a
// client keeps what it would send.
namespace {

XMPP::Message messageFrom(const QString &from, const QString &xml, bool groupChat = false)
{
    // Static, so that the document owning the payload is still there when a manager keeps the
    // message after this function has returned.
    static QDomDocument doc;
    QDomDocument parsed;
    parsed.setContent(xml, true);
    XMPP::Message message(XMPP::Jid("me@example.org/desk"));
    message.setFrom(XMPP::Jid(from));
    if (groupChat)
        message.setType(XMPP::Message::Groupchat);
    message.setSxe(doc.importNode(parsed.documentElement(), true).toElement());
    return message;
}

// %1 is the session and %2 the payload id. The edit has no negotiation around it, which is what
// lets a message with an unknown session count as a seen session.
const QString editsPayload = QStringLiteral(
    "<sxe xmlns='http://jabber.org/protocol/sxe' session='%1' id='%2'><new rid='x' type='element' name='g' "
    "parent='' primary-weight='0'/></sxe>");
const QString invitationPayload
    = QStringLiteral("<sxe xmlns='http://jabber.org/protocol/sxe' session='%1' id='i'><negotiation><invitation>"
                     "<feature>http://www.w3.org/2000/svg</feature></invitation></negotiation></sxe>");

} // namespace

class SxeManagerTest : public QObject {
    Q_OBJECT

private slots:
    void seenSessionsAreNotedOncePerSender()
    {
        SxeManager manager(nullptr, nullptr);
        QTime clock(10, 0);
        manager.setClock([&clock] { return clock; });
        // The four messages leave three entries. Both occupants write about s1 in one room, which
        // is noted once under the room's bare JID, while the two resources of the peer are
        // separate senders and keep their full JIDs.
        manager.messageReceived(messageFrom("room@muc.example.org/one", editsPayload.arg("s1", "1"), true));
        manager.messageReceived(messageFrom("room@muc.example.org/two", editsPayload.arg("s1", "2"), true));
        manager.messageReceived(messageFrom("peer@example.org/desk", editsPayload.arg("s2", "3")));
        manager.messageReceived(messageFrom("peer@example.org/laptop", editsPayload.arg("s2", "4")));
        const QList<SxeManager::SeenSession> seen = manager.seenSessions();
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen.at(0).jid.full(), QString("room@muc.example.org"));
        QCOMPARE(seen.at(1).jid.full(), QString("peer@example.org/desk"));

        // Opening the session forgets its entry; half an hour later the rest go too.
        clock = clock.addSecs(1000);
        manager.openSession(XMPP::Jid("room@muc.example.org"), "s1", XMPP::Jid("room@muc.example.org/me"), true, {});
        QCOMPARE(manager.seenSessions().size(), 2);
        // The clock now stands at 10:33:20, 2000 seconds after the messages. The first step of
        // 1000 seconds was still within the half hour, which is why both peer entries survived it.
        clock = clock.addSecs(1000);
        manager.openSession(XMPP::Jid("x@example.org/desk"), "s3", XMPP::Jid("me@example.org/desk"), false, {});
        QVERIFY(manager.seenSessions().isEmpty());
    }

    void payloadsAreRouted_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("xml");
        QTest::addColumn<int>("seen");
        QTest::addColumn<int>("invitations");

        QTest::newRow("no payload session")
            << "peer@example.org/desk"
            << "<sxe xmlns='http://jabber.org/protocol/sxe'><new rid='x'/></sxe>" << 0 << 0;
        // The row is sent without the group chat type, so the manager has to recognise its own
        // message by the JID it was given on joining.
        QTest::newRow("own occupant JID") << "room@muc.example.org/me" << editsPayload.arg("s", "1") << 0 << 0;
        QTest::newRow("edits of an unknown session") << "peer@example.org/desk" << editsPayload.arg("s", "1") << 1 << 0;
        // The wrapper x keeps this from being a proper invitation, yet it must not be taken for
        // edits either, so both counts stay at 0.
        QTest::newRow("negotiation nested deeper is still negotiation")
            << "peer@example.org/desk"
            << "<sxe xmlns='http://jabber.org/protocol/sxe' "
               "session='s'><x><negotiation><invitation/></negotiation></x></sxe>"
            << 0 << 0;
        QTest::newRow("invitation") << "peer@example.org/desk" << invitationPayload.arg("s") << 0 << 1;
    }

    void payloadsAreRouted()
    {
        QFETCH(QString, from);
        QFETCH(QString, xml);
        QFETCH(int, seen);
        QFETCH(int, invitations);
        SxeManager manager(nullptr, nullptr);
        // Tells the manager its own JID in the room, which the row with the own occupant JID
        // depends on.
        manager.groupChatJoined(XMPP::Jid("room@muc.example.org"), XMPP::Jid("room@muc.example.org/me"));
        int asked = 0;
        // The handler counts but leaves the bool alone, so no invitation is accepted and no answer
        // may be queued.
        connect(&manager, &SxeManager::invitationCallback, this,
            [&asked](const XMPP::Jid &, const QStringList &, bool *) { ++asked; });
        manager.messageReceived(messageFrom(from, xml));
        QCOMPARE(manager.seenSessions().size(), seen);
        QCOMPARE(asked, invitations);
        QCOMPARE(manager.pendingMessageCount(), 0); // nothing was answered
    }

    void strangersInvitationsAreDroppedWhileIgnoringNonRoster_data()
    {
        QTest::addColumn<bool>("ignoring");
        QTest::addColumn<bool>("groupChat");
        QTest::addColumn<int>("asked");
        QTest::newRow("ignoring, one to one") << true << false << 0;
        QTest::newRow("ignoring, from a room") << true << true << 1;
        QTest::newRow("not ignoring") << false << false << 1;
    }

    void strangersInvitationsAreDroppedWhileIgnoringNonRoster()
    {
        QFETCH(bool, ignoring);
        QFETCH(bool, groupChat);
        QFETCH(int, asked);
        const QString key = QStringLiteral("options.messages.ignore-non-roster-contacts");
        // The option belongs to the whole process, so its value is kept here and restored below.
        const QVariant before = KivOptions::instance()->getOption(key, false);
        KivOptions::instance()->setOption(key, ignoring);
        SxeManager manager(nullptr, nullptr);
        manager.setContactLookup(
            [](const XMPP::Jid &jid) { return jid.bare() == QLatin1String("friend@example.org"); });
        int count = 0;
        connect(&manager, &SxeManager::invitationCallback, this,
            [&count](const XMPP::Jid &, const QStringList &, bool *) { ++count; });
        // A room occupant is not in the contact list either, but an invitation sent to the whole
        // room is still passed on while the option is set.
        manager.messageReceived(messageFrom(groupChat ? "room@muc.example.org/stranger" : "stranger@example.org/desk",
            invitationPayload.arg("s"), groupChat));
        manager.messageReceived(messageFrom("friend@example.org/desk", invitationPayload.arg("t")));
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the changed option to later tests.
        KivOptions::instance()->setOption(key, before);
        // The friend's invitation is asked about in each row and adds 1. With the option set and a
        // one to one stranger this gives 0 + 1.
        QCOMPARE(count, asked + 1);
    }

    void managerDeletedWhileAskingTouchesNothing()
    {
        auto *manager = new SxeManager(nullptr, nullptr);
        // The handler destroys the sender in the middle of its own signal and then still answers
        // yes. The result must therefore live outside the manager, and messageReceived may not use
        // its members once the signal returns.
        connect(manager, &SxeManager::invitationCallback, this,
            [manager](const XMPP::Jid &, const QStringList &, bool *result) {
                delete manager;
                *result = true;
            });
        QPointer<SxeManager> guard(manager);
        manager->messageReceived(messageFrom("peer@example.org/desk", invitationPayload.arg("s")));
        QVERIFY(!guard);
    }

    void unansweredInvitationsAreCapped()
    {
        SxeManager manager(nullptr, nullptr);
        QSignalSpy pending(&manager, &SxeManager::invitationPending);
        // No handler is connected to invitationCallback, so the invitations stay open. Each comes
        // from a different peer with its number as the session, and the comparison below holds
        // only if the limit is at most 100.
        for (int i = 0; i < 100; ++i)
            manager.messageReceived(messageFrom(QString("peer%1@example.org/desk").arg(i), invitationPayload.arg(i)));
        QCOMPARE(pending.count(), SxeManager::maxPendingInvitations);
        QCOMPARE(manager.pendingNegotiationCount(), SxeManager::maxPendingInvitations);

        // A later yes answers with "accept-invitation" alone; a no sends nothing.
        manager.answerInvitation("0", XMPP::Jid("peer0@example.org/desk"), true);
        manager.answerInvitation("1", XMPP::Jid("peer1@example.org/desk"), false);
        QCOMPARE(manager.pendingMessageCount(), 1);
        const QDomElement sent = manager.pendingMessages().first().sxe();
        QCOMPARE(sent.attribute("session"), QString("0"));
        QCOMPARE(sent.firstChildElement("negotiation").firstChildElement().tagName(), QString("accept-invitation"));
        QVERIFY(manager.pendingMessages().first().to() == XMPP::Jid("peer0@example.org/desk"));
        // Two invitations were answered, but only one negotiation leaves the count.
        QCOMPARE(manager.pendingNegotiationCount(), SxeManager::maxPendingInvitations - 1);

        // Called directly in place of waiting for the time to run out. It clears every open
        // negotiation, and the one message left is the earlier acceptance.
        manager.negotiationTimeout();
        QCOMPARE(manager.pendingNegotiationCount(), 0);
        QCOMPARE(manager.pendingMessageCount(), 1); // the invited side ends silently
    }
};

KIVORA_TEST(SxeManagerTest)
#include "tst_sxemanager.moc"
