#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

// The one account of a demo profile.
struct DemoAccount {
    QString name;
    QString jid;
    QString password;
    QString host;
    quint16 port = 0;
};

// A plug-in file built with the program the demo starts, by its short name.
struct DemoPlugin {
    QString shortName;
    QString file;
};

namespace DemoProfile {

// The plug-ins in folder, read from their metadata without loading them.
QList<DemoPlugin> pluginsIn(const QString &folder);

// Writes the profile under dataDir, the folder the program is given as KIVDATADIR: its
// options with the keychain off (the demo's throw-away password must not reach the
// user's keychain) and the given plug-ins on, with their buttons on the chat tool bar and
// each file approved in this profile only, bound to its contents as the program binds an
// approval; its accounts file with the account and its password; and the authority that
// vouches for the demo server among the trusted certificates.
bool write(const QString &dataDir, const QString &profile, const DemoAccount &account, const QList<DemoPlugin> &plugins,
    const QByteArray &caCertificatePem, QString *error);

} // namespace DemoProfile
