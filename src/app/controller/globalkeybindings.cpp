#include "globalkeybindings.h"

#include "globalshortcutmanager.h"
#include "kivcon.h"
#include "mainwin.h"
#include "shortcutmanager.h"

#include <utility>

GlobalKeyBindings::GlobalKeyBindings(KivCon *controller, MainWin *mainWin)
    : QObject(controller)
{
    add(QStringLiteral("global.event"), controller, SLOT(recvNextEvent()));
    add(QStringLiteral("global.toggle-visibility"), mainWin, SLOT(toggleVisible()));
    add(QStringLiteral("global.bring-to-front"), mainWin, SLOT(trayShow()));
    add(QStringLiteral("global.new-blank-message"), controller, SLOT(doNewBlankMessage()));
}

GlobalKeyBindings::~GlobalKeyBindings()
{
    for (Binding &binding : bindings_)
        release(binding);
}

void GlobalKeyBindings::add(const QString &name, QObject *receiver, const char *slot)
{
    bindings_.append({ name, receiver, slot, {} });
}

void GlobalKeyBindings::bind()
{
    for (Binding &binding : bindings_) {
        if (!binding.receiver)
            continue;
        const QList<QKeySequence> keys = ShortcutManager::instance()->shortcuts(binding.name);
        if (keys == binding.keys)
            continue;
        release(binding);
        binding.keys = keys;
        ShortcutManager::connect(binding.name, binding.receiver, binding.slot);
    }
}

void GlobalKeyBindings::release(Binding &binding)
{
    const QList<QKeySequence> keys = std::exchange(binding.keys, {});
    if (!binding.receiver)
        return;
    for (const QKeySequence &old : keys) {
        if (!old.isEmpty())
            GlobalShortcutManager::instance()->disconnect(old, binding.receiver, binding.slot);
    }
}
