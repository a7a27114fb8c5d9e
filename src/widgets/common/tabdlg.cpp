/*
 * Keeps a set of chat widgets as the pages of one window and carries out what the user does with
 * them: selecting, hiding, closing, pinning, detaching and moving to another window. Tabs come in
 * through addTab, while closeTab and removeTab take them out, keeping the tab list, the pages and
 * the signal connections in step. Signals from a tab lead back here to refresh its caption, colour
 * and icon, the window title and the flashing. A top-level window that loses its last tab marks
 * itself as closing and is deleted later from the event loop. An optional delegate can step in at
 * creation and during event handling.
 */
#include "tabdlg.h"

#include "iconsetfactory.h"
#include "kivicon.h"
#include "kivtabwidget.h"
#include "shortcutmanager.h"
#include "tabbablewidget.h"
#include "tabmanager.h"
#include "tabsettings.h"
#include "windowhelpers.h"

#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

namespace {

// A name the icon set does not know gives an empty icon, so callers need no null check.
QIcon iconByName(const QString &name)
{
    const KivIcon *icon = IconsetFactory::iconPtr(name);
    return icon ? icon->icon() : QIcon();
}

// The event is posted, not sent, so the widget handles it once the current tab change has
// finished. The event queue owns the event and drops it if the widget is deleted first. The widget
// must not be null.
void postActivationChange(QWidget *widget)
{
    QCoreApplication::postEvent(widget, new QEvent(QEvent::ActivationChange));
}

} // namespace

TabDlgDelegate::TabDlgDelegate(QObject *parent)
    : QObject(parent)
{
}

// Empty flags make the TabDlg constructor leave the window's flags as they are.
Qt::WindowFlags TabDlgDelegate::windowFlags() const
{
    return {};
}
void TabDlgDelegate::windowCreated(TabDlg *) { }
void TabDlgDelegate::windowDestroyed(TabDlg *) { }
void TabDlgDelegate::tabWidgetCreated(TabDlg *, KivTabWidget *) { }
// The handlers below return false by default, meaning the event was not taken, so a delegate
// overrides just those it cares about and the window goes on as if it had none.
bool TabDlgDelegate::paintEvent(TabDlg *, QPaintEvent *)
{
    return false;
}
bool TabDlgDelegate::resizeEvent(TabDlg *, QResizeEvent *)
{
    return false;
}
bool TabDlgDelegate::mousePressEvent(TabDlg *, QMouseEvent *)
{
    return false;
}
bool TabDlgDelegate::mouseMoveEvent(TabDlg *, QMouseEvent *)
{
    return false;
}
bool TabDlgDelegate::mouseReleaseEvent(TabDlg *, QMouseEvent *)
{
    return false;
}
bool TabDlgDelegate::changeEvent(TabDlg *, QEvent *)
{
    return false;
}
bool TabDlgDelegate::windowEvent(TabDlg *, QEvent *)
{
    return false;
}
bool TabDlgDelegate::windowEventFilter(TabDlg *, QObject *, QEvent *)
{
    return false;
}

// The steps depend on each other: setLooks needs tabs_, and setShortcuts needs the three actions.
// tabManager must not be null, because its settings are read here.
TabDlg::TabDlg(TabManager *tabManager, const QString &geometryOption, TabDlgDelegate *delegate)
    : AdvancedWidget<QWidget>(nullptr, {})
    , tabManager(tabManager)
    , delegate(delegate)
{
    if (delegate && delegate->windowFlags())
        setWindowFlags(delegate->windowFlags());

    // Created before windowCreated is called, so the delegate can already reach it through
    // tabMenu(). The tab widget does not exist at that point; the delegate gets it later through
    // tabWidgetCreated.
    tabMenu_ = new QMenu(this);
    if (delegate)
        delegate->windowCreated(this);

    // Registering the pointer types lets them travel as arguments of queued signal and slot calls.
    qRegisterMetaType<TabDlg *>("TabDlg*");
    qRegisterMetaType<TabbableWidget *>("TabbableWidget*");

    tabs_ = new KivTabWidget(tabManager->settings(), this);
    tabs_->setCloseIcon(iconByName(QStringLiteral("kiv/closetab")));
    connect(tabs_, qOverload<QWidget *>(&KivTabWidget::mouseDoubleClickTab), this, &TabDlg::mouseDoubleClickTab);
    connect(tabs_, qOverload<QWidget *>(&KivTabWidget::mouseMiddleClickTab), this, &TabDlg::mouseMiddleClickTab);
    connect(tabs_, &KivTabWidget::aboutToShowMenu, this, &TabDlg::tab_aboutToShowMenu);
    connect(tabs_, &KivTabWidget::tabContextMenu, this, &TabDlg::showTabMenu);
    connect(tabs_, &KivTabWidget::closeButtonClicked, this, &TabDlg::closeCurrentTab);
    connect(tabs_, &KivTabWidget::currentChanged, this, &TabDlg::tabSelected);
    connect(tabs_, &KivTabWidget::tabCloseRequested, this, &TabDlg::tabCloseRequested);
    if (delegate)
        delegate->tabWidgetCreated(this, tabs_);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(tabs_);

    setLooks();

    actClose = new QAction(this);
    actPrevious = new QAction(this);
    actNext = new QAction(this);
    // An action's shortcut works only while the action belongs to a widget, and no menu holds
    // these three, so the window itself takes them.
    for (QAction *action : { actClose, actPrevious, actNext })
        addAction(action);
    connect(actClose, &QAction::triggered, this, &TabDlg::closeCurrentTab);
    connect(actPrevious, &QAction::triggered, this, &TabDlg::previousTab);
    connect(actNext, &QAction::triggered, this, &TabDlg::nextTab);
    setShortcuts();

    // A grouping that contains the letter A leaves the window without a geometry option path.
    if (!tabManager->settings()->grouping().contains(QLatin1Char('A')))
        setGeometryOptionPath(geometryOption);
}

TabDlg::~TabDlg()
{
    // Each tab leaves the list before it goes, so its destructor finds no window to leave.
    while (!tabList.isEmpty())
        delete tabList.takeLast();
    // Told last, when the tabs are gone but the window object is still alive.
    if (delegate)
        delegate->windowDestroyed(this);
}

bool TabDlg::managesTab(const TabbableWidget *tab) const
{
    return tabList.contains(tab);
}

int TabDlg::tabCount() const
{
    return int(tabList.size());
}

// The null test matters: with no current page, a null tab would otherwise compare equal to it and
// count as selected.
bool TabDlg::isTabSelected(const QWidget *tab) const
{
    return tab && tabs_->currentPage() == tab;
}

// Null when there is no page or the page is not a TabbableWidget. closeTab, detachTab and
// sendTabTo accept that null, so the "current tab" slots pass it on unchecked.
TabbableWidget *TabDlg::currentTab() const
{
    return qobject_cast<TabbableWidget *>(tabs_->currentPage());
}

QList<TabbableWidget *> TabDlg::tabs() const
{
    return tabList;
}

KivTabWidget *TabDlg::tabWidget() const
{
    return tabs_;
}

QList<QAction *> TabDlg::tabShortcutActions() const
{
    return tabShortcuts;
}

QMenu *TabDlg::tabMenu() const
{
    return tabMenu_;
}

void TabDlg::setTabIcon(QWidget *tab, const QIcon &icon)
{
    tabs_->setTabIcon(tab, icon);
}

// Showing waits for the next pass of the event loop, so the caller can finish setting up the tab
// first. With this window as the timer's context, nothing is called if the window is destroyed
// before then.
void TabDlg::addTab(TabbableWidget *tab)
{
    addTabHere(tab);
    QTimer::singleShot(0, this, &TabDlg::showTabWithoutActivation);
}

// Null and a tab already held are ignored, which also prevents the signals from being connected
// twice.
void TabDlg::addTabHere(TabbableWidget *tab)
{
    if (!tab || tabList.contains(tab))
        return;
    setUpdatesEnabled(false);
    // The list is filled before the page is added, so that a currentChanged signal raised by the
    // new page finds the tab already counted in the window caption.
    tabList.append(tab);
    tabs_->addTab(tab, tabCaption(tab), tab->icon());
    connect(tab, &TabbableWidget::invalidateTabInfo, this, qOverload<>(&TabDlg::updateTab));
    connect(tab, &TabbableWidget::updateFlashState, this, &TabDlg::updateFlashState);
    connect(tab, &TabbableWidget::vSplitterMoved, this, &TabDlg::updateVSplitters);
    updateTab(tab);
    setUpdatesEnabled(true);
}

// Mirrors the connections made in addTabHere. A connection added there must be undone here too, or
// a tab moved to another window would still drive this one.
void TabDlg::disconnectTab(TabbableWidget *tab)
{
    disconnect(tab, &TabbableWidget::invalidateTabInfo, this, qOverload<>(&TabDlg::updateTab));
    disconnect(tab, &TabbableWidget::updateFlashState, this, &TabDlg::updateFlashState);
    disconnect(tab, &TabbableWidget::vSplitterMoved, this, &TabDlg::updateVSplitters);
}

// With doclose the tab may refuse through readyToHide, and then nothing changes; without it the
// tab is taken out unasked and lives on, hidden and without a parent. detachTab and sendTabTo rely
// on the second form to hand the tab to another window.
void TabDlg::closeTab(TabbableWidget *tab, bool doclose)
{
    if (!tab || !tabList.contains(tab) || (doclose && !tab->readyToHide()))
        return;
    setUpdatesEnabled(false);
    tab->hide();
    disconnectTab(tab);
    // Leaves the list before its page goes, so a caption computed during the page change no longer
    // counts its unread messages.
    tabList.removeAll(tab);
    tabs_->removePage(tab);
    // May schedule this window's deletion. That deletion is deferred, so the rest of this method
    // can still use the window, and the tab loses its parent before the window could take it down
    // as a child.
    closeWhenEmpty();
    tab->setParent(nullptr);
    postActivationChange(tab);
    if (!tabList.isEmpty())
        updateCaption();
    // Only a tab marked to be deleted on close is really closed. Another one stays hidden, and
    // whoever holds it can show it again.
    if (doclose && tab->testAttribute(Qt::WA_DeleteOnClose))
        tab->close();
    setUpdatesEnabled(true);
}

// Just lets go of the tab. Unlike closeTab, it does not ask whether the tab is ready, and neither
// hides it, clears its parent nor refreshes the caption.
void TabDlg::removeTab(TabbableWidget *tab)
{
    if (!tabList.contains(tab))
        return;
    disconnectTab(tab);
    tabList.removeAll(tab);
    tabs_->removePage(tab);
    closeWhenEmpty();
}

// Does nothing while pages remain or while this widget is embedded in another window, since an
// embedded one must outlast its tabs.
void TabDlg::closeWhenEmpty()
{
    if (tabs_->count() != 0 || !isWindow())
        return;
    if (tabList.isEmpty()) {
        // Deletion waits for the event loop because this can run inside a slot called by the
        // window's own children. Until then the flag keeps TabManager::preferredTabDialogFor from
        // handing out this window.
        closing = true;
        deleteLater();
    } else {
        hide();
    }
}

void TabDlg::hideTab(TabbableWidget *tab)
{
    closeTab(tab, false);
}

void TabDlg::hideCurrentTab()
{
    closeTab(currentTab(), false);
}

void TabDlg::hideAllTab()
{
    // Works on a copy because closeTab removes entries from tabList during the loop.
    const QList<TabbableWidget *> all = tabList;
    for (TabbableWidget *tab : all)
        closeTab(tab, false);
}

void TabDlg::closeCurrentTab()
{
    closeTab(currentTab(), true);
}

// A group chat is merely hidden when roomsHideWhenClosing is set, and then it is not asked whether
// it is ready; anything else is closed. The tab must not be null.
void TabDlg::closeOrHideForUser(TabbableWidget *tab)
{
    closeTab(tab, !(tab->isGroupChat() && tabManager->settings()->roomsHideWhenClosing()));
}

// A tab that is alone in its window stays, as moving it would only swap one single-tab window for
// another. The new window is created and registered by the tab manager before the tab leaves this
// one.
void TabDlg::detachTab(TabbableWidget *tab)
{
    if (!tab || tabs_->count() == 1 || !tabManager)
        return;
    TabDlg *window = tabManager->tabDialogFor(tab);
    if (window == this)
        return;
    closeTab(tab, false);
    window->addTab(tab);
}

void TabDlg::detachCurrentTab()
{
    detachTab(currentTab());
}

// Sending a tab to its own window has to be refused: if it were the last tab, closeTab would mark
// the window as closing and the tab would then be added to a window about to be deleted.
void TabDlg::sendTabTo(TabbableWidget *tab, TabDlg *destination)
{
    if (!tab || !destination || destination == this || !tabList.contains(tab))
        return;
    closeTab(tab, false);
    destination->addTab(tab);
}

// Moves the tab after the calling menu handler has returned. Either side may be deleted in the
// meantime, so both are held in guarded pointers and checked when the call runs. If this window
// goes first, the call is dropped.
void TabDlg::queuedSendTabTo(TabbableWidget *chat, TabDlg *dest)
{
    QPointer<TabbableWidget> tab(chat);
    QPointer<TabDlg> destination(dest);
    QMetaObject::invokeMethod(
        this,
        [this, tab, destination]() {
            if (tab && destination)
                sendTabTo(tab, destination);
        },
        Qt::QueuedConnection);
}

void TabDlg::menu_sendTabTo(QAction *act)
{
    // The window the entry names may have closed while the menu was open.
    auto *destination = act->data().value<TabDlg *>();
    // Looking the address up in the list of living windows does not dereference it, so a stale
    // pointer is simply not found.
    if (tabManager && tabManager->tabDialogs().contains(destination))
        queuedSendTabTo(currentTab(), destination);
}

void TabDlg::selectTab(TabbableWidget *tab)
{
    setUpdatesEnabled(false);
    tabs_->showPage(tab);
    setUpdatesEnabled(true);
}

void TabDlg::pinTab(TabbableWidget *tab)
{
    tabs_->setTabPinned(tab, !tabs_->isTabPinned(tab));
}

// Wraps around: with 3 pages and index 2, (2 + 1) % 3 gives 0. The empty case returns first, since
// the remainder by zero is undefined.
void TabDlg::nextTab()
{
    if (tabs_->count() == 0)
        return;
    tabs_->setCurrentPage((tabs_->currentPageIndex() + 1) % tabs_->count());
}

void TabDlg::previousTab()
{
    if (tabs_->count() == 0)
        return;
    // Stepping back from index 0 gives -1, which becomes the last page, so 2 when there are 3
    // pages.
    const int index = tabs_->currentPageIndex() - 1;
    tabs_->setCurrentPage(index < 0 ? tabs_->count() - 1 : index);
}

void TabDlg::showTabWithoutActivation()
{
    showWithoutActivation();
}

void TabDlg::activated()
{
    runActivationStep();
}

// Both the tab left and the tab entered are told to look at their activation again, because
// switching pages does not change which window is active. selectedTab is a guarded pointer, so a
// previous tab deleted since then is skipped.
void TabDlg::tabSelected(QWidget *selected)
{
    if (selectedTab)
        postActivationChange(selectedTab);
    selectedTab = qobject_cast<TabbableWidget *>(selected);
    if (selectedTab)
        postActivationChange(selectedTab);
    updateCaption();
}

void TabDlg::tabCloseRequested(int i)
{
    auto *tab = qobject_cast<TabbableWidget *>(tabs_->page(i));
    if (!tab)
        return;
    // Unless the settings allow closing inactive tabs, the first request on such a tab only brings
    // it to the front; a second one, now on the current tab, closes or hides it.
    if (i != tabs_->currentPageIndex() && !tabManager->settings()->closesInactiveTabs()) {
        selectTab(tab);
        return;
    }
    closeOrHideForUser(tab);
}

// An action name other than these three does nothing. Detaching also needs user management to be
// on. A widget that is not a tab becomes null here, which closeTab and detachTab ignore.
void TabDlg::mouseDoubleClickTab(QWidget *widget)
{
    const QString action = tabManager->settings()->doubleClickAction();
    auto *tab = qobject_cast<TabbableWidget *>(widget);
    if (action == QLatin1String("hide"))
        closeTab(tab, false);
    else if (action == QLatin1String("close"))
        closeTab(tab, true);
    else if (action == QLatin1String("detach") && userManagement)
        detachTab(tab);
}

void TabDlg::mouseMiddleClickTab(QWidget *widget)
{
    const QString action = tabManager->settings()->middleButtonAction();
    auto *tab = qobject_cast<TabbableWidget *>(widget);
    if (action == QLatin1String("hide"))
        closeTab(tab, false);
    else if (action == QLatin1String("close"))
        closeTab(tab, true);
    else if (action == QLatin1String("detach") && userManagement)
        detachTab(tab);
}

// Each entry carries its window in its data, for the caller to read back when the entry is chosen.
// This window is listed too, but disabled.
QList<QAction *> TabDlg::sendToActions(QMenu *menu)
{
    QList<QAction *> actions;
    if (!tabManager)
        return actions;
    for (TabDlg *window : tabManager->tabDialogs()) {
        QAction *action = menu->addAction(window->desiredCaption());
        action->setData(QVariant::fromValue(window));
        action->setEnabled(window != this);
        actions.append(action);
    }
    return actions;
}

void TabDlg::showTabMenu(int tab, QPoint pos, QContextMenuEvent *)
{
    // Cleared before the index test, so entries for an earlier tab do not linger when the click
    // hit no tab.
    clearMenu(tabMenu_);
    if (tab == -1)
        return;
    // The menu runs no loop of its own, and the tab or a window to send it to may go
    // while it is open: each entry holds them guarded.
    const QPointer<TabbableWidget> widget = qobject_cast<TabbableWidget *>(tabs_->page(tab));
    // Wraps an entry's work so that it runs only if the tab still exists when the entry is
    // triggered. New entries that act on the tab should go through it too.
    const auto onTab = [this, widget](QAction *action, auto apply) {
        connect(action, &QAction::triggered, this, [widget, apply] {
            if (widget)
                apply(widget.data());
        });
    };
    onTab(tabMenu_->addAction(tr("Hide Tab")), [this](TabbableWidget *w) { closeTab(w, false); });
    if (userManagement)
        onTab(tabMenu_->addAction(tr("Detach Tab")), [this](TabbableWidget *w) { detachTab(w); });
    onTab(tabMenu_->addAction(tr("Close Tab")), [this](TabbableWidget *w) { closeTab(w, true); });
    if (userManagement) {
        QMenu *sendMenu = tabMenu_->addMenu(tr("Send Tab To"));
        for (QAction *action : sendToActions(sendMenu)) {
            const QPointer<TabDlg> destination = action->data().value<TabDlg *>();
            onTab(action, [this, destination](TabbableWidget *w) {
                if (destination)
                    queuedSendTabTo(w, destination);
            });
        }
    }
    if (tabManager->settings()->multipleRows())
        onTab(tabMenu_->addAction(tabs_->isTabPinned(widget) ? tr("Unpin Tab") : tr("Pin Tab")),
            [this](TabbableWidget *w) { pinTab(w); });
    tabMenu_->popup(pos);
}

void TabDlg::tab_aboutToShowMenu(QMenu *menu)
{
    menu->addSeparator();
    menu->addAction(tr("Hide Current Tab"), this, &TabDlg::hideCurrentTab);
    menu->addAction(tr("Hide All Tabs"), this, &TabDlg::hideAllTab);
    menu->addAction(tr("Detach Current Tab"), this, &TabDlg::detachCurrentTab);
    menu->addAction(tr("Close Current Tab"), this, &TabDlg::closeCurrentTab);

    // The submenu is a child of the menu and goes with it. One connection to its triggered signal
    // serves all entries, and menu_sendTabTo tells them apart by their data.
    QMenu *sendMenu = new QMenu(tr("Send Current Tab To"), menu);
    menu->addMenu(sendMenu);
    sendToActions(sendMenu);
    connect(sendMenu, &QMenu::triggered, this, &TabDlg::menu_sendTabTo);

    menu->addSeparator();
    QAction *forChats = menu->addAction(tr("Use for New Chats"), this, &TabDlg::setAsDefaultForChat);
    forChats->setCheckable(true);
    // The check mark shows whether this window is the preferred one when the menu is filled.
    // Choosing a checked entry does not clear the preference; it sets the same window again.
    forChats->setChecked(tabManager && tabManager->preferredTabDialogForKind(QLatin1Char('C')) == this);
    QAction *forMucs = menu->addAction(tr("Use for New Mucs"), this, &TabDlg::setAsDefaultForMuc);
    forMucs->setCheckable(true);
    forMucs->setChecked(tabManager && tabManager->preferredTabDialogForKind(QLatin1Char('M')) == this);
}

void TabDlg::setAsDefaultForChat()
{
    if (tabManager)
        tabManager->setPreferredTabDialogForKind(QLatin1Char('C'), this);
}

void TabDlg::setAsDefaultForMuc()
{
    if (tabManager)
        tabManager->setPreferredTabDialogForKind(QLatin1Char('M'), this);
}

// Slot for a tab's invalidateTabInfo signal: it finds the tab through sender(), so a direct call
// from ordinary code has no effect.
void TabDlg::updateTab()
{
    if (auto *tab = qobject_cast<TabbableWidget *>(sender()))
        updateTab(tab);
}

void TabDlg::updateTab(TabbableWidget *tab)
{
    tabs_->setTabText(tab, tabCaption(tab));
    QColor colour;
    QIcon icon;
    // Used in every state except composing, whose typing icon wins. An inactive tab with 2 unread
    // messages thus gets the inactive colour together with the chat icon.
    const QIcon unreadOrOwn = tab->unreadMessageCount() ? iconByName(QStringLiteral("kiv/chat")) : tab->icon();
    switch (tab->state()) {
    case TabbableWidget::StateComposing:
        colour = tabManager->settings()->composingColor();
        icon = iconByName(QStringLiteral("kiv/typing"));
        break;
    case TabbableWidget::StateUnread:
        colour = tabManager->settings()->unreadColor();
        icon = unreadOrOwn;
        break;
    case TabbableWidget::StateInactive:
        colour = tabManager->settings()->inactiveColor();
        icon = unreadOrOwn;
        break;
    case TabbableWidget::StateNone:
        colour = palette().color(QPalette::Text);
        icon = unreadOrOwn;
        break;
    }
    tabs_->setTabTextColor(tab, colour);
    tabs_->setTabIcon(tab, icon);
    updateCaption();
}

void TabDlg::updateFlashState()
{
    doFlash(anyTabFlashing());
}

// A splitter moved in one tab is applied to all tabs of the window, including the one that
// reported it.
void TabDlg::updateVSplitters(int log, int chat)
{
    for (TabbableWidget *tab : std::as_const(tabList))
        tab->setVSplitterPosition(log, chat);
}

void TabDlg::setLooks()
{
    setWindowIcon(iconByName(QStringLiteral("kiv/start-chat")));
    const TabSettings *settings = tabManager->settings();
    tabs_->setTabPosition(settings->tabsAtBottom() ? QTabWidget::South : QTabWidget::North);
    // The option is a percentage with a floor of 10, so the window cannot become invisible: 85
    // gives 0.85, and 0 gives 0.1.
    setWindowOpacity(qMax(settings->windowOpacity(), 10) / 100.0);
    const QString css = settings->styleSheet();
    if (!css.isEmpty())
        setStyleSheet(css);
}

void TabDlg::optionsUpdate()
{
    setShortcuts();
}

// Can be run again whenever options change: the three fixed actions get their keys anew, while the
// ten digit actions are created or deleted only when the setting differs from what exists.
void TabDlg::setShortcuts()
{
    ShortcutManager *shortcuts = ShortcutManager::instance();
    actClose->setShortcuts(shortcuts->shortcuts(QStringLiteral("common.close")));
    actPrevious->setShortcuts(shortcuts->shortcuts(QStringLiteral("chat.previous-tab")));
    actNext->setShortcuts(shortcuts->shortcuts(QStringLiteral("chat.next-tab")));

    const bool wanted = tabManager->settings()->usesTabShortcuts();
    if (wanted && tabShortcuts.isEmpty()) {
        for (int j = 0; j < 10; ++j) {
            auto *action = new QAction(this);
            action->setShortcuts(
                { QKeySequence(QStringLiteral("Ctrl+%1").arg(j)), QKeySequence(QStringLiteral("Alt+%1").arg(j)) });
            // Digits 1 to 9 select pages 0 to 8, and 0 stands for the tenth page, index 9.
            const int page = j == 0 ? 9 : j - 1;
            connect(action, &QAction::triggered, this, [this, page]() { tabs_->setCurrentPage(page); });
            addAction(action);
            tabShortcuts.append(action);
        }
    } else if (!wanted && !tabShortcuts.isEmpty()) {
        // A deleted action removes itself from the window, but not from this list, which must be
        // cleared so that tabShortcutActions returns no dangling pointers and the actions can be
        // created again later.
        qDeleteAll(tabShortcuts);
        tabShortcuts.clear();
    }
}

// The unread count is the sum over all tabs, while the name is the current tab's. With 3 unread
// and a current tab called Room this gives "* [3] Room", with 1 unread "* Room". In simplified
// form with 4 tabs it is "* 4 Conversations"; a single tab still shows its name.
QString TabDlg::desiredCaption() const
{
    QString caption;
    int unread = 0;
    for (const TabbableWidget *tab : tabList)
        unread += tab->unreadMessageCount();
    if (unread != 0) {
        caption += QStringLiteral("* ");
        if (!simplifiedCaption && unread > 1)
            caption += QStringLiteral("[%1] ").arg(unread);
    }
    const TabbableWidget *current = currentTab();
    if (!current)
        return caption;
    if (simplifiedCaption && tabList.size() > 1)
        return caption + tr("%1 Conversations").arg(tabList.size());
    caption += current->getDisplayName();
    if (current->state() == TabbableWidget::StateComposing)
        caption += tr(" is composing");
    else if (current->state() == TabbableWidget::StateInactive)
        caption = tr("%1 (Inactive)").arg(caption);
    return caption;
}

// Counts this tab's messages only: 1 unread gives "* Room", 3 give "[3] Room".
QString TabDlg::tabCaption(const TabbableWidget *tab) const
{
    const int unread = tab->unreadMessageCount();
    QString caption;
    if (unread == 1)
        caption = QStringLiteral("* ");
    else if (unread > 1)
        caption = QStringLiteral("[%1] ").arg(unread);
    caption += tab->getDisplayName();
    // Tab texts treat a single ampersand as a shortcut marker, so it is doubled: "R&D" is stored
    // as "R&&D" and shown as "R&D".
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return caption;
}

// Also decides whether the tab bar shows, so code that changes the number of tabs needs this one
// call for both.
void TabDlg::updateCaption()
{
    setWindowTitle(desiredCaption());
    setTabBarVisibility();
}

void TabDlg::setTabBarVisibility()
{
    tabs_->setTabBarShown(tabBarShownForSingles || tabs_->count() > 1);
}

void TabDlg::setUserManagementEnabled(bool enabled)
{
    if (userManagement == enabled)
        return;
    userManagement = enabled;
    tabs_->setTabButtonsShown(tabManager->settings()->showsTabButtons());
    tabs_->setDragsEnabled(enabled);
}

void TabDlg::setTabBarShownForSingles(bool enabled)
{
    if (tabBarShownForSingles == enabled)
        return;
    tabBarShownForSingles = enabled;
    setTabBarVisibility();
}

void TabDlg::setSimplifiedCaptionEnabled(bool enabled)
{
    if (simplifiedCaption == enabled)
        return;
    simplifiedCaption = enabled;
    updateCaption();
}

bool TabDlg::anyTabFlashing() const
{
    for (const TabbableWidget *tab : tabList) {
        if (tab->flashing())
            return true;
    }
    return false;
}

void TabDlg::runActivationStep()
{
    updateCaption();
    for (TabbableWidget *tab : std::as_const(tabList)) {
        if (tab->flashing()) {
            // Blocking the signals keeps each tab from triggering updateFlashState in mid-loop;
            // the window's flashing is settled once, after the loop. The earlier blocking state is
            // restored, not simply switched off.
            const bool wasBlocked = tab->blockSignals(true);
            tab->doFlash(false);
            tab->blockSignals(wasBlocked);
        }
    }
    doFlash(anyTabFlashing());
}

// The delegate sees the event before the specific handlers below, and if it takes the event, none
// of them runs.
bool TabDlg::event(QEvent *event)
{
    if (delegate && delegate->windowEvent(this, event))
        return true;
    return AdvancedWidget<QWidget>::event(event);
}

bool TabDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (delegate && delegate->windowEventFilter(this, watched, event))
        return true;
    return QObject::eventFilter(watched, event);
}

void TabDlg::mousePressEvent(QMouseEvent *event)
{
    if (!delegate || !delegate->mousePressEvent(this, event))
        QWidget::mousePressEvent(event);
}

void TabDlg::mouseReleaseEvent(QMouseEvent *event)
{
    if (!delegate || !delegate->mouseReleaseEvent(this, event))
        QWidget::mouseReleaseEvent(event);
}

void TabDlg::mouseMoveEvent(QMouseEvent *event)
{
    if (!delegate || !delegate->mouseMoveEvent(this, event))
        QWidget::mouseMoveEvent(event);
}

void TabDlg::paintEvent(QPaintEvent *event)
{
    if (!delegate || !delegate->paintEvent(this, event))
        QWidget::paintEvent(event);
}

// Here the window goes first: the resize is handled and announced before the delegate hears of it,
// so the delegate's answer does not alter the outcome.
void TabDlg::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit resized(event->size());
    if (delegate)
        delegate->resizeEvent(this, event);
}

void TabDlg::closeEvent(QCloseEvent *event)
{
    // All tabs are asked before the first one is closed, so a refusal by the third leaves the
    // first two open as well.
    for (TabbableWidget *tab : std::as_const(tabList)) {
        if (!tab->readyToHide()) {
            event->ignore();
            return;
        }
    }
    // A copy, since closing shrinks tabList. When the last tab goes, closeWhenEmpty schedules the
    // window's deletion.
    const QList<TabbableWidget *> all = tabList;
    for (TabbableWidget *tab : all)
        closeOrHideForUser(tab);
}

void TabDlg::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange) {
        // The current page gets the same event at once, before the window reacts. Both this and
        // the activation step happen whatever the delegate says; its answer only decides whether
        // the base class sees the event.
        if (QWidget *page = tabs_->currentPage())
            QCoreApplication::sendEvent(page, event);
        if (isActiveWindow())
            runActivationStep();
    }
    if (delegate && delegate->changeEvent(this, event))
        return;
    AdvancedWidget<QWidget>::changeEvent(event);
}

// Tries the active window as a tabbed window, then as a chat window of its own, and last searches
// it for embedded tabbed widgets, taking the first with a current tab. An active tabbed window
// without a current tab yields null, with no further search.
TabbableWidget *findActiveTab()
{
    QWidget *window = QApplication::activeWindow();
    if (!window)
        return nullptr;
    if (auto *tabbed = qobject_cast<TabDlg *>(window))
        return tabbed->currentTab();
    if (auto *tab = qobject_cast<TabbableWidget *>(window))
        return tab;
    const QList<TabDlg *> embedded = window->findChildren<TabDlg *>();
    for (TabDlg *tabbed : embedded) {
        if (TabbableWidget *tab = tabbed->currentTab())
            return tab;
    }
    return nullptr;
}
