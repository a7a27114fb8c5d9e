/*
 * Drives a real MainWin through its calls, signals and simulated input, and checks status
 * handling, menus, the tray, toolbars, the avatar frame and the tab layout. For each test init()
 * resets the options, loads the iconsets and builds the environment, the contact list and the
 * window in that order; cleanup() deletes the window before the environment. Tests reach the
 * window's actions by registry name and give it accounts made by addAccount(). The tray tests set
 * the time through the member now, which the window reads as its tick clock, so they need not wait
 * for real intervals.
 */
#include "testregistry.h"

#include "activecontactsmenu.h"
#include "activity.h"
#include "avatarfactory.h"
#include "contactlistmodel.h"
#include "deadentries.h"
#include "eventnotifier.h"
#include "eventqueue.h"
#include "iconaction.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivactionlist.h"
#include "kivchatdlg.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kivevent.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "kivrosterwidget.h"
#include "kivtrayicon.h"
#include "maction.h"
#include "mainwin.h"
#include "mood.h"
#include "programinfo.h"
#include "rosteravatarframe.h"
#include "tabdlg.h"
#include "tabmanager.h"
#include "testdatadir.h"
#include "testenvironment.h"
#include "useraccount.h"
#include "userlistitem.h"
#include "windowstandins.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QCloseEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <memory>

class MainWinTest : public QObject {
    Q_OBJECT

    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;
    // Deleted by cleanup(). A test that deletes the window itself has to leave a new window or
    // null here, or cleanup() would delete it a second time.
    MainWin *window = nullptr;
    // The current time in milliseconds as the window sees it. A test moves time forward by
    // changing this value.
    quint32 now = 0;

    // Type 3 covers the common and the main window's lists, so a chat window's action is not found
    // by this helper.
    IconAction *action(const QString &name) const { return window->actionList()->actionsForType(3).action(name); }

    // Builds an account from a hand-made record, with the name serving as id too. The order of
    // calls matters to the avatar frame tests, where the first account added that is still enabled
    // is the default one.
    KivAccount *addAccount(
        const QString &name, const QList<QPair<QString, QString>> &roster = {}, const QString &group = QString())
    {
        UserAccount record;
        record.id = name;
        record.name = name;
        // The address is made from the name in lower case without spaces and angle brackets, so a
        // name with markup still gives a valid one: "Work <b>" gets the local part "workb".
        record.jid = name.toLower().remove(QLatin1Char(' ')).remove(QLatin1Char('<')).remove(QLatin1Char('>'))
            + QStringLiteral("@example.net");
        for (const auto &entry : roster) {
            XMPP::RosterItem item { XMPP::Jid(entry.first) };
            item.setName(entry.second);
            // Without a group name the roster item keeps its groups as they were constructed.
            if (!group.isEmpty())
                item.setGroups({ group });
            record.roster.append(item);
        }
        auto *account = new KivAccount(record, contactList);
        // As accounts loaded by the contact list do: enabling changes the count.
        connect(account, &KivAccount::enabledChanged, contactList, &KivContactList::accountCountChanged);
        return account;
    }

    // Another window takes the focus, as a click on the tray would.
    void deactivate()
    {
        // This window lives only until the function returns. The wait runs the event loop until
        // the activation has moved, and during it the tested window reads the clock, so now has to
        // be set before the call and moved on after it.
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(!window->isActiveWindow());
    }

    // A toolbar holding the given registry names, built by the window.
    void addToolbar(const QStringList &names)
    {
        // mapPut() returns the option path of the new toolbar entry, and the toolbar's settings
        // are written below that path. buildToolbars() comes last because the window takes the
        // toolbar from these options.
        KivOptions *options = KivOptions::instance();
        const QString bar
            = options->mapPut(QStringLiteral("options.ui.contactlist.toolbars"), QStringLiteral("{test}"));
        options->setOption(bar + QStringLiteral(".visible"), true);
        options->setOption(bar + QStringLiteral(".dock.position"), 3);
        options->setOption(bar + QStringLiteral(".actions"), names);
        window->buildToolbars();
    }

    // The picture a tool button shows, to compare with an icon of the iconsets.
    static QImage buttonPicture(const QToolButton *button) { return button->icon().pixmap(16, 16).toImage(); }
    static QImage iconPicture(const QString &name)
    {
        const KivIcon *icon = IconsetFactory::iconPtr(name);
        // An unknown name gives a null image. Two null images compare equal, so a test that relies
        // on this helper should first make sure that an expected picture exists.
        return icon ? icon->icon().pixmap(16, 16).toImage() : QImage();
    }

    // The account's own record after a published mood or activity came back.
    static void publishOwn(KivAccount *account, const Mood &mood, const Activity &activity)
    {
        // The account's own address leads to its self entry, which is changed in place. Both
        // values are set before the single notification, so listeners see mood and activity
        // together. A failed check leaves this helper before the pointer is used, but the calling
        // test goes on.
        UserListItem *self = account->firstContactMatching(account->jid());
        QVERIFY(self && self->isSelf());
        self->setMood(mood);
        self->setActivity(activity);
        account->notifyContactUpdate(*self);
    }

    static QStringList menuTexts(QMenu *menu)
    {
        // Separators become "-", so a whole menu layout can be compared as one list of strings.
        // Texts keep their mnemonic ampersands, as in "&Quit", and actions() also returns entries
        // that are set invisible.
        QStringList texts;
        for (QAction *entry : menu->actions())
            texts << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
        return texts;
    }

private slots:
    // The accounts keep cards and pictures in the run's own folders, not the user's.
    void initTestCase() { QVERIFY(!testDataDir().isEmpty()); }

    void init()
    {
        // The options have to be in place before the window is built, since some are read in its
        // constructor; allInOneLayout() builds a second window for that reason.
        KivOptions::reset();
        QVERIFY(KivIconset::instance()->loadAll());
        environment = new TestEnvironment;
        contactList = new KivContactList(environment, environment);
        window = new MainWin(false, false, contactList);
        now = 100000;
        // The lambda reads now at each call, so a later assignment in a test takes effect without
        // setting the clock again.
        window->setTickClock([this] { return now; });
    }

    void cleanup()
    {
        // The window goes first because it was built on the contact list, which in turn was built
        // on the environment. Deleting null does nothing, so tests that have already removed the
        // window need no special case.
        delete window;
        window = nullptr;
        delete environment;
        environment = nullptr;
    }

    void statusActionsCheckExclusively_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::newRow("away") << "status_away" << 2;
        QTest::newRow("chat") << "status_chat" << 6;
        QTest::newRow("offline") << "status_offline" << 0;
    }

    // Triggers "status_online" before the status under test, so that another action is checked and
    // has to give way.
    void statusActionsCheckExclusively()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        QSignalSpy changed(window, &MainWin::statusChanged);
        action(QStringLiteral("status_online"))->trigger();
        action(name)->trigger();
        // Both triggers must be reported, and the last report must carry the type of the second.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.last().at(0).toInt(), type);
        const QStringList statuses = { "status_chat", "status_online", "status_away", "status_xa", "status_dnd",
            "status_invisible", "status_offline" };
        // Going through all seven actions shows that the chosen one is checked and that none of
        // the other six is.
        for (const QString &other : statuses)
            QCOMPARE(action(other)->isChecked(), other == name);
    }

    // Follows one menu through a choice, a status change, a change of options and a right click.
    // Positions refer to the list compared just before, separators included.
    void statusMenuReportsAndFollows()
    {
        QMenu *menu = window->statusMenu();
        QCOMPARE(menuTexts(menu),
            QStringList({ "Online", "Free for Chat", "-", "Away", "Not Available", "Do not Disturb", "Offline", "-",
                "Presets", "Choose..." }));
        // Position 3 is "Away" and position 6 is "Offline" in the default layout above.
        QAction *away = menu->actions().at(3);
        QSignalSpy changed(window, &MainWin::statusChanged);
        away->trigger();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.last().at(0).toInt(), 2);
        // The check mark waits for the status to take effect.
        QVERIFY(!away->isChecked());
        // Choosing an entry only reports the wish, so "Offline" keeps its mark until
        // decorateButton() is told the status in effect.
        QVERIFY(menu->actions().at(6)->isChecked());
        window->decorateButton(2);
        QVERIFY(away->isChecked());
        QVERIFY(!menu->actions().at(6)->isChecked());

        KivOptions::instance()->setOption(QStringLiteral("options.ui.menu.status.invisible"), true);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.menu.status.chat"), false);
        KivOptions::instance()->setOption(QStringLiteral("options.status.show-reconnect"), true);
        // The new option values show in the menu after this call. "Free for Chat" goes, while
        // "Invisible" and "Reconnect" are added, and "Away" moves from position 3 to position 2
        // with its check mark kept.
        window->optionsUpdate();
        QCOMPARE(menuTexts(menu),
            QStringList({ "Online", "-", "Away", "Not Available", "Do not Disturb", "-", "Invisible", "Offline", "-",
                "Presets", "Choose...", "Reconnect" }));
        QVERIFY(menu->actions().at(2)->isChecked());

        // A right click asks for the status form and sets nothing.
        QSignalSpy forced(window, &MainWin::statusDialogForced);
        // popup() returns at once, unlike exec(). The menu has to be exposed before its entries
        // have a geometry that can be clicked.
        menu->popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QTest::mouseClick(menu, Qt::RightButton, {}, menu->actionGeometry(menu->actions().at(0)).center());
        // The count still stands at one from the earlier trigger, so the right click has changed
        // no status. The form is asked for with the type of the clicked entry, and the menu stays
        // open.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(forced.size(), 1);
        QCOMPARE(forced.at(0).at(0).toInt(), 1);
        QVERIFY(menu->isVisible());
        menu->hide();
    }

    // The menu is filled when it is about to show. Emitting the signal by hand has the same effect
    // without opening a popup.
    void generalMenuNeverDoublesSubmenus()
    {
        QMenu *menu = window->optionsMenu();
        // The second round is the one that matters: submenus left over from the first filling
        // would raise the counts to two.
        for (int round = 0; round < 2; ++round) {
            emit menu->aboutToShow();
            // The direct-children flag leaves out the submenu nested inside Help, which is counted
            // separately below through a recursive search.
            QCOMPARE(menu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
            QMenu *help = menu->findChild<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
            QCOMPARE(help->title(), QStringLiteral("&Help"));
            QCOMPARE(help->findChildren<QMenu *>().size(), 1);
        }
        const QStringList texts = menuTexts(menu);
        QCOMPARE(texts.count(QStringLiteral("&Quit")), 1);
        QCOMPARE(texts.last(), QStringLiteral("&Quit"));
        QVERIFY(texts.contains(QStringLiteral("New &Blank Message")));

        KivOptions::instance()->setOption(QStringLiteral("options.ui.message.enabled"), false);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.menu.main.change-profile"), false);
        // The options are taken up at the next filling, so the signal has to be sent again before
        // the texts are read.
        emit menu->aboutToShow();
        QVERIFY(!menuTexts(menu).contains(QStringLiteral("New &Blank Message")));
        QVERIFY(!menuTexts(menu).contains(QStringLiteral("&Change Profile")));
    }

    // The tool tip names what a click would do, not the present state: it reads "Disable Sounds"
    // while sounds are on and changes together with the option.
    void playSoundsWritesOptionAndTooltip()
    {
        IconAction *sounds = action(QStringLiteral("menu_play_sounds"));
        QVERIFY(sounds->isChecked());
        QCOMPARE(sounds->toolTip(), QStringLiteral("Disable Sounds"));
        sounds->trigger();
        QCOMPARE(KivOptions::instance()->getOption(QStringLiteral("options.ui.notifications.sounds.enable")).toBool(),
            false);
        QCOMPARE(sounds->toolTip(), QStringLiteral("Enable Sounds"));
    }

    // The notice needs both an icon and a count above zero. The last two rows each lack one of
    // them and expect no text, no bar and a plain window title.
    void eventDisplay_data()
    {
        QTest::addColumn<bool>("withIcon");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << true << 1 << "<b>1 event received</b>";
        QTest::newRow("three") << true << 3 << "<b>3 events received</b>";
        QTest::newRow("none") << true << 0 << "";
        QTest::newRow("no icon") << false << 5 << "";
    }

    void eventDisplay()
    {
        QFETCH(bool, withIcon);
        QFETCH(int, count);
        QFETCH(QString, text);
        // A child widget counts as visible only while its window is shown, so without this call
        // the check of the bar would fail for the rows with events.
        window->show();
        const KivIcon *icon = withIcon ? IconsetFactory::iconPtr(QStringLiteral("kiv/message")) : nullptr;
        // Any icon will do for this test, so another one stands in if the iconset has no message
        // icon.
        if (withIcon && !icon)
            icon = IconsetFactory::iconPtr(QStringLiteral("status/online"));
        QVERIFY(!withIcon || icon);
        window->updateReadNext(icon, count);
        auto *bar = window->findChild<EventNotifier *>(QStringLiteral("EventNotifier"));
        QVERIFY(bar);
        QCOMPARE(bar->isVisible(), !text.isEmpty());
        // The taskbar entry's count stands in front of the marked title.
        QCOMPARE(window->windowTitle(),
            text.isEmpty() ? ProgramInfo::programName()
                           : QStringLiteral("(%1) * ").arg(count) + ProgramInfo::programName());
        if (!text.isEmpty()) {
            // The text is searched for among all labels of the bar, so the test does not depend on
            // the name or place of the label.
            bool found = false;
            for (QLabel *label : bar->findChildren<QLabel *>())
                found = found || label->text() == text;
            QVERIFY(found);
            QSignalSpy next(window, &MainWin::recvNextEvent);
            // Only the click with button value 1 asks for the next event; the one with 2 must
            // leave the signal unsent.
            emit bar->clicked(2);
            QCOMPARE(next.size(), 0);
            emit bar->clicked(1);
            QCOMPARE(next.size(), 1);
        }
    }

    // One call returns two versions of the tool tip, plain text first and rich text second. The
    // names contain markup characters on purpose, to show that each version treats them in its own
    // way.
    void trayToolTipListsAccountsAndSenders()
    {
        KivAccount *first = addAccount(
            QStringLiteral("Work <b>"), { { QStringLiteral("bob@example.net"), QStringLiteral("Bob & <i>Co</i>") } });
        KivAccount *second = addAccount(QStringLiteral("Home"));
        auto event = KivEvent::Ptr(new MessageEvent(first));
        event->setJid(XMPP::Jid(QStringLiteral("bob@example.net")));
        first->eventQueue()->enqueue(event);
        // This sender is not in the second account's roster, so the tip has to show the full
        // address with its resource, whereas the first sender appears under the roster name.
        auto stranger = KivEvent::Ptr(new MessageEvent(second));
        stranger->setJid(XMPP::Jid(QStringLiteral("eve@example.org/x")));
        second->eventQueue()->enqueue(stranger);

        const auto texts = MainWin::trayToolTips({ first, second });
        // Plain text keeps angle brackets and ampersands as they are, and lists the accounts
        // before the senders.
        QCOMPARE(texts.first,
            ProgramInfo::programName()
                + QStringLiteral("\nActive accounts:\nWork <b> (offline)\nHome (offline)"
                                 "\nIncoming event(s) from:\nBob & <i>Co</i>\neve@example.org/x"));
        // In the rich version the same characters must be escaped, or a roster name could bring in
        // its own formatting. The check for an italic tag covers the whole text.
        QVERIFY(texts.second.contains(QStringLiteral("<b>Work &lt;b&gt;</b>")));
        QVERIFY(texts.second.contains(QStringLiteral("Bob &amp; &lt;i&gt;Co&lt;/i&gt;")));
        QVERIFY(!texts.second.contains(QStringLiteral("<i>")));
        QVERIFY(texts.second.contains(QStringLiteral("<icon name=\"status/offline\"> ")));
        // Without accounts the headings are left out too, and only the program name remains.
        QCOMPARE(MainWin::trayToolTips({}).first, ProgramInfo::programName());
    }

    // Goes through the three outcomes of closing: minimise without a tray icon, hide with one, and
    // quit when the option asks for it. close() returns false when the window refuses the close
    // event.
    void closingWithoutTrayMinimises()
    {
        window->show();
        // Starting maximised shows that closing adds the minimised flag and keeps the others, so
        // that the window can come back at its former size.
        window->setWindowState(Qt::WindowMaximized);
        QSignalSpy quit(window, &MainWin::closeProgram);
        QVERIFY(!window->close());
        QVERIFY(window->windowState() & Qt::WindowMinimized);
        QVERIFY(window->windowState() & Qt::WindowMaximized);
        QCOMPARE(quit.size(), 0);

        window->setTrayIconEnabled(true);
        // Clears the flags left by the first part before the window is closed again.
        window->setWindowState(Qt::WindowNoState);
        QVERIFY(!window->close());
        QVERIFY(window->isHidden());

        // The tray icon is still enabled here, so this also shows that quitting on close takes
        // precedence over hiding.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.contactlist.quit-on-close"), true);
        window->show();
        QVERIFY(window->close());
        QCOMPARE(quit.size(), 1);
    }

    // A hidden window could no longer be reached once its tray icon is gone, so switching the icon
    // off has to show the window again.
    void disablingTrayBringsHiddenWindowBack()
    {
        window->setTrayIconEnabled(true);
        window->show();
        window->hide();
        window->setTrayIconEnabled(false);
        QVERIFY(window->isVisible());
        QVERIFY(!window->trayIcon());
    }

    // "&Quit" has to appear once, as the last entry and set apart by a separator; the entry for
    // events comes first.
    void trayMenuListsQuitOnce()
    {
        window->setTrayIconEnabled(true);
        QVERIFY(window->trayMenu());
        const QStringList texts = menuTexts(window->trayMenu());
        QCOMPARE(texts.count(QStringLiteral("&Quit")), 1);
        QCOMPARE(texts.last(), QStringLiteral("&Quit"));
        QCOMPARE(texts.at(texts.size() - 2), QStringLiteral("-"));
        QCOMPARE(texts.first(), QStringLiteral("Receive next event"));
    }

    // The link works in both directions: a change of the window's action shows in the tray entry,
    // and triggering the tray entry changes the action and the stored option.
    void trayMenuEntriesFollowTheirActions()
    {
        window->setTrayIconEnabled(true);
        QAction *entry = nullptr;
        for (QAction *candidate : window->trayMenu()->actions()) {
            if (candidate->text() == QStringLiteral("Play &Sounds"))
                entry = candidate;
        }
        QVERIFY(entry);
        IconAction *sounds = action(QStringLiteral("menu_play_sounds"));
        QVERIFY(entry->isChecked());
        // setChecked() emits toggled() but not triggered(), so the tray entry has to follow the
        // state and not just clicks.
        sounds->setChecked(false);
        QVERIFY(!entry->isChecked());
        entry->trigger();
        QVERIFY(sounds->isChecked());
        QVERIFY(entry->isChecked());
        QCOMPARE(
            KivOptions::instance()->getOption(QStringLiteral("options.ui.notifications.sounds.enable")).toBool(), true);
    }

    void viewTogglesFollowTheContactList()
    {
        IconAction *offline = action(QStringLiteral("show_offline"));
        QVERIFY(!offline->isChecked());
        // First the action changes the contact list. Then the list is changed directly, as another
        // part of the program might do, and the action has to follow.
        offline->trigger();
        QVERIFY(contactList->showOffline());
        contactList->setShowOffline(false);
        QVERIFY(!offline->isChecked());
    }

    // Clicking the tray icon takes the focus from the window first, so a window that was active a
    // moment ago counts as active and is hidden. The rows place the limit between 100 and 400 ms
    // for a single click and between 700 and 900 ms for a double-click. A value of -1 means that
    // the window was never deactivated.
    void trayClickTiming_data()
    {
        QTest::addColumn<bool>("raiseInactive");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<int>("sinceDeactivated");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("100 ms hides") << true << false << 100 << true;
        QTest::newRow("400 ms raises") << true << false << 400 << false;
        QTest::newRow("never deactivated raises") << true << false << -1 << false;
        QTest::newRow("double-click 700 ms hides") << true << true << 700 << true;
        QTest::newRow("double-click 900 ms raises") << true << true << 900 << false;
        // With raising switched off the time no longer matters: even 5 seconds after losing the
        // focus the window is hidden.
        QTest::newRow("raise-inactive off hides") << false << false << 5000 << true;
    }

    void trayClickTiming()
    {
        QFETCH(bool, raiseInactive);
        QFETCH(bool, doubleClick);
        QFETCH(int, sinceDeactivated);
        QFETCH(bool, hidden);
        KivOptions *options = KivOptions::instance();
        options->setOption(QStringLiteral("options.ui.contactlist.raise-inactive"), raiseInactive);
        options->setOption(QStringLiteral("options.ui.systemtray.use-double-click"), doubleClick);
        // Fixes the interval, so the double-click rows do not depend on the desktop's own setting.
        QApplication::setDoubleClickInterval(500);
        window->setTrayIconEnabled(true);
        window->show();
        // The window has to be active first, or there would be no deactivation to measure from.
        // The check for a negative value also keeps -1 out of the unsigned addition below.
        if (sinceDeactivated >= 0) {
            window->activateWindow();
            QTRY_VERIFY(window->isActiveWindow());
            deactivate();
            now += quint32(sinceDeactivated);
        }
        if (doubleClick)
            window->trayDoubleClicked();
        else
            window->trayClicked(QPoint(), 1);
        QCOMPARE(window->isHidden(), hidden);
    }

    void trayClickWrapsAroundTheTickCount()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.ui.systemtray.use-double-click"), false);
        window->setTrayIconEnabled(true);
        window->show();
        window->activateWindow();
        QTRY_VERIFY(window->isActiveWindow());
        // Set once the window is active and before it loses the focus, so the deactivation is
        // timed from this high value.
        now = 0xffffff00u;
        deactivate();
        now += 200; // past 2^32
        window->trayClicked(QPoint(), 1);
        QVERIFY(window->isHidden());
    }

    // trayClicked() and trayDoubleClicked() are called directly, so no tray icon is needed. The
    // option is switched between clicks and must take effect at the next one.
    void singleClicksWithDoubleClickMode()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.ui.systemtray.use-double-click"), true);
        window->show();
        QSignalSpy next(window, &MainWin::recvNextEvent);
        window->trayClicked(QPoint(), 4);
        window->trayClicked(QPoint(), 1);
        // In double-click mode neither single click may do anything: no event is fetched and the
        // window stays where it is.
        QCOMPARE(next.size(), 0);
        QVERIFY(window->isVisible());
        // With two events waiting, a double-click fetches the next event.
        window->updateReadNext(KivIconset::instance()->statusPtr(1), 2);
        window->trayDoubleClicked();
        QCOMPARE(next.size(), 1);

        KivOptions::instance()->setOption(QStringLiteral("options.ui.systemtray.use-double-click"), false);
        window->trayClicked(QPoint(), 4);
        // The total rises from one to two, so with the mode off this single click alone fetches an
        // event.
        QCOMPARE(next.size(), 2);
    }

    // Status -1 stands for connecting. With alerts allowed it shows an alerting connect icon; with
    // the alert style "no" it falls back to the still offline icon, while the label remains
    // "Connecting".
    void statusButtonDecoration_data()
    {
        QTest::addColumn<QString>("alertStyle");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("alerting");
        QTest::newRow("away") << "animate" << 2 << "Away"
                              << "status/away" << false;
        QTest::newRow("connecting") << "animate" << -1 << "Connecting"
                                    << "kiv/connect" << true;
        QTest::newRow("connecting, no alerts") << "no" << -1 << "Connecting"
                                               << "status/offline" << false;
    }

    void statusButtonDecoration()
    {
        QFETCH(QString, alertStyle);
        QFETCH(int, status);
        QFETCH(QString, label);
        QFETCH(QString, icon);
        QFETCH(bool, alerting);
        // Set before decorateButton(), which picks the icon under this option.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.notifications.alert-style"), alertStyle);
        // The button widget searched for below comes into being with the toolbar, and its name is
        // the action's name with "_action_button" added.
        addToolbar({ QStringLiteral("button_status") });
        auto *button = window->findChild<PopupActionButton *>(QStringLiteral("button_status_action_button"));
        QVERIFY(button);
        window->decorateButton(status);
        QCOMPARE(button->label(), label);
        auto *statusButton = qobject_cast<PopupAction *>(action(QStringLiteral("button_status")));
        QVERIFY(statusButton->shownIcon());
        QCOMPARE(statusButton->shownIcon()->name(), icon);
        // inherits() goes by class name, which tells an alerting icon from a still one although
        // both are reached through the same pointer type.
        QCOMPARE(statusButton->shownIcon()->inherits("AlertIcon"), alerting);
        // The action that stands for all statuses has to carry the same icon as the button, in the
        // alerting case too.
        QCOMPARE(action(QStringLiteral("status_all"))->kivIcon()->name(), icon);
        auto *frameButton = window->avatarFrame()->findChild<QToolButton *>(QStringLiteral("tb_status"));
        // An animation would not move there: the small button keeps the last still icon.
        QVERIFY(!frameButton->icon().isNull());
        // The avatar frame opens the window's own status menu and not a copy, so check marks and
        // options apply in both places.
        QCOMPARE(frameButton->menu(), window->statusMenu());
    }

    // The frame follows the first enabled account alone. Each change is made on the other account
    // as well, to show that it does not come through.
    void avatarFrameShowsTheDefaultAccount()
    {
        RosterAvatarFrame *frame = window->avatarFrame();
        auto *nick = frame->findChild<QLabel *>(QStringLiteral("lb_nick"));
        auto *avatar = frame->findChild<QLabel *>(QStringLiteral("lb_avatar"));
        KivAccount *work = addAccount(QStringLiteral("Work"));
        // The nick holds markup on purpose: the label has to be set to plain text, or it could
        // render the tag instead of showing it.
        work->setNick(QStringLiteral("<img src=x>Ann"));
        QCOMPARE(nick->textFormat(), Qt::PlainText);
        work->setNick(QStringLiteral("Ann"));
        QCOMPARE(nick->text(), QStringLiteral("Ann"));
        KivAccount *home = addAccount(QStringLiteral("Home"));
        home->setNick(QStringLiteral("Annie"));
        QCOMPARE(nick->text(), QStringLiteral("Ann"));

        QPixmap green(80, 80);
        green.fill(Qt::green);
        // setCustomAvatar() is given a file path, so the picture is saved first. The directory and
        // its file are removed when the test function ends.
        QTemporaryDir pictures;
        const QString greenFile = pictures.filePath(QStringLiteral("green.png"));
        QVERIFY(green.save(greenFile));
        AvatarFactory::setCustomAvatar(home->jid(), greenFile);
        // The second account's picture must not appear. Having no pixmap at all is accepted, as is
        // one whose sampled pixel is not green.
        QVERIFY(avatar->pixmap().isNull() || avatar->pixmap().toImage().pixel(26, 26) != QColor(Qt::green).rgb());
        AvatarFactory::setCustomAvatar(work->jid(), greenFile);
        // One pixel from inside the picture is enough, because the source is a single colour.
        QCOMPARE(avatar->pixmap().toImage().pixel(26, 26), QColor(Qt::green).rgb());

        // The first enabled account goes: the next one takes its place.
        work->setEnabled(false);
        QCOMPARE(nick->text(), QStringLiteral("Annie"));
        // A disabled account must be cut off from the frame, so this nick may not replace the one
        // shown.
        work->setNick(QStringLiteral("Old"));
        QCOMPARE(nick->text(), QStringLiteral("Annie"));
    }

    void avatarFrameShowsTheOwnMoodAndActivity()
    {
        auto *mood = window->avatarFrame()->findChild<QToolButton *>(QStringLiteral("tb_mood"));
        auto *activity = window->avatarFrame()->findChild<QToolButton *>(QStringLiteral("tb_activity"));
        // Makes sure that the expected picture exists, since comparing two missing pictures would
        // succeed as well.
        QVERIFY(!iconPicture(QStringLiteral("pep/mood")).isNull());
        QCOMPARE(buttonPicture(mood), iconPicture(QStringLiteral("pep/mood")));
        QCOMPARE(buttonPicture(activity), iconPicture(QStringLiteral("pep/activities")));

        KivAccount *work = addAccount(QStringLiteral("Work"));
        KivAccount *home = addAccount(QStringLiteral("Home"));
        // This account is not the default one, so nothing shows yet. Its mood 35 and activity 8
        // appear further down as "mood/happy" and "activities/relaxing", once it has taken over.
        publishOwn(home, Mood(35, QString()), Activity(8, 0, QString()));
        publishOwn(work, Mood(9, QString()), Activity());
        // Only the default account, the first enabled one, shows.
        QCOMPARE(buttonPicture(mood), iconPicture(QStringLiteral("mood/bored")));
        // A default-constructed activity means none, so the generic icon stays although the mood
        // has changed.
        QCOMPARE(buttonPicture(activity), iconPicture(QStringLiteral("pep/activities")));
        publishOwn(work, Mood(9, QString()), Activity(11, 0, QString()));
        QCOMPARE(buttonPicture(activity), iconPicture(QStringLiteral("activities/working")));

        // The next account takes over, and the former one no longer reaches the frame.
        work->setEnabled(false);
        // No new notification is sent between the switch and this check, so the frame has to take
        // the values from the new account's record when it changes over.
        QCOMPARE(buttonPicture(mood), iconPicture(QStringLiteral("mood/happy")));
        QCOMPARE(buttonPicture(activity), iconPicture(QStringLiteral("activities/relaxing")));
        publishOwn(work, Mood(9, QString()), Activity());
        QCOMPARE(buttonPicture(mood), iconPicture(QStringLiteral("mood/happy")));

        // A retracted mood brings the generic button back.
        publishOwn(home, Mood(), Activity(8, 0, QString()));
        QCOMPARE(buttonPicture(mood), iconPicture(QStringLiteral("pep/mood")));
    }

    // With no chat open the action must not create a menu; with one open it pops up a menu that
    // lists the contact by name.
    void activeContactsActionShowsOpenChats()
    {
        KivAccount *work = addAccount(QStringLiteral("Work"), { { "bob@example.net", "Bob" } });
        IconAction *active = action(QStringLiteral("active_contacts"));
        QVERIFY(active);
        active->trigger();
        QVERIFY(window->findChildren<ActiveContactsMenu *>().isEmpty());

        // The pointer closes the chat at the end of the test, before cleanup() deletes the window
        // and the environment the account was built with.
        std::unique_ptr<ChatDlg> chat(KivChatDlg::create(XMPP::Jid(QStringLiteral("bob@example.net")), work, nullptr));
        active->trigger();
        // The popup may appear only once the event loop has run, so the test waits for it and then
        // fetches the pointer.
        QTRY_VERIFY(qobject_cast<ActiveContactsMenu *>(QApplication::activePopupWidget()));
        auto *menu = qobject_cast<ActiveContactsMenu *>(QApplication::activePopupWidget());
        // The window being its parent is what makes the searches with findChildren() before and
        // after meaningful.
        QCOMPARE(menu->parentWidget(), window);
        QCOMPARE(menuTexts(menu), QStringList { QStringLiteral("Bob") });
        // The picture goes to the directory named by KIVORA_BUILD_DIR, or to the temporary
        // directory when that variable is not set.
        QVERIFY(menu->grab().save(QDir(qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()))
                                      .filePath(QStringLiteral("active-contacts-menu.png"))));
        menu->close();
        // The menu has to remove itself after closing. The wait allows for a deletion that takes
        // place in the event loop.
        QTRY_VERIFY(window->findChildren<ActiveContactsMenu *>().isEmpty());
    }

    void addContactOpensTheDialogOfTheChosenAccount()
    {
        KivAccount *home = addAccount(QStringLiteral("Home"));
        KivAccount *work = addAccount(QStringLiteral("Work"));
        QList<KivAccount *> asked;
        for (KivAccount *account : { home, work }) {
            // The account is captured by value because the loop variable changes on the next turn,
            // whereas the list is shared by both connections.
            connect(account, &KivAccount::addContactWanted, this,
                [&asked, account](const AddContactDialogRequest &) { asked.append(account); });
        }
        auto *add = qobject_cast<MAction *>(action(QStringLiteral("menu_add_contact")));
        QVERIFY(add);
        // With two accounts the action offers one entry each.
        const QList<QAction *> entries = add->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(entries.size(), 2);
        // The entries stand in the order in which the accounts were added, so position 1 is
        // "Work". Just that account may ask for the dialog.
        entries.at(1)->trigger();
        QCOMPARE(asked, QList<KivAccount *> { work });
    }

    // Each request is noted as the address and the node with a bar between them. The expected text
    // is the account's domain with nothing after the bar: the server itself, without a node.
    void discoveryBrowsesTheServerOfTheChosenAccount()
    {
        KivAccount *home = addAccount(QStringLiteral("Home"));
        KivAccount *work = addAccount(QStringLiteral("Work"));
        QList<KivAccount *> asked;
        QStringList browsed;
        for (KivAccount *account : { home, work }) {
            connect(account, &KivAccount::discoWanted, this,
                [&asked, &browsed, account](const XMPP::Jid &jid, const QString &node) {
                    asked.append(account);
                    browsed << jid.full() + QLatin1Char('|') + node;
                });
        }
        auto *disco = qobject_cast<MAction *>(action(QStringLiteral("menu_disco")));
        QVERIFY(disco);
        const QList<QAction *> entries = disco->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(entries.size(), 2);
        entries.at(1)->trigger();
        QCOMPARE(asked, QList<KivAccount *> { work });
        QCOMPARE(browsed, QStringList { work->jid().domain() + QLatin1Char('|') });
    }

    void everyMenuEntryDoesSomethingOrSaysWhyNot()
    {
        // With two accounts the actions that depend on an account offer one entry for each, so
        // those are examined as well.
        addAccount(QStringLiteral("Home"));
        addAccount(QStringLiteral("Work"));
        window->setTrayIconEnabled(true);
        // Fills the menu first, as it would be on opening; entries that are not there yet could
        // not be examined.
        emit window->optionsMenu()->aboutToShow();
        QList<QAction *> entries = window->menuBar()->actions();
        if (QMenu *tray = window->trayMenu())
            entries += tray->actions();
        const QStringList dead = KivoraTest::deadEntries(entries);
        QVERIFY2(dead.isEmpty(), qPrintable(dead.join(QStringLiteral(", "))));
        // The check itself finds an entry that nothing listens to.
        QAction unwired(QStringLiteral("Unwired"));
        // Without this counter-check, a search that never finds anything would let the test pass.
        QCOMPARE(KivoraTest::deadEntries({ &unwired }), QStringList { QStringLiteral("Unwired") });
        // The reason shows where the entry is.
        IconAction *bugReport = action(QStringLiteral("help_report_bug"));
        // An entry that cannot work yet is disabled and gives the reason as its tool tip.
        QVERIFY(bugReport && !bugReport->isEnabled());
        QCOMPARE(bugReport->toolTip(), QStringLiteral("The Kivora project has no public bug tracker yet"));
        IconAction *transfers = action(QStringLiteral("menu_file_transfer"));
        QVERIFY(transfers && transfers->isEnabled());
        // A QMenu does not show the tool tips of its entries by default, so without this setting
        // the reasons would stay unseen.
        QVERIFY(window->optionsMenu()->toolTipsVisible());
    }

    void avatarFrameReachesTheWindow()
    {
        RosterAvatarFrame *frame = window->avatarFrame();
        QSignalSpy message(window, &MainWin::statusMessageChanged);
        auto *edit = frame->findChild<QLineEdit *>(QStringLiteral("le_status_text"));
        // Setting the text alone sends nothing to the window; the Return key commits it, and it
        // has to arrive once.
        edit->setText(QStringLiteral("Busy"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(message.size(), 1);
        QCOMPARE(message.last().at(0).toString(), QStringLiteral("Busy"));
        // The opposite direction: a message set from outside has to appear in the edit field.
        frame->setStatusMessage(QStringLiteral("Elsewhere"));
        QCOMPARE(edit->text(), QStringLiteral("Elsewhere"));

        auto *tune = frame->findChild<QToolButton *>(QStringLiteral("tb_tune"));
        // Sharing the registry's action keeps the frame's button and the menus in step.
        QCOMPARE(tune->defaultAction(), action(QStringLiteral("publish_tune")));
        window->setAvatarFrameVisible(false);
        // The window is shown before the check because a child of a hidden window is never
        // visible, which would let the test pass without proving anything.
        window->show();
        QVERIFY(!frame->isVisible());
    }

    // A capital A anywhere in the grouping text switches to the single window, also behind other
    // groups as in "C:MA". The lower-case letter does not count.
    void allInOneLayout_data()
    {
        QTest::addColumn<QString>("grouping");
        QTest::addColumn<bool>("allInOne");
        QTest::newRow("default") << "CM" << false;
        QTest::newRow("lower case") << "a" << false;
        QTest::newRow("all in one") << "A" << true;
        QTest::newRow("with other groups") << "C:MA" << true;
    }

    void allInOneLayout()
    {
        QFETCH(QString, grouping);
        QFETCH(bool, allInOne);
        // The layout is chosen while the window is built, so the one from init() is replaced after
        // the options have been written.
        delete window;
        KivOptions *options = KivOptions::instance();
        options->setOption(QStringLiteral("options.ui.tabs.use-tabs"), true);
        options->setOption(QStringLiteral("options.ui.tabs.grouping"), grouping);
        // The manager is local to this function and the window uses it, so both ways through the
        // test delete the window before returning and leave null for cleanup().
        TabManager tabs;
        window = new MainWin(false, false, contactList, nullptr, &tabs);
        QCOMPARE(window->splitter() != nullptr, allInOne);
        QCOMPARE(window->tabArea() != nullptr, allInOne);
        if (!allInOne) {
            QCOMPARE(window->centralWidget(), window->rosterWidget()->parentWidget());
            delete window;
            window = nullptr;
            return;
        }
        QCOMPARE(window->splitter()->objectName(), QStringLiteral("onewindowsplitter"));
        // Chats and group chats both have to open in the window's own tab area, also in the row
        // whose grouping names neither kind.
        QCOMPARE(tabs.preferredTabDialogForKind(QLatin1Char('C')), window->tabArea());
        QCOMPARE(tabs.preferredTabDialogForKind(QLatin1Char('M')), window->tabArea());
        // The chat tabs sit left of the contact list unless asked otherwise.
        QCOMPARE(window->splitter()->widget(0), window->tabArea());
        window->resize(900, 500);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(window->splitter()->sizes().last(), 220);
        // Measured rather than calculated, since the splitter handle takes some of the 900 pixels
        // too.
        const int tabWidth = window->splitter()->sizes().first();
        window->resize(1000, 500);
        // The 100 extra pixels all have to go to the tabs, while the contact list keeps its 220.
        QTRY_COMPARE(window->splitter()->sizes().first(), tabWidth + 100);
        QCOMPARE(window->splitter()->sizes().last(), 220);
        // The widths are saved by the time the window is gone, so the options are read after the
        // deletion.
        delete window;
        window = nullptr;
        QCOMPARE(options->getOption(QStringLiteral("options.ui.save.roster-width")).toInt(), 220);
        QCOMPARE(options->getOption(QStringLiteral("options.ui.save.log-width")).toInt(), tabWidth + 100);
    }

    void screenshotWithTwoAccounts()
    {
        // "Carl" is never given a status below, so without this option there would be no row to
        // compare.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.contactlist.show.offline-contacts"), true);
        KivAccount *work = addAccount(QStringLiteral("Work"),
            { { "ann@example.net", "Ann" }, { "carl@example.net", "Carl" }, { "eve@example.net", "Eve" } },
            QStringLiteral("Friends"));
        KivAccount *home = addAccount(QStringLiteral("Home"),
            { { "bob@example.net", "Bob" }, { "dora@example.net", "Dora" } }, QStringLiteral("Family"));
        work->setNick(QStringLiteral("Kim"));
        // Gives a contact one connected resource with the wanted status. The list is cleared first
        // so that no other resource can decide the status; the changed item is then handed back
        // through update() before the status is refreshed.
        auto setStatus = [](KivAccount *account, const char *jid, XMPP::Status::Type type, const QString &message) {
            KivContact *contact = account->findContact(XMPP::Jid(QLatin1String(jid)));
            UserListItem item = contact->userListItem();
            item.userResourceList().clear();
            item.userResourceList().append(
                ContactResource(XMPP::Resource(QStringLiteral("pc"), XMPP::Status(type, message))));
            contact->update(item);
            contact->updateStatus();
        };
        setStatus(work, "ann@example.net", XMPP::Status::Online, QString());
        setStatus(work, "eve@example.net", XMPP::Status::Away, QStringLiteral("<b>at lunch</b>"));
        setStatus(home, "bob@example.net", XMPP::Status::DND, QStringLiteral("busy"));
        // The contact list the program puts there.
        auto *roster = new KivRosterWidget;
        // The widget gets its contact list before it replaces the one the window was built with.
        roster->setContactList(contactList);
        window->setRosterWidget(roster);
        QCOMPARE(window->rosterWidget(), roster);
        addToolbar({ QStringLiteral("button_options"), QStringLiteral("button_status") });
        QCOMPARE(window->toolbars().size(), 1);
        window->decorateButton(1);
        window->updateReadNext(IconsetFactory::iconPtr(QStringLiteral("status/online")), 3);
        window->resize(320, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        KivContactListView *view = roster->contactListView();
        // A contact's row in window coordinates; empty while it is not laid out.
        auto rowOf = [this, view](KivContact *contact) {
            const QModelIndexList real = view->realModel()->indexesForContact(contact);
            const QModelIndex index = real.isEmpty() ? QModelIndex() : view->proxyIndexes(real).value(0);
            return index.isValid() ? QRect(view->viewport()->mapTo(window, view->visualRect(index).topLeft()),
                       view->visualRect(index).size())
                                   : QRect();
        };
        KivContact *eve = work->findContact(XMPP::Jid(QStringLiteral("eve@example.net")));
        KivContact *carl = work->findContact(XMPP::Jid(QStringLiteral("carl@example.net")));
        // The rows are laid out in the event loop, so the picture has to wait until both have an
        // area.
        QTRY_VERIFY(!rowOf(eve).isEmpty() && !rowOf(carl).isEmpty());
        const QImage picture = window->grab().toImage();
        const QString path = QDir(qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()))
                                 .filePath(QStringLiteral("mainwin-two-accounts.png"));
        QVERIFY(picture.save(path));
        // Names in their status colours: away blue, offline grey.
        const auto nearly = [&picture](const QRect &rect, const QColor &colour) {
            // Clipping keeps the loops inside the picture. bottom() and right() are the last
            // pixels of a QRect, hence the comparison with "less than or equal".
            const QRect area = rect & picture.rect();
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor pixel = picture.pixelColor(x, y);
                    if (qAbs(pixel.red() - colour.red()) < 16 && qAbs(pixel.green() - colour.green()) < 16
                        && qAbs(pixel.blue() - colour.blue()) < 16)
                        return true;
                }
            }
            return false;
        };
        // In decimal these are (0, 75, 180) and (100, 100, 100). Red alone lies 100 apart, so no
        // pixel can match both within the tolerance.
        const QColor away(0x00, 0x4b, 0xb4);
        const QColor offline(0x64, 0x64, 0x64);
        QVERIFY(nearly(rowOf(eve), away));
        QVERIFY(nearly(rowOf(carl), offline));
        // Shows that the away colour is specific to that status and not found in just any row.
        QVERIFY(!nearly(rowOf(carl), away));
    }
};

KIVORA_TEST(MainWinTest)

#include "tst_mainwin.moc"
