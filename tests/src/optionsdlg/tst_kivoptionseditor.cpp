/*
 * Drives the tree editor for options mostly as a user would, through rows, buttons and the filter,
 * and reads the results back from the shared KivOptions instance. A test creates its editor either
 * as a window or as the child of a local page widget, which then destroys it. Values are edited in
 * a separate dialog that does not block the caller and is found by openOptionEditor. Questions and
 * the colour dialog do block, so a ModalDriver has to be prepared before the click that opens
 * them.
 */
#include "testregistry.h"

#include "kivoptions.h"
#include "kivoptionseditor.h"
#include "modaldriver.h"

#include <QtCore/QPointer>
#include <QtCore/QSortFilterProxyModel>
#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

namespace {

// Looks for a top-level widget by object name. A dialog that was closed can stay in the list until
// it is deleted, so the visibility test is what tells an open one from a finished one. Gives null
// when none is open; with several open, the first one found is returned.
QDialog *openOptionEditor()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (widget->objectName() == QLatin1String("OptionEditor") && widget->isVisible())
            return static_cast<QDialog *>(widget);
    }
    return nullptr;
}

// Ends because close() hides the dialog and openOptionEditor passes over hidden ones. The list is
// fetched anew each round, so no pointer to a dialog already closed is used.
void closeOptionEditors()
{
    while (QDialog *dialog = openOptionEditor())
        dialog->close();
}

QTreeView *treeOf(QWidget *editor)
{
    return editor->findChild<QTreeView *>();
}

// Searches column 0 on the top level, as match() goes into branches only with MatchRecursive. In
// the flat list this finds full option names, in tree mode just top-level names such as options or
// plugins. It stops at the first hit and gives an invalid index when there is none.
QModelIndex rowNamed(QTreeView *view, const QString &name)
{
    const QModelIndexList found
        = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
    return found.value(0);
}

// Compares the whole label, including the dots in texts such as Add... or Edit..., and gives null
// when no button carries it.
QPushButton *buttonNamed(QWidget *editor, const QString &text)
{
    const QList<QPushButton *> buttons = editor->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

class KivOptionsEditorTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test and each data row, also when a check failed and the test returned
    // early. Dialogs left open on purpose or by a failure are closed here, before the options they
    // edit are reset.
    void cleanup()
    {
        closeOptionEditors();
        KivOptions::reset();
    }

    // An editor without a parent shows itself, as nothing here calls show(). It has its own title
    // and no detach button, and it deletes itself on closing.
    void freshEditorIsFlatWithTheFilterFocused()
    {
        QPointer<KivOptionsEditor> editor = new KivOptionsEditor;
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        QVERIFY(editor->findChild<QCheckBox *>()->isChecked());
        auto *filter = editor->findChild<QLineEdit *>();
        QVERIFY(filter->isVisible());
        // Focus arrives when the window system has activated the window, so this polls and does
        // not test once.
        QTRY_VERIFY(filter->hasFocus());
        QTreeView *view = treeOf(editor);
        QCOMPARE(view->currentIndex().row(), 0);
        // A dot in the first row's text shows that the list is flat, with full option names. In
        // tree mode the top level has bare names.
        QVERIFY(view->model()->data(view->currentIndex()).toString().contains(QLatin1Char('.')));
        QVERIFY(editor->windowTitle().endsWith(QLatin1String(": Advanced")));
        QVERIFY(!editor->findChild<QToolButton *>(QStringLiteral("detachButton")));
        editor->close();
        QTRY_VERIFY(editor.isNull());
    }

    void filterAndTreeModeFollowTheCheckBox()
    {
        QWidget page;
        auto *editor = new KivOptionsEditor(&page);
        page.show();
        auto *filter = editor->findChild<QLineEdit *>();
        QTreeView *view = treeOf(editor);
        const int allRows = view->model()->rowCount();

        // The pattern is a wildcard with an asterisk at both ends, so it matches the fragment
        // anywhere in the full name.
        filter->setText(QStringLiteral("*chat.auto-*"));
        const int filtered = view->model()->rowCount();
        QVERIFY(filtered > 0 && filtered < allRows);
        for (int row = 0; row < filtered; ++row)
            QVERIFY(view->model()->index(row, 0).data().toString().contains(QLatin1String("chat.auto-")));

        // Unticking the box switches to tree mode, which hides the filter field but keeps its
        // text.
        editor->findChild<QCheckBox *>()->setChecked(false);
        QVERIFY(!filter->isVisible());
        QCOMPARE(view->model()->rowCount(), 3); // accounts, options, plugins
        QCOMPARE(filter->text(), QStringLiteral("*chat.auto-*"));

        editor->findChild<QCheckBox *>()->setChecked(true);
        QVERIFY(filter->isVisible());
        // Back in the flat list all rows are shown although the field still holds the old pattern,
        // so the next step enters a different, narrower one. Setting the same text again would
        // emit no textChanged signal.
        QCOMPARE(view->model()->rowCount(), allRows);
        filter->setText(QStringLiteral("*chat.auto-p*"));
        QVERIFY(view->model()->rowCount() < filtered);

        // Ctrl+F always leads to the flat list: it leaves the box ticked when it already is, and
        // ticks it again from tree mode.
        QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(editor->findChild<QCheckBox *>()->isChecked());
        editor->findChild<QCheckBox *>()->setChecked(false);
        QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(editor->findChild<QCheckBox *>()->isChecked());
    }

    // Activation means two things: a boolean is flipped on the spot, while another value opens the
    // edit dialog. The signal is emitted by hand because the click or key that activates a row
    // differs between platforms.
    void activatingFlipsBooleansAndEditsOthers()
    {
        QWidget page;
        auto *editor = new KivOptionsEditor(&page);
        page.show();
        QTreeView *view = treeOf(editor);
        const QString flag = QStringLiteral("options.ui.chat.auto-popup");
        const QModelIndex row = rowNamed(view, flag);
        QVERIFY(row.isValid());
        emit view->activated(row);
        // After a reset this option is false, so a single flip gives true. No dialog may open for
        // it.
        QCOMPARE(KivOptions::instance()->getOption(flag), QVariant(true));
        QVERIFY(!openOptionEditor());

        const QModelIndex theme = rowNamed(view, QStringLiteral("options.ui.chat.theme"));
        view->setCurrentIndex(theme);
        emit view->activated(theme);
        QDialog *dialog = openOptionEditor();
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("le_value"))->text(), QStringLiteral("kiv/new_classic"));
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("cb_typ"))->currentText(), QStringLiteral("QString"));
        QVERIFY(dialog->windowTitle().endsWith(QLatin1String("Edit Option options.ui.chat.theme")));
        dialog->findChild<QLineEdit *>(QStringLiteral("le_value"))->setText(QStringLiteral("kiv/other"));
        // Pressing Ok writes the option before click() returns, so the value is checked at once;
        // the closing of the dialog is waited for.
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(KivOptions::instance()->getOption(QStringLiteral("options.ui.chat.theme")),
            QVariant(QStringLiteral("kiv/other")));
        QTRY_VERIFY(!openOptionEditor());
    }

    // The colour dialog blocks the emit below until it is closed, so the driver that answers it is
    // set up first. The flag proves that the dialog really opened.
    void activatingAColourOpensTheColourDialog()
    {
        QWidget page;
        auto *editor = new KivOptionsEditor(&page);
        page.show();
        QTreeView *view = treeOf(editor);
        const QString name = QStringLiteral("options.ui.look.colors.tooltip.text");
        bool sawDialog = false;
        KivoraTest::ModalDriver modals;
        modals.then<QColorDialog>([&sawDialog](QColorDialog *dialog) {
            sawDialog = true;
            dialog->setCurrentColor(QColor(0x11, 0x22, 0x33));
            dialog->accept();
        });
        emit view->activated(rowNamed(view, name));
        QVERIFY(sawDialog);
        QCOMPARE(KivOptions::instance()->getOption(name).value<QColor>(), QColor(0x11, 0x22, 0x33));
    }

    // Covers three starting points. With options.ui.chat.theme current the proposal is
    // options.ui.chat. with its final dot; with toplevel, which has no dot, it is empty; with the
    // branch options in tree mode it is the branch itself plus a dot.
    void addProposesTheBranchOfTheCurrentOption()
    {
        QWidget page;
        auto *editor = new KivOptionsEditor(&page);
        page.show();
        QTreeView *view = treeOf(editor);
        // The option is added while the editor exists, so the view has to pick it up before
        // rowNamed can find it below.
        KivOptions::instance()->setOption(QStringLiteral("toplevel"), 1);
        view->setCurrentIndex(rowNamed(view, QStringLiteral("options.ui.chat.theme")));
        buttonNamed(editor, QStringLiteral("Add..."))->click();
        QDialog *dialog = openOptionEditor();
        QVERIFY(dialog);
        QCOMPARE(
            dialog->findChild<QLineEdit *>(QStringLiteral("le_option"))->text(), QStringLiteral("options.ui.chat."));
        dialog->close();
        QTRY_VERIFY(!openOptionEditor());

        view->setCurrentIndex(rowNamed(view, QStringLiteral("toplevel")));
        buttonNamed(editor, QStringLiteral("Add..."))->click();
        QCOMPARE(openOptionEditor()->findChild<QLineEdit *>(QStringLiteral("le_option"))->text(), QString());
        openOptionEditor()->close();
        QTRY_VERIFY(!openOptionEditor());

        editor->findChild<QCheckBox *>()->setChecked(false);
        const QModelIndex options = rowNamed(view, QStringLiteral("options"));
        view->setCurrentIndex(options);
        // A branch has no value of its own, so there is nothing to edit. The dialog opened after
        // this is left for cleanup to close.
        QVERIFY(!buttonNamed(editor, QStringLiteral("Edit..."))->isEnabled());
        buttonNamed(editor, QStringLiteral("Add..."))->click();
        QCOMPARE(openOptionEditor()->findChild<QLineEdit *>(QStringLiteral("le_option"))->text(),
            QStringLiteral("options."));
    }

    // The refused names have an empty part, a dot at either end, or a part that starts with a
    // digit. The accepted one shows that a hyphen is allowed.
    void newOptionNamesAreChecked_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty part") << QStringLiteral("options..x") << false;
        QTest::newRow("trailing dot") << QStringLiteral("options.x.") << false;
        QTest::newRow("leading dot") << QStringLiteral(".options.x") << false;
        QTest::newRow("digit first") << QStringLiteral("options.9x") << false;
        QTest::newRow("good") << QStringLiteral("options.test.new-one") << true;
    }

    void newOptionNamesAreChecked()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QWidget page;
        auto *editor = new KivOptionsEditor(&page);
        page.show();
        buttonNamed(editor, QStringLiteral("Add..."))->click();
        QDialog *dialog = openOptionEditor();
        QVERIFY(dialog);
        dialog->findChild<QLineEdit *>(QStringLiteral("le_option"))->setText(name);
        // Entry 1 is used as the integer type: the text 42 is expected back as the number 42.
        dialog->findChild<QComboBox *>(QStringLiteral("cb_typ"))->setCurrentIndex(1);
        dialog->findChild<QLineEdit *>(QStringLiteral("le_value"))->setText(QStringLiteral("42"));
        // The answer is prepared for each row, as the message box would block the click on Ok. For
        // the accepted name no box may appear, so the recorded texts stay empty.
        KivoraTest::ModalDriver answer;
        answer.thenClick(QMessageBox::Close);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        if (accepted) {
            QCOMPARE(KivOptions::instance()->getOption(name), QVariant(42));
            QVERIFY(answer.texts.isEmpty());
        } else {
            QCOMPARE(answer.texts.value(0),
                QStringLiteral("Please enter option name.\n\nOption names may not be empty, end in '.' or "
                               "contain '..'."));
            // A refused name keeps the dialog open, so that the user can correct it.
            QVERIFY(openOptionEditor());
        }
    }

    // Confirms the dialog without touching it. The size goes into the dialog's fields and back
    // again, and has to come out as the same 640 by 480.
    void sizeOptionsKeepTheirValueWhenEdited()
    {
        QWidget page;
        auto *editor = new KivOptionsEditor(&page);
        page.show();
        QTreeView *view = treeOf(editor);
        const QString name = QStringLiteral("options.ui.history.size");
        // The buttons act on the current row, so it has to be set before the click.
        view->setCurrentIndex(rowNamed(view, name));
        buttonNamed(editor, QStringLiteral("Edit..."))->click();
        QDialog *dialog = openOptionEditor();
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("cb_typ"))->currentText(), QStringLiteral("QSize"));
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(KivOptions::instance()->getOption(name), QVariant(QSize(640, 480)));
    }

    // This option holds a list of strings, a type the editor turns down with a message. The
    // message box blocks, so its answer is prepared before the click.
    void listsCannotBeEdited()
    {
        QWidget page;
        auto *editor = new KivOptionsEditor(&page);
        page.show();
        QTreeView *view = treeOf(editor);
        view->setCurrentIndex(rowNamed(view, QStringLiteral("options.iconsets.emoticons")));
        KivoraTest::ModalDriver answer;
        answer.thenClick(QMessageBox::Close);
        buttonNamed(editor, QStringLiteral("Edit..."))->click();
        QCOMPARE(answer.texts.value(0), QStringLiteral("Can't edit this type of setting, sorry."));
        QTRY_VERIFY(!openOptionEditor());
    }

    void deleteAsksAndRemovesTheWholeBranch()
    {
        QWidget page;
        auto *editor = new KivOptionsEditor(&page);
        page.show();
        QTreeView *view = treeOf(editor);
        // Tree mode is needed because plugins is a branch and has no row of its own in the flat
        // list.
        editor->findChild<QCheckBox *>()->setChecked(false);
        view->setCurrentIndex(rowNamed(view, QStringLiteral("plugins")));
        {
            // Each question gets a driver in its own block, so its recorded texts start empty and
            // the Cancel given here cannot answer the second question.
            KivoraTest::ModalDriver answer;
            answer.thenClick(QMessageBox::Cancel);
            buttonNamed(editor, QStringLiteral("Delete..."))->click();
            QCOMPARE(answer.texts.value(0), QStringLiteral("Really delete all options starting with plugins.?"));
            QVERIFY(KivOptions::instance()->isInternalNode(QStringLiteral("plugins")));
        }
        {
            KivoraTest::ModalDriver answer;
            answer.thenClick(QMessageBox::Yes);
            buttonNamed(editor, QStringLiteral("Delete..."))->click();
            QVERIFY(answer.titles.value(0).endsWith(QLatin1String(": Option Editor")));
            // Yes must take effect in both places: no option below the branch is left in the
            // store, and the view has lost the row.
            QVERIFY(KivOptions::instance()->childOptionNames(QStringLiteral("plugins"), false, true).isEmpty());
            QVERIFY(!rowNamed(view, QStringLiteral("plugins")).isValid());
        }
    }

    // The first option has a built-in default and goes from 5 back to 100. The second,
    // options.mine, has none, so resetting it must leave its 5 alone.
    void resetPutsBackBuiltInDefaultsOnly()
    {
        QWidget page;
        auto *editor = new KivOptionsEditor(&page);
        page.show();
        QTreeView *view = treeOf(editor);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.opacity"), 5);
        KivOptions::instance()->setOption(QStringLiteral("options.mine"), 5);
        view->setCurrentIndex(rowNamed(view, QStringLiteral("options.ui.chat.opacity")));
        {
            KivoraTest::ModalDriver answer;
            answer.thenClick(QMessageBox::Yes);
            buttonNamed(editor, QStringLiteral("Reset..."))->click();
            QCOMPARE(answer.texts.value(0),
                QStringLiteral("Really reset options options.ui.chat.opacity to default value?"));
        }
        QCOMPARE(KivOptions::instance()->getOption(QStringLiteral("options.ui.chat.opacity")), QVariant(100));
        view->setCurrentIndex(rowNamed(view, QStringLiteral("options.mine")));
        {
            KivoraTest::ModalDriver answer;
            answer.thenClick(QMessageBox::Yes);
            // Has to come before the click that triggers the warning. It also makes the test fail
            // if the warning does not appear.
            QTest::ignoreMessage(QtWarningMsg, "Accessing missing option options.mine");
            buttonNamed(editor, QStringLiteral("Reset..."))->click();
        }
        QCOMPARE(KivOptions::instance()->getOption(QStringLiteral("options.mine")), QVariant(5));
    }

    // The embedded editor is not a top-level widget, so the search below finds the new window and
    // not the editor whose button was clicked.
    void detachOpensAnEditorWindowOfItsOwn()
    {
        QWidget page;
        auto *editor = new KivOptionsEditor(&page);
        page.show();
        auto *detach = editor->findChild<QToolButton *>(QStringLiteral("detachButton"));
        QVERIFY(detach);
        QVERIFY(!detach->toolTip().isEmpty());
        detach->click();
        KivOptionsEditor *window = nullptr;
        const QWidgetList widgets = QApplication::topLevelWidgets();
        for (QWidget *widget : widgets) {
            if (auto *candidate = qobject_cast<KivOptionsEditor *>(widget))
                window = candidate;
        }
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(!window->findChild<QToolButton *>(QStringLiteral("detachButton")));
        // The size is stated for 72 dots per inch and scaled to the screen: at 96 dpi, 800 by 600
        // becomes 1067 by 800.
        const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
        QCOMPARE(window->size(), QSize(qRound(800 * dpi / 72), qRound(600 * dpi / 72)));
        // The window has no parent here and deletes itself when closed, which the guard confirms.
        QPointer<KivOptionsEditor> guard(window);
        window->close();
        QTRY_VERIFY(guard.isNull());
    }

    // Changes the options directly, past the editor, and expects the view to follow each step: a
    // new row, a new value in an existing row, and the row's removal.
    void viewsFollowChangesFromElsewhere()
    {
        QWidget page;
        auto *editor = new KivOptionsEditor(&page);
        page.show();
        QTreeView *view = treeOf(editor);
        const int before = view->model()->rowCount();
        KivOptions::instance()->setOption(QStringLiteral("options.zz.added"), QStringLiteral("v"));
        QCOMPARE(view->model()->rowCount(), before + 1);
        const QModelIndex added = rowNamed(view, QStringLiteral("options.zz.added"));
        // Column 2 holds the value. The index is not persistent, but it can be read again after
        // the next call because changing a value neither adds nor removes rows; it must not be
        // used after the removal below.
        QCOMPARE(added.siblingAtColumn(2).data().toString(), QStringLiteral("v"));
        KivOptions::instance()->setOption(QStringLiteral("options.zz.added"), QStringLiteral("w"));
        QCOMPARE(added.siblingAtColumn(2).data().toString(), QStringLiteral("w"));
        // Removes the branch together with the option in it, which brings the row count back to
        // where it started.
        KivOptions::instance()->removeOption(QStringLiteral("options.zz"), true);
        QCOMPARE(view->model()->rowCount(), before);
    }
};

KIVORA_TEST(KivOptionsEditorTest)
#include "tst_kivoptionseditor.moc"
