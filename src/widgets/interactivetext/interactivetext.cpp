/*
 * Makes inline objects in a text edit react to the mouse and tells them when they scroll out of
 * sight. Each controller registers with the document's layout under an object type of its own, and
 * that type in a character's format leads back to the controller. Painting goes through
 * drawObject, which notes the element as visible; trackVisibility later drops those that left the
 * viewport. Pointer events arrive in eventFilter and go through handlePointer, which turns them
 * into enter, move, click and leave for the controller concerned. Positions serve only as hints,
 * since editing shifts them; the id in the format identifies an element.
 */
#include "interactivetext.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QHoverEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

namespace {

// The id travels in the format of the object's character; a format without one gives 0.
quint32 elementIdOf(const QTextFormat &format)
{
    return format.property(QTextFormat::UserProperty).toUInt();
}

} // namespace

InteractiveText::InteractiveText(QAbstractScrollArea *textEdit, int baseObjectType)
    : QObject(textEdit)
    , textEdit_(textEdit)
    , baseObjectType_(baseObjectType)
    , nextObjectType(baseObjectType)
{
    // Both are watched because resize and hover events are taken from the edit, while mouse events
    // are taken from its viewport.
    textEdit->installEventFilter(this);
    textEdit->viewport()->installEventFilter(this);
    // Queued: the layout is up to date once the event loop comes back.
    connect(textEdit->verticalScrollBar(), &QScrollBar::valueChanged, this, &InteractiveText::trackVisibility,
        Qt::QueuedConnection);
    connect(textEdit->horizontalScrollBar(), &QScrollBar::valueChanged, this, &InteractiveText::trackVisibility,
        Qt::QueuedConnection);
    if (auto *edit = qobject_cast<QTextEdit *>(textEdit))
        connect(edit, &QTextEdit::textChanged, this, &InteractiveText::trackVisibility, Qt::QueuedConnection);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(textEdit))
        connect(plain, &QPlainTextEdit::textChanged, this, &InteractiveText::trackVisibility, Qt::QueuedConnection);
}

// Null for a scroll area that is neither kind of text edit, so callers have to check.
QTextDocument *InteractiveText::document() const
{
    if (auto *edit = qobject_cast<QTextEdit *>(textEdit_.data()))
        return edit->document();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(textEdit_.data()))
        return plain->document();
    return nullptr;
}

quint32 InteractiveText::nextId()
{
    return ++lastElementId;
}

// Returns a cursor that selects the element's single character, or a null cursor when it is not in
// the document. The hint is tried first and spares the search while the text before the element is
// unchanged.
QTextCursor InteractiveText::findElement(quint32 id, int positionHint) const
{
    QTextDocument *doc = document();
    if (!doc)
        return QTextCursor();
    const auto matches = [&](const QTextCursor &cursor) {
        if (cursor.selectedText() != QString(QChar::ObjectReplacementCharacter))
            return false;
        // charFormat() describes the character before the cursor's position. That is the element's
        // own as long as the selection runs forward, as it does here.
        const QTextCharFormat format = cursor.charFormat();
        return isElementType(format.objectType()) && elementIdOf(format) == id;
    };
    // The count includes the final paragraph separator, so a position below last has a real
    // character behind it.
    const int last = doc->characterCount() - 1;
    if (positionHint >= 0 && positionHint < last) {
        QTextCursor hinted(doc);
        hinted.setPosition(positionHint);
        hinted.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        if (matches(hinted))
            return hinted;
    }
    QTextCursor found(doc);
    while (true) {
        // Each search goes on behind the previous match, so the loop passes every object once and
        // ends with a null cursor.
        found = doc->find(QString(QChar::ObjectReplacementCharacter), found);
        if (found.isNull() || matches(found))
            return found;
    }
}

// Gives the rectangle in document coordinates; callers subtract the scroll offset for the
// viewport. It is empty when the element has no controller or its block is hidden or not laid out.
QRect InteractiveText::elementRect(const QTextCursor &element) const
{
    QTextDocument *doc = document();
    InteractiveTextElementController *controller = controllers.value(element.charFormat().objectType());
    if (!doc || !controller)
        return QRect();
    // A copy is moved, because the format must still be read from the cursor that selects the
    // character.
    QTextCursor own(element);
    own.setPosition(element.selectionStart());
    const QTextBlock block = own.block();
    if (!block.isValid() || !block.isVisible() || !block.layout())
        return QRect();
    const int inBlock = own.position() - block.position();
    const QTextLine line = block.layout()->lineForTextPosition(inBlock);
    if (!line.isValid())
        return QRect();
    const int x = int(line.cursorToX(inBlock));
    const QSize size = controller->intrinsicSize(doc, own.position(), element.charFormat()).toSize();
    // The layout stands objects on the line's base line, so that is where this one is.
    const int bottom = int(line.y() + line.ascent());
    // With a line at y 20, an ascent of 14 and an object 10 high, the bottom is 34 and the top 24,
    // still relative to the block; the block's own offset is added next.
    const QRect rect(x, bottom - size.height(), size.width(), size.height());
    return rect.translated(doc->documentLayout()->blockBoundingRect(block).topLeft().toPoint());
}

// Reports elements that were painted earlier but no longer lie in the viewport. Each is dropped
// after its hide(), so it hears of that once until it is painted again.
void InteractiveText::trackVisibility()
{
    if (!textEdit())
        return;
    const QRect viewportRect(QPoint(0, 0), textEdit()->viewport()->size());
    const QPoint scroll(textEdit()->horizontalScrollBar()->value(), textEdit()->verticalScrollBar()->value());
    // A copy is walked, since entries are removed from the member inside the loop.
    const QHash<quint32, int> drawn = visibleElements;
    for (auto it = drawn.cbegin(); it != drawn.cend(); ++it) {
        const quint32 id = it.key();
        QTextCursor element = findElement(id, it.value());
        if (element.isNull())
            continue;
        const QRect rect = elementRect(element).translated(-scroll);
        // An empty rectangle, as for a hidden block, counts as out of sight.
        if (!rect.isEmpty() && rect.intersects(viewportRect))
            continue;
        if (InteractiveTextElementController *controller = controllers.value(element.charFormat().objectType()))
            controller->hide(element);
        visibleElements.remove(id);
    }
}

QAbstractScrollArea *InteractiveText::textEdit() const
{
    return qobject_cast<QAbstractScrollArea *>(textEdit_.data());
}

// Returning true keeps the event from the edit. That happens only when a controller accepted it;
// resizing is merely observed.
bool InteractiveText::eventFilter(QObject *watched, QEvent *event)
{
    if (!textEdit())
        return false;
    const bool onEdit = watched == textEdit_.data();
    const bool onViewport = watched == textEdit()->viewport();
    if (onEdit && event->type() == QEvent::Resize) {
        trackVisibility();
        return false;
    }
    if (onEdit && (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)) {
        const QPoint position = static_cast<QHoverEvent *>(event)->position().toPoint();
        // The edit's hover position includes its frame; the elements live in the viewport.
        return handlePointer(event, textEdit()->viewport()->mapFrom(textEdit(), position));
    }
    // The viewport's own leave: hover events only come when the edit asks for them.
    if (onViewport && event->type() == QEvent::Leave)
        return handlePointer(event, QPoint());
    // A quick second click comes as a double click; on an element it is one more click.
    if (onViewport
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick
            || event->type() == QEvent::MouseMove))
        return handlePointer(event, static_cast<QMouseEvent *>(event)->position().toPoint());
    return false;
}

// Finds the element under the pointer, given in viewport coordinates, and passes the event to its
// controller. The result tells whether the controller took it, and elementHovered then holds the
// same value.
bool InteractiveText::handlePointer(QEvent *event, const QPoint &position)
{
    QTextDocument *doc = document();
    bool result = false;
    bool onElement = false;
    const bool leaving = event->type() == QEvent::HoverLeave || event->type() == QEvent::Leave;
    if (doc && !leaving) {
        const QPoint scroll(textEdit()->horizontalScrollBar()->value(), textEdit()->verticalScrollBar()->value());
        // The layout works in document coordinates, hence the added scroll offset. ExactHit gives
        // -1 beside the text instead of the nearest position.
        const int hit = doc->documentLayout()->hitTest(position + scroll, Qt::ExactHit);
        if (hit >= 0 && hit < doc->characterCount() - 1) {
            QTextCursor cursor(doc);
            cursor.setPosition(hit);
            cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            const QTextCharFormat format = cursor.charFormat();
            InteractiveTextElementController *controller = controllers.value(format.objectType());
            if (controller && cursor.selectedText() == QString(QChar::ObjectReplacementCharacter)) {
                onElement = true;
                const quint32 id = elementIdOf(format);
                InteractiveTextElementController::Event record;
                record.event = event;
                // A press is a click even if no enter came before it. Other events are a move on
                // the element already hovered and an enter on a different one, whose predecessor
                // first gets its leave.
                if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
                    record.type = InteractiveTextElementController::Click;
                } else if (elementHovered && id == hoveredElementId) {
                    record.type = InteractiveTextElementController::Move;
                } else {
                    if (elementHovered)
                        notifyLeave(event);
                    record.type = InteractiveTextElementController::Enter;
                }
                const QRect rect = elementRect(cursor).translated(-scroll);
                record.pos = position - rect.topLeft();
                result = controller->mouseEvent(record, rect, cursor);
                // Only an accepted event makes the element the hovered one. After a refusal, the
                // next mouse move over it is reported as an enter again.
                if (result) {
                    hoveredElementPos = cursor.selectionStart();
                    hoveredElementId = id;
                    setViewportCursor(controller->cursor());
                } else {
                    setViewportCursor(Qt::IBeamCursor);
                }
            }
        }
    }
    if (!onElement) {
        // Remembered because notifyLeave clears the flag. The cursor shape is reset only if an
        // element was hovered before, so other shapes are left alone.
        const bool wasHovered = elementHovered;
        notifyLeave(event);
        if (wasHovered)
            setViewportCursor(Qt::IBeamCursor);
        result = false;
    }
    elementHovered = result;
    return result;
}

void InteractiveText::notifyLeave(QEvent *event)
{
    if (!elementHovered)
        return;
    // Once only: the element hears of its leave a single time.
    elementHovered = false;
    // Looked up afresh, as the text may have changed since the element was entered. If it has
    // gone, nobody is told.
    QTextCursor element = findElement(hoveredElementId, hoveredElementPos);
    if (element.isNull())
        return;
    InteractiveTextElementController *controller = controllers.value(element.charFormat().objectType());
    if (!controller)
        return;
    InteractiveTextElementController::Event record;
    record.event = event;
    record.type = InteractiveTextElementController::Leave;
    // A leave carries no position, and its rectangle is empty.
    controller->mouseEvent(record, QRect(), element);
}

void InteractiveText::setViewportCursor(const QCursor &cursor)
{
    if (textEdit())
        textEdit()->viewport()->setCursor(cursor);
}

// Takes the next free object type: with a base of 5000 the first controller gets 5000 and the
// second 5001. The edit must already have its document, because the handler is registered with the
// layout in use now.
InteractiveTextElementController::InteractiveTextElementController(InteractiveText *interactiveText, QObject *parent)
    : QObject(parent)
    , interactiveText_(interactiveText)
    , objectType_(interactiveText->nextObjectType++)
{
    if (QTextDocument *doc = interactiveText->document()) {
        layout = doc->documentLayout();
        layout->registerHandler(objectType_, this);
    }
    interactiveText->controllers.insert(objectType_, this);
}

// Undoes both registrations of the constructor, so that neither the layout nor the controllers
// table still leads here.
InteractiveTextElementController::~InteractiveTextElementController()
{
    if (!interactiveText_)
        return;
    if (interactiveText_->textEdit() && layout)
        layout->unregisterHandler(objectType_, this);
    interactiveText_->controllers.remove(objectType_);
}

// Asked for only after mouseEvent accepted an event.
QCursor InteractiveTextElementController::cursor()
{
    return QCursor(Qt::IBeamCursor);
}

// By default the event is refused, so it goes on to the edit and the element never counts as
// hovered.
bool InteractiveTextElementController::mouseEvent(const Event &, const QRect &, QTextCursor &)
{
    return false;
}

void InteractiveTextElementController::hide(QTextCursor &) { }

void InteractiveTextElementController::drawObject(
    QPainter *painter, const QRectF &rect, QTextDocument *, int posInDocument, const QTextFormat &format)
{
    // Each paint also refreshes the stored position, which trackVisibility passes to findElement
    // as the hint.
    if (interactiveText_)
        interactiveText_->visibleElements.insert(elementIdOf(format), posInDocument);
    draw(painter, rect, posInDocument, format);
}
