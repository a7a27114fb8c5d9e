#pragma once

#include "kivaccount.h"
#include "useraccount.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QTreeWidget>

class BusyWidget;
class KivAccount;
class KivContactList;
class MiniClient;
class ProxyManager;
class QAbstractButton;
class QAction;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// One row of the account list; follows its account.
class AccountManageItem : public QObject, public QTreeWidgetItem {
    Q_OBJECT

public:
    AccountManageItem(QTreeWidget *parent, KivAccount *account);
    KivAccount *account() const { return acc; }
    void setData(int column, int role, const QVariant &value) override;

public slots:
    void updateInfo();

private:
    QPointer<KivAccount> acc;
};

// The account list, reordered by dragging.
class AccountManageTree : public QTreeWidget {
    Q_OBJECT

public:
    using QTreeWidget::QTreeWidget;

signals:
    void orderChanged(const QList<KivAccount *> &accounts);

protected:
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

// All accounts of the profile: add, modify, enable, order and remove them.
class AccountManageDlg : public QWidget {
    Q_OBJECT

public:
    explicit AccountManageDlg(KivContactList *contactList);

    // With false, single-account mode: the one account can be modified but neither
    // removed nor reordered, and another can be added only while there is none.
    void enableControls(bool enabled);

    QLabel *noAccountLabel;
    AccountManageTree *lv_accs;
    QPushButton *pb_add, *pb_modify, *pb_remove;
    QAction *act_remove;

signals:
    // The removal dialog about to run, for whoever wants to watch it.
    void removeDialogCreated(QDialog *dialog);

public slots:
    void add();
    void modify();
    void modify(QTreeWidgetItem *item);
    void remove();
    void qlv_selectionChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void accountAdded(KivAccount *account);
    void accountRemoved(KivAccount *account);
    void setMultiAccountMode(bool multiAccount) { enableControls(multiAccount); }

private:
    void updateControls();

    KivContactList *contactList;
    bool multiAccount = true;
};

// Removes an account from the program only, or first unregisters it from its server.
class AccountRemoveDlg : public QDialog {
    Q_OBJECT

public:
    // The unregistering session goes through the program's proxy profiles.
    AccountRemoveDlg(const UserAccount &account, ProxyManager *proxies, QWidget *parent = nullptr);

    void done(int result) override;
    MiniClient *miniClient() const { return client; }

    QGroupBox *gb_account;
    QRadioButton *rb_remove, *rb_removeAndUnreg;
    QLabel *lb_pass;
    QLineEdit *le_pass;
    BusyWidget *busy;
    QPushButton *pb_cancel, *pb_remove;

public slots:
    void remove();
    void bg_clicked(QAbstractButton *button);
    void client_handshaken();
    void client_error();
    void client_disconnected();
    void unreg_finished();

private:
    void failed(const QString &reason);

    UserAccount acc;
    QButtonGroup *group;
    MiniClient *client;
};
