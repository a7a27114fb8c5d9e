/*
 * Asks whether to go on despite a certificate that failed its check, and reports the choice to a
 * callback. The constructor builds the dialog and its buttons; a click records the choice in the
 * private data, and answer() combines it with the dialog's result. ask() wraps this for callers:
 * it creates the dialog on the heap, shows it and returns at once, so the answer arrives later
 * through finished(). The details button opens a second dialog on top and leaves the question
 * open.
 */
#include "certificateerrordialog.h"

#include "certificatedisplaydialog.h"
#include "servercertificates.h"

#include <QtCrypto>
#include <QtGui/QIcon>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

// Keeps the certificate and its verdict for the details button, which may be pressed long after
// the constructor has returned.
class CertificateErrorDialog::Private {
public:
    QCA::Certificate certificate;
    int result = 0;
    int validity = 0;
    QPushButton *trustButton = nullptr;
    QPushButton *connectButton = nullptr;
    // Stays Cancel until one of the two accepting buttons is clicked, so a dialog accepted by any
    // other route still answers Cancel.
    CertificateAnswer chosen = CertificateAnswer::Cancel;
    bool answered = false;
};

CertificateErrorDialog::CertificateErrorDialog(const QString &title, const QString &host,
    const QCA::Certificate &certificate, int result, int validity, const QString &domainOffered, QWidget *parent)
    : QDialog(parent)
    , d(new Private)
{
    d->certificate = certificate;
    d->result = result;
    d->validity = validity;
    setWindowTitle(title);

    auto *iconLabel = new QLabel(this);
    // The style's own warning icon stands in when the icon theme has none.
    const QIcon warning = QIcon::fromTheme(
        QStringLiteral("dialog-warning"), style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this));
    iconLabel->setPixmap(warning.pixmap(64, 64));
    auto *message = new QLabel(this);
    // The host and the reasons are plain words; no markup may come from them.
    message->setTextFormat(Qt::PlainText);
    message->setText(tr("The %1 certificate failed the authenticity test.").arg(host) + QStringLiteral("\n\n")
        + certificateResultText(result, validity));
    auto *content = new QHBoxLayout;
    content->addWidget(iconLabel);
    content->addWidget(message);
    content->addStretch();

    auto *buttons = new QDialogButtonBox(this);
    // Not the "no" role: the box would reject the dialog on it.
    QPushButton *details = buttons->addButton(tr("&Details..."), QDialogButtonBox::ActionRole);
    d->connectButton = buttons->addButton(tr("&Connect anyway"), QDialogButtonBox::AcceptRole);
    // A non-empty offered domain changes only the wording. The button and the answer it gives,
    // Trust, are the same in both cases.
    d->trustButton
        = buttons->addButton(domainOffered.isEmpty() ? tr("&Trust this certificate") : tr("&Trust this domain"),
            QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The button box emits clicked() before accepted(), so the choice is stored by the time
    // accept() leads to finished() and the callback reads it. Both accepting buttons share one
    // role, so the role alone could not tell them apart.
    connect(buttons, &QDialogButtonBox::clicked, this, [this](QAbstractButton *button) {
        if (button == d->trustButton)
            d->chosen = CertificateAnswer::Trust;
        else if (button == d->connectButton)
            d->chosen = CertificateAnswer::ConnectAnyway;
    });
    connect(details, &QPushButton::clicked, this, [this] {
        // Modal on top of this one, without a nested loop: this dialog may go meanwhile.
        auto *display = new CertificateDisplayDialog(d->certificate, d->result, d->validity, this);
        // A new display is created for every press, so each must delete itself on closing or they
        // would pile up until this dialog goes.
        display->setAttribute(Qt::WA_DeleteOnClose);
        display->setWindowModality(Qt::WindowModal);
        display->show();
    });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(content);
    layout->addWidget(buttons);
}

CertificateErrorDialog::~CertificateErrorDialog() = default;

// The result is checked first: a choice recorded by a click counts only if the dialog was then
// really accepted.
CertificateAnswer CertificateErrorDialog::answer() const
{
    return result() == QDialog::Accepted ? d->chosen : CertificateAnswer::Cancel;
}

CertificateErrorDialog *CertificateErrorDialog::ask(
    const CertificateQuestion &question, std::function<void(CertificateAnswer)> answer, QWidget *parent)
{
    auto *dialog = new CertificateErrorDialog(question.title, question.host, question.certificate, question.result,
        question.validity, question.domainOffered, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    // The dialog is also the context object, so deleting it before it finishes drops the
    // connection and the callback is never called.
    connect(dialog, &QDialog::finished, dialog, [dialog, answer = std::move(answer)] {
        // finished() comes again when a hidden dialog is rejected once more.
        if (dialog->d->answered)
            return;
        // Set before the callback runs, so that a second finished() raised from within it is
        // ignored.
        dialog->d->answered = true;
        answer(dialog->answer());
    });
    dialog->show();
    return dialog;
}
