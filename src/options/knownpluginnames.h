#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>

// The short names of the plug-ins found, as far as the options need them (new-profile
// toolbars, option migration). The plug-in manager fills it when it finds plug-in files.
class KnownPluginNames : public QObject {
    Q_OBJECT

public:
    static KnownPluginNames *instance();

    // In ascending order of short name.
    QStringList knownPlugins() const;
    void setKnownPlugins(const QStringList &shortNames);

private:
    KnownPluginNames();

    QStringList known_;
};
