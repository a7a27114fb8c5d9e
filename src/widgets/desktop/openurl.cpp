/*
 * Decides by its scheme what happens to a link. The string overload parses the text and hands it
 * to the QUrl one, which tries the registered schemes first, then those launched directly, then
 * those that need the user's consent. registerUrlHandler and unregisterUrlHandler keep the set of
 * registered schemes in step with the handlers in QDesktopServices. A refused or declined link
 * gives false.
 */
#include "openurl.h"

#include <QtCore/QDebug>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <algorithm>

namespace {

// A static inside the function is built on first use, so the set exists however early a handler is
// registered.
QSet<QString> &registeredSchemes()
{
    static QSet<QString> schemes;
    return schemes;
}

bool userAgreesToOpen(const QUrl &url)
{
    const QString shown = url.toDisplayString();
    // No is the default button, so a stray Enter opens nothing.
    const auto answer
        = QMessageBox::question(QApplication::activeWindow(), QCoreApplication::translate("QObject", "Open link"),
            QCoreApplication::translate("QObject", "Open this link with another program?\n%1").arg(shown),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

} // namespace

bool openUrl(const QString &link)
{
    // Counts as handled, though nothing is opened.
    if (link.startsWith(QLatin1String("addnick://")))
        return true;
    // Only ASCII text can be an encoded URL; Latin-1 letters read as bytes would be garbled.
    const bool ascii = std::all_of(link.cbegin(), link.cend(), [](QChar c) { return c.unicode() < 0x80; });
    const QUrl url = ascii ? QUrl::fromEncoded(link.toLatin1(), QUrl::TolerantMode) : QUrl(link, QUrl::TolerantMode);
    return openUrl(url);
}

bool openUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // Tested before the fixed lists, so a registered xmpp handler wins over the desktop.
    if (registeredSchemes().contains(url.scheme()))
        return QDesktopServices::openUrl(url);

    static const QSet<QString> launched
        = { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"), QStringLiteral("xmpp") };
    static const QSet<QString> asked = { QStringLiteral("ftp"), QStringLiteral("ftps"), QStringLiteral("sftp") };
    if (launched.contains(scheme))
        return QDesktopServices::openUrl(QUrl::fromEncoded(url.toEncoded(QUrl::FullyEncoded)));
    if (asked.contains(scheme) && userAgreesToOpen(url))
        return QDesktopServices::openUrl(QUrl::fromEncoded(url.toEncoded(QUrl::FullyEncoded)));
    qWarning().noquote() << "openUrl: not opening a link of scheme" << scheme;
    return false;
}

QString defaultBrowserCommand()
{
    const QString command = qEnvironmentVariable("BROWSER");
    static const QRegularExpression quoted(QStringLiteral("\"(.+)\""));
    // Takes what stands between the quotes and drops arguments behind them: "/opt/web view/run"
    // --new gives /opt/web view/run. A command without quotes is returned whole.
    const QRegularExpressionMatch match = quoted.match(command);
    return match.hasMatch() ? match.captured(1) : command;
}

// Call unregisterUrlHandler before the receiver is destroyed, as the scheme stays in the set until
// then.
void registerUrlHandler(const QString &scheme, QObject *receiver, const char *method)
{
    QDesktopServices::setUrlHandler(scheme, receiver, method);
    registeredSchemes().insert(scheme);
}

bool isUrlSchemeRegistered(const QString &scheme)
{
    return registeredSchemes().contains(scheme);
}

void unregisterUrlHandler(const QString &scheme)
{
    registeredSchemes().remove(scheme);
    QDesktopServices::unsetUrlHandler(scheme);
}
