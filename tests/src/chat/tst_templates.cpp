// The message templates: the stored form read into the menu and the editor and written back.
#include "modaldriver.h"
#include "testdatadir.h"
#include "testregistry.h"

#include "chattestsupport.h"
#include "kivoptions.h"
#include "sendbuttontemplateseditor.h"
#include "sendbuttontemplatesmenu.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

namespace {

const QString templatesOption = QStringLiteral("options.ui.chat.templates");

void storeTemplates(const QStringList &stored)
{
    KivOptions::instance()->setOption(templatesOption, stored);
}

QStringList storedTemplates()
{
    return KivOptions::instance()->getOption(templatesOption).toStringList();
}

// The menu below its fixed entries as lines: "-" for a separator, "Folder:" then its entries indented.
QStringList outline(const QMenu *menu, const QString &indent = QString())
{
    QStringList lines;
    // The indent also decides where the listing starts: the recursive call passes a non-empty one
    // and so begins at the submenu's first action. A call for the menu itself must leave it empty,
    // or the fixed entries would be listed too.
    const QList<QAction *> actions = menu->actions();
    // The fixed entries: paste and send, separator, edit, only paste, separator.
    for (int i = indent.isEmpty() ? 5 : 0; i < actions.size(); ++i) {
        QAction *action = actions.at(i);
        if (action->isSeparator())
            lines << indent + QStringLiteral("-");
        else if (action->menu())
            lines << indent + action->text() + QLatin1Char(':')
                  << outline(action->menu(), indent + QStringLiteral("  "));
        else
            lines << indent + action->text();
    }
    return lines;
}

// Searches depth first, comparing a folder's own text before its entries. The text has to be the
// one shown, not the stored one, so a long template is found by its shortened form with the dots.
// The first match wins.
QAction *findAction(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu()) {
            if (QAction *found = findAction(action->menu(), text))
                return found;
        }
    }
    return nullptr;
}

} // namespace

class TemplatesTest : public QObject {
    Q_OBJECT

private:
    // The editor has no parent and no test deletes it. The tests hold it in a QPointer and wait
    // for that to turn null, which checks that the dialog deletes itself once it was accepted or
    // rejected.
    SendButtonTemplatesEditor *openEditor()
    {
        auto *editor = new SendButtonTemplatesEditor;
        editor->show();
        return editor;
    }

    static QTreeWidget *treeOf(SendButtonTemplatesEditor *editor)
    {
        return editor->findChild<QTreeWidget *>(QStringLiteral("lstTemplates"));
    }

    // Goes through the button's menu without popping it up, so a test can trigger the entry or
    // read its enabled state with no menu loop running.
    static QAction *addMenuAction(SendButtonTemplatesEditor *editor, const QString &text)
    {
        return findAction(editor->findChild<QPushButton *>(QStringLiteral("btnAdd"))->menu(), text);
    }

private slots:
    void initTestCase() { testDataDir(); }

    // Qt Test calls this before each test function and each data row, so templates stored by one
    // row are not the starting point of the next.
    void init() { KivOptions::reset(); }

    void storedStringsBuildTheMenu()
    {
        // Folders stand where they are first named and gather later entries: "Work/This line..."
        // joins the "On my way " stored five places earlier. " Work " loses its spaces while the
        // text after the slash keeps its own. The lone "/" has neither folder nor text and gives
        // no entry. "Fish & chips" is shown with a doubled ampersand, since a single one would
        // mark a mnemonic.
        storeTemplates(
            { QStringLiteral("Greetings/Hello"), QStringLiteral(" Work /On my way "), QStringLiteral("Greetings/\\-"),
                QStringLiteral("Greetings/Bye"), QStringLiteral("a\\/b \\\\ c"), QStringLiteral("Fish & chips"),
                QStringLiteral("Work/This line is thirty-one chars!!"), QStringLiteral("/"), QStringLiteral("\\-") });
        SendButtonTemplatesMenu menu;
        const QStringList expected { QStringLiteral("Greetings:"), QStringLiteral("  Hello"), QStringLiteral("  -"),
            QStringLiteral("  Bye"), QStringLiteral("Work:"), QStringLiteral("  On my way "),
            QStringLiteral("  This line is thirty-one chars!..."), QStringLiteral("a/b \\ c"),
            QStringLiteral("Fish && chips"), QStringLiteral("-") };
        QCOMPARE(outline(&menu), expected);

        // What is picked must be the full text, not the label. The label of the 31-character line
        // holds its first 30 characters and three dots, yet the signal carries all 31, and the
        // escaped text arrives with its plain slash and backslash.
        QSignalSpy picked(&menu, &SendButtonTemplatesMenu::doTemplateText);
        findAction(&menu, QStringLiteral("This line is thirty-one chars!..."))->trigger();
        findAction(&menu, QStringLiteral("a/b \\ c"))->trigger();
        QCOMPARE(picked.size(), 2);
        QCOMPARE(picked.at(0).at(0).toString(), QStringLiteral("This line is thirty-one chars!!"));
        QCOMPARE(picked.at(1).at(0).toString(), QStringLiteral("a/b \\ c"));
    }

    void pasteAndSendShowsOnlyWhenAllowed_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<bool>("visible");
        QTest::newRow("outside the send button") << false << false << false;
        QTest::newRow("from the send button") << true << false << true;
        QTest::newRow("switched off") << true << true << false;
    }

    void pasteAndSendShowsOnlyWhenAllowed()
    {
        QFETCH(bool, allowed);
        QFETCH(bool, disabled);
        QFETCH(bool, visible);
        SendButtonTemplatesMenu menu;
        menu.setPasteAndSendAllowed(allowed);
        // The option is set after the menu was built and the entry is read straight afterwards, so
        // the row "switched off" also checks that an existing menu takes up the change at once.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.disable-paste-send"), disabled);
        // Paste and send is the first fixed entry. QAction::isVisible() is the action's own flag,
        // so the menu need not be on screen.
        QCOMPARE(menu.actions().constFirst()->isVisible(), visible);
    }

    void editorWritesBackWhatItRead_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("saved");
        // The last text has both characters in a row: stored as e\\\/f it reads as e\/f. Escaping
        // the slash without the backslash, or unescaping in two passes, would change it on the way
        // back.
        QTest::newRow("slash and backslash in a text")
            << QStringList { QStringLiteral("a\\/b"), QStringLiteral("c\\\\d"), QStringLiteral("e\\\\\\/f") }
            << QStringList { QStringLiteral("a\\/b"), QStringLiteral("c\\\\d"), QStringLiteral("e\\\\\\/f") };
        // The escaped slash belongs to the name, so both texts share one folder "x/y" instead of a
        // folder "y" inside "x".
        QTest::newRow("escaped folder name") << QStringList { QStringLiteral("x\\/y/one"),
            QStringLiteral("x\\/y/two") } << QStringList { QStringLiteral("x\\/y/one"), QStringLiteral("x\\/y/two") };
        // Saving walks the tree depth first, so the order may differ from the stored one. F holds
        // G and a separator, and G holds "deep" and the separator stored last. G's separator is
        // therefore written second, ahead of F's own and of the top-level one.
        QTest::newRow("separators at both levels")
            << QStringList { QStringLiteral("F/G/deep"), QStringLiteral("F/\\-"), QStringLiteral("\\-"),
                   QStringLiteral("F/G/\\-") }
            << QStringList { QStringLiteral("F/G/deep"), QStringLiteral("F/G/\\-"), QStringLiteral("F/\\-"),
                   QStringLiteral("\\-") };
        // Empty folder names are dropped, so "//x" becomes the top-level text "x". The spaces
        // around "Work" go, those around "late" stay.
        QTest::newRow("folder names trimmed, texts kept") << QStringList { QStringLiteral(" Work / late "),
            QStringLiteral("//x") } << QStringList { QStringLiteral("Work/ late "), QStringLiteral("x") };
    }

    void editorWritesBackWhatItRead()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, saved);
        storeTemplates(stored);
        QPointer<SendButtonTemplatesEditor> editor = openEditor();
        QSignalSpy accepted(editor.data(), &QDialog::accepted);
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("btnOk")), Qt::LeftButton);
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(storedTemplates(), saved);
        // Waits with the event loop running, which a deferred deletion needs, before the pointer
        // is used for a second editor.
        QTRY_VERIFY(!editor);

        // What was written reads back into the same tree.
        editor = openEditor();
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("btnOk")), Qt::LeftButton);
        QCOMPARE(storedTemplates(), saved);
        QTRY_VERIFY(!editor);
    }

    void editorBuildsATreeThroughItsControls()
    {
        QPointer<SendButtonTemplatesEditor> editor = openEditor();
        auto *text = editor->findChild<QLineEdit *>(QStringLiteral("txtTemplate"));
        QTreeWidget *tree = treeOf(editor);
        QVERIFY(!addMenuAction(editor, QStringLiteral("Add template string as submenu"))->isEnabled());

        QTest::keyClicks(text, QStringLiteral("Replies"));
        addMenuAction(editor, QStringLiteral("Add template string"))->trigger();
        // Adding empties the field. The next keyClicks() relies on it, because it types into
        // whatever the field already holds.
        QVERIFY(text->text().isEmpty());
        QTest::keyClicks(text, QStringLiteral("1/2 done"));
        addMenuAction(editor, QStringLiteral("Add template string"))->trigger();
        // Nothing typed adds nothing.
        addMenuAction(editor, QStringLiteral("Add template string"))->trigger();
        QCOMPARE(tree->topLevelItemCount(), 2);

        tree->setCurrentItem(tree->topLevelItem(0));
        QTest::keyClicks(text, QStringLiteral("yes"));
        addMenuAction(editor, QStringLiteral("Add template string as submenu"))->trigger();
        // Goes under the item that is still current. Had adding "yes" made that the current item,
        // the separator would land below it and not beside it in "Replies", as the saved list
        // demands.
        addMenuAction(editor, QStringLiteral("Add separator as submenu"))->trigger();
        QTest::keyClicks(text, QStringLiteral("no"));
        addMenuAction(editor, QStringLiteral("Add template string as submenu"))->trigger();

        // The second text moves above the folder; the buttons follow the current item.
        tree->setCurrentItem(tree->topLevelItem(1));
        auto *up = editor->findChild<QWidget *>(QStringLiteral("btnUp"));
        auto *down = editor->findChild<QWidget *>(QStringLiteral("btnDown"));
        // "1/2 done" is the last of two items here, so only up is possible. After the move it is
        // the first and still current, and the two buttons change over.
        QVERIFY(up->isEnabled());
        QVERIFY(!down->isEnabled());
        QTest::mouseClick(up, Qt::LeftButton);
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("1/2 done"));
        QVERIFY(!up->isEnabled());
        QVERIFY(down->isEnabled());

        // A separator can be removed but not edited or given children.
        tree->setCurrentItem(tree->topLevelItem(1)->child(1));
        // "Replies" is now the second top-level item, and its child 1 is the separator between
        // "yes" and "no".
        QVERIFY(editor->findChild<QWidget *>(QStringLiteral("btnRemove"))->isEnabled());
        QVERIFY(!editor->findChild<QWidget *>(QStringLiteral("btnEdit"))->isEnabled());
        QVERIFY(!addMenuAction(editor, QStringLiteral("Add separator as submenu"))->isEnabled());

        editor->grab().save(QDir(qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")))
                                .filePath(QStringLiteral("templates-editor.png")));
        // The text field is empty at this point, as adding "no" cleared it. Text left in it would
        // bring up a question box and hold up the click.
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("btnOk")), Qt::LeftButton);
        QCOMPARE(storedTemplates(),
            (QStringList { QStringLiteral("1\\/2 done"), QStringLiteral("Replies/yes"), QStringLiteral("Replies/\\-"),
                QStringLiteral("Replies/no") }));
        QTRY_VERIFY(!editor);

        // The menu built from it shows the slash as typed.
        SendButtonTemplatesMenu menu;
        QCOMPARE(outline(&menu),
            (QStringList { QStringLiteral("1/2 done"), QStringLiteral("Replies:"), QStringLiteral("  yes"),
                QStringLiteral("  -"), QStringLiteral("  no") }));
    }

    void folderWithoutChildrenIsSavedAsATemplate()
    {
        // Removing the only child leaves a plain item. An item's children alone make it a folder,
        // so its name is then written as a text.
        storeTemplates({ QStringLiteral("Folder/only") });
        QPointer<SendButtonTemplatesEditor> editor = openEditor();
        QTreeWidget *tree = treeOf(editor);
        tree->setCurrentItem(tree->topLevelItem(0)->child(0));
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("btnRemove")), Qt::LeftButton);
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("btnOk")), Qt::LeftButton);
        QCOMPARE(storedTemplates(), QStringList { QStringLiteral("Folder") });
        QTRY_VERIFY(!editor);
    }

    void unsavedTextAsksBeforeSaving_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saved");
        QTest::newRow("no keeps the dialog") << int(QMessageBox::No) << false;
        QTest::newRow("yes saves without it") << int(QMessageBox::Yes) << true;
    }

    void unsavedTextAsksBeforeSaving()
    {
        QFETCH(int, answer);
        QFETCH(bool, saved);
        storeTemplates({ QStringLiteral("kept") });
        QPointer<SendButtonTemplatesEditor> editor = openEditor();
        // Put straight into the tree, so the field stays free for the unsaved text and the stored
        // list tells whether accept() saved: with "new" it did, without it did not.
        treeOf(editor)->addTopLevelItem(new QTreeWidgetItem(QStringList { QStringLiteral("new") }));
        QTest::keyClicks(editor->findChild<QLineEdit *>(QStringLiteral("txtTemplate")), QStringLiteral(" typed "));
        // The answer has to be lined up before accept(), which does not return while its question
        // box is open.
        KivoraTest::ModalDriver modals;
        modals.thenClick(QMessageBox::StandardButton(answer));
        editor->accept();
        QVERIFY(modals.done());
        if (saved) {
            QCOMPARE(storedTemplates(), (QStringList { QStringLiteral("kept"), QStringLiteral("new") }));
            QTRY_VERIFY(!editor);
        } else {
            QCOMPARE(storedTemplates(), QStringList { QStringLiteral("kept") });
            // After a no, the dialog stays open with nothing written. Rejecting it must then close
            // it and still leave the stored list alone.
            QVERIFY(editor->isVisible());
            editor->reject();
            QCOMPARE(storedTemplates(), QStringList { QStringLiteral("kept") });
            QTRY_VERIFY(!editor);
        }
    }
};

// The class with Q_OBJECT is defined in a source file, so the moc output included below has to
// come after it.
KIVORA_TEST(TemplatesTest)
#include "tst_templates.moc"
