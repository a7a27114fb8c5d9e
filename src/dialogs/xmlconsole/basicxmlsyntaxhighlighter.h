#pragma once

#include <QtGui/QSyntaxHighlighter>

class QTextEdit;

// Colours XML text: element names, markup, attribute names and values, comments and the
// text between tags.
class BasicXMLSyntaxHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit BasicXMLSyntaxHighlighter(QTextEdit *textEdit);
    explicit BasicXMLSyntaxHighlighter(QTextDocument *document);
    ~BasicXMLSyntaxHighlighter() override;

    // Only the first this many characters of a block are coloured: a stanza of a
    // megabyte on one line stays quick to show.
    static constexpr int colouredLength = 16 * 1024;

protected:
    void highlightBlock(const QString &text) override;

private:
    class Private;
    Private *d;
};
