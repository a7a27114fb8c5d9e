#pragma once

#include "jid.h"
#include "strangerlistdlg.h"

class KivAccount;

// One window per account listing the subscription requests from senders outside the
// roster, however many: each can be granted or denied, alone, by selection or all at once.
class StrangerRequestsDlg : public StrangerListDlg {
    Q_OBJECT

public:
    // The account's list window: the open one raised, else a new one shown.
    static StrangerRequestsDlg *open(KivAccount *account);

    explicit StrangerRequestsDlg(KivAccount *account);
    ~StrangerRequestsDlg() override;

private slots:
    void acceptSelected();
    void denySelected();
    void acceptAll();
    void denyAll();

private:
    QList<XMPP::Jid> selectedJids() const;
    void answer(const QList<XMPP::Jid> &jids, bool grant);
    bool canAnswer();
};
