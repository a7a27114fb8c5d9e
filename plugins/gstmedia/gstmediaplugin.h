/*
 * Declares the plug-in object that stands between the program and the GStreamer engine. The
 * program hands in its option and media hosts through the attach methods, which only store the
 * pointers for later use. The settings page and its device boxes are tracked separately from the
 * provider.
 */
#pragma once

#include "interfaces/kivplugin.h"
#include "interfaces/messaginghosts.h"
#include "interfaces/pluginaccessors.h"
#include "interfaces/servicehosts.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

class QComboBox;
class QWidget;

namespace GstMedia {
class Provider;
}

// The plug-in: while enabled, the program's media provider, and the page where the user
// picks the call devices.
class GstMediaPlugin : public QObject,
                       public KivPlugin,
                       public PluginInfoProvider,
                       public OptionAccessor,
                       public KivMediaAccessor {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.kivteam.KivPlugin/0.6" FILE "gstmedia.json")
    Q_INTERFACES(KivPlugin PluginInfoProvider OptionAccessor KivMediaAccessor)

public:
    explicit GstMediaPlugin(QObject *parent = nullptr);
    ~GstMediaPlugin() override;

    // KivPlugin
    QString displayName() const override;
    QWidget *optionsWidget() override;
    bool enable() override;
    bool disable() override;
    void saveOptionsPage() override;
    void loadOptionsPage() override;
    QStringList extraFeatures() override { return {}; }

    // PluginInfoProvider
    QString aboutText() const override;

    // OptionAccessor
    void attachOptionHost(OptionAccessingHost *host) override { options_ = host; }
    void onOptionChanged(const QString &) override { }

    // KivMediaAccessor
    void attachMediaHost(KivMediaHost *host) override { media_ = host; }

private:
    void reportDevices();
    void fillBoxes();

    // Both hosts are null until the program attaches them, so code that uses them depends on that
    // having happened first.
    OptionAccessingHost *options_ = nullptr;
    KivMediaHost *media_ = nullptr;
    GstMedia::Provider *provider_ = nullptr;
    // Weak pointers: when the page is destroyed, these turn null by themselves instead of
    // dangling, so test them before use.
    QPointer<QWidget> page_;
    QPointer<QComboBox> audioInput_;
    QPointer<QComboBox> audioOutput_;
    QPointer<QComboBox> videoInput_;
};
