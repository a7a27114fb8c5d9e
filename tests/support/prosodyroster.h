#pragma once

// A large roster written straight into the private prosody's storage, for the tests and
// benchmarks that log in to it.
#include "prosodyserver.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QString>

namespace ProsodyRoster {

// Prosody's file names: every byte but letters and digits as %xx.
inline QString prosodyName(const QString &name)
{
    QString out;
    for (const char c : name.toUtf8()) {
        if (QChar::isLetterOrNumber(uchar(c)) && uchar(c) < 0x80)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("%%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
    }
    return out;
}

// A roster of count contacts in ten groups, in prosody's own storage.
inline bool writeRoster(const KivoraTest::ProsodyServer &server, const QString &user, int count)
{
    const QString folder = QStringLiteral("%1/%2/roster").arg(server.dataDirectory(), prosodyName(server.domain()));
    QDir().mkpath(folder);
    QFile f(QStringLiteral("%1/%2.dat").arg(folder, prosodyName(user)));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray lua = "return {\n[false] = { [\"version\"] = 1; [\"pending\"] = {}; };\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        lua += "[\"contact" + n + "@example.net\"] = { [\"subscription\"] = \"both\"; [\"name\"] = \"Contact " + n
            + "\"; [\"groups\"] = { [\"Group " + QByteArray::number(i % 10) + "\"] = true; }; };\n";
    }
    lua += "};\n";
    return f.write(lua) == lua.size();
}

} // namespace ProsodyRoster
