/*
 * Base for chat widgets that live either in a tab of a TabDlg or in a window of their own. Calls
 * that depend on this ask the TabManager for the holding dialog each time, and act on the widget
 * itself or do nothing when there is none. Changes of window state pass through a short timer
 * before activated or deactivated runs. One set of templates is shared by all instances and
 * counted by instanceCount.
 */
#include "tabbablewidget.h"

#include "kivoptions.h"
#include "tabdlg.h"
#include "tabmanager.h"
#include "windowhelpers.h"

#include <QtWidgets/QApplication>

namespace {

int instanceCount = 0;
// Deleted by hand with the last window, never at exit, when no application is left.
TabbableTemplates *sharedTemplates = nullptr;

} // namespace

TabbableWidget::TabbableWidget(
    const XMPP::Jid &jid, KivAccount *account, TabManager *tabManager, TabbableTemplates::Factory templates)
    : AdvancedWidget<QWidget>(nullptr, {})
    , jid_(jid)
    , account_(account)
    , tabManager(tabManager)
{
    // Only the first widget that brings a factory creates the templates; later factories aren't
    // called while they exist. release() hands ownership to the global pointer, which the last
    // destructor frees.
    if (!sharedTemplates && templates)
        sharedTemplates = templates().release();
    ++instanceCount;

    activationTimer.setInterval(100);
    activationTimer.setSingleShot(true);
    connect(&activationTimer, &QTimer::timeout, this, &TabbableWidget::activityTimedOut);
}

// The subclass part is already gone here, so virtual calls that removeTab makes on this widget
// reach the versions of this class.
TabbableWidget::~TabbableWidget()
{
    if (tabManager) {
        if (TabDlg *window = tabManager->managingTabDialog(this))
            window->removeTab(this);
    }
    if (--instanceCount == 0) {
        delete sharedTemplates;
        sharedTemplates = nullptr;
    }
}

XMPP::Jid TabbableWidget::jid() const
{
    return jid_;
}

const QString &TabbableWidget::getDisplayName() const
{
    return jid_.node();
}

bool TabbableWidget::readyToHide()
{
    return true;
}

// The title is set before the signal, so receivers that read it get the new caption.
void TabbableWidget::invalidateTab()
{
    setWindowTitle(desiredCaption());
    emit invalidateTabInfo();
}

void TabbableWidget::setVSplitterPosition(int, int) { }

void TabbableWidget::setJid(const XMPP::Jid &jid)
{
    jid_ = jid;
}

void TabbableWidget::deactivated() { }

void TabbableWidget::activated() { }

KivAccount *TabbableWidget::account() const
{
    return account_;
}

QIcon TabbableWidget::icon() const
{
    return tabIcon;
}

void TabbableWidget::setTabIcon(const QIcon &icon)
{
    tabIcon = icon;
    if (TabDlg *window = managingTabWindow())
        window->setTabIcon(this, icon);
}

bool TabbableWidget::isTabbed()
{
    return tabManager && tabManager->isTabbed(this);
}

TabDlg *TabbableWidget::managingTabWindow()
{
    return tabManager ? tabManager->managingTabDialog(this) : nullptr;
}

// A tab counts as active only if its dialog is the active window, shows this tab and isn't
// minimized. A hidden widget is never active.
bool TabbableWidget::isActiveTab()
{
    if (isHidden())
        return false;
    if (TabDlg *window = managingTabWindow())
        return window->isActiveWindow() && window->isTabSelected(this) && !window->isMinimized();
    return isActiveWindow() && !isMinimized();
}

// Depends on the object name, so a group chat widget must keep exactly this one.
bool TabbableWidget::isGroupChat() const
{
    return objectName() == QLatin1String("GroupChatDlg");
}

// Null as long as no widget has supplied a factory.
SendButtonTemplatesMenu *TabbableWidget::templatesMenu()
{
    return sharedTemplates ? sharedTemplates->menu() : nullptr;
}

void TabbableWidget::showTemplatesEditor()
{
    if (sharedTemplates)
        sharedTemplates->showEditor();
}

void TabbableWidget::doFlash(bool on)
{
    AdvancedWidget<QWidget>::doFlash(on);
    emit updateFlashState();
}

void TabbableWidget::setActivationDelay(int msecs)
{
    activationTimer.setInterval(msecs);
}

void TabbableWidget::changeEvent(QEvent *event)
{
    AdvancedWidget<QWidget>::changeEvent(event);
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange) {
        // The state is taken at the event, and each event restarts the timer. With the 100 ms
        // default, losing focus at 0 ms and regaining it at 40 ms gives a single activated() at
        // about 140 ms and no deactivated().
        inactive = !isActiveTab();
        activationTimer.start();
    }
}

void TabbableWidget::activityTimedOut()
{
    if (inactive)
        deactivated();
    else
        activated();
}

void TabbableWidget::bringToFront(bool raiseWindow)
{
    if (TabDlg *window = managingTabWindow())
        window->selectTab(this);
    if (raiseWindow)
        bringWindowToFront(this);
}

void TabbableWidget::hideTab()
{
    if (TabDlg *window = managingTabWindow())
        window->hideTab(this);
    else
        hide();
}

void TabbableWidget::pinTab()
{
    if (TabDlg *window = managingTabWindow())
        window->pinTab(this);
}

// Moves the widget to where the tab settings want it, trying three cases in turn: a regular tab, a
// single that gets a dialog of its own, and a plain window. It relies on closeTab(this, false)
// leaving the widget alive, as it is used again right after.
void TabbableWidget::ensureTabbedCorrectly()
{
    if (!tabManager) {
        showWithoutActivation();
        return;
    }
    const QChar kind = tabManager->tabKind(this);
    TabDlg *holder = managingTabWindow();
    if (tabManager->shouldBeTabbed(this)) {
        TabDlg *preferred = tabManager->preferredTabDialogFor(this);
        // Runs on the next pass of the event loop. With the dialog as context object, the call is
        // dropped if the dialog is deleted before then.
        if (holder)
            QTimer::singleShot(0, preferred, &TabDlg::showTabWithoutActivation);
        else
            preferred->addTab(this);
        return;
    }
    const QString singles = KivOptions::instance()->getOption(QStringLiteral("options.ui.tabs.tab-singles")).toString();
    // The option is a string of kind characters: with "AB", a widget of kind "A" qualifies and one
    // of kind "C" doesn't. A null kind never does.
    if (!kind.isNull() && singles.contains(kind)) {
        if (holder) {
            // Already alone in its dialog, so there is nothing to move.
            if (holder->tabCount() <= 1)
                return;
            holder->closeTab(this, false);
        }
        tabManager->tabDialogFor(this)->addTab(this);
        return;
    }
    if (holder)
        holder->closeTab(this, false);
    showWithoutActivation();
}
