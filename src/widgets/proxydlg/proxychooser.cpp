/*
 * Offers the manager's profiles in a combo box whose entries carry the profile id as data, "None"
 * coming first with an empty id. A settings change rebuilds the entries and restores the selection
 * by id, as rows may have moved. After doOpen(), a one-time slot selects the last edited profile
 * instead.
 */
#include "proxychooser.h"

#include "proxymanager.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>

ProxyChooser::ProxyChooser(ProxyManager *proxyManager, QWidget *parent)
    : QWidget(parent)
    , manager(proxyManager)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    combo = new QComboBox(this);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(combo);
    edit = new QPushButton(tr("Edit..."), this);
    layout->addWidget(edit);
    connect(edit, &QPushButton::clicked, this, &ProxyChooser::doOpen);
    connect(combo, &QComboBox::activated, this, &ProxyChooser::itemChanged);
    connect(manager, &ProxyManager::settingsChanged, this, &ProxyChooser::pm_settingsChanged);
    buildComboBox();
}

void ProxyChooser::buildComboBox()
{
    combo->clear();
    combo->addItem(tr("None"), QString());
    for (const ProxyItem &item : manager->itemList())
        combo->addItem(item.name, item.id);
}

QString ProxyChooser::currentItem() const
{
    return combo->currentData().toString();
}

void ProxyChooser::setCurrentItem(const QString &id)
{
    const int index = combo->findData(id);
    // An id that is not in the list gives -1 and falls back to row 0, "None".
    combo->setCurrentIndex(index < 0 ? 0 : index);
}

void ProxyChooser::pm_settingsChanged()
{
    const QString id = currentItem();
    buildComboBox();
    setCurrentItem(id);
}

void ProxyChooser::pm_settingsChangedApply()
{
    disconnect(manager, &ProxyManager::settingsChanged, this, &ProxyChooser::pm_settingsChangedApply);
    buildComboBox();
    setCurrentItem(manager->lastEdited());
}

void ProxyChooser::doOpen()
{
    const QString id = currentItem();
    // Connected later than pm_settingsChanged(), so it runs second and its selection stands.
    // UniqueConnection keeps repeated clicks from stacking it.
    connect(
        manager, &ProxyManager::settingsChanged, this, &ProxyChooser::pm_settingsChangedApply, Qt::UniqueConnection);
    manager->openDialog(id);
}
