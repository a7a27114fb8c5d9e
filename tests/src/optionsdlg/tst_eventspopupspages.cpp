/*
 * Drives the Events and Popups pages in a real options window whose host supplies a popup manager,
 * and checks widgets, stored options and that manager against each other. openWindow() creates the
 * host unless a test has put its own in place, then shows the window on the requested page; the
 * helpers below it find and click controls in that window. The window works with a bare pointer to
 * the host, so cleanup() takes things down in reverse: window, host, options. One test leaves the
 * window out and calls the page objects directly.
 */
#include "testregistry.h"

#include "testoptionshost.h"

#include "kivoptions.h"
#include "optionsdlg.h"
#include "optionsdlghost.h"
#include "optionstabevents.h"
#include "optionstabpopups.h"
#include "popupmanager.h"
#include "testdatadir.h"

#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>

#include <memory>

namespace KivoraEventsPages {

// Falls back to the working directory when the variable is not set; a picture that cannot be
// written there fails the test, as callers verify save().
QString shotPath(const QString &name)
{
    return qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QLatin1Char('/') + name;
}

// Completed by names such as "enabled" or "delays.status". The popup type and the dock bounce lie
// outside this prefix, so the tests spell out their keys.
const QString popupPrefix = QStringLiteral("options.ui.notifications.passive-popups.");

} // namespace KivoraEventsPages

// The Events and Popups pages of the preferences window: what a new profile shows, the
// controls that stand for several keys, and the rows the popups page builds from the
// popup manager.
class EventsPopupsPagesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestOptionsHost> host;
    // Does not own the window but turns null when it is deleted, so deleting it in cleanup() is
    // harmless for a test that never opened one.
    QPointer<OptionsDlg> window;

    void openWindow(const QString &page)
    {
        // A host already in place is kept, which lets a test register its own popup kinds before
        // the page builds its rows.
        if (!host)
            host = std::make_unique<TestOptionsHost>(TestOptionsHost::WithPopups);
        window = new OptionsDlg(host.get());
        window->resize(800, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->openTab(page);
        QCOMPARE(window->currentPageId(), page.toLatin1());
    }

    // Looks up the page object behind a widget, for calling its methods directly. Null when no
    // page has the id, and callers do not check for it.
    OptionsTab *page(const QByteArray &id) const
    {
        for (OptionsTab *tab : window->pages()) {
            if (tab->id() == id)
                return tab;
        }
        return nullptr;
    }

    template<typename T> T *control(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }

    void click(const char *name)
    {
        auto *box = control<QCheckBox>(name);
        QVERIFY(box);
        // The point lies on the indicator at the left edge; the centre of a stretched box may not
        // react.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    }

    // Needs the popups page with popups switched on: while they are off the tab widget is
    // disabled, the click has no effect and the comparison fails. Callers therefore set the
    // "enabled" option before opening the window.
    void showMiscTab()
    {
        auto *tabs = control<QTabWidget>("tabWidget");
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
        QCOMPARE(tabs->currentIndex(), 1);
    }

    // The rows built for popup kinds are told from the page's fixed spin boxes, such as sb_jid, by
    // their dynamic "name" property. Ask again after restoreOptions(), which replaces the rows and
    // leaves older pointers dangling.
    QList<QSpinBox *> durationRows() const
    {
        QList<QSpinBox *> rows;
        for (QSpinBox *spin : window->findChildren<QSpinBox *>()) {
            if (spin->property("name").isValid())
                rows.append(spin);
        }
        return rows;
    }

    void apply()
    {
        QPushButton *button = window->applyButton();
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    static QVariant option(const QString &key) { return KivOptions::instance()->getOption(key); }

private slots:
    void initTestCase() { testDataDir(); }

    void cleanup()
    {
        // The order matters: the window uses the host, and the host's popup manager was made with
        // the options instance.
        delete window;
        host.reset();
        KivOptions::reset();
    }

    void newProfileShowsTheDefaults()
    {
        openWindow(QStringLiteral("events"));
        QVERIFY(control<QCheckBox>("ck_allowAwayPopup")->isChecked());
        QVERIFY(control<QCheckBox>("ck_allowUnlistedPopup")->isChecked());
        QVERIFY(!control<QCheckBox>("ck_popupMsgs")->isChecked());
        QVERIFY(control<QCheckBox>("ck_notifyAuth")->isChecked());
        QCOMPARE(control<QComboBox>("cb_animation")->currentText(), QStringLiteral("Animate"));
        // The bounce row is never shown, though it holds the stored value.
        QVERIFY(!control<QComboBox>("cb_bounce")->isVisible());
        QVERIFY(!control<QLabel>("lb_bounce")->isVisible());
        // Compares the item's data, which is the stored value, not the label the user reads.
        QCOMPARE(control<QComboBox>("cb_bounce")->currentData().toString(), QStringLiteral("forever"));
        QCOMPARE(control<QLabel>("lb_animation")->buddy(), control<QComboBox>("cb_animation"));
        QVERIFY(!window->applyButton()->isEnabled());
        QVERIFY(window->grab().save(KivoraEventsPages::shotPath(QStringLiteral("options-events.png"))));

        window->openTab(QStringLiteral("popups"));
        QVERIFY(!control<QCheckBox>("ck_popupOn")->isChecked());
        // The tabs follow the "popups on" box, which a new profile leaves unticked. Their controls
        // still show the stored values, as the checks below read them while disabled.
        QVERIFY(!control<QTabWidget>("tabWidget")->isEnabled());
        QVERIFY(!control<QCheckBox>("ck_showPopupMessage")->isChecked());
        QCOMPARE(control<QSpinBox>("sb_jid")->value(), 25);
        QCOMPARE(control<QSpinBox>("sb_text")->value(), 300);
        QCOMPARE(control<QSpinBox>("sb_status")->value(), -1);
        QCOMPARE(control<QSpinBox>("sb_avatar")->value(), 48);
        QVERIFY(!window->applyButton()->isEnabled());
    }

    void popupsPageShowsKindsAndTypes()
    {
        // Set before the window opens, because the tabs can be clicked only with popups on.
        KivOptions::instance()->setOption(KivoraEventsPages::popupPrefix + QStringLiteral("enabled"), true);
        openWindow(QStringLiteral("popups"));
        QVERIFY(control<QTabWidget>("tabWidget")->isEnabled());
        QVERIFY(window->grab().save(KivoraEventsPages::shotPath(QStringLiteral("options-popups.png"))));
        showMiscTab();
        QVERIFY(window->grab().save(KivoraEventsPages::shotPath(QStringLiteral("options-popups-misc.png"))));

        QStringList names;
        QList<int> seconds;
        for (QSpinBox *spin : durationRows()) {
            names << spin->property("name").toString();
            seconds << spin->value();
        }
        QCOMPARE(names, (QStringList { "Status", "Headline", "File", "Chat Message", "Groupchat Message" }));
        // Runs parallel to the names above: Status stays for 2, the other four kinds for 5.
        QCOMPARE(seconds, (QList<int> { 2, 5, 5, 5, 5 }));
        // The "path" property holds the full option key the row's duration belongs to.
        QCOMPARE(durationRows().constFirst()->property("path").toString(),
            KivoraEventsPages::popupPrefix + QStringLiteral("delays.status"));

        // The one back-end of this program: its group is hidden, its button checked.
        const auto types = control<QGroupBox>("gb_type")->findChildren<QRadioButton *>();
        QCOMPARE(types.size(), 1);
        QCOMPARE(types.constFirst()->objectName(), QStringLiteral("Classic"));
        QVERIFY(types.constFirst()->isChecked());
        QVERIFY(!control<QGroupBox>("gb_type")->isVisible());

        // Restoring again replaces the rows and buttons instead of adding to them.
        page("popups")->restoreOptions();
        page("popups")->restoreOptions();
        // Counted at once, without returning to the event loop: old rows that were merely due for
        // deleteLater() and still had their parent would be counted too, giving more than 5.
        QCOMPARE(durationRows().size(), 5);
        QCOMPARE(control<QGroupBox>("gb_type")->findChildren<QRadioButton *>().size(), 1);
    }

    void disabledControlsAreStillWritten()
    {
        // Larger than the avatar spin box takes: applying writes what it shows.
        KivOptions::instance()->setOption(KivoraEventsPages::popupPrefix + QStringLiteral("avatar-size"), 150);
        KivOptions::instance()->setOption(KivoraEventsPages::popupPrefix + QStringLiteral("composing"), false);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.notifications.typename"), QStringLiteral("Gone"));
        openWindow(QStringLiteral("popups"));
        QVERIFY(!control<QTabWidget>("tabWidget")->isEnabled());
        QVERIFY(!control<QGroupBox>("gb_type")->isEnabled());
        // Ticking and unticking marks the page as changed and ends with popups off, so apply()
        // runs while the tabs are disabled.
        click("ck_popupOn");
        QVERIFY(control<QTabWidget>("tabWidget")->isEnabled());
        click("ck_popupOn");
        QVERIFY(!control<QTabWidget>("tabWidget")->isEnabled());
        apply();
        QCOMPARE(option(KivoraEventsPages::popupPrefix + QStringLiteral("enabled")), QVariant(false));
        // The stored 150 was cut to the spin box's maximum of 99 when shown, and that is what gets
        // written.
        QCOMPARE(option(KivoraEventsPages::popupPrefix + QStringLiteral("avatar-size")), QVariant(99));
        QCOMPARE(option(KivoraEventsPages::popupPrefix + QStringLiteral("composing")), QVariant(false));
        // A stored type that is not available shows the built-in one, which is then stored.
        QCOMPARE(option(QStringLiteral("options.ui.notifications.typename")), QVariant(QStringLiteral("Classic")));
    }

    void kindWithoutPathChangesOnlyTheManager()
    {
        host = std::make_unique<TestOptionsHost>(TestOptionsHost::WithPopups);
        // The empty last argument is the option path: this kind has no key to store its duration
        // under, so the manager alone can remember it.
        host->popups->registerKind(QStringLiteral("Kivora Ping"), 4, QString());
        KivOptions::instance()->setOption(KivoraEventsPages::popupPrefix + QStringLiteral("enabled"), true);
        openWindow(QStringLiteral("popups"));
        showMiscTab();
        QSpinBox *ping = nullptr;
        for (QSpinBox *spin : durationRows()) {
            if (spin->property("name").toString() == QLatin1String("Kivora Ping"))
                ping = spin;
        }
        QVERIFY(ping);
        QCOMPARE(ping->value(), 4);
        QCOMPARE(ping->property("path").toString(), QString());
        ping->setFocus();
        // Selects the whole text in the spin box's inner editor, so that typing 9 replaces the 4
        // instead of being added to it.
        QTest::keyClick(ping->findChild<QLineEdit *>(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(ping->findChild<QLineEdit *>(), QStringLiteral("9"));
        // Attached after the window has opened, so that it records just what applying changes.
        QSignalSpy changed(KivOptions::instance(), &OptionsTree::optionChanged);
        apply();
        QCOMPARE(host->popups->duration(QStringLiteral("Kivora Ping")), 9);
        // Other options may be written, so the number of signals is not checked; what must not
        // appear is a key containing "delays". The first signal argument is that key.
        for (const QList<QVariant> &args : std::as_const(changed))
            QVERIFY2(!args.value(0).toString().contains(QLatin1String("delays")), qPrintable(args.value(0).toString()));
    }

    void pagesDoNothingBeforeTheirWidget()
    {
        // Set before the spy starts and therefore not counted. It differs from the default
        // "forever", so a page that wrote without having read its controls could be noticed.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.notifications.bounce-dock"), QStringLiteral("x"));
        QSignalSpy changed(KivOptions::instance(), &OptionsTree::optionChanged);
        OptionsTabEvents events(nullptr);
        OptionsTabPopups popups(nullptr);
        events.restoreOptions();
        events.applyOptions();
        popups.restoreOptions();
        popups.applyOptions();
        QCOMPARE(changed.size(), 0);

        // The first call builds the widget and the second returns null, so the test has to keep
        // the pointer. Being declared after the page objects, the widgets are destroyed before
        // them.
        std::unique_ptr<QWidget> built(events.widget());
        QVERIFY(built);
        QVERIFY(!events.widget());
        std::unique_ptr<QWidget> popupsBuilt(popups.widget());
        QVERIFY(popupsBuilt);
        QVERIFY(!popups.widget());
        // Without a popup manager the page shows no rows and stores the rest.
        popups.restoreOptions();
        // The values written are the ones just restored, so no change is reported and the count
        // stays at 0.
        popups.applyOptions();
        QCOMPARE(changed.size(), 0);
    }
};

KIVORA_TEST(EventsPopupsPagesTest)

#include "tst_eventspopupspages.moc"
