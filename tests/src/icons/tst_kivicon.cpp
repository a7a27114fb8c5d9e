/*
 * Checks single icons and an SVG icon engine. The first class feeds KivIcon bytes built in memory,
 * such as an SVG square, a PNG strip or a small GIF, and compares sizes, pixels, signals and
 * texts. The second drives SvgIconEngine directly and follows its pixmap caches through
 * cacheKey(), which stays equal while two pixmaps share their data. Qt Test runs the private slots
 * as tests, and a slot ending in _data fills the rows that its namesake fetches one by one.
 */
#include "testimages.h"
#include "testregistry.h"
#include "testwait.h"

#include "iconimage.h"
#include "iconsharedobject.h"
#include "kivicon.h"
#include "svgiconengine.h"

#include <QtCore/QLocale>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtSvg/QSvgRenderer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

class KivIconTest : public QObject {
    Q_OBJECT

private slots:
    void scalableIconRendersAtTheAskedSize()
    {
        KivIcon icon;
        QVERIFY(icon.loadFromData(QStringLiteral("image/svg+xml"), KivoraTest::svgSquare(16), false, true));
        QVERIFY(icon.isScalable());
        QCOMPARE(icon.pixmap().size(), QSize(16, 16));
        // The square drawing keeps its shape inside the asked box, so the shorter side decides: 32
        // by 16 gives 16 by 16.
        QCOMPARE(icon.pixmap(QSize(32, 16)).size(), QSize(16, 16));
        QCOMPARE(icon.pixmap(QSize(48, 48)).size(), QSize(48, 48));
        QCOMPARE(icon.size(), QSize(16, 16));
        // With a height of 0 the width alone sets the size, so 8 by 0 becomes 8 by 8.
        QCOMPARE(icon.size(QSize(8, 0)), QSize(8, 8));
        // Each QIcon gets an engine of its own.
        const QIcon a = icon.icon();
        const QIcon b = icon.icon();
        QVERIFY(!a.isNull());
        QVERIFY(a.cacheKey() != b.cacheKey());
        QCOMPARE(a.pixmap(QSize(24, 24)).size(), QSize(24, 24));
    }

    void rasterBytesFlaggedScalableScaleSmoothly()
    {
        KivIcon icon;
        // PNG bytes are passed under an SVG type on purpose: the load must still succeed, and the
        // last argument makes the raster picture count as scalable.
        QVERIFY(icon.loadFromData(QStringLiteral("image/svg+xml"), KivoraTest::pngStrip(16, 16), false, true));
        QVERIFY(icon.isScalable());
        QCOMPARE(icon.pixmap(QSize(32, 32)).size(), QSize(32, 32));
        KivIcon still;
        QVERIFY(still.loadFromData(QStringLiteral("image/png"), KivoraTest::pngStrip(16, 16), false, false));
        // Without the scalable flag a larger request does not enlarge the picture; it stays at its
        // own 16 by 16, and size() ignores the hint too.
        QCOMPARE(still.pixmap(QSize(32, 32)).size(), QSize(16, 16));
        QCOMPARE(still.size(QSize(8, 0)), QSize(16, 16));
    }

    void badBytesFailWithoutSignals()
    {
        KivIcon icon;
        // The spy is connected before both loads, so a signal from either the empty or the
        // unreadable bytes would be counted.
        QSignalSpy changed(&icon, &KivIcon::pixmapChanged);
        QVERIFY(!icon.loadFromData(QStringLiteral("image/png"), QByteArray(), false, false));
        QVERIFY(!icon.loadFromData(QStringLiteral("image/png"), QByteArray("garbage"), false, false));
        QCOMPARE(changed.count(), 0);
        QVERIFY(icon.iconImage().pixmap().isNull());
    }

    void gifsAnimateFromTwoFrames_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("animated");
        QTest::newRow("two frames") << 2 << true;
        QTest::newRow("one frame") << 1 << false;
    }

    void gifsAnimateFromTwoFrames()
    {
        QFETCH(int, frames);
        QFETCH(bool, animated);
        QList<int> colours;
        // Frames alternate between colour 0 and colour 1, so two frames give the list 0, 1 and one
        // frame gives just 0. The first frame is the one expected to show after loading, black at
        // pixel (1, 1).
        for (int k = 0; k < frames; ++k)
            colours << (k % 2);
        KivIcon icon;
        QVERIFY(icon.loadFromData(QStringLiteral("image/gif"), KivoraTest::gif(4, 4, colours, 5, -1), true, false));
        QCOMPARE(icon.isAnimated(), animated);
        QCOMPARE(icon.iconImage().image().pixelColor(1, 1), QColor(Qt::black));
        QCOMPARE(icon.mime(), QStringLiteral("image/gif"));
    }

    void animationRunsUntilEveryActivationStops()
    {
        KivIcon icon;
        QVERIFY(icon.loadFromData(
            QStringLiteral("image/png"), KivoraTest::pngStrip(48, 16, { Qt::red, Qt::green, Qt::blue }), true, false));
        QVERIFY(icon.isAnimated());
        QSignalSpy changed(&icon, &KivIcon::pixmapChanged);
        // Activations are counted. Two calls followed by one stop() leave one open, so the
        // animation must still deliver a frame change within the two seconds.
        icon.activated(false);
        icon.activated(false);
        icon.stop();
        QVERIFY(changed.wait(2000));
        // This stop() matches the last open activation: the animation halts and goes back to frame
        // 0. The spy is cleared after that, so a signal sent by the stop itself does not spoil the
        // quiet period.
        icon.stop();
        QCOMPARE(icon.frameNumber(), 0);
        changed.clear();
        KivoraTest::expectNothingFor(250);
        QCOMPARE(changed.count(), 0);
        // A stop without an activation leaves the count at zero: one activation runs it again.
        icon.stop();
        icon.activated(false);
        QVERIFY(changed.wait(2000));
        icon.stop();
    }

    void soundPlaysOnlyWhenAsked()
    {
        KivIcon icon;
        icon.setSound(QStringLiteral("/sounds/chat.wav"));
        // The sound request is sent by the shared object and not by the icon, so this one spy sees
        // the requests of both icons in the test.
        QSignalSpy played(IconSharedObject::instance(), &IconSharedObject::playSound);
        icon.activated(false);
        QCOMPARE(played.count(), 0);
        icon.activated();
        QCOMPARE(played.count(), 1);
        QCOMPARE(played.first().first().toString(), QStringLiteral("/sounds/chat.wav"));
        KivIcon silent;
        // No sound was set here, so even an activation that asks for one must leave the count at
        // 1.
        silent.activated(true);
        QCOMPARE(played.count(), 1);
    }

    void defaultTextPrefersTheUiLanguage_data()
    {
        // The rows give the order of choice under a German locale: a text in the UI language, then
        // one without a language, then "en", then the first in the list. With "en" and "de"
        // present, "hallo" wins over "hi".
        QTest::addColumn<QStringList>("langs");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ui language before en")
            << QStringList { "en", "de" } << QStringList { "hi", "hallo" } << "hallo";
        QTest::newRow("no language before en") << QStringList { "en", "" } << QStringList { "hi", ":)" } << ":)";
        QTest::newRow("only unlabelled, first") << QStringList { "", "" } << QStringList { ":-)", ":)" } << ":-)";
        QTest::newRow("other languages, first")
            << QStringList { "fr", "it" } << QStringList { "salut", "ciao" } << "salut";
        QTest::newRow("none") << QStringList {} << QStringList {} << "";
    }

    void defaultTextPrefersTheUiLanguage()
    {
        QFETCH(QStringList, langs);
        QFETCH(QStringList, texts);
        QFETCH(QString, expected);
        // A default-built QLocale copies the current default, so it has to be taken before
        // setDefault(). The default is restored before the comparison because a failing QCOMPARE
        // leaves the function at once and would pass the German locale on to later tests.
        const QLocale previous;
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        QList<IconText> iconTexts;
        for (int i = 0; i < texts.size(); ++i)
            iconTexts.append({ langs.at(i), texts.at(i) });
        KivIcon icon;
        icon.setTexts(iconTexts);
        const QString text = icon.defaultText();
        QLocale::setDefault(previous);
        QCOMPARE(text, expected);
    }

    void pngDataKeepsTheLoadedBytes()
    {
        const QByteArray gifBytes = KivoraTest::gif(2, 2, { 0, 1 }, 5, -1);
        KivIcon loaded;
        QVERIFY(loaded.loadFromData(QStringLiteral("image/gif"), gifBytes, true, false));
        // Despite its name, pngData() hands back loaded bytes unchanged, here a whole GIF. Only an
        // icon set from an image, as below, is encoded as PNG, and an icon with neither gives an
        // empty array.
        QCOMPARE(loaded.pngData(), gifBytes);

        KivIcon drawn;
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::green);
        drawn.setImage(IconImage(image));
        QVERIFY(drawn.pngData().startsWith("\x89PNG"));
        QVERIFY(KivIcon().pngData().isEmpty());
    }

    void assignedIconFollowsOnlyItsNewData()
    {
        KivIcon source;
        KivIcon target;
        // The assignment comes before the spies are connected, so only what setImage() sends
        // afterwards is counted. A change to the source must not reach the target.
        target = source;
        QSignalSpy targetChanged(&target, &KivIcon::pixmapChanged);
        QSignalSpy sourceChanged(&source, &KivIcon::pixmapChanged);
        source.setImage(IconImage(QImage(2, 2, QImage::Format_ARGB32)));
        QCOMPARE(sourceChanged.count(), 1);
        QCOMPARE(targetChanged.count(), 0);
        // With signals blocked on the target, setImage() on it must not reach the spy, so the
        // count stays at 0.
        target.blockSignals(true);
        target.setImage(IconImage(QImage(2, 2, QImage::Format_ARGB32)));
        QCOMPARE(targetChanged.count(), 0);
    }
};

// Tests the engine without a KivIcon around it, so cached pixmaps can be compared by key and the
// size given to the engine is exactly the one written in the test.
class SvgIconEngineTest : public QObject {
    Q_OBJECT

private:
    static QSharedPointer<QSvgRenderer> renderer(int size = 16, const QColor &colour = Qt::blue)
    {
        return QSharedPointer<QSvgRenderer>::create(KivoraTest::svgSquare(size, colour));
    }

private slots:
    void sizesFollowTheDrawing()
    {
        SvgIconEngine engine(QStringLiteral("kiv/topic"), renderer());
        // An empty size falls back to the drawing's own 16 by 16; other sizes are fitted to its
        // square shape, so 32 by 64 gives 32 by 32.
        QCOMPARE(engine.pixmap(QSize(), QIcon::Normal, QIcon::Off).size(), QSize(16, 16));
        QCOMPARE(engine.pixmap(QSize(32, 16), QIcon::Normal, QIcon::Off).size(), QSize(16, 16));
        QCOMPARE(engine.actualSize(QSize(32, 64), QIcon::Normal, QIcon::Off), QSize(32, 32));
    }

    void repeatedRequestsComeFromTheCache()
    {
        SvgIconEngine engine(QStringLiteral("kiv/topic"), renderer());
        const QPixmap first = engine.pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off);
        QCOMPARE(engine.pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off).cacheKey(), first.cacheKey());
        // Active and On have no look of their own: they return the very pixmap cached for Normal
        // and Off.
        QCOMPARE(engine.pixmap(QSize(16, 16), QIcon::Active, QIcon::On).cacheKey(), first.cacheKey());
    }

    void cachesHoldTheFiveLatestSizes()
    {
        SvgIconEngine engine(QStringLiteral("kiv/topic"), renderer());
        QList<qint64> keys;
        // Seven sizes, 10 to 16, are requested, which pushes 10 and 11 out of a cache of five.
        // Size s has its key at index s - 10.
        for (int size = 10; size < 17; ++size)
            keys.append(engine.pixmap(QSize(size, size), QIcon::Normal, QIcon::Off).cacheKey());
        for (int size = 12; size < 17; ++size)
            QCOMPARE(engine.pixmap(QSize(size, size), QIcon::Normal, QIcon::Off).cacheKey(), keys.at(size - 10));
        // Size 10 has to be drawn again, and a new pixmap has a new key. This check comes last
        // because the request itself would push out another size.
        QVERIFY(engine.pixmap(QSize(10, 10), QIcon::Normal, QIcon::Off).cacheKey() != keys.at(0));
    }

    void disabledLookIsGreyWithTheSameAlpha()
    {
        // A half transparent red shows two things at once: the grey must lose the saturation of
        // 255 and must keep the alpha.
        QColor translucentRed(Qt::red);
        translucentRed.setAlpha(128);
        SvgIconEngine engine(QStringLiteral("kiv/topic"), renderer(16, translucentRed));
        const QImage normal = engine.pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off).toImage();
        const QImage disabled = engine.pixmap(QSize(16, 16), QIcon::Disabled, QIcon::Off).toImage();
        const QColor n = normal.pixelColor(8, 8);
        const QColor g = disabled.pixelColor(8, 8);
        QVERIFY(n.hsvSaturation() > 200);
        QCOMPARE(g.hsvSaturation(), 0);
        QCOMPARE(g.alpha(), n.alpha());
        // The grey keeps the HSV value of the colour, which is its largest channel. The margin of
        // 2 allows for rounding when translucent pixels are converted.
        QVERIFY(qAbs(g.value() - n.value()) <= 2);
        // The disabled look is cached on its own; the normal one stays coloured.
        QCOMPARE(engine.pixmap(QSize(16, 16), QIcon::Disabled, QIcon::Off).cacheKey(),
            engine.pixmap(QSize(16, 16), QIcon::Disabled, QIcon::Off).cacheKey());
        QVERIFY(
            engine.pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off).toImage().pixelColor(8, 8).hsvSaturation() > 200);
    }

    void selectedLookIsTintedButNotCached()
    {
        // White has no tint of its own, so any tint shows. The final check asks for the normal
        // look again, which would no longer be white if the selected picture had replaced it in
        // the cache.
        SvgIconEngine engine(QStringLiteral("kiv/topic"), renderer(16, Qt::white));
        const QPixmap normal = engine.pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off);
        const QPixmap selected = engine.pixmap(QSize(16, 16), QIcon::Selected, QIcon::Off);
        QVERIFY(selected.toImage().pixelColor(8, 8) != normal.toImage().pixelColor(8, 8));
        QCOMPARE(engine.pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off).toImage().pixelColor(8, 8), QColor(Qt::white));
    }

    void paintWithAnEmptyRectFillsTheDevice()
    {
        SvgIconEngine engine(QStringLiteral("kiv/topic"), renderer());
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        engine.paint(&painter, QRect(), QIcon::Normal, QIcon::Off);
        painter.end();
        // Pixel (30, 30) lies beyond the drawing's own 16 by 16, so it is blue only if the empty
        // rectangle was taken as the whole 32 by 32 image.
        QCOMPARE(image.pixelColor(30, 30), QColor(Qt::blue));
    }

    void scaledPixmapHookRoundsTheSize_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("expected");
        QTest::newRow("16 at 1.5") << 16 << 1.5 << 24;
        // 15 times 1.5 is 22.5, which must round up to 23 and not be cut to 22.
        QTest::newRow("15 at 1.5") << 15 << 1.5 << 23;
        QTest::newRow("16 at 1") << 16 << 1.0 << 16;
    }

    void scaledPixmapHookRoundsTheSize()
    {
        QFETCH(int, size);
        QFETCH(qreal, scale);
        QFETCH(int, expected);
        SvgIconEngine engine(QStringLiteral("kiv/topic"), renderer());
        QIconEngine::ScaledPixmapArgument arg { QSize(size, size), QIcon::Normal, QIcon::Off, scale, QPixmap() };
        // The hook returns its result through the argument struct: it fills arg.pixmap, which
        // starts out null.
        engine.virtual_hook(QIconEngine::ScaledPixmapHook, &arg);
        QCOMPARE(arg.pixmap.size(), QSize(expected, expected));
    }

    void cloneSharesTheDrawingWithEmptyCaches()
    {
        SvgIconEngine engine(QStringLiteral("kiv/topic"), renderer());
        const qint64 key = engine.pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off).cacheKey();
        // clone() returns a raw pointer that the caller owns, hence the unique_ptr. The differing
        // key below shows that the clone drew its own pixmap, the blue pixel that it uses the same
        // drawing.
        std::unique_ptr<QIconEngine> clone(engine.clone());
        const QPixmap cloned = clone->pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off);
        QVERIFY(cloned.cacheKey() != key);
        QCOMPARE(cloned.toImage().pixelColor(8, 8), QColor(Qt::blue));
    }

    void invalidDrawingMakesANullIcon()
    {
        // QIcon takes ownership of the engine and asks it whether it is null, so a renderer that
        // could not read its bytes makes the whole icon null.
        const QIcon icon(
            new SvgIconEngine(QStringLiteral("broken"), QSharedPointer<QSvgRenderer>::create(QByteArray("<not-svg"))));
        QVERIFY(icon.isNull());
        QVERIFY(!QIcon(new SvgIconEngine(QStringLiteral("ok"), renderer())).isNull());
    }
};

KIVORA_TEST(KivIconTest)
KIVORA_TEST(SvgIconEngineTest)
#include "tst_kivicon.moc"
