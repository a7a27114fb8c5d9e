/*
 * Changes an account's password on the server and then in its settings. Ok leads to apply(), which
 * takes the known password from the settings or else the keychain; checkCurrent() compares it with
 * the typed one, and send() starts the request. finished() stores the new password on success or
 * reopens the form for another try. While the busy widget is active, done() refuses to close the
 * dialog, so finished() and disc() stop it before they close.
 */
#include "changepassworddlg.h"

#include "accountdialogs.h"
#include "accountkeychain.h"
#include "accountmodifydlg.h"
#include "busywidget.h"
#include "client.h"
#include "jt_register.h"
#include "kivaccount.h"
#include "passwordscrambler.h"
#include "passwordstore.h"
#include "windowhelpers.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

ChangePasswordDlg::ChangePasswordDlg(KivAccount *changedAccount, QWidget *parent)
    : QDialog(parent)
    , account(changedAccount)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
        | Qt::CustomizeWindowHint);
    resize(640, 260);
    auto *top = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    const auto row = [this, grid](int at, const QString &name, const QString &text) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setEchoMode(QLineEdit::Password);
        grid->addWidget(new QLabel(text, this), at, 0);
        grid->addWidget(edit, at, 1);
        return edit;
    };
    le_pwcur = row(0, QStringLiteral("le_pwcur"), tr("Current password:"));
    le_pwnew = row(1, QStringLiteral("le_pwnew"), tr("New password:"));
    le_pwver = row(2, QStringLiteral("le_pwver"), tr("Confirm new password:"));
    top->addLayout(grid);
    top->addSpacing(16);
    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    top->addWidget(line);
    auto *bottom = new QHBoxLayout;
    busy = new BusyWidget(this);
    busy->setObjectName(QStringLiteral("busy"));
    bottom->addWidget(busy);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    bottom->addWidget(buttonBox);
    top->addLayout(bottom);
    setTabOrder(le_pwcur, le_pwnew);
    setTabOrder(le_pwnew, le_pwver);

    // The destructor untracks with the same account, name and pointer; change the name in both
    // places together.
    AccountDialogs::track(account, "ChangePasswordDlg", this);
    connect(account, &KivAccount::disconnected, this, &ChangePasswordDlg::disc);
    setWindowTitle(appCaption(tr("Change Password")));
    // close() on a visible dialog passes through reject() to done(), so Cancel obeys the busy
    // check too.
    connect(buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &QDialog::close);
    // Ok is wired to apply() and not to accept(), so a failed check leaves the dialog open with
    // its fields.
    connect(buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &ChangePasswordDlg::apply);
    if (isKeychainEnabled())
        keychain = account->keychain()->store();
    resize(sizeHint());
}

ChangePasswordDlg::~ChangePasswordDlg()
{
    AccountDialogs::untrack(account, "ChangePasswordDlg", this);
}

// findChildren() searches recursively, so Ok and Cancel are switched along with the fields. The
// dialog itself is not in the list, and its title bar can still ask it to close.
void ChangePasswordDlg::setWidgetsEnabled(bool enabled)
{
    for (QWidget *w : findChildren<QWidget *>())
        w->setEnabled(enabled);
}

void ChangePasswordDlg::apply()
{
    if (le_pwcur->text().isEmpty() || le_pwnew->text().isEmpty() || le_pwver->text().isEmpty()) {
        QMessageBox::critical(this, tr("Error"), tr("You must fill out the fields properly before you can proceed."));
        return;
    }
    const QString stored = account->userAccount().password;
    // A password in the settings is compared at once. With none there and no keychain,
    // checkCurrent() gets an empty string and refuses.
    if (!stored.isEmpty() || !keychain) {
        checkCurrent(stored);
        return;
    }
    // With a kept salted hash the password itself may be only in the keychain.
    const QString key = XMPP::Jid(account->userAccount().jid).bare();
    // The read is answered by a signal. Until then the fields stay locked, so the text checked is
    // the text Ok was pressed on, and a second Ok cannot start another read.
    setWidgetsEnabled(false);
    // Owns the three connections below. Deleting it on the first matching reply drops them all, so
    // the check runs once per read; as a child of the dialog it also goes with it, and a late
    // reply then reaches nobody.
    auto *context = new QObject(this);
    const auto answer = [this, context, key](const QString &id, const QString &password) {
        // The store's signals carry the key they belong to; replies about other keys are ignored.
        if (id != key)
            return;
        delete context;
        setWidgetsEnabled(true);
        checkCurrent(password);
    };
    connect(keychain, &PasswordStore::passwordRead, context, answer);
    // A missing entry and a failed read both become an empty password, which checkCurrent()
    // refuses. All three signals are connected before read(), so an immediate reply is not lost.
    connect(keychain, &PasswordStore::notFound, context, [answer](const QString &id) { answer(id, QString()); });
    connect(keychain, &PasswordStore::failed, context, [answer](const QString &id) { answer(id, QString()); });
    keychain->read(key);
}

// The old password is compared here, on the client; the request in send() carries only the new
// one. An empty stored value proves nothing and is refused. The old password is checked first:
// with "a1" stored and typed, "b2" as new and "b3" as confirmation, only the two new fields are
// cleared and "a1" stays.
void ChangePasswordDlg::checkCurrent(const QString &stored)
{
    if (stored.isEmpty() || le_pwcur->text() != stored) {
        QMessageBox::critical(this, tr("Error"), tr("You entered your old password incorrectly.  Try again."));
        le_pwcur->clear();
        le_pwcur->setFocus();
        return;
    }
    if (le_pwnew->text() != le_pwver->text()) {
        QMessageBox::critical(
            this, tr("Error"), tr("New password and confirmation do not match.  Please enter them again."));
        le_pwnew->clear();
        le_pwver->clear();
        le_pwnew->setFocus();
        return;
    }
    send();
}

void ChangePasswordDlg::send()
{
    busy->start();
    setWidgetsEnabled(false);
    auto *task = new XMPP::JT_Register(account->client()->rootTask());
    connect(task, &XMPP::Task::finished, this, &ChangePasswordDlg::finished);
    task->changePassword(account->jid().node(), le_pwnew->text());
    task->go(true);
}

// Must run as a slot of the task, because sender() supplies the result. The busy widget is stopped
// first: close() ends in done(), which would return early while it is active.
void ChangePasswordDlg::finished()
{
    auto *task = qobject_cast<XMPP::JT_Register *>(sender());
    busy->stop();
    if (task && task->success()) {
        UserAccount settings = account->userAccount();
        settings.password = le_pwnew->text();
        settings.keepPassword = !settings.password.isEmpty();
        // The hash of the old password would fail the next login.
        settings.saltedPassword.clear();
        // savePassword() takes no argument, so the account must hold the new settings before it is
        // called.
        account->setUserAccount(settings);
        account->savePassword();
        // An account dialog that is open at the same time would otherwise go on holding the old
        // password.
        if (auto *dialog = static_cast<AccountModifyDlg *>(AccountDialogs::find(account, "AccountModifyDlg")))
            dialog->setPassword(settings.password);
        QMessageBox::information(this, tr("Success"), tr("Successfully changed password."));
        close();
    } else if (task && task->statusCode() != 0) {
        // The status text is escaped first and its newlines become <br> afterwards; the other way
        // round the tags would be escaped too.
        QMessageBox::critical(this, tr("Error"),
            tr("There was an error when trying to set the password.\nReason: %1")
                .arg(task->statusString().toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
        setWidgetsEnabled(true);
    }
}

void ChangePasswordDlg::disc()
{
    busy->stop();
    close();
}

// Guards every way of closing through QDialog, the title bar included. Returning early leaves the
// dialog visible, so it is still there to receive the server's reply.
void ChangePasswordDlg::done(int result)
{
    if (busy->isActive())
        return;
    QDialog::done(result);
}
