/*
 * Looks up key sequences by name in the options and binds them to slots. The prefix of the name
 * picks the route: "global." names go to GlobalShortcutManager, all others become a QAction owned
 * by the receiver. Sequences are read when connect is called, so a binding made here doesn't
 * follow later option changes.
 */
#include "shortcutmanager.h"

#include "globalshortcutmanager.h"
#include "kivoptions.h"
#include "shortcutoptions.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtWidgets/QWidget>

// Uses the static shortcutsFromOptions because instance() has not stored the manager yet; calling
// it from here would construct another one without end.
ShortcutManager::ShortcutManager()
    : QObject(QCoreApplication::instance())
{
    // Without a send shortcut no message could be sent from the chat dialog.
    if (shortcutsFromOptions(QStringLiteral("chat.send"), KivOptions::instance()).isEmpty()) {
        qWarning("Restoring chat.send shortcut");
        // Enter is the keypad key and Return the main one, so both are needed.
        const QVariantList keys { QVariant::fromValue(QKeySequence(Qt::Key_Enter)),
            QVariant::fromValue(QKeySequence(Qt::Key_Return)) };
        KivOptions::instance()->setOption(shortcutOptionPath(QStringLiteral("chat.send")), keys);
    }
}

ShortcutManager *ShortcutManager::instance()
{
    // The application object owns the manager. The QPointer turns null when it is deleted, instead
    // of dangling.
    static QPointer<ShortcutManager> manager;
    if (!manager)
        manager = new ShortcutManager;
    return manager;
}

QList<QKeySequence> ShortcutManager::shortcutsFromOptions(const QString &name, OptionsTree *options)
{
    return shortcutsFromOptionTree(name, options);
}

QList<QKeySequence> ShortcutManager::shortcuts(const QString &name)
{
    return shortcutsFromOptions(name, KivOptions::instance());
}

QKeySequence ShortcutManager::shortcut(const QString &name)
{
    KivOptions::instance()->getOption(shortcutOptionPath(name));
    const QList<QKeySequence> list = shortcuts(name);
    return list.isEmpty() ? QKeySequence() : list.first();
}

// Takes a slot string as made by SLOT(). An empty list binds nothing.
void ShortcutManager::connect(const QString &name, QObject *receiver, const char *slot)
{
    if (!receiver || !slot)
        return;
    const QList<QKeySequence> list = instance()->shortcuts(name);

    if (name.startsWith(QLatin1String("global."))) {
        for (const QKeySequence &keys : list) {
            if (!keys.isEmpty())
                GlobalShortcutManager::instance()->connect(keys, receiver, slot);
        }
        // Hot keys need no action: each non-empty sequence is registered on its own, so two
        // sequences give two registrations.
        return;
    }
    if (list.isEmpty())
        return;

    auto *action = new QAction(receiver);
    action->setShortcuts(list);
    action->setShortcutContext(
        name.startsWith(QLatin1String("appwide.")) ? Qt::ApplicationShortcut : Qt::WindowShortcut);
    // The action must be added to a widget for its shortcut context to have a window to refer to.
    if (receiver->isWidgetType())
        static_cast<QWidget *>(receiver)->addAction(action);
    // Qualified, since the class's own three-argument connect hides the one from QObject.
    QObject::connect(action, SIGNAL(triggered()), receiver, slot);
}
