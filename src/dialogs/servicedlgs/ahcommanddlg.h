#pragma once

#include "jid.h"

#include <QtCore/QString>
#include <QtWidgets/QDialog>

class KivAccount;
class QNetworkAccessManager;
class QComboBox;
class QPushButton;

namespace XMPP {
class Client;
}

// The ad-hoc commands an entity offers, to pick one and run it; the command's first
// reply opens its form dialog.
class AHCommandDlg : public QDialog {
    Q_OBJECT
public:
    // Asks for the list at once; the caller shows the dialog. Deletes itself when closed.
    AHCommandDlg(KivAccount *account, const XMPP::Jid &receiver);
    ~AHCommandDlg() override;

    QComboBox *commandBox() const;
    QPushButton *executeButton() const;

    // Runs the command of that node at jid without a list.
    static void executeCommand(
        XMPP::Client *client, const XMPP::Jid &jid, const QString &node, QNetworkAccessManager *network = nullptr);

public slots:
    void refreshCommands();
    void listReceived();
    void executeCommand();
    void commandExecuted();

private:
    class Private;
    Private *d;
};
