/*
 * Declares the window of one voice call: it keeps the peer's address, the engine that carries the
 * call and the current state. Four of its slots have the signatures of VoiceCaller's signals
 * accepted, rejected, in_progress and terminated.
 */
#pragma once

#include "jid.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

class QLabel;
class QPushButton;
class VoiceCaller;

// The window of one call of the older voice-call flow over an outside engine.
class VoiceCallDlg : public QDialog {
    Q_OBJECT

public:
    enum CallStatus {
        Calling = 1,
        Accepting,
        Rejecting,
        Terminating,
        Accepted,
        Rejected,
        InProgress,
        Terminated,
        Incoming
    };

    VoiceCallDlg(const XMPP::Jid &jid, VoiceCaller *caller);

    CallStatus status() const { return status_; }

public slots:
    void incoming();
    void call();
    void accept_call();
    void reject_call();
    void terminate_call();
    void accepted(const XMPP::Jid &jid);
    void rejected(const XMPP::Jid &jid);
    void in_progress(const XMPP::Jid &jid);
    void terminated(const XMPP::Jid &jid);
    void reject() override;

private:
    void setStatus(CallStatus status);
    void releaseCaller();

    XMPP::Jid jid_;
    // Reads as null once the engine is destroyed, so test it before use.
    QPointer<VoiceCaller> caller_;
    // A window reports Terminated until setStatus() is first called.
    CallStatus status_ = Terminated;
    QLabel *lb_status;
    QPushButton *pb_hangup;
    QPushButton *pb_accept;
    QPushButton *pb_reject;
};
