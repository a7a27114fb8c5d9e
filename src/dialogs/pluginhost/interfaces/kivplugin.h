#pragma once

#include <QtCore/QStringList>
#include <QtCore/QtPlugin>

class QWidget;

// The root interface of every plug-in; the host refuses a library whose root object
// does not cast to it. Slot order is the contract with separately built plug-ins.
class KivPlugin {
public:
    virtual ~KivPlugin() { }

    virtual QString displayName() const = 0;
    // A new settings page, or null when the plug-in has none.
    virtual QWidget *optionsWidget() = 0;
    virtual bool enable() = 0;
    // False keeps the plug-in enabled and loaded.
    virtual bool disable() = 0;
    virtual void saveOptionsPage() = 0;
    virtual void loadOptionsPage() = 0;
    // Service-discovery features the client advertises while the plug-in is loaded.
    virtual QStringList extraFeatures() = 0;
};

// Rich-text information about a plug-in, read once per load.
class PluginInfoProvider {
public:
    virtual ~PluginInfoProvider() { }

    virtual QString aboutText() const = 0;
};

Q_DECLARE_INTERFACE(KivPlugin, "org.kivteam.KivPlugin/0.6")
Q_DECLARE_INTERFACE(PluginInfoProvider, "org.kivteam.PluginInfoProvider/0.1")
