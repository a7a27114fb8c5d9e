/*
 * Runs chat windows of alice against a real XMPP server and checks both ends: what the window
 * shows, and what bob's session receives, parsed and as raw XML. initTestCase starts the server,
 * logs both accounts in and subscribes them to each other; these sessions are shared by all tests,
 * while init empties bob's logs before each. openWindow joins a window to alice's account by
 * signals in both directions. Nearly every result crosses the network, so the tests poll with a
 * time limit and do not compare at once.
 */
#include "testregistry.h"

#include "accountprompts.h"
#include "chattestsupport.h"
#include "client.h"
#include "conversation.h"
#include "gpgprocess.h"
#include "htmltextcontroller.h"
#include "kivaccount.h"
#include "kivactionlist.h"
#include "kivchatdlg.h"
#include "kivoptions.h"
#include "prosodyserver.h"
#include "sendbuttontemplatesmenu.h"
#include "serveraccount.h"
#include "servercertificates.h"
#include "serverfixture.h"
#include "testchatdlg.h"
#include "testwait.h"
#include "useraccount.h"
#include "userlistitem.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

namespace {

// Each question is answered within the call, with an empty password answer or a cancel, so a login
// that asks something cannot leave the run waiting at a dialog.
class SilentPrompts : public AccountPrompts {
public:
    void askPassword(KivAccount *, PasswordQuestion, bool, std::function<void(const PasswordAnswer &)> answer) override
    {
        answer(PasswordAnswer());
    }
    void askServerCertificate(
        KivAccount *, const CertificateQuestion &, std::function<void(CertificateAnswer)> answer) override
    {
        answer(CertificateAnswer::Cancel);
    }
    bool keepPasswordInFile(KivAccount *, const QString &) override { return false; }
    void showServerCertificate(KivAccount *, const QCA::Certificate &, int, int) override { }
};

} // namespace

// A chat window of alice talking to bob, both logged in to a private prosody. Messages
// from bob reach the window from alice's session, as the account's routing will do.
class ChatDlgServerTest : public QObject {
    Q_OBJECT

private:
    KivAccount *login(const QString &user) { return loginAs(KivoraTest::serverAccount(*server, user)); }

    KivAccount *loginAs(const UserAccount &settings)
    {
        auto *account = new KivAccount(settings, contactList);
        // The prompts are in place before the account goes online, because the login is what may
        // ask. The account gets the address of a member of this class, not an object of its own.
        account->setPrompts(&prompts);
        account->setStatus(XMPP::Status(XMPP::Status::Online));
        return account;
    }

    static void send(KivAccount *from, const QString &xml) { from->client()->send(xml); }

    XMPP::Jid bareOf(KivAccount *account) const { return XMPP::Jid(account->jid().bare()); }

    TestChatDlg *openWindow()
    {
        auto *dlg = new TestChatDlg(bareOf(bob), alice);
        dlg->buildUi();
        dlg->setCloseConfirmation([] { return true; });
        // The window only emits aSend; without this connection nothing would leave. The tests that
        // create a KivChatDlg and send from it have to make the same connection themselves.
        connect(dlg, &ChatDlg::aSend, alice, [this](XMPP::Message &m) { alice->dj_sendMessage(m, true); });
        connect(alice->client(), &XMPP::Client::messageReceived, dlg, [this, dlg](const XMPP::Message &m) {
            // Passing false leaves the resource out of the comparison, so messages from any
            // session of bob get through. With dlg as the context object the connection ends
            // together with the window, and the captured pointer is not used after that.
            if (m.from().compare(bob->jid(), false))
                dlg->incomingMessage(m);
        });
        return dlg;
    }

    // The next message from alice that bob's session parses and that the test accepts,
    // with the XML it came in.
    bool waitForMessageAtBob(
        const std::function<bool(const XMPP::Message &)> &wanted, XMPP::Message *found, QString *xml)
    {
        // The condition below runs again and again until the time is up. seen stops the search
        // after the first hit, so found is written once; if nothing matches it keeps its old value
        // and the result is false.
        bool seen = false;
        const bool ok = KivoraTest::waitUntil(
            [&] {
                for (int i = 0; !seen && i < bobMessages.size(); ++i) {
                    // A match is taken out of the list and the messages that were passed over stay
                    // in it. A second call with the same condition therefore finds a later
                    // message, and a call with another condition can still find an earlier one.
                    if (wanted(bobMessages.at(i))) {
                        *found = bobMessages.takeAt(i);
                        seen = true;
                    }
                }
                return seen;
            },
            10000);
        // A parsed message has no link to the text it came from, so the text is found through the
        // id. If several texts mention the id, as a correction does that names the first message,
        // the last one wins. Callers that do not need the XML pass null.
        if (ok && xml) {
            xml->clear();
            for (const QString &text : std::as_const(bobXml)) {
                if (text.contains(found->id()))
                    *xml = text;
            }
        }
        return ok;
    }

    // A gpg in folder that encrypts only once the file "release" is there, with a made-up
    // block, and answers everything else at once; bob's entry names a key for it. What it
    // returns puts the real gpg back.
    auto useWaitingGpg(const QTemporaryDir &folder)
    {
        QFile script(folder.filePath(QStringLiteral("gpg")));
        if (script.open(QIODevice::WriteOnly)) {
            // The script looks through its arguments for --encrypt. Without it the loop ends and
            // the script exits with success and no output. With it, the input is read to the end
            // first, so that the writing side is not held up, and then the script checks for the
            // file every 0.05 seconds before it prints the block.
            script.write("#!/bin/sh\n"
                         "for arg in \"$@\"; do\n"
                         "  if [ \"$arg\" = --encrypt ]; then\n"
                         "    cat >/dev/null\n"
                         "    while [ ! -e '"
                + QFile::encodeName(folder.filePath(QStringLiteral("release")))
                + "' ]; do sleep 0.05; done\n"
                  "    printf -- '-----BEGIN PGP MESSAGE-----\\n\\nS2l2b3JhIHNlY3JldA==\\n-----END PGP "
                  "MESSAGE-----\\n'\n"
                  "    exit 0\n"
                  "  fi\n"
                  "done\n");
            script.close();
            // A file made by QFile has no execute permission by default, and without it the script
            // could not be started as a program.
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // Read before the next line replaces it; the guard returned below needs the old path to
        // restore it.
        const QString realGpg = GpgProcess::programPath();
        GpgProcess::setProgramPath(script.fileName());
        UserListItem *item = alice->find(bareOf(bob));
        if (item)
            item->setPublicKeyID(QStringLiteral("0123456789ABCDEF"));
        // The caller has to keep this in a named variable, since a dropped return value would
        // restore the real gpg at once. Declared after the folder, it is also destroyed before it,
        // so the program path never points into a folder already removed.
        return qScopeGuard([realGpg, item] {
            GpgProcess::setProgramPath(realGpg);
            if (item)
                item->setPublicKeyID(QString());
        });
    }

    static void releaseGpg(const QTemporaryDir &folder)
    {
        // The script tests only whether the file exists, so opening it for writing is enough; it
        // stays empty.
        QFile release(folder.filePath(QStringLiteral("release")));
        release.open(QIODevice::WriteOnly);
    }

    KivoraTest::ServerFixture fixture { { QStringLiteral("alice"), QStringLiteral("bob") } };
    // This initializer uses fixture, and members are initialized in the order of their
    // declaration, so fixture has to stay above it.
    KivoraTest::ProsodyServer *server = fixture.server();
    KivContactList *contactList = nullptr;
    KivAccount *alice = nullptr;
    KivAccount *bob = nullptr;
    SilentPrompts prompts;
    QList<XMPP::Message> bobMessages;
    // The incoming XML of bob's session as text, not only messages. It shows what was on the wire
    // even where the account changes the parsed message afterwards, as decryption does.
    QStringList bobXml;

private slots:
    void initTestCase()
    {
        // start() returns an empty string on success; comparing, rather than testing for
        // emptiness, makes a failure print the text it returned.
        QCOMPARE(fixture.start(), QString());
        contactList = fixture.newContactList();
        alice = login(QStringLiteral("alice"));
        bob = login(QStringLiteral("bob"));
        QVERIFY(KivoraTest::waitUntil([&] { return alice->loggedIn() && bob->loggedIn(); }, 20000));
        // Connected after both logins, so the traffic of the login stays out of the logs.
        connect(bob->client(), &XMPP::Client::messageReceived, this,
            [this](const XMPP::Message &m) { bobMessages.append(m); });
        connect(bob->client(), &XMPP::Client::xmlIncoming, this, [this](const QString &xml) { bobXml.append(xml); });

        // Each sees the other's presence, so chat states may go out.
        const QString a = alice->jid().bare();
        const QString b = bob->jid().bare();
        // Each direction takes a pair of stanzas, one side's request and the other side's
        // approval. The windows belong to alice, so the wait below is for her to see bob as
        // available.
        send(alice, QStringLiteral("<presence to='%1' type='subscribe'/>").arg(b));
        send(bob, QStringLiteral("<presence to='%1' type='subscribed'/>").arg(a));
        send(bob, QStringLiteral("<presence to='%1' type='subscribe'/>").arg(a));
        send(alice, QStringLiteral("<presence to='%1' type='subscribed'/>").arg(b));
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                UserListItem *item = alice->find(bob->jid());
                return item && item->isAvailable();
            },
            15000));
    }

    void cleanupTestCase() { fixture.endCase(); }

    void init()
    {
        // Receipts and chat states that an earlier test left behind could otherwise satisfy the
        // condition of the next one.
        bobMessages.clear();
        bobXml.clear();
    }

    void pickedTemplateIsSentUnlessOnlyPasting_data()
    {
        QTest::addColumn<bool>("onlyPaste");
        QTest::newRow("send") << false;
        QTest::newRow("only paste") << true;
    }

    void pickedTemplateIsSentUnlessOnlyPasting()
    {
        QFETCH(bool, onlyPaste);
        // The slash of the closing tag is escaped in the stored form.
        KivOptions::instance()->setOption(
            QStringLiteral("options.ui.chat.templates"), QStringList { QStringLiteral("Answers/See <b>you<\\/b>") });
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.only-paste-template"), onlyPaste);
        KivChatDlg *dlg = KivChatDlg::create(bareOf(bob), alice, nullptr);
        dlg->setCloseConfirmation([] { return true; });
        dlg->show();
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg));
        connect(dlg, &ChatDlg::aSend, alice, [this](XMPP::Message &m) { alice->dj_sendMessage(m, true); });
        QSignalSpy sent(dlg, &ChatDlg::aSend);

        SendButtonTemplatesMenu *menu = TabbableWidget::templatesMenu();
        QVERIFY(menu);
        menu->update();
        QAction *picked = nullptr;
        // The stored text divides at its bare slash: "Answers" becomes a submenu and "See
        // <b>you</b>", with the escape undone, the entry in it. value(0) gives null for an empty
        // submenu, which the check below catches before the action is used.
        for (QAction *folder : menu->actions()) {
            if (folder->menu() && folder->text() == QLatin1String("Answers"))
                picked = folder->menu()->actions().value(0);
        }
        QVERIFY(picked);
        QCOMPARE(picked->text(), QStringLiteral("See <b>you</b>"));
        picked->trigger();

        ChatEdit *edit = dlg->findChild<ChatEdit *>();
        if (onlyPaste) {
            QCOMPARE(sent.size(), 0);
            QCOMPARE(edit->toPlainText(), QStringLiteral("See <b>you</b>"));
        } else {
            XMPP::Message message;
            QVERIFY(waitForMessageAtBob(
                [](const XMPP::Message &m) { return m.body() == QLatin1String("See <b>you</b>"); }, &message, nullptr));
            QVERIFY(edit->toPlainText().isEmpty());
        }
        delete dlg;
    }

    void queryCommandsShowThePeersAnswer_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("shown");
        // An empty resource stands for bob's real session, which answers the query. No session has
        // the resource "gone", so its query fails and the fixed sentence appears. The third column
        // is only the start of the line, because the operating system and the time of the last
        // activity differ from run to run.
        QTest::newRow("version of an online resource")
            << QStringLiteral("version") << QString() << QStringLiteral("Version response: N: Kivtest V: 9.1 OS: ");
        QTest::newRow("version of a gone resource") << QStringLiteral("version") << QStringLiteral("gone")
                                                    << QStringLiteral("No version information available.");
        QTest::newRow("idle time of an online resource")
            << QStringLiteral("idle") << QString() << QStringLiteral("Last activity at ");
        QTest::newRow("idle time of a gone resource") << QStringLiteral("idle") << QStringLiteral("gone")
                                                      << QStringLiteral("Could not determine time of last activity.");
    }

    void queryCommandsShowThePeersAnswer()
    {
        QFETCH(QString, command);
        QFETCH(QString, resource);
        QFETCH(QString, shown);
        // Bob's client gives these values when it is asked for its version, so they have to be set
        // before the command runs.
        bob->client()->setClientName(QStringLiteral("Kivtest"));
        bob->client()->setClientVersion(QStringLiteral("9.1"));
        const XMPP::Jid bobHere = bob->client()->jid();
        const XMPP::Jid peer = resource.isEmpty() ? bobHere : bobHere.withResource(resource);
        // The chat stays with the resource it was opened for.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.default-jid-mode"), QStringLiteral("fixed"));
        auto *dlg = new KivChatDlg(peer, alice, nullptr);
        dlg->buildUi();
        dlg->setCloseConfirmation([] { return true; });
        dlg->show();
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg));
        ChatEdit *edit = dlg->findChild<ChatEdit *>();
        edit->setFocus();
        // Ctrl+Space turns the same editor into a command line: the text typed next is taken as a
        // command, and Return runs it and goes back to the chat.
        QTest::keyClick(edit, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(dlg->isCommandModeOpen());
        QTest::keyClicks(edit, command);
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(!dlg->isCommandModeOpen());
        // Put back as soon as the command has run, because the selector test depends on the window
        // following the best resource by itself.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.default-jid-mode"), QStringLiteral("auto"));

        ChatViewRecord &record = recordOf(dlg->findChild<ChatView *>(QStringLiteral("log")));
        // The answer comes from bob's client over the server, or as an error from the server, so
        // the line is waited for and not expected at once.
        QTRY_VERIFY_WITH_TIMEOUT(!record.texts(ChatViewEntry::System).isEmpty(), 10000);
        const QString line = record.texts(ChatViewEntry::System).constLast();
        QVERIFY2(line.startsWith(shown), qPrintable(line));
        if (resource.isEmpty() && command == QLatin1String("version"))
            QVERIFY2(line.contains(bob->client()->osName()), qPrintable(line));
        delete dlg;
    }

    void sendsReceiptRequestCorrectionAndSeesDelivery()
    {
        TestChatDlg *dlg = openWindow();
        QVERIFY(dlg->sendAction()->shortcuts().contains(QKeySequence(Qt::Key_Return)));
        QTest::keyClicks(dlg->chatEdit(), QStringLiteral("hi"));
        dlg->sendAction()->trigger();

        XMPP::Message first;
        QString xml;
        QVERIFY(
            waitForMessageAtBob([](const XMPP::Message &m) { return m.body() == QLatin1String("hi"); }, &first, &xml));
        QCOMPARE(first.type(), int(XMPP::Message::Chat));
        QVERIFY(!first.id().isEmpty());
        QCOMPARE(first.messageReceipt(), XMPP::ReceiptRequest);
        QCOMPARE(first.chatState(), XMPP::StateActive);
        QVERIFY2(xml.contains(QLatin1String("urn:xmpp:receipts")), qPrintable(xml));
        QVERIFY(dlg->chatEdit()->toPlainText().isEmpty());
        const ChatViewEntry shown = dlg->record().entries.last();
        QCOMPARE(shown.messageId, first.id());
        QVERIFY(shown.flags.testFlag(ChatViewEntry::Local));
        QVERIFY(shown.flags.testFlag(ChatViewEntry::AwaitingReceipt));

        // Ctrl+Up brings the line back as a correction of it.
        QAction *previous = nullptr;
        // The action is found by its shortcut among the editor's own actions and then triggered
        // directly, so no key event or keyboard focus is needed.
        for (QAction *action : dlg->chatEdit()->actions()) {
            if (action->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Up)))
                previous = action;
        }
        QVERIFY(previous);
        previous->trigger();
        QCOMPARE(dlg->chatEdit()->toPlainText(), QStringLiteral("hi"));
        QTest::keyClicks(dlg->chatEdit(), QStringLiteral("!"));
        dlg->sendAction()->trigger();
        XMPP::Message corrected;
        QVERIFY(waitForMessageAtBob(
            [](const XMPP::Message &m) { return m.body() == QLatin1String("hi!"); }, &corrected, &xml));
        QCOMPARE(corrected.replaceId(), first.id());
        QVERIFY2(xml.contains(QLatin1String("urn:xmpp:message-correct:0")), qPrintable(xml));
        QCOMPARE(dlg->record().entries.last().replaceId, first.id());
        // A second correction names the first message again, not the first correction.
        previous->trigger();
        QCOMPARE(dlg->chatEdit()->toPlainText(), QStringLiteral("hi!"));
        QTest::keyClicks(dlg->chatEdit(), QStringLiteral("?"));
        dlg->sendAction()->trigger();
        XMPP::Message again;
        QVERIFY(waitForMessageAtBob(
            [](const XMPP::Message &m) { return m.body() == QLatin1String("hi!?"); }, &again, &xml));
        QCOMPARE(again.replaceId(), first.id());
        // Each correction is a message with an id of its own; what the two have in common is
        // replaceId. "hi!" and "hi!?" both name the id of "hi".
        QVERIFY(again.id() != corrected.id());

        // Bob's receipt marks the line delivered. Bob's account answers receipt requests
        // itself as well, so its own receipts may come first.
        XMPP::Message receipt(alice->jid());
        receipt.setMessageReceipt(XMPP::ReceiptReceived);
        receipt.setMessageReceiptId(first.id());
        bob->client()->sendMessage(receipt);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->record().delivered.contains(first.id()), 10000);
        // Receipts for all three messages may have come, in an order the test does not control. It
        // therefore asks only that the first id is among them and that no id turns up that was not
        // sent here.
        const QStringList known { first.id(), corrected.id(), again.id() };
        for (const QString &id : dlg->record().delivered)
            QVERIFY2(known.contains(id), qPrintable(id));

        const QString file
            = qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/chatdlg-sent.png");
        QVERIFY(dlg->grab().save(file));
        delete dlg;
    }

    void chatStatesGoBothWays()
    {
        TestChatDlg *dlg = openWindow();
        // The interval decides how long after the last key the paused state follows; 100 ms keeps
        // the wait for it short.
        dlg->setComposingInterval(100);
        dlg->initComposing();

        XMPP::Message hello(alice->jid());
        hello.setType(XMPP::Message::Chat);
        hello.setBody(QStringLiteral("hello"));
        hello.setChatState(XMPP::StateActive);
        // Bob's message arrives before alice types anything, so the contact has already sent a
        // chat state when the window comes to send its own.
        bob->client()->sendMessage(hello);
        QTRY_COMPARE_WITH_TIMEOUT(
            dlg->record().texts(ChatViewEntry::Message), QStringList { QStringLiteral("hello") }, 10000);

        QTest::keyClicks(dlg->chatEdit(), QStringLiteral("h"));
        XMPP::Message state;
        QString xml;
        QVERIFY(waitForMessageAtBob(
            [](const XMPP::Message &m) { return m.chatState() == XMPP::StateComposing; }, &state, &xml));
        QVERIFY(state.body().isEmpty());
        // One key press must lead to both states, in this order: composing at once and paused when
        // the interval has run out with no further key. The first wait takes its message out of
        // the list, so this one looks at what remains.
        QVERIFY(waitForMessageAtBob(
            [](const XMPP::Message &m) { return m.chatState() == XMPP::StatePaused; }, &state, &xml));

        // Bob typing shows in the caption, and never as an unread message.
        XMPP::Message typing(alice->jid());
        typing.setType(XMPP::Message::Chat);
        typing.setChatState(XMPP::StateComposing);
        bob->client()->sendMessage(typing);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->desiredCaption().endsWith(QLatin1String(" (Composing ...)")), 10000);
        // The one unread message is the "hello" from above; the composing notice has no body and
        // adds nothing to the count or the view.
        QCOMPARE(dlg->unreadMessageCount(), 1);
        QCOMPARE(dlg->record().texts(ChatViewEntry::Message).size(), 1);
        delete dlg;
    }

    void formattedLinesKeepBreaksOnTheWire()
    {
        TestChatDlg *dlg = openWindow();
        ChatEdit *edit = dlg->chatEdit();
        // Bold is switched on before the text goes in, so that the message has formatting to
        // carry; the check of containsHTML below relies on it.
        edit->formattingController()->applyFormat(HTMLTextController::Bold, true);
        edit->insertPlainText(QStringLiteral("line one"));
        // The two lines are separate blocks in the editor. On the wire they must become a single
        // break: one newline in the plain body and exactly one br in the XHTML, neither lost nor
        // doubled.
        edit->textCursor().insertBlock();
        edit->insertPlainText(QStringLiteral("line two"));
        dlg->sendAction()->trigger();

        XMPP::Message got;
        QVERIFY(waitForMessageAtBob(
            [](const XMPP::Message &m) { return m.body().startsWith(QLatin1String("line one")); }, &got, nullptr));
        QCOMPARE(got.body(), QStringLiteral("line one\nline two"));
        QVERIFY(got.containsHTML());
        const QDomElement body = got.html().body();
        QCOMPARE(body.elementsByTagName(QStringLiteral("br")).size(), 1);
        QCOMPARE(linesOf(body), QStringLiteral("line one\nline two"));
        delete dlg;
    }

    void pendingEncryptedSendLetsCloseAfterTimeout()
    {
        QTemporaryDir gpgFolder;
        // The guard and the folder last to the end of the test. The final wait makes sure that the
        // script has printed its block before both are gone.
        const auto restore = useWaitingGpg(gpgFolder);
        TestChatDlg *dlg = openWindow();
        dlg->encryptionOn = true;
        dlg->setEncryptedSendTimeout(200);
        QTest::keyClicks(dlg->chatEdit(), QStringLiteral("secret"));
        dlg->sendAction()->trigger();
        QVERIFY(!dlg->chatEdit()->isEnabled());
        QPointer<TestChatDlg> guard(dlg);
        // While the encryption is running the window refuses to close. Once the 200 ms have passed
        // a later try succeeds, even though gpg has still not answered.
        QVERIFY(!dlg->close());
        // guard is tested first because a close() that worked in an earlier round may already have
        // led to the window's deletion; dlg must not be touched then.
        QTRY_VERIFY(!guard || dlg->close());
        QTRY_VERIFY(!guard);
        // The encryption ends after the window; the message still goes out.
        releaseGpg(gpgFolder);
        QVERIFY(KivoraTest::waitUntil(
            [this] { return !bobXml.filter(QStringLiteral("jabber:x:encrypted")).isEmpty(); }, 10000));
    }

    // The stand-in gpg answers only when told: until then the editor waits; the end of
    // another run changes nothing; the message leaves encrypted, and the line shows.
    void encryptedSendResultFinishesTheSend()
    {
        QTemporaryDir gpgFolder;
        const auto restore = useWaitingGpg(gpgFolder);
        TestChatDlg *dlg = openWindow();
        dlg->encryptionOn = true;
        QTest::keyClicks(dlg->chatEdit(), QStringLiteral("secret"));
        dlg->sendAction()->trigger();
        QVERIFY(!dlg->chatEdit()->isEnabled());
        const ConversationMessage pending = dlg->conversation()->timeline().constLast();
        QCOMPARE(pending.sendState, ConversationMessage::Pending);
        // A successful end of a run that is not the one this window waits for. The window has to
        // compare the number: if it did not, the editor would open and the line would show before
        // the message was encrypted.
        dlg->encryptedMessageSent(pending.encryption + 1000, true, 0, QString());
        QVERIFY(!dlg->chatEdit()->isEnabled());
        QVERIFY(dlg->record().texts(ChatViewEntry::Message).isEmpty());

        releaseGpg(gpgFolder);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->chatEdit()->isEnabled(), 10000);
        QVERIFY(dlg->chatEdit()->toPlainText().isEmpty());
        QCOMPARE(dlg->record().texts(ChatViewEntry::Message), QStringList { QStringLiteral("secret") });
        // Read as it came: bob's account decrypts the message it holds in place.
        QString xml;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // The first filter keeps texts that mention the id, the second drops stanzas that
                // are not messages. value(0) gives an empty string while nothing matches, which
                // keeps the wait going.
                xml = bobXml.filter(pending.message.id()).filter(QStringLiteral("<message")).value(0);
                return !xml.isEmpty();
            },
            10000));
        QVERIFY2(xml.contains(QLatin1String("jabber:x:encrypted")), qPrintable(xml));
        // This line comes from the block that the script prints, so finding it shows that gpg's
        // output was sent. The next check makes sure that the typed text does not stand beside it
        // as the content of an element.
        QVERIFY2(xml.contains(QLatin1String("S2l2b3JhIHNlY3JldA==")), qPrintable(xml));
        QVERIFY2(!xml.contains(QLatin1String(">secret<")), qPrintable(xml));
        delete dlg;
    }

    // The server's roster pushes decide whether the window offers to add its contact.
    void addContactFollowsTheRoster()
    {
        const XMPP::Jid stranger(QStringLiteral("dana@") + server->domain());
        // The registry lives on the stack and the window is given its address, so the window is
        // deleted at the end of the test, before the registry goes out of scope.
        KivActionList registry(contactList);
        KivChatDlg *dlg = KivChatDlg::create(stranger, alice, nullptr, &registry);
        dlg->setCloseConfirmation([] { return true; });
        QAction *adding = dlg->chatAction(QStringLiteral("chat_add_contact"));
        QVERIFY(adding);
        QVERIFY(adding->isVisible());

        alice->dj_add(stranger, QStringLiteral("Dana"), {}, false);
        // dj_add only sends a request; the button changes when the server's answer has updated the
        // roster, so both directions are polled.
        QTRY_VERIFY_WITH_TIMEOUT(!adding->isVisible(), 10000);
        alice->dj_remove(stranger);
        QTRY_VERIFY_WITH_TIMEOUT(adding->isVisible(), 10000);
        delete dlg;
    }

    // Last: a second session of bob comes and goes.
    void selectorFollowsTheBestResource()
    {
        KivChatDlg *dlg = KivChatDlg::create(bareOf(bob), alice, nullptr);
        dlg->setCloseConfirmation([] { return true; });
        // Presence reaches the window from alice's session, as the account's registry will pass it.
        connect(alice, qOverload<const XMPP::Jid &, bool>(&KivAccount::updateContact), dlg, &ChatDlg::updateContact);
        ChatViewRecord &record = recordOf(dlg->findChild<ChatView *>(QStringLiteral("log")));
        auto *selector = dlg->findChild<QComboBox *>(QStringLiteral("le_jid"));
        const XMPP::Jid desk = bob->client()->jid();

        // The only resource online becomes the chat's JID at once.
        QCOMPARE(dlg->jid().full(), desk.full());
        // The list holds the bare JID at index 0 and after it one entry for each resource online:
        // two entries now, three once the phone has joined.
        QCOMPARE(selector->count(), 2);
        QCOMPARE(selector->itemData(0).toString(), desk.bare());
        QCOMPARE(selector->itemData(1).toString(), desk.full());
        QCOMPARE(selector->currentIndex(), 1);
        // Settling on the contact's only resource is no switch to tell of.
        QCOMPARE(
            record.texts(ChatViewEntry::System).filter(QStringLiteral("Contact has been switched")), QStringList());
        // The status icon and the avatar carry the contact's tooltip; no avatar shows the default one.
        const QString tip = dlg->findChild<QWidget *>(QStringLiteral("lb_status"))->toolTip();
        QVERIFY2(tip.contains(desk.bare()), qPrintable(tip));
        auto *avatar = dlg->findChild<QWidget *>(QStringLiteral("avatar"));
        QCOMPARE(avatar->toolTip(), tip);
        QVERIFY(!avatar->isHidden());

        UserAccount settings = KivoraTest::serverAccount(*server, QStringLiteral("bob"));
        settings.resource = QStringLiteral("phone");
        // With the dependence on status turned off the priority stays at 80 as given. That puts
        // the phone ahead of the first session, and the window is expected to move to it without
        // any action by the user.
        settings.priority = 80;
        settings.priorityDependsOnStatus = false;
        KivAccount *phone = loginAs(settings);
        const XMPP::Jid phoneJid = desk.withResource(QStringLiteral("phone"));
        QTRY_COMPARE_WITH_TIMEOUT(dlg->jid().full(), phoneJid.full(), 15000);
        QCOMPARE(selector->count(), 3);
        QCOMPARE(selector->currentText(), phoneJid.full());
        QVERIFY(record.texts(ChatViewEntry::System)
                    .contains(QStringLiteral("Contact has been switched: %1").arg(phoneJid.full())));

        // Picking a resource by hand ends the automatic choice.
        const int deskIndex = selector->findData(desk.full());
        // findData returns -1 for a missing entry, and 0 is the bare JID, so only a larger index
        // is a real resource.
        QVERIFY(deskIndex > 0);
        selector->setCurrentIndex(deskIndex);
        // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex,
        // so the test emits it to stand for the click.
        emit selector->activated(deskIndex);
        QCOMPARE(dlg->jid().full(), desk.full());
        QAction *autojid = nullptr;
        QAction *copyJid = nullptr;
        for (QAction *action : selector->lineEdit()->actions()) {
            // The first word pair of this text changes between "turn on" and "turn off" with the
            // state, so the action is recognized by how its text ends.
            if (action->text().endsWith(QLatin1String("autojid")))
                autojid = action;
            else if (action->text() == QLatin1String("Copy user JID"))
                copyJid = action;
        }
        QVERIFY(autojid && copyJid);
        QCOMPARE(autojid->text(), QStringLiteral("turn on autojid"));
        copyJid->trigger();
        // The copied address is the bare JID, although a full one is selected.
        QCOMPARE(QGuiApplication::clipboard()->text(), desk.bare());

        // Turning the automatic choice back on goes to the best resource again.
        autojid->trigger();
        QCOMPARE(autojid->text(), QStringLiteral("turn off autojid"));
        // The window goes back to the phone within the trigger itself: its presence is already
        // known, so nothing has to arrive first.
        QCOMPARE(dlg->jid().full(), phoneJid.full());

        delete phone;
        delete dlg;
    }
};

KIVORA_TEST(ChatDlgServerTest)
#include "tst_chatdlg_server.moc"
