#include "ahcommand.h"
#include "ahcommandserver.h"
#include "client.h"
#include "clientaccount.h"
#include "commandserverregistry.h"
#include "jt_ahcommand.h"
#include "jt_discoitems.h"
#include "prosodyserver.h"
#include "stanza.h"
#include "testregistry.h"
#include "xdata.h"

#include <QtTest/QTest>

#include <memory>

using namespace XMPP;

namespace {

// A command for the account's own resources: without a form it asks for a "word", with
// one it answers with the word it got.
class EchoServer : public AHCommandServer {
public:
    using AHCommandServer::AHCommandServer;

    QString name() const override { return QStringLiteral("Echo"); }
    QString node() const override { return QStringLiteral("urn:test:echo"); }
    bool isAllowed(const Jid &requester) const override { return requester.compare(owner, false); }
    AHCommand execute(const AHCommand &command, const Jid &requester) override
    {
        lastRequester = requester;
        XData form;
        XData::Field word;
        word.setVar(QStringLiteral("word"));
        if (!command.hasData()) {
            form.setFields({ word });
            return AHCommand::formReply(command, form);
        }
        form.setType(XData::Result);
        word.setValue(command.data().getField(QStringLiteral("word")).value());
        form.setFields({ word });
        return AHCommand::completedReply(command, form);
    }
    void cancel(const AHCommand &command) override { canceledSession = command.sessionId(); }

    Jid owner;
    Jid lastRequester;
    QString canceledSession;
};

// A command anybody may run.
class OpenServer : public AHCommandServer {
public:
    using AHCommandServer::AHCommandServer;
    QString name() const override { return QStringLiteral("Open"); }
    QString node() const override { return QStringLiteral("urn:test:open"); }
    AHCommand execute(const AHCommand &command, const Jid &) override { return AHCommand::completedReply(command); }
};

} // namespace

// Ad-hoc commands that one client offers, listed and run by other clients through prosody.
class CommandsServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qcaInit;
    KivoraTest::ProsodyServer *server = nullptr;
    std::unique_ptr<ClientAccount> host;
    std::unique_ptr<ClientAccount> ownOther;
    std::unique_ptr<ClientAccount> stranger;
    CommandServerRegistry *registry = nullptr;

    std::unique_ptr<ClientAccount> online(const QString &user, const QString &resource)
    {
        auto account = std::make_unique<ClientAccount>(*server, server->account(user).password);
        if (!account->login(Jid(user, server->domain(), resource)))
            return nullptr;
        return account;
    }

    QList<DiscoItem> listedTo(ClientAccount &requester, bool *ok)
    {
        auto *task = new JT_DiscoItems(requester.client.rootTask());
        task->get(host->fullJid(), AHCommand::commandsNS);
        *ok = runClientTask(task) && task->success();
        const QList<DiscoItem> items = task->items();
        delete task;
        return items;
    }

    // Runs a command; the reply, and in *error the error condition (0 for none, -1 when
    // nothing came back).
    AHCommand run(ClientAccount &requester, const AHCommand &command, int *error = nullptr)
    {
        auto *task = new JT_AHCommand(host->fullJid(), command, requester.client.rootTask());
        const bool finished = runClientTask(task);
        const AHCommand result = task->result();
        if (error)
            *error = !finished ? -1 : task->success() ? 0 : task->error().condition;
        delete task;
        return result;
    }

private slots:
    void initTestCase()
    {
        server = new KivoraTest::ProsodyServer({ QStringLiteral("alice"), QStringLiteral("bob") });
        QString error;
        QVERIFY2(server->start(&error), qPrintable(error));
        host = online(QStringLiteral("alice"), QStringLiteral("desk"));
        QVERIFY(host);
        ownOther = online(QStringLiteral("alice"), QStringLiteral("phone"));
        QVERIFY(ownOther);
        stranger = online(QStringLiteral("bob"), QStringLiteral("laptop"));
        QVERIFY(stranger);
    }

    void cleanupTestCase()
    {
        stranger.reset();
        ownOther.reset();
        host.reset();
        delete server;
    }

    void init() { registry = new CommandServerRegistry(host->client.rootTask()); }

    void cleanup() { delete registry; }

    void commandsAreListedOnlyToThoseAllowed()
    {
        EchoServer echo(registry);
        echo.owner = host->fullJid();
        OpenServer open(registry);

        bool ok = false;
        const QList<DiscoItem> own = listedTo(*ownOther, &ok);
        QVERIFY(ok);
        QCOMPARE(own.size(), 2);
        QCOMPARE(own.at(0).node(), QStringLiteral("urn:test:echo"));
        QCOMPARE(own.at(0).name(), QStringLiteral("Echo"));
        QCOMPARE(own.at(0).jid().full(), host->fullJid().full());
        QCOMPARE(own.at(1).node(), QStringLiteral("urn:test:open"));

        const QList<DiscoItem> foreign = listedTo(*stranger, &ok);
        QVERIFY(ok);
        QCOMPARE(foreign.size(), 1);
        QCOMPARE(foreign.at(0).node(), QStringLiteral("urn:test:open"));
    }

    void aCommandGoneIsNoLongerListedOrRun()
    {
        auto echo = std::make_unique<EchoServer>(registry);
        echo->owner = host->fullJid();
        echo.reset();
        bool ok = false;
        QVERIFY(listedTo(*ownOther, &ok).isEmpty());
        QVERIFY(ok);
        int error = -1;
        run(*ownOther, AHCommand(QStringLiteral("urn:test:echo")), &error);
        QCOMPARE(error, int(Stanza::Error::ItemNotFound));
    }

    void aCommandRunsFormFirstThenWithTheAnswer()
    {
        EchoServer echo(registry);
        echo.owner = host->fullJid();

        int error = -1;
        const AHCommand asked = run(*ownOther, AHCommand(QStringLiteral("urn:test:echo")), &error);
        QCOMPARE(error, 0);
        QCOMPARE(asked.status(), AHCommand::Executing);
        QCOMPARE(asked.node(), QStringLiteral("urn:test:echo"));
        QVERIFY(asked.hasData());
        // The requester needs a session to answer in.
        QVERIFY(!asked.sessionId().isEmpty());
        QCOMPARE(echo.lastRequester.full(), ownOther->fullJid().full());

        XData answer(XData::Submit);
        XData::Field word;
        word.setVar(QStringLiteral("word"));
        word.setValue({ QStringLiteral("hello") });
        answer.setFields({ word });
        AHCommand submit(asked.node(), asked.sessionId(), AHCommand::Complete);
        submit.setData(answer);
        const AHCommand done = run(*ownOther, submit, &error);
        QCOMPARE(error, 0);
        QCOMPARE(done.status(), AHCommand::Completed);
        QCOMPARE(done.sessionId(), asked.sessionId());
        QCOMPARE(done.data().getField(QStringLiteral("word")).value(), QStringList { QStringLiteral("hello") });
    }

    void strangersAreRefusedAndUnknownNodesNotFound_data()
    {
        QTest::addColumn<bool>("fromStranger");
        QTest::addColumn<QString>("node");
        QTest::addColumn<int>("condition");
        QTest::newRow("stranger") << true << QStringLiteral("urn:test:echo") << int(Stanza::Error::Forbidden);
        QTest::newRow("unknown node") << false << QStringLiteral("urn:test:none") << int(Stanza::Error::ItemNotFound);
    }

    void strangersAreRefusedAndUnknownNodesNotFound()
    {
        QFETCH(bool, fromStranger);
        QFETCH(QString, node);
        QFETCH(int, condition);
        EchoServer echo(registry);
        echo.owner = host->fullJid();
        int error = -1;
        run(fromStranger ? *stranger : *ownOther, AHCommand(node), &error);
        QCOMPARE(error, condition);
        QVERIFY(!echo.lastRequester.isValid());
    }

    void cancelReachesTheCommandAndIsAnswered()
    {
        EchoServer echo(registry);
        echo.owner = host->fullJid();
        int error = -1;
        const AHCommand done = run(
            *ownOther, AHCommand(QStringLiteral("urn:test:echo"), QStringLiteral("s-7"), AHCommand::Cancel), &error);
        QCOMPARE(error, 0);
        QCOMPARE(done.status(), AHCommand::Canceled);
        QCOMPARE(done.sessionId(), QStringLiteral("s-7"));
        QCOMPARE(echo.canceledSession, QStringLiteral("s-7"));
        QVERIFY(!echo.lastRequester.isValid());
    }
};

KIVORA_TEST(CommandsServerTest)
#include "tst_commands_server.moc"
