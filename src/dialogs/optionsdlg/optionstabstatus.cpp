/*
 * Groups three child tabs under one status page and passes on the general tab's
 * enableDlgCommonWidgets signal. The constructor links that signal to the tab switch, and setData
 * links it to the dialog once the dialog is known.
 */
#include "optionstabstatus.h"

#include "optionsdlgbase.h"
#include "optionstabstatusauto.h"
#include "optionstabstatusgeneral.h"
#include "optionstabstatuspep.h"

OptionsTabStatus::OptionsTabStatus(QObject *parent)
    : MetaOptionsTab(
        parent, "status", QByteArray(), tr("Status"), tr("Status preferences"), QStringLiteral("kiv/status"))
{
    auto *general = new OptionsTabStatusGeneral(this);
    // While a preset is edited, the other tabs are out of reach.
    connect(general, &OptionsTabStatusGeneral::enableDlgCommonWidgets, this, &MetaOptionsTab::enableOtherTabs);
    addChild(general);
    addChild(new OptionsTabStatusAuto(this));
    addChild(new OptionsTabStatusPep(this));
}

void OptionsTabStatus::setData(OptionsDlgHost *controller, QWidget *parentDialog)
{
    MetaOptionsTab::setData(controller, parentDialog);
    auto *dialog = qobject_cast<OptionsDlgBase *>(parentDialog);
    if (!dialog)
        return;
    // setData can run more than once with the same dialog; Qt::UniqueConnection then refuses the
    // second link, so one signal still gives one call.
    for (OptionsTab *child : children()) {
        if (auto *general = qobject_cast<OptionsTabStatusGeneral *>(child))
            connect(general, &OptionsTabStatusGeneral::enableDlgCommonWidgets, dialog,
                &OptionsDlgBase::enableCommonControls, Qt::UniqueConnection);
    }
}
