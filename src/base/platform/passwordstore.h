#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

// Keeps account and proxy passwords in the system keychain (Secret Service on the
// desktop). Only when the caller says the user agreed does a password go to a file
// instead, readable by the user alone; that file is not encrypted.
class PasswordStore : public QObject {
    Q_OBJECT

public:
    enum FileFallback { NoFileFallback, FileFallbackAllowed };

    explicit PasswordStore(QObject *parent = nullptr);
    PasswordStore(const QString &service, const QString &fallbackFile, QObject *parent = nullptr);

    QString service() const { return serviceName; }
    QString fallbackFile() const { return filePath; }

    // Each operation answers later with exactly one of its signals or failed().
    void store(const QString &id, const QString &password, FileFallback fallback = NoFileFallback);
    void read(const QString &id, FileFallback fallback = NoFileFallback);
    void remove(const QString &id);

signals:
    void stored(const QString &id, bool inKeychain);
    void passwordRead(const QString &id, const QString &password);
    void notFound(const QString &id);
    void removed(const QString &id);
    void failed(const QString &id, const QString &message);

private:
    bool writeFile(const QString &id, const QString *password) const;
    bool readFile(const QString &id, QString *password) const;

    QString serviceName;
    QString filePath;
};
