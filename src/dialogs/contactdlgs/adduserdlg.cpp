/*
 * Collects the data for a roster addition and reports how it went. ok() checks the input,
 * remembers the address as pending and emits add(); signals from the account later reach
 * contactUpdated() or contactAddRefused(), which clear the pending address and free the Add
 * button. For other networks, choosing a service fetches its description, and getTransID() has the
 * service turn a foreign name into an XMPP address for the same form. Both constructors call
 * init() before they touch a widget, and a count of running operations drives the busy indicator.
 */
#include "adduserdlg.h"

#include "busywidget.h"
#include "client.h"
#include "iconsetfactory.h"
#include "iconwidget.h"
#include "jt_gateway.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "rosteractions.h"
#include "userlistitem.h"
#include "vcardfactory.h"
#include "vcardrequest.h"
#include "windowhelpers.h"

#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// Both the first entry of the group box and the value ok() compares with, so the two have to stay
// the same text. It is not passed through tr().
const QString noGroup = QStringLiteral("<None>");

} // namespace

// The widgets below are owned by the dialog through their Qt parents; deleting this object frees
// none of them.
class AddUserDlg::Private {
public:
    // Becomes null when the account is destroyed first, which is why the slots test it before use.
    QPointer<KivAccount> account;
    // Transport JIDs in the order of the service box, whose entry 0 is plain XMPP: services.at(0)
    // belongs to entry 1. Stays empty in the prefilled form.
    QStringList services;
    // The description request in flight, null otherwise. Translation requests are not kept here.
    QPointer<XMPP::JT_Gateway> gateway;
    // The address whose addition awaits an answer; empty when none does, and the result slots then
    // ignore what the account reports.
    XMPP::Jid pendingJid;
    // Additions and gateway requests still running. With two at once the count goes 0, 1, 2, 1, 0:
    // the indicator starts at the first step and stops at the last.
    int openTasks = 0;

    QTextEdit *tb_info = nullptr;
    QWidget *w_serviceTranslation = nullptr;
    QComboBox *cb_service = nullptr;
    QGroupBox *gb_trans = nullptr;
    QLabel *lb_transDesc = nullptr;
    QLineEdit *le_transPrompt = nullptr;
    QPushButton *pb_transGet = nullptr;
    QLineEdit *le_jid = nullptr;
    IconToolButton *tb_vCard = nullptr;
    QLineEdit *le_nick = nullptr;
    QToolButton *tb_resolveNick = nullptr;
    QComboBox *cb_group = nullptr;
    QCheckBox *ck_authreq = nullptr;
    QCheckBox *ck_close = nullptr;
    BusyWidget *busy = nullptr;
    IconButton *pb_add = nullptr;
    QPushButton *pb_close = nullptr;

    void taskStarted()
    {
        if (openTasks++ == 0)
            busy->start();
    }
    void taskEnded()
    {
        // The first test keeps a surplus call from taking the count below zero, after which the
        // next start would go unnoticed.
        if (openTasks > 0 && --openTasks == 0)
            busy->stop();
    }
};

AddUserDlg::AddUserDlg(
    const QStringList &services, const QStringList &names, const QStringList &groups, KivAccount *account)
    : QDialog(nullptr)
    , d(new Private)
{
    init(groups, account);
    d->services = services;
    // init() has already added entry 0. A missing icon leaves the entry with an empty one.
    d->cb_service->setItemIcon(0,
        IconsetFactory::iconPtr(QStringLiteral("kiv/xmpp"))
            ? IconsetFactory::iconPtr(QStringLiteral("kiv/xmpp"))->icon()
            : QIcon());
    // Appending in list order gives service i the entry i + 1. value() yields an empty name should
    // the names run out before the services.
    for (int i = 0; i < services.size(); ++i) {
        d->cb_service->addItem(
            KivIconset::instance()->statusForJid(XMPP::Jid(services.at(i)), 1).icon(), names.value(i));
    }
    // activated() reports choices by the user, even of the entry already shown, and not changes
    // made by code; choosing a service again therefore repeats its request.
    connect(d->cb_service, qOverload<int>(&QComboBox::activated), this, &AddUserDlg::serviceActivated);
    connect(d->le_transPrompt, &QLineEdit::textChanged, this, &AddUserDlg::le_transPromptChanged);
    // The prompt is still empty; le_transPromptChanged() enables the button once there is text.
    d->pb_transGet->setEnabled(false);
}

AddUserDlg::AddUserDlg(
    const XMPP::Jid &jid, const QString &nick, const QString &group, const QStringList &groups, KivAccount *account)
    : QDialog(nullptr)
    , d(new Private)
{
    init(groups, account);
    // init() has connected jid_Changed() by now, so a valid address also enables the vCard and
    // Resolve buttons.
    d->le_jid->setText(jid.full());
    d->le_nick->setText(nick);
    // The box is editable, so a group without an entry of its own still shows as text.
    d->cb_group->setCurrentText(groupFor(group, groups));
    // The window gives up the room of the parts hidden here: the info panel is fixed at 200, so
    // the width of 800 set in init() becomes 600.
    const int shrinkWidth = d->tb_info->width();
    const int shrinkHeight = d->w_serviceTranslation->sizeHint().height();
    d->tb_info->hide();
    d->w_serviceTranslation->hide();
    d->w_serviceTranslation->setEnabled(false);
    resize(width() - shrinkWidth, height() - shrinkHeight);
}

AddUserDlg::~AddUserDlg()
{
    // An account destroyed before the dialog has nothing left to untrack.
    if (d->account)
        d->account->untrackDialog(this);
    delete d;
}

// Builds the form shared by both constructors, then fills the groups and connects the signals. The
// service signals are left to the constructor that has services.
void AddUserDlg::init(const QStringList &groups, KivAccount *account)
{
    setObjectName(QStringLiteral("AddUser"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    resize(800, 600);
    d->account = account;
    if (account)
        account->trackDialog(this, XMPP::Jid());
    setWindowTitle(appCaption(tr("Add Contact")));
    if (const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("kiv/addContact")))
        setWindowIcon(icon->icon());
    // With CustomizeWindowHint the title bar gets the hints named here and not the default set,
    // hence no maximise button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
        | Qt::CustomizeWindowHint);

    auto *main = new QHBoxLayout(this);
    main->setSpacing(6);
    main->setContentsMargins(11, 11, 11, 11);
    main->setSizeConstraint(QLayout::SetMinimumSize);
    d->tb_info = new QTextEdit(this);
    d->tb_info->setObjectName(QStringLiteral("tb_info"));
    d->tb_info->setReadOnly(true);
    d->tb_info->setFixedWidth(200);
    d->tb_info->setHtml(tr("<qt>To add an XMPP contact, type in the address (user@server), an optional nickname and "
                           "group, and press <b>Add</b>.<br><br>To add a contact of another network, first register "
                           "with its service through <b>Service Discovery</b>. Then choose the service above and use "
                           "<b>Get XMPP Address</b> in the <b>Service ID Translation</b> box.</qt>"));
    main->addWidget(d->tb_info);

    auto *right = new QVBoxLayout;
    right->setSpacing(6);
    d->w_serviceTranslation = new QWidget(this);
    auto *serviceLayout = new QVBoxLayout(d->w_serviceTranslation);
    serviceLayout->setContentsMargins(0, 0, 0, 0);
    serviceLayout->setSpacing(6);
    auto *serviceRow = new QHBoxLayout;
    serviceRow->addWidget(new QLabel(tr("Service:"), d->w_serviceTranslation));
    d->cb_service = new QComboBox(d->w_serviceTranslation);
    d->cb_service->setObjectName(QStringLiteral("cb_service"));
    d->cb_service->addItem(tr("XMPP"));
    serviceRow->addWidget(d->cb_service);
    serviceRow->addStretch();
    serviceLayout->addLayout(serviceRow);
    d->gb_trans = new QGroupBox(tr("Service ID Translation"), d->w_serviceTranslation);
    d->gb_trans->setObjectName(QStringLiteral("gb_trans"));
    // Nothing can be translated for plain XMPP; jt_getFinished() enables the box once a service
    // has described itself.
    d->gb_trans->setEnabled(false);
    auto *transLayout = new QVBoxLayout(d->gb_trans);
    d->lb_transDesc = new QLabel(tr("No description"), d->gb_trans);
    d->lb_transDesc->setObjectName(QStringLiteral("lb_transDesc"));
    // The description comes from the service, so markup in it is shown as typed and not
    // interpreted.
    d->lb_transDesc->setTextFormat(Qt::PlainText);
    d->lb_transDesc->setWordWrap(true);
    d->lb_transDesc->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    transLayout->addWidget(d->lb_transDesc);
    auto *promptRow = new QHBoxLayout;
    d->le_transPrompt = new QLineEdit(d->gb_trans);
    d->le_transPrompt->setObjectName(QStringLiteral("le_transPrompt"));
    d->pb_transGet = new QPushButton(tr("Get XMPP Address"), d->gb_trans);
    d->pb_transGet->setObjectName(QStringLiteral("pb_transGet"));
    promptRow->addWidget(d->le_transPrompt);
    promptRow->addWidget(d->pb_transGet);
    transLayout->addLayout(promptRow);
    serviceLayout->addWidget(d->gb_trans);
    right->addWidget(d->w_serviceTranslation);

    auto *grid = new QGridLayout;
    grid->setSpacing(6);
    grid->addWidget(new QLabel(tr("XMPP Address:"), this), 0, 0);
    auto *jidRow = new QHBoxLayout;
    d->le_jid = new QLineEdit(this);
    d->le_jid->setObjectName(QStringLiteral("le_jid"));
    d->tb_vCard = new IconToolButton(this);
    d->tb_vCard->setObjectName(QStringLiteral("tb_vCard"));
    d->tb_vCard->setKivIcon(QStringLiteral("kiv/vCard"));
    d->tb_vCard->setEnabled(false);
    jidRow->addWidget(d->le_jid);
    jidRow->addWidget(d->tb_vCard);
    grid->addLayout(jidRow, 0, 1);
    grid->addWidget(new QLabel(tr("Nickname (optional):"), this), 1, 0);
    auto *nickRow = new QHBoxLayout;
    d->le_nick = new QLineEdit(this);
    d->le_nick->setObjectName(QStringLiteral("le_nick"));
    d->tb_resolveNick = new QToolButton(this);
    d->tb_resolveNick->setObjectName(QStringLiteral("tb_resolveNick"));
    d->tb_resolveNick->setText(tr("Resolve"));
    d->tb_resolveNick->setEnabled(false);
    nickRow->addWidget(d->le_nick);
    nickRow->addWidget(d->tb_resolveNick);
    grid->addLayout(nickRow, 1, 1);
    grid->addWidget(new QLabel(tr("Group:"), this), 2, 0);
    d->cb_group = new QComboBox(this);
    d->cb_group->setObjectName(QStringLiteral("cb_group"));
    // Lets the user type the name of a group that does not exist yet.
    d->cb_group->setEditable(true);
    grid->addWidget(d->cb_group, 2, 1);
    right->addLayout(grid);

    d->ck_authreq = new QCheckBox(tr("Request authorization when adding"), this);
    d->ck_authreq->setObjectName(QStringLiteral("ck_authreq"));
    right->addWidget(d->ck_authreq);
    right->addSpacing(33);
    d->ck_close = new QCheckBox(tr("Close window after adding"), this);
    d->ck_close->setObjectName(QStringLiteral("ck_close"));
    right->addWidget(d->ck_close);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    right->addWidget(line);
    auto *buttons = new QHBoxLayout;
    d->busy = new BusyWidget(this);
    d->busy->setObjectName(QStringLiteral("busy"));
    buttons->addWidget(d->busy);
    buttons->addStretch();
    d->pb_add = new IconButton(this);
    d->pb_add->setObjectName(QStringLiteral("pb_add"));
    d->pb_add->setText(tr("&Add"));
    d->pb_add->setKivIcon(QStringLiteral("kiv/addContact"));
    // Enter in one of the line edits presses Add.
    d->pb_add->setDefault(true);
    d->pb_close = new QPushButton(tr("&Close"), this);
    d->pb_close->setObjectName(QStringLiteral("pb_close"));
    buttons->addWidget(d->pb_add);
    buttons->addWidget(d->pb_close);
    right->addLayout(buttons);
    main->addLayout(right);

    setTabOrder(d->cb_service, d->le_transPrompt);
    setTabOrder(d->le_transPrompt, d->pb_transGet);
    setTabOrder(d->pb_transGet, d->le_jid);
    setTabOrder(d->le_jid, d->le_nick);
    setTabOrder(d->le_nick, d->cb_group);
    setTabOrder(d->cb_group, d->ck_authreq);
    setTabOrder(d->ck_authreq, d->ck_close);

    // Sorted in a copy, as the parameter is const. QString compares by character code here, so
    // "Zoo" comes before "apple".
    QStringList sorted = groups;
    std::sort(sorted.begin(), sorted.end());
    // Must stay the first entry: cancel() and contactUpdated() go back to "no group" by selecting
    // index 0.
    d->cb_group->addItem(noGroup);
    d->cb_group->addItems(sorted);
    // Offered even while no contact is in it; the test avoids a second entry when the account
    // already has the group.
    if (!groups.contains(QStringLiteral("Hidden")))
        d->cb_group->addItem(QStringLiteral("Hidden"));

    connect(d->pb_add, &QPushButton::clicked, this, &AddUserDlg::ok);
    connect(d->pb_close, &QPushButton::clicked, this, &AddUserDlg::cancel);
    connect(d->pb_transGet, &QPushButton::clicked, this, &AddUserDlg::getTransID);
    connect(d->tb_vCard, &QToolButton::clicked, this, &AddUserDlg::getVCardActivated);
    connect(d->tb_resolveNick, &QToolButton::clicked, this, &AddUserDlg::resolveNickActivated);
    connect(d->le_jid, &QLineEdit::textChanged, this, &AddUserDlg::jid_Changed);
    // The outcome of add() comes back through these two signals. updateContact is overloaded, so
    // qOverload picks the form that carries the item.
    if (account) {
        connect(
            account, qOverload<const UserListItem &>(&KivAccount::updateContact), this, &AddUserDlg::contactUpdated);
        connect(account->rosterActions(), &RosterActions::contactAddRefused, this, &AddUserDlg::contactAddRefused);
    }
    d->ck_authreq->setChecked(true);
    d->ck_close->setChecked(true);
    d->le_jid->setFocus();
}

// For the groups "Friends" and "Coworkers", a wanted "work" has no exact match and gives
// "Coworkers"; "Family" matches neither and comes back unchanged.
QString AddUserDlg::groupFor(const QString &group, const QStringList &groups)
{
    if (groups.contains(group))
        return group;
    // The order of the list decides between several partial matches.
    for (const QString &candidate : groups) {
        if (candidate.contains(group, Qt::CaseInsensitive))
            return candidate;
    }
    return group;
}

QString AddUserDlg::nickFromVCard(const XMPP::VCard4 &vcard)
{
    // value(0) gives an empty string for an empty list, so absent vCard fields need no check of
    // their own.
    const auto first = [](const QStringList &values) {
        return values.value(0).trimmed();
    };
    QString nick = first(vcard.nickName().value(0).value);
    if (nick.isEmpty())
        nick = vcard.fullName().value(0).value.trimmed();
    if (nick.isEmpty()) {
        const XMPP::VCard4::NameValue name = vcard.name().value;
        QStringList parts;
        // Blank parts are left out before joining, so that no double blanks arise: given "Anna",
        // no additional name and surname "Berg" make "Anna Berg".
        for (const QStringList &part : { name.given, name.additional, name.surname }) {
            if (!first(part).isEmpty())
                parts.append(first(part));
        }
        nick = parts.join(QLatin1Char(' '));
    }
    return nick;
}

void AddUserDlg::jid_Changed()
{
    // Trimmed as in ok(), so a blank pasted along with the address does not disable the buttons.
    const bool valid = XMPP::Jid(d->le_jid->text().trimmed()).isValid();
    d->tb_vCard->setEnabled(valid);
    d->tb_resolveNick->setEnabled(valid);
}

// Starts an addition and returns at once. The dialog stays open with Add disabled until the
// account reports the result.
void AddUserDlg::ok()
{
    if (!d->account || !d->account->ensureConnected(nullptr))
        return;
    // A field holding just blanks passes this test and is caught by the validity check below, with
    // the other message.
    if (d->le_jid->text().isEmpty()) {
        QMessageBox::information(
            this, tr("Add User: Error"), tr("Please fill in the XMPP address of the person you wish to add."));
        return;
    }
    const XMPP::Jid jid(d->le_jid->text().trimmed());
    if (!jid.isValid()) {
        QMessageBox::information(this, tr("Add User: Error"),
            tr("The XMPP address you entered is not valid!\nMake sure you enter a fully qualified XMPP address."));
        return;
    }
    // An emptied box means no group: an empty group name is refused by the server.
    const QString group = d->cb_group->currentText().trimmed();
    QStringList groups;
    if (group != noGroup && !group.isEmpty())
        groups.append(d->cb_group->currentText());
    // Set before the signal, because a directly connected receiver may bring the answer while emit
    // is still running, and the result slots need the address to recognise it.
    d->pendingJid = jid;
    // There is room for one pending address, so a second addition has to wait; both result slots
    // enable the button again.
    d->pb_add->setEnabled(false);
    d->taskStarted();
    emit add(jid, d->le_nick->text(), groups, d->ck_authreq->isChecked());
}

void AddUserDlg::contactUpdated(const UserListItem &item)
{
    // Success is told once the server has put the contact into the roster.
    if (d->pendingJid.isEmpty() || !item.inList() || !item.jid().compare(d->pendingJid, false))
        return;
    // Copied for the message, since the pending address is cleared first; later updates of the
    // same contact then no longer count as a success.
    const XMPP::Jid added = d->pendingJid;
    d->pendingJid = XMPP::Jid();
    d->taskEnded();
    d->pb_add->setEnabled(true);
    // When the dialog is about to close, the box gets no parent, or it would be deleted together
    // with the dialog before the user could read it.
    auto *box = new QMessageBox(QMessageBox::Information, tr("Add User: Success"),
        tr("Added %1 to your roster.").arg(added.full()), QMessageBox::Ok, d->ck_close->isChecked() ? nullptr : this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("addedBox"));
    // One that outlives this dialog, which closes now, goes with the account at the latest.
    if (!box->parent() && d->account)
        connect(d->account, &KivAccount::accountDestroyed, box, [box] { delete box; });
    // open() does not wait for the user, so the form is reset while the message is showing.
    box->open();
    d->le_jid->clear();
    d->le_nick->clear();
    if (d->ck_close->isChecked()) {
        d->cb_group->setCurrentIndex(0);
        // Closing also deletes the dialog, through WA_DeleteOnClose.
        accept();
    } else {
        // Ready for the next contact; the chosen group is kept, as several are often added to the
        // same one.
        d->le_jid->setFocus();
    }
}

void AddUserDlg::contactAddRefused(const XMPP::Jid &jid, const QString &reason)
{
    // Refusals of additions started elsewhere, or reported after this one was settled, are not for
    // this dialog.
    if (d->pendingJid.isEmpty() || !jid.compare(d->pendingJid, true))
        return;
    d->pendingJid = XMPP::Jid();
    d->taskEnded();
    d->pb_add->setEnabled(true);
    // The entries stay, so that the user can correct them and add again.
    QString text = tr("%1 could not be added to your roster.").arg(jid.full());
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + tr("Reason: %1").arg(reason);
    auto *box = new QMessageBox(QMessageBox::Critical, tr("Add User: Error"), text, QMessageBox::Ok, this);
    // Address and reason appear literally, even if they contain something that looks like markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("refusedBox"));
    box->open();
    d->le_jid->setFocus();
}

// An addition already emitted is not withdrawn; its result is just no longer shown once the dialog
// is gone.
void AddUserDlg::cancel()
{
    d->le_jid->clear();
    d->le_nick->clear();
    d->cb_group->setCurrentIndex(0);
    reject();
}

void AddUserDlg::serviceActivated(int index)
{
    // A deleted task no longer emits finished(), so its end is counted here. It also cannot
    // deliver the old service's description after a new one was chosen.
    if (d->gateway) {
        delete d->gateway.data();
        d->taskEnded();
    }
    d->gb_trans->setEnabled(false);
    d->le_transPrompt->clear();
    // Entry 0 is plain XMPP and needs no request; for the others entry n stands for services.at(n
    // - 1).
    if (index < 1 || index > d->services.size() || !d->account || !d->account->client())
        return;
    auto *task = new XMPP::JT_Gateway(d->account->client()->rootTask());
    d->gateway = task;
    connect(task, &XMPP::Task::finished, this, &AddUserDlg::jt_getFinished);
    task->get(XMPP::Jid(d->services.at(index - 1)));
    task->go(true);
    d->taskStarted();
}

void AddUserDlg::jt_getFinished()
{
    // The slot is public, and without a task as sender there is nothing to evaluate.
    auto *task = qobject_cast<XMPP::JT_Gateway *>(sender());
    if (!task)
        return;
    // Forgotten at once, or the next choice of a service would delete this finished task and lower
    // the count a second time.
    d->gateway = nullptr;
    d->taskEnded();
    if (task->success()) {
        d->gb_trans->setEnabled(true);
        d->lb_transDesc->setText(task->desc());
    } else {
        translationError(task->statusString());
    }
}

// Runs for changes made by code as well: clearing the prompt in serviceActivated() disables the
// button too.
void AddUserDlg::le_transPromptChanged(const QString &text)
{
    d->pb_transGet->setEnabled(!text.isEmpty());
}

void AddUserDlg::getTransID()
{
    const int index = d->cb_service->currentIndex();
    if (index < 1 || index > d->services.size() || !d->account || !d->account->client())
        return;
    // Locked until jt_setFinished(), which reads the service name and the typed text again for its
    // messages and the nickname; both must still belong to this request.
    d->cb_service->setEnabled(false);
    d->le_transPrompt->setEnabled(false);
    d->pb_transGet->setEnabled(false);
    auto *task = new XMPP::JT_Gateway(d->account->client()->rootTask());
    connect(task, &XMPP::Task::finished, this, &AddUserDlg::jt_setFinished);
    task->set(XMPP::Jid(d->services.at(index - 1)), d->le_transPrompt->text());
    task->go(true);
    d->taskStarted();
}

void AddUserDlg::jt_setFinished()
{
    auto *task = qobject_cast<XMPP::JT_Gateway *>(sender());
    // Unlocked before the result is looked at, so that each of the returns below leaves the form
    // usable.
    d->cb_service->setEnabled(true);
    d->le_transPrompt->setEnabled(true);
    d->pb_transGet->setEnabled(true);
    d->taskEnded();
    if (!task || !task->success()) {
        translationError(task ? task->statusString() : QString());
        d->le_transPrompt->setFocus();
        return;
    }
    QString address = task->translatedJid().full();
    // Without a translated JID the prompt is tried, as an answer may carry the address there.
    if (address.isEmpty())
        address = task->prompt();
    // A contact behind a gateway has a name there; an answer that brings none (the task
    // then keeps the typed name as its prompt) translated nothing.
    const XMPP::Jid translated(address);
    // Validity alone is not enough: a typed "anna" that comes back unchanged parses as a domain,
    // which is valid but has an empty node.
    if (!translated.isValid() || translated.node().isEmpty()) {
        translationError(tr("The service gave no XMPP address for \"%1\".").arg(d->le_transPrompt->text()));
        d->le_transPrompt->setFocus();
        return;
    }
    d->le_jid->setText(address);
    // The foreign name becomes the suggested nickname; it has to be copied before the prompt is
    // cleared, which also disables the Get button.
    d->le_nick->setText(d->le_transPrompt->text());
    d->le_transPrompt->clear();
    // Shows the beginning of an address too long for the field.
    d->le_jid->setCursorPosition(0);
    d->le_nick->setCursorPosition(0);
    d->le_nick->setFocus();
    // Selected so that typing replaces the suggestion.
    d->le_nick->selectAll();
}

void AddUserDlg::translationError(const QString &reason)
{
    const QString nbsp = QStringLiteral("&nbsp;&nbsp;");
    const QString text
        = tr("<qt>\nThere was an error getting the Service ID translation information from \"%1\".<br>Reason: "
             "%2<br><br>The service may not support this feature.  In this case you will need to enter the XMPP "
             "address manually for the contact you wish to add.  Examples:<br><br>")
              .arg(d->cb_service->currentText().toHtmlEscaped(),
                  reason.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")))
        + nbsp + QStringLiteral("jabberuser@somehost.com<br>") + nbsp
        + QStringLiteral("1234567@[XMPP address of Transport]<br>") + nbsp
        + QStringLiteral("foo%hotmail.com@[XMPP address of Transport]<br>") + QStringLiteral("</qt>");
    auto *box = new QMessageBox(QMessageBox::Information, appCaption(tr("Error")), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void AddUserDlg::getVCardActivated()
{
    const XMPP::Jid jid(d->le_jid->text().trimmed());
    // Checked again although the button is disabled for invalid addresses, as the slot is public.
    if (jid.isValid() && d->account)
        d->account->actionInfo(jid, true);
}

void AddUserDlg::resolveNickActivated()
{
    const XMPP::Jid jid(d->le_jid->text().trimmed());
    VCardFactory *cards = d->account ? d->account->vcardFactory() : nullptr;
    if (!jid.isValid() || !cards)
        return;
    VCardRequest *request = cards->requestVCard(d->account, jid);
    // With the dialog as context, an answer that arrives after it is gone is dropped. The address
    // is captured by value, so the fallback below names the contact asked about even if the field
    // was edited meanwhile.
    connect(request, &VCardRequest::finished, this, [this, request, jid] {
        const XMPP::VCard4 card = request->resultVCard();
        // A failed request or an empty card leaves the nickname as the user typed it.
        if (!request->succeeded() || card.isNull())
            return;
        QString nick = nickFromVCard(card);
        // A card without a usable name still gives a nickname: the address without its resource.
        if (nick.isEmpty())
            nick = jid.bare();
        d->le_nick->setText(nick);
    });
}
