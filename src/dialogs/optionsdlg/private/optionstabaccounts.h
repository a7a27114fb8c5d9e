#pragma once

#include "metaoptionstab.h"

#include <QtCore/QPointer>

class AccountManageDlg;

// The Accounts entry: the account manager itself, which works on the accounts directly,
// so OK, Apply and Cancel play no part in it.
class OptionsTabAccounts : public MetaOptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabAccounts(QObject *parent);

    QWidget *widget() override;

private:
    QPointer<AccountManageDlg> manager_;
};
