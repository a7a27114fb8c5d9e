#pragma once

#include <QtCore/QString>

class QObject;
class QUrl;

// Opens a link the user activated: schemes the program handles itself go to their
// handler; http, https, mailto and xmpp go to the desktop; ftp only after the user agrees;
// anything else (file: included) is refused, since links mostly come from remote text.
bool openUrl(const QString &link);
bool openUrl(const QUrl &url);
// The user's web browser as named by $BROWSER, without quotes; empty when unset.
QString defaultBrowserCommand();
void registerUrlHandler(const QString &scheme, QObject *receiver, const char *method);
void unregisterUrlHandler(const QString &scheme);
bool isUrlSchemeRegistered(const QString &scheme);
