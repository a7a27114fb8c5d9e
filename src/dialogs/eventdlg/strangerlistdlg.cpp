/*
 * Builds the common frame of the list windows and keeps its summary and buttons in step with the
 * model. A subclass's constructor runs the base constructor, adds its buttons from left to right
 * and calls finish() last. From then on changes to the rows or the selection lead to
 * updateState(), which works out everything afresh from the model.
 */
#include "strangerlistdlg.h"

#include "kivaccount.h"

#include <QtCore/QLocale>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

// Both pointers must be valid: they are connected to here, and finish() uses the account.
StrangerListDlg::StrangerListDlg(KivAccount *account, QAbstractItemModel *entries, const SummaryTexts &summaryTexts)
    : QWidget(nullptr)
    , account(account)
    , entries(entries)
    , summaryTexts(summaryTexts)
{
    // The window has no parent to delete it, so closing is what frees it.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);
    main->setSpacing(4);
    summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("lb_summary"));
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    main->addWidget(summary);

    view = new QTreeView(this);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setModel(entries);
    view->header()->setStretchLastSection(true);
    main->addWidget(view);

    buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    main->addLayout(buttons);

    // Must follow setModel(), which gives the view a new selection model; a connection made
    // earlier would watch the old one.
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &StrangerListDlg::updateState);
    // These two signals have the same parameters and can share a loop. modelReset has others and
    // is connected by itself.
    for (auto signal : { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved })
        connect(entries, signal, this, &StrangerListDlg::updateState);
    connect(entries, &QAbstractItemModel::modelReset, this, &StrangerListDlg::updateState);
    // Closes the window along with its account, as the list has no meaning without it.
    connect(account, &QObject::destroyed, this, &QWidget::close);
}

StrangerListDlg::~StrangerListDlg() = default;

QPushButton *StrangerListDlg::addButton(const QString &text, const char *name, ButtonScope scope)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(QLatin1String(name));
    buttons->addWidget(button);
    (scope == ActsOnSelection ? selectionButtons : allButtons).append(button);
    return button;
}

void StrangerListDlg::addButtonSpacing()
{
    // The stretch takes up the free width, pushing buttons added later to the right edge.
    buttons->addStretch();
}

void StrangerListDlg::finish(int width)
{
    auto *closeButton = new QPushButton(tr("&Close"), this);
    closeButton->setObjectName(QStringLiteral("pb_close"));
    buttons->addWidget(closeButton);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    resize(width, 380);
    // The signals report changes only, so the first summary and button states have to be set by
    // hand.
    updateState();
    closeButton->setFocus();
    // Registered under an empty JID, the same key openFor() searches with; with another key a
    // second window would open.
    account->trackDialog(this, XMPP::Jid());
}

void StrangerListDlg::updateState()
{
    // The model may be gone before the window; that counts as no entries, which also disables the
    // buttons for all.
    const int count = entries ? entries->rowCount() : 0;
    if (count == 0)
        summary->setText(summaryTexts.none);
    else if (count == 1)
        summary->setText(summaryTexts.one);
    else
        summary->setText(summaryTexts.many.arg(QLocale().toString(count)));
    const bool selected = view->selectionModel() && view->selectionModel()->hasSelection();
    for (QPushButton *button : qAsConst(selectionButtons))
        button->setEnabled(selected);
    for (QPushButton *button : qAsConst(allButtons))
        button->setEnabled(count > 0);
}

QList<QVariant> StrangerListDlg::selectedData(int role) const
{
    QList<QVariant> values;
    // selectedRows() gives one index per row, in the first column, so the role must be answered
    // there. Rows come in no promised order.
    for (const QModelIndex &index : view->selectionModel()->selectedRows())
        values.append(index.data(role));
    return values;
}
