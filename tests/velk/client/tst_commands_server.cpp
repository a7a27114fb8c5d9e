/*
 * Runs a small prosody server with three logged-in clients and checks how ad-hoc commands offered
 * by one of them are listed, described, executed and cancelled. The offering client, alice's desk
 * resource, holds a command registry to which test servers are added as local objects, so they
 * leave it again when a test function ends. Requests come from alice's phone, which is expected to
 * be served, and from bob, who is expected to see nothing. Helper methods send a request, wait for
 * the task to finish and copy its results out before deleting it. The clients and the registry are
 * shared by all test functions, so the setup must succeed first and the teardown order matters.
 */
#include "ahcexecutetask.h"
#include "ahcommand.h"
#include "ahcommandserver.h"
#include "client.h"
#include "clientaccount.h"
#include "commandserverregistry.h"
#include "jt_discoitems.h"
#include "prosodyfixture.h"
#include "scriptedpeer.h"
#include "stanza.h"
#include "testregistry.h"
#include "xdata.h"

#include <QtCore/QJsonObject>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

#include <memory>

using namespace XMPP;

namespace {

// Without a form it asks for a "word", with one it answers with the word it got.
class EchoServer : public AHCommandServer {
public:
    // The node is a parameter so that a test can register two servers under the same node and see
    // which one is run.
    EchoServer(CommandServerRegistry *registry, const QString &node = QStringLiteral("urn:test:echo"))
        : AHCommandServer(registry)
        , node_(node)
    {
    }

    QString name() const override { return QStringLiteral("Echo"); }
    QString node() const override { return node_; }
    // Plays both steps of a command without keeping any state per session: whether the request
    // carries form data decides the branch. An empty request gets a form with a "word" field and
    // stays executing, while a request with data is completed with the submitted value copied into
    // the result.
    AHCommand execute(const AHCommand &command, const Jid &requester) override
    {
        // Recorded before the branch, so both steps leave a trace. The tests read an invalid
        // requester as proof that execute was not reached.
        lastRequester = requester;
        lastAction = command.action();
        XData form;
        XData::Field word;
        word.setVar(QStringLiteral("word"));
        if (!command.hasData()) {
            form.setFields({ word });
            return AHCommand::makeFormReply(command, form);
        }
        // The form built here goes back as an outcome and not as a question, hence the result
        // type. The first step leaves the form's default type alone.
        form.setType(XData::Result);
        word.setValue(command.data().getField(QStringLiteral("word")).value());
        form.setFields({ word });
        return AHCommand::makeCompletedReply(command, form);
    }
    // Touches neither the requester nor the action, which lets a test tell a cancel from a run.
    void cancel(const AHCommand &command) override { canceledSession = command.sessionId(); }

    QString node_;
    Jid lastRequester;
    AHCommand::Action lastAction = AHCommand::NoAction;
    // Starts as a word instead of an empty string, so that a cancel carrying an empty session id
    // would still show up as a change.
    QString canceledSession = QStringLiteral("none");
};

// A command that completes at once without a form. Its node is derived from its name, so "zeta" is
// found at urn:test:zeta, and the listing test can check both values from one argument.
class NamedServer : public AHCommandServer {
public:
    NamedServer(CommandServerRegistry *registry, const QString &name)
        : AHCommandServer(registry)
        , name_(name)
    {
    }
    QString name() const override { return name_; }
    QString node() const override { return QStringLiteral("urn:test:") + name_; }
    AHCommand execute(const AHCommand &command, const Jid &) override { return AHCommand::makeCompletedReply(command); }
    QString name_;
};

// Sends one iq as written and keeps whatever answers it.
class CommandsRawIq : public Task {
public:
    CommandsRawIq(Task *parent, const Jid &to, const QString &type, const QString &xml)
        : Task(parent)
        , to_(to)
        , type_(type)
        , xml_(xml)
    {
    }
    // Claims just the reply that matches this task's peer and id. Returning false for other
    // stanzas leaves them to the other tasks of the client.
    bool take(const QDomElement &e) override
    {
        if (!isReplyFor(e, to_, id()))
            return false;
        // A deep copy is kept, so the tests can walk the reply's children without depending on the
        // element that was passed in.
        reply = e.cloneNode(true).toElement();
        if (e.attribute(QStringLiteral("type")) == QLatin1String("result"))
            setSuccess();
        else
            setError(e);
        return true;
    }
    // Builds the iq by hand around the given payload, so that a test controls the exact XML that
    // is sent. The type is not checked against the payload.
    void onGo() override
    {
        QDomDocument payload;
        // Namespace processing is on, so the xmlns in the text becomes the element's real
        // namespace and not a plain attribute.
        payload.setContent(xml_, true);
        QDomElement iq = doc()->createElement(QStringLiteral("iq"));
        iq.setAttribute(QStringLiteral("type"), type_);
        iq.setAttribute(QStringLiteral("to"), to_.full());
        iq.setAttribute(QStringLiteral("id"), id());
        // The payload belongs to its own document and must be imported before it can be placed in
        // the client's. The import is deep, so nested elements come along.
        iq.appendChild(doc()->importNode(payload.documentElement(), true));
        send(iq);
    }
    QDomElement reply;

private:
    Jid to_;
    QString type_;
    QString xml_;
};

// Another account's slixmpp client that sends the iqs it is given and tells what came back.
const char strangerScript[] = R"(
@peer.command("ask")
async def ask(args):
    iq = xmpp.Iq()
    iq["to"] = args["to"]
    iq["type"] = args["type"]
    iq.xml.append(ET.fromstring(args["xml"]))
    try:
        reply = await iq.send(timeout=5)
        return {"type": "result", "xml": str(reply)}
    except slixmpp.exceptions.IqError as e:
        return {"type": "error", "condition": e.iq["error"]["condition"]}
)";

} // namespace

// Ad-hoc commands one client offers, listed and run by the account's other resource and by
// another account through prosody.
class CommandsServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qcaInit;
    // Creates the accounts alice and bob. Carol or any other user would need adding here before
    // online() could log in with it.
    KivoraTest::ProsodyFixture server { { QStringLiteral("alice"), QStringLiteral("bob") } };
    std::unique_ptr<ClientAccount> host;
    std::unique_ptr<ClientAccount> ownOther;
    std::unique_ptr<ClientAccount> stranger;
    // Belongs to the host's client and is set by the one online() call that offers commands. Test
    // servers register with it from the stack, so they must be gone before it is deleted.
    CommandServerRegistry *registry = nullptr;

    // Logs one resource in and hands its ownership to the caller. The result is null when the
    // login fails, which initTestCase checks before going on. With offering set, the shared
    // registry pointer is overwritten, so a second offering account would hide the first one's
    // registry.
    std::unique_ptr<ClientAccount> online(const QString &user, const QString &resource, bool offering = false)
    {
        auto account = std::make_unique<ClientAccount>(*server, server->account(user));
        // Made before the session starts, as the account does, so that it answers its
        // nodes before the client's general discovery responder.
        if (offering)
            registry = new CommandServerRegistry(&account->client);
        if (!account->loginWithResource(resource))
            return nullptr;
        return account;
    }

    // Asks the host for the items under its commands node, as the given requester. *ok is false
    // when no answer came or the answer was an error; check it together with an empty list, since
    // emptiness alone does not show that the request succeeded.
    QList<DiscoItem> listedTo(ClientAccount &requester, bool *ok)
    {
        auto *task = new JT_DiscoItems(requester.client.rootTask());
        task->get(host->fullJid(), AHCommand::commandsNS);
        *ok = runClientTask(task) && task->success();
        // Copied before the task is deleted, because the task owns the original list.
        const QList<DiscoItem> items = task->items();
        delete task;
        return items;
    }

    // The answer to one raw iq; *condition is its error condition, 0 for none, -1 for no answer.
    QDomElement ask(ClientAccount &requester, const QString &type, const QString &xml, int *condition)
    {
        auto *task = new CommandsRawIq(requester.client.rootTask(), host->fullJid(), type, xml);
        const bool finished = runClientTask(task);
        *condition = !finished ? -1 : task->success() ? 0 : task->error().condition;
        const QDomElement reply = task->reply;
        delete task;
        return reply;
    }

    // Executes one command on the host through the real client task and returns the reply command.
    // *condition follows the same scheme as in ask(), and may be left out by callers that don't
    // need it. The reply is meaningful when the condition is 0.
    AHCommand run(ClientAccount &requester, const AHCommand &command, int *condition = nullptr)
    {
        auto *task = new AHCExecuteTask(host->fullJid(), command, requester.client.rootTask());
        const bool finished = runClientTask(task);
        const AHCommand reply = task->replyCommand();
        if (condition)
            *condition = !finished ? -1 : task->success() ? 0 : task->error().condition;
        delete task;
        return reply;
    }

private slots:
    // Brings up the server first and then the clients, host first because the other two address it
    // by its full JID. A failed check returns from here, so later accounts are not attempted.
    void initTestCase()
    {
        QCOMPARE(server.start(), QString());
        host = online(QStringLiteral("alice"), QStringLiteral("desk"), true);
        QVERIFY(host);
        ownOther = online(QStringLiteral("alice"), QStringLiteral("phone"));
        QVERIFY(ownOther);
        stranger = online(QStringLiteral("bob"), QStringLiteral("laptop"));
        QVERIFY(stranger);
    }

    // The registry goes before the host, while the client it was attached to still exists. After a
    // failed setup these pointers may be null, which reset() and delete both accept.
    void cleanupTestCase()
    {
        stranger.reset();
        ownOther.reset();
        delete registry;
        host.reset();
    }

    // Registers zeta before alpha, so the expected listing follows registration order and would
    // fail if the entries were sorted. Two servers share the node urn:test:twin, and both must be
    // listed.
    void ownResourcesSeeEveryCommandInOrderOthersNone()
    {
        NamedServer zeta(registry, QStringLiteral("zeta"));
        NamedServer alpha(registry, QStringLiteral("alpha"));
        EchoServer twinA(registry, QStringLiteral("urn:test:twin"));
        EchoServer twinB(registry, QStringLiteral("urn:test:twin"));

        bool ok = false;
        const QList<DiscoItem> own = listedTo(*ownOther, &ok);
        QVERIFY(ok);
        QStringList nodes;
        for (const DiscoItem &item : own) {
            nodes << item.node();
            // The address the requester used for us.
            QCOMPARE(item.jid().full(), host->fullJid().full());
        }
        QCOMPARE(nodes,
            QStringList({ QStringLiteral("urn:test:zeta"), QStringLiteral("urn:test:alpha"),
                QStringLiteral("urn:test:twin"), QStringLiteral("urn:test:twin") }));
        QCOMPARE(own.at(0).name(), QStringLiteral("zeta"));

        // The stranger's request has to succeed with an empty list. Checking ok afterwards
        // separates that from a request that failed or timed out.
        QVERIFY(listedTo(*stranger, &ok).isEmpty());
        QVERIFY(ok);

        // The first of two servers on one node runs it.
        int condition = -1;
        run(*ownOther, AHCommand(QStringLiteral("urn:test:twin")), &condition);
        QCOMPARE(condition, 0);
        // Having a requester means the server was executed: twinA, registered first, must have one
        // and twinB must not.
        QVERIFY(twinA.lastRequester.isValid());
        QVERIFY(!twinB.lastRequester.isValid());
    }

    // Queries a single command node in three ways: its info and its items as the own resource,
    // then its info as the stranger. Raw iqs are used so that the attributes and child elements of
    // the answer can be compared directly.
    void commandNodesAreDescribedOnlyToThoseAllowed()
    {
        EchoServer echo(registry);
        int condition = -1;
        const QDomElement info = ask(*ownOther, QStringLiteral("get"),
            QStringLiteral("<query xmlns='http://jabber.org/protocol/disco#info' node='urn:test:echo'/>"), &condition);
        QCOMPARE(condition, 0);
        const QDomElement query = info.firstChildElement(QStringLiteral("query"));
        QCOMPARE(query.attribute(QStringLiteral("node")), QStringLiteral("urn:test:echo"));
        const QDomElement identity = query.firstChildElement(QStringLiteral("identity"));
        QCOMPARE(identity.attribute(QStringLiteral("category")), QStringLiteral("automation"));
        QCOMPARE(identity.attribute(QStringLiteral("type")), QStringLiteral("command-node"));
        // The identity is expected without a name attribute, even though the server has the name
        // "Echo".
        QVERIFY(!identity.hasAttribute(QStringLiteral("name")));
        QStringList features;
        for (QDomElement f = query.firstChildElement(QStringLiteral("feature")); !f.isNull();
             f = f.nextSiblingElement(QStringLiteral("feature")))
            features << f.attribute(QStringLiteral("var"));
        // Sorted so that the comparison does not depend on the order in which features are
        // announced. The commands namespace starts with "http" and therefore comes before
        // "jabber:x:data".
        features.sort();
        QCOMPARE(features, QStringList({ AHCommand::commandsNS, QStringLiteral("jabber:x:data") }));

        const QDomElement items = ask(*ownOther, QStringLiteral("get"),
            QStringLiteral("<query xmlns='http://jabber.org/protocol/disco#items' node='urn:test:echo'/>"), &condition);
        QCOMPARE(condition, 0);
        QCOMPARE(items.firstChildElement(QStringLiteral("query")).attribute(QStringLiteral("node")),
            QStringLiteral("urn:test:echo"));
        // A command is a leaf: the items answer repeats the node but holds no children.
        QVERIFY(items.firstChildElement(QStringLiteral("query")).firstChildElement().isNull());

        ask(*stranger, QStringLiteral("get"),
            QStringLiteral("<query xmlns='http://jabber.org/protocol/disco#info' node='urn:test:echo'/>"), &condition);
        // Left to the client's general responder, which knows no such node.
        QCOMPARE(condition, int(Stanza::Error::ItemNotFound));

        // The commands node itself is there for anybody, and says nothing.
        for (ClientAccount *requester : { ownOther.get(), stranger.get() }) {
            // Both requesters get the same check, a successful reply with an empty query. The
            // stranger therefore can't learn from this node whether commands exist.
            const QDomElement commands = ask(*requester, QStringLiteral("get"),
                QStringLiteral("<query xmlns='http://jabber.org/protocol/disco#info' node='%1'/>")
                    .arg(AHCommand::commandsNS),
                &condition);
            QCOMPARE(condition, 0);
            QVERIFY(commands.firstChildElement(QStringLiteral("query")).firstChildElement().isNull());
        }
    }

    // The three rows pair a session id with the action of the second step. The first row has no
    // session at all, so echoing must also work for an empty id.
    void aCommandRunsFormFirstThenWithTheAnswer_data()
    {
        QTest::addColumn<QString>("session");
        QTest::addColumn<AHCommand::Action>("action");
        QTest::newRow("no session, execute") << QString() << AHCommand::Execute;
        QTest::newRow("session, complete") << QStringLiteral("s-1") << AHCommand::Complete;
        QTest::newRow("session, next") << QStringLiteral("s-2") << AHCommand::Next;
    }

    // Goes through a whole exchange: the first request has no data and gets the form back, the
    // second submits the word and gets it returned. With session s-1 and action Complete, both
    // replies must carry s-1 and the server must have seen Complete.
    void aCommandRunsFormFirstThenWithTheAnswer()
    {
        QFETCH(QString, session);
        QFETCH(AHCommand::Action, action);
        EchoServer echo(registry);

        int condition = -1;
        const AHCommand asked = run(*ownOther, AHCommand(QStringLiteral("urn:test:echo"), session), &condition);
        QCOMPARE(condition, 0);
        QCOMPARE(asked.status(), AHCommand::Executing);
        QVERIFY(asked.hasData());
        // The session is the requester's own, echoed, never made up here.
        QCOMPARE(asked.sessionId(), session);
        // The server receives the full JID including the resource, so it can tell apart two
        // clients of one account.
        QCOMPARE(echo.lastRequester.full(), ownOther->fullJid().full());

        XData answer(XData::Submit);
        XData::Field word;
        word.setVar(QStringLiteral("word"));
        word.setValue({ QStringLiteral("hello") });
        answer.setFields({ word });
        // The node is taken from the first reply and not typed again, so a reply with a wrong node
        // would break this second step.
        const AHCommand done = run(*ownOther, AHCommand(asked.node(), answer, session, action), &condition);
        QCOMPARE(condition, 0);
        QCOMPARE(echo.lastAction, action);
        QCOMPARE(done.status(), AHCommand::Completed);
        QCOMPARE(done.sessionId(), session);
        QCOMPARE(done.data().getField(QStringLiteral("word")).value(), QStringList { QStringLiteral("hello") });
    }

    // Two rows come from the stranger with a valid node, one from the own resource with a node
    // nobody registered. All three must end the same way.
    void requestsNotForUsAreLeftUnanswered_data()
    {
        QTest::addColumn<bool>("fromStranger");
        QTest::addColumn<QString>("node");
        QTest::addColumn<AHCommand::Action>("action");
        QTest::newRow("stranger runs") << true << QStringLiteral("urn:test:echo") << AHCommand::Execute;
        QTest::newRow("stranger cancels") << true << QStringLiteral("urn:test:echo") << AHCommand::Cancel;
        QTest::newRow("unknown node") << false << QStringLiteral("urn:test:none") << AHCommand::Execute;
    }

    // The error is feature-not-implemented in each case, so a stranger gets the same answer for an
    // existing node as an allowed requester gets for a missing one. The echo server is checked for
    // both a run and a cancel, since the rows use both actions.
    void requestsNotForUsAreLeftUnanswered()
    {
        QFETCH(bool, fromStranger);
        QFETCH(QString, node);
        QFETCH(AHCommand::Action, action);
        EchoServer echo(registry);
        int condition = -1;
        run(fromStranger ? *stranger : *ownOther, AHCommand(node, QStringLiteral("s"), action), &condition);
        QCOMPARE(condition, int(Stanza::Error::FeatureNotImplemented));
        QVERIFY(!echo.lastRequester.isValid());
        QCOMPARE(echo.canceledSession, QStringLiteral("none"));
    }

    // A cancel must reach the server with its session id and be answered with status Canceled and
    // the same id. The invalid requester shows that the request was not also executed.
    void cancelReachesTheCommandAndIsAnswered()
    {
        EchoServer echo(registry);
        int condition = -1;
        const AHCommand done = run(*ownOther,
            AHCommand(QStringLiteral("urn:test:echo"), QStringLiteral("s-7"), AHCommand::Cancel), &condition);
        QCOMPARE(condition, 0);
        QCOMPARE(done.status(), AHCommand::Canceled);
        QCOMPARE(done.sessionId(), QStringLiteral("s-7"));
        QCOMPARE(echo.canceledSession, QStringLiteral("s-7"));
        QVERIFY(!echo.lastRequester.isValid());
    }

    // Repeats the stranger's view with an independent XMPP implementation, so the result doesn't
    // rest on this library's own tasks. The peer logs in as bob under the resource "slix", beside
    // the laptop resource that is already online.
    void anotherAccountsSlixmppClientIsOfferedNothing()
    {
        EchoServer echo(registry);
        const KivoraTest::ProsodyServer::Account bob = server->account(QStringLiteral("bob"));
        KivoraTest::ScriptedPeer peer(*server);
        QVERIFY(peer.start(bob.jid() + QStringLiteral("/slix"), bob.password, QString::fromLatin1(strangerScript)));
        // Without an answer from the peer this yields an empty object. The comparisons below then
        // fail on an empty string instead of reading a missing value.
        const auto ask = [&](const QString &type, const QString &xml) {
            return peer
                .call(QStringLiteral("ask"),
                    { { QStringLiteral("to"), host->fullJid().full() }, { QStringLiteral("type"), type },
                        { QStringLiteral("xml"), xml } },
                    10000)
                .value_or(QJsonValue())
                .toObject();
        };

        const QJsonObject list = ask(QStringLiteral("get"),
            QStringLiteral("<query xmlns='http://jabber.org/protocol/disco#items' node='%1'/>")
                .arg(AHCommand::commandsNS));
        QCOMPARE(list.value(QStringLiteral("type")).toString(), QStringLiteral("result"));
        QDomDocument reply;
        // The peer returns the stanza as text, so it is parsed again here, with namespaces, before
        // its children are examined.
        QVERIFY(reply.setContent(list.value(QStringLiteral("xml")).toString(), true));
        const QDomElement query = reply.documentElement().firstChildElement(QStringLiteral("query"));
        QCOMPARE(query.attribute(QStringLiteral("node")), AHCommand::commandsNS);
        QVERIFY(query.firstChildElement().isNull());

        const QJsonObject run = ask(QStringLiteral("set"),
            QStringLiteral("<command xmlns='%1' node='urn:test:echo'/>").arg(AHCommand::commandsNS));
        QCOMPARE(run.value(QStringLiteral("condition")).toString(), QStringLiteral("feature-not-implemented"));
        QVERIFY(!echo.lastRequester.isValid());
    }

    // Registers a server and destroys it right away. The listing must be empty, which also
    // requires that the servers of the earlier tests have left the registry.
    void aServerGoneIsNoLongerListed()
    {
        auto echo = std::make_unique<EchoServer>(registry);
        echo.reset();
        bool ok = false;
        QVERIFY(listedTo(*ownOther, &ok).isEmpty());
        QVERIFY(ok);
    }
};

KIVORA_TEST(CommandsServerTest)
#include "tst_commands_server.moc"
