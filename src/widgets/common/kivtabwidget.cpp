/*
 * Builds a tab widget from a tab bar, a menu button and a close button beside it, and a stacked
 * layout of pages. The list pages runs parallel to the bar's tabs, so an index means the same page
 * in both, and code that adds, removes or moves a page has to change list, stack and bar together.
 * The bar turns mouse input into signals with an index; the widget's slots look up the page and
 * emit signals of their own. The bar's index decides which page is current, and showPage() brings
 * the stack in line with it.
 */
#include "kivtabwidget.h"

#include "kivoptions.h"
#include "tabsettings.h"
#include "windowhelpers.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>

namespace {

constexpr int longestTabText = 40;
constexpr int tooltipLineLength = 80;

} // namespace

KivTabBar::KivTabBar(const TabSettings *settings, QWidget *parent)
    : TabBar(parent)
    , settings(settings)
{
    setMovable(true);
    setTabsClosable(true);
    // Closing the current tab goes back to the one that was selected before it, not simply to a
    // neighbour.
    setSelectionBehaviorOnRemove(QTabBar::SelectPreviousTab);
}

int KivTabBar::findTabUnder(const QPoint &pos) const
{
    for (int i = 0; i < count(); ++i) {
        if (tabRect(i).contains(pos))
            return i;
    }
    return -1;
}

KivTabWidget *KivTabBar::parentTabWidget() const
{
    return qobject_cast<KivTabWidget *>(parent());
}

void KivTabBar::mousePressEvent(QMouseEvent *event)
{
    TabBar::mousePressEvent(event);
    event->accept();
}

void KivTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        const int index = findTabUnder(event->position().toPoint());
        if (index != -1) {
            emit mouseMiddleClickTab(index);
            event->accept();
        }
    }
    TabBar::mouseReleaseEvent(event);
    if (event->button() != Qt::MiddleButton)
        setCurrentIndex(currentIndex());
}

void KivTabBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int index = findTabUnder(event->position().toPoint());
    if (index != -1)
        emit mouseDoubleClickTab(index);
}

void KivTabBar::wheelEvent(QWheelEvent *event)
{
    // The count check also protects the loop and the modulo below, which would run forever or
    // divide by zero on an empty bar.
    if (settings->wheelScrollDisabled() || count() == 0)
        return;
    // angleDelta() counts eighths of a degree, and a common wheel notch is 15 degrees. With five
    // tabs and the first one current, a delta of 120 gives one step, so the index becomes -1 and
    // wraps to 4; a delta of -120 selects index 1.
    const QPoint degrees = event->angleDelta() / 8;
    const int turned = degrees.x() != 0 ? degrees.x() : degrees.y();
    const int steps = turned / 15;
    int index = currentIndex() - steps;
    while (index < 0)
        index += count();
    setCurrentIndex(index % count());
    event->accept();
}

void KivTabBar::paintEvent(QPaintEvent *event)
{
    TabBar::paintEvent(event);
}

void KivTabBar::resizeEvent(QResizeEvent *event)
{
    QTabBar::resizeEvent(event);
}

void KivTabBar::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    int index = findTabUnder(event->pos());
    // A click beside the tabs is taken for the current one. The index is still -1 when the bar has
    // no tabs.
    if (index == -1)
        index = currentIndex();
    emit contextMenu(event, index);
}

KivTabWidget::KivTabWidget(const TabSettings *tabSettings, QWidget *parent)
    : QWidget(parent)
    , settings(tabSettings ? tabSettings : new TabSettings(KivOptions::instance(), this))
    , bar(new KivTabBar(settings, this))
{
    const bool multiRows = settings->multipleRows();
    const bool atBottom = settings->currentRowAtBottom();
    bar->setMultiRow(multiRows);
    bar->setUsesScrollButtons(!multiRows);
    bar->setCurrentIndexAlwaysAtBottom(atBottom);
    bar->setExpanding(false);

    layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    barRow = new QHBoxLayout;
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(0);
    barRow->setAlignment(Qt::AlignLeft);
    barRow->addWidget(bar, 2);

    menu = new QMenu(this);
    menuBtn = new QToolButton(this);
    menuBtn->setArrowType(Qt::DownArrow);
    menuBtn->setPopupMode(QToolButton::InstantPopup);
    menuBtn->setStyleSheet(QStringLiteral(" QToolButton::menu-indicator { image:none } "));
    menuBtn->setMenu(menu);
    closeBtn = new QToolButton(this);
    closeBtn->setText(QStringLiteral("x"));
    const int buttonWidth = qMax(bar->style()->pixelMetric(QStyle::PM_TabBarScrollButtonWidth, nullptr, bar), 16);
    for (QToolButton *button : { menuBtn, closeBtn }) {
        button->setMinimumSize(3, 3);
        button->setFixedWidth(buttonWidth);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        barRow->addWidget(button, 0, Qt::AlignBottom);
    }
    connect(menu, &QMenu::aboutToShow, this, &KivTabWidget::menu_aboutToShow);
    connect(menu, &QMenu::triggered, this, &KivTabWidget::menu_triggered);

    stack = new QStackedLayout;
    layout->addLayout(barRow);
    layout->addLayout(stack);

    setLooks();

    if (!settings->showsTabButtons()) {
        menuBtn->hide();
        closeBtn->hide();
    }
    if (!settings->showsCloseButtons())
        bar->setTabsClosable(false);

    connect(bar, &KivTabBar::mouseDoubleClickTab, this, qOverload<int>(&KivTabWidget::mouseDoubleClickTab));
    connect(bar, &KivTabBar::mouseMiddleClickTab, this, qOverload<int>(&KivTabWidget::mouseMiddleClickTab));
    connect(bar, &QTabBar::currentChanged, this, &KivTabWidget::tab_currentChanged);
    connect(bar, &KivTabBar::contextMenu, this, &KivTabWidget::tab_contextMenu);
    connect(closeBtn, &QToolButton::clicked, this, &KivTabWidget::closeButtonClicked);
    connect(bar, &QTabBar::tabMoved, this, &KivTabWidget::widgetMoved);
    connect(bar, &QTabBar::tabCloseRequested, this, &KivTabWidget::tabCloseRequested);
}

void KivTabWidget::addTab(QWidget *page, const QString &text, const QIcon &icon)
{
    if (!page || pages.contains(page))
        return;
    // The list is filled before the bar, because the first tab added to an empty QTabBar becomes
    // current and is signalled at once, and tab_currentChanged() then looks its page up here.
    pages.append(page);
    stack->addWidget(page);
    if (settings->showsTabIcons())
        bar->addTab(icon, text);
    else
        bar->addTab(text);
    setLooks();
    // The bar keeps its current tab when another one is added, so a new page comes to the front
    // only if it is the first.
    showPage(currentPage());
    bar->layoutTabs();
}

int KivTabWidget::count() const
{
    return bar->count();
}

int KivTabWidget::currentPageIndex() const
{
    return bar->currentIndex();
}

QWidget *KivTabWidget::currentPage() const
{
    return page(currentPageIndex());
}

QWidget *KivTabWidget::page(int index) const
{
    return pages.value(index, nullptr);
}

int KivTabWidget::pageIndex(QWidget *page) const
{
    return int(pages.indexOf(page));
}

void KivTabWidget::showPage(QWidget *page)
{
    const int index = pageIndex(page);
    if (index < 0)
        return;
    stack->setCurrentWidget(page);
    bar->setCurrentIndex(index);
}

void KivTabWidget::removePage(QWidget *page)
{
    const int index = pageIndex(page);
    if (index < 0)
        return;
    // Stack and list change first: removeTab() can signal a new current index, and
    // tab_currentChanged() must look that up in a list without this page. The page is not deleted
    // here; it only leaves the layout and keeps its parent.
    stack->removeWidget(page);
    pages.removeAt(index);
    bar->removeTab(index);
}

QString KivTabWidget::shortenedTabText(const QString &text)
{
    // A text of 41 characters becomes its first 37 and three dots, 40 in all.
    if (text.length() <= longestTabText)
        return text;
    return text.left(longestTabText - 3) + QStringLiteral("...");
}

QString KivTabWidget::wrappedTooltip(const QString &text)
{
    QStringList lines;
    QString rest = text;
    while (rest.length() > tooltipLineLength) {
        // Breaks after the last space within the first 80 characters, or at 80 if there is none. A
        // text of 100 characters with that space at index 70 gives lines of 71 and 29. The cut is
        // at least 1, so the loop ends.
        const int space = rest.left(tooltipLineLength).lastIndexOf(QLatin1Char(' '));
        const int cut = space >= 0 ? space + 1 : tooltipLineLength;
        lines.append(rest.left(cut));
        rest = rest.mid(cut);
    }
    lines.append(rest);
    return lines.join(QLatin1Char('\n'));
}

void KivTabWidget::setTabText(QWidget *page, const QString &text)
{
    const int index = pageIndex(page);
    if (index < 0)
        return;
    if (text.length() > longestTabText)
        bar->setTabToolTip(index, wrappedTooltip(text));
    bar->setTabText(index, shortenedTabText(text));
}

void KivTabWidget::setTabTextColor(QWidget *page, const QColor &color)
{
    const int index = pageIndex(page);
    if (index >= 0)
        bar->setTabTextColor(index, color);
}

void KivTabWidget::setTabIcon(QWidget *page, const QIcon &icon)
{
    const int index = pageIndex(page);
    if (index >= 0 && settings->showsTabIcons())
        bar->setTabIcon(index, icon);
}

bool KivTabWidget::isTabPinned(QWidget *page) const
{
    const int index = pageIndex(page);
    return index >= 0 && bar->isPinned(index);
}

void KivTabWidget::setTabPinned(QWidget *page, bool pinned)
{
    const int index = pageIndex(page);
    if (index < 0)
        return;
    bar->setTabPinned(index, pinned);
    stack->setCurrentWidget(page);
}

void KivTabWidget::setDragsEnabled(bool enable)
{
    bar->setDragsEnabled(enable);
}

void KivTabWidget::setTabBarShown(bool shown)
{
    // isVisibleTo() tells whether the bar would show once this widget does, so the test also works
    // while the window is still hidden.
    if (bar->isVisibleTo(this) != shown)
        bar->setVisible(shown);
}

void KivTabWidget::setTabButtonsShown(bool shown)
{
    const bool menuShown = menuBtn->isVisibleTo(this);
    if (shown && !menuShown) {
        menuBtn->show();
        closeBtn->show();
    } else if (!shown && menuShown) {
        menuBtn->hide();
        closeBtn->hide();
    }
}

void KivTabWidget::setCloseIcon(const QIcon &icon)
{
    closeBtn->setIcon(icon);
    closeBtn->setText(QString());
}

void KivTabWidget::setTabPosition(QTabWidget::TabPosition newPosition)
{
    if (newPosition == position)
        return;
    position = newPosition;
    bar->setShape(position == QTabWidget::North ? QTabBar::RoundedNorth : QTabBar::RoundedSouth);
    // removeItem() takes the layouts out without deleting them, so both can be added again in the
    // other order.
    layout->removeItem(barRow);
    layout->removeItem(stack);
    if (position == QTabWidget::North) {
        layout->addLayout(barRow);
        layout->addLayout(stack);
    } else {
        layout->addLayout(stack);
        layout->addLayout(barRow);
    }
}

QTabWidget::TabPosition KivTabWidget::tabPosition() const
{
    return position;
}

KivTabBar *KivTabWidget::tabBar() const
{
    return bar;
}

QToolButton *KivTabWidget::menuButton() const
{
    return menuBtn;
}

QToolButton *KivTabWidget::closeButton() const
{
    return closeBtn;
}

void KivTabWidget::setCurrentPage(int index)
{
    if (index >= 0 && index < pages.size())
        showPage(pages.at(index));
}

void KivTabWidget::removeCurrentPage()
{
    removePage(currentPage());
}

void KivTabWidget::setLooks()
{
    const QString css = settings->styleSheet();
    if (!css.isEmpty())
        setStyleSheet(css);
}

void KivTabWidget::mouseDoubleClickTab(int index)
{
    if (QWidget *tab = page(index))
        emit mouseDoubleClickTab(tab);
}

void KivTabWidget::mouseMiddleClickTab(int index)
{
    if (QWidget *tab = page(index))
        emit mouseMiddleClickTab(tab);
}

void KivTabWidget::tab_currentChanged(int index)
{
    // The index is -1 when the last tab is gone; currentChanged is not emitted then.
    if (index == -1)
        return;
    showPage(page(index));
    emit currentChanged(currentPage());
}

void KivTabWidget::tab_contextMenu(QContextMenuEvent *event, int index)
{
    emit tabContextMenu(index, bar->mapToGlobal(event->pos()), event);
}

void KivTabWidget::menu_aboutToShow()
{
    clearMenu(menu);
    bool previousVisible = false;
    for (int i = 0; i < count(); ++i) {
        // Only a tab that lies wholly inside the bar counts as visible, and a separator marks each
        // change. With tabs 0 and 1 scrolled out, 2 to 4 in view and 5 cut off, separators come
        // before 2 and before 5.
        const bool visible = bar->rect().contains(bar->tabRect(i));
        if (visible != previousVisible)
            menu->addSeparator();
        previousVisible = visible;
        QAction *action = menu->addAction(bar->tabText(i));
        // Stored one higher than the index. menu_triggered() takes the one off again and ignores
        // actions whose data is not a number from 1 to count(), such as entries without data added
        // by a receiver of aboutToShowMenu.
        action->setData(i + 1);
    }
    emit aboutToShowMenu(menu);
}

void KivTabWidget::menu_triggered(QAction *action)
{
    bool ok = false;
    const int number = action->data().toInt(&ok);
    if (ok && number >= 1 && number <= count())
        showPage(pages.at(number - 1));
}

void KivTabWidget::widgetMoved(int from, int to)
{
    if (from < 0 || from >= pages.size() || to < 0 || to >= pages.size())
        return;
    // The bar has already moved its tab, so list and stack follow: moving 0 to 2 turns A, B, C
    // into B, C, A. Taking the current page out of the stack brings another one to the front, so
    // the current page is set again afterwards.
    QWidget *moved = pages.at(from);
    stack->removeWidget(moved);
    pages.move(from, to);
    stack->insertWidget(to, moved);
    if (QWidget *current = currentPage())
        stack->setCurrentWidget(current);
    emit currentChanged(currentPage());
}

void KivTabWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (bar->multiRow())
        bar->layoutTabs();
}
