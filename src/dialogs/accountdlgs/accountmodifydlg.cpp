/*
 * Builds and runs the account properties dialog, which edits an existing account or collects the
 * data for a new one. Both constructors fill acc and call init(), which creates the widgets
 * through build(), loads acc into them, wires the slots and finishes with applyOptionSwitches().
 * Settings stay in the widgets until save() checks them, copies them into acc and hands acc to the
 * account or the contact list. With a keychain the dialog closes after its password requests are
 * answered, otherwise at once. The blocked list takes its own path: it comes from the privacy
 * manager when the Privacy tab opens and bypasses acc.
 */
#include "accountmodifydlg.h"

#include "accountdialogs.h"
#include "accountdialogsettings.h"
#include "iconsetfactory.h"
#include "jidutil.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "kivprivacymanager.h"
#include "notyetavailable.h"
#include "passwordscrambler.h"
#include "passwordstore.h"
#include "privacydlg.h"
#include "privacylistblockedmodel.h"
#include "privacylistmodel.h"
#include "programdirs.h"
#include "proxychooser.h"
#include "proxymanager.h"
#include "windowhelpers.h"

#include <QtCore/QSharedPointer>
#include <QtCrypto>
#include <QtGui/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// Makes a label with an object name, by which findChild() and style sheets can reach it. The
// parent owns the label, so build() can add some of them straight to a grid without keeping a
// pointer.
QLabel *label(const QString &name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

// One text serves as placeholder, tooltip and grey example line of the address field, so the three
// cannot drift apart.
const QString exampleJid = QStringLiteral("user@example.org");

} // namespace

// Edit mode. The dialog deletes itself on closing, so a plain pointer to it must not be used after
// that. acc is the dialog's own record: the account gets the new settings when save() passes acc
// to setUserAccount(), so cancelling needs no undo for them.
AccountModifyDlg::AccountModifyDlg(KivAccount *editedAccount, QWidget *parent)
    : QDialog(parent)
    , account(editedAccount)
    , contactList(editedAccount->contactList())
    , acc(editedAccount->userAccount())
{
    setAttribute(Qt::WA_DeleteOnClose);
    // The name given here must match the one in the destructor's untrack(), since the two calls
    // form a pair.
    AccountDialogs::track(account, "AccountModifyDlg", this);
    init();
}

// Add mode. account stays null, and that is how the other methods recognise this mode: no vCard or
// password change, no privacy requests, and createAccount() instead of setUserAccount() in save().
// Unlike in edit mode the dialog does not delete itself, so its parent or caller has to.
AccountModifyDlg::AccountModifyDlg(KivContactList *list, QWidget *parent, const UserAccount &preset)
    : QDialog(parent)
    , contactList(list)
    , acc(preset)
{
    setModal(true);
    init();
}

// Untracking sits in the destructor so that it covers every way the dialog can end: saved,
// cancelled, or deleted along with its parent.
AccountModifyDlg::~AccountModifyDlg()
{
    AccountDialogs::untrack(account, "AccountModifyDlg", this);
}

QCheckBox *AccountModifyDlg::checkBox(const QString &name, const QString &text, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

QLineEdit *AccountModifyDlg::lineEdit(const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

// Creates the widgets and layouts but loads no account data. init() calls it first, because the
// code after it dereferences these members. The tab pages are created without a parent and adopted
// by addTab(), which ties their lifetime to the dialog.
void AccountModifyDlg::build()
{
    auto *top = new QVBoxLayout(this);
    auto *nameRow = new QHBoxLayout;
    lb_name = label(QStringLiteral("lb_name"), tr("Name:"), this);
    le_name = lineEdit(QStringLiteral("le_name"), this);
    nameRow->addWidget(lb_name);
    nameRow->addWidget(le_name);
    top->addLayout(nameRow);
    tab_main = new QTabWidget(this);
    tab_main->setObjectName(QStringLiteral("tab_main"));
    top->addWidget(tab_main);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    top->addWidget(buttonBox);

    // Account
    tab_account = new QWidget;
    tab_account->setObjectName(QStringLiteral("tab_account"));
    auto *accountLayout = new QVBoxLayout(tab_account);
    auto *gb_account = new QGroupBox(tr("Account"), tab_account);
    auto *grid = new QGridLayout(gb_account);
    lb_jid = label(QStringLiteral("lb_jid"), tr("XMPP Address:"), gb_account);
    le_jid = lineEdit(QStringLiteral("le_jid"), gb_account);
    le_jid->setPlaceholderText(exampleJid);
    le_jid->setToolTip(exampleJid);
    le_jid->setInputMethodHints(
        Qt::ImhEmailCharactersOnly | Qt::ImhPreferLowercase | Qt::ImhPreferLatin | Qt::ImhNoAutoUppercase);
    lb_example = label(QStringLiteral("lb_example"), exampleJid, gb_account);
    // Disabled to draw it grey, as a hint rather than a value.
    lb_example->setEnabled(false);
    le_pass = lineEdit(QStringLiteral("le_pass"), gb_account);
    le_pass->setEchoMode(QLineEdit::Password);
    le_pass->setInputMethodHints(
        Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhPreferLatin);
    pb_changepw = new QPushButton(tr("Change..."), gb_account);
    pb_changepw->setObjectName(QStringLiteral("pb_changepw"));
    ck_scram_salted_password = checkBox(QStringLiteral("ck_scram_salted_password"),
        tr("Store hash instead of plaintext password if server supports this feature."), gb_account);
    // A starting state for the bare form; init() overwrites it with acc.storeSaltedPassword.
    ck_scram_salted_password->setChecked(true);
    ck_scram_salted_password->setToolTip(QStringLiteral("<b>") + tr("Attention!") + QStringLiteral("</b> ")
        + tr("When you enable this option you will not be able to find your password in config files. Only hash "
             "text will be there. So if you forget your password, it will be lost if you have not make a backup "
             "somewhere else."));
    // The grid has three columns: label, field, button. The address field has no button and spans
    // two columns, so it ends level with the button of the password row.
    grid->addWidget(lb_jid, 0, 0);
    grid->addWidget(le_jid, 0, 1, 1, 2);
    grid->addWidget(lb_example, 1, 1, 1, 2);
    grid->addWidget(label(QStringLiteral("textLabel1"), tr("Password:"), gb_account), 2, 0);
    grid->addWidget(le_pass, 2, 1);
    grid->addWidget(pb_changepw, 2, 2);
    grid->addWidget(ck_scram_salted_password, 3, 0, 1, 3);
    accountLayout->addWidget(gb_account);
    auto *groupBox46 = new QGroupBox(tr("Settings"), tab_account);
    auto *settingsLayout = new QVBoxLayout(groupBox46);
    ck_auto = checkBox(QStringLiteral("ck_auto"), tr("Automatically connect on startup"), groupBox46);
    ck_connectAfterSleep
        = checkBox(QStringLiteral("ck_connectAfterSleep"), tr("Automatically connect after sleep"), groupBox46);
    ck_autoSameStatus = checkBox(QStringLiteral("ck_autoSameStatus"), tr("Restore last status"), groupBox46);
    ck_reconn = checkBox(QStringLiteral("ck_reconn"), tr("Automatically reconnect if disconnected"), groupBox46);
    ck_log = checkBox(QStringLiteral("ck_log"), tr("Log message history"), groupBox46);
    for (QCheckBox *box : { ck_auto, ck_connectAfterSleep, ck_autoSameStatus, ck_reconn, ck_log })
        settingsLayout->addWidget(box);
    accountLayout->addWidget(groupBox46);
    accountLayout->addStretch();
    tab_main->addTab(tab_account, tr("Account"));

    // Details
    tab_details = new QWidget;
    tab_details->setObjectName(QStringLiteral("tab_details"));
    auto *detailsLayout = new QVBoxLayout(tab_details);
    auto *gb_personal = new QGroupBox(tr("Personal Information"), tab_details);
    auto *personalLayout = new QVBoxLayout(gb_personal);
    auto *TextLabel3 = label(QStringLiteral("TextLabel3"),
        tr("<qt>Information about you is stored as a VCard on the server, which other people can retrieve at any "
           "time.</qt>"),
        gb_personal);
    TextLabel3->setWordWrap(true);
    pb_vcard = new QPushButton(tr("Edit Personal &Details..."), gb_personal);
    pb_vcard->setObjectName(QStringLiteral("pb_vcard"));
    personalLayout->addWidget(TextLabel3);
    personalLayout->addWidget(pb_vcard);
    detailsLayout->addWidget(gb_personal);
    detailsLayout->addStretch();
    tab_main->addTab(tab_details, tr("Details"));

    // Privacy
    tab_privacy = new QWidget;
    tab_privacy->setObjectName(QStringLiteral("tab_privacy"));
    auto *privacyLayout = new QVBoxLayout(tab_privacy);
    // Two pages share this place: pg_privacyStatus shows a single message (offline, loading, not
    // supported) and pg_privacy shows the list. updatePrivacyTab() and the slots for the manager's
    // answers choose between them.
    ws_privacy = new QStackedWidget(tab_privacy);
    ws_privacy->setObjectName(QStringLiteral("ws_privacy"));
    pg_privacyStatus = new QWidget(ws_privacy);
    pg_privacyStatus->setObjectName(QStringLiteral("pg_privacyStatus"));
    auto *statusLayout = new QVBoxLayout(pg_privacyStatus);
    lb_privacyStatus = label(QStringLiteral("lb_privacyStatus"), QString(), pg_privacyStatus);
    lb_privacyStatus->setAlignment(Qt::AlignCenter);
    statusLayout->addWidget(lb_privacyStatus);
    ws_privacy->addWidget(pg_privacyStatus);
    pg_privacy = new QWidget(ws_privacy);
    pg_privacy->setObjectName(QStringLiteral("pg_privacy"));
    auto *listPageLayout = new QVBoxLayout(pg_privacy);
    groupBox = new QGroupBox(tr("Blocked Contacts"), pg_privacy);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *blockedLayout = new QGridLayout(groupBox);
    lv_blocked = new QListView(groupBox);
    lv_blocked->setObjectName(QStringLiteral("lv_blocked"));
    blockedLayout->addWidget(lv_blocked, 0, 0, 1, 3);
    pb_addBlock = new QPushButton(tr("Add"), groupBox);
    pb_addBlock->setObjectName(QStringLiteral("pb_addBlock"));
    pb_removeBlock = new QPushButton(tr("Remove"), groupBox);
    pb_removeBlock->setObjectName(QStringLiteral("pb_removeBlock"));
    blockedLayout->addWidget(pb_addBlock, 1, 0);
    blockedLayout->addWidget(pb_removeBlock, 1, 1);
    // The empty third column takes the spare width, which keeps both buttons at the left.
    blockedLayout->setColumnStretch(2, 1);
    listPageLayout->addWidget(groupBox);
    lb_customPrivacy = label(QStringLiteral("lb_customPrivacy"),
        tr("You are using advanced settings. This list may not be accurate."), pg_privacy);
    lb_customPrivacy->setWordWrap(true);
    listPageLayout->addWidget(lb_customPrivacy);
    auto *advancedRow = new QHBoxLayout;
    advancedRow->addStretch();
    pb_privacy = new QPushButton(tr("Advanced ..."), pg_privacy);
    pb_privacy->setObjectName(QStringLiteral("pb_privacy"));
    advancedRow->addWidget(pb_privacy);
    listPageLayout->addLayout(advancedRow);
    ws_privacy->addWidget(pg_privacy);
    ws_privacy->setCurrentWidget(pg_privacy);
    privacyLayout->addWidget(ws_privacy);
    tab_main->addTab(tab_privacy, tr("Privacy"));

    // Connection
    tab_connection = new QWidget;
    tab_connection->setObjectName(QStringLiteral("tab_connection"));
    auto *connectionLayout = new QVBoxLayout(tab_connection);
    auto *proxyRow = new QHBoxLayout;
    lb_proxy = label(QStringLiteral("lb_proxy"), tr("Connection proxy:"), tab_connection);
    // Keeps the place in the row for the proxy chooser, which can be made only with a
    // ProxyManager. init() swaps the two through replaceWidgetInLayout().
    lb_proxychooser = label(QStringLiteral("lb_proxychooser"), QStringLiteral("proxychooser"), tab_connection);
    proxyRow->addWidget(lb_proxy);
    proxyRow->addWidget(lb_proxychooser);
    connectionLayout->addLayout(proxyRow);
    ck_useProxyForUpload = checkBox(
        QStringLiteral("ck_useProxyForUpload"), tr("Use this proxy server for HTTP file upload"), tab_connection);
    ck_compress = checkBox(QStringLiteral("ck_compress"), tr("Compress traffic (if possible)"), tab_connection);
    ck_keepAlive = checkBox(
        QStringLiteral("ck_keepAlive"), tr("Send \"keep-alive\" packets (to prevent timeouts)"), tab_connection);
    ck_enableSM = checkBox(QStringLiteral("ck_enableSM"), tr("Enable Stream Management if possible"), tab_connection);
    ck_host = checkBox(QStringLiteral("ck_host"), tr("Manually Specify Server Host/Port:"), tab_connection);
    for (QCheckBox *box : { ck_useProxyForUpload, ck_compress, ck_keepAlive, ck_enableSM, ck_host })
        connectionLayout->addWidget(box);
    auto *hostRow = new QHBoxLayout;
    lb_host = label(QStringLiteral("lb_host"), tr("Host:"), tab_connection);
    le_host = lineEdit(QStringLiteral("le_host"), tab_connection);
    lb_port = label(QStringLiteral("lb_port"), tr("Port:"), tab_connection);
    le_port = lineEdit(QStringLiteral("le_port"), tab_connection);
    le_port->setMinimumWidth(80);
    le_port->setMaximumWidth(120);
    for (QWidget *w : std::initializer_list<QWidget *> { lb_host, le_host, lb_port, le_port })
        hostRow->addWidget(w);
    connectionLayout->addLayout(hostRow);
    auto *form = new QFormLayout;
    lb_ssl = label(QStringLiteral("lb_ssl"), tr("Encrypt connection:"), tab_connection);
    cb_ssl = new QComboBox(tab_connection);
    cb_ssl->setObjectName(QStringLiteral("cb_ssl"));
    lb_plain = label(QStringLiteral("lb_plain"), tr("Allow plaintext authentication:"), tab_connection);
    cb_plain = new QComboBox(tab_connection);
    cb_plain->setObjectName(QStringLiteral("cb_plain"));
    lb_security_level = label(QStringLiteral("lb_security_level"), tr("SASL Security Level:"), tab_connection);
    cb_security_level = new QComboBox(tab_connection);
    cb_security_level->setObjectName(QStringLiteral("cb_security_level"));
    form->addRow(lb_ssl, cb_ssl);
    form->addRow(lb_plain, cb_plain);
    form->addRow(lb_security_level, cb_security_level);
    connectionLayout->addLayout(form);
    ck_req_mutual = checkBox(QStringLiteral("ck_req_mutual"), tr("Require mutual authentication"), tab_connection);
    connectionLayout->addWidget(ck_req_mutual);
    connectionLayout->addStretch();
    tab_main->addTab(tab_connection, tr("Connection"));

    // Misc.
    tab_misc = new QWidget;
    tab_misc->setObjectName(QStringLiteral("tab_misc"));
    auto *miscLayout = new QGridLayout(tab_misc);
    lb_resource = label(QStringLiteral("lb_resource"), tr("Resource:"), tab_misc);
    cb_resource = new QComboBox(tab_misc);
    cb_resource->setObjectName(QStringLiteral("cb_resource"));
    le_resource = lineEdit(QStringLiteral("le_resource"), tab_misc);
    le_resource->setMinimumWidth(100);
    lb_priority = label(QStringLiteral("lb_priority"), tr("Default priority:"), tab_misc);
    cb_priority = new QComboBox(tab_misc);
    cb_priority->setObjectName(QStringLiteral("cb_priority"));
    sb_priority = new QSpinBox(tab_misc);
    sb_priority->setObjectName(QStringLiteral("sb_priority"));
    // XMPP defines the presence priority as a signed byte, hence -128 to 127.
    sb_priority->setRange(-128, 127);
    sb_priority->setFixedWidth(60);
    miscLayout->addWidget(lb_resource, 0, 0);
    miscLayout->addWidget(cb_resource, 0, 1);
    miscLayout->addWidget(le_resource, 0, 2);
    miscLayout->addWidget(lb_priority, 1, 0);
    miscLayout->addWidget(cb_priority, 1, 1);
    miscLayout->addWidget(sb_priority, 1, 2);
    auto *groupBox_3 = new QGroupBox(tr("Data Transfer"), tab_misc);
    auto *dataLayout = new QHBoxLayout(groupBox_3);
    ck_ibbOnly = checkBox(QStringLiteral("ck_ibbOnly"), tr("In-Band only (slow)"), groupBox_3);
    lb_dtProxy = label(QStringLiteral("lb_dtProxy"), tr("Proxy:"), groupBox_3);
    le_dtProxy = lineEdit(QStringLiteral("le_dtProxy"), groupBox_3);
    dataLayout->addWidget(ck_ibbOnly);
    dataLayout->addWidget(lb_dtProxy);
    dataLayout->addWidget(le_dtProxy);
    miscLayout->addWidget(groupBox_3, 2, 0, 1, 3);
    auto *groupBox_2 = new QGroupBox(tr("STUN/TURN"), tab_misc);
    auto *stunLayout = new QGridLayout(groupBox_2);
    cb_stunHost = new QComboBox(groupBox_2);
    cb_stunHost->setObjectName(QStringLiteral("cb_stunHost"));
    cb_stunHost->setEditable(true);
    // Pressing Enter in the edit field must not add an entry by itself; the list that is stored is
    // put together in save().
    cb_stunHost->setInsertPolicy(QComboBox::NoInsert);
    le_stunUser = lineEdit(QStringLiteral("le_stunUser"), groupBox_2);
    le_stunPass = lineEdit(QStringLiteral("le_stunPass"), groupBox_2);
    le_stunPass->setEchoMode(QLineEdit::Password);
    cb_onlyMyTurn = checkBox(
        QStringLiteral("cb_onlyMyTurn"), tr("Disable connections potentially exposing my IP address"), groupBox_2);
    stunLayout->addWidget(label(QStringLiteral("lb_stunHost"), tr("Host:"), groupBox_2), 0, 0);
    stunLayout->addWidget(cb_stunHost, 0, 1);
    stunLayout->addWidget(label(QStringLiteral("label"), tr("Username:"), groupBox_2), 1, 0);
    stunLayout->addWidget(le_stunUser, 1, 1);
    stunLayout->addWidget(label(QStringLiteral("label_2"), tr("Password:"), groupBox_2), 2, 0);
    stunLayout->addWidget(le_stunPass, 2, 1);
    stunLayout->addWidget(cb_onlyMyTurn, 3, 0, 1, 2);
    miscLayout->addWidget(groupBox_2, 3, 0, 1, 3);
    ck_custom_auth = checkBox(QStringLiteral("ck_custom_auth"), tr("Authenticate as:"), tab_misc);
    lb_authid = label(QStringLiteral("lb_authid"), tr("Username:"), tab_misc);
    le_authid = lineEdit(QStringLiteral("le_authid"), tab_misc);
    lb_realm = label(QStringLiteral("lb_realm"), tr("Realm:"), tab_misc);
    le_realm = lineEdit(QStringLiteral("le_realm"), tab_misc);
    // This has to match the unchecked ck_custom_auth. When init() loads customAuth as false, the
    // box does not change and emits no toggled(), so nothing else would disable these fields.
    for (QWidget *w : std::initializer_list<QWidget *> { lb_authid, le_authid, lb_realm, le_realm })
        w->setEnabled(false);
    miscLayout->addWidget(ck_custom_auth, 4, 0, 1, 3);
    miscLayout->addWidget(lb_authid, 5, 0);
    miscLayout->addWidget(le_authid, 5, 1, 1, 2);
    miscLayout->addWidget(lb_realm, 6, 0);
    miscLayout->addWidget(le_realm, 6, 1, 1, 2);
    miscLayout->setRowStretch(7, 1);
    tab_main->addTab(tab_misc, tr("Misc."));
    tab_main->setCurrentIndex(0);
}

// Loads acc into the widgets and connects the slots. The place of each connect() matters: one made
// before its widget is loaded can run its slot during loading, while one made afterwards does not,
// and then the dependent state is set by hand.
void AccountModifyDlg::init()
{
    build();
    setWindowTitle(appCaption(tr("Account Properties")));
    setWindowIcon(IconsetFactory::icon(QStringLiteral("kiv/account")).icon());
    // CustomizeWindowHint switches off the default title bar hints, so each wanted one has to be
    // listed.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowCloseButtonHint);

    le_pass->setEnabled(true);
    // The box starts unchecked, so loading useHost as false emits no toggled() and the host and
    // port fields would stay enabled without this call. cb_ssl is still empty at this point, so
    // the call cannot alter a TLS mode.
    hostToggled(false);
    // Nothing in this class shows these three again, yet they are still filled from acc and read
    // by save(). That round trip is what carries the stored values through an edit, so the widgets
    // cannot simply be dropped.
    ck_req_mutual->hide();
    lb_security_level->hide();
    cb_security_level->hide();

    connect(ck_host, &QCheckBox::toggled, this, &AccountModifyDlg::hostToggled);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttonBox->button(QDialogButtonBox::Save), &QPushButton::clicked, this, &AccountModifyDlg::save);
    // Both buttons act on a live account object, so they are greyed out while the account does not
    // exist yet.
    if (account) {
        connect(pb_vcard, &QPushButton::clicked, this, &AccountModifyDlg::detailsVCard);
        connect(pb_changepw, &QPushButton::clicked, this, &AccountModifyDlg::detailsChangePW);
    } else {
        pb_vcard->setEnabled(false);
        pb_changepw->setEnabled(false);
    }

    le_name->setText(acc.name);
    le_jid->setText(accountJidText(XMPP::Jid(acc.jid), false));

    cb_ssl->addItem(tr("Always"), UserAccount::SslYes);
    cb_ssl->addItem(tr("When available"), UserAccount::SslAuto);
    cb_ssl->addItem(tr("Never"), UserAccount::SslNo);
    cb_ssl->addItem(tr("Direct TLS"), UserAccount::SslLegacy);
    // Entries are tied to the enum by their item data, not by position. save(), hostToggled() and
    // sslActivated() also go by the data, so the entries can be reordered as long as each keeps
    // its own.
    cb_ssl->setCurrentIndex(cb_ssl->findData(int(acc.ssl)));
    // activated() reports a choice made by the user, not setCurrentIndex(). Loading a stored mode
    // therefore raises no error box, and neither does the fallback set inside the slot.
    connect(cb_ssl, &QComboBox::activated, this, &AccountModifyDlg::sslActivated);
    cb_plain->addItem(tr("Always"), UserAccount::AllowPlainAlways);
    cb_plain->addItem(tr("Over encrypted connection"), UserAccount::AllowPlainOverEncrypted);
    cb_plain->addItem(tr("Never"), UserAccount::AllowPlainNever);
    cb_plain->setCurrentIndex(cb_plain->findData(int(acc.allowPlain)));

    // A password that is not kept leaves the field empty, and save() in turn reads an empty field
    // as "do not keep".
    if (acc.keepPassword)
        le_pass->setText(acc.password);
    // keychain stays null when the keychain is off, and save() takes that as the sign to close at
    // once. The store is a child of the dialog and goes away with it.
    if (isKeychainEnabled()) {
        keychain = new PasswordStore(QStringLiteral("xmpp"),
            ProgramInfo::activeProfilePath(ProgramInfo::ConfigDir) + QStringLiteral("/passwords.json"), this);
        // The keychain entry of an account is its bare address, in every dialog.
        keychainKeyAtStart = XMPP::Jid(acc.jid).bare();
        // A new account without an address has nothing to look up. The empty key also tells save()
        // later that there is no old entry to remove.
        if (!keychainKeyAtStart.isEmpty()) {
            // A late answer must not undo what was typed or set since.
            const QString shown = le_pass->text();
            // Connected before read(), so that an immediate answer is not missed. Example: the
            // field is empty at the start, the user types "abc", then the keychain answers; the
            // text no longer equals shown, and "abc" stays. An empty answer is ignored too, so it
            // cannot wipe a password that came from acc.
            connect(keychain, &PasswordStore::passwordRead, this,
                [this, shown](const QString &id, const QString &password) {
                    if (id == keychainKeyAtStart && !password.isEmpty() && le_pass->text() == shown)
                        le_pass->setText(password);
                });
            keychain->read(keychainKeyAtStart);
        }
    }

    ck_host->setChecked(acc.useHost);
    le_host->setText(acc.host);
    le_port->setText(QString::number(acc.port));
    ck_req_mutual->setChecked(acc.requireMutualAuth);

    // Connected before the entries are added. Adding the first entry moves an empty combo box to
    // index 0 and runs the slot, so the field beside it gets the right state even when index 0 is
    // also the stored choice.
    connect(cb_resource, &QComboBox::currentIndexChanged, this, &AccountModifyDlg::resourceCbChanged);
    connect(cb_priority, &QComboBox::currentIndexChanged, this, &AccountModifyDlg::priorityCbChanged);
    // clicked() is emitted for the user's clicks but not for setChecked(). Loading the two boxes
    // therefore leaves ck_autoSameStatus alone, and autoconnectCksChanged() is called once further
    // down, after both have their values.
    connect(ck_auto, &QCheckBox::clicked, this, &AccountModifyDlg::autoconnectCksChanged);
    connect(ck_connectAfterSleep, &QCheckBox::clicked, this, &AccountModifyDlg::autoconnectCksChanged);
    cb_resource->addItem(tr("Manual"));
    cb_resource->addItem(tr("Use host name"));
    // Index 1 means automatic here and in save(), and index 0 means manual in resourceCbChanged().
    // These positions must stay in step if entries are added or moved. cb_priority below follows
    // the same pattern.
    cb_resource->setCurrentIndex(acc.automaticResource ? 1 : 0);
    le_resource->setText(acc.resource);
    cb_priority->addItem(tr("Fixed"));
    cb_priority->addItem(tr("Depends on status"));
    cb_priority->setCurrentIndex(acc.priorityDependsOnStatus ? 1 : 0);
    sb_priority->setValue(acc.priority);

    // The box drives the enabled state of the four fields directly, with no slot of this class
    // between them. It has to be connected before setChecked(), or a stored customAuth of true
    // would leave the fields disabled.
    for (QWidget *w : std::initializer_list<QWidget *> { lb_authid, le_authid, lb_realm, le_realm })
        connect(ck_custom_auth, &QCheckBox::toggled, w, &QWidget::setEnabled);
    ck_custom_auth->setChecked(acc.customAuth);
    le_authid->setText(acc.authId);
    le_realm->setText(acc.realm);

    ck_useProxyForUpload->setChecked(acc.useProxyForUpload);
    ck_compress->setChecked(acc.compress);
    ck_auto->setChecked(acc.autoLogin);
    ck_reconn->setChecked(acc.reconnect);
    ck_connectAfterSleep->setChecked(acc.connectAfterSleep);
    ck_autoSameStatus->setChecked(acc.autoSameStatus);
    ck_log->setChecked(acc.log);
    ck_keepAlive->setChecked(acc.keepAlive);
    ck_enableSM->setChecked(acc.enableSm);
    ck_ibbOnly->setChecked(acc.ibbOnly);
    le_dtProxy->setText(acc.bytestreamsProxy.full());

    auto *removeHost = new QAction(IconsetFactory::icon(QStringLiteral("kiv/remove")).icon(),
        tr("Delete current host from the list"), cb_stunHost->lineEdit());
    cb_stunHost->lineEdit()->addAction(removeHost, QLineEdit::TrailingPosition);
    connect(removeHost, &QAction::triggered, this, &AccountModifyDlg::removeStunHost);
    // Entry 0 is a fixed text that stands for no host. It is not part of acc.stunHosts, which is
    // why save() collects hosts from index 1 and removeStunHost() refuses index 0.
    cb_stunHost->addItem(tr("<don't use>"));
    cb_stunHost->addItems(acc.stunHosts);
    if (acc.stunHost.isEmpty()) {
        cb_stunHost->setCurrentIndex(0);
    } else {
        // The match is exact and case-sensitive. A stored host that its own list lacks gives -1,
        // which selects no entry and leaves the field blank.
        const int at = cb_stunHost->findText(acc.stunHost, Qt::MatchExactly | Qt::MatchCaseSensitive);
        cb_stunHost->setCurrentIndex(at);
        if (at < 0)
            cb_stunHost->setEditText(QString());
    }
    le_stunUser->setText(acc.stunUsername);
    le_stunPass->setText(acc.stunPassword);
    cb_onlyMyTurn->setChecked(acc.stunOnlyMyTurn);

    // Gives ck_autoSameStatus its first state, now that both boxes it depends on are loaded.
    autoconnectCksChanged();
    connect(ck_ibbOnly, &QCheckBox::toggled, this, &AccountModifyDlg::ibbOnlyToggled);
    // ck_ibbOnly was loaded before ibbOnlyToggled() was connected, so the slot has not run and the
    // first state is set here from acc.
    le_dtProxy->setEnabled(!acc.ibbOnly);
    ck_scram_salted_password->setChecked(acc.storeSaltedPassword);

    // proxyChooser is null without a contact list or a proxy manager. applyOptionSwitches() and
    // save() both allow for that, and save() then leaves acc.proxyId as it was.
    ProxyManager *proxies = contactList ? contactList->proxyManager() : nullptr;
    proxyChooser = proxies ? proxies->createProxyChooser(tab_connection) : nullptr;
    // Without the program's proxy profiles there is no choice to offer.
    if (proxyChooser) {
        proxyChooser->setObjectName(QStringLiteral("proxychooser"));
        replaceWidgetInLayout(lb_proxychooser, proxyChooser);
        // The label has given up its place to the chooser, so the pointer is cleared to keep later
        // code from using it.
        lb_proxychooser = nullptr;
        proxyChooser->setCurrentItem(acc.proxyId);
    }

    cb_security_level->addItem(tr("None"), QCA::SL_None);
    cb_security_level->addItem(tr("Integrity"), QCA::SL_Integrity);
    cb_security_level->addItem(tr("Baseline"), QCA::SL_Baseline);
    cb_security_level->addItem(tr("High"), QCA::SL_High);
    cb_security_level->addItem(tr("Highest"), QCA::SL_Highest);
    // findData() returns -1 for a level that is not among these five, and qMax() turns that into
    // index 0, which is "None".
    cb_security_level->setCurrentIndex(qMax(0, cb_security_level->findData(acc.securityLevel)));

    if (le_name->text().isEmpty())
        le_name->setFocus();
    else if (le_jid->text().isEmpty())
        le_jid->setFocus();
    else
        buttonBox->button(QDialogButtonBox::Save)->setFocus();

    // false means that the list still has to be fetched. updatePrivacyTab() does so when the
    // Privacy tab is open and the account is logged in.
    blockedListKnown = false;
    lb_customPrivacy->hide();
    privacyModel = new PrivacyListModel(PrivacyList(), this);
    blockedModel = new PrivacyListBlockedModel(this);
    // privacyModel holds the full rule list and blockedModel sits between it and the view. Edits
    // go to privacyModel, because changeList() is given the whole list and not just the rows on
    // screen.
    blockedModel->setSourceModel(privacyModel);
    lv_blocked->setModel(blockedModel);
    if (account) {
        KivPrivacyManager *manager = account->privacyManager();
        connect(manager, &PrivacyManager::defaultListAvailable, this, &AccountModifyDlg::updateBlockedContacts);
        connect(manager, &PrivacyManager::defaultListError, this, &AccountModifyDlg::getDefaultList_error);
        connect(manager, &PrivacyManager::changeList_error, this, &AccountModifyDlg::changeList_error);
        // When the account's activity changes while the Privacy tab is open, this brings the page
        // up to date; without it the old message would stay until the next tab change.
        connect(account, &KivAccount::updatedActivity, this, &AccountModifyDlg::updatePrivacyTab);
    }
    // The blocked list is requested when its tab is opened, not when the dialog is, so an edit
    // that never visits the tab sends no request.
    connect(tab_main, &QTabWidget::currentChanged, this, &AccountModifyDlg::tabChanged);
    connect(pb_privacy, &QPushButton::clicked, this, &AccountModifyDlg::privacyClicked);
    connect(pb_removeBlock, &QPushButton::clicked, this, &AccountModifyDlg::removeBlockClicked);
    connect(pb_addBlock, &QPushButton::clicked, this, &AccountModifyDlg::addBlockClicked);
    // The list here is for viewing; changes are made in the privacy lists window.
    pb_removeBlock->hide();
    pb_addBlock->hide();
    lb_privacyStatus->setText(tr("You are not connected."));

    cb_plain->setToolTip(
        tr("Normally, Kivora logs in using the <i>digest</i> authentication method.  Check this box to force a plain "
           "text login to the XMPP server. Use this option only if you have problems connecting with the normal "
           "login procedure, as it makes your connection potentially vulnerable to attacks."));
    ck_auto->setToolTip(tr("Automatically login to this account on Kivora startup.  Useful if you have Kivora "
                           "automatically launched when an Internet connection is detected."));
    ck_connectAfterSleep->setToolTip(tr("Makes Kivora try to connect when the computer resumes after a sleep."));
    ck_reconn->setToolTip(tr("Makes Kivora try to reconnect if the connection was broken.  Useful, if you have an "
                             "unstable connection and have to reconnect often."));
    ck_log->setToolTip(tr("Keep a log of message history.  Disable this option if you want to conserve disk space "
                          "or if you need maximum security."));
    ck_keepAlive->setToolTip(
        tr("Sends so called \"Keep-alive\" packets periodically.  It is useful if your connection is set to be "
           "automatically disconnected after a certain period of inactivity (for example, by your ISP) and you want "
           "to keep it up all the time."));
    ck_enableSM->setToolTip(tr("Enables Stream Management protocol if possible. It is useful, if you have an "
                               "unstable connection. Your server must support this option. To learn more, see "
                               "XEP-0184."));
    cb_ssl->setToolTip(tr("Check this option to use an encrypted SSL connection to the XMPP server.  You may use "
                          "this option if your server supports it and if you have the necessary qca-ossl plugin "
                          "installed.  For more information, check the Kivora homepage."));
    ck_useProxyForUpload->setToolTip(tr("Use the same proxy for HTTP upload as one configured for XMPP connection. "
                                        "Otherwise use application default proxy."));
    ck_compress->setToolTip(tr("Check this option to use a compressed connection to the XMPP server, if the server "
                               "supports it."));
    ck_host->setToolTip(tr("Use this option for manual configuration of your XMPP host if it is not the same as the "
                           "host you are connecting to. This option is mostly useful if you have some sort of proxy "
                           "route on your local machine (i.e. you connect to localhost), but your account is "
                           "registered on an external server."));
    le_resource->setToolTip(tr("You can have multiple clients connected to the XMPP server with your single "
                               "account.  Each login is distinguished by a \"resource\" name, which you can specify "
                               "in this field."));
    ck_custom_auth->setToolTip(tr("This option sets the user (and realm) you want to authenticate as. This overrides "
                                  "the XMPP address you are logging in as."));
    sb_priority->setToolTip(
        tr("<p>You can have multiple clients connected to the XMPP server with your single account. In such a "
           "situation, the client with the highest priority (that is specified in this field) will be the one that "
           "will receive all incoming events.</p><p>For example, if you have a permanent connection to the XMPP "
           "server at work, and want to occasionally check your account from home, you can set a low priority for "
           "the client at work, so a client at home with a higher priority overrules it for a while.</p>"));
    cb_onlyMyTurn->setToolTip(
        tr("This option disables peer-to-peer connections and also connections to TURN servers provided by the "
           "other peer.<br><br><b>Warning: </b>While this hides your IP address, it makes the connection impossible "
           "if TURN server options above are invalid or empty."));
    // This has to come after the loading above, since it tests the text of le_name and hides
    // proxyChooser, which must exist by then. The resize follows it so that the minimum size no
    // longer counts the hidden widgets and removed tabs.
    applyOptionSwitches();
    resize(minimumSizeHint());
}

// Takes away what the program's options switch off; it never shows anything. Hidden widgets stay
// alive with the values init() gave them, and save() reads them as usual, so switching an option
// off does not reset the setting behind it.
void AccountModifyDlg::applyOptionSwitches()
{
    // Without a contact list the options come from the global instance, so the dialog can still be
    // laid out.
    const AccountDialogSettings settings(contactList ? contactList->options() : KivOptions::instance());
    // A new account with no preset name needs no name field, because save() derives a name from
    // the domain of the address.
    if (settings.singleAccount() || (!account && le_name->text().isEmpty())) {
        lb_name->hide();
        le_name->hide();
    }
    // With a default domain the field asks for a user name instead of a full address. The error
    // text in save() follows the same test, so change the two together.
    if (!defaultDomain().isEmpty()) {
        lb_example->hide();
        lb_jid->setText(tr("Username:"));
    }
    const bool privacy = settings.showsPrivacy();
    const bool proxy = settings.showsProxy();
    const bool manualHost = settings.showsManualHost();
    const bool keepAlive = settings.showsKeepAlive();
    const bool sm = settings.showsStreamManagement();
    const bool security = settings.showsSecurity();
    const bool resource = settings.showsResource();
    const bool customAuth = settings.showsCustomAuthId();
    const bool priority = settings.showsPriority();
    const bool dataProxy = settings.showsDataProxy();
    // The null check is needed for proxyChooser, which does not exist when there is no proxy
    // manager.
    const auto hide = [](std::initializer_list<QWidget *> widgets) {
        for (QWidget *w : widgets) {
            if (w)
                w->hide();
        }
    };
    // removeTab() takes the page out without deleting it, so save() can still read its widgets.
    // Each removal shifts the positions of later tabs, which is why the index is looked up afresh
    // every time.
    if (!privacy)
        tab_main->removeTab(tab_main->indexOf(tab_privacy));
    if (!proxy)
        hide({ lb_proxy, proxyChooser });
    if (!manualHost)
        hide({ ck_host, lb_host, le_host, lb_port, le_port });
    if (!keepAlive)
        ck_keepAlive->hide();
    if (!sm)
        ck_enableSM->hide();
    if (!security)
        hide({ lb_plain, cb_plain, ck_req_mutual, lb_security_level, cb_security_level });
    if (!resource)
        hide({ cb_resource, lb_resource, le_resource });
    if (!customAuth)
        hide({ ck_custom_auth, lb_authid, le_authid, lb_realm, le_realm });
    if (!priority)
        hide({ lb_priority, cb_priority, sb_priority });
    if (!dataProxy)
        hide({ lb_dtProxy, le_dtProxy });
    if (!security && !keepAlive && !sm && !manualHost && !proxy)
        tab_main->removeTab(tab_main->indexOf(tab_connection));
    if (!resource && !priority && !dataProxy)
        tab_main->removeTab(tab_main->indexOf(tab_misc));
}

// Takes over a new password only if the field already holds one. An empty field stands for a
// password that is not kept, and filling it would make the next save() set keepPassword and start
// storing it.
void AccountModifyDlg::setPassword(const QString &password)
{
    if (!le_pass->text().isEmpty())
        le_pass->setText(password);
}

// Keeps the host and port fields in step with the box, and keeps up the rule that Direct TLS goes
// with a manual host.
void AccountModifyDlg::hostToggled(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *> { lb_host, le_host, lb_port, le_port })
        w->setEnabled(on);
    // Unchecking the box with "Direct TLS" selected moves the choice to "When available"; the
    // other three modes are left alone. sslActivated() guards the same rule from the other side.
    if (!on && cb_ssl->currentData().toInt() == UserAccount::SslLegacy)
        cb_ssl->setCurrentIndex(cb_ssl->findData(int(UserAccount::SslAuto)));
}

// In-band transfers run through the XMPP stream itself, so a bytestream proxy has no part in them.
// The text is greyed out but kept, and save() still stores it.
void AccountModifyDlg::ibbOnlyToggled(bool on)
{
    le_dtProxy->setEnabled(!on);
}

// Puts the choice back to "When available" when the chosen mode cannot work. Example: picking
// "Direct TLS" with a TLS plugin present but ck_host unchecked passes the first test, fails the
// second and falls back.
void AccountModifyDlg::sslActivated(int index)
{
    const int mode = cb_ssl->itemData(index).toInt();
    const int fallback = cb_ssl->findData(int(UserAccount::SslAuto));
    // Only the two modes that insist on TLS are tested. QCA reports "tls" as unsupported when no
    // loaded plugin provides it.
    if ((mode == UserAccount::SslYes || mode == UserAccount::SslLegacy) && !QCA::isSupported("tls")) {
        QMessageBox::critical(this, tr("TLS error"), tr("Cannot enable TLS.  Plugin not found."));
        cb_ssl->setCurrentIndex(fallback);
    } else if (mode == UserAccount::SslLegacy && !ck_host->isChecked()) {
        QMessageBox::critical(
            this, tr("Error"), tr("Direct TLS is only available in combination with manual host/port."));
        cb_ssl->setCurrentIndex(fallback);
    }
}

void AccountModifyDlg::detailsVCard()
{
    if (account)
        account->changeVCard();
}

void AccountModifyDlg::detailsChangePW()
{
    if (account)
        AccountDialogs::changePassword(account);
}

// Removes the host named in the edit field and goes back to "don't use". Only the combo box
// changes here; acc.stunHosts is rebuilt in save(), so cancelling the dialog keeps the host.
void AccountModifyDlg::removeStunHost()
{
    if (cb_stunHost->currentIndex() == 0)
        return;
    // Looked up by text because the field is editable, so what it shows may differ from the entry
    // at the current index.
    const int at = cb_stunHost->findText(cb_stunHost->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A text that is not in the list gives -1, and the label of entry 0 typed in by hand gives 0.
    // Neither may remove anything.
    if (at > 0)
        cb_stunHost->removeItem(at);
    cb_stunHost->setCurrentIndex(0);
}

// Index 0 is "Manual". With the host name in use, the typed resource is greyed out but not
// cleared, so it is there again when the user switches back.
void AccountModifyDlg::resourceCbChanged(int index)
{
    le_resource->setEnabled(index == 0);
}

// Index 0 is "Fixed", the one case in which a single number applies. The number is kept while the
// box is disabled.
void AccountModifyDlg::priorityCbChanged(int index)
{
    sb_priority->setEnabled(index == 0);
}

// Restoring the last status goes with an automatic connection, so one of the two boxes must be
// checked. The option is greyed out, not unchecked, and save() stores its state either way.
void AccountModifyDlg::autoconnectCksChanged()
{
    ck_autoSameStatus->setEnabled(ck_auto->isChecked() || ck_connectAfterSleep->isChecked());
}

void AccountModifyDlg::tabChanged(int)
{
    updatePrivacyTab();
}

// Decides what the Privacy tab shows and fetches the list if needed. It can be called at any time
// and as often as wanted: from a tab change, an activity change or a failed list change.
void AccountModifyDlg::updatePrivacyTab()
{
    // While another tab is in front nothing is fetched; opening the Privacy tab calls this again
    // through tabChanged().
    if (tab_main->currentWidget() != tab_privacy)
        return;
    if (account && account->loggedIn() && account->privacyManager()) {
        // An answer is already on screen. Without this return, each activity change would replace
        // it with the waiting text and ask again.
        if (blockedListKnown)
            return;
        // The waiting page is set before the request goes out. The other way round, an answer that
        // arrived at once would be covered by it.
        lb_privacyStatus->setText(tr("Retrieving blocked contact list ..."));
        ws_privacy->setCurrentWidget(pg_privacyStatus);
        account->privacyManager()->getDefaultList();
        return;
    }
    lb_privacyStatus->setText(tr("You are not connected."));
    // What was known belongs to the ended session, so the next login has to fetch the list again.
    blockedListKnown = false;
    ws_privacy->setCurrentWidget(pg_privacyStatus);
}

// Takes the fetched list and replaces the model's content as a whole, including any local edit the
// server did not accept.
void AccountModifyDlg::updateBlockedContacts(const PrivacyList &list)
{
    blockedListKnown = true;
    privacyModel->setList(list);
    // The view shows blocked contacts, so a list with other kinds of rules is not fully
    // represented there. The note tells the user so.
    lb_customPrivacy->setVisible(!list.onlyBlockItems());
    ws_privacy->setCurrentWidget(pg_privacy);
}

void AccountModifyDlg::getDefaultList_error()
{
    // A refusal counts as an answer too. With false here, every activity change would send the
    // same request again and flip the page back to the waiting text. Logging out resets the flag
    // through updatePrivacyTab().
    blockedListKnown = true;
    lb_privacyStatus->setText(tr("Your server does not support blocking."));
    ws_privacy->setCurrentWidget(pg_privacyStatus);
}

// The model already contains the change that failed. Clearing the flag makes updatePrivacyTab()
// request the list again, and updateBlockedContacts() then overwrites the failed edit. If another
// tab is in front, this waits until the Privacy tab is opened.
void AccountModifyDlg::changeList_error()
{
    blockedListKnown = false;
    updatePrivacyTab();
}

// Switches the page and nothing else: blockedListKnown and the status text stay as they are, so
// the next updatePrivacyTab() may choose differently.
void AccountModifyDlg::setPrivacyTabEnabled(bool b)
{
    ws_privacy->setCurrentWidget(b ? pg_privacy : pg_privacyStatus);
}

void AccountModifyDlg::privacyClicked()
{
    if (!account)
        return;
    auto *dialog = new PrivacyDlg(account->name(), account->privacyManager(), this);
    dialog->show();
}

void AccountModifyDlg::addBlockClicked()
{
    if (!account)
        return;
    bool ok = false;
    const QString text = QInputDialog::getText(nullptr, tr("Block contact"),
        tr("Enter the XMPP Address of the contact to block:"), QLineEdit::Normal, QString(), &ok);
    // A cancelled prompt and a text that yields no address both end here, before the model is
    // touched.
    const XMPP::Jid jid(text);
    if (!ok || jid.full().isEmpty())
        return;
    // Privacy rules are matched in order, so at row 0 the block comes before any rule that would
    // let the contact through. The model is changed first because the list to send is read back
    // from it; a failure arrives at changeList_error().
    privacyModel->insertItem(0, PrivacyListItem::blockItem(jid.full()));
    account->privacyManager()->changeList(privacyModel->list());
}

void AccountModifyDlg::removeBlockClicked()
{
    // Without a selected row the current index is invalid, and there is nothing to map or remove.
    if (!account || !lv_blocked->currentIndex().isValid())
        return;
    // The selected index belongs to blockedModel, whose rows need not have the same numbers as
    // those of privacyModel. Using the view's row directly could delete a different rule.
    const QModelIndex source = blockedModel->mapToSource(lv_blocked->currentIndex());
    privacyModel->removeRow(source.row());
    account->privacyManager()->changeList(privacyModel->list());
}

// Works in stages: checks that can still turn back, choosing a free name, copying the widgets into
// acc, handing acc over, and last the keychain. A new check belongs before the first write to acc,
// so that returning early leaves everything as it was.
void AccountModifyDlg::save()
{
    const XMPP::Jid jid = accountJidFromString(le_jid->text().trimmed());
    // Both parts are required: an address such as "example.org" alone has no user part. The dialog
    // stays open, so the input can be corrected.
    if (jid.node().isEmpty() || jid.domain().isEmpty()) {
        QMessageBox::critical(this, tr("Error"),
            defaultDomain().isEmpty() ? tr("<i>XMPP Address</i> must be specified in the format <i>user@host</i>.")
                                      : tr("<i>Username</i> is invalid."));
        return;
    }
    const int plain = cb_plain->currentData().toInt();
    const int ssl = cb_ssl->currentData().toInt();
    // The question is asked only when both settings meet; either one alone passes silently. "No"
    // is the default button, so pressing Enter by habit returns to the dialog without saving.
    if (plain == UserAccount::AllowPlainAlways && ssl == UserAccount::SslNo
        && QMessageBox::warning(this, tr("Warning"),
               tr("With encryption off and plaintext authentication allowed, your password may cross the network "
                  "unprotected. Save these settings anyway?"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
        return;

    // An unnamed new account takes its domain as name. The search below then keeps it unique: a
    // second unnamed account on example.org becomes "example.org_2". An existing account may keep
    // an empty name, as it is not renamed here.
    if (!account && le_name->text().isEmpty())
        le_name->setText(jid.domain());
    QString name = le_name->text();
    // Add a counter until the name is free; "A", "A_2" and a third "A" give "A_3".
    const auto taken = [this](const QString &candidate) {
        if (!contactList)
            return false;
        for (KivAccount *other : contactList->accounts()) {
            // The edited account is left out of the comparison; otherwise saving it with its name
            // unchanged would find that name taken and add a counter.
            if (other != account && other->name() == candidate)
                return true;
        }
        return false;
    };
    if (taken(name)) {
        int n = 2;
        // This ends because the number of accounts is finite, so some counter value must be free.
        while (taken(name + QLatin1Char('_') + QString::number(n)))
            ++n;
        name += QLatin1Char('_') + QString::number(n);
    }
    // The field shows the name that was really given, as the dialog can stay open for a while when
    // the keychain is used.
    le_name->setText(name);
    acc.name = name;

    acc.jid = jid.full();
    acc.password = le_pass->text();
    // There is no separate box for keeping the password: an empty field means it is not kept, and
    // the keychain entry is then removed below.
    acc.keepPassword = !acc.password.isEmpty();
    acc.useHost = ck_host->isChecked();
    acc.host = le_host->text();
    acc.port = quint16(le_port->text().toUInt());
    acc.requireMutualAuth = ck_req_mutual->isChecked();
    acc.securityLevel = cb_security_level->currentData().toInt();
    acc.ssl = UserAccount::SslMode(ssl);
    acc.allowPlain = UserAccount::AllowPlainMode(plain);
    acc.automaticResource = cb_resource->currentIndex() == 1;
    acc.resource = le_resource->text();
    acc.priorityDependsOnStatus = cb_priority->currentIndex() == 1;
    acc.priority = sb_priority->value();
    acc.customAuth = ck_custom_auth->isChecked();
    acc.authId = le_authid->text();
    acc.realm = le_realm->text();
    acc.compress = ck_compress->isChecked();
    acc.useProxyForUpload = ck_useProxyForUpload->isChecked();
    acc.autoLogin = ck_auto->isChecked();
    acc.connectAfterSleep = ck_connectAfterSleep->isChecked();
    acc.autoSameStatus = ck_autoSameStatus->isChecked();
    acc.reconnect = ck_reconn->isChecked();
    acc.log = ck_log->isChecked();
    acc.keepAlive = ck_keepAlive->isChecked();
    acc.enableSm = ck_enableSM->isChecked();
    acc.ibbOnly = ck_ibbOnly->isChecked();
    acc.bytestreamsProxy = XMPP::Jid(le_dtProxy->text());

    // Rebuilt from the combo box, so hosts dropped by removeStunHost() disappear here. Counting
    // starts at 1 to leave out the "don't use" text.
    acc.stunHosts.clear();
    for (int i = 1; i < cb_stunHost->count(); ++i)
        acc.stunHosts += cb_stunHost->itemText(i);
    // Entry 0 is stored as an empty host, which init() turns back into index 0. Storing its label
    // would save a translated text as a host name.
    const QString stunHost = cb_stunHost->currentIndex() == 0 ? QString() : cb_stunHost->currentText().trimmed();
    acc.stunHost = stunHost;
    // init() selects the host by looking it up in the list, so a chosen host has to be in the list
    // to be shown next time.
    if (!stunHost.isEmpty() && !acc.stunHosts.contains(stunHost))
        acc.stunHosts += stunHost;
    acc.stunUsername = le_stunUser->text();
    acc.stunPassword = le_stunPass->text();
    acc.stunOnlyMyTurn = cb_onlyMyTurn->isChecked();
    acc.storeSaltedPassword = ck_scram_salted_password->isChecked();
    // Without a chooser, acc keeps the proxy it was loaded with.
    if (proxyChooser)
        acc.proxyId = proxyChooser->currentItem();

    if (account) {
        // This computer's auto-join lists change with the bookmarks while the dialog is
        // open; the dialog does not edit them.
        acc.mucBookmarks = account->mucBookmarks();
        acc.mucBookmarksIgnore = account->mucBookmarksIgnore();
        // Trust given meanwhile stays; trust in a server holds only for its own domain.
        const bool sameDomain = XMPP::Jid(account->userAccount().jid).domain() == jid.domain();
        acc.tlsOverrideCertificate = sameDomain ? account->userAccount().tlsOverrideCertificate : QByteArray();
        acc.tlsOverrideDomain = sameDomain ? account->userAccount().tlsOverrideDomain : QString();
        // This hands over the new settings, so whatever is still needed from the account's old
        // record, such as its domain above, must be read before this call.
        account->setUserAccount(acc);
        account->applyDataTransferSettings();
        if (account->isActive()) {
            QMessageBox box(QMessageBox::Warning, tr("Warning"),
                tr("This account is currently active, so certain changes may not take effect until the next login."),
                QMessageBox::NoButton, this);
            box.addButton(tr("Reconnect &Later"), QMessageBox::RejectRole);
            QPushButton *now = box.addButton(tr("Reconnect &Now"), QMessageBox::AcceptRole);
            box.setDefaultButton(now);
            box.exec();
            // Ending the box in any other way leaves the running session alone, and the user has
            // been told that some changes may wait for the next login.
            if (box.clickedButton() == now)
                account->reconnectOnce();
        }
    } else if (contactList) {
        // created is set before accept() is called, so it is filled in by the time the dialog
        // reports success.
        created = contactList->createAccount(acc);
    }

    if (!keychain) {
        accept();
        return;
    }
    const QString key = jid.bare();
    // Holds the keys whose requests are still open. It is shared because the lambdas below run
    // after save() has returned. Both keys are entered before the first request; otherwise an
    // immediate answer to one could close the dialog with the other still to be sent.
    auto waiting = QSharedPointer<QStringList>::create(QStringList { key });
    // A changed address takes its password along: no entry stays behind under the old one.
    const bool moved = !keychainKeyAtStart.isEmpty() && keychainKeyAtStart != key;
    if (moved)
        *waiting += keychainKeyAtStart;
    // Common end of every keychain request. With a changed address the list holds the new and the
    // old key: the first answer removes one, the second empties the list and closes the dialog.
    const auto answered = [this, waiting](const QString &id, const QString &message) {
        // An answer for an unknown key, or a second one for the same key, is ignored, so accept()
        // runs once.
        if (!waiting->removeOne(id))
            return;
        // A failure is logged but still counts as answered. The account itself has been saved by
        // now, and waiting on would leave the dialog open with its buttons disabled.
        if (!message.isEmpty())
            qDebug("Failed to save password in keyring manager");
        if (waiting->isEmpty())
            accept();
    };
    // Connected before the requests are sent, so that an immediate answer is counted. Having this
    // as context drops the connections if the dialog is destroyed first.
    connect(keychain, &PasswordStore::stored, this, [answered](const QString &id) { answered(id, QString()); });
    connect(keychain, &PasswordStore::removed, this, [answered](const QString &id) { answered(id, QString()); });
    connect(keychain, &PasswordStore::failed, this, answered);
    // A second click on Save would connect the lambdas again and send a second round of requests
    // while the first is still open.
    buttonBox->setEnabled(false);
    // Exactly one request is sent for the new key in either case, matching its single entry in
    // waiting. Removal covers a password that was cleared in this edit.
    if (acc.keepPassword)
        keychain->store(key, acc.password);
    else
        keychain->remove(key);
    // The second request goes out only when the old key was added to waiting. For a new account or
    // an unchanged address, the answer for key alone closes the dialog.
    if (moved)
        keychain->remove(keychainKeyAtStart);
}
