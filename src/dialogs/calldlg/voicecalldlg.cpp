/*
 * Shows the state of one voice call and passes the user's choices to a VoiceCaller engine. After
 * construction, call() or incoming() starts the dialog, and from then on setStatus() alone decides
 * the text and the usable buttons. The engine's signals are filtered by the peer's address, since
 * they may concern another call. Every way out passes through releaseCaller(), which ends a call
 * still open and then cuts the link to the engine.
 */
#include "voicecalldlg.h"

#include "voicecaller.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

VoiceCallDlg::VoiceCallDlg(const XMPP::Jid &jid, VoiceCaller *caller)
    : QDialog(nullptr)
    , jid_(jid)
    , caller_(caller)
{
    // The dialog deletes itself when closed, so whoever opened it must not use a plain pointer to
    // it after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setObjectName(QStringLiteral("VoiceCall"));
    resize(480, 200);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);
    lb_status = new QLabel(this);
    lb_status->setObjectName(QStringLiteral("lb_status"));
    lb_status->setAlignment(Qt::AlignCenter);
    layout->addWidget(lb_status);
    auto *grid = new QGridLayout;
    grid->setSpacing(6);
    pb_hangup = new QPushButton(QCoreApplication::translate("VoiceCall", "Hang Up"), this);
    pb_hangup->setObjectName(QStringLiteral("pb_hangup"));
    pb_accept = new QPushButton(QCoreApplication::translate("VoiceCall", "Accept"), this);
    pb_accept->setObjectName(QStringLiteral("pb_accept"));
    pb_reject = new QPushButton(QCoreApplication::translate("VoiceCall", "Reject"), this);
    pb_reject->setObjectName(QStringLiteral("pb_reject"));
    grid->addWidget(pb_hangup, 1, 0);
    grid->addWidget(pb_accept, 1, 1);
    grid->addWidget(pb_reject, 1, 2);
    layout->addLayout(grid);
    setWindowTitle(tr("Voice Call (%1)").arg(jid_.full()));

    if (caller_) {
        connect(caller_, &VoiceCaller::accepted, this, &VoiceCallDlg::accepted);
        connect(caller_, &VoiceCaller::rejected, this, &VoiceCallDlg::rejected);
        connect(caller_, &VoiceCaller::in_progress, this, &VoiceCallDlg::in_progress);
        connect(caller_, &VoiceCaller::terminated, this, &VoiceCallDlg::terminated);
    }
    // All three stay off until call() or incoming() sets the first status.
    pb_hangup->setEnabled(false);
    pb_accept->setEnabled(false);
    pb_reject->setEnabled(false);
    connect(pb_hangup, &QPushButton::clicked, this, &VoiceCallDlg::terminate_call);
    connect(pb_accept, &QPushButton::clicked, this, &VoiceCallDlg::accept_call);
    connect(pb_reject, &QPushButton::clicked, this, &VoiceCallDlg::reject_call);
}

// Records the status before anything else, as releaseCaller() judges by it whether the engine
// still has to be told of an end.
void VoiceCallDlg::setStatus(CallStatus status)
{
    status_ = status;
    // The texts are only marked for translation here and are translated by tr() on each use. A
    // status missing from the table would leave the label empty.
    static const struct {
        CallStatus status;
        const char *text;
    } statusTexts[] = {
        { Calling, QT_TR_NOOP("Calling") },
        { Accepting, QT_TR_NOOP("Accepting") },
        { Rejecting, QT_TR_NOOP("Rejecting") },
        { Terminating, QT_TR_NOOP("Hanging up") },
        { Accepted, QT_TR_NOOP("Accepted") },
        { Rejected, QT_TR_NOOP("Rejected") },
        { InProgress, QT_TR_NOOP("In progress") },
        { Terminated, QT_TR_NOOP("Terminated") },
        { Incoming, QT_TR_NOOP("Incoming Call") },
    };
    QString text;
    for (const auto &entry : statusTexts) {
        if (entry.status == status)
            text = tr(entry.text);
    }
    lb_status->setText(text);
    // These are the same four states in which releaseCaller() hangs up, so a new status for a
    // running call has to be added in both places.
    pb_hangup->setEnabled(status == Calling || status == Accepting || status == Accepted || status == InProgress);
    pb_accept->setEnabled(status == Incoming);
    pb_reject->setEnabled(status == Incoming);
}

void VoiceCallDlg::incoming()
{
    setStatus(Incoming);
}

void VoiceCallDlg::call()
{
    // Set before the engine is called, so that an answer arriving during the call is not
    // overwritten with "Calling".
    setStatus(Calling);
    if (caller_)
        caller_->call(jid_);
}

void VoiceCallDlg::accept_call()
{
    setStatus(Accepting);
    if (caller_)
        caller_->accept(jid_);
}

void VoiceCallDlg::reject_call()
{
    // Leaving Incoming first is what ends the mutual calls: releaseCaller() below would otherwise
    // come back here again.
    setStatus(Rejecting);
    if (caller_)
        caller_->reject(jid_);
    releaseCaller();
    close();
}

void VoiceCallDlg::terminate_call()
{
    // As in reject_call(), the new status keeps releaseCaller() from calling this method a second
    // time.
    setStatus(Terminating);
    if (caller_)
        caller_->terminate(jid_);
    releaseCaller();
    close();
}

void VoiceCallDlg::accepted(const XMPP::Jid &jid)
{
    if (jid.compare(jid_))
        setStatus(Accepted);
}

void VoiceCallDlg::in_progress(const XMPP::Jid &jid)
{
    if (jid.compare(jid_))
        setStatus(InProgress);
}

void VoiceCallDlg::rejected(const XMPP::Jid &jid)
{
    if (!jid.compare(jid_))
        return;
    // The peer has already ended the call. With this status releaseCaller() sends nothing back and
    // just disconnects, while the window stays open to show the result.
    setStatus(Rejected);
    releaseCaller();
}

void VoiceCallDlg::terminated(const XMPP::Jid &jid)
{
    if (!jid.compare(jid_))
        return;
    setStatus(Terminated);
    releaseCaller();
}

// Reached by Escape and by closing a visible window, so a ringing call is rejected and a running
// one is hung up before the dialog goes.
void VoiceCallDlg::reject()
{
    releaseCaller();
    QDialog::reject();
}

// Can be entered again from within itself. Closing during InProgress calls terminate_call(), which
// sets Terminating, tells the engine and calls this method; that inner run matches no state,
// disconnects and clears caller_.
void VoiceCallDlg::releaseCaller()
{
    if (!caller_)
        return;
    // The status changes in the two calls below make the engine hear an end at most once.
    if (status_ == Incoming)
        reject_call();
    else if (status_ == Calling || status_ == Accepting || status_ == Accepted || status_ == InProgress)
        terminate_call();
    // Tested again because the inner run described above has usually cleared the pointer by now.
    if (caller_) {
        caller_->disconnect(this);
        caller_ = nullptr;
    }
}
