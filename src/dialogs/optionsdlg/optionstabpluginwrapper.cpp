#include "optionstabpluginwrapper.h"

#include "interfaces/pluginoptionstab.h"

OptionsTabPluginWrapper::OptionsTabPluginWrapper(OAH_PluginOptionsTab *page, QObject *parent)
    : OptionsTab(parent, page->id(), page->parentId(), page->title(), page->description())
    , page_(page)
{
    // The plug-in keeps its page beyond this window, so its calls must not reach a
    // wrapper that is gone.
    QPointer<OptionsTabPluginWrapper> self(this);
    page_->setCallbacks(
        [self] {
            if (self)
                emit self->dataChanged();
        },
        [self](bool value) {
            if (self)
                emit self->noDirty(value);
        },
        [self](QWidget *widget) {
            if (self)
                emit self->connectDataChanged(widget);
        });
}

QIcon OptionsTabPluginWrapper::tabIcon() const
{
    return page_->tabIcon();
}

QWidget *OptionsTabPluginWrapper::widget()
{
    if (asked_)
        return nullptr;
    asked_ = true;
    widget_ = page_->widget();
    return widget_;
}

void OptionsTabPluginWrapper::applyOptions()
{
    if (widget_)
        page_->applyOptions();
}

void OptionsTabPluginWrapper::restoreOptions()
{
    if (widget_)
        page_->restoreOptions();
}
