#include "kivcapsregistry.h"

#include "privatefiles.h"
#include "programdirs.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>

KivCapsRegistry::KivCapsRegistry(QObject *parent)
    : XMPP::CapsRegistry(parent)
    , path(ProgramInfo::baseDir(ProgramInfo::CacheDir) + QStringLiteral("/caps.xml"))
{
}

QString KivCapsRegistry::fileName() const
{
    return path;
}

void KivCapsRegistry::setFileName(const QString &fileName)
{
    path = fileName;
}

QByteArray KivCapsRegistry::loadData()
{
    QFile file(path);
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("CapsRegistry: Cannot open input device");
        return QByteArray();
    }
    return file.readAll();
}

void KivCapsRegistry::saveData(const QByteArray &data)
{
    // Written aside and renamed, so another profile reading at the same time never
    // sees half a file.
    QSaveFile file(path);
    if (!PrivateFiles::open(&file, QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        qWarning("Caps: Unable to open IO device");
}

void KivCapsRegistry::writeData(const QByteArray &data)
{
    if (merging || !QFile::exists(path)) {
        saveData(data);
        return;
    }
    // Another profile may have added entries since we read the file: take them in and
    // write the union (the registry's size limit still holds).
    merging = true;
    load();
    save();
    merging = false;
}

QByteArray KivCapsRegistry::readData()
{
    return loadData();
}
