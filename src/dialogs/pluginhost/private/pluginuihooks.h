#pragma once

#include "iconset.h"
#include "interfaces/messaginghosts.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QVariantHash>

class PluginHost;
class QAction;
class QMenu;

// What a plug-in adds to the program's windows: the menu items and toolbar buttons it
// declares, with the actions it makes itself, global shortcuts, the icons it registers,
// and the active tab's editor and JIDs.
class PluginUiHooks : public QObject,
                      public ShortcutAccessingHost,
                      public IconFactoryAccessingHost,
                      public ActiveTabAccessingHost {
    Q_OBJECT
    Q_INTERFACES(ShortcutAccessingHost IconFactoryAccessingHost ActiveTabAccessingHost)

public:
    explicit PluginUiHooks(const PluginHost *owner);

    // The buttons and items the plug-in declares, read when it is connected.
    void readEntries(QObject *plugin);
    // The plug-in's icons go with its code.
    void forgetIcons();

    // Toolbar actions go when context does: the plug-in's enabled time.
    void fillAccountMenu(QObject *plugin, QMenu *menu, int account);
    void fillContactMenu(QObject *plugin, QMenu *menu, int account, const QString &jid);
    void fillChatToolbar(
        QObject *plugin, QObject *context, QObject *parent, QWidget *toolbar, int account, const QString &contact);
    void fillRoomToolbar(
        QObject *plugin, QObject *context, QObject *parent, QWidget *toolbar, int account, const QString &contact);

    // ShortcutAccessingHost
    void bindShortcut(const QKeySequence &keys, QObject *receiver, const char *slot) override;
    void unbindShortcut(const QKeySequence &keys, QObject *receiver, const char *slot) override;
    void askForShortcut(QObject *receiver, const char *slot) override;

    // IconFactoryAccessingHost
    void registerIcon(const QString &name, const QByteArray &imageData) override;
    QIcon lookupIcon(const QString &name) override;

    // ActiveTabAccessingHost
    QTextEdit *activeEditor() override;
    QString activeContactJid() override;
    QString activeAccountJid() override;

private:
    void addToolbarActions(
        QObject *context, QObject *parent, QWidget *toolbar, const QList<QVariantHash> &buttons, QAction *own);
    void addMenuActions(QMenu *menu, const QList<QVariantHash> &items, int account, const QString *jid);

    const PluginHost *owner_;
    Iconset iconset_;
    QList<QVariantHash> chatButtons_;
    QList<QVariantHash> roomButtons_;
    QList<QVariantHash> accountMenuItems_;
    QList<QVariantHash> contactMenuItems_;
};
