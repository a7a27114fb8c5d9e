/*
 * Drives the account dialogs against a live prosody server: logging in through a proxy,
 * registering, unregistering, changing a password, being prompted for one and answering a captcha.
 * The server, its users and the proxy manager last for the whole class, while init() and cleanup()
 * give each test, and each data row, its own TestController and so its own account list. Modal
 * dialogs are worked from callbacks installed before the click or call that opens them, and
 * results are checked once that call has returned. Changes to credentials are confirmed by real
 * logins, with the account through logIn() or with a separate client through canLogIn().
 */
#include "testregistry.h"

#include "accountadddlg.h"
#include "accountdialogs.h"
#include "accountmanagedlg.h"
#include "accountmodifydlg.h"
#include "accountregdlg.h"
#include "busywidget.h"
#include "captchadlg.h"
#include "changepassworddlg.h"
#include "client.h"
#include "dialogfixture.h"
#include "dialogprompts.h"
#include "kivaccount.h"
#include "message.h"
#include "miniclient.h"
#include "optionstree.h"
#include "passdialog.h"
#include "privatekeychain.h"
#include "prosodyserver.h"
#include "proxymanager.h"
#include "serveraccount.h"
#include "serverfixture.h"
#include "testproxies.h"
#include "testwait.h"
#include "xdata.h"
#include "xdatawidget.h"

#include <QtCrypto>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTextEdit>

// The account dialogs against a private prosody that allows registration.
class AccountDialogsServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    // The tests take ready-made records only for these two users. Tests that delete a user or
    // change a password make their own through newUser(), so alice and bob stay usable in whatever
    // order the tests run.
    KivoraTest::ServerFixture prosody { { QStringLiteral("alice"), QStringLiteral("bob") } };
    // Must stay declared after prosody, because members are initialised in declaration order and
    // this one calls into it.
    KivoraTest::ProsodyServer *server = prosody.server();
    TestController *fixture = nullptr;
    // Created in initTestCase() as a child of this object, so it is deleted by the QObject base
    // destructor, after the member proxyManager that was initialised with it is already gone.
    OptionsTree *proxies = nullptr;
    // The program's proxy profiles, as its owner makes them.
    ProxyManager proxyManager;

    // Starts a login and spins until it succeeds, a connection error arrives or 20 seconds pass.
    // Only a real login gives true.
    bool logIn(KivAccount *account)
    {
        QSignalSpy roster(account, &KivAccount::rosterRequestFinished);
        // The spy has to exist before setStatus(), or an error raised during that call would be
        // missed and the wait would run its full 20 seconds.
        QSignalSpy error(account, &KivAccount::connectionError);
        account->setStatus(XMPP::Status(XMPP::Status::Online), false, true);
        // The wait also ends on an error, so loggedIn() is asked again to tell success from
        // failure.
        return KivoraTest::waitUntil([&] { return account->loggedIn() || !error.isEmpty(); }, 20000)
            && account->loggedIn();
    }

    // Whether the user's password opens a session, on a connection of its own.
    bool canLogIn(const QString &user, const QString &password)
    {
        MiniClient client(&proxyManager);
        QSignalSpy up(&client, &MiniClient::handshaken);
        QSignalSpy failed(&client, &MiniClient::error);
        BoxAnswerer boxes;
        // The password goes in by address, and the host and port are given explicitly, so the test
        // domain need not resolve. The resource "probe" keeps this session apart from one the
        // tested account may have open.
        client.startSession(XMPP::Jid(user, server->domain(), QStringLiteral("probe")), false, true, server->host(),
            server->c2sPort(), QString(), &password);
        // A timeout counts as a failed login, just like an error. A false result can therefore
        // take up to 20 seconds.
        if (!KivoraTest::waitUntil([&] { return !up.isEmpty() || !failed.isEmpty(); }, 20000))
            return false;
        return !up.isEmpty();
    }

    // A new user on the server and a disabled account of it.
    UserAccount newUser(const QString &user, const QString &password)
    {
        // When the server does not accept the user, the result is a default UserAccount. Callers
        // detect this by its empty jid, so they check that before using the record.
        if (!server->addUser(user, password))
            return UserAccount();
        // Alice's record serves as a template for the connection settings; everything that
        // identifies the user is overwritten below.
        UserAccount settings = record(QStringLiteral("alice"));
        settings.name = user;
        settings.jid = user + QLatin1Char('@') + server->domain();
        settings.password = password;
        settings.keepPassword = true;
        // A test that wants to log in with this record sets enabled back to true before creating
        // the account.
        settings.enabled = false;
        return settings;
    }

    UserAccount record(const QString &user) { return KivoraTest::serverAccount(*server, user); }

private slots:
    void initTestCase()
    {
        privateKeychain(nullptr);
        // start() returns an empty string on success and otherwise the reason, which QCOMPARE then
        // prints. A failure here makes Qt Test skip all the test functions.
        QCOMPARE(prosody.start(), QString());
        proxies = new OptionsTree(this);
        proxyManager.init(proxies);
    }

    // Qt Test calls this before every test function and every data row, so a test can count on an
    // empty account list, as the registration test does when it expects exactly one account.
    void init() { fixture = new TestController(&proxyManager); }

    void cleanup()
    {
        delete fixture;
        fixture = nullptr;
    }

    void logsInThroughLoopbackProxy_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("type");
        QTest::newRow("SOCKS5") << int(TestProxy::Socks5) << "socks";
        QTest::newRow("HTTP CONNECT") << int(TestProxy::HttpConnect) << "http";
    }

    void logsInThroughLoopbackProxy()
    {
        QFETCH(int, kind);
        QFETCH(QString, type);
        TestProxy proxy { TestProxy::Kind(kind) };
        ProxyItem item;
        item.name = type;
        item.type = type;
        item.settings.host = QStringLiteral("127.0.0.1");
        item.settings.port = proxy.port();
        // The profile has no id until the list is applied, so the account's proxyId is read back
        // from lastEdited() afterwards.
        proxyManager.pd_applyList({ item }, 0);
        UserAccount settings = record(QStringLiteral("alice"));
        settings.proxyId = proxyManager.lastEdited();
        KivAccount *account = fixture->list->createAccount(settings);
        AccountDialogs::watchAccount(account);
        QVERIFY(logIn(account));
        // One recorded target shows that the login went through the proxy, and in a single
        // connection.
        QCOMPARE(proxy.targets.size(), 1);
        // Only the port is compared, not the host part. With a client port of 15222 the target
        // would have to end in ":15222".
        QVERIFY(proxy.targets.first().endsWith(QLatin1Char(':') + QString::number(server->c2sPort())));

        // Deleting the profile clears the account's choice before the accounts are saved.
        QString idAtSave;
        // The stored settings are read inside the signal, since the value at that moment is what a
        // save triggered by it would write.
        connect(
            &proxyManager, &ProxyManager::settingsChanged, this, [&] { idAtSave = account->storedSettings().proxyId; });
        // Applying an empty list deletes the profile that the account still refers to.
        proxyManager.pd_applyList({}, -1);
        // The lambda holds a reference to the local idAtSave while proxyManager outlives this
        // function, so a later settingsChanged would write to a dead variable if the connection
        // stayed.
        disconnect(&proxyManager, nullptr, this, nullptr);
        QCOMPARE(idAtSave, QString());
        QVERIFY(proxies->childOptionNames(QStringLiteral("proxies"), true, true).isEmpty());
    }

    void registrationWizardCreatesAnAccountThatLogsIn()
    {
        AccountAddDlg add(fixture->list);
        add.ck_reg->setChecked(true);
        QPointer<AccountModifyDlg> settingsDialog;
        // The settings dialog is looked up while accountCreated is being handled, so it has to be
        // open by then. The cast relies on find() matching the class name passed to it.
        connect(&add, &AccountAddDlg::accountCreated, this, [&](KivAccount *account) {
            settingsDialog = static_cast<AccountModifyDlg *>(AccountDialogs::find(account, "AccountModifyDlg"));
        });
        BoxAnswerer boxes;
        // Starts as a failure text that only the callback clears, so a wizard that never appears
        // fails the test too.
        QString problem = QStringLiteral("the wizard did not open");
        // Runs while the wizard is modal. Returning false leaves any other dialog unhandled; each
        // failure path rejects the wizard, because otherwise the click on pb_add would not return.
        boxes.otherModal = [&](QWidget *modal) {
            auto *wizard = qobject_cast<AccountRegDlg *>(modal);
            if (!wizard)
                return false;
            wizard->grab().save(QStringLiteral("accountregdlg-server.png"));
            problem.clear();
            if (wizard->cb_ssl->currentData().toInt() != 1)
                problem = QStringLiteral("registration does not default to encryption");
            wizard->le_server->setEditText(server->domain());
            wizard->ck_host->setChecked(true);
            wizard->le_host->setText(server->host());
            wizard->le_port->setText(QString::number(server->c2sPort()));
            wizard->pb_next->click();
            // The form comes from the server, so the page changes some time after the click. This
            // wait spins the event loop inside the wizard's own.
            if (!KivoraTest::waitUntil(
                    [wizard] { return wizard->sw_register->currentWidget() == wizard->page_fields; }, 20000)) {
                problem = QStringLiteral("no registration form");
                wizard->reject();
                return true;
            }
            XDataWidget *form = wizard->formWidget();
            // The form's inputs are found by object name, which is the name of the field in the
            // server's form.
            auto *user = form->findChild<QLineEdit *>(QStringLiteral("username"));
            auto *password = form->findChild<QLineEdit *>(QStringLiteral("password"));
            if (!user || !password) {
                problem = QStringLiteral("the form lacks user name or password");
                wizard->reject();
                return true;
            }
            user->setText(QStringLiteral("newcomer"));
            password->setText(QStringLiteral("Fresh-pass-7"));
            wizard->grab().save(QStringLiteral("accountregdlg-fields.png"));
            wizard->pb_next->click();
            return true;
        };
        add.show();
        add.pb_add->click();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(boxes.saw(QStringLiteral("You have successfully registered your account with XMPP address '")
                     + QStringLiteral("newcomer@") + server->domain() + QLatin1Char('\'')),
            qPrintable(boxes.texts.join(QLatin1Char('|'))));
        QCOMPARE(fixture->list->accounts().size(), 1);
        KivAccount *account = fixture->list->accounts().first();
        QCOMPARE(account->name(), QStringLiteral("Default"));
        QVERIFY(settingsDialog);
        settingsDialog->close();
        // The login uses what the wizard stored in the account; the test passes no credentials of
        // its own here.
        QVERIFY(logIn(account));
    }

    void removeAndUnregister()
    {
        const UserAccount settings = newUser(QStringLiteral("leaving"), QStringLiteral("Leave-pass-3"));
        QVERIFY(!settings.jid.isEmpty());
        fixture->list->createAccount(settings);
        AccountManageDlg manager(fixture->list);
        QPointer<AccountRemoveDlg> removal;
        connect(&manager, &AccountManageDlg::removeDialogCreated, this,
            [&](QDialog *dialog) { removal = static_cast<AccountRemoveDlg *>(dialog); });
        BoxAnswerer boxes;
        int step = 0;
        // Makes two attempts in one modal run, first with a wrong password and then with the right
        // one. The value of step stays 0 if the dialog never opens, becomes 1 if the wrong
        // password was refused as expected and -1 if not.
        boxes.otherModal = [&](QWidget *modal) {
            auto *dialog = qobject_cast<AccountRemoveDlg *>(modal);
            if (!dialog)
                return false;
            dialog->rb_removeAndUnreg->click();
            // A wrong password sends nothing and keeps the dialog.
            dialog->le_pass->setText(QStringLiteral("wrong"));
            dialog->pb_remove->click();
            step = boxes.saw(QStringLiteral("Password does not match account.  Please try again."))
                    && !dialog->busy->isActive()
                ? 1
                : -1;
            dialog->le_pass->setText(QStringLiteral("Leave-pass-3"));
            // Set only now, so that the answer is there for the confirmation that the second click
            // brings up and cannot be used up by the wrong-password box.
            boxes.answers = QStringList { QStringLiteral("Remove") };
            dialog->pb_remove->click();
            return true;
        };
        manager.remove();
        QCOMPARE(step, 1);
        QVERIFY2(boxes.saw(QStringLiteral("The account was unregistered successfully.")),
            qPrintable(boxes.texts.join(QLatin1Char('|'))));
        // The account must be gone from the local list, and the login below must fail to show that
        // the server dropped the user as well.
        QVERIFY(fixture->list->accounts().isEmpty());
        QVERIFY(!canLogIn(QStringLiteral("leaving"), QStringLiteral("Leave-pass-3")));
    }

    void passwordChangeTakesEffectOnTheServer()
    {
        UserAccount settings = newUser(QStringLiteral("changer"), QStringLiteral("Old-pass-1"));
        QVERIFY(!settings.jid.isEmpty());
        settings.enabled = true;
        KivAccount *account = fixture->list->createAccount(settings);
        QVERIFY(logIn(account));
        AccountModifyDlg *settingsDialog = AccountDialogs::openSettingsDialog(account);
        // The password field is filled some time after the dialog opens, hence the retrying
        // compare.
        QTRY_COMPARE(settingsDialog->le_pass->text(), QStringLiteral("Old-pass-1"));
        ChangePasswordDlg *dialog = AccountDialogs::changePassword(account);
        QVERIFY(dialog);
        // Asking again while the dialog is open must give the same dialog, not a second one.
        QCOMPARE(AccountDialogs::changePassword(account), dialog);
        // Turns null when the dialog is deleted, which is how the end of a successful change is
        // noticed below.
        QPointer<ChangePasswordDlg> guard(dialog);
        BoxAnswerer boxes;
        dialog->le_pwcur->setText(QStringLiteral("not it"));
        dialog->le_pwnew->setText(QStringLiteral("New-pass-2"));
        dialog->le_pwver->setText(QStringLiteral("New-pass-2"));
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
        // value(0) gives an empty string when no box was shown, so the compare fails cleanly
        // instead of indexing an empty list.
        QCOMPARE(boxes.texts.value(0), QStringLiteral("You entered your old password incorrectly.  Try again."));
        // Only the current password is typed again. The second attempt works because the refusal
        // left both new-password fields filled.
        dialog->le_pwcur->setText(QStringLiteral("Old-pass-1"));
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 20000);
        QVERIFY(boxes.saw(QStringLiteral("Successfully changed password.")));
        QCOMPARE(account->userAccount().password, QStringLiteral("New-pass-2"));
        // The settings dialog was open during the change and must follow it; a stale "Old-pass-1"
        // there could be written back later.
        QCOMPARE(settingsDialog->le_pass->text(), QStringLiteral("New-pass-2"));
        settingsDialog->close();
        QVERIFY(canLogIn(QStringLiteral("changer"), QStringLiteral("New-pass-2")));
        QVERIFY(!canLogIn(QStringLiteral("changer"), QStringLiteral("Old-pass-1")));
    }

    // The program's password prompt says "Wrong Account Password" only when the server
    // refused the password; an account that has none asks under a title of its own. The
    // password typed there logs the account in.
    void passwordPromptTellsWhyItAsks_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("title");
        // Each row has its own user, because the server keeps its users from row to row.
        QTest::newRow("none stored") << "unprompted"
                                     << ""
                                     << "Account Password";
        QTest::newRow("refused") << "mistyped"
                                 << "Not-the-pass-9"
                                 << "Wrong Account Password";
    }

    void passwordPromptTellsWhyItAsks()
    {
        QFETCH(QString, user);
        QFETCH(QString, stored);
        QFETCH(QString, title);
        const QString password = QStringLiteral("Right-pass-4");
        UserAccount settings = newUser(user, password);
        QVERIFY(!settings.jid.isEmpty());
        // The server knows "Right-pass-4" while the account holds the row's value, either nothing
        // or "Not-the-pass-9". That difference is what makes the program ask.
        settings.password = stored;
        settings.keepPassword = false;
        settings.enabled = true;
        KivAccount *account = fixture->list->createAccount(settings);
        DialogPrompts prompts;
        account->setPrompts(&prompts);
        KivoraTest::ModalDriver modals;
        QString shownTitle;
        // Installed before setStatus(), since the prompt may open at any time during the login.
        modals.then<PassDialog>([&](PassDialog *dialog) {
            shownTitle = dialog->windowTitle();
            dialog->grab().save(QStringLiteral("passdialog-%1.png").arg(user));
            QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("le_password")), password);
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        // logIn() is not used here because it gives up at the first connection error; this wait
        // ends only on a login or after 20 seconds.
        account->setStatus(XMPP::Status(XMPP::Status::Online), false, true);
        QVERIFY(KivoraTest::waitUntil([&] { return account->loggedIn(); }, 20000));
        QVERIFY(modals.done());
        // For the refused row the whole title is the application name followed by ": Wrong Account
        // Password".
        QCOMPARE(shownTitle, QCoreApplication::applicationName() + QStringLiteral(": ") + title);
        // The typed password replaces the stored one in the account even though keepPassword is
        // false.
        QCOMPARE(account->userAccount().password, password);
    }

    void captchaOfARoomBeingJoinedIsAnsweredOnce()
    {
        KivAccount *account = fixture->list->createAccount(record(QStringLiteral("bob")));
        QVERIFY(logIn(account));
        CaptchaWatcher watcher(account);
        QPointer<CaptchaDlg> dialog;
        connect(&watcher, &CaptchaWatcher::dialogOpened, this, [&](CaptchaDlg *opened) { dialog = opened; });
        int answers = 0;
        QObject tap; // the client outlives this function and what the tap writes to
        connect(account->client(), &XMPP::Client::xmlOutgoing, &tap, [&answers](const QString &text) {
            // Counts only iq stanzas that carry the captcha namespace, so the presence sent to
            // join the room is not taken for an answer.
            if (text.contains(QLatin1String("<iq")) && text.contains(QLatin1String("urn:xmpp:captcha")))
                ++answers;
        });
        const XMPP::Jid room(QStringLiteral("lounge@") + server->mucDomain());
        // The join has to be under way before the challenge is delivered, as the watcher is being
        // tested on a room that is being joined.
        account->client()->groupChatJoin(room.domain(), room.node(), QStringLiteral("bob"));

        XMPP::XData form;
        form.setRegistrationFormType(QStringLiteral("urn:xmpp:captcha"));
        XMPP::XData::Field answer;
        answer.setType(XMPP::XData::Field::TextSingle);
        answer.setVar(QStringLiteral("ocr"));
        // The markup in the label, like the tag in the body below, is there to be shown as literal
        // text.
        answer.setLabel(QStringLiteral("<b>Enter the text</b>"));
        // A challenge the form can show carries its picture.
        XMPP::XData::Field::MediaElement picture;
        picture.append(QStringLiteral("image/png"), QStringLiteral("cid:sha1+0000@bob.xmpp.org"));
        answer.setMediaElement(picture);
        XMPP::XData::Field id;
        id.setType(XMPP::XData::Field::Hidden);
        id.setVar(QStringLiteral("challenge"));
        id.setValue({ QStringLiteral("captcha-1") });
        XMPP::XData::Field from;
        from.setType(XMPP::XData::Field::Hidden);
        from.setVar(QStringLiteral("from"));
        from.setValue({ room.full() });
        form.setFields({ id, from, answer });
        XMPP::Message challenge(room);
        challenge.setFrom(room);
        challenge.setId(QStringLiteral("captcha-1"));
        challenge.setBody(QStringLiteral("Solve this <script>"));
        challenge.setForm(form);
        // The challenge is handed straight to the watcher, so the server takes no part in it and
        // the dialog must be open when the call returns.
        watcher.messageReceived(challenge);
        QVERIFY(dialog);
        QCOMPARE(dialog->te_message->toPlainText(), QStringLiteral("Solve this <script>"));
        dialog->findChild<QLineEdit *>(QStringLiteral("ocr"))->setText(QStringLiteral("x7k"));
        QVERIFY(dialog->grab().save(QStringLiteral("captchadlg.png")));
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
        // The dialog deletes itself after OK, which also leaves the pointer null for the last
        // check.
        QTRY_VERIFY(!dialog);
        QTRY_COMPARE(answers, 1);

        // A challenge from a contact opens nothing.
        XMPP::Message stray = challenge;
        // Only the sender differs from the challenge that was accepted, so the sender alone must
        // decide that no dialog opens.
        stray.setFrom(XMPP::Jid(QStringLiteral("alice@") + server->domain() + QStringLiteral("/x")));
        watcher.messageReceived(stray);
        QVERIFY(!dialog);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in this source and
// not in a header.
KIVORA_TEST(AccountDialogsServerTest)
#include "tst_accountdlgs_server.moc"
