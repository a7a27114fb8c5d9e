/*
 * Drives the reasons editor and the topic dialog through their own widgets, found by object name,
 * and compares what the dialogs return with what ends up in the option. The reasons tests run the
 * editor in two ways: shown directly, or opened by pickReason while a queued ModalDriver step acts
 * as the user. Since the option belongs to a shared KivOptions instance, it is emptied before
 * every test function. The last test leaves the option alone and follows the topic dialog from
 * adding a language to closing its tabs.
 */
#include "testregistry.h"

#include "groupchattopicdlg.h"
#include "kivoptions.h"
#include "modaldriver.h"
#include "mucreasonseditor.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

namespace {

// Reads the option itself instead of asking the editor, so a test can tell a change that was
// stored from one that exists only in the open list.
QStringList storedReasons()
{
    return KivOptions::instance()->getOption(QStringLiteral("options.muc.reasons"), QStringList()).toStringList();
}

// A missing button is reported under its object name. QVERIFY2 returns from this helper only, so
// the calling test goes on to its next statement with the failure already recorded.
void click(QWidget *dialog, const char *name)
{
    auto *button = dialog->findChild<QPushButton *>(QLatin1String(name));
    QVERIFY2(button, name);
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

// The reasons editor keeps the ready-made reasons in its option; the topic dialog's
// language tabs.
class MUCReasonsEditorTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function. Without the reset, reasons stored by one test
    // would show up in the list counts of the next.
    void init() { KivOptions::instance()->setOption(QStringLiteral("options.muc.reasons"), QStringList()); }

    void addTrimsButOkKeepsBlanks()
    {
        MUCReasonsEditor editor;
        editor.show();
        auto *text = editor.findChild<QLineEdit *>(QStringLiteral("txtReason"));
        auto *list = editor.findChild<QListWidget *>(QStringLiteral("lstReasons"));
        QVERIFY(text && list);
        QTest::keyClicks(text, QStringLiteral("  too noisy  "));
        click(&editor, "btnAdd");
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QStringLiteral("too noisy"));
        // Blank text adds nothing; Remove without a current entry does nothing.
        text->setText(QStringLiteral("   "));
        click(&editor, "btnAdd");
        // With no current item the Remove click has no target, so the count of 1 checked below
        // covers both the blank Add and this click.
        list->setCurrentItem(nullptr);
        click(&editor, "btnRemove");
        QCOMPARE(list->count(), 1);
        text->setText(QStringLiteral("  spam  "));
        QVERIFY(editor.grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/mucreasons.png")));
        // The field still holds "  spam  ", which was never added. Ok returns it with its spaces
        // as the reason, while the stored list gets just the trimmed "too noisy" from the earlier
        // Add.
        click(&editor, "btnOk");
        QCOMPARE(editor.result(), int(QDialog::Accepted));
        QCOMPARE(editor.reason(), QStringLiteral("  spam  "));
        QCOMPARE(storedReasons(), QStringList { "too noisy" });
    }

    void pickingAnEntryMakesItTheReason()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.muc.reasons"), QStringList { "flood", "rude" });
        QCOMPARE(MUCReasonsEditor::savedReasons(), (QStringList { "flood", "rude" }));
        KivoraTest::ModalDriver modals;
        // The step has to be queued before pickReason is called, because pickReason returns only
        // once the dialog has been closed. The done() check afterwards proves that the step really
        // ran.
        modals.then<MUCReasonsEditor>([](MUCReasonsEditor *editor) {
            auto *list = editor->findChild<QListWidget *>(QStringLiteral("lstReasons"));
            // Selecting a row copies its text into the line edit, which is where the returned
            // reason comes from.
            list->setCurrentRow(0);
            QCOMPARE(editor->findChild<QLineEdit *>(QStringLiteral("txtReason"))->text(), QStringLiteral("flood"));
            // Removing the current entry makes the next one current, and so the reason.
            click(editor, "btnRemove");
            QCOMPARE(editor->findChild<QLineEdit *>(QStringLiteral("txtReason"))->text(), QStringLiteral("rude"));
            click(editor, "btnOk");
        });
        QString reason;
        QVERIFY(MUCReasonsEditor::pickReason(nullptr, &reason));
        QVERIFY(modals.done());
        QCOMPARE(reason, QStringLiteral("rude"));
        QCOMPARE(storedReasons(), QStringList { "rude" });
    }

    void emptyOkAcceptsAndCancelDropsUnsavedEdits()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.muc.reasons"), QStringList { "flood" });
        {
            // The block ends this driver's life before the next one is set up, so each dialog
            // meets only its own step.
            KivoraTest::ModalDriver modals;
            modals.then<MUCReasonsEditor>([](MUCReasonsEditor *editor) {
                editor->findChild<QLineEdit *>(QStringLiteral("txtReason"))->setText(QStringLiteral("off topic"));
                click(editor, "btnAdd");
                click(editor, "btnCancel");
            });
            // A recognisable starting value shows that Cancel leaves the caller's string alone
            // instead of clearing it.
            QString reason = QStringLiteral("untouched");
            QVERIFY(!MUCReasonsEditor::pickReason(nullptr, &reason));
            QCOMPARE(reason, QStringLiteral("untouched"));
            QCOMPARE(storedReasons(), QStringList { "flood" });
        }
        {
            KivoraTest::ModalDriver modals;
            modals.then<MUCReasonsEditor>([](MUCReasonsEditor *editor) {
                editor->findChild<QLineEdit *>(QStringLiteral("txtReason"))->setText(QStringLiteral("off topic"));
                click(editor, "btnAdd");
                // Save writes the list at once, so the Cancel that follows still makes pickReason
                // return false but does not take "off topic" out of the option.
                click(editor, "btnSave");
                editor->findChild<QLineEdit *>(QStringLiteral("txtReason"))->clear();
                click(editor, "btnCancel");
            });
            // The reason pointer may be null, at least when the dialog is cancelled.
            QVERIFY(!MUCReasonsEditor::pickReason(nullptr, nullptr));
            QCOMPARE(storedReasons(), (QStringList { "flood", "off topic" }));
        }
        KivoraTest::ModalDriver modals;
        modals.then<MUCReasonsEditor>([](MUCReasonsEditor *editor) { click(editor, "btnOk"); });
        // Starting from "x" shows that Ok with an empty field overwrites the string with an empty
        // one and still counts as accepted.
        QString reason = QStringLiteral("x");
        QVERIFY(MUCReasonsEditor::pickReason(nullptr, &reason));
        QCOMPARE(reason, QString());
    }

    // A language added twice selects its tab; a language of one script and one territory
    // shows neither row.
    void addLanguageDialogPicksOrSelectsTabs()
    {
        QWidget window;
        GroupchatTopicDlg dialog(&window);
        dialog.setTopics({});
        dialog.show();
        // An empty topic map still opens with one tab, so the first language added below becomes
        // index 1.
        QCOMPARE(dialog.tabs()->count(), 1);
        auto *add = dialog.tabs()->cornerWidget(Qt::TopRightCorner);
        QVERIFY(add);
        QTest::mouseClick(add, Qt::LeftButton);
        QDialog *addDlg = dialog.addLanguageDialog();
        QVERIFY(addDlg);
        auto *lang = addDlg->findChild<QComboBox *>(QStringLiteral("cmbLang"));
        QCOMPARE(lang->itemText(0), QStringLiteral("Any Language"));
        // findData gives -1 for a language that is not offered. The check for an index above 0
        // catches that as well as the "Any Language" entry at 0.
        lang->setCurrentIndex(lang->findData(int(QLocale::Icelandic)));
        QVERIFY(lang->currentIndex() > 0);
        QVERIFY(addDlg->findChild<QComboBox *>(QStringLiteral("cmbScript"))->isHidden());
        QVERIFY(addDlg->findChild<QComboBox *>(QStringLiteral("cmbCountry"))->isHidden());
        // Serbian is written in more than one script, so its script row must appear. Going back to
        // Icelandic before accepting also checks that the choice can be changed without upsetting
        // the result.
        lang->setCurrentIndex(lang->findData(int(QLocale::Serbian)));
        QVERIFY(!addDlg->findChild<QComboBox *>(QStringLiteral("cmbScript"))->isHidden());
        lang->setCurrentIndex(lang->findData(int(QLocale::Icelandic)));
        addDlg->accept();
        QCOMPARE(dialog.tabs()->count(), 2);
        QCOMPARE(dialog.tabs()->currentIndex(), 1);
        // The same language again: its tab is selected, none added.
        dialog.tabs()->setCurrentIndex(0);
        // The first tab was made current just before, so finding index 1 current at the end can
        // only come from this second request.
        QTest::mouseClick(add, Qt::LeftButton);
        addDlg = dialog.addLanguageDialog();
        QVERIFY(addDlg);
        lang = addDlg->findChild<QComboBox *>(QStringLiteral("cmbLang"));
        lang->setCurrentIndex(lang->findData(int(QLocale::Icelandic)));
        addDlg->accept();
        QCOMPARE(dialog.tabs()->count(), 2);
        QCOMPARE(dialog.tabs()->currentIndex(), 1);
        // Only the language is set, so the lookup succeeds only if the dialog stored the topic
        // without a particular script or territory.
        LanguageManager::LangId icelandic;
        icelandic.language = QLocale::Icelandic;
        QVERIFY(dialog.topics().contains(icelandic));
        // Closing every tab leaves nothing to send.
        while (dialog.tabs()->count() > 0)
            emit dialog.tabs()->tabCloseRequested(0);
        // The loop above relies on every close request removing the tab at index 0; otherwise it
        // would not end.
        QVERIFY(dialog.topics().isEmpty());
    }
};

KIVORA_TEST(MUCReasonsEditorTest)

#include "tst_mucreasonseditor.moc"
