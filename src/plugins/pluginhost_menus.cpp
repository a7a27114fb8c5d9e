// The menu items and toolbar buttons a plug-in contributes.

#include "iconaction.h"
#include "interfaces/pluginmenus.h"
#include "pluginhost.h"

#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

namespace {

void connectEntry(QAction *action, const QVariantHash &entry)
{
    QObject *receiver = entry.value(QStringLiteral("reciver")).value<QObject *>();
    const QByteArray slot = entry.value(QStringLiteral("slot")).toString().toLatin1();
    QObject::connect(action, SIGNAL(triggered()), receiver, slot.constData());
}

} // namespace

void PluginHost::addMenuActions(QMenu *menu, const QList<QVariantHash> &items, int account, const QString *jid)
{
    for (const QVariantHash &item : items) {
        auto *action = new IconAction(
            item.value(QStringLiteral("name")).toString(), menu, item.value(QStringLiteral("icon")).toString());
        action->setProperty("account", account);
        if (jid)
            action->setProperty("jid", *jid);
        connectEntry(action, item);
        menu->addAction(action);
    }
}

void PluginHost::fillAccountMenu(QMenu *menu, int account)
{
    auto *menus = pluginAs<MenuAccessor>();
    if (!menus)
        return;
    addMenuActions(menu, accountMenuItems_, account, nullptr);
    if (QAction *own = menus->createAccountAction(menu, account))
        menu->addAction(own);
}

void PluginHost::fillContactMenu(QMenu *menu, int account, const QString &jid)
{
    auto *menus = pluginAs<MenuAccessor>();
    if (!menus)
        return;
    addMenuActions(menu, contactMenuItems_, account, &jid);
    if (QAction *own = menus->createContactAction(menu, account, jid))
        menu->addAction(own);
}

void PluginHost::addToolbarActions(QObject *parent, QWidget *toolbar, const QList<QVariantHash> &buttons, QAction *own)
{
    for (const QVariantHash &button : buttons) {
        const QString text = button.value(QStringLiteral("tooltip")).toString();
        auto *action = new IconAction(
            text, button.value(QStringLiteral("icon")).toString(), text, QKeySequence(), parent, QString(), false);
        connectEntry(action, button);
        if (context_)
            connect(context_, &QObject::destroyed, action, &QObject::deleteLater);
        toolbar->addAction(action);
    }
    if (own) {
        own->setObjectName(shortName_);
        if (context_)
            connect(context_, &QObject::destroyed, own, &QObject::deleteLater);
        toolbar->addAction(own);
    }
}

void PluginHost::fillChatToolbar(QObject *parent, QWidget *toolbar, int account, const QString &contact)
{
    auto *buttons = pluginAs<ToolbarIconAccessor>();
    if (!buttons)
        return;
    addToolbarActions(parent, toolbar, chatButtons_, nullptr);
    addToolbarActions(parent, toolbar, {}, buttons->createChatAction(parent, account, contact));
}

void PluginHost::fillRoomToolbar(QObject *parent, QWidget *toolbar, int account, const QString &contact)
{
    auto *buttons = pluginAs<GCToolbarIconAccessor>();
    if (!buttons)
        return;
    addToolbarActions(parent, toolbar, roomButtons_, nullptr);
    addToolbarActions(parent, toolbar, {}, buttons->createRoomAction(parent, account, contact));
}
