#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

// The operating system described in words, for the client identity and plug-ins.
class SystemInfo : public QObject {
    Q_OBJECT

public:
    static SystemInfo *instance();

    QString os() const { return os_; }
    QString osName() const { return osName_; }
    QString osVersion() const { return osVersion_; }

    // Reads the name and version from os-release text (NAME and VERSION_ID).
    void describe(const QByteArray &osRelease);

private:
    SystemInfo();

    QString os_;
    QString osName_;
    QString osVersion_;
};

// True in a KDE Plasma desktop session.
bool isPlasmaSession();
