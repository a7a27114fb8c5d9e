#pragma once

#include "interfaces/messaginghosts.h"

#include <QtCore/QList>
#include <QtCore/QObject>

class PluginHost;
class PluginManager;

// A plug-in's options: its own, kept under "plugins.options." and its short name, the
// program's by their names, and the settings pages it adds to the options dialog.
class PluginOptionsAccess : public QObject, public OptionAccessingHost {
    Q_OBJECT
    Q_INTERFACES(OptionAccessingHost)

public:
    PluginOptionsAccess(PluginManager *manager, const PluginHost *owner);

    // Takes the plug-in's pages out of the options dialog: their code is going.
    void forgetPages();

    void writePluginOption(const QString &name, const QVariant &value) override;
    QVariant readPluginOption(const QString &name, const QVariant &defaultValue) override;
    void writeGlobalOption(const QString &option, const QVariant &value) override;
    QVariant readGlobalOption(const QString &option) override;
    void addOptionsPage(OAH_PluginOptionsTab *page) override;
    void removeOptionsPage(OAH_PluginOptionsTab *page) override;

private:
    PluginManager *manager_;
    const PluginHost *owner_;
    QList<OAH_PluginOptionsTab *> optionsPages_;
};
