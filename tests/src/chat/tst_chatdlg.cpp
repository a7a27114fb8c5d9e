/*
 * Drives the chat dialog base with an account that never goes online and compares what reaches the
 * recording view with what is expected. init makes a new environment, contact list and account
 * before each test; the test opens a window, feeds it messages built by fromContact or carbon and
 * reads record(). The windows hold a pointer to the account, so a test gets rid of its window
 * before cleanup deletes the environment. The history tests first exchange the account for one
 * with a scripted store, whose answer they release by hand.
 */
#include "testdatadir.h"
#include "testregistry.h"

#include "chattestsupport.h"
#include "edb.h"
#include "historyevent.h"
#include "historystore.h"
#include "htmlelement.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "testchatdlg.h"
#include "testenvironment.h"
#include "url.h"
#include "userlistitem.h"

#include <QtCore/QDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QTextEdit>

namespace {

// A history store that answers when the test says so, or never.
class ScriptedHistoryStore : public EDB {
public:
    // The events it hands out carry their accounts already.
    explicit ScriptedHistoryStore(KivContactList *)
        : EDB()
    {
    }

    int featureFlags() const override { return AccountsKeptApart | OccupantContacts; }
    QList<ContactEntry> contactList(const QString &, ContactType) override { return {}; }
    quint64 eventCount(const QString &, const XMPP::Jid &) override { return 0; }
    QString storageValue(const QString &) override { return QString(); }
    void setStorageValue(const QString &, const QString &) override { }
    int get(
        const QString &accountId, const XMPP::Jid &jid, const QDateTime &, int direction, int start, int count) override
    {
        requests.append({ accountId, jid.full(), direction, start, count });
        // Nothing is delivered here, so the window goes on waiting until the test calls answer().
        // One id is kept, the newest: after two requests answer() would reply to the second and
        // the first would stay open.
        lastRequest = nextRequestId();
        return lastRequest;
    }
    int append(const QString &, const XMPP::Jid &, const KivEvent::Ptr &, ContactType) override { return 0; }
    int find(const QString &, const QString &, const XMPP::Jid &, const QDateTime &, int) override { return 0; }
    int erase(const QString &, const XMPP::Jid &) override { return 0; }

    void answer(const HistoryResult &result) { deliverResult(lastRequest, result); }

    struct Request {
        QString accountId;
        QString jid;
        int direction;
        int start;
        int count;
    };
    QList<Request> requests;
    int lastRequest = 0;
};

} // namespace

// The chat dialog base against an account that is not connected: what it shows, its
// caption, closing rules, chat states and the checks on what arrives.
class ChatDlgTest : public QObject {
    Q_OBJECT

private:
    // The id stays empty unless one is given, so a test that later retracts the message or reacts
    // to it has to pass one. The time is now, which puts these messages after the back-dated ones
    // of the history tests.
    XMPP::Message fromContact(const QString &body, const QString &id = QString()) const
    {
        XMPP::Message m(account->jid());
        m.setFrom(contact.withResource(QStringLiteral("phone")));
        m.setType(XMPP::Message::Chat);
        m.setBody(body);
        m.setId(id);
        m.setTimeStamp(QDateTime::currentDateTime());
        return m;
    }

    // The same message as a carbon copy that the server sends from the given address.
    static XMPP::Message carbon(const XMPP::Message &inner, const XMPP::Jid &from, XMPP::Forwarding::Type type)
    {
        // The outer sender is a parameter because acceptance depends on it: a "sent" copy from the
        // account's own address is shown, one from the contact's address is dropped.
        XMPP::Message outer(inner.to());
        outer.setFrom(from);
        XMPP::Forwarding forwarding;
        forwarding.setType(type);
        forwarding.setMessage(inner);
        outer.setForwarded(forwarding);
        return outer;
    }

    KivAccount *makeAccount(HistoryStore *history = nullptr)
    {
        UserAccount settings;
        settings.name = QStringLiteral("alice");
        settings.jid = QStringLiteral("alice@example.net");
        XMPP::RosterItem bob(contact);
        // The name contains characters that are special in HTML, so the tests can tell the two
        // forms apart: captions must show "Bob & <Co>" as it stands, while entries for the view
        // must hold "Bob &amp; &lt;Co&gt;".
        bob.setName(QStringLiteral("Bob & <Co>"));
        settings.roster.append(bob);
        return new KivAccount(settings, contactList, history);
    }

    // The account again, keeping its history in the store from now on; the store goes
    // with the environment, after the account.
    void keepHistoryIn(EDB *store)
    {
        store->setParent(environment);
        // Call this before openWindow: a window keeps the account pointer it was built with, and
        // that account is deleted here.
        delete account;
        account = makeAccount(new HistoryStore(store, environment));
    }

    TestChatDlg *openWindow(int historyTimeout = 30000)
    {
        auto *dlg = new TestChatDlg(contact, account);
        // The timeout is set before the window is built, so it already holds if building asks for
        // history. The default of 30 seconds is far longer than a test waits; the test of the
        // silent store passes 50 ms to see it run out.
        dlg->setHistoryTimeout(historyTimeout);
        dlg->buildUi();
        // Closing is confirmed at once, so a test does not stop at a question. A test about the
        // question itself replaces this function.
        dlg->setCloseConfirmation([] { return true; });
        return dlg;
    }

    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;
    KivAccount *account = nullptr;
    XMPP::Jid contact { QStringLiteral("bob@example.net") };

private slots:
    void initTestCase() { testDataDir(); }

    void init()
    {
        environment = new TestEnvironment;
        contactList = new KivContactList(environment, environment);
        account = makeAccount();
        // Set again for each test, so that the status line test does not depend on what ran before
        // it.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.show-status-changes"), true);
    }

    void cleanup()
    {
        // contactList and account are left as they are; init gives both new values before the next
        // test uses them.
        delete environment;
        environment = nullptr;
    }

    void clearCommandClearsAndWarns()
    {
        TestChatDlg *dlg = openWindow();
        dlg->incomingMessage(fromContact(QStringLiteral("earlier")));
        QTest::keyClicks(dlg->chatEdit(), QStringLiteral("/clear"));
        dlg->doSend();
        QCOMPARE(dlg->record().clears, 1);
        QVERIFY(dlg->chatEdit()->toPlainText().isEmpty());
        QCOMPARE(dlg->record().texts(ChatViewEntry::System),
            (QStringList { "Warning: /clear is deprecated and will be removed in the future",
                "Please instead press Ctrl+Space and enter 'clear'." }));

        // With a blank it is a message; offline nothing goes and the text stays.
        QTest::keyClicks(dlg->chatEdit(), QStringLiteral("/clear "));
        dlg->doSend();
        QCOMPARE(dlg->record().clears, 1);
        QCOMPARE(dlg->chatEdit()->toPlainText(), QStringLiteral("/clear "));
        delete dlg;
    }

    void captionCountsUnreadAndShowsComposing()
    {
        TestChatDlg *dlg = openWindow();
        const QString name = QStringLiteral("Bob & <Co>");
        QCOMPARE(dlg->desiredCaption(), name);
        dlg->incomingMessage(fromContact(QStringLiteral("one")));
        // One unread message gives the star alone; the number comes with more, so three give "*
        // [3] ".
        QCOMPARE(dlg->desiredCaption(), QStringLiteral("* ") + name);
        dlg->incomingMessage(fromContact(QStringLiteral("two")));
        dlg->incomingMessage(fromContact(QStringLiteral("three")));
        QCOMPARE(dlg->desiredCaption(), QStringLiteral("* [3] ") + name);
        QCOMPARE(dlg->state(), TabbableWidget::StateUnread);

        // A message with a chat state and no body changes the caption but is not a message to
        // read: the count stays at 3 and the view gets no fourth entry.
        XMPP::Message typing = fromContact(QString());
        typing.setChatState(XMPP::StateComposing);
        dlg->incomingMessage(typing);
        QCOMPARE(dlg->desiredCaption(), QStringLiteral("* [3] %1 (Composing ...)").arg(name));
        QCOMPARE(dlg->unreadMessageCount(), 3);
        QCOMPARE(dlg->record().texts(ChatViewEntry::Message).size(), 3);
        delete dlg;
    }

    void goneStateNamesTheContactLiterally()
    {
        TestChatDlg *dlg = openWindow();
        XMPP::Message gone = fromContact(QString());
        gone.setChatState(XMPP::StateGone);
        dlg->incomingMessage(gone);
        QCOMPARE(dlg->record().texts(ChatViewEntry::System),
            QStringList { QStringLiteral("Bob &amp; &lt;Co&gt; ended the conversation") });
        // The notice that the contact has gone does not make the tab unread.
        QCOMPARE(dlg->state(), TabbableWidget::StateInactive);
        delete dlg;
    }

    void statusChangesShowOnce()
    {
        TestChatDlg *dlg = openWindow();
        // Counted after opening, so whatever the window showed while it was built does not matter.
        const int before = int(dlg->record().entries.size());
        UserListItem *item = account->find(contact);
        QVERIFY(item);
        // The account is offline and receives no presence, so the resource is put into the
        // contact's entry by hand and updateContact tells the window to look at it.
        item->userResourceList().append(
            XMPP::Resource(QStringLiteral("phone"), XMPP::Status(QStringLiteral("away"), QStringLiteral("out"), 5)));
        // Two updates with the same presence must add one line between them, and the later
        // optionsUpdate must add none, so the size stays at before + 1 to the end.
        dlg->updateContact(contact, true);
        dlg->updateContact(contact, true);
        QCOMPARE(dlg->record().entries.size(), before + 1);
        QCOMPARE(dlg->record().entries.last().type, ChatViewEntry::Status);
        QCOMPARE(dlg->record().entries.last().text, QStringLiteral("Bob &amp; &lt;Co&gt; is now Away"));
        QCOMPARE(dlg->record().entries.last().userText, QStringLiteral("out"));
        dlg->optionsUpdate();
        QCOMPARE(dlg->record().entries.size(), before + 1);
        delete dlg;
    }

    void closingRightAfterAMessageAsks()
    {
        TestChatDlg *dlg = openWindow();
        bool answer = false;
        int asked = 0;
        // answer is captured by reference, so setting it to true below changes the reply of the
        // function already installed. Both locals have to outlive the window, which is why the
        // test waits for its end before returning.
        dlg->setCloseConfirmation([&] {
            ++asked;
            return answer;
        });
        dlg->show();
        dlg->incomingMessage(fromContact(QStringLiteral("wait")));
        QVERIFY(!dlg->close());
        QCOMPARE(asked, 1);
        QVERIFY(dlg->isVisible());
        // The object goes some time after close() has returned, through the event loop. The guard
        // turns null then, so it is polled, and the test has no delete of its own.
        QPointer<TestChatDlg> guard(dlg);
        answer = true;
        QVERIFY(dlg->close());
        QTRY_VERIFY(!guard);
    }

    void typingAnnouncesComposingThenPaused()
    {
        TestChatDlg *dlg = openWindow();
        dlg->setComposingInterval(50);
        QSignalSpy composing(dlg, &ChatDlg::composing);
        dlg->initComposing();
        QTest::keyClicks(dlg->chatEdit(), QStringLiteral("x"));
        QCOMPARE(composing.count(), 1);
        QCOMPARE(composing.first().first().toBool(), true);
        // The first signal comes during the key click itself and is already counted. The second
        // depends on the 50 ms interval running out, which needs the event loop; wait() runs it
        // for up to two seconds.
        QVERIFY(composing.wait(2000));
        QCOMPARE(composing.last().first().toBool(), false);
        QCOMPARE(composing.count(), 2);
        delete dlg;
    }

    void carbonsAndRetractionsAreChecked()
    {
        TestChatDlg *dlg = openWindow();
        dlg->incomingMessage(fromContact(QStringLiteral("mine to take back"), QStringLiteral("c1")));

        // This is what the user's other client sent: addressed to the contact, from another
        // resource of the own account. The window must show it as a local line under the account's
        // own JID, not under the laptop's.
        XMPP::Message ownCopy(contact);
        ownCopy.setFrom(account->jid().withResource(QStringLiteral("laptop")));
        ownCopy.setType(XMPP::Message::Chat);
        ownCopy.setBody(QStringLiteral("from my laptop"));
        ownCopy.setId(QStringLiteral("o1"));
        dlg->incomingMessage(carbon(ownCopy, account->jid(), XMPP::Forwarding::CarbonSent));
        const ChatViewEntry shown = dlg->record().entries.last();
        QVERIFY(shown.flags.testFlag(ChatViewEntry::Local));
        QCOMPARE(shown.userId, account->jid().full());

        // A "sent" copy that the contact forged is dropped.
        XMPP::Message forged = ownCopy;
        forged.setBody(QStringLiteral("forged"));
        // The later sizes are measured from here. The forged copy and the refused retraction add
        // nothing, the retraction of c1 makes count + 1, and the text c2, its reaction and its
        // retraction bring it to count + 4.
        const int count = int(dlg->record().entries.size());
        dlg->incomingMessage(
            carbon(forged, contact.withResource(QStringLiteral("phone")), XMPP::Forwarding::CarbonSent));
        QCOMPARE(dlg->record().entries.size(), count);

        // The contact may retract its own message, not the user's.
        XMPP::Message retractOwn = fromContact(QString());
        retractOwn.setRetraction(QStringLiteral("o1"));
        dlg->incomingMessage(retractOwn);
        QCOMPARE(dlg->record().entries.size(), count);
        XMPP::Message retract = fromContact(QString());
        retract.setRetraction(QStringLiteral("c1"));
        dlg->incomingMessage(retract);
        QCOMPARE(dlg->record().entries.size(), count + 1);
        QCOMPARE(dlg->record().entries.last().type, ChatViewEntry::MessageRetraction);
        QCOMPARE(dlg->record().entries.last().retractionTarget, QStringLiteral("c1"));

        // The text other clients get instead of a reaction or retraction shows nowhere.
        dlg->incomingMessage(fromContact(QStringLiteral("second thoughts"), QStringLiteral("c2")));
        XMPP::Message reactWithFallback = fromContact(QStringLiteral("reacted with a thumb"));
        reactWithFallback.setReactions(XMPP::Reactions { QStringLiteral("c2"), { QStringLiteral("+1") } });
        dlg->incomingMessage(reactWithFallback);
        XMPP::Message retractWithFallback = fromContact(QStringLiteral("/me retracted a previous message"));
        retractWithFallback.setRetraction(QStringLiteral("c2"));
        dlg->incomingMessage(retractWithFallback);
        QCOMPARE(dlg->record().entries.size(), count + 4);
        // Index count is the retraction of c1 and count + 1 the text of c2, so the reaction stands
        // at count + 2 and the last retraction at count + 3. Had a fallback text been shown as a
        // message, these places would shift.
        QCOMPARE(dlg->record().entries.at(count + 2).type, ChatViewEntry::Reactions);
        QCOMPARE(dlg->record().entries.last().type, ChatViewEntry::MessageRetraction);
        QCOMPARE(dlg->record().entries.last().retractionTarget, QStringLiteral("c2"));
        delete dlg;
    }

    void incomingXhtmlIsScreened()
    {
        TestChatDlg *dlg = openWindow();
        QDomDocument doc;
        // The markup holds three things that must not reach the view: an event handler attribute,
        // a script element and a javascript link. The ordinary word inside strong has to come
        // through.
        doc.setContent(QStringLiteral("<body xmlns='http://www.w3.org/1999/xhtml'><p onclick='steal()'>hi "
                                      "<script>steal()</script><a href='javascript:steal()'>x</a>"
                                      "<strong>there</strong></p></body>"));
        XMPP::Message m = fromContact(QStringLiteral("hi there"));
        m.setHTML(XMPP::HTMLElement(doc.documentElement()));
        dlg->incomingMessage(m);
        const QString text = dlg->record().entries.last().text;
        QVERIFY2(text.contains(QLatin1String("there")), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("script")), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("onclick")), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("javascript")), qPrintable(text));

        // The same message with rendering turned off must fall back to its plain body. The option
        // is reached through one shared instance, so it is turned on again before the test ends.
        KivOptions::instance()->setOption(QStringLiteral("options.html.chat.render"), false);
        dlg->incomingMessage(m);
        QCOMPARE(dlg->record().entries.last().text, QStringLiteral("hi there"));
        KivOptions::instance()->setOption(QStringLiteral("options.html.chat.render"), true);
        delete dlg;
    }

    void linkBlockUnlessTheBodyIsTheLink()
    {
        TestChatDlg *dlg = openWindow();
        // A link without a description that equals the body would only be shown twice, so the
        // message stays the last entry. With the description "a file" the block has something to
        // add and follows the message, although body and link are the same as before.
        XMPP::Message bare = fromContact(QStringLiteral("https://example.org/f"));
        bare.addUrl(XMPP::Url(QStringLiteral("https://example.org/f"), QString()));
        dlg->incomingMessage(bare);
        QCOMPARE(dlg->record().entries.last().type, ChatViewEntry::Message);
        XMPP::Message described = fromContact(QStringLiteral("https://example.org/f"));
        described.addUrl(XMPP::Url(QStringLiteral("https://example.org/f"), QStringLiteral("a file")));
        dlg->incomingMessage(described);
        QCOMPARE(dlg->record().entries.last().type, ChatViewEntry::Urls);
        QCOMPARE(dlg->record().entries.last().urlMap.value(QStringLiteral("https://example.org/f")),
            QStringLiteral("a file"));
        delete dlg;
    }

    void historyComesFirstOldestFirst()
    {
        auto *scripted = new ScriptedHistoryStore(contactList);
        ScriptedHistoryStore &store = *scripted;
        keepHistoryIn(scripted);
        TestChatDlg *dlg = openWindow();
        QCOMPARE(store.requests.size(), 1);
        // The window asks by itself on opening: for the bare JID, so for all resources of the
        // contact, and for five events going backward. Until the answer comes the view stays
        // empty.
        QCOMPARE(store.requests.first().jid, contact.bare());
        QCOMPARE(store.requests.first().direction, int(EDB::Backward));
        QCOMPARE(store.requests.first().count, 5);
        QVERIFY(dlg->record().entries.isEmpty());

        dlg->incomingMessage(fromContact(QStringLiteral("live 1")));
        dlg->incomingMessage(fromContact(QStringLiteral("live 2")));
        // Live messages are held back meanwhile; shown at once, they would stand above the older
        // lines that are still to come.
        QVERIFY(dlg->record().entries.isEmpty());

        HistoryResult newestFirst;
        for (int i = 5; i >= 1; --i) {
            XMPP::Message old = fromContact(QStringLiteral("old %1").arg(i));
            // i = 5 is dated 595 seconds ago and i = 1 599 seconds ago, so the list runs from
            // newest to oldest, as a backward query gives it, and the window has to turn it round.
            // The message with i = 3 is stored as the user's own.
            old.setTimeStamp(QDateTime::currentDateTime().addSecs(-600 + i));
            newestFirst.append(
                HistoryItem::Ptr::create(QString::number(i), HistoryEvent::message(old, account, i == 3)));
        }
        store.answer(newestFirst);
        QTRY_VERIFY(!dlg->historyBufferPending());
        QCOMPARE(dlg->record().texts(ChatViewEntry::Message),
            (QStringList { "old 1", "old 2", "old 3", "old 4", "old 5", "live 1", "live 2" }));
        // After the turn "old 3", the local one, is at index 2, and index 5 is "live 1", the first
        // without the Spooled flag. History does not count as unread, so two remain of the seven.
        const QList<ChatViewEntry> &entries = dlg->record().entries;
        QVERIFY(entries.at(0).flags.testFlag(ChatViewEntry::Spooled));
        QVERIFY(entries.at(2).flags.testFlag(ChatViewEntry::Local));
        QVERIFY(!entries.at(5).flags.testFlag(ChatViewEntry::Spooled));
        QCOMPARE(dlg->unreadMessageCount(), 2);
        delete dlg;
    }

    void silentHistoryStoreLetsLiveMessagesThrough()
    {
        auto *scripted = new ScriptedHistoryStore(contactList);
        ScriptedHistoryStore &store = *scripted;
        keepHistoryIn(scripted);
        TestChatDlg *dlg = openWindow(50);
        dlg->incomingMessage(fromContact(QStringLiteral("live")));
        QVERIFY(dlg->record().entries.isEmpty());
        QTRY_COMPARE(dlg->record().texts(ChatViewEntry::Message), QStringList { QStringLiteral("live") });
        QVERIFY(!dlg->historyBufferPending());

        // A late answer changes nothing.
        XMPP::Message old = fromContact(QStringLiteral("late"));
        HistoryResult late;
        late.append(HistoryItem::Ptr::create(QStringLiteral("1"), HistoryEvent::message(old, account, false)));
        // This still carries the id of the window's request, which has already timed out. If the
        // window accepted it, "late" would appear beside "live" and "after" in the comparison
        // below.
        store.answer(late);
        dlg->incomingMessage(fromContact(QStringLiteral("after")));
        QTRY_COMPARE(dlg->record().texts(ChatViewEntry::Message), (QStringList { "live", "after" }));
        delete dlg;
    }

    void windowPicture()
    {
        TestChatDlg *dlg = openWindow();
        dlg->resize(420, 320);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        dlg->incomingMessage(fromContact(QStringLiteral("Hello, *are* you there? https://example.org/")));
        dlg->incomingMessage(fromContact(QStringLiteral("/me waves")));
        QTest::keyClicks(dlg->chatEdit(), QStringLiteral("a draft"));
        // One line fits the expanding editor without a scroll bar once the layout settles.
        QTRY_COMPARE(dlg->chatEdit()->height(), dlg->chatEdit()->maximumHeight());
        QTRY_COMPARE(dlg->chatEdit()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // The picture goes to the build directory, or to the temporary directory when the variable
        // is not set. The name is fixed, so each run overwrites the last picture.
        const QString file
            = qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/chatdlg.png");
        QVERIFY(dlg->grab().save(file));
        delete dlg;
    }
};

KIVORA_TEST(ChatDlgTest)
#include "tst_chatdlg.moc"
