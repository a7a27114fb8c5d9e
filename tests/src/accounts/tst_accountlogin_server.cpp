#include "testregistry.h"

#include "accountprompts.h"
#include "client.h"
#include "eventqueue.h"
#include "faultyrelay.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "message.h"
#include "programdirs.h"
#include "prosodyserver.h"
#include "testdatadir.h"
#include "testwait.h"
#include "useraccount.h"
#include "userlistitem.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// Answers the account's questions as the test says and counts them.
class ScriptedPrompts : public AccountPrompts {
public:
    bool askPassword(KivAccount *, QString *password, bool *) override
    {
        ++passwordAsked;
        *password = passwordAnswer;
        return !passwordAnswer.isEmpty();
    }

    bool acceptCertificate(KivAccount *, const QString &, const QString &problem) override
    {
        ++certificateAsked;
        lastProblem = problem;
        return acceptCertificates;
    }

    int passwordAsked = 0;
    QString passwordAnswer;
    int certificateAsked = 0;
    QString lastProblem;
    bool acceptCertificates = false;
};

// Keeps the schedule's waits for the test to run one by one.
class ManualClock : public ReconnectClock {
public:
    void schedule(int delayMs, QObject *context, std::function<void()> action) override
    {
        waits.append({ delayMs, QPointer<QObject>(context), std::move(action) });
    }

    // Runs the oldest wait; its delay, or -1 when none is waiting.
    int fireNext()
    {
        if (waits.isEmpty())
            return -1;
        Wait wait = waits.takeFirst();
        if (wait.context)
            wait.action();
        return wait.delayMs;
    }

    struct Wait {
        int delayMs;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    QList<Wait> waits;
};

} // namespace

// An account against a private prosody: logging in, certificates, passwords and the
// reconnection schedule.
class AccountLoginServerTest : public QObject {
    Q_OBJECT

private:
    UserAccount record(const QString &user, const QString &password = QString()) const
    {
        const KivoraTest::ProsodyServer::Account login = server->account(user);
        UserAccount account;
        account.name = user;
        account.jid = login.jid();
        account.password = password.isNull() ? login.password : password;
        account.useHost = true;
        account.host = server->host();
        account.port = server->c2sPort();
        account.ssl = UserAccount::SslYes;
        account.automaticResource = false;
        account.resource = QStringLiteral("desk");
        account.enabled = true;
        return account;
    }

    KivAccount *newAccount(const UserAccount &settings)
    {
        auto *account = new KivAccount(settings, contactList, nullptr);
        account->setPrompts(&prompts);
        account->setReconnectClock(&clock);
        return account;
    }

    void installCa(bool install)
    {
        const QString dir = ProgramInfo::baseDir(ProgramInfo::DataDir) + QStringLiteral("/certs");
        QDir().mkpath(dir);
        QFile::remove(dir + QStringLiteral("/test-ca.pem"));
        if (install)
            QVERIFY(QFile::copy(server->caCertificateFile(), dir + QStringLiteral("/test-ca.pem")));
    }

    static bool sentPresenceWithPriority(KivAccount *account, int priority)
    {
        const QString needle = QStringLiteral("<priority>%1</priority>").arg(priority);
        for (const XmlRing::Entry &entry : account->xmlRingEntries()) {
            if (entry.kind == XmlRing::Outgoing && entry.text.contains(QLatin1String("<presence"))
                && entry.text.contains(needle))
                return true;
        }
        return false;
    }

    KivoraTest::ProsodyServer *server = nullptr;
    KivCon *controller = nullptr;
    KivContactList *contactList = nullptr;
    ScriptedPrompts prompts;
    ManualClock clock;

private slots:
    void initTestCase()
    {
        testDataDir();
        server = new KivoraTest::ProsodyServer({ QStringLiteral("alice"), QStringLiteral("bob") });
        QString error;
        QVERIFY2(server->start(&error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        delete server;
        server = nullptr;
    }

    void init()
    {
        if (!server->isRunning())
            QVERIFY(server->start());
        prompts = ScriptedPrompts();
        clock.waits.clear();
        controller = new KivCon;
        contactList = new KivContactList(controller, controller);
        installCa(true);
    }

    void cleanup()
    {
        delete controller;
        controller = nullptr;
    }

    void logsInGetsRosterAndSendsFirstPresence()
    {
        UserAccount settings = record(QStringLiteral("alice"));
        // A cached contact the server no longer has goes away with the roster answer.
        settings.roster.append(XMPP::RosterItem(XMPP::Jid(QStringLiteral("gone@") + server->domain())));
        KivAccount *account = newAccount(settings);
        QVERIFY(account->find(XMPP::Jid(QStringLiteral("gone@") + server->domain())));
        QSignalSpy roster(account, &KivAccount::rosterRequestFinished);
        QSignalSpy removed(account, &KivAccount::removeContact);

        account->setStatus(XMPP::Status(XMPP::Status::Online));
        QVERIFY(account->isActive());
        QVERIFY(roster.wait(15000));
        QTRY_VERIFY_WITH_TIMEOUT(account->loggedIn(), 5000);
        QVERIFY(account->isAvailable());
        QCOMPARE(account->status().priority(), settings.defaultPriority(XMPP::Status(XMPP::Status::Online)));
        QVERIFY(sentPresenceWithPriority(account, account->status().priority()));
        QVERIFY(!account->find(XMPP::Jid(QStringLiteral("gone@") + server->domain())));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(prompts.certificateAsked, 0);
        QCOMPARE(account->reconnectAttempt(), -1);

        QSignalSpy gone(account, &KivAccount::disconnected);
        account->logout(false, KivAccount::statusAfterLogout());
        QVERIFY(gone.count() > 0 || gone.wait(5000));
        QVERIFY(!account->isActive());
    }

    void untrustedCertificateAsksTheOwner_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("refused") << false;
        QTest::newRow("accepted") << true;
    }

    void untrustedCertificateAsksTheOwner()
    {
        QFETCH(bool, accept);
        installCa(false);
        prompts.acceptCertificates = accept;
        KivAccount *account = newAccount(record(QStringLiteral("alice")));
        QSignalSpy roster(account, &KivAccount::rosterRequestFinished);
        QSignalSpy gone(account, &KivAccount::disconnected);

        account->setStatus(XMPP::Status(XMPP::Status::Online));
        QVERIFY(KivoraTest::waitUntil([&] { return roster.count() + gone.count() > 0; }, 15000));
        QCOMPARE(prompts.certificateAsked, 1);
        QVERIFY(prompts.lastProblem.contains(QLatin1String("not trusted")));
        QCOMPARE(account->loggedIn(), accept);
        QCOMPARE(account->isActive(), accept);
        QCOMPARE(gone.isEmpty(), accept);
    }

    void wrongPasswordPromptsAndCancelLeavesInactive()
    {
        KivAccount *account = newAccount(record(QStringLiteral("alice"), QStringLiteral("wrong")));
        QSignalSpy gone(account, &KivAccount::disconnected);
        QSignalSpy errors(account, &KivAccount::connectionError);
        account->setStatus(XMPP::Status(XMPP::Status::Online));
        QVERIFY(gone.wait(15000));
        QCOMPARE(prompts.passwordAsked, 1);
        QVERIFY(!account->isActive());
        QCOMPARE(account->reconnectAttempt(), -1);
        QVERIFY(clock.waits.isEmpty());
        QVERIFY(errors.count() > 0);
        QCOMPARE(errors.first().first().toString(), QStringLiteral("Authentication error: Wrong Password"));
    }

    void wrongPasswordPromptGivesTheRightOne()
    {
        KivAccount *account = newAccount(record(QStringLiteral("alice"), QStringLiteral("wrong")));
        prompts.passwordAnswer = server->account(QStringLiteral("alice")).password;
        QSignalSpy roster(account, &KivAccount::rosterRequestFinished);
        account->setStatus(XMPP::Status(XMPP::Status::Online));
        QVERIFY(roster.wait(15000));
        QCOMPARE(prompts.passwordAsked, 1);
        QTRY_VERIFY(account->loggedIn());
    }

    void secondLoginOnTheSameResourceGivesConflictAndNoRetry()
    {
        KivAccount *first = newAccount(record(QStringLiteral("bob")));
        QSignalSpy firstRoster(first, &KivAccount::rosterRequestFinished);
        first->setStatus(XMPP::Status(XMPP::Status::Online));
        QVERIFY(firstRoster.wait(15000));

        KivAccount *second = newAccount(record(QStringLiteral("bob")));
        QSignalSpy firstGone(first, &KivAccount::disconnected);
        QSignalSpy secondRoster(second, &KivAccount::rosterRequestFinished);
        second->setStatus(XMPP::Status(XMPP::Status::Online));
        QVERIFY(firstGone.wait(15000));
        QCOMPARE(first->lastConnectionError(),
            QStringLiteral("XMPP Stream Error: Conflict (remote login replacing this one)"));
        QVERIFY(!first->isActive());
        QCOMPARE(first->reconnectAttempt(), -1);
        QVERIFY(clock.waits.isEmpty());
        QVERIFY(secondRoster.count() > 0 || secondRoster.wait(15000));
    }

    void deadConnectionResumesWithoutLossOrDuplicates()
    {
        KivoraTest::FaultyRelay relay;
        QVERIFY(relay.listen(server->host(), server->c2sPort()));
        UserAccount aliceSettings = record(QStringLiteral("alice"));
        aliceSettings.port = relay.port();
        aliceSettings.enableSm = true;
        KivAccount *alice = newAccount(aliceSettings);
        alice->setLivenessCheck(300, 500);
        KivAccount *bob = newAccount(record(QStringLiteral("bob")));
        QSignalSpy aliceRoster(alice, &KivAccount::rosterRequestFinished);
        QSignalSpy bobRoster(bob, &KivAccount::rosterRequestFinished);
        alice->setStatus(XMPP::Status(XMPP::Status::Online));
        bob->setStatus(XMPP::Status(XMPP::Status::Online));
        QVERIFY(aliceRoster.wait(15000));
        QVERIFY(bobRoster.count() > 0 || bobRoster.wait(15000));
        QTRY_VERIFY(alice->loggedIn());

        QStringList bodies;
        connect(alice->client(), &XMPP::Client::messageReceived, this,
            [&bodies](const XMPP::Message &message) { bodies.append(message.body()); });
        QSignalSpy errors(alice, &KivAccount::connectionError);
        QSignalSpy gone(alice, &KivAccount::disconnected);
        const auto send = [&](const QString &body) {
            XMPP::Message message(alice->client()->jid());
            message.setType(XMPP::Message::Chat);
            message.setBody(body);
            bob->client()->sendMessage(message);
        };

        send(QStringLiteral("before"));
        QTRY_COMPARE_WITH_TIMEOUT(bodies, QStringList { QStringLiteral("before") }, 10000);
        // The line goes dead: nothing passes either way until the stream notices.
        relay.freeze();
        send(QStringLiteral("during"));
        QTRY_VERIFY_WITH_TIMEOUT(relay.connectionCount() >= 2, 15000);
        send(QStringLiteral("after"));
        QTRY_COMPARE_WITH_TIMEOUT(bodies,
            (QStringList { QStringLiteral("before"), QStringLiteral("during"), QStringLiteral("after") }), 15000);
        for (const QList<QVariant> &error : std::as_const(errors))
            QVERIFY2(error.first().toString().isEmpty(), qPrintable(error.first().toString()));
        QVERIFY(gone.isEmpty());
        QVERIFY(alice->loggedIn());
    }

    void rosterAnswerDropsTheContactsEvents()
    {
        UserAccount settings = record(QStringLiteral("alice"));
        const XMPP::Jid gone(QStringLiteral("gone@") + server->domain());
        settings.roster.append(XMPP::RosterItem(gone));
        KivAccount *account = newAccount(settings);
        XMPP::Message message;
        message.setFrom(gone.withResource(QStringLiteral("phone")));
        KivEvent::Ptr event(new MessageEvent(message));
        // As the account's routing does: the event belongs to the contact.
        event->setJid(gone);
        account->eventQueue()->enqueue(event);
        QSignalSpy roster(account, &KivAccount::rosterRequestFinished);
        account->setStatus(XMPP::Status(XMPP::Status::Online));
        QVERIFY(roster.wait(15000));
        QVERIFY(account->eventQueue()->isEmpty());
    }

    void reconnectScheduleWhileTheServerIsDown()
    {
        KivAccount *account = newAccount(record(QStringLiteral("alice")));
        QSignalSpy roster(account, &KivAccount::rosterRequestFinished);
        QSignalSpy errors(account, &KivAccount::connectionError);
        server->stop();
        account->setStatus(XMPP::Status(XMPP::Status::Online));
        QList<int> delays;
        for (int attempt = 0; attempt < 10; ++attempt) {
            QVERIFY(KivoraTest::waitUntil([&] { return !clock.waits.isEmpty(); }, 10000));
            QVERIFY(account->isActive());
            QVERIFY(account->reconnectPending());
            QVERIFY(errors.last().first().toString().startsWith(QLatin1String("Connection Error: ")));
            delays.append(clock.fireNext());
        }
        QCOMPARE(delays, (QList<int> { 15000, 15000, 15000, 15000, 15000, 15000, 15000, 15000, 120000, 120000 }));

        // The server is back: the next attempt reaches the roster and the schedule resets.
        QVERIFY(KivoraTest::waitUntil([&] { return !clock.waits.isEmpty(); }, 10000));
        QVERIFY(server->start());
        QCOMPARE(clock.fireNext(), 120000);
        QVERIFY(roster.wait(15000));
        QTRY_VERIFY(account->loggedIn());
        QCOMPARE(account->reconnectAttempt(), -1);
        QVERIFY(!account->reconnectPending());
        QVERIFY(errors.last().first().toString().isEmpty());
    }
};

KIVORA_TEST(AccountLoginServerTest)
#include "tst_accountlogin_server.moc"
