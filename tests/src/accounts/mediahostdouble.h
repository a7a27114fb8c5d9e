/*
 * Stands in for the plug-in host: what a media plug-in installs or selects goes on to the shared
 * KivMedia and MediaDeviceWatcher, while its options stay in a map the test can fill beforehand.
 * Global options are dropped and read back as invalid values.
 */
#pragma once

#include "interfaces/messaginghosts.h"
#include "interfaces/servicehosts.h"
#include "kivmedia.h"
#include "kivmediaprovider.h"
#include "mediadevicewatcher.h"

#include <QtCore/QVariantMap>

// The media plug-in's two host services, as the plug-in host does them.
class MediaHostDouble : public KivMediaHost, public OptionAccessingHost {
public:
    void installMediaProvider(QObject *provider) override
    {
        // The cast gives null for a null object or one of another type, and that null is passed on
        // too.
        KivMedia::setProvider(qobject_cast<KivMedia::MediaProvider *>(provider));
        MediaDeviceWatcher::instance()->restartFeatures();
    }
    void selectMediaDevices(const QString &first, const QString &second, const QString &third) override
    {
        MediaDeviceWatcher::instance()->setDevices(first, second, third);
    }
    void writePluginOption(const QString &name, const QVariant &value) override { options[name] = value; }
    QVariant readPluginOption(const QString &name, const QVariant &defaultValue) override
    {
        return options.value(name, defaultValue);
    }
    void writeGlobalOption(const QString &, const QVariant &) override { }
    QVariant readGlobalOption(const QString &) override { return {}; }
    void addOptionsPage(OAH_PluginOptionsTab *) override { }
    void removeOptionsPage(OAH_PluginOptionsTab *) override { }

    QVariantMap options;
};
