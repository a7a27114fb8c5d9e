#pragma once

#include "optionstab.h"

#include <QtCore/QPointer>

class OAH_PluginOptionsTab;

// A settings page a plug-in handed to the host, shown as an entry of the preferences
// window. The page object stays the plug-in's.
class OptionsTabPluginWrapper : public OptionsTab {
    Q_OBJECT

public:
    OptionsTabPluginWrapper(OAH_PluginOptionsTab *page, QObject *parent);

    QIcon tabIcon() const override;
    QWidget *widget() override;
    // The plug-in's page, for the window that drops the entry when the page goes.
    OAH_PluginOptionsTab *pluginPage() const { return page_; }

public slots:
    void applyOptions() override;
    void restoreOptions() override;

private:
    OAH_PluginOptionsTab *page_;
    QPointer<QWidget> widget_;
    bool asked_ = false;
};
