#pragma once

#include <QtCore/QString>

// Walks rich text run by run: every tag goes to the output in place, and the caller puts
// each plain-text run back, escaped or as markup.
class RichTextParser {
public:
    explicit RichTextParser(const QString &richText);

    bool atEnd() const { return finished; }
    // The next plain-text run with its entities resolved; empty at the end.
    QString next();
    void putPlain(const QString &text);
    void putRich(const QString &markup);
    const QString &output() const { return out; }

private:
    QString input;
    QString out;
    int position = 0;
    bool finished = false;
};
