#include "testregistry.h"

#include "chatedit.h"
#include "fontlabel.h"
#include "iconwidget.h"
#include "kivoptions.h"
#include "metaoptionstab.h"
#include "optionsdlgbase.h"
#include "optionstab.h"
#include "optionstabtree.h"
#include "statuscombobox.h"
#include "testdatadir.h"

#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// Behaves just like its base, but Q_OBJECT gives it a class name of its own; without the macro its
// meta-object would still say QLineEdit and the subclass row would test nothing new.
class OwnLineEdit : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;
};

// Pages left at this default share one key, so the page applied last decides its value. A test
// that reads the key back after changing one page must give the other page a different option.
const QString checkOption = QStringLiteral("options.ui.chat.use-expanding-line-edit");

// A page with one box for one option, and a count of its applies.
class CheckPage : public OptionsTab {
    Q_OBJECT

public:
    CheckPage(QObject *parent, const QByteArray &id, const QString &name = QStringLiteral("Check"),
        const QString &option = checkOption)
        : OptionsTab(parent, id, QByteArray(), name, QStringLiteral("A box"))
        , option(option)
    {
    }

    // Hands the form out once: while it exists, a further call returns nullptr. Tests read the
    // same pointer to learn whether the page has been opened.
    QWidget *widget() override
    {
        if (built)
            return nullptr;
        built = new QWidget;
        auto *layout = new QVBoxLayout(built);
        box = new QCheckBox(QStringLiteral("Expanding"), built);
        box->setObjectName(QStringLiteral("ck_box"));
        layout->addWidget(box);
        return built;
    }
    void applyOptions() override
    {
        // Counted before the box is looked at, so a page that was never opened still shows its
        // apply although it writes no option.
        ++applies;
        if (box)
            KivOptions::instance()->setOption(option, box->isChecked());
    }
    // Flips the box once on the way, so that restoring always fires its change signal.
    void restoreOptions() override
    {
        if (!box)
            return;
        const bool value = KivOptions::instance()->getOption(option).toBool();
        // setChecked() signals only on a real change. With false stored and a fresh box the states
        // run false, true, false, which gives two signals and ends on the stored value. The window
        // must not take either of them for a change by the user.
        box->setChecked(!value);
        box->setChecked(value);
    }

    QString option;
    // Guarded, since the form is destroyed along with its page on removeTab(); the box goes with
    // the form, and applying or restoring then skips it.
    QPointer<QWidget> built;
    QPointer<QCheckBox> box;
    int applies = 0;
};

// A page that holds whatever controls a test puts on it.
class ControlsPage : public OptionsTab {
    Q_OBJECT

public:
    explicit ControlsPage(QObject *parent)
        : OptionsTab(parent, "controls", QByteArray(), QStringLiteral("Controls"), QString())
    {
        // Built at once rather than in widget(), because a test has to put its controls on the
        // form before the window asks for it.
        page = new QWidget;
        new QVBoxLayout(page);
    }
    // Gives the form away and leaves page null, so a test that needs the form later must copy the
    // pointer first.
    QWidget *widget() override { return std::exchange(page, nullptr); }
    QWidget *page;
};

// Owns the dialog for one test. The pages are created with the dialog as their parent, so this
// object has to outlive every use of them.
struct Window {
    std::unique_ptr<OptionsDlgBase> dialog;

    Window()
        : dialog(new OptionsDlgBase(nullptr))
    {
        // The unique_ptr deletes the dialog; with the attribute on, closing it through OK would
        // delete it too, and result() could not be read afterwards.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    QListWidget *list() const { return dialog->findChild<QListWidget *>(QStringLiteral("lv_tabs")); }
    // Finds the button by its label, with contains() so that a mnemonic such as "&OK" matches as
    // well. Gives nullptr if there is none, which callers check before clicking.
    QPushButton *okButton() const
    {
        const auto buttons = dialog->findChildren<QPushButton *>();
        for (QPushButton *button : buttons) {
            if (button != dialog->applyButton() && button->text().contains(QLatin1String("OK")))
                return button;
        }
        return nullptr;
    }
};

} // namespace

// The page framework: building on first opening, the change tracking, Apply and OK, the
// page list.
class OptionsDlgBaseTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testDataDir(); }
    void cleanup() { KivOptions::reset(); }

    void okWithoutAChangeWritesNothing()
    {
        Window window;
        auto *first = new CheckPage(window.dialog.get(), "first");
        auto *second = new CheckPage(window.dialog.get(), "second");
        window.dialog->setPages({ first, second });
        window.dialog->show();
        // Only the opened page is built, and restoring it is no change.
        window.dialog->openTab(QStringLiteral("first"));
        QVERIFY(first->built && !second->built);
        QVERIFY(!window.dialog->applyButton()->isEnabled());
        // Both spies start after the page has been opened, so they record only what the OK click
        // causes.
        QSignalSpy applied(window.dialog.get(), &OptionsDlgBase::applyOptions);
        QSignalSpy written(KivOptions::instance(), &OptionsTree::optionChanged);
        QVERIFY(window.okButton());
        QTest::mouseClick(window.okButton(), Qt::LeftButton);
        QCOMPARE(applied.size(), 0);
        QCOMPARE(first->applies, 0);
        QCOMPARE(written.size(), 0);
        // OK still accepts the dialog although there was nothing to apply.
        QCOMPARE(window.dialog->result(), int(QDialog::Accepted));
    }

    void tickingABoxEnablesApply()
    {
        Window window;
        auto *first = new CheckPage(window.dialog.get(), "first");
        // Bound to another option, so that its apply cannot overwrite the value the first page
        // stores.
        auto *second = new CheckPage(
            window.dialog.get(), "second", QStringLiteral("Second"), QStringLiteral("options.ui.chat.auto-popup"));
        window.dialog->setPages({ first, second });
        window.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.dialog.get()));
        window.dialog->openTab(QStringLiteral("first"));
        const bool before = KivOptions::instance()->getOption(checkOption).toBool();
        // Aims near the left edge: a box stretched by its layout reacts only on its indicator and
        // text, so a click in the middle could miss.
        QTest::mouseClick(first->box, Qt::LeftButton, {}, QPoint(4, first->box->height() / 2));
        QVERIFY(window.dialog->applyButton()->isEnabled());
        // Ticking back is still a change; opening another page keeps the dirty state.
        QTest::mouseClick(first->box, Qt::LeftButton, {}, QPoint(4, first->box->height() / 2));
        window.list()->setCurrentRow(1);
        QCOMPARE(window.dialog->currentPageId(), QByteArray("second"));
        QVERIFY(second->built);
        QVERIFY(window.dialog->applyButton()->isEnabled());
        QSignalSpy applied(window.dialog.get(), &OptionsDlgBase::applyOptions);
        // The third click in all: the box goes from before to !before, back to before, and now to
        // !before again, which is the value expected in the option tree. The page is no longer the
        // shown one, yet its change is applied.
        QTest::mouseClick(first->box, Qt::LeftButton, {}, QPoint(4, first->box->height() / 2));
        QTest::mouseClick(window.dialog->applyButton(), Qt::LeftButton);
        QCOMPARE(applied.size(), 1);
        QCOMPARE(first->applies, 1);
        // Apply is not limited to the page that changed; the second page was opened but never
        // touched and is applied once too.
        QCOMPARE(second->applies, 1);
        QCOMPARE(KivOptions::instance()->getOption(checkOption).toBool(), !before);
        QVERIFY(!window.dialog->applyButton()->isEnabled());
        // Clean again: a second Apply does nothing.
        window.dialog->doApply();
        QCOMPARE(applied.size(), 1);
    }

    // The strings in the kind column select the branch that builds the control, so a new row needs
    // a matching branch; without one, change stays empty and calling it throws.
    void controlsAreTrackedByExactClass_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("tracked");
        QTest::newRow("line edit") << "QLineEdit" << true;
        QTest::newRow("font field") << "FontLabel" << true;
        QTest::newRow("icon button") << "IconButton" << true;
        QTest::newRow("chat editor") << "ChatEdit" << true;
        QTest::newRow("status box") << "StatusComboBox" << true;
        // The suffix does double duty: the comma leads to the plain line edit branch, and the word
        // isOption makes that branch set the property.
        QTest::newRow("line edit marked as no option") << "QLineEdit, isOption false" << false;
        QTest::newRow("line edit subclass") << "QLineEdit subclass" << false;
        QTest::newRow("double spin box") << "QDoubleSpinBox" << false;
    }

    void controlsAreTrackedByExactClass()
    {
        QFETCH(QString, kind);
        QFETCH(bool, tracked);
        Window window;
        auto *page = new ControlsPage(window.dialog.get());
        // Taken now, because setPages() and openTab() may call widget(), which empties the member.
        QWidget *form = page->page;
        // The user's change, driven through the control itself.
        std::function<void()> change;
        // The comma in the prefix matters: "QLineEdit subclass" also starts with QLineEdit and
        // must fall through to its own branch.
        if (kind == QLatin1String("QLineEdit") || kind.startsWith(QLatin1String("QLineEdit,"))) {
            auto *edit = new QLineEdit(form);
            // Set before the window gets the page, so the mark is already there when the controls
            // are looked at.
            if (kind.contains(QLatin1String("isOption")))
                edit->setProperty("isOption", false);
            change = [edit] {
                QTest::keyClicks(edit, QStringLiteral("x"));
            };
        } else if (kind == QLatin1String("QLineEdit subclass")) {
            auto *edit = new OwnLineEdit(form);
            change = [edit] {
                QTest::keyClicks(edit, QStringLiteral("x"));
            };
        } else if (kind == QLatin1String("FontLabel")) {
            // The field is read-only: the fonts page changes it by showing a chosen font.
            auto *edit = new FontLabel(form, "le_font");
            // Gives the field its starting font before the page is handed over. The change then
            // goes from 11 to 9 points, so the shown text really differs.
            edit->showFont(QStringLiteral("Sans Serif,11,-1,5,50,0,0,0,0,0"));
            change = [edit] {
                edit->showFont(QStringLiteral("Sans Serif,9,-1,5,50,0,0,0,0,0"));
            };
        } else if (kind == QLatin1String("IconButton")) {
            auto *button = new IconButton(form);
            // A click has to alter a state to count as a setting, so the button is made to toggle.
            button->setCheckable(true);
            button->setText(QStringLiteral("Bold"));
            change = [button] {
                QTest::mouseClick(button, Qt::LeftButton);
            };
        } else if (kind == QLatin1String("ChatEdit")) {
            auto *edit = new ChatEdit(form);
            change = [edit] {
                QTest::keyClicks(edit, QStringLiteral("hello"));
            };
        } else if (kind == QLatin1String("StatusComboBox")) {
            // Starts on Online so that one press of Down moves to a neighbouring entry; the row
            // relies on an entry following it.
            auto *box = new StatusComboBox(form, XMPP::Status::Online);
            change = [box] {
                QTest::keyClick(box, Qt::Key_Down);
            };
        } else if (kind == QLatin1String("QDoubleSpinBox")) {
            auto *box = new QDoubleSpinBox(form);
            change = [box] {
                QTest::keyClick(box, Qt::Key_Up);
            };
        }
        // Only direct children go into the layout. A recursive search would also return inner
        // parts, such as the line edit inside a spin box, and pull them out of their control.
        for (QWidget *child : form->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            form->layout()->addWidget(child);
        window.dialog->setPages({ page });
        window.dialog->show();
        window.dialog->openTab(QStringLiteral("controls"));
        QVERIFY(QTest::qWaitForWindowExposed(window.dialog.get()));
        // Guards the final comparison: were the window dirty from building the page, the tracked
        // rows would pass without any tracking.
        QVERIFY(!window.dialog->applyButton()->isEnabled());
        change();
        QCOMPARE(window.dialog->applyButton()->isEnabled(), tracked);
    }

    void changesBracketedByNoDirtyAreIgnored()
    {
        Window window;
        auto *page = new CheckPage(window.dialog.get(), "first");
        window.dialog->setPages({ page });
        window.dialog->openTab(QStringLiteral("first"));
        // While this is in force, both ways to dirty the window are tried: the signal of a tracked
        // box and dataChanged() from the page itself.
        emit page->noDirty(true);
        page->box->toggle();
        emit page->dataChanged();
        QVERIFY(!window.dialog->applyButton()->isEnabled());
        emit page->noDirty(false);
        // The toggle after the bracket has to count again, which shows that the box stayed
        // connected and was merely ignored.
        page->box->toggle();
        QVERIFY(window.dialog->applyButton()->isEnabled());
    }

    void pageListOrderAndRemoval()
    {
        Window window;
        auto *a = new CheckPage(window.dialog.get(), "a", QStringLiteral("A"));
        auto *b = new CheckPage(window.dialog.get(), "b", QStringLiteral("B"));
        window.dialog->setPages({ a });
        // With one page the list is hidden.
        window.dialog->show();
        QVERIFY(window.list()->isHidden());
        // An anchor id that is not listed puts the page at the end, giving A, B. The next
        // insertion names "a" and lands right behind it, giving A, C, B.
        window.dialog->insertPage(b, "nowhere");
        auto *c = new CheckPage(window.dialog.get(), "c", QStringLiteral("C"));
        window.dialog->insertPage(c, "a");
        QVERIFY(window.list()->isVisible());
        QStringList order;
        for (int row = 0; row < window.list()->count(); ++row)
            order << window.list()->item(row)->text();
        QCOMPARE(order, (QStringList { QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("B") }));
        // A page without an id is never listed.
        window.dialog->insertPage(new CheckPage(window.dialog.get(), QByteArray()), QByteArray());
        QCOMPARE(window.list()->count(), 3);

        // The current last entry goes: the one before it is opened.
        window.dialog->openTab(QStringLiteral("b"));
        // Guarded copies made before the removal show that removeTab() destroys the form and the
        // page object at once, without waiting for the event loop. The plain pointer b dangles
        // from then on.
        QPointer<QWidget> bWidget = b->built;
        QPointer<CheckPage> bPage = b;
        window.dialog->removeTab(QStringLiteral("b"));
        // From A, C, B the removal of B leaves no next entry, so the window falls back to C.
        QCOMPARE(window.dialog->currentPageId(), QByteArray("c"));
        QVERIFY(!bWidget && !bPage);
        // The current first entry goes: the next one is opened.
        window.dialog->openTab(QStringLiteral("a"));
        window.dialog->removeTab(QStringLiteral("a"));
        QCOMPARE(window.dialog->currentPageId(), QByteArray("c"));
        // Removing the only page left has to work too, although there is no neighbour to open.
        window.dialog->removeTab(QStringLiteral("c"));
        QCOMPARE(window.list()->count(), 0);
        QVERIFY(window.dialog->pages().isEmpty());
    }

    void unknownPageKeepsTheShownOne()
    {
        Window window;
        auto *a = new CheckPage(window.dialog.get(), "a");
        window.dialog->setPages({ a, new CheckPage(window.dialog.get(), "b") });
        window.dialog->openTab(QStringLiteral("a"));
        // Has to be announced before the call that logs it, and the text must match exactly; the
        // test also fails if the message never appears.
        QTest::ignoreMessage(QtWarningMsg,
            "OptionsDlgBase::Private::itemSelected(): could not create widget for id 'appearance_general'");
        window.dialog->openTab(QStringLiteral("appearance_general"));
        QCOMPARE(window.dialog->currentPageId(), QByteArray("a"));
    }

    void ctrlFOpensTheRawEditorWhichNeverMakesTheWindowDirty()
    {
        Window window;
        auto *a = new CheckPage(window.dialog.get(), "a");
        window.dialog->setPages({ a, new OptionsTabTree(window.dialog.get()) });
        window.dialog->show();
        window.dialog->openTab(QStringLiteral("a"));
        QVERIFY(QTest::qWaitForWindowExposed(window.dialog.get()));
        // Sent to the dialog rather than to a control, so it is the window's own shortcut that has
        // to switch pages.
        QTest::keyClick(window.dialog.get(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(window.dialog->currentPageId(), QByteArray("tree"));
        auto *warning = window.dialog->findChild<QLabel *>(QStringLiteral("lb_warning"));
        QVERIFY(warning && warning->isVisible());
        QCOMPARE(warning->text(),
            QStringLiteral("Please note: This editor will change the options directly. Pressing Cancel will not "
                           "revert these changes."));
        // Filtering and the flat list are no changes of options.
        const auto edits = window.dialog->findChildren<QLineEdit *>();
        for (QLineEdit *edit : edits) {
            // isValid() asks whether the property is set at all, whatever its value. That picks
            // the editor's own filter field and leaves unmarked fields alone.
            if (edit->isVisible() && edit->property("isOption").isValid())
                QTest::keyClicks(edit, QStringLiteral("chat"));
        }
        const auto boxes = window.dialog->findChildren<QCheckBox *>();
        for (QCheckBox *box : boxes) {
            // The search covers the whole dialog, including the box of page "a". That one lacks
            // the property and is skipped, since toggling it would rightly make the window dirty.
            if (box->property("isOption").isValid())
                box->toggle();
        }
        QVERIFY(!window.dialog->applyButton()->isEnabled());
        // Escape does not close the window.
        QTest::keyClick(window.dialog.get(), Qt::Key_Escape);
        QVERIFY(window.dialog->isVisible());
    }

    void containerBuildsEachTabWhenShown()
    {
        Window window;
        auto *meta = new MetaOptionsTab(window.dialog.get(), "meta", QByteArray(), QStringLiteral("Meta"),
            QStringLiteral("Children"), QStringLiteral("kiv/advanced"));
        auto *one = new CheckPage(meta, "one", QStringLiteral("One"));
        auto *two = new CheckPage(meta, "two", QStringLiteral("Two"));
        // Has an id but no name, so it gets no tab: three children are added and two tabs are
        // counted. It remains a child and takes part in Apply.
        auto *hidden = new CheckPage(meta, "hidden", QString());
        meta->addChild(one);
        meta->addChild(two);
        meta->addChild(hidden);
        window.dialog->setPages({ meta, new CheckPage(window.dialog.get(), "other") });
        window.dialog->show();
        window.dialog->openTab(QStringLiteral("meta"));
        auto *tabs = window.dialog->findChild<QTabWidget *>();
        QVERIFY(tabs);
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabToolTip(0), QStringLiteral("A box"));
        // Opening the container builds the child behind the current tab and no other.
        QVERIFY(one->built && !two->built);
        QVERIFY(!window.dialog->applyButton()->isEnabled());
        tabs->setCurrentIndex(1);
        QVERIFY(two->built);
        // The second child is built and restored only now, and the flip of its box while restoring
        // must stay unnoticed, just as on first opening.
        QVERIFY(!window.dialog->applyButton()->isEnabled());
        // A box of a child tab is tracked like any other.
        two->box->toggle();
        QVERIFY(window.dialog->applyButton()->isEnabled());
        window.dialog->doApply();
        QCOMPARE(one->applies, 1);
        QCOMPARE(two->applies, 1);
        // Apply reaches the tabless child as well. It counts the call but writes nothing, because
        // its box was never built.
        QCOMPARE(hidden->applies, 1);
        QVERIFY(!hidden->built);
        // Other tabs are locked while one is being edited.
        meta->enableOtherTabs(false);
        // The current tab, index 1 here, is the one that stays usable.
        QVERIFY(!tabs->isTabEnabled(0) && tabs->isTabEnabled(1));
        meta->enableOtherTabs(true);
        QVERIFY(tabs->isTabEnabled(0));
    }
};

KIVORA_TEST(OptionsDlgBaseTest)
#include "tst_optionsdlgbase.moc"
