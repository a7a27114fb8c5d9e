#include "systeminfo.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QSysInfo>

namespace {

QString osReleaseValue(const QByteArray &text, const QByteArray &key)
{
    for (const QByteArray &rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith(QByteArray(key).append('=')))
            continue;
        QByteArray value = line.mid(key.size() + 1);
        if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\'')) && value.endsWith(value.at(0)))
            value = value.mid(1, value.size() - 2);
        return QString::fromUtf8(value);
    }
    return QString();
}

} // namespace

SystemInfo::SystemInfo()
    : QObject(QCoreApplication::instance())
{
    QByteArray release;
    for (const QString &path : { QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release") }) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            release = file.read(64 * 1024);
            break;
        }
    }
    describe(release);
}

SystemInfo *SystemInfo::instance()
{
    static QPointer<SystemInfo> info;
    if (!info)
        info = new SystemInfo;
    return info;
}

void SystemInfo::describe(const QByteArray &osRelease)
{
    osName_ = osReleaseValue(osRelease, "NAME");
    if (osName_.isEmpty())
        osName_ = QStringLiteral("Linux");
    osVersion_ = osReleaseValue(osRelease, "VERSION_ID");
    os_ = osVersion_.isEmpty() ? osName_ : osName_ + QLatin1Char(' ') + osVersion_;
}

bool isPlasmaSession()
{
    if (qgetenv("XDG_SESSION_DESKTOP") == "KDE")
        return true;
    const QByteArray session = qgetenv("DESKTOP_SESSION");
    return session.endsWith("plasma") || session.endsWith("plasma5") || session.endsWith("plasmawayland");
}
