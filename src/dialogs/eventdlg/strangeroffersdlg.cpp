/*
 * Lists the offers waiting from people outside the contact list and passes the user's choice to
 * the account's StrangerOffers model. That object is both the model shown and the one that carries
 * out the actions, so the window keeps no offers of its own. Selected rows are translated to ids
 * before the model is called.
 */
#include "strangeroffersdlg.h"

#include "kivaccount.h"
#include "strangeroffers.h"

#include <QtWidgets/QHeaderView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>

StrangerOffersDlg *StrangerOffersDlg::open(KivAccount *account)
{
    return openFor<StrangerOffersDlg>(account);
}

// The account must not be null, since its model is fetched before the body runs; openFor() returns
// early for a null one.
StrangerOffersDlg::StrangerOffersDlg(KivAccount *account)
    : StrangerListDlg(account, account->strangerOffers(),
        { tr("No offers from people outside your contact list are waiting."),
            tr("One offer from someone outside your contact list is waiting."),
            tr("%1 offers from people outside your contact list are waiting.") })
{
    setObjectName(QStringLiteral("StrangerOffers"));
    setWindowTitle(tr("Offers from Strangers: %1").arg(account->name()));
    listView()->setObjectName(QStringLiteral("lv_offers"));
    // Works here because the base constructor has already set the model; without one the header
    // has no sections to size.
    listView()->header()->resizeSection(StrangerOffers::FromColumn, 220);
    listView()->header()->resizeSection(StrangerOffers::OfferColumn, 220);

    QPushButton *openButton = addButton(tr("&Open"), "pb_open", ActsOnSelection);
    openButton->setToolTip(tr("Show the selected offers in their own windows"));
    QPushButton *declineButton = addButton(tr("&Decline"), "pb_decline", ActsOnSelection);
    declineButton->setToolTip(tr("Turn the selected offers down"));
    addButtonSpacing();
    // Enabled whenever the list has entries, even with nothing selected, and set apart from the
    // selection buttons by the stretch.
    QPushButton *declineAllButton = addButton(tr("Decline A&ll"), "pb_declineAll", ActsOnAll);

    connect(openButton, &QPushButton::clicked, this, &StrangerOffersDlg::openSelected);
    connect(declineButton, &QPushButton::clicked, this, &StrangerOffersDlg::declineSelected);
    connect(declineAllButton, &QPushButton::clicked, this, &StrangerOffersDlg::declineAll);
    // Stays last, so that Close ends the row and the first update covers all the buttons.
    finish(600);
}

StrangerOffersDlg::~StrangerOffersDlg() = default;

// Returns a separate list of ids, which stays usable when opening or declining removes rows and
// shifts the others.
QList<int> StrangerOffersDlg::selectedIds() const
{
    QList<int> ids;
    for (const QVariant &id : selectedData(StrangerOffers::IdRole))
        ids.append(id.toInt());
    return ids;
}

void StrangerOffersDlg::openSelected()
{
    // The account pointer clears itself when the account is destroyed, so a late click does
    // nothing.
    if (account)
        account->strangerOffers()->open(selectedIds());
}

void StrangerOffersDlg::declineSelected()
{
    if (account)
        account->strangerOffers()->decline(selectedIds());
}

void StrangerOffersDlg::declineAll()
{
    // Leaves the selection aside and lets the model go through its own entries.
    if (account)
        account->strangerOffers()->declineAll();
}
