/*
 * Shows an incoming CAPTCHA challenge to the user and sends the answer back. CaptchaWatcher
 * listens to one account's messages, drops challenges that are invalid or come from an unexpected
 * sender, looks for a window to place the prompt over and opens a CaptchaDlg there. The dialog
 * loads the challenge's form and submits its fields from done() once the user accepts. When the
 * prompt sits over a room's join dialog, rejecting the prompt rejects the join as well.
 */
#include "captchadlg.h"
#include "accountenvironment.h"

#include "accountlabel.h"
#include "client.h"
#include "groupchatjoinwindow.h"
#include "groupchatwindow.h"
#include "incomingmessages.h"
#include "jt_captchasender.h"
#include "kivaccount.h"
#include "message.h"
#include "openwindows.h"
#include "windowhelpers.h"
#include "xdata.h"
#include "xdatawidget.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

CaptchaDlg::CaptchaDlg(QWidget *parent, const XMPP::Jid &from, const QString &body,
    const XMPP::CaptchaChallenge &captcha, KivAccount *account)
    : QDialog(parent)
    , challenge(captcha)
{
    // challengeReceived() creates the dialog with new and keeps no pointer to it, so closing has
    // to free it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("You need to pass verification"));
    resize(400, 480);
    auto *layout = new QVBoxLayout(this);
    lb_ident = new AccountLabel(this);
    lb_ident->setObjectName(QStringLiteral("lb_ident"));
    lb_ident->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    lb_ident->setAccount(account);
    layout->addWidget(lb_ident, 1);
    lb_from = new QLabel(this);
    lb_from->setObjectName(QStringLiteral("lb_from"));
    // The address comes from the message, so it is shown literally and not parsed as rich text.
    lb_from->setTextFormat(Qt::PlainText);
    lb_from->setText(from.full());
    layout->addWidget(lb_from, 1);
    te_message = new QTextEdit(this);
    te_message->setObjectName(QStringLiteral("te_message"));
    te_message->setReadOnly(true);
    te_message->setPlainText(body);
    layout->addWidget(te_message, 2);
    auto *layoutForm = new QHBoxLayout;
    // The form gets the same arbiter address that done() later sends the answer to. An account
    // without an environment gives it no network access manager.
    form = new XDataWidget(this, account->client(), challenge.arbiter(),
        account->environment() ? account->environment()->networkAccessManager() : nullptr);
    XMPP::XData data = challenge.form();
    form->loadForm(data, true);
    layoutForm->addWidget(form);
    layout->addLayout(layoutForm, 2);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox, 1);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// accept() and reject() both end here, so this one override sees the result however the dialog is
// closed. The fields must be read before QDialog::done(), which closes the dialog and starts its
// deletion.
void CaptchaDlg::done(int result)
{
    // One answer at most, and only while the challenge is fresh.
    if (result == Accepted && !answered && challenge.isValid() && form->client()) {
        // Set before the task starts: deletion on close is deferred, so another accept could still
        // arrive and would send a second answer.
        answered = true;
        XMPP::XData data;
        data.setType(XMPP::XData::Submit);
        data.setFields(form->fields());
        // The task hangs on the client's root task and is its own connection context, so it can
        // finish after the dialog is gone.
        auto *task = new XMPP::JT_CaptchaSender(form->client()->rootTask());
        connect(task, &XMPP::Task::finished, task,
            [task] { qDebug(task->success() ? "captcha passed" : "captcha failed"); });
        task->set(challenge.arbiter(), data);
        task->go(true);
    }
    QDialog::done(result);
}

CaptchaWatcher::CaptchaWatcher(KivAccount *watched)
    : QObject(watched)
    , account(watched)
{
    connect(account->incomingMessages(), &IncomingMessages::captchaRequested, this, &CaptchaWatcher::challengeReceived);
}

// Two kinds of sender pass. For an account at example.org, the bare domain example.org passes as
// its own server; example.org/x or another domain does not. Those go on to the room check, which
// passes only if the client has a nick for that domain and node.
bool CaptchaWatcher::acceptsChallengeFrom(const XMPP::Jid &from) const
{
    if (from.isNull())
        return false;
    if (from.node().isEmpty() && from.resource().isEmpty() && from.domain() == account->jid().domain())
        return true;
    // A room the account is in the middle of joining (or in) names the user's nick.
    return !account->client()->groupChatNick(from.domain(), from.node()).isEmpty();
}

// Finds the window to open the prompt over. A bare room address tries the room's window, then its
// join dialog; an address with a resource, or one with no match, falls through to the chat
// dialogs. joinDialog is set only when the returned widget is the join dialog, which is how the
// caller knows that a join is pending.
QWidget *CaptchaWatcher::promptWindow(KivAccount *account, const XMPP::Jid &room, QWidget **joinDialog)
{
    *joinDialog = nullptr;
    if (!account || room.isNull())
        return nullptr;
    if (room.resource().isEmpty()) {
        if (GroupChatWindow *window = account->findGroupChatDialog(room, true))
            return window->widget();
        AccountEnvironment *environment = account->environment();
        OpenWindows *windows = environment ? environment->openWindows() : nullptr;
        if (GroupChatJoinWindow *join = windows ? windows->find<GroupChatJoinWindow>(account, room, true) : nullptr) {
            *joinDialog = join->widget();
            return *joinDialog;
        }
    }
    return account->findChatDialog(room, true);
}

// No room is known here. The null address makes promptWindow() return null, so the dialog opens
// without a parent and without a link to a join.
void CaptchaWatcher::messageReceived(const XMPP::Message &message)
{
    challengeReceived(XMPP::Jid(), message);
}

void CaptchaWatcher::challengeReceived(const XMPP::Jid &room, const XMPP::Message &message)
{
    const XMPP::CaptchaChallenge challenge(message);
    // Tested before the sender, so a message without a valid challenge is passed over without a
    // warning.
    if (!challenge.isValid())
        return;
    if (!acceptsChallengeFrom(message.from())) {
        qWarning("Dropped a CAPTCHA challenge from an unexpected sender");
        return;
    }
    QWidget *joinDialog = nullptr;
    QWidget *parent = promptWindow(account, room, &joinDialog);
    auto *dialog = new CaptchaDlg(parent, message.from(), message.body(), challenge, account);
    // Giving up on the challenge gives up on joining the room it guards.
    if (auto *join = qobject_cast<QDialog *>(joinDialog))
        connect(dialog, &QDialog::rejected, join, &QDialog::reject);
    dialog->show();
    bringWindowToFront(dialog);
    emit dialogOpened(dialog);
}
