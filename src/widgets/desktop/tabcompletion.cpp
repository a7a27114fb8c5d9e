/*
 * Replaces the word before the cursor with a completion and, on repeated calls of complete(),
 * steps through the candidates. state_ counts the presses from Idle over FirstPress to SecondPress
 * and becomes Cycling when candidates_ is to be walked. Only resetState() leads back to Idle, so
 * it has to be called when the user does something other than completing. Between calls
 * replaceCursor_ keeps the last insertion selected, which lets the next candidate overwrite it.
 */
#include "tabcompletion.h"

#include <QtWidgets/QTextEdit>

TabCompletion::TabCompletion(QObject *parent)
    : QObject(parent)
{
}

// Needs an existing edit, as its palette is read at once. The highlight is a shade off the
// background: a light base is darkened, for instance from value 255 to 204, a dark one lightened.
void TabCompletion::setTextEdit(QTextEdit *textEdit)
{
    textEdit_ = textEdit;
    const QColor base = textEdit->palette().color(QPalette::Active, QPalette::Base);
    highlightColor_ = base.value() >= 128 ? base.darker(125) : base.lighter(125);
}

void TabCompletion::resetState()
{
    state_ = Idle;
    setCompletionHighlight(false);
}

void TabCompletion::setCompletionHighlight(bool) { }

QString TabCompletion::wordBeforeCursor(const QString &text, int position, int &start, int &end)
{
    // Nothing stands before the cursor, and the search below would start at index -1.
    if (text.isEmpty() || position == 0) {
        word_.clear();
        start = end = 0;
        atStart_ = true;
        return word_;
    }
    // Walks back to the nearest white space. In "hi an" with the cursor at 5 it stops at index 2,
    // so start is 3 and the word is "an"; right behind a space the word is empty.
    end = position;
    int n = position - 1;
    while (n > 0 && !text.at(n).isSpace())
        --n;
    if (text.at(n).isSpace()) {
        start = n + 1;
        atStart_ = false;
    } else {
        start = 0;
        atStart_ = true;
    }
    word_ = text.mid(start, end - start);
    return word_;
}

// The list must not be empty. The prefix is shortened until every candidate begins with it: "Anna"
// and "Andrew" go from "anna" over "ann" to "an".
QString TabCompletion::commonPrefix(const QStringList &list)
{
    QString prefix = list.first().toLower();
    for (qsizetype length = prefix.size(); length > 0; --length) {
        bool all = true;
        for (const QString &candidate : list) {
            if (candidate.left(length).toLower() != prefix) {
                all = false;
                break;
            }
        }
        if (all)
            return prefix;
        prefix.chop(1);
    }
    return QString();
}

// Steps by characters because one may take up two positions, and stops at the document's end if
// the position lies beyond it.
void TabCompletion::moveCursorTo(QTextCursor &cursor, int position, QTextCursor::MoveMode mode)
{
    cursor.movePosition(QTextCursor::Start, mode);
    for (int i = 0; i < position && cursor.position() < position; ++i) {
        if (!cursor.movePosition(QTextCursor::NextCharacter, mode))
            break;
    }
}

void TabCompletion::complete()
{
    if (!textEdit_)
        return;
    if (state_ == Idle)
        state_ = FirstPress;
    else if (state_ == FirstPress)
        state_ = SecondPress;

    QString replacement;
    bool doReplace = false;
    if (state_ == Cycling) {
        if (!candidates_.isEmpty()) {
            candidateIndex_ = (candidateIndex_ + 1) % int(candidates_.size());
            replacement = candidates_.at(candidateIndex_);
            doReplace = true;
        }
    } else {
        int start = 0;
        int end = 0;
        const QString text = textEdit_->toPlainText();
        wordBeforeCursor(text, textEdit_->textCursor().position(), start, end);
        replaceCursor_ = QTextCursor(textEdit_->document());
        moveCursorTo(replaceCursor_, start, QTextCursor::MoveAnchor);
        moveCursorTo(replaceCursor_, end, QTextCursor::KeepAnchor);

        // Without a typed word, the second press offers everything, with the subclass's suggestion
        // ahead of the list.
        if (word_.isEmpty() && state_ == SecondPress) {
            state_ = Cycling;
            QString suggestion;
            candidates_ = allCandidates(suggestion);
            if (!suggestion.isEmpty()) {
                replacement = suggestion;
                candidateIndex_ = -1;
                doReplace = true;
            } else if (!candidates_.isEmpty()) {
                replacement = candidates_.first();
                candidateIndex_ = 0;
                doReplace = true;
            }
        } else {
            candidates_ = matchingCandidates();
            // At -1, the next press yields index 0, the first candidate; after the last one the
            // index wraps around.
            candidateIndex_ = -1;
            if (candidates_.size() == 1) {
                replacement = candidates_.first();
                doReplace = true;
            } else if (candidates_.size() > 1) {
                const QString prefix = commonPrefix(candidates_);
                if (!prefix.isEmpty()) {
                    replacement = prefix;
                    doReplace = true;
                    state_ = Cycling;
                }
            }
        }
    }
    if (doReplace)
        replace(replacement);
    setCompletionHighlight(state_ == Cycling);
}

void TabCompletion::replace(const QString &replacement)
{
    textEdit_->setUpdatesEnabled(false);
    // Taken before the insertion, which collapses the selection.
    const int start = qMin(replaceCursor_.anchor(), replaceCursor_.position());
    replaceCursor_.beginEditBlock();
    replaceCursor_.insertText(replacement);
    replaceCursor_.endEditBlock();
    textEdit_->setTextCursor(replaceCursor_);
    // The edit got its own copy of the cursor and shows no selection. This one is stretched back
    // over the new text: "anna" put in at 3 is selected from 7 to 3.
    moveCursorTo(replaceCursor_, start, QTextCursor::KeepAnchor);
    textEdit_->setUpdatesEnabled(true);
    textEdit_->viewport()->update();
}
