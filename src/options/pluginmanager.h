#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>

// The plug-in list as far as the options need it: the short names of the known plug-ins.
// The plug-in host fills it when it finds plug-in files.
class PluginManager : public QObject {
    Q_OBJECT

public:
    static PluginManager *instance();

    // In ascending order of short name.
    QStringList knownPlugins() const;
    void setKnownPlugins(const QStringList &shortNames);

private:
    PluginManager();

    QStringList known_;
};
