/*
 * Writes, removes and checks a desktop entry in the user's autostart folder. The check compares
 * the entry's Exec= line with the one enable would write, so both must build it through execLine.
 * The entry's path is worked out anew on each call, and its state is read from disk, not
 * remembered.
 */
#include "autostart.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

namespace {

QString configHome()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is invalid by the base-directory rules and is ignored.
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.config");
}

// The escapes of a string value, applied after the quoting of the Exec rules.
QString escapeValue(const QString &text)
{
    QString value;
    // One pass over the original characters, so a backslash added here is not escaped again.
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            value += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            value += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            value += QStringLiteral("\\r");
        else
            value += c;
    }
    return value;
}

} // namespace

AutoStart::AutoStart(const QString &programName, const QString &programPath)
    : name_(programName)
    , path_(programPath)
{
}

QString AutoStart::entryPath() const
{
    return configHome() + QStringLiteral("/autostart/") + name_ + QStringLiteral(".desktop");
}

QString AutoStart::execLine(const QString &programPath)
{
    // There are two layers: the path /opt/a$b is first quoted as "/opt/a\$b", then escapeValue
    // doubles the backslash, giving "/opt/a\\$b". A percent sign is doubled because a single one
    // would start a field code.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : programPath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return escapeValue(quoted);
}

bool AutoStart::isEnabled() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QString wanted = QStringLiteral("Exec=") + execLine(path_);
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Other groups may hold Exec= lines of their own; the first one in the main group decides.
        if (line.startsWith(QLatin1Char('[')))
            inMainGroup = line == QLatin1String("[Desktop Entry]");
        else if (inMainGroup && line.startsWith(QLatin1String("Exec=")))
            return line == wanted;
    }
    return false;
}

bool AutoStart::enable()
{
    if (!QDir().mkpath(QFileInfo(entryPath()).absolutePath()))
        return false;
    // The old entry is replaced only on commit, so a failed write leaves it whole; commit also
    // reports errors of the unchecked write below.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + escapeValue(name_)
        + QStringLiteral("\nExec=") + execLine(path_) + QStringLiteral("\nX-GNOME-Autostart-enabled=true\n");
    file.write(entry.toUtf8());
    return file.commit();
}

bool AutoStart::disable()
{
    QFile file(entryPath());
    return !file.exists() || file.remove();
}
