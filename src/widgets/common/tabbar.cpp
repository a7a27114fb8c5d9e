/*
 * Draws a tab bar that can wrap its tabs over several rows, with pinned tabs at the front, its own
 * close buttons and reordering by drag and drop; in single-row mode most calls pass straight to
 * QTabBar. In multi-row mode a layout pass measures the tabs, splits them into rows and stores one
 * style option per tab, and hit testing, size hints and painting then read that stored list.
 * Anything that changes a tab, the order or the pinned count therefore has to be followed by a new
 * layout before positions are read again. Close buttons are matched to tabs by index alone, so
 * their number is brought in line before the layout takes their sizes.
 */
#include "tabbar.h"

#include "iconsetfactory.h"
#include "tabrowsplit.h"

#include <QtCore/QMimeData>
#include <QtGui/QDrag>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleOptionTab>
#include <QtWidgets/QStylePainter>

#include <cmath>

namespace {

constexpr int pinnedTitleLength = 16;

bool startsRow(const QStyleOptionTab &option)
{
    return option.position == QStyleOptionTab::Beginning || option.position == QStyleOptionTab::OnlyOneTab;
}

bool endsRow(const QStyleOptionTab &option)
{
    return option.position == QStyleOptionTab::End || option.position == QStyleOptionTab::OnlyOneTab;
}

// A pinned tab shows the start of its title; an "&" among it marks a mnemonic and takes no room.
QString pinnedTitle(const QString &text)
{
    // The extra character makes up for the mnemonic mark, so 16 visible characters remain: a title
    // with "&" at position 3 is cut to 17 characters, one without it to 16.
    const int length
        = text.left(pinnedTitleLength).contains(QLatin1Char('&')) ? pinnedTitleLength + 1 : pinnedTitleLength;
    return text.left(length);
}

} // namespace

// Keeps the multi-row state and does the layout. The methods read the stored options of the last
// layout, so their answers about rows hold only until tabs are moved, added or removed.
class TabBar::Private {
public:
    explicit Private(TabBar *q)
        : q(q)
    {
    }

    TabBar *q;
    // One entry per tab in tab order, written by layoutRows(): shown text, rectangle in bar
    // coordinates and place within the row. Emptied when multi-row mode ends.
    QList<QStyleOptionTab> tabs;
    // Entry i serves tab i. The buttons carry no tab identity, so they need no reordering when
    // tabs move.
    QList<CloseButton *> closeButtons;
    // Takes the place of QTabBar::tabsClosable() in multi-row mode, where the base class flag is
    // kept off.
    bool closeButtonsShown = false;
    bool multiRow = false;
    int hoverIndex = -1;
    bool dragsEnabled = true;
    // Index of the tab being dragged, or -1. It has to be set before QDrag::exec(), since the drag
    // events that arrive during that call read it.
    int dragSource = -1;
    // The gap the dragged tab would go into, counted from 0 to the number of tabs, while dropTab
    // is the tab at whose edge the marker is drawn.
    int dropIndex = -1;
    int dropTab = -1;
    QPoint pressPos;
    // The pinned tabs are those with an index below this number, so pinning a tab means moving it
    // as well as counting it.
    int pinnedCount = 0;
    // Set while setCurrentIndex() works, because moving and selecting tabs emits signals whose
    // receivers may call it again.
    bool settingCurrent = false;
    bool currentAtBottom = false;

    // This and the next four fields remember the last row split and the request that led to it;
    // freeSplit() reuses the result while the request stays equal.
    QList<int> cachedWidths;
    int cachedBarWidth = 0;
    int cachedFreeRows = 0;
    double cachedRatio = 0.0;
    QList<RowSplit> cachedSplit;

    void limitPinned() { pinnedCount = qMin(pinnedCount, q->count()); }

    // Expects count() to be up to date already. Surplus buttons are taken from the end whichever
    // tab was closed, as the next layout places the rest by index.
    void updateCloseButtons()
    {
        limitPinned();
        if (multiRow && closeButtonsShown) {
            while (closeButtons.size() < q->count()) {
                auto *button = new CloseButton(q);
                closeButtons.append(button);
                button->show();
                QObject::connect(button, &QAbstractButton::clicked, q, &TabBar::closeTab);
            }
            // Deletion is deferred because the tab may be closed from within the clicked() signal
            // of the very button that is dropped here.
            while (closeButtons.size() > q->count())
                closeButtons.takeLast()->deleteLater();
            // Pinned tabs keep a hidden button rather than none, so that list positions and tab
            // indexes stay equal.
            for (int i = 0; i < closeButtons.size(); ++i)
                closeButtons.at(i)->setVisible(i >= pinnedCount);
        } else {
            qDeleteAll(closeButtons);
            closeButtons.clear();
        }
    }

    // Measures in bold because the current tab is drawn bold; selecting another tab then needs no
    // other widths. For a horizontal bar with a 16 pixel icon, one 16 pixel button, 80 pixels of
    // text and a tab space of 24, the width is 8 + 80 + 16 + 16 + 24 = 144 before the style has
    // its say.
    QSize tabSizeFor(const QStyleOptionTab &option, bool withButtons = true) const
    {
        QFont bold = q->font();
        bold.setWeight(QFont::Bold);
        const QFontMetrics metrics(bold);
        const int hspace = q->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, q);
        const int vspace = q->style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, q);

        const QSize left = withButtons ? option.leftButtonSize : QSize();
        const QSize right = withButtons ? option.rightButtonSize : QSize();
        int gap = 0;
        if (!left.isEmpty())
            gap += 4;
        if (!right.isEmpty())
            gap += 4;
        if (!option.icon.isNull())
            gap += 4;
        // A default QSize is -1 by -1, so its width must not be added unchecked: each missing
        // button would take a pixel off.
        const int buttonsWidth = (left.isEmpty() ? 0 : left.width()) + (right.isEmpty() ? 0 : right.width());
        const int buttonsHeight = (left.isEmpty() ? 0 : left.height()) + (right.isEmpty() ? 0 : right.height());
        const QSize icon = option.icon.isNull() ? QSize(0, 0) : option.iconSize;
        const int textWidth = metrics.size(Qt::TextShowMnemonic, option.text).width();
        const int largestButton = qMax(left.isEmpty() ? 0 : left.height(), right.isEmpty() ? 0 : right.height());

        QSize size;
        if (option.shape == QTabBar::RoundedNorth || option.shape == QTabBar::RoundedSouth
            || option.shape == QTabBar::TriangularNorth || option.shape == QTabBar::TriangularSouth) {
            size = QSize(gap + textWidth + icon.width() + buttonsWidth + hspace,
                vspace + qMax(largestButton, qMax(metrics.height(), icon.height())));
        } else {
            // On vertical bars the text runs along the height, so the two sums swap places and the
            // button heights, not their widths, add to the length.
            const int largestButtonWidth = qMax(left.isEmpty() ? 0 : left.width(), right.isEmpty() ? 0 : right.width());
            size = QSize(vspace + qMax(largestButtonWidth, qMax(metrics.height(), icon.height())),
                gap + textWidth + icon.width() + buttonsHeight + hspace);
        }
        return q->style()->sizeFromContents(QStyle::CT_TabBarTab, &option, size, q);
    }

    // One cell width for all pinned tabs: room for 16 wide letters plus a margin of 5, with the
    // icon of tab 0 counted in if it has one. An empty bar gives 1, since layoutRows() divides by
    // the result.
    int pinnedTabWidth() const
    {
        if (q->count() == 0)
            return 1;
        QStyleOptionTab option;
        q->initStyleOption(&option, 0);
        option.leftButtonSize = QSize();
        option.rightButtonSize = QSize();
        option.text = QString(pinnedTitleLength, QLatin1Char('X'));
        return tabSizeFor(option, false).width() + 5;
    }

    // Searches backwards for the nearest row start. With a single row, or before any layout, the
    // answer is 0.
    int firstOfLastRow() const
    {
        for (int i = int(tabs.size()) - 1; i > 0; --i) {
            if (startsRow(tabs.at(i)))
                return i;
        }
        return 0;
    }

    // True for an unpinned tab that sits in a row before the last one while the current tab is to
    // be kept in the last row. Pinned tabs are exempt and stay in front.
    bool belowLastRow(int index) const { return currentAtBottom && index >= pinnedCount && index < firstOfLastRow(); }

    // Splits the tabs from the first free one onwards into rows. An empty result from
    // splitIntoRows() means another try with one more row and a larger ratio: at a bar width of
    // 400 and a sum of 900, three rows give 1.33 and four give 1.78. Once there are as many rows
    // as tabs, each tab gets its own and the search ends. The number of rows must be taken from
    // the returned list, as a cached answer leaves freeRows at the requested value.
    QList<RowSplit> freeSplit(const QList<int> &widths, int W, int &freeRows, double ratio, long long sum)
    {
        const int freeTabs = int(widths.size());
        freeRows = qMin(freeRows, freeTabs);
        if (freeRows == freeTabs)
            return eachTabOwnRow(widths, W);
        if (!cachedSplit.isEmpty() && cachedWidths == widths && cachedBarWidth == W && cachedRatio == ratio
            && cachedFreeRows == freeRows)
            return cachedSplit;
        // The loop below changes both values. The cache has to store what was asked for, or the
        // same request would miss it next time.
        const int askedRows = freeRows;
        const double askedRatio = ratio;
        QList<RowSplit> split = splitIntoRows(widths, W, freeRows, ratio);
        while (split.isEmpty()) {
            ++freeRows;
            if (freeRows >= freeTabs) {
                freeRows = freeTabs;
                split = eachTabOwnRow(widths, W);
                break;
            }
            ratio = double(freeRows) * W / double(sum);
            split = splitIntoRows(widths, W, freeRows, ratio);
        }
        cachedWidths = widths;
        cachedBarWidth = W;
        cachedFreeRows = askedRows;
        cachedRatio = askedRatio;
        cachedSplit = split;
        return split;
    }

    // The factor is the bar width over the tab's own width, such as 400 / 100 = 4.0; the lower
    // bound of 1 avoids a division by zero.
    static QList<RowSplit> eachTabOwnRow(const QList<int> &widths, int W)
    {
        QList<RowSplit> split;
        for (int i = 0; i < widths.size(); ++i)
            split.append({ i, double(W) / double(qMax(widths.at(i), 1)) });
        return split;
    }

    // Rebuilds the stored options from scratch: measure each tab, level the heights, find how many
    // rows the pinned tabs fill, split the rest, then assign rectangles. It ends by resizing the
    // bar to the height the rows need.
    void layoutRows()
    {
        limitPinned();
        tabs.clear();

        const bool closeOnRight = q->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, q) != 0;
        const int W = qMax(q->width(), 1);
        const int P = pinnedTabWidth();
        // At least one cell, even if the bar is narrower than it; the divisions by perRow rely on
        // that. A bar of 500 and cells of 120 give 4 per row and a pinnedFactor of 500 / 480,
        // about 1.04.
        const int perRow = qMax(W / P, 1);
        int pinnedRows = pinnedCount / perRow;
        const double pinnedFactor = double(W) / double(perRow * P);

        const int n = q->count();
        for (int i = 0; i < n; ++i) {
            QStyleOptionTab option;
            q->initStyleOption(&option, i);
            // Hover is added at paint time from hoverIndex, so a stored hover state would linger
            // after the mouse has left.
            option.state &= ~QStyle::State_MouseOver;
            option.position = QStyleOptionTab::Beginning;
            if (closeButtonsShown && i >= pinnedCount && i < closeButtons.size()) {
                if (closeOnRight)
                    option.rightButtonSize = closeButtons.at(i)->size();
                else
                    option.leftButtonSize = closeButtons.at(i)->size();
            }
            // The tab is measured before a pinned title is cut. Its height is kept from this,
            // while its width is then replaced by the common cell width.
            option.rect.setSize(tabSizeFor(option));
            if (i < pinnedCount) {
                option.text = pinnedTitle(option.text);
                option.rect.setWidth(P);
            }
            tabs.append(option);
        }
        if (n == 0) {
            finishLayout();
            return;
        }
        // Tabs with and without icons differ in height; one height keeps the rows straight.
        int tallest = 0;
        for (const QStyleOptionTab &option : std::as_const(tabs))
            tallest = qMax(tallest, option.rect.height());
        for (QStyleOptionTab &option : tabs)
            option.rect.setHeight(tallest);

        // Index of the first tab that goes through the free split. With 4 cells per row and 6
        // pinned tabs, one pinned row is full and firstFree is 4, so pinned tabs 4 and 5 start a
        // row that unpinned ones may join.
        int firstFree = pinnedRows * perRow;
        if (pinnedCount % perRow != 0) {
            const bool allPinned = pinnedCount == n;
            // The first unpinned tab decides: if it does not fit beside the leftover pinned tabs,
            // they get a row of their own, which in the example makes two pinned rows and
            // firstFree 6. The test for allPinned must come first, since no tab exists at
            // pinnedCount then.
            if (allPinned || tabs.at(pinnedCount).rect.width() > W - (pinnedCount - firstFree) * P) {
                ++pinnedRows;
                firstFree = pinnedCount;
            }
        }
        // Pinned tabs that share their row with unpinned ones keep their cell width.
        const int sharedPinnedEnd = firstFree < pinnedCount ? pinnedCount : firstFree;

        long long sum = 0;
        QList<int> widths;
        for (int i = firstFree; i < n; ++i) {
            widths.append(tabs.at(i).rect.width());
            sum += tabs.at(i).rect.width();
        }
        // Rounds down and adds one, so 900 over a width of 400 asks for 3 rows, and so does
        // exactly 800. With nothing but pinned tabs there are no free rows.
        int freeRows = pinnedCount < n && sum > 0 ? int(sum / W) + 1 : 0;
        int rowsTotal = pinnedRows + freeRows;
        // A row without a tab would have no start index, so the rows are capped at the number of
        // tabs.
        if (rowsTotal > n) {
            freeRows = n - pinnedRows;
            rowsTotal = n;
        }

        QList<RowSplit> rows;
        if (rowsTotal == 1 || n == 1) {
            rows.append({ 0, 1.0 });
        } else {
            if (freeRows > 0) {
                const double ratio = double(freeRows) * W / double(sum);
                const QList<RowSplit> split = freeSplit(widths, W, freeRows, ratio, sum);
                for (const RowSplit &row : split)
                    rows.append({ row.start + firstFree, row.factor });
            }
            // Counting down while prepending leaves the full pinned rows in ascending order ahead
            // of the free ones.
            for (int k = pinnedRows - 1; k >= 0; --k)
                rows.prepend({ k * perRow, pinnedFactor });
        }
        // The split may have needed more rows than first estimated, so the count is taken again
        // before any vertical position is worked out.
        rowsTotal = int(rows.size());

        // Neighbouring rows overlap by two pixels. Row 0 lies farthest from the page: three rows
        // of height 30 start at 0, 28 and 56 in a north bar, and at 56, 28 and 0 otherwise.
        const int step = tabs.at(0).rect.height() - 2;
        const bool north = q->shape() == QTabBar::RoundedNorth || q->shape() == QTabBar::TriangularNorth;
        for (int r = 0; r < rowsTotal; ++r) {
            const int start = rows.at(r).start;
            const int end = r + 1 < rowsTotal ? rows.at(r + 1).start : n;
            const int y = north ? step * r : step * (rowsTotal - 1 - r);
            int x = 0;
            for (int i = start; i < end; ++i) {
                QStyleOptionTab &option = tabs[i];
                int w = option.rect.width();
                const bool sharedPinned = i >= firstFree && i < sharedPinnedEnd;
                if (rowsTotal > 1 && !sharedPinned)
                    w = w * int(rows.at(r).factor);
                option.rect = QRect(x, y, w, option.rect.height());
                if (end - start == 1)
                    option.position = QStyleOptionTab::OnlyOneTab;
                else if (i == start)
                    option.position = QStyleOptionTab::Beginning;
                else if (i + 1 < end)
                    option.position = QStyleOptionTab::Middle;
                else
                    option.position = QStyleOptionTab::End;
                x += w;
            }
            // The last tab's right edge is set from the bar itself, so no gap is left at the end
            // of a wrapped row.
            if (rowsTotal > 1 && end > start)
                tabs[end - 1].rect.setRight(W - 1);
        }
        finishLayout();
    }

    // Runs after the rectangles are final, because sizeHint() is computed from them. The hint
    // repeats the present width, so only the height changes here, and the minimum width of 0 lets
    // the bar shrink.
    void finishLayout()
    {
        positionCloseButtons();
        q->setMinimumSize(0, q->sizeHint().height());
        q->resize(q->sizeHint());
    }

    // Close buttons follow their tabs whenever the rows change.
    void positionCloseButtons()
    {
        if (!closeButtonsShown)
            return;
        const bool closeOnRight = q->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, q) != 0;
        for (int i = 0; i < closeButtons.size() && i < tabs.size(); ++i) {
            // The style places buttons within a tab at the top of the bar; the row's top is added here.
            QStyleOptionTab option = tabs.at(i);
            const int top = option.rect.top();
            option.rect.moveTop(0);
            const QRect area = q->style()->subElementRect(
                closeOnRight ? QStyle::SE_TabBarTabRightButton : QStyle::SE_TabBarTabLeftButton, &option, q);
            closeButtons.at(i)->move(area.topLeft() + QPoint(0, top));
        }
    }

    // Moves the unpinned tabs of the row that holds index behind all others and updates index to
    // the tab's new place. Needs a layout that matches the present order. For 9 tabs with a row of
    // 3 to 5 and index 4, the order becomes 0 1 2 6 7 8 3 4 5 and index becomes 4 + 8 - 5 = 7.
    void moveRowToEnd(int &index)
    {
        int k = index;
        // Stops at the first unpinned tab, so pinned tabs that share the row stay where they are.
        while (k > pinnedCount && !startsRow(tabs.at(k)))
            --k;
        const int last = q->count() - 1;
        if (tabs.at(k).position == QStyleOptionTab::OnlyOneTab) {
            q->moveTab(k, last);
            index = last;
            return;
        }
        int e = k;
        while (e < tabs.size() - 1 && tabs.at(e).position != QStyleOptionTab::End)
            ++e;
        // The source index stays k because after each move the next tab of the row slides into
        // that place; going to the end one after the other keeps their order.
        for (int moves = 0; moves < e - k + 1; ++moves)
            q->moveTab(k, last);
        index = index + last - e;
    }
};

CloseButton::CloseButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setToolTip(tr("Close Tab"));
    // The style must be applied to the button before its metrics are read for the size.
    ensurePolished();
    resize(sizeHint());
}

QSize CloseButton::sizeHint() const
{
    return QSize(style()->pixelMetric(QStyle::PM_TabCloseIndicatorWidth, nullptr, this),
        style()->pixelMetric(QStyle::PM_TabCloseIndicatorHeight, nullptr, this));
}

QSize CloseButton::minimumSizeHint() const
{
    return sizeHint();
}

// The raised look depends on the mouse being over the button, so entering and leaving each ask for
// a repaint.
void CloseButton::enterEvent(QEnterEvent *event)
{
    if (isEnabled())
        update();
    QAbstractButton::enterEvent(event);
}

void CloseButton::leaveEvent(QEvent *event)
{
    if (isEnabled())
        update();
    QAbstractButton::leaveEvent(event);
}

void CloseButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    option.state |= QStyle::State_AutoRaise;
    if (isEnabled() && underMouse() && !isChecked() && !isDown())
        option.state |= QStyle::State_Raised;
    if (isChecked())
        option.state |= QStyle::State_On;
    if (isDown())
        option.state |= QStyle::State_Sunken;
    // Lets the style draw the current tab's button differently. The parent is asked at paint time,
    // since the button itself does not know its tab.
    if (auto *bar = qobject_cast<TabBar *>(parent())) {
        if (bar->isCurrentTabButton(this))
            option.state |= QStyle::State_Selected;
    }
    style()->drawPrimitive(QStyle::PE_IndicatorTabClose, &option, &painter, this);
}

// The bar filters its own events, so that eventFilter() gets mouse presses ahead of the normal
// event handling.
TabBar::TabBar(QWidget *parent)
    : QTabBar(parent)
    , d(new Private(this))
{
    d->updateCloseButtons();
    installEventFilter(this);
}

// The close buttons are child widgets of the bar and go with it, so only the private data is
// deleted here.
TabBar::~TabBar()
{
    delete d;
}

void TabBar::setMultiRow(bool enable)
{
    if (d->multiRow == enable)
        return;
    d->multiRow = enable;
    setMouseTracking(enable);
    setAcceptDrops(enable);
    if (enable) {
        // The base class setting has to be read before it is switched off below, otherwise the
        // wish for close buttons would be lost. Leaving the mode hands it back in the same way.
        d->closeButtonsShown = QTabBar::tabsClosable();
        setElideMode(Qt::ElideNone);
        QTabBar::setTabsClosable(false);
        d->updateCloseButtons();
        layoutTabs();
    } else {
        QTabBar::setTabsClosable(d->closeButtonsShown);
        d->closeButtonsShown = false;
        d->updateCloseButtons();
        d->tabs.clear();
        update();
    }
}

bool TabBar::multiRow() const
{
    return d->multiRow;
}

void TabBar::setCurrentIndexAlwaysAtBottom(bool enable)
{
    if (d->currentAtBottom == enable)
        return;
    d->currentAtBottom = enable;
    layoutTabs();
}

bool TabBar::currentIndexAlwaysAtBottom() const
{
    return d->currentAtBottom;
}

void TabBar::setDragsEnabled(bool enable)
{
    d->dragsEnabled = enable;
}

void TabBar::setTabsClosable(bool closable)
{
    if (!d->multiRow) {
        QTabBar::setTabsClosable(closable);
        return;
    }
    if (d->closeButtonsShown == closable)
        return;
    d->closeButtonsShown = closable;
    d->updateCloseButtons();
    d->layoutRows();
}

// Pinning moves the tab to the first place after the pinned ones, unpinning to the last pinned
// place, and the count then shifts by one. With 2 pinned tabs, pinning tab 5 puts it at 2 and
// makes 3; unpinning tab 0 puts it at 1 and leaves 1. The call expects a real change of state, as
// the count shifts either way. The tab ends up selected.
void TabBar::setTabPinned(int index, bool pinned)
{
    if (index < 0 || index >= count())
        return;
    const int target = pinned ? d->pinnedCount : d->pinnedCount - 1;
    if (index != target) {
        if (index == currentIndex()) {
            // Selecting the neighbour may move whole rows, this tab among them: follow it.
            int tracked = index;
            const auto follow = connect(this, &QTabBar::tabMoved, this, [&tracked](int from, int to) {
                if (from == tracked)
                    tracked = to;
                else if (from < tracked && to >= tracked)
                    --tracked;
                else if (from > tracked && to <= tracked)
                    ++tracked;
            });
            // The last tab has no right neighbour and uses the left one.
            setCurrentIndex(index + 1 < count() ? index + 1 : index - 1);
            // The lambda refers to a local variable, so the connection must not outlive this
            // block.
            disconnect(follow);
            index = tracked;
        }
        moveTab(index, target);
    }
    d->pinnedCount += pinned ? 1 : -1;
    d->pinnedCount = qBound(0, d->pinnedCount, count());
    // setCurrentIndex() judges rows by the stored layout and the pinned count, so both are brought
    // up to date before it is called.
    if (d->multiRow)
        d->layoutRows();
    setCurrentIndex(target);
    d->updateCloseButtons();
    update();
}

bool TabBar::isPinned(int index) const
{
    return index >= 0 && index < d->pinnedCount;
}

// With the current tab kept at the bottom, first moves the tab's whole row to the end, then
// selects the tab and lays out anew. Calls made while this one is at work are ignored.
void TabBar::setCurrentIndex(int index)
{
    if (!d->multiRow || d->tabs.isEmpty() || index < 0 || index >= count()) {
        QTabBar::setCurrentIndex(index);
        return;
    }
    // Selecting the current tab again still has an effect if a layout change has pushed it out of
    // the last row; layoutTabs() counts on that.
    if (index == currentIndex() && !d->belowLastRow(index))
        return;
    if (d->settingCurrent)
        return;
    d->settingCurrent = true;
    d->limitPinned();
    if (d->belowLastRow(index))
        d->moveRowToEnd(index);
    QTabBar::setCurrentIndex(index);
    d->layoutRows();
    // Moved tabs may break into rows at other places than before. If the tab still misses the last
    // row, it goes alone to the very end, which is in that row by definition.
    if (d->belowLastRow(index)) {
        moveTab(index, count() - 1);
        QTabBar::setCurrentIndex(count() - 1);
        d->layoutRows();
    }
    d->settingCurrent = false;
    update();
}

void TabBar::setTabText(int index, const QString &text)
{
    QTabBar::setTabText(index, text);
    layoutTabs();
}

void TabBar::setTabIcon(int index, const QIcon &icon)
{
    QTabBar::setTabIcon(index, icon);
    layoutTabs();
}

// Even a colour needs a new layout, because painting uses the style options stored there and not
// the live tab data.
void TabBar::setTabTextColor(int index, const QColor &color)
{
    QTabBar::setTabTextColor(index, color);
    layoutTabs();
}

int TabBar::tabAt(const QPoint &pos) const
{
    if (!d->multiRow)
        return QTabBar::tabAt(pos);
    // Rows overlap by two pixels; in the shared strip the tab with the lower index wins.
    for (int i = 0; i < d->tabs.size(); ++i) {
        if (d->tabs.at(i).rect.contains(pos))
            return i;
    }
    return -1;
}

QRect TabBar::tabRect(int index) const
{
    if (!d->multiRow)
        return QTabBar::tabRect(index);
    if (index < 0 || index >= d->tabs.size())
        return QRect();
    return d->tabs.at(index).rect;
}

// Gives the text as painted, which for a pinned tab in multi-row mode is the shortened title;
// tabText() keeps the full one.
QString TabBar::shownTabText(int index) const
{
    if (d->multiRow && index >= 0 && index < d->tabs.size())
        return d->tabs.at(index).text;
    return tabText(index);
}

bool TabBar::isCurrentTabButton(const QWidget *button) const
{
    const int current = currentIndex();
    if (current < 0)
        return false;
    // value() yields a null pointer when there is no button at that index, so a bar without close
    // buttons is handled too.
    if (d->multiRow)
        return d->closeButtons.value(current) == button;
    const auto side = ButtonPosition(style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, this));
    return tabButton(current, side) == button;
}

// Renews the layout after a change to the tabs, then selects the current tab again if it no longer
// lies in the last row although it should.
void TabBar::layoutTabs()
{
    setMouseTracking(true);
    if (d->multiRow) {
        d->layoutRows();
        const int current = currentIndex();
        if (current >= 0 && d->belowLastRow(current))
            setCurrentIndex(current);
    }
    update();
}

// The height spans all rows with their overlap: three rows of 30 need 86 pixels. Without tabs it
// is 0. The width just repeats the present one, leaving it to whatever lays out the bar.
QSize TabBar::sizeHint() const
{
    if (!d->multiRow)
        return QTabBar::sizeHint();
    QRect all;
    for (const QStyleOptionTab &option : d->tabs)
        all = all.united(option.rect);
    return QSize(width(), all.height());
}

QSize TabBar::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

// Finds the tab through the place of the clicked button in the list, so it only works as a slot of
// such a button. It merely asks for closing; the receiver removes the tab.
void TabBar::closeTab()
{
    emit tabCloseRequested(d->closeButtons.indexOf(qobject_cast<CloseButton *>(sender())));
}

bool TabBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && d->multiRow && event->type() == QEvent::MouseButtonPress) {
        mousePressEvent(static_cast<QMouseEvent *>(event));
        event->accept();
        return true;
    }
    return QTabBar::eventFilter(watched, event);
}

// In multi-row mode a press only notes its position. Selection waits for the release, so a drag
// can start without switching tabs.
void TabBar::mousePressEvent(QMouseEvent *event)
{
    if (!d->multiRow) {
        QTabBar::mousePressEvent(event);
        return;
    }
    d->pressPos = event->position().toPoint();
    event->accept();
}

void TabBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (!d->multiRow) {
        QTabBar::mouseReleaseEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int index = tabAt(event->position().toPoint());
    if (index >= 0)
        setCurrentIndex(index);
    d->layoutRows();
    update();
}

void TabBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!d->multiRow) {
        // In single-row mode QTabBar moves tabs itself on these events, so withholding them is
        // what turns dragging off.
        if (d->dragsEnabled && (event->buttons() & Qt::LeftButton))
            QTabBar::mouseMoveEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (event->buttons() == Qt::NoButton) {
        const int hover = tabAt(pos);
        if (hover != d->hoverIndex) {
            d->hoverIndex = hover;
            update();
        }
        return;
    }
    if (!(event->buttons() & Qt::LeftButton) || !d->dragsEnabled)
        return;
    // The distance is the sum of both directions: with a start distance of 10, going 6 right and 4
    // down is enough. The tab is looked up at the press position, as the mouse may be over another
    // one by now.
    if (d->dragSource == -1 && (pos - d->pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        const int source = tabAt(d->pressPos);
        // A lone pinned tab has nowhere to go within the pinned range, so no drag begins.
        if (!(source == 0 && d->pinnedCount == 1))
            d->dragSource = source;
        update();
    }
    if (d->dragSource < 0)
        return;

    const int source = d->dragSource;
    QStyleOptionTab option = d->tabs.at(source);
    const QRect rect = option.rect;
    QPixmap picture(rect.size());
    picture.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the drag.
        QPainter painter(&picture);
        option.rect.moveTo(0, 0);
        option.state = QStyle::State_Enabled | QStyle::State_Selected | QStyle::State_Active;
        QFont bold = painter.font();
        bold.setBold(true);
        painter.setFont(bold);
        style()->drawControl(QStyle::CE_TabBarTab, &option, &painter, nullptr);
    }
    auto *drag = new QDrag(this);
    // The data is empty, but QDrag does not start without any. The drop side recognises the drag
    // by its source widget and reads the tab from dragSource.
    drag->setMimeData(new QMimeData);
    drag->setPixmap(picture);
    const QPoint hotSpot = pos - rect.topLeft();
    // The mouse may have left the tab before the drag began, so the grip point is clamped to the
    // picture.
    drag->setHotSpot(QPoint(qBound(0, hotSpot.x(), rect.width()), qBound(0, hotSpot.y(), rect.height())));
    // Does not return until the drag is over; the bar's own drag and drop handlers run meanwhile.
    // The source is cleared afterwards, so a cancelled drag leaves nothing behind.
    drag->exec(Qt::MoveAction);
    d->hoverIndex = -1;
    d->dragSource = -1;
}

void TabBar::leaveEvent(QEvent *event)
{
    if (d->hoverIndex != -1) {
        d->hoverIndex = -1;
        update();
    }
    QTabBar::leaveEvent(event);
}

// Multi-row painting draws the base line first, then composes each row in an off-screen pixmap and
// copies it to the row's place, and puts the drop marker on top.
void TabBar::paintEvent(QPaintEvent *event)
{
    if (!d->multiRow) {
        QTabBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QList<QStyleOptionTab> tabs = d->tabs;
    for (int i = 0; i < d->pinnedCount && i < tabs.size(); ++i) {
        tabs[i].leftButtonSize = QSize();
        tabs[i].rightButtonSize = QSize();
    }
    const int current = currentIndex();

    if (drawBase()) {
        QStyleOptionTabBarBase base;
        base.initFrom(this);
        base.shape = shape();
        base.documentMode = documentMode();
        const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
        // The base is a strip along the edge that touches the page: for a north bar of height 86
        // and an overlap of 2 it starts at 84.
        if (parentWidget() && overlap > 0) {
            switch (shape()) {
            case QTabBar::RoundedNorth:
            case QTabBar::TriangularNorth:
                base.rect = QRect(0, height() - overlap, width(), overlap);
                break;
            case QTabBar::RoundedSouth:
            case QTabBar::TriangularSouth:
                base.rect = QRect(0, 0, width(), overlap);
                break;
            case QTabBar::RoundedWest:
            case QTabBar::TriangularWest:
                base.rect = QRect(width() - overlap, 0, overlap, height());
                break;
            default:
                base.rect = QRect(0, 0, overlap, height());
                break;
            }
        }
        if (current >= 0 && current < tabs.size())
            base.selectedTabRect = tabs.at(current).rect;
        QRect all;
        for (const QStyleOptionTab &option : tabs)
            all = all.united(option.rect);
        base.tabBarRect = all;
        style()->drawPrimitive(QStyle::PE_FrameTabBarBase, &base, &painter, this);
    }

    // The layout gives all tabs the same height, so any tab's height fits the one pixmap that is
    // reused for each row.
    int rowHeight = 0;
    if (current >= 0 && current < tabs.size())
        rowHeight = tabs.at(current).rect.height();
    else if (!tabs.isEmpty())
        rowHeight = tabs.at(0).rect.height();
    if (rowHeight <= 0 || width() <= 0)
        return;
    QPixmap row(width(), rowHeight);
    row.fill(Qt::transparent);
    QPainter rowPainter(&row);
    rowPainter.setRenderHint(QPainter::SmoothPixmapTransform);

    // Scales the pin with the font: 15 pixel text gives 0.93 * 15 = 13.95, rounded to 14.
    const int pinSize = int(std::lround(0.93 * QFontInfo(font()).pixelSize()));
    QPixmap pin = IconsetFactory::iconPixmap(QStringLiteral("kiv/pin"), QSize(pinSize, pinSize));
    if (!pin.isNull() && pin.size() != QSize(pinSize, pinSize))
        pin = pin.scaled(pinSize, pinSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const bool north = shape() == QTabBar::RoundedNorth || shape() == QTabBar::TriangularNorth;
    // Stored rectangles are relative to the bar, while the pixmap holds a single row; only the
    // vertical position has to change.
    const auto intoRow = [&](QStyleOptionTab &option) {
        if (north)
            option.rect.moveBottom(rowHeight - 1);
        else
            option.rect.moveTop(0);
    };
    const auto drawPin = [&](const QStyleOptionTab &option) {
        if (!pin.isNull())
            rowPainter.drawPixmap(option.rect.right() - pin.width(), option.rect.top() + 3, pin);
    };

    bool currentPending = false;
    for (int i = 0; i < tabs.size(); ++i) {
        if (i == current) {
            currentPending = true;
        } else {
            QStyleOptionTab option = tabs.at(i);
            if (i == d->hoverIndex)
                option.state |= QStyle::State_MouseOver;
            intoRow(option);
            style()->drawControl(QStyle::CE_TabBarTab, &option, &rowPainter, nullptr);
            if (i < d->pinnedCount)
                drawPin(option);
        }
        if (!endsRow(tabs.at(i)))
            continue;
        if (currentPending) {
            // The current tab goes last so that it lies on top of its neighbours.
            QStyleOptionTab option = tabs.at(current);
            intoRow(option);
            style()->drawControl(QStyle::CE_TabBarTabShape, &option, &rowPainter, this);
            // Saved and restored so that the bold font does not carry over to the tabs of later
            // rows.
            rowPainter.save();
            QFont bold = rowPainter.font();
            bold.setBold(true);
            rowPainter.setFont(bold);
            style()->drawControl(QStyle::CE_TabBarTabLabel, &option, &rowPainter, this);
            rowPainter.restore();
            if (current < d->pinnedCount)
                drawPin(option);
            currentPending = false;
        }
        style()->drawItemPixmap(&painter, QRect(0, tabs.at(i).rect.top(), width(), rowHeight), Qt::AlignCenter, row);
        // Painting transparent colour in the usual mode would change nothing. Source mode
        // overwrites the pixels, so the next row starts empty.
        rowPainter.setCompositionMode(QPainter::CompositionMode_Source);
        rowPainter.fillRect(row.rect(), Qt::transparent);
        rowPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    if (d->dropIndex >= 0 && d->dropTab >= 0 && d->dropTab < tabs.size()) {
        const QRect rect = tabs.at(d->dropTab).rect;
        painter.setPen(Qt::red);
        // Equal values mean insertion before the tab, drawn at its left edge; otherwise the gap
        // lies behind it and the right edge is marked.
        if (d->dropIndex == d->dropTab)
            painter.drawLine(rect.topLeft(), rect.bottomLeft());
        else
            painter.drawLine(rect.topRight(), rect.bottomRight());
    }
}

void TabBar::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->source() == this)
        event->acceptProposedAction();
    else
        event->ignore();
}

// Turns the mouse position into a gap between tabs and remembers it for the marker and for
// dropEvent(). A refused position leaves the previous one in force.
void TabBar::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->source() != this || d->tabs.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const QPoint p = event->position().toPoint();
    int t = tabAt(p);
    const QRect lastRect = d->tabs.last().rect;
    // The empty space to the right of the last tab counts as that tab, so a tab can be dropped at
    // the end there.
    if (t < 0 && p.x() > lastRect.right() && p.y() > lastRect.top())
        t = int(d->tabs.size()) - 1;
    int insertion = t;
    if (t >= 0) {
        const QRect rect = d->tabs.at(t).rect;
        // The right half of a tab means the gap behind it: for a tab at 200 with width 100, 250
        // still inserts before it and 251 after it.
        if (rect.width() < 2 * (p.x() - rect.left()))
            ++insertion;
    }
    if (insertion == d->dropIndex && t == d->dropTab)
        return;
    const bool pinnedSource = d->dragSource >= 0 && d->dragSource < d->pinnedCount;
    // Pinned and unpinned tabs must not mix. With 2 pinned tabs, a pinned one may go to gaps 0 to
    // 2, an unpinned one to 2 and above.
    if (pinnedSource ? insertion > d->pinnedCount : insertion < d->pinnedCount)
        return;
    d->dropIndex = insertion;
    d->dropTab = t;
    update();
}

void TabBar::dragLeaveEvent(QDragLeaveEvent *)
{
    d->dropIndex = -1;
    d->dropTab = -1;
    update();
}

void TabBar::dropEvent(QDropEvent *event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const int source = d->dragSource;
    // The gaps directly before and after the dragged tab would leave it in place, so they count as
    // no move.
    if (source >= 0 && d->dropIndex >= 0 && d->dropIndex != source && d->dropIndex != source + 1) {
        // Taking the tab out shifts the later ones down by one: from 1 to gap 4 the final index is
        // 3, from 4 to gap 1 it is 1.
        const int target = source < d->dropIndex ? d->dropIndex - 1 : d->dropIndex;
        moveTab(source, target);
        // The order has changed, so the rows are renewed before setCurrentIndex() looks at them.
        d->layoutRows();
        setCurrentIndex(target);
    }
    d->dragSource = -1;
    d->dropIndex = -1;
    d->dropTab = -1;
    update();
}

QSize TabBar::tabSizeHint(int index) const
{
    if (!d->multiRow)
        return QTabBar::tabSizeHint(index);
    // A tab that the layout has not seen yet gets an invalid size.
    if (index < 0 || index >= d->tabs.size())
        return QSize();
    return d->tabSizeFor(d->tabs.at(index));
}

void TabBar::tabInserted(int index)
{
    QTabBar::tabInserted(index);
    if (d->multiRow) {
        // The new tab's button must exist before the layout, which reserves room according to the
        // button's size.
        d->updateCloseButtons();
        d->layoutRows();
    }
}

void TabBar::tabRemoved(int index)
{
    QTabBar::tabRemoved(index);
    if (d->multiRow) {
        // Has to come before updateCloseButtons(), which caps the count. With 3 tabs, all pinned,
        // removing one gives 2 here; capped to 2 first and then lowered, it would end at 1.
        if (index < d->pinnedCount)
            --d->pinnedCount;
        d->updateCloseButtons();
        d->layoutRows();
    }
}
