#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtGui/QKeySequence>

class OptionsTree;

// Keyboard shortcuts from the options under "options.shortcuts.": binds a shortcut name to a
// slot as a window-wide action, an application-wide one ("appwide.") or a hot key ("global.").
class ShortcutManager : public QObject {
public:
    static ShortcutManager *instance();

    static QList<QKeySequence> shortcutsFromOptions(const QString &name, OptionsTree *options);
    QList<QKeySequence> shortcuts(const QString &name);
    QKeySequence shortcut(const QString &name);

    static void connect(const QString &name, QObject *receiver, const char *slot);

private:
    ShortcutManager();
};
