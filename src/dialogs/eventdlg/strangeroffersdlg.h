#pragma once

#include "strangerlistdlg.h"

class KivAccount;
class QPushButton;

// One window per account listing the files, calls and whiteboard sessions offered by
// senders outside the roster that wait: each can be opened in its own window or
// declined, alone, by selection or all at once.
class StrangerOffersDlg : public StrangerListDlg {
    Q_OBJECT

public:
    // The account's list window: the open one raised, else a new one shown.
    static StrangerOffersDlg *open(KivAccount *account);

    explicit StrangerOffersDlg(KivAccount *account);
    ~StrangerOffersDlg() override;

private slots:
    void openSelected();
    void declineSelected();
    void declineAll();

private:
    QList<int> selectedIds() const;
};
