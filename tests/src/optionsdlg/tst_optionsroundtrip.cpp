/*
 * Proves that a value set on a preferences page reaches the option tree and survives a second
 * window. A table supplies the page, any nested tabs, options to preset, an action on the
 * controls, and the key with its expected value; one test function plays every row the same way.
 * It presets, opens, acts, applies and compares, then reopens the page, makes it dirty without a
 * net change, applies and compares again. The helper functions stand in for the user's mouse and
 * keyboard.
 */
#include "testregistry.h"

#include "kivoptions.h"
#include "metaoptionstab.h"
#include "optionsdlg.h"
#include "optionsdlghost.h"
#include "popupmanager.h"
#include "roundtriprows.h"
#include "testoptionshost.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>

#include <functional>
#include <memory>

namespace KivoraRoundTrip {

// Searches at any depth by type and object name. A miss is logged and returned as null, so callers
// that use the result directly depend on the control being there.
template<typename T> T *control(QWidget *page, const char *name)
{
    T *found = page->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qWarning("no control %s on the page", name);
    return found;
}

// A missing box only leaves a warning here; a row whose sole action was this click then fails
// because Apply stays disabled.
void click(QWidget *page, const char *name)
{
    // Near the left edge, where the indicator is; the middle of a wide box may not react.
    if (auto *box = control<QCheckBox>(page, name))
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
}

// Home, then down to the row, as a user on the keyboard would.
void choose(QWidget *page, const char *name, int row)
{
    // Rows count from zero: for row 2, Home goes to entry 0 and two presses of Down reach entry 2.
    // Arrow keys pass over disabled entries, so row counts the enabled ones only.
    auto *combo = control<QComboBox>(page, name);
    if (!combo)
        return;
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < row; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
}

// Clicks the tab bar instead of setting the index, so a disabled tab stays closed just as it would
// for a user. The text must match exactly, and the first match is taken.
void showTab(QTabWidget *tabs, const QString &text)
{
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == text) {
            QTabBar *bar = tabs->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            return;
        }
    }
    qWarning("no tab %s", qPrintable(text));
}

// The spin box of a popup kind's display time, on the popups page's Misc tab.
QSpinBox *durationOf(QWidget *page, const QString &kind)
{
    // Opens the tab as a side effect, so that the returned box is visible and can take focus and
    // keys.
    showTab(control<QTabWidget>(page, "tabWidget"), QStringLiteral("Misc"));
    for (QSpinBox *spin : page->findChildren<QSpinBox *>()) {
        // These boxes are told apart by a property called name, not by their object name, so
        // control() cannot find them.
        if (spin->property("name").toString() == kind)
            return spin;
    }
    return nullptr;
}

void typeInto(QSpinBox *spin, const QString &text)
{
    if (!spin) {
        qWarning("no spin box to type %s into", qPrintable(text));
        return;
    }
    spin->setFocus();
    QLineEdit *edit = spin->findChild<QLineEdit *>();
    // Selecting everything first makes the typed text replace the old value: a box at 2 given "5"
    // ends at 5 instead of mixing both digits.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
}

const QString popupPrefix = QStringLiteral("options.ui.notifications.passive-popups.");

// New profiles have popups off, which disables the page's tabs.
QVariantMap popupsOn(QVariantMap values = {})
{
    // Inserted last, so popups end up on even if a row passed its own value for this key.
    values.insert(popupPrefix + QStringLiteral("enabled"), true);
    return values;
}

} // namespace KivoraRoundTrip

using namespace KivoraRoundTrip;

// Each row opens the preferences window on a page, changes it through its controls,
// applies with the Apply button and reads back one key of the option tree.
class OptionsRoundTripTest : public QObject {
    Q_OBJECT

    QPointer<OptionsDlg> window;
    // The window is given a bare pointer to this host, so the host must live until the window is
    // gone.
    std::unique_ptr<TestOptionsHost> host;

private slots:
    void cleanup()
    {
        // Runs after failed rows too, when a window may still be open. It goes first because it
        // uses the host; deleting a null pointer does nothing.
        delete window;
        host.reset();
        KivOptions::reset();
    }

    void pagesStoreWhatTheUserSets_data()
    {
        QTest::addColumn<QString>("page");
        // Ids of nested tabs from the outside in; an empty list means the page itself holds the
        // controls.
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QVariantMap>("before");
        QTest::addColumn<Drive>("drive");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");

        const QString incoming = QStringLiteral("options.messages.force-incoming-message-type");
        const char *incomingTypes[] = { "no", "message", "chat", "current-open" };
        // The preset must differ from the choice, or nothing would change and Apply would stay
        // disabled. Row 0 stores "no" and so starts from "chat"; rows 1 to 3 start from "no".
        for (int row = 0; row < 4; ++row) {
            const QString type = QString::fromLatin1(incomingTypes[row]);
            QTest::addRow("misc: incoming as %s", incomingTypes[row])
                << "misc" << QStringList()
                << QVariantMap { { incoming, row == 0 ? QStringLiteral("chat") : QStringLiteral("no") } }
                << Drive { [row](QWidget *page) {
                       choose(page, "cb_incomingAs", row);
                   } }
                << incoming << QVariant(type);
        }

        const QString away = QStringLiteral("options.ui.notifications.popup-dialogs.suppress-while-away");
        const QString bounce = QStringLiteral("options.ui.notifications.bounce-dock");
        const QString alertStyle = QStringLiteral("options.ui.notifications.alert-style");
        const QString messagePopup = QStringLiteral("options.ui.message.auto-popup");
        const QString chatPopup = QStringLiteral("options.ui.chat.auto-popup");
        // A neutral change: it makes the window dirty through an unrelated box, so that the row
        // can check what Apply does to a key the user left alone.
        const Drive raise { [](QWidget *page) {
            click(page, "ck_raise");
        } };
        // The box and the key have opposite senses: the box allows popups while away, the key
        // suppresses them, so unticking stores true.
        QTest::addRow("events: auto-open while away unticked")
            << "events" << QStringList() << QVariantMap() << Drive { [](QWidget *page) {
                   click(page, "ck_allowAwayPopup");
               } }
            << away << QVariant(true);
        // Presetting true opens the page with the box clear; the click ticks it and must store
        // false.
        QTest::addRow("events: auto-open while away ticked again")
            << "events" << QStringList() << QVariantMap { { away, true } } << Drive { [](QWidget *page) {
                   click(page, "ck_allowAwayPopup");
               } }
            << away << QVariant(false);
        QTest::addRow("events: hidden bounce value survives")
            << "events" << QStringList() << QVariantMap { { bounce, QStringLiteral("once") } } << raise << bounce
            << QVariant(QStringLiteral("once"));
        // A value the page does not know must not be replaced by a known one when something else
        // is applied.
        QTest::addRow("events: unknown bounce value survives")
            << "events" << QStringList() << QVariantMap { { bounce, QStringLiteral("twice") } } << raise << bounce
            << QVariant(QStringLiteral("twice"));
        // Guards against rewriting the stored spelling in lower case; the row after it shows that
        // a real choice does store "blink".
        QTest::addRow("events: alert style in other letter case survives")
            << "events" << QStringList() << QVariantMap { { alertStyle, QStringLiteral("Blink") } } << raise
            << alertStyle << QVariant(QStringLiteral("Blink"));
        QTest::addRow("events: alert style chosen")
            << "events" << QStringList() << QVariantMap() << Drive { [](QWidget *page) {
                   choose(page, "cb_animation", 1);
               } }
            << alertStyle << QVariant(QStringLiteral("blink"));
        // One box stands for two keys. With only the chat key preset the box comes up ticked, and
        // applying then writes true to the message key as well.
        QTest::addRow("events: chat auto-open alone ticks the box for both")
            << "events" << QStringList() << QVariantMap { { chatPopup, true } } << raise << messagePopup
            << QVariant(true);
        QTest::addRow("events: auto-open ticked stores the chat key")
            << "events" << QStringList() << QVariantMap() << Drive { [](QWidget *page) {
                   click(page, "ck_popupMsgs");
               } }
            << chatPopup << QVariant(true);

        const QString statusDelay = popupPrefix + QStringLiteral("delays.status");
        const QString chatDelay = popupPrefix + QStringLiteral("delays.chat");
        const QString messageDelay = popupPrefix + QStringLiteral("delays.message");
        // The neutral change for the popups page, in the same role as raise above.
        const Drive typing { [](QWidget *page) {
            click(page, "ck_popupOnStatus");
        } };
        QTest::addRow("popups: 5 s stored as milliseconds")
            << "popups" << QStringList() << popupsOn() << Drive { [](QWidget *page) {
                   QSpinBox *spin = durationOf(page, QStringLiteral("Status"));
                   // Inside the lambda a failed check returns from the lambda alone, so the test
                   // function has to ask for the failure afterwards.
                   QVERIFY(spin);
                   QCOMPARE(spin->value(), 2);
                   typeInto(spin, QStringLiteral("5"));
               } }
            << statusDelay << QVariant(5000);
        // Negative values are scaled like the others: -1 in the box becomes -1000 in the option.
        QTest::addRow("popups: -1 s stored as milliseconds")
            << "popups" << QStringList() << popupsOn() << Drive { [](QWidget *page) {
                   typeInto(durationOf(page, QStringLiteral("Chat Message")), QStringLiteral("-1"));
               } }
            << chatDelay << QVariant(-1000);
        // The box shows whole seconds, so 2500 ms appears as 2. Writing that back would store 2000
        // and lose half a second, hence an untouched box must leave its key alone.
        QTest::addRow("popups: 2500 ms kept while its 2 s stand")
            << "popups" << QStringList() << popupsOn({ { chatDelay, 2500 } }) << Drive { [](QWidget *page) {
                   QSpinBox *spin = durationOf(page, QStringLiteral("Chat Message"));
                   QVERIFY(spin);
                   QCOMPARE(spin->value(), 2);
                   click(page, "ck_popupOnStatus");
               } }
            << chatDelay << QVariant(2500);
        // Typing 7 for another kind must not cause the shown 2 of the chat duration to be written
        // as 2000.
        QTest::addRow("popups: 2500 ms kept on a change of another duration")
            << "popups" << QStringList() << popupsOn({ { chatDelay, 2500 } }) << Drive { [](QWidget *page) {
                   typeInto(durationOf(page, QStringLiteral("File")), QStringLiteral("7"));
               } }
            << chatDelay << QVariant(2500);
        // The Headline box belongs to the message key. Its range has to reach 120; with the usual
        // QSpinBox maximum of 99 the value would be cut on display and could be stored as 99000.
        QTest::addRow("popups: 120000 ms shown and kept")
            << "popups" << QStringList() << popupsOn({ { messageDelay, 120000 } }) << Drive { [](QWidget *page) {
                   QSpinBox *spin = durationOf(page, QStringLiteral("Headline"));
                   QVERIFY(spin);
                   QCOMPARE(spin->value(), 120);
                   click(page, "ck_popupOnStatus");
               } }
            << messageDelay << QVariant(120000);
        QTest::addRow("popups: 120 s set anew")
            << "popups" << QStringList() << popupsOn() << Drive { [](QWidget *page) {
                   typeInto(durationOf(page, QStringLiteral("Headline")), QStringLiteral("120"));
               } }
            << messageDelay << QVariant(120000);
        QTest::addRow("popups: message text shown on popups")
            << "popups" << QStringList() << popupsOn() << Drive { [](QWidget *page) {
                   click(page, "ck_showPopupMessage");
               } }
            << popupPrefix + QStringLiteral("showMessage") << QVariant(true);
        QTest::addRow("popups: message text left as new profiles have it")
            << "popups" << QStringList() << popupsOn() << typing << popupPrefix + QStringLiteral("showMessage")
            << QVariant(false);
        // Both keys are preset, so the row does not lean on defaults: false and true merge into
        // one ticked box, and the false key becomes true on Apply.
        QTest::addRow("popups: chat popups alone tick the box for both")
            << "popups" << QStringList()
            << popupsOn({ { popupPrefix + QStringLiteral("incoming-message"), false },
                   { popupPrefix + QStringLiteral("incoming-chat"), true } })
            << typing << popupPrefix + QStringLiteral("incoming-message") << QVariant(true);
        // A length is stored as typed, without the factor of 1000 that the durations have.
        QTest::addRow("popups: limits keep -1")
            << "popups" << QStringList() << popupsOn() << Drive { [](QWidget *page) {
                   typeInto(control<QSpinBox>(page, "sb_jid"), QStringLiteral("-1"));
               } }
            << popupPrefix + QStringLiteral("maximum-jid-length") << QVariant(-1);

        // These add rows to the same table, so they have to follow the addColumn() calls.
        addMessagePageRoundTrips();
        addRosterPageRoundTrips();
        addStatusPageRoundTrips();
        addSoundInputRoundTrips();
        addIconsetPageRoundTrips();
    }

    void pagesStoreWhatTheUserSets()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, tabs);
        QFETCH(QVariantMap, before);
        QFETCH(Drive, drive);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);

        // Every key a page reads has its default.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^Accessing missing option")));
        OptionsTree *options = KivOptions::instance();
        // Written before the window exists, so the page already finds these values when it
        // restores its controls.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            options->setOption(it.key(), it.value());
        host = std::make_unique<TestOptionsHost>(TestOptionsHost::WithPopups);
        window = new OptionsDlg(host.get());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->openTab(page);
        QCOMPARE(window->currentPageId(), page.toLatin1());

        QWidget *pageWidget = window->findChild<QStackedWidget *>(QStringLiteral("ws_tabs"))->currentWidget();
        OptionsTab *shown = nullptr;
        // The page object is looked up as well as its widget, because the nested tabs are children
        // of the object.
        for (OptionsTab *candidate : window->pages()) {
            if (candidate->id() == page.toLatin1())
                shown = candidate;
        }
        QVERIFY(shown);
        // Each pass goes one level down and moves both variables: shown becomes the child with the
        // wanted id, pageWidget the content of its tab. Every level but the last must therefore be
        // a container.
        for (const QString &tab : tabs) {
            auto *meta = qobject_cast<MetaOptionsTab *>(shown);
            QVERIFY2(meta, qPrintable(QStringLiteral("%1 has no tabs").arg(QString::fromLatin1(shown->id()))));
            shown = nullptr;
            for (OptionsTab *child : meta->children()) {
                if (!shown && child->id() == tab.toLatin1())
                    shown = child;
            }
            QVERIFY2(shown, qPrintable(QStringLiteral("no tab %1").arg(tab)));
            auto *tabWidget = pageWidget->findChild<OptionsTabWidget *>();
            QVERIFY(tabWidget);
            showTab(tabWidget, shown->name());
            // The tab was picked by its title, while the row names an id; this catches a second
            // tab that bears the same title.
            QCOMPARE(tabWidget->currentPage(), shown);
            pageWidget = tabWidget->currentWidget();
        }

        drive.act(pageWidget);
        // Stops here if a check inside the action failed, so that the real cause is not followed
        // by misleading failures.
        if (QTest::currentTestFailed())
            return;
        QPushButton *apply = window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply);
        QVERIFY2(apply->isEnabled(), "the drive changed nothing the window saw");
        QTest::mouseClick(apply, Qt::LeftButton);
        QVERIFY(!apply->isEnabled());
        QCOMPARE(options->getOption(key), expected);

        // A new window restores the value and writes it back unchanged: ticking a box and
        // back makes the window dirty without changing anything.
        delete window;
        // The host and the options stay as they are; only the window is new, so the page has to
        // rebuild its state from the stored values.
        window = new OptionsDlg(host.get());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->openTab(page);
        // The widgets and pages found earlier died with the first window, so the whole way down is
        // walked again.
        pageWidget = window->findChild<QStackedWidget *>(QStringLiteral("ws_tabs"))->currentWidget();
        shown = nullptr;
        for (OptionsTab *candidate : window->pages()) {
            if (candidate->id() == page.toLatin1())
                shown = candidate;
        }
        for (const QString &tab : tabs) {
            auto *meta = qobject_cast<MetaOptionsTab *>(shown);
            QVERIFY(meta);
            shown = nullptr;
            for (OptionsTab *child : meta->children()) {
                if (!shown && child->id() == tab.toLatin1())
                    shown = child;
            }
            QVERIFY(shown);
            auto *tabWidget = pageWidget->findChild<OptionsTabWidget *>();
            QVERIFY(tabWidget);
            showTab(tabWidget, shown->name());
            pageWidget = tabWidget->currentWidget();
        }
        // A page that loads its lists first enables its boxes when done.
        QCheckBox *any = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
            for (QCheckBox *box : pageWidget->findChildren<QCheckBox *>()) {
                // Keeps the first box that is visible and enabled. A page or tab tested here needs
                // at least one such box, or its row fails after the 20 seconds.
                if (!any && box->isVisible() && box->isEnabled())
                    any = box;
            }
            return any != nullptr;
        }()),
            20000);
        // Two clicks bring the box back to its old state, yet the window counts them as a change
        // and lets Apply write the page out.
        for (int i = 0; i < 2; ++i)
            QTest::mouseClick(any, Qt::LeftButton, {}, QPoint(4, any->height() / 2));
        apply = window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply);
        QVERIFY(apply->isEnabled());
        QTest::mouseClick(apply, Qt::LeftButton);
        // A value that was read wrongly or rounded on restoring would show up here, since the
        // second Apply has written the page from its controls.
        QCOMPARE(options->getOption(key), expected);
    }
};

KIVORA_TEST(OptionsRoundTripTest)

#include "tst_optionsroundtrip.moc"
