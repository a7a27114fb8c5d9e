#include "strangerrequestsdlg.h"

#include "kivaccount.h"
#include "strangerrequests.h"
#include "windowhelpers.h"

#include <QtCore/QLocale>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

StrangerRequestsDlg *StrangerRequestsDlg::open(KivAccount *account)
{
    if (!account)
        return nullptr;
    auto *window = account->findDialog<StrangerRequestsDlg>(XMPP::Jid(), false);
    if (!window) {
        window = new StrangerRequestsDlg(account);
        window->show();
    }
    bringWindowToFront(window);
    return window;
}

StrangerRequestsDlg::StrangerRequestsDlg(KivAccount *account)
    : QWidget(nullptr)
    , account(account)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("StrangerRequests"));
    setWindowTitle(tr("Subscription Requests: %1").arg(account->name()));
    StrangerRequests *requests = account->strangerRequests();

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);
    main->setSpacing(4);
    summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("lb_summary"));
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    main->addWidget(summary);

    view = new QTreeView(this);
    view->setObjectName(QStringLiteral("lv_requests"));
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setModel(requests);
    // Sized once: fitting the columns to thousands of rows would cost more than it shows.
    view->header()->setStretchLastSection(true);
    view->header()->resizeSection(StrangerRequests::AddressColumn, 240);
    view->header()->resizeSection(StrangerRequests::NickColumn, 140);
    main->addWidget(view);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    const auto button = [this, buttons](const QString &text, const char *name) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        buttons->addWidget(b);
        return b;
    };
    acceptButton = button(tr("&Add/Auth"), "pb_auth");
    acceptButton->setToolTip(tr("Add the selected senders to your contact list and let them see your presence"));
    denyButton = button(tr("&Deny"), "pb_deny");
    denyButton->setToolTip(tr("Refuse the selected requests"));
    buttons->addStretch();
    acceptAllButton = button(tr("Add/Auth A&ll"), "pb_authAll");
    denyAllButton = button(tr("D&eny All"), "pb_denyAll");
    QPushButton *closeButton = button(tr("&Close"), "pb_close");
    main->addLayout(buttons);

    connect(acceptButton, &QPushButton::clicked, this, &StrangerRequestsDlg::acceptSelected);
    connect(denyButton, &QPushButton::clicked, this, &StrangerRequestsDlg::denySelected);
    connect(acceptAllButton, &QPushButton::clicked, this, &StrangerRequestsDlg::acceptAll);
    connect(denyAllButton, &QPushButton::clicked, this, &StrangerRequestsDlg::denyAll);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &StrangerRequestsDlg::updateState);
    for (auto signal : { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved })
        connect(requests, signal, this, &StrangerRequestsDlg::updateState);
    connect(requests, &QAbstractItemModel::modelReset, this, &StrangerRequestsDlg::updateState);
    connect(account, &QObject::destroyed, this, &QWidget::close);

    resize(560, 380);
    updateState();
    closeButton->setFocus();
    account->trackDialog(this, XMPP::Jid());
}

StrangerRequestsDlg::~StrangerRequestsDlg() = default;

void StrangerRequestsDlg::updateState()
{
    const int count = account ? account->strangerRequests()->count() : 0;
    if (count == 0)
        summary->setText(tr("No subscription requests from people outside your contact list are waiting."));
    else if (count == 1)
        summary->setText(tr("One person outside your contact list wants to see your presence."));
    else
        summary->setText(
            tr("%1 people outside your contact list want to see your presence.").arg(QLocale().toString(count)));
    const bool selected = view->selectionModel() && view->selectionModel()->hasSelection();
    acceptButton->setEnabled(selected);
    denyButton->setEnabled(selected);
    acceptAllButton->setEnabled(count > 0);
    denyAllButton->setEnabled(count > 0);
}

QList<XMPP::Jid> StrangerRequestsDlg::selectedJids() const
{
    QList<XMPP::Jid> jids;
    for (const QModelIndex &index : view->selectionModel()->selectedRows())
        jids.append(index.data(StrangerRequests::JidRole).value<XMPP::Jid>());
    return jids;
}

bool StrangerRequestsDlg::canAnswer()
{
    return account && account->ensureConnected(this);
}

void StrangerRequestsDlg::answer(const QList<XMPP::Jid> &jids, bool grant)
{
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
    if (canAnswer())
        account->strangerRequests()->answerAll(true);
}

void StrangerRequestsDlg::denyAll()
{
    if (canAnswer())
        account->strangerRequests()->answerAll(false);
}
