/*
 * Runs real accounts against a private prosody and checks what they do from the first login
 * through refused certificates, wrong passwords, lost lines, status changes and contact presence.
 * A test builds a record for a server user, turns it into an account with newAccount(), sets a
 * status and waits for signals while the event loop runs. Accounts made that way share one set of
 * scripted prompts and one manual clock, so questions are answered at once and a scheduled
 * reconnection waits until the test fires it. init() resets both before a test. Where a line must
 * fail, the account goes through a relay that can be frozen or cut, while its contact talks to the
 * server directly and reports stanzas as events. Spies are created before the action they watch,
 * since they record just what is emitted after their construction.
 */
#include "testregistry.h"

#include "accountconnection.h"
#include "accountprompts.h"
#include "client.h"
#include "clientstream.h"
#include "contactpresence.h"
#include "eventqueue.h"
#include "faultyrelay.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "manualclock.h"
#include "message.h"
#include "privatekeychain.h"
#include "prosodyserver.h"
#include "reconnectschedule.h"
#include "scriptedpeer.h"
#include "serveraccount.h"
#include "servercertificates.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testcertificateauthority.h"
#include "testwait.h"
#include "useraccount.h"
#include "userlistitem.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace {

// Answers the account's questions as the test says and counts them.
class ScriptedPrompts : public AccountPrompts {
public:
    // The answer is given inside this call, with no dialog and no return to the event loop. An
    // empty passwordAnswer makes the first field false, which stands for a cancelled prompt; any
    // other text is handed over as the password. The caller's own keep choice is passed back
    // unchanged.
    void askPassword(
        KivAccount *, PasswordQuestion why, bool keep, std::function<void(const PasswordAnswer &)> answer) override
    {
        // Counted and recorded before answer() runs, because the callback may carry the login on
        // before it returns.
        ++passwordAsked;
        questions.append(why);
        answer(PasswordAnswer { !passwordAnswer.isEmpty(), passwordAnswer, keep });
    }

    // Keeps the problem as readable text, built from both the result and the validity, so that a
    // test can compare it with the sentence a user would see. The answer follows
    // acceptCertificates and, as with passwords, comes before this call returns.
    void askServerCertificate(
        KivAccount *, const CertificateQuestion &question, std::function<void(CertificateAnswer)> answer) override
    {
        ++certificateAsked;
        lastProblem = certificateResultText(question.result, question.validity);
        answer(acceptCertificates ? CertificateAnswer::ConnectAnyway : CertificateAnswer::Cancel);
    }

    // Declines in every case, so no test agrees to having a password written to a file.
    bool keepPasswordInFile(KivAccount *, const QString &) override { return false; }

    // Stores what a window would have shown: the certificate's common name, a space and the result
    // text. The login test reads it back after showCert().
    void showServerCertificate(KivAccount *, const QCA::Certificate &certificate, int result, int validity) override
    {
        certificateDetails = certificate.commonName() + QLatin1Char(' ') + certificateResultText(result, validity);
    }

    int passwordAsked = 0;
    // The reasons in the order they were asked, so its length matches passwordAsked.
    QList<PasswordQuestion> questions;
    QString certificateDetails;
    // Left empty, the password prompt counts as cancelled. A test that wants the login to go on
    // sets it before the account connects.
    QString passwordAnswer;
    int certificateAsked = 0;
    QString lastProblem;
    // Refusing is the default, so a test that meets an unexpected certificate question ends in a
    // failed login instead of passing unnoticed.
    bool acceptCertificates = false;
};

// Reports the presences and message bodies the peer receives.
const char watchingPeer[] = R"(
def watch(stanza):
    tag = stanza.xml.tag
    if tag.endswith("presence"):
        peer.emit("presence", {"type": stanza.xml.get("type", ""), "from": stanza.xml.get("from", "")})
    elif tag.endswith("message"):
        body = stanza.xml.find("{jabber:client}body")
        if body is not None:
            peer.emit("message", {"body": body.text or "", "id": stanza.xml.get("id", "")})
    return stanza
xmpp.add_filter("in", watch)
)";

// Takes the peer's presence events up to one of that sender and type; false when none came.
bool takePresence(KivoraTest::ScriptedPeer &peer, const QString &from, const QString &type, int timeoutMs)
{
    // Events of other senders or types are dropped on the way to the wanted one, so a test has to
    // ask for presences in the order they come. The clock is looked at between events, and each
    // wait gets the full timeout again: with 10000, a foreign event after 9 seconds still allows a
    // further wait of up to 10.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const std::optional<QJsonObject> event = peer.waitForEvent(QStringLiteral("presence"), timeoutMs);
        if (!event)
            return false;
        // Sender and type must both match, and the sender is compared as a full JID with its
        // resource. An available presence has no type attribute in XMPP; the peer's script then
        // reports an empty type, which is why callers pass QString() to wait for a contact coming
        // online.
        if (event->value(QLatin1String("from")).toString() == from
            && event->value(QLatin1String("type")).toString() == type)
            return true;
    }
    return false;
}

// The peer's next messages are exactly these, by id and body, in this order; a repeat
// would come before the marker that follows them.
bool receivesOnceInOrder(KivoraTest::ScriptedPeer &peer, const QList<QPair<QString, QString>> &expected)
{
    // Each message has 15 seconds of its own, and the first missing or different one ends the
    // check with a warning that tells both sides. If "first" were delivered twice, the second copy
    // would be read where "second" is expected and fail there. A repeat after the last entry would
    // not be seen, so callers end the list with a message they sent last.
    for (const QPair<QString, QString> &message : expected) {
        const std::optional<QJsonObject> event = peer.waitForEvent(QStringLiteral("message"), 15000);
        if (!event) {
            qWarning("no message %s came", qPrintable(message.second));
            return false;
        }
        const QString id = event->value(QLatin1String("id")).toString();
        const QString body = event->value(QLatin1String("body")).toString();
        if (id != message.first || body != message.second) {
            qWarning("came %s (%s) instead of %s (%s)", qPrintable(body), qPrintable(id), qPrintable(message.second),
                qPrintable(message.first));
            return false;
        }
    }
    return true;
}

// The id is set by the caller instead of being left to the library, so the peer's report can be
// matched to one particular message even after it went out a second time.
XMPP::Message chatTo(const XMPP::Jid &to, const QString &id, const QString &body)
{
    XMPP::Message message(to);
    message.setType(XMPP::Message::Chat);
    message.setId(id);
    message.setBody(body);
    return message;
}

} // namespace

// An account against a private prosody: logging in, certificates, passwords and the
// reconnection schedule.
class AccountLoginServerTest : public QObject {
    Q_OBJECT

private:
    // Settings for a user of the shared server, by default with the password the server knows.
    // Calling it twice for the same user gives the same address, which the conflict test relies
    // on.
    UserAccount record(const QString &user, const QString &password = QString()) const
    {
        UserAccount account = KivoraTest::serverAccount(*server, user);
        // The test is for null, not for empty: leaving the argument out keeps the right password,
        // while an empty string that is not null replaces it and so gives an account with no
        // password.
        if (!password.isNull())
            account.password = password;
        return account;
    }

    // Prompts and clock are put in place before the caller can start a login, so the first
    // question and the first scheduled wait already reach them. Both belong to the test object:
    // with two accounts in one test, counts and waits of both end up in the same place. The
    // account joins the contact list that init() made for this test, and the tests do not delete
    // it themselves.
    KivAccount *newAccount(const UserAccount &settings)
    {
        auto *account = new KivAccount(settings, contactList);
        account->setPrompts(&prompts);
        account->reconnectSchedule()->setClock(&clock);
        return account;
    }

    // QVERIFY leaves its function with a bare return, so this helper has to return void. A failure
    // marks the test as failed but leaves just this helper; the caller goes on with its next line.
    void installCa(bool install)
    {
        if (install)
            QVERIFY(KivoraTest::installTestCa(*server));
        else
            KivoraTest::removeTestCa();
    }

    // True once the roster request has finished and the account counts as logged in. The second
    // condition is polled, because loggedIn() may turn true a little after the roster signal. The
    // spy is made before setStatus(), so a quick answer cannot be missed.
    bool logIn(KivAccount *account, const XMPP::Status &status = XMPP::Status(XMPP::Status::Online))
    {
        QSignalSpy roster(account, &KivAccount::rosterRequestFinished);
        account->setStatus(status, false, true);
        return roster.wait(15000) && KivoraTest::waitUntil([account] { return account->loggedIn(); }, 5000);
    }

    // Makes "to" see the presence of "from".
    static bool subscribe(KivAccount *to, KivAccount *from)
    {
        // The approval is sent after the request has reached "from", so the server has a pending
        // request to approve. Both accounts must be logged in already. The subscription goes one
        // way: "from" does not get to see "to".
        QSignalSpy asked(from->client(), &XMPP::Client::subscription);
        to->client()->sendSubscription(from->jid(), QStringLiteral("subscribe"));
        if (!asked.wait(10000))
            return false;
        from->client()->sendSubscription(to->jid(), QStringLiteral("subscribed"));
        // The roster entry alone is not enough. A listed resource shows that a presence of "from"
        // has arrived, which is what the callers need before they make it go away.
        return KivoraTest::waitUntil(
            [to, from] {
                const UserListItem *item = to->find(from->jid());
                return item && !item->userResourceList().isEmpty();
            },
            10000);
    }

    // An account logged in through a relay the test can freeze and cut, and a contact
    // subscribed to it that has seen its first presence.
    struct RelayedLogin {
        // Declared first and therefore destroyed last, after the peer. The account and the stream
        // are plain pointers that this struct does not own.
        KivoraTest::FaultyRelay relay;
        UserAccount settings;
        KivAccount *account = nullptr;
        std::unique_ptr<KivoraTest::ScriptedPeer> peer;
        XMPP::Jid peerJid;
        XMPP::ClientStream *stream = nullptr;
        QString fullJid;
    };

    // Fills the struct step by step and returns false at the first step that fails, so a caller
    // must check the result before it uses any field. Each test passes its own user name, which
    // keeps a session left over on the server by one test away from the next.
    bool logInThroughRelay(RelayedLogin &login, const QString &user, bool streamManagement,
        const QString &peerName = QStringLiteral("reader"))
    {
        if (!login.relay.listen(server->host(), server->c2sPort()))
            return false;
        login.settings = record(fixture.freshUser(user));
        // The port is the single change that sends the account through the relay. The address and
        // the password stay those of the real server.
        login.settings.port = login.relay.port();
        login.settings.enableSm = streamManagement;
        login.account = newAccount(login.settings);
        // Without stream management only the liveness check notices a dead line.
        if (!streamManagement)
            login.account->connection()->setLivenessCheck(300, 500);
        if (!logIn(login.account))
            return false;
        // The peer is given the fixture and not the relay's port, so freezing or cutting the relay
        // hits the account alone. The contact goes on receiving from the server and can tell what
        // the server believes about the account.
        login.peer = KivoraTest::subscribedScriptedPeer(
            fixture, login.account, peerName, QStringLiteral("x"), QString::fromLatin1(watchingPeer), &login.peerJid);
        if (!login.peer)
            return false;
        login.stream = qobject_cast<XMPP::ClientStream *>(login.account->client()->stream());
        // The negotiated state must equal the wanted one in both directions. Otherwise a test of
        // resumption could pass through a plain reconnection, or a test of the plain case through
        // a resumption.
        if (!login.stream || login.stream->streamManagementActive() != streamManagement)
            return false;
        login.fullJid = login.account->client()->jid().full();
        // Takes the first available presence out of the peer's events. A later wait for the same
        // address and type can then be met just by a newer presence, for example that of a new
        // session.
        return takePresence(*login.peer, login.fullJid, QString(), 10000);
    }

    // Searches the account's record of XML for an outgoing entry that holds both a presence and
    // the exact priority element. With priority 7 the text sought is <priority>7</priority>, which
    // 70 or 17 do not match. It says that such a presence was sent at some time, not that it was
    // the last one.
    static bool sentPresenceWithPriority(KivAccount *account, int priority)
    {
        const QString needle = QStringLiteral("<priority>%1</priority>").arg(priority);
        for (const XmlRing::Entry &entry : account->xmlRingBuffer()) {
            if (entry.kind == XmlRing::Outgoing && entry.text.contains(QLatin1String("<presence"))
                && entry.text.contains(needle))
                return true;
        }
        return false;
    }

    KivoraTest::ServerFixture fixture { { QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol"),
        QStringLiteral("dave"), QStringLiteral("erin"), QStringLiteral("frank") } };
    // Initialised from the member above it. Members are built in the order of their declaration,
    // so the fixture has to stay before this pointer.
    KivoraTest::ProsodyServer *server = fixture.server();
    KivContactList *contactList = nullptr;
    ScriptedPrompts prompts;
    // Waits asked of this clock pile up in its list instead of running. fireNext() lets the next
    // one expire and returns its length in milliseconds, so a test checks a delay of two minutes
    // without waiting for it.
    ManualClock clock;

private slots:
    void initTestCase()
    {
        // Salted passwords of the accounts go to a throw-away keyring, never the user's.
        privateKeychain(nullptr);
        // start() hands back a text instead of a bool, so a failed comparison prints the reason
        // why the server did not come up.
        QCOMPARE(fixture.start(), QString());
    }

    // Qt Test calls this before each test function and again before each data row, so rows do not
    // see one another's prompts or waits.
    void init()
    {
        // Some tests stop the server on purpose. If one of them fails before starting it again,
        // the next test still finds it running.
        if (!server->isRunning())
            QVERIFY(server->start());
        // Clears counters and scripted answers together: a password or a certificate consent given
        // for one row is gone in the next.
        prompts = ScriptedPrompts();
        clock.waits.clear();
        contactList = fixture.newContactList();
        // Puts the test authority back after a test that removed it, so the server's certificate
        // is trusted unless a test asks otherwise.
        installCa(true);
    }

    void cleanup() { fixture.endCase(); }

    void logsInGetsRosterAndSendsFirstPresence()
    {
        UserAccount settings = record(QStringLiteral("alice"));
        // A cached contact the server no longer has goes away with the roster answer.
        settings.roster.append(XMPP::RosterItem(XMPP::Jid(QStringLiteral("gone@") + server->domain())));
        KivAccount *account = newAccount(settings);
        // Shows that the cached contact is there before the login; without this check, its absence
        // later would prove nothing about the roster answer.
        QVERIFY(account->find(XMPP::Jid(QStringLiteral("gone@") + server->domain())));
        QSignalSpy roster(account, &KivAccount::rosterRequestFinished);
        QSignalSpy removed(account, &KivAccount::removeContact);

        account->setStatus(XMPP::Status(XMPP::Status::Online));
        // The account is active as soon as a status is set, long before the connection stands.
        // Other tests use this to tell "not trying at all" from "not there yet".
        QVERIFY(account->isActive());
        QVERIFY(roster.wait(15000));
        QTRY_VERIFY_WITH_TIMEOUT(account->loggedIn(), 5000);
        QVERIFY(account->isAvailable());
        QCOMPARE(account->status().priority(), settings.defaultPriority(XMPP::Status(XMPP::Status::Online)));
        QVERIFY(sentPresenceWithPriority(account, account->status().priority()));
        QVERIFY(!account->find(XMPP::Jid(QStringLiteral("gone@") + server->domain())));
        // One signal for the one contact that went away, so the contacts the server still has were
        // not reported as removed.
        QCOMPARE(removed.count(), 1);
        QCOMPARE(prompts.certificateAsked, 0);
        // The value -1 is what the schedule reports while no reconnection is under way. The tests
        // below use it in the same sense.
        QCOMPARE(account->reconnectSchedule()->attempt(), -1);
        // Goes through the prompts' showServerCertificate(), which fills certificateDetails before
        // the next line reads it.
        account->showCert();
        QVERIFY2(prompts.certificateDetails.contains(server->domain())
                && prompts.certificateDetails.contains(QLatin1String("Certificate is valid.")),
            qPrintable(prompts.certificateDetails));

        QSignalSpy gone(account, &KivAccount::disconnected);
        account->logout(false, KivAccount::statusAfterLogout());
        // The signal may come inside logout() or later. QSignalSpy::wait() waits for a new
        // emission and would time out on one that has already happened, so the count is looked at
        // first.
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
        // Without the authority the server's certificate has no trusted issuer, though nothing
        // else about it is changed.
        installCa(false);
        prompts.acceptCertificates = accept;
        KivAccount *account = newAccount(record(QStringLiteral("alice")));
        QSignalSpy roster(account, &KivAccount::rosterRequestFinished);
        QSignalSpy gone(account, &KivAccount::disconnected);

        account->setStatus(XMPP::Status(XMPP::Status::Online));
        // Either outcome ends the wait: the roster arrives in the accepted row, the disconnection
        // in the refused one. Waiting for the expected signal alone would turn a wrong outcome
        // into a plain timeout.
        QVERIFY(KivoraTest::waitUntil([&] { return roster.count() + gone.count() > 0; }, 15000));
        QCOMPARE(prompts.certificateAsked, 1);
        QVERIFY2(prompts.lastProblem == QLatin1String("Invalid CA certificate"), qPrintable(prompts.lastProblem));
        QCOMPARE(account->loggedIn(), accept);
        QCOMPARE(account->isActive(), accept);
        // The three comparisons use accept itself as the expected value. With accept false the
        // account is neither logged in nor active and has reported a disconnection; with accept
        // true all of that is reversed.
        QCOMPARE(gone.isEmpty(), accept);
    }

    // Nobody gave this account prompts: it refuses what it would ask about, says so in
    // the log and opens no window.
    void withoutPromptsQuestionsAreAnsweredNo()
    {
        installCa(false);
        // Built by hand, because newAccount() would give it prompts. The clock is still set, so a
        // reconnection scheduled by mistake would not run in real time.
        auto *account = new KivAccount(record(QStringLiteral("alice")), contactList);
        account->reconnectSchedule()->setClock(&clock);
        QSignalSpy gone(account, &KivAccount::disconnected);
        // ignoreMessage() does more than silence the warning: Qt Test fails the test if no message
        // matching the pattern comes. This makes the log entry part of what is checked.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^No prompts set: the certificate of ")));
        account->setStatus(XMPP::Status(XMPP::Status::Online));
        QVERIFY(gone.wait(15000));
        QVERIFY(!account->loggedIn());
        QVERIFY(!account->isActive());
        QVERIFY(!QApplication::activeModalWidget());
    }

    void wrongPasswordPromptsAndCancelLeavesInactive()
    {
        // The prompts keep their empty answer from init(), so the question is answered as
        // cancelled. The path is refused password, one question, cancel, disconnected, with no
        // scheduled retry.
        KivAccount *account = newAccount(record(QStringLiteral("alice"), QStringLiteral("wrong")));
        QSignalSpy gone(account, &KivAccount::disconnected);
        QSignalSpy errors(account, &KivAccount::connectionError);
        account->setStatus(XMPP::Status(XMPP::Status::Online));
        QVERIFY(gone.wait(15000));
        QCOMPARE(prompts.passwordAsked, 1);
        QCOMPARE(prompts.questions, QList<PasswordQuestion> { PasswordQuestion::Refused });
        QVERIFY(!account->isActive());
        // Neither a counted attempt nor a wait on the clock may remain, or the account would later
        // offer the same wrong password again.
        QCOMPARE(account->reconnectSchedule()->attempt(), -1);
        QVERIFY(clock.waits.isEmpty());
        QVERIFY(errors.count() > 0);
        // The server's own words, if any, follow on the next line.
        const QString text = errors.first().first().toString();
        // Just the first line, up to and including the line break, is fixed. What follows depends
        // on the server.
        QVERIFY2(text.startsWith(QLatin1String("Authentication error: Wrong Password\n")), qPrintable(text));
    }

    // The prompt tells why it asks: a password the server refused, or none at all.
    void wrongPasswordPromptGivesTheRightOne_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("question");
        // The enum travels through the data table as an int and is turned back into a
        // PasswordQuestion in the comparison.
        QTest::newRow("refused") << QStringLiteral("wrong") << int(PasswordQuestion::Refused);
        QTest::newRow("none stored") << QStringLiteral("") << int(PasswordQuestion::Missing);
    }

    void wrongPasswordPromptGivesTheRightOne()
    {
        QFETCH(QString, stored);
        QFETCH(int, question);
        // A user of its own: the keychain keeps nobody's password for it yet.
        const QString user = fixture.freshUser(QStringLiteral("prompted"));
        KivAccount *account = newAccount(record(user, stored));
        // The right password is read from the server's own record of the new user, so the prompt
        // corrects whatever the row stored.
        prompts.passwordAnswer = server->account(user).password;
        QSignalSpy roster(account, &KivAccount::rosterRequestFinished);
        account->setStatus(XMPP::Status(XMPP::Status::Online));
        QVERIFY(roster.wait(15000));
        // One question has to be enough: the answer is used for the login that follows, without
        // asking a second time.
        QCOMPARE(prompts.passwordAsked, 1);
        QCOMPARE(prompts.questions, QList<PasswordQuestion> { PasswordQuestion(question) });
        QTRY_VERIFY(account->loggedIn());
    }

    void secondLoginOnTheSameResourceGivesConflictAndNoRetry()
    {
        KivAccount *first = newAccount(record(QStringLiteral("bob")));
        QSignalSpy firstRoster(first, &KivAccount::rosterRequestFinished);
        first->setStatus(XMPP::Status(XMPP::Status::Online));
        QVERIFY(firstRoster.wait(15000));

        // The same record as the first account, resource included, so both claim one full address
        // and the server ends the older session in favour of the newer.
        KivAccount *second = newAccount(record(QStringLiteral("bob")));
        QSignalSpy firstGone(first, &KivAccount::disconnected);
        QSignalSpy secondRoster(second, &KivAccount::rosterRequestFinished);
        second->setStatus(XMPP::Status(XMPP::Status::Online));
        QVERIFY(firstGone.wait(15000));
        QVERIFY2(first->connection()->lastError().startsWith(
                     QLatin1String("XMPP Stream Error: Conflict (remote login replacing this one)\n")),
            qPrintable(first->connection()->lastError()));
        QVERIFY(!first->isActive());
        // A retry by the first account would throw out the second, which could then do the same in
        // turn. The conflict therefore has to leave no attempt and no wait behind.
        QCOMPARE(first->reconnectSchedule()->attempt(), -1);
        QVERIFY(clock.waits.isEmpty());
        // The second login may have finished while the test was waiting for the first account to
        // go, so an emission already recorded counts too.
        QVERIFY(secondRoster.count() > 0 || secondRoster.wait(15000));
    }

    void deadConnectionResumesWithoutLossOrDuplicates()
    {
        KivoraTest::FaultyRelay relay;
        QVERIFY(relay.listen(server->host(), server->c2sPort()));
        UserAccount aliceSettings = record(QStringLiteral("alice"));
        // Alice goes through the relay; bob keeps the server's own port, so his messages still
        // reach the server while her line is dead.
        aliceSettings.port = relay.port();
        aliceSettings.enableSm = true;
        KivAccount *alice = newAccount(aliceSettings);
        // Short times, given in milliseconds, let the dead line be noticed within the waits below.
        // A frozen line is not closed, so no socket error would report it.
        alice->connection()->setLivenessCheck(300, 500);
        KivAccount *bob = newAccount(record(QStringLiteral("bob")));
        QSignalSpy aliceRoster(alice, &KivAccount::rosterRequestFinished);
        QSignalSpy bobRoster(bob, &KivAccount::rosterRequestFinished);
        alice->setStatus(XMPP::Status(XMPP::Status::Online));
        bob->setStatus(XMPP::Status(XMPP::Status::Online));
        QVERIFY(aliceRoster.wait(15000));
        // Both logins run at the same time, and bob's roster may have come during the wait for
        // alice's.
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
        // A second connection at the relay shows that the stream has given up the frozen one and
        // connected anew. "after" is sent no sooner, so it tests the new connection, while
        // "during" has to survive the change.
        QTRY_VERIFY_WITH_TIMEOUT(relay.connectionCount() >= 2, 15000);
        send(QStringLiteral("after"));
        // Compares the whole list, so loss, repetition and wrong order show alike. A second
        // "during" would give four entries that never equal these three, and the comparison would
        // run into its timeout.
        QTRY_COMPARE_WITH_TIMEOUT(bodies,
            (QStringList { QStringLiteral("before"), QStringLiteral("during"), QStringLiteral("after") }), 15000);
        // The signal also comes with an empty text, which stands for no error, so the texts are
        // checked and not the number of signals.
        for (const QList<QVariant> &error : std::as_const(errors))
            QVERIFY2(error.first().toString().isEmpty(), qPrintable(error.first().toString()));
        QVERIFY(gone.isEmpty());
        QVERIFY(alice->loggedIn());
    }

    // The connection of a managed session is reset or closed under it: the stream resumes,
    // every message arrives once and in order, and the user sees no error.
    void cutConnectionResumesWithoutLossOrDuplicates_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("reset") << int(KivoraTest::FaultyRelay::ResetConnection);
        QTest::newRow("orderly close") << int(KivoraTest::FaultyRelay::CloseConnection);
    }

    void cutConnectionResumesWithoutLossOrDuplicates()
    {
        QFETCH(int, mode);
        KivoraTest::FaultyRelay relay;
        QVERIFY(relay.listen(server->host(), server->c2sPort()));
        UserAccount aliceSettings = record(QStringLiteral("alice"));
        aliceSettings.port = relay.port();
        aliceSettings.enableSm = true;
        // A session of an earlier row may still wait on the server to be resumed.
        aliceSettings.resource = QStringLiteral("cut%1").arg(mode);
        KivAccount *alice = newAccount(aliceSettings);
        KivAccount *bob = newAccount(record(QStringLiteral("bob")));
        QVERIFY(logIn(alice));
        QVERIFY(logIn(bob));
        // logIn() does not wait for stream management. A cut before it is active would leave no
        // session to resume, so the test waits for it here.
        QVERIFY(KivoraTest::waitUntil([&] {
            auto *stream = qobject_cast<XMPP::ClientStream *>(alice->client()->stream());
            return stream && stream->streamManagementActive();
        }));

        QStringList bodies;
        connect(alice->client(), &XMPP::Client::messageReceived, this,
            [&bodies](const XMPP::Message &message) { bodies.append(message.body()); });
        QSignalSpy errors(alice, &KivAccount::connectionError);
        QSignalSpy gone(alice, &KivAccount::disconnected);
        QStringList expected;
        const auto send = [&](const QString &body) {
            XMPP::Message message(alice->client()->jid());
            message.setType(XMPP::Message::Chat);
            message.setBody(body);
            bob->client()->sendMessage(message);
            // Records what was sent in the same step as sending it, so the expected order is the
            // order of the calls. By the end it holds 22 entries: "before", "during 0" to "during
            // 19" and "after".
            expected.append(body);
        };

        send(QStringLiteral("before"));
        QTRY_COMPARE_WITH_TIMEOUT(bodies, expected, 10000);
        relay.cut(KivoraTest::FaultyRelay::CutMode(mode));
        // Sent straight after the cut without returning to the event loop, so the messages meet a
        // session whose connection has just gone.
        for (int i = 0; i < 20; ++i)
            send(QStringLiteral("during %1").arg(i));
        QVERIFY(KivoraTest::waitUntil([&] { return relay.connectionCount() >= 2; }, 15000));
        send(QStringLiteral("after"));
        // Waits for the number first and compares the content afterwards, so that a failure prints
        // what did arrive. One repeated message would bring the list to 22 entries too early, and
        // the comparison below would then fail.
        QVERIFY2(KivoraTest::waitUntil([&] { return bodies.size() >= expected.size(); }, 15000),
            qPrintable(bodies.join(QLatin1Char(','))));
        QVERIFY2(bodies == expected, qPrintable(bodies.join(QLatin1Char(','))));
        for (const QList<QVariant> &error : std::as_const(errors))
            QVERIFY2(error.first().toString().isEmpty(), qPrintable(error.first().toString()));
        QVERIFY(gone.isEmpty());
        QVERIFY(alice->loggedIn());
        // The stream came back by itself: the account's own schedule was not started, and no wait
        // was asked of the clock.
        QCOMPARE(alice->reconnectSchedule()->attempt(), -1);
        QVERIFY(clock.waits.isEmpty());
    }

    // The connection drops, and meanwhile the server ends the session (a second login on the
    // same resource replaced it): the stream comes back with a new session at once, which the
    // account starts as after a login. The contact sees it online again and gets what it
    // sends; what the old session never got to the server is reported not sent.
    void refusedResumptionStartsANewSessionAtOnce()
    {
        RelayedLogin login;
        QVERIFY(logInThroughRelay(login, QStringLiteral("renewed"), true, QStringLiteral("watcher")));
        KivoraTest::FaultyRelay &relay = login.relay;
        const UserAccount &aliceSettings = login.settings;
        KivAccount *alice = login.account;
        KivoraTest::ScriptedPeer &contact = *login.peer;
        const XMPP::Jid &peerJid = login.peerJid;
        XMPP::ClientStream *stream = login.stream;
        const QString &aliceFull = login.fullJid;

        QSignalSpy errors(alice, &KivAccount::connectionError);
        QSignalSpy gone(alice, &KivAccount::disconnected);
        // Created after the login, so the login's own roster does not count. A count of 1 further
        // down means that a new session has fetched its roster once.
        QSignalSpy rosters(alice, &KivAccount::rosterRequestFinished);
        QStringList notSent;
        // Collects the bodies of messages the stream gives up on. Other stanzas that were lost
        // with them, such as presences, are passed over.
        connect(stream, &XMPP::ClientStream::stanzasNotSent, this, [&notSent](const QList<XMPP::Stanza> &stanzas) {
            for (const XMPP::Stanza &stanza : stanzas) {
                if (stanza.kind() == XMPP::Stanza::Message)
                    notSent.append(stanza.element().firstChildElement(QStringLiteral("body")).text());
            }
        });
        QStringList received;
        connect(alice->client(), &XMPP::Client::messageReceived, this,
            [&received](const XMPP::Message &message) { received.append(message.body()); });
        const auto sendToPeer = [&](const QString &body) {
            XMPP::Message message(peerJid);
            message.setType(XMPP::Message::Chat);
            message.setBody(body);
            // Sent through the client directly and not through the account's dj_sendMessage(). The
            // next test shows messages sent the latter way going out again in the new session;
            // this one is just reported as not sent.
            alice->client()->sendMessage(message);
        };

        // Nothing passes; the server still takes the connection for alive.
        relay.freeze();
        sendToPeer(QStringLiteral("never left"));
        // Logs in directly at the server under alice's full address. The server ends her session
        // in its favour, but the frozen relay keeps her from hearing of it.
        KivoraTest::ScriptedPeer replacement(*server);
        QVERIFY(replacement.start(aliceFull, aliceSettings.password));
        // This presence is the replacement's, although it bears alice's address. It has to be
        // taken now, or the wait after the cut would accept it as alice's return.
        QVERIFY(takePresence(contact, aliceFull, QString(), 10000));
        replacement.stop();
        // With the replacement seen leaving, the next available presence from this address can
        // come just from alice's new session.
        QVERIFY(takePresence(contact, aliceFull, QStringLiteral("unavailable"), 10000));

        relay.cut();
        QVERIFY(takePresence(contact, aliceFull, QString(), 10000));
        QVERIFY(KivoraTest::waitUntil([&] { return alice->loggedIn() && rosters.count() == 1; }, 10000));
        // The same stream object as before: it was not thrown away and made again, but carried on
        // with a new session.
        QCOMPARE(alice->client()->stream(), stream);
        // The first connection and one more. A failed try in between, or a reconnection started by
        // the account, would have raised the count.
        QCOMPARE(relay.connectionCount(), 2);
        QCOMPARE(notSent, QStringList { QStringLiteral("never left") });
        // The new session has to learn the contact's presence afresh, so it is shown as available
        // again some time after the roster.
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                const UserListItem *item = alice->find(peerJid);
                return item && item->isAvailable();
            },
            10000));

        sendToPeer(QStringLiteral("after"));
        const std::optional<QJsonObject> message = contact.waitForEvent(QStringLiteral("message"), 10000);
        QVERIFY(message);
        // It is the next message event the contact has, so this also shows that "never left" was
        // not delivered ahead of it.
        QCOMPARE(message->value(QLatin1String("body")).toString(), QStringLiteral("after"));
        contact.send(QStringLiteral("send_message"),
            { { QStringLiteral("to"), alice->jid().bare() },
                { QStringLiteral("body"), QStringLiteral("welcome back") } });
        QTRY_COMPARE_WITH_TIMEOUT(received, QStringList { QStringLiteral("welcome back") }, 10000);

        for (const QList<QVariant> &error : std::as_const(errors))
            QVERIFY2(error.first().toString().isEmpty(), qPrintable(error.first().toString()));
        QVERIFY(gone.isEmpty());
        QCOMPARE(alice->reconnectSchedule()->attempt(), -1);
        QVERIFY(clock.waits.isEmpty());
    }

    // The user writes while the line is dead, and the server then drops the session: the
    // new session sends what the user wrote again, once, in order and under the same ids,
    // after its first presence.
    void messagesOfARefusedSessionGoOnceInTheNext()
    {
        RelayedLogin login;
        QVERIFY(logInThroughRelay(login, QStringLiteral("again"), true));
        KivoraTest::FaultyRelay &relay = login.relay;
        const UserAccount &aliceSettings = login.settings;
        KivAccount *alice = login.account;
        KivoraTest::ScriptedPeer &contact = *login.peer;
        const XMPP::Jid &peerJid = login.peerJid;
        XMPP::ClientStream *stream = login.stream;
        const QString &aliceFull = login.fullJid;
        QSignalSpy rosters(alice, &KivAccount::rosterRequestFinished);

        relay.freeze();
        // Sent through the account, which makes the difference to the test above: such messages
        // are expected again in the next session. The ids "frozen-1" and "frozen-2" tell whether
        // the same messages came or new copies with new ids.
        QVERIFY(alice->dj_sendMessage(chatTo(peerJid, QStringLiteral("frozen-1"), QStringLiteral("first")), true));
        QVERIFY(alice->dj_sendMessage(chatTo(peerJid, QStringLiteral("frozen-2"), QStringLiteral("second")), true));
        KivoraTest::ScriptedPeer replacement(*server);
        // Takes the address over at the server, so the session alice could have resumed is gone by
        // the time the relay is cut.
        QVERIFY(replacement.start(aliceFull, aliceSettings.password));
        QVERIFY(takePresence(contact, aliceFull, QString(), 10000));
        replacement.stop();
        QVERIFY(takePresence(contact, aliceFull, QStringLiteral("unavailable"), 10000));

        relay.cut();
        // Read before any message. As the peer drops no message events while waiting for a
        // presence, the two kinds are checked one after the other.
        QVERIFY(takePresence(contact, aliceFull, QString(), 10000));
        QVERIFY(KivoraTest::waitUntil([&] { return alice->loggedIn() && rosters.count() == 1; }, 10000));
        QCOMPARE(alice->client()->stream(), stream);
        // The marker for the check below: sent after the login is complete, so the resent messages
        // and any repeats of them have to come before it.
        QVERIFY(alice->dj_sendMessage(chatTo(peerJid, QStringLiteral("later"), QStringLiteral("after")), true));
        QVERIFY(receivesOnceInOrder(contact,
            { { QStringLiteral("frozen-1"), QStringLiteral("first") },
                { QStringLiteral("frozen-2"), QStringLiteral("second") },
                { QStringLiteral("later"), QStringLiteral("after") } }));
    }

    // Without stream management the stream cannot know what the server read of a dead
    // line's last output; what the server had not shown it read goes again, once, in the
    // session the reconnection brings.
    void messagesOfALostConnectionGoOnceAfterTheReconnection()
    {
        RelayedLogin login;
        // With stream management off, logInThroughRelay() also sets the short liveness check,
        // which is what ends the frozen connection here.
        QVERIFY(logInThroughRelay(login, QStringLiteral("lost"), false));
        KivoraTest::FaultyRelay &relay = login.relay;
        KivAccount *alice = login.account;
        KivoraTest::ScriptedPeer &contact = *login.peer;
        const XMPP::Jid &peerJid = login.peerJid;
        QSignalSpy rosters(alice, &KivAccount::rosterRequestFinished);

        relay.freeze();
        QVERIFY(alice->dj_sendMessage(chatTo(peerJid, QStringLiteral("lost-1"), QStringLiteral("first")), true));
        QVERIFY(alice->dj_sendMessage(chatTo(peerJid, QStringLiteral("lost-2"), QStringLiteral("second")), true));
        // The sign of life the stream asks for does not come: the account reconnects.
        QVERIFY(KivoraTest::waitUntil([&] { return !clock.waits.isEmpty(); }, 10000));
        QVERIFY(alice->reconnectSchedule()->isPending());
        // Lets the planned wait expire at once. Until this call the account stays disconnected,
        // however long the test takes.
        clock.fireNext();
        QVERIFY(KivoraTest::waitUntil([&] { return alice->loggedIn() && rosters.count() == 1; }, 15000));
        // One connection before the freeze and one after it, so the single fired wait was enough
        // to get back.
        QCOMPARE(relay.connectionCount(), 2);
        QVERIFY(alice->dj_sendMessage(chatTo(peerJid, QStringLiteral("later"), QStringLiteral("after")), true));
        QVERIFY(receivesOnceInOrder(contact,
            { { QStringLiteral("lost-1"), QStringLiteral("first") },
                { QStringLiteral("lost-2"), QStringLiteral("second") },
                { QStringLiteral("later"), QStringLiteral("after") } }));
    }

    // Without stream management the stream asks the server, every few stanzas, to show that
    // it read them, even while the server never falls silent: what the server showed it
    // read does not go again after a lost connection.
    void messagesTheServerShowedItReadDoNotGoAgain()
    {
        RelayedLogin login;
        QVERIFY(logInThroughRelay(login, QStringLiteral("shown"), false));
        KivoraTest::FaultyRelay &relay = login.relay;
        KivAccount *alice = login.account;
        KivoraTest::ScriptedPeer &contact = *login.peer;
        const XMPP::Jid &peerJid = login.peerJid;
        QSignalSpy rosters(alice, &KivAccount::rosterRequestFinished);
        // The contact keeps talking: the server is never quiet long enough for a sign of
        // life to be asked for.
        QTimer chatter;
        connect(&chatter, &QTimer::timeout, this, [&] {
            contact.send(QStringLiteral("send_message"),
                { { QStringLiteral("to"), alice->jid().bare() }, { QStringLiteral("body"), QStringLiteral("tick") },
                    { QStringLiteral("type"), QStringLiteral("chat") } });
        });
        // A message every 100 ms keeps well below the first liveness time of 300 ms, so on a
        // working line the silence that would start a check does not arise.
        chatter.start(100);

        // Only a question written after the early messages shows that the server read them;
        // one the login's own stanzas made may still be out while they are written.
        bool earlySent = false;
        QStringList pingsAfterEarly;
        bool pingAnswered = false;
        auto *stream = qobject_cast<XMPP::ClientStream *>(alice->client()->stream());
        QVERIFY(stream);
        // Matches the id in single or double quotes and captures it, for example ping_12, so a
        // question and its answer can be paired by id.
        const QRegularExpression pingId(QStringLiteral("id=[\"'](ping_\\d+)[\"']"));
        // Notes the ids of questions written once earlySent is set. Earlier ones are ignored, as
        // their answers could not vouch for the whole batch.
        connect(stream, &XMPP::ClientStream::outgoingXml, this, [&](const QString &text) {
            const QRegularExpressionMatch match = pingId.match(text);
            if (earlySent && match.hasMatch())
                pingsAfterEarly.append(match.captured(1));
        });
        // An answer counts when it carries one of the noted ids and is a result. The flag stays
        // set once it is true, so later traffic cannot clear it.
        connect(stream, &XMPP::ClientStream::incomingXml, this, [&](const QString &text) {
            const QRegularExpressionMatch match = pingId.match(text);
            pingAnswered = pingAnswered
                || (match.hasMatch() && pingsAfterEarly.contains(match.captured(1))
                    && text.contains(QLatin1String("result")));
        });
        QList<QPair<QString, QString>> early;
        // Twenty messages, early-0 to early-19, are enough stanzas for the stream to ask its
        // question even though the line is busy.
        for (int i = 0; i < 20; ++i)
            early.append({ QStringLiteral("early-%1").arg(i), QStringLiteral("early %1").arg(i) });
        for (const QPair<QString, QString> &message : std::as_const(early))
            QVERIFY(alice->dj_sendMessage(chatTo(peerJid, message.first, message.second), true));
        earlySent = true;
        // Takes the early messages out of the peer's events. The final check then starts with an
        // empty list, in which a resent early message would stand out.
        QVERIFY(receivesOnceInOrder(contact, early));
        // Freezing before this answer would leave the stream unsure of the early messages, and
        // sending them again would then be right.
        QVERIFY(KivoraTest::waitUntil([&] { return pingAnswered; }, 10000));

        relay.freeze();
        QVERIFY(alice->dj_sendMessage(chatTo(peerJid, QStringLiteral("late-1"), QStringLiteral("first")), true));
        // The relay now holds back the contact's chatter as well, so the line falls silent and the
        // liveness check can do its work.
        QVERIFY(KivoraTest::waitUntil([&] { return !clock.waits.isEmpty(); }, 10000));
        // Stopped before the reconnection; the ticks have done their part, and the new session
        // needs none.
        chatter.stop();
        clock.fireNext();
        QVERIFY(KivoraTest::waitUntil([&] { return alice->loggedIn() && rosters.count() == 1; }, 15000));
        QVERIFY(alice->dj_sendMessage(chatTo(peerJid, QStringLiteral("later"), QStringLiteral("after")), true));
        // Just the message from the frozen line and the marker may come. If early-19 were sent
        // again, it would be read in place of late-1 and fail the check.
        QVERIFY(receivesOnceInOrder(contact,
            { { QStringLiteral("late-1"), QStringLiteral("first") },
                { QStringLiteral("later"), QStringLiteral("after") } }));
    }

    // The line dies and the stream cannot even reconnect to resume its session: the account
    // lets the stream go and reconnects later, with a new session, which sends what the
    // old stream had not got to the server once, after its first presence.
    void messagesOfAStreamThatCouldNotResumeGoOnceInTheNextSession()
    {
        RelayedLogin login;
        QVERIFY(logInThroughRelay(login, QStringLiteral("dropped"), true));
        KivoraTest::FaultyRelay &relay = login.relay;
        KivAccount *alice = login.account;
        KivoraTest::ScriptedPeer &contact = *login.peer;
        const XMPP::Jid &peerJid = login.peerJid;
        QSignalSpy rosters(alice, &KivAccount::rosterRequestFinished);

        relay.freeze();
        QVERIFY(alice->dj_sendMessage(chatTo(peerJid, QStringLiteral("held-1"), QStringLiteral("first")), true));
        QVERIFY(alice->dj_sendMessage(chatTo(peerJid, QStringLiteral("held-2"), QStringLiteral("second")), true));
        // Must come before the cut: the stream tries to resume as soon as it loses the connection,
        // and an open relay would let it succeed.
        QVERIFY(relay.refuseConnections(true));
        relay.cut();
        // The failed resumption shows as a wait on the clock: from here on the account's schedule
        // is in charge and no longer the stream.
        QVERIFY(KivoraTest::waitUntil([&] { return !clock.waits.isEmpty(); }, 10000));
        QVERIFY(alice->reconnectSchedule()->isPending());
        // The relay accepts connections again before the wait is fired, so that the first
        // scheduled attempt gets through.
        QVERIFY(relay.refuseConnections(false));
        clock.fireNext();
        QVERIFY(KivoraTest::waitUntil([&] { return alice->loggedIn() && rosters.count() == 1; }, 15000));
        QVERIFY(alice->dj_sendMessage(chatTo(peerJid, QStringLiteral("later"), QStringLiteral("after")), true));
        QVERIFY(receivesOnceInOrder(contact,
            { { QStringLiteral("held-1"), QStringLiteral("first") },
                { QStringLiteral("held-2"), QStringLiteral("second") },
                { QStringLiteral("later"), QStringLiteral("after") } }));
    }

    void rosterAnswerDropsTheContactsEvents()
    {
        UserAccount settings = record(QStringLiteral("alice"));
        const XMPP::Jid gone(QStringLiteral("gone@") + server->domain());
        // The contact exists just in the cached roster. The server does not know it, so its roster
        // answer removes it together with its events.
        settings.roster.append(XMPP::RosterItem(gone));
        KivAccount *account = newAccount(settings);
        XMPP::Message message;
        // The message comes from a resource of the contact, as a real one would, while the event
        // is filed under the bare address.
        message.setFrom(gone.withResource(QStringLiteral("phone")));
        KivEvent::Ptr event(new MessageEvent(message));
        // As the account's routing does: the event belongs to the contact.
        event->setJid(gone);
        account->eventQueue()->enqueue(event);
        QSignalSpy roster(account, &KivAccount::rosterRequestFinished);
        account->setStatus(XMPP::Status(XMPP::Status::Online));
        QVERIFY(roster.wait(15000));
        // Checked straight after the roster signal, so the events must be gone by the time it is
        // emitted.
        QVERIFY(account->eventQueue()->isEmpty());
    }

    void reconnectScheduleWhileTheServerIsDown()
    {
        KivAccount *account = newAccount(record(QStringLiteral("alice")));
        QSignalSpy roster(account, &KivAccount::rosterRequestFinished);
        QSignalSpy errors(account, &KivAccount::connectionError);
        // Stopped before the first login, so the account has never been connected when the
        // schedule starts. The schedule has to work for a first attempt too.
        server->stop();
        account->setStatus(XMPP::Status(XMPP::Status::Online));
        QList<int> delays;
        // Each round waits until the last failure has planned the next attempt, checks the state
        // in between and then fires it. The account stays active throughout, because it still
        // means to connect.
        for (int attempt = 0; attempt < 10; ++attempt) {
            QVERIFY(KivoraTest::waitUntil([&] { return !clock.waits.isEmpty(); }, 10000));
            QVERIFY(account->isActive());
            QVERIFY(account->reconnectSchedule()->isPending());
            QVERIFY(errors.last().first().toString().startsWith(QLatin1String("Connection Error: ")));
            delays.append(clock.fireNext());
        }
        // The first eight delays are 15 seconds, two minutes in all; from the ninth on they are
        // two minutes each. The tenth entry shows that the longer delay stays.
        QCOMPARE(delays, (QList<int> { 15000, 15000, 15000, 15000, 15000, 15000, 15000, 15000, 120000, 120000 }));

        // The server is back: the next attempt reaches the roster and the schedule resets.
        QVERIFY(KivoraTest::waitUntil([&] { return !clock.waits.isEmpty(); }, 10000));
        QVERIFY(server->start());
        QCOMPARE(clock.fireNext(), 120000);
        QVERIFY(roster.wait(15000));
        QTRY_VERIFY(account->loggedIn());
        QCOMPARE(account->reconnectSchedule()->attempt(), -1);
        QVERIFY(!account->reconnectSchedule()->isPending());
        // The last error signal carries no text, so an error shown to the user during the outage
        // is cleared by the login.
        QVERIFY(errors.last().first().toString().isEmpty());
    }

    // A server that offers no TLS, or whose certificate names another domain, never gets
    // the account's login silently; the owner hears of it and waiting ends.
    void misconfiguredServerNeverProceedsSilently_data()
    {
        QTest::addColumn<bool>("withoutTls");
        QTest::newRow("no TLS offered") << true;
        QTest::newRow("certificate for another domain") << false;
    }

    void misconfiguredServerNeverProceedsSilently()
    {
        QFETCH(bool, withoutTls);
        // A server of its own, because its settings are changed; the shared one stays usable for
        // the other tests. As a local object it ends with the test.
        KivoraTest::ProsodyServer odd({ QStringLiteral("alice") });
        if (withoutTls) {
            odd.setConfigOption(QStringLiteral("modules_disabled"),
                QStringLiteral("{ \"s2s\", \"s2s_auth_certs\", \"dialback\", \"tls\" }"));
            // The server itself would now accept an unencrypted login. When none happens, the
            // refusal is the account's.
            odd.setConfigOption(QStringLiteral("c2s_require_encryption"), QStringLiteral("false"));
        } else {
            // Issued by the same authority that is installed below, so the issuer is trusted and
            // the name elsewhere.test is what is left to object to.
            const KivoraTest::TestCertificateAuthority::Certificate other = odd.certificateAuthority()->issue(
                QStringLiteral("elsewhere.test"), { QStringLiteral("elsewhere.test") }, { odd.host() });
            QVERIFY(!other.isNull());
            odd.setConfigOption(QStringLiteral("ssl"),
                QStringLiteral("{ certificate = \"%1\"; key = \"%2\" }").arg(other.certificateFile, other.keyFile));
        }
        QString error;
        QVERIFY2(odd.start(&error), qPrintable(error));
        // Installed under a file name of its own, next to the shared server's authority, so the
        // two do not replace each other.
        QVERIFY(KivoraTest::installTestCa(odd, QStringLiteral("odd-ca.pem")));

        UserAccount settings = record(QStringLiteral("alice"));
        // The record was made for the shared server, so address, password and port are all
        // redirected to the other one. Its remaining settings stay.
        settings.jid = odd.account(QStringLiteral("alice")).jid();
        settings.password = odd.account(QStringLiteral("alice")).password;
        settings.port = odd.c2sPort();
        KivAccount *account = newAccount(settings);
        QSignalSpy roster(account, &KivAccount::rosterRequestFinished);
        QSignalSpy gone(account, &KivAccount::disconnected);
        account->setStatus(XMPP::Status(XMPP::Status::Online));
        QVERIFY(gone.wait(15000));
        // Taken away before the remaining checks, because a failed QVERIFY returns at once and
        // would skip anything behind it.
        KivoraTest::removeTestCa(QStringLiteral("odd-ca.pem"));
        QVERIFY(roster.isEmpty());
        QVERIFY(!account->isActive());
        // No retry is planned: the server would be set up the same way the next time.
        QVERIFY(clock.waits.isEmpty());
        if (withoutTls) {
            QCOMPARE(prompts.certificateAsked, 0);
            // Looks through the application's top-level windows for a visible message box with
            // this text. It is polled, because the box may appear after the disconnection is
            // reported.
            const auto told = [] {
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    auto *box = qobject_cast<QMessageBox *>(widget);
                    if (box && box->isVisible()
                        && box->text() == QLatin1String("The server does not support TLS encryption."))
                        return true;
                }
                return false;
            };
            QVERIFY(KivoraTest::waitUntil(told));
        } else {
            // The prompts refuse by default, so this one question, answered with no, is what ends
            // the login.
            QCOMPARE(prompts.certificateAsked, 1);
            QCOMPARE(prompts.lastProblem,
                QLatin1String("The hostname does not match the one the certificate was issued to."));
        }
    }

    // Retrying cannot mend a rejected certificate or a wrong password: the schedule ends.
    void errorDuringScheduledAttemptStopsTheSchedule_data()
    {
        QTest::addColumn<bool>("certificateRefused");
        QTest::newRow("certificate refused") << true;
        QTest::newRow("wrong password, prompt cancelled") << false;
    }

    void errorDuringScheduledAttemptStopsTheSchedule()
    {
        QFETCH(bool, certificateRefused);
        // For the certificate row the null string keeps the right password, so the certificate is
        // the one thing that can go wrong. The other row gets a wrong password and a trusted
        // certificate.
        KivAccount *account
            = newAccount(record(QStringLiteral("alice"), certificateRefused ? QString() : QStringLiteral("wrong")));
        // With the server down, the first attempt fails before any certificate or password is
        // looked at. The real error is then met during a scheduled attempt, which is the case
        // under test.
        server->stop();
        account->setStatus(XMPP::Status(XMPP::Status::Online));
        QVERIFY(KivoraTest::waitUntil([&] { return !clock.waits.isEmpty(); }, 10000));
        QVERIFY(account->reconnectSchedule()->isPending());

        if (certificateRefused)
            installCa(false);
        QVERIFY(server->start());
        QSignalSpy gone(account, &KivAccount::disconnected);
        QSignalSpy attempts(account, &KivAccount::reconnecting);
        // The first delay of the schedule, so this is the first retry.
        QCOMPARE(clock.fireNext(), 15000);
        // Checked without waiting: the reconnecting signal comes while fireNext() is still
        // running.
        QCOMPARE(attempts.count(), 1);
        QVERIFY(gone.wait(15000));
        // Each row asks its own question once and not the other's. With the certificate refused,
        // the login does not get as far as the password.
        QCOMPARE(prompts.certificateAsked, certificateRefused ? 1 : 0);
        QCOMPARE(prompts.passwordAsked, certificateRefused ? 0 : 1);
        QVERIFY(!account->isActive());
        QVERIFY(!account->reconnectSchedule()->isPending());
        QCOMPARE(account->reconnectSchedule()->attempt(), -1);
        QVERIFY(clock.waits.isEmpty());
    }

    void reconnectOnceLogsOutAndInOnce()
    {
        KivAccount *account = newAccount(record(QStringLiteral("alice")));
        // On an account that is offline this does nothing; in particular it does not log the
        // account in.
        account->reconnectOnce();
        QVERIFY(!account->isActive());

        const XMPP::Status away(XMPP::Status::Away, QStringLiteral("lunch"));
        QVERIFY(logIn(account, away));
        QSignalSpy gone(account, &KivAccount::disconnected);
        QSignalSpy roster(account, &KivAccount::rosterRequestFinished);
        account->reconnectOnce();
        // The second call comes while the first is still being carried out. The counts below show
        // that both together cause one disconnection and one login.
        account->reconnectOnce();
        QVERIFY(roster.wait(15000));
        QTRY_VERIFY(account->loggedIn());
        QCOMPARE(gone.count(), 1);
        QCOMPARE(roster.count(), 1);
        // The status chosen before is sent again with its message, not a plain online.
        QCOMPARE(account->status().type(), XMPP::Status::Away);
        QCOMPARE(account->status().status(), QStringLiteral("lunch"));
    }

    void onlineChosenWhileLoggingOutLogsInAgain_data()
    {
        QTest::addColumn<bool>("offlineAgain");
        QTest::newRow("online") << false;
        QTest::newRow("online, then offline") << true;
    }

    void onlineChosenWhileLoggingOutLogsInAgain()
    {
        QFETCH(bool, offlineAgain);
        KivAccount *account = newAccount(record(QStringLiteral("alice")));
        QVERIFY(logIn(account, XMPP::Status(XMPP::Status::Online)));
        QSignalSpy gone(account, &KivAccount::disconnected);
        // The logout waits for its last presence and the server's close: the user's next
        // choice comes meanwhile.
        account->setStatus(XMPP::Status(XMPP::Status::Offline), false, true);
        const XMPP::Status away(XMPP::Status::Away, QStringLiteral("back soon"));
        account->setStatus(away, false, true);
        if (offlineAgain)
            account->setStatus(XMPP::Status(XMPP::Status::Offline), false, true);
        // In both rows the running logout is completed first; the new choice takes effect after
        // it.
        QVERIFY(gone.wait(15000));
        if (offlineAgain) {
            // A login started by mistake would come a little after the disconnection, so the test
            // gives it 300 ms to show.
            KivoraTest::expectNothingFor(300);
            QVERIFY(!account->isActive());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(account->isAvailable(), 15000);
        QCOMPARE(account->status().type(), XMPP::Status::Away);
        QCOMPARE(account->status().status(), QStringLiteral("back soon"));
    }

    void autoLoginFollowsTheSettings_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("autoLogin");
        QTest::addColumn<bool>("sameStatus");
        QTest::addColumn<int>("expectedType");
        QTest::addColumn<int>("expectedPriority");
        // The priority in the two offline rows is not looked at, because the test returns before
        // that comparison.
        QTest::newRow("disabled account") << false << true << true << int(XMPP::Status::Offline) << 0;
        QTest::newRow("no auto-login") << true << false << true << int(XMPP::Status::Offline) << 0;
        QTest::newRow("last status with its priority") << true << true << true << int(XMPP::Status::DND) << 7;
        // Here -1 is no real priority but asks the test to work out the default for the status.
        // With settings.autoSameStatus off, the remembered status and its priority 7 are ignored.
        QTest::newRow("plain online") << true << true << false << int(XMPP::Status::Online) << -1;
    }

    void autoLoginFollowsTheSettings()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, autoLogin);
        QFETCH(bool, sameStatus);
        QFETCH(int, expectedType);
        QFETCH(int, expectedPriority);
        UserAccount settings = record(QStringLiteral("carol"));
        settings.enabled = enabled;
        settings.autoLogin = autoLogin;
        settings.autoSameStatus = sameStatus;
        // Differs from a plain online in type, message and priority, so a row shows clearly
        // whether it was used.
        settings.lastStatus = XMPP::Status(XMPP::Status::DND, QStringLiteral("busy"), 7);
        settings.lastStatusWithPriority = true;
        KivAccount *account = newAccount(settings);
        QSignalSpy roster(account, &KivAccount::rosterRequestFinished);
        account->autoLogin();
        if (expectedType == XMPP::Status::Offline) {
            // Can be checked at once, because an account that starts to log in is active from the
            // moment its status is set.
            QVERIFY(!account->isActive());
            return;
        }
        QVERIFY(roster.wait(15000));
        QTRY_VERIFY(account->loggedIn());
        QCOMPARE(int(account->status().type()), expectedType);
        const int priority = expectedPriority < 0 ? settings.defaultPriority(account->status()) : expectedPriority;
        QCOMPARE(account->status().priority(), priority);
        // The priority must be in a presence that was really sent, not just in the account's own
        // state.
        QVERIFY(sentPresenceWithPriority(account, priority));
        // A status set by the automatic login counts as the user's own choice, so later code that
        // returns to the manual status finds it.
        QCOMPARE(account->lastManualStatus().type(), account->status().type());
    }

    // Auto-away never overrides what the user chose, and coming back restores it.
    void idleStatusFollowsTheUsersChoice_data()
    {
        QTest::addColumn<int>("manualType");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("expectedType");
        // The kind goes straight to applyIdleStatus(): 1 gives away, 2 extended away, 3 offline,
        // and 0, used at the end of the test, means the user is back.
        QTest::newRow("online, away") << int(XMPP::Status::Online) << 1 << int(XMPP::Status::Away);
        QTest::newRow("online, extended away") << int(XMPP::Status::Online) << 2 << int(XMPP::Status::XA);
        QTest::newRow("online, offline") << int(XMPP::Status::Online) << 3 << int(XMPP::Status::Offline);
        QTest::newRow("do not disturb, away") << int(XMPP::Status::DND) << 1 << int(XMPP::Status::DND);
    }

    void idleStatusFollowsTheUsersChoice()
    {
        QFETCH(int, manualType);
        QFETCH(int, kind);
        QFETCH(int, expectedType);
        KivOptions::instance()->setOption(QStringLiteral("options.status.auto-away.message"), QStringLiteral("idle"));
        UserAccount settings = record(QStringLiteral("dave"));
        // A fixed account priority of 9, independent of the status, is easy to tell from the 42
        // the manual status brings along.
        settings.priorityDependsOnStatus = false;
        settings.priority = 9;
        KivAccount *account = newAccount(settings);
        // A manual status with its own priority; auto-away uses the account's.
        QSignalSpy roster(account, &KivAccount::rosterRequestFinished);
        account->setStatus(XMPP::Status(XMPP::Status::Type(manualType), QStringLiteral("mine"), 42), true, true);
        QVERIFY(roster.wait(15000));
        QTRY_VERIFY(account->loggedIn());

        account->applyIdleStatus(kind);
        QCOMPARE(int(account->status().type()), expectedType);
        // Holds for the offline row as well: going offline because the user is idle leaves the
        // account active, so it can come back by itself.
        QVERIFY(account->isActive());
        // The do-not-disturb row ends here: status and priority 42 are untouched, so there is
        // nothing to restore.
        if (expectedType == manualType) {
            QCOMPARE(account->status().priority(), 42);
            return;
        }
        QCOMPARE(account->status().priority(), 9);
        // Away and extended away take the configured idle message. Offline keeps the user's own
        // text.
        QCOMPARE(account->status().status(), kind == 3 ? QStringLiteral("mine") : QStringLiteral("idle"));

        // Type, message and priority all return to what the user set, so idling must not have
        // overwritten the remembered choice.
        account->applyIdleStatus(0);
        QCOMPARE(int(account->status().type()), manualType);
        QCOMPARE(account->status().status(), QStringLiteral("mine"));
        QCOMPARE(account->status().priority(), 42);
    }

    void statusFromTheMenu_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("dialogWanted");
        QTest::newRow("away goes out at once") << int(XMPP::Status::Away) << false << false;
        QTest::newRow("extended away asks for a message") << int(XMPP::Status::XA) << false << true;
        QTest::newRow("online overwrites the remembered status") << int(XMPP::Status::Online) << true << false;
    }

    void statusFromTheMenu()
    {
        QFETCH(int, type);
        QFETCH(bool, overwrite);
        QFETCH(bool, dialogWanted);
        KivOptions *options = KivOptions::instance();
        // The remembered values are set to something other than the status in use. Whether they
        // are kept, overwritten or offered in the dialog can then be read off them.
        options->setOption(QStringLiteral("options.status.last-overwrite.by-status"), overwrite);
        options->setOption(QStringLiteral("options.status.last-status"), QStringLiteral("away"));
        options->setOption(QStringLiteral("options.status.last-message"), QStringLiteral("remembered"));
        options->setOption(QStringLiteral("options.status.last-priority"), QStringLiteral("5"));
        KivAccount *account = newAccount(record(QStringLiteral("erin")));
        // Logs in with a status no row asks for, so a change from the menu shows in each row, and
        // so does its absence.
        QVERIFY(logIn(account, XMPP::Status(XMPP::Status::DND)));
        int dialogs = 0;
        XMPP::Status remembered;
        bool rememberedPriority = false;
        // Stands in for the dialog: it counts the requests and keeps what the dialog would be
        // filled with.
        connect(account, &KivAccount::statusDialogRequested, this, [&](const XMPP::Status &status, bool withPriority) {
            ++dialogs;
            remembered = status;
            rememberedPriority = withPriority;
        });

        account->changeStatusFromMenu(type);
        // Switched back before the checks, so a failing one does not leave the option on for later
        // tests. The menu call above has already used it.
        options->setOption(QStringLiteral("options.status.last-overwrite.by-status"), false);
        if (dialogWanted) {
            QCOMPARE(dialogs, 1);
            QCOMPARE(int(remembered.type()), type);
            QCOMPARE(remembered.status(), QStringLiteral("remembered"));
            QCOMPARE(remembered.priority(), 5);
            QVERIFY(rememberedPriority);
            // Asking for a message changes nothing yet; the account keeps its status until the
            // dialog is answered.
            QCOMPARE(account->status().type(), XMPP::Status::DND);
            return;
        }
        QCOMPARE(dialogs, 0);
        QCOMPARE(int(account->status().type()), type);
        QCOMPARE(int(account->lastManualStatus().type()), type);
        QVERIFY(sentPresenceWithPriority(account, account->status().priority()));
        // With overwriting on, the menu choice replaces the remembered status and empties message
        // and priority. With it off, "away", "remembered" and "5" are still there.
        const QString expectedLast = overwrite ? QStringLiteral("online") : QStringLiteral("away");
        QCOMPARE(options->getOption(QStringLiteral("options.status.last-status")).toString(), expectedLast);
        QCOMPARE(options->getOption(QStringLiteral("options.status.last-message")).toString().isEmpty(), overwrite);
        QCOMPARE(options->getOption(QStringLiteral("options.status.last-priority")).toString().isEmpty(), overwrite);
    }

    // Contacts coming online while the session starts stay quiet; after the window, a
    // contact going and coming asks for the sounds and popups.
    void contactPresenceNotifiesAfterTheQuietStart()
    {
        KivAccount *carol = newAccount(record(QStringLiteral("carol")));
        KivAccount *erin = newAccount(record(QStringLiteral("erin")));
        // An hour, far longer than the test, so the quiet time cannot run out by itself. It ends
        // when the test calls enableNotifyOnline().
        carol->contactPresence()->setOnlineNotifyWindow(3600000);
        QVERIFY(logIn(carol));
        QVERIFY(logIn(erin));
        QSignalSpy sounds(carol, &KivAccount::soundRequested);
        QSignalSpy popups(carol, &KivAccount::popupRequested);
        QVERIFY(subscribe(carol, erin));
        QVERIFY(!carol->notifyOnlineAllowed());
        // Only the notice of the granted subscription was heard; it came before erin's presence.
        QCOMPARE(sounds.count(), 1);
        QCOMPARE(sounds.first().at(0).toInt(), int(SoundKind::SystemMessage));
        QVERIFY(popups.isEmpty());
        // Forgets the subscription notice, so the first sound recorded from here on belongs to
        // erin's logout.
        sounds.clear();

        carol->enableNotifyOnline();
        QVERIFY(carol->notifyOnlineAllowed());
        QSignalSpy erinGone(erin, &KivAccount::disconnected);
        erin->logout(false, KivAccount::statusAfterLogout());
        QVERIFY(erinGone.count() > 0 || erinGone.wait(5000));
        QTRY_COMPARE_WITH_TIMEOUT(popups.count(), 1, 10000);
        // Erin's logout gives popup 2 with sound 7, and her return below gives popup 1 with sound
        // 6. Checking both pairs shows that the two directions are not mixed up.
        QCOMPARE(popups.first().at(0).toInt(), 2);
        QCOMPARE(sounds.first().at(0).toInt(), 7);

        QVERIFY(logIn(erin));
        QTRY_COMPARE_WITH_TIMEOUT(popups.count(), 2, 10000);
        QCOMPARE(popups.last().at(0).toInt(), 1);
        QCOMPARE(sounds.last().at(0).toInt(), 6);
    }

    void onlineNotificationsFollowTheWindow()
    {
        KivAccount *account = newAccount(record(QStringLiteral("frank")));
        // Here the window is short and is left to run out, so notifications become allowed with no
        // call to enableNotifyOnline().
        account->contactPresence()->setOnlineNotifyWindow(50);
        QVERIFY(logIn(account));
        QTRY_VERIFY(account->notifyOnlineAllowed());
    }

    void unsubscribedTakesTheContactOfflineAtOnce()
    {
        KivAccount *dave = newAccount(record(QStringLiteral("dave")));
        KivAccount *frank = newAccount(record(QStringLiteral("frank")));
        QVERIFY(logIn(dave));
        QVERIFY(logIn(frank));
        QVERIFY(subscribe(dave, frank));
        // Ends the quiet time first; otherwise the contact's going offline would make no sound or
        // popup to check.
        dave->enableNotifyOnline();
        QSignalSpy sounds(dave, &KivAccount::soundRequested);
        QSignalSpy popups(dave, &KivAccount::popupRequested);

        // The stanza alone, without the unavailable presence a server may send with it.
        emit dave->client()->subscription(frank->jid(), QStringLiteral("unsubscribed"), QString());
        QVERIFY(dave->find(frank->jid())->userResourceList().isEmpty());
        // The contact goes offline first; then the notice is queued with the system sound.
        QCOMPARE(sounds.count(), 2);
        QCOMPARE(sounds.at(0).at(0).toInt(), 7);
        QCOMPARE(sounds.at(1).at(0).toInt(), int(SoundKind::SystemMessage));
        QCOMPARE(popups.count(), 1);
        QCOMPARE(popups.first().at(0).toInt(), 2);
        // Behind the notice of the subscription granted earlier.
        QStringList notices;
        for (const auto &queued : dave->eventQueue()->eventsFor(XMPP::Jid(frank->jid().bare()), false)) {
            // The type is checked before the cast in the next line, which is valid just for an
            // event of this kind.
            QCOMPARE(queued.second->type(), int(KivEvent::Auth));
            notices.append(static_cast<AuthEvent *>(queued.second.data())->authType());
        }
        QCOMPARE(notices, (QStringList { QStringLiteral("subscribed"), QStringLiteral("unsubscribed") }));
    }
};

// The .moc file included below is needed because the class with Q_OBJECT is defined in this source
// file and not in a header.
KIVORA_TEST(AccountLoginServerTest)
#include "tst_accountlogin_server.moc"
