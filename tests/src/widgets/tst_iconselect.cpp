/*
 * Drives an IconSelectPopup, and an ActionLineEdit on its own, as a user would, and reads the
 * result back from the child widgets. The popup tests find their grids by the object names
 * emotsSelect and recentSelect, so renaming either breaks them. setIconset comes first because it
 * fills the grid, then keys go into the search field or buttons are clicked. With an empty Iconset
 * the grid still holds the built-in emoji, which most of the checks rely on.
 */
#include "testregistry.h"
#include "testtabs.h"

#include "actionlineedit.h"
#include "iconselect.h"
#include "iconselectpopup.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "testimages.h"

#include <QtGui/QAction>
#include <QtGui/QFontInfo>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>

namespace {

QList<IconSelectButton *> buttonsOf(IconSelect *grid)
{
    // Children come back in the order the parent holds them, so first(), last() and at(i) in the
    // tests stand for places in the grid.
    return grid->findChildren<IconSelectButton *>(QString(), Qt::FindDirectChildrenOnly);
}

QStringList namesOf(IconSelect *grid)
{
    QStringList names;
    // A null emoji() marks a button that shows an icon from the set. Such a button must have a
    // kivIcon(), as it is dereferenced unchecked.
    for (IconSelectButton *button : buttonsOf(grid))
        names << (button->emoji() ? button->emoji()->name : button->kivIcon()->name());
    return names;
}

KivIcon smiley(const QString &name, const QString &text)
{
    KivIcon icon;
    icon.setName(name);
    icon.setTexts({ { QString(), text } });
    icon.loadFromData(QStringLiteral("image/png"), KivoraTest::pngStrip(16, 16, { Qt::yellow }), false, false);
    return icon;
}

} // namespace

class IconSelectTest : public QObject {
    Q_OBJECT

private slots:
    void filterMatchesNamesWithTheirCase()
    {
        IconSelectPopup popup;
        popup.setIconset(Iconset());
        auto *grid = popup.findChild<IconSelect *>(QStringLiteral("emotsSelect"));
        // Read before any filtering, so that the comparison after typing shows that a short list
        // of matches does not narrow the grid.
        const int columns = *grid->columns;
        QVERIFY(columns > 1);
        auto *search = popup.findChild<ActionLineEdit *>();
        QTest::keyClicks(search, QStringLiteral("ATM"));
        QVERIFY(namesOf(grid).contains(QStringLiteral("ATM sign")));
        QCOMPARE(*grid->columns, columns);
        search->clear();
        QTest::keyClicks(search, QStringLiteral("atm"));
        // The name is "ATM sign", so lower-case "atm" must miss it: the filter compares case. The
        // field is cleared before each new word because keyClicks adds to the text already there.
        QVERIFY(!namesOf(grid).contains(QStringLiteral("ATM sign")));
        search->clear();
        QTest::keyClicks(search, QStringLiteral("face"));
        QCOMPARE(namesOf(grid).size(), 40);
    }

    void emojiGridLeavesOutCountryFlagsAndUsesTheColourFont()
    {
        IconSelectPopup popup;
        popup.setIconset(Iconset());
        auto *grid = popup.findChild<IconSelect *>(QStringLiteral("emotsSelect"));
        const QStringList names = namesOf(grid);
        QVERIFY(names.size() > 1000);
        QVERIFY(names.contains(QStringLiteral("chequered flag")));
        QVERIFY(!names.contains(QStringLiteral("flag: Germany")));
        const QFont font = buttonsOf(grid).first()->font();
        QCOMPARE(font.families().first(), QStringLiteral("Noto Color Emoji"));
        // families() holds what was asked for, while QFontInfo reports the font actually matched.
        // The second check therefore needs the font to be available on the machine.
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("Noto Color Emoji"));
    }

    void recentListMovesToFrontAndIsCapped()
    {
        IconSelectPopup popup;
        popup.setIconset(Iconset());
        auto *grid = popup.findChild<IconSelect *>(QStringLiteral("emotsSelect"));
        auto *recent = popup.findChild<IconSelect *>(QStringLiteral("recentSelect"));
        const int columns = *grid->columns;
        QSignalSpy texts(&popup, &IconSelectPopup::textSelected);
        const QList<IconSelectButton *> buttons = buttonsOf(grid);
        // Two clicks more than the cap of three rows. With 10 columns that is 32 clicks and 30
        // kept: button 31 is at the front, and buttons 0 and 1 have dropped off the end.
        for (int i = 0; i < 3 * columns + 2; ++i)
            buttons.at(i)->click();
        QCOMPARE(texts.size(), 3 * columns + 2);
        QCOMPARE(texts.last().first().toString(), buttons.at(3 * columns + 1)->emoji()->code);
        QStringList items = popup.recentItems();
        QCOMPARE(items.size(), 3 * columns);
        QCOMPARE(items.first(), buttons.at(3 * columns + 1)->emoji()->code);
        QCOMPARE(buttonsOf(recent).size(), 3 * columns);

        // An item further down comes to the front, also when chosen in the recent grid.
        buttons.at(5)->click();
        items = popup.recentItems();
        QCOMPARE(items.first(), buttons.at(5)->emoji()->code);
        QCOMPARE(items.size(), 3 * columns);
        IconSelectButton *last = buttonsOf(recent).last();
        // The code is copied before the click, because the click reorders the recent grid and the
        // button need not survive that.
        const QString lastCode = last->emoji()->code;
        last->click();
        QCOMPARE(popup.recentItems().first(), lastCode);
        QCOMPARE(buttonsOf(recent).first()->emoji()->code, lastCode);
    }

    void recentItemsComeBackByText()
    {
        Iconset set;
        set.setIcon(QStringLiteral("smile"), smiley(QStringLiteral("smile"), QStringLiteral(":-)")));
        IconSelectPopup popup;
        popup.setIconset(set);
        // The first entry is found through the iconset and the second as an emoji. "nothing" is
        // neither and is dropped, and the repeated smiley counts once in recentItems().
        popup.setRecentItems(
            { QStringLiteral(":-)"), QStringLiteral("\U0001F600"), QStringLiteral("nothing"), QStringLiteral(":-)") });
        // The outer parentheses keep the comma in the braces from splitting the macro's arguments.
        QCOMPARE(popup.recentItems(), (QStringList { QStringLiteral(":-)"), QStringLiteral("\U0001F600") }));
        auto *recent = popup.findChild<IconSelect *>(QStringLiteral("recentSelect"));
        QCOMPARE(buttonsOf(recent).size(), 3);
        // Without the emoticon, its text is no emoji and goes.
        popup.setIconset(Iconset());
        QCOMPARE(popup.recentItems(), QStringList { QStringLiteral("\U0001F600") });
    }

    void lineEditButtonsFollowTheirActions()
    {
        ActionLineEdit edit;
        edit.resize(200, 30);
        QAction first(QStringLiteral("first"));
        first.setIcon(QIcon(QPixmap::fromImage(QImage(16, 16, QImage::Format_RGB32))));
        edit.addAction(&first);
        ActionLineEditButton *button = edit.widgetForAction(&first);
        QVERIFY(button);
        const int withButton = edit.textMargins().right();
        QCOMPARE(withButton, button->width() + 4);
        QAction second(QStringLiteral("second"));
        edit.insertAction(&first, &second);
        QCOMPARE(edit.layout()->indexOf(edit.widgetForAction(&second)), 1);
        // A hidden action must give its space back: with second invisible the right margin is
        // again that of one button, its width plus 4.
        second.setVisible(false);
        QCOMPARE(edit.textMargins().right(), withButton);
        QSignalSpy triggered(&first, &QAction::triggered);
        button->click();
        QCOMPARE(triggered.size(), 1);
    }

    void popupScreenshot()
    {
        QVERIFY(KivIconset::instance()->loadAll());
        IconSelectPopup popup;
        popup.setIconset(Iconset());
        popup.setRecentItems(
            { QStringLiteral("\U0001F600"), QStringLiteral("\U0001F44D"), QStringLiteral("\u2764\uFE0F") });
        popup.popup(QPoint(20, 20));
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QVERIFY(popup.grab().save(KivoraTest::buildFolder() + QStringLiteral("/emoji-picker.png")));
        auto *search = popup.findChild<ActionLineEdit *>();
        // Focus arrives through the event loop after the window is exposed, so it is polled for.
        QTRY_VERIFY(search->hasFocus());
        QTest::keyClicks(search, QStringLiteral("cat"));
        auto *grid = popup.findChild<IconSelect *>(QStringLiteral("emotsSelect"));
        QVERIFY(namesOf(grid).contains(QStringLiteral("cat face")));
        // The filtered buttons may become visible only after events have run, and a grab taken
        // earlier could miss them.
        QTRY_VERIFY(buttonsOf(grid).first()->isVisible());
        QVERIFY(popup.grab().save(KivoraTest::buildFolder() + QStringLiteral("/emoji-picker-cat.png")));
        popup.close();
    }
};

KIVORA_TEST(IconSelectTest)

#include "tst_iconselect.moc"
