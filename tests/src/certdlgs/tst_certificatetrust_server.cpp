/*
 * Logs accounts in to a real local server whose certificate is swapped between tests, answers the
 * question that appears with mouse clicks, and reads the resulting trust from the account's
 * settings. The tests share the server and the certificate it last presented: some replace it,
 * others go on with the one they find, and a test that leaves an unsuitable one clears the member
 * so that a later test presents its own. Questions are found among the application's open windows,
 * not through the account, so a test must not leave one open for the next.
 */
#include "testregistry.h"
#include "testwait.h"

#include "certificatedisplaydialog.h"
#include "certificateerrordialog.h"
#include "dialogprompts.h"
#include "kivaccount.h"
#include "miniclient.h"
#include "prosodyserver.h"
#include "serveraccount.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testcertificateauthority.h"

#include <QtCore/QPointer>
#include <QtCrypto>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

// Closed dialogs can stay in the list of top-level widgets until they are deleted, hence the check
// for visibility. The order of that list is not defined, so the result is clear only while a
// single question is open.
CertificateErrorDialog *openQuestion()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<CertificateErrorDialog *>(widget);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Collects the labels at every depth, so a test can look for a text without knowing which label
// shows it, and can print them all when it is missing.
QStringList labelTexts(QWidget *dialog)
{
    QStringList texts;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

// Returns false when no button has exactly this text, so a QVERIFY around the call also proves
// that the choice is offered. It leaves the loop right after the click, since the click may close
// the dialog the other buttons belong to.
bool press(QWidget *dialog, const QString &text)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == text) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

} // namespace

// The program's certificate question against a private prosody that presents a
// self-signed certificate or a good one for another host: what the user decides is
// what the account keeps, and a question outlives neither its account nor its client.
class CertificateTrustServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture { { QStringLiteral("alice") } };
    // Taken from the fixture, which therefore has to be declared before it: members are
    // initialised in the order of their declaration.
    KivoraTest::ProsodyServer *server = fixture.server();
    // The accounts get a pointer to this one object, so it has to outlive them.
    DialogPrompts prompts;
    // What the server presents at the moment, kept from one test to the next. Null tells the tests
    // that check it to present a certificate of their own.
    KivoraTest::TestCertificateAuthority::Certificate serverCertificate;

    // Restarts the server with a certificate of its own.
    bool presentCertificate(const KivoraTest::TestCertificateAuthority::Certificate &certificate)
    {
        // A certificate that could not be issued is refused before anything changes, so the server
        // runs on with the one it had.
        if (certificate.isNull())
            return false;
        serverCertificate = certificate;
        server->stop();
        // Set between stop and start, so the new process reads it. The value is a Lua table, such
        // as { certificate = "/tmp/c.pem"; key = "/tmp/k.pem" }. Both paths go into one arg()
        // call, so a "%2" within the first path would not be replaced.
        server->setConfigOption(QStringLiteral("ssl"),
            QStringLiteral("{ certificate = \"%1\"; key = \"%2\" }")
                .arg(certificate.certificateFile, certificate.keyFile));
        return server->start();
    }

    // Goes from PEM to DER through QCA, because the accounts keep a trusted certificate as DER and
    // the two are compared byte for byte.
    QByteArray serverDer() const
    {
        return QCA::Certificate::fromPEM(QString::fromLatin1(serverCertificate.certificatePem)).toDER();
    }

    // Puts the account into the contact list that init() made for the current test. The prompts
    // are set here, before any login can start.
    KivAccount *newAccount(const UserAccount &settings)
    {
        auto *account = new KivAccount(settings, fixture.contactList());
        account->setPrompts(&prompts);
        return account;
    }

    // Starts the login as the user does and waits for the question.
    CertificateErrorDialog *loginAsks(KivAccount *account)
    {
        account->setStatus(XMPP::Status(XMPP::Status::Online), false, true);
        // The wait keeps the event loop running, which the connection needs to get as far as the
        // handshake. Null means that no question came within 15 seconds, so callers check the
        // result before using it.
        if (!KivoraTest::waitUntil([] { return openQuestion() != nullptr; }, 15000))
            return nullptr;
        return openQuestion();
    }

private slots:
    // start() reports a problem as text. Comparing that text with an empty one, and not just
    // testing it, puts the reason into the test's output.
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }

    // Runs before each test and each data row, so accounts of an earlier one are not in the list.
    void init() { fixture.newContactList(); }

    // Runs after a failed test too. A question still open here could be taken by the next test's
    // openQuestion() for its own, so this waits until it has gone.
    void cleanup()
    {
        fixture.endCase();
        QTRY_VERIFY(!openQuestion());
    }

    // Trusting a self-signed certificate keeps its DER; the next login asks nothing, a
    // different certificate asks again and "connect anyway" keeps nothing.
    void trustedSelfSignedCertificateIsKept()
    {
        // The certificate carries the server's own domain and address, so the names fit and the
        // self-signature is what is left to complain about.
        QVERIFY(presentCertificate(server->certificateAuthority()->issueSelfSigned(
            server->domain(), { server->domain() }, { server->host() })));
        KivAccount *account = newAccount(fixture.record(QStringLiteral("alice")));
        // Attached before the login, because the account reports its changed settings while the
        // trust is being stored.
        QSignalSpy updated(account, &KivAccount::updatedAccount);
        CertificateErrorDialog *question = loginAsks(account);
        QVERIFY(question);
        QCOMPARE(question->windowTitle(), QStringLiteral("Server Authentication"));
        QVERIFY2(labelTexts(question).contains(QStringLiteral("The %1 certificate failed the authenticity test.\n\n"
                                                              "Certificate is self-signed")
                                                   .arg(server->domain())),
            qPrintable(labelTexts(question).join(QLatin1Char('|'))));
        QVERIFY(press(question, QStringLiteral("&Trust this certificate")));
        // Nobody starts a second login: the connection that asked goes on once the answer is
        // given.
        QVERIFY(KivoraTest::waitUntil([account] { return account->loggedIn(); }, 15000));
        QCOMPARE(account->userAccount().tlsOverrideCertificate, serverDer());
        QVERIFY(account->userAccount().tlsOverrideDomain.isEmpty());
        QVERIFY(updated.count() > 0);

        account->showCert();
        CertificateDisplayDialog *display = nullptr;
        // The details are a window of their own here, so they are looked for among the top-level
        // widgets. The assignment inside the condition leaves the visible dialog in display when
        // the search succeeds.
        QVERIFY(KivoraTest::waitUntil([&display] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if ((display = qobject_cast<CertificateDisplayDialog *>(widget)) && display->isVisible())
                    return true;
            }
            return false;
        }));
        // Trust lets the login through but does not change the verdict: the certificate is still
        // shown as not valid, with the reason.
        QCOMPARE(display->findChild<QLabel *>(QStringLiteral("lb_valid"))->text(),
            QStringLiteral("The certificate is NOT valid!\nReason: Certificate is self-signed."));
        display->close();

        // A copy of the settings with the trust in them. It outlives the account deleted below and
        // later makes a new account that already trusts the first certificate.
        const UserAccount kept = account->userAccount();
        QSignalSpy gone(account, &KivAccount::disconnected);
        account->logout(false, KivAccount::statusAfterLogout());
        // The signal may come during logout() itself. wait() looks for a further signal, so the
        // count is checked first; otherwise an early one would cost five seconds and a failure.
        QVERIFY(gone.count() > 0 || gone.wait(5000));
        account->setStatus(XMPP::Status(XMPP::Status::Online));
        // Waits for either outcome, so a question that should not come ends the wait at once and
        // fails the next check.
        QVERIFY(KivoraTest::waitUntil([account] { return account->loggedIn() || openQuestion(); }, 15000));
        QVERIFY(!openQuestion());
        delete account;

        // Same names as before but newly issued, so its DER differs from the trusted one. The
        // trust covers one exact certificate and not the names in it.
        QVERIFY(presentCertificate(server->certificateAuthority()->issueSelfSigned(
            server->domain(), { server->domain() }, { server->host() })));
        account = newAccount(kept);
        question = loginAsks(account);
        QVERIFY(question);
        QVERIFY(press(question, QStringLiteral("&Connect anyway")));
        QVERIFY(KivoraTest::waitUntil([account] { return account->loggedIn(); }, 15000));
        QCOMPARE(account->userAccount().tlsOverrideCertificate, kept.tlsOverrideCertificate);
        // Shows that the two certificates really differ. If they were equal, the comparison before
        // it would say nothing about "connect anyway".
        QVERIFY(account->userAccount().tlsOverrideCertificate != serverDer());
    }

    // Cancel, a logout meanwhile and the account's end all close the question and
    // trust nothing.
    void unansweredQuestionTrustsNothing_data()
    {
        // Each row names one way to end the question. "delete" is not compared with anything
        // below; it is what the last else handles.
        QTest::addColumn<QString>("ending");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("logout") << "logout";
        QTest::newRow("account deleted") << "delete";
        QTest::newRow("reconnect") << "reconnect";
    }

    void unansweredQuestionTrustsNothing()
    {
        QFETCH(QString, ending);
        // Goes on with the certificate an earlier test or row left on the server, which saves a
        // restart, and issues one when this test runs alone.
        if (serverCertificate.isNull() || serverCertificate.certificatePem.isEmpty())
            QVERIFY(presentCertificate(server->certificateAuthority()->issueSelfSigned(
                server->domain(), { server->domain() }, { server->host() })));
        // A QPointer, because one of the endings deletes the account and the checks further down
        // have to know.
        QPointer<KivAccount> account = newAccount(fixture.record(QStringLiteral("alice")));
        QSignalSpy gone(account.data(), &KivAccount::disconnected);
        QPointer<CertificateErrorDialog> question = loginAsks(account);
        QVERIFY(question);
        if (ending == QLatin1String("cancel"))
            QVERIFY(press(question, QStringLiteral("Cancel")));
        else if (ending == QLatin1String("logout"))
            account->logout(false, KivAccount::statusAfterLogout());
        else if (ending == QLatin1String("reconnect"))
            account->reconnectOnce();
        else
            delete account.data();
        QTRY_VERIFY(!question);
        // With the account gone there is no trust left to read; that the question closed was the
        // whole check for this row.
        if (!account)
            return;
        if (ending == QLatin1String("reconnect")) {
            // The new attempt asks its own question.
            QVERIFY(KivoraTest::waitUntil([] { return openQuestion() != nullptr; }, 15000));
            QVERIFY(press(openQuestion(), QStringLiteral("Cancel")));
        }
        // Does not wait: by the time the question is closed the disconnect must already have been
        // reported.
        QVERIFY(gone.count() > 0);
        QVERIFY(!account->isActive());
        QVERIFY(account->userAccount().tlsOverrideCertificate.isEmpty());
        QVERIFY(account->userAccount().tlsOverrideDomain.isEmpty());
    }

    // The crypto layer's verdict on an expired certificate reaches the question, and its
    // details mark the end of validity.
    void expiredCertificateSaysSo()
    {
        KivoraTest::TestCertificateAuthority::Request request;
        // The name and address fit the server, so the question cannot be about the hostname and
        // has to name the expiry.
        request.commonName = server->domain();
        request.dnsNames = { server->domain() };
        request.ipAddresses = { server->host() };
        request.notBefore = QDateTime::currentDateTimeUtc().addDays(-60);
        // Ended one day ago, which leaves room for differences between clocks or time zones.
        request.notAfter = QDateTime::currentDateTimeUtc().addDays(-1);
        QVERIFY(presentCertificate(server->certificateAuthority()->issue(request)));
        KivAccount *account = newAccount(fixture.record(QStringLiteral("alice")));
        QPointer<CertificateErrorDialog> question = loginAsks(account);
        QVERIFY(question);
        QVERIFY2(labelTexts(question).contains(QStringLiteral("The %1 certificate failed the authenticity test.\n\n"
                                                              "Certificate has expired")
                                                   .arg(server->domain())),
            qPrintable(labelTexts(question).join(QLatin1Char('|'))));
        QVERIFY(press(question, QStringLiteral("&Details...")));
        // Opened from the question, the details are its child. They are left open here and go with
        // the question after Cancel.
        auto *display = question->findChild<CertificateDisplayDialog *>();
        QVERIFY(display && display->isVisible());
        QCOMPARE(display->findChild<QLabel *>(QStringLiteral("lb_notAfter"))
                     ->palette()
                     .color(QPalette::Active, QPalette::WindowText),
            QColor(129, 0, 0));
        QVERIFY(press(question, QStringLiteral("Cancel")));
        QTRY_VERIFY(!question);
        QVERIFY(!account->isActive());
        // The tests run in the order they are declared. Without this reset the next one would find
        // a certificate set and go on with the expired one.
        serverCertificate = KivoraTest::TestCertificateAuthority::Certificate();
    }

    // The minimal client of the account dialogs asks the same way and keeps the trust
    // for the account it makes; the question goes with the client.
    void miniClientAsksTheSameWay()
    {
        if (serverCertificate.isNull())
            QVERIFY(presentCertificate(server->certificateAuthority()->issueSelfSigned(
                server->domain(), { server->domain() }, { server->host() })));
        const XMPP::Jid jid(server->account(QStringLiteral("alice")).jid());
        auto *client = new MiniClient(nullptr);
        // Attached before the session starts, so a handshake that completed early would be
        // recorded too.
        QSignalSpy handshaken(client, &MiniClient::handshaken);
        client->startSession(jid, false, true, server->host(), server->c2sPort(), QString());
        QVERIFY(KivoraTest::waitUntil([] { return openQuestion() != nullptr; }, 15000));
        CertificateErrorDialog *question = openQuestion();
        QCOMPARE(question->windowTitle(), QStringLiteral("Server Authentication"));
        QVERIFY(press(question, QStringLiteral("&Trust this certificate")));
        QVERIFY(handshaken.wait(15000));
        QCOMPARE(client->tlsOverrideCert(), serverDer());

        // A second client gone while it asks takes its question with it.
        auto *second = new MiniClient(nullptr);
        // The first client is still alive and trusts the certificate, yet the second has to ask:
        // the trust belongs to one client and is not shared.
        second->startSession(jid, false, true, server->host(), server->c2sPort(), QString());
        QVERIFY(KivoraTest::waitUntil([] { return openQuestion() != nullptr; }, 15000));
        QPointer<CertificateErrorDialog> open = openQuestion();
        delete second;
        QTRY_VERIFY(!open);
        delete client;
    }

    // A good certificate for another host with one common name offers that name; once
    // trusted, the next login asks nothing.
    void trustedDomainHoldsForValidCertificate()
    {
        // Issued by the authority and not self-signed, with the server's address but a foreign
        // name, so the hostname is the one thing wrong.
        QVERIFY(presentCertificate(server->certificateAuthority()->issue(
            QStringLiteral("elsewhere.test"), { QStringLiteral("elsewhere.test") }, { server->host() })));
        KivAccount *account = newAccount(fixture.record(QStringLiteral("alice")));
        CertificateErrorDialog *question = loginAsks(account);
        QVERIFY(question);
        QVERIFY2(labelTexts(question).contains(QStringLiteral("The %1 certificate failed the authenticity test.\n\n"
                                                              "The hostname does not match the one the certificate "
                                                              "was issued to.")
                                                   .arg(server->domain())),
            qPrintable(labelTexts(question).join(QLatin1Char('|'))));
        QVERIFY(press(question, QStringLiteral("&Trust this domain")));
        QVERIFY(KivoraTest::waitUntil([account] { return account->loggedIn(); }, 15000));
        // What is stored is the name from the certificate, not the domain the account logs in to.
        // The certificate itself is not stored, so the two kinds of trust stay apart.
        QCOMPARE(account->userAccount().tlsOverrideDomain, QStringLiteral("elsewhere.test"));
        QVERIFY(account->userAccount().tlsOverrideCertificate.isEmpty());

        QSignalSpy gone(account, &KivAccount::disconnected);
        account->logout(false, KivAccount::statusAfterLogout());
        QVERIFY(gone.count() > 0 || gone.wait(5000));
        account->setStatus(XMPP::Status(XMPP::Status::Online));
        QVERIFY(KivoraTest::waitUntil([account] { return account->loggedIn() || openQuestion(); }, 15000));
        QVERIFY(!openQuestion());
        const UserAccount kept = account->userAccount();
        delete account;

        // With a second common name the trusted one alone no longer names the server.
        KivoraTest::TestCertificateAuthority::Request twoNames;
        // The DNS name is unchanged and the first common name is still the trusted one; the second
        // common name alone makes the difference.
        twoNames.commonName = QStringLiteral("elsewhere.test");
        twoNames.extraCommonNames = { QStringLiteral("second.test") };
        twoNames.dnsNames = { QStringLiteral("elsewhere.test") };
        twoNames.ipAddresses = { server->host() };
        QVERIFY(presentCertificate(server->certificateAuthority()->issue(twoNames)));
        account = newAccount(kept);
        question = loginAsks(account);
        QVERIFY(question);
        // Here the certificate is offered for trust and not the domain, since there is no longer
        // one single name to offer.
        QVERIFY(press(question, QStringLiteral("&Trust this certificate")));
        QVERIFY(KivoraTest::waitUntil([account] { return account->loggedIn(); }, 15000));
        QCOMPARE(account->userAccount().tlsOverrideCertificate, serverDer());
        // The new trust is added beside the old one: storing the certificate must not wipe the
        // domain trusted earlier.
        QCOMPARE(account->userAccount().tlsOverrideDomain, QStringLiteral("elsewhere.test"));
    }
};

KIVORA_TEST(CertificateTrustServerTest)
#include "tst_certificatetrust_server.moc"
