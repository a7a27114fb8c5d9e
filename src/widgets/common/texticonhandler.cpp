/*
 * Turns the attribute text of icon elements into character formats, then measures and paints the
 * inline objects that carry those formats. iconFormat stores name, text and sizes as format
 * properties; the document layout later hands the same format to intrinsicSize and drawObject,
 * which read them back and convert lengths to pixels as needed. One handler object serves all
 * documents passed to install. The remaining functions turn such documents into plain text, set
 * their width, and save selections or insert emoticons in editors.
 */
#include "texticonhandler.h"

#include "iconsetfactory.h"
#include "kivicon.h"
#include "screenhelpers.h"
#include "textformat.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtWidgets/QTextEdit>

namespace {

// Set by the first install and cleared when the handler is destroyed, which happens at the latest
// with its parent, the application object. A later install then makes a new handler instead of
// registering a dangling pointer.
TextIconHandler *handlerInstance = nullptr;

// Keeps "not given" apart from a length of zero, so that callers can pick their own default with
// value_or or branch on whether a limit was set.
std::optional<int> pixelsOf(const QTextFormat &format, int property, const QTextCharFormat &charFormat)
{
    if (!format.hasProperty(property))
        return std::nullopt;
    return htmlSizeToPixels(format.property(property).value<HtmlSize>(), charFormat);
}

} // namespace

TextIconHandler::TextIconHandler(QObject *parent)
    : QObject(parent)
{
}

void TextIconHandler::install(QTextDocument *document)
{
    if (!handlerInstance) {
        qRegisterMetaType<HtmlSize>("HtmlSize");
        handlerInstance = new TextIconHandler(QCoreApplication::instance());
        connect(handlerInstance, &QObject::destroyed, [] { handlerInstance = nullptr; });
    }
    document->documentLayout()->registerHandler(TextIconHandler::IconObject, handlerInstance);
}

std::optional<HtmlSize> parseHtmlSize(QStringView text)
{
    HtmlSize size;
    bool ok = false;
    // Only em lengths may have a fraction: "1.5em" gives 1.5, whereas "12.5pt" fails the integer
    // conversion and yields no size. A bare "20" is read as pixels, just like "20px".
    if (text.endsWith(QLatin1String("em"))) {
        size.value = text.chopped(2).toFloat(&ok);
        size.unit = HtmlSize::Em;
    } else if (text.endsWith(QLatin1String("pt"))) {
        size.value = text.chopped(2).toInt(&ok, 10);
        size.unit = HtmlSize::Pt;
    } else {
        if (text.endsWith(QLatin1String("px")))
            text.chop(2);
        size.value = text.toInt(&ok, 10);
        size.unit = HtmlSize::Px;
    }
    if (!ok)
        return std::nullopt;
    return size;
}

int htmlSizeToPixels(const HtmlSize &size, const QTextCharFormat &format)
{
    switch (size.unit) {
    case HtmlSize::Pt:
        return pointsToPixels(size.value);
    case HtmlSize::Em: {
        // This is 0 when the format itself sets no point size; the size then comes from the font
        // the format resolves to.
        double points = format.fontPointSize();
        if (points == 0)
            points = format.font().pointSizeF();
        // Adding 0.5 before the cast rounds to the nearest pixel: with a font of 16 pixels, 1.3em
        // is 20.8 and becomes 21.
        return static_cast<int>(pointsToPixels(points) * size.value + 0.5);
    }
    default:
        return static_cast<int>(size.value);
    }
}

std::optional<QTextCharFormat> iconFormat(QStringView attributes)
{
    // Matches lower-case names with non-empty values in double quotes. An attribute written as
    // width="" is therefore not matched and counts as absent.
    static const QRegularExpression attribute(QStringLiteral("([a-z-]+)=\"([^\"]+)\""));
    static const QHash<QString, int> sizeProperties = {
        { QStringLiteral("width"), TextIconHandler::IconWidth },
        { QStringLiteral("height"), TextIconHandler::IconHeight },
        { QStringLiteral("min-width"), TextIconHandler::IconMinWidth },
        { QStringLiteral("min-height"), TextIconHandler::IconMinHeight },
        { QStringLiteral("max-width"), TextIconHandler::IconMaxWidth },
        { QStringLiteral("max-height"), TextIconHandler::IconMaxHeight },
        { QStringLiteral("font-size"), TextIconHandler::IconFontSize },
    };
    static const QHash<QString, int> alignments = {
        { QStringLiteral("normal"), QTextCharFormat::AlignNormal },
        { QStringLiteral("superscript"), QTextCharFormat::AlignSuperScript },
        { QStringLiteral("subscript"), QTextCharFormat::AlignSubScript },
        { QStringLiteral("middle"), QTextCharFormat::AlignMiddle },
        { QStringLiteral("top"), QTextCharFormat::AlignTop },
        { QStringLiteral("bottom"), QTextCharFormat::AlignBottom },
        { QStringLiteral("baseline"), QTextCharFormat::AlignBaseline },
    };

    QHash<QString, QString> values;
    auto matches = attribute.globalMatch(attributes.toString());
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // When an attribute is repeated, the last value wins.
        values.insert(match.captured(1), match.captured(2));
    }
    // Values come HTML-escaped from the text builders, a text with "%" also percent-encoded.
    const QString name = TextFormat::unescapeHtml(values.value(QStringLiteral("name")));
    QString text = TextFormat::unescapeHtml(values.value(QStringLiteral("text")));
    if (text.contains(QLatin1Char('%')))
        text = QUrl::fromPercentEncoding(text.toUtf8());
    if (name.isEmpty() && text.isEmpty())
        return std::nullopt;

    QTextCharFormat format;
    format.setObjectType(TextIconHandler::IconObject);
    format.setProperty(TextIconHandler::IconName, name);
    format.setProperty(TextIconHandler::IconText, text);
    for (auto it = sizeProperties.cbegin(); it != sizeProperties.cend(); ++it) {
        const auto value = values.constFind(it.key());
        if (value == values.cend())
            continue;
        // A size that cannot be parsed leaves its property unset, so measuring treats it as if the
        // attribute had not been written.
        if (const auto size = parseHtmlSize(value.value()))
            format.setProperty(it.value(), QVariant::fromValue(*size));
    }
    const auto valign = values.constFind(QStringLiteral("valign"));
    // An unknown alignment name keeps the format's default alignment.
    if (valign != values.cend() && alignments.contains(valign.value()))
        format.setVerticalAlignment(static_cast<QTextCharFormat::VerticalAlignment>(alignments.value(valign.value())));
    // Only an element without an icon name is drawn as text, so only there can the font matter.
    // The emoji families are tried in the order listed.
    if (name.isEmpty() && values.value(QStringLiteral("type")) == QLatin1String("smiley"))
        format.setFontFamilies(QStringList { QStringLiteral("Apple Color Emoji"), QStringLiteral("Noto Color Emoji"),
            QStringLiteral("Segoe UI Emoji") });
    return format;
}

// Picks the pixel size for an icon element shown as text. An explicit height decides alone;
// otherwise the size starts from the format's font, is changed by font-size if given, and is then
// fitted to the height limits. Both measuring and drawing use this font, which keeps the text
// matched to the space reserved for it.
QFont iconFont(const QTextCharFormat &format)
{
    const std::optional<int> minHeight = pixelsOf(format, TextIconHandler::IconMinHeight, format);
    const std::optional<int> maxHeight = pixelsOf(format, TextIconHandler::IconMaxHeight, format);
    int size = 0;
    if (const std::optional<int> height = pixelsOf(format, TextIconHandler::IconHeight, format)) {
        // Without limits of its own the height is held between 8 and 1080 pixels. The minimum is
        // applied last and so wins over a smaller maximum.
        size = qMax(qMin(*height, maxHeight.value_or(1080)), minHeight.value_or(8));
    } else {
        const QFont font = format.font();
        // A font sized in points reports a pixel size of -1, hence the conversion.
        int base = font.pixelSize() > 0 ? font.pixelSize() : pointsToPixels(font.pointSizeF());
        if (format.hasProperty(TextIconHandler::IconFontSize)) {
            const HtmlSize fontSize = format.property(TextIconHandler::IconFontSize).value<HtmlSize>();
            // An em here is relative to the base just found: a base of 16 with "1.5em" gives 24.
            if (fontSize.unit == HtmlSize::Em)
                base = static_cast<int>(base * fontSize.value);
            else if (fontSize.unit == HtmlSize::Px)
                base = static_cast<int>(fontSize.value);
            else
                base = pointsToPixels(fontSize.value);
        }
        // With both limits the result is their midpoint, whatever the base is: limits of 20 and 40
        // give 30.
        if (minHeight && maxHeight)
            size = (*minHeight + *maxHeight) / 2;
        else if (minHeight)
            size = qMax(base, *minHeight);
        else if (maxHeight)
            size = qMin(base, *maxHeight);
        else
            size = base;
    }
    QFont font = format.font();
    // QFont accepts only pixel sizes above zero.
    font.setPixelSize(qMax(1, size));
    return font;
}

QSizeF TextIconHandler::intrinsicSize(QTextDocument *document, int position, const QTextFormat &format)
{
    Q_UNUSED(document)
    Q_UNUSED(position)
    const QTextCharFormat charFormat = format.toCharFormat();
    const QString name = format.stringProperty(TextIconHandler::IconName);
    const QString text = format.stringProperty(TextIconHandler::IconText);
    QSizeF natural;
    bool scalable = false;
    // A name takes precedence over the text: if no icon is found for it, the result is an invalid
    // size and the text is not tried.
    if (!name.isEmpty()) {
        const KivIcon *icon = IconsetFactory::iconPtr(name);
        if (!icon)
            return QSizeF();
        natural = icon->size();
        scalable = icon->isScalable();
    } else if (!text.isEmpty()) {
        // The tight glyph bounds get 16 percent of extra room: 50 by 20 becomes 58 by 23.2.
        const QRectF bounds = QFontMetricsF(iconFont(charFormat)).tightBoundingRect(text);
        return QSizeF(bounds.width() * 1.16, bounds.height() * 1.16);
    }
    // Returning here also keeps a zero width or height out of the divisions further down.
    if (natural.isEmpty())
        return natural;

    const std::optional<int> minWidth = pixelsOf(format, TextIconHandler::IconMinWidth, charFormat);
    const std::optional<int> minHeight = pixelsOf(format, TextIconHandler::IconMinHeight, charFormat);
    const std::optional<int> setMaxWidth = pixelsOf(format, TextIconHandler::IconMaxWidth, charFormat);
    const std::optional<int> setMaxHeight = pixelsOf(format, TextIconHandler::IconMaxHeight, charFormat);
    // 20000 stands for "no limit". The optional values are kept beside it because the code below
    // must know whether a maximum was really given.
    const int maxWidth = setMaxWidth.value_or(20000);
    const int maxHeight = setMaxHeight.value_or(20000);
    const std::optional<int> width = pixelsOf(format, TextIconHandler::IconWidth, charFormat);
    const std::optional<int> height = pixelsOf(format, TextIconHandler::IconHeight, charFormat);

    if (width || height) {
        // The side that was not given gets its maximum, so the other side decides the scale: a 32
        // by 16 icon with a width of 64 is fitted into 64 by 20000 and comes out as 64 by 32.
        const int w = width ? qMax(qMin(*width, maxWidth), minWidth.value_or(8)) : maxWidth;
        const int h = height ? qMax(qMin(*height, maxHeight), minHeight.value_or(8)) : maxHeight;
        return natural.scaled(w, h, Qt::KeepAspectRatio);
    }

    const bool outOfLimits = natural.width() > maxWidth || natural.height() > maxHeight
        || (minWidth && natural.width() < *minWidth) || (minHeight && natural.height() < *minHeight);
    // A fixed-size icon within the limits keeps its own size. A scalable one goes on and may be
    // resized even though it already fits.
    if (!scalable && !outOfLimits)
        return natural;
    double w = 0;
    double h = 0;
    // Two limits aim for the middle: a scalable 16 by 16 icon with a min-width of 20 and a
    // max-width of 40 gets a width of 30. With no height limits, the height then follows as 30
    // too.
    if (minWidth && setMaxWidth)
        w = (*minWidth + maxWidth) * 0.5;
    else if (minWidth)
        w = qMax(natural.width(), double(*minWidth));
    else if (setMaxWidth)
        w = qMin(double(maxWidth), natural.width());
    if (minHeight && setMaxHeight)
        h = (*minHeight + maxHeight) * 0.5;
    else if (minHeight)
        h = qMax(natural.height(), double(*minHeight));
    else if (setMaxHeight)
        h = qMin(double(maxHeight), natural.height());
    // Zero means that no limit touched this side, so it is derived from the other one in the
    // icon's own proportions.
    if (w != 0 && h == 0)
        h = natural.height() * w / natural.width();
    else if (w == 0 && h != 0)
        w = natural.width() * h / natural.height();
    const QSizeF adjusted(w, h);
    // With no limits at all both sides are still 0, and the natural size is used.
    return adjusted.isEmpty() ? natural : adjusted;
}

void TextIconHandler::drawObject(
    QPainter *painter, const QRectF &rect, QTextDocument *document, int position, const QTextFormat &format)
{
    Q_UNUSED(document)
    Q_UNUSED(position)
    const QString name = format.stringProperty(TextIconHandler::IconName);
    const QString text = format.stringProperty(TextIconHandler::IconText);
    if (rect.isNull()) {
        qWarning("Null rect for drawing icon %s: %s", name.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        return;
    }
    if (name.isEmpty()) {
        // The painter belongs to the caller, so the changed font must not outlast this object.
        painter->save();
        painter->setFont(iconFont(format.toCharFormat()));
        painter->drawText(rect, Qt::AlignCenter, text);
        painter->restore();
        return;
    }
    const QSize size = rect.size().toSize();
    QPixmap pixmap = IconsetFactory::iconPixmap(name, size);
    if (pixmap.isNull())
        return;
    if (pixmap.size() != size)
        pixmap = pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The target is the unrounded rectangle; the whole pixmap is mapped onto it.
    painter->drawPixmap(rect, pixmap, QRectF(pixmap.rect()));
}

// Pairs two passes over the document: the first collects the format of each object character in
// order, the second splits the plain text at the same characters. The object before part i
// therefore has format i - 1: text with two objects gives three parts and two formats.
QString iconDocumentToPlainText(const QTextDocument *document)
{
    QList<QTextCharFormat> formats;
    // QTextCursor needs a non-const document, but nothing here edits it.
    QTextCursor cursor(const_cast<QTextDocument *>(document));
    while (true) {
        // Each search continues from the end of the last match, which is what moves the loop
        // forward. A null cursor means there are no more objects.
        cursor = document->find(QString(QChar::ObjectReplacementCharacter), cursor);
        if (cursor.isNull())
            break;
        formats.append(cursor.charFormat());
    }
    const QStringList parts = document->toPlainText().split(QChar::ObjectReplacementCharacter);
    QString text = parts.value(0);
    for (int i = 1; i < parts.size(); ++i) {
        if (i - 1 < formats.size() && formats.at(i - 1).objectType() == TextIconHandler::IconObject)
            text += formats.at(i - 1).stringProperty(TextIconHandler::IconText);
        text += parts.at(i);
    }
    return text;
}

void setTightTextWidth(QTextDocument *document, int width)
{
    // The root frame's margin is taken out of the text width, so it is cleared to let lines use
    // the full width.
    QTextFrameFormat frame = document->rootFrame()->frameFormat();
    frame.setMargin(0);
    document->rootFrame()->setFrameFormat(frame);
    document->setTextWidth(width);
}

QPair<int, int> selectionRange(const QTextCursor &cursor)
{
    // The pair of -1 is the "no selection" mark that restoreSelectionRange ignores.
    if (!cursor.hasSelection())
        return { -1, -1 };
    return { cursor.selectionStart(), cursor.selectionEnd() };
}

void restoreSelectionRange(QTextCursor &cursor, const QPair<int, int> &range)
{
    if (range.first == -1 || range.second == -1)
        return;
    // The first call moves anchor and position together, the second moves only the position. The
    // range is stored start first, so a selection made backwards comes back with its caret at the
    // end.
    cursor.setPosition(range.first);
    cursor.setPosition(range.second, QTextCursor::KeepAnchor);
}

void insertEmoticonText(QTextEdit *edit, const QString &text)
{
    if (!edit || text.isEmpty())
        return;
    QString inserted = text + QLatin1Char(' ');
    // This is a copy, so looking at the character to the left does not move the editor's own
    // cursor.
    QTextCursor before = edit->textCursor();
    before.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor);
    const QString previous = before.selectedText();
    // At the start of the document nothing is selected and no blank is added. After "hi" the text
    // ":)" is inserted as " :) ", after "hi " as ":) ".
    if (!previous.isEmpty() && !previous.at(0).isSpace())
        inserted.prepend(QLatin1Char(' '));
    edit->insertPlainText(inserted);
}
