/*
 * Tests Jingle signalling through a real Prosody server, first with single hand-written requests
 * and then with a whole session. For the requests, a scripted peer logged in as bob sends an iq to
 * alice through its ask command and returns the answer as text, which is parsed and compared here.
 * For the session, alice and bob are both velk clients that learn each other's caps, agree on two
 * contents and end the session again. Accounts are built anew in each test, on the one server that
 * initTestCase() starts.
 */
#include "../client/clientaccount.h"
#include "application.h"
#include "discoitem.h"
#include "jinglepeerrecords.h"
#include "jinglerouter.h"
#include "jinglesession.h"
#include "prosodyfixture.h"
#include "scriptedpeer.h"
#include "testregistry.h"
#include "xmlprint.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;
using namespace XMPP::Jingle;
using namespace KivoraTest;

namespace {

// Sends one iq with the id given and hands back the whole answer as text.
const char askScript[] = R"(
@peer.command("ask")
async def ask(args):
    iq = xmpp.Iq()
    iq["to"] = args["to"]
    iq["type"] = args["type"]
    iq["id"] = args["id"]
    iq.xml.append(ET.fromstring(args["xml"]))
    try:
        reply = await iq.send(timeout=5)
        return {"xml": str(reply)}
    except slixmpp.exceptions.IqError as e:
        return {"xml": str(e.iq)}
)";

// A logged-in velk client with Jingle, the test application and the loopback transport.
struct JingleAccount {
    // Jingle, the application and the transport are in place before the login, so the features the
    // client announces on coming online already include theirs.
    JingleAccount(const ProsodyServer &server, const QString &user)
        : account(server, server.account(user))
    {
        jingle = new Manager(&account.client);
        apps = new TestApplicationManager(jingle);
        jingle->registerApplication(apps);
        jingle->registerTransport(new LoopbackTransportManager(loopbackNS, TransportFeatures(0x082A), jingle));
        ok = account.loginWithResource(QStringLiteral("kivora"));
    }

    void learnCapsOf(const JingleAccount &other)
    {
        learnCaps(account.client, other.account.client, other.account.fullJid());
    }

    ClientAccount account;
    Manager *jingle = nullptr;
    TestApplicationManager *apps = nullptr;
    // Holds the outcome of the login, which tests check before they go on.
    bool ok = false;
};

} // namespace

class JingleServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer init;
    ProsodyFixture server;

private slots:
    void initTestCase() { QCOMPARE(server.start(), QString()); }

    void rawRequestsGetTheirAnswers_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("errorChildren");

        // The first place takes the action, the second any further attributes with their leading
        // space. Alice starts with no sessions, so the sid zz is unknown to her.
        const QString jingle = QStringLiteral("<jingle xmlns='urn:xmpp:jingle:1' action='%1' sid='zz'%2/>");
        QTest::newRow("transport-info for an unknown session")
            << jingle.arg(QStringLiteral("transport-info"), QString()) << "error"
            << QStringList { "{urn:ietf:params:xml:ns:xmpp-stanzas}item-not-found",
                   "{urn:xmpp:jingle:errors:1}unknown-session" };
        // Unlike the transport-info above, a terminate for the same unknown sid is acknowledged
        // with a plain result, and the empty list means that no error element may appear.
        QTest::newRow("session-terminate for an unknown session")
            << jingle.arg(QStringLiteral("session-terminate"), QString()) << "result" << QStringList();
        // Actions are matched by case, so this one is not taken for session-initiate. The error
        // carries only the general condition and no Jingle one.
        QTest::newRow("wrongly cased action") << jingle.arg(QStringLiteral("Session-Initiate"), QString()) << "error"
                                              << QStringList { "{urn:ietf:params:xml:ns:xmpp-stanzas}bad-request" };
        // The request is sent by bob but names carol as the initiator.
        QTest::newRow("initiator other than the sender")
            << jingle.arg(QStringLiteral("session-initiate"), QStringLiteral(" initiator='carol@localhost/r'"))
            << "error" << QStringList { "{urn:ietf:params:xml:ns:xmpp-stanzas}bad-request" };
    }

    void rawRequestsGetTheirAnswers()
    {
        QFETCH(QString, request);
        JingleAccount alice(*server, QStringLiteral("alice"));
        QVERIFY(alice.ok);
        ScriptedPeer peer(*server);
        const ProsodyServer::Account bob = server->account(QStringLiteral("bob"));
        QVERIFY(peer.start(bob.jid() + QStringLiteral("/r"), bob.password, QString::fromLatin1(askScript)));
        // The script waits 5 seconds for the reply and the call 10, so the script gives up first.
        // If the call yields nothing, value_or() leads to an empty object and an empty text, and
        // the XML check below fails the test.
        const QJsonObject answer
            = peer.call(QStringLiteral("ask"),
                      { { QStringLiteral("to"), alice.account.fullJid().full() },
                          { QStringLiteral("type"), QStringLiteral("set") },
                          { QStringLiteral("id"), QStringLiteral("j1") }, { QStringLiteral("xml"), request } },
                      10000)
                  .value_or(QJsonValue())
                  .toObject();
        QDomDocument doc;
        QVERIFY2(doc.setContent(answer.value(QStringLiteral("xml")).toString(), true), "answer is XML");
        const QDomElement iq = doc.documentElement();
        // QTEST compares with the column named type of the current row, so that column needs no
        // QFETCH.
        QTEST(iq.attribute(QStringLiteral("type")), "type");
        QCOMPARE(iq.attribute(QStringLiteral("id")), QStringLiteral("j1"));
        QCOMPARE(iq.attribute(QStringLiteral("to")), peer.jid());
        QFETCH(QStringList, errorChildren);
        const QDomElement error = iq.firstChildElement(QStringLiteral("error"));
        // An error element must be there exactly when the row lists children for it.
        QCOMPARE(error.isNull(), errorChildren.isEmpty());
        if (!errorChildren.isEmpty()) {
            QCOMPARE(error.attribute(QStringLiteral("type")), QStringLiteral("cancel"));
            QStringList children;
            // Children are compared in document order and with their namespace, as in
            // "{urn:xmpp:jingle:errors:1}unknown-session". The optional text element is skipped,
            // so its wording is left open.
            for (QDomElement c = error.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
                if (c.tagName() != QLatin1String("text"))
                    children.append(QLatin1Char('{') + c.namespaceURI() + QLatin1Char('}') + c.tagName());
            }
            QCOMPARE(children, errorChildren);
        }
        // The answer must not carry the jingle element of the request back.
        QVERIFY(iq.firstChildElement(QStringLiteral("jingle")).isNull());
        // None of the requests may leave a session behind, not even the refused session-initiate.
        QCOMPARE(alice.jingle->sessionCount(), 0);
    }

    void discoInfoListsJingleNamespaces()
    {
        JingleAccount alice(*server, QStringLiteral("alice"));
        QVERIFY(alice.ok);
        ScriptedPeer peer(*server);
        const ProsodyServer::Account bob = server->account(QStringLiteral("bob"));
        QVERIFY(peer.start(bob.jid() + QStringLiteral("/r"), bob.password, QString::fromLatin1(askScript)));
        // Uses the same ask command with type get, so the features are read from the stanza that
        // really crossed the server.
        const QJsonObject answer
            = peer.call(QStringLiteral("ask"),
                      { { QStringLiteral("to"), alice.account.fullJid().full() },
                          { QStringLiteral("type"), QStringLiteral("get") },
                          { QStringLiteral("id"), QStringLiteral("d1") },
                          { QStringLiteral("xml"),
                              QStringLiteral("<query xmlns='http://jabber.org/protocol/disco#info'/>") } },
                      10000)
                  .value_or(QJsonValue())
                  .toObject();
        QDomDocument doc;
        QVERIFY(doc.setContent(answer.value(QStringLiteral("xml")).toString(), true));
        const DiscoItem item
            = DiscoItem::fromDiscoInfoResult(doc.documentElement().firstChildElement(QStringLiteral("query")));
        for (const QString &ns : { QStringLiteral("urn:xmpp:jingle:1"), testApplicationNS, loopbackNS })
            QVERIFY2(item.features().test(ns), qPrintable(ns));
        // The hash of what went over the wire is the one the client computes for itself.
        const DiscoItem own = alice.account.client.makeDiscoResult();
        // The caps hash is built from the sorted identities, features and forms, so the order on
        // the wire does not matter, but an entry lost or changed on the way would give another
        // version string.
        QCOMPARE(CapsSpec(item, QCryptographicHash::Sha1).version(), CapsSpec(own, QCryptographicHash::Sha1).version());
    }

    void sessionThroughTheServer()
    {
        JingleAccount alice(*server, QStringLiteral("alice"));
        JingleAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        alice.learnCapsOf(bob);
        bob.learnCapsOf(alice);

        QPointer<Session> incoming;
        // Connected before alice initiates, so that the offer finds a listener. Bob accepts at
        // once, inside the signal.
        connect(bob.jingle, &Manager::incomingSession, this, [&incoming](Session *s) {
            incoming = s;
            s->accept();
        });
        QPointer<Session> session = alice.jingle->newSession(bob.account.fullJid());
        // Both contents are added before initiate(), so they belong to the first offer, and bob's
        // session must show two.
        session->addContent(session->newContent(testApplicationNS));
        session->addContent(session->newContent(testApplicationNS));
        QSignalSpy activated(session.data(), &Session::activated);
        session->initiate();
        QVERIFY(activated.wait(10000));
        // Alice can become active before bob's side has caught up, so his state is polled instead
        // of being checked once.
        QTRY_VERIFY(incoming && incoming->state() == State::Active);
        QCOMPARE(incoming->contentList().size(), 2);

        QSignalSpy aEnded(session.data(), &Session::terminated);
        QSignalSpy bEnded(incoming.data(), &Session::terminated);
        session->terminate(Reason::Success);
        QVERIFY(bEnded.wait(10000));
        // The test deletes neither session: the pointers turn null when the sessions are destroyed
        // after the termination.
        QTRY_VERIFY(!session && !incoming);
        // Counted only once both objects are gone, so a second emission before their deletion
        // would be noticed. The side that called terminate() gets the signal as well.
        QCOMPARE(aEnded.count(), 1);
        QCOMPARE(bEnded.count(), 1);
        // Both managers must have dropped the ended session from their own records too.
        QCOMPARE(alice.jingle->sessionCount(), 0);
        QCOMPARE(bob.jingle->sessionCount(), 0);
    }
};

KIVORA_TEST(JingleServerTest)
#include "tst_jingle_server.moc"
