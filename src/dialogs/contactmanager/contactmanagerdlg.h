#pragma once

#include "contactmanagermodel.h"

#include <QtWidgets/QDialog>

class KivAccount;
class QModelIndex;

// The "Contacts Manager" window of one account: tick contacts in its roster table, one by
// one or by matching a column, then run one action on all of them, or import contacts
// from a roster file. One per account: it registers with the account while open.
class ContactManagerDlg : public QDialog {
    Q_OBJECT
public:
    explicit ContactManagerDlg(KivAccount *account);
    ~ContactManagerDlg() override;

    ContactManagerModel *model() const;

public slots:
    void showParamField(int index);
    void doSelect();
    void executeCurrent();

protected:
    void changeEvent(QEvent *event) override;

private:
    void checkSameValue(const QModelIndex &index);
    void exportRoster(const ContactManagerRowList &rows);
    void importRoster();
    void applyTexts();

    class Private;
    Private *d;
};
