/*
 * Checks how ShortcutManager turns stored option values into ordered lists of key sequences, and
 * how connect() binds a shortcut name to a slot. The reading tests pass a tree of their own or the
 * built-in defaults, while the binding and repair tests work on the shared KivOptions instance.
 * The name decides the kind of binding: actions for the window, actions for the whole application,
 * or hot keys held by GlobalShortcutManager. Sequences are compared as portable text, so the
 * results do not depend on the language of the system.
 */
#include "testregistry.h"

#include "globalhotkeys.h"
#include "globalshortcutmanager.h"
#include "kivoptions.h"
#include "shortcutmanager.h"

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

namespace {

// Being a widget, it receives its bindings through QWidget::addAction, so tests find them in
// actions(). Q_OBJECT is needed because SLOT(hit()) is looked up by name at run time.
class Receiver : public QWidget {
    Q_OBJECT

public:
    int hits = 0;

public slots:
    void hit() { ++hits; }
};

// A receiver that is no widget has no list of actions, so tests look for a QAction among its
// children instead.
class PlainReceiver : public QObject {
    Q_OBJECT

public:
    int hits = 0;

public slots:
    void hit() { ++hits; }
};

// Wraps real QKeySequence values, not text, in the variants. An empty text gives an empty
// sequence, which is how the rows below produce an item that has to be dropped.
QVariantList keyList(const QStringList &texts)
{
    QVariantList list;
    for (const QString &text : texts)
        list.append(QVariant::fromValue(QKeySequence::fromString(text, QKeySequence::PortableText)));
    return list;
}

QStringList texts(const QList<QKeySequence> &keys)
{
    QStringList result;
    for (const QKeySequence &key : keys)
        result.append(key.toString(QKeySequence::PortableText));
    return result;
}

} // namespace

class ShortcutManagerTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, so shortcuts changed on the
    // shared options do not carry over into the next run.
    void cleanup() { KivOptions::reset(); }

    void readsKeySequencesFromTheOptions_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("expected");
        // The stored order is Return, Enter, but the result puts Enter first.
        QTest::newRow("send keys, Enter first")
            << QVariant(keyList({ QStringLiteral("Return"), QStringLiteral("Enter") }))
            << QStringList({ QStringLiteral("Enter"), QStringLiteral("Return") });
        // The move keeps the order within both groups: Ctrl before Alt among the Enter sequences,
        // then Ctrl before Alt among the Return ones.
        QTest::newRow("message send") << QVariant(keyList({ QStringLiteral("Ctrl+Return"), QStringLiteral("Ctrl+Enter"),
            QStringLiteral("Alt+Return"), QStringLiteral("Alt+Enter") }))
                                      << QStringList({ QStringLiteral("Ctrl+Enter"), QStringLiteral("Alt+Enter"),
                                             QStringLiteral("Ctrl+Return"), QStringLiteral("Alt+Return") });
        // Of three stored items, the empty one and the repeated Ctrl+W go, which leaves one.
        QTest::newRow("empty and repeated items dropped")
            << QVariant(keyList({ QStringLiteral("Ctrl+W"), QString(), QStringLiteral("Ctrl+W") }))
            << QStringList { QStringLiteral("Ctrl+W") };
        // Enter moves ahead of any other key, not just of Return.
        QTest::newRow("Enter moves up") << QVariant(keyList({ QStringLiteral("Alt+H"), QStringLiteral("Shift+Enter") }))
                                        << QStringList({ QStringLiteral("Shift+Enter"), QStringLiteral("Alt+H") });
        // A value may also be a bare sequence rather than a list, and it then gives a list of one.
        QTest::newRow("single sequence") << QVariant::fromValue(QKeySequence(QStringLiteral("Ctrl+Return")))
                                         << QStringList { QStringLiteral("Ctrl+Return") };
        QTest::newRow("text converted") << QVariant(QStringLiteral("Ctrl+K"))
                                        << QStringList { QStringLiteral("Ctrl+K") };
        QTest::newRow("empty sequence") << QVariant::fromValue(QKeySequence()) << QStringList();
        QTest::newRow("text items of a list")
            << QVariant(QVariantList { QStringLiteral("F5") }) << QStringList { QStringLiteral("F5") };
        QTest::newRow("portable text with modifiers")
            << QVariant(QStringLiteral("Ctrl+Shift+X")) << QStringList { QStringLiteral("Ctrl+Shift+X") };
        // "Strg" is no modifier in portable text, so that item names no key. It is left out and
        // the rest of the list is still used.
        QTest::newRow("text naming no key dropped")
            << QVariant(QVariantList { QStringLiteral("Strg+X"), QStringLiteral("Alt+Q") })
            << QStringList { QStringLiteral("Alt+Q") };
        QTest::newRow("empty text") << QVariant(QString()) << QStringList();
    }

    void readsKeySequencesFromTheOptions()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, expected);
        OptionsTree tree;
        // The tree holds the full path, while shortcutsFromOptions() gets the name without the
        // leading "options.shortcuts.".
        tree.setOption(QStringLiteral("options.shortcuts.test.keys"), stored);
        QCOMPARE(texts(ShortcutManager::shortcutsFromOptions(QStringLiteral("test.keys"), &tree)), expected);
    }

    void defaultsGiveTheKnownSendOrder()
    {
        QCOMPARE(texts(ShortcutManager::shortcutsFromOptions(QStringLiteral("chat.send"), KivOptions::defaults())),
            QStringList({ QStringLiteral("Enter"), QStringLiteral("Return") }));
        QCOMPARE(texts(ShortcutManager::shortcutsFromOptions(QStringLiteral("common.hide"), KivOptions::defaults())),
            QStringList({ QStringLiteral("Esc"), QStringLiteral("Alt+H") }));
    }

    void missingShortcutIsEmpty()
    {
        OptionsTree tree;
        // This lookup of a missing shortcut gives an empty list without a warning, unlike
        // shortcut() on the instance just below.
        QVERIFY(ShortcutManager::shortcutsFromOptions(QStringLiteral("no.such"), &tree).isEmpty());
        QTest::ignoreMessage(QtWarningMsg, "Accessing missing option options.shortcuts.no.such");
        QVERIFY(ShortcutManager::instance()->shortcut(QStringLiteral("no.such")).isEmpty());
        // shortcut() returns a single sequence, here the first of the list, so the rule that puts
        // Enter first decides which one callers get.
        QCOMPARE(ShortcutManager::instance()->shortcut(QStringLiteral("chat.send")), QKeySequence(Qt::Key_Enter));
    }

    void lostSendShortcutIsRestored()
    {
        // The repair runs when the manager is constructed. An instance left over from an earlier
        // test would keep it from running, so that one is deleted before the option is emptied.
        delete ShortcutManager::instance();
        KivOptions::instance()->setOption(QStringLiteral("options.shortcuts.chat.send"), QVariantList());
        QTest::ignoreMessage(QtWarningMsg, "Restoring chat.send shortcut");
        ShortcutManager::instance();
        const QVariant repaired = KivOptions::instance()->getOption(QStringLiteral("options.shortcuts.chat.send"));
        // The repair is written back to the options as a list of key sequences, so later readers
        // of the option find it as well.
        QCOMPARE(repaired.typeId(), QMetaType::QVariantList);
        QCOMPARE(repaired.toList(),
            QVariantList({ QVariant::fromValue(QKeySequence(Qt::Key_Enter)),
                QVariant::fromValue(QKeySequence(Qt::Key_Return)) }));
    }

    void usableSendShortcutIsLeftAlone()
    {
        delete ShortcutManager::instance();
        // A single sequence instead of a list is a usable value, so it must survive construction
        // unchanged and not be rewritten as a list or replaced by the defaults.
        const QVariant own = QVariant::fromValue(QKeySequence(QStringLiteral("Ctrl+Return")));
        KivOptions::instance()->setOption(QStringLiteral("options.shortcuts.chat.send"), own);
        ShortcutManager::instance();
        QCOMPARE(KivOptions::instance()->getOption(QStringLiteral("options.shortcuts.chat.send")), own);
    }

    void bindsWindowAndApplicationActions()
    {
        Receiver widget;
        ShortcutManager::connect(QStringLiteral("common.close"), &widget, SLOT(hit()));
        QCOMPARE(widget.actions().size(), 1);
        QAction *action = widget.actions().first();
        QCOMPARE(texts(action->shortcuts()), QStringList({ QStringLiteral("Ctrl+Q"), QStringLiteral("Ctrl+W") }));
        QCOMPARE(action->shortcutContext(), Qt::WindowShortcut);
        // Triggering the action directly tests the connection to the slot without a visible window
        // or real key events.
        action->trigger();
        QCOMPARE(widget.hits, 1);

        // The defaults are not counted on for this name, so the test stores a key of its own. The
        // appwide prefix widens the context from the window to the application.
        KivOptions::instance()->setOption(
            QStringLiteral("options.shortcuts.appwide.test"), QVariant::fromValue(QKeySequence(QStringLiteral("F9"))));
        ShortcutManager::connect(QStringLiteral("appwide.test"), &widget, SLOT(hit()));
        QCOMPARE(widget.actions().size(), 2);
        QCOMPARE(widget.actions().last()->shortcutContext(), Qt::ApplicationShortcut);

        PlainReceiver plain;
        ShortcutManager::connect(QStringLiteral("common.close"), &plain, SLOT(hit()));
        // The action becomes a child of the plain receiver, so it is deleted together with it.
        QCOMPARE(plain.findChildren<QAction *>().size(), 1);

        // Connecting this name adds no action to the widget, so the count stays at 2.
        ShortcutManager::connect(QStringLiteral("chat.clear"), &widget, SLOT(hit()));
        QCOMPARE(widget.actions().size(), 2);
    }

    void globalNamesBecomeHotKeys()
    {
        PlainReceiver receiver;
        // The set of hot keys is shared by the whole process, so the count is compared with its
        // earlier value rather than with 0.
        const int before = int(GlobalShortcutManager::instance()->hotKeys()->registeredHotKeys().size());
        ShortcutManager::connect(QStringLiteral("global.boss-key"), &receiver, SLOT(hit()));
        // With the default options this name registers no hot key, and it does not fall back to an
        // ordinary action either.
        QCOMPARE(GlobalShortcutManager::instance()->hotKeys()->registeredHotKeys().size(), before);
        QVERIFY(receiver.findChildren<QAction *>().isEmpty());

        // Each sequence in the list is registered as a hot key of its own, bound to the same slot.
        KivOptions::instance()->setOption(QStringLiteral("options.shortcuts.global.boss-key"),
            keyList({ QStringLiteral("Ctrl+Alt+B"), QStringLiteral("Ctrl+Alt+N") }));
        ShortcutManager::connect(QStringLiteral("global.boss-key"), &receiver, SLOT(hit()));
        const QList<QKeySequence> registered = GlobalShortcutManager::instance()->hotKeys()->registeredHotKeys();
        QVERIFY(registered.contains(QKeySequence(QStringLiteral("Ctrl+Alt+B"))));
        QVERIFY(registered.contains(QKeySequence(QStringLiteral("Ctrl+Alt+N"))));
        // Activating the second sequence must reach the slot exactly once, although two hot keys
        // lead to it.
        GlobalShortcutManager::instance()->hotKeys()->activate(QKeySequence(QStringLiteral("Ctrl+Alt+N")));
        QCOMPARE(receiver.hits, 1);
    }
};

// The moc output is included below because classes with Q_OBJECT are defined in this source file
// and not in a header.
KIVORA_TEST(ShortcutManagerTest)
#include "tst_shortcutmanager.moc"
