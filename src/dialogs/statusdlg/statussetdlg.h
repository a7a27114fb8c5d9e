#pragma once

#include "jid.h"
#include "status.h"

#include <QtCore/QList>
#include <QtWidgets/QDialog>

class KivAccount;
class StatusHost;

// The status dialog: a status type, a priority, a preset to start from and a status
// message, with "Set", "Save as Preset" and "Cancel". It serves one account, all
// accounts, one JID (a directed presence) or a list of JIDs, and reports the result; it
// never applies a status itself. Left without a message and untouched, it sets the status
// by itself after a few seconds. It deletes itself when closed.
class StatusSetDlg : public QDialog {
    Q_OBJECT

public:
    StatusSetDlg(KivAccount *account, const XMPP::Status &status, bool withPriority);
    // For all accounts; the host keeps the dialog while it is open.
    StatusSetDlg(StatusHost *host, const XMPP::Status &status, bool withPriority);
    ~StatusSetDlg() override;

    // A directed status for one JID (setJid), or for a list of JIDs (setJidList).
    void setTargetJid(const XMPP::Jid &jid);
    void setTargetJids(const QList<XMPP::Jid> &jids);

    // How long the dialog waits before it sets the status by itself (5000 ms unless set);
    // a wait that still runs starts again with the new delay.
    void setAutoSetDelay(int msecs);

signals:
    // For an account or all accounts; isManualStatus is always true.
    void set(const XMPP::Status &status, bool withPriority, bool isManualStatus);
    void setJid(const XMPP::Jid &jid, const XMPP::Status &status);
    void setJidList(const QList<XMPP::Jid> &jids, const XMPP::Status &status);
    void cancelled();

public slots:
    void doButton();
    void cancel();
    void reject() override;
    void chooseStatusPreset(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void stopAutoSet();

    class Private;
    Private *d;
};
