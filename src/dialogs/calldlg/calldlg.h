#pragma once

#include <QtWidgets/QDialog>

class AvCall;
class KivAccount;

// The window of one call of an account, outgoing or incoming: the peer, video and its
// bandwidth, then the running duration and the remote video once the call is up.
class CallDlg : public QDialog {
    Q_OBJECT

public:
    CallDlg(KivAccount *account, QWidget *parent = nullptr);
    ~CallDlg() override;

    void setOutgoing(const QString &jid);
    // The window owns the call from now on.
    void setIncoming(AvCall *call);

    // "mm:ss", and "h:mm:ss" once the call has run an hour.
    static QString durationText(int seconds);

    class Private;

private:
    Private *d;
};
