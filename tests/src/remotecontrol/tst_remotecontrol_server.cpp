#include "testregistry.h"

#include "ahcexecutetask.h"
#include "ahcommand.h"
#include "client.h"
#include "eventqueue.h"
#include "jt_discoitems.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "prosodyserver.h"
#include "remotecontrol.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testenvironment.h"
#include "testwait.h"
#include "windowstandins.h"
#include "xdata.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

namespace {

const QString rc = QStringLiteral("http://jabber.org/protocol/rc#");

struct CheckedAction {
    int typeMask;
    QString name;
    bool checked;
};

XMPP::XData submitted(const QList<QPair<QString, QStringList>> &values)
{
    XMPP::XData form(XMPP::XData::Submit);
    XMPP::XData::FieldList fields;
    for (const auto &value : values) {
        XMPP::XData::Field field;
        field.setVar(value.first);
        field.setValue(value.second);
        fields.append(field);
    }
    form.setFields(fields);
    return form;
}

QStringList optionValues(const XMPP::XData::Field &field)
{
    QStringList values;
    for (const XMPP::XData::Field::Option &option : field.options())
        values.append(option.value);
    return values;
}

} // namespace

// The user's other client steers the account through the remote-control commands; other
// users get nowhere.
class RemoteControlServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture { { QStringLiteral("alice"), QStringLiteral("bob") } };
    KivoraTest::ProsodyServer *server = fixture.server();
    KivContactList *contactList = nullptr;
    KivAccount *desk = nullptr;
    // The same user on another resource, and somebody else.
    KivAccount *phone = nullptr;
    KivAccount *stranger = nullptr;
    QList<CheckedAction> checkedActions;

    KivAccount *online(const QString &user, const QString &resource)
    {
        return fixture.loggedIn(fixture.record(user, resource));
    }

    static XMPP::Jid fullJid(KivAccount *account) { return account->client()->jid(); }

    QStringList listedTo(KivAccount *requester, bool *ok)
    {
        auto *task = new XMPP::JT_DiscoItems(requester->client()->rootTask());
        task->get(fullJid(desk), XMPP::AHCommand::commandsNS);
        QSignalSpy finished(task, &XMPP::Task::finished);
        task->go(false);
        *ok = finished.wait(10000) && task->success();
        QStringList nodes;
        for (const XMPP::DiscoItem &item : task->items())
            nodes.append(item.node());
        delete task;
        return nodes;
    }

    // The reply to one command; *condition is the error condition, 0 for none.
    XMPP::AHCommand run(KivAccount *requester, const XMPP::AHCommand &command, int *condition = nullptr)
    {
        auto *task = new XMPP::AHCExecuteTask(fullJid(desk), command, requester->client()->rootTask());
        QSignalSpy finished(task, &XMPP::Task::finished);
        task->go(false);
        const bool answered = finished.wait(10000);
        const XMPP::AHCommand reply = task->replyCommand();
        if (condition)
            *condition = !answered ? -1 : task->success() ? 0 : task->error().condition;
        delete task;
        return reply;
    }

    XMPP::AHCommand submit(const QString &suffix, const XMPP::XData &form)
    {
        return run(phone, XMPP::AHCommand(rc + suffix, form, QStringLiteral("s1"), XMPP::AHCommand::Complete));
    }

    static void setOption(const char *key, const QVariant &value)
    {
        KivOptions::instance()->setOption(QLatin1String(key), value);
    }

    static QVariant option(const char *key) { return KivOptions::instance()->getOption(QLatin1String(key)); }

    // What the controller does when options were applied.
    void applyOptions()
    {
        for (KivAccount *account : contactList->accounts())
            account->optionsUpdate();
    }

private slots:
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }

    void init()
    {
        setOption("options.external-control.adhoc-remote-control.enable", true);
        contactList = fixture.newContactList();
        fixture.environment()->actionChecker = [this](int typeMask, const QString &name, bool checked) {
            checkedActions.append({ typeMask, name, checked });
            return true;
        };
        desk = online(QStringLiteral("alice"), QStringLiteral("desk"));
        QVERIFY(desk);
        phone = online(QStringLiteral("alice"), QStringLiteral("phone"));
        QVERIFY(phone);
        stranger = online(QStringLiteral("bob"), QStringLiteral("desk"));
        QVERIFY(stranger);
        checkedActions.clear();
    }

    void cleanup()
    {
        fixture.endCase();
        for (const char *key :
            { "options.external-control.adhoc-remote-control.enable", "options.status.auto-away.use-offline",
                "options.subscriptions.automatically-allow-authorization", "options.ui.message.auto-popup",
                "options.ui.menu.status.chat", "options.ui.menu.status.xa", "options.ui.menu.status.invisible" })
            KivOptions::instance()->resetOption(QLatin1String(key));
    }

    void ownResourcesSeeTheFourCommandsStrangersNone()
    {
        bool ok = false;
        QCOMPARE(listedTo(phone, &ok),
            QStringList({ rc + QStringLiteral("set-status"), rc + QStringLiteral("forward"),
                rc + QStringLiteral("leave-muc"), rc + QStringLiteral("set-options") }));
        QVERIFY(ok);
        QCOMPARE(listedTo(stranger, &ok), QStringList());
        QVERIFY(ok);

        // Nor can they run one, even knowing its node.
        int condition = -1;
        run(stranger, XMPP::AHCommand(rc + QStringLiteral("forward")), &condition);
        QCOMPARE(condition, int(XMPP::Stanza::Error::FeatureNotImplemented));
    }

    void theOptionSwitchesRemoteControlAtRunTime()
    {
        setOption("options.external-control.adhoc-remote-control.enable", false);
        applyOptions();
        bool ok = false;
        QCOMPARE(listedTo(phone, &ok), QStringList());
        QVERIFY(ok);
        int condition = -1;
        run(phone, XMPP::AHCommand(rc + QStringLiteral("set-status")), &condition);
        QCOMPARE(condition, int(XMPP::Stanza::Error::FeatureNotImplemented));

        setOption("options.external-control.adhoc-remote-control.enable", true);
        applyOptions();
        // Switching on twice must not list anything twice.
        applyOptions();
        QCOMPARE(listedTo(phone, &ok).size(), 4);
    }

    void forwardOnAnEmptyQueueSaysSo()
    {
        int condition = -1;
        const XMPP::AHCommand reply = run(phone, XMPP::AHCommand(rc + QStringLiteral("forward")), &condition);
        QCOMPARE(condition, 0);
        QCOMPARE(reply.status(), XMPP::AHCommand::Completed);
        QVERIFY(reply.hasData());
        QCOMPARE(reply.data().title(), QStringLiteral("Forward Messages"));
        QCOMPARE(reply.data().instructions(), QStringLiteral("Forwarded 0 messages"));
        QVERIFY(reply.data().fields().isEmpty());
    }

    void forwardSendsTheQueuedMessagesToTheAskingResource()
    {
        QStringList phoneReceived;
        connect(phone->client(), &XMPP::Client::xmlIncoming, this,
            [&phoneReceived](const QString &text) { phoneReceived.append(text); });
        XMPP::Message m(fullJid(desk));
        m.setType(XMPP::Message::Chat);
        m.setBody(QStringLiteral("left for later"));
        stranger->client()->sendMessage(m);
        QTRY_COMPARE_WITH_TIMEOUT(desk->eventQueue()->count(), 1, 10000);

        const XMPP::AHCommand reply = run(phone, XMPP::AHCommand(rc + QStringLiteral("forward")));
        QCOMPARE(reply.data().instructions(), QStringLiteral("Forwarded 1 messages"));
        QCOMPARE(desk->eventQueue()->count(), 0);
        // A carbon of the chat may have come already; the forwarded copy names the sender.
        const auto forwarded = [&phoneReceived] {
            return phoneReceived.filter(QStringLiteral("left for later")).filter(QStringLiteral("ofrom"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(!forwarded().isEmpty(), 10000);
        QVERIFY(forwarded().first().contains(stranger->jid().bare()));
    }

    void setStatusOffersTheMenuStatuses_data()
    {
        QTest::addColumn<bool>("chat");
        QTest::addColumn<bool>("xa");
        QTest::addColumn<bool>("invisible");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("defaults") << true << true << false
                                  << QStringList { "chat", "online", "away", "xa", "dnd", "offline" };
        QTest::newRow("no chat or xa, invisible")
            << false << false << true << QStringList { "online", "away", "dnd", "invisible", "offline" };
    }

    void setStatusOffersTheMenuStatuses()
    {
        QFETCH(bool, chat);
        QFETCH(bool, xa);
        QFETCH(bool, invisible);
        QFETCH(QStringList, offered);
        setOption("options.ui.menu.status.chat", chat);
        setOption("options.ui.menu.status.xa", xa);
        setOption("options.ui.menu.status.invisible", invisible);
        desk->setStatus(XMPP::Status(XMPP::Status::Away, QStringLiteral("lunch"), 3), true, true);

        int condition = -1;
        const XMPP::AHCommand reply = run(phone, XMPP::AHCommand(rc + QStringLiteral("set-status")), &condition);
        QCOMPARE(condition, 0);
        QCOMPARE(reply.status(), XMPP::AHCommand::Executing);
        const XMPP::XData form = reply.data();
        QCOMPARE(form.type(), XMPP::XData::Form);
        QCOMPARE(form.title(), QStringLiteral("Set Status"));
        QStringList vars;
        for (const XMPP::XData::Field &field : form.fields())
            vars.append(field.var());
        QCOMPARE(vars, QStringList({ "FORM_TYPE", "status", "status-priority", "status-message" }));
        QCOMPARE(form.getField(QStringLiteral("FORM_TYPE")).value(),
            QStringList { QStringLiteral("http://jabber.org/protocol/rc") });
        const XMPP::XData::Field status = form.getField(QStringLiteral("status"));
        QCOMPARE(status.type(), XMPP::XData::Field::ListSingle);
        QVERIFY(status.required());
        QCOMPARE(optionValues(status), offered);
        QCOMPARE(status.value(), QStringList { QStringLiteral("away") });
        QCOMPARE(form.getField(QStringLiteral("status-priority")).value(), QStringList { QStringLiteral("3") });
        QCOMPARE(form.getField(QStringLiteral("status-message")).value(), QStringList { QStringLiteral("lunch") });
    }

    void setStatusAppliesAManualStatusWithPriority()
    {
        const XMPP::AHCommand reply = submit(QStringLiteral("set-status"),
            submitted({ { QStringLiteral("status"), { QStringLiteral("dnd") } },
                { QStringLiteral("status-priority"), { QStringLiteral("5") } },
                { QStringLiteral("status-message"),
                    { QStringLiteral("in a meeting"), QStringLiteral("back at 3") } } }));
        QCOMPARE(reply.status(), XMPP::AHCommand::Completed);
        QVERIFY(!reply.hasData());
        QCOMPARE(desk->status().type(), XMPP::Status::DND);
        QCOMPARE(desk->status().priority(), 5);
        QCOMPARE(desk->status().status(), QStringLiteral("in a meeting\nback at 3"));
        QCOMPARE(desk->lastManualStatus().type(), XMPP::Status::DND);
    }

    void setStatusKeepsThePriorityInRange()
    {
        submit(QStringLiteral("set-status"),
            submitted({ { QStringLiteral("status"), { QStringLiteral("away") } },
                { QStringLiteral("status-priority"), { QStringLiteral("5000") } } }));
        QCOMPARE(desk->status().type(), XMPP::Status::Away);
        QCOMPARE(desk->status().priority(), 127);
    }

    void setStatusWithoutAStatusChangesNothing()
    {
        const XMPP::AHCommand reply = submit(QStringLiteral("set-status"),
            submitted({ { QStringLiteral("status-message"), { QStringLiteral("ignored") } },
                { QStringLiteral("status"), {} } }));
        QCOMPARE(reply.status(), XMPP::AHCommand::Completed);
        QCOMPARE(desk->status().type(), XMPP::Status::Online);
        QCOMPARE(desk->status().status(), QString());
    }

    void leaveMucClosesTheOpenRoomWindows()
    {
        const QString open = QStringLiteral("lounge@") + server->mucDomain();
        const QString windowless = QStringLiteral("attic@") + server->mucDomain();
        desk->addGroupChatEntry(open);
        desk->addGroupChatEntry(windowless);
        RoomWindowStandIn window;
        desk->trackDialog(&window, XMPP::Jid(open));

        const XMPP::AHCommand reply = run(phone, XMPP::AHCommand(rc + QStringLiteral("leave-muc")));
        QCOMPARE(reply.status(), XMPP::AHCommand::Completed);
        QVERIFY(!reply.hasData());
        QCOMPARE(window.closed, 1);
        desk->untrackDialog(&window);
    }

    void setOptionsOffersTheCurrentValues()
    {
        setOption("options.status.auto-away.use-offline", true);
        const XMPP::AHCommand reply = run(phone, XMPP::AHCommand(rc + QStringLiteral("set-options")));
        QCOMPARE(reply.status(), XMPP::AHCommand::Executing);
        const XMPP::XData form = reply.data();
        QCOMPARE(form.title(), QStringLiteral("Set Options"));
        QCOMPARE(form.instructions(), QStringLiteral("Set the desired options"));
        QStringList vars;
        for (const XMPP::XData::Field &field : form.fields()) {
            vars.append(field.var());
            QVERIFY(!field.required());
        }
        QCOMPARE(vars, QStringList({ "FORM_TYPE", "sounds", "auto-offline", "auto-auth", "auto-open" }));
        QCOMPARE(form.getField(QStringLiteral("auto-offline")).type(), XMPP::XData::Field::Boolean);
        QCOMPARE(form.getField(QStringLiteral("auto-offline")).value(), QStringList { QStringLiteral("1") });
        QCOMPARE(form.getField(QStringLiteral("auto-auth")).value(), QStringList { QStringLiteral("0") });
    }

    void setOptionsTakesOnlyOneAndZero()
    {
        const XMPP::AHCommand reply = submit(QStringLiteral("set-options"),
            submitted({ { QStringLiteral("sounds"), { QStringLiteral("0") } },
                { QStringLiteral("auto-offline"), { QStringLiteral("1") } },
                { QStringLiteral("auto-auth"), { QStringLiteral("1") } },
                { QStringLiteral("auto-open"), { QStringLiteral("true") } },
                { QStringLiteral("unknown"), { QStringLiteral("1") } } }));
        QCOMPARE(reply.status(), XMPP::AHCommand::Completed);
        QCOMPARE(option("options.status.auto-away.use-offline").toBool(), true);
        QCOMPARE(option("options.subscriptions.automatically-allow-authorization").toBool(), true);
        QCOMPARE(option("options.ui.message.auto-popup").toBool(), false);
        QCOMPARE(checkedActions.size(), 1);
        QCOMPARE(checkedActions.first().typeMask, 3);
        QCOMPARE(checkedActions.first().name, QStringLiteral("menu_play_sounds"));
        QCOMPARE(checkedActions.first().checked, false);
    }
};

KIVORA_TEST(RemoteControlServerTest)
#include "tst_remotecontrol_server.moc"
