/*
 * Makes the chat input grow and shrink with its text. A change in the document invalidates the
 * size hint, the layout then assigns a new height, and a deferred step shows the scroll bar only
 * if the text still does not fit.
 */
#include "lineedit.h"

#include <QtCore/QTimer>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextDocument>
#include <QtWidgets/QScrollBar>

LineEdit::LineEdit(QWidget *parent)
    : ChatEdit(parent)
{
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumHeight(0);
    LineEdit::connectDocument();
}

void LineEdit::connectDocument()
{
    ChatEdit::connectDocument();
    // The connection belongs to one document, so a replaced document needs another call.
    // UniqueConnection keeps a repeated call for the same document from resizing twice per change.
    connect(document(), &QTextDocument::contentsChanged, this, &LineEdit::recalculateSize, Qt::UniqueConnection);
}

QSize LineEdit::minimumSizeHint() const
{
    QSize hint = QTextEdit::minimumSizeHint();
    // Room for one line of text, or for the button if that needs more, plus the frame above and
    // below.
    hint.setHeight(qMax(fontMetrics().lineSpacing() + 1, recordButtonRoom()) + frameWidth() * 2);
    return hint;
}

QSize LineEdit::sizeHint() const
{
    QSize hint = QTextEdit::sizeHint();
    const int height
        = qMax(int(document()->documentLayout()->documentSize().height()), recordButtonRoom()) + frameWidth() * 2;
    hint.setHeight(height);
    // Never taller than the text: the window gives the rest to the conversation.
    const_cast<LineEdit *>(this)->setMaximumHeight(height);
    return hint;
}

int LineEdit::recordButtonRoom() const
{
    // The microphone button in the corner needs about two of its heights, whatever the text.
    const int button = recordButtonHeight();
    // A button 20 pixels high asks for 39; with a height of 0 the text alone decides.
    return button > 0 ? 2 * button - 1 : 0;
}

void LineEdit::resizeEvent(QResizeEvent *event)
{
    ChatEdit::resizeEvent(event);
    // Waits for the event loop, so the scroll bar policy is not changed in the middle of the
    // resize.
    QTimer::singleShot(0, this, &LineEdit::updateScrollBar);
}

void LineEdit::recalculateSize()
{
    // Tells the layout that the hint has changed. The scroll bar check runs later, when the new
    // height can be in place.
    updateGeometry();
    QTimer::singleShot(0, this, &LineEdit::updateScrollBar);
}

void LineEdit::updateScrollBar()
{
    setVerticalScrollBarPolicy(height() < sizeHint().height() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    ensureCursorVisible();
}
