/*
 * Checks that the account menu and the contact menu agree with the bookmarks in an account's
 * storage on a prosody server, which the fixture starts once for the class. One test goes from the
 * storage to the menu and on to a join, the other from a menu entry to the stored element. init()
 * gives each test a new contact list and a JoinWindows that collects the join dialogs, and
 * cleanup() ends the case and deletes that object. Emitting aboutToShow() stands in for opening a
 * menu, and the helpers at the top then read its actions.
 */
#include "testregistry.h"

#include "bookmarkmanager.h"
#include "contactlistaccountmenu.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactmenu.h"
#include "kiviconset.h"
#include "notyetavailable.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "storagepeer.h"
#include "testdatadir.h"
#include "testenvironment.h"
#include "testwait.h"
#include "windowstandins.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>

using BookmarkTest::JoinWindows;
using BookmarkTest::OwnStorage;
using BookmarkTest::storageOf;

namespace {

// The lines of a menu as the user reads them, "-" for a separator, visible ones only.
QStringList lines(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (action->isVisible())
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
}

// Hidden actions are found too, so a test can hold on to an entry and check later that it became
// invisible. The text must match exactly; the result is null when nothing does.
QAction *entry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// An action counts only if it has a submenu as well as the title, so a plain entry of the same
// name is passed over. Null means the account menu has no such submenu.
QMenu *groupChats(const QMenu *accountMenu)
{
    for (const QAction *action : accountMenu->actions()) {
        if (action->menu() && action->text() == QLatin1String("Groupchats"))
            return action->menu();
    }
    return nullptr;
}

// A room's window that bookmarks its room as the real one does: the room's name and the
// own nick, not joined on its own.
class BookmarkingRoom : public RoomWindowStandIn {
public:
    // The base call is kept because the test also checks the inherited bookmarked count. The
    // bookmark is added afterwards, with the mode Never, so its stored element carries no autojoin
    // attribute.
    void doBookmark() override
    {
        RoomWindowStandIn::doBookmark();
        account->bookmarkManager()->addConference(ConferenceBookmark(
            QStringLiteral("Kivora Team"), room, ConferenceBookmark::Never, QStringLiteral("Alice")));
    }

    // Must be set before the bookmark entry is triggered, since doBookmark() goes through this
    // pointer.
    KivAccount *account = nullptr;
    XMPP::Jid room;
};

} // namespace

// The account menu's rooms and the contact menu's room entries with the bookmarks of a
// logged-in account on a private prosody.
class BookmarkMenusServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    // Lives for one test: created in init(), deleted in cleanup().
    JoinWindows *windows = nullptr;

    // Builds the address from the running server's domain, so expected texts have to call this too
    // instead of spelling out a fixed address.
    QString room(const QString &node) const { return node + QLatin1Char('@') + fixture.server()->mucDomain(); }

    // The children are the bookmark elements the storage is to hold from the start. A null result
    // means the setup failed, so the tests check it before using the account.
    KivAccount *withStorage(OwnStorage &other, const QString &children = QString())
    {
        return BookmarkTest::accountWithStorage(fixture, other, QStringLiteral("mn"), children);
    }

private slots:
    void initTestCase()
    {
        testDataDir();
        QVERIFY(KivIconset::instance()->loadAll());
        // The module has to be off before start(). Any text that start() returns fails the
        // comparison, and QtTest then runs none of the tests in the class.
        fixture.server()->disableModule(QStringLiteral("bookmarks"));
        QCOMPARE(fixture.start(), QString());
    }

    void init()
    {
        fixture.newContactList();
        windows = new JoinWindows(fixture.environment());
    }

    void cleanup()
    {
        // Takes things down in the reverse order of init(): the case ends while the windows object
        // still exists.
        fixture.endCase();
        delete windows;
        windows = nullptr;
    }

    void theGroupchatsMenuListsTheBookmarksByName()
    {
        OwnStorage other;
        // The elements are out of order on purpose. Two share the name "beta", with b1 ahead of
        // b2, so the sort has a tie to keep in order.
        KivAccount *account = withStorage(other,
            QStringLiteral("<conference jid='%1' name='beta'/><conference jid='%2' name='Gamma'/>"
                           "<conference jid='%3' name='Alpha'><nick>Al</nick></conference>"
                           "<conference jid='%4'/><conference jid='%5' name='beta'/>"
                           "<conference jid='%6' name='Kivora &amp; Friends'/>")
                .arg(room(QStringLiteral("b1")), room(QStringLiteral("gamma")), room(QStringLiteral("alpha")),
                    room(QStringLiteral("delta")), room(QStringLiteral("b2")), room(QStringLiteral("friends"))));
        QVERIFY(account);
        ContactListAccountMenu menu(account, nullptr);
        // Fetched before the first aboutToShow(), so the submenu must exist once the account menu
        // is constructed, and the same object must be filled later.
        QMenu *rooms = groupChats(&menu);
        QVERIFY(rooms);
        // Names sort without regard to case, a nameless bookmark by its room, equal names in
        // the server's order; an "&" is shown as it is.
        const QStringList expected { QStringLiteral("Join Groupchat"), QStringLiteral("-"),
            QStringLiteral("Manage Bookmarks"), QStringLiteral("-"), QStringLiteral("Alpha"), QStringLiteral("beta"),
            QStringLiteral("beta"), room(QStringLiteral("delta")), QStringLiteral("Gamma"),
            QStringLiteral("Kivora && Friends") };
        emit menu.aboutToShow();
        QCOMPARE(lines(rooms), expected);
        // A second opening must give the same lines: entries from the first one may not pile up.
        emit menu.aboutToShow();
        QCOMPARE(lines(rooms), expected);
        QVERIFY(rooms->isEnabled());
        // The bookmark editor is there once the storage was read.
        QAction *manage = entry(rooms, QStringLiteral("Manage Bookmarks"));
        QVERIFY(manage->isEnabled());
        QVERIFY(!NotYetAvailable::isMarked(manage));
        QVERIFY(rooms->toolTipsVisible());

        rooms->popup(QPoint(40, 40));
        QTRY_VERIFY(rooms->isVisible());
        QVERIFY(rooms->grab().save(QStringLiteral("bookmarks-groupchats-menu.png")));
        rooms->hide();

        // A bookmark chosen here joins as the user asked.
        const QList<QAction *> entries = rooms->actions();
        // Separators count in actions(): 0 is "Join Groupchat", 2 "Manage Bookmarks", 1 and 3 are
        // separators and 4 is "Alpha". Index 5 is therefore the first "beta", which belongs to
        // room b1.
        QAction *second = entries.at(5);
        second->trigger();
        QCOMPARE(windows->joinedRooms(), QStringList { room(QStringLiteral("b1")) });
        const RoomJoinStandIn *dialog = windows->dialogs.first();
        QCOMPARE(dialog->reason, GroupChatJoinWindow::UserJoin);
        QVERIFY(dialog->isVisible());
        // The nick stored in the bookmark has to reach the dialog; last() is the one opened by
        // this second choice.
        entry(rooms, QStringLiteral("Alpha"))->trigger();
        QCOMPARE(windows->dialogs.last()->nick, QStringLiteral("Al"));
    }

    void addToBookmarksBookmarksTheRoomOnce()
    {
        OwnStorage other;
        KivAccount *account = withStorage(other);
        QVERIFY(account);
        const XMPP::Jid team(room(QStringLiteral("team")));
        UserListItem item { team };
        item.setConference(true);
        KivContact contact(item, account);
        KivContactMenu menu(&contact, nullptr);
        QAction *bookmark = entry(&menu, QStringLiteral("Add To Bookmarks"));
        QVERIFY(bookmark);

        // While the room is joined there is no window yet to bookmark it.
        emit menu.aboutToShow();
        QVERIFY(bookmark->isVisible());
        QVERIFY(!bookmark->isEnabled());

        BookmarkingRoom window;
        window.account = account;
        window.room = team;
        // Tracking a window under the room's address is what enables the entry, and the change
        // shows at the next aboutToShow().
        account->trackDialog(&window, team);
        emit menu.aboutToShow();
        QVERIFY(bookmark->isEnabled());
        // The spy is connected before the trigger, so it is already listening when the save
        // starts.
        QSignalSpy saved(account->bookmarkManager(), &BookmarkManager::bookmarksSaved);
        bookmark->trigger();
        QCOMPARE(window.bookmarked, 1);
        // Saving goes through the server, so the stored elements are compared only after the
        // manager has reported the save, with up to ten seconds allowed.
        QVERIFY(saved.wait(10000));
        QCOMPARE(BookmarkXml::canonical(other.stored()),
            storageOf(QStringLiteral("<conference jid='%1' name='Kivora Team'><nick>Alice</nick></conference>")
                          .arg(team.full())));
        // The entry's state is refreshed on opening; with the room now bookmarked, it disappears
        // instead of being greyed out.
        emit menu.aboutToShow();
        QVERIFY(!bookmark->isVisible());

        // The account menu lists it now.
        ContactListAccountMenu accountMenu(account, nullptr);
        emit accountMenu.aboutToShow();
        QVERIFY(lines(groupChats(&accountMenu)).contains(QStringLiteral("Kivora Team")));
        // The window is a local variable, so the account has to let go of it before it is
        // destroyed here.
        account->untrackDialog(&window);
    }
};

KIVORA_TEST(BookmarkMenusServerTest)

#include "tst_bookmarkmenus_server.moc"
