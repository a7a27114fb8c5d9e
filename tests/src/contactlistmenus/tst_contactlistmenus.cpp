#include "testregistry.h"

#include "activecontactsmenu.h"
#include "contactlistaccountmenu.h"
#include "contactlistgroupmenu.h"
#include "contactlistitem.h"
#include "contactlistmodel.h"
#include "contactupdatesmanager.h"
#include "deadentries.h"
#include "eventqueue.h"
#include "groupmenu.h"
#include "kivaccount.h"
#include "kivchatdlg.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivcontactmenu.h"
#include "kivevent.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "resourcemenu.h"
#include "testdatadir.h"
#include "testenvironment.h"
#include "useraccount.h"
#include "windowstandins.h"

#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

namespace {

// The lines of a menu as the user reads them, "-" for a separator, visible ones only.
QStringList lines(const QMenu *menu, bool visibleOnly = true)
{
    // Submenus appear here by their title alone; their entries are not followed.
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        // A hidden separator is skipped as well, so the result shows the grouping that is visible.
        if (visibleOnly && !action->isVisible())
            continue;
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
}

// Flattens the visible entries of the menu and its submenus. The title of a submenu is not added,
// so a test that looks for a title must use lines(). A hidden submenu takes its entries with it.
QStringList allLines(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (!action->isVisible())
            continue;
        if (action->menu())
            texts += allLines(action->menu());
        else if (!action->isSeparator())
            texts.append(action->text());
    }
    return texts;
}

// Records the chats an account asks for; it makes no window.
class ChatRequestRecorder : public QObject {
public:
    // An account can ask for a chat through either of two signals, and both end in the same list.
    // The recorder is the connection's context, so the connections end with it.
    void watch(KivAccount *account)
    {
        connect(account, &KivAccount::contactChatWanted, this,
            [this](const ContactChatRequest &request) { chats.append(request.jid.full()); });
        connect(account, &KivAccount::chatWanted, this, [this](const XMPP::Jid &jid) { chats.append(jid.full()); });
    }

    // Full JIDs in the order they were asked for, so a lost or added resource would be noticed.
    QStringList chats;
};

} // namespace

// The context menus of the contact list: their lines by kind of contact, the lockdown and
// the operations they ask of the account.
class ContactListMenusTest : public QObject {
    Q_OBJECT

private:
    // Makes the usual single enabled account. It is created on the current contact list, so init()
    // must have run; the tests do not delete it themselves.
    KivAccount *account(const QList<XMPP::RosterItem> &roster = {})
    {
        UserAccount record;
        record.name = QStringLiteral("Alice");
        record.jid = QStringLiteral("alice@example.org/desk");
        record.enabled = true;
        for (const XMPP::RosterItem &item : roster)
            record.roster.append(item);
        return new KivAccount(record, contactList);
    }

    // The subscription is an int because the test tables carry it as one; it is cast to the
    // library's type here.
    static UserListItem rosterItem(const QString &jid, int subscription, const QStringList &groups = {})
    {
        UserListItem item { XMPP::Jid(jid) };
        item.setInList(true);
        item.setSubscription(XMPP::Subscription::SubType(subscription));
        item.setGroups(groups);
        return item;
    }

    // An account of the list with a roster of (JID, name) pairs.
    KivAccount *namedAccount(const QString &name, const QList<QPair<QString, QString>> &roster, bool enabled = true)
    {
        UserAccount record;
        record.id = name;
        record.name = name;
        record.jid = name.toLower() + QStringLiteral("@example.org/desk");
        record.enabled = enabled;
        for (const auto &entry : roster) {
            XMPP::RosterItem item { XMPP::Jid(entry.first) };
            item.setName(entry.second);
            item.setSubscription(XMPP::Subscription::Both);
            record.roster.append(item);
        }
        return new KivAccount(record, contactList);
    }

    // A chat window of the account, which registers with it as an open chat does.
    ChatDlg *openChat(KivAccount *account, const QString &jid)
    {
        ChatDlg *chat = KivChatDlg::create(XMPP::Jid(jid), account, nullptr);
        // The window is remembered for cleanup(). A test may delete it earlier to play a closed
        // chat.
        chats.append(chat);
        return chat;
    }

    // Created in init() and deleted in cleanup(), so a pointer to it must not be kept from one
    // test to the next.
    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;
    // Guarded pointers turn null when a window is deleted, so deleting the list's entries in
    // cleanup() is harmless for a chat that a test has already closed.
    QList<QPointer<ChatDlg>> chats;

private slots:
    void initTestCase()
    {
        testDataDir();
        qRegisterMetaType<KivAccount *>();
        QVERIFY(KivIconset::instance()->loadAll());
    }

    // The order matters: the updates manager and the contact list are both constructed with the
    // environment.
    void init()
    {
        environment = new TestEnvironment;
        new ContactUpdatesManager(environment);
        contactList = new KivContactList(environment, nullptr);
    }

    // Takes things down in the reverse order of their use: chat windows refer to accounts,
    // accounts to the contact list, and the list to the environment.
    void cleanup()
    {
        for (const QPointer<ChatDlg> &chat : std::as_const(chats))
            delete chat;
        chats.clear();
        delete contactList;
        contactList = nullptr;
        delete environment;
        environment = nullptr;
        // The options outlive the test, so a lockdown left on would remove entries from the menus
        // of the tests that follow.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.contactlist.lockdown-roster"), false);
    }

    void aRoomHasItsOwnLines()
    {
        KivAccount *a = account();
        UserListItem item { XMPP::Jid(QStringLiteral("room@conference.example.org")) };
        item.setConference(true);
        KivContact room(item, a);
        KivContactMenu menu(&room, nullptr);
        // Reads hidden entries too and does so before aboutToShow(), so this is the complete set a
        // room's menu is built with.
        QCOMPARE(lines(&menu, false),
            QStringList({ QStringLiteral("Hide"), QStringLiteral("Show"), QStringLiteral("Leave"), QStringLiteral("-"),
                QStringLiteral("User &Info"), QStringLiteral("Add To Bookmarks"), QStringLiteral("Sen&d Status"),
                QStringLiteral("Copy Groupchat JID") }));
        // The signal is emitted by hand, since the menu never opens; it decides which of the built
        // entries are visible.
        emit menu.aboutToShow();
        // Without bookmark storage no room can be bookmarked.
        QVERIFY(!lines(&menu).contains(QStringLiteral("Add To Bookmarks")));
    }

    // The room's entries work on the window the room registered with the account; while
    // it has none (the room is being joined) they are disabled.
    void aRoomsEntriesActOnItsWindow()
    {
        KivAccount *a = account();
        const XMPP::Jid jid(QStringLiteral("room@conference.example.org"));
        UserListItem item { jid };
        item.setConference(true);
        KivContact room(item, a);
        KivContactMenu menu(&room, nullptr);
        // Looks up a top-level entry by its exact text, accelerator included. The text must exist
        // in the menu, because the result is used without a check.
        const auto find = [&menu](const QString &text) {
            const QList<QAction *> actions = menu.actions();
            return *std::find_if(
                actions.cbegin(), actions.cend(), [&text](const QAction *action) { return action->text() == text; });
        };
        // No window is registered with the account yet, which is the state of a room still being
        // joined.
        emit menu.aboutToShow();
        for (const char *text : { "Hide", "Show", "Leave" })
            QVERIFY(!find(QLatin1String(text))->isEnabled());

        RoomWindowStandIn window;
        a->trackDialog(&window, jid);
        window.show();
        // The entries must be updated again after the window is registered: trigger() does nothing
        // on a disabled action, and they were disabled above.
        emit menu.aboutToShow();
        find(QStringLiteral("Hide"))->trigger();
        QVERIFY(window.isHidden());
        find(QStringLiteral("Show"))->trigger();
        QVERIFY(window.isVisible());
        // The clipboard is compared with the bare JID, the address of the room itself.
        find(QStringLiteral("Copy Groupchat JID"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), jid.bare());
        find(QStringLiteral("Leave"))->trigger();
        QCOMPARE(window.closed, 1);
        QVERIFY(window.isHidden());
        // The window lives on the stack and the account outlives it, so it has to be unregistered
        // before the function ends.
        a->untrackDialog(&window);
    }

    // Each combination of the two conditions has a row, so an entry that depends on both is tested
    // with either one missing.
    void lockdownRemovesTheRosterEntries_data()
    {
        QTest::addColumn<bool>("lockdown");
        QTest::addColumn<bool>("inRoster");
        QTest::newRow("roster contact") << false << true;
        QTest::newRow("roster contact, lockdown") << true << true;
        QTest::newRow("stranger") << false << false;
        QTest::newRow("stranger, lockdown") << true << false;
    }

    void lockdownRemovesTheRosterEntries()
    {
        QFETCH(bool, lockdown);
        QFETCH(bool, inRoster);
        // The option is set before the menu is built and shown, so both steps see the same value.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.contactlist.lockdown-roster"), lockdown);
        KivAccount *a = account();
        UserListItem item = rosterItem(QStringLiteral("bob@example.org"), XMPP::Subscription::None);
        // Overrides the value that the helper has set to true, which makes Bob a stranger in two
        // of the rows.
        item.setInList(inRoster);
        KivContact bob(item, a);
        KivContactMenu menu(&bob, nullptr);
        emit menu.aboutToShow();
        const QStringList shown = allLines(&menu);
        // Rename and Remove depend on the lockdown alone and stay for a stranger. Without lockdown
        // a stranger therefore gets Rename, Remove and Add/Authorize, but no authorization
        // entries.
        QCOMPARE(shown.contains(QStringLiteral("Re&name")), !lockdown);
        QCOMPARE(shown.contains(QStringLiteral("&Remove")), !lockdown);
        QCOMPARE(shown.contains(QStringLiteral("Add/Authorize to Contact List")), !lockdown && !inRoster);
        const bool auth = !lockdown && inRoster;
        // The submenu's own title is looked up with lines(), since allLines() leaves titles out;
        // its entries are looked up in the flattened list.
        QCOMPARE(lines(&menu).contains(QStringLiteral("&Authorization")), auth);
        QCOMPARE(shown.contains(QStringLiteral("Re&send Authorization To")), auth);
        QCOMPARE(shown.contains(QStringLiteral("Re&move Authorization From")), auth);
    }

    // Different authorization entries can make sense in each state, so the check runs with no
    // subscription and with a mutual one.
    void everyEntryDoesSomethingOrSaysWhyNot_data()
    {
        QTest::addColumn<int>("subscription");
        QTest::newRow("no subscription") << int(XMPP::Subscription::None);
        QTest::newRow("both ways") << int(XMPP::Subscription::Both);
    }

    void everyEntryDoesSomethingOrSaysWhyNot()
    {
        QFETCH(int, subscription);
        KivAccount *a = account();
        KivContact bob(rosterItem(QStringLiteral("bob@example.org"), subscription, { QStringLiteral("Friends") }), a);
        KivContactMenu contactMenu(&bob, nullptr);
        // The state of the entries is judged after this update, as a user would find them on
        // opening the menu.
        emit contactMenu.aboutToShow();
        ContactListAccountMenu accountMenu(a, nullptr);
        emit accountMenu.aboutToShow();
        // Both menus are searched together, and a failure prints the offending entries by name.
        QStringList dead = KivoraTest::deadEntries(contactMenu.actions() + accountMenu.actions());
        QVERIFY2(dead.isEmpty(), qPrintable(dead.join(QStringLiteral(", "))));
        // The reasons are shown where the entries are.
        QVERIFY(contactMenu.toolTipsVisible());
        QVERIFY(accountMenu.toolTipsVisible());
    }

    void theOwnContactCannotBeRemovedOrBlocked()
    {
        KivAccount *a = account();
        // The own contact has the account's bare address, and both the item and the contact are
        // marked as self by their last argument.
        KivContact self(UserListItem(XMPP::Jid(QStringLiteral("alice@example.org")), true), a, true);
        KivContactMenu menu(&self, nullptr);
        emit menu.aboutToShow();
        // The flattened list is used so that an entry moved into a submenu would still be found.
        const QStringList shown = allLines(&menu);
        QVERIFY(!shown.contains(QStringLiteral("&Remove")));
        QVERIFY(!shown.contains(QStringLiteral("Block")));
        QVERIFY(!shown.contains(QStringLiteral("Add/Authorize to Contact List")));
    }

    // The targets use two notations: "browse " marks a request for the service browser, while a
    // plain address is the recipient of a new message window.
    void theAccountMenuReachesTheServer_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("target");
        QTest::newRow("service discovery")
            << QStringLiteral("Service &Discovery") << QStringLiteral("browse example.org");
        QTest::newRow("online users") << QStringLiteral("Online Users") << QStringLiteral("browse example.org/admin");
        QTest::newRow("server message") << QStringLiteral("Send Server Message")
                                        << QStringLiteral("example.org/announce/online");
        QTest::newRow("delete motd") << QStringLiteral("Delete MOTD")
                                     << QStringLiteral("example.org/announce/motd/delete");
    }

    void theAccountMenuReachesTheServer()
    {
        QFETCH(QString, entry);
        QFETCH(QString, target);
        // The message and service windows the account asks for.
        QStringList addresses;
        KivAccount *a = account();
        connect(a, &KivAccount::messageWindowWanted, this,
            [&addresses](const QString &to, const MessageDraft &) { addresses.append(to); });
        // JID and node are joined without a separator, so "example.org/admin" does not tell in
        // which of the two the last part was passed.
        connect(a, &KivAccount::discoWanted, this, [&addresses](const XMPP::Jid &jid, const QString &node) {
            addresses.append(QStringLiteral("browse ") + jid.full() + node);
        });
        ContactListAccountMenu menu(a, nullptr);
        QAction *found = nullptr;
        const QList<QAction *> top = menu.actions();
        // Looks at the top level and one level of submenus. Where an action has a submenu, its
        // entries are searched in place of the action itself.
        for (QAction *action : top) {
            const QList<QAction *> inner = action->menu() ? action->menu()->actions() : QList<QAction *>({ action });
            for (QAction *candidate : inner) {
                if (candidate->text() == entry)
                    found = candidate;
            }
        }
        // Checked before use, so a renamed entry fails here and not by a null pointer below.
        QVERIFY(found);
        // The account is offline, so entries that need the server are disabled; the
        // address they write to does not depend on that.
        found->setEnabled(true);
        found->trigger();
        // Comparing the whole list also proves that one trigger opens one window and no second
        // one.
        QCOMPARE(addresses, QStringList { target });
    }

    // Groups are numbered in sorted order and the first nine get an accelerator. g08 is the ninth,
    // hence "&9. g08"; g09 is the tenth and becomes "10. g09" without one.
    void groupEntriesHaveAcceleratorsUpToNine()
    {
        QList<XMPP::RosterItem> roster;
        for (int i = 0; i < 11; ++i) {
            XMPP::RosterItem item(XMPP::Jid(QStringLiteral("c%1@example.org").arg(i)));
            item.setSubscription(XMPP::Subscription::Both);
            // The number is padded to two digits, so alphabetical order equals numerical order;
            // otherwise g10 would sort before g2 and shift the numbering.
            item.setGroups({ QStringLiteral("g%1").arg(i, 2, 10, QLatin1Char('0')) });
            roster.append(item);
        }
        XMPP::RosterItem member(XMPP::Jid(QStringLiteral("x@example.org")));
        member.setSubscription(XMPP::Subscription::Both);
        // Membership in two groups must tick two entries, which the count below confirms.
        member.setGroups({ QStringLiteral("g03"), QStringLiteral("g09") });
        roster.append(member);
        KivAccount *a = account(roster);
        KivContact *contact = a->findContact(member.jid());
        QVERIFY(contact);
        GroupMenu menu(nullptr);
        // The menu takes its entries from the contact, so it is filled only after the roster has
        // all groups.
        menu.updateMenu(contact);
        const QStringList texts = lines(&menu);
        QCOMPARE(texts.first(), QStringLiteral("&None"));
        QVERIFY(texts.contains(QStringLiteral("&9. g08")));
        QVERIFY(texts.contains(QStringLiteral("10. g09")));
        int checked = 0;
        for (QAction *action : menu.actions())
            checked += action->isChecked() ? 1 : 0;
        QCOMPARE(checked, 2);

        QSignalSpy chosen(&menu, &GroupMenu::groupActivated);
        // An empty name and a name the contact already has ask again; cancelling stops.
        QStringList answers({ QStringLiteral(""), QStringLiteral("g03"), QStringLiteral("new") });
        // Replaces the dialog by a list of prepared answers. Each question takes one, so the three
        // answers stand for exactly three questions: two refused names and then "new".
        menu.setNameQuestion([&answers] { return answers.takeFirst(); });
        menu.createNewGroup();
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.first().first().toString(), QStringLiteral("new"));
        // The null string stands for a cancelled question. The count stays at one, so no group was
        // chosen.
        answers = QStringList({ QString() });
        menu.createNewGroup();
        QCOMPARE(chosen.count(), 1);
    }

    // The roster changes while a group's menu is open and the group's row goes: the
    // entries then find no group and change nothing.
    void aGroupMenuOutlivesItsRow()
    {
        const QString hiddenOption = QStringLiteral("options.contactlist.group-state.hidden");
        // The stored list of hidden groups starts empty, so the comparison at the end can only
        // show what this test has done.
        KivOptions::instance()->setOption(hiddenOption, QStringList());
        UserAccount record;
        // The id is set explicitly because it becomes the prefix of the group's full name: "a1"
        // and "Kivora Team" give "a1::Kivora Team".
        record.id = QStringLiteral("a1");
        record.name = QStringLiteral("Alice");
        record.jid = QStringLiteral("alice@example.org/desk");
        record.enabled = true;
        XMPP::RosterItem ann(XMPP::Jid(QStringLiteral("ann@example.org")));
        ann.setSubscription(XMPP::Subscription::Both);
        ann.setGroups({ QStringLiteral("Kivora Team") });
        record.roster.append(ann);
        auto *a = new KivAccount(record, contactList);
        // The contact never comes online, so without this its group would have no row to open a
        // menu on.
        contactList->setShowOffline(true);
        ContactListModel model(contactList);
        model.setAccountsEnabled(true);
        model.setGroupsEnabled(true);
        const QString name = QStringLiteral("a1::Kivora Team");
        // The model adds its rows with a delay, so the test waits for the group and does not
        // expect it at once.
        QTRY_VERIFY(model.rootItem()->findGroup(name));
        std::unique_ptr<ContactListItemMenu> menu(createContactListItemMenu(model.rootItem()->findGroup(name), &model));
        QVERIFY(qobject_cast<ContactListGroupMenu *>(menu.get()));
        QAction *hidden = nullptr;
        // The action is picked while the row still exists and is kept, as an open menu would keep
        // it.
        for (QAction *action : menu->actions()) {
            if (action->text() == QStringLiteral("Hidden"))
                hidden = action;
        }
        QVERIFY(hidden);

        // Its only contact moves to another group, as a roster push does.
        KivContact *contact = a->findContact(ann.jid());
        QVERIFY(contact);
        // The contact's record is copied, changed and handed back through update(), so only the
        // groups differ.
        UserListItem moved = contact->userListItem();
        moved.setGroups({ QStringLiteral("Elsewhere") });
        contact->update(moved);
        // The row also goes with a delay. Waiting here makes sure that the menu really has no
        // group before the entry is triggered.
        QTRY_VERIFY(!model.rootItem()->findGroup(name));
        QVERIFY(model.rootItem()->findGroup(QStringLiteral("a1::Elsewhere")));

        // Updating the menu without its row must not crash either, so this is part of the test.
        emit menu->aboutToShow();
        hidden->trigger();
        // Neither the stored option nor the group that received the contact may change: the entry
        // must not act on another row in place of the lost one.
        QCOMPARE(KivOptions::instance()->getOption(hiddenOption).toStringList(), QStringList());
        QVERIFY(!model.rootItem()->findGroup(QStringLiteral("a1::Elsewhere"))->isHidden());
    }

    // An entry needs an open chat and an enabled account. Cid has no chat and Eve's account is
    // disabled, so both are missing, which leaves Ann, Bob and Dora.
    void activeContactsFollowTheAccountsInOrder()
    {
        KivAccount *work = namedAccount(QStringLiteral("Work"),
            { { "ann@example.org", "Ann" }, { "bob@example.org", "Bob" }, { "cid@example.org", "Cid" } });
        KivAccount *home = namedAccount(QStringLiteral("Home"), { { "dora@example.org", "Dora" } });
        KivAccount *old = namedAccount(QStringLiteral("Old"), { { "eve@example.org", "Eve" } }, false);
        // Opened out of order and with a resource: the account's order counts, not the resource.
        openChat(home, QStringLiteral("dora@example.org"));
        openChat(work, QStringLiteral("bob@example.org/phone"));
        openChat(work, QStringLiteral("ann@example.org"));
        openChat(old, QStringLiteral("eve@example.org"));
        QVERIFY(!work->findContact(XMPP::Jid(QStringLiteral("cid@example.org")))->hasOpenChat());

        ActiveContactsMenu menu(contactList, nullptr);
        // Dora's chat was opened first but her account was added second, so she comes last; Ann
        // comes before Bob although his chat is older.
        QCOMPARE(lines(&menu), QStringList({ QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Dora") }));
        // The actions are children of the menu, and their number shows that each contact has one
        // entry.
        const auto entries = menu.findChildren<ActiveContactAction *>();
        QCOMPARE(entries.size(), 3);
        auto *dora = qobject_cast<ActiveContactAction *>(menu.actions().last());
        QCOMPARE(dora->account(), home);
        QCOMPARE(dora->jid(), QStringLiteral("dora@example.org"));
        QVERIFY(!dora->icon().isNull());

        // A closed chat leaves the next menu; the menu already built keeps its entries.
        delete chats.first();
        // Dora's chat was the first one opened, so it is the one deleted. The built menu is a
        // snapshot; only a new one reads the open chats again.
        QCOMPARE(menu.actions().size(), 3);
        ActiveContactsMenu after(contactList, nullptr);
        QCOMPARE(lines(&after), QStringList({ QStringLiteral("Ann"), QStringLiteral("Bob") }));
    }

    void activeChatsListTheResourcesOfTheOpenChats()
    {
        KivAccount *work = namedAccount(QStringLiteral("Work"), { { "bob@example.org", "Bob" } });
        KivContact *bob = work->findContact(XMPP::Jid(QStringLiteral("bob@example.org")));
        QVERIFY(bob);
        // Two windows registered for Bob, one under a resource; the chat windows of one
        // contact share its conversation, and so its JID, so the first is registered again
        // under the resource it was opened for.
        ChatDlg *phone = openChat(work, QStringLiteral("bob@example.org/phone"));
        openChat(work, QStringLiteral("bob@example.org"));
        // Without this second registration both windows would be known under the same JID and the
        // menu could not show "phone".
        work->trackDialog(phone, XMPP::Jid(QStringLiteral("bob@example.org/phone")));
        ResourceMenu menu(QStringLiteral("Active Chats"), bob, nullptr);
        // The mode makes the menu list the registered chat windows in place of the contact's
        // online resources.
        menu.setActiveChatsMode(true);
        // Bob is offline: the windows still get their entries, the blank resource named.
        QCOMPARE(lines(&menu), QStringList({ QStringLiteral("phone"), QStringLiteral("[blank]") }));
        QVERIFY(!menu.actions().first()->icon().isNull());

        // The signal is overloaded, so the variant that carries a contact and a JID has to be
        // named.
        QSignalSpy chosen(&menu, qOverload<KivContact *, const XMPP::Jid &>(&ResourceMenu::resourceActivated));
        menu.actions().first()->trigger();
        QCOMPARE(chosen.size(), 1);
        // The second argument must keep the resource, as it decides which of Bob's two windows is
        // meant.
        QCOMPARE(chosen.first().at(1).value<XMPP::Jid>().full(), QStringLiteral("bob@example.org/phone"));

        // Without the mode the menu lists online resources. Bob is offline and has none, so it
        // stays empty despite his open chats.
        ResourceMenu plain(QStringLiteral("Open Chat To"), bob, nullptr);
        QVERIFY(plain.isEmpty());
    }

    // Each account fails one condition: "Old" has an open chat but is disabled, "Work" is enabled
    // but has no chat. No menu may be returned or left behind under the parent.
    void noActiveContactShowsNoMenu()
    {
        KivAccount *old = namedAccount(QStringLiteral("Old"), { { "eve@example.org", "Eve" } }, false);
        openChat(old, QStringLiteral("eve@example.org"));
        namedAccount(QStringLiteral("Work"), { { "ann@example.org", "Ann" } });
        QWidget parent;
        QVERIFY(!ActiveContactsMenu::popUpAtCursor(contactList, &parent));
        QVERIFY(parent.findChildren<QMenu *>().isEmpty());
    }

    // The same key press has two outcomes, depending on whether an event is waiting for the
    // contact.
    void choosingAnEntryRunsTheDefaultAction_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::newRow("no event: the chat") << false;
        QTest::newRow("queued event: the event") << true;
    }

    void choosingAnEntryRunsTheDefaultAction()
    {
        QFETCH(bool, queued);
        KivAccount *work = namedAccount(QStringLiteral("Work"), { { "bob@example.org", "Bob" } });
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        openChat(work, bob.full());
        ChatRequestRecorder windows;
        // Watching starts after the chat window has been opened, so only requests caused by the
        // menu are recorded.
        windows.watch(work);
        QList<KivEvent::Ptr> opened;
        // Takes the place of opening an event's window and records the event instead.
        environment->eventOpener = [&opened](const KivEvent::Ptr &event, KivAccount::ActivationType) {
            opened.append(event);
        };
        // The event is built in both rows but queued in one, so everything else about the two runs
        // is the same.
        KivEvent::Ptr event(new AuthEvent(bob, QStringLiteral("subscribe"), work));
        event->setJid(bob);
        if (queued)
            work->eventQueue()->enqueue(event);

        QWidget parent;
        // A guarded pointer is needed because the menu deletes itself after closing; it then reads
        // null, which is what the test waits for.
        QPointer<ActiveContactsMenu> menu = ActiveContactsMenu::popUpAtCursor(contactList, &parent);
        QVERIFY(menu);
        // The key press has to reach a menu that is really open, so the test waits until it is
        // visible.
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(lines(menu), QStringList { QStringLiteral("Bob") });
        // The entry is made current first, since Return triggers the current entry.
        menu->setActiveAction(menu->actions().first());
        QTest::keyClick(menu, Qt::Key_Return);
        // The menu goes once it has closed.
        QTRY_VERIFY(!menu);
        // Exactly one of the two may happen: a waiting event is opened and no chat is asked for,
        // or the chat is asked for and no event is opened.
        if (queued) {
            QCOMPARE(opened, QList<KivEvent::Ptr> { event });
            QVERIFY(windows.chats.isEmpty());
        } else {
            QVERIFY(opened.isEmpty());
            QCOMPARE(windows.chats, QStringList { bob.full() });
        }
    }
};

// As the class with Q_OBJECT is defined in this source file, the moc output has to follow it here.
KIVORA_TEST(ContactListMenusTest)
#include "tst_contactlistmenus.moc"
