/*
 * Shows OpenPGP text to the user: an error box for a failed encrypted send, and a read-only text
 * window that both public functions share. The diagnostics open modally from the error box, while
 * the GnuPG text gets a window that blocks nothing.
 */
#include "pgpwindows.h"

#include "gpgprocess.h"
#include "pgputil.h"
#include "windowhelpers.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

void showTextWindow(const QString &title, const QString &text, bool modal)
{
    // The window has no parent and deletes itself when closed, so it has to come from new, and the
    // pointer must not be used after exec().
    auto *window = new QDialog;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    auto *layout = new QVBoxLayout(window);
    auto *view = new QPlainTextEdit(window);
    view->setReadOnly(true);
    view->setPlainText(text);
    layout->addWidget(view);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
    QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::reject);
    layout->addWidget(buttons);
    window->resize(560, 240);
    if (modal) {
        window->exec();
    } else {
        window->show();
    }
}

} // namespace

void showEncryptedSendError(const QString &reason, const QString &diagnostics)
{
    // Clicking a button closes a message box, so a fresh one is built after the diagnostics window
    // is closed. Any other way out of the box ends the loop.
    for (;;) {
        QMessageBox box(QMessageBox::Critical, PGPUtil::tr("Error"),
            PGPUtil::tr("There was an error trying to send the message encrypted.\nReason: %1.").arg(reason),
            QMessageBox::Ok);
        QPushButton *details = box.addButton(PGPUtil::tr("Diagnostics"), QMessageBox::ActionRole);
        box.exec();
        if (box.clickedButton() != details)
            return;
        showTextWindow(PGPUtil::tr("OpenPGP Diagnostic Text"), diagnostics, true);
    }
}

void showGpgInfo()
{
    GpgProcess::infoLater(PGPUtil::instance(),
        [](bool, const QString &text) { showTextWindow(appCaption(PGPUtil::tr("GnuPG info")), text, false); });
}
