/*
 * Registers a new account on an XMPP server through a two-page dialog: the first page takes
 * server, connection and proxy settings, the second shows the form that the server sends. next()
 * drives both pages: on the first it starts a session, whose handshake leads to
 * client_handshaken() and then getFields_finished(), which builds the second page; on the second
 * it submits the answers, and setFields_finished() closes the dialog or reports the error. The
 * busy widget doubles as the mark of a request in flight: it starts together with disablePage(),
 * stops in the slots that end the wait, and done() consults it before closing. Servers that answer
 * with a plain legacy form are handled by converting it to a data form for display and back again
 * for sending.
 */
#include "accountregdlg.h"

#include "busywidget.h"
#include "client.h"
#include "jidutil.h"
#include "jt_register.h"
#include "kivoptions.h"
#include "miniclient.h"
#include "proxychooser.h"
#include "proxymanager.h"
#include "serverlistquerier.h"
#include "windowhelpers.h"
#include "xdata.h"
#include "xdatawidget.h"

#include <QtCrypto>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

// The signal goes out before the list opens, so a directly connected slot runs first and can start
// fetching entries.
void UpdatingComboBox::showPopup()
{
    emit popup();
    QComboBox::showPopup();
}

AccountRegDlg::AccountRegDlg(KivContactList *list, QWidget *parent)
    : QDialog(parent)
    , contactList(list)
{
    setWindowTitle(tr("Register Account"));
    resize(640, 480);
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(9, 9, 9, 9);
    sw_register = new QStackedWidget(this);
    sw_register->setObjectName(QStringLiteral("sw_register"));
    top->addWidget(sw_register);

    page_server = new QWidget;
    page_server->setObjectName(QStringLiteral("page_server"));
    auto *serverLayout = new QVBoxLayout(page_server);
    gb_server = new QGroupBox(tr("Server"), page_server);
    gb_server->setObjectName(QStringLiteral("gb_server"));
    auto *serverGrid = new QGridLayout(gb_server);
    auto *lb_jid = new QLabel(tr("Please enter the name of the server you wish to register with:"), gb_server);
    lb_jid->setWordWrap(true);
    le_server = new UpdatingComboBox(gb_server);
    le_server->setObjectName(QStringLiteral("le_server"));
    le_server->setEditable(true);
    le_server->setMinimumWidth(200);
    lb_example = new QLabel(QStringLiteral("example.org"), gb_server);
    // Disabled only to grey it out as a hint; it takes no input.
    lb_example->setEnabled(false);
    serverGrid->addWidget(lb_jid, 0, 0);
    serverGrid->addWidget(le_server, 1, 0);
    serverGrid->addWidget(lb_example, 2, 0);
    serverLayout->addWidget(gb_server);
    gb_connection = new QGroupBox(tr("Connection settings"), page_server);
    gb_connection->setObjectName(QStringLiteral("gb_connection"));
    auto *connectionLayout = new QVBoxLayout(gb_connection);
    ck_host = new QCheckBox(tr("Manually Specify Server Host/Port:"), gb_connection);
    ck_host->setObjectName(QStringLiteral("ck_host"));
    connectionLayout->addWidget(ck_host);
    auto *hostRow = new QHBoxLayout;
    lb_host = new QLabel(tr("Host:"), gb_connection);
    le_host = new QLineEdit(gb_connection);
    le_host->setObjectName(QStringLiteral("le_host"));
    lb_port = new QLabel(tr("Port:"), gb_connection);
    le_port = new QLineEdit(gb_connection);
    le_port->setObjectName(QStringLiteral("le_port"));
    le_port->setFixedWidth(56);
    hostRow->addWidget(lb_host);
    hostRow->addWidget(le_host);
    hostRow->addWidget(lb_port);
    hostRow->addWidget(le_port);
    connectionLayout->addLayout(hostRow);
    auto *sslRow = new QHBoxLayout;
    sslRow->addWidget(new QLabel(tr("Encrypt connection:"), gb_connection));
    cb_ssl = new QComboBox(gb_connection);
    cb_ssl->setObjectName(QStringLiteral("cb_ssl"));
    sslRow->addWidget(cb_ssl);
    sslRow->addStretch();
    connectionLayout->addLayout(sslRow);
    auto *proxyRow = new QHBoxLayout;
    proxyRow->addWidget(new QLabel(tr("Proxy:"), gb_connection));
    auto *lb_proxychooser = new QLabel(QStringLiteral("proxychooser"), gb_connection);
    proxyRow->addWidget(lb_proxychooser);
    connectionLayout->addLayout(proxyRow);
    serverLayout->addWidget(gb_connection);
    serverLayout->addStretch();
    sw_register->addWidget(page_server);
    setTabOrderChain({ le_server, ck_host, le_host, le_port });

    page_fields = new QWidget;
    page_fields->setObjectName(QStringLiteral("page_fields"));
    sw_register->addWidget(page_fields);

    auto *line2 = new QFrame(this);
    line2->setFrameShape(QFrame::HLine);
    line2->setFrameShadow(QFrame::Sunken);
    top->addWidget(line2);
    auto *buttons = new QHBoxLayout;
    busy = new BusyWidget(this);
    busy->setObjectName(QStringLiteral("busy"));
    buttons->addWidget(busy);
    buttons->addStretch();
    pb_cancel = new QPushButton(tr("&Cancel"), this);
    pb_cancel->setObjectName(QStringLiteral("pb_cancel"));
    pb_next = new QPushButton(tr("&Next"), this);
    pb_next->setObjectName(QStringLiteral("pb_next"));
    pb_next->setDefault(true);
    buttons->addWidget(pb_cancel);
    buttons->addWidget(pb_next);
    top->addLayout(buttons);

    setModal(false);
    connect(le_server, &UpdatingComboBox::popup, this, &AccountRegDlg::selectServer);
    querier = new ServerListQuerier(contactList ? contactList->proxyManager() : nullptr, this);
    connect(querier, &ServerListQuerier::listReceived, this, &AccountRegDlg::serverListReceived);
    connect(querier, &ServerListQuerier::error, this, &AccountRegDlg::serverListError);
    // Brings the host and port widgets in line with the unchecked box, since toggled() fires only
    // on a change. The encryption box is still empty here, so its data reads as 0 and the fallback
    // inside hostToggled() does not trigger.
    hostToggled(false);
    connect(ck_host, &QCheckBox::toggled, this, &AccountRegDlg::hostToggled);
    // The numbers attached to the entries are the values of sslMode. Code compares these and looks
    // entries up with findData(), so the order and the translated texts can change freely, but the
    // numbers must stay in step with hostToggled(), sslActivated() and next().
    cb_ssl->addItem(tr("Always"), 1);
    cb_ssl->addItem(tr("When available"), 2);
    cb_ssl->addItem(tr("Direct TLS"), 3);
    // Registration sends a password: encrypted unless the user picks otherwise.
    cb_ssl->setCurrentIndex(cb_ssl->findData(sslMode));
    // activated() is emitted for user choices only, so the setCurrentIndex() calls in
    // sslActivated() do not call that slot again.
    connect(cb_ssl, &QComboBox::activated, this, &AccountRegDlg::sslActivated);
    connect(pb_cancel, &QPushButton::clicked, this, &QDialog::close);
    connect(pb_next, &QPushButton::clicked, this, &AccountRegDlg::next);
    ProxyManager *proxies = contactList ? contactList->proxyManager() : nullptr;
    proxyChooser = proxies ? proxies->createProxyChooser(gb_connection) : nullptr;
    // Without the program's proxy profiles there is no choice to offer.
    if (proxyChooser) {
        replaceWidgetInLayout(lb_proxychooser, proxyChooser);
        proxyChooser->setCurrentItem(QString());
    }

    auto *fieldsLayout = new QVBoxLayout(page_fields);
    fieldsLayout->setContentsMargins(0, 0, 0, 0);
    scrollArea = new QScrollArea(page_fields);
    scrollArea->setWidgetResizable(true);
    fieldsLayout->addWidget(scrollArea);
    fieldsLayout->addStretch(20);

    le_port->setText(QString::number(portNumber));
    le_server->setFocus();
    // Created without a parent, so Qt's object tree does not free it; the destructor has to.
    client = new MiniClient(contactList ? contactList->proxyManager() : nullptr);
    connect(client, &MiniClient::handshaken, this, &AccountRegDlg::client_handshaken);
    connect(client, &MiniClient::error, this, &AccountRegDlg::client_error);
    if (!defaultDomain().isEmpty())
        gb_server->hide();
}

AccountRegDlg::~AccountRegDlg()
{
    delete client;
}

// Acts on the page that is current at the time of the call, so a matching enablePage() must run
// before the stack switches pages, or the widgets left behind stay disabled.
void AccountRegDlg::disablePage()
{
    if (sw_register->currentWidget() == page_server) {
        gb_server->setEnabled(false);
        gb_connection->setEnabled(false);
        pb_next->setEnabled(false);
    } else if (fieldsWidget) {
        fieldsWidget->setEnabled(false);
    }
}

void AccountRegDlg::enablePage()
{
    if (sw_register->currentWidget() == page_server) {
        gb_server->setEnabled(true);
        gb_connection->setEnabled(true);
        pb_next->setEnabled(true);
    } else {
        pb_next->setEnabled(true);
        if (fieldsWidget)
            fieldsWidget->setEnabled(true);
    }
}

// Unticking manual host also gives up direct TLS (3) for "When available" (2), because direct TLS
// is offered only with a host and port given by hand. sslActivated() guards the same rule from the
// other side.
void AccountRegDlg::hostToggled(bool on)
{
    // The list type is spelled out because labels and line edits are different pointer types, from
    // which no common element type would be deduced.
    for (QWidget *w : std::initializer_list<QWidget *> { lb_host, le_host, lb_port, le_port })
        w->setEnabled(on);
    if (!on && cb_ssl->currentData().toInt() == 3)
        cb_ssl->setCurrentIndex(cb_ssl->findData(2));
}

// Vets a choice after the combo box has already taken it, and falls back to mode 2 when it cannot
// be honoured. Modes 1 and 3 need QCA's TLS support; mode 3 also needs the manual host box ticked.
void AccountRegDlg::sslActivated(int index)
{
    const int mode = cb_ssl->itemData(index).toInt();
    if ((mode == 1 || mode == 3) && !QCA::isSupported("tls")) {
        QMessageBox::critical(this, tr("SSL error"), tr("Cannot enable SSL/TLS. QCA2 Plugin not found."));
        cb_ssl->setCurrentIndex(cb_ssl->findData(2));
    } else if (mode == 3 && !ck_host->isChecked()) {
        QMessageBox::critical(
            this, tr("Error"), tr("Direct TLS is only available in combination with manual host/port."));
        cb_ssl->setCurrentIndex(cb_ssl->findData(2));
    }
}

// Runs each time the server box is about to open, but asks for the list only once. The flag stays
// set after a reply, even an empty one, and is cleared by serverListError() so that the next
// opening tries again.
void AccountRegDlg::selectServer()
{
    if (serverListAsked)
        return;
    serverListAsked = true;
    busy->start();
    disablePage();
    querier->getList();
}

void AccountRegDlg::serverListReceived(const QStringList &list)
{
    busy->stop();
    enablePage();
    if (list.isEmpty())
        return;
    // showPopup() emits popup(), which would lead back into selectServer(); blocking also keeps
    // the refill from announcing text changes. The popup is reopened here so that the user sees
    // the entries that have just arrived.
    le_server->blockSignals(true);
    le_server->clear();
    le_server->addItems(list);
    le_server->showPopup();
    le_server->blockSignals(false);
}

void AccountRegDlg::serverListError(const QString &reason)
{
    serverListAsked = false;
    busy->stop();
    enablePage();
    QString text = tr("There was an error retrieving the server list");
    if (!reason.isEmpty())
        text += QStringLiteral(".\n") + tr("Reason: ") + reason;
    qWarning("%s", qPrintable(text));
    le_server->setFocus();
}

// Serves both pages: the first branch opens the session and returns, the rest sends the filled
// form. Each check comes before busy->start(), so a rejected entry leaves the page usable.
void AccountRegDlg::next()
{
    if (sw_register->currentWidget() == page_server) {
        serverJid = accountJidFromString(le_server->currentText().trimmed());
        sslMode = cb_ssl->currentData().toInt();
        manualHost = ck_host->isChecked();
        hostName = le_host->text();
        portNumber = le_port->text().toInt();
        proxyId = proxyChooser ? proxyChooser->currentItem() : QString();
        if (serverJid.isNull() || !serverJid.node().isEmpty() || !serverJid.resource().isEmpty()) {
            QMessageBox::critical(this, tr("Error"), tr("You have entered an invalid server name"));
            return;
        }
        busy->start();
        disablePage();
        // The two flags split sslMode: 3 gives true/false, 1 gives false/true and 2 gives
        // false/false. Host text left over from an earlier tick is withheld when the manual box is
        // off.
        client->startSession(
            serverJid, sslMode == 3, sslMode == 1, manualHost ? hostName : QString(), portNumber, proxyId);
        return;
    }
    if (!fieldsWidget)
        return;
    XMPP::XData data;
    data.setFields(fieldsWidget->fields());
    registeredJid = XMPP::Jid();
    for (const XMPP::XData::Field &field : data.fields()) {
        if (field.var() == QLatin1String("username") && !field.value().isEmpty())
            registeredJid = XMPP::Jid(field.value().first(), serverJid.bare(), QString());
        else if (field.var() == QLatin1String("password") && !field.value().isEmpty())
            password = field.value().first();
    }
    // An account without an address could never log in.
    if (registeredJid.node().isEmpty()) {
        QMessageBox::critical(this, tr("Error"),
            tr("The server's registration form names no user name, so no account can be set up from it."));
        return;
    }
    // No is the default button, so pressing Enter by reflex does not send the password in the
    // clear.
    if (!client->isEncrypted()
        && QMessageBox::warning(this, tr("Warning"),
               tr("The connection to the server is not encrypted: your password would cross the network "
                  "unprotected. Send the form anyway?"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
        return;
    busy->start();
    disablePage();
    auto *task = new XMPP::JT_Register(client->client()->rootTask());
    connect(task, &XMPP::Task::finished, this, &AccountRegDlg::setFields_finished);
    if (legacy) {
        XMPP::Form form = formFromDataForm(data);
        form.setJid(serverJid);
        // Servers that hand out a key want it back with the answer.
        form.setKey(legacyForm.key());
        task->setForm(form);
    } else {
        data.setType(XMPP::XData::Submit);
        task->setForm(serverJid, data);
    }
    task->go(true);
}

// The session is up, so the form can be requested. The busy state begun in next() carries on until
// getFields_finished().
void AccountRegDlg::client_handshaken()
{
    auto *task = new XMPP::JT_Register(client->client()->rootTask());
    connect(task, &XMPP::Task::finished, this, &AccountRegDlg::getFields_finished);
    task->getForm(serverJid);
    task->go(true);
}

void AccountRegDlg::client_error()
{
    busy->stop();
    enablePage();
    if (sw_register->currentWidget() == page_fields) {
        // The form belongs to the session that failed. The pointer is reset because next(),
        // disablePage() and enablePage() test it.
        delete fieldsWidget;
        fieldsWidget = nullptr;
        sw_register->setCurrentWidget(page_server);
        // Repeated because the first call acted on the fields page, and the server page is current
        // only now.
        enablePage();
    }
}

void AccountRegDlg::getFields_finished()
{
    auto *task = qobject_cast<XMPP::JT_Register *>(sender());
    busy->stop();
    if (!task || !task->success()) {
        QMessageBox::critical(this, tr("Error"), tr("This server does not support registration"));
        enablePage();
        return;
    }
    // Called while the server page is still current, so that page is usable again if
    // client_error() later returns to it.
    enablePage();
    delete fieldsWidget;
    fieldsWidget = new XDataWidget(page_fields, client->client(), task->form().jid());
    fieldsWidget->setObjectName(QStringLiteral("fields"));
    XMPP::XData data;
    if (task->hasXData()) {
        data = task->xdata();
        legacy = false;
    } else {
        // Remembered for next(), which must answer in the same format and needs the key from this
        // form.
        legacy = true;
        legacyForm = task->form();
        data = dataFormFromForm(task->form());
    }
    if (data.instructions().isEmpty())
        data.setInstructions(tr("Please provide the following information:"));
    fieldsWidget->loadForm(data, true);
    scrollArea->setWidget(fieldsWidget);
    scrollArea->updateGeometry();
    sw_register->setCurrentWidget(page_fields);
}

void AccountRegDlg::setFields_finished()
{
    auto *task = qobject_cast<XMPP::JT_Register *>(sender());
    // Must precede accept(), which ends in done(): with the busy widget still active, the user
    // would be asked whether to cancel a registration that has succeeded.
    busy->stop();
    if (task && task->success()) {
        // The address is escaped because message boxes can detect and render rich text; the same
        // goes for the server's error text below.
        QMessageBox::information(this, tr("Success"),
            tr("You have successfully registered your account with XMPP address '%1'")
                .arg(registeredJid.bare().toHtmlEscaped()));
        overrideDomain = client->tlsOverrideDomain();
        overrideCert = client->tlsOverrideCert();
        client->close();
        accept();
        return;
    }
    enablePage();
    QMessageBox::critical(this, tr("Error"),
        tr("There was an error registering the account.\nReason: %1")
            .arg(task ? task->statusString().toHtmlEscaped() : QString()));
}

// accept(), reject() and closing the window pass through here. Returning early on a "No" leaves
// the dialog open and the session running.
void AccountRegDlg::done(int result)
{
    if (busy->isActive()
        && QMessageBox::warning(this, tr("Warning"), tr("Are you sure you want to cancel the registration?"),
               QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
        return;
    client->close();
    QDialog::done(result);
}

// Carries over only the fields and instructions. The form's address and key have no place in the
// result, so next() sets them again on the way back.
XMPP::XData AccountRegDlg::dataFormFromForm(const XMPP::Form &form)
{
    XMPP::XData data;
    XMPP::XData::FieldList fields;
    for (const XMPP::FormField &legacyField : form) {
        XMPP::XData::Field field;
        field.setLabel(legacyField.fieldName());
        // The protocol name travels in var, where next() looks for "username" and "password" and
        // formFromDataForm() reads the field type back.
        field.setVar(legacyField.realName());
        field.setRequired(true);
        field.setType(legacyField.isSecret() ? XMPP::XData::Field::TextPrivate : XMPP::XData::Field::TextSingle);
        fields += field;
    }
    data.setFields(fields);
    data.setInstructions(form.instructions());
    return data;
}

XMPP::Form AccountRegDlg::formFromDataForm(const XMPP::XData &data)
{
    XMPP::Form form;
    for (const XMPP::XData::Field &field : data.fields()) {
        // Guards first() below, which must not be called on an empty list. Such fields are left
        // out of the answer.
        if (field.value().isEmpty())
            continue;
        XMPP::FormField legacyField;
        legacyField.setType(field.var());
        legacyField.setValue(field.value().first());
        form += legacyField;
    }
    return form;
}
