/*
 * Logs XMPP client sessions into one Prosody server, started before the first test, and checks
 * what their owners see of rosters, presence, messages, rooms, queries and lost connections. A
 * test builds its accounts, sets up signal spies, triggers an action and then runs the event loop
 * until the expected signal or a timeout. Where a connection has to fail, the account connects
 * through a relay that can freeze or cut the byte stream. Accounts and rosters live on the server
 * and outlast a single test, so a test that adds a contact to alice's roster removes it again at
 * its end.
 */
#include "advancedconnector.h"
#include "capsmanager.h"
#include "capsregistry.h"
#include "capsspec.h"
#include "client.h"
#include "clientaccount.h"
#include "clientstream.h"
#include "discoinfoquerier.h"
#include "discoinfotask.h"
#include "faultyrelay.h"
#include "filecapsregistry.h"
#include "jid.h"
#include "jt_clientversion.h"
#include "jt_discoitems.h"
#include "jt_entitytime.h"
#include "jt_roster.h"
#include "jt_session.h"
#include "liveroster.h"
#include "prosodyfixture.h"
#include "qcatlshandler.h"
#include "streamparser.h"
#include "testregistry.h"
#include "testwait.h"
#include "xmlhelpers.h"
#include "xmppfeatures.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtCrypto>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

#include <memory>

using namespace XMPP;

namespace {

// Sends one iq and keeps the answer, whatever its type.
class RawIq : public Task {
public:
    // The request is complete once constructed, with the task's own id in it, but nothing is sent
    // until the task is started and onGo() runs. The payload is a single empty element, tag in
    // namespace ns.
    RawIq(Task *parent, const Jid &to, const QString &type, const QString &ns, const QString &tag)
        : Task(parent)
        , to(to)
    {
        iq = createIQ(*doc(), type, to, id());
        iq.appendChild(doc()->createElementNS(ns, tag));
    }
    void onGo() override { send(iq); }
    // Returns false for a stanza that is not the reply from this address with this id, which
    // leaves it to other tasks. An error reply is consumed as well, since it is just as much the
    // answer.
    bool take(const QDomElement &x) override
    {
        if (!isReplyFor(x, to, id()))
            return false;
        // Recorded before the task is marked as done, so that code running on the finished signal
        // can already read it.
        answerType = x.attribute(QStringLiteral("type"));
        if (answerType == QLatin1String("result"))
            setSuccess();
        else
            setError(x);
        return true;
    }
    Jid to;
    QDomElement iq;
    QString answerType;
};

// The shared account, with the roster fetch these tests wait on.
struct Account : ClientAccount {
    using ClientAccount::ClientAccount;

    // Returns false both when no answer comes within five seconds and when the request is reported
    // as failed. The order of the two conditions matters: the first signal may be read only after
    // wait() has seen one.
    bool fetchRoster()
    {
        QSignalSpy done(&client, &Client::rosterRequestFinished);
        client.rosterRequest();
        return done.wait(5000) && done.at(0).at(0).toBool();
    }
};

// True means that the task finished, not that it succeeded: a query answered with an error also
// gives true here. Callers therefore check success() or the answer separately.
template<typename T> bool runTask(T *task)
{
    return runClientTask(task);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, on one instance, so the server
// member and whatever is stored on that server carry over from one test to the next.
class ClientServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer init;
    // Members are constructed in order and destroyed in reverse, so the server exists only while
    // QCA is initialised.
    KivoraTest::ProsodyFixture server;

    // The resource is fixed, so two sessions of one user open at the same time would ask for the
    // same full address. A test that logs a user in repeatedly picks its own resource, as
    // managedSessionResumesAfterCut() does.
    Jid jidOf(const QString &user) const { return Jid(user, server->domain(), QStringLiteral("kivora")); }
    QString password(const QString &user) const { return server->account(user).password; }

private slots:
    // Runs once before the first test; if it fails, Qt Test runs none of the others. Both options
    // are set before the server starts.
    void initTestCase()
    {
        // Thousands of messages flow to cut sessions; archiving them makes the server crawl.
        server->setConfigOption(QStringLiteral("default_archive_policy"), QStringLiteral("false"));
        // A cut session keeps what arrives for it while it waits to be resumed.
        server->setConfigOption(QStringLiteral("smacks_max_queue_size"), QStringLiteral("5000"));
        // An empty string is the good result. Comparing the text, not a bool, puts the server's
        // own message into the test log when the start fails.
        QCOMPARE(server.start(), QString());
    }

private:
    // A user with a roster of contacts contact0@example.net ..., written as the server
    // keeps rosters, so that a login finds it at once.
    bool addUserWithRoster(const QString &user, const QString &pass, int contacts)
    {
        // The account has to exist before the roster is useful to it; when it cannot be created,
        // no file is written.
        if (!server->addUser(user, pass))
            return false;
        QByteArray roster = "return {\n\t[false] = { [\"version\"] = 1; [\"pending\"] = {}; };\n";
        for (int i = 0; i < contacts; ++i)
            roster += "\t[\"contact" + QByteArray::number(i)
                + "@example.net\"] = { [\"subscription\"] = \"both\"; "
                  "[\"name\"] = \"Contact "
                + QByteArray::number(i) + "\"; [\"groups\"] = { [\"Friends\"] = true; }; };\n";
        roster += "};\n";
        const QString folder
            = server->dataDirectory() + QLatin1Char('/') + server->domain() + QStringLiteral("/roster");
        // Creates missing parent folders and succeeds if the folder is already there. Its result
        // needs no check, because opening the file below fails without the folder.
        QDir().mkpath(folder);
        QFile file(folder + QLatin1Char('/') + user + QStringLiteral(".dat"));
        // A failed or short write gives a size other than that of the table, and so false. The
        // file is closed when the function returns, so the contents are flushed before the caller
        // logs the user in.
        return file.open(QIODevice::WriteOnly) && file.write(roster) == roster.size();
    }

private slots:
    // A hook that puts another element in place of the one going out, as an encryption
    // plug-in may: that one goes out, and it is what the stream keeps to send again.
    void outgoingHookDecidesWhatGoesOut()
    {
        Account alice(*server, password(QStringLiteral("alice")));
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        Account bob(*server, password(QStringLiteral("bob")));
        QVERIFY(bob.login(jidOf(QStringLiteral("bob"))));
        bob.client.setPresence(Status(Status::Online));
        QSignalSpy received(&bob.client, &Client::messageReceived);
        // The hook sees outgoing stanzas of other kinds too, so anything but a message is left as
        // it is. The element comes by reference, which is what lets the hook exchange it.
        QObject::connect(&alice.client, &Client::stanzaElementOutgoing, &alice.client, [](QDomElement &e) {
            if (e.tagName() != QLatin1String("message"))
                return;
            QDomDocument doc = e.ownerDocument();
            QDomElement sealed = doc.createElementNS(e.namespaceURI(), QStringLiteral("message"));
            // The new element starts without attributes. Without the address the message would not
            // reach bob, and without the id the comparison at the end would fail.
            for (const QString &name : { QStringLiteral("to"), QStringLiteral("id"), QStringLiteral("type") })
                sealed.setAttribute(name, e.attribute(name));
            QDomElement body = doc.createElementNS(e.namespaceURI(), QStringLiteral("body"));
            body.appendChild(doc.createTextNode(QStringLiteral("sealed")));
            sealed.appendChild(body);
            // A QDomElement is a handle, so this assignment makes the caller's variable refer to
            // the new element. The old one, with the body "plain", stays unchanged and is no
            // longer what gets sent.
            e = sealed;
        });
        Message message(bob.stream->jid());
        message.setType(Message::Chat);
        message.setId(QStringLiteral("hooked"));
        message.setBody(QStringLiteral("plain"));
        alice.client.sendMessage(message);
        // The id shows that this is the message alice sent, and the body that the replacement
        // travelled: "plain" here would mean that the original element went out.
        QVERIFY(received.wait(10000));
        const Message got = received.first().first().value<Message>();
        QCOMPARE(got.id(), QStringLiteral("hooked"));
        QCOMPARE(got.body(), QStringLiteral("sealed"));
    }

    void largeRosterLogsIn()
    {
        // Far past both the size and the node limit of anything the server may send unasked.
        const int contacts = 20000;
        const QString user = QStringLiteral("crowd");
        const QString pass = QStringLiteral("crowd-secret");
        // The user is added while the server is running. The roster must be on disk before the
        // login below, since the session is to find it there.
        QVERIFY(addUserWithRoster(user, pass, contacts));

        Account crowd(*server, pass);
        QVERIFY(crowd.login(jidOf(user)));
        QSignalSpy done(&crowd.client, &Client::rosterRequestFinished);
        crowd.client.rosterRequest();
        // Also ends when the session fails, so that a stream closed over the size of the roster
        // shows at once and not after 20 seconds. The check of failed has to come before done is
        // read, because done may be empty in that case.
        QVERIFY(QTest::qWaitFor([&]() { return done.count() > 0 || crowd.failed; }, 20000));
        QVERIFY(!crowd.failed);
        QVERIFY(done.at(0).at(0).toBool());
        QCOMPARE(crowd.client.roster().size(), contacts);
    }

    // The roster came in parts: the console still shows the answer whole, once.
    void consoleShowsARosterThatCameInPartsWhole()
    {
        const int contacts = 300;
        const QString user = QStringLiteral("console");
        const QString pass = QStringLiteral("console-secret");
        QVERIFY(addUserWithRoster(user, pass, contacts));
        Account account(*server, pass);
        QVERIFY(account.login(jidOf(user)));
        QStringList console;
        // Connected after the login and before the request, so the list holds the traffic around
        // the roster fetch and not the login itself.
        connect(&account.client, &Client::xmlIncoming, this, [&console](const QString &t) { console += t; });
        QVERIFY(account.fetchRoster());
        QCOMPARE(account.client.roster().size(), contacts);

        const QStringList answers = console.filter(QStringLiteral("jabber:iq:roster"));
        // A console that showed the parts one by one, or the parts and then the whole, would give
        // more than one entry with the roster namespace.
        QCOMPARE(answers.size(), 1);
        QDomDocument doc;
        // The second argument turns on namespace processing; without it namespaceURI() would be
        // empty and the check of the query element would fail.
        QVERIFY(doc.setContent(answers.first(), true));
        const QDomElement query = doc.documentElement().firstChildElement(QStringLiteral("query"));
        QCOMPARE(query.namespaceURI(), QStringLiteral("jabber:iq:roster"));
        // A lost item leaves the set smaller than 300. Numbering starts at 0, so contact299 is the
        // last one and shows that the end of the answer is there too.
        QSet<QString> jids;
        for (QDomElement i = query.firstChildElement(); !i.isNull(); i = i.nextSiblingElement()) {
            QCOMPARE(i.tagName(), QStringLiteral("item"));
            QCOMPARE(i.firstChildElement(QStringLiteral("group")).text(), QStringLiteral("Friends"));
            jids.insert(i.attribute(QStringLiteral("jid")));
        }
        QCOMPARE(jids.size(), contacts);
        QVERIFY(jids.contains(QStringLiteral("contact299@example.net")));
    }

    // The connection drops in the middle of a large roster under a managed session: the
    // resumed session brings the roster again, and it is read whole, once.
    void rosterCutShortComesWholeAfterResumption()
    {
        using KivoraTest::FaultyRelay;
        const int contacts = 20000;
        const QString user = QStringLiteral("cutshort");
        const QString pass = QStringLiteral("cutshort-secret");
        QVERIFY(addUserWithRoster(user, pass, contacts));
        FaultyRelay relay;
        QVERIFY(relay.listen(server->host(), server->c2sPort()));
        Account account(*server, pass);
        // Sends the connection through the relay instead of straight to the server. It has to be
        // set before login(), which makes the connection.
        account.connector.setManualHost(relay.host(), relay.port());
        account.stream->setStreamManagementEnabled(true);
        QVERIFY(account.login(jidOf(user)));
        // A finished login does not yet mean that stream management is on. A cut before that point
        // would be an ordinary lost connection, with nothing to resume.
        QVERIFY(KivoraTest::waitUntil([&]() { return account.stream->streamManagementActive(); }));
        QSignalSpy disconnected(&account.client, &Client::disconnected);
        QSignalSpy done(&account.client, &Client::rosterRequestFinished);
        // Some 2.5 MB of roster: the cut comes after about 7,000 items.
        relay.cutAfter(FaultyRelay::ToClient, 1000000);
        // Requested only after the cut has been armed, so that the limit falls inside the roster
        // answer.
        account.client.rosterRequest();
        QVERIFY(KivoraTest::waitUntil(
            [&]() { return !done.isEmpty() || account.failed || !disconnected.isEmpty(); }, 30000));
        // The first connection and the one that resumed the session. A count of 1 would mean that
        // the cut did not happen and that the test had shown nothing about resumption.
        QCOMPARE(relay.connectionCount(), 2);
        QVERIFY(disconnected.isEmpty());
        QVERIFY(done.at(0).at(0).toBool());
        QCOMPARE(account.client.roster().size(), contacts);
        QSet<QString> jids;
        // Together with the size check above, the set rules out duplicates: items taken once
        // before the cut and again after it would make the list longer than the set, or both
        // counts differ from 20000.
        for (const LiveRosterItem &i : account.client.roster())
            jids.insert(i.jid().full());
        QCOMPARE(jids.size(), contacts);
    }

    void rosterSubscriptionAndPresenceRoundTrip()
    {
        Account alice(*server, password(QStringLiteral("alice")));
        Account bob(*server, password(QStringLiteral("bob")));
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        QVERIFY(bob.login(jidOf(QStringLiteral("bob"))));
        // The separate session request belongs to older servers, so it is sent only if this server
        // demands it.
        if (alice.client.isSessionRequired()) {
            auto *session = new JT_Session(alice.client.rootTask());
            QVERIFY(runTask(session));
            QVERIFY(session->success());
        }
        // A server pushes roster changes to those sessions that have asked for the roster. Without
        // this fetch alice would not hear of the contact she adds below.
        QVERIFY(alice.fetchRoster());
        QVERIFY(bob.fetchRoster());
        // Subscription requests reach only available resources.
        alice.client.setPresence(Status());
        bob.client.setPresence(Status());

        // Roster entries and subscriptions belong to the bare address, without a resource;
        // presence further down is compared by full address.
        const Jid bobBare(bob.fullJid().bare());
        const Jid aliceBare(alice.fullJid().bare());
        QSignalSpy added(&alice.client, &Client::rosterItemAdded);
        auto *set = new JT_Roster(alice.client.rootTask());
        set->set(bobBare, QStringLiteral("Bob"), { QStringLiteral("Friends") });
        QVERIFY(runTask(set));
        QVERIFY(set->success());
        // The push that adds the item is a stanza apart from the answer to the set request, so it
        // may still be on its way when the task ends. The size of 1 also relies on alice's roster
        // being empty at the start.
        QTRY_COMPARE(added.count(), 1);
        QCOMPARE(alice.client.roster().size(), 1);
        QCOMPARE(alice.client.roster().first().name(), QStringLiteral("Bob"));

        QSignalSpy bobSubscription(&bob.client, &Client::subscription);
        alice.client.sendSubscription(bobBare, QStringLiteral("subscribe"), QStringLiteral("Alice"));
        QTRY_COMPARE(bobSubscription.count(), 1);
        QCOMPARE(bobSubscription.at(0).at(0).value<Jid>().bare(), aliceBare.bare());
        QCOMPARE(bobSubscription.at(0).at(1).toString(), QStringLiteral("subscribe"));

        // Both spies have to exist before bob approves, because the approval brings alice a
        // subscription stanza as well as a roster update.
        QSignalSpy aliceSubscription(&alice.client, &Client::subscription);
        QSignalSpy updated(&alice.client, &Client::rosterItemUpdated);
        bob.client.sendSubscription(aliceBare, QStringLiteral("subscribed"));
        QTRY_COMPARE(aliceSubscription.count(), 1);
        QCOMPARE(aliceSubscription.at(0).at(1).toString(), QStringLiteral("subscribed"));
        // To means that alice receives bob's presence and not the reverse, as only she has asked
        // for it.
        QTRY_COMPARE(alice.client.roster().first().subscription().type(), int(Subscription::To));
        QVERIFY(updated.count() >= 1);

        QSignalSpy available(&alice.client, &Client::resourceAvailable);
        QSignalSpy unavailable(&alice.client, &Client::resourceUnavailable);
        bob.client.setPresence(Status(QStringLiteral("away"), QStringLiteral("lunch")));
        // value(0) gives a default resource while the list is still empty, so the comparison can
        // be repeated until the presence arrives; at(0) would assert on the first try.
        QTRY_COMPARE(alice.client.roster().first().resourceList().value(0).status().show(), QStringLiteral("away"));
        // The approval may already have brought bob's earlier presence, so more than one signal is
        // fine and the last one is examined.
        QVERIFY(available.count() >= 1);
        QCOMPARE(available.last().at(0).value<Jid>().full(), bob.fullJid().full());
        // Bob goes offline as a resource while his connection stays open, so what is tested is the
        // unavailable presence and not a lost stream.
        Status gone;
        gone.setIsAvailable(false);
        bob.client.setPresence(gone);
        QTRY_VERIFY(alice.client.roster().first().resourceList().isEmpty());
        QVERIFY(unavailable.count() >= 1);

        // Removing the item also ends the subscription, and it leaves alice's roster empty for
        // later tests that count its items from zero.
        auto *remove = new JT_Roster(alice.client.rootTask());
        remove->remove(bobBare);
        QVERIFY(runTask(remove));
        QVERIFY(remove->success());
        QTRY_VERIFY(alice.client.roster().isEmpty());
    }

    void droppedConnectionIsReported_data()
    {
        // The mode travels as an int and is cast back to CutMode in the test, so the enum needs no
        // registration as a metatype.
        QTest::addColumn<int>("mode");
        QTest::newRow("reset") << int(KivoraTest::FaultyRelay::ResetConnection);
        QTest::newRow("orderly close") << int(KivoraTest::FaultyRelay::CloseConnection);
    }

    void droppedConnectionIsReported()
    {
        QFETCH(int, mode);
        KivoraTest::FaultyRelay relay;
        QVERIFY(relay.listen(server->host(), server->c2sPort()));
        Account alice(*server, password(QStringLiteral("alice")));
        alice.connector.setManualHost(relay.host(), relay.port());
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        QVERIFY(alice.client.isActive());
        auto *pending = new RawIq(alice.client.rootTask(), Jid(server->domain()), QStringLiteral("get"),
            QStringLiteral("urn:xmpp:ping"), QStringLiteral("ping"));
        QSignalSpy disconnected(&alice.client, &Client::disconnected);
        QSignalSpy finished(pending, &Task::finished);
        // Frozen before the ping goes out, so that the answer cannot slip through ahead of the cut
        // and complete the task.
        relay.freeze();
        // Started without automatic deletion, because the task is still read after it has
        // finished.
        pending->go(false);
        relay.cut(KivoraTest::FaultyRelay::CutMode(mode));
        QVERIFY(disconnected.wait(5000));
        QCOMPARE(disconnected.count(), 1);
        QVERIFY(!alice.client.isActive());
        // A request in flight learns that its answer will not come.
        QVERIFY(finished.count() > 0 || finished.wait(5000));
        // The task ends as a failure, and its code is 0 because no error stanza came from the
        // server to supply one.
        QVERIFY(!pending->success());
        QCOMPARE(pending->statusCode(), 0);
    }

    // However the connection goes, the session's owner hears of it once: the stream's
    // own reports, the owner closing the session afterwards and its end add nothing.
    void connectionLossIsReportedOnce_data()
    {
        // The rows differ in how the loss is noticed: a socket error, a closed connection, an
        // unanswered ping, and a resumption that finds nothing to connect to.
        QTest::addColumn<QString>("how");
        QTest::newRow("reset") << QStringLiteral("reset");
        QTest::newRow("orderly close") << QStringLiteral("close");
        QTest::newRow("silence") << QStringLiteral("silence");
        QTest::newRow("managed session, server gone") << QStringLiteral("gone");
    }

    void connectionLossIsReportedOnce()
    {
        using KivoraTest::FaultyRelay;
        QFETCH(QString, how);
        // Relay and account are held by pointer because both may have to be destroyed in the
        // middle of the test, the relay to take its port away and the account to show that its end
        // reports nothing more.
        auto relay = std::make_unique<FaultyRelay>();
        QVERIFY(relay->listen(server->host(), server->c2sPort()));
        auto alice = std::make_unique<Account>(*server, password(QStringLiteral("alice")));
        alice->connector.setManualHost(relay->host(), relay->port());
        // In the other rows management stays off. The relay is still listening there, so a managed
        // session could resume through it and there would be no loss to report.
        alice->stream->setStreamManagementEnabled(how == QLatin1String("gone"));
        // A frozen relay closes nothing, so an unanswered ping is the one sign of trouble in the
        // silence row. The short interval and timeout let it show well within the wait below.
        alice->stream->setPingInterval(how == QLatin1String("silence") ? 300 : 0);
        alice->stream->setPingTimeout(300);
        QVERIFY(alice->login(jidOf(QStringLiteral("alice"))));
        if (how == QLatin1String("gone"))
            QVERIFY(KivoraTest::waitUntil([&]() { return alice->stream->streamManagementActive(); }));
        QSignalSpy disconnected(&alice->client, &Client::disconnected);
        if (how == QLatin1String("reset"))
            relay->cut(FaultyRelay::ResetConnection);
        else if (how == QLatin1String("close"))
            relay->cut(FaultyRelay::CloseConnection);
        else if (how == QLatin1String("silence"))
            relay->freeze();
        else
            relay.reset();
        QVERIFY(disconnected.wait(10000));
        // Leaves time for a second report that arrives a little after the first; without the pause
        // it would go unnoticed.
        KivoraTest::expectNothingFor(200);
        // What an account does when it hears of the loss, then its end.
        alice->client.close();
        // The spy is an object of its own and keeps its count after the client is gone, so a
        // signal sent during destruction is counted too.
        alice.reset();
        QCOMPARE(disconnected.count(), 1);
    }

    // The relay resets or closes the connection under a managed session that receives
    // numbered messages, twice per run and each run at another place in the bytes: the
    // stream resumes by itself, and the session's owner neither hears of a disconnect
    // nor loses, doubles or reorders a message.
    void managedSessionResumesAfterCut_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("reset") << int(KivoraTest::FaultyRelay::ResetConnection);
        QTest::newRow("orderly close") << int(KivoraTest::FaultyRelay::CloseConnection);
    }

    void managedSessionResumesAfterCut()
    {
        using KivoraTest::FaultyRelay;
        QFETCH(int, mode);
        // Bob connects straight to the server, so the cuts hit only the receiving side and his
        // messages keep flowing while alice is away.
        Account bob(*server, password(QStringLiteral("bob")));
        QVERIFY(bob.login(jidOf(QStringLiteral("bob"))));
        const int count = 1000;
        QStringList expected;
        for (int i = 0; i < count; ++i)
            expected += QStringLiteral("n%1").arg(i);
        // This last body marks the end of the series. With the 1000 numbered ones it makes 1001
        // messages, or about 250,000 bytes by the estimate below.
        expected += QStringLiteral("end");
        // Roughly what one message costs on the wire, and a resumption on a new connection.
        const qint64 messageBytes = 250;
        const qint64 loginBytes = 6000;
        for (int run = 0; run < 10; ++run) {
            FaultyRelay relay;
            QVERIFY(relay.listen(server->host(), server->c2sPort()));
            Account alice(*server, password(QStringLiteral("alice")));
            alice.connector.setManualHost(relay.host(), relay.port());
            alice.stream->setStreamManagementEnabled(true);
            // A resource of its own for each run keeps the messages from going to a session of an
            // earlier run that the server may still hold for resumption.
            QVERIFY(alice.login(Jid(QStringLiteral("alice"), server->domain(), QStringLiteral("run%1").arg(run))));
            QVERIFY(KivoraTest::waitUntil([&]() { return alice.stream->streamManagementActive(); }));
            QSignalSpy disconnected(&alice.client, &Client::disconnected);
            int resumptions = 0;
            // Counts the attempts the stream announces by itself; with two cuts exactly two are
            // expected.
            QObject::connect(alice.stream, &ClientStream::warning, alice.stream, [&resumptions](int w) {
                if (w == ClientStream::WarningResuming)
                    ++resumptions;
            });
            QStringList bodies;
            QObject::connect(&alice.client, &Client::messageReceived, &alice.client,
                [&bodies](const Message &m) { bodies += m.body(); });

            const auto cutMode = FaultyRelay::CutMode(mode);
            // Shifts the cuts by a different number of bytes in each of the ten runs: 0 for run 0,
            // 797 for run 1, 1594 for run 2, and 2391 % 2000 = 391 for run 3. With messages of
            // about 250 bytes they fall at different places inside a stanza.
            const qint64 jitter = (run * 797) % 2000;
            int cuts = 0;
            // The second cut is armed from the report of the first, so it applies to the resumed
            // connection. The allowance is 6000 + 400 * 250 = 106,000 bytes plus the jitter. After
            // the second cut nothing more is armed, and the third connection can deliver the rest.
            QObject::connect(&relay, &FaultyRelay::connectionsCut, &relay, [&]() {
                if (++cuts == 1)
                    relay.cutAfter(FaultyRelay::ToClient, loginBytes + 400 * messageBytes + jitter, cutMode);
            });
            // 300 * 250 = 75,000 bytes plus the jitter, so about 300 messages in. With some 400
            // more before the second cut, roughly 300 of the 1001 remain for the third connection.
            relay.cutAfter(FaultyRelay::ToClient, 300 * messageBytes + jitter, cutMode);

            for (const QString &body : std::as_const(expected)) {
                // The full address names this very session, so the server holds the messages for
                // it during a cut.
                Message m(alice.fullJid());
                m.setType(Message::Chat);
                m.setBody(body);
                bob.client.sendMessage(m);
            }
            // Failure and disconnect end the wait early. The message gives the run and how many
            // bodies had come, which shows about where in the stream the run stopped.
            QVERIFY2(
                KivoraTest::waitUntil(
                    [&]() { return bodies.contains(QStringLiteral("end")) || alice.failed || !disconnected.isEmpty(); },
                    20000),
                qPrintable(QStringLiteral("run %1: %2 messages came").arg(run).arg(bodies.size())));
            QVERIFY(!alice.failed);
            // Makes sure that both cuts really took place. Had the estimated sizes been too large
            // for the traffic, the messages would arrive without any resumption and prove nothing.
            QCOMPARE(cuts, 2);
            QCOMPARE(resumptions, 2);
            QCOMPARE(relay.connectionCount(), 3);
            QCOMPARE(disconnected.count(), 0);
            QVERIFY(alice.client.isActive());
            // Comparing the whole lists catches a lost, doubled or misplaced message at once,
            // since the bodies are numbered and their order counts.
            QCOMPARE(bodies, expected);
        }
    }

    // The connection of a managed session goes and cannot be made again: the owner
    // learns it as of any lost connection.
    void managedSessionThatCannotReconnectIsReported()
    {
        // Held by pointer so that it can be destroyed while alice is logged in; from then on
        // nothing listens where her connector points.
        auto relay = std::make_unique<KivoraTest::FaultyRelay>();
        QVERIFY(relay->listen(server->host(), server->c2sPort()));
        Account alice(*server, password(QStringLiteral("alice")));
        alice.connector.setManualHost(relay->host(), relay->port());
        alice.stream->setStreamManagementEnabled(true);
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        QVERIFY(KivoraTest::waitUntil([&]() { return alice.stream->streamManagementActive(); }));
        QSignalSpy disconnected(&alice.client, &Client::disconnected);
        // The stream is watched as well as the client, to tell the announced attempt to resume
        // from the error that follows when it fails.
        QSignalSpy errors(alice.stream, &Stream::error);
        QSignalSpy warnings(alice.stream, &ClientStream::warning);
        // The relay goes, its port with it.
        relay.reset();
        QVERIFY(disconnected.wait(10000));
        // One announcement and one error: the failed attempt neither starts another round nor adds
        // a second error for the same loss.
        QCOMPARE(warnings.count(), 1);
        QCOMPARE(warnings.at(0).at(0).toInt(), int(ClientStream::WarningResuming));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toInt(), int(ClientStream::ConnectionError));
        QVERIFY(!alice.client.isActive());
    }

    void messagesTravelBetweenSessions()
    {
        Account alice(*server, password(QStringLiteral("alice")));
        Account bob(*server, password(QStringLiteral("bob")));
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        QVERIFY(bob.login(jidOf(QStringLiteral("bob"))));
        QSignalSpy received(&bob.client, &Client::messageReceived);
        Message m(bob.fullJid());
        m.setType(Message::Chat);
        m.setBody(QStringLiteral("hello bob"));
        alice.client.sendMessage(m);
        QTRY_COMPARE(received.count(), 1);
        const Message in = received.at(0).at(0).value<Message>();
        QCOMPARE(in.body(), QStringLiteral("hello bob"));
        // The message was built without a sender. The address seen here is the one the server put
        // in, and it includes alice's resource.
        QCOMPARE(in.from().full(), alice.fullJid().full());
        QVERIFY(!in.wasEncrypted());
    }

    // A peer sends a message nested past the parser's depth limit, which the server
    // passes on: the session stays up and the next message arrives.
    void deepMessageFromAPeerIsDroppedAndTheSessionStays()
    {
        Account alice(*server, password(QStringLiteral("alice")));
        Account bob(*server, password(QStringLiteral("bob")));
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        QVERIFY(bob.login(jidOf(QStringLiteral("bob"))));
        QSignalSpy received(&bob.client, &Client::messageReceived);
        QSignalSpy disconnected(&bob.client, &Client::disconnected);
        // The message element is itself a level, so this many nested elements inside it go past
        // the limit whatever its value: with a limit of 3 the innermost would be at level 4 or
        // deeper.
        const int depth = StreamParser::DefaultMaxDepth;
        // Written as text and sent as it is. It carries a body, so if it got through it would show
        // up as a received message.
        alice.client.send(QStringLiteral("<message to='%1' type='chat'><body>deep</body>%2%3</message>")
                              .arg(bob.fullJid().full(), QStringLiteral("<a>").repeated(depth),
                                  QStringLiteral("</a>").repeated(depth)));
        Message m(bob.fullJid());
        m.setType(Message::Chat);
        m.setBody(QStringLiteral("after the deep one"));
        // The server delivers stanzas from one sender to one receiver in order. Once this message
        // has arrived the deep one has been dealt with, and a count of 1 shows that it was
        // dropped.
        alice.client.sendMessage(m);
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).value<Message>().body(), QStringLiteral("after the deep one"));
        QVERIFY(bob.stream->isActive());
        QVERIFY(!bob.failed);
        QCOMPARE(disconnected.count(), 0);
    }

    void joinsAndLeavesARoom()
    {
        Account carol(*server, password(QStringLiteral("carol")));
        QVERIFY(carol.login(jidOf(QStringLiteral("carol"))));
        QSignalSpy joined(&carol.client, &Client::groupChatJoined);
        QSignalSpy left(&carol.client, &Client::groupChatLeft);
        // A true result does not yet mean that carol is in the room; that is known when
        // groupChatJoined arrives with her address there, which is the room followed by her
        // nickname.
        QVERIFY(carol.client.groupChatJoin(
            server->mucDomain(), QStringLiteral("lobby"), QStringLiteral("carol"), QString(), -1, 0));
        QTRY_COMPARE_WITH_TIMEOUT(joined.count(), 1, 5000);
        QCOMPARE(joined.at(0).at(0).value<Jid>().full(), QStringLiteral("lobby@%1/carol").arg(server->mucDomain()));
        carol.client.groupChatLeave(server->mucDomain(), QStringLiteral("lobby"), QStringLiteral("bye"));
        QTRY_COMPARE_WITH_TIMEOUT(left.count(), 1, 5000);
    }

    void answersAndAsksInformationQueries()
    {
        Account alice(*server, password(QStringLiteral("alice")));
        Account bob(*server, password(QStringLiteral("bob")));
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        QVERIFY(bob.login(jidOf(QStringLiteral("bob"))));

        // Nothing in this test answers for bob: his client replies to these queries by itself
        // while the event loop runs inside runTask().
        auto *version = new JT_ClientVersion(alice.client.rootTask());
        version->get(bob.fullJid());
        QVERIFY(runTask(version));
        QVERIFY(version->success());
        QCOMPARE(version->name(), QStringLiteral("Kivora"));
        QCOMPARE(version->version(), QStringLiteral("0.1"));

        auto *time = new JT_EntityTime(alice.client.rootTask());
        time->get(bob.fullJid());
        QVERIFY(runTask(time));
        QVERIFY(time->success());
        // Both clocks are the same machine's, so a minute is ample for the round trip, yet a time
        // zone mistake of an hour would fail. The absolute value allows a difference in either
        // direction.
        QVERIFY(qAbs(time->dateTime().secsTo(QDateTime::currentDateTimeUtc())) < 60);

        auto *ping = new RawIq(alice.client.rootTask(), bob.fullJid(), QStringLiteral("get"),
            QStringLiteral("urn:xmpp:ping"), QStringLiteral("ping"));
        QVERIFY(runTask(ping));
        QVERIFY(ping->success());

        // A query that bob's client does not support has to be answered with an error. Silence
        // would leave the asking side waiting, and runTask() would not report a finished task.
        auto *unknown = new RawIq(alice.client.rootTask(), bob.fullJid(), QStringLiteral("get"),
            QStringLiteral("jabber:iq:last"), QStringLiteral("query"));
        QVERIFY(runTask(unknown));
        QCOMPARE(unknown->answerType, QStringLiteral("error"));
        QCOMPARE(unknown->error().condition, int(Stanza::Error::FeatureNotImplemented));

        // The querier tells each information answer with its address and node.
        VelkProtocol::DiscoInfoQuerier querier;
        QSignalSpy answered(&querier, &Protocol::DiscoInfoQuerier::getDiscoInfo_success);
        QSignalSpy failed(&querier, &Protocol::DiscoInfoQuerier::getDiscoInfo_error);
        auto *info = new DiscoInfoTask(alice.client.rootTask());
        // Connected before the task runs, so the querier has passed the answer on by the time
        // runTask() returns and its signals can be counted without another wait.
        connect(info, &Task::finished, &querier, &VelkProtocol::DiscoInfoQuerier::discoFinished);
        info->get(bob.fullJid());
        QVERIFY(runTask(info));
        QVERIFY(info->success());
        QVERIFY(info->item().features().test(QStringLiteral("urn:xmpp:time")));
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered.first().at(0).value<Jid>().full(), bob.fullJid().full());
        QVERIFY(answered.first().at(2).value<DiscoItem>().features().test(QStringLiteral("urn:xmpp:time")));
        auto *missing = new DiscoInfoTask(alice.client.rootTask());
        connect(missing, &Task::finished, &querier, &VelkProtocol::DiscoInfoQuerier::discoFinished);
        // The address does not exist, which takes the querier down its error path. The node "n" is
        // given so that it can be found again in the signal, next to an error code other than 0.
        missing->get(Jid(QStringLiteral("nobody@") + server->domain() + QStringLiteral("/none")), QStringLiteral("n"));
        QVERIFY(runTask(missing));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(1).toString(), QStringLiteral("n"));
        QVERIFY(failed.first().at(2).toInt() != 0);

        auto *items = new JT_DiscoItems(alice.client.rootTask());
        items->get(Jid(server->domain()));
        QVERIFY(runTask(items));
        QVERIFY(items->success());
        // The items may come in any order and include other services, so it is enough that one of
        // them is the room service.
        bool hasMuc = false;
        for (const DiscoItem &i : items->items())
            hasMuc = hasMuc || i.jid().full() == server->mucDomain();
        QVERIFY(hasMuc);
    }

    void contactCapabilitiesResolveIntoCapsXml()
    {
        // The registry writes to a folder of its own that goes away with the test. Folder and
        // registry are declared before the accounts and so outlive them.
        QTemporaryDir dir;
        FileCapsRegistry registry(dir.filePath(QStringLiteral("caps.xml")));
        // The instance is shared by the whole process. It is put in place before the accounts are
        // created and taken out again below, because the registry is a local object.
        CapsRegistry::setInstance(&registry);
        // Saves on every new entry, so the file is already written when the test reads it back.
        // The connection is older than that of the spy below, so the save also runs first.
        connect(&registry, &CapsRegistry::registered, &registry, &CapsRegistry::save);

        Account alice(*server, password(QStringLiteral("alice")));
        Account bob(*server, password(QStringLiteral("bob")));
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        QVERIFY(bob.login(jidOf(QStringLiteral("bob"))));
        bob.client.setCaps(
            CapsSpec(QStringLiteral("https://kivora.example/caps"), QCryptographicHash::Sha1, QString()));

        // Only a contact's capabilities are asked about: bob is in alice's roster, without
        // a subscription.
        QVERIFY(alice.fetchRoster());
        // The item is added under the bare address, while the capabilities are looked up further
        // down by the full one, since they belong to a single session.
        const Jid bobBare(bob.fullJid().bare());
        QSignalSpy added(&alice.client, &Client::rosterItemAdded);
        auto *set = new JT_Roster(alice.client.rootTask());
        set->set(bobBare, QStringLiteral("Bob"), {});
        QVERIFY(runTask(set));
        QTRY_COMPARE(added.count(), 1);

        QSignalSpy registered(&registry, &CapsRegistry::registered);
        // A directed presence carries bob's capabilities to alice.
        bob.client.setPresence(Status());
        // Without a subscription the server does not pass bob's general presence on to alice, so
        // this one is addressed to her and given his capabilities by hand.
        QDomElement pres = bob.client.doc()->createElement(QStringLiteral("presence"));
        pres.setAttribute(QStringLiteral("to"), alice.fullJid().full());
        pres.appendChild(bob.client.caps().toXml(bob.client.doc()));
        bob.client.send(pres);

        // The signal stands for the whole chain: alice receives the presence, asks bob what the
        // announced capabilities mean, and stores his answer in the registry.
        QTRY_COMPARE_WITH_TIMEOUT(registered.count(), 1, 5000);
        const CapsSpec spec = alice.client.capsManager()->capsSpecOf(bob.fullJid());
        QVERIFY(spec.isValid());
        QCOMPARE(alice.client.capsManager()->clientName(bob.fullJid()), QStringLiteral("Kivora"));
        QCOMPARE(alice.client.capsManager()->clientVersion(bob.fullJid()), QStringLiteral("0.1"));

        // A second registry on the same path starts from the file alone, so finding the entry
        // shows that it was saved and not merely kept in memory.
        FileCapsRegistry reloaded(registry.path);
        reloaded.load();
        QVERIFY(reloaded.hasEntry(spec.flatten()));
        // Has to happen before the function returns and destroys the registry, or later users of
        // the shared instance would hold a dangling pointer.
        CapsRegistry::setInstance(nullptr);

        auto *remove = new JT_Roster(alice.client.rootTask());
        remove->remove(bobBare);
        QVERIFY(runTask(remove));
        QTRY_VERIFY(alice.client.roster().isEmpty());
    }
};

// The include that follows brings in the generated meta-object code; it is needed here because the
// Q_OBJECT class is defined in a source file and not in a header.
KIVORA_TEST(ClientServerTest)
#include "tst_client_server.moc"
