#include "testregistry.h"
#include "testtabs.h"
#include "testwait.h"

#include "kiviconset.h"
#include "kivoptions.h"
#include "kivtabwidget.h"
#include "tabdlg.h"
#include "tabmanager.h"

#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

using KivoraTest::TestTab;

namespace {

void setOption(const char *name, const QVariant &value)
{
    KivOptions::instance()->setOption(QLatin1String(name), value);
}

} // namespace

class TabDlgTest : public QObject {
    Q_OBJECT

private:
    TabManager *manager = nullptr;

    TestTab *chat(const QString &name) { return new TestTab(QStringLiteral("ChatDlg"), name, manager); }
    TestTab *groupChat(const QString &name) { return new TestTab(QStringLiteral("GroupChatDlg"), name, manager); }

    // A window of the default group holding chats with the given names.
    TabDlg *windowWith(const QStringList &names, QList<TestTab *> *tabs = nullptr)
    {
        TabDlg *window = nullptr;
        for (const QString &name : names) {
            TestTab *tab = chat(name);
            tab->ensureTabbedCorrectly();
            window = tab->managingTabWindow();
            if (tabs)
                tabs->append(tab);
        }
        return window;
    }

private slots:
    void init()
    {
        KivoraTest::freshOptions();
        manager = new TabManager;
    }

    void cleanup()
    {
        delete manager;
        KivoraTest::deleteLaterNow();
        QCOMPARE(TabbableWidget::templatesMenu(), nullptr);
    }

    void defaultGroupingSharesOneWindow()
    {
        TestTab *first = chat(QStringLiteral("Alice"));
        first->ensureTabbedCorrectly();
        TabDlg *window = first->managingTabWindow();
        QVERIFY(window);
        QCOMPARE(manager->preferredTabDialogForKind(QLatin1Char('C')), window);
        QCOMPARE(manager->preferredTabDialogForKind(QLatin1Char('M')), window);
        TestTab *room = groupChat(QStringLiteral("Lounge"));
        room->ensureTabbedCorrectly();
        QCOMPARE(room->managingTabWindow(), window);
        QCOMPARE(window->tabCount(), 2);
        QCOMPARE(manager->tabDialogs().size(), 1);
        QTRY_VERIFY(window->isVisible());
        QVERIFY(room->isGroupChat());
        QVERIFY(!first->isGroupChat());
    }

    void separateGroupsGetSeparateWindows()
    {
        setOption("options.ui.tabs.grouping", QStringLiteral("C:M"));
        KivOptions::instance()->setOption(
            QStringLiteral("options.ui.tabs.group-state.M.size"), QRect(20, 30, 400, 300));
        TestTab *first = chat(QStringLiteral("Alice"));
        TestTab *room = groupChat(QStringLiteral("Lounge"));
        first->ensureTabbedCorrectly();
        room->ensureTabbedCorrectly();
        QVERIFY(first->managingTabWindow());
        QVERIFY(room->managingTabWindow());
        QVERIFY(first->managingTabWindow() != room->managingTabWindow());
        QCOMPARE(manager->groupOf(first->managingTabWindow()), QStringLiteral("C"));
        QCOMPARE(manager->groupOf(room->managingTabWindow()), QStringLiteral("M"));
        QCOMPARE(room->managingTabWindow()->advancedWidget()->geometryOptionPath(),
            QStringLiteral("options.ui.tabs.group-state.M.size"));
        QCOMPARE(room->managingTabWindow()->geometry(), QRect(20, 30, 400, 300));
        QCOMPARE(first->managingTabWindow()->advancedWidget()->geometryOptionPath(),
            QStringLiteral("options.ui.tabs.group-state.C.size"));
    }

    void allInOneGroupSavesNoGeometry()
    {
        setOption("options.ui.tabs.grouping", QStringLiteral("ACM"));
        TabDlg *window = windowWith({ QStringLiteral("Alice") });
        QVERIFY(window);
        QVERIFY(window->advancedWidget()->geometryOptionPath().isEmpty());
    }

    void unknownKindStaysAlone()
    {
        auto *odd = new TestTab(QStringLiteral("Whiteboard"), QStringLiteral("Board"), manager);
        QTest::ignoreMessage(QtDebugMsg, "Checking if widget should be tabbed: Unknown type");
        QTest::ignoreMessage(QtDebugMsg, "Checking if widget should be tabbed: Unknown type");
        odd->ensureTabbedCorrectly();
        QVERIFY(!odd->isTabbed());
        QVERIFY(odd->isVisible());
        QVERIFY(manager->tabDialogs().isEmpty());
        delete odd;
    }

    void withoutTabsSinglesGetTheirOwnWindow()
    {
        setOption("options.ui.tabs.use-tabs", false);
        setOption("options.ui.tabs.tab-singles", QStringLiteral("C"));
        TestTab *alice = chat(QStringLiteral("Alice"));
        TestTab *bob = chat(QStringLiteral("Bob"));
        alice->ensureTabbedCorrectly();
        bob->ensureTabbedCorrectly();
        QVERIFY(alice->managingTabWindow());
        QVERIFY(alice->managingTabWindow() != bob->managingTabWindow());
        TabDlg *own = alice->managingTabWindow();
        alice->ensureTabbedCorrectly();
        QCOMPARE(alice->managingTabWindow(), own);
        QCOMPARE(manager->tabDialogs().size(), 2);
    }

    void destroyedWindowHandsOverPreference()
    {
        QList<TestTab *> tabs;
        TabDlg *first = windowWith({ QStringLiteral("Alice"), QStringLiteral("Bob") }, &tabs);
        first->detachTab(tabs.at(1));
        TabDlg *second = tabs.at(1)->managingTabWindow();
        QVERIFY(second && second != first);
        QCOMPARE(manager->preferredTabDialogForKind(QLatin1Char('C')), first);
        delete first;
        QCOMPARE(manager->preferredTabDialogForKind(QLatin1Char('C')), second);
        QCOMPARE(manager->preferredTabDialogForKind(QLatin1Char('M')), second);
        delete second;
        QCOMPARE(manager->preferredTabDialogForKind(QLatin1Char('C')), nullptr);
        QVERIFY(manager->tabDialogs().isEmpty());

        TestTab *next = chat(QStringLiteral("Carol"));
        next->ensureTabbedCorrectly();
        QVERIFY(next->managingTabWindow());
    }

    void newTabAfterTheLastClosedGetsAWindowThatStays()
    {
        TestTab *first = chat(QStringLiteral("Alice"));
        first->ensureTabbedCorrectly();
        QPointer<TabDlg> emptied = first->managingTabWindow();
        QVERIFY(emptied);
        // The last tab goes; before the emptied window is gone a new chat opens.
        delete first;
        QPointer<TestTab> next = chat(QStringLiteral("Bob"));
        next->ensureTabbedCorrectly();
        QVERIFY(next->managingTabWindow() && next->managingTabWindow() != emptied);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(emptied.isNull());
        QVERIFY(next);
        QCOMPARE(manager->preferredTabDialogForKind(QLatin1Char('C')), next->managingTabWindow());
    }

    void nullWidgetGetsEmptyGroup()
    {
        TabDlg *window = manager->tabDialogFor(nullptr);
        QCOMPARE(window->advancedWidget()->geometryOptionPath(), QStringLiteral("options.ui.tabs.group-state..size"));
        QCOMPARE(manager->preferredTabDialogForKind(QLatin1Char('C')), nullptr);
    }

    void deletingAllWindowsDeletesTheirTabs()
    {
        QList<QPointer<TabDlg>> windows;
        QList<QPointer<TestTab>> tabs;
        for (int i = 0; i < 3; ++i) {
            TestTab *tab = chat(QStringLiteral("Chat%1").arg(i));
            TabDlg *window = manager->tabDialogFor(tab);
            window->addTab(tab);
            windows.append(window);
            tabs.append(tab);
        }
        manager->deleteAllTabDialogs();
        QVERIFY(manager->tabDialogs().isEmpty());
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!windows.at(i));
            QVERIFY(!tabs.at(i));
        }
    }

    void captionsFollowTheTabs()
    {
        QList<TestTab *> tabs;
        TabDlg *window = windowWith({ QStringLiteral("Alice"), QStringLiteral("Bob"), QStringLiteral("Carol") }, &tabs);
        window->selectTab(tabs.at(0));
        tabs.at(1)->setState(TabbableWidget::StateUnread, 2);
        tabs.at(2)->setState(TabbableWidget::StateUnread, 1);
        tabs.at(0)->setState(TabbableWidget::StateComposing);
        QCOMPARE(window->windowTitle(), QStringLiteral("* [3] Alice is composing"));
        tabs.at(1)->setState(TabbableWidget::StateNone);
        QCOMPARE(window->windowTitle(), QStringLiteral("* Alice is composing"));
        tabs.at(2)->setState(TabbableWidget::StateNone);
        tabs.at(0)->setState(TabbableWidget::StateInactive);
        QCOMPARE(window->windowTitle(), QStringLiteral("Alice (Inactive)"));

        KivTabWidget *tabWidget = window->tabWidget();
        tabs.at(1)->setState(TabbableWidget::StateUnread, 1);
        QCOMPARE(tabWidget->tabBar()->tabText(1), QStringLiteral("* Bob"));
        tabs.at(1)->setState(TabbableWidget::StateUnread, 4);
        QCOMPARE(tabWidget->tabBar()->tabText(1), QStringLiteral("[4] Bob"));
        QCOMPARE(tabWidget->tabBar()->tabTextColor(1), QColor(Qt::red));
        tabs.at(2)->setState(TabbableWidget::StateComposing);
        QCOMPARE(tabWidget->tabBar()->tabTextColor(2), QColor(QStringLiteral("darkGreen")));

        tabs.at(2)->name = QStringLiteral("Tom & Jerry");
        tabs.at(2)->setState(TabbableWidget::StateNone);
        QCOMPARE(tabWidget->tabBar()->tabText(2), QStringLiteral("Tom && Jerry"));

        window->setSimplifiedCaptionEnabled(true);
        QCOMPARE(window->windowTitle(), QStringLiteral("* 3 Conversations"));
    }

    void tabShortcutsSelectTabs()
    {
        QStringList names;
        for (int i = 1; i <= 11; ++i)
            names << QStringLiteral("Chat%1").arg(i);
        TabDlg *window = windowWith(names);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        KivTabWidget *tabs = window->tabWidget();

        QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(tabs->currentPageIndex(), 0);
        QTest::keyClick(window, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(tabs->currentPageIndex(), 9);
        QTest::keyClick(window, Qt::Key_3, Qt::AltModifier);
        QCOMPARE(tabs->currentPageIndex(), 2);

        QPointer<QAction> first = window->tabShortcutActions().value(0);
        setOption("options.ui.tabs.use-tab-shortcuts", false);
        window->optionsUpdate();
        QVERIFY(window->tabShortcutActions().isEmpty());
        QVERIFY(!first);
        QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(tabs->currentPageIndex(), 2);

        setOption("options.ui.tabs.use-tab-shortcuts", true);
        manager->optionsUpdate();
        QCOMPARE(window->tabShortcutActions().size(), 10);
        manager->optionsUpdate();
        QCOMPARE(window->tabShortcutActions().size(), 10);
        QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(tabs->currentPageIndex(), 0);
    }

    void nextAndPreviousWrap()
    {
        TabDlg *window = windowWith({ QStringLiteral("Alice"), QStringLiteral("Bob"), QStringLiteral("Carol") });
        KivTabWidget *tabs = window->tabWidget();
        tabs->setCurrentPage(2);
        window->nextTab();
        QCOMPARE(tabs->currentPageIndex(), 0);
        window->previousTab();
        QCOMPARE(tabs->currentPageIndex(), 2);
        window->previousTab();
        QCOMPARE(tabs->currentPageIndex(), 1);
    }

    void closingHidesGroupChatsWhenAsked()
    {
        setOption("options.ui.muc.hide-when-closing", true);
        TestTab *alice = chat(QStringLiteral("Alice"));
        TestTab *room = groupChat(QStringLiteral("Lounge"));
        alice->ensureTabbedCorrectly();
        room->ensureTabbedCorrectly();
        QPointer<TabDlg> window = alice->managingTabWindow();
        QPointer<TestTab> alicePointer = alice;
        QPointer<TestTab> roomPointer = room;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        window->close();
        KivoraTest::deleteLaterNow();
        QVERIFY(!window);
        QVERIFY(!alicePointer);
        QVERIFY(roomPointer);
        QVERIFY(roomPointer->isHidden());
        QCOMPARE(roomPointer->parentWidget(), nullptr);
        QVERIFY(!roomPointer->isTabbed());
        delete roomPointer.data();
    }

    void tabNotReadyKeepsTheWindowOpen()
    {
        QList<TestTab *> tabs;
        QPointer<TabDlg> window = windowWith({ QStringLiteral("Alice"), QStringLiteral("Bob") }, &tabs);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        tabs.at(1)->ready = false;
        window->close();
        KivoraTest::deleteLaterNow();
        QVERIFY(window);
        QCOMPARE(window->tabCount(), 2);
    }

    void closeButtonOfInactiveTabSelectsIt()
    {
        setOption("options.ui.tabs.can-close-inactive-tab", false);
        QList<TestTab *> tabs;
        TabDlg *window = windowWith({ QStringLiteral("Alice"), QStringLiteral("Bob") }, &tabs);
        window->selectTab(tabs.at(0));
        emit window->tabWidget()->tabCloseRequested(1);
        QCOMPARE(window->tabCount(), 2);
        QCOMPARE(window->currentTab(), tabs.at(1));
        emit window->tabWidget()->tabCloseRequested(1);
        QCOMPARE(window->tabCount(), 1);
    }

    void middleClickDetaches()
    {
        setOption("options.ui.tabs.mouse-middle-button", QStringLiteral("detach"));
        QList<TestTab *> tabs;
        TabDlg *window = windowWith({ QStringLiteral("Alice"), QStringLiteral("Bob") }, &tabs);
        window->resize(500, 300);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        KivTabBar *bar = window->tabWidget()->tabBar();
        QTest::mouseClick(bar, Qt::MiddleButton, Qt::NoModifier, bar->tabRect(1).center());
        QVERIFY(tabs.at(1)->managingTabWindow());
        QVERIFY(tabs.at(1)->managingTabWindow() != window);
        QCOMPARE(window->tabCount(), 1);

        // Detaching the only tab leaves it where it is.
        window->detachCurrentTab();
        QCOMPARE(tabs.at(0)->managingTabWindow(), window);
    }

    void sendingFromTheMenuMovesAfterwards()
    {
        QList<TestTab *> tabs;
        TabDlg *first = windowWith({ QStringLiteral("Alice"), QStringLiteral("Bob") }, &tabs);
        TabDlg *second = manager->tabDialogFor(tabs.at(0));
        first->queuedSendTabTo(tabs.at(1), second);
        QCOMPARE(tabs.at(1)->managingTabWindow(), first);
        QTRY_COMPARE(tabs.at(1)->managingTabWindow(), second);
    }

    void activityIsReportedOnceAfterSwitching()
    {
        QList<TestTab *> tabs;
        TabDlg *window = windowWith({ QStringLiteral("Alice"), QStringLiteral("Bob") }, &tabs);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        window->selectTab(tabs.at(0));
        QTRY_VERIFY(tabs.at(0)->activations > 0);
        for (TestTab *tab : tabs)
            tab->activations = tab->deactivations = 0;
        window->selectTab(tabs.at(1));
        window->selectTab(tabs.at(0));
        window->selectTab(tabs.at(1));
        QTRY_COMPARE(tabs.at(1)->activations, 1);
        QTRY_COMPARE(tabs.at(0)->deactivations, 1);
        KivoraTest::expectNothingFor(100);
        QCOMPARE(tabs.at(0)->activations, 0);
        QCOMPARE(tabs.at(1)->activations, 1);
        QCOMPARE(findActiveTab(), tabs.at(1));
    }

    void windowMenuPicksTheWindowForNewChats()
    {
        QList<TestTab *> tabs;
        TabDlg *first = windowWith({ QStringLiteral("Alice"), QStringLiteral("Bob") }, &tabs);
        first->detachTab(tabs.at(1));
        TabDlg *second = tabs.at(1)->managingTabWindow();
        QMenu *menu = second->tabWidget()->menuButton()->menu();
        emit menu->aboutToShow();
        QAction *forChats = nullptr;
        QMenu *sendTo = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text() == QStringLiteral("Use for New Chats"))
                forChats = action;
            if (action->menu())
                sendTo = action->menu();
        }
        QVERIFY(forChats && sendTo);
        QVERIFY(!forChats->isChecked());
        // One entry per tabbed window, this one disabled.
        QCOMPARE(sendTo->actions().size(), 2);
        QVERIFY(sendTo->actions().at(0)->isEnabled());
        QVERIFY(!sendTo->actions().at(1)->isEnabled());
        forChats->trigger();
        QCOMPARE(manager->preferredTabDialogForKind(QLatin1Char('C')), second);
        QCOMPARE(manager->preferredTabDialogForKind(QLatin1Char('M')), first);

        TestTab *carol = chat(QStringLiteral("Carol"));
        carol->ensureTabbedCorrectly();
        QCOMPARE(carol->managingTabWindow(), second);

        // Sending the current tab from the menu moves it once the menu is gone.
        second->selectTab(carol);
        sendTo->actions().at(0)->trigger();
        QTRY_COMPARE(carol->managingTabWindow(), first);
    }

    void activatingTheWindowStopsTheTabsFlashing()
    {
        QList<TestTab *> tabs;
        TabDlg *window = windowWith({ QStringLiteral("Alice"), QStringLiteral("Bob") }, &tabs);
        QWidget other;
        window->show();
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        tabs.at(1)->doFlash(true);
        QVERIFY(tabs.at(1)->flashing());
        QVERIFY(window->flashing());
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QVERIFY(!tabs.at(1)->flashing());
        QVERIFY(!window->flashing());
    }

    void tabContextMenuActsOnTheTab()
    {
        QList<TestTab *> tabs;
        TabDlg *window = windowWith({ QStringLiteral("Alice") }, &tabs);
        const auto choose = [](const QString &text) {
            QTimer::singleShot(0, [text]() {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                QVERIFY(menu);
                for (QAction *action : menu->actions()) {
                    if (action->text() == text) {
                        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
                        return;
                    }
                }
                menu->close();
                QFAIL(qPrintable(QStringLiteral("no entry ") + text));
            });
        };
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // The only tab cannot be detached.
        choose(QStringLiteral("Detach Tab"));
        window->showTabMenu(0, window->mapToGlobal(QPoint(10, 10)), nullptr);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(tabs.at(0)->managingTabWindow(), window);

        QPointer<TestTab> alice = tabs.at(0);
        choose(QStringLiteral("Hide Tab"));
        window->showTabMenu(0, window->mapToGlobal(QPoint(10, 10)), nullptr);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QVERIFY(alice);
        QVERIFY(!alice->isTabbed());
        delete alice.data();
    }

    // The tab, or the window it was to go to, goes while the tab's menu is open (a chat
    // closed from the network, a window closed by quitting): the entry then does nothing.
    void tabMenuOutlivesWhatItNamed_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("deleteDestination");
        QTest::newRow("close a closed tab") << QStringLiteral("Close Tab") << false;
        QTest::newRow("hide a closed tab") << QStringLiteral("Hide Tab") << false;
        QTest::newRow("pin a closed tab") << QStringLiteral("Pin Tab") << false;
        QTest::newRow("send to a closed window") << QStringLiteral("Send Tab To") << true;
    }

    void tabMenuOutlivesWhatItNamed()
    {
        QFETCH(QString, entry);
        QFETCH(bool, deleteDestination);
        setOption("options.ui.tabs.grouping", QStringLiteral("C:M"));
        setOption("options.ui.tabs.multi-rows", true);
        QList<TestTab *> tabs;
        TabDlg *window = windowWith({ QStringLiteral("Alice"), QStringLiteral("Bob") }, &tabs);
        TestTab *room = groupChat(QStringLiteral("Lounge"));
        room->ensureTabbedCorrectly();
        QPointer<TabDlg> other = room->managingTabWindow();
        QVERIFY(window && other && other != window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QPointer<TestTab> alice = tabs.at(0);

        bool picked = false;
        QTimer::singleShot(0, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            // A failed check does not leave the menu open.
            const auto closeMenu = qScopeGuard([] {
                for (QWidget *popup = QApplication::activePopupWidget(); popup;
                     popup = QApplication::activePopupWidget())
                    popup->close();
            });
            QAction *wanted = nullptr;
            for (QAction *action : menu->actions()) {
                if (action->text() == entry)
                    wanted = action;
            }
            QVERIFY(wanted);
            // Keys, as the user picks: the menu then answers with the entry.
            menu->setActiveAction(wanted);
            if (deleteDestination) {
                QMenu *windows = wanted->menu();
                QVERIFY(windows);
                QTest::keyClick(menu, Qt::Key_Right);
                QVERIFY(windows->isVisible());
                QAction *target = nullptr;
                for (QAction *action : windows->actions()) {
                    if (action->data().value<TabDlg *>() == other.data())
                        target = action;
                }
                QVERIFY(target && target->isEnabled());
                windows->setActiveAction(target);
                delete other.data();
                QTest::keyClick(windows, Qt::Key_Return);
            } else {
                delete alice.data();
                QTest::keyClick(menu, Qt::Key_Return);
            }
            picked = true;
        });
        window->showTabMenu(window->tabWidget()->pageIndex(alice), window->mapToGlobal(QPoint(10, 10)), nullptr);
        QTRY_VERIFY(picked);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCoreApplication::processEvents();
        QVERIFY(!other || !alice);
        QCOMPARE(window->tabCount(), deleteDestination ? 2 : 1);
        QCOMPARE(tabs.at(1)->managingTabWindow(), window);
    }

    void templatesMenuIsShared()
    {
        TestTab *alice = chat(QStringLiteral("Alice"));
        TestTab *bob = chat(QStringLiteral("Bob"));
        QVERIFY(TabbableWidget::templatesMenu());
        TabbableWidget::showTemplatesEditor();
        QPointer<QWidget> editor;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->inherits("SendButtonTemplatesEditor"))
                editor = widget;
        }
        QVERIFY(editor);
        delete alice;
        QVERIFY(TabbableWidget::templatesMenu());
        delete bob;
        QCOMPARE(TabbableWidget::templatesMenu(), nullptr);
        QVERIFY(!editor);
    }

    void pinningOutsideAWindowDoesNothing()
    {
        TestTab *alone = chat(QStringLiteral("Alice"));
        alone->pinTab();
        QVERIFY(!alone->isTabbed());
        delete alone;
    }

    void multiRowWindowScreenshots_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("file");
        QTest::newRow("one row") << 1900 << 1 << QStringLiteral("tabs-1row.png");
        QTest::newRow("three rows") << 500 << 3 << QStringLiteral("tabs-3rows.png");
    }

    void multiRowWindowScreenshots()
    {
        QFETCH(int, width);
        QFETCH(int, rows);
        QFETCH(QString, file);
        setOption("options.ui.tabs.multi-rows", true);
        QVERIFY(KivIconset::instance()->loadAll());
        const QStringList names { QStringLiteral("Alice"), QStringLiteral("Bob"), QStringLiteral("Carol"),
            QStringLiteral("Dave"), QStringLiteral("Eve"), QStringLiteral("Frank"), QStringLiteral("Grace"),
            QStringLiteral("Heidi"), QStringLiteral("Ivan"), QStringLiteral("Judy"), QStringLiteral("Mallory"),
            QStringLiteral("Oscar") };
        QList<TestTab *> tabs;
        TabDlg *window = windowWith(names, &tabs);
        QCOMPARE(window->tabCount(), 12);
        KivTabWidget *tabWidget = window->tabWidget();
        for (int i = 0; i < 12; ++i)
            QCOMPARE(tabWidget->tabBar()->tabText(i), static_cast<TestTab *>(tabWidget->page(i))->name);
        tabs.at(3)->setState(TabbableWidget::StateUnread, 2);
        tabs.at(5)->setState(TabbableWidget::StateComposing);
        window->pinTab(tabs.at(0));
        window->selectTab(tabs.at(7));
        window->resize(width, 260);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        KivTabBar *bar = window->tabWidget()->tabBar();
        QTRY_COMPARE(bar->height() > 0, true);
        QList<int> tops;
        for (int i = 0; i < bar->count(); ++i) {
            if (!tops.contains(bar->tabRect(i).top()))
                tops.append(bar->tabRect(i).top());
        }
        QCOMPARE(tops.size(), rows);
        QCOMPARE(window->currentTab(), tabs.at(7));
        QCOMPARE(bar->tabText(0), QStringLiteral("Alice"));
        QVERIFY(bar->isPinned(0));
        for (int i = 0; i < 12; ++i)
            QCOMPARE(bar->tabText(i), window->tabCaption(static_cast<TestTab *>(tabWidget->page(i))));
        const QString target = KivoraTest::buildFolder() + QLatin1Char('/') + file;
        QVERIFY(window->grab().save(target));
    }
};

KIVORA_TEST(TabDlgTest)
#include "tst_tabdlg.moc"
