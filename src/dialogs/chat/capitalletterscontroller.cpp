/*
 * Turns the first letter of a sentence into a capital while the user types, and swaps the case of
 * existing text on request. textChanged() takes the position and the counts of an edit, decides
 * whether the new character starts a sentence, and passes it to replaceChar(). changeCase() uses
 * the same helper, with the automatic part switched off meanwhile.
 */
#include "capitalletterscontroller.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QTextEdit>

CapitalLettersController::CapitalLettersController(QTextEdit *edit)
    : edit(edit)
{
}

void CapitalLettersController::textChanged(int position, int charsRemoved, int charsAdded)
{
    Q_UNUSED(charsRemoved)
    if (!enabled_ || charsAdded == 0 || !edit->textCursor().atEnd())
        return;
    QTextDocument *document = edit->document();
    const QString text = document->toPlainText();
    if (position < 0 || position >= text.size())
        return;
    bool candidate = false;
    // At the very start up to two added characters pass as typing; elsewhere only a single one
    // does. A longer paste is left alone.
    if (position == 0 && charsAdded <= 2) {
        candidate = true;
    } else {
        if (charsAdded > 1)
            return;
        // A sentence starts at a line start or after a word of two or more characters with closing
        // punctuation and a space. In "Hi there. w" the last match captures "w" at 10; in "see
        // e.g. x" the one-letter "g" does not count, so "x" stays small.
        static const QRegularExpression sentenceStart(
            QStringLiteral("(?:(?:\\s*\\b\\w{2,}\\b\\s*[.!?]+\\s+)|(?:^\\s*))+(\\w)"),
            QRegularExpression::MultilineOption | QRegularExpression::UseUnicodePropertiesOption);
        QRegularExpressionMatch last;
        QRegularExpressionMatchIterator it = sentenceStart.globalMatch(text);
        while (it.hasNext())
            last = it.next();
        candidate = last.hasMatch() && last.capturedStart(1) == position;
    }
    const QChar character = text.at(position);
    // The replacement is itself an edit, but an upper-case character fails this test, so it cannot
    // set off another one.
    if (candidate && character.isLower())
        replaceChar(position, character.toUpper());
}

void CapitalLettersController::replaceChar(int position, QChar character)
{
    QTextCursor cursor = edit->textCursor();
    // The cursor stands behind the character, because charFormat() and deletePreviousChar() both
    // refer to the one before it.
    cursor.setPosition(position + 1);
    const QTextCharFormat format = cursor.charFormat();
    cursor.deletePreviousChar();
    cursor.setCharFormat(format);
    cursor.insertText(QString(character), format);
}

void CapitalLettersController::changeCase()
{
    const bool wasEnabled = enabled_;
    // Otherwise textChanged() could turn a letter just made small back into a capital.
    enabled_ = false;
    QTextCursor cursor = edit->textCursor();
    const int caret = cursor.position();
    int from = 0;
    int to = edit->document()->characterCount();
    if (cursor.hasSelection()) {
        from = cursor.selectionStart();
        to = cursor.selectionEnd();
    }
    const QString text = edit->document()->toPlainText();
    // The document counts its final paragraph separator, the plain text does not: "abc" gives 4
    // and is cut to 3.
    to = qMin(to, int(text.size()));
    for (int i = from; i < to; ++i) {
        const QChar c = text.at(i);
        if (!c.isLetter())
            continue;
        // One character replaces one, so the positions taken from the earlier copy of the text
        // stay right.
        replaceChar(i, c.isLower() ? c.toUpper() : c.toLower());
    }
    cursor = edit->textCursor();
    cursor.setPosition(caret);
    edit->setTextCursor(cursor);
    enabled_ = wasEnabled;
}
