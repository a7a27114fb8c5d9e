/*
 * Runs the stages of an ad-hoc command in one window. The constructor builds the widgets, picks
 * the buttons from the actions the command allows and shows the dialog. A button's slot packs the
 * form's fields into a new command with the stored node and session id, and sendStage() sends it
 * as a task. When that task finishes, commandExecuted() either loads the reply into the same note
 * and form through showCommand() or closes the dialog, which then deletes itself.
 */
#include "ahcformdlg.h"

#include "ahcexecutetask.h"
#include "busywidget.h"
#include "client.h"
#include "xdatawidget.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

class AHCFormDlg::Private {
public:
    XMPP::Jid receiver;
    // The dialog has no parent; it goes with the account's session.
    QPointer<XMPP::Client> client;
    QString node;
    // Goes back with each stage sent from here, so that the responder can tell which running
    // command it belongs to.
    QString sessionId;
    XDataWidget *form = nullptr;
    QLabel *note = nullptr;
    QScrollArea *scrollArea = nullptr;
    BusyWidget *busy = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
};

AHCFormDlg::AHCFormDlg(const XMPP::AHCommand &command, const XMPP::Jid &receiver, XMPP::Client *client, bool final,
    QNetworkAccessManager *network)
    : QDialog(nullptr)
    , d(new Private)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("AHCFormDlg"));
    resize(640, 480);
    d->receiver = receiver;
    d->client = client;
    d->node = command.node();
    d->sessionId = command.sessionId();

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    d->note = new QLabel(this);
    d->note->setObjectName(QStringLiteral("lb_note"));
    d->note->setWordWrap(true);
    // A responder's text, never markup.
    d->note->setTextFormat(Qt::PlainText);
    grid->addWidget(d->note, 0, 0, 1, 2);
    d->scrollArea = new QScrollArea(this);
    d->scrollArea->setObjectName(QStringLiteral("scrollArea"));
    d->scrollArea->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    d->scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d->scrollArea->setWidgetResizable(true);
    grid->addWidget(d->scrollArea, 1, 0, 1, 2);
    d->busy = new BusyWidget(this);
    d->busy->setObjectName(QStringLiteral("busy"));
    grid->addWidget(d->busy, 2, 0);
    d->buttonBox = new QDialogButtonBox(this);
    d->buttonBox->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(d->buttonBox, 2, 1);

    d->form = new XDataWidget(this, client, receiver, network);
    // Its form and tasks reach the session, which is gone once the account is removed.
    if (client)
        connect(client, &QObject::destroyed, this, [this] { delete this; });
    d->scrollArea->setWidget(d->form);

    showCommand(command);
    // A final dialog sends nothing, so it has no use for the busy indicator.
    d->busy->setVisible(!final);

    if (final) {
        QPushButton *ok = d->buttonBox->addButton(QDialogButtonBox::Ok);
        connect(ok, &QPushButton::clicked, this, &QWidget::close);
    } else if (command.actions().isEmpty()) {
        // With no list of actions there is one way on: Finish sends Execute, which leaves the
        // choice of the next step to the responder.
        QPushButton *finish = d->buttonBox->addButton(tr("Finish"), QDialogButtonBox::AcceptRole);
        connect(finish, &QPushButton::clicked, this, &AHCFormDlg::doExecute);
        QPushButton *cancel = d->buttonBox->addButton(QDialogButtonBox::Cancel);
        connect(cancel, &QPushButton::clicked, this, &AHCFormDlg::doCancel);
    } else {
        const XMPP::AHCommand::ActionList actions = command.actions();
        // Adds one button for an action and connects it to one of two slots. If the command allows
        // Prev and Next with Next as default, Previous gets doPrev(), Next gets doExecute() and
        // the focus, and Finish stays disabled.
        const auto add = [&](const QString &text, QDialogButtonBox::ButtonRole role, XMPP::AHCommand::Action action,
                             void (AHCFormDlg::*plain)(), void (AHCFormDlg::*asDefault)()) {
            QPushButton *button = d->buttonBox->addButton(text, role);
            button->setEnabled(actions.contains(action));
            // An action that is not allowed keeps its place as a disabled button, without a
            // connection.
            if (!button->isEnabled())
                return;
            if (command.defaultAction() == action) {
                button->setDefault(true);
                button->setFocus();
                connect(button, &QPushButton::clicked, this, asDefault);
            } else {
                connect(button, &QPushButton::clicked, this, plain);
            }
        };
        // Both slots are doPrev(): going back has to be named as such even when it is the default,
        // since Execute would not say so.
        add(tr("Previous"), QDialogButtonBox::ActionRole, XMPP::AHCommand::Prev, &AHCFormDlg::doPrev,
            &AHCFormDlg::doPrev);
        add(tr("Next"), QDialogButtonBox::ActionRole, XMPP::AHCommand::Next, &AHCFormDlg::doNext,
            &AHCFormDlg::doExecute);
        add(tr("Finish"), QDialogButtonBox::AcceptRole, XMPP::AHCommand::Complete, &AHCFormDlg::doComplete,
            &AHCFormDlg::doExecute);
        QPushButton *cancel = d->buttonBox->addButton(QDialogButtonBox::Cancel);
        // A focused auto-default button takes the Enter key; without this, Enter on Cancel would
        // cancel instead of pressing the default button.
        cancel->setAutoDefault(false);
        connect(cancel, &QPushButton::clicked, this, &AHCFormDlg::doCancel);
    }

    const QString title = command.data().title();
    setWindowTitle(title.isEmpty() ? receiver.full() : QStringLiteral("%1 (%2)").arg(title, receiver.full()));
    adjustSize();
    show();
}

AHCFormDlg::~AHCFormDlg()
{
    delete d;
}

XDataWidget *AHCFormDlg::formWidget() const
{
    return d->form;
}

void AHCFormDlg::showCommand(const XMPP::AHCommand &command)
{
    d->note->setText(command.noteText());
    d->note->setVisible(command.hasNote());
    d->form->loadForm(command.data(), true);
    // SetFixedSize holds the form widget at its layout's size hint, whatever size the scroll area
    // would give it.
    if (d->form->layout())
        d->form->layout()->setSizeConstraint(QLayout::SetFixedSize);
    // A reply with only a note hides the form area. One with no data, no note and no instructions
    // keeps it, so the dialog is not left blank.
    d->scrollArea->setVisible(command.hasData() || (!command.hasNote() && command.data().instructions().isEmpty()));
}

XMPP::XData AHCFormDlg::submittedForm() const
{
    XMPP::XData form(XMPP::XData::Submit);
    form.setFields(d->form->fields());
    return form;
}

namespace {

void sendStage(AHCFormDlg *dialog, BusyWidget *busy, XMPP::Client *client, const XMPP::Jid &receiver,
    const XMPP::AHCommand &command)
{
    // The session may have gone since the dialog opened; the request is then dropped before the
    // busy indicator starts.
    if (!client)
        return;
    busy->start();
    auto *task = new XMPP::AHCExecuteTask(receiver, command, client->rootTask());
    // Connected before go(), so that the end of the task cannot be missed.
    QObject::connect(task, &XMPP::Task::finished, dialog, &AHCFormDlg::commandExecuted);
    task->go(true);
}

} // namespace

void AHCFormDlg::doPrev()
{
    sendStage(this, d->busy, d->client, d->receiver,
        XMPP::AHCommand(d->node, submittedForm(), d->sessionId, XMPP::AHCommand::Prev));
}

void AHCFormDlg::doNext()
{
    sendStage(this, d->busy, d->client, d->receiver,
        XMPP::AHCommand(d->node, submittedForm(), d->sessionId, XMPP::AHCommand::Next));
}

void AHCFormDlg::doComplete()
{
    sendStage(this, d->busy, d->client, d->receiver,
        XMPP::AHCommand(d->node, submittedForm(), d->sessionId, XMPP::AHCommand::Complete));
}

void AHCFormDlg::doExecute()
{
    sendStage(this, d->busy, d->client, d->receiver,
        XMPP::AHCommand(d->node, submittedForm(), d->sessionId, XMPP::AHCommand::Execute));
}

void AHCFormDlg::doCancel()
{
    // Cancel carries no form. The dialog stays open until the reply comes, and closes then if that
    // has no payload.
    sendStage(this, d->busy, d->client, d->receiver, XMPP::AHCommand(d->node, d->sessionId, XMPP::AHCommand::Cancel));
}

void AHCFormDlg::commandExecuted()
{
    d->busy->stop();
    // Relies on sender(), so this works as the slot of a task's signal; called directly it finds
    // no task and closes the dialog.
    auto *task = qobject_cast<XMPP::AHCExecuteTask *>(sender());
    if (task && task->hasPayload())
        showCommand(task->replyCommand());
    else
        close();
}
