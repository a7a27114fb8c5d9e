#include "soundplayer.h"

#include "programdirs.h"
#include "soundserver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QMediaDevices>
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
    // Without a sound server there is nothing to play through, and an effect would claim
    // to play for ever; the media classes are not asked where none can answer, as they would
    // only warn that none did.
    if (!SoundServer::mayAnswer() || QMediaDevices::defaultAudioOutput().isNull())
        return;
    static QHash<QString, QPointer<QSoundEffect>> effects;
    QSoundEffect *effect = effects.value(name);
    if (!effect) {
        QString path = QDir::isRelativePath(name) ? ProgramInfo::resourcesPath() + QLatin1Char('/') + name : name;
        // The built-in sounds are compiled in; a file beside the program goes over them.
        const QString builtIn = QStringLiteral(":/") + name;
        const bool compiledIn = QDir::isRelativePath(name) && !QFileInfo::exists(path) && QFileInfo::exists(builtIn);
        // Not cached while missing: the file may appear later.
        if (!compiledIn && !QFileInfo::exists(path))
            return;
        effect = new QSoundEffect(QCoreApplication::instance());
        effect->setSource(compiledIn ? QUrl(QStringLiteral("qrc:/") + name) : QUrl::fromLocalFile(path));
        effects.insert(name, effect);
    }
    effect->play();
}
