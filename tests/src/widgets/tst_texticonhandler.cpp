/*
 * Checks how icon elements in rich text become character formats, how large the resulting icons
 * are, how they are painted, and how a document with icons turns back into plain text. The test
 * icons are registered once before the first test, and the tests then reach them by name. Two
 * helpers carry most of the work: one turns an attribute string into a format, the other passes
 * that format to the handler of an otherwise empty document and returns the size. The later tests
 * insert whole elements into documents or a text edit and compare the plain text.
 */
#include "testregistry.h"

#include "iconset.h"
#include "iconsetfactory.h"
#include "kivicon.h"
#include "richtextinsertion.h"
#include "screenhelpers.h"
#include "textformat.h"
#include "texticonhandler.h"

#include <QtCore/QBuffer>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QTextEdit>

namespace {

// The image is solid red because drawsIconsIntoADocument finds the raster icon again by counting
// red pixels.
QByteArray pngOfSize(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Two icons the factory can find: a 20 x 20 raster one and a 10 x 20 drawing.
void registerTestIcons()
{
    // Remembers across calls that the icons are registered, so a second call adds nothing.
    static bool done = false;
    if (done)
        return;
    done = true;
    Iconset set;
    KivIcon raster;
    raster.setName(QStringLiteral("test/raster"));
    raster.loadFromData(QStringLiteral("image/png"), pngOfSize(20, 20), false, false);
    set.setIcon(raster.name(), raster);
    KivIcon drawing;
    drawing.setName(QStringLiteral("test/drawing"));
    drawing.loadFromData(QStringLiteral("image/svg+xml"),
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"20\"><rect width=\"10\" height=\"20\"/></svg>",
        false, true);
    set.setIcon(drawing.name(), drawing);
    // The set is a local object that ends here; from now on the tests name the icons and rely on
    // the factory to find them.
    set.addToFactory();
}

// An element that iconFormat rejects gives an empty format here, so in a test it shows up as
// properties that are not set.
QTextCharFormat formatOf(const QString &attributes)
{
    const auto format = iconFormat(attributes);
    return format ? *format : QTextCharFormat();
}

// The document stays empty and the position is a plain 0, so the size comes from the attributes
// and the registered icon, not from surrounding text.
QSizeF sizeOf(const QString &attributes)
{
    QTextDocument document;
    TextIconHandler::install(&document);
    auto *handler = dynamic_cast<QTextObjectInterface *>(
        document.documentLayout()->handlerForObject(TextIconHandler::IconObject));
    return handler->intrinsicSize(&document, 0, formatOf(attributes));
}

} // namespace

class TextIconHandlerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { registerTestIcons(); }

    void iconElementGivesItsFormat()
    {
        const QTextCharFormat format
            = formatOf(QStringLiteral("name=\"test/raster\" text=\":-)\" valign=\"top\" type=\"smiley\""));
        QCOMPARE(format.objectType(), int(TextIconHandler::IconObject));
        QCOMPARE(format.stringProperty(TextIconHandler::IconName), QStringLiteral("test/raster"));
        QCOMPARE(format.stringProperty(TextIconHandler::IconText), QStringLiteral(":-)"));
        // Lower-case "top" sets an alignment; textOnlySmileyGetsEmojiFonts shows that "Top" sets
        // none.
        QCOMPARE(int(format.verticalAlignment()), 4);
        // An element with an icon name gets no font families, even when it is a smiley with a
        // text.
        QVERIFY(!format.hasProperty(QTextFormat::FontFamilies));
    }

    // Without a name the text itself is drawn, so the format has to carry emoji fonts. The order
    // of the list is compared too, as it is the order in which the fonts are tried.
    void textOnlySmileyGetsEmojiFonts()
    {
        const QTextCharFormat format = formatOf(QStringLiteral("text=\"\U0001F600\" type=\"smiley\" valign=\"Top\""));
        QCOMPARE(format.fontFamilies().toStringList(),
            QStringList({ "Apple Color Emoji", "Noto Color Emoji", "Segoe UI Emoji" }));
        // Attribute values are matched by case: "Top" is not taken for "top", and the property
        // stays unset rather than getting a default.
        QVERIFY(!format.hasProperty(QTextFormat::TextVerticalAlignment));
    }

    // A name or a text is needed; a type and a width alone give no format at all.
    void elementWithoutNameAndTextGivesNothing() { QVERIFY(!iconFormat(u"width=\"2\" type=\"smiley\"")); }

    void textAttributeIsDecoded_data()
    {
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("text");
        // The bytes C3 A4 are one character and F0 9F 98 80 another, so the percent codes have to
        // be gathered into bytes before they are read as UTF-8.
        QTest::newRow("percent-encoded utf-8")
            << QStringLiteral("%C3%A4%F0%9F%98%80") << QStringLiteral("\u00e4\U0001F600");
        // A plus sign is no encoded blank here and stays a plus sign.
        QTest::newRow("no percent") << QStringLiteral("a+b") << QStringLiteral("a+b");
        QTest::newRow("escaped less-than") << QStringLiteral("&lt;3") << QStringLiteral("<3");
        // Entities are decoded once only: the result is the four characters of an escaped
        // less-than sign, not the sign itself.
        QTest::newRow("escaped entity text") << QStringLiteral("&amp;lt;") << QStringLiteral("&lt;");
    }

    void textAttributeIsDecoded()
    {
        QFETCH(QString, attribute);
        QFETCH(QString, text);
        const QTextCharFormat format = formatOf(QStringLiteral("text=\"%1\"").arg(attribute));
        QCOMPARE(format.stringProperty(TextIconHandler::IconText), text);
    }

    // In the rows that are not valid, value and unit are fillers that parsesSizes does not read.
    void parsesSizes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("unit");
        QTest::newRow("em") << QStringLiteral("1.5em") << true << 1.5f << int(HtmlSize::Em);
        QTest::newRow("pt") << QStringLiteral("12pt") << true << 12.f << int(HtmlSize::Pt);
        QTest::newRow("px") << QStringLiteral("20px") << true << 20.f << int(HtmlSize::Px);
        // A number without a unit counts as pixels.
        QTest::newRow("bare") << QStringLiteral("20") << true << 20.f << int(HtmlSize::Px);
        // Only em takes a fraction. A fractional pt or px size is refused as a whole, not rounded
        // or cut to 12 or 1.
        QTest::newRow("fractional pt") << QStringLiteral("12.5pt") << false << 0.f << 0;
        QTest::newRow("fractional px") << QStringLiteral("1.5px") << false << 0.f << 0;
    }

    void parsesSizes()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(float, value);
        QFETCH(int, unit);
        const auto size = parseHtmlSize(text);
        QCOMPARE(bool(size), valid);
        // The result is empty for a refused size, so it may only be read inside this check.
        if (size) {
            QCOMPARE(size->value, value);
            QCOMPARE(size->unit, unit);
        }
    }

    void sizesNamedIcons()
    {
        QCOMPARE(sizeOf(QStringLiteral("name=\"test/raster\"")), QSizeF(20, 20));
        // A width of 2 does not give 2 x 2 but 8 x 8; the height follows the width, so the icon
        // stays square.
        QCOMPARE(sizeOf(QStringLiteral("name=\"test/raster\" width=\"2\"")), QSizeF(8, 8));
        // The icon's own width of 20 lies between 16 and 32, so the limits change nothing.
        QCOMPARE(sizeOf(QStringLiteral("name=\"test/raster\" min-width=\"16\" max-width=\"32\"")), QSizeF(20, 20));
        // With the same limits the drawing does not keep its own 10 x 20: it becomes 24 wide, the
        // middle of 16 and 32, and the height follows at twice the width, 48.
        QCOMPARE(sizeOf(QStringLiteral("name=\"test/drawing\" min-width=\"16\" max-width=\"32\"")), QSizeF(24, 48));
        // The limit on the height shrinks both sides, from 20 x 20 to 10 x 10.
        QCOMPARE(sizeOf(QStringLiteral("name=\"test/raster\" max-height=\"10\"")), QSizeF(10, 10));
        // An icon that is not registered gives an invalid size, which is different from a size of
        // 0 x 0.
        QVERIFY(!sizeOf(QStringLiteral("name=\"test/missing\"")).isValid());
    }

    void emWidthFollowsTheFont()
    {
        QTextCharFormat format = formatOf(QStringLiteral("name=\"test/raster\" width=\"2em\""));
        // An em is measured by the font in the format, so the point size has to be set before the
        // size is asked for.
        format.setFontPointSize(10);
        QTextDocument document;
        TextIconHandler::install(&document);
        auto *handler = dynamic_cast<QTextObjectInterface *>(
            document.documentLayout()->handlerForObject(TextIconHandler::IconObject));
        // Rounds to the nearest whole pixel. If 10 points are 13.33 pixels, 2em is 26.67; adding
        // 0.5 gives 27.17, which is cut to 27.
        const int expected = int(pointsToPixels(10) * 2 + 0.5);
        QCOMPARE(handler->intrinsicSize(&document, 0, format), QSizeF(expected, expected));
    }

    // An icon made of text gets its height through the font size, and a height of 2000 stops at a
    // font of 1080 pixels.
    void tallTextIconIsCapped()
    {
        const QTextCharFormat format = formatOf(QStringLiteral("text=\"x\" height=\"2000\""));
        QCOMPARE(iconFont(format).pixelSize(), 1080);
    }

    void documentTurnsBackIntoText()
    {
        QTextDocument document;
        TextIconHandler::install(&document);
        QTextCursor cursor(&document);
        insertIconHtml(
            &document, QStringLiteral("a <icon name=\"test/raster\" text=\":-)\" type=\"smiley\"> b"), cursor);
        // Puts the marker behind the " b" wherever the insertion left the cursor.
        cursor.movePosition(QTextCursor::End);
        insertMarker(cursor, QStringLiteral("m1"));
        cursor.insertText(QStringLiteral(" c"));
        // The icon counts as its text and the marker as nothing: "a ", ":-)", " b" and " c" are
        // all that remain.
        QCOMPARE(iconDocumentToPlainText(&document), QStringLiteral("a :-) b c"));
    }

    // The text builders' element comes back as the very text, "<" and "%" included.
    void emoticonTextRoundTrips_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("less-than") << QStringLiteral("<3");
        QTest::newRow("percent") << QStringLiteral("100%");
        QTest::newRow("both and quotes") << QStringLiteral("<%\"&lt;'>");
        // Without care "%41" would be decoded to "A"; it has to come back as the three characters
        // it was.
        QTest::newRow("percent and non-ascii") << QStringLiteral("\u00e4%41");
    }

    void emoticonTextRoundTrips()
    {
        QFETCH(QString, text);
        QString attribute = TextFormat::escapeHtml(text);
        // Guards a literal percent sign from the decoding of the text attribute: "%41" is written
        // as "%2541", which decodes once to "%41".
        attribute.replace(QLatin1Char('%'), QLatin1String("%25"));
        QTextDocument document;
        TextIconHandler::install(&document);
        QTextCursor cursor(&document);
        insertIconHtml(&document,
            QStringLiteral("<icon name=\"test/raster\" text=\"%1\" type=\"smiley\">").arg(attribute), cursor);
        QCOMPARE(iconDocumentToPlainText(&document), text);
    }

    void emoticonTextIsInsertedWithBlanks()
    {
        QTextEdit edit;
        insertEmoticonText(&edit, QStringLiteral(":)"));
        // An empty edit gets a blank only after the emoticon; after "abc" there is one before it
        // as well.
        QCOMPARE(edit.toPlainText(), QStringLiteral(":) "));
        edit.setPlainText(QStringLiteral("abc"));
        // setPlainText leaves the cursor at the start, so without this the emoticon would go in
        // front of "abc".
        edit.moveCursor(QTextCursor::End);
        insertEmoticonText(&edit, QStringLiteral(":)"));
        QCOMPARE(edit.toPlainText(), QStringLiteral("abc :) "));
        // A null edit has to be accepted; the check is that the call returns.
        insertEmoticonText(nullptr, QStringLiteral(":)"));
    }

    void drawsIconsIntoADocument()
    {
        QTextDocument document;
        TextIconHandler::install(&document);
        setIconHtml(&document,
            QStringLiteral("icons: <icon name=\"test/raster\" text=\":)\"> <icon name=\"test/drawing\" text=\"d\" "
                           "height=\"32\"> <icon text=\"\U0001F600\" type=\"smiley\" font-size=\"2em\">"));
        // The width has to be set before the height is read for the image, because line breaks
        // decide the height.
        setTightTextWidth(&document, 300);
        QImage image(300, int(document.size().height()) + 4, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels. White has a high green and blue part, so the
        // background is not counted as red below.
        image.fill(Qt::white);
        QPainter painter(&image);
        document.drawContents(&painter);
        // Painting has to be finished before the image is saved and its pixels are read.
        painter.end();
        image.save(QString::fromLocal8Bit(qgetenv("KIVORA_BUILD_DIR")) + QStringLiteral("/widgets-inline-icons.png"));
        // The raster icon is red and drawn at its own size (give or take its smoothed edges).
        int red = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // The condition adds 1 for a red pixel and 0 for another one.
                red += pixel.red() > 200 && pixel.green() < 100 && pixel.blue() < 100;
            }
        }
        // 20 x 20 is 400 pixels; the bounds of 361 and 441 allow for one pixel more or less on
        // each side length.
        QVERIFY2(red >= 19 * 19 && red <= 21 * 21, qPrintable(QString::number(red)));
    }

    void selectionRangeIsRestored()
    {
        QTextDocument document(QStringLiteral("hello world"));
        QTextCursor cursor(&document);
        // A cursor without a selection gives -1 for both ends, not its position twice.
        QCOMPARE(selectionRange(cursor), qMakePair(-1, -1));
        cursor.setPosition(2);
        cursor.setPosition(7, QTextCursor::KeepAnchor);
        const auto range = selectionRange(cursor);
        // A second cursor shows that the range is a pair of positions that does not depend on the
        // cursor it came from. Positions 2 to 7 of "hello world" are "llo w".
        QTextCursor other(&document);
        restoreSelectionRange(other, range);
        QCOMPARE(other.selectedText(), QStringLiteral("llo w"));
    }
};

// The class has Q_OBJECT and stands in a source file, so its moc output must be included after it.
KIVORA_TEST(TextIconHandlerTest)
#include "tst_texticonhandler.moc"
