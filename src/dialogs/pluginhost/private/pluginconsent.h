#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

// Which plug-in files the user approved: one file per short name, bound to its canonical
// path and the SHA-256 of its contents, kept in the profile's configuration folder. Also
// whether a file is safe to load at all.
class PluginConsent {
public:
    bool isApproved(const QString &shortName, const QString &file) const;
    void approve(const QString &shortName, const QString &file);

    // Refuses files and folders that others may write, and files owned by someone other
    // than the user or root.
    static bool isSafeToLoad(const QString &file, QString *reason);
    static QByteArray fileHash(const QString &file);

private:
    static QString storeFile();
};
