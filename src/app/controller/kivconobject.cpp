/*
 * Passes links and icon sounds on to what handles them, and looks after the folder of unpacked
 * sounds for as long as the object lives.
 */
#include "kivconobject.h"

#include "iconset.h"
#include "openurl.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

KivConObject::KivConObject(QObject *parent)
    : QObject(parent)
{
}

KivConObject::~KivConObject()
{
    // The path is empty until setUpSounds() ran, and QDir takes an empty path as the current
    // directory, which would then be deleted.
    if (!soundFolder_.isEmpty())
        QDir(soundFolder_).removeRecursively();
}

void KivConObject::setUpSounds(const QString &folder, const Player &player)
{
    // What a profile's iconsets carry is the user's own: the folder is owner-only.
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    soundFolder_ = folder;
    player_ = player;
    Iconset::configureSounds(folder, this, SLOT(playSound(QString)));
}

void KivConObject::openURL(const QString &link)
{
    openUrl(link);
}

void KivConObject::playSound(const QString &file)
{
    if (player_)
        player_(file);
}
