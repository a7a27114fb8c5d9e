/*
 * Drives SxeManager end to end: accounts on a private server negotiate a shared SVG document and
 * edit it over the wire, while a scripted third party sends payloads it has no right to send.
 * attach() ties an account to a Side, whose lists then fill from signals as the event loop runs.
 * pair() connects two such sides and waits for the peer's features, and negotiate() relies on that
 * having happened. Tests change a session's document, flush, and then poll, because delivery is
 * asynchronous and nothing can be compared right after sending.
 */
#include "canonicalxml.h"
#include "testregistry.h"

#include "client.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "sxemanager.h"
#include "testwait.h"

#include <QtCore/QJsonObject>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

// Shared-editing sessions negotiated between two real accounts through the private
// prosody. No Debian package speaks this protocol, so the other side is a second account
// of this program; a slixmpp script plays the stranger who sends what it should not.
namespace {

const QString svgFeature = QStringLiteral("http://www.w3.org/2000/svg");

// The starting document that both sides must end up sharing. The true argument turns on namespace
// processing, so the root belongs to the SVG namespace. The rect gives later steps a child to
// change.
QDomDocument svgDocument()
{
    QDomDocument doc;
    doc.setContent(QStringLiteral("<?xml version='1.0' encoding='UTF-8'?>"
                                  "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 600 400' version='1.2' "
                                  "baseProfile='tiny'><rect id='e1' width='10' height='10'/></svg>"),
        true);
    return doc;
}

// What the stranger hears: every shared-editing payload, as text with its sender.
const char *strangerScript = R"(
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath
def on_message(msg):
    sxe = msg.xml.find('{http://jabber.org/protocol/sxe}sxe')
    peer.emit('sxe', {'from': str(msg['from']), 'xml': ET.tostring(sxe).decode()})
xmpp.register_handler(Callback('sxe', MatchXPath('{jabber:client}message/{http://jabber.org/protocol/sxe}sxe'), on_message))
)";

// One end of a session, filled by attach(). The connections made there hold a reference to the
// Side, so it must stay where it is once attached. The tests do not own the sessions, hence
// QPointer: an entry turns null when its session is deleted, while the list keeps its length.
struct Side {
    KivAccount *account = nullptr;
    std::unique_ptr<SxeManager> manager;
    QList<QPointer<SxeSession>> negotiated;
    QStringList heard; // payloads received, as text
    QStringList said; // every stanza sent, as text
};

} // namespace

class SxeManagerServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;

    // The manager is the context object of each connection made here, so destroying it ends them.
    // accept is captured by value and stays this manager's answer to invitations.
    static void attach(Side &side, KivAccount *account, bool accept)
    {
        side.account = account;
        side.manager = std::make_unique<SxeManager>(account->client(), account);
        side.manager->setContactLookup([account](const XMPP::Jid &jid) { return account->find(jid) != nullptr; });
        // The answer travels back through the pointer, which works because the slot runs in the
        // same thread, before the emit returns. With accept false the invitation is not declined
        // but stays pending, as refusedInvitationIsAbortedWhenTheWaitEnds shows.
        QObject::connect(side.manager.get(), &SxeManager::invitationCallback, side.manager.get(),
            [accept](const XMPP::Jid &, const QStringList &, bool *result) { *result = accept; });
        QObject::connect(side.manager.get(), &SxeManager::sessionNegotiated, side.manager.get(),
            [&side](SxeSession *session) { side.negotiated.append(session); });
        // Listens on the client and not on the manager, so heard also records payloads that the
        // manager goes on to drop.
        QObject::connect(account->client(), &XMPP::Client::messageReceived, side.manager.get(),
            [&side](const XMPP::Message &message) {
                if (message.sxe().isNull())
                    return;
                QString text;
                QTextStream stream(&text);
                message.sxe().save(stream, -1);
                side.heard.append(text);
            });
        // Takes in whatever stanza leaves the client, not just shared-editing ones, which lets a
        // test prove that nothing at all went to a given user.
        QObject::connect(account->client(), &XMPP::Client::xmlOutgoing, side.manager.get(),
            [&side](const QString &text) { side.said.append(text); });
    }

    // Two fresh accounts who see each other's presence, and so each other's features.
    bool pair(Side &a, Side &b, bool bAccepts = true)
    {
        const auto [first, second] = fixture.freshPair(QStringLiteral("wa"), QStringLiteral("wb"));
        if (!first || !second)
            return false;
        if (!KivoraTest::subscribeBothWays(first, second))
            return false;
        attach(a, first, true);
        attach(b, second, bAccepts);
        // A named copy: clang before C++20 does not capture a structured binding.
        const XMPP::Jid peer = second->client()->jid();
        // Presence comes first and the answer about features later, so subscribing is not enough:
        // the wait goes on until a knows that the peer takes SVG. One direction is checked, since
        // a is the side that invites.
        return KivoraTest::waitUntil([&] { return a.manager->peerSupports(peer, { svgFeature }); }, 15000);
    }

    // Invites b from a and returns once both ends hold a session. Each end reports at its own
    // moment, so both lists are awaited. The false argument makes it a one-to-one session;
    // roomOccupantsShareABoard passes true there.
    static bool negotiate(Side &a, Side &b)
    {
        a.manager->startSession(
            b.account->client()->jid(), a.account->client()->jid(), false, svgDocument(), { svgFeature });
        return KivoraTest::waitUntil([&] { return !a.negotiated.isEmpty() && !b.negotiated.isEmpty(); }, 15000);
    }

private slots:
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }
    void init() { fixture.newContactList(); }
    void cleanup() { fixture.endCase(); }

    void invitedContactGetsTheDocumentAndBothEdit()
    {
        Side a;
        Side b;
        QVERIFY(pair(a, b));
        QVERIFY(negotiate(a, b));
        QCOMPARE(a.negotiated.size(), 1);
        QCOMPARE(b.negotiated.size(), 1);
        SxeSession *onA = a.negotiated.first();
        SxeSession *onB = b.negotiated.first();
        QCOMPARE(canonicalXml(onB->document()), canonicalXml(onA->document()));
        QCOMPARE(onB->document().documentElement().attribute("viewBox"), QString("0 0 600 400"));
        QVERIFY(onB->target() == a.account->client()->jid());

        // The accepting side answered with "accept-invitation" alone; the document came in one message.
        QCOMPARE(b.heard.filter("document-begin").size(), 1);
        QCOMPARE(b.heard.filter("document-begin").first().count("document-end"), 1);

        QDomDocument templates;
        QDomElement path = templates.createElementNS(svgFeature, "path");
        path.setAttribute("id", "e2");
        path.setAttribute("d", "M 1 1 L 20 20");
        const QDomNode drawn = onB->insertNodeAfter(path, onB->document().documentElement());
        // Edits gather until flush() sends them; without it the path would stay on this side and
        // the wait below would time out.
        onB->flush();
        QVERIFY(!drawn.isNull());
        QTRY_COMPARE_WITH_TIMEOUT(canonicalXml(onA->document()), canonicalXml(onB->document()), 10000);

        onA->setAttribute(
            onA->document().documentElement().firstChildElement("rect"), "transform", "matrix(1 0 0 1 5 0)");
        onA->flush();
        QTRY_COMPARE_WITH_TIMEOUT(onB->document().documentElement().firstChildElement("rect").attribute("transform"),
            QString("matrix(1 0 0 1 5 0)"), 10000);
        QCOMPARE(canonicalXml(onB->document()), canonicalXml(onA->document()));

        // Leaving tells the other side.
        QSignalSpy left(onA, &SxeSession::peerLeftSession);
        onB->endSession();
        QVERIFY(left.wait(10000));
        QVERIFY(left.first().first().value<XMPP::Jid>() == b.account->client()->jid());
    }

    // With bAccepts false, b lets the invitation wait and sends no answer, so a's own timeout has
    // to end the negotiation. The second half invites again with a long wait and answers in time,
    // which shows that the abort leaves neither side stuck.
    void refusedInvitationIsAbortedWhenTheWaitEnds()
    {
        Side a;
        Side b;
        QVERIFY(pair(a, b, false));
        QSignalSpy pending(b.manager.get(), &SxeManager::invitationPending);
        // The wait belongs to the test: a short one here stands for the two minutes.
        a.manager->setNegotiationTimeout(500);
        a.manager->startSession(
            b.account->client()->jid(), a.account->client()->jid(), false, svgDocument(), { svgFeature });
        QVERIFY(pending.wait(10000));
        QVERIFY(KivoraTest::waitUntil([&] { return !b.heard.filter("abort-negotiation").isEmpty(); }, 10000));
        QVERIFY(a.heard.isEmpty()); // nothing was answered
        QCOMPARE(a.manager->pendingNegotiationCount(), 0);
        QVERIFY(a.negotiated.isEmpty());
        QVERIFY(b.negotiated.isEmpty());

        // A later yes goes out as "accept-invitation", which the inviter no longer knows.
        a.manager->setNegotiationTimeout(120000);
        a.manager->startSession(
            b.account->client()->jid(), a.account->client()->jid(), false, svgDocument(), { svgFeature });
        // wait() looks only at signals that arrive after it is called, so the first invitation
        // does not satisfy it, and last() then picks the second one.
        QVERIFY(pending.wait(10000));
        // The signal carries the JID first and the text second, while answerInvitation() takes
        // them the other way round. The timeout was raised above so that a still holds the second
        // invitation open when this yes arrives.
        b.manager->answerInvitation(pending.last().at(1).toString(), pending.last().at(0).value<XMPP::Jid>(), true);
        QVERIFY(KivoraTest::waitUntil([&] { return !a.negotiated.isEmpty() && !b.negotiated.isEmpty(); }, 10000));
        QCOMPARE(canonicalXml(b.negotiated.first()->document()), canonicalXml(a.negotiated.first()->document()));
    }

    // Ending a session while offline must not lose the farewell: the manager keeps the message,
    // counts it as pending and sends it when the account is back. b stays online and has to hear
    // of it exactly once.
    void heldLeavingGoesOutAfterReconnect()
    {
        Side a;
        Side b;
        QVERIFY(pair(a, b));
        QVERIFY(negotiate(a, b));
        SxeSession *onB = b.negotiated.first();
        // Set up before a goes offline, so a leaving concluded from the lost presence would be
        // counted too and break the count of one below.
        QSignalSpy left(onB, &SxeSession::peerLeftSession);

        a.account->setStatus(XMPP::Status(XMPP::Status::Offline));
        QVERIFY(KivoraTest::waitUntil([&] { return !a.account->client()->isActive(); }, 10000));
        a.negotiated.first()->endSession();
        QVERIFY(KivoraTest::waitUntil([&] { return a.manager->pendingMessageCount() == 1; }, 10000));
        QVERIFY(KivoraTest::goOnline(a.account));
        if (!left.wait(15000))
            fixture.server()->dumpLog(200);
        QCOMPARE(left.count(), 1);
        QCOMPARE(a.manager->pendingMessageCount(), 0);
    }

    // Knowing the session id gives a stranger no say in the session; the sender is what sets its
    // payloads apart. They try an edit, a farewell and a request for the history, and must leave
    // no trace in the document, the signals or the outgoing stanzas.
    void strangersPayloadsAreDropped()
    {
        Side a;
        Side b;
        QVERIFY(pair(a, b));
        QVERIFY(negotiate(a, b));
        SxeSession *onB = b.negotiated.first();
        // The true id, so that the payloads cannot be dropped merely for naming an unknown
        // session.
        const QString session = onB->sessionId();

        KivoraTest::ScriptedPeer stranger(*fixture.server());
        const QString user = fixture.freshUser(QStringLiteral("ws"));
        QVERIFY(stranger.start(user + "@" + fixture.server()->domain() + "/desk", "pw-" + user, strangerScript));
        QSignalSpy left(onB, &SxeSession::peerLeftSession);
        const QString to = b.account->client()->jid().full();
        // arg() with several values fills the markers in one pass, so a percent sign inside a
        // payload is not taken for a marker. Each call gets a fresh id, which keeps the payload
        // from being dropped as a duplicate.
        auto sendRaw = [&](const QString &payload) {
            stranger.send("send_raw",
                { { "xml",
                    QString("<message to='%1'><sxe xmlns='http://jabber.org/protocol/sxe' session='%2' "
                            "id='%3'>%4</sxe></message>")
                        .arg(to, session, SxeSession::makeUuid(), payload) } });
        };
        sendRaw("<new rid='z.1' type='element' name='g' parent='0.1' primary-weight='9'/>");
        sendRaw("<negotiation><left-session/></negotiation>");
        sendRaw("<negotiation><connect-request/></negotiation>");
        // A marker from the real peer shows the stranger's payloads have been read by now.
        QDomDocument templates;
        a.negotiated.first()->insertNodeAfter(
            templates.createElementNS(svgFeature, "circle"), a.negotiated.first()->document().documentElement());
        // The stranger's messages went first; wait until they are in, then for the marker.
        QVERIFY(KivoraTest::waitUntil([&] { return b.heard.size() >= 3; }, 10000));
        a.negotiated.first()->flush();
        // The circle has to arrive before the absences are checked, because a missing g proves
        // nothing while messages may still be under way.
        QTRY_VERIFY_WITH_TIMEOUT(!onB->document().documentElement().firstChildElement("circle").isNull(), 10000);
        QVERIFY(onB->document().documentElement().firstChildElement("g").isNull());
        QCOMPARE(left.count(), 0);
        QVERIFY(b.said.filter("history-offer").isEmpty());
        QVERIFY(b.said.filter(user + "@").isEmpty());
    }

    // The same exchange through a room, where the JIDs differ: the target is the room, and each
    // side speaks as its occupant JID. pair() is not used, since the two need no subscription to
    // meet there.
    void roomOccupantsShareABoard()
    {
        const auto [first, second] = fixture.freshPair(QStringLiteral("wr"), QStringLiteral("wq"));
        QVERIFY(first && second);
        Side a;
        Side b;
        attach(a, first, true);
        attach(b, second, true);
        const XMPP::Jid room(
            QStringLiteral("board%1@%2").arg(fixture.freshUser("room"), fixture.server()->mucDomain()));
        for (KivAccount *account : { first, second }) {
            QSignalSpy joined(account->client(), &XMPP::Client::groupChatJoined);
            QVERIFY(account->groupChatJoin(room.domain(), room.node(), account->client()->jid().node(), QString()));
            // The first occupant makes the new room an instant one, which opens it.
            if (account == first)
                account->client()->send(QStringLiteral("<iq type='set' id='instant' to='%1'><query "
                                                       "xmlns='http://jabber.org/protocol/muc#owner'><x "
                                                       "xmlns='jabber:x:data' type='submit'/></query></iq>")
                                            .arg(room.full()));
            // The signal may have come before this line, and wait() sees only later ones, so the
            // count is asked first.
            QVERIFY(joined.count() || joined.wait(10000));
        }
        const XMPP::Jid ownA = room.withResource(first->client()->jid().node());
        const XMPP::Jid ownB = room.withResource(second->client()->jid().node());
        QVERIFY(b.manager->ownJids().contains(ownB.full()));

        // The invitation goes to the room; the occupant answers from its own JID there.
        a.manager->startSession(room, ownA, true, svgDocument(), { svgFeature });
        QVERIFY(KivoraTest::waitUntil([&] { return !a.negotiated.isEmpty() && !b.negotiated.isEmpty(); }, 15000));
        SxeSession *onA = a.negotiated.first();
        SxeSession *onB = b.negotiated.first();
        QVERIFY(onA->groupChat() && onB->groupChat());
        QVERIFY(onB->target() == room);
        QCOMPARE(canonicalXml(onB->document()), canonicalXml(onA->document()));

        QDomDocument templates;
        QDomElement path = templates.createElementNS(svgFeature, "path");
        path.setAttribute("d", "M 0 0 L 5 5");
        onA->insertNodeAfter(path, onA->document().documentElement());
        onA->flush();
        // b draws without waiting for a's path, so both may append at the same place; the trees
        // must still end in one order.
        QDomElement circle = templates.createElementNS(svgFeature, "circle");
        circle.setAttribute("r", "3");
        onB->insertNodeAfter(circle, onB->document().documentElement());
        onB->flush();
        QTRY_VERIFY_WITH_TIMEOUT(!onA->document().documentElement().firstChildElement("circle").isNull()
                && !onB->document().documentElement().firstChildElement("path").isNull(),
            10000);
        QTRY_COMPARE_WITH_TIMEOUT(canonicalXml(onB->document()), canonicalXml(onA->document()), 10000);

        // Leaving the room ends its sessions.
        QPointer<SxeSession> guard = onB;
        // Nobody calls endSession() here: leaving the room must delete the session by itself, and
        // the QPointer shows it by turning null.
        second->client()->groupChatLeave(room.domain(), room.node());
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 10000);
        QVERIFY(!b.manager->ownJids().contains(ownB.full()));
    }

    // A document whose prolog declares entities must still yield its edits, but none of those
    // declarations. One managed side is enough, since the stranger plays the inviter.
    void hostilePrologIsRefused()
    {
        Side b;
        const auto [first, second] = fixture.freshPair(QStringLiteral("wh"), QStringLiteral("wi"));
        QVERIFY(first && second);
        Q_UNUSED(second)
        attach(b, first, true);

        KivoraTest::ScriptedPeer stranger(*fixture.server());
        const QString user = fixture.freshUser(QStringLiteral("wp"));
        QVERIFY(stranger.start(user + "@" + fixture.server()->domain() + "/desk", "pw-" + user, strangerScript));
        const QString to = b.account->client()->jid().full();
        // Wraps the payload in a negotiation element, since both messages sent here are
        // negotiation steps. The session name is fixed while the id is fresh, so the second
        // message belongs to the session that the first one opened.
        auto sendRaw = [&](const QString &payload) {
            stranger.send("send_raw",
                { { "xml",
                    QString("<message to='%1'><sxe xmlns='http://jabber.org/protocol/sxe' session='hostile' "
                            "id='%2'><negotiation>%3</negotiation></sxe></message>")
                        .arg(to, SxeSession::makeUuid(), payload) } });
        };
        sendRaw("<invitation><feature>http://www.w3.org/2000/svg</feature></invitation>");
        const auto accepted = stranger.waitForEvent("sxe", 10000);
        QVERIFY(accepted);
        QVERIFY(accepted->value("xml").toString().contains("accept-invitation"));

        // Entities that expand a billion times, and one that reads a file.
        const QString prolog = QString("data:text/xml,<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY a 'aaaaaaaaaa'>"
                                       "<!ENTITY b '&amp;a;&amp;a;&amp;a;&amp;a;&amp;a;&amp;a;&amp;a;&amp;a;'>"
                                       "<!ENTITY f SYSTEM 'file:///etc/passwd'>]>")
                                   .toHtmlEscaped();
        // The prolog travels inside an attribute, hence the escaping above: its angle brackets and
        // ampersands would otherwise break the stanza. The edits after it build a root with a
        // single text node.
        sendRaw(QString("<document-begin prolog=\"%1\"/>"
                        "<new rid='0.1' type='element' name='svg' parent='' primary-weight='0'/>"
                        "<new rid='0.2' type='text' chdata='ok' parent='0.1' primary-weight='0'/>"
                        "<document-end used-sxe-ids=''/>")
                    .arg(prolog));
        QVERIFY(KivoraTest::waitUntil([&] { return !b.negotiated.isEmpty(); }, 10000));
        const QString text = b.negotiated.first()->document().toString();
        QVERIFY2(!text.contains("ENTITY") && !text.contains("root:"), qPrintable(text));
        // The refusal covers the prolog only: the text from the same message arrived, so the
        // session itself was set up.
        QCOMPARE(b.negotiated.first()->document().documentElement().text(), QString("ok"));
    }

    // A stranger fills one node's record with edits for versions that never come; an own
    // change of that node afterwards is refused, and nothing of it goes out.
    void farFutureEditsLeaveOwnChangesRefused()
    {
        Side b;
        const auto [first, second] = fixture.freshPair(QStringLiteral("wf"), QStringLiteral("wg"));
        QVERIFY(first && second);
        Q_UNUSED(second)
        attach(b, first, true);

        KivoraTest::ScriptedPeer stranger(*fixture.server());
        const QString user = fixture.freshUser(QStringLiteral("wq"));
        QVERIFY(stranger.start(user + "@" + fixture.server()->domain() + "/desk", "pw-" + user, strangerScript));
        const QString to = b.account->client()->jid().full();
        // Unlike the helper in hostilePrologIsRefused(), this one adds no negotiation element,
        // because the flood below consists of bare edits; the first two payloads bring their own.
        auto sendRaw = [&](const QString &payload) {
            stranger.send("send_raw",
                { { "xml",
                    QString("<message to='%1'><sxe xmlns='http://jabber.org/protocol/sxe' session='future' "
                            "id='%2'>%3</sxe></message>")
                        .arg(to, SxeSession::makeUuid(), payload) } });
        };
        sendRaw("<negotiation><invitation><feature>http://www.w3.org/2000/svg</feature></invitation></negotiation>");
        const auto accepted = stranger.waitForEvent("sxe", 10000);
        QVERIFY(accepted);
        QVERIFY(accepted->value("xml").toString().contains("accept-invitation"));
        // Attributes are nodes of their own: x is rid 0.3 under the rect 0.2. That is the record
        // the flood fills, and the y attribute set at the end gets another.
        sendRaw("<negotiation><document-begin/>"
                "<new rid='0.1' type='element' name='svg' ns='http://www.w3.org/2000/svg' parent='' "
                "primary-weight='0'/>"
                "<new rid='0.2' type='element' name='rect' ns='http://www.w3.org/2000/svg' parent='0.1' "
                "primary-weight='0'/>"
                "<new rid='0.3' type='attr' name='x' chdata='1' parent='0.2' primary-weight='0'/>"
                "<document-end used-sxe-ids=''/></negotiation>");
        QVERIFY(KivoraTest::waitUntil([&] { return !b.negotiated.isEmpty(); }, 10000));
        SxeSession *session = b.negotiated.first();
        QTRY_COMPARE_WITH_TIMEOUT(
            session->document().documentElement().firstChildElement().attribute("x"), QString("1"), 10000);

        const int heardBefore = int(b.heard.size());
        constexpr int perMessage = 1000;
        int sent = 0;
        // Sends maxEdits - 1 edits in messages of up to 1000; with the edit that created the
        // attribute, that makes maxEdits for this one node. sent runs on across the messages, so
        // each version is different, from 1000000 upwards, and none of them follows directly on
        // the node's current version.
        for (int chunk = 0; sent < SxeRecord::maxEdits - 1; ++chunk) {
            QString edits;
            for (int i = 0; i < perMessage && sent < SxeRecord::maxEdits - 1; ++i, ++sent)
                edits += QString("<set rid='0.3' version='%1' chdata='9'/>").arg(1000000 + sent);
            sendRaw(edits);
        }
        // Division rounded up, to match the number of messages sent: 2500 edits would give (2500 +
        // 999) / 1000 = 3, and 2000 edits 2999 / 1000 = 2.
        const int messages = (SxeRecord::maxEdits - 1 + perMessage - 1) / perMessage;
        QVERIFY(KivoraTest::waitUntil([&] { return b.heard.size() >= heardBefore + messages; }, 20000));
        QCOMPARE(session->document().documentElement().firstChildElement().attribute("x"), QString("1"));

        QSignalSpy refused(session, &SxeSession::changeRefused);
        QSignalSpy outgoing(session, &SxeSession::newSxeElement);
        const QDomElement rect = session->document().documentElement().firstChildElement();
        session->setAttribute(rect, "x", "2");
        session->flush();
        // The refusal is reported once, nothing is sent, and the local tree keeps the old value; a
        // local change without its edit would leave the two sides with different documents.
        QCOMPARE(refused.count(), 1);
        QCOMPARE(outgoing.count(), 0);
        QCOMPARE(rect.attribute("x"), QString("1"));
        // Other nodes still take changes.
        session->setAttribute(rect, "y", "3");
        session->flush();
        // y is a new attribute with a record of its own, so the full record of x does not stand in
        // its way.
        QCOMPARE(outgoing.count(), 1);
        QCOMPARE(rect.attribute("y"), QString("3"));
    }
};

KIVORA_TEST(SxeManagerServerTest)
#include "tst_sxemanager_server.moc"
