#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

// The one account of a demo profile.
struct DemoAccount {
    QString name;
    QString jid;
    QString password;
    QString host;
    quint16 port = 0;
};

namespace DemoProfile {

// Writes the profile under dataDir, the folder the program is given as KIVDATADIR: its
// options with the keychain off (the demo's throw-away password must not reach the
// user's keychain) and the OMEMO plug-in on, its accounts file with the account and its
// password, and the authority that vouches for the demo server among the trusted
// certificates.
bool write(const QString &dataDir, const QString &profile, const DemoAccount &account,
    const QByteArray &caCertificatePem, QString *error);

} // namespace DemoProfile
