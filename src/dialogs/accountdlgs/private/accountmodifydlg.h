/*
 * Declares the settings dialog for one account, with one constructor for an existing account and
 * one for a new one. Its slots take the form's toggles and choices as well as the results of
 * privacy list requests. The settings being edited sit in a private UserAccount, the privacy lists
 * in two models of their own, and the widgets are public, so outside code can reach them directly.
 */
#pragma once

#include "useraccount.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

// Forward declarations are enough for types used here through pointers and references; code that
// calls into them has to include their headers. UserAccount is held by value, so its header is
// needed above.
class KivAccount;
class KivContactList;
class PrivacyList;
class PrivacyListBlockedModel;
class PrivacyListModel;
class PasswordStore;
class ProxyChooser;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;

// Every stored setting of one account, edited on a copy that is written back only on
// Save. Without an account it fills in a new one, which exists only after Save.
class AccountModifyDlg : public QDialog {
    Q_OBJECT

public:
    // The type of the first pointer picks the mode. A bare nullptr there does not compile, because
    // both constructors would fit.
    AccountModifyDlg(KivAccount *account, QWidget *parent);
    // New-account mode; the preset gives the name and connection the caller already knows.
    AccountModifyDlg(KivContactList *contactList, QWidget *parent, const UserAccount &preset = UserAccount());
    ~AccountModifyDlg() override;

    void setPassword(const QString &password);
    // The account created by a successful Save in new-account mode.
    KivAccount *createdAccount() const { return created; }
    // A reference into the dialog: copy the settings if they are needed after the dialog is gone.
    const UserAccount &settings() const { return acc; }

public slots:
    void hostToggled(bool on);
    void ibbOnlyToggled(bool on);
    void sslActivated(int index);
    void detailsVCard();
    void detailsChangePW();
    void removeStunHost();
    void save();
    void tabChanged(int index);
    void updatePrivacyTab();
    void updateBlockedContacts(const PrivacyList &list);
    void getDefaultList_error();
    void changeList_error();
    void setPrivacyTabEnabled(bool b);
    void privacyClicked();
    void addBlockClicked();
    void removeBlockClicked();
    void resourceCbChanged(int index);
    void priorityCbChanged(int index);
    void autoconnectCksChanged();

private:
    void build();
    void init();
    void applyOptionSwitches();
    void finishSave();
    QCheckBox *checkBox(const QString &name, const QString &text, QWidget *parent);
    QLineEdit *lineEdit(const QString &name, QWidget *parent);

    // Becomes null when the account is deleted while the dialog is open, so check it again after
    // anything that runs the event loop.
    QPointer<KivAccount> account;
    // A plain pointer, unlike account: it does not notice when the list is deleted.
    KivContactList *contactList = nullptr;
    UserAccount acc;
    // Starts as null, so createdAccount() returns null as long as no account has been made.
    KivAccount *created = nullptr;
    PasswordStore *keychain = nullptr;
    ProxyChooser *proxyChooser = nullptr;
    QString keychainKeyAtStart;
    PrivacyListModel *privacyModel = nullptr;
    PrivacyListBlockedModel *blockedModel = nullptr;
    bool blockedListKnown = false;

public:
    // The form's widgets, named as the form names them.
    QLabel *lb_name, *lb_jid, *lb_example, *lb_host, *lb_port, *lb_ssl, *lb_plain, *lb_proxy, *lb_proxychooser;
    QLabel *lb_resource, *lb_priority, *lb_dtProxy, *lb_authid, *lb_realm, *lb_security_level, *lb_privacyStatus;
    // The widget pointers have no default value, unlike the private pointers above, so none may be
    // read before it has been assigned.
    QLineEdit *le_name, *le_jid, *le_pass, *le_host, *le_port, *le_resource, *le_dtProxy, *le_stunUser, *le_stunPass;
    QLineEdit *le_authid, *le_realm;
    QPushButton *pb_changepw, *pb_vcard;
    QCheckBox *ck_scram_salted_password, *ck_auto, *ck_connectAfterSleep, *ck_autoSameStatus, *ck_reconn, *ck_log;
    QCheckBox *ck_useProxyForUpload, *ck_compress, *ck_keepAlive, *ck_enableSM, *ck_host, *ck_req_mutual;
    QCheckBox *ck_ibbOnly, *cb_onlyMyTurn, *ck_custom_auth;
    QComboBox *cb_ssl, *cb_plain, *cb_security_level, *cb_resource, *cb_priority, *cb_stunHost;
    QSpinBox *sb_priority;
    QTabWidget *tab_main;
    QWidget *tab_account, *tab_details, *tab_privacy, *tab_connection, *tab_misc;
    QStackedWidget *ws_privacy;
    QWidget *pg_privacyStatus, *pg_privacy;
    QGroupBox *groupBox;
    QListView *lv_blocked;
    QPushButton *pb_addBlock, *pb_removeBlock, *pb_privacy;
    QLabel *lb_customPrivacy;
    QDialogButtonBox *buttonBox;
};
