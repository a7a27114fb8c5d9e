/*
 * Turns a stored shortcut option into a clean, ordered list of key sequences. The value may be a
 * list or a single entry; each entry passes through toKeySequence(), which yields an empty
 * sequence for what it cannot read, and empty ones are dropped before sorting. The tree pointer is
 * used unchecked and must not be null.
 */
#include "shortcutoptions.h"

#include "optionstree.h"

#include <QtCore/QVariant>

#include <algorithm>

namespace {

// A parsed sequence can hold several chords, so one unreadable chord is enough to reject the
// whole.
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

QString shortcutOptionPath(const QString &name)
{
    return QStringLiteral("options.shortcuts.") + name;
}

QList<QKeySequence> shortcutsFromOptionTree(const QString &name, OptionsTree *options)
{
    // The empty list as fallback sends a missing option through the list branch, giving an empty
    // result.
    const QVariant value = options->getOption(shortcutOptionPath(name), QVariantList());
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
