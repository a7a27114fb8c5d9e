#pragma once

#include <QtCore/QMap>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>
#include <QtGui/QTextCharFormat>

#include <functional>
#include <memory>
#include <vector>

class QTextCursor;
class QTextDocument;

// Turns the attribute text of a custom element, given the document position where the
// insertion starts, into the format of its object character and replacement HTML.
using ElementHandler = std::function<QPair<QTextCharFormat, QString>(QStringView, int)>;
using ElementHandlerMap = QSharedPointer<QMap<QString, ElementHandler>>;
// One entry per object character the HTML will make, in text order; null leaves it alone.
using ObjectFormatList = std::vector<std::unique_ptr<QTextCharFormat>>;

// Inserts HTML at the cursor with icon and custom elements as object characters and img
// sources screened; the cursor ends, unselected, where the insertion began.
void insertIconHtml(QTextDocument *document, QString html, QTextCursor &cursor,
    const ElementHandlerMap &handlers = ElementHandlerMap());
void insertIconParagraph(QTextDocument *document, QTextCursor &cursor, const QString &html, bool moveToEnd,
    const ElementHandlerMap &handlers = ElementHandlerMap());
void setIconHtml(QTextDocument *document, const QString &html, const ElementHandlerMap &handlers = ElementHandlerMap());
QString convertIconElements(
    QStringView html, ObjectFormatList &formats, int position, const ElementHandlerMap &handlers);
QString reserveObjectSlots(QStringView segment, ObjectFormatList &formats);
// The img elements of HTML with their sources screened; data images become resources of the document.
QString screenImages(QTextDocument *document, const QString &html);
QTextCharFormat markerFormat(const QString &id);
QTextCursor findMarker(const QTextCursor &cursor, const QString &id);
void insertMarker(QTextCursor &cursor, const QString &id);
