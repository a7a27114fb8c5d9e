// Built into the program as static plug-ins (QT_STATICPLUGIN, set in CMakeLists.txt) and
// registered by the tune controller manager.
#include "filetunecontroller.h"
#include "playertunecontrollers.h"
#include "programdirs.h"

#include <QtCore/QtPlugin>

// Each plug-in here pairs a name with a factory. The manager uses the name as its map key and
// matches exclusions against it, so a changed name no longer meets an old exclusion.
class AIMPPlugin : public QObject, public TuneControllerPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.kivteam.Kiv.TuneControllerPlugin")
    Q_INTERFACES(TuneControllerPlugin)

public:
    QString name() override { return QStringLiteral("AIMP3"); }
    // The caller owns the new controller; the manager puts it into a shared pointer at once.
    TuneController *createController() override { return new AimpTuneController; }
};

class KivFilePlugin : public QObject, public TuneControllerPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.kivteam.Kiv.TuneControllerPlugin")
    Q_INTERFACES(TuneControllerPlugin)

public:
    QString name() override { return QStringLiteral("Kiv File"); }
    TuneController *createController() override
    {
        // The path is asked for when a controller is made, not when the plug-in is registered.
        return new FileTuneController(ProgramInfo::baseDir(ProgramInfo::CacheDir) + QStringLiteral("/tune"));
    }
};

class WinAmpPlugin : public QObject, public TuneControllerPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.kivteam.Kiv.TuneControllerPlugin")
    Q_INTERFACES(TuneControllerPlugin)

public:
    QString name() override { return QStringLiteral("WinAmp"); }
    TuneController *createController() override { return new WinAmpTuneController; }
};

#include "tunecontrollerplugins.moc"
