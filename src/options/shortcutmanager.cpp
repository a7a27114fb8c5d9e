#include "shortcutmanager.h"

#include "globalshortcutmanager.h"
#include "kivoptions.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace {

const QString shortcutOption = QStringLiteral("options.shortcuts.%1");

bool hasUnknownKey(const QKeySequence &keys)
{
    for (int i = 0; i < keys.count(); ++i) {
        if (keys[i].key() == Qt::Key_unknown)
            return true;
    }
    return false;
}

QKeySequence toKeySequence(const QVariant &value)
{
    if (value.typeId() == QMetaType::QKeySequence)
        return value.value<QKeySequence>();
    if (value.typeId() == QMetaType::QString) {
        // Stored in portable form, so a change of the interface language cannot break it;
        // texts written in the native form of the current language still read.
        const QString text = value.toString();
        const QKeySequence portable = QKeySequence::fromString(text, QKeySequence::PortableText);
        if (!hasUnknownKey(portable))
            return portable;
        const QKeySequence native = QKeySequence::fromString(text, QKeySequence::NativeText);
        return hasUnknownKey(native) ? QKeySequence() : native;
    }
    QVariant converted = value;
    converted.convert(QMetaType::fromType<QKeySequence>());
    return converted.value<QKeySequence>();
}

} // namespace

ShortcutManager::ShortcutManager()
    : QObject(QCoreApplication::instance())
{
    // Without a send shortcut no message could be sent from the chat dialog.
    if (shortcutsFromOptions(QStringLiteral("chat.send"), KivOptions::instance()).isEmpty()) {
        qWarning("Restoring chat.send shortcut");
        const QVariantList keys { QVariant::fromValue(QKeySequence(Qt::Key_Enter)),
            QVariant::fromValue(QKeySequence(Qt::Key_Return)) };
        KivOptions::instance()->setOption(shortcutOption.arg(QStringLiteral("chat.send")), keys);
    }
}

ShortcutManager *ShortcutManager::instance()
{
    static QPointer<ShortcutManager> manager;
    if (!manager)
        manager = new ShortcutManager;
    return manager;
}

QList<QKeySequence> ShortcutManager::shortcutsFromOptions(const QString &name, OptionsTree *options)
{
    const QVariant value = options->getOption(shortcutOption.arg(name), QVariantList());
    QList<QKeySequence> list;
    if (qstrcmp(value.typeName(), "QVariantList") == 0) {
        const QVariantList items = value.toList();
        for (const QVariant &item : items) {
            const QKeySequence keys = toKeySequence(item);
            if (!keys.isEmpty() && !list.contains(keys))
                list.append(keys);
        }
    } else {
        const QKeySequence keys = toKeySequence(value);
        if (!keys.isEmpty())
            list.append(keys);
    }
    // Sequences with Enter first: the keypad key is the one people expect to send.
    std::stable_sort(list.begin(), list.end(), [](const QKeySequence &a, const QKeySequence &b) {
        const bool aEnter = a.toString(QKeySequence::PortableText).contains(QLatin1String("Enter"));
        const bool bEnter = b.toString(QKeySequence::PortableText).contains(QLatin1String("Enter"));
        return aEnter && !bEnter;
    });
    return list;
}

QList<QKeySequence> ShortcutManager::shortcuts(const QString &name)
{
    return shortcutsFromOptions(name, KivOptions::instance());
}

QKeySequence ShortcutManager::shortcut(const QString &name)
{
    KivOptions::instance()->getOption(shortcutOption.arg(name));
    const QList<QKeySequence> list = shortcuts(name);
    return list.isEmpty() ? QKeySequence() : list.first();
}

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
        return;
    }
    if (list.isEmpty())
        return;

    auto *action = new QAction(receiver);
    action->setShortcuts(list);
    action->setShortcutContext(
        name.startsWith(QLatin1String("appwide.")) ? Qt::ApplicationShortcut : Qt::WindowShortcut);
    if (receiver->isWidgetType())
        static_cast<QWidget *>(receiver)->addAction(action);
    QObject::connect(action, SIGNAL(triggered()), receiver, slot);
}
