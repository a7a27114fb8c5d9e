/*
 * Converts between the SVG attribute texts in the document and Qt's transforms and rectangles.
 * Transform parsing walks a single position through the text: parseSvgTransform finds a keyword
 * and bracket, parseNumberList reads the arguments and parseSvgNumber each number, all moving the
 * same index. Malformed transform text ends the parse and keeps the steps read so far.
 */
#include "wbsvgtext.h"

#include "sxesession.h"

#include <QtCore/QtMath>

#include <cmath>

namespace {

bool isNumberStart(QChar c)
{
    return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.');
}

void skipSpaces(const QString &text, int *pos)
{
    while (*pos < text.size() && text.at(*pos) == QLatin1Char(' '))
        ++*pos;
}

} // namespace

// Takes the longest run shaped like a number and leaves *pos after it: "-1.5e2,3" gives -150 with
// *pos on the comma. A run that does not convert, such as a lone "-", gives 0.
qreal parseSvgNumber(const QString &text, int *pos)
{
    QString number;
    auto take = [&]() {
        // Characters past the cap are dropped but still stepped over, so the caller does not meet
        // the rest as a new number.
        if (number.size() < 255)
            number.append(text.at(*pos));
        ++*pos;
    };
    auto atSign = [&]() {
        return *pos < text.size() && (text.at(*pos) == QLatin1Char('-') || text.at(*pos) == QLatin1Char('+'));
    };
    auto atDigit = [&]() {
        return *pos < text.size() && text.at(*pos).isDigit();
    };
    if (atSign())
        take();
    while (atDigit())
        take();
    if (*pos < text.size() && text.at(*pos) == QLatin1Char('.')) {
        take();
        while (atDigit())
            take();
    }
    if (*pos < text.size() && text.at(*pos) == QLatin1Char('e')) {
        take();
        if (atSign())
            take();
        while (atDigit())
            take();
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok ? value : 0.0;
}

// Separators are optional: "1, 2-3)" gives 1, 2 and -3, with *pos on the bracket. At most one
// comma is skipped after a number, so a second one ends the list.
QList<qreal> parseNumberList(const QString &text, int *pos)
{
    QList<qreal> numbers;
    skipSpaces(text, pos);
    while (*pos < text.size() && isNumberStart(text.at(*pos))) {
        const int before = *pos;
        numbers.append(parseSvgNumber(text, pos));
        // Forces progress, so that the loop ends even if a number consumed nothing.
        if (*pos == before)
            ++*pos;
        skipSpaces(text, pos);
        if (*pos < text.size() && text.at(*pos) == QLatin1Char(','))
            ++*pos;
        skipSpaces(text, pos);
    }
    return numbers;
}

QTransform parseSvgTransform(const QString &source)
{
    const QString text = source.trimmed();
    QTransform result;
    int pos = 0;
    static const QStringList keywords = { QStringLiteral("matrix"), QStringLiteral("translate"),
        QStringLiteral("rotate"), QStringLiteral("scale"), QStringLiteral("skewX"), QStringLiteral("skewY") };
    for (;;) {
        while (pos < text.size() && (text.at(pos).isSpace() || text.at(pos) == QLatin1Char(',')))
            ++pos;
        if (pos >= text.size())
            return result;
        QString keyword;
        for (const QString &candidate : keywords) {
            if (QStringView(text).mid(pos).startsWith(candidate)) {
                keyword = candidate;
                break;
            }
        }
        if (keyword.isEmpty())
            return result;
        pos += int(keyword.size());
        while (pos < text.size() && text.at(pos).isSpace())
            ++pos;
        if (pos >= text.size() || text.at(pos) != QLatin1Char('('))
            return result;
        ++pos;
        const QList<qreal> n = parseNumberList(text, &pos);
        if (pos >= text.size() || text.at(pos) != QLatin1Char(')'))
            return result;
        ++pos;
        // Each step acts on points before the ones already read.
        QTransform step;
        if (keyword == QLatin1String("matrix") && n.size() == 6)
            step = QTransform(n[0], n[1], n[2], n[3], n[4], n[5]);
        else if (keyword == QLatin1String("translate") && (n.size() == 1 || n.size() == 2))
            step.translate(n[0], n.size() == 2 ? n[1] : 0.0);
        else if (keyword == QLatin1String("rotate") && n.size() == 1)
            step.rotate(n[0]);
        else if (keyword == QLatin1String("rotate") && n.size() == 3)
            step.translate(n[1], n[2]).rotate(n[0]).translate(-n[1], -n[2]);
        else if (keyword == QLatin1String("scale") && (n.size() == 1 || n.size() == 2))
            step.scale(n[0], n.size() == 2 ? n[1] : n[0]);
        else if (keyword == QLatin1String("skewX") && n.size() == 1)
            step.shear(qTan(qDegreesToRadians(n[0])), 0);
        else if (keyword == QLatin1String("skewY") && n.size() == 1)
            step.shear(0, qTan(qDegreesToRadians(n[0])));
        else
            return result;
        // For "translate(10 0) scale(2)" the point (1, 0) is first scaled to (2, 0), then moved to
        // (12, 0).
        result = step * result;
    }
}

// The fields stand in the order that parseSvgTransform hands to the QTransform constructor;
// identity gives "matrix(1 0 0 1 0 0)".
QString svgMatrixString(const QTransform &m)
{
    return QStringLiteral("matrix(%1 %2 %3 %4 %5 %6)")
        .arg(m.m11())
        .arg(m.m12())
        .arg(m.m21())
        .arg(m.m22())
        .arg(m.dx())
        .arg(m.dy());
}

QRect parseViewBox(const QString &text)
{
    // Far inside int, so that a corner plus a side still fits.
    constexpr double largest = 1 << 29;
    int fields[4] = { 0, 0, 0, 0 };
    int pos = 0;
    for (int &field : fields) {
        while (pos < text.size() && text.at(pos).isSpace())
            ++pos;
        const int start = pos;
        while (pos < text.size() && !text.at(pos).isSpace())
            ++pos;
        // A missing field is an empty text here, which converts to 0.
        const double value = text.mid(start, pos - start).toDouble();
        // A peer's number that no int holds makes no box at all.
        if (!std::isfinite(value) || std::fabs(value) >= largest)
            return QRect();
        field = int(value);
    }
    return QRect(fields[0], fields[1], fields[2], fields[3]);
}

QString newWbElementId()
{
    // An XML id may not begin with a digit, which a UUID can; the letter in front prevents that.
    return QLatin1Char('e') + SxeSession::makeUuid();
}
