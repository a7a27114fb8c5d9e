#pragma once

#include "interfaces/kivplugin.h"
#include "interfaces/pluginaccessors.h"
#include "mediahostdouble.h"
#include "privatepulseaudio.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

// The GStreamer media plug-in the program delivers, loaded and enabled as the plug-in host
// does it, over a private PulseAudio for its test devices. For the tests whose build names
// KIVORA_DELIVERED_PLUGIN_DIR.
class DeliveredMediaPlugin {
public:
    // Starts the sound server, loads the plug-in, gives it the host with these plug-in
    // options and enables it; why that failed, empty when it worked.
    QString start(const QVariantMap &pluginOptions = {})
    {
        if (!KivoraTest::PrivatePulseAudio::programAvailable())
            return QStringLiteral("pulseaudio is missing");
        if (!pulse.start())
            return pulse.errorString();
        loader.setFileName(QStringLiteral(KIVORA_DELIVERED_PLUGIN_DIR "/libgstmedia.so"));
        if (!loader.load())
            return loader.errorString();
        plugin = qobject_cast<KivPlugin *>(loader.instance());
        auto *options = qobject_cast<OptionAccessor *>(loader.instance());
        auto *media = qobject_cast<KivMediaAccessor *>(loader.instance());
        if (!plugin || !options || !media)
            return QStringLiteral("gstmedia is no media plug-in");
        host.options = pluginOptions;
        options->attachOptionHost(&host);
        media->attachMediaHost(&host);
        if (!plugin->enable())
            return QStringLiteral("gstmedia did not enable");
        return QString();
    }
    // Disables the plug-in when it was loaded; false when it refused.
    [[nodiscard]] bool stop() { return !plugin || plugin->disable(); }

    QPluginLoader loader;
    KivPlugin *plugin = nullptr;
    MediaHostDouble host;
    KivoraTest::PrivatePulseAudio pulse;
};
