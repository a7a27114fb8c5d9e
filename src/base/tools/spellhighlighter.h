#pragma once

#include <QtGui/QSyntaxHighlighter>

// Underlines the words of a document that the spell checker does not know.
class SpellHighlighter : public QSyntaxHighlighter {
    Q_OBJECT

public:
    explicit SpellHighlighter(QTextDocument *document);

protected:
    void highlightBlock(const QString &text) override;
};
