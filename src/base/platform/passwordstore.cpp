#include "passwordstore.h"

#include "privatefiles.h"
#include "userfolders.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>

#include <qt6keychain/keychain.h>

PasswordStore::PasswordStore(QObject *parent)
    : PasswordStore(
        QStringLiteral("kivora"), UserFolders::configuration() + QStringLiteral("/kivora/passwords.json"), parent)
{
}

PasswordStore::PasswordStore(const QString &service, const QString &fallbackFile, QObject *parent)
    : QObject(parent)
    , serviceName(service)
    , filePath(fallbackFile)
{
}

// The jobs have no parent: the Secret Service answers a job even after its store is
// gone, so a job lives until it has finished and then deletes itself.

void PasswordStore::store(const QString &id, const QString &password, FileFallback fallback)
{
    auto *job = new QKeychain::WritePasswordJob(serviceName, nullptr);
    job->setKey(id);
    job->setTextData(password);
    connect(job, &QKeychain::Job::finished, this, [this, id, password, fallback](QKeychain::Job *job) {
        if (job->error() == QKeychain::NoError) {
            // A copy left in the file from earlier must not outlive the move to the keychain.
            writeFile(id, nullptr);
            emit stored(id, true);
        } else if (fallback == FileFallbackAllowed && writeFile(id, &password)) {
            emit stored(id, false);
        } else {
            emit failed(id, job->errorString());
        }
    });
    job->start();
}

void PasswordStore::read(const QString &id, FileFallback fallback)
{
    auto *job = new QKeychain::ReadPasswordJob(serviceName, nullptr);
    job->setKey(id);
    connect(job, &QKeychain::Job::finished, this, [this, id, fallback](QKeychain::Job *job) {
        QString password;
        if (job->error() == QKeychain::NoError)
            emit passwordRead(id, static_cast<QKeychain::ReadPasswordJob *>(job)->textData());
        else if (fallback == FileFallbackAllowed && readFile(id, &password))
            emit passwordRead(id, password);
        else if (job->error() == QKeychain::EntryNotFound)
            emit notFound(id);
        else
            emit failed(id, job->errorString());
    });
    job->start();
}

void PasswordStore::remove(const QString &id)
{
    auto *job = new QKeychain::DeletePasswordJob(serviceName, nullptr);
    job->setKey(id);
    connect(job, &QKeychain::Job::finished, this, [this, id](QKeychain::Job *job) {
        const bool fileOk = writeFile(id, nullptr);
        if ((job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) && fileOk)
            emit removed(id);
        else
            emit failed(
                id, job->error() == QKeychain::NoError ? tr("Cannot write %1").arg(filePath) : job->errorString());
    });
    job->start();
}

bool PasswordStore::readFile(const QString &id, QString *password) const
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject passwords = QJsonDocument::fromJson(file.readAll()).object();
    if (!passwords.contains(id))
        return false;
    *password = passwords.value(id).toString();
    return true;
}

// Sets or, with no password, removes one entry; the file is replaced whole, owner-only.
bool PasswordStore::writeFile(const QString &id, const QString *password) const
{
    QJsonObject passwords;
    QFile existing(filePath);
    if (existing.open(QIODevice::ReadOnly))
        passwords = QJsonDocument::fromJson(existing.readAll()).object();
    else if (!password)
        return true;
    if (password)
        passwords.insert(id, *password);
    else if (!passwords.contains(id))
        return true;
    else
        passwords.remove(id);

    if (passwords.isEmpty())
        return QFile::remove(filePath);
    PrivateFiles::makeFolder(QFileInfo(filePath).absolutePath());
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(passwords).toJson(QJsonDocument::Compact));
    return file.commit();
}
