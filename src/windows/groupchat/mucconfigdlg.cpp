/*
 * Runs the configuration window over asynchronous requests: each tab asks the manager for its data
 * when it is opened, and the answer comes back in a _success or _error slot. The tabs share one
 * busy indicator, so most of these slots first check that their tab is still the current one.
 * setRoleAffiliation() decides what may be requested and reloads the visible tab when the
 * affiliation changes. Edits to the affiliation lists stay in the model until apply() sends them,
 * and any reload discards them.
 */
#include "mucconfigdlg.h"
#include "accountenvironment.h"

#include "busywidget.h"
#include "infowidget.h"
#include "kivaccount.h"
#include "mucaffiliationsmodel.h"
#include "mucaffiliationsproxymodel.h"
#include "mucaffiliationsview.h"
#include "mucmanager.h"
#include "vcardfactory.h"
#include "xdatawidget.h"

#include <QtCore/QPointer>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

using XMPP::MUCItem;

// Holds the state and the widgets. buildForm() sets the widget pointers and must run before
// anything else uses them; the widgets belong to their Qt parents, while the model has none and is
// deleted by the dialog.
class MUCConfigDlg::Private {
public:
    MUCManager *manager = nullptr;
    KivAccount *account = nullptr;
    MUCItem::Role role = MUCItem::NoRole;
    // Stays at no affiliation until setRoleAffiliation() is called, so the window opens without
    // asking for the configuration.
    MUCItem::Affiliation affiliation = MUCItem::NoAffiliation;
    // Turns null by itself when the form widget is deleted, whoever deletes it. apply() relies on
    // this to tell that no form is loaded.
    QPointer<XDataWidget> data;
    // Null until the profile tab is opened for the first time.
    InfoWidget *vcard = nullptr;
    MUCAffiliationsModel *affiliationsModel = nullptr;
    MUCAffiliationsProxyModel *affiliationsProxyModel = nullptr;
    // The affiliations whose lists were requested and not yet answered. An answer for a list that
    // is not in here is ignored, and the busy indicator stops when the last one leaves.
    QList<int> pending;

    QTabWidget *tabs = nullptr;
    QWidget *tabGeneral = nullptr;
    QStackedWidget *swGeneral = nullptr;
    QWidget *pgGeneralMessage = nullptr;
    QLabel *lbGeneralMessage = nullptr;
    QWidget *pgGeneralData = nullptr;
    QScrollArea *scrollArea = nullptr;
    QPushButton *pbDestroy = nullptr;
    QWidget *tabAffiliations = nullptr;
    MUCAffiliationsView *tvAffiliations = nullptr;
    QPushButton *pbAdd = nullptr;
    QPushButton *pbRemove = nullptr;
    QLineEdit *leFilter = nullptr;
    QWidget *tabVCard = nullptr;
    BusyWidget *busy = nullptr;
    QPushButton *pbApply = nullptr;
    QPushButton *pbClose = nullptr;

    void buildForm(MUCConfigDlg *dialog);
    void refreshGeneral();
    void refreshAffiliations();
    // Turns the stack to the message page, which hides a loaded form without deleting it.
    void showMessage(const QString &text)
    {
        lbGeneralMessage->setText(text);
        swGeneral->setCurrentWidget(pgGeneralMessage);
    }
    // Appends the server's text on a second line. Without a text the intro stands alone, so no
    // colon is left hanging.
    static QString errorText(const QString &intro, const QString &text)
    {
        return text.isEmpty() ? intro : intro + QStringLiteral(":\n") + text;
    }
};

// Creates all widgets but connects nothing, so the tab changes caused by adding pages do not reach
// currentTabChanged() yet.
void MUCConfigDlg::Private::buildForm(MUCConfigDlg *dialog)
{
    dialog->setObjectName(QStringLiteral("MUCConfig"));
    dialog->resize(640, 400);
    dialog->setWindowTitle(tr("Room Configuration"));
    auto *outer = new QVBoxLayout(dialog);
    outer->setSpacing(6);
    outer->setContentsMargins(9, 9, 9, 9);

    tabs = new QTabWidget(dialog);
    tabs->setObjectName(QStringLiteral("tabs"));
    outer->addWidget(tabs);

    tabGeneral = new QWidget;
    tabGeneral->setObjectName(QStringLiteral("tab_general"));
    auto *generalLayout = new QVBoxLayout(tabGeneral);
    generalLayout->setSpacing(6);
    generalLayout->setContentsMargins(9, 9, 9, 9);
    swGeneral = new QStackedWidget(tabGeneral);
    swGeneral->setObjectName(QStringLiteral("sw_general"));
    pgGeneralMessage = new QWidget;
    pgGeneralMessage->setObjectName(QStringLiteral("pg_general_message"));
    auto *messageLayout = new QVBoxLayout(pgGeneralMessage);
    messageLayout->setSpacing(6);
    messageLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    lbGeneralMessage = new QLabel(tr("message"), pgGeneralMessage);
    lbGeneralMessage->setObjectName(QStringLiteral("lb_general_message"));
    lbGeneralMessage->setAlignment(Qt::AlignCenter);
    lbGeneralMessage->setWordWrap(true);
    // Server error texts end up here.
    lbGeneralMessage->setTextFormat(Qt::PlainText);
    messageLayout->addWidget(lbGeneralMessage);
    messageLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    swGeneral->addWidget(pgGeneralMessage);
    pgGeneralData = new QWidget;
    pgGeneralData->setObjectName(QStringLiteral("pg_general_data"));
    auto *dataLayout = new QVBoxLayout(pgGeneralData);
    dataLayout->setContentsMargins(0, 0, 0, 0);
    scrollArea = new QScrollArea(pgGeneralData);
    // The form is stretched to the width of the view instead of keeping its own size.
    scrollArea->setWidgetResizable(true);
    dataLayout->addWidget(scrollArea);
    swGeneral->addWidget(pgGeneralData);
    generalLayout->addWidget(swGeneral);
    auto *destroyRow = new QHBoxLayout;
    destroyRow->setSpacing(6);
    destroyRow->setContentsMargins(0, 0, 0, 0);
    destroyRow->addStretch();
    pbDestroy = new QPushButton(tr("Destroy Room"), tabGeneral);
    pbDestroy->setObjectName(QStringLiteral("pb_destroy"));
    destroyRow->addWidget(pbDestroy);
    destroyRow->addStretch();
    generalLayout->addLayout(destroyRow);
    tabs->addTab(tabGeneral, tr("&General"));

    tabAffiliations = new QWidget;
    tabAffiliations->setObjectName(QStringLiteral("tab_affiliations"));
    auto *grid = new QGridLayout(tabAffiliations);
    grid->setSpacing(6);
    grid->setContentsMargins(9, 9, 9, 9);
    tvAffiliations = new MUCAffiliationsView(tabAffiliations);
    tvAffiliations->setObjectName(QStringLiteral("tv_affiliations"));
    // The tree covers rows 0 to 2 and columns 0 to 2. The buttons stand beside it in column 3,
    // pushed to the top by the spacer in row 2.
    grid->addWidget(tvAffiliations, 0, 0, 3, 3);
    pbAdd = new QPushButton(tr("Add"), tabAffiliations);
    pbAdd->setObjectName(QStringLiteral("pb_add"));
    grid->addWidget(pbAdd, 0, 3);
    pbRemove = new QPushButton(tr("Remove"), tabAffiliations);
    pbRemove->setObjectName(QStringLiteral("pb_remove"));
    grid->addWidget(pbRemove, 1, 3);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 3);
    auto *filterLabel = new QLabel(tr("Filter:"), tabAffiliations);
    filterLabel->setObjectName(QStringLiteral("label"));
    grid->addWidget(filterLabel, 3, 0);
    leFilter = new QLineEdit(tabAffiliations);
    leFilter->setObjectName(QStringLiteral("le_filter"));
    grid->addWidget(leFilter, 3, 1);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 3, 2);
    tabs->addTab(tabAffiliations, tr("&Affiliations"));

    // The page stays empty, without even a layout, until currentTabChanged() fills it on the first
    // visit.
    tabVCard = new QWidget;
    tabVCard->setObjectName(QStringLiteral("tab_vcard"));
    tabs->addTab(tabVCard, tr("&Profile"));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->setContentsMargins(0, 0, 0, 0);
    busy = new BusyWidget(dialog);
    busy->setObjectName(QStringLiteral("busy"));
    buttons->addWidget(busy);
    buttons->addStretch();
    pbApply = new QPushButton(tr("Apply"), dialog);
    pbApply->setObjectName(QStringLiteral("pb_apply"));
    buttons->addWidget(pbApply);
    pbClose = new QPushButton(tr("Close"), dialog);
    pbClose->setObjectName(QStringLiteral("pb_close"));
    buttons->addWidget(pbClose);
    outer->addLayout(buttons);

    // Each call links one pair, so the calls have to follow the chain from the tabs to the Close
    // button.
    QWidget::setTabOrder(tabs, pbDestroy);
    QWidget::setTabOrder(pbDestroy, pbAdd);
    QWidget::setTabOrder(pbAdd, pbRemove);
    QWidget::setTabOrder(pbRemove, leFilter);
    QWidget::setTabOrder(leFilter, pbApply);
    QWidget::setTabOrder(pbApply, pbClose);
    tabs->setCurrentIndex(0);
    swGeneral->setCurrentWidget(pgGeneralMessage);
}

MUCConfigDlg::MUCConfigDlg(MUCManager *manager, KivAccount *account, QWidget *parent)
    : QDialog(parent)
    , d(new Private)
{
    d->manager = manager;
    d->account = account;
    d->buildForm(this);
    // Closing the window deletes it, so a pointer kept elsewhere must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    connect(d->tabs, &QTabWidget::currentChanged, this, &MUCConfigDlg::currentTabChanged);
    connect(d->pbApply, &QPushButton::clicked, this, &MUCConfigDlg::apply);
    connect(d->pbDestroy, &QPushButton::clicked, this, &MUCConfigDlg::destroy);
    connect(d->pbAdd, &QPushButton::clicked, this, &MUCConfigDlg::add);
    connect(d->pbRemove, &QPushButton::clicked, d->tvAffiliations, &MUCAffiliationsView::removeCurrent);
    connect(d->tvAffiliations, &MUCAffiliationsView::addEnabled, d->pbAdd, &QPushButton::setEnabled);
    connect(d->tvAffiliations, &MUCAffiliationsView::removeEnabled, d->pbRemove, &QPushButton::setEnabled);
    connect(d->leFilter, &QLineEdit::textChanged, this, &MUCConfigDlg::applyFilter);
    connect(d->pbClose, &QPushButton::clicked, this, &MUCConfigDlg::reject);
    connect(manager, &MUCManager::getConfiguration_success, this, &MUCConfigDlg::getConfiguration_success);
    connect(manager, &MUCManager::getConfiguration_error, this, &MUCConfigDlg::getConfiguration_error);
    connect(manager, &MUCManager::setConfiguration_success, this, &MUCConfigDlg::setConfiguration_success);
    connect(manager, &MUCManager::setConfiguration_error, this, &MUCConfigDlg::setConfiguration_error);
    connect(manager, &MUCManager::setItems_success, this, &MUCConfigDlg::setItems_success);
    connect(manager, &MUCManager::setItems_error, this, &MUCConfigDlg::setItems_error);
    connect(manager, &MUCManager::getItemsByAffiliation_success, this, &MUCConfigDlg::getItemsByAffiliation_success);
    connect(manager, &MUCManager::getItemsByAffiliation_error, this, &MUCConfigDlg::getItemsByAffiliation_error);
    connect(manager, &MUCManager::destroy_success, this, &MUCConfigDlg::destroy_success);
    connect(manager, &MUCManager::destroy_error, this, &MUCConfigDlg::destroy_error);
    d->pbClose->setDefault(true);
    // No row is current yet. From here on the view's addEnabled and removeEnabled signals switch
    // the two buttons.
    d->pbAdd->setEnabled(false);
    d->pbRemove->setEnabled(false);

    d->affiliationsModel = new MUCAffiliationsModel;
    d->affiliationsProxyModel = new MUCAffiliationsProxyModel(d->affiliationsModel);
    d->tvAffiliations->setModel(d->affiliationsProxyModel);
    // The view does not let the user expand anything, so a group left closed here would hide its
    // entries.
    for (int row = 0; row < d->affiliationsProxyModel->rowCount(); ++row)
        d->tvAffiliations->expand(d->affiliationsProxyModel->index(row, 0));

    d->role = MUCItem::NoRole;
    d->affiliation = MUCItem::NoAffiliation;
    d->tabGeneral->setEnabled(false);

    // The General tab is current at this point and the affiliation is none, so refreshGeneral()
    // moves on to the affiliations tab. That switch arrives in currentTabChanged() through the
    // connection made above.
    if (d->tabs->currentWidget() == d->tabGeneral)
        d->refreshGeneral();
    else if (d->tabs->currentWidget() == d->tabAffiliations)
        d->refreshAffiliations();
}

MUCConfigDlg::~MUCConfigDlg()
{
    // The model was created without a parent, so nothing else deletes it. The proxy is its child
    // and goes with it.
    delete d->affiliationsModel;
    delete d;
}

void MUCConfigDlg::setRoleAffiliation(MUCItem::Role role, MUCItem::Affiliation affiliation)
{
    if (role != d->role)
        d->role = role;
    // A repeated call with the same affiliation must not reload, because that would throw away
    // edits not yet applied. A changed role alone is only stored.
    if (affiliation == d->affiliation)
        return;
    d->affiliation = affiliation;
    d->tabGeneral->setEnabled(affiliation == MUCItem::Owner);
    // Only the visible tab is reloaded; the others fetch their data when they are opened.
    if (d->tabs->currentWidget() == d->tabGeneral)
        d->refreshGeneral();
    else if (d->tabs->currentWidget() == d->tabAffiliations)
        d->refreshAffiliations();
}

// For an owner this drops the old form and requests a new one, which getConfiguration_success()
// shows. Anyone else is sent to the affiliations tab.
void MUCConfigDlg::Private::refreshGeneral()
{
    if (affiliation == MUCItem::Owner) {
        // Done before the request, so apply() finds no form and sends nothing while the answer is
        // on its way.
        delete data;
        showMessage(tr("Requesting room configuration ..."));
        busy->start();
        manager->getConfiguration();
        return;
    }
    showMessage(tr("You are not an owner of this room"));
    if (tabs->currentWidget() == tabGeneral)
        tabs->setCurrentWidget(tabAffiliations);
}

// Empties all four groups, unsent edits included, and requests the lists again one by one. Each
// answer fills or disables its own group.
void MUCConfigDlg::Private::refreshAffiliations()
{
    affiliationsModel->resetAffiliationLists();
    // Compares by the order of the enum values, so this test depends on how they are arranged.
    if (affiliation >= MUCItem::Member) {
        busy->start();
        pending.clear();
        for (MUCItem::Affiliation list : { MUCItem::Outcast, MUCItem::Member, MUCItem::Admin, MUCItem::Owner }) {
            // Noted before the request goes out, so that the answer finds its list in pending.
            pending += list;
            manager->getItemsByAffiliation(list);
        }
    }
    tvAffiliations->clearSelection();
}

void MUCConfigDlg::currentTabChanged(int)
{
    // The answers for the tab just left may return early without stopping the indicator, so it is
    // stopped here. The refresh below starts it again if it sends a request.
    d->busy->stop();
    if (d->tabs->currentWidget() == d->tabAffiliations) {
        d->refreshAffiliations();
    } else if (d->tabs->currentWidget() == d->tabGeneral) {
        d->refreshGeneral();
    } else {
        // The profile widget is built once and kept; later visits only refresh it. Without an
        // account or a card factory it starts from an empty card.
        if (!d->vcard) {
            const XMPP::Jid room = d->manager->room();
            VCardFactory *cards = d->account ? d->account->vcardFactory() : nullptr;
            const XMPP::VCard4 card = cards ? cards->cachedVCard(room) : XMPP::VCard4();
            d->vcard = new InfoWidget(InfoWidget::RoomEdit, room, card, d->account);
            auto *layout = new QVBoxLayout(d->tabVCard);
            layout->addWidget(d->vcard);
            connect(d->vcard, &InfoWidget::busy, d->busy, &BusyWidget::start);
            connect(d->vcard, &InfoWidget::released, d->busy, &BusyWidget::stop);
        }
        d->vcard->doRefresh();
    }
}

void MUCConfigDlg::applyFilter(const QString &text)
{
    // The text is taken literally, not as a pattern: "a.b" finds "a.b" but not "axb".
    d->affiliationsProxyModel->setFilterFixedString(text);
}

void MUCConfigDlg::getConfiguration_success(const XMPP::XData &form)
{
    // The affiliation may have changed between request and answer; a form that arrives after
    // ownership is gone is dropped.
    if (d->affiliation != MUCItem::Owner)
        return;
    d->busy->stop();
    // Two answers can arrive in a row, so a form that is already shown is removed before the new
    // one takes its place.
    delete d->data;
    d->data = new XDataWidget(d->pgGeneralData, d->manager->client(), d->manager->room(),
        d->account && d->account->environment() ? d->account->environment()->networkAccessManager() : nullptr);
    d->data->setObjectName(QStringLiteral("configuration_form"));
    d->data->loadForm(form, false);
    // The scroll area becomes the owner of the form here. It is loaded first, since a scroll area
    // expects its widget to be laid out when it is set.
    d->scrollArea->setWidget(d->data);
    d->scrollArea->updateGeometry();
    d->swGeneral->setCurrentWidget(d->pgGeneralData);
}

void MUCConfigDlg::getConfiguration_error(int, const QString &text)
{
    d->busy->stop();
    d->showMessage(Private::errorText(tr("There was an error retrieving the room configuration"), text));
}

// Sends the contents of the current tab only; changes on another tab are not included.
void MUCConfigDlg::apply()
{
    if (d->tabs->currentWidget() == d->tabGeneral) {
        if (d->affiliation != MUCItem::Owner || !d->data)
            return;
        XMPP::XData form;
        form.setFields(d->data->fields());
        d->busy->start();
        d->manager->setConfiguration(form);
    } else if (d->tabs->currentWidget() == d->tabAffiliations) {
        const QList<MUCItem> changes = d->affiliationsModel->changes();
        // Nothing is sent without changes, and the indicator must not start either, because no
        // answer would come to stop it.
        if (changes.isEmpty())
            return;
        d->busy->start();
        d->manager->setItems(changes);
    } else if (d->vcard) {
        d->vcard->publish();
    }
}

void MUCConfigDlg::setConfiguration_success()
{
    if (d->affiliation == MUCItem::Owner && d->tabs->currentWidget() == d->tabGeneral)
        d->busy->stop();
}

void MUCConfigDlg::setConfiguration_error(int, const QString &text)
{
    if (d->tabs->currentWidget() != d->tabGeneral)
        return;
    d->busy->stop();
    // The message takes the place of the form, which is requested anew the next time the tab is
    // opened.
    d->showMessage(Private::errorText(tr("There was an error changing the room configuration"), text));
}

void MUCConfigDlg::setItems_success()
{
    if (d->tabs->currentWidget() != d->tabAffiliations)
        return;
    d->busy->stop();
    // Fetching the lists again gives changes() a new basis. With the old one, a second Apply would
    // send the same changes again.
    d->refreshAffiliations();
}

void MUCConfigDlg::setItems_error(int, const QString &)
{
    if (d->tabs->currentWidget() != d->tabAffiliations)
        return;
    // Stopped before the message box, which holds up this slot until the user closes it.
    d->busy->stop();
    QMessageBox::critical(this, tr("Error"), tr("There was an error setting modifying the affiliations."));
    // After a failure too the lists are fetched anew, so the tree shows the server's state and the
    // edits are gone.
    d->refreshAffiliations();
}

// Fills one group from one answer; the four lists may arrive in any order. An answer that comes
// after the user has left the tab is dropped, as the next visit requests everything again.
void MUCConfigDlg::getItemsByAffiliation_success(MUCItem::Affiliation affiliation, const QList<MUCItem> &items)
{
    if (!d->pending.contains(affiliation) || d->tabs->currentWidget() != d->tabAffiliations)
        return;
    // A long list costs one sort and one repaint this way.
    d->tvAffiliations->setUpdatesEnabled(false);
    const bool dynamicSort = d->affiliationsProxyModel->dynamicSortFilter();
    d->affiliationsProxyModel->setDynamicSortFilter(false);
    // Needed for an empty list: addItems() opens a group only when it adds an entry, so a room
    // with nobody banned would otherwise have a Banned group that takes no drops.
    d->affiliationsModel->setAffiliationListEnabled(affiliation, true);
    d->affiliationsModel->addItems(items);
    d->pending.removeAll(affiliation);
    // With four lists requested, the indicator keeps running through the first three answers and
    // stops at the fourth, whether that is a success or an error.
    if (d->pending.isEmpty())
        d->busy->stop();
    // Switching dynamic sorting back on sorts the new rows. The earlier setting is put back rather
    // than a fixed true.
    d->affiliationsProxyModel->setDynamicSortFilter(dynamicSort);
    d->tvAffiliations->setUpdatesEnabled(true);
}

void MUCConfigDlg::getItemsByAffiliation_error(MUCItem::Affiliation affiliation, int, const QString &)
{
    if (!d->pending.contains(affiliation) || d->tabs->currentWidget() != d->tabAffiliations)
        return;
    // A list that could not be fetched stays closed, so nothing can be dropped into a group whose
    // entries are unknown.
    d->affiliationsModel->setAffiliationListEnabled(affiliation, false);
    d->pending.removeAll(affiliation);
    if (d->pending.isEmpty())
        d->busy->stop();
}

// Adds the entry to the group of the current row, in the model only; it is sent with the next
// Apply.
void MUCConfigDlg::add()
{
    bool ok = false;
    const QString text = QInputDialog::getText(
        this, tr("Add affiliation"), tr("Enter the JID of the user:"), QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return;
    // Read after the input dialog has closed, because events are handled while it is open and a
    // reload may have changed the rows.
    const QModelIndex current = d->tvAffiliations->currentIndex();
    if (!current.isValid())
        return;
    if (!text.isEmpty()) {
        // The view works with proxy indexes, whose order is not that of the model. A current entry
        // stands for its group.
        QModelIndex group = d->affiliationsProxyModel->mapToSource(current);
        if (group.parent().isValid())
            group = group.parent();
        const XMPP::Jid jid(text);
        if (!group.parent().isValid() && jid.isValid()) {
            QStandardItem *groupItem = d->affiliationsModel->itemFromIndex(group);
            auto *jidItem = new QStandardItem;
            // Stored in the same full form that addItems() uses, so that changes() can match it
            // with a received entry.
            jidItem->setData(jid.full(), Qt::EditRole);
            groupItem->appendRow({ jidItem, new QStandardItem });
            // Mapped back for the view. If the filter hides the new entry, the mapped index is
            // invalid and no row is current afterwards.
            d->tvAffiliations->setCurrentIndex(d->affiliationsProxyModel->mapFromSource(jidItem->index()));
            return;
        }
    }
    // Reached with an empty text as well as with one that is no valid JID.
    QMessageBox::critical(this, tr("Error"), tr("You have entered an invalid JID."), QMessageBox::Ok);
}

void MUCConfigDlg::destroy()
{
    const int answer = QMessageBox::warning(this, tr("Destroy room"),
        tr("Are you absolutely certain you want to destroy this room?"), QMessageBox::Yes | QMessageBox::No);
    // Any answer but Yes, closing the box included, sends nothing.
    if (answer == QMessageBox::Yes)
        d->manager->destroy(QString(), XMPP::Jid());
}

// The window stays open after the room is gone; only the indicator is stopped.
void MUCConfigDlg::destroy_success()
{
    if (d->tabs->currentWidget() == d->tabGeneral)
        d->busy->stop();
}

void MUCConfigDlg::destroy_error(int, const QString &)
{
    // If the user has moved to another tab, the failure is not reported and that tab's indicator
    // is left alone.
    if (d->tabs->currentWidget() != d->tabGeneral)
        return;
    d->busy->stop();
    QMessageBox::critical(this, tr("Error"), tr("There was an error destroying the room."));
}
