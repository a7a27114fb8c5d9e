/*
 * Assembles the preferences window: creates the pages in display order, passes them to the base
 * class, opens a start page and restores the saved size. While the window exists, signals of the
 * plug-in manager add and remove wrapped pages. The controller hears of the dialog on construction
 * and again on destruction.
 */
#include "optionsdlg.h"

#include "iconsetfactory.h"
#include "interfaces/pluginoptionstab.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "optionsdlghost.h"
#include "optionstabaccounts.h"
#include "optionstabadvanced.h"
#include "optionstabappearance.h"
#include "optionstabapplication.h"
#include "optionstabevents.h"
#include "optionstabmessages.h"
#include "optionstabplugins.h"
#include "optionstabpluginwrapper.h"
#include "optionstabpopups.h"
#include "optionstabroster.h"
#include "optionstabshortcuts.h"
#include "optionstabsound.h"
#include "optionstabstatus.h"
#include "optionstabtoolbars.h"
#include "optionstabtree.h"
#include "pluginmanager.h"
#include "windowhelpers.h"

#include <QtCore/QSize>

namespace {

const QString sizeOption = QStringLiteral("options.ui.save.kiv-options-dialog-size");

} // namespace

OptionsDlg::OptionsDlg(OptionsDlgHost *controller, QWidget *parent)
    : OptionsDlgBase(controller, parent)
{
    setWindowTitle(appCaption(tr("Options")));
    setWindowIcon(IconsetFactory::icon(QStringLiteral("kiv/options")).icon());

    // Only the pages that are built are listed; the others join as they come.
    QList<OptionsTab *> pages;
    auto *application = new OptionsTabApplication(this);
    // This program has no automatic updater.
    application->setUpdaterAvailable(false);
    pages << application;
    pages << new OptionsTabAccounts(this);
    pages << new OptionsTabRoster(this);
    pages << new OptionsTabMessages(this);
    pages << new OptionsTabEvents(this);
    pages << new OptionsTabPopups(this);
    pages << new OptionsTabStatus(this);
    pages << new OptionsTabAppearance(this);
    pages << new OptionsTabSound(this);
    pages << new OptionsTabToolbars(this);
    pages << new OptionsTabPlugins(this);
    // Without a controller there are no plug-in pages, and options() falls back to the shared
    // instance.
    PluginManager *plugins = controller ? controller->pluginManager() : nullptr;
    if (plugins) {
        // Pages of plug-ins known by now go between Plugins and Shortcuts; later ones arrive
        // through addPluginTab and choose their own place.
        for (OAH_PluginOptionsTab *page : plugins->pluginOptionsPages())
            pages << new OptionsTabPluginWrapper(page, this);
    }
    pages << new OptionsTabShortcuts(this);
    pages << new OptionsTabAdvanced(this);
    pages << new OptionsTabTree(this);
    setPages(pages);
    if (plugins) {
        connect(plugins, &PluginManager::optionsPageAdded, this, &OptionsDlg::addPluginTab);
        connect(plugins, &PluginManager::optionsPageRemoved, this, &OptionsDlg::removePluginTab);
    }

    if (controller)
        controller->trackDialog(this);
    // The window opens on the Application page, or on the first page while that one is
    // not listed.
    QString start = QStringLiteral("application");
    bool listed = false;
    // The local list hides the method, hence this->. The method is the one to ask, since the base
    // class drops pages with an empty id.
    for (OptionsTab *page : this->pages())
        listed = listed || QString::fromLatin1(page->id()) == start;
    if (!listed && !this->pages().isEmpty())
        start = QString::fromLatin1(this->pages().constFirst()->id());
    openTab(start);

    QSize size = options()->getOption(sizeOption, QSize(800, 600)).toSize();
    // A stored value that is not a size converts to -1 by -1, which is invalid and gives way to
    // 800 by 600.
    if (!size.isValid())
        size = QSize(800, 600);
    resize(size);
    // OK and Cancel both end in finished, so the size is kept even when the edits are dropped.
    connect(this, &QDialog::finished, this, &OptionsDlg::saveDialogSize);
}

OptionsDlg::~OptionsDlg()
{
    if (controller())
        controller()->untrackDialog(this);
}

void OptionsDlg::addPluginTab(OAH_PluginOptionsTab *page)
{
    if (!page)
        return;
    // An empty or unknown neighbour id puts the page at the end of the list.
    insertPage(new OptionsTabPluginWrapper(page, this), page->nextToId());
}

void OptionsDlg::removePluginTab(OAH_PluginOptionsTab *page)
{
    for (OptionsTab *tab : pages()) {
        auto *wrapper = qobject_cast<OptionsTabPluginWrapper *>(tab);
        if (wrapper && wrapper->pluginPage() == page) {
            // The id is copied into a string first, because removeTab deletes the wrapper it came
            // from.
            removeTab(QString::fromLatin1(wrapper->id()));
            return;
        }
    }
}

void OptionsDlg::saveDialogSize()
{
    // sender() is set only during a signal's delivery, so a direct call does nothing.
    auto *dialog = qobject_cast<QDialog *>(sender());
    if (!dialog)
        return;
    options()->setOption(sizeOption, dialog->size());
    // Deferred, as the dialog is still emitting finished here.
    dialog->deleteLater();
}
