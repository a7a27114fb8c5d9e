#include "texthelpers.h"

QString clipStatusText(const QString &text, int width, int lineCount)
{
    QString result;
    int start = 0;
    for (int line = 0; line < lineCount && start < text.length(); ++line) {
        const int lineFeed = text.indexOf(QLatin1Char('\n'), start);
        const int end = lineFeed < 0 ? text.length() : lineFeed;
        QString part = text.mid(start, end - start);
        if (part.length() > width)
            part = part.left(qMax(0, width - 3)) + QStringLiteral("...");
        result += part;
        if (lineFeed >= 0)
            result += QLatin1Char('\n');
        start = end + 1;
    }
    return result;
}

QString escapeHistoryText(const QString &text)
{
    QString result = text;
    result.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    result.replace(QLatin1Char('|'), QLatin1String("\\p"));
    result.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return result;
}

QString unescapeHistoryText(const QString &text)
{
    QString result;
    result.reserve(text.length());
    for (int i = 0; i < text.length(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\')) {
            result += c;
            continue;
        }
        if (++i >= text.length())
            break;
        const QChar next = text.at(i);
        if (next == QLatin1Char('n'))
            result += QLatin1Char('\n');
        else if (next == QLatin1Char('p'))
            result += QLatin1Char('|');
        else if (next == QLatin1Char('\\'))
            result += QLatin1Char('\\');
    }
    return result;
}
