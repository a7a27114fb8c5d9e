/*
 * Checks the actions placed in toolbars and menus: the account action, the popup button with its
 * label and icon, and the spacer. init() gives every test function fresh options, a fresh
 * environment and a contact list, and addAccount() fills that list while an action is already
 * watching it or before it is built. The popup and spacer tests put an action into a QToolBar or
 * QMenu through addTo() and then inspect the resulting widgets. Tests that depend on painting or
 * layout show the toolbar and wait for its exposure first.
 */
#include "testregistry.h"

#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "maction.h"
#include "testenvironment.h"
#include "useraccount.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

class MainWinActionsTest : public QObject {
    Q_OBJECT

    TestEnvironment *environment = nullptr;
    // Set again by init() before each test function; addAccount() passes it to every account and
    // the account action tests pass it to MAction.
    KivContactList *contactList = nullptr;

    KivAccount *addAccount(const QString &name, bool enabled = true)
    {
        UserAccount record;
        record.id = name;
        record.name = name;
        record.jid = name.toLower().remove(QLatin1Char(' ')).remove(QLatin1Char('&')) + QStringLiteral("@example.net");
        record.enabled = enabled;
        auto *account = new KivAccount(record, contactList);
        // As accounts loaded by the contact list do: enabling changes the count.
        connect(account, &KivAccount::enabledChanged, contactList, &KivContactList::accountCountChanged);
        return account;
    }

    // Builds a solid red picture of the given size and passes it through PNG encoding, so the icon
    // is loaded from image data as a real one would be. The byte array is declared before the
    // buffer that writes into it and so outlives it.
    static KivIcon pngIcon(const QSize &size)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        KivIcon icon;
        icon.loadFromData(QStringLiteral("image/png"), data, false, false);
        return icon;
    }

    // The width the button's label may take, as the button measures it.
    static int labelSpace(PopupActionButton *button)
    {
        QStyleOptionButton option;
        option.initFrom(button);
        // The style sees the button as one with a menu, and the width of the menu arrow is then
        // taken off the contents rectangle. The result depends on the current width, so call this
        // after the button has been resized.
        option.features |= QStyleOptionButton::HasMenu;
        QRect space = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        return space.width() - button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, button);
    }

private slots:
    void init()
    {
        // The options are one shared instance, so values left by an earlier test would otherwise
        // reach the next one.
        KivOptions::reset();
        environment = new TestEnvironment;
        contactList = new KivContactList(environment, environment);
    }

    void cleanup()
    {
        delete environment;
        environment = nullptr;
    }

    void accountActionFollowsEnabledAccounts()
    {
        // The action is built while no account exists, so everything below also checks that it
        // follows later changes to the list. With no enabled account it is disabled and trigger()
        // emits nothing.
        MAction action(KivIcon(), QStringLiteral("&XMPP Console"), 2, contactList, nullptr);
        QList<QPair<KivAccount *, int>> activated;
        connect(&action, &MAction::activated, this, [&activated](KivAccount *account, int id) {
            activated.append({ account, id });
        });
        QVERIFY(!action.isEnabled());
        action.trigger();
        QCOMPARE(activated.size(), 0);

        KivAccount *work = addAccount(QStringLiteral("Work"));
        addAccount(QStringLiteral("Off"), false);
        QVERIFY(action.isEnabled());
        QCOMPARE(action.findChildren<QAction *>().size(), 1);
        // The menu is polled with the event loop running, so it may change a little after the
        // account does. The child entries are compared at once and must already be right.
        QTRY_VERIFY(!action.menu());
        action.trigger();
        QCOMPARE(activated.size(), 1);
        // The number in the signal is the id given to the constructor, 2, and not the position of
        // the account; the second account reports 2 as well.
        QCOMPARE(activated.last(), qMakePair(work, 2));

        KivAccount *home = addAccount(QStringLiteral("Home & Away"));
        QTRY_VERIFY(action.menu());
        QStringList names;
        for (QAction *entry : action.menu()->actions())
            names << entry->text();
        // The ampersand is doubled because a single one in an action text marks a shortcut letter.
        // The disabled account has no entry.
        QCOMPARE(names, QStringList({ "Work", "Home && Away" }));
        action.menu()->actions().at(1)->trigger();
        QCOMPARE(activated.last(), qMakePair(home, 2));

        // An entry whose index is out of the current list acts on nothing.
        for (int id : { 2, -1 }) {
            // The "id" property is a position in the list of enabled accounts. With Work at 0 and
            // Home at 1, both 2 and -1 fall outside it, so the count of activations stays at 2.
            QAction stale;
            stale.setProperty("id", id);
            connect(&stale, &QAction::triggered, &action, &MAction::actionActivated);
            stale.trigger();
        }
        QCOMPARE(activated.size(), 2);
        home->setEnabled(false);
        QCOMPARE(action.findChildren<QAction *>().size(), 1);
    }

    void accountActionPlacesItselfInMenus()
    {
        addAccount(QStringLiteral("Work"));
        addAccount(QStringLiteral("Home"));
        MAction action(KivIcon(), QStringLiteral("Service &Discovery"), 3, contactList, nullptr);
        QMenu menu;
        QVERIFY(action.addTo(&menu));
        // Even with two accounts the menu receives one entry, the action itself, and not one entry
        // per account.
        QCOMPARE(menu.actions(), QList<QAction *>({ &action }));
    }

    void popupButtonCutsItsLabel()
    {
        QToolBar toolbar;
        PopupAction action(QStringLiteral("&Status"), nullptr, nullptr, "button_status");
        QMenu menu;
        action.setMenu(&menu);
        action.setButtonSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
        QVERIFY(action.addTo(&toolbar));
        QCOMPARE(action.buttons().size(), 1);
        PopupActionButton *button = action.buttons().first();
        QCOMPARE(button->objectName(), QStringLiteral("button_status_action_button"));
        const QString label = QStringLiteral("Do not Disturb, working on the quarterly report");
        action.setButtonText(label);
        toolbar.resize(600, 40);
        toolbar.show();
        // repaint() does nothing on a hidden widget, so the toolbar has to be on screen before the
        // label is measured.
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));

        // Half the width of the full text cannot hold the label, whatever the font. repaint()
        // paints before it returns, so the shortened text can be read on the next line.
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(label) / 2);
        button->repaint();
        const QString cut = button->text();
        QVERIFY(!cut.isEmpty());
        QVERIFY(label.startsWith(cut));
        QVERIFY(cut.length() < label.length());
        const QFontMetrics metrics(button->font());
        // Together these two checks pin the cut exactly: the kept text is narrower than the space,
        // and one more character would reach or pass it. The cut is a plain prefix without an
        // ellipsis, and the full label moves to the tooltip.
        QVERIFY(metrics.horizontalAdvance(cut) < labelSpace(button));
        QVERIFY(metrics.horizontalAdvance(label.left(cut.length() + 1)) >= labelSpace(button));
        QCOMPARE(button->toolTip(), label);

        // The extra 200 pixels cover the frame and the menu arrow. Getting the whole label back
        // shows that the button keeps the full text and does not work from the shortened one.
        button->setFixedWidth(metrics.horizontalAdvance(label) + 200);
        button->repaint();
        QCOMPARE(button->text(), label);
    }

    void popupButtonTextRules()
    {
        QToolBar toolbar;
        PopupAction action(QStringLiteral("&Kiv"), nullptr, nullptr, "button_options");
        action.addTo(&toolbar);
        PopupActionButton *button = action.buttons().first();
        QCOMPARE(button->text(), QStringLiteral("&Kiv"));
        QCOMPARE(button->styleSheet(), QStringLiteral("text-align: center"));

        // The same text again leaves the button alone, even a style sheet set since.
        button->setStyleSheet(QStringLiteral("color: red"));
        action.setButtonText(QStringLiteral("&Kiv"));
        QCOMPARE(button->styleSheet(), QStringLiteral("color: red"));
        // Puts back the value the button had set itself, so that the next step starts from the
        // button's own style sheet and not from a foreign one.
        button->setStyleSheet(QStringLiteral("text-align: center"));

        const KivIcon icon = pngIcon(QSize(16, 16));
        // With false as the second argument only the icon is shown: text, tooltip and the button's
        // own style sheet are all emptied. Passing true later brings the label back without
        // setting it again.
        action.applyIcon(&icon, false);
        QCOMPARE(button->text(), QString());
        QCOMPARE(button->toolTip(), QString());
        QCOMPARE(button->styleSheet(), QString());

        // A style sheet set by someone else survives.
        button->setStyleSheet(QStringLiteral("color: red"));
        action.applyIcon(&icon, true);
        QCOMPARE(button->text(), QStringLiteral("&Kiv"));
        QCOMPARE(button->styleSheet(), QStringLiteral("color: red"));
    }

    void popupButtonScalesTallIcons_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("scaled");
        QTest::newRow("tall") << QSize(30, 200) << true;
        QTest::newRow("small") << QSize(12, 12) << false;
    }

    void popupButtonScalesTallIcons()
    {
        QFETCH(QSize, size);
        QFETCH(bool, scaled);
        QToolBar toolbar;
        PopupAction action(QStringLiteral("&Status"), nullptr, nullptr, "button_status");
        action.addTo(&toolbar);
        PopupActionButton *button = action.buttons().first();
        const KivIcon icon = pngIcon(size);
        action.applyIcon(&icon);
        const int fontSize = button->fontInfo().pixelSize();
        // One and a half times the font's pixel size, rounded to nearest: 13 pixels give int(19.5
        // + 0.5) = 20. The 200 pixel icon comes down to this height, while the 12 pixel one keeps
        // its own.
        const int edge = int(fontSize * 1.5 + 0.5);
        QCOMPARE(button->iconSize().height(), scaled ? edge : size.height());
        QVERIFY(!action.icon().isNull());

        // A null icon clears the action's picture but leaves the button's.
        action.applyIcon(nullptr);
        QVERIFY(action.icon().isNull());
        QCOMPARE(button->iconSize().height(), scaled ? edge : size.height());
    }

    void popupButtonsFollowTheAction()
    {
        // Allocated on the heap so that the test can destroy it while the action lives on.
        auto *toolbar = new QToolBar;
        PopupAction action(QStringLiteral("&Status"), nullptr, nullptr, "button_status");
        action.addTo(toolbar);
        action.setEnabled(false);
        QVERIFY(!action.buttons().first()->isEnabled());
        delete toolbar;
        // The button dies with its toolbar and must leave the action's list, or the
        // setButtonText() call that follows would reach a deleted widget.
        QVERIFY(action.buttons().isEmpty());
        action.setButtonText(QStringLiteral("Away"));

        QMenu menu;
        QVERIFY(action.addTo(&menu));
        QCOMPARE(menu.actions(), QList<QAction *>({ &action }));
    }

    void spacerPushesToTheFarEnd()
    {
        QToolBar toolbar;
        // A movable toolbar draws a drag handle at its start, which would shift the first button.
        toolbar.setMovable(false);
        auto *first = new QToolButton;
        first->setText(QStringLiteral("A"));
        // The toolbar takes ownership of the widgets added to it, so neither button is deleted
        // here.
        toolbar.addWidget(first);
        SpacerAction spacer(nullptr, "spacer");
        QVERIFY(spacer.addTo(&toolbar));
        auto *second = new QToolButton;
        second->setText(QStringLiteral("B"));
        toolbar.addWidget(second);
        toolbar.resize(500, 40);
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        // In a toolbar 500 pixels wide the second button must end beyond 450 while the first
        // starts before 50, so the spacer has taken the room between them. The position is polled
        // because the layout may settle after the window is exposed.
        QTRY_VERIFY(second->geometry().right() > 450);
        QVERIFY(first->geometry().left() < 50);

        QMenu menu;
        // A spacer has no place in a menu: addTo() returns false and leaves the menu empty.
        QVERIFY(!spacer.addTo(&menu));
        QVERIFY(menu.actions().isEmpty());
        QCOMPARE(spacer.text(), QStringLiteral("<Spacer>"));
        // The caller owns the copy. Its refusal of the menu, called through the base type, shows
        // that the copy still behaves as a spacer.
        QScopedPointer<IconAction> copy(spacer.copy());
        QVERIFY(!copy->addTo(&menu));
    }
};

KIVORA_TEST(MainWinActionsTest)

#include "tst_mainwinactions.moc"
