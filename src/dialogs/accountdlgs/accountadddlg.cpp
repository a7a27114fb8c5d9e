#include "accountadddlg.h"

#include "accountdialogs.h"
#include "accountdialogsettings.h"
#include "accountenvironment.h"
#include "accountmodifydlg.h"
#include "accountregdlg.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "windowhelpers.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

AccountAddDlg::AccountAddDlg(KivContactList *list, QWidget *parent)
    : QDialog(parent)
    , contactList(list)
{
    resize(600, 400);
    auto *top = new QHBoxLayout(this);
    top->setSpacing(6);
    top->setContentsMargins(11, 11, 11, 11);
    auto *TextEdit1 = new QTextEdit(this);
    TextEdit1->setObjectName(QStringLiteral("TextEdit1"));
    TextEdit1->setReadOnly(true);
    TextEdit1->setFixedWidth(200);
    TextEdit1->setText(
        tr("<qt>Please choose a friendly <b>Name</b> that Kivora can use to refer to this account.<br>\n"
           "<br>\nClick the <b>Register New Account</b> checkbox if you want Kivora to try and create an "
           "account for you on a remote server.  If you are adding an existing XMPP account then "
           "leave this box unchecked."));
    top->addWidget(TextEdit1);
    auto *column = new QVBoxLayout;
    auto *nameRow = new QHBoxLayout;
    lb_name = new QLabel(tr("Name:"), this);
    le_name = new QLineEdit(this);
    le_name->setObjectName(QStringLiteral("le_name"));
    nameRow->addWidget(lb_name);
    nameRow->addWidget(le_name);
    column->addLayout(nameRow);
    ck_reg = new QCheckBox(tr("Register new account"), this);
    ck_reg->setObjectName(QStringLiteral("ck_reg"));
    ck_reg->setToolTip(tr("Check this option if you don't yet have an XMPP account and you want to register one.  "
                          "Note that this will only work on servers that allow anonymous registration."));
    column->addWidget(ck_reg);
    column->addSpacerItem(new QSpacerItem(20, 130, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto *Line3 = new QFrame(this);
    Line3->setFrameShape(QFrame::HLine);
    Line3->setFrameShadow(QFrame::Sunken);
    column->addWidget(Line3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    pb_close = new QPushButton(tr("&Close"), this);
    pb_close->setObjectName(QStringLiteral("pb_close"));
    pb_add = new QPushButton(IconsetFactory::icon(QStringLiteral("kiv/addContact")).icon(), tr("&Add"), this);
    pb_add->setObjectName(QStringLiteral("pb_add"));
    pb_add->setDefault(true);
    pb_add->setShortcut(QKeySequence(QStringLiteral("Alt+A")));
    buttons->addWidget(pb_close);
    buttons->addWidget(pb_add);
    column->addLayout(buttons);
    top->addLayout(column);

    setModal(false);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
        | Qt::CustomizeWindowHint);
    // The program finds it among its windows and deletes it when it shuts down.
    environment = contactList ? contactList->environment() : nullptr;
    if (environment)
        environment->trackDialog(this);
    setWindowTitle(appCaption(tr("Add Account")));
    connect(pb_close, &QPushButton::clicked, this, &QDialog::close);
    connect(pb_add, &QPushButton::clicked, this, &AccountAddDlg::add);
    connect(le_name, &QLineEdit::textChanged, this, &AccountAddDlg::setAddButton);

    const QString name = uniqueAccountName(tr("Default"));
    if (AccountDialogSettings(contactList ? contactList->options() : KivOptions::instance()).singleAccount()) {
        le_name->setText(QStringLiteral("account"));
        lb_name->hide();
        le_name->hide();
    } else {
        le_name->setText(name);
        le_name->setFocus();
    }
}

AccountAddDlg::~AccountAddDlg()
{
    if (environment)
        environment->untrackDialog(this);
}

QString AccountAddDlg::uniqueAccountName(const QString &name) const
{
    const QList<KivAccount *> accounts = contactList ? contactList->accounts() : QList<KivAccount *>();
    QString candidate = name;
    int n = 0;
    bool found = true;
    while (found) {
        found = false;
        for (KivAccount *account : accounts) {
            if (account->name() == candidate) {
                candidate = name + QLatin1Char('_') + QString::number(++n);
                found = true;
                break;
            }
        }
    }
    return candidate;
}

void AccountAddDlg::setAddButton(const QString &text)
{
    pb_add->setEnabled(!text.isEmpty());
}

void AccountAddDlg::add()
{
    const QString name = uniqueAccountName(le_name->text());
    le_name->setText(name);
    KivAccount *account = nullptr;
    if (ck_reg->isChecked()) {
        AccountRegDlg wizard(contactList, this);
        if (wizard.exec() != QDialog::Accepted)
            return;
        UserAccount settings;
        settings.name = name;
        settings.jid = wizard.jid().bare();
        settings.password = wizard.pass();
        settings.keepPassword = !settings.password.isEmpty();
        settings.useHost = wizard.useHost();
        settings.host = wizard.host();
        settings.port = quint16(wizard.port());
        settings.ssl = UserAccount::SslMode(wizard.ssl());
        settings.proxyId = wizard.proxy();
        settings.tlsOverrideDomain = wizard.tlsOverrideDomain();
        settings.tlsOverrideCertificate = wizard.tlsOverrideCert();
        account = contactList->createAccount(settings);
        close();
        if (account) {
            AccountDialogs::openSettingsDialog(account);
            emit accountCreated(account);
        }
        return;
    }
    // An account without an address is not made up front: the settings dialog creates
    // it on Save, so cancelling leaves nothing behind.
    UserAccount preset;
    preset.name = name;
    preset.ssl = UserAccount::SslAuto;
    preset.port = 5222;
    close();
    AccountModifyDlg settings(contactList, nullptr, preset);
    if (settings.exec() == QDialog::Accepted && settings.createdAccount())
        emit accountCreated(settings.createdAccount());
}
