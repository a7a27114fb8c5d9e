#include "testregistry.h"

#include "chatdlg.h"
#include "kivaccount.h"
#include "kivchatdlg.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "rosteritem.h"
#include "testdatadir.h"
#include "useraccount.h"
#include "userlistitem.h"
#include "windowregistry.h"

#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <memory>

namespace {

class ChatStandIn : public QWidget {
    Q_OBJECT
};

class TabbedChatStandIn : public ChatStandIn {
    Q_OBJECT
};

class InfoStandIn : public QWidget {
    Q_OBJECT
};

// An enabled, offline account whose roster holds bob@example.org; each test its own id,
// so that no queue file of another one comes back.
UserAccount accountWithBob(const QString &id)
{
    UserAccount account;
    account.id = id;
    account.name = id;
    account.jid = id + QStringLiteral("@example.org");
    account.enabled = true;
    XMPP::RosterItem item { XMPP::Jid(QStringLiteral("bob@example.org")) };
    item.setSubscription(XMPP::Subscription(XMPP::Subscription::Both));
    account.roster.append(item);
    return account;
}

} // namespace

// The program's window registry as the accounts of a controller reach it: the windows they
// register by type and JID, and which chat window a message or a chat the user asked for
// goes to.
class WindowRegistryTest : public QObject {
    Q_OBJECT

private:
    KivCon *controller = nullptr;
    KivContactList *contactList = nullptr;
    WindowRegistry *registry = nullptr;
    int accounts = 0;

    KivAccount *newAccount()
    {
        return new KivAccount(accountWithBob(QStringLiteral("windows%1").arg(++accounts)), contactList);
    }

    // A chat window of the account registered under jid; following tells whether it picks
    // its contact's resource by itself. Each is registered again under its own JID, as a
    // window that shares the conversation of the bare JID follows that conversation's.
    static ChatDlg *chatWindow(KivAccount *account, const QString &jid, bool following = false)
    {
        KivOptions::instance()->setOption(
            QStringLiteral("options.ui.chat.default-jid-mode"), following ? "auto" : "barejid");
        ChatDlg *window = KivChatDlg::create(XMPP::Jid(jid), account, nullptr);
        KivOptions::instance()->resetOption(QStringLiteral("options.ui.chat.default-jid-mode"));
        account->trackDialog(window, XMPP::Jid(jid));
        return window;
    }

private slots:
    void initTestCase() { testDataDir(); }

    void init()
    {
        controller = new KivCon;
        contactList = new KivContactList(controller, controller);
        registry = controller->windowRegistry();
    }

    void cleanup()
    {
        delete controller;
        controller = nullptr;
        registry = nullptr;
        KivOptions::reset();
    }

    void aWindowHasOneRegistration()
    {
        KivAccount *account = newAccount();
        InfoStandIn window;
        account->trackDialog(&window, XMPP::Jid(QStringLiteral("bob@example.org/phone")));
        account->trackDialog(&window, XMPP::Jid(QStringLiteral("bob@example.org/desk")));
        QCOMPARE(
            registry->windows<InfoStandIn>(account, XMPP::Jid(QStringLiteral("bob@example.org")), false).size(), 1);
        QCOMPARE(registry->window<InfoStandIn>(account, XMPP::Jid(QStringLiteral("bob@example.org/desk"))), &window);
        QVERIFY(!registry->window<InfoStandIn>(account, XMPP::Jid(QStringLiteral("bob@example.org/phone"))));
        // Without resources the window is found under either.
        QCOMPARE(
            registry->window<InfoStandIn>(account, XMPP::Jid(QStringLiteral("bob@example.org/x")), false), &window);
        QCOMPARE(registry->jidOf(&window).full(), QStringLiteral("bob@example.org/desk"));
        // The account's own lookup is the registry's.
        QCOMPARE(account->findDialog(InfoStandIn::staticMetaObject, XMPP::Jid(QStringLiteral("bob@example.org/desk"))),
            &window);
    }

    void windowsAreFoundByClassAndNullJidUnderTheirAccount()
    {
        KivAccount *account = newAccount();
        KivAccount *other = newAccount();
        InfoStandIn bookmarks;
        TabbedChatStandIn chat;
        account->trackDialog(&bookmarks, XMPP::Jid());
        account->trackDialog(&chat, XMPP::Jid(QStringLiteral("bob@example.org")));
        QCOMPARE(registry->window<InfoStandIn>(account, XMPP::Jid()), &bookmarks);
        QVERIFY(!registry->window<ChatStandIn>(account, XMPP::Jid()));
        // A derived class is found under its base class, never the other way round.
        QCOMPARE(registry->window<ChatStandIn>(account, XMPP::Jid(QStringLiteral("bob@example.org"))), &chat);
        QVERIFY(!registry->window<InfoStandIn>(account, XMPP::Jid(QStringLiteral("bob@example.org"))));
        // Another account has windows of its own.
        QVERIFY(!registry->window<InfoStandIn>(other, XMPP::Jid()));
        QVERIFY(!other->findDialog(InfoStandIn::staticMetaObject, XMPP::Jid()));
    }

    void aDestroyedWindowLeavesTheRegistry()
    {
        KivAccount *account = newAccount();
        auto *window = new InfoStandIn;
        auto *kept = new InfoStandIn;
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        account->trackDialog(window, bob);
        account->trackDialog(kept, bob);
        delete window;
        QCOMPARE(registry->windows<InfoStandIn>(account, bob), QList<InfoStandIn *> { kept });
        account->untrackDialog(kept);
        account->untrackDialog(kept);
        QVERIFY(registry->windowsFor(account, bob, true).isEmpty());
        // Untracked windows are no longer watched: deleting one must not touch the registry.
        delete kept;
        QVERIFY(registry->windowsFor(account, bob, true).isEmpty());
        // Nor does a window of the program left on its account's list.
        std::unique_ptr<InfoStandIn> both(new InfoStandIn);
        account->trackDialog(both.get(), bob);
        controller->trackDialog(both.get());
        controller->untrackDialog(both.get());
        QCOMPARE(registry->window<InfoStandIn>(account, bob), both.get());
        QVERIFY(!controller->findDialog<InfoStandIn>());
    }

    void chatWindowForAMessage_data()
    {
        QTest::addColumn<bool>("room");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QStringList>("windows");
        // The window that picks its contact's resource by itself; -1 for none.
        QTest::addColumn<int>("following");
        QTest::addColumn<int>("expected");
        const QStringList bThenBare { "bob@example.org/B", "bob@example.org" };
        QTest::newRow("contact: the first window whatever its resource")
            << false << "bob@example.org/A" << bThenBare << -1 << 0;
        QTest::newRow("occupant: the resource-less window") << true << "bob@example.org/A" << bThenBare << -1 << 1;
        QTest::newRow("occupant: the exact nick first")
            << true << "bob@example.org/A" << QStringList { "bob@example.org", "bob@example.org/A" } << -1 << 1;
        QTest::newRow("occupant: no match")
            << true << "bob@example.org/A" << QStringList { "bob@example.org/B" } << -1 << -1;
        QTest::newRow("occupant: a window that picks the resource itself")
            << true << "bob@example.org/A" << QStringList { "bob@example.org/B" } << 0 << 0;
        QTest::newRow("no window") << false << "bob@example.org/A" << QStringList() << -1 << -1;
    }

    void chatWindowForAMessage()
    {
        QFETCH(bool, room);
        QFETCH(QString, from);
        QFETCH(QStringList, windows);
        QFETCH(int, following);
        QFETCH(int, expected);
        KivAccount *account = newAccount();
        if (room)
            account->addGroupChatEntry(QStringLiteral("bob@example.org"));
        QList<ChatDlg *> open;
        for (const QString &jid : windows)
            open.append(chatWindow(account, jid, open.size() == following));
        for (int i = 0; i < open.size(); ++i)
            QCOMPARE(open.at(i)->followsContactResource(), i == following);
        ChatDlg *found = registry->chatWindow(account, XMPP::Jid(from));
        QCOMPARE(found, expected < 0 ? nullptr : open.at(expected));
        // The account asks the registry.
        QCOMPARE(account->findChatDialogAnyResource(XMPP::Jid(from)), static_cast<QWidget *>(found));
        qDeleteAll(open);
    }

    // Which resource a chat the user opens with a contact goes to: the program knows the
    // open windows, the account the contact's resources.
    void aContactsChatOpensToTheResourceOfItsWindow_data()
    {
        QTest::addColumn<QString>("online");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("opened");
        QTest::newRow("offline: the window's resource stays") << QString() << "bob@example.org/B"
                                                              << "bob@example.org/B";
        QTest::newRow("offline: a window of the bare JID") << QString() << "bob@example.org"
                                                           << "bob@example.org";
        QTest::newRow("online: the best resource's window") << "A"
                                                            << "bob@example.org/A"
                                                            << "bob@example.org/A";
        QTest::newRow("online: another resource's window goes bare") << "A"
                                                                     << "bob@example.org/B"
                                                                     << "bob@example.org";
    }

    void aContactsChatOpensToTheResourceOfItsWindow()
    {
        QFETCH(QString, online);
        QFETCH(QString, window);
        QFETCH(QString, opened);
        KivAccount *account = newAccount();
        registry->watchAccount(account);
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        if (!online.isEmpty())
            account->find(bob)->userResourceList().append(
                ContactResource(XMPP::Resource(online, XMPP::Status(XMPP::Status::Online, QString(), 5))));
        std::unique_ptr<ChatDlg> chat(chatWindow(account, window));
        QCOMPARE(account->actionOpenChat(bob), static_cast<TabbableWidget *>(chat.get()));
        QCOMPARE(chat->jid().full(), opened);
        QCOMPARE(registry->jidOf(chat.get()).full(), opened);
        QCOMPARE(registry->chatWindow(account, bob), chat.get());
    }
};

KIVORA_TEST(WindowRegistryTest)
#include "tst_windowregistry.moc"
