#include "testregistry.h"
#include "testtabs.h"

#include "iconaction.h"
#include "iconset.h"
#include "iconwidget.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "testimages.h"

#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

namespace {

// An icon whose two frames change every 20 ms while it is activated.
KivIcon *animatedIcon(const QString &name)
{
    auto *icon = new KivIcon;
    icon->setName(name);
    icon->loadFromData(QStringLiteral("image/gif"), KivoraTest::gif(8, 8, { 0, 1 }, 2, -1), true, false);
    return icon;
}

KivIcon *stillIcon(const QString &name, const QColor &colour)
{
    auto *icon = new KivIcon;
    icon->setName(name);
    icon->loadFromData(QStringLiteral("image/png"), KivoraTest::pngStrip(16, 16, { colour }), false, false);
    return icon;
}

} // namespace

class IconActionTest : public QObject {
    Q_OBJECT

private slots:
    void toolButtonShowsTextWithoutIconAndIconAlone()
    {
        IconToolButton button;
        button.setText(QStringLiteral("Play"));
        button.resize(60, 30);
        button.grab();
        QCOMPARE(button.toolButtonStyle(), Qt::ToolButtonTextOnly);
        std::unique_ptr<KivIcon> icon(stillIcon(QStringLiteral("test/red"), Qt::red));
        button.setKivIcon(icon.get(), false);
        button.grab();
        QCOMPARE(button.toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(button.kivIconName(), QStringLiteral("test/red"));
        button.setKivIcon(QString());
        QVERIFY(button.kivIconName().isEmpty());
        QVERIFY(button.icon().isNull());
    }

    void toolButtonAnimatesOnlyWhenAskedTo()
    {
        std::unique_ptr<KivIcon> source(animatedIcon(QStringLiteral("test/anim")));
        IconToolButton button;
        button.setKivIcon(source.get(), true);
        QSignalSpy frames(button.kivIcon(), &KivIcon::pixmapChanged);
        QVERIFY(frames.wait(2000));
        // Replaced by the same icon without activation: the running copy goes, the new one stays still.
        button.setKivIcon(source.get(), false);
        QSignalSpy still(button.kivIcon(), &KivIcon::pixmapChanged);
        QVERIFY(!still.wait(200));
        QCOMPARE(button.kivIcon()->frameNumber(), 0);
    }

    void pushButtonShowsIconOrTextUnlessForced()
    {
        std::unique_ptr<KivIcon> icon(stillIcon(QStringLiteral("test/red"), Qt::red));
        IconButton plain;
        plain.setKivIcon(icon.get());
        QCOMPARE(plain.kivIconName(), QStringLiteral("test/red"));
        plain.setText(QStringLiteral("OK"));
        QVERIFY(plain.kivIconName().isEmpty());
        plain.setKivIcon(icon.get());
        QVERIFY(plain.kivIconName().isEmpty());

        IconButton forced;
        forced.setText(QStringLiteral("OK"));
        forced.forceSetKivIcon(icon.get());
        forced.setText(QStringLiteral("Apply"));
        QCOMPARE(forced.kivIconName(), QStringLiteral("test/red"));
        QVERIFY(!forced.icon().isNull());
    }

    void iconsetListsPreviewAndReorder()
    {
        Iconset many;
        for (int i = 0; i < 25; ++i) {
            std::unique_ptr<KivIcon> icon(stillIcon(QStringLiteral("icon%1").arg(i), Qt::red));
            many.setIcon(icon->name(), *icon);
        }
        Iconset none;
        IconsetSelect select;
        QVERIFY(!select.lastItem());
        QVERIFY(select.iconset().isEmpty());
        select.insertItem(many);
        select.insertItem(none);
        const QSize manySize = select.item(0)->data(Qt::SizeHintRole).toSize();
        // Ten icons of 16 pixels with their gaps, however many the iconset has.
        QCOMPARE(manySize.width(),
            qMax(10 * 19 + 3 + 10, select.fontMetrics().horizontalAdvance(select.item(0)->text()) + 21));
        QVERIFY(select.item(1)->data(Qt::SizeHintRole).toSize().height() >= 16);

        select.setCurrentRow(0);
        select.moveItemUp();
        QVERIFY(select.iconset().sharesDataWith(many));
        select.moveItemDown();
        QCOMPARE(select.currentRow(), 1);
        QVERIFY(select.iconset().sharesDataWith(many));
        select.moveItemDown();
        QCOMPARE(select.currentRow(), 1);
        QCOMPARE(select.lastItem(), select.item(1));

        IconsetDisplay display;
        Iconset named;
        std::unique_ptr<KivIcon> plain(stillIcon(QStringLiteral("plain"), Qt::blue));
        named.setIcon(plain->name(), *plain);
        display.setIconset(named);
        QCOMPARE(display.item(0)->text(), QStringLiteral("Name: 'plain'"));
    }

    void registeredButtonsFollowTheAction()
    {
        std::unique_ptr<KivIcon> red(stillIcon(QStringLiteral("test/red"), Qt::red));
        std::unique_ptr<KivIcon> green(stillIcon(QStringLiteral("test/green"), Qt::green));
        IconAction action(
            QStringLiteral("tip"), QStringLiteral("First"), QKeySequence(), nullptr, QStringLiteral("act"), true);
        action.setKivIcon(red.get());
        QMenu menu;
        menu.addAction(&action);
        auto *button = new IconToolButton;
        action.addToolButton(button);
        QCOMPARE(button->text(), QStringLiteral("First"));
        QCOMPARE(button->kivIconName(), QStringLiteral("test/red"));

        action.setText(QStringLiteral("Second"));
        action.setKivIcon(green.get());
        action.setChecked(true);
        action.setEnabled(false);
        QCOMPARE(button->text(), QStringLiteral("Second"));
        QCOMPARE(button->kivIconName(), QStringLiteral("test/green"));
        QVERIFY(button->isChecked());
        QVERIFY(!button->isEnabled());
        QCOMPARE(menu.actions().first()->text(), QStringLiteral("Second"));
        QVERIFY(menu.actions().first()->isChecked());
        QVERIFY(!menu.actions().first()->isEnabled());
        QCOMPARE(action.icon().pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::green));

        // The other way round: toggling the button checks the action and so the menu item.
        action.setEnabled(true);
        button->click();
        QVERIFY(!action.isChecked());
        QVERIFY(!menu.actions().first()->isChecked());

        delete button;
        QVERIFY(action.toolButtons().isEmpty());
        action.setText(QStringLiteral("Third"));
    }

    void clearingTheIconEmptiesTheAction()
    {
        std::unique_ptr<KivIcon> red(stillIcon(QStringLiteral("test/red"), Qt::red));
        IconAction action(QStringLiteral("Text"), nullptr, QString());
        action.setKivIcon(red.get());
        QVERIFY(!action.icon().isNull());
        action.setKivIcon(static_cast<const KivIcon *>(nullptr));
        QVERIFY(action.icon().isNull());
        QVERIFY(!action.kivIcon());
    }

    void copyKeepsOnlyThePrimaryShortcut()
    {
        IconAction action(QStringLiteral("tip"), QStringLiteral("Text"),
            QList<QKeySequence> { QKeySequence(QStringLiteral("Ctrl+A")), QKeySequence(QStringLiteral("Ctrl+B")) },
            nullptr, QStringLiteral("name"), true);
        QCOMPARE(action.shortcuts().size(), 2);
        std::unique_ptr<IconAction> copy(action.copy());
        QCOMPARE(copy->shortcuts(), QList<QKeySequence> { QKeySequence(QStringLiteral("Ctrl+A")) });
        QCOMPARE(copy->text(), QStringLiteral("Text"));
        QCOMPARE(copy->objectName(), QStringLiteral("name"));
        QVERIFY(copy->isCheckable());
    }

    void threeChildrenInOneTurnRebuildThePopupOnce()
    {
        std::unique_ptr<KivIcon> red(stillIcon(QStringLiteral("test/red"), Qt::red));
        IconActionGroup group(nullptr, "group");
        QCoreApplication::processEvents();
        int rebuilds = 0;
        auto *one = new IconAction(QStringLiteral("One"), &group, QString());
        auto *two = new IconAction(QStringLiteral("Two"), &group, QString());
        auto *three = new IconAction(QStringLiteral("Three"), &group, QString());
        three->setKivIcon(red.get());
        QVERIFY(group.popup()->actions().isEmpty());
        // A rebuild adds every child to the menu again.
        struct Watch : QObject {
            int *count;
            explicit Watch(int *c)
                : count(c)
            {
            }
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::ActionAdded)
                    ++*count;
                return false;
            }
        } watch(&rebuilds);
        group.popup()->installEventFilter(&watch);
        QTRY_COMPARE(group.popup()->actions().size(), 3);
        QCoreApplication::processEvents();
        QCOMPARE(rebuilds, 3);
        QCOMPARE(group.popup()->actions(), (QList<QAction *> { one, two, three }));
        QCOMPARE(group.icon().pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::red));
    }

    void groupGoesInlineIntoMenusAndAsOneEntryOnToolBars()
    {
        IconActionGroup group(nullptr, "group");
        new IconAction(QStringLiteral("One"), &group, QString());
        group.addSeparator();
        new IconAction(QStringLiteral("Two"), &group, QString());
        QMenu menu;
        QVERIFY(group.addTo(&menu));
        QCOMPARE(menu.actions().size(), 3);
        QVERIFY(menu.actions().at(1)->isSeparator());
        QToolBar bar;
        QVERIFY(group.addTo(&bar));
        QCOMPARE(bar.actions(), QList<QAction *> { &group });
    }

    void toolButtonWithMenuScreenshot()
    {
        QVERIFY(KivIconset::instance()->loadAll());
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        IconActionGroup group(nullptr, "status", false);
        group.setText(QStringLiteral("Status"));
        group.setKivIcon(QStringLiteral("kiv/chat"));
        new IconAction(QStringLiteral("Chat with"), &group, QStringLiteral("kiv/chat"));
        new IconAction(QStringLiteral("Send message to"), &group, QStringLiteral("kiv/message"));
        new IconAction(QStringLiteral("User Info"), &group, QStringLiteral("kiv/vCard"));
        QTRY_COMPARE(group.popup()->actions().size(), 3);
        auto *button = new IconToolButton(&window);
        group.addToolButton(button);
        layout->addWidget(button);
        layout->addStretch();
        window.resize(220, 140);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(button->menu(), group.popup());
        QCOMPARE(button->popupMode(), QToolButton::MenuButtonPopup);
        group.popup()->popup(button->mapToGlobal(QPoint(0, button->height())));
        QVERIFY(QTest::qWaitForWindowExposed(group.popup()));
        QImage picture(260, 160, QImage::Format_ARGB32);
        picture.fill(window.palette().window().color());
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, window.grab());
        painter.drawPixmap(button->x() + 10, button->geometry().bottom() + 2, group.popup()->grab());
        painter.end();
        QVERIFY(picture.save(KivoraTest::buildFolder() + QStringLiteral("/icon-toolbutton-menu.png")));
        group.popup()->hide();
    }
};

KIVORA_TEST(IconActionTest)

#include "tst_iconaction.moc"
