/*
 * Asks the file manager over the session bus to select a file, and opens the containing folder
 * when that request cannot be sent.
 */
#include "filebrowser.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtGui/QDesktopServices>

void FileBrowser::showFile(const QString &path)
{
    const QFileInfo info(path);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(info.absoluteFilePath()).toString() } << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // True from send means the message was queued, not that a file manager answered.
    if (bus.isConnected() && bus.send(call))
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}
