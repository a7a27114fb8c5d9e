/*
 * Shows tips through KivToolTip::showText and inspects the label that KivTipLabel::instance()
 * returns: its place, animation, text, colours and end of life. Hiding and deleting are two steps,
 * with the deletion coming later, so several tests hold the label in a QPointer to tell a hidden
 * one from a deleted one. The label and its expire interval are shared between tests, which is why
 * cleanup() resets both after each.
 */
#include "testregistry.h"
#include "testtabs.h"

#include "kivoptions.h"
#include "kivtooltip.h"
#include "testwait.h"

#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyle>

class KivToolTipTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        // Some tests shorten the interval to 30 ms. Left so, the tips of later tests could vanish
        // in the middle of their checks.
        KivTipLabel::setExpireInterval(10000);
        // A label left over could be reused by a later test that shows the same text.
        if (KivTipLabel *label = KivTipLabel::instance())
            delete label;
    }

    void tipStandsBesideThePointer_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<bool>("leftOfPointer");
        QTest::addColumn<bool>("abovePointer");
        // The edge rows are taken from the real screen. Five pixels from the edge there is no room
        // for the tip at its usual offset, so it has to change sides.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QTest::newRow("middle") << QPoint(100, 100) << false << false;
        QTest::newRow("right edge") << QPoint(screen.right() - 5, 100) << true << false;
        QTest::newRow("bottom edge") << QPoint(100, screen.bottom() - 5) << false << true;
    }

    void tipStandsBesideThePointer()
    {
        QFETCH(QPoint, pointer);
        QFETCH(bool, leftOfPointer);
        QFETCH(bool, abovePointer);
        KivToolTip::showText(pointer, QStringLiteral("<b>Romeo</b> is online"));
        KivTipLabel *label = KivTipLabel::instance();
        QVERIFY(label);
        QVERIFY(label->isVisible());
        // Normally the tip is 2 right of and 24 below the pointer: (100, 100) gives (102, 124). At
        // the right edge it ends 2 pixels left of the pointer, and at the bottom edge its lower
        // side meets the pointer's height. The label's own size is used because it depends on the
        // font.
        const QPoint expected(leftOfPointer ? pointer.x() - label->width() - 2 : pointer.x() + 2,
            abovePointer ? pointer.y() - label->height() : pointer.y() + 24);
        QCOMPARE(label->pos(), expected);
    }

    void aNewTipScrollsInWhenTipsAnimateWithoutFading()
    {
        // Effects count only while the general switch is on.
        const bool general = QApplication::isEffectEnabled(Qt::UI_General);
        const bool animate = QApplication::isEffectEnabled(Qt::UI_AnimateTooltip);
        const bool fade = QApplication::isEffectEnabled(Qt::UI_FadeTooltip);
        QApplication::setEffectEnabled(Qt::UI_General, true);
        QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, true);
        QApplication::setEffectEnabled(Qt::UI_FadeTooltip, false);
        // Qt reports effects as off on screens with a low colour depth. Stopping here tells that
        // case from a failed animation.
        QVERIFY(QApplication::isEffectEnabled(Qt::UI_AnimateTooltip));
        KivToolTip::showText(QPoint(100, 100), QStringLiteral("<b>Romeo</b> is online<br>and away"));
        // The switches belong to the whole application. They are put back before the label is
        // checked, because a failing check leaves the function at once.
        QApplication::setEffectEnabled(Qt::UI_FadeTooltip, fade);
        QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, animate);
        QApplication::setEffectEnabled(Qt::UI_General, general);
        KivTipLabel *label = KivTipLabel::instance();
        QVERIFY(label);
        QVERIFY(label->isVisible());
        // It starts as its top line and unrolls down to the whole tip.
        QCOMPARE(label->mask().boundingRect(), QRect(0, 0, label->width(), 1));
        // An empty mask means that the label is no longer clipped, which marks the end of the
        // unrolling.
        QTRY_VERIFY_WITH_TIMEOUT(label->mask().isEmpty(), 2000);
        // The style gives the opacity as 0 to 255, while windowOpacity() runs from 0 to 1.
        QCOMPARE(
            label->windowOpacity(), label->style()->styleHint(QStyle::SH_ToolTipLabel_Opacity, nullptr, label) / 255.0);
        label->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/kivtooltip-scrolled.png"));
    }

    void sameTextMovesTheTipNewTextReplacesIt()
    {
        KivToolTip::showText(QPoint(100, 100), QStringLiteral("one"));
        KivTipLabel *first = KivTipLabel::instance();
        // The same text keeps the same label and just moves it: (150, 120) plus the offset (2, 24)
        // is (152, 144).
        KivToolTip::showText(QPoint(150, 120), QStringLiteral("one"));
        QCOMPARE(KivTipLabel::instance(), first);
        QCOMPARE(first->pos(), QPoint(152, 144));
        QPointer<KivTipLabel> old(first);
        KivToolTip::showText(QPoint(150, 120), QStringLiteral("two"));
        // Checked without waiting: a label replaced by new text must be gone when showText
        // returns.
        QVERIFY(!old);
        QCOMPARE(KivTipLabel::instance()->theText(), QStringLiteral("two"));
    }

    void letterKeyHidesShiftDoesNot()
    {
        QLineEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        KivToolTip::showText(QPoint(100, 100), QStringLiteral("tip"));
        KivTipLabel *label = KivTipLabel::instance();
        // The keys go to another widget, so the tip has to notice input that is not sent to
        // itself. A modifier alone must not hide it.
        QTest::keyClick(&edit, Qt::Key_Shift);
        QVERIFY(label->isVisible());
        QTest::keyClick(&edit, Qt::Key_A);
        QVERIFY(!label->isVisible());
        // The key hides the label at once but leaves it alive for a while. The raw pointer is good
        // for the check above, and the QPointer then watches for the deletion.
        QPointer<KivTipLabel> going(label);
        QTRY_VERIFY(!going);
    }

    // The same tip asked for again while the one just hidden waits to go shows, and stays.
    void theSameTipAskedForRightAfterItHidShows_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("hidden by a key") << true;
        QTest::newRow("hidden by its time") << false;
    }

    void theSameTipAskedForRightAfterItHidShows()
    {
        QFETCH(bool, byKey);
        QLineEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        if (!byKey)
            KivTipLabel::setExpireInterval(30);
        const QString text = QStringLiteral("<b>Romeo</b> is online");
        KivToolTip::showText(QPoint(100, 100), text);
        QPointer<KivTipLabel> first(KivTipLabel::instance());
        QVERIFY(first && first->isVisible());
        if (byKey)
            QTest::keyClick(&edit, Qt::Key_A);
        else
            QTRY_VERIFY(!first->isVisible());
        // The state under test: hidden, yet not deleted.
        QVERIFY(first && !first->isVisible());
        // Set back before the second tip, which would otherwise expire by itself during the wait
        // below.
        KivTipLabel::setExpireInterval(10000);

        KivToolTip::showText(QPoint(150, 120), text);
        // This may be the old label shown again or a new one. Either will do, as long as it is
        // visible and survives.
        QPointer<KivTipLabel> shown(KivTipLabel::instance());
        QVERIFY(shown);
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->theText(), text);
        QCOMPARE(shown->pos(), QPoint(152, 144));
        // Past the moment the hidden one was to be deleted.
        KivoraTest::expectNothingFor(300);
        // If the old label were reused with its deletion still pending, the QPointer would be null
        // by now.
        QVERIFY(shown);
        QVERIFY(shown->isVisible());
        shown->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/kivtooltip-again.png"));
    }

    void tipExpires()
    {
        KivTipLabel::setExpireInterval(30);
        KivToolTip::showText(QPoint(100, 100), QStringLiteral("tip"));
        QPointer<KivTipLabel> label(KivTipLabel::instance());
        QVERIFY(label->isVisible());
        // The label may be deleted between two polls, so null is tested before it is asked for its
        // visibility.
        QTRY_VERIFY(!label || !label->isVisible());
        QTRY_VERIFY(!label);
    }

    void emptyTextHidesTheTip()
    {
        KivToolTip::showText(QPoint(100, 100), QStringLiteral("tip"));
        KivTipLabel *label = KivTipLabel::instance();
        // Empty text is a request to hide. The label must not be deleted on the spot, as its raw
        // pointer is read right after.
        KivToolTip::showText(QPoint(100, 100), QString());
        QVERIFY(!label->isVisible());
    }

    void coloursComeFromTheOptions()
    {
        // The colours apply while this switch is on. All three options are set before showText, so
        // the new tip can pick them up.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.look.colors.tooltip.enable"), true);
        KivOptions::instance()->setOption(
            QStringLiteral("options.ui.look.colors.tooltip.text"), QStringLiteral("#000000"));
        KivOptions::instance()->setOption(
            QStringLiteral("options.ui.look.colors.tooltip.background"), QStringLiteral("#e9ecc7"));
        KivToolTip::showText(QPoint(100, 100), QStringLiteral("coloured"));
        QCOMPARE(KivTipLabel::instance()->palette().color(QPalette::ToolTipBase), QColor(QStringLiteral("#e9ecc7")));
        QCOMPARE(KivTipLabel::instance()->palette().color(QPalette::ToolTipText), QColor(Qt::black));
    }

    void registeredWidgetsGoThroughTheService()
    {
        // On the heap so that it can be deleted midway. Installing the first widget brings the
        // handler into being, and the end of the last registered one removes it.
        auto *widget = new QLineEdit;
        widget->setToolTip(QStringLiteral("registered"));
        KivToolTip::install(widget);
        QVERIFY(KivToolTipHandler::handler());
        delete widget;
        QVERIFY(!KivToolTipHandler::handler());
    }
};

KIVORA_TEST(KivToolTipTest)

#include "tst_kivtooltip.moc"
