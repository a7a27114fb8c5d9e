/*
 * Lets a real account log in to a scripted server that plays a fixed dialogue, and checks what the
 * user sees and what the account does next. A case queues its scripts on the server before the
 * account goes online, since each connection is answered from them, then waits for the error
 * signal and looks at the account, the prompts and the clock. The manual clock stands in for the
 * reconnect timer: a wait recorded there means that a retry was planned, and an empty list that
 * none was. Server, environment, contact list, prompt counter and recorded waits are renewed for
 * each case; locale and translation are global to the process and are put back at the end.
 */
#include "testregistry.h"

#include "accountconnection.h"
#include "accountprompts.h"
#include "client.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "manualclock.h"
#include "privatekeychain.h"
#include "reconnectschedule.h"
#include "scriptedserver.h"
#include "servercertificates.h"
#include "shownmessagebox.h"
#include "testdatadir.h"
#include "testenvironment.h"
#include "testwait.h"
#include "translationmanager.h"
#include "useraccount.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace {

using Script = KivoraTest::ScriptedServer::Script;

const QString password = QStringLiteral("Tr0ub4dor&3");

// The opening tag is left unclosed, as an XMPP stream is one long XML document: features and
// errors follow as its children, and streamError closes it.
const QByteArray serverHeader = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                                "xmlns:stream='http://etherx.jabber.org/streams' from='example.org' "
                                "id='kivora-1' version='1.0'>";
// PLAIN is the only mechanism on offer, so a client that goes on has to send its password in the
// authentication message.
const QByteArray plainFeatures = "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                                 "<mechanism>PLAIN</mechanism></mechanisms></stream:features>";
// Sent on the stream that is opened after a successful login: resource binding, and the stream
// management that a resumption depends on.
const QByteArray sessionFeatures = "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
                                   "<sm xmlns='urn:xmpp:sm:3'/></stream:features>";

const QByteArray streamsNs = " xmlns='urn:ietf:params:xml:ns:xmpp-streams'";

QRegularExpression clientHeader()
{
    // Matches only once the closing bracket has arrived, so a header that comes in pieces is not
    // answered halfway.
    return QRegularExpression(QStringLiteral("<stream:stream[^>]*>"));
}

QRegularExpression clientAuth()
{
    // Covers an element that closes itself and one with content. For the latter it waits for the
    // end tag, so the whole message is in before the server answers.
    return QRegularExpression(QStringLiteral("<auth[^>]*/>|</auth>"));
}

// Up to the client's authentication, then what the server answers to it.
Script authAnswered(const QByteArray &answer)
{
    // The order is that of the protocol: the client sends its credentials only after it has seen
    // the mechanisms, and these only count inside an opened stream.
    return Script().expect(clientHeader()).send(serverHeader + plainFeatures).expect(clientAuth()).send(answer);
}

QByteArray streamError(const QByteArray &inner)
{
    // The end tag of the stream follows the error, because a stream error is final and nothing may
    // come after it.
    return "<stream:error>" + inner + "</stream:error></stream:stream>";
}

QByteArray saslFailure(const QByteArray &inner)
{
    return "<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + inner + "</failure>";
}

// Answers the password question with no and counts it.
class RefusingPrompts : public AccountPrompts {
public:
    void askPassword(KivAccount *, PasswordQuestion, bool, std::function<void(const PasswordAnswer &)> answer) override
    {
        // The answer is given before the call returns, so the count and the refusal are both
        // complete once the account has asked.
        ++passwordAsked;
        answer(PasswordAnswer());
    }
    void askServerCertificate(
        KivAccount *, const CertificateQuestion &, std::function<void(CertificateAnswer)> answer) override
    {
        answer(CertificateAnswer::Cancel);
    }
    bool keepPasswordInFile(KivAccount *, const QString &) override { return false; }
    void showServerCertificate(KivAccount *, const QCA::Certificate &, int, int) override { }

    int passwordAsked = 0;
};

// Every line Qt's logging gives out while it lives, passed on to the handler before it.
class LogCapture {
public:
    LogCapture()
    {
        // A Qt message handler is a plain function and carries no object, hence the static
        // pointer. Only one capture can be in use at a time; a second one would take over the
        // pointer and clear it for both.
        current = this;
        previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        // The old handler goes back in first, so that new messages no longer reach this class when
        // the pointer is cleared.
        qInstallMessageHandler(previous);
        current = nullptr;
    }

    QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (current)
            current->lines += message;
        // Passing the message on keeps the normal log output of the test run while its lines are
        // being collected.
        if (previous)
            previous(type, context, message);
    }

    static inline LogCapture *current = nullptr;
    static inline QtMessageHandler previous = nullptr;
};

} // namespace

// An account logging in to a server that ends the attempt: the text it shows for what the
// server said, and whether it tries again or asks for the password.
class ConnectionErrorServerTest : public QObject {
    Q_OBJECT

    QLocale previousLocale;
    KivoraTest::ScriptedServer *server = nullptr;
    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;
    // Accounts are given the addresses of these two members, which is why a new case resets their
    // contents in place instead of making new objects.
    RefusingPrompts prompts;
    ManualClock clock;

    KivAccount *newAccount(bool streamManagement = false)
    {
        UserAccount settings;
        settings.name = QStringLiteral("alice");
        settings.jid = QStringLiteral("alice@example.org");
        settings.password = password;
        // The address of the scripted server is set outright, as example.org would otherwise have
        // to be looked up and would lead elsewhere.
        settings.useHost = true;
        settings.host = server->host();
        settings.port = server->port();
        // The script speaks no TLS. PLAIN over an open connection is refused by cautious settings,
        // so it has to be allowed expressly, or each login would end with no mechanism in common.
        settings.ssl = UserAccount::SslNo;
        settings.allowPlain = UserAccount::AllowPlainAlways;
        settings.automaticResource = false;
        settings.resource = QStringLiteral("desk");
        settings.enableSm = streamManagement;
        settings.enabled = true;
        auto *account = new KivAccount(settings, contactList);
        // Prompts and clock must be in place before the account goes online, or its first question
        // or retry would go past them.
        account->setPrompts(&prompts);
        account->reconnectSchedule()->setClock(&clock);
        return account;
    }

    // Logs in and waits for the error's text; empty when none came.
    static QString loginError(KivAccount *account)
    {
        // The spy is set up before the login starts, so an error raised right away is not missed.
        QSignalSpy errors(account, &KivAccount::connectionError);
        account->setStatus(XMPP::Status(XMPP::Status::Online));
        QString text;
        const bool came = KivoraTest::waitUntil(
            [&] {
                for (const QList<QVariant> &args : std::as_const(errors)) {
                    // The signal can also come with an empty text, which is no error to report.
                    // The first text with content is taken and later ones are ignored.
                    if (!args.first().toString().isEmpty()) {
                        text = args.first().toString();
                        return true;
                    }
                }
                return false;
            },
            15000);
        return came ? text : QString();
    }

private slots:
    void initTestCase()
    {
        testDataDir();
        privateKeychain(nullptr);
        // A default-constructed QLocale is the current default, saved here because init replaces
        // it for the whole process.
        previousLocale = QLocale();
    }

    void cleanupTestCase()
    {
        QLocale::setDefault(previousLocale);
        TranslationManager::instance()->loadTranslation(QStringLiteral("en"));
    }

    void init()
    {
        // A language of its own, to see the server's text of that language picked.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // The locale and the translation are two separate settings, and both are set to German, so
        // the rows can tell German texts from English and untagged ones.
        TranslationManager::instance()->loadTranslation(QStringLiteral("de"));
        server = new KivoraTest::ScriptedServer;
        QVERIFY(server->listen());
        // Count and waits start from nothing, so the checks at the end of a case speak of that
        // case alone.
        prompts = RefusingPrompts();
        clock.waits.clear();
        environment = new TestEnvironment;
        contactList = new KivContactList(environment, environment);
    }

    void cleanup()
    {
        // The environment goes before the server, so the server is still there while the
        // environment is taken down. The pointers are cleared because the next init assigns new
        // objects to them.
        delete environment;
        environment = nullptr;
        delete server;
        server = nullptr;
        // Error boxes stay open after a case, and the next one searches the open boxes by their
        // text, so a leftover could be taken for its own. topLevelWidgets returns a list of its
        // own, which deleting a widget doesn't alter.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox *>(widget))
                delete widget;
        }
    }

    void serverEndsTheLogin_data()
    {
        QTest::addColumn<bool>("atAuthentication");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reconnects");
        QTest::addColumn<bool>("asksPassword");

        // These errors come in reply to the client's header, before any login, so none of them may
        // lead to a question for the password.
        const auto stream = [](const char *name, const QByteArray &inner, const QString &text, bool reconnects) {
            QTest::newRow(name) << false << streamError(inner) << text << reconnects << false;
        };
        const QByteArray ns = " xmlns='urn:ietf:params:xml:ns:xmpp-streams'";
        stream("internal server error with a reason",
            "<internal-server-error" + ns + "/><text" + ns + ">down for maintenance</text>",
            "XMPP Stream Error: Internal server error\ndown for maintenance", true);
        stream("conflict", "<conflict" + ns + "/>", "XMPP Stream Error: Conflict (remote login replacing this one)\n",
            false);
        stream("idle", "<connection-timeout" + ns + "/>", "XMPP Stream Error: Timed out from inactivity\n", true);
        // The server refuses the stream as it is opened: another attempt would open it alike.
        stream("invalid from", "<invalid-from" + ns + "/>", "XMPP Stream Error: Invalid From\n", false);
        stream("not well formed", "<not-well-formed" + ns + "/>", "XMPP Stream Error: Invalid XML\n", false);
        // The German text is picked over the English one that precedes it, because init has set
        // the interface to German.
        stream("policy in the user's language",
            "<policy-violation" + ns + "/><text xml:lang='en'" + ns + ">Too many logins</text><text xml:lang='de'" + ns
                + ">Zu viele Anmeldungen</text>",
            "XMPP Stream Error: Policy violation\nZu viele Anmeldungen", false);
        stream("out of resources", "<resource-constraint" + ns + "/>", "XMPP Stream Error: Server out of resources\n",
            false);
        // French is neither the interface language nor English, so the text is left out and only
        // the first line remains.
        stream("shutting down", "<system-shutdown" + ns + "/><text xml:lang='fr'" + ns + ">arrêt</text>",
            "XMPP Stream Error: Server is shutting down\n", true);
        stream("reset", "<reset" + ns + "/>", "XMPP Stream Error: Stream reset (security implications)\n", true);
        stream("undefined condition", "<undefined-condition" + ns + "/><text" + ns + ">no idea</text>",
            "XMPP Stream Error: Generic stream error\nno idea", true);
        // On the wire the host and version conditions are stream errors like the ones above; the
        // client reports them as negotiation errors, and the expected prefix changes with that.
        stream("host gone", "<host-gone" + ns + "/>", "Stream Negotiation Error: Host no longer hosted\n", false);
        stream("host unknown", "<host-unknown" + ns + "/>", "Stream Negotiation Error: Host unknown\n", false);
        stream("remote connection failed", "<remote-connection-failed" + ns + "/>",
            "Stream Negotiation Error: A required remote connection failed\n", true);
        stream("see other host", "<see-other-host" + ns + ">other.example.org</see-other-host>",
            "Stream Negotiation Error: See other host: other.example.org\nother.example.org", false);
        // The host is named in the first line and again as the stream's text, and the server's
        // reason follows on a third line.
        stream("see other host with a reason",
            "<see-other-host" + ns + ">other.example.org</see-other-host><text" + ns + ">moved</text>",
            "Stream Negotiation Error: See other host: other.example.org\nother.example.org\nmoved", false);
        stream("unsupported version", "<unsupported-version" + ns + "/>",
            "Stream Negotiation Error: Server does not support proper XMPP version\n", false);

        // No authentication failure is retried, so the lambda fixes that column to false and
        // leaves only the question for the password to the row.
        const auto auth
            = [](const char *name, const QByteArray &inner, const QString &text, bool asksPassword = false) {
                  QTest::newRow(name) << true << saslFailure(inner) << text << false << asksPassword;
              };
        auth("not authorized", "<not-authorized/>", "Authentication error: Wrong Password\n", true);
        auth("account disabled with a reason", "<account-disabled/><text xml:lang='de'>Bitte zahlen</text>",
            "Authentication error: Account disabled\nBitte zahlen");
        auth("credentials expired", "<credentials-expired/>", "Authentication error: Credentials expired\n");
        auth("encryption required", "<encryption-required/>",
            "Authentication error: Encryption required for chosen SASL mechanism\n");
        auth("invalid authzid", "<invalid-authzid/>", "Authentication error: Invalid account information\n");
        auth("invalid mechanism", "<invalid-mechanism/>", "Authentication error: Invalid SASL mechanism\n");
        auth("malformed", "<malformed-request/>", "Authentication error: Malformed request\n");
        auth("too weak", "<mechanism-too-weak/>", "Authentication error: SASL mechanism too weak for this account\n");
        auth("temporary", "<temporary-auth-failure/><text>later</text>",
            "Authentication error: Temporary auth failure\nlater");
        // The server's "aborted" is shown as a plain failure to log in; it must not be mistaken
        // for an abort on the client's side, which has a text of its own and shows no message. A
        // failure without a condition ends up the same way.
        auth("aborted by the server", "<aborted/>", "Authentication error: Unable to login\n");
        auth("no condition", "", "Authentication error: Unable to login\n");
    }

    void serverEndsTheLogin()
    {
        QFETCH(bool, atAuthentication);
        QFETCH(QByteArray, answer);
        QFETCH(bool, reconnects);
        QFETCH(bool, asksPassword);
        // In both scripts the server sends its own stream header first, since an error element has
        // no meaning outside an opened stream.
        server->addScript(
            atAuthentication ? authAnswered(answer) : Script().expect(clientHeader()).send(serverHeader + answer));
        KivAccount *account = newAccount();
        QTEST(loginError(account), "text");
        // The error signal may come before the account has settled, so its state is polled. A
        // retry must show twice: the account stays active and the clock has been asked for a wait.
        QTRY_COMPARE(account->isActive(), reconnects);
        QCOMPARE(!clock.waits.isEmpty(), reconnects);
        QCOMPARE(prompts.passwordAsked, asksPassword ? 1 : 0);
    }

    // The stream names the interface language as a language tag, or no language where the
    // interface has none (the C locale of minimal systems): strict servers refuse the
    // stream for anything else.
    void streamLanguageIsALanguageTag_data()
    {
        QTest::addColumn<QString>("interfaceLanguage");
        QTest::addColumn<QString>("streamLanguage");
        // The language the program starts in under LANG=C.
        QTest::newRow("C locale") << QLocale::c().name().section(QLatin1Char('_'), 0, 0) << QString();
        QTest::newRow("POSIX locale") << QStringLiteral("POSIX") << QString();
        // Underscores become hyphens, so "pt_BR" turns into "pt-BR". The last row shows that a
        // modifier such as "@latin" is cut off before that.
        QTest::newRow("region") << QStringLiteral("pt_BR") << QStringLiteral("pt-BR");
        QTest::newRow("script and region") << QStringLiteral("zh_Hant_TW") << QStringLiteral("zh-Hant-TW");
        QTest::newRow("modifier") << QStringLiteral("sr_RS@latin") << QStringLiteral("sr-RS");
    }

    void streamLanguageIsALanguageTag()
    {
        QFETCH(QString, interfaceLanguage);
        QFETCH(QString, streamLanguage);
        // Overrides the German locale set by init, so that it can't supply a language where the
        // interface has none.
        QLocale::setDefault(QLocale::c());
        TranslationManager::instance()->loadTranslation(interfaceLanguage);
        // A conflict ends the attempt without a retry, which keeps the server at exactly one
        // connection whose received bytes can be examined.
        server->addScript(
            Script().expect(clientHeader()).send(serverHeader + streamError("<conflict" + streamsNs + "/>")));
        KivAccount *account = newAccount();
        QVERIFY(!loginError(account).isEmpty());
        QCOMPARE(server->connectionCount(), 1);
        const QString received = QString::fromUtf8(server->connection(0).received);
        const QRegularExpressionMatch header = clientHeader().match(received);
        QVERIFY2(header.hasMatch(), qPrintable(received));
        // The first group holds the opening quote and the back-reference asks for the same one at
        // the end, so either quoting style is read; the second group is the value. The search is
        // confined to the header.
        const QRegularExpressionMatch lang
            = QRegularExpression(QStringLiteral("\\sxml:lang=(['\"])([^'\"]*)\\1")).match(header.captured());
        // Where no language is expected the attribute itself must be missing: an empty xml:lang
        // would still match and fail here. Without a match captured(2) is a null string, which
        // compares equal to the empty expectation.
        QVERIFY2(lang.hasMatch() == !streamLanguage.isEmpty(), qPrintable(header.captured()));
        QCOMPARE(lang.captured(2), streamLanguage);
    }

    // A server that refuses the stream as the client opens it: the account gives up and
    // shows the server's words, rather than opening the same stream every few seconds.
    void refusedStreamIsShownNotRetried_data()
    {
        QTest::addColumn<QString>("interfaceLanguage");
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<QString>("text");
        const QByteArray ns = streamsNs;
        const QString badLanguage = QStringLiteral("XMPP Stream Error: Invalid XML\nBad value of attribute 'xml:lang'");
        // The first three rows expect the same message although the text is untagged, English for
        // a user without a language, and English for a German user, so no way of tagging may hide
        // the server's reason.
        QTest::newRow("invalid XML with a plain text")
            << QStringLiteral("C") << "<invalid-xml" + ns + "/><text" + ns + ">Bad value of attribute 'xml:lang'</text>"
            << badLanguage;
        QTest::newRow("invalid XML with an English text, no interface language")
            << QStringLiteral("C")
            << "<invalid-xml" + ns + "/><text" + ns + " xml:lang='en'>Bad value of attribute 'xml:lang'</text>"
            << badLanguage;
        QTest::newRow("invalid XML with an English text, German interface")
            << QStringLiteral("de")
            << "<invalid-xml" + ns + "/><text xml:lang='en'" + ns + ">Bad value of attribute 'xml:lang'</text>"
            << badLanguage;
        // A second condition that is reported as invalid XML; the server's words are then the only
        // thing that tells the two apart.
        QTest::newRow("restricted XML") << QStringLiteral("de")
                                        << "<restricted-xml" + ns + "/><text" + ns + ">no comments</text>"
                                        << QStringLiteral("XMPP Stream Error: Invalid XML\nno comments");
        QTest::newRow("invalid from") << QStringLiteral("C")
                                      << "<invalid-from" + ns + "/><text" + ns + ">not yours</text>"
                                      << QStringLiteral("XMPP Stream Error: Invalid From\nnot yours");
    }

    void refusedStreamIsShownNotRetried()
    {
        QFETCH(QString, interfaceLanguage);
        QFETCH(QByteArray, error);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale::c());
        TranslationManager::instance()->loadTranslation(interfaceLanguage);
        server->addScript(Script().expect(clientHeader()).send(serverHeader + streamError(error)));
        KivAccount *account = newAccount();
        QCOMPARE(loginError(account), text);
        QTRY_VERIFY(!account->isActive());
        QVERIFY(clock.waits.isEmpty());
        QCOMPARE(account->connection()->lastError(), text);
        // Everything after the first line break is the server's part, for example "no comments".
        // The box is looked up by it and must then also hold the line before it, so both stand in
        // the same box.
        QTRY_VERIFY(KivoraTest::shownMessageBoxSaying(text.section(QLatin1Char('\n'), 1)));
        QVERIFY(KivoraTest::shownMessageBoxSaying(text.section(QLatin1Char('\n'), 1))
                    ->text()
                    .contains(text.section(QLatin1Char('\n'), 0, 0)));
        // Gives a stray second attempt the time to reach the server before the connections are
        // counted.
        KivoraTest::expectNothingFor(100);
        QCOMPARE(server->connectionCount(), 1);
    }

    void noMechanismInCommonNamesWhatTheServerOffers()
    {
        // The script ends with the features and expects no authentication, because the client
        // finds nothing it can use and gives up by itself.
        server->addScript(Script()
                              .expect(clientHeader())
                              .send(serverHeader
                                  + "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                                    "<mechanism>X-KIVORA-TOKEN</mechanism></mechanisms></stream:features>"));
        KivAccount *account = newAccount();
        const QString offered = QStringLiteral("Offered mechanisms: X-KIVORA-TOKEN");
        QCOMPARE(loginError(account),
            QStringLiteral("Authentication error: No appropriate mechanism available for given security settings "
                           "(e.g. SASL library too weak, or plaintext authentication not enabled)\n")
                + offered);
        QTRY_VERIFY(!account->isActive());
    }

    // The session is lost, and the server no longer knows it when the stream comes back:
    // a new session is bound on that connection at once, and the account starts it as
    // after a login, without an error or a wait for the next attempt.
    void refusedResumptionBindsANewSessionAtOnce()
    {
        // A result is matched to its request by the id, so the script relies on the client calling
        // its bind request "bind_1" on both connections.
        const QByteArray bound = "<iq type='result' id='bind_1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
                                 "<jid>alice@example.org/desk</jid></bind></iq>";
        // The client opens the stream anew after its login has succeeded, hence the second header
        // in the same connection. Both scripts start from a copy of this part.
        const Script loggedIn = authAnswered("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>")
                                    .expect(clientHeader())
                                    .send(serverHeader + sessionFeatures);
        // The first connection binds, turns on stream management under the id "kivora-sm" and is
        // cut at the roster request, when there is a session that can be resumed.
        server->addScript(Script(loggedIn)
                              .expect(QByteArray("</iq>"))
                              .send(bound)
                              .expect(QByteArray("<enable"))
                              .send("<enabled xmlns='urn:xmpp:sm:3' id='kivora-sm' resume='true'/>")
                              .expect(QByteArray("jabber:iq:roster"))
                              .close());
        // The second one must ask for that very id. It is told that the session is unknown, and
        // then expects a bind on the same connection, followed by the steps of a fresh login up to
        // the roster request.
        server->addScript(Script(loggedIn)
                              .expect(QRegularExpression(QStringLiteral("<resume[^>]*previd=.kivora-sm")))
                              .send("<failed xmlns='urn:xmpp:sm:3'><item-not-found "
                                    "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></failed>")
                              .expect(QByteArray("</iq>"))
                              .send(bound)
                              .expect(QByteArray("<enable"))
                              .send("<enabled xmlns='urn:xmpp:sm:3' id='kivora-sm-2' resume='true'/>")
                              .expect(QByteArray("jabber:iq:roster")));
        KivAccount *account = newAccount(true);
        QSignalSpy errors(account, &KivAccount::connectionError);
        QSignalSpy replaced(account->client(), &XMPP::Client::sessionReplaced);
        account->setStatus(XMPP::Status(XMPP::Status::Online));
        // The count is tested first, as there is no second connection to look at until it has
        // reached 2.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return server->connectionCount() == 2 && server->connection(1).scriptDone; }, 15000));
        QCOMPARE(replaced.count(), 1);
        // Signals with an empty text are allowed, since they report no error; one with words would
        // mean that the user was shown a failure.
        for (const QList<QVariant> &error : std::as_const(errors))
            QVERIFY2(error.first().toString().isEmpty(), qPrintable(error.first().toString()));
        QVERIFY(account->isActive());
        QVERIFY(clock.waits.isEmpty());
        KivoraTest::expectNothingFor(100);
        // Still two: the new session was set up on the connection that refused the resumption, not
        // on a third one.
        QCOMPARE(server->connectionCount(), 2);
    }

    // A server that repeats the password, or the PLAIN message that carried it, in its
    // reason: neither the text, the message box nor the log shows it.
    void passwordRepeatedByTheServerIsNeverShown()
    {
        // The length of 7 counts the zero byte, the five letters of the name and the second zero
        // byte; without it the array would end at the first one. With the password appended this
        // is the message that PLAIN sends in Base64.
        const QByteArray sent = QByteArray("\0alice\0", 7) + password.toUtf8();
        const QString plainMessage = QString::fromLatin1(sent.toBase64());
        const QString reason = QStringLiteral("you sent %1 as %2").arg(password, plainMessage);
        // The password holds an ampersand, which has to be escaped, or the answer would not be
        // well-formed XML and the client would report a different error.
        server->addScript(
            authAnswered(saslFailure("<temporary-auth-failure/><text>" + reason.toHtmlEscaped().toUtf8() + "</text>")));
        // Created before the account, so the log of the whole login is captured. Its destructor
        // restores the old handler even when a failed check leaves the function early.
        LogCapture log;
        KivAccount *account = newAccount();
        const QString text = loginError(account);
        QCOMPARE(text, QStringLiteral("Authentication error: Temporary auth failure\nyou sent ******** as ********"));
        QTRY_VERIFY(KivoraTest::shownMessageBoxSaying(QStringLiteral("Temporary auth failure")));
        const QString boxText = KivoraTest::shownMessageBoxSaying(QStringLiteral("Temporary auth failure"))->text();
        QVERIFY(boxText.contains(QLatin1String("you sent ******** as ********")));
        // The exact texts were compared above, but the log has no fixed wording, so here each of
        // the three is searched for the password both in clear and inside the encoded message.
        for (const QString &shown : QStringList { text, boxText, log.lines.join(QLatin1Char('\n')) }) {
            QVERIFY(!shown.contains(password));
            QVERIFY(!shown.contains(plainMessage));
        }
    }
};

KIVORA_TEST(ConnectionErrorServerTest)
#include "tst_connectionerror_server.moc"
