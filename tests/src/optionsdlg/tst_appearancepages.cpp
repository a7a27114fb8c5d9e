/*
 * Shows the Appearance page in a real options window and works its check boxes, sliders, font and
 * colour dialogs with mouse and keys, comparing what the widgets show with what the option store
 * holds. The window tests share one path: options are put in the store, openTab() builds a window
 * over them, widgets are clicked, apply() presses Apply, and the store is read back. The steps
 * meet in the window member and the KivOptions singleton, so cleanup() drops both after a test.
 * Tests that check persistence close the window and open a second one, which can know the values
 * from the store alone.
 */
#include "testregistry.h"

#include "coloropt.h"
#include "fontlabel.h"
#include "kivoptions.h"
#include "metaoptionstab.h"
#include "optionsdlg.h"

#include <QtCore/QPointer>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>

namespace {

// Completed by a short key: "messages.link" gives "options.ui.look.colors.messages.link".
const QString appearanceColorPrefix = QStringLiteral("options.ui.look.colors.");

// Without KIVORA_BUILD_DIR the picture goes to the working directory, as
// "./options-appearance.png". The directory has to exist and be writable, because callers verify
// the result of save() and a missing picture fails the test.
QString appearanceShot(const QString &name)
{
    return qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QLatin1Char('/') + name;
}

// Hands back the variant itself, not a colour or a text, so that a test can check the type that
// was written as well as the value.
QVariant storedOption(const QString &name)
{
    return KivOptions::instance()->getOption(name, QVariant());
}

void storeOption(const QString &name, const QVariant &value)
{
    KivOptions::instance()->setOption(name, value);
}

// The colour a row is expected to show while its option holds no usable one. ColorOpt turns the
// full option key into a palette role, and the live application palette supplies the colour, so
// the expectation holds under whatever theme the tests run.
QColor paletteColor(const QString &key)
{
    return QGuiApplication::palette().color(ColorOpt::instance()->colorRole(appearanceColorPrefix + key));
}

// The colour the button's swatch shows, read from its middle.
QColor shownColor(QToolButton *button)
{
    // QIcon may return a pixmap smaller than asked for, and pixelColor() outside the image yields
    // an invalid colour, so the swatch has to be at least 9 pixels wide and high for this to work.
    return button->icon().pixmap(16, 16).toImage().pixelColor(8, 8);
}

// The colour the button carries as data, apart from the one painted in its icon; tests compare
// both because one could change without the other. A missing property gives an invalid QColor.
QColor heldColor(QToolButton *button)
{
    return button->property("kiv_color").value<QColor>();
}

// Aims 4 pixels from the left edge, at the indicator. The default target of mouseClick() is the
// widget's centre, which in a box stretched by its layout can lie beyond the label, where a click
// does not toggle.
void clickBox(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
}

// Waits up to 10 seconds for a visible Dialog below parent and returns null when none appears. The
// click that opens the dialog must have returned before this is called, so it suits dialogs that
// are shown without blocking in exec().
template<typename Dialog> Dialog *openDialog(QWidget *parent)
{
    Dialog *shown = nullptr;
    // A dialog closed earlier may still wait for its deletion; only the shown one counts.
    const bool found = QTest::qWaitFor(
        [&] {
            const auto dialogs = parent->findChildren<Dialog *>();
            for (Dialog *dialog : dialogs) {
                if (dialog->isVisible())
                    shown = dialog;
            }
            return shown != nullptr;
        },
        10000);
    return found ? shown : nullptr;
}

// Finds the button by its standard role, so the label's wording does not matter. It needs a dialog
// drawn by Qt with a QDialogButtonBox inside; a native platform dialog has none. A failed check
// here ends this helper but not the test that called it.
void clickDialogButton(QDialog *dialog, QDialogButtonBox::StandardButton which)
{
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QPushButton *button = buttons->button(which);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    // Hidden is enough to go on: the dialog object may live a little longer, which is why
    // openDialog() filters by visibility.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 10000);
}

} // namespace

// The Appearance page of the preferences window and its Fonts && Colors and Misc. tabs,
// driven through their widgets.
class AppearancePagesTest : public QObject {
    Q_OBJECT

    QPointer<OptionsDlg> window;

    // Expects no window to be open: the member is overwritten, so a test that opens a second one
    // calls closeWindow() first. Like the other helpers, it returns early on a failed check while
    // the calling test carries on.
    void openTab(const QString &tabText)
    {
        window = new OptionsDlg(nullptr);
        window->resize(800, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->openTab(QStringLiteral("appearance"));
        QCOMPARE(window->currentPageId(), QByteArray("appearance"));
        auto *tabs = window->findChild<OptionsTabWidget *>();
        QVERIFY(tabs);
        QTabBar *bar = tabs->tabBar();
        // Tab texts are compared raw, with the doubled ampersand that stands for a literal one, as
        // in "Fonts && Colors". If no text matches, nothing is clicked and the comparison after
        // the loop fails.
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == tabText)
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        }
        QCOMPARE(tabs->tabText(tabs->currentIndex()), tabText);
        // Loading stored values must not count as a change. The later checks of the Apply button
        // mean something only because it starts out disabled.
        QVERIFY(!window->applyButton()->isEnabled());
    }

    // Deleting clears the QPointer, so cleanup() can call this again after a test has already
    // closed its window.
    void closeWindow() { delete window; }

    // The check before the click proves that the page noticed a change, since a click on a
    // disabled button would silently do nothing; the one after it proves that applying cleared the
    // changed state.
    void apply()
    {
        QVERIFY(window->applyButton()->isEnabled());
        QTest::mouseClick(window->applyButton(), Qt::LeftButton);
        QVERIFY(!window->applyButton()->isEnabled());
    }

    // Searches the whole window by object name, at any depth; null when no T has that name.
    template<typename T> T *child(const QString &name) { return window->findChild<T *>(name); }

    // A colour row is a check box and a button sharing one name: "cOnline" stands for ck_cOnline
    // and pb_cOnline.
    QCheckBox *colorBox(const char *name) { return child<QCheckBox>(QStringLiteral("ck_") + QLatin1String(name)); }
    QToolButton *colorButton(const char *name)
    {
        return child<QToolButton>(QStringLiteral("pb_") + QLatin1String(name));
    }

    // Toggles a box there and back, which marks the window dirty and changes nothing.
    void touch(QCheckBox *box)
    {
        // apply() needs an enabled button, and the tests want the page written out although no
        // value differs. Two clicks give both: the box ends as it began, but the window stays
        // marked as changed.
        clickBox(box);
        clickBox(box);
        QVERIFY(window->applyButton()->isEnabled());
    }

private slots:
    void cleanup()
    {
        // Runs after each test and each data row, failed ones included. The window goes first, so
        // that no page is still open while the options are reset.
        closeWindow();
        KivOptions::reset();
    }

    void textBuildShowsFontsIconsAndMiscTabs()
    {
        openTab(QStringLiteral("Icons"));
        // The icon pages sit in a nested widget of the same class. findChild() reaches a parent
        // before its descendants, so this is the outer one.
        auto *tabs = window->findChild<OptionsTabWidget *>();
        QStringList texts;
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
        QCOMPARE(texts, (QStringList { "Fonts && Colors", "Icons", "Misc." }));
        // The Icons tab holds the iconset pages in their order.
        QStringList iconsetTabs;
        for (OptionsTabWidget *inner : window->findChildren<OptionsTabWidget *>()) {
            if (inner != tabs)
                for (int i = 0; i < inner->count(); ++i)
                    iconsetTabs << inner->tabText(i);
        }
        QCOMPARE(iconsetTabs,
            (QStringList {
                "Emoticons", "Moods", "Activity", "Clients", "Roster Icons", "System Icons", "Affiliations" }));
        QVERIFY(window->grab().save(appearanceShot(QStringLiteral("options-appearance.png"))));
        // A child page is not an entry of the window.
        QTest::ignoreMessage(QtWarningMsg,
            "OptionsDlgBase::Private::itemSelected(): could not create widget for id 'appearance_general'");
        // The warning announced above has to arrive during this call, as an ignoreMessage() left
        // unmatched fails the test. The refused request leaves the current page in place.
        window->openTab(QStringLiteral("appearance_general"));
        QCOMPARE(window->currentPageId(), QByteArray("appearance"));
    }

    // Three ways for a colour to be unset: an invalid QColor, a text that names no colour, and no
    // option at all. The last is written as an empty QVariant, which the test takes as the order
    // to remove the option.
    void unsetColourRestoresUntickedAndAppliesInvalid_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addRow("online contacts, no colour") << "cOnline"
                                                    << "contactlist.status.online" << QVariant::fromValue(QColor());
        QTest::addRow("list background, no colour") << "cListBack"
                                                    << "contactlist.background" << QVariant::fromValue(QColor());
        QTest::addRow("tooltip background, not a colour")
            << "cToolTipBack"
            << "tooltip.background" << QVariant(QStringLiteral("not a colour"));
        QTest::addRow("link, absent") << "cLink"
                                      << "messages.link" << QVariant();
    }

    void unsetColourRestoresUntickedAndAppliesInvalid()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        // Asks whether the variant holds anything, not whether the colour is valid: a variant
        // around an invalid QColor passes and is stored, while the empty one of the "link" row
        // leads to removal.
        if (stored.isValid())
            storeOption(appearanceColorPrefix + key, stored);
        else
            KivOptions::instance()->removeOption(appearanceColorPrefix + key, false);
        openTab(QStringLiteral("Fonts && Colors"));
        QCheckBox *box = colorBox(name.toLatin1().constData());
        QToolButton *button = colorButton(name.toLatin1().constData());
        QVERIFY(box && button);
        QVERIFY(!box->isChecked());
        QCOMPARE(shownColor(button), paletteColor(key));
        QCOMPARE(heldColor(button), paletteColor(key));

        // Touches another row's box, so the row under test is written without having been edited
        // itself.
        touch(colorBox("cSysMsg"));
        apply();
        const QVariant written = storedOption(appearanceColorPrefix + key);
        // An invalid colour alone would prove little, since "not a colour" also converts to one.
        // The type shows that the text was replaced by a real QColor and that the absent option
        // now exists.
        QCOMPARE(written.metaType(), QMetaType::fromType<QColor>());
        QVERIFY(!written.value<QColor>().isValid());
    }

    // Takes two rows through one window: away starts with a stored colour, online with none. After
    // Apply their states have swapped, and a second window has to show that.
    void tickingAndUntickingShowTheColourInForce()
    {
        storeOption(
            appearanceColorPrefix + QStringLiteral("contactlist.status.away"), QColor(QStringLiteral("#004bb4")));
        KivOptions::instance()->removeOption(
            appearanceColorPrefix + QStringLiteral("contactlist.status.online"), false);
        openTab(QStringLiteral("Fonts && Colors"));
        QVERIFY(window->grab().save(appearanceShot(QStringLiteral("options-appearance_general.png"))));

        // A set colour: ticked, unticking shows the palette's, ticking again the stored one.
        QCheckBox *away = colorBox("cAway");
        QToolButton *awayButton = colorButton("cAway");
        QVERIFY(away->isChecked());
        QCOMPARE(shownColor(awayButton), QColor(QStringLiteral("#004bb4")));
        clickBox(away);
        QCOMPARE(shownColor(awayButton), paletteColor(QStringLiteral("contactlist.status.away")));
        clickBox(away);
        QCOMPARE(shownColor(awayButton), QColor(QStringLiteral("#004bb4")));
        // The third click leaves the box unticked, so Apply has to store an invalid colour in
        // place of #004bb4.
        clickBox(away);

        // An unset one ticked takes the palette's colour as its own.
        clickBox(colorBox("cOnline"));
        apply();
        QCOMPARE(
            storedOption(appearanceColorPrefix + QStringLiteral("contactlist.status.away")).value<QColor>(), QColor());
        const QColor palette = paletteColor(QStringLiteral("contactlist.status.online"));
        QCOMPARE(
            storedOption(appearanceColorPrefix + QStringLiteral("contactlist.status.online")).value<QColor>(), palette);

        closeWindow();
        openTab(QStringLiteral("Fonts && Colors"));
        // The online box stays ticked although its colour equals the palette's: what counts is
        // that a valid colour is stored, not that it differs.
        QVERIFY(!colorBox("cAway")->isChecked());
        QVERIFY(colorBox("cOnline")->isChecked());
    }

    void pickedColourTicksItsBoxAndIsStored()
    {
        KivOptions::instance()->removeOption(
            appearanceColorPrefix + QStringLiteral("contactlist.status.online"), false);
        openTab(QStringLiteral("Fonts && Colors"));
        QCheckBox *box = colorBox("cOnline");
        QToolButton *button = colorButton("cOnline");
        QVERIFY(!box->isChecked());
        QTest::mouseClick(button, Qt::LeftButton);
        auto *dialog = openDialog<QColorDialog>(window);
        QVERIFY(dialog);
        // The dialog starts from the colour on the swatch, even though the box is unticked and
        // that colour comes from the palette.
        QCOMPARE(dialog->currentColor(), paletteColor(QStringLiteral("contactlist.status.online")));
        const QColor picked(QStringLiteral("#123456"));
        dialog->setCurrentColor(picked);
        clickDialogButton(dialog, QDialogButtonBox::Ok);
        QVERIFY(box->isChecked());
        QCOMPARE(heldColor(button), picked);
        QCOMPARE(shownColor(button), picked);
        apply();
        QCOMPARE(
            storedOption(appearanceColorPrefix + QStringLiteral("contactlist.status.online")).value<QColor>(), picked);

        // A pick on a ticked box replaces its colour; a cancelled one changes nothing.
        QTest::mouseClick(button, Qt::LeftButton);
        dialog = openDialog<QColorDialog>(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->currentColor(), picked);
        // Changed before cancelling on purpose: a page that followed the dialog's current colour
        // instead of the accepted one would now hold #abcdef and fail below.
        dialog->setCurrentColor(QColor(QStringLiteral("#abcdef")));
        clickDialogButton(dialog, QDialogButtonBox::Cancel);
        QCOMPARE(heldColor(button), picked);
        QVERIFY(!window->applyButton()->isEnabled());
    }

    void singleLineStatusMessagesHideTheirRowWhichStillWrites()
    {
        const QString statusKey = appearanceColorPrefix + QStringLiteral("contactlist.status-messages");
        storeOption(QStringLiteral("options.ui.contactlist.status-messages.single-line"), true);
        // Stored as text, as an older file has it: written back as a colour proves the write.
        storeOption(statusKey, QStringLiteral("#808080"));
        openTab(QStringLiteral("Fonts && Colors"));
        // isHidden() tells that the widget itself was hidden; isVisible() would also be false for
        // a widget that merely sits on a tab not shown.
        QVERIFY(colorBox("cStatus")->isHidden());
        QVERIFY(colorButton("cStatus")->isHidden());
        QVERIFY(colorBox("cStatus")->isChecked());
        touch(colorBox("cSysMsg"));
        apply();
        const QVariant written = storedOption(statusKey);
        QCOMPARE(written.metaType(), QMetaType::fromType<QColor>());
        QCOMPARE(written.value<QColor>(), QColor(QStringLiteral("#808080")));
    }

    // The label keeps two things apart: the stored description, returned by fontName(), and the
    // readable text. An unreadable description falls back to the default font in the text but must
    // survive cancelling and applying unchanged.
    void cancelledFontDialogKeepsTheStoredText()
    {
        const QString chatKey = QStringLiteral("options.ui.look.font.chat");
        // Three fields are no font description the toolkit reads.
        const QString unreadable = QStringLiteral("Sans Serif,eleven,x");
        storeOption(chatKey, unreadable);
        openTab(QStringLiteral("Fonts && Colors"));
        auto *field = child<FontLabel>(QStringLiteral("le_fChat"));
        QVERIFY(field);
        QVERIFY(field->isReadOnly());
        QCOMPARE(field->fontName(), unreadable);
        QCOMPARE(field->text(), QStringLiteral("%1 %2").arg(QFont().family()).arg(QFont().pointSize()));

        QTest::mouseClick(child<QPushButton>(QStringLiteral("pb_fChat")), Qt::LeftButton);
        auto *dialog = openDialog<QFontDialog>(window);
        QVERIFY(dialog);
        clickDialogButton(dialog, QDialogButtonBox::Cancel);
        QCOMPARE(field->fontName(), unreadable);
        QVERIFY(!window->applyButton()->isEnabled());

        touch(colorBox("cSysMsg"));
        apply();
        QCOMPARE(storedOption(chatKey).toString(), unreadable);
    }

    void chosenFontIsShownAndStored()
    {
        const QString rosterKey = QStringLiteral("options.ui.look.font.contactlist");
        storeOption(rosterKey, QStringLiteral("Sans Serif,11,-1,5,50,0,0,0,0,0"));
        openTab(QStringLiteral("Fonts && Colors"));
        auto *field = child<FontLabel>(QStringLiteral("le_fRoster"));
        QCOMPARE(field->text(), QStringLiteral("Sans Serif 11"));
        // Measured while the label shows the 11 point font, to be compared after the 26 point one
        // is set.
        const int rowHeight = field->sizeHint().height();

        QTest::mouseClick(child<QPushButton>(QStringLiteral("pb_fRoster")), Qt::LeftButton);
        auto *dialog = openDialog<QFontDialog>(window);
        QVERIFY(dialog);
        const QStringList families = QFontDatabase::families();
        QVERIFY(!families.isEmpty());
        // Installed families differ between machines, so the first one present is taken.
        dialog->setCurrentFont(QFont(families.constFirst(), 26));
        // Read back because the dialog may settle on a font other than the one requested; the
        // checks below compare with what it really holds.
        const QFont chosen = dialog->currentFont();
        clickDialogButton(dialog, QDialogButtonBox::Ok);
        QCOMPARE(field->fontName(), chosen.toString());
        QCOMPARE(field->text(), QStringLiteral("%1 %2").arg(chosen.family()).arg(chosen.pointSize()));
        QCOMPARE(field->font().pointSize(), chosen.pointSize());
        // A large font keeps the row as tall as before.
        QCOMPARE(field->sizeHint().height(), rowHeight);
        apply();
        QCOMPARE(storedOption(rosterKey).toString(), chosen.toString());

        closeWindow();
        openTab(QStringLiteral("Fonts && Colors"));
        QCOMPARE(child<FontLabel>(QStringLiteral("le_fRoster"))->fontName(), chosen.toString());
    }

    // A font sized in pixels reports a point size of -1, and the label prints that as it is. The
    // full description is still kept, so the 20 pixels are not lost. The label stands alone here,
    // without a window.
    void pixelSizedFontShowsMinusOne()
    {
        QFont font(QStringLiteral("Sans Serif"));
        font.setPixelSize(20);
        FontLabel label(nullptr, "le_pixels");
        QCOMPARE(label.objectName(), QStringLiteral("le_pixels"));
        label.showFont(font.toString());
        QCOMPARE(label.text(), QStringLiteral("Sans Serif -1"));
        QCOMPARE(label.fontName(), font.toString());
    }

    // Shown values stay between 10 and 100: a stored 0 becomes 10, a stored 150 becomes 100, and
    // 50 passes unchanged.
    void opacityIsKeptInItsRange_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        QTest::addRow("none") << 0 << 10;
        QTest::addRow("lowest") << 10 << 10;
        QTest::addRow("half") << 50 << 50;
        QTest::addRow("above full") << 150 << 100;
    }

    void opacityIsKeptInItsRange()
    {
        QFETCH(int, stored);
        QFETCH(int, shown);
        const QString rosterKey = QStringLiteral("options.ui.contactlist.opacity");
        const QString chatKey = QStringLiteral("options.ui.chat.opacity");
        storeOption(rosterKey, stored);
        storeOption(chatKey, stored);
        // openTab() also checks that Apply is disabled, so showing 100 for a stored 150 must not
        // mark the window as changed.
        openTab(QStringLiteral("Misc."));
        for (const char *name : { "rosterop", "chatdlgop" }) {
            auto *slider = child<QSlider>(QStringLiteral("sl_") + QLatin1String(name));
            auto *value = child<QLabel>(QStringLiteral("lb_%1_val").arg(QLatin1String(name)));
            QVERIFY(slider && value);
            QCOMPARE(slider->value(), shown);
            QCOMPARE(value->text(), QString::number(shown));
        }
        touch(child<QCheckBox>(QStringLiteral("ck_outlineHeadings")));
        apply();
        // Applying writes the slider's value, so the out-of-range number is replaced in the store:
        // 150 has become 100.
        QCOMPARE(storedOption(rosterKey).toInt(), shown);
        QCOMPARE(storedOption(chatKey).toInt(), shown);
    }

    void lookMiscRoundTrip()
    {
        openTab(QStringLiteral("Misc."));
        QVERIFY(window->grab().save(appearanceShot(QStringLiteral("options-appearance_misc.png"))));
        auto *slim = child<QCheckBox>(QStringLiteral("ck_newHeadings"));
        auto *outlined = child<QCheckBox>(QStringLiteral("ck_outlineHeadings"));
        auto *chat = child<QSlider>(QStringLiteral("sl_chatdlgop"));
        QVERIFY(!slim->isChecked() && !outlined->isChecked());
        QCOMPARE(chat->value(), 100);
        clickBox(slim);
        // Each key press lowers the slider by one step of 1, from 100 to 99 and then to 98.
        QTest::keyClick(chat, Qt::Key_Left);
        QTest::keyClick(chat, Qt::Key_Left);
        QCOMPARE(child<QLabel>(QStringLiteral("lb_chatdlgop_val"))->text(), QStringLiteral("98"));
        apply();
        QCOMPARE(storedOption(QStringLiteral("options.ui.look.contactlist.use-slim-group-headings")).toBool(), true);
        QCOMPARE(
            storedOption(QStringLiteral("options.ui.look.contactlist.use-outlined-group-headings")).toBool(), false);
        QCOMPARE(storedOption(QStringLiteral("options.ui.chat.opacity")).toInt(), 98);
        // The contact list's slider was not moved, so its option must still read 100; a mix-up of
        // the two sliders would show here.
        QCOMPARE(storedOption(QStringLiteral("options.ui.contactlist.opacity")).toInt(), 100);

        closeWindow();
        openTab(QStringLiteral("Misc."));
        QVERIFY(child<QCheckBox>(QStringLiteral("ck_newHeadings"))->isChecked());
        QCOMPARE(child<QSlider>(QStringLiteral("sl_chatdlgop"))->value(), 98);
    }
};

KIVORA_TEST(AppearancePagesTest)

#include "tst_appearancepages.moc"
