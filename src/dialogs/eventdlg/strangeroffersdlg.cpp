#include "strangeroffersdlg.h"

#include "kivaccount.h"
#include "strangeroffers.h"
#include "windowhelpers.h"

#include <QtCore/QLocale>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

StrangerOffersDlg *StrangerOffersDlg::open(KivAccount *account)
{
    if (!account)
        return nullptr;
    auto *window = account->findDialog<StrangerOffersDlg>(XMPP::Jid(), false);
    if (!window) {
        window = new StrangerOffersDlg(account);
        window->show();
    }
    bringWindowToFront(window);
    return window;
}

StrangerOffersDlg::StrangerOffersDlg(KivAccount *account)
    : QWidget(nullptr)
    , account(account)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("StrangerOffers"));
    setWindowTitle(tr("Offers from Strangers: %1").arg(account->name()));
    StrangerOffers *offers = account->strangerOffers();

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);
    main->setSpacing(4);
    summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("lb_summary"));
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    main->addWidget(summary);

    view = new QTreeView(this);
    view->setObjectName(QStringLiteral("lv_offers"));
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setModel(offers);
    view->header()->setStretchLastSection(true);
    view->header()->resizeSection(StrangerOffers::FromColumn, 220);
    view->header()->resizeSection(StrangerOffers::OfferColumn, 220);
    main->addWidget(view);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    const auto button = [this, buttons](const QString &text, const char *name) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        buttons->addWidget(b);
        return b;
    };
    openButton = button(tr("&Open"), "pb_open");
    openButton->setToolTip(tr("Show the selected offers in their own windows"));
    declineButton = button(tr("&Decline"), "pb_decline");
    declineButton->setToolTip(tr("Turn the selected offers down"));
    buttons->addStretch();
    declineAllButton = button(tr("Decline A&ll"), "pb_declineAll");
    QPushButton *closeButton = button(tr("&Close"), "pb_close");
    main->addLayout(buttons);

    connect(openButton, &QPushButton::clicked, this, &StrangerOffersDlg::openSelected);
    connect(declineButton, &QPushButton::clicked, this, &StrangerOffersDlg::declineSelected);
    connect(declineAllButton, &QPushButton::clicked, this, &StrangerOffersDlg::declineAll);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &StrangerOffersDlg::updateState);
    for (auto signal : { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved })
        connect(offers, signal, this, &StrangerOffersDlg::updateState);
    connect(offers, &QAbstractItemModel::modelReset, this, &StrangerOffersDlg::updateState);
    connect(account, &QObject::destroyed, this, &QWidget::close);

    resize(600, 380);
    updateState();
    closeButton->setFocus();
    account->trackDialog(this, XMPP::Jid());
}

StrangerOffersDlg::~StrangerOffersDlg() = default;

void StrangerOffersDlg::updateState()
{
    const int count = account ? account->strangerOffers()->count() : 0;
    if (count == 0)
        summary->setText(tr("No offers from people outside your contact list are waiting."));
    else if (count == 1)
        summary->setText(tr("One offer from someone outside your contact list is waiting."));
    else
        summary->setText(
            tr("%1 offers from people outside your contact list are waiting.").arg(QLocale().toString(count)));
    const bool selected = view->selectionModel() && view->selectionModel()->hasSelection();
    openButton->setEnabled(selected);
    declineButton->setEnabled(selected);
    declineAllButton->setEnabled(count > 0);
}

QList<int> StrangerOffersDlg::selectedIds() const
{
    QList<int> ids;
    for (const QModelIndex &index : view->selectionModel()->selectedRows())
        ids.append(index.data(StrangerOffers::IdRole).toInt());
    return ids;
}

void StrangerOffersDlg::openSelected()
{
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
    if (account)
        account->strangerOffers()->declineAll();
}
