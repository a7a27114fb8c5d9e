/*
 * Shows the subscription requests that wait from senders outside the contact list and passes the
 * user's yes or no to the account's request store. The constructor gives the base list window that
 * store and the texts for its counts, then adds two buttons for the selected rows and two for the
 * whole list. A click leads through canAnswer() to the store, which gets the addresses read from
 * the selected rows or one order for everything it holds.
 */
#include "strangerrequestsdlg.h"

#include "kivaccount.h"
#include "strangerrequests.h"

#include <QtWidgets/QHeaderView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>

StrangerRequestsDlg *StrangerRequestsDlg::open(KivAccount *account)
{
    return openFor<StrangerRequestsDlg>(account);
}

// The three texts are for no request, one request and several; only the last has a %1 place for a
// number.
StrangerRequestsDlg::StrangerRequestsDlg(KivAccount *account)
    : StrangerListDlg(account, account->strangerRequests(),
        { tr("No subscription requests from people outside your contact list are waiting."),
            tr("One person outside your contact list wants to see your presence."),
            tr("%1 people outside your contact list want to see your presence.") })
{
    setObjectName(QStringLiteral("StrangerRequests"));
    setWindowTitle(tr("Subscription Requests: %1").arg(account->name()));
    listView()->setObjectName(QStringLiteral("lv_requests"));
    // Sized once: fitting the columns to thousands of rows would cost more than it shows.
    listView()->header()->resizeSection(StrangerRequests::AddressColumn, 240);
    listView()->header()->resizeSection(StrangerRequests::NickColumn, 140);

    QPushButton *acceptButton = addButton(tr("&Add/Auth"), "pb_auth", ActsOnSelection);
    acceptButton->setToolTip(tr("Add the selected senders to your contact list and let them see your presence"));
    QPushButton *denyButton = addButton(tr("&Deny"), "pb_deny", ActsOnSelection);
    denyButton->setToolTip(tr("Refuse the selected requests"));
    addButtonSpacing();
    QPushButton *acceptAllButton = addButton(tr("Add/Auth A&ll"), "pb_authAll", ActsOnAll);
    QPushButton *denyAllButton = addButton(tr("D&eny All"), "pb_denyAll", ActsOnAll);

    connect(acceptButton, &QPushButton::clicked, this, &StrangerRequestsDlg::acceptSelected);
    connect(denyButton, &QPushButton::clicked, this, &StrangerRequestsDlg::denySelected);
    connect(acceptAllButton, &QPushButton::clicked, this, &StrangerRequestsDlg::acceptAll);
    connect(denyAllButton, &QPushButton::clicked, this, &StrangerRequestsDlg::denyAll);
    finish(560);
}

StrangerRequestsDlg::~StrangerRequestsDlg() = default;

QList<XMPP::Jid> StrangerRequestsDlg::selectedJids() const
{
    QList<XMPP::Jid> jids;
    // Addresses travel from the rows as QVariants under JidRole; one that holds no Jid comes out
    // as a default-built Jid.
    for (const QVariant &jid : selectedData(StrangerRequests::JidRole))
        jids.append(jid.value<XMPP::Jid>());
    return jids;
}

// A null account gives false before ensureConnected() is reached, so callers may use the account
// without a check of their own once this is true.
bool StrangerRequestsDlg::canAnswer()
{
    return account && account->ensureConnected(this);
}

void StrangerRequestsDlg::answer(const QList<XMPP::Jid> &jids, bool grant)
{
    // The empty list is tested first, so a press with nothing selected does not reach
    // ensureConnected().
    if (jids.isEmpty() || !canAnswer())
        return;
    account->strangerRequests()->answer(jids, grant);
}

void StrangerRequestsDlg::acceptSelected()
{
    answer(selectedJids(), true);
}

void StrangerRequestsDlg::denySelected()
{
    answer(selectedJids(), false);
}

void StrangerRequestsDlg::acceptAll()
{
    // No list is passed here: the store decides which requests the answer covers, whatever is
    // selected.
    if (canAnswer())
        account->strangerRequests()->answerAll(true);
}

void StrangerRequestsDlg::denyAll()
{
    if (canAnswer())
        account->strangerRequests()->answerAll(false);
}
