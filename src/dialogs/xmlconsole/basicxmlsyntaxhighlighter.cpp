/*
 * Colours a text document by running an ordered table of regular expressions over each block and
 * setting the format of what they match. The constructor of the private class fills the table
 * once, and highlightBlock then only reads it. No state passes from one block to the next, so each
 * line is coloured on its own.
 */
#include "basicxmlsyntaxhighlighter.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QTextEdit>

namespace {

QTextCharFormat formatOf(Qt::GlobalColor colour, bool bold = false, bool italic = false)
{
    QTextCharFormat format;
    format.setForeground(QBrush(colour));
    if (bold)
        format.setFontWeight(700);
    format.setFontItalic(italic);
    return format;
}

} // namespace

class BasicXMLSyntaxHighlighter::Private {
public:
    struct Rule {
        QRegularExpression pattern;
        QTextCharFormat format;
    };
    // In the order they are applied: later ones overwrite earlier ones.
    QList<Rule> rules;

    Private()
    {
        const QTextCharFormat elementName = formatOf(Qt::darkMagenta, true);
        const QTextCharFormat keyword = formatOf(Qt::blue, true);
        const QTextCharFormat attributeName = formatOf(Qt::darkGreen, true, true);
        const QTextCharFormat comment = formatOf(Qt::gray);
        const QTextCharFormat attributeValue = formatOf(Qt::darkRed);
        const QTextCharFormat text = formatOf(Qt::darkBlue);

        // Takes the whole inside of a tag, not only its name: in <a b="c"> it matches <a b="c" up
        // to the closing bracket. The rules below then recolour brackets, attribute names and
        // values, so this one has to come first.
        add(QStringLiteral("<[?\\s]*[/]?[\\s]*([^\\n][^>]*)(?=[\\s/>])"), elementName);
        for (const char *markup : { "<\\?", "/>", ">", "<", "</", "\\?>" })
            add(QLatin1String(markup), keyword);
        add(QStringLiteral("\\w+(?=\\=)"), attributeName);
        add(QStringLiteral("<!--[^\\n]*-->"), comment);
        add(QStringLiteral("\"[^\\n\"]+\"(?=[?\\s/>])"), attributeValue);
        add(QStringLiteral("[^>]*(?=<)"), text);
    }

    void add(const QString &pattern, const QTextCharFormat &format)
    {
        QRegularExpression expression(pattern);
        expression.optimize();
        rules.append({ expression, format });
    }
};

BasicXMLSyntaxHighlighter::BasicXMLSyntaxHighlighter(QTextEdit *textEdit)
    : BasicXMLSyntaxHighlighter(textEdit->document())
{
}

// The document becomes the parent of the highlighter and deletes it.
BasicXMLSyntaxHighlighter::BasicXMLSyntaxHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
    , d(new Private)
{
}

BasicXMLSyntaxHighlighter::~BasicXMLSyntaxHighlighter()
{
    delete d;
}

void BasicXMLSyntaxHighlighter::highlightBlock(const QString &text)
{
    // Some of the patterns look ahead over the rest of the line from every position, which
    // grows with the square of a long line: past the bound the text keeps its plain look.
    const QString head = text.size() > colouredLength ? text.left(colouredLength) : text;
    // setFormat replaces the format of a range instead of merging into it, which is why the order
    // of the rules decides the result.
    for (const Private::Rule &rule : std::as_const(d->rules)) {
        QRegularExpressionMatchIterator matches = rule.pattern.globalMatch(head);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            // The text pattern also matches nothing at all just before a "<"; such matches are
            // skipped.
            if (match.capturedLength() > 0)
                setFormat(int(match.capturedStart()), int(match.capturedLength()), rule.format);
        }
    }
}
