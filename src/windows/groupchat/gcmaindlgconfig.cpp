/*
 * Opens the room's configuration dialog, one at a time, and keeps it and the configure action in
 * step with the user's own role and affiliation.
 */
#include "gcmaindlg.h"
#include "gcmaindlg_p.h"
#include "gcusermodel.h"
#include "mucconfigdlg.h"
#include "roomoccupantspanel.h"
#include "roomsession.h"

#include <QtGui/QAction>

bool GCMainDlg::Private::raiseOpenDialog(QWidget *dialog)
{
    if (!dialog)
        return false;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return true;
}

void GCMainDlg::configureRoom()
{
    if (Private::raiseOpenDialog(d->configDlg))
        return;
    XMPP::MUCItem own(XMPP::MUCItem::NoRole, XMPP::MUCItem::NoAffiliation);
    // Without an entry for the own nick the dialog starts with no role and no affiliation;
    // updateConfiguration sets them at the next own presence.
    if (const GCUserModel::EntryPtr entry = d->occupants->model()->findEntry(d->ownNick()))
        own = entry->status.mucItem();
    d->configDlg = new MUCConfigDlg(d->session->manager(), account(), this);
    d->configDlg->setRoleAffiliation(own.role(), own.affiliation());
    d->configDlg->show();
}

void GCMainDlg::Private::updateConfiguration(const XMPP::MUCItem &own)
{
    if (configDlg)
        configDlg->setRoleAffiliation(own.role(), own.affiliation());
    if (QAction *configure = dlg->roomAction(QStringLiteral("gchat_configure"))) {
        // Only the affiliation counts here: a moderator without one gets the action disabled.
        const XMPP::MUCItem::Affiliation affiliation = own.affiliation();
        configure->setEnabled(affiliation == XMPP::MUCItem::Member || affiliation == XMPP::MUCItem::Admin
            || affiliation == XMPP::MUCItem::Owner);
    }
}
