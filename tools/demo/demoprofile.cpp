#include "demoprofile.h"

#include "accountsfile.h"
#include "kivoptions.h"
#include "optionstree.h"
#include "passwordscrambler.h"
#include "useraccount.h"

#include <QtCore/QDir>
#include <QtCore/QSaveFile>

namespace DemoProfile {

namespace {

bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

bool write(const QString &dataDir, const QString &profile, const DemoAccount &account,
    const QByteArray &caCertificatePem, QString *error)
{
    const QString profileDir = dataDir + QStringLiteral("/profiles/") + profile;
    const QString certDir = dataDir + QStringLiteral("/certs");
    if (!QDir().mkpath(profileDir) || !QDir().mkpath(certDir)) {
        *error = QStringLiteral("cannot create the profile folders in %1").arg(dataDir);
        return false;
    }
    if (!writeFile(certDir + QStringLiteral("/demo-ca.pem"), caCertificatePem, error))
        return false;

    KivOptions *options = KivOptions::instance();
    // The contact answers OMEMO, so the plug-in that speaks it is on from the start, with
    // its button on the chat tool bar.
    options->newProfile({ QStringLiteral("omemo") });
    options->setOption(QStringLiteral("options.keychain.enabled"), false);
    options->setOption(QStringLiteral("plugins.auto-load.omemo"), true);
    if (!options->save(profileDir + QStringLiteral("/options.xml"))) {
        *error = QStringLiteral("cannot write the options of profile %1").arg(profile);
        return false;
    }

    UserAccount record;
    record.name = account.name;
    record.jid = account.jid;
    record.useHost = true;
    record.host = account.host;
    record.port = account.port;
    record.ssl = UserAccount::SslYes;
    record.automaticResource = false;
    record.resource = QStringLiteral("demo");
    record.enabled = true;
    record.autoLogin = true;
    OptionsTree tree;
    record.toOptions(&tree, QStringLiteral("accounts.a0"));
    // The account reads a password from its record when the keychain is off.
    tree.setOption(QStringLiteral("accounts.a0.password"), encodePassword(account.password, account.jid));
    if (!AccountsFile::save(&tree, profileDir + QStringLiteral("/accounts.xml"))) {
        *error = QStringLiteral("cannot write the accounts of profile %1").arg(profile);
        return false;
    }
    return true;
}

} // namespace DemoProfile
