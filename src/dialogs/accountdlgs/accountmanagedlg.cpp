#include "accountmanagedlg.h"

#include "accountadddlg.h"
#include "accountdialogs.h"
#include "busywidget.h"
#include "client.h"
#include "eventqueue.h"
#include "iconsetfactory.h"
#include "jt_register.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "miniclient.h"
#include "windowhelpers.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QDropEvent>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

AccountManageItem::AccountManageItem(QTreeWidget *parent, KivAccount *account)
    : QTreeWidgetItem(parent)
    , acc(account)
{
    setFlags(flags() & ~Qt::ItemIsDropEnabled);
    connect(account, &KivAccount::updatedActivity, this, &AccountManageItem::updateInfo);
    connect(account, &KivAccount::updatedAccount, this, &AccountManageItem::updateInfo);
    updateInfo();
}

void AccountManageItem::updateInfo()
{
    if (!acc)
        return;
    const UserAccount settings = acc->storedSettings();
    setText(0, acc->name());
    setText(1, settings.useHost && !settings.host.isEmpty() ? settings.host : acc->jid().domain());
    setText(2, acc->isActive() ? AccountManageDlg::tr("Active") : AccountManageDlg::tr("Not active"));
    setCheckState(0, acc->enabled() ? Qt::Checked : Qt::Unchecked);
}

void AccountManageItem::setData(int column, int role, const QVariant &value)
{
    const bool wasChecked = checkState(0) == Qt::Checked;
    QTreeWidgetItem::setData(column, role, value);
    const bool checked = checkState(0) == Qt::Checked;
    if (role != Qt::CheckStateRole || column != 0 || wasChecked == checked || !acc)
        return;
    if (checked != acc->enabled())
        acc->setEnabled(checked);
    // A refused change puts the mark back.
    QTimer::singleShot(0, this, &AccountManageItem::updateInfo);
}

void AccountManageTree::dragMoveEvent(QDragMoveEvent *event)
{
    QTreeWidget::dragMoveEvent(event);
    sortItems(-1, Qt::AscendingOrder);
}

void AccountManageTree::dropEvent(QDropEvent *event)
{
    QTreeWidget::dropEvent(event);
    auto *source = qobject_cast<AccountManageTree *>(event->source());
    if (!source)
        return;
    QList<KivAccount *> order;
    for (int i = 0; i < source->topLevelItemCount(); ++i) {
        auto *item = static_cast<AccountManageItem *>(source->topLevelItem(i));
        order += item->account();
    }
    emit orderChanged(order);
}

AccountManageDlg::AccountManageDlg(KivContactList *list)
    : contactList(list)
{
    setWindowTitle(tr("XMPP Accounts"));
    resize(640, 400);
    auto *top = new QVBoxLayout(this);
    noAccountLabel = new QLabel(
        tr("<html><head/><body><p>No accounts created. To create account please click the Add button.</p></body>"
           "</html>"),
        this);
    noAccountLabel->setObjectName(QStringLiteral("noAccountLabel"));
    noAccountLabel->setWordWrap(true);
    top->addWidget(noAccountLabel);
    lv_accs = new AccountManageTree(this);
    lv_accs->setObjectName(QStringLiteral("lv_accs"));
    lv_accs->setIndentation(0);
    lv_accs->setRootIsDecorated(false);
    lv_accs->setUniformRowHeights(true);
    lv_accs->setItemsExpandable(false);
    lv_accs->setAllColumnsShowFocus(true);
    lv_accs->setHeaderLabels({ tr("Name"), tr("Server"), tr("Status") });
    lv_accs->header()->setCascadingSectionResizes(true);
    lv_accs->header()->setStretchLastSection(true);
    lv_accs->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    top->addWidget(lv_accs);
    auto *buttons = new QHBoxLayout;
    const auto button = [this, buttons](const QString &name, const QString &text, const QString &icon) {
        auto *b = new QPushButton(IconsetFactory::icon(icon).icon(), text, this);
        b->setObjectName(name);
        b->setMinimumSize(0, 0);
        buttons->addWidget(b);
        return b;
    };
    pb_add = button(QStringLiteral("pb_add"), tr("&Add"), QStringLiteral("kiv/addContact"));
    pb_modify = button(QStringLiteral("pb_modify"), tr("&Modify"), QStringLiteral("kiv/options"));
    buttons->addStretch();
    pb_remove = button(QStringLiteral("pb_remove"), tr("Rem&ove"), QStringLiteral("kiv/remove"));
    top->addLayout(buttons);
    noAccountLabel->hide();

    lv_accs->setDragDropMode(QAbstractItemView::InternalMove);
    lv_accs->setDragDropOverwriteMode(false);
    lv_accs->setSortingEnabled(true);
    lv_accs->sortItems(-1, Qt::AscendingOrder);

    act_remove = new QAction(IconsetFactory::icon(QStringLiteral("kiv/remove")).icon(), QString(), this);
    act_remove->setObjectName(QStringLiteral("act_remove"));
    act_remove->setShortcut(QKeySequence::Delete);
    act_remove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    lv_accs->addAction(act_remove);

    connect(pb_add, &QPushButton::clicked, this, &AccountManageDlg::add);
    connect(pb_modify, &QPushButton::clicked, this, qOverload<>(&AccountManageDlg::modify));
    connect(pb_remove, &QPushButton::clicked, this, &AccountManageDlg::remove);
    connect(act_remove, &QAction::triggered, this, &AccountManageDlg::remove);
    connect(lv_accs, &QTreeWidget::itemDoubleClicked, this, qOverload<QTreeWidgetItem *>(&AccountManageDlg::modify));
    connect(lv_accs, &QTreeWidget::currentItemChanged, this, &AccountManageDlg::qlv_selectionChanged);
    connect(lv_accs, &AccountManageTree::orderChanged, contactList, &KivContactList::setAccountsOrder);
    connect(contactList, &KivContactList::accountAdded, this, &AccountManageDlg::accountAdded);
    connect(contactList, &KivContactList::accountRemoved, this, &AccountManageDlg::accountRemoved);
    if (KivContactList *list = contactList) {
        // The contact list announces accounts even where no session forwards them.
        connect(list, &KivContactList::accountAdded, this, &AccountManageDlg::accountAdded, Qt::UniqueConnection);
        connect(list, &KivContactList::accountRemoved, this, &AccountManageDlg::accountRemoved, Qt::UniqueConnection);
        for (KivAccount *account : list->accounts())
            new AccountManageItem(lv_accs, account);
    }
    if (lv_accs->topLevelItemCount() > 0)
        lv_accs->setCurrentItem(lv_accs->topLevelItem(0));
    qlv_selectionChanged(lv_accs->currentItem(), nullptr);
}

void AccountManageDlg::enableControls(bool enabled)
{
    multiAccount = enabled;
    updateControls();
}

void AccountManageDlg::updateControls()
{
    // The mode holds through later changes of rows and selection, so a second account
    // cannot be added after the first one appears.
    const int n = lv_accs->topLevelItemCount();
    const bool row = lv_accs->currentItem() != nullptr;
    lv_accs->setEnabled(multiAccount);
    pb_remove->setEnabled(multiAccount && row);
    act_remove->setEnabled(multiAccount && row);
    pb_modify->setEnabled(row && (multiAccount || n > 0));
    pb_add->setEnabled(multiAccount || n == 0);
    noAccountLabel->setVisible(n == 0);
}

void AccountManageDlg::add()
{
    auto *dialog = new AccountAddDlg(contactList, nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void AccountManageDlg::modify()
{
    modify(lv_accs->currentItem());
}

void AccountManageDlg::modify(QTreeWidgetItem *item)
{
    auto *row = static_cast<AccountManageItem *>(item);
    if (row && row->account())
        AccountDialogs::openSettingsDialog(row->account());
}

void AccountManageDlg::qlv_selectionChanged(QTreeWidgetItem *, QTreeWidgetItem *)
{
    updateControls();
}

void AccountManageDlg::accountAdded(KivAccount *account)
{
    for (int i = 0; i < lv_accs->topLevelItemCount(); ++i) {
        if (static_cast<AccountManageItem *>(lv_accs->topLevelItem(i))->account() == account)
            return;
    }
    new AccountManageItem(lv_accs, account);
    updateControls();
}

void AccountManageDlg::accountRemoved(KivAccount *account)
{
    for (int i = 0; i < lv_accs->topLevelItemCount(); ++i) {
        auto *item = static_cast<AccountManageItem *>(lv_accs->topLevelItem(i));
        if (item->account() == account) {
            delete item;
            break;
        }
    }
    qlv_selectionChanged(lv_accs->currentItem(), nullptr);
}

void AccountManageDlg::remove()
{
    auto *row = static_cast<AccountManageItem *>(lv_accs->currentItem());
    KivAccount *account = row ? row->account() : nullptr;
    if (!account)
        return;
    if (account->eventQueue() && account->eventQueue()->count() > 0) {
        QMessageBox::critical(nullptr, tr("Error"), tr("Unable to disable the account, as it has pending events."));
        return;
    }
    if (account->isActive()) {
        QMessageBox box(QMessageBox::Warning, appCaption(tr("Error")),
            tr("Please disconnect before removing the account."), QMessageBox::Cancel);
        QPushButton *disconnect = box.addButton(tr("&Disconnect"), QMessageBox::AcceptRole);
        box.setDefaultButton(disconnect);
        box.exec();
        if (box.clickedButton() != disconnect)
            return;
        account->setStatus(XMPP::Status(XMPP::Status::Offline, QString(), 0), false, false);
    }
    auto *dialog = new AccountRemoveDlg(account->userAccount(), account->proxyManager(), nullptr);
    emit removeDialogCreated(dialog);
    const int result = dialog->exec();
    delete dialog;
    if (result != QDialog::Accepted)
        return;
    if (KivContactList *list = contactList)
        list->removeAccount(account);
    activateWindow();
    lv_accs->setFocus();
}

AccountRemoveDlg::AccountRemoveDlg(const UserAccount &account, ProxyManager *proxies, QWidget *parent)
    : QDialog(parent)
    , acc(account)
{
    resize(880, 280);
    auto *top = new QVBoxLayout(this);
    gb_account = new QGroupBox(tr("Remove Account"), this);
    gb_account->setObjectName(QStringLiteral("gb_account"));
    auto *inner = new QVBoxLayout(gb_account);
    rb_remove = new QRadioButton(tr("Remove account from Kivora only."), gb_account);
    rb_remove->setObjectName(QStringLiteral("rb_remove"));
    rb_removeAndUnreg = new QRadioButton(tr("Remove account and try to unregister it from the server."), gb_account);
    rb_removeAndUnreg->setObjectName(QStringLiteral("rb_removeAndUnreg"));
    inner->addWidget(rb_remove);
    inner->addWidget(rb_removeAndUnreg);
    auto *passRow = new QHBoxLayout;
    lb_pass = new QLabel(tr("Password:"), gb_account);
    le_pass = new QLineEdit(gb_account);
    le_pass->setObjectName(QStringLiteral("le_pass"));
    le_pass->setEchoMode(QLineEdit::Password);
    le_pass->setMaximumWidth(100);
    passRow->addWidget(lb_pass);
    passRow->addWidget(le_pass);
    passRow->addStretch();
    inner->addLayout(passRow);
    top->addWidget(gb_account);
    auto *bottom = new QHBoxLayout;
    busy = new BusyWidget(this);
    busy->setObjectName(QStringLiteral("busy"));
    bottom->addWidget(busy);
    auto *buttonBox = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    pb_cancel = buttonBox->button(QDialogButtonBox::Cancel);
    pb_cancel->setDefault(true);
    pb_remove = buttonBox->addButton(tr("&Remove"), QDialogButtonBox::DestructiveRole);
    pb_remove->setObjectName(QStringLiteral("pb_remove"));
    bottom->addWidget(buttonBox);
    top->addLayout(bottom);
    resize(sizeHint());

    setWindowTitle(appCaption(tr("Remove Account")));
    setWindowIcon(IconsetFactory::icon(QStringLiteral("kiv/account")).icon());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
        | Qt::CustomizeWindowHint);
    group = new QButtonGroup(this);
    group->addButton(rb_remove, 0);
    group->addButton(rb_removeAndUnreg, 1);
    client = new MiniClient(proxies, this);
    connect(pb_cancel, &QPushButton::clicked, this, &QDialog::close);
    connect(pb_remove, &QPushButton::clicked, this, &AccountRemoveDlg::remove);
    connect(group, &QButtonGroup::buttonClicked, this, &AccountRemoveDlg::bg_clicked);
    connect(client, &MiniClient::handshaken, this, &AccountRemoveDlg::client_handshaken);
    connect(client, &MiniClient::error, this, &AccountRemoveDlg::client_error);
    connect(client, &MiniClient::disconnected, this, &AccountRemoveDlg::client_disconnected);
    rb_remove->setChecked(true);
    bg_clicked(rb_remove);
}

void AccountRemoveDlg::bg_clicked(QAbstractButton *button)
{
    const bool unregister = group->id(button) == 1;
    lb_pass->setEnabled(unregister);
    le_pass->setEnabled(unregister);
    if (unregister)
        le_pass->setFocus();
}

void AccountRemoveDlg::remove()
{
    const bool unregister = rb_removeAndUnreg->isChecked();
    if (unregister && !acc.password.isEmpty() && acc.password != le_pass->text()) {
        QMessageBox::critical(this, tr("Error"), tr("Password does not match account.  Please try again."));
        le_pass->setFocus();
        return;
    }
    QMessageBox confirm(QMessageBox::Warning, appCaption(tr("Warning")),
        tr("Are you sure you want to remove <b>%1</b> ?").arg(acc.name.toHtmlEscaped()), QMessageBox::Cancel);
    QPushButton *yes = confirm.addButton(tr("&Remove"), QMessageBox::AcceptRole);
    confirm.setDefaultButton(yes);
    confirm.exec();
    if (confirm.clickedButton() != yes)
        return;
    if (!unregister) {
        accept();
        return;
    }
    busy->start();
    gb_account->setEnabled(false);
    pb_remove->setEnabled(false);
    const QString password = le_pass->text();
    const XMPP::Jid jid(acc.jid);
    client->startSession(jid.withResource(acc.resource), acc.ssl == UserAccount::SslLegacy,
        acc.ssl == UserAccount::SslYes, acc.useHost ? acc.host : QString(), acc.port, acc.proxyId, &password);
}

void AccountRemoveDlg::client_handshaken()
{
    client->setDisconnectIsError(false);
    auto *task = new XMPP::JT_Register(client->client()->rootTask());
    connect(task, &XMPP::Task::finished, this, &AccountRemoveDlg::unreg_finished);
    task->unreg();
    task->go(true);
}

void AccountRemoveDlg::unreg_finished()
{
    auto *task = qobject_cast<XMPP::JT_Register *>(sender());
    client->close();
    busy->stop();
    if (task && task->success()) {
        QMessageBox::information(this, tr("Success"), tr("The account was unregistered successfully."));
        accept();
        return;
    }
    failed(task ? task->statusString() : QString());
}

void AccountRemoveDlg::failed(const QString &reason)
{
    busy->stop();
    gb_account->setEnabled(true);
    pb_remove->setEnabled(true);
    QMessageBox::critical(
        this, tr("Error"), tr("There was an error unregistering the account.\nReason: %1").arg(reason.toHtmlEscaped()));
}

void AccountRemoveDlg::client_disconnected()
{
    // Only the server's answer tells that the account is gone; a closed stream does not.
    if (busy->isActive())
        failed(tr("The server closed the connection before answering."));
}

void AccountRemoveDlg::client_error()
{
    busy->stop();
    gb_account->setEnabled(true);
    pb_remove->setEnabled(true);
}

void AccountRemoveDlg::done(int result)
{
    if (busy->isActive()) {
        QMessageBox box(QMessageBox::Warning, appCaption(tr("Warning")),
            tr("Are you sure you want to cancel the unregistration?"), QMessageBox::NoButton);
        box.addButton(tr("&No"), QMessageBox::RejectRole);
        QPushButton *yes = box.addButton(tr("&Yes"), QMessageBox::AcceptRole);
        box.setDefaultButton(yes);
        box.exec();
        if (box.clickedButton() != yes)
            return;
        client->close();
        busy->stop();
    }
    QDialog::done(result);
}
