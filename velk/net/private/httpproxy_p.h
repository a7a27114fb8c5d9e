#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace XMPP {

// Splits the first line ending in CR LF off buf; false when no complete line is there.
inline bool takeHttpLine(QByteArray *buf, QByteArray *line)
{
    const int at = int(buf->indexOf("\r\n"));
    if (at < 0)
        return false;
    *line = buf->left(at);
    buf->remove(0, at + 2);
    return true;
}

// Reads the code of an HTTP status line; false when the line is malformed.
inline bool httpStatusCode(const QString &line, int *code)
{
    const int first = int(line.indexOf(QLatin1Char(' ')));
    if (first < 0)
        return false;
    const int second = int(line.indexOf(QLatin1Char(' '), first + 1));
    if (second < 0)
        return false;
    bool ok = false;
    *code = line.mid(first + 1, second - first - 1).toInt(&ok);
    if (!ok)
        *code = 0;
    return true;
}

// The header line that gives a proxy our credentials, CR LF included.
inline QByteArray proxyAuthorizationLine(const QString &user, const QString &pass)
{
    return "Proxy-Authorization: Basic " + (user + QLatin1Char(':') + pass).toUtf8().toBase64() + "\r\n";
}

} // namespace XMPP
