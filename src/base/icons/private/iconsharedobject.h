#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

// The one object through which icons ask for their sounds to be played.
class IconSharedObject : public QObject {
    Q_OBJECT

public:
    static IconSharedObject *instance();

    QString unpackPath() const;
    void setUnpackPath(const QString &path);

signals:
    void playSound(const QString &path);

private:
    IconSharedObject();

    QString unpackPath_;
};
