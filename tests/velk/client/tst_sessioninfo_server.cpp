/*
 * Runs real client accounts against one Prosody server that is started once for the whole class,
 * and checks service discovery, message carbons and the message archive. Each test gets its
 * accounts from online(), which returns only when login, roster and feature discovery are done,
 * and sends chat messages through say(). Replies come over the network, so the tests spin the
 * event loop with a time limit instead of checking at once. The server is shared, so messages sent
 * in one test can still be in an archive when another runs.
 */
#include "carbonsmanager.h"
#include "client.h"
#include "clientaccount.h"
#include "jt_message.h"
#include "mamtask.h"
#include "message.h"
#include "prosodyfixture.h"
#include "serverinfomanager.h"
#include "testregistry.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using namespace XMPP;

class SessionInfoServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer init;
    // Declared after the QCA initializer, so it is built after it and destroyed before it; QCA has
    // to stay initialised while anything uses it.
    KivoraTest::ProsodyFixture server;

    // Logs in, fetches the roster and waits until the server's features are known.
    std::unique_ptr<ClientAccount> online(const QString &user, const QString &resource)
    {
        auto account = std::make_unique<ClientAccount>(*server, server->account(user));
        // A failed step returns null and destroys the half-ready account, so callers must check
        // the pointer before using it.
        if (!account->loginWithResource(resource))
            return nullptr;
        ServerInfoManager *info = account->client.serverInfoManager();
        // The spy exists before the request is sent, so the answer cannot slip by unseen.
        QSignalSpy roster(&account->client, &Client::rosterRequestFinished);
        account->client.rosterRequest();
        if (!roster.wait(5000))
            return nullptr;
        // Server and account features are two separate sets, and both must be filled: the tests
        // ask about carbons and PEP right after this returns.
        if (!QTest::qWaitFor(
                [info]() { return !info->serverFeatures().isEmpty() && !info->accountFeatures().isEmpty(); }, 5000))
            return nullptr;
        // Comes last, so the account shows itself as available only when it is ready for the test.
        account->client.setPresence(Status());
        return account;
    }

    static void say(ClientAccount &from, const Jid &to, const QString &body)
    {
        Message m(to);
        m.setType(Message::Chat);
        m.setBody(body);
        from.client.sendMessage(m);
    }

private slots:
    // start() returns an error text that is empty on success, so comparing it prints the reason
    // when it fails. A failure in initTestCase() makes QtTest skip the tests that need the server.
    void initTestCase() { QCOMPARE(server.start(), QString()); }

    void knowsFeaturesAndFindsTheProxy()
    {
        auto alice = online(QStringLiteral("alice"), QStringLiteral("desk"));
        QVERIFY(alice);
        ServerInfoManager *info = alice->client.serverInfoManager();
        QVERIFY(info->carbonsAvailable());
        QVERIFY(info->hasPEP());

        ServiceInfoQuery *q = info->queryServiceInfo(QStringLiteral("proxy"), QStringLiteral("bytestreams"),
            { { QStringLiteral("http://jabber.org/protocol/bytestreams") } },
            QRegularExpression(QStringLiteral("proxy.*|socks.*|stream.*|s5b.*")), ServiceInfoQuery::QueryUnhintedToo);
        QSignalSpy done(q, &ServiceInfoQuery::finished);
        QVERIFY(done.wait(5000));
        // The items are read from the recorded signal and not from the query object, so nothing
        // here depends on that object outliving its finished signal.
        const auto found = done.at(0).at(0).value<QList<DiscoItem>>();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().jid().full(), server->proxyDomain());
    }

    void carbonsReachAThirdResource()
    {
        auto one = online(QStringLiteral("carol"), QStringLiteral("one"));
        auto two = online(QStringLiteral("carol"), QStringLiteral("two"));
        auto three = online(QStringLiteral("carol"), QStringLiteral("three"));
        QVERIFY(one && two && three);
        for (ClientAccount *a : { one.get(), two.get(), three.get() }) {
            // Carbons are switched on for each resource in turn and confirmed before anything is
            // sent, because the server copies messages only to resources that have already enabled
            // them.
            QSignalSpy finished(a->client.carbonsManager(), &CarbonsManager::finished);
            a->client.carbonsManager()->setEnabled(true);
            QVERIFY(finished.wait(5000));
            QVERIFY(a->client.carbonsManager()->isEnabled());
        }

        QSignalSpy onThree(&three->client, &Client::messageReceived);
        // Sender and receiver are both carol's, so the third resource gets two copies of one
        // message: a "sent" copy on behalf of the first and a "received" copy on behalf of the
        // second.
        say(*one, two->fullJid(), QStringLiteral("between my own devices"));
        QVERIFY(QTest::qWaitFor([&onThree]() { return onThree.count() >= 2; }, 5000));
        // Gathers the kinds first and checks them afterwards, since the two copies may arrive in
        // either order.
        QList<int> types;
        for (const auto &args : onThree) {
            const Message m = args.at(0).value<Message>();
            QVERIFY(m.forwarded().isCarbon());
            QCOMPARE(m.displayMessage().body(), QStringLiteral("between my own devices"));
            types << m.forwarded().type();
        }
        QVERIFY(types.contains(Forwarding::CarbonReceived));
        QVERIFY(types.contains(Forwarding::CarbonSent));
    }

    void archiveIsReadPageByPage()
    {
        auto alice = online(QStringLiteral("alice"), QStringLiteral("archive"));
        auto bob = online(QStringLiteral("bob"), QStringLiteral("archive"));
        QVERIFY(alice && bob);
        QSignalSpy atBob(&bob->client, &Client::messageReceived);
        // Sends "archived 0" to "archived 6"; the numbers let the paging checks below tell which
        // end of the archive was read.
        for (int i = 0; i < 7; ++i)
            say(*alice, bob->fullJid(), QStringLiteral("archived %1").arg(i));
        QVERIFY(QTest::qWaitFor([&atBob]() { return atBob.count() >= 7; }, 5000));
        // The archive's newest entry is not with bob, so the filtered run never meets it.
        say(*alice, Jid(QStringLiteral("carol"), server->domain()), QStringLiteral("not with bob"));
        // The server handles alice's stanzas in order: a query sent after it finds it
        // archived, and a query without a correspondent reads the whole archive.
        auto *everything = new MAMTask(alice->client.rootTask());
        everything->setMaxResults(100);
        QVERIFY(runClientTask(everything, 10000));
        QVERIFY2(everything->success(), qPrintable(everything->statusString()));
        // Seven messages to bob and one to carol make eight; the archive may hold more from other
        // tests, so this is a lower bound.
        QVERIFY(everything->results().size() >= 8);
        QCOMPARE(everything->results()
                     .last()
                     .firstChildElement(QStringLiteral("forwarded"))
                     .firstChildElement(QStringLiteral("message"))
                     .firstChildElement(QStringLiteral("body"))
                     .text(),
            QStringLiteral("not with bob"));
        delete everything;

        // Watches that messages read from the archive reach only the task and are not reported as
        // newly received, which would show old messages as new ones.
        QSignalSpy seen(&alice->client, &Client::messageReceived);
        auto *task = new MAMTask(alice->client.rootTask());
        // Page size and limit are both 3, so one page satisfies the run although seven messages
        // match. The first body being "archived 0" shows that reading starts at the oldest entry.
        task->setPageSize(3);
        task->setMaxResults(3);
        task->setWith(Jid(bob->fullJid().bare()));
        QVERIFY(runClientTask(task, 10000));
        QVERIFY2(task->success(), qPrintable(task->statusString()));
        QStringList bodies;
        for (const auto &result : task->results())
            bodies << result.firstChildElement(QStringLiteral("forwarded"))
                          .firstChildElement(QStringLiteral("message"))
                          .firstChildElement(QStringLiteral("body"))
                          .text();
        QCOMPARE(bodies.size(), 3);
        QCOMPARE(bodies.first(), QStringLiteral("archived 0"));
        QCOMPARE(seen.count(), 0);
        delete task;

        // Unlimited count: the whole filtered archive arrives and the run ends on the final answer.
        auto *all = new MAMTask(alice->client.rootTask());
        // Seven messages in pages of two take four pages, 2 + 2 + 2 + 1, and the limit of 100 is
        // never reached. The exact count of seven holds only while no other test lets alice and
        // bob exchange messages.
        all->setPageSize(2);
        all->setMaxResults(100);
        all->setWith(Jid(bob->fullJid().bare()));
        QVERIFY(runClientTask(all, 10000));
        QVERIFY(all->success());
        QCOMPARE(all->results().size(), 7);
        QCOMPARE(seen.count(), 0);
        delete all;
    }
};

KIVORA_TEST(SessionInfoServerTest)
#include "tst_sessioninfo_server.moc"
