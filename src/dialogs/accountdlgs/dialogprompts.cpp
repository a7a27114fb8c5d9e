/*
 * Puts an account's questions to the user and hands back the answers. Methods that take a callback
 * return while the dialog is still open and answer later; those that return a value wait for the
 * user. Dialogs that stay open are tied to the account's signals: its destruction removes them,
 * and a disconnect or reconnect also rejects the password and certificate questions, which belong
 * to one login attempt.
 */
#include "dialogprompts.h"

#include "certificatedisplaydialog.h"
#include "certificateerrordialog.h"
#include "fileutil.h"
#include "kivaccount.h"
#include "passdialog.h"
#include "pgpkeydlg.h"
#include "servercertificates.h"
#include "windowhelpers.h"

#include <QtWidgets/QMessageBox>

// No nested event loop: the account can go while the user types, the program quit.
void DialogPrompts::askPassword(
    KivAccount *account, PasswordQuestion why, bool keep, std::function<void(const PasswordAnswer &)> answer)
{
    // No parent is passed, so the dialog is freed by closing or by the account's destroyed signal
    // below.
    auto *dialog = new PassDialog(account->jid().full());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The form's title says the server refused the password; one never given was not wrong.
    const QString title = why == PasswordQuestion::Refused ? dialog->windowTitle() : PassDialog::tr("Account Password");
    dialog->setWindowTitle(appCaption(title));
    dialog->setSavePasswordChecked(keep);
    // Set before show(): Qt applies a modality change to a visible window only after it has been
    // hidden and shown again.
    dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer = std::move(answer)](int result) {
        // Answered once: a later reject of the closed dialog says nothing more.
        QObject::disconnect(dialog, &QDialog::finished, nullptr, nullptr);
        PasswordAnswer given;
        // Accepting with an empty field counts as no answer. Pressing Ok on a blank password gives
        // the same result as Cancel: given is false, and password and keep are left as they were
        // constructed.
        given.given = result == QDialog::Accepted && !dialog->password().isEmpty();
        if (given.given) {
            given.password = dialog->password();
            given.keep = dialog->isSavePasswordChecked();
        }
        answer(given);
    });
    // The attempt the question belongs to has ended: nothing to continue.
    QObject::connect(account, &KivAccount::disconnected, dialog, &QDialog::reject);
    QObject::connect(account, &KivAccount::reconnecting, dialog, &QDialog::reject);
    // The question dies with the account that asked it, unanswered.
    QObject::connect(account, &QObject::destroyed, dialog, [dialog] {
        QObject::disconnect(dialog, &QDialog::finished, nullptr, nullptr);
        dialog->deleteLater();
    });
    dialog->show();
}

void DialogPrompts::askServerCertificate(
    KivAccount *account, const CertificateQuestion &question, std::function<void(CertificateAnswer)> answer)
{
    // The callback moves into the dialog; this method keeps the pointer only to tie the dialog to
    // the account's connection and lifetime.
    CertificateErrorDialog *dialog = CertificateErrorDialog::ask(question, std::move(answer));
    // The attempt the question belongs to has ended: nothing to continue.
    QObject::connect(account, &KivAccount::disconnected, dialog, &QDialog::reject);
    QObject::connect(account, &KivAccount::reconnecting, dialog, &QDialog::reject);
    QObject::connect(account, &QObject::destroyed, dialog, &QObject::deleteLater);
}

// Blocks until the user decides. No is the default and also what Escape gives, so only a
// deliberate Yes returns true.
bool DialogPrompts::keepPasswordInFile(KivAccount *account, const QString &problem)
{
    return QMessageBox::question(nullptr, appCaption(KivAccount::tr("Keychain failure")),
               KivAccount::tr("The password of %1 could not be saved in the system keychain (%2).\n"
                              "Keep it in a file that is not encrypted instead?\n"
                              "Without it, you will be asked for the password again next time.")
                   .arg(account->jid().bare(), problem),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void DialogPrompts::showServerCertificate(
    KivAccount *account, const QCA::Certificate &certificate, int result, int validity)
{
    auto *dialog = new CertificateDisplayDialog(certificate, result, validity);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    // There is no answer to deliver, so the account's end only has to remove the window; no
    // callback needs cutting off first.
    QObject::connect(account, &QObject::destroyed, dialog, &QObject::deleteLater);
    dialog->show();
}

void DialogPrompts::bindPresenceKey(KivAccount *account, const QString &jid, const QString &keyId,
    const QString &userId, std::function<void(bool)> answer)
{
    // The three values go into one arg() call, which replaces them in a single pass. A user ID
    // that itself contains "%1" therefore stays as it is, where chained calls could substitute
    // into it.
    auto *box = new QMessageBox(QMessageBox::Question, appCaption(KivAccount::tr("OpenPGP key")),
        KivAccount::tr("%1 signs its presence with the OpenPGP key %2 (%3).\n"
                       "Use this key for encrypted messages to %1?")
            .arg(jid, keyId, userId),
        QMessageBox::Yes | QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::No);
    // The address and user ID are shown literally, whatever markup they contain.
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    // Any end other than the Yes button, closing the window included, answers false.
    QObject::connect(box, &QMessageBox::finished, box,
        [box, answer = std::move(answer)](int) { answer(box->clickedButton() == box->button(QMessageBox::Yes)); });
    // The question dies with the account that asked it, unanswered.
    QObject::connect(account, &QObject::destroyed, box, [box] {
        // Disconnected before the deferred deletion, so no finished signal can reach the callback
        // once the account is gone.
        QObject::disconnect(box, &QMessageBox::finished, nullptr, nullptr);
        box->deleteLater();
    });
    box->show();
}

void DialogPrompts::tellNoContactKey(KivAccount *, const QString &jid)
{
    // The text is HTML, so the address is escaped before it is inserted.
    QMessageBox::information(nullptr, appCaption(KivAccount::tr("No key")),
        KivAccount::tr("<p>Kivora was unable to locate the OpenPGP key to use for <b>%1</b>.<br><br>This can happen if "
                       "you do not have the key that the contact is advertising via signed presence, or if the "
                       "contact is not advertising any key at all.</p>")
            .arg(jid.toHtmlEscaped()));
}

// The key is the return value, so the caller waits for the choice instead of passing a callback.
QString DialogPrompts::chooseContactKey(KivAccount *, const QString &candidate, const QString &title)
{
    return PGPKeyDlg::pickKey(PGPUtil::PublicKeys, candidate, title);
}

QString DialogPrompts::chooseAvatarFile(KivAccount *)
{
    return FileUtil::chooseImageFile(nullptr);
}
