/*
 * Checks a tabbed page container and the tab bar inside it: shortened titles, page selection by
 * wheel and menu, pinning, close buttons and the layout of several rows. Most cases go through
 * KivTabWidget, while some drive a bare TabBar to control its width and shape directly. Layout is
 * read back from the tab rectangles, with rowTops reducing them to one value per row. Behaviour
 * switches live in the shared KivOptions instance, so init prepares the options before each case,
 * and cases that need several rows set that option before they build the widget.
 */
#include "testregistry.h"
#include "testtabs.h"

#include "kivoptions.h"
#include "kivtabwidget.h"

#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

namespace {

// The tops of the rows the bar laid out, one entry per row.
QList<int> rowTops(const TabBar *bar)
{
    // Tabs at tops 0, 0, 24, 24 and 48 give 0, 24 and 48, so the size of the list is the number of
    // rows. A bar without tabs gives an empty list, on which first and last must not be called.
    QList<int> tops;
    for (int i = 0; i < bar->count(); ++i) {
        const int top = bar->tabRect(i).top();
        if (!tops.contains(top))
            tops.append(top);
    }
    // Sorting makes first the uppermost row and last the lowest, whatever the tab order. The south
    // bar case depends on this, since its tab 0 lies at the bottom.
    std::sort(tops.begin(), tops.end());
    return tops;
}

// A delta of 120 is one notch of a common wheel, positive when turned away from the user. The
// event is delivered before the function returns, so callers can check the current page at once.
void wheel(QWidget *widget, int delta)
{
    const QPointF pos(widget->rect().center());
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class TabWidgetTest : public QObject {
    Q_OBJECT

private:
    // Returns the pages in tab order. Each page is a QLabel with the same text as its tab, which
    // clickedRowMovesLast uses to match pages with tabs. A long prefix is a simple way to get wide
    // tabs.
    QList<QWidget *> addPages(KivTabWidget &tabs, int count, const QString &prefix = QStringLiteral("Tab"))
    {
        QList<QWidget *> pages;
        for (int i = 0; i < count; ++i) {
            auto *page = new QLabel(QStringLiteral("%1 %2").arg(prefix).arg(i));
            tabs.addTab(page, QStringLiteral("%1 %2").arg(prefix).arg(i), QIcon());
            pages.append(page);
        }
        return pages;
    }

    // Changes the shared options, not one widget, so the value stays in force for whatever is
    // built later in the case.
    static void setMultiRows(bool on)
    {
        KivOptions::instance()->setOption(QStringLiteral("options.ui.tabs.multi-rows"), on);
    }

private slots:
    // Makes QMenu pointers known to the meta-type system, so that a QSignalSpy can record them as
    // signal arguments.
    void initTestCase() { qRegisterMetaType<QMenu *>(); }
    // Qt Test calls this before every case and again for every data row, so an option set in one
    // does not leak into the next.
    void init() { KivoraTest::freshOptions(); }

    void longTitlesAreCutAndWrappedInTheTooltip_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("tooltip");

        const QString forty(40, QLatin1Char('a'));
        // 40 characters is the longest title shown whole, and it needs no tooltip. One more and
        // the tab shows 37 characters plus three dots, again 40, with the full title in the
        // tooltip.
        QTest::newRow("40 characters") << forty << forty << QString();
        QTest::newRow("41 characters") << forty + QLatin1Char('b')
                                       << QString(37, QLatin1Char('a')) + QStringLiteral("...")
                                       << forty + QLatin1Char('b');
        // Without spaces the tooltip is broken hard at 80 characters, so 200 become lines of 80,
        // 80 and 40.
        const QString solid(200, QLatin1Char('x'));
        QTest::newRow("200 without spaces") << solid << QString(37, QLatin1Char('x')) + QStringLiteral("...")
                                            << QString(80, QLatin1Char('x')) + QLatin1Char('\n')
                + QString(80, QLatin1Char('x')) + QLatin1Char('\n') + QString(40, QLatin1Char('x'));
        // The 101 characters hold one space, at position 51. The 80 character limit falls among
        // the v letters, so the break moves back to just after the space, which stays at the end
        // of the first line.
        const QString words = QString(50, QLatin1Char('w')) + QLatin1Char(' ') + QString(50, QLatin1Char('v'));
        QTest::newRow("cut after the last space")
            << words << QString(37, QLatin1Char('w')) + QStringLiteral("...")
            << QString(50, QLatin1Char('w')) + QStringLiteral(" \n") + QString(50, QLatin1Char('v'));
    }

    void longTitlesAreCutAndWrappedInTheTooltip()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        QFETCH(QString, tooltip);
        KivTabWidget tabs;
        QLabel page;
        tabs.addTab(&page, QStringLiteral("start"), QIcon());
        tabs.setTabText(&page, title);
        QCOMPARE(tabs.tabBar()->tabText(0), shown);
        QCOMPARE(tabs.tabBar()->tabToolTip(0), tooltip);
        // The page is declared after the container and is therefore destroyed first, so it is
        // taken out while both still exist.
        tabs.removePage(&page);
    }

    void addingAPageTwiceLeavesOneTab()
    {
        KivTabWidget tabs;
        const QList<QWidget *> pages = addPages(tabs, 2);
        // Adding a known page again must neither make a second tab nor move the page, which stays
        // at index 0. Index 2 is then out of range and yields a null pointer.
        tabs.addTab(pages.first(), QStringLiteral("again"), QIcon());
        QCOMPARE(tabs.count(), 2);
        QCOMPARE(tabs.page(0), pages.first());
        QCOMPARE(tabs.page(2), nullptr);
    }

    void wheelStepWrapsAround()
    {
        KivTabWidget tabs;
        addPages(tabs, 5);
        tabs.resize(500, 200);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        tabs.setCurrentPage(0);
        // Turning up steps back, from page 0 round to page 4, and turning down steps forward to 0
        // again. A delta of -240 counts as two notches and lands on page 2.
        wheel(tabs.tabBar(), 120);
        QCOMPARE(tabs.currentPageIndex(), 4);
        wheel(tabs.tabBar(), -120);
        QCOMPARE(tabs.currentPageIndex(), 0);
        wheel(tabs.tabBar(), -240);
        QCOMPARE(tabs.currentPageIndex(), 2);
        QCOMPARE(tabs.currentPage(), tabs.page(2));

        // The option takes effect on a widget that already exists, so the next turn leaves page 2
        // current.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.tabs.disable-wheel-scroll"), true);
        wheel(tabs.tabBar(), 120);
        QCOMPARE(tabs.currentPageIndex(), 2);
    }

    void tabListMenuSelectsPages()
    {
        KivTabWidget tabs;
        const QList<QWidget *> pages = addPages(tabs, 3);
        QSignalSpy shown(&tabs, &KivTabWidget::aboutToShowMenu);
        QMenu *menu = tabs.menuButton()->menu();
        // The entries are filled in when the menu is about to show. Emitting the signal by hand
        // builds them without opening a popup that would wait for input.
        emit menu->aboutToShow();
        QCOMPARE(shown.count(), 1);
        QList<QAction *> entries;
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator())
                entries.append(action);
        }
        QCOMPARE(entries.size(), 3);
        entries.at(2)->trigger();
        QCOMPARE(tabs.currentPage(), pages.at(2));
    }

    void multiRowBarBalancesItsRows()
    {
        setMultiRows(true);
        KivTabWidget tabs;
        addPages(tabs, 3);
        tabs.resize(900, 200);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        TabBar *bar = tabs.tabBar();
        QVERIFY(bar->multiRow());
        QCOMPARE(rowTops(bar).size(), 1);
        // One row keeps natural widths: the last tab does not reach the edge.
        QVERIFY(bar->tabRect(2).right() < bar->width() - 1);

        addPages(tabs, 9, QStringLiteral("Another conversation"));
        tabs.resize(600, 200);
        // The bar gets its new layout through events after the resize, so the row count is polled.
        QTRY_VERIFY(rowTops(bar).size() > 1);
        for (int i = 0; i < bar->count(); ++i) {
            // A tab ends its row when it is the last one or the next tab has another top. Since
            // right is left plus width minus one, touching the edge means width minus one.
            const bool rowEnds = i + 1 == bar->count() || bar->tabRect(i + 1).top() != bar->tabRect(i).top();
            if (rowEnds)
                QCOMPARE(bar->tabRect(i).right(), bar->width() - 1);
        }
    }

    void pinnedTitlesAreCut_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("long") << QStringLiteral("A very long conversation title") << QStringLiteral("A very long conv");
        // A doubled ampersand is drawn as one character and counts as one. The result has 17
        // characters in the string but 16 on screen, like the row above.
        QTest::newRow("ampersand") << QStringLiteral("Tom && Jerry's long chat") << QStringLiteral("Tom && Jerry's lo");
        QTest::newRow("short") << QStringLiteral("Short") << QStringLiteral("Short");
    }

    void pinnedTitlesAreCut()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        setMultiRows(true);
        KivTabWidget tabs;
        addPages(tabs, 2);
        QLabel page;
        tabs.addTab(&page, title, QIcon());
        tabs.resize(800, 200);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        // Pinning moves the page from index 2 to the front, which is why the shown text is read at
        // index 0.
        tabs.setTabPinned(&page, true);
        QVERIFY(tabs.isTabPinned(&page));
        QCOMPARE(tabs.page(0), &page);
        QCOMPARE(tabs.tabBar()->shownTabText(0), shown);
        tabs.setTabPinned(&page, false);
        QVERIFY(!tabs.isTabPinned(&page));
        // The index after unpinning is looked up, not assumed. The full title must be back, so the
        // cut applies to the display and does not replace the stored text.
        QCOMPARE(tabs.tabBar()->shownTabText(tabs.pageIndex(&page)), title);
        tabs.removePage(&page);
    }

    void pinnedTabsFillRowsOfCells()
    {
        TabBar bar;
        bar.setMultiRow(true);
        for (int i = 0; i < 4; ++i)
            bar.addTab(QStringLiteral("Pinned %1").arg(i));
        bar.resize(2000, 30);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        for (int i = 0; i < 4; ++i)
            bar.setTabPinned(i, true);
        QCOMPARE(rowTops(&bar).size(), 1);
        // Pinned tabs share one width. It is measured while the bar is far too wide to squeeze
        // them and then used to choose the next bar width.
        const int cell = bar.tabRect(0).width();
        QCOMPARE(bar.tabRect(3).width(), cell);

        // Exactly four cells wide: the four pinned tabs still make one row.
        bar.resize(4 * cell + 10, 30);
        // Lays the tabs out at once, so the rectangles can be read without waiting for events.
        // With a cell of 100 the bar is 410 wide, which has room for four cells but not five.
        bar.layoutTabs();
        QCOMPARE(rowTops(&bar).size(), 1);

        // A fifth pinned tab beside unpinned tabs too wide to share its row gets a row of its own.
        bar.addTab(QStringLiteral("Fifth"));
        bar.setTabPinned(4, true);
        bar.addTab(QString(60, QLatin1Char('W')));
        bar.addTab(QString(60, QLatin1Char('V')));
        bar.layoutTabs();
        for (int i = 1; i < 4; ++i)
            QCOMPARE(bar.tabRect(i).top(), bar.tabRect(0).top());
        QVERIFY(bar.tabRect(4).top() > bar.tabRect(0).top());
        QVERIFY(bar.tabRect(5).top() > bar.tabRect(4).top());
        // The fifth pinned tab is alone in its row and is stretched to the right edge, so it does
        // not keep the cell width.
        QCOMPARE(bar.tabRect(4).right(), bar.width() - 1);
    }

    void ownCloseButtonsCloseTheirTabs()
    {
        TabBar bar;
        bar.setTabsClosable(true);
        bar.setMultiRow(true);
        for (int i = 0; i < 3; ++i)
            bar.addTab(QStringLiteral("Chat %1").arg(i));
        bar.resize(600, 30);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.setTabPinned(0, true);
        bar.layoutTabs();
        // The search also returns hidden children. The pinned tab still owns a button, which makes
        // three in all, and visibility is tested one by one below.
        const QList<CloseButton *> buttons = bar.findChildren<CloseButton *>();
        QCOMPARE(buttons.size(), 3);
        QSignalSpy requested(&bar, &QTabBar::tabCloseRequested);
        int visible = 0;
        for (CloseButton *button : buttons) {
            if (!button->isVisible())
                continue;
            ++visible;
            // Finds the tab under the button from its position. Tab 0 is pinned and tabAt gives -1
            // where there is no tab, so an index above 0 rules out both.
            const int index = bar.tabAt(button->geometry().center());
            QVERIFY(index > 0);
            // The bar only asks for the close and nothing here removes the tab, so indexes and
            // button positions stay valid for the rest of the loop.
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(requested.last().at(0).toInt(), index);
        }
        // The pinned tab has none.
        QCOMPARE(visible, 2);
    }

    void southBarDrawsTheFirstRowAtTheBottom()
    {
        TabBar bar;
        bar.setShape(QTabBar::RoundedSouth);
        bar.setMultiRow(true);
        for (int i = 0; i < 6; ++i)
            bar.addTab(QStringLiteral("Conversation %1").arg(i));
        bar.resize(300, 30);
        // The bar is never shown, so the layout has to be requested explicitly before its
        // rectangles are read.
        bar.layoutTabs();
        QVERIFY(rowTops(&bar).size() > 1);
        QCOMPARE(bar.tabRect(0).top(), rowTops(&bar).last());
        QCOMPARE(bar.tabRect(5).top(), rowTops(&bar).first());
    }

    void tabListMenuSetsScrolledTabsApart()
    {
        KivTabWidget tabs;
        addPages(tabs, 12, QStringLiteral("Conversation"));
        tabs.resize(400, 200);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        tabs.setCurrentPage(11);
        // Waits until making the last page current has scrolled the first tab out of view. Before
        // that the menu would have no hidden tabs to set apart.
        QTRY_VERIFY(!tabs.tabBar()->rect().contains(tabs.tabBar()->tabRect(0)));
        QMenu *menu = tabs.menuButton()->menu();
        emit menu->aboutToShow();
        const QList<QAction *> actions = menu->actions();
        QVERIFY(!actions.first()->isSeparator());
        QCOMPARE(actions.first()->text(), QStringLiteral("Conversation 0"));
        int separators = 0;
        for (QAction *action : actions)
            separators += action->isSeparator() ? 1 : 0;
        // Tabs scrolled off at the front come first, then the separator, then the others. The last
        // tab is in view, so no second group follows and there is a single separator.
        QCOMPARE(separators, 1);
        QVERIFY(actions.last()->text() == QStringLiteral("Conversation 11"));
    }

    void clickedRowMovesLast()
    {
        setMultiRows(true);
        KivTabWidget tabs;
        const QList<QWidget *> pages = addPages(tabs, 12, QStringLiteral("Conversation"));
        tabs.resize(420, 300);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        TabBar *bar = tabs.tabBar();
        QTRY_VERIFY(rowTops(bar).size() >= 3);
        const int firstRowTop = rowTops(bar).first();

        // The first row has to be recorded before the click, because the click reorders tabs and
        // pages.
        QList<QWidget *> firstRow;
        for (int i = 0; i < bar->count() && bar->tabRect(i).top() == firstRowTop; ++i)
            firstRow.append(tabs.page(i));
        QVERIFY(!firstRow.isEmpty());
        QWidget *clicked = firstRow.first();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());

        QCOMPARE(tabs.currentPage(), clicked);
        // If the first row held 4 of the 12 tabs, its pages must now be at indexes 8 to 11 in
        // their old order, with the clicked page still current in the lowest row.
        const int count = bar->count();
        for (int k = 0; k < firstRow.size(); ++k)
            QCOMPARE(tabs.page(count - firstRow.size() + k), firstRow.at(k));
        QCOMPARE(bar->tabRect(tabs.currentPageIndex()).top(), rowTops(bar).last());
        // Pages stay in step with the tabs after the moves.
        for (int i = 0; i < count; ++i)
            QCOMPARE(bar->tabText(i), static_cast<QLabel *>(tabs.page(i))->text());
        // The count matches the pages first added, so the moves neither lost nor duplicated a tab.
        QCOMPARE(pages.size(), count);
    }
};

// Registers the fixture. The moc output below belongs to the class with Q_OBJECT above and must be
// compiled together with it.
KIVORA_TEST(TabWidgetTest)
#include "tst_tabbar.moc"
