#include "spellhighlighter.h"

#include "spellchecker.h"

#include <QtCore/QRegularExpression>

SpellHighlighter::SpellHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
{
}

void SpellHighlighter::highlightBlock(const QString &text)
{
    QTextCharFormat format;
    format.setUnderlineColor(QColor(255, 0, 0));
    format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);

    static const QRegularExpression word(QStringLiteral("\\b\\w+\\b"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    QRegularExpressionMatchIterator it = word.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString found = match.captured();
        if (digits.match(found).hasMatch())
            continue;
        if (!SpellChecker::instance()->isCorrect(found))
            setFormat(int(match.capturedStart()), int(match.capturedLength()), format);
    }
}
