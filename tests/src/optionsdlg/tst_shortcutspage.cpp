#include "testregistry.h"

#include "grepshortcutkeydialog.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "mainwin.h"
#include "modaldriver.h"
#include "optionsdlg.h"
#include "shortcutmanager.h"
#include "tabbablewidget.h"
#include "testdatadir.h"
#include "testprofile.h"
#include "useraccount.h"

#include <QtCore/QPointer>
#include <QtCore/QTranslator>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeWidget>

namespace {

const QString sendOption = QStringLiteral("options.shortcuts.chat.send");
const QString changeCaseOption = QStringLiteral("options.shortcuts.chat.change-case");

// Another interface language: the modifier names of native key texts change.
class GermanKeys : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "QShortcut") != 0)
            return QString();
        if (qstrcmp(sourceText, "Ctrl") == 0)
            return QStringLiteral("Strg");
        if (qstrcmp(sourceText, "Shift") == 0)
            return QStringLiteral("Umschalt");
        return QString();
    }
};

QTreeWidgetItem *shortcutRow(QTreeWidget *tree, const QString &option)
{
    for (int top = 0; top < tree->topLevelItemCount(); ++top) {
        QTreeWidgetItem *group = tree->topLevelItem(top);
        for (int row = 0; row < group->childCount(); ++row) {
            if (group->child(row)->data(0, Qt::UserRole + 1).toString() == option)
                return group->child(row);
        }
    }
    return nullptr;
}

QStringList keyTexts(const QTreeWidgetItem *shortcut)
{
    QStringList texts;
    for (int row = 0; row < shortcut->childCount(); ++row)
        texts << shortcut->child(row)->text(0) + QLatin1Char('=') + shortcut->child(row)->text(1);
    return texts;
}

} // namespace

// The Shortcuts page of the preferences window, driven through its widgets.
class ShortcutsPageTest : public QObject {
    Q_OBJECT

    QPointer<OptionsDlg> window;
    QTreeWidget *tree = nullptr;

    void openWindow()
    {
        window = new OptionsDlg(nullptr);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->openTab(QStringLiteral("shortcuts"));
        QCOMPARE(window->currentPageId(), QByteArray("shortcuts"));
        tree = window->findChild<QTreeWidget *>(QStringLiteral("treeShortcuts"));
        QVERIFY(tree);
    }

    QPushButton *button(const char *name) { return window->findChild<QPushButton *>(QString::fromLatin1(name)); }

    QPushButton *applyButton() { return window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply); }

    void apply()
    {
        QVERIFY(applyButton()->isEnabled());
        QTest::mouseClick(applyButton(), Qt::LeftButton);
    }

    void select(QTreeWidgetItem *item)
    {
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).topLeft() + QPoint(8, 4));
        QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem *> { item });
    }

    // A click, then the press the system reports as a double click.
    void doubleClick(QTreeWidgetItem *item)
    {
        tree->scrollToItem(item);
        const QPoint at = tree->visualItemRect(item).topLeft() + QPoint(8, 4);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    }

    // The capture dialog the page opened, given a key as the keyboard would.
    static bool capture(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        GrepShortcutKeyDialog *dialog = nullptr;
        const bool shown = QTest::qWaitFor([&dialog] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *found = qobject_cast<GrepShortcutKeyDialog *>(top); found && found->isVisible())
                    dialog = found;
            }
            return dialog != nullptr;
        });
        if (!shown)
            return false;
        QPointer<GrepShortcutKeyDialog> watched = dialog;
        // The modifiers go down first, as on a real keyboard; they alone capture nothing.
        if (modifiers & Qt::ControlModifier)
            QTest::keyPress(dialog, Qt::Key_Control, Qt::ControlModifier);
        if (!watched)
            return false;
        QTest::keyClick(dialog, key, modifiers);
        return QTest::qWaitFor([&watched] { return !watched; });
    }

private slots:
    void initTestCase() { testDataDir(); }

    void cleanup()
    {
        delete window;
        KivOptions::reset();
    }

    void defaultsShowSendWithEnterFirst()
    {
        openWindow();
        QVERIFY(window->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QStringLiteral("/options-shortcuts.png")));
        QTreeWidgetItem *send = shortcutRow(tree, sendOption);
        QVERIFY(send);
        QCOMPARE(send->text(0), QStringLiteral("Sends the message"));
        QCOMPARE(keyTexts(send),
            (QStringList { QStringLiteral("Key 1=") + QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText),
                QStringLiteral("Key 2=") + QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText) }));
        // A group without shortcuts, and a shortcut without a comment.
        // Groups come in the order of their names, the same each time.
        QStringList groups;
        for (int top = 0; top < tree->topLevelItemCount(); ++top)
            groups << tree->topLevelItem(top)->text(0);
        QVERIFY(groups.indexOf(QStringLiteral("Action List")) < groups.indexOf(QStringLiteral("Common actions")));
        QVERIFY(groups.indexOf(QStringLiteral("Common actions"))
            < groups.indexOf(QStringLiteral("Shortcuts in the chat dialog")));
        QCOMPARE(groups.constLast(), QStringLiteral("Shortcuts in the status dialog"));
        QTreeWidgetItem *disco = nullptr;
        for (int top = 0; top < tree->topLevelItemCount(); ++top) {
            if (tree->topLevelItem(top)->data(0, Qt::UserRole + 1)
                == QLatin1String("options.shortcuts.service-discovery"))
                disco = tree->topLevelItem(top);
        }
        QVERIFY(disco);
        QCOMPARE(disco->text(0), QStringLiteral("Shortcuts in the service discovery dialog"));
        QCOMPARE(disco->childCount(), 0);
        QTreeWidgetItem *clear = shortcutRow(tree, QStringLiteral("options.shortcuts.alist.chat_clear"));
        QVERIFY(clear);
        QCOMPARE(clear->text(0), QStringLiteral("Unnamed group"));

        // The buttons follow the kind of the selected row.
        select(disco);
        QVERIFY(!button("add")->isEnabled() && !button("remove")->isEnabled() && !button("edit")->isEnabled());
        tree->expandItem(send);
        select(send);
        QVERIFY(button("add")->isEnabled() && !button("remove")->isEnabled() && !button("edit")->isEnabled());
        select(send->child(0));
        QVERIFY(button("add")->isEnabled() && button("remove")->isEnabled() && button("edit")->isEnabled());

        // Applied untouched, both keys stay, Enter first, in portable form.
        QTest::mouseClick(button("remove"), Qt::LeftButton);
        QCOMPARE(keyTexts(send),
            QStringList { QStringLiteral("Key 1=") + QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText) });
        apply();
        // One key left: a plain string, never a list and never empty.
        const QVariant stored = KivOptions::instance()->getOption(sendOption);
        QCOMPARE(stored.typeId(), QMetaType::QString);
        QCOMPARE(stored.toString(), QStringLiteral("Return"));
        QCOMPARE(ShortcutManager::shortcutsFromOptions(QStringLiteral("chat.send"), KivOptions::instance()),
            QList<QKeySequence> { QKeySequence(Qt::Key_Return) });

        // The last key removed: an empty string.
        select(send->child(0));
        QTest::mouseClick(button("remove"), Qt::LeftButton);
        QCOMPARE(send->childCount(), 0);
        apply();
        QCOMPARE(KivOptions::instance()->getOption(sendOption), QVariant(QString()));
    }

    void capturedKeysAreStoredInPortableForm()
    {
        openWindow();
        QTreeWidgetItem *send = shortcutRow(tree, sendOption);
        tree->expandItem(send);
        select(send);
        QVERIFY(!applyButton()->isEnabled());
        // "Add..." captures a third key; the dialog takes the first real key pressed.
        QTest::mouseClick(button("add"), Qt::LeftButton);
        QVERIFY(capture(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier));
        QCOMPARE(send->childCount(), 3);
        QCOMPARE(send->child(2)->text(0), QStringLiteral("Key 3"));
        QCOMPARE(
            send->child(2)->text(1), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S).toString(QKeySequence::NativeText));
        QVERIFY(applyButton()->isEnabled());
        // Removing the first renumbers the others.
        select(send->child(0));
        QTest::mouseClick(button("remove"), Qt::LeftButton);
        QCOMPARE(keyTexts(send).size(), 2);
        QCOMPARE(send->child(1)->text(0), QStringLiteral("Key 2"));
        apply();
        QCOMPARE(KivOptions::instance()->getOption(sendOption).toList(),
            (QVariantList { QStringLiteral("Return"), QStringLiteral("Ctrl+Shift+S") }));

        // "Edit..." replaces the selected key.
        select(send->child(1));
        QTest::mouseClick(button("edit"), Qt::LeftButton);
        QVERIFY(capture(Qt::Key_F5, Qt::NoModifier));
        QCOMPARE(send->child(1)->text(1), QKeySequence(Qt::Key_F5).toString(QKeySequence::NativeText));
        apply();
        QCOMPARE(KivOptions::instance()->getOption(sendOption).toList(),
            (QVariantList { QStringLiteral("Return"), QStringLiteral("F5") }));
    }

    void doubleClickAddsOnlyTheFirstKey()
    {
        openWindow();
        QTreeWidgetItem *send = shortcutRow(tree, sendOption);
        QTreeWidgetItem *clear = shortcutRow(tree, QStringLiteral("options.shortcuts.chat.clear"));
        QVERIFY(clear && clear->childCount() == 0);
        // A shortcut that has keys only opens or closes.
        doubleClick(send);
        QCOMPARE(send->childCount(), 2);
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<GrepShortcutKeyDialog *>(top) || !top->isVisible());
        // One without keys gets its first.
        doubleClick(clear);
        QVERIFY(capture(Qt::Key_F6, Qt::NoModifier));
        QCOMPARE(keyTexts(clear), QStringList { QStringLiteral("Key 1=F6") });
        apply();
        QCOMPARE(KivOptions::instance()->getOption(QStringLiteral("options.shortcuts.chat.clear")),
            QVariant(QStringLiteral("F6")));
    }

    void restoreDefaultsAsksFirst()
    {
        KivOptions::instance()->setOption(sendOption, QStringLiteral("F5"));
        openWindow();
        QTreeWidgetItem *send = shortcutRow(tree, sendOption);
        QCOMPARE(send->childCount(), 1);
        {
            KivoraTest::ModalDriver modals;
            modals.thenClick(QMessageBox::No);
            QTest::mouseClick(button("restoreDefaults"), Qt::LeftButton);
            QTRY_VERIFY(modals.done());
            QCOMPARE(modals.texts,
                QStringList { QStringLiteral("Are you sure you would like to restore the default shortcuts?") });
            QCOMPARE(modals.titles,
                QStringList { QCoreApplication::applicationName() + QStringLiteral(": Restore default shortcuts") });
        }
        QCOMPARE(shortcutRow(tree, sendOption), send);
        QCOMPARE(send->childCount(), 1);
        QVERIFY(!applyButton()->isEnabled());
        {
            KivoraTest::ModalDriver modals;
            modals.thenClick(QMessageBox::Yes);
            QTest::mouseClick(button("restoreDefaults"), Qt::LeftButton);
            QTRY_VERIFY(modals.done());
        }
        QCOMPARE(shortcutRow(tree, sendOption)->childCount(), 2);
        // Nothing is stored before Apply.
        QCOMPARE(KivOptions::instance()->getOption(sendOption).toString(), QStringLiteral("F5"));
        apply();
        QCOMPARE(KivOptions::instance()->getOption(sendOption).toList(),
            (QVariantList { QStringLiteral("Enter"), QStringLiteral("Return") }));
    }

    // After a change of the interface language the stored shortcut still works in a chat.
    void storedShortcutSurvivesLanguageChange()
    {
        QVERIFY(KivoraTest::freshProfile(QStringLiteral("shortcuts")));
        QScopedPointer<KivCon> controller(new KivCon);
        QVERIFY(controller->init());
        window = new OptionsDlg(controller.data());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->openTab(QStringLiteral("shortcuts"));
        tree = window->findChild<QTreeWidget *>(QStringLiteral("treeShortcuts"));
        QTreeWidgetItem *changeCase = shortcutRow(tree, changeCaseOption);
        QVERIFY(changeCase && changeCase->childCount() == 1);
        tree->expandItem(changeCase);
        select(changeCase->child(0));
        QTest::mouseClick(button("edit"), Qt::LeftButton);
        QVERIFY(capture(Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier));
        apply();
        QCOMPARE(KivOptions::instance()->getOption(changeCaseOption), QVariant(QStringLiteral("Ctrl+Shift+X")));
        delete window;

        GermanKeys german;
        QVERIFY(QCoreApplication::installTranslator(&german));
        const QKeySequence keys(Qt::CTRL | Qt::SHIFT | Qt::Key_X);
        QCOMPARE(keys.toString(QKeySequence::NativeText), QStringLiteral("Strg+Umschalt+X"));
        QCOMPARE(
            ShortcutManager::instance()->shortcuts(QStringLiteral("chat.change-case")), QList<QKeySequence> { keys });
        // A text written in the native form of the language shown still reads.
        KivOptions::instance()->setOption(
            QStringLiteral("options.shortcuts.test.native"), QStringLiteral("Strg+Umschalt+Y"));
        QCOMPARE(ShortcutManager::instance()->shortcuts(QStringLiteral("test.native")),
            QList<QKeySequence> { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Y) });

        UserAccount settings;
        settings.name = QStringLiteral("alice");
        settings.jid = QStringLiteral("alice@example.org");
        KivAccount *account = controller->contactList()->createAccount(settings);
        QVERIFY(account);
        QPointer<QWidget> chat
            = account->openChat(XMPP::Jid(QStringLiteral("bob@example.org")), KivAccount::ActivateByUser);
        QVERIFY(chat);
        QWidget *top = chat->window();
        top->show();
        top->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(top));
        QAction *bound = nullptr;
        for (QAction *action : top->findChildren<QAction *>()) {
            if (action->shortcuts().contains(keys))
                bound = action;
        }
        QVERIFY(bound);
        QSignalSpy fired(bound, &QAction::triggered);
        auto *edit = qobject_cast<QWidget *>(bound->parent());
        QVERIFY(edit);
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(fired.size(), 1);
        QCoreApplication::removeTranslator(&german);
        delete top;
        controller.reset();
    }
};

KIVORA_TEST(ShortcutsPageTest)

#include "tst_shortcutspage.moc"
