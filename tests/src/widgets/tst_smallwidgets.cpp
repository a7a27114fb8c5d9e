/*
 * Drives five small widgets and helpers through their public interface, then reads back what they
 * painted, emitted or wrote into a window title. Qt Test runs the private slots of each fixture as
 * cases, and a slot ending in _data supplies the rows for the slot of the same base name. Painting
 * is checked by grabbing a widget into a QImage and comparing pixels, so many cases never show a
 * window. Fixtures share no state: each case builds its own widgets, and the pictures some of them
 * save are for viewing only and are not read back.
 */
#include "testregistry.h"

#include "busywidget.h"
#include "eventnotifier.h"
#include "grepshortcutkeydialog.h"
#include "pixmapratiolabel.h"
#include "taskbarnotifier.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

namespace {

QString buildPath(const QString &name)
{
    // A variable value of /tmp/b gives /tmp/b/overlay-7.png for that name. Callers ignore the
    // result of save, so a path that cannot be written costs the picture, not the test.
    return QString::fromLocal8Bit(qgetenv("KIVORA_BUILD_DIR")) + QLatin1Char('/') + name;
}

} // namespace

class BusyWidgetTest : public QObject {
    Q_OBJECT

private slots:
    void restingPictureShowsGreyFlapsOnTheGround()
    {
        BusyWidget busy;
        QCOMPARE(busy.size(), QSize(82, 19));
        QCOMPARE(busy.minimumSizeHint(), QSize(82, 19));
        const QImage image = busy.grab().toImage();
        image.save(buildPath(QStringLiteral("busywidget-rest.png")));
        QCOMPARE(image.pixelColor(40, 0), QColor(Qt::black));
        QCOMPARE(image.pixelColor(0, 10), QColor(Qt::black));
        // The top and left edges are black while the right edge shows the ground colour, so these
        // points also tell whether the frame has moved or closed on the right.
        QCOMPARE(image.pixelColor(81, 18), QColor(64, 96, 128));
        QCOMPARE(image.pixelColor(81, 10), QColor(64, 96, 128));
        QCOMPARE(image.pixelColor(4, 5), QColor(217, 217, 217));
        QCOMPARE(image.pixelColor(66, 5), QColor(217, 217, 217));
        // The lettered flaps carry black strokes.
        int black = 0;
        // Scans 48 by 11 pixels, 528 in all, and counts pure black only. Blended edges of the
        // strokes add nothing, and the low threshold leaves room for differences between fonts.
        for (int x = 17; x < 65; ++x)
            for (int y = 3; y < 14; ++y)
                black += image.pixelColor(x, y) == QColor(Qt::black);
        QVERIFY(black > 60);
    }

    // Restarting straight after a stop must cancel whatever the stop left under way.
    void stopThenStartKeepsRunning()
    {
        BusyWidget busy;
        busy.start();
        QVERIFY(busy.isActive());
        busy.stop();
        QVERIFY(!busy.isActive());
        busy.start();
        QVERIFY(busy.isActive());
        // Lets queued events and due timers run, so that a late effect of the earlier stop would
        // show up in the last check.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QVERIFY(busy.isActive());
    }

    void stopOnIdleWidgetDoesNothing()
    {
        BusyWidget busy;
        busy.stop();
        QVERIFY(!busy.isActive());
        // The animation timer is a child of the widget only while flaps are turning. Finding none
        // shows that stopping an idle widget did not begin a wind-down.
        QVERIFY(busy.findChildren<QTimer *>().isEmpty());
    }

    void stoppedAnimationEndsUpright()
    {
        BusyWidget busy;
        // The reference picture has to be taken before the animation starts, as the last
        // comparison is against this image.
        const QImage rest = busy.grab().toImage();
        busy.setActive(true);
        // Turn the flaps through every angle, edge-on included, without waiting for the timer.
        for (int tick = 0; tick < 300; ++tick)
            busy.animate();
        busy.grab().toImage().save(buildPath(QStringLiteral("busywidget-turning.png")));
        busy.setActive(false);
        // Stopping is not immediate: the timer lives on until the flaps have come to rest. The
        // macro keeps the event loop running while it polls, which the timer needs in order to
        // fire.
        QTRY_VERIFY_WITH_TIMEOUT(busy.findChildren<QTimer *>().isEmpty(), 10000);
        QVERIFY(!busy.isActive());
        QCOMPARE(busy.grab().toImage(), rest);
    }
};

class PixmapRatioLabelTest : public QObject {
    Q_OBJECT

private:
    // A new QPixmap has undefined contents until it is filled, so the fill is what makes the
    // colour search in redArea dependable.
    static QPixmap picture(int width, int height)
    {
        QPixmap pixmap(width, height);
        pixmap.fill(Qt::red);
        return pixmap;
    }

    // Unites one-pixel rectangles into the bounding box of all pure red pixels. Blended edge
    // pixels do not count, gaps inside the box go unnoticed, and an image without red gives a null
    // rectangle.
    static QRect redArea(const QImage &image)
    {
        QRect area;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == QColor(Qt::red))
                    area |= QRect(x, y, 1, 1);
        return area;
    }

private slots:
    void fitBothScalesDownCentred()
    {
        PixmapRatioLabel label;
        label.setStyleSheet(QStringLiteral("background: white"));
        label.resize(100, 100);
        // No resize policy is set, so this covers the default. A 200x100 picture in a 100x100
        // label is halved to 100x50, and the 50 spare rows are split evenly, which puts its top at
        // 25.
        label.setPixmap(picture(200, 100));
        QCOMPARE(redArea(label.grab().toImage()), QRect(0, 25, 100, 50));
    }

    void fitVerticalGrowsMinimumWidth_data()
    {
        QTest::addColumn<QSize>("maximum");
        QTest::addColumn<int>("expected");
        // The invalid default QSize means no bound. The 100 pixel picture then keeps its size in a
        // label 300 high, so it is not enlarged to the full height. With a 64x64 bound it shrinks
        // to 64.
        QTest::newRow("source size") << QSize() << 100;
        QTest::newRow("bounded") << QSize(64, 64) << 64;
    }

    void fitVerticalGrowsMinimumWidth()
    {
        QFETCH(QSize, maximum);
        QFETCH(int, expected);
        PixmapRatioLabel label;
        label.setResizePolicy(PixmapRatioLabel::FitVertical);
        label.setMaxPixmapSize(maximum);
        label.resize(20, 300);
        label.setPixmap(picture(100, 100));
        // The label is never shown, so the grab is what makes it handle its size and paint. The
        // minimum width may follow from a later event and is therefore polled.
        label.grab();
        QTRY_COMPARE(label.minimumWidth(), expected);
        // At exactly the width asked for, the picture must come out square and whole, for example
        // 64x64 in the bounded row.
        label.resize(expected, 300);
        QCOMPARE(redArea(label.grab().toImage()).size(), QSize(expected, expected));
    }

    void newPictureIsScaledFromItsSource()
    {
        PixmapRatioLabel label;
        label.resize(50, 50);
        label.setPixmap(picture(100, 100));
        // Painting here makes the label scale the red picture before it is replaced. Without this
        // step a stale scaled copy could not be detected.
        label.grab();
        QPixmap blue(100, 100);
        blue.fill(Qt::blue);
        label.setPixmap(blue);
        const QImage image = label.grab().toImage();
        QCOMPARE(image.pixelColor(25, 25), QColor(Qt::blue));
    }
};

class GrepShortcutKeyDialogTest : public QObject {
    Q_OBJECT

private slots:
    void modifiersAloneEmitNothing()
    {
        // The dialog deletes itself after closing, so it must live on the heap. The guard turns
        // null when that has happened.
        auto *dialog = new GrepShortcutKeyDialog;
        QPointer<GrepShortcutKeyDialog> guard(dialog);
        QSignalSpy spy(dialog, &GrepShortcutKeyDialog::newShortcutKey);
        dialog->show();
        auto *preview = dialog->findChild<QLineEdit *>(QStringLiteral("shortcutPreview"));
        QVERIFY(preview);
        QCOMPARE(preview->text(), QStringLiteral("Set Keys"));
        // Like the window system, the events carry the modifier state from before the key.
        QTest::keyPress(dialog, Qt::Key_Control, Qt::NoModifier);
        // The event said no modifier was held, so the preview must add the pressed key itself.
        // Key(0) builds a sequence of the modifier alone, and native text is compared because its
        // spelling depends on the platform.
        QCOMPARE(preview->text(),
            QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key(0))).toString(QKeySequence::NativeText));
        // On release the event still reports Control as held, and the dialog has to take the
        // released key away to get back to the prompt.
        QTest::keyRelease(dialog, Qt::Key_Control, Qt::ControlModifier);
        QCOMPARE(preview->text(), QStringLiteral("Set Keys"));
        QCOMPARE(spy.count(), 0);
        QVERIFY(dialog->isVisible());
        dialog->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
        // Deletion goes through the event loop, hence the polling. The spy is a separate object
        // and keeps its count after the dialog is gone.
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(spy.count(), 0);
    }

    void combinationIsEmittedOnceAndCloses_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QKeySequence>("expected");
        QTest::newRow("ctrl+shift+k") << int(Qt::Key_K) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                      << QKeySequence(QStringLiteral("Ctrl+Shift+K"));
        // The keypad flag must be dropped from the result: Alt with the keypad 5 yields the same
        // sequence as Alt+5.
        QTest::newRow("keypad") << int(Qt::Key_5) << int(Qt::AltModifier | Qt::KeypadModifier)
                                << QKeySequence(QStringLiteral("Alt+5"));
    }

    void combinationIsEmittedOnceAndCloses()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QKeySequence, expected);
        auto *dialog = new GrepShortcutKeyDialog;
        QPointer<GrepShortcutKeyDialog> guard(dialog);
        QSignalSpy spy(dialog, &GrepShortcutKeyDialog::newShortcutKey);
        dialog->show();
        dialog->grab().save(buildPath(QStringLiteral("grepshortcutkeydialog.png")));
        QTest::keyPress(dialog, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // The signal is emitted while the key press is being delivered, so the count is read
        // without waiting. Only the deletion afterwards needs the event loop.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<QKeySequence>(), expected);
        QTRY_VERIFY(guard.isNull());
    }
};

class EventNotifierTest : public QObject {
    Q_OBJECT

private slots:
    void oneClickOpensOneEvent_data()
    {
        QTest::addColumn<bool>("onText");
        QTest::newRow("on the text") << true;
        QTest::newRow("beside the text") << false;
    }

    // A click on the child label has to reach the notifier exactly once, not once for the label
    // and again for its parent.
    void oneClickOpensOneEvent()
    {
        QFETCH(bool, onText);
        EventNotifier notifier(nullptr, "EventNotifier");
        notifier.setText(QStringLiteral("<b>1 event received</b>"));
        notifier.resize(300, 40);
        notifier.show();
        QVERIFY(QTest::qWaitForWindowExposed(&notifier));
        notifier.grab().save(buildPath(QStringLiteral("eventnotifier.png")));
        QSignalSpy clicked(&notifier, &EventNotifier::clicked);
        QLabel *text = nullptr;
        // The text label is found by its content, as the notifier may hold other labels.
        for (QLabel *label : notifier.findChildren<QLabel *>()) {
            if (label->text().contains(QStringLiteral("event received")))
                text = label;
        }
        QVERIFY(text);
        // The two rows also use different buttons, left on the text and middle near the corner, to
        // check that the signal passes on the button really used.
        if (onText)
            QTest::mouseClick(text, Qt::LeftButton, {}, text->rect().center());
        else
            QTest::mouseClick(&notifier, Qt::MiddleButton, {}, QPoint(2, 2));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first().first().toInt(), int(onText ? Qt::LeftButton : Qt::MiddleButton));
    }

    void contextMenuOffersReadAndClear()
    {
        EventNotifier notifier(nullptr, "EventNotifier");
        notifier.resize(300, 40);
        notifier.show();
        QVERIFY(QTest::qWaitForWindowExposed(&notifier));
        QSignalSpy clicked(&notifier, &EventNotifier::clicked);
        QSignalSpy cleared(&notifier, &EventNotifier::clearEventQueue);
        QStringList entries;
        bool chooseClear = false;
        // Runs while the context menu is open. A failed QVERIFY leaves only this lambda, and the
        // case then fails on the entries or signal counts checked after the event.
        auto pick = [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            entries.clear();
            for (QAction *action : menu->actions())
                entries << action->text();
            // Triggering an action from code does not close the menu, so it is closed explicitly
            // to let the handler that opened it return.
            menu->actions().at(chooseClear ? 1 : 0)->trigger();
            menu->close();
        };
        // Must be queued before the event is sent: sendEvent does not return until the menu has
        // closed, and the timer fires inside the menu's own event loop.
        QTimer::singleShot(0, this, pick);
        QContextMenuEvent first(QContextMenuEvent::Mouse, QPoint(5, 5), notifier.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&notifier, &first);
        QCOMPARE(entries, (QStringList { QStringLiteral("Read next event"), QStringLiteral("Clear all events") }));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first().first().toInt(), int(Qt::LeftButton));
        chooseClear = true;
        QTimer::singleShot(0, this, pick);
        QContextMenuEvent second(QContextMenuEvent::Mouse, QPoint(5, 5), notifier.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&notifier, &second);
        QCOMPARE(cleared.count(), 1);
        // The count is still the one from the first round, so clearing the queue did not also open
        // an event.
        QCOMPARE(clicked.count(), 1);
    }
};

class TaskbarNotifierTest : public QObject {
    Q_OBJECT

private slots:
    // The rows sit on both sides of the limit: 99 is the last count written in digits, and from
    // 100 on the infinity sign is used.
    void overlayReadsTheCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("7") << 7 << QStringLiteral("7");
        QTest::newRow("42") << 42 << QStringLiteral("42");
        QTest::newRow("99") << 99 << QStringLiteral("99");
        QTest::newRow("100") << 100 << QStringLiteral("∞");
        QTest::newRow("1234") << 1234 << QStringLiteral("∞");
    }

    void overlayReadsTheCount()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(TaskbarNotifier::overlayText(count), text);
        QWidget window;
        TaskbarNotifier taskbar(&window);
        taskbar.setEventCount(count);
        const QImage image = taskbar.overlayImage();
        QVERIFY(!image.isNull());
        image.save(buildPath(QStringLiteral("overlay-%1.png").arg(count)));
        // A black rounded box with white writing, on a transparent ground.
        QCOMPARE(image.pixelColor(image.width() - 1, image.height() - 1).alpha(), 0);
        // A point two pixels below the top edge, in the middle, lies in the box but above the
        // writing.
        QCOMPARE(image.pixelColor(image.width() / 2, 2), QColor(Qt::black));
        bool white = false;
        // One pure white pixel is enough, and both loops end as soon as it is found.
        for (int x = 0; x < image.width() && !white; ++x)
            for (int y = 0; y < image.height() && !white; ++y)
                white = image.pixelColor(x, y) == QColor(Qt::white);
        QVERIFY(white);
    }

    void countShowsInTheTitleUntilRemoved()
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("Kivora"));
        TaskbarNotifier taskbar(&window);
        taskbar.setFlashCaption(true);
        QVERIFY(!taskbar.isOverlayShown());
        taskbar.setEventCount(3);
        QVERIFY(taskbar.isOverlayShown());
        QVERIFY(taskbar.isFlashing());
        QCOMPARE(window.windowTitle(), QStringLiteral("(3) Kivora"));
        // The new prefix must replace the old one. Stacking would give a title with both counts in
        // it.
        taskbar.setEventCount(120);
        QCOMPARE(window.windowTitle(), QStringLiteral("(∞) Kivora"));
        // Removing the overlay undoes everything the count caused: the overlay, its image, the
        // flashing and the title prefix.
        taskbar.removeOverlay();
        QVERIFY(!taskbar.isOverlayShown());
        QVERIFY(!taskbar.isFlashing());
        QVERIFY(taskbar.overlayImage().isNull());
        QCOMPARE(window.windowTitle(), QStringLiteral("Kivora"));
    }
};

// Each fixture needs its registration here. The moc output is included because Q_OBJECT classes
// defined in a source file need their generated code compiled with it.
KIVORA_TEST(BusyWidgetTest)
KIVORA_TEST(PixmapRatioLabelTest)
KIVORA_TEST(GrepShortcutKeyDialogTest)
KIVORA_TEST(EventNotifierTest)
KIVORA_TEST(TaskbarNotifierTest)
#include "tst_smallwidgets.moc"
