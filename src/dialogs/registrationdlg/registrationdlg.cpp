/*
 * Runs a service registration as two requests in turn: fetch the form, then submit what the user
 * filled in. The constructor builds the widgets hidden and starts the fetch; its answer fills the
 * container and shows the window, and the Register button sends the result. Both requests end in
 * jt_finished(), which relies on the stored action to tell them apart. The dialog holds at most
 * one current task, and starting another deletes the one before. The account is tracked weakly,
 * since it can go away first.
 */
#include "registrationdlg.h"
#include "accountenvironment.h"
#include "serviceform.h"

#include "busywidget.h"
#include "client.h"
#include "form.h"
#include "jt_xregister.h"
#include "kivaccount.h"
#include "textformat.h"
#include "windowhelpers.h"
#include "xdata.h"
#include "xdatawidget.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

class RegistrationDlg::Private {
public:
    // Names the request last started. It keeps its value after the answer arrives, so done() also
    // asks the busy widget whether a request is still running.
    enum Action { Fetching = 0, Submitting = 1 };

    XMPP::Jid jid;
    QPointer<KivAccount> account;
    // Weak because the task is started with go(true) and deletes itself once it has finished.
    QPointer<JT_XRegister> task;
    int action = Fetching;
    // The form as fetched. A data form submission still needs it, for the address of the service.
    XMPP::Form form;
    QScopedPointer<ServiceForm> fields;

    QLabel *topLabel = nullptr;
    QWidget *container = nullptr;
    QGridLayout *grid = nullptr;
    BusyWidget *busy = nullptr;
    QPushButton *registerButton = nullptr;
    QPushButton *closeButton = nullptr;

    void setInstructions(const QString &instructions)
    {
        // Both the JID and the instructions come from outside: escaped before any markup.
        topLabel->setText(QStringLiteral("<b>")
            + RegistrationDlg::tr("Registration for \"%1\":").arg(jid.full().toHtmlEscaped())
            + QStringLiteral("</b><br><br>") + TextFormat::plainToRich(instructions));
        topLabel->show();
    }
};

RegistrationDlg::RegistrationDlg(const XMPP::Jid &jid, KivAccount *account)
    : QDialog(nullptr)
    , d(new Private)
{
    setAttribute(Qt::WA_DeleteOnClose);
    d->jid = jid;
    d->account = account;
    setWindowTitle(tr("Registration: %1").arg(jid.full()));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    d->topLabel = new QLabel(this);
    d->topLabel->setObjectName(QStringLiteral("lb_top"));
    d->topLabel->setWordWrap(true);
    d->topLabel->setTextFormat(Qt::RichText);
    d->topLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    d->topLabel->hide();
    layout->addWidget(d->topLabel);

    d->container = new QWidget(this);
    d->container->setObjectName(QStringLiteral("gr_form"));
    d->grid = new QGridLayout(d->container);
    d->grid->setSpacing(4);
    d->grid->setContentsMargins(0, 0, 0, 0);
    d->fields.reset(new ServiceForm(d->grid));
    d->container->hide();
    layout->addWidget(d->container);

    auto *line = new QFrame(this);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    line->setFixedHeight(2);
    layout->addWidget(line);

    auto *buttons = new QHBoxLayout;
    d->busy = new BusyWidget(this);
    buttons->addWidget(d->busy);
    buttons->addStretch(1);
    d->registerButton = new QPushButton(tr("&Register"), this);
    d->registerButton->setObjectName(QStringLiteral("pb_reg"));
    d->registerButton->setDefault(true);
    d->registerButton->hide();
    buttons->addWidget(d->registerButton);
    d->closeButton = new QPushButton(tr("&Close"), this);
    d->closeButton->setObjectName(QStringLiteral("pb_close"));
    buttons->addWidget(d->closeButton);
    layout->addLayout(buttons);

    connect(d->registerButton, &QPushButton::clicked, this, &RegistrationDlg::doRegSet);
    connect(d->closeButton, &QPushButton::clicked, this, &QWidget::close);

    // Paired with untrackDialog() in the destructor.
    d->account->trackDialog(this, d->jid);
    // The dialog has no parent: it must not outlive its account.
    connect(account, &QObject::destroyed, this, &QObject::deleteLater);
    // Comes last because the fetch already uses the label and the busy widget.
    doRegGet();
}

RegistrationDlg::~RegistrationDlg()
{
    // Drops a request that is still running, so that no answer is delivered to a dialog being
    // destroyed. After a finished request the pointer is null and the delete does nothing.
    delete d->task;
    // Null when the account was destroyed first, which is one of the ways this dialog gets
    // deleted.
    if (d->account)
        d->account->untrackDialog(this);
}

XMPP::Jid RegistrationDlg::jid() const
{
    return d->jid;
}

QLabel *RegistrationDlg::topLabel() const
{
    return d->topLabel;
}

QWidget *RegistrationDlg::formContainer() const
{
    return d->container;
}

QPushButton *RegistrationDlg::registerButton() const
{
    return d->registerButton;
}

QPushButton *RegistrationDlg::closeButton() const
{
    return d->closeButton;
}

BusyWidget *RegistrationDlg::busyWidget() const
{
    return d->busy;
}

XDataWidget *RegistrationDlg::dataFormWidget() const
{
    return d->fields->dataFormWidget();
}

QList<QLineEdit *> RegistrationDlg::legacyEdits() const
{
    return d->fields->legacyEdits();
}

// Closing the window also ends up here, through reject(). The question appears only while a
// submission is under way; during a fetch, or once an answer has come, the dialog closes at once.
void RegistrationDlg::done(int result)
{
    if (d->busy->isActive() && d->action == Private::Submitting) {
        const int answer = QMessageBox::information(this, tr("Busy"),
            tr("<qt>Registration has already been submitted, so closing this window will not prevent the "
               "registration from happening.  Do you still wish to close?</qt>"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    QDialog::done(result);
}

void RegistrationDlg::doRegGet()
{
    d->topLabel->setText(tr("Fetching registration form for %1 ...").arg(d->jid.full().toHtmlEscaped()));
    d->topLabel->show();
    d->busy->start();
    d->action = Private::Fetching;
    delete d->task;
    d->task = new JT_XRegister(d->account->client()->rootTask());
    connect(d->task, &XMPP::Task::finished, this, &RegistrationDlg::jt_finished);
    d->task->getForm(d->jid);
    d->task->go(true);
}

void RegistrationDlg::doRegSet()
{
    // Checked before anything is changed, so without a connection the form stays enabled with its
    // entries.
    if (!d->account || !d->account->ensureConnected(this))
        return;
    delete d->task;
    d->task = new JT_XRegister(d->account->client()->rootTask());
    // The kind of form on display decides the kind of answer: a data form widget exists only if
    // the service sent a data form, otherwise the legacy fields are sent.
    if (d->fields->dataFormWidget())
        d->task->submitDataForm(d->form, d->fields->filledDataForm());
    else
        d->task->setForm(d->fields->filledLegacyForm());
    // Locks the entries and the button until jt_finished() enables them again, which prevents a
    // second submission in the meantime.
    d->container->setEnabled(false);
    d->registerButton->setEnabled(false);
    d->busy->start();
    d->action = Private::Submitting;
    // Connected before go(), so that even an immediate finish is noticed.
    connect(d->task, &XMPP::Task::finished, this, &RegistrationDlg::jt_finished);
    d->task->go(true);
}

void RegistrationDlg::jt_finished()
{
    // Must precede every close() below: with the busy widget still active after a submission,
    // done() would ask whether to close although the answer is already here.
    d->busy->stop();
    d->container->setEnabled(true);
    d->registerButton->setEnabled(true);
    auto *task = qobject_cast<JT_XRegister *>(sender());
    // The task is in the middle of its own signal and will delete itself. Forgetting it here keeps
    // the destructor and doRegSet() from deleting it too.
    d->task = nullptr;
    if (!task)
        return;

    if (task->success() && d->action == Private::Fetching) {
        d->form = task->form();
        if (task->hasXData()) {
            const XMPP::XData data = task->xdata();
            // Without a title from the service, the one with the JID set by the constructor stays.
            if (!data.title().isEmpty())
                setWindowTitle(data.title());
            d->setInstructions(data.instructions());
            d->fields->showDataForm(data, d->account->client(), d->jid,
                d->account->environment() ? d->account->environment()->networkAccessManager() : nullptr);
        } else {
            d->setInstructions(d->form.instructions());
            d->fields->showLegacyForm(d->form);
            if (!d->fields->legacyEdits().isEmpty())
                d->fields->legacyEdits().first()->setFocus();
        }
        d->container->show();
        d->registerButton->show();
        show();
        // Lets the pending layout work for the newly added fields run first, so that the size hint
        // below takes them into account.
        QCoreApplication::processEvents();
        resize(sizeHint());
    } else if (task->success()) {
        closeChildDialogs(this);
        QMessageBox::information(this, tr("Success"), tr("Registration successful."), QMessageBox::Ok);
        close();
    } else if (d->action == Private::Submitting) {
        // Read before the message box, which runs its own event loop; after it, nothing touches
        // the task any more.
        const int code = task->statusCode();
        QMessageBox::critical(this, tr("Error"),
            tr("Error submitting registration form.\nReason: %1").arg(task->statusString()), QMessageBox::Ok);
        // Not acceptable: the user corrects the entries and submits again.
        if (code != 406) {
            closeChildDialogs(this);
            close();
        }
    } else {
        // A failed fetch leaves no form to show, so the dialog closes whatever the error code.
        QMessageBox::critical(this, tr("Error"),
            tr("Unable to retrieve registration form.\nReason: %1").arg(task->statusString()), QMessageBox::Ok);
        close();
    }
}
