#include "contactmanagerdlg.h"

#include "contactmanagerview.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "rosterfile.h"

#include <client.h>
#include <jt_roster.h>

#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QSortFilterProxyModel>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace {

enum Action {
    MessageAction = 1,
    RemoveAction,
    AuthRequestAction,
    AuthGrantAction,
    ChangeDomainAction,
    ResolveNicksAction,
    MoveToGroupAction,
    ExportAction,
    ImportAction
};

QIcon iconOf(const char *name)
{
    return IconsetFactory::icon(QLatin1String(name)).icon();
}

} // namespace

class ContactManagerDlg::Private {
public:
    QPointer<KivAccount> account;
    ContactManagerModel *model = nullptr;
    QSortFilterProxyModel *proxy = nullptr;
    ContactManagerView *usersView = nullptr;
    QLabel *lblField = nullptr, *lblAction = nullptr;
    QComboBox *cmbField = nullptr, *cmbMatchType = nullptr, *cbAction = nullptr, *cmbActionParam = nullptr;
    QLineEdit *edtMatch = nullptr, *edtActionParam = nullptr;
    QPushButton *btnSelect = nullptr, *btnExecute = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    template<typename Widget> Widget *make(QWidget *parent, const char *name)
    {
        auto *widget = new Widget(parent);
        widget->setObjectName(QLatin1String(name));
        return widget;
    }

    void buildForm(ContactManagerDlg *dialog)
    {
        dialog->setObjectName(QStringLiteral("ContactManagerDlg"));
        dialog->resize(600, 390);
        auto *layout = new QVBoxLayout(dialog);

        usersView = make<ContactManagerView>(dialog, "usersView");
        usersView->setSelectionBehavior(QAbstractItemView::SelectRows);
        usersView->setSortingEnabled(true);
        usersView->horizontalHeader()->setCascadingSectionResizes(true);
        layout->addWidget(usersView);

        auto *selectRow = new QHBoxLayout;
        lblField = make<QLabel>(dialog, "lblField");
        cmbField = make<QComboBox>(dialog, "cmbField");
        cmbMatchType = make<QComboBox>(dialog, "cmbMatchType");
        edtMatch = make<QLineEdit>(dialog, "edtMatch");
        edtMatch->setMaximumWidth(32000);
        btnSelect = make<QPushButton>(dialog, "btnSelect");
        btnSelect->setText(QStringLiteral("+/-"));
        btnSelect->setMaximumWidth(32);
        btnSelect->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        for (QWidget *widget :
            std::initializer_list<QWidget *> { lblField, cmbField, cmbMatchType, edtMatch, btnSelect })
            selectRow->addWidget(widget);
        layout->addLayout(selectRow);

        auto *actionRow = new QHBoxLayout;
        lblAction = make<QLabel>(dialog, "lblAction");
        cbAction = make<QComboBox>(dialog, "cbAction");
        edtActionParam = make<QLineEdit>(dialog, "edtActionParam");
        edtActionParam->setToolTip(QString());
        cmbActionParam = make<QComboBox>(dialog, "cmbActionParam");
        cmbActionParam->setEditable(true);
        btnExecute = make<QPushButton>(dialog, "btnExecute");
        for (QWidget *widget :
            std::initializer_list<QWidget *> { lblAction, cbAction, edtActionParam, cmbActionParam, btnExecute })
            actionRow->addWidget(widget);
        actionRow->addStretch();
        layout->addLayout(actionRow);

        buttonBox = make<QDialogButtonBox>(dialog, "buttonBox");
        buttonBox->setOrientation(Qt::Horizontal);
        buttonBox->setStandardButtons(QDialogButtonBox::Close);
        layout->addWidget(buttonBox);

        // Return in the pattern field selects; no button is the default that would close
        // the window as well.
        for (QPushButton *button : { btnExecute, btnSelect, buttonBox->button(QDialogButtonBox::Close) })
            button->setAutoDefault(false);
        connect(edtMatch, &QLineEdit::returnPressed, btnSelect, &QPushButton::click);
        connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    }

    QString title() const
    {
        return ContactManagerDlg::tr("Contacts Manager") + QStringLiteral(" - ")
            + (account ? account->jid().bare() : QString());
    }
};

ContactManagerDlg::ContactManagerDlg(KivAccount *account)
    : QDialog(nullptr)
    , d(new Private)
{
    d->account = account;
    setAttribute(Qt::WA_DeleteOnClose);
    d->buildForm(this);
    account->trackDialog(this, XMPP::Jid());
    applyTexts();
    setWindowIcon(iconOf("kiv/action_contacts_manager"));

    d->model = new ContactManagerModel(this, account);
    d->proxy = new QSortFilterProxyModel(this);
    d->proxy->setSourceModel(d->model);
    d->usersView->setModel(d->proxy);
    d->usersView->prepareHeaders();

    d->cbAction->addItem(iconOf("kiv/sendMessage"), tr("Message"), MessageAction);
    d->cbAction->addItem(iconOf("kiv/remove"), tr("Remove"), RemoveAction);
    d->cbAction->addItem(iconOf("status/ask"), tr("Auth request"), AuthRequestAction);
    d->cbAction->addItem(iconOf("status/ask"), tr("Auth grant"), AuthGrantAction);
    d->cbAction->addItem(iconOf("kiv/command"), tr("Change domain"), ChangeDomainAction);
    d->cbAction->addItem(iconOf("kiv/info"), tr("Resolve nicks"), ResolveNicksAction);
    d->cbAction->addItem(iconOf("kiv/browse"), tr("Move to group"), MoveToGroupAction);
    d->cbAction->addItem(iconOf("kiv/cm_export"), tr("Export"), ExportAction);
    d->cbAction->addItem(iconOf("kiv/cm_import"), tr("Import"), ImportAction);
    connect(d->cbAction, &QComboBox::currentIndexChanged, this, &ContactManagerDlg::showParamField);
    showParamField(0);

    d->cmbField->addItems(d->model->fieldNames());
    d->cmbMatchType->addItem(tr("Simple"), int(ContactManagerModel::SimpleMatch));
    d->cmbMatchType->addItem(tr("RegExp"), int(ContactManagerModel::RegExpMatch));

    connect(d->btnExecute, &QPushButton::clicked, this, &ContactManagerDlg::executeCurrent);
    connect(d->btnSelect, &QPushButton::clicked, this, &ContactManagerDlg::doSelect);
    connect(d->usersView, &QAbstractItemView::doubleClicked, this, &ContactManagerDlg::checkSameValue);
}

ContactManagerDlg::~ContactManagerDlg()
{
    if (d->account)
        d->account->untrackDialog(this);
    delete d;
}

ContactManagerModel *ContactManagerDlg::model() const
{
    return d->model;
}

void ContactManagerDlg::applyTexts()
{
    d->lblField->setText(tr("Field"));
    d->lblAction->setText(tr("Action"));
    d->btnExecute->setText(tr("Execute"));
    setWindowTitle(d->title());
}

void ContactManagerDlg::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    QDialog::changeEvent(event);
}

void ContactManagerDlg::showParamField(int index)
{
    const int code = d->cbAction->itemData(index).toInt();
    d->edtActionParam->hide();
    d->cmbActionParam->hide();
    if (code == ChangeDomainAction) {
        d->edtActionParam->show();
    } else if (code == MoveToGroupAction) {
        d->cmbActionParam->clear();
        if (d->account)
            d->cmbActionParam->addItems(d->account->groupNames());
        d->cmbActionParam->show();
    }
}

void ContactManagerDlg::doSelect()
{
    d->model->toggleMatching(
        d->cmbField->currentIndex() + 1, d->cmbMatchType->currentData().toInt(), d->edtMatch->text());
}

void ContactManagerDlg::checkSameValue(const QModelIndex &index)
{
    QAbstractItemModel *table = d->usersView->model();
    const bool ticked = table->index(index.row(), 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    const QVariant value = index.data(Qt::DisplayRole);
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->index(row, index.column()).data(Qt::DisplayRole) == value)
            table->setData(table->index(row, 0), !ticked);
    }
}

void ContactManagerDlg::executeCurrent()
{
    const int code = d->cbAction->currentData().toInt();
    const ContactManagerRowList rows = d->model->checkedRows();
    if (rows.isEmpty() && code != ImportAction)
        return;
    if (!d->account)
        return;
    KivAccount *account = d->account;
    switch (code) {
    case MessageAction: {
        QList<XMPP::Jid> jids;
        for (const auto &row : rows)
            jids.append(row->jid);
        account->actionSendMessage(jids);
        break;
    }
    case RemoveAction:
        if (QMessageBox::question(this, tr("Removal confirmation"),
                tr("Are you sure want to delete selected contacts?"), QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes)
            d->model->removeContacts(rows);
        break;
    case AuthRequestAction:
        for (const auto &row : rows)
            account->dj_authReq(row->jid);
        break;
    case AuthGrantAction:
        for (const auto &row : rows)
            account->dj_auth(row->jid);
        break;
    case ChangeDomainAction: {
        const QString domain = d->edtActionParam->text();
        if (domain.isEmpty()) {
            QMessageBox::warning(
                this, tr("Invalid"), tr("Please fill parameter field with new domain name"), QMessageBox::Ok);
            return;
        }
        if (!d->model->moveToDomain(rows, domain))
            QMessageBox::warning(this, tr("Invalid"), tr("%1 is not a valid domain name").arg(domain), QMessageBox::Ok);
        break;
    }
    case ResolveNicksAction:
        for (const auto &row : rows)
            account->renameContactFromVCard(row->jid);
        break;
    case MoveToGroupAction:
        d->model->setGroups(rows, { d->cmbActionParam->currentText() });
        break;
    case ExportAction:
        exportRoster(rows);
        break;
    case ImportAction:
        importRoster();
        break;
    default:
        break;
    }
}

void ContactManagerDlg::exportRoster(const ContactManagerRowList &rows)
{
    const QString fileName = QFileDialog::getSaveFileName(this, tr("Roster file"), QDir::homePath());
    if (fileName.isEmpty())
        return;
    QString reason;
    switch (RosterFile::write(fileName, rows, &reason)) {
    case RosterFile::WriteResult::Written:
        break;
    case RosterFile::WriteResult::OpenFailed:
        QMessageBox::critical(
            this, tr("Save error!"), tr("Can't open file %1 for writing").arg(fileName), QMessageBox::Ok);
        break;
    case RosterFile::WriteResult::WriteFailed:
        QMessageBox::critical(
            this, tr("Save error!"), tr("Can't write file %1: %2").arg(fileName, reason), QMessageBox::Ok);
        break;
    }
}

void ContactManagerDlg::importRoster()
{
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Roster file"), QDir::homePath());
    if (fileName.isEmpty())
        return;
    QList<RosterFile::Entry> entries;
    switch (RosterFile::read(fileName, &entries)) {
    case RosterFile::ReadResult::OpenFailed:
        QMessageBox::critical(this, tr("Open error!"), tr("Can't open file %1 for reading").arg(fileName));
        return;
    case RosterFile::ReadResult::NotXml:
        QMessageBox::critical(this, tr("Open error!"), tr("File %1 is not xml file").arg(fileName));
        return;
    case RosterFile::ReadResult::Read:
        break;
    }
    const QPointer<KivAccount> account = d->account;
    const RosterFile::ImportPlan plan(entries, account ? account->jid() : XMPP::Jid());
    if (plan.contacts().isEmpty()) {
        QMessageBox box(QMessageBox::Warning, tr("Nothing to do.."), tr("No contacts found in file %1").arg(fileName),
            QMessageBox::Ok, this);
        // Say what was left out, when there was anything.
        box.setDetailedText(plan.detailLines().join(QLatin1Char('\n')));
        box.exec();
        return;
    }
    QMessageBox confirm(QMessageBox::Question, tr("Confirm contacts importing"),
        tr("Do you really want to import these contacts?"), QMessageBox::Yes | QMessageBox::Cancel);
    confirm.setDetailedText(plan.detailLines().join(QLatin1Char('\n')));
    if (confirm.exec() != QMessageBox::Yes || !account || !account->client())
        return;
    for (const RosterFile::ImportPlan::Contact &contact : plan.contacts()) {
        auto *task = new XMPP::JT_Roster(account->client()->rootTask());
        task->set(contact.jid, contact.nick, contact.groups);
        task->go(true);
    }
}
