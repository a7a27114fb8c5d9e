// What a plug-in adds to the program's windows: menu items, toolbar buttons, shortcuts and
// icons, and what it may know of the active tab.

#include "pluginuihooks.h"

#include "globalshortcutmanager.h"
#include "grepshortcutkeydialog.h"
#include "iconaction.h"
#include "iconimage.h"
#include "iconsetfactory.h"
#include "interfaces/pluginmenus.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "pluginhost.h"
#include "tabbablewidget.h"
#include "tabdlg.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QWidget>

namespace {

// Wires a menu or toolbar entry to the plug-in by Qt's string-based connect. The slot text must
// have the form the SLOT() macro makes, such as "1onClicked()". As the signal is triggered()
// without its argument, the slot must be callable with no parameters.
void connectEntry(QAction *action, const QVariantHash &entry)
{
    // The key is spelled "reciver" in the entries plug-ins hand over; spelling it otherwise here
    // would yield a null receiver and entries that do nothing.
    QObject *receiver = entry.value(QStringLiteral("reciver")).value<QObject *>();
    const QByteArray slot = entry.value(QStringLiteral("slot")).toString().toLatin1();
    QObject::connect(action, SIGNAL(triggered()), receiver, slot.constData());
}

} // namespace

PluginUiHooks::PluginUiHooks(const PluginHost *owner)
    : owner_(owner)
{
}

// Keeps copies of the entry lists for the fill methods, so it has to run before them. A list the
// plug-in changes later shows up only after another call. Interfaces the plug-in does not
// implement cast to null and leave their lists as they were.
void PluginUiHooks::readEntries(QObject *plugin)
{
    if (auto *a = qobject_cast<ToolbarIconAccessor *>(plugin)) {
        qDebug("load toolbaricon param");
        chatButtons_ = a->chatToolbarButtons();
    }
    if (auto *a = qobject_cast<GCToolbarIconAccessor *>(plugin)) {
        qDebug("load gctoolbaricon param");
        roomButtons_ = a->roomToolbarButtons();
    }
    if (auto *a = qobject_cast<MenuAccessor *>(plugin)) {
        qDebug("load menu actions param");
        accountMenuItems_ = a->accountMenuItems();
        contactMenuItems_ = a->contactMenuItems();
    }
}

void PluginUiHooks::forgetIcons()
{
    iconset_.clear();
}

// A null jid marks an account menu, whose actions then carry no "jid" property.
void PluginUiHooks::addMenuActions(QMenu *menu, const QList<QVariantHash> &items, int account, const QString *jid)
{
    for (const QVariantHash &item : items) {
        auto *action = new IconAction(
            item.value(QStringLiteral("name")).toString(), menu, item.value(QStringLiteral("icon")).toString());
        // The signal passes no arguments, so these properties are how a slot can learn, from its
        // sender, which account and contact the menu was opened for.
        action->setProperty("account", account);
        if (jid)
            action->setProperty("jid", *jid);
        connectEntry(action, item);
        menu->addAction(action);
    }
}

void PluginUiHooks::fillAccountMenu(QObject *plugin, QMenu *menu, int account)
{
    auto *menus = qobject_cast<MenuAccessor *>(plugin);
    if (!menus)
        return;
    addMenuActions(menu, accountMenuItems_, account, nullptr);
    // The plug-in's own action comes after the listed entries; a null one adds nothing.
    if (QAction *own = menus->createAccountAction(menu, account))
        menu->addAction(own);
}

void PluginUiHooks::fillContactMenu(QObject *plugin, QMenu *menu, int account, const QString &jid)
{
    auto *menus = qobject_cast<MenuAccessor *>(plugin);
    if (!menus)
        return;
    addMenuActions(menu, contactMenuItems_, account, &jid);
    if (QAction *own = menus->createContactAction(menu, account, jid))
        menu->addAction(own);
}

// Adds the listed buttons, then the plug-in's own action if there is one. With a context, the
// actions are deleted once it is destroyed, so they do not outlast the chat they serve; with a
// null context that link is not made.
void PluginUiHooks::addToolbarActions(
    QObject *context, QObject *parent, QWidget *toolbar, const QList<QVariantHash> &buttons, QAction *own)
{
    for (const QVariantHash &button : buttons) {
        const QString text = button.value(QStringLiteral("tooltip")).toString();
        auto *action = new IconAction(
            text, button.value(QStringLiteral("icon")).toString(), text, QKeySequence(), parent, QString(), false);
        connectEntry(action, button);
        if (context)
            connect(context, &QObject::destroyed, action, &QObject::deleteLater);
        toolbar->addAction(action);
    }
    if (own) {
        // Only the plug-in's own action gets the short name as its object name; the listed buttons
        // do not.
        own->setObjectName(owner_->shortName());
        if (context)
            connect(context, &QObject::destroyed, own, &QObject::deleteLater);
        toolbar->addAction(own);
    }
}

void PluginUiHooks::fillChatToolbar(
    QObject *plugin, QObject *context, QObject *parent, QWidget *toolbar, int account, const QString &contact)
{
    auto *buttons = qobject_cast<ToolbarIconAccessor *>(plugin);
    if (!buttons)
        return;
    addToolbarActions(context, parent, toolbar, chatButtons_, nullptr);
    // A second call with an empty list, so the plug-in is asked for its action only after its
    // listed buttons are in place. A null action leaves the toolbar as it is.
    addToolbarActions(context, parent, toolbar, {}, buttons->createChatAction(parent, account, contact));
}

void PluginUiHooks::fillRoomToolbar(
    QObject *plugin, QObject *context, QObject *parent, QWidget *toolbar, int account, const QString &contact)
{
    auto *buttons = qobject_cast<GCToolbarIconAccessor *>(plugin);
    if (!buttons)
        return;
    addToolbarActions(context, parent, toolbar, roomButtons_, nullptr);
    // Same order as in fillChatToolbar(): listed buttons first, then the action made for this
    // room.
    addToolbarActions(context, parent, toolbar, {}, buttons->createRoomAction(parent, account, contact));
}

void PluginUiHooks::bindShortcut(const QKeySequence &keys, QObject *receiver, const char *slot)
{
    GlobalShortcutManager::instance()->connect(keys, receiver, slot);
}

void PluginUiHooks::unbindShortcut(const QKeySequence &keys, QObject *receiver, const char *slot)
{
    GlobalShortcutManager::instance()->disconnect(keys, receiver, slot);
}

void PluginUiHooks::askForShortcut(QObject *receiver, const char *slot)
{
    // Returns while the dialog is still open: the chosen keys reach the receiver later through the
    // signal, so the slot must accept a QKeySequence.
    auto *dialog = new GrepShortcutKeyDialog;
    connect(dialog, SIGNAL(newShortcutKey(QKeySequence)), receiver, slot);
    dialog->show();
}

void PluginUiHooks::registerIcon(const QString &name, const QByteArray &imageData)
{
    QPixmap pixmap;
    // Data that Qt cannot decode leaves the pixmap null, and the name is then registered with an
    // empty image.
    pixmap.loadFromData(imageData);
    KivIcon icon;
    icon.setImage(IconImage(pixmap.toImage()));
    icon.setName(name);
    iconset_.setIcon(name, icon);
    // Comes after setIcon(), so the set already holds the new icon when it is handed to the
    // factory that lookupIcon() asks.
    iconset_.addToFactory();
}

QIcon PluginUiHooks::lookupIcon(const QString &name)
{
    return IconsetFactory::icon(name).icon();
}

QTextEdit *PluginUiHooks::activeEditor()
{
    TabbableWidget *tab = findActiveTab();
    QWidget *mle = tab ? tab->findChild<QWidget *>(QStringLiteral("mle")) : nullptr;
    // The editor is taken by position, as the second child of the "mle" widget. With 0 or 1
    // children at(1) would be out of range, hence the size check; a second child of another type
    // gives null through the cast.
    if (!mle || mle->children().size() < 2)
        return nullptr;
    return qobject_cast<QTextEdit *>(mle->children().at(1));
}

// ApplicationInfoAccessingHost

QString PluginUiHooks::activeContactJid()
{
    TabbableWidget *tab = findActiveTab();
    return tab ? tab->jid().full() : QString();
}

QString PluginUiHooks::activeAccountJid()
{
    TabbableWidget *tab = findActiveTab();
    // Empty both without an active tab and for a tab that has no account.
    return tab && tab->account() ? tab->account()->jid().full() : QString();
}
