/*
 * Rewrites options of a loaded profile that are still in an older form. Toolbars are collected in
 * memory from the old records, joined with two new ones for the chat windows, and saved again
 * after the old tree is gone. The other two steps turn an auto-hide flag into an interval and
 * settle a clash over the Escape key. Each step looks at the options themselves to see whether it
 * has work to do, so calling it on a migrated profile changes nothing more.
 */
#include "profilemigration.h"

#include "kivoptions.h"
#include "kivtoolbar.h"
#include "shortcutoptions.h"
#include "toolbarsettings.h"

#include <QtCore/QDebug>
#include <QtGui/QKeySequence>

namespace {

// Both the old records, which are read and then removed, and the check for finished work live
// under this key.
const QString toolbarsKey = QStringLiteral("options.ui.contactlist.toolbars");

ToolbarSettings chatToolbar(const QString &name, bool visible, const QStringList &actions)
{
    ToolbarSettings toolbar;
    toolbar.name = name;
    toolbar.visible = visible;
    toolbar.actions = actions;
    return toolbar;
}

void migrateToolbars(KivOptions *o, QStringList knownPlugins)
{
    // The migrated list starts with the "Chat" toolbar, so a first record of that name means the
    // work is done. Without this check the toolbars would be rebuilt on the next load.
    if (o->getOption(toolbarsKey + QStringLiteral(".m0.name")).toString() == QLatin1String("Chat"))
        return;

    QStringList pluginActions;
    // Sorting makes the button order independent of the order in which plugins were found. A
    // plugin "clock" gives the action "clock-plugin".
    knownPlugins.sort();
    for (const QString &plugin : std::as_const(knownPlugins))
        pluginActions.append(plugin + QStringLiteral("-plugin"));

    // The old flag is read before it is removed, and its one value decides the visibility of both
    // new toolbars.
    const bool central = o->getOption(QStringLiteral("options.ui.chat.central-toolbar")).toBool();
    o->removeOption(QStringLiteral("options.ui.chat.central-toolbar"));
    const bool noPasteSend = o->getOption(QStringLiteral("options.ui.chat.disable-paste-send"), false).toBool();

    QStringList chatActions = { QStringLiteral("chat_clear"), QStringLiteral("chat_find"),
        QStringLiteral("chat_html_text"), QStringLiteral("chat_add_contact"), QStringLiteral("chat_share_files") };
    chatActions += pluginActions;
    chatActions += { QStringLiteral("spacer"), QStringLiteral("chat_icon"), QStringLiteral("chat_file"),
        QStringLiteral("chat_pgp"), QStringLiteral("chat_info"), QStringLiteral("chat_history"),
        QStringLiteral("chat_voice"), QStringLiteral("chat_active_contacts"), QStringLiteral("chat_templates") };
    if (noPasteSend)
        chatActions.removeAll(QStringLiteral("chat_ps"));

    QStringList groupChatActions = { QStringLiteral("gchat_info"), QStringLiteral("gchat_clear"),
        QStringLiteral("gchat_find"), QStringLiteral("gchat_html_text"), QStringLiteral("gchat_configure"),
        QStringLiteral("gchat_share_files"), QStringLiteral("gchat_templates") };
    groupChatActions += pluginActions;
    groupChatActions += { QStringLiteral("spacer"), QStringLiteral("gchat_icon") };
    if (noPasteSend)
        groupChatActions.removeAll(QStringLiteral("gchat_ps"));
    o->removeOption(QStringLiteral("options.ui.chat.disable-paste-send"));

    QList<ToolbarSettings> toolbars = { chatToolbar(QStringLiteral("Chat"), central, chatActions),
        chatToolbar(QStringLiteral("Groupchat"), central, groupChatActions) };
    for (const QString &entry : o->childOptionNames(toolbarsKey, true, true)) {
        ToolbarSettings toolbar;
        toolbar.id = o->getOption(entry + QStringLiteral(".key")).toString();
        toolbar.name = o->getOption(entry + QStringLiteral(".name")).toString();
        // A record without an id or a name is not carried over, and the removal below then drops
        // it for good.
        if (toolbar.id.isEmpty() || toolbar.name.isEmpty()) {
            qDebug("Does not look like a toolbar");
            continue;
        }
        toolbar.visible = o->getOption(entry + QStringLiteral(".visible")).toBool();
        toolbar.locked = o->getOption(entry + QStringLiteral(".locked")).toBool();
        toolbar.dockPosition = o->getOption(entry + QStringLiteral(".dock.position")).toInt();
        toolbar.newLine = o->getOption(entry + QStringLiteral(".dock.nl")).toBool();
        toolbar.actions = o->getOption(entry + QStringLiteral(".actions")).toStringList();
        toolbars.append(toolbar);
    }

    // The old tree may go only now that all usable records are in the list; removing it earlier
    // would lose them, and removing it after the save would delete the new ones.
    o->removeOption(toolbarsKey, true);
    for (ToolbarSettings toolbar : toolbars) {
        toolbar.locked = true;
        KivToolBar::saveToolbarSettings(o, toolbar);
    }
}

void migrateEscape(KivOptions *o)
{
    const QKeySequence escape(Qt::Key_Escape);
    const QList<QKeySequence> hide = shortcutsFromOptionTree(QStringLiteral("common.hide"), o);
    QList<QKeySequence> close = shortcutsFromOptionTree(QStringLiteral("common.close"), o);
    // Escape is taken from "close" only when "hide" has it too. With hide {Esc} and close {Esc,
    // Ctrl+W}, close becomes {Ctrl+W}; if close alone has Escape, it stays there.
    if (!hide.contains(escape) || !close.contains(escape))
        return;
    close.removeAll(escape);
    QVariantList stored;
    for (const QKeySequence &sequence : close)
        stored.append(QVariant::fromValue(sequence));
    o->setOption(QStringLiteral("options.shortcuts.common.close"), stored);
}

} // namespace

void migrateProfileOptions(const QStringList &knownPlugins)
{
    KivOptions *o = KivOptions::instance();
    migrateToolbars(o, knownPlugins);
    // An option of older profiles only: the defaults no longer have it.
    if (o->getOption(QStringLiteral("options.contactlist.use-autohide"), false).toBool()) {
        // Removing the flag matters as much as setting the interval: if it stayed, an interval
        // chosen later would be reset to 0 on the next load.
        o->setOption(QStringLiteral("options.contactlist.autohide-interval"), 0);
        o->removeOption(QStringLiteral("options.contactlist.use-autohide"));
    }
    migrateEscape(o);
}
