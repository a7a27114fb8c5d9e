#include "jidfilename.h"

namespace {

int hexValue(const QString &text, int from, int length)
{
    bool ok = false;
    const int value = text.mid(from, length).toInt(&ok, 16);
    return ok ? value : -1;
}

bool isHexDigits(const QString &text, int from, int length)
{
    if (from + length > text.size())
        return false;
    for (int i = from; i < from + length; ++i) {
        const char16_t u = text.at(i).unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

QString hexDigits(char16_t value, int width)
{
    return QString::number(value, 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

} // namespace

QString encodeJid(const QString &text)
{
    QString encoded;
    encoded.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (c == QLatin1Char('@')) {
            encoded += QLatin1String("_at_");
        } else if (c == QLatin1Char('.') || c.isLetterOrNumber()) {
            encoded += c;
        } else if (c.unicode() < 0x80) {
            encoded += QLatin1Char('%') + hexDigits(c.unicode(), 2);
        } else if (c.unicode() < 0x100) {
            // Existing history files carry the sign-extended form of these bytes.
            encoded += QStringLiteral("%FFFFFF") + hexDigits(c.unicode(), 2);
        } else {
            // Outside Latin-1 each UTF-16 unit gets its own form, which no earlier name
            // holds ("%u"), so two such characters never share a name.
            encoded += QStringLiteral("%u") + hexDigits(c.unicode(), 4);
        }
    }
    return encoded;
}

QString decodeJid(const QString &text)
{
    QString decoded;
    decoded.reserve(text.size());
    // Only an "_at_" written as such stands for "@": one decoded from "%5F" escapes is a
    // part of the JID.
    QList<int> atMarks;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('_') && QStringView(text).mid(i, 4) == QLatin1String("_at_")) {
            atMarks.append(decoded.size());
            decoded += QLatin1String("_at_");
            i += 3;
            continue;
        }
        if (c != QLatin1Char('%') || text.size() - i < 3) {
            decoded += c;
            continue;
        }
        if (text.at(i + 1) == QLatin1Char('u') && isHexDigits(text, i + 2, 4)) {
            decoded += QChar(ushort(hexValue(text, i + 2, 4)));
            i += 5;
        } else if (QStringView(text).mid(i + 1, 6) == QLatin1String("FFFFFF") && isHexDigits(text, i + 7, 2)) {
            decoded += QChar(ushort(hexValue(text, i + 7, 2)));
            i += 8;
        } else if (isHexDigits(text, i + 1, 2)) {
            decoded += QChar(ushort(hexValue(text, i + 1, 2) & 0xFF));
            i += 2;
        }
        // Otherwise the "%" is dropped and the next character copied as usual.
    }

    // The rightmost one that neither starts the text nor ends it.
    for (int k = atMarks.size() - 1; k >= 0; --k) {
        const int at = atMarks.at(k);
        if (at >= 1 && at <= decoded.size() - 5) {
            decoded.replace(at, 4, QLatin1Char('@'));
            break;
        }
    }
    return decoded;
}
