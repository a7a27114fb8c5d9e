/*
 * Inserts HTML into a QTextDocument, turning icon and handler elements into object replacement
 * characters with their own char formats. The order of steps matters: screenImages rewrites the
 * img elements, convertIconElements swaps custom elements for object characters while filling a
 * list of formats, and the HTML reader builds the fragment from the result. insertIconHtml then
 * walks the object characters in the document and gives the n-th one the n-th entry of the list.
 * The pairing depends on a null entry for every object character that keeps its format. Markers
 * use the same character and are told apart by object type and id.
 */
#include "richtextinsertion.h"

#include "imagescreening.h"
#include "texticonhandler.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QTextBlockFormat>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextDocumentFragment>

namespace {

const QChar objectCharacter = QChar::ObjectReplacementCharacter;

// A data: image as a document resource; empty when it is not Base64 raster image data.
QString addDataImage(QTextDocument *document, const QUrl &url)
{
    // The type may hold only letters, so "image/png;base64,..." passes while
    // "image/svg+xml;base64,..." already fails on its plus sign.
    static const QRegularExpression dataPath(QStringLiteral("^[a-zA-Z]+/[a-zA-Z]+;base64,([a-zA-Z0-9/=+%]+)$"));
    const QRegularExpressionMatch match = dataPath.match(url.path(QUrl::FullyDecoded));
    if (!match.hasMatch())
        return QString();
    QByteArray bytes = QByteArray::fromBase64(match.captured(1).toLatin1());
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // Only raster images: a vector image is a document of its own.
    const QByteArray format = reader.format().toLower();
    // The format is detected from the decoded bytes, not from the type the URL declares, so
    // mislabelled data is judged by its content. The prefix test covers "svgz" as well.
    if (format.isEmpty() || format.startsWith("svg"))
        return QString();
    const QImage image = reader.read();
    if (image.isNull())
        return QString();
    // Naming the resource by the hash of its bytes means the same picture used twice shares one
    // name, and different pictures in one document don't overwrite each other.
    const QString name = QStringLiteral("srcdata")
        + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    document->addResource(QTextDocument::ImageResource, QUrl(name), image);
    return name;
}

// The source an img element may keep, empty when the element must go.
QString screenedSource(QTextDocument *document, const QString &source)
{
    // Built-in resources do not parse as URLs.
    if (source.startsWith(QLatin1String(":/")))
        return source.toHtmlEscaped();
    const QUrl url = QUrl::fromEncoded(source.toUtf8(), QUrl::TolerantMode);
    if (!url.isValid())
        return QString();
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("data"))
        return addDataImage(document, url);
    // Sources with any other scheme stay as they are apart from escaping; nothing is fetched here.
    if (!scheme.isEmpty() && scheme != QLatin1String("file"))
        return source.toHtmlEscaped();
    // A source without a scheme is a plain path that may be percent-encoded: "my%20cat.png" is
    // looked up as "my cat.png". A path outside the allowed folders comes back empty, which makes
    // screenImages drop the whole element.
    const QString path = scheme.isEmpty() ? QUrl::fromPercentEncoding(source.toUtf8()) : url.toLocalFile();
    return allowedLocalImagePath(path).toHtmlEscaped();
}

} // namespace

// Rewrites a copy of the HTML from left to right, with offset marking how far it is done. An img
// element without a src doesn't match the pattern and is left untouched. The lookbehind keeps the
// "src" inside "data-src" from being taken for the attribute.
QString screenImages(QTextDocument *document, const QString &html)
{
    // Any case, any quoting: the toolkit's reader accepts all of them.
    static const QRegularExpression image(
        QStringLiteral("<img\\b[^>]*?(?<![\\w-])src\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>\"']+)[^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = html;
    int offset = 0;
    while (true) {
        const QRegularExpressionMatch match = image.match(out, offset);
        if (!match.hasMatch())
            break;
        QString quoted = match.captured(1);
        const bool hasQuotes = quoted.startsWith(QLatin1Char('"')) || quoted.startsWith(QLatin1Char('\''));
        const QString source = hasQuotes ? quoted.mid(1, quoted.length() - 2) : quoted;
        // Entities in the attribute are what the reader will see.
        QString unescaped = source;
        unescaped.replace(QLatin1String("&amp;"), QLatin1String("&"));
        const QString kept = screenedSource(document, unescaped);
        if (kept.isEmpty()) {
            out.remove(match.capturedStart(), match.capturedLength());
            // Scanning resumes where the removed element began, because the text after it has
            // moved there.
            offset = match.capturedStart();
            continue;
        }
        // The source is always put in double quotes, even if it had single ones or none.
        // screenedSource has escaped any double quote inside it, so the value can't end the
        // attribute early.
        const QString quotedSource = QLatin1Char('"') + kept + QLatin1Char('"');
        // Written "<img " exactly, so the object characters it makes are counted.
        const int elementStart = match.capturedStart();
        // The 4 skips "<img" in any case, and trimming leaves the single space written below:
        // "<IMG  SRC='a.png'>" gives "SRC=" here and becomes "<img SRC="..."> " with the kept
        // source.
        const QString before = out.mid(elementStart + 4, match.capturedStart(1) - elementStart - 4).trimmed();
        const QString element = QStringLiteral("<img ") + before + quotedSource
            + out.mid(match.capturedEnd(1), match.capturedEnd() - match.capturedEnd(1));
        out.replace(elementStart, match.capturedLength(), element);
        // Continues behind the new element, so a source that was already replaced isn't screened a
        // second time.
        offset = elementStart + element.length();
    }
    return out;
}

// Copies a stretch of HTML that needs no conversion and adds a null format for each object
// character it will produce: those already in the text and one for each "<img ". The match is
// exact, which is why screenImages normalizes the start of the elements it keeps.
QString reserveObjectSlots(QStringView segment, ObjectFormatList &formats)
{
    const qsizetype reserved = segment.count(objectCharacter) + segment.count(QLatin1String("<img "));
    for (qsizetype i = 0; i < reserved; ++i)
        formats.emplace_back();
    return segment.toString();
}

// Scans for "<" with two positions: scan is where the search goes on, copied is the end of the
// input already written to the output. Formats must be appended in the order their characters
// appear in the output, so the text before an element is always flushed through reserveObjectSlots
// first.
QString convertIconElements(
    QStringView html, ObjectFormatList &formats, int position, const ElementHandlerMap &handlers)
{
    QString out;
    int scan = 0;
    int copied = 0;
    while (true) {
        const int open = html.indexOf(QLatin1Char('<'), scan);
        if (open < 0)
            break;
        const QStringView after = html.mid(open + 1);
        if (after.startsWith(QLatin1String("icon "))) {
            out += reserveObjectSlots(html.mid(copied, open - copied), formats);
            const int close = html.indexOf(QLatin1Char('>'), open);
            // An element left open runs to the end, so the scan always ends.
            const int end = close < 0 ? html.length() : close;
            // "<icon " is 6 characters long, so for "<icon name="x">" with its ">" at 14 the
            // attribute text is the 8 characters from 6. When iconFormat yields nothing, the
            // element vanishes and neither a character nor an entry is added, which keeps both in
            // step.
            if (auto format = iconFormat(html.mid(open + 6, end - open - 6))) {
                formats.push_back(std::make_unique<QTextCharFormat>(*format));
                out += objectCharacter;
            }
            scan = copied = qMin<int>(html.length(), end + 1);
            continue;
        }
        bool handled = false;
        if (handlers) {
            for (auto it = handlers->cbegin(); it != handlers->cend(); ++it) {
                // Keys are compared as plain prefixes in the map's sorted order and the first hit
                // wins, so a key "a" would also take "<abbr>" and hide a key "ab". A key that ends
                // in a space avoids this.
                if (!after.startsWith(it.key()))
                    continue;
                out += reserveObjectSlots(html.mid(copied, open - copied), formats);
                const int close = html.indexOf(QLatin1Char('>'), open);
                const int end = close < 0 ? html.length() : close;
                const int attributesStart = open + 1 + it.key().length();
                const auto [format, replacement]
                    = it.value()(html.mid(attributesStart, qMax(0, end - attributesStart)), position);
                // The replacement is converted before the element's own format is added, as its
                // text comes first in the output. It must not lead back to the same element
                // without end, and an img in it is counted only if written "<img ".
                if (!replacement.isEmpty())
                    out += convertIconElements(replacement, formats, position, handlers);
                if (format.type() == QTextFormat::CharFormat) {
                    formats.push_back(std::make_unique<QTextCharFormat>(format));
                    out += objectCharacter;
                }
                scan = copied = qMin<int>(html.length(), end + 1);
                handled = true;
                break;
            }
        }
        // An ordinary tag only moves scan past its "<"; copied stays, so the tag goes out whole
        // with the next flushed stretch.
        if (!handled)
            scan = open + 1;
    }
    out += reserveObjectSlots(html.mid(copied), formats);
    return out;
}

void insertIconHtml(QTextDocument *document, QString html, QTextCursor &cursor, const ElementHandlerMap &handlers)
{
    const int start = cursor.position();
    // Screening has to precede conversion, since reserveObjectSlots relies on the "<img " spelling
    // it produces.
    html = screenImages(document, html);
    ObjectFormatList formats;
    const QString converted = convertIconElements(html, formats, start, handlers);
    // Passing the document lets the reader find the data images that screenImages has just added
    // as resources.
    cursor.insertFragment(QTextDocumentFragment::fromHtml(converted, document));

    cursor.setPosition(start);
    QTextCursor found = cursor;
    // Each find returns a cursor that selects one object character, so setCharFormat touches only
    // that one and the next search starts behind it. For "<icon a><img src="b"><icon c>" the
    // entries are a, null, c: the null still uses up a hit, so c doesn't land on the picture.
    for (auto &format : formats) {
        found = document->find(QString(objectCharacter), found);
        if (found.isNull())
            break;
        if (format)
            found.setCharFormat(*format);
    }
    cursor.clearSelection();
}

// The edit block makes the new paragraph and its content one undo step. Since insertIconHtml
// leaves the cursor at the start of what it inserted, a caller that appends several paragraphs in
// a row has to pass moveToEnd each time.
void insertIconParagraph(QTextDocument *document, QTextCursor &cursor, const QString &html, bool moveToEnd,
    const ElementHandlerMap &handlers)
{
    cursor.beginEditBlock();
    if (moveToEnd)
        cursor.movePosition(QTextCursor::End);
    if (!cursor.atBlockStart()) {
        // A fresh block format is given explicitly, because a plain insertBlock would carry over
        // the format of the paragraph before.
        QTextBlockFormat block;
        block.setTopMargin(0);
        block.setBottomMargin(0);
        block.clearProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
        cursor.insertBlock(block);
    }
    insertIconHtml(document, html, cursor, handlers);
    cursor.endEditBlock();
}

void setIconHtml(QTextDocument *document, const QString &html, const ElementHandlerMap &handlers)
{
    const QFont font = document->defaultFont();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    // Clearing comes before the insertion, which adds image resources to the document. The cursor
    // is then at the start of an empty block, so insertIconParagraph adds no blank paragraph on
    // top.
    document->clear();
    QTextCharFormat format;
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    cursor.setCharFormat(format);
    insertIconParagraph(document, cursor, html, true, handlers);
    cursor.endEditBlock();
}

QTextCharFormat markerFormat(const QString &id)
{
    QTextCharFormat format;
    format.setObjectType(TextIconHandler::MarkerObject);
    format.setProperty(TextIconHandler::MarkerId, id);
    return format;
}

// Searches forward from the position of the given cursor, which must belong to a document, and
// leaves that cursor and its selection alone. The result selects the marker character, or is a
// null cursor when no marker with the id follows.
QTextCursor findMarker(const QTextCursor &cursor, const QString &id)
{
    QTextDocument *document = cursor.document();
    QTextCursor found(document);
    found.setPosition(cursor.position());
    while (true) {
        found = document->find(QString(objectCharacter), found);
        if (found.isNull())
            return found;
        // Pictures and icons are object characters too, so a hit counts only when both the object
        // type and the id agree.
        const QTextCharFormat format = found.charFormat();
        if (format.objectType() == TextIconHandler::MarkerObject
            && format.stringProperty(TextIconHandler::MarkerId) == id)
            return found;
    }
}

// Replaces any selection of the cursor and leaves it behind the marker, so findMarker must start
// from an earlier position to find it.
void insertMarker(QTextCursor &cursor, const QString &id)
{
    cursor.insertText(QString(objectCharacter), markerFormat(id));
}
