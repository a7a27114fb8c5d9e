/*
 * Declares the dialog that registers an account, and the combo box it uses for the server name.
 * The dialog has a server page and a fields page, and its slots take the outcomes of the server
 * list, the connection and the two form requests. The results are kept in private members, and
 * their getters return copies that stay valid after the dialog is gone.
 */
#pragma once

#include "form.h"
#include "jid.h"
#include "xdata.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>

class BusyWidget;
class KivContactList;
class MiniClient;
class ProxyChooser;
class ServerListQuerier;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class XDataWidget;

// A combo box that announces its list is about to open, so it can be filled first.
class UpdatingComboBox : public QComboBox {
    Q_OBJECT

public:
    using QComboBox::QComboBox;
    // QComboBox calls this virtual itself when the user opens the list, so mouse and keyboard both
    // come through here.
    void showPopup() override;

signals:
    void popup();
};

// Registers a new account on a server through in-band registration: the server and how
// to reach it first, then the server's form.
class AccountRegDlg : public QDialog {
    Q_OBJECT

public:
    AccountRegDlg(KivContactList *contactList, QWidget *parent = nullptr);
    ~AccountRegDlg() override;

    // QDialog sends accept(), reject() and closing the window through done(), so one override sees
    // each of these endings.
    void done(int result) override;

    XMPP::Jid server() const { return serverJid; }
    XMPP::Jid jid() const { return registeredJid; }
    QString pass() const { return password; }
    int ssl() const { return sslMode; }
    bool useHost() const { return manualHost; }
    QString host() const { return hostName; }
    int port() const { return portNumber; }
    QString proxy() const { return proxyId; }
    QString tlsOverrideDomain() const { return overrideDomain; }
    QByteArray tlsOverrideCert() const { return overrideCert; }

    // These two convert in opposite directions, Form to XData and back. Being static, they use no
    // dialog state and need no dialog.
    static XMPP::XData dataFormFromForm(const XMPP::Form &form);
    static XMPP::Form formFromDataForm(const XMPP::XData &data);

    // These getters hand out the dialog's own objects, not copies. formWidget() returns null until
    // fieldsWidget has been set.
    ServerListQuerier *serverList() const { return querier; }
    MiniClient *miniClient() const { return client; }
    XDataWidget *formWidget() const { return fieldsWidget; }

    UpdatingComboBox *le_server;
    QCheckBox *ck_host;
    QLineEdit *le_host, *le_port;
    QLabel *lb_host, *lb_port, *lb_example;
    QComboBox *cb_ssl;
    QGroupBox *gb_server, *gb_connection;
    QStackedWidget *sw_register;
    QWidget *page_server, *page_fields;
    BusyWidget *busy;
    QPushButton *pb_cancel, *pb_next;
    ProxyChooser *proxyChooser;

public slots:
    void next();
    void selectServer();
    void serverListReceived(const QStringList &list);
    void serverListError(const QString &reason);
    void client_handshaken();
    void client_error();
    void getFields_finished();
    void setFields_finished();
    void hostToggled(bool on);
    void sslActivated(int index);

private:
    void disablePage();
    void enablePage();

    KivContactList *contactList;
    ServerListQuerier *querier;
    // The server list is asked for once per opening, again only after a failure.
    bool serverListAsked = false;
    MiniClient *client;
    QScrollArea *scrollArea;
    XDataWidget *fieldsWidget = nullptr;
    bool legacy = false;
    XMPP::Form legacyForm;
    XMPP::Jid serverJid;
    XMPP::Jid registeredJid;
    int sslMode = 1;
    bool manualHost = false;
    QString hostName;
    // 5222 is the standard XMPP client port; port() returns it until another number is stored.
    int portNumber = 5222;
    QString password;
    QString proxyId;
    QString overrideDomain;
    QByteArray overrideCert;
};
