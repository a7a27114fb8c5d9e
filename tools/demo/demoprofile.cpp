/*
 * Lays out on disk the data folder a demo profile starts from. pluginsIn() gathers plug-ins by
 * short name and real path, and write() turns such a list, an account and a certificate into
 * files: certificate first, then options, plug-in approvals and accounts. The first step that
 * fails ends write() with a message in error, and what earlier steps wrote stays in place. The
 * options pass through the shared KivOptions instance, so write() also changes settings within the
 * calling process.
 */
#include "demoprofile.h"

#include "accountsfile.h"
#include "kivoptions.h"
#include "optionstree.h"
#include "passwordscrambler.h"
#include "useraccount.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLibrary>
#include <QtCore/QPluginLoader>
#include <QtCore/QSaveFile>

namespace DemoProfile {

namespace {

bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // QSaveFile collects the bytes in a temporary file and puts it in place at commit(), so path
    // never holds half a file; returning before the commit discards the data.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A file that cannot be opened or read gives an empty array, which approvals() stores as an
    // empty digest.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}

// The approvals the program keeps in the profile's folder: a file per short name, bound to
// its path and contents.
QByteArray approvals(const QList<DemoPlugin> &plugins)
{
    QJsonObject store;
    for (const DemoPlugin &plugin : plugins) {
        // The short name is the key, so of two plug-ins sharing one, the later in the list
        // replaces the earlier.
        store.insert(plugin.shortName,
            QJsonObject { { QStringLiteral("path"), plugin.file },
                { QStringLiteral("sha256"), QString::fromLatin1(sha256Of(plugin.file)) } });
    }
    return QJsonDocument(store).toJson();
}

} // namespace

QList<DemoPlugin> pluginsIn(const QString &folder)
{
    QList<DemoPlugin> found;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString file = entry.canonicalFilePath();
        // Judged by the file name's suffix alone; whether it really is a plug-in shows in the
        // metadata below.
        if (!QLibrary::isLibrary(file))
            continue;
        // A library without plug-in metadata gives an empty object, and each lookup then falls
        // through to an empty string, which the check below drops.
        const QString shortName = QPluginLoader(file)
                                      .metaData()
                                      .value(QStringLiteral("MetaData"))
                                      .toObject()
                                      .value(QStringLiteral("shortname"))
                                      .toString();
        if (!shortName.isEmpty())
            found += DemoPlugin { shortName, file };
    }
    return found;
}

bool write(const QString &dataDir, const QString &profile, const DemoAccount &account, const QList<DemoPlugin> &plugins,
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
    // The demo's contacts answer what the plug-ins speak, so they are on from the start.
    QStringList shortNames;
    for (const DemoPlugin &plugin : plugins)
        shortNames += plugin.shortName;
    options->newProfile(shortNames);
    options->setOption(QStringLiteral("options.keychain.enabled"), false);
    for (const QString &shortName : std::as_const(shortNames))
        options->setOption(QStringLiteral("plugins.auto-load.") + shortName, true);
    // Calls send a test tone, so that a call works on a machine without a microphone.
    options->setOption(QStringLiteral("plugins.options.gstmedia.audio-input"), QStringLiteral("test:tone-880"));
    // Saving comes after all the setOption() calls, as the file takes the values held at this
    // moment.
    if (!options->save(profileDir + QStringLiteral("/options.xml"))) {
        *error = QStringLiteral("cannot write the options of profile %1").arg(profile);
        return false;
    }
    // The digests are taken now, so a plug-in rebuilt later no longer matches its entry.
    if (!writeFile(profileDir + QStringLiteral("/plugin-approvals.json"), approvals(plugins), error))
        return false;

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
    // The password is set after the record is stored, so that nothing from the record replaces it.
    // Its encoding takes the same jid the record carries; the two must stay equal.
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
