#include "testregistry.h"

#include "contactlistmodel.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "kivrosterwidget.h"
#include "mainwin.h"
#include "metaoptionstab.h"
#include "optionsdlg.h"
#include "rosteravatarframe.h"
#include "roundtriprows.h"
#include "testenvironment.h"
#include "useraccount.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabBar>

// Named, not anonymous: the page tests share one unity source.
namespace RosterPages {

template<typename T> T *find(QWidget *page, const char *name)
{
    T *widget = page->findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qWarning("no control %s on the page", name);
    return widget;
}

void clickBox(QWidget *page, const char *name)
{
    auto *box = find<QCheckBox>(page, name);
    QVERIFY(box && box->isVisible() && box->isEnabled());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
}

void clickButton(QWidget *page, const char *name)
{
    auto *button = find<QPushButton>(page, name);
    QVERIFY(button && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

void pick(QWidget *page, const char *name, int row)
{
    auto *combo = find<QComboBox>(page, name);
    QVERIFY(combo && combo->isEnabled());
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < row; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentIndex(), row);
}

void typeText(QWidget *page, const char *name, const QString &text)
{
    auto *edit = find<QLineEdit>(page, name);
    QVERIFY(edit && edit->isEnabled());
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

void typeNumber(QWidget *page, const char *name, const QString &text)
{
    auto *spin = find<QSpinBox>(page, name);
    QVERIFY(spin && spin->isEnabled());
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(spin, text);
}

// A spin box shows a stored value clamped to its range; ticking a box lets it be written.
Drive showsThenTicks(const char *spin, int shown, const char *box)
{
    return { [spin, shown, box](QWidget *page) {
        QCOMPARE(find<QSpinBox>(page, spin)->value(), shown);
        clickBox(page, box);
    } };
}

QStringList texts(QListWidget *list)
{
    QStringList all;
    for (int row = 0; row < list->count(); ++row)
        all << list->item(row)->text();
    return all;
}

// The colour shown in the middle of an icon.
QColor middleColor(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage().pixelColor(8, 8);
}

const QString contactListPrefix = QStringLiteral("options.ui.contactlist.");
const QString userListPrefix = QStringLiteral("options.ui.muc.userlist.");
const QString mucPrefix = QStringLiteral("options.ui.muc.");
const QStringList defaultNickColors { QStringLiteral("Blue"), QStringLiteral("Green"), QStringLiteral("Orange"),
    QStringLiteral("Purple"), QStringLiteral("Red") };

} // namespace RosterPages

using namespace RosterPages;

// The Roster entry's tabs and the Groupchat tab of Messages in the round-trip table.
void addRosterPageRoundTrips()
{
    const QString roster = QStringLiteral("roster");
    const QStringList main { QStringLiteral("roster_main") };
    const QStringList muc { QStringLiteral("roster_muc") };
    const QString messages = QStringLiteral("chat");
    const QStringList groupchat { QStringLiteral("groupchat") };

    QTest::addRow("roster_main: avatar size 70 becomes 64")
        << roster << main << QVariantMap { { contactListPrefix + QStringLiteral("avatars.size"), 70 } }
        << showsThenTicks("sb_avatarsSize", 64, "ck_showMenubar") << contactListPrefix + QStringLiteral("avatars.size")
        << QVariant(64);
    QTest::addRow("roster_main: radius 120 becomes 99")
        << roster << main << QVariantMap { { contactListPrefix + QStringLiteral("avatars.radius"), 120 } }
        << showsThenTicks("sb_avatarsRadius", 99, "ck_showMenubar")
        << contactListPrefix + QStringLiteral("avatars.radius") << QVariant(99);
    QTest::addRow("roster_main: hidden left click survives")
        << roster << main << QVariantMap { { contactListPrefix + QStringLiteral("use-left-click"), true } }
        << Drive { [](QWidget *page) {
               QVERIFY(!find<QCheckBox>(page, "ck_useleft")->isVisible());
               clickBox(page, "ck_alwaysOnTop");
           } }
        << contactListPrefix + QStringLiteral("use-left-click") << QVariant(true);
    QTest::addRow("roster_main: client icon choice kept while clients are off")
        << roster << main << QVariantMap() << Drive { [](QWidget *page) {
               pick(page, "cb_showAllClientIcons", 0);
               clickBox(page, "ck_showClientIcons");
               QVERIFY(!find<QComboBox>(page, "cb_showAllClientIcons")->isEnabled());
           } }
        << contactListPrefix + QStringLiteral("show-all-client-icons") << QVariant(true);
    QTest::addRow("roster_main: only the highest priority client icon")
        << roster << main << QVariantMap { { contactListPrefix + QStringLiteral("show-all-client-icons"), true } }
        << Drive { [](QWidget *page) {
               pick(page, "cb_showAllClientIcons", 1);
           } }
        << contactListPrefix + QStringLiteral("show-all-client-icons") << QVariant(false);
    QTest::addRow("roster_main: longest auto-hide interval")
        << roster << main << QVariantMap() << Drive { [](QWidget *page) {
               typeNumber(page, "sb_hideInterval", QStringLiteral("99999"));
               QCOMPARE(find<QSpinBox>(page, "sb_hideInterval")->value(), 9999);
           } }
        << QStringLiteral("options.contactlist.autohide-interval") << QVariant(9999);
    QTest::addRow("roster_main: avatar frame off") << roster << main << QVariantMap() << Drive { [](QWidget *page) {
        clickBox(page, "ck_roster_avatar");
    } } << contactListPrefix + QStringLiteral("show-avatar-frame")
                                                   << QVariant(false);
    QTest::addRow("roster_main: status icon beside the avatar")
        << roster << main << QVariantMap() << Drive { [](QWidget *page) {
               clickBox(page, "ck_iconOverAvatar");
           } }
        << contactListPrefix + QStringLiteral("status-icon-over-avatar") << QVariant(false);

    QTest::addRow("roster_muc: avatar size 100 becomes 64")
        << roster << muc << QVariantMap { { userListPrefix + QStringLiteral("avatars.size"), 100 } }
        << showsThenTicks("sb_avatarsSize", 64, "ck_rosterAtLeft") << userListPrefix + QStringLiteral("avatars.size")
        << QVariant(64);
    QTest::addRow("roster_muc: avatar size 4 becomes 8")
        << roster << muc << QVariantMap { { userListPrefix + QStringLiteral("avatars.size"), 4 } }
        << showsThenTicks("sb_avatarsSize", 8, "ck_rosterAtLeft") << userListPrefix + QStringLiteral("avatars.size")
        << QVariant(8);
    QTest::addRow("roster_muc: radius 150 becomes 99")
        << roster << muc << QVariantMap { { userListPrefix + QStringLiteral("avatars.radius"), 150 } }
        << showsThenTicks("sb_avatarsRadius", 99, "ck_rosterAtLeft")
        << userListPrefix + QStringLiteral("avatars.radius") << QVariant(99);
    QTest::addRow("roster_muc: size kept while avatars are off")
        << roster << muc << QVariantMap() << Drive { [](QWidget *page) {
               typeNumber(page, "sb_avatarsSize", QStringLiteral("32"));
               clickBox(page, "ck_showAvatarIcons");
               QVERIFY(!find<QGroupBox>(page, "gb_avatarsSettings")->isEnabled());
           } }
        << userListPrefix + QStringLiteral("avatars.size") << QVariant(32);
    QTest::addRow("roster_muc: affiliation icons on") << roster << muc << QVariantMap() << Drive { [](QWidget *page) {
        clickBox(page, "ck_showAffiliationIcons");
    } } << userListPrefix + QStringLiteral("show-affiliation-icons")
                                                      << QVariant(true);

    const QVariantMap noneButHash { { mucPrefix + QStringLiteral("use-nick-coloring"), false },
        { mucPrefix + QStringLiteral("use-hash-nick-coloring"), true } };
    const Drive showsNone { [](QWidget *page) {
        QCOMPARE(find<QComboBox>(page, "cb_coloringType")->currentText(), QStringLiteral("None"));
        clickBox(page, "ck_showJoins");
    } };
    QTest::addRow("groupchat: no colouring clears hash colouring")
        << messages << groupchat << noneButHash << showsNone << mucPrefix + QStringLiteral("use-hash-nick-coloring")
        << QVariant(false);
    QTest::addRow("groupchat: no colouring stays off")
        << messages << groupchat << noneButHash << showsNone << mucPrefix + QStringLiteral("use-nick-coloring")
        << QVariant(false);
    QTest::addRow("groupchat: manual palette") << messages << groupchat << QVariantMap() << Drive { [](QWidget *page) {
        pick(page, "cb_coloringType", 2);
    } } << mucPrefix + QStringLiteral("use-hash-nick-coloring")
                                               << QVariant(false);
    QTest::addRow("groupchat: a word added twice is listed twice")
        << messages << groupchat << QVariantMap() << Drive { [](QWidget *page) {
               for (int i = 0; i < 2; ++i) {
                   typeText(page, "le_newHighlightWord", QStringLiteral("kivora"));
                   clickButton(page, "pb_addHighlightWord");
                   QVERIFY(find<QLineEdit>(page, "le_newHighlightWord")->text().isEmpty());
               }
               // An empty field adds nothing.
               clickButton(page, "pb_addHighlightWord");
           } }
        << mucPrefix + QStringLiteral("highlight-words")
        << QVariant(QStringList { QStringLiteral("kivora"), QStringLiteral("kivora") });
    QTest::addRow("groupchat: selected word removed")
        << messages << groupchat
        << QVariantMap { { mucPrefix + QStringLiteral("highlight-words"),
               QStringList { QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma") } } }
        << Drive { [](QWidget *page) {
               auto *list = find<QListWidget>(page, "lw_highlightWords");
               QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
               clickButton(page, "pb_removeHighlightWord");
           } }
        << mucPrefix + QStringLiteral("highlight-words")
        << QVariant(QStringList { QStringLiteral("alpha"), QStringLiteral("gamma") });
    QTest::addRow("groupchat: highlighting off keeps the words")
        << messages << groupchat
        << QVariantMap { { mucPrefix + QStringLiteral("highlight-words"), QStringList { QStringLiteral("alpha") } } }
        << Drive { [](QWidget *page) {
               auto *box = find<QGroupBox>(page, "alertGroupBox");
               box->setFocus();
               QTest::keyClick(box, Qt::Key_Space);
               QVERIFY(!box->isChecked());
               QVERIFY(!find<QListWidget>(page, "lw_highlightWords")->isEnabled());
               QVERIFY(!find<QPushButton>(page, "pb_addHighlightWord")->isEnabled());
           } }
        << mucPrefix + QStringLiteral("use-highlighting") << QVariant(false);
    QTest::addRow("groupchat: a colour that names none is written as typed")
        << messages << groupchat << QVariantMap() << Drive { [](QWidget *page) {
               pick(page, "cb_coloringType", 2);
               typeText(page, "le_newNickColor", QStringLiteral("kivora-teal"));
               clickButton(page, "pb_addNickColor");
           } }
        << QStringLiteral("options.ui.look.colors.muc.nick-colors")
        << QVariant(defaultNickColors + QStringList { QStringLiteral("kivora-teal") });
    QTest::addRow("groupchat: initial joins shown")
        << messages << groupchat << QVariantMap() << Drive { [](QWidget *page) {
               clickBox(page, "ck_showInitialJoins");
           } }
        << mucPrefix + QStringLiteral("show-initial-joins") << QVariant(true);
    QTest::addRow("groupchat: status changes shown")
        << messages << groupchat << QVariantMap() << Drive { [](QWidget *page) {
               clickBox(page, "ck_showStatusChanges");
           } }
        << QStringLiteral("options.muc.show-status-changes") << QVariant(true);
}

// The group chat and occupant list pages driven through their widgets, and the contact
// list page acting on a real main window.
class RosterPagesTest : public QObject {
    Q_OBJECT

    QPointer<OptionsDlg> window;

    // Opens an entry and one of its tabs by clicking, and returns the tab's widget.
    QWidget *openTab(const QString &page, const QString &tabText)
    {
        if (!window) {
            window = new OptionsDlg(nullptr);
            window->show();
            if (!QTest::qWaitForWindowExposed(window))
                return nullptr;
        }
        window->openTab(page);
        // Each container has its own tab widget; the shown one is the entry's.
        OptionsTabWidget *tabs = nullptr;
        for (OptionsTabWidget *candidate : window->findChildren<OptionsTabWidget *>()) {
            if (candidate->isVisible())
                tabs = candidate;
        }
        if (!tabs)
            return nullptr;
        QTabBar *bar = tabs->tabBar();
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == tabText)
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        }
        return tabs->tabText(tabs->currentIndex()) == tabText ? tabs->currentWidget() : nullptr;
    }

    void apply()
    {
        QPushButton *button = window->applyButton();
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!button->isEnabled());
    }

private slots:
    void cleanup()
    {
        delete window;
        KivOptions::reset();
    }

    void groupchatPageShowsTheDefaults()
    {
        QWidget *page = openTab(QStringLiteral("chat"), QStringLiteral("Groupchat"));
        QVERIFY(page);
        QCOMPARE(find<QComboBox>(page, "cb_coloringType")->currentText(), QStringLiteral("Automatic"));
        auto *colors = find<QListWidget>(page, "lw_nickColors");
        QCOMPARE(texts(colors), defaultNickColors);
        for (int row = 0; row < colors->count(); ++row)
            QCOMPARE(middleColor(colors->item(row)->icon()), QColor(colors->item(row)->text()));
        for (const char *name :
            { "lw_nickColors", "le_newNickColor", "pb_addNickColor", "pb_removeNickColor", "pb_nickColor" })
            QVERIFY2(!find<QWidget>(page, name)->isEnabled(), name);
        QCOMPARE(find<QLineEdit>(page, "le_newNickColor")->text(), QStringLiteral("#FFFFFF"));
        QCOMPARE(middleColor(find<QPushButton>(page, "pb_nickColor")->icon()), QColor(Qt::white));
        QVERIFY(find<QLineEdit>(page, "le_newHighlightWord")->text().isEmpty());
        QVERIFY(find<QGroupBox>(page, "alertGroupBox")->isChecked());
        QVERIFY(!window->applyButton()->isEnabled());

        // Typing is no change yet; the lists only change on Add.
        typeText(page, "le_newHighlightWord", QStringLiteral("kivora"));
        QVERIFY(!window->applyButton()->isEnabled());

        // The palette controls follow the colouring type; the list keeps its colours.
        pick(page, "cb_coloringType", 2);
        for (const char *name :
            { "lw_nickColors", "le_newNickColor", "pb_addNickColor", "pb_removeNickColor", "pb_nickColor" })
            QVERIFY2(find<QWidget>(page, name)->isEnabled(), name);
        typeText(page, "le_newNickColor", QStringLiteral("#00ff00"));
        QCOMPARE(middleColor(find<QPushButton>(page, "pb_nickColor")->icon()), QColor(Qt::green));
        pick(page, "cb_coloringType", 0);
        QVERIFY(!find<QWidget>(page, "lw_nickColors")->isEnabled());
        QCOMPARE(texts(colors), defaultNickColors);
        window->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral("."))
            + QStringLiteral("/options-groupchat-page.png"));
    }

    void nickColourDialogYieldsAHexCode()
    {
        QWidget *page = openTab(QStringLiteral("chat"), QStringLiteral("Groupchat"));
        QVERIFY(page);
        pick(page, "cb_coloringType", 2);
        auto *colors = find<QListWidget>(page, "lw_nickColors");
        // Choosing a list entry puts it in the field, and the dialog starts from it.
        QTest::mouseClick(colors->viewport(), Qt::LeftButton, {}, colors->visualItemRect(colors->item(4)).center());
        QCOMPARE(find<QLineEdit>(page, "le_newNickColor")->text(), QStringLiteral("Red"));
        clickButton(page, "pb_nickColor");
        QColorDialog *dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (QColorDialog *candidate : window->findChildren<QColorDialog *>()) {
                    if (candidate->isVisible())
                        dialog = candidate;
                }
                return dialog != nullptr;
            },
            10000));
        QCOMPARE(dialog->currentColor(), QColor(Qt::red));
        // The window is not blocked while the dialog is open.
        QVERIFY(!dialog->testAttribute(Qt::WA_ShowModal) || dialog->windowModality() != Qt::ApplicationModal);
        dialog->setCurrentColor(QColor(0x12, 0xab, 0xef));
        QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog || !dialog->isVisible(), 10000);
        QCOMPARE(find<QLineEdit>(page, "le_newNickColor")->text(), QStringLiteral("#12abef"));
        QCOMPARE(middleColor(find<QPushButton>(page, "pb_nickColor")->icon()), QColor(0x12, 0xab, 0xef));
        QCOMPARE(texts(colors), defaultNickColors);

        clickButton(page, "pb_addNickColor");
        QCOMPARE(colors->count(), 6);
        QCOMPARE(middleColor(colors->item(5)->icon()), QColor(0x12, 0xab, 0xef));
        apply();
        QCOMPARE(KivOptions::instance()->getOption(QStringLiteral("options.ui.look.colors.muc.nick-colors")),
            QVariant(defaultNickColors + QStringList { QStringLiteral("#12abef") }));

        // A cancelled dialog leaves the field alone.
        clickButton(page, "pb_nickColor");
        dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (QColorDialog *candidate : window->findChildren<QColorDialog *>()) {
                    if (candidate->isVisible())
                        dialog = candidate;
                }
                return dialog != nullptr;
            },
            10000));
        dialog->setCurrentColor(QColor(Qt::yellow));
        QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog || !dialog->isVisible(), 10000);
        QVERIFY(find<QLineEdit>(page, "le_newNickColor")->text().isEmpty());
        QVERIFY(!window->applyButton()->isEnabled());
    }

    void occupantListPageShowsTheDefaults()
    {
        QWidget *page = openTab(QStringLiteral("roster"), QStringLiteral("Groupchat"));
        QVERIFY(page);
        for (const char *name : { "ck_showClientIcons", "ck_showAvatarIcons", "ck_avatarsAtLeft" })
            QVERIFY2(find<QCheckBox>(page, name)->isChecked(), name);
        for (const char *name :
            { "ck_disableScrollbar", "ck_rosterAtLeft", "ck_showStatusIcons", "ck_showAffiliationIcons" })
            QVERIFY2(!find<QCheckBox>(page, name)->isChecked(), name);
        QCOMPARE(find<QSpinBox>(page, "sb_avatarsSize")->value(), 20);
        QCOMPARE(find<QSpinBox>(page, "sb_avatarsRadius")->value(), 3);
        QVERIFY(find<QGroupBox>(page, "gb_avatarsSettings")->isEnabled());
        clickBox(page, "ck_showAvatarIcons");
        QVERIFY(!find<QGroupBox>(page, "gb_avatarsSettings")->isEnabled());
        QVERIFY(!find<QCheckBox>(page, "ck_avatarsAtLeft")->isEnabled());
        QVERIFY(window->applyButton()->isEnabled());
    }

    void contactListOptionsActOnTheMainWindow()
    {
        OptionsTree *options = KivOptions::instance();
        options->setOption(contactListPrefix + QStringLiteral("avatars.show"), true);
        options->setOption(contactListPrefix + QStringLiteral("avatars.size"), 8);
        QVERIFY(KivIconset::instance()->loadAll());
        auto *environment = new TestEnvironment;
        auto *contactList = new KivContactList(environment, environment);
        UserAccount record;
        record.id = QStringLiteral("work");
        record.name = QStringLiteral("Work");
        record.jid = QStringLiteral("kim@example.org");
        XMPP::RosterItem item { XMPP::Jid(QStringLiteral("ann@example.org")) };
        item.setName(QStringLiteral("Ann"));
        record.roster.append(item);
        auto *account = new KivAccount(record, contactList);
        auto *mainWindow = new MainWin(false, false, contactList);
        auto *roster = new KivRosterWidget;
        roster->setContactList(contactList);
        mainWindow->setRosterWidget(roster);
        mainWindow->resize(320, 600);
        mainWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow));
        KivContactListView *view = roster->contactListView();
        KivContact *ann = account->findContact(XMPP::Jid(QStringLiteral("ann@example.org")));
        QVERIFY(ann);
        auto rowHeight = [view, ann] {
            const QModelIndexList real = view->realModel()->indexesForContact(ann);
            const QModelIndex index = real.isEmpty() ? QModelIndex() : view->proxyIndexes(real).value(0);
            return index.isValid() ? view->visualRect(index).height() : 0;
        };
        QTRY_VERIFY(rowHeight() > 0);
        const int smallRow = rowHeight();
        QVERIFY(!mainWindow->menuBar()->isVisible());
        QVERIFY(mainWindow->avatarFrame()->isVisible());
        QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

        QWidget *page = openTab(QStringLiteral("roster"), QStringLiteral("Roster"));
        QVERIFY(page);
        clickBox(page, "ck_showMenubar");
        clickBox(page, "ck_roster_avatar");
        clickBox(page, "ck_disableScrollbar");
        clickBox(page, "ck_alwaysOnTop");
        typeNumber(page, "sb_avatarsSize", QStringLiteral("64"));
        QCOMPARE(find<QSpinBox>(page, "sb_avatarsSize")->value(), 64);
        // Nothing acts before Apply.
        QVERIFY(!mainWindow->menuBar()->isVisible());
        apply();

        QTRY_VERIFY(mainWindow->menuBar()->isVisible());
        QVERIFY(!mainWindow->avatarFrame()->isVisible());
        QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(mainWindow->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(mainWindow->isVisible());
        QTRY_VERIFY(rowHeight() >= 64);
        QVERIFY(rowHeight() > smallRow);
        QCOMPARE(options->getOption(contactListPrefix + QStringLiteral("avatars.size")).toInt(), 64);
        mainWindow->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral("."))
            + QStringLiteral("/options-roster_main-applied.png"));

        // A window hidden in the tray stays hidden when its style changes.
        mainWindow->hide();
        clickBox(page, "ck_alwaysOnTop");
        apply();
        QVERIFY(!mainWindow->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!mainWindow->isVisible());

        // The auto-hide interval starts counting once applied; without a tray the window
        // goes to the task bar. The pointer resting on the window would hold it, so the
        // window stands clear of the clicks into the preferences window.
        mainWindow->move(window->frameGeometry().right() + 50, 0);
        mainWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow));
        typeNumber(page, "sb_hideInterval", QStringLiteral("1"));
        apply();
        QTRY_VERIFY_WITH_TIMEOUT(mainWindow->windowState().testFlag(Qt::WindowMinimized), 10000);

        delete mainWindow;
        delete environment;
    }
};

KIVORA_TEST(RosterPagesTest)
#include "tst_rosterpages.moc"
