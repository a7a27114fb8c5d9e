/*
 * Drives the chat-related preference tabs through simulated clicks and keys and checks what ends
 * up in the options store. One part adds rows to a shared round-trip table: each row gives the
 * page, the tab path, the options stored beforehand, an action on the page, and the key and value
 * expected afterwards. The other part is a test class that opens the window itself, walks down to
 * a tab, applies changes and reads the store back. Both use the same small helpers for clicking,
 * choosing and typing. Stored values have to be set before the window opens, and the class deletes
 * the window and resets the options after each test.
 */
#include "testregistry.h"

#include "kivoptions.h"
#include "metaoptionstab.h"
#include "optionsdlg.h"
#include "roundtriprows.h"

#include <QtCore/QPointer>
#include <QtGui/QKeySequence>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabBar>

#include <functional>

namespace {

// Keys that more than one row uses, partly as the stored starting value and partly as the key
// whose result is compared.
const QString groupingKey = QStringLiteral("options.ui.tabs.grouping");
const QString middleKey = QStringLiteral("options.ui.tabs.mouse-middle-button");
const QString doubleKey = QStringLiteral("options.ui.tabs.mouse-doubleclick-action");
const QString sendKey = QStringLiteral("options.shortcuts.chat.send");
const QString actionKey = QStringLiteral("options.messages.default-outgoing-message-type");
const QString historyKey = QStringLiteral("options.ui.chat.history.preload-history-size");

// Wraps each shortcut in a variant and keeps the order, which matters because the expected lists
// are compared as lists: enter, return is not equal to return, enter.
QVariant keys(std::initializer_list<QKeySequence> sequences)
{
    QVariantList list;
    for (const QKeySequence &sequence : sequences)
        list << QVariant::fromValue(sequence);
    return list;
}

// Searches the whole widget tree below the page. The type can be a base class, so QAbstractButton
// finds check boxes and radio buttons alike. A missing name gives a warning and null, which the
// caller has to deal with.
template<typename T> T *control(QWidget *page, const char *name)
{
    T *widget = page->findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qWarning("no control %s on the page", name);
    return widget;
}

// Clicks the indicator of a check box or radio button, as a user would.
void click(QWidget *page, const char *name)
{
    auto *button = control<QAbstractButton>(page, name);
    // A failed check returns from this helper alone, so the caller carries on with its next
    // statement although the test is already marked as failed.
    QVERIFY(button && button->isVisible() && button->isEnabled());
    // The point lies 4 pixels from the left edge at half height, for example (4, 10) in a button
    // 20 pixels high. The centre of a stretched button may lie beyond its label, where a click
    // does nothing.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
}

// Picks an item of a combo box from the keyboard: Home, then down to the item.
void choose(QWidget *page, const char *name, const QString &text)
{
    auto *combo = control<QComboBox>(page, name);
    QVERIFY(combo && combo->isEnabled());
    const int row = combo->findText(text);
    QVERIFY2(row >= 0, qPrintable(text));
    // Home gives a known start at row 0, so row 3 takes exactly three Down presses whatever was
    // selected before.
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < row; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    // Catches a list where Down does not move by one row, for example because it skips a disabled
    // entry.
    QCOMPARE(combo->currentIndex(), row);
}

void type(QWidget *page, const char *name, const QString &text)
{
    auto *spin = control<QSpinBox>(page, name);
    QVERIFY(spin && spin->isEnabled());
    // Selecting everything first makes the typed digits replace the old number; otherwise they
    // would be inserted into it.
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(spin, text);
}

// The action runs later, when the row is driven. Only the pointer to the name is captured, so the
// name must outlive the row, as a string literal does.
Drive clicking(const char *name)
{
    return { [name](QWidget *page) {
        click(page, name);
    } };
}

// Clicks a box that must show the given state first, the other one from the stored value.
Drive checking(const char *name, bool shownChecked)
{
    return { [name, shownChecked](QWidget *page) {
        // Shows that the stored value reached the box. A click merely toggles, so from the wrong
        // state it would end on the opposite of what the row expects.
        QCOMPARE(control<QAbstractButton>(page, name)->isChecked(), shownChecked);
        click(page, name);
    } };
}

// For boxes that are shown unchecked and end up checked.
Drive clickingOn(const char *name)
{
    return checking(name, false);
}

// For boxes that are shown checked and end up unchecked.
Drive clickingOff(const char *name)
{
    return checking(name, true);
}

// The text is captured by value, so a temporary string may be passed here, unlike for the name.
Drive choosing(const char *name, const QString &text)
{
    return { [name, text](QWidget *page) {
        choose(page, name, text);
    } };
}

} // namespace

// The Messages entry's rows of the preferences window's round-trip table.
void addMessagePageRoundTrips()
{
    // The fields of every row below are streamed in one order: page id, tab path, stored options,
    // action, key, expected value. A new row has to keep it.
    const QString messages = QStringLiteral("chat");
    const QStringList common { QStringLiteral("common") };
    const QStringList chat { QStringLiteral("chat") };
    const QVariantMap grouped { { groupingKey, QStringLiteral("CM") } };

    // In the grouping strings C stands for chats, M for mucs and A for the roster, and a colon
    // separates windows. So "C:M" is two windows and "ACM" is one for all three.
    QTest::addRow("common: chats only") << messages << common << grouped
                                        << choosing("cb_tabGrouping", QStringLiteral("for chats only")) << groupingKey
                                        << QVariant(QStringLiteral("C"));
    QTest::addRow("common: mucs only") << messages << common << grouped
                                       << choosing("cb_tabGrouping", QStringLiteral("for mucs only")) << groupingKey
                                       << QVariant(QStringLiteral("M"));
    QTest::addRow("common: chats and mucs separately")
        << messages << common << grouped << choosing("cb_tabGrouping", QStringLiteral("for chats and mucs separately"))
        << groupingKey << QVariant(QStringLiteral("C:M"));
    // Starts from "C" because the usual "CM" is already the expected result, and the row would
    // then pass without the choice being stored.
    QTest::addRow("common: mucs and chats together")
        << messages << common << QVariantMap { { groupingKey, QStringLiteral("C") } }
        << choosing("cb_tabGrouping", QStringLiteral("for mucs and chats in one window")) << groupingKey
        << QVariant(QStringLiteral("CM"));
    QTest::addRow("common: all in one window")
        << messages << common << grouped
        << choosing("cb_tabGrouping", QStringLiteral("for mucs, chats and roster in one window")) << groupingKey
        << QVariant(QStringLiteral("ACM"));

    // Matches none of the five listed groupings, since chats and roster share one window and mucs
    // have their own.
    const QVariantMap customized { { groupingKey, QStringLiteral("CA:M") } };
    QTest::addRow("common: customized grouping kept") << messages << common << customized << Drive { [](QWidget *page) {
        auto *combo = control<QComboBox>(page, "cb_tabGrouping");
        // The unlisted grouping adds a sixth entry to the five, and that entry is the one shown.
        QCOMPARE(combo->count(), 6);
        QCOMPARE(combo->currentText(), QStringLiteral("[customized]"));
        // Changes something unrelated, so the row shows that the grouping survives when another
        // option on the page is altered.
        click(page, "ck_showCounter");
    } } << groupingKey << QVariant(QStringLiteral("CA:M"));
    QTest::addRow("common: customized grouping replaced")
        << messages << common << customized << choosing("cb_tabGrouping", QStringLiteral("for mucs only"))
        << groupingKey << QVariant(QStringLiteral("M"));
    QTest::addRow("common: known grouping lists five") << messages << common << grouped << Drive { [](QWidget *page) {
        auto *combo = control<QComboBox>(page, "cb_tabGrouping");
        QCOMPARE(combo->count(), 5);
        QCOMPARE(combo->currentText(), QStringLiteral("for mucs and chats in one window"));
        // The counter's own option is what this row compares, so its box has to start unchecked
        // for one click to give true.
        click(page, "ck_showCounter");
    } } << QStringLiteral("options.ui.message.show-character-count")
                                                       << QVariant(true);
    // With no stored options the row relies on the built-in default: the box must come up checked
    // before the click turns it off.
    QTest::addRow("common: formatting off")
        << messages << common << QVariantMap() << clickingOff("ck_contactsMessageFormatting")
        << QStringLiteral("options.html.chat.render") << QVariant(false);
    QTest::addRow("common: previews off") << messages << common << QVariantMap() << clickingOff("ck_showPreviews")
                                          << QStringLiteral("options.ui.chat.show-previews") << QVariant(false);
    QTest::addRow("common: audio off") << messages << common << QVariantMap() << clickingOff("ck_audioMessage")
                                       << QStringLiteral("options.media.audio-message") << QVariant(false);
    QTest::addRow("common: tab shortcuts off")
        << messages << common << QVariantMap() << clickingOff("ck_tabShortcuts")
        << QStringLiteral("options.ui.tabs.use-tab-shortcuts") << QVariant(false);
    QTest::addRow("common: double click hides")
        << messages << common << QVariantMap() << choosing("cb_tabDblClick", QStringLiteral("hide")) << doubleKey
        << QVariant(QStringLiteral("hide"));

    // Without tabbed mode the tab controls are off and their keys are left alone,
    // even after they were changed while briefly on.
    const Drive tabsBrieflyOn { [](QWidget *page) {
        const char *dependents[]
            = { "cb_tabGrouping", "ck_showTabButtons", "ck_tabShortcuts", "cb_tabMdlClick", "cb_tabDblClick" };
        // First pass, with tabs stored as off: all five controls have to be disabled already when
        // the page is shown.
        for (const char *name : dependents)
            QVERIFY2(!control<QWidget>(page, name)->isEnabled(), name);
        click(page, "ck_tabChats");
        for (const char *name : dependents)
            QVERIFY2(control<QWidget>(page, name)->isEnabled(), name);
        // These three changes differ from the values the rows expect: "hide" against "close", "C"
        // against "CM", and the tab buttons toggled. If the page wrote any of them, the matching
        // row would fail.
        choose(page, "cb_tabMdlClick", QStringLiteral("hide"));
        choose(page, "cb_tabGrouping", QStringLiteral("for chats only"));
        click(page, "ck_showTabButtons");
        // Back to the stored state, so the page ends with tabs off and with changed but disabled
        // controls.
        click(page, "ck_tabChats");
    } };
    // A row compares a single key, so the three rows below repeat the same action and each looks
    // at another option.
    const QVariantMap tabsOff { { QStringLiteral("options.ui.tabs.use-tabs"), false } };
    QTest::addRow("common: tabs off keeps middle click")
        << messages << common << tabsOff << tabsBrieflyOn << middleKey << QVariant(QStringLiteral("close"));
    QTest::addRow("common: tabs off keeps grouping")
        << messages << common << tabsOff << tabsBrieflyOn << groupingKey << QVariant(QStringLiteral("CM"));
    QTest::addRow("common: tabs off keeps tab buttons")
        << messages << common << tabsOff << tabsBrieflyOn << QStringLiteral("options.ui.tabs.show-tab-buttons")
        << QVariant(true);
    QTest::addRow("common: tabs off stored") << messages << common << QVariantMap() << clickingOff("ck_tabChats")
                                             << QStringLiteral("options.ui.tabs.use-tabs") << QVariant(false);

    // Differs from the known action "close" by its capital letter alone, which shows that the
    // match is case-sensitive and that the value is not normalised.
    QTest::addRow("common: unknown middle click kept")
        << messages << common << QVariantMap { { middleKey, QStringLiteral("Close") } } << clicking("ck_showCounter")
        << middleKey << QVariant(QStringLiteral("Close"));
    QTest::addRow("common: unknown double click kept")
        << messages << common << QVariantMap { { doubleKey, QStringLiteral("shade") } } << clicking("ck_showCounter")
        << doubleKey << QVariant(QStringLiteral("shade"));

    // Qt tells the Enter key of the keypad from the main Return key, so each shortcut exists in
    // two forms and switching the box replaces both.
    const QKeySequence enter(Qt::Key_Enter);
    const QKeySequence ret(Qt::Key_Return);
    const QKeySequence ctrlEnter(Qt::CTRL | Qt::Key_Enter);
    const QKeySequence ctrlReturn(Qt::CTRL | Qt::Key_Return);
    QTest::addRow("chat: enter no longer sends")
        << messages << chat << QVariantMap() << clickingOff("ck_chatSoftReturn") << sendKey
        << keys({ ctrlEnter, ctrlReturn });
    // A list with Enter but without Return shows the box unchecked, so the click checks it and
    // writes the full pair: from { enter } to { enter, return }.
    QTest::addRow("chat: enter sends again") << messages << chat << QVariantMap { { sendKey, keys({ enter }) } }
                                             << clickingOn("ck_chatSoftReturn") << sendKey << keys({ enter, ret });
    // Return in the list is enough for the box to be checked. As the box is not touched, the list
    // keeps Ctrl+Return and is not replaced by the standard pair.
    QTest::addRow("chat: own list with return kept")
        << messages << chat << QVariantMap { { sendKey, keys({ ret, ctrlReturn }) } } << Drive { [](QWidget *page) {
               QVERIFY(control<QCheckBox>(page, "ck_chatSoftReturn")->isChecked());
               click(page, "ck_smallChats");
           } }
        << sendKey << keys({ ret, ctrlReturn });
    // The counterpart: Enter alone leaves the box unchecked, and here too the user's own list is
    // written back unchanged.
    QTest::addRow("chat: own list without return kept")
        << messages << chat << QVariantMap { { sendKey, keys({ enter, ctrlReturn }) } } << Drive { [](QWidget *page) {
               QVERIFY(!control<QCheckBox>(page, "ck_chatSoftReturn")->isChecked());
               click(page, "ck_smallChats");
           } }
        << sendKey << keys({ enter, ctrlReturn });
    QTest::addRow("chat: default action message") << messages << chat << QVariantMap() << clicking("rb_defActMsg")
                                                  << actionKey << QVariant(QStringLiteral("message"));
    QTest::addRow("chat: default action chat")
        << messages << chat << QVariantMap { { actionKey, QStringLiteral("message") } } << clicking("rb_defActChat")
        << actionKey << QVariant(QStringLiteral("chat"));
    // Unlike an unknown click action, an unknown message type is not preserved. "Message" is not
    // "message", so the chat button is shown, and a change elsewhere on the page stores "chat".
    QTest::addRow("chat: other case type becomes chat")
        << messages << chat << QVariantMap { { actionKey, QStringLiteral("Message") } } << Drive { [](QWidget *page) {
               QVERIFY(control<QRadioButton>(page, "rb_defActChat")->isChecked());
               click(page, "ck_smallChats");
           } }
        << actionKey << QVariant(QStringLiteral("chat"));
    QTest::addRow("chat: history typed") << messages << chat << QVariantMap() << Drive { [](QWidget *page) {
        type(page, "sb_msgHistCount", QStringLiteral("42"));
    } } << historyKey << QVariant(42);
    // The stored number is limited to what the field can show, 150 to 99, and the limited number
    // is stored although only another box was clicked.
    QTest::addRow("chat: history above range") << messages << chat << QVariantMap { { historyKey, 150 } }
                                               << clicking("ck_smallChats") << historyKey << QVariant(99);
    // The same at the lower end, where -3 becomes 0.
    QTest::addRow("chat: negative history") << messages << chat << QVariantMap { { historyKey, -3 } }
                                            << clicking("ck_smallChats") << historyKey << QVariant(0);
    QTest::addRow("chat: alert off") << messages << chat << QVariantMap() << clickingOff("ck_alertOpenChats")
                                     << QStringLiteral("options.ui.chat.alert-for-already-open-chats")
                                     << QVariant(false);
    QTest::addRow("chat: raise window") << messages << chat << QVariantMap() << clickingOn("ck_raiseChatWindow")
                                        << QStringLiteral("options.ui.chat.raise-chat-windows-on-new-messages")
                                        << QVariant(true);
    QTest::addRow("chat: switch tab") << messages << chat << QVariantMap() << clickingOn("ck_switchTabOnMessage")
                                      << QStringLiteral("options.ui.chat.switch-tab-on-new-messages") << QVariant(true);
    QTest::addRow("chat: status changes off")
        << messages << chat << QVariantMap() << clickingOff("ck_showStatusChanges")
        << QStringLiteral("options.ui.chat.show-status-changes") << QVariant(false);
    QTest::addRow("chat: status priority") << messages << chat << QVariantMap() << clickingOn("ck_showStatusPriority")
                                           << QStringLiteral("options.ui.chat.status-with-priority") << QVariant(true);
}

// The Messages entry of the preferences window: its Common and Chat tabs, driven through
// their widgets in a real window.
class MessagePagesTest : public QObject {
    Q_OBJECT

    QPointer<OptionsDlg> window;

    void openWindow()
    {
        // The window has no parent, so cleanup() has to delete it. Should it go away earlier, the
        // guarded pointer is null and that delete does nothing.
        window = new OptionsDlg(nullptr);
        window->show();
        // Clicks and geometry depend on a window that is really on screen, so nothing goes on
        // before it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    // Clicks the page's entry and then each tab down to the page; the widget that holds
    // the page's form, or null after a failure.
    QWidget *openPage(const QString &pageId, const QStringList &tabs)
    {
        auto *list = window->findChild<QListWidget *>(QStringLiteral("lv_tabs"));
        QListWidgetItem *entry = nullptr;
        for (int i = 0; i < list->count(); ++i) {
            // Entries are found by the id in their user data, so the visible text may change
            // without breaking the search.
            if (list->item(i)->data(Qt::UserRole).toString() == pageId)
                entry = list->item(i);
        }
        if (!entry) {
            qWarning("no entry %s", qPrintable(pageId));
            return nullptr;
        }
        // The rectangle of an entry scrolled out of sight lies outside the viewport, and a click
        // at its centre would miss.
        list->scrollToItem(entry);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(entry).center());
        // Checks that the click really changed the page; a null result makes the calling test fail
        // at its own check.
        if (window->currentPageId() != pageId.toLatin1())
            return nullptr;

        // Two things are followed down the tree in step: page is the options object and host is
        // the widget that shows it. Each tab id moves both one level deeper.
        OptionsTab *page = nullptr;
        for (OptionsTab *candidate : window->pages()) {
            if (candidate->id() == pageId.toLatin1())
                page = candidate;
        }
        QWidget *host = window->findChild<QStackedWidget *>(QStringLiteral("ws_tabs"))->currentWidget();
        for (const QString &tabId : tabs) {
            // A page that was not found is null here, and the cast of null gives null, so that
            // case ends in the check below as well.
            auto *meta = qobject_cast<MetaOptionsTab *>(page);
            // Direct children only, so that a tab widget nested deeper is not taken for the one of
            // this level.
            auto *tabWidget = host->findChild<OptionsTabWidget *>(QString(), Qt::FindDirectChildrenOnly);
            if (!meta || !tabWidget)
                return nullptr;
            page = nullptr;
            for (OptionsTab *child : meta->children()) {
                if (child->id() == tabId.toLatin1())
                    page = child;
            }
            int index = -1;
            // The tab bar knows just texts, so the id is first turned into a page and the page's
            // name into an index. Without a matching page the loop does not run and the index
            // stays -1.
            for (int i = 0; page && i < tabWidget->count(); ++i) {
                if (tabWidget->tabText(i) == page->name())
                    index = i;
            }
            if (index < 0)
                return nullptr;
            QTabBar *bar = tabWidget->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
            // Compares the page object itself, so a click that landed on a neighbouring tab is
            // noticed.
            if (tabWidget->currentPage() != page)
                return nullptr;
            host = tabWidget->currentWidget();
        }
        // With an empty tab list the loop is skipped and this is the widget of the entry itself,
        // which holds the tab bar.
        return host;
    }

    void apply()
    {
        QPushButton *button = window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply);
        // An enabled button means that the window noticed a change, so apply() must be called with
        // one pending. After the click the button has to be disabled again.
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!button->isEnabled());
    }

    static QVariant option(const QString &key) { return KivOptions::instance()->getOption(key); }

private slots:
    void cleanup()
    {
        // Runs after every test function and every data row. The window goes first, so no open
        // page is left when the options are reset.
        delete window;
        KivOptions::reset();
    }

    // A click action this list does not name shows no choice and survives an Apply of
    // other changes; picking an action from the list then stores it.
    void unknownClickActionIsKeptUntilChosen_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("stored");
        QTest::addRow("middle click, capitalised") << middleKey << "cb_tabMdlClick"
                                                   << "Close";
        QTest::addRow("double click, unknown") << doubleKey << "cb_tabDblClick"
                                               << "shade";
    }

    void unknownClickActionIsKeptUntilChosen()
    {
        QFETCH(QString, key);
        QFETCH(QString, combo);
        QFETCH(QString, stored);
        // Has to come before the window opens, so that the page is filled from this value.
        KivOptions::instance()->setOption(key, stored);
        openWindow();
        QWidget *page = openPage(QStringLiteral("chat"), { QStringLiteral("common") });
        QVERIFY(page);
        auto *box = page->findChild<QComboBox *>(combo);
        QVERIFY(box);
        QCOMPARE(box->currentIndex(), -1);
        // The unknown action is not added to the list, unlike an unknown grouping, which gets an
        // entry of its own.
        QCOMPARE(box->count(), 4);
        // The list is left alone; this other change is what enables the Apply button.
        click(page, "ck_showCounter");
        apply();
        QCOMPARE(option(key).toString(), stored);
        // Proves that Apply did write, so the kept value above is not just the result of nothing
        // being saved.
        QCOMPARE(option(QStringLiteral("options.ui.message.show-character-count")).toBool(), true);

        // The temporary Latin-1 copy lives until the end of this statement, so its pointer stays
        // valid throughout the call.
        choose(page, combo.toLatin1().constData(), QStringLiteral("detach"));
        apply();
        QCOMPARE(option(key).toString(), QStringLiteral("detach"));
    }

    void messagesEntryHoldsCommonThenChat()
    {
        openWindow();
        // An empty tab path stops at the entry, whose widget holds the tabs compared below.
        QWidget *page = openPage(QStringLiteral("chat"), {});
        QVERIFY(page);
        auto *list = window->findChild<QListWidget *>(QStringLiteral("lv_tabs"));
        QCOMPARE(list->currentItem()->text(), QStringLiteral("Messages"));
        auto *tabs = page->findChild<OptionsTabWidget *>();
        QVERIFY(tabs);
        QCOMPARE(tabs->count(), 4);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Common"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Chat"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("Groupchat"));
        QCOMPARE(tabs->tabText(3), QStringLiteral("Input"));
        // Translations are keyed by this text, whose first letter is a Cyrillic Es.
        QCOMPARE(tabs->tabToolTip(0), QString(QChar(0x0421)) + QStringLiteral("ommon options for messages section"));
        QCOMPARE(tabs->tabToolTip(1), QStringLiteral("Configure the chat dialog"));
    }

    void pagesLookRight_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("file");
        QTest::addRow("common") << "common"
                                << "options-common.png";
        QTest::addRow("chat") << "chat"
                              << "options-chat.png";
    }

    void pagesLookRight()
    {
        QFETCH(QString, tab);
        QFETCH(QString, file);
        openWindow();
        // The width checks and the picture both depend on the window size, so it is pinned first.
        QCOMPARE(window->size(), QSize(800, 600));
        QWidget *page = openPage(QStringLiteral("chat"), { tab });
        QVERIFY(page);
        // Every label, box and list shows its whole text.
        for (QWidget *widget : page->findChildren<QWidget *>()) {
            const bool showsText = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLabel *>(widget)
                || qobject_cast<QComboBox *>(widget);
            // Hidden widgets are skipped because their size need not be laid out. A label that
            // asks for 120 pixels and gets 100 fails, and the message names the widget.
            if (showsText && widget->isVisible())
                QVERIFY2(widget->width() >= widget->sizeHint().width(), qPrintable(widget->objectName()));
        }
        // Without the variable the picture goes to the current directory, for example
        // "./options-chat.png". A failed save fails the test.
        QVERIFY(window->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QLatin1Char('/') + file));
    }
};

KIVORA_TEST(MessagePagesTest)

#include "tst_messagepages.moc"
