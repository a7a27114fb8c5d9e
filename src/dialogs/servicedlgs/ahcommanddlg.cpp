/*
 * Lists the commands an entity offers and starts the one picked. refreshCommands() runs from the
 * constructor and sends the list request; listReceived() fills the combo box and enables Execute.
 * executeCommand() then sends the chosen entry's first request and hands the task to a wrapper
 * that opens the form dialog, while commandExecuted() closes this one. The static overload takes
 * the same last steps without a window.
 */
#include "ahcommanddlg.h"

#include "accountenvironment.h"
#include "ahcexecutetask.h"
#include "ahcexecutetaskwrapper.h"
#include "busywidget.h"
#include "client.h"
#include "jt_ahcgetlist.h"
#include "kivaccount.h"

#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

class AHCommandDlg::Private {
public:
    // The dialog has no parent; it goes with its account, and its tasks with the session.
    QPointer<KivAccount> account;
    XMPP::Jid receiver;
    // Kept row for row with the combo box: the current index is the index into this list.
    QList<AHCommandEntry> commands;
    QComboBox *combo = nullptr;
    BusyWidget *busy = nullptr;
    QPushButton *execute = nullptr;
    QPushButton *close = nullptr;
};

AHCommandDlg::AHCommandDlg(KivAccount *account, const XMPP::Jid &receiver)
    : QDialog(nullptr)
    , d(new Private)
{
    d->account = account;
    d->receiver = receiver;
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("AHCommandDlg"));
    resize(300, 84);

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto *label = new QLabel(tr("Command:"), this);
    label->setObjectName(QStringLiteral("label"));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(label, 0, 0);
    d->combo = new QComboBox(this);
    d->combo->setObjectName(QStringLiteral("cb_commands"));
    grid->addWidget(d->combo, 0, 1);
    d->busy = new BusyWidget(this);
    d->busy->setObjectName(QStringLiteral("busy"));
    grid->addWidget(d->busy, 1, 0);
    auto *buttonBox = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(buttonBox, 1, 1);

    d->close = buttonBox->button(QDialogButtonBox::Cancel);
    d->execute = buttonBox->addButton(tr("Execute"), QDialogButtonBox::AcceptRole);
    // executeCommand is overloaded; qOverload<>() picks the slot without arguments.
    connect(d->execute, &QPushButton::clicked, this, qOverload<>(&AHCommandDlg::executeCommand));
    connect(d->close, &QPushButton::clicked, this, &QWidget::close);
    d->execute->setDefault(true);

    setWindowTitle(QStringLiteral("Execute Command (%1)").arg(receiver.full()));
    // Deleted at once: the account's session goes right after this signal.
    connect(account, &KivAccount::accountDestroyed, this, [this] { delete this; });
    refreshCommands();
    adjustSize();
}

AHCommandDlg::~AHCommandDlg()
{
    delete d;
}

QComboBox *AHCommandDlg::commandBox() const
{
    return d->combo;
}

QPushButton *AHCommandDlg::executeButton() const
{
    return d->execute;
}

void AHCommandDlg::refreshCommands()
{
    // The box and the list are emptied together, or a row could point at the wrong entry. Execute
    // stays off until a list with at least one command arrives.
    d->combo->clear();
    d->commands.clear();
    d->execute->setEnabled(false);
    if (!d->account || !d->account->client())
        return;
    d->busy->start();
    auto *task = new JT_AHCGetList(d->account->client()->rootTask(), d->receiver);
    connect(task, &XMPP::Task::finished, this, &AHCommandDlg::listReceived);
    task->go(true);
}

void AHCommandDlg::listReceived()
{
    auto *task = qobject_cast<JT_AHCGetList *>(sender());
    // A task that failed has no commands, so the box stays empty and Execute stays disabled.
    if (task) {
        for (const AHCommandEntry &entry : task->commands()) {
            d->combo->addItem(QIcon(), entry.name);
            d->commands.append(entry);
        }
    }
    d->execute->setEnabled(d->combo->count() > 0);
    d->busy->stop();
}

void AHCommandDlg::executeCommand()
{
    const int row = d->combo->currentIndex();
    // An empty box has current index -1. The account and its session are checked again because
    // either may have gone since the list was fetched.
    if (d->combo->count() == 0 || row < 0 || row >= d->commands.size() || !d->account || !d->account->client())
        return;
    d->busy->start();
    const AHCommandEntry &entry = d->commands.at(row);
    const XMPP::AHCommand command(entry.node, QString(), XMPP::AHCommand::Execute);
    // Sent to the entry's own JID, not to the receiver that was asked: an entity may list commands
    // that live at another address.
    auto *task = new XMPP::AHCExecuteTask(XMPP::Jid(entry.jid), command, d->account->client()->rootTask());
    // Made before the wrapper's, so that this dialog closes before the form dialog opens.
    connect(task, &XMPP::Task::finished, this, &AHCommandDlg::commandExecuted);
    new AHCExecuteTaskWrapper(
        task, d->account->environment() ? d->account->environment()->networkAccessManager() : nullptr);
    task->go(true);
}

void AHCommandDlg::commandExecuted()
{
    // Runs for failure as well as success, so the dialog closes either way.
    d->busy->stop();
    close();
}

void AHCommandDlg::executeCommand(
    XMPP::Client *client, const XMPP::Jid &jid, const QString &node, QNetworkAccessManager *network)
{
    // Uses the client without a check, so the caller must pass a live one. The wrapper is a child
    // of the task and needs no other owner.
    auto *task
        = new XMPP::AHCExecuteTask(jid, XMPP::AHCommand(node, QString(), XMPP::AHCommand::Execute), client->rootTask());
    new AHCExecuteTaskWrapper(task, network);
    task->go(true);
}
