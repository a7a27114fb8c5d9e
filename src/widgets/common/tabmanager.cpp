/*
 * Sorts chat widgets by a kind letter, creates tabbed windows for them and remembers which window
 * is preferred for each letter. preferredTabDialogFor reuses that window or falls back to
 * tabDialogFor, which builds and registers a new one. The window list and the maps beside it must
 * agree, so tabDestroyed clears them together when a window goes, whichever way it was deleted.
 */
#include "tabmanager.h"

#include "kivoptions.h"
#include "tabbablewidget.h"
#include "tabdlg.h"
#include "tabsettings.h"

TabManager::TabManager(QObject *parent)
    : TabManager(KivOptions::instance(), parent)
{
}

TabManager::TabManager(OptionsTree *options, QObject *parent)
    : QObject(parent)
    , settings_(new TabSettings(options, this))
{
}

TabManager::~TabManager()
{
    // The windows have no parent to delete them. They go here, while the settings and the maps
    // they still need exist.
    deleteAllTabDialogs();
}

const TabSettings *TabManager::settings() const
{
    return settings_;
}

// The kind depends on the object name alone, not the class, so a renamed widget is no longer
// tabbed. An unknown name or a null widget gives a null letter.
QChar TabManager::tabKind(QWidget *widget) const
{
    if (!widget)
        return QChar();
    const QString name = widget->objectName();
    if (name == QLatin1String("ChatDlg"))
        return QLatin1Char('C');
    if (name == QLatin1String("GroupChatDlg"))
        return QLatin1Char('M');
    qDebug("Checking if widget should be tabbed: Unknown type");
    return QChar();
}

bool TabManager::shouldBeTabbed(QWidget *widget) const
{
    if (!settings_->usesTabs())
        return false;
    const QChar kind = tabKind(widget);
    return !kind.isNull() && settings_->grouping().contains(kind);
}

// Makes a new window on each call. The group is the first colon-separated part of the grouping
// that contains the kind: with "C:M" a chat gets group "C", and the size option is
// "options.ui.tabs.group-state.C.size".
TabDlg *TabManager::tabDialogFor(QWidget *widget)
{
    const QChar kind = tabKind(widget);
    QString group;
    if (!kind.isNull()) {
        const QStringList parts = settings_->grouping().split(QLatin1Char(':'));
        for (const QString &part : parts) {
            if (part.contains(kind)) {
                group = part;
                break;
            }
        }
    }
    const QString geometryPath = QStringLiteral("options.ui.tabs.group-state.%1.size").arg(group);
    auto *window = new TabDlg(this, geometryPath, delegate);
    window->setUserManagementEnabled(userManagement);
    window->setTabBarShownForSingles(tabBarShownForSingles);
    window->setSimplifiedCaptionEnabled(simplifiedCaption);
    groups.insert(window, group);
    // The new window becomes preferred only for letters that have no window yet or whose window is
    // closing, so detaching a tab does not redirect new chats.
    for (const QChar letter : group) {
        TabDlg *current = preferred.value(letter, nullptr);
        if (!current || current->isClosing())
            preferred.insert(letter, window);
    }
    windows.append(window);
    // Keyed by the QObject address, since that is all tabDestroyed can use.
    windowObjects.insert(window, window);
    connect(window, &QObject::destroyed, this, &TabManager::tabDestroyed);
    return window;
}

TabDlg *TabManager::preferredTabDialogFor(TabbableWidget *widget)
{
    // An emptied window is on its way out; a new one takes its place.
    TabDlg *window = preferred.value(tabKind(widget), nullptr);
    if (window && !window->isClosing())
        return window;
    return tabDialogFor(widget);
}

bool TabManager::isTabbed(QWidget *widget) const
{
    return managingTabDialog(widget) != nullptr;
}

TabDlg *TabManager::managingTabDialog(QWidget *widget) const
{
    auto *tab = qobject_cast<TabbableWidget *>(widget);
    if (!tab)
        return nullptr;
    for (TabDlg *window : windows) {
        if (window->managesTab(tab))
            return window;
    }
    return nullptr;
}

TabDlg *TabManager::preferredTabDialogForKind(QChar kind) const
{
    return preferred.value(kind, nullptr);
}

// Replaces the earlier choice. The window's own group is not checked, so a window can be preferred
// for a letter outside its group.
void TabManager::setPreferredTabDialogForKind(QChar kind, TabDlg *window)
{
    preferred.insert(kind, window);
}

QList<TabDlg *> TabManager::tabDialogs() const
{
    return windows;
}

QString TabManager::groupOf(TabDlg *window) const
{
    return groups.value(window);
}

void TabManager::deleteAllTabDialogs()
{
    // Each window leaves the list before its deletion, so tabDestroyed, which runs during the
    // delete, cannot pick it as a replacement.
    while (!windows.isEmpty())
        delete windows.takeFirst();
}

void TabManager::tabDestroyed(QObject *object)
{
    // Only the address is used: the window is already being destroyed, so it is looked up
    // by the object it was registered as rather than cast back.
    TabDlg *window = windowObjects.take(object);
    if (!window)
        return;
    windows.removeAll(window);
    groups.remove(window);
    // The keys are copied first because the loop changes the map.
    const QList<QChar> letters = preferred.keys();
    for (const QChar letter : letters) {
        if (preferred.value(letter) != window)
            continue;
        TabDlg *replacement = nullptr;
        // The oldest remaining window whose group has the letter takes over. If there is none, the
        // letter is dropped, and the next preferredTabDialogFor call creates a window.
        for (TabDlg *candidate : std::as_const(windows)) {
            if (groups.value(candidate).contains(letter)) {
                replacement = candidate;
                break;
            }
        }
        if (replacement)
            preferred.insert(letter, replacement);
        else
            preferred.remove(letter);
    }
}

void TabManager::optionsUpdate()
{
    for (TabDlg *window : std::as_const(windows))
        window->optionsUpdate();
}
