/*
 * Shows several option pages as the tabs of one container page and builds the widget of a page
 * only when its tab becomes current. MetaOptionsTab creates the tab widget on the first widget()
 * call and hands its children over; from then on updateCurrent uses records_, keyed by the host
 * widget of each tab, to find the page behind it. Signals of the children pass up through the
 * container.
 */
#include "metaoptionstab.h"

#include <QtWidgets/QVBoxLayout>

OptionsTabWidget::OptionsTabWidget(QWidget *parent)
    : QTabWidget(parent)
{
}

void OptionsTabWidget::addPage(OptionsTab *page)
{
    // A page without a name gets no tab, yet it stays among the container's children and is still
    // applied and restored.
    if (page->name().isEmpty())
        return;
    auto *host = new QWidget(this);
    host->setObjectName(page->title());
    // The record must exist before addTab: the first tab added becomes current at once, and
    // updateCurrent then looks its host up.
    records_.insert(host, PageRecord { page, false });
    const QIcon icon = page->tabIcon();
    const int index = icon.isNull() ? addTab(host, page->name()) : addTab(host, icon, page->name());
    if (!page->desc().isEmpty())
        setTabToolTip(index, page->desc());
    setCurrentIndex(0);
}

OptionsTab *OptionsTabWidget::currentPage() const
{
    const auto record = records_.constFind(currentWidget());
    return record == records_.constEnd() ? nullptr : record->page;
}

void OptionsTabWidget::updateCurrent(int)
{
    QWidget *host = currentWidget();
    auto record = records_.find(host);
    if (record == records_.end() || record->built)
        return;
    OptionsTab *page = record->page;
    if (!host->layout()) {
        auto *layout = new QVBoxLayout(host);
        layout->setContentsMargins(5, 5, 5, 5);
    }
    // A page that returns no widget keeps built false, so the next switch to its tab tries again.
    QWidget *pageWidget = page->widget();
    if (!pageWidget)
        return;
    pageWidget->setParent(host);
    auto *layout = static_cast<QVBoxLayout *>(host->layout());
    layout->addWidget(pageWidget);
    if (!page->stretchable())
        layout->addStretch();
    // Filling the controls is no edit by the user, so dataChanged signals of the page are muted
    // around it; the controls themselves are hooked up only afterwards.
    emit noDirty(true);
    page->restoreOptions();
    emit noDirty(false);
    emit connectDataChanged(pageWidget);
    pageWidget->show();
    // The page's restore may have added tabs or hosts; look the record up again.
    records_[host].built = true;
}

MetaOptionsTab::MetaOptionsTab(QObject *parent, const QByteArray &id, const QByteArray &parentId, const QString &name,
    const QString &desc, const QString &tabIconName, const QString &iconName)
    : OptionsTab(parent, id, parentId, name, desc, tabIconName, iconName)
{
    setStretchable(true);
}

MetaOptionsTab::~MetaOptionsTab()
{
    qDeleteAll(children_);
}

void MetaOptionsTab::addChild(OptionsTab *tab)
{
    connect(tab, &OptionsTab::dataChanged, this, &OptionsTab::dataChanged);
    connect(tab, &OptionsTab::noDirty, this, &OptionsTab::noDirty);
    connect(tab, &OptionsTab::connectDataChanged, this, &OptionsTab::connectDataChanged);
    children_.append(tab);
}

QWidget *MetaOptionsTab::widget()
{
    if (tabWidget_)
        return tabWidget_;
    tabWidget_ = new OptionsTabWidget;
    // Connected before the pages are added, because adding the first one already builds it and its
    // signals must reach the container.
    connect(tabWidget_, &QTabWidget::currentChanged, tabWidget_, &OptionsTabWidget::updateCurrent);
    connect(tabWidget_, &OptionsTabWidget::connectDataChanged, this, &OptionsTab::connectDataChanged);
    connect(tabWidget_, &OptionsTabWidget::noDirty, this, &OptionsTab::noDirty);
    for (OptionsTab *child : std::as_const(children_))
        tabWidget_->addPage(child);
    tabWidget_->setCurrentIndex(0);
    return tabWidget_;
}

void MetaOptionsTab::setData(OptionsDlgHost *controller, QWidget *parentDialog)
{
    OptionsTab::setData(controller, parentDialog);
    for (OptionsTab *child : std::as_const(children_))
        child->setData(controller, parentDialog);
}

void MetaOptionsTab::applyOptions()
{
    // Children whose tab was never shown are applied too, so applyOptions has to cope with a page
    // that has no widget yet.
    for (OptionsTab *child : std::as_const(children_))
        child->applyOptions();
}

void MetaOptionsTab::restoreOptions()
{
    if (tabWidget_) {
        emit tabWidget_->noDirty(true);
        if (OptionsTab *current = tabWidget_->currentPage())
            current->restoreOptions();
        emit tabWidget_->noDirty(false);
    }
    for (OptionsTab *child : std::as_const(children_))
        child->restoreOptions();
}

void MetaOptionsTab::enableOtherTabs(bool enable)
{
    if (!tabWidget_)
        return;
    for (int i = 0; i < tabWidget_->count(); ++i) {
        if (i != tabWidget_->currentIndex())
            tabWidget_->setTabEnabled(i, enable);
    }
}
