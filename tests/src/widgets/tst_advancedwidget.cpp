#include "testregistry.h"
#include "testtabs.h"
#include "testwait.h"

#include "advancedwidget.h"
#include "kivoptions.h"

#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

namespace {

const QString path = QStringLiteral("options.ui.test-window.size");

QStringList geometryKeys()
{
    return { path, path + QStringLiteral("-frame"), path + QStringLiteral("-screen"),
        path + QStringLiteral("-maximized"), path + QStringLiteral("-fullscreen") };
}

QRect screenGeometry()
{
    return QGuiApplication::primaryScreen()->geometry();
}

} // namespace

class AdvancedWidgetTest : public QObject {
    Q_OBJECT

private slots:
    void init() { KivoraTest::freshOptions(); }

    void burstOfMovesSavesOnce()
    {
        AdvancedWidget<QWidget> window;
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setGeometryOptionPath(path);
        // Wide enough that the 30 ms steps stay inside it on a busy machine.
        window.advancedWidget()->setSaveDelay(250);

        QStringList written;
        connect(KivOptions::instance(), &OptionsTree::optionChanged, this,
            [&written](const QString &name) { written.append(name); });
        int steps = 0;
        QTimer mover;
        mover.setInterval(30);
        connect(&mover, &QTimer::timeout, &window, [&]() {
            window.move(40 + 7 * steps, 30 + 3 * steps);
            if (++steps == 10)
                mover.stop();
        });
        mover.start();
        QTRY_COMPARE_WITH_TIMEOUT(written.count(path), 1, 5000);
        QVERIFY(!mover.isActive());
        KivoraTest::expectNothingFor(300);
        for (const QString &key : geometryKeys())
            QCOMPARE(written.count(key), 1);
        QCOMPARE(KivOptions::instance()->getOption(path).toRect(), window.normalGeometry());
        QCOMPARE(KivOptions::instance()->getOption(path + QStringLiteral("-maximized")).toBool(), false);
    }

    void maximisedWindowSavesItsNormalGeometry()
    {
        AdvancedWidget<QWidget> window;
        window.setGeometryOptionPath(path);
        window.advancedWidget()->setSaveDelay(10);
        window.setGeometry(50, 60, 320, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(KivOptions::instance()->getOption(path).toRect(), QRect(50, 60, 320, 240));
        window.showMaximized();
        QTRY_VERIFY(KivOptions::instance()->getOption(path + QStringLiteral("-maximized")).toBool());
        QCOMPARE(KivOptions::instance()->getOption(path).toRect(), QRect(50, 60, 320, 240));
    }

    // The stored rectangle (without frame) is fitted onto the screen that holds its corner.
    void restoredGeometryLiesOnTheScreen_data()
    {
        const QRect s = screenGeometry();
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("expected");

        QTest::newRow("fits") << QRect(10, 10, 300, 200) << QRect(10, 10, 300, 200);
        // Too wide: shrunk first, so it keeps its left edge instead of ending at a negative x.
        QTest::newRow("wider than the screen")
            << QRect(10, 10, s.width() + 50, 200) << QRect(10, 10, s.width() - 20, 200);
        QTest::newRow("past the right edge")
            << QRect(s.right() - 100, 20, 300, 200) << QRect(s.right() - 300, 20, 300, 200);
        QTest::newRow("right edge on the screen's")
            << QRect(s.right() - 299, 20, 300, 200) << QRect(s.right() - 300, 20, 300, 200);
        QTest::newRow("past the bottom, too high")
            << QRect(40, s.bottom() - 10, 200, s.height() + 100) << QRect(40, s.top() + 19, 200, s.height() - 20);
    }

    void restoredGeometryLiesOnTheScreen()
    {
        QFETCH(QRect, stored);
        QFETCH(QRect, expected);
        KivOptions::instance()->setOption(path, stored);
        AdvancedWidget<QWidget> window;
        window.setGeometryOptionPath(path);
        QCOMPARE(window.geometry(), expected);
        QVERIFY(screenGeometry().contains(window.geometry()));
    }

    // With a frame stored, the five values go to the toolkit's own restore as one record.
    void restoresFromTheStoredFrameAndState()
    {
        OptionsTree *options = KivOptions::instance();
        options->setOption(path, QRect(60, 70, 320, 240));
        options->setOption(path + QStringLiteral("-frame"), QRect(60, 70, 320, 240));
        options->setOption(path + QStringLiteral("-screen"), 0);
        options->setOption(path + QStringLiteral("-maximized"), false);
        options->setOption(path + QStringLiteral("-fullscreen"), false);
        AdvancedWidget<QWidget> window;
        window.setGeometryOptionPath(path);
        QCOMPARE(window.geometry().size(), QSize(320, 240));
        QVERIFY(!window.isMaximized());

        options->setOption(path + QStringLiteral("-maximized"), true);
        AdvancedWidget<QWidget> maximised;
        maximised.setGeometryOptionPath(path);
        QVERIFY(maximised.windowState() & Qt::WindowMaximized);
    }

    void olderByteArrayFormIsHandedToTheToolkit()
    {
        QWidget original;
        original.setGeometry(90, 80, 250, 150);
        const QByteArray saved = original.saveGeometry();
        KivOptions::instance()->setOption(path, saved);
        // A frame that would win if it were read.
        KivOptions::instance()->setOption(path + QStringLiteral("-frame"), QRect(5, 5, 600, 400));
        AdvancedWidget<QWidget> window;
        window.setGeometryOptionPath(path);
        QCOMPARE(window.geometry(), QRect(90, 80, 250, 150));
    }

    void positionOnNoScreenIsNotApplied()
    {
        KivOptions::instance()->setOption(path, QRect(-5000, -5000, 300, 200));
        AdvancedWidget<QWidget> window;
        window.resize(123, 45);
        QTest::ignoreMessage(QtWarningMsg, "Failed to find screen for coords -5000x-5000");
        window.setGeometryOptionPath(path);
        QCOMPARE(window.size(), QSize(123, 45));
    }

    void showWithoutActivationKeepsTheAttribute()
    {
        AdvancedWidget<QWidget> window;
        window.showWithoutActivation();
        QVERIFY(window.isVisible());
        QVERIFY(!window.testAttribute(Qt::WA_ShowWithoutActivating));
    }

    void flashingEndsWhenTheWindowIsActivated()
    {
        AdvancedWidget<QWidget> window;
        QWidget other;
        window.show();
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        window.doFlash(true);
        QVERIFY(window.flashing());
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(!window.flashing());
    }
};

KIVORA_TEST(AdvancedWidgetTest)
#include "tst_advancedwidget.moc"
