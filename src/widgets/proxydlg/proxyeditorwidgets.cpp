/*
 * Supplies the proxy manager with its editing widgets and remembers those in use. At most one
 * profile window is open at a time, and its applyList() goes straight to the manager.
 * createObjectComboBox() records the object list and its chooser, from which the query methods
 * then answer. QPointers hold the widgets, so after one is destroyed the queries that need it
 * return false or an empty string.
 */
#include "proxyeditorwidgets.h"

#include "proxychooser.h"
#include "proxydlg.h"
#include "proxymanager.h"
#include "windowhelpers.h"

#include <QtWidgets/QComboBox>

void ProxyEditorWidgets::install(ProxyManager *manager)
{
    if (manager && !manager->editors())
        manager->setEditors(std::make_unique<ProxyEditorWidgets>());
}

ProxyChooser *ProxyEditorWidgets::createChooser(ProxyManager *manager, QWidget *parent)
{
    return new ProxyChooser(manager, parent);
}

void ProxyEditorWidgets::openDialog(ProxyManager *manager, const QString &id)
{
    // A window already open is only raised; the id passed in is not applied to it.
    if (dlg) {
        bringWindowToFront(dlg);
        return;
    }
    dlg = new ProxyDlg(manager->itemList(), id, nullptr);
    QObject::connect(dlg, &ProxyDlg::applyList, manager, &ProxyManager::pd_applyList);
    dlg->show();
}

ProxyDlg *ProxyEditorWidgets::dialog() const
{
    return dlg;
}

QComboBox *ProxyEditorWidgets::createObjectComboBox(
    ProxyForObject *objects, ProxyChooser *chooser, const QStringList &names, QWidget *parent)
{
    objectChooser = chooser;
    objectCombo = new QComboBox(parent);
    objectCombo->addItems(names);
    objectCombo->setCurrentIndex(0);
    // Called directly because the signal is connected only afterwards; both pointers are already
    // set, so the query methods answer from the new widgets.
    objects->currentItemChanged(0);
    QObject::connect(objectCombo, &QComboBox::currentIndexChanged, objects, &ProxyForObject::currentItemChanged);
    QObject::connect(chooser, &ProxyChooser::itemChanged, objects, &ProxyForObject::updateCurrentItem);
    return objectCombo;
}

bool ProxyEditorWidgets::editsObjects() const
{
    return objectCombo && objectChooser;
}

QString ProxyEditorWidgets::objectAt(int index) const
{
    return objectCombo ? objectCombo->itemText(index) : QString();
}

QString ProxyEditorWidgets::currentObject() const
{
    return objectCombo ? objectCombo->currentText() : QString();
}

QString ProxyEditorWidgets::chosenItem() const
{
    return objectChooser ? objectChooser->currentItem() : QString();
}

void ProxyEditorWidgets::showItem(const QString &id)
{
    if (objectChooser)
        objectChooser->setCurrentItem(id);
}
