#pragma once

#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QSizeF>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextObjectInterface>

#include <optional>

class QTextCursor;
class QTextDocument;
class QTextEdit;

// A length written in an icon element: "1.5em", "12pt", "20px" or "20".
struct HtmlSize {
    enum Unit { Em, Pt, Px };
    float value = 0;
    int unit = Px;
};
Q_DECLARE_METATYPE(HtmlSize)

// Measures and draws the icons and emoji of rich-text documents, one U+FFFC each.
class TextIconHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    // Object types and format properties of the inline objects in rich-text documents.
    enum TextObjectType {
        IconObject = QTextFormat::UserObject,
        MarkerObject = QTextFormat::UserObject + 1,
    };

    enum TextIconProperty {
        IconName = QTextFormat::UserProperty + 1,
        IconText = QTextFormat::UserProperty + 2,
        IconWidth = QTextFormat::UserProperty + 3,
        IconHeight = QTextFormat::UserProperty + 4,
        IconMinWidth = QTextFormat::UserProperty + 5,
        IconMinHeight = QTextFormat::UserProperty + 6,
        IconMaxWidth = QTextFormat::UserProperty + 7,
        IconMaxHeight = QTextFormat::UserProperty + 8,
        IconFontSize = QTextFormat::UserProperty + 9,
        MarkerId = QTextFormat::UserProperty + 3,
    };

    // Registers the one handler with the document's layout; needed before icons are inserted.
    static void install(QTextDocument *document);

    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
        const QTextFormat &format) override;

private:
    explicit TextIconHandler(QObject *parent);
};

// The format of an icon element's attribute text; none when it has neither name nor text.
std::optional<QTextCharFormat> iconFormat(QStringView attributes);
QFont iconFont(const QTextCharFormat &format);
int htmlSizeToPixels(const HtmlSize &size, const QTextCharFormat &format);
std::optional<HtmlSize> parseHtmlSize(QStringView text);
// The document's text with every icon replaced by its text and other objects dropped.
QString iconDocumentToPlainText(const QTextDocument *document);
void setTightTextWidth(QTextDocument *document, int width);
QPair<int, int> selectionRange(const QTextCursor &cursor);
void restoreSelectionRange(QTextCursor &cursor, const QPair<int, int> &range);
// Inserts an emoticon's text into a message editor with blanks around it.
void insertEmoticonText(QTextEdit *edit, const QString &text);
