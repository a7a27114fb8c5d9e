/*
 * Plays a sound by name and keeps one QSoundEffect per name in a static table, so that repeated
 * sounds reuse it.
 */
#include "soundplayer.h"

#include "programdirs.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtMultimedia/QSoundEffect>
#include <QtWidgets/QApplication>

void playSoundFile(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('-')))
        return;
    if (name == QLatin1String("!beep")) {
        QApplication::beep();
        return;
    }
    // The effects belong to the application object. QPointer turns null when one is deleted, so a
    // stale entry leads to a new effect instead of a dangling pointer.
    static QHash<QString, QPointer<QSoundEffect>> effects;
    QSoundEffect *effect = effects.value(name);
    if (!effect) {
        const QString path = QDir::isRelativePath(name) ? ProgramInfo::resourcesPath() + QLatin1Char('/') + name : name;
        // Not cached while missing: the file may appear later.
        if (!QFileInfo::exists(path))
            return;
        effect = new QSoundEffect(QCoreApplication::instance());
        effect->setSource(QUrl::fromLocalFile(path));
        effects.insert(name, effect);
    }
    effect->play();
}
