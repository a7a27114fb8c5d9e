/*
 * Checks how Anim turns picture bytes into frames and plays them. The pictures come from
 * pngStrip() and gif(), and a FrameCounter connected to an animation counts the changes it
 * reports. Tests that play resume the animation, wait in waitUntil() for a number of ticks and
 * then look at the current frame. Those that expect silence wait a fixed time and check that the
 * count has not moved.
 */
#include "testimages.h"
#include "testregistry.h"
#include "testwait.h"

#include "anim.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtTest/QTest>

namespace {

// Counts the frame changes an animation reports to it.
class FrameCounter : public QObject {
    Q_OBJECT

public:
    int count = 0;

public slots:
    void tick() { ++count; }
};

} // namespace

class AnimTest : public QObject {
    Q_OBJECT

private slots:
    void pngStripsAreCutIntoSquares_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("frames");
        // A PNG is cut only when the width is a whole multiple of the height: 64 / 16 gives 4
        // frames, while 20 × 16 stays one frame of full size.
        QTest::newRow("64x16 strip") << 64 << 16 << 4;
        QTest::newRow("16x16 square") << 16 << 16 << 1;
        QTest::newRow("20x16 not a multiple") << 20 << 16 << 1;
        QTest::newRow("16x20 taller than wide") << 16 << 20 << 1;
    }

    void pngStripsAreCutIntoSquares()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, frames);
        const Anim anim(KivoraTest::pngStrip(width, height));
        QCOMPARE(anim.frameCount(), frames);
        if (frames > 1 || width == height) {
            for (int k = 0; k < frames; ++k) {
                QCOMPARE(anim.frameAt(k).delay, 120);
                QCOMPARE(anim.frameAt(k).image.size(), QSize(height, height));
            }
        } else {
            QCOMPARE(anim.frameAt(0).image.size(), QSize(width, height));
        }
    }

    void stripAnimatesFourFramesLeftToRightAtTenPerSecond()
    {
        const QList<QColor> colours = { Qt::red, Qt::green, Qt::blue, Qt::yellow };
        Anim anim(KivoraTest::pngStrip(64, 16, colours));
        QCOMPARE(anim.frameCount(), 4);
        // Pixel (8, 8) is the middle of a 16 × 16 frame, away from the cell borders.
        for (int k = 0; k < 4; ++k)
            QCOMPARE(anim.frameAt(k).image.image().pixelColor(8, 8), colours.at(k));

        FrameCounter counter;
        anim.connectFrameChanged(&counter, SLOT(tick()));
        QElapsedTimer clock;
        clock.start();
        anim.resume();
        QVERIFY(KivoraTest::waitUntil([&]() { return counter.count >= 5; }));
        // Five ticks of 100 ms (coarse timers may fire a little early); the strip loops endlessly.
        QVERIFY2(clock.elapsed() >= 450, qPrintable(QString::number(clock.elapsed())));
        // From frame 0, five changes over four frames go 1, 2, 3, 0, 1.
        QCOMPARE(anim.currentFrameIndex(), 1);
        QCOMPARE(anim.currentImage().pixelColor(8, 8), colours.at(1));
        anim.hold();
    }

    void singleFrameGifIsNotCut()
    {
        // At 2 × 1 this would be cut in two as a PNG; a GIF keeps its own frames.
        const Anim anim(KivoraTest::gif(2, 1, { 1 }, 10, -1));
        QCOMPARE(anim.frameCount(), 1);
        QCOMPARE(anim.frameAt(0).image.size(), QSize(2, 1));
    }

    void loopCountStopsOnFirstFrameAndRestartsAfresh()
    {
        Anim anim(KivoraTest::gif(1, 1, { 0, 1 }, 2, 2));
        QCOMPARE(anim.frameCount(), 2);
        FrameCounter counter;
        anim.connectFrameChanged(&counter, SLOT(tick()));
        anim.resume();
        // Two passes over two frames are four changes, 1, 0, 1, 0, so the stop falls on frame 0.
        QVERIFY(KivoraTest::waitUntil([&]() { return counter.count >= 4; }));
        // The wait spans several of the 20 ms delays written in the GIF, so an extra pass would
        // show in the count.
        KivoraTest::expectNothingFor(150);
        QCOMPARE(counter.count, 4);
        QCOMPARE(anim.currentFrameIndex(), 0);

        // A restart plays the whole loop count again, not one pass.
        anim.resume();
        QVERIFY(KivoraTest::waitUntil([&]() { return counter.count >= 8; }));
        KivoraTest::expectNothingFor(150);
        QCOMPARE(counter.count, 8);
    }

    void dropFirstFrame()
    {
        Anim single(KivoraTest::pngStrip(16, 16));
        // The only frame is kept, so the animation does not become empty.
        single.dropFirstFrame();
        QCOMPARE(single.frameCount(), 1);

        const QList<QColor> colours = { Qt::red, Qt::green, Qt::blue };
        Anim running(KivoraTest::pngStrip(48, 16, colours));
        FrameCounter counter;
        running.connectFrameChanged(&counter, SLOT(tick()));
        running.resume();
        QVERIFY(KivoraTest::waitUntil([&]() { return counter.count >= 1; }));
        // The animation is on frame 1, green. Without the red frame, green moves to index 0, so
        // the shown picture stays the same and playing goes on.
        running.dropFirstFrame();
        QCOMPARE(running.frameCount(), 2);
        QCOMPARE(running.currentFrameIndex(), 0);
        QCOMPARE(running.currentImage().pixelColor(8, 8), colours.at(1));
        const int before = counter.count;
        QVERIFY(KivoraTest::waitUntil([&]() { return counter.count > before; }));
        running.hold();
    }

    void copiesPlayOnTheirOwn()
    {
        Anim first(KivoraTest::pngStrip(32, 16, { Qt::red, Qt::green }));
        FrameCounter firstCounter;
        first.connectFrameChanged(&firstCounter, SLOT(tick()));
        // Copied after the counter was connected: the copy must not carry the connection along, or
        // firstCounter would count its ticks.
        Anim second(first);
        FrameCounter secondCounter;
        second.connectFrameChanged(&secondCounter, SLOT(tick()));
        second.resume();
        QVERIFY(KivoraTest::waitUntil([&]() { return secondCounter.count >= 2; }));
        QCOMPARE(firstCounter.count, 0);
        QCOMPARE(first.currentFrameIndex(), 0);
        second.hold();
    }

    void withoutFramesNothingRunsAndFramesAreChecked()
    {
        Anim anim(QByteArray("not a picture"));
        QCOMPARE(anim.frameCount(), 0);
        FrameCounter counter;
        anim.connectFrameChanged(&counter, SLOT(tick()));
        // With no frames these calls must do nothing, and no tick may come later either; the count
        // is checked at the end.
        anim.resume();
        anim.rewind();
        anim.hold();
        QVERIFY(anim.currentImage().isNull());
        QVERIFY(anim.currentPixmap().isNull());

        const Anim strip(KivoraTest::pngStrip(32, 16, { Qt::red, Qt::green }));
        // Indexes just outside 0 to 1 give a null image.
        QVERIFY(strip.frameAt(-1).image.image().isNull());
        QVERIFY(strip.frameAt(2).image.image().isNull());
        KivoraTest::expectNothingFor(50);
        QCOMPARE(counter.count, 0);
    }
};

KIVORA_TEST(AnimTest)
#include "tst_anim.moc"
