#pragma once

#include "ahcommand.h"
#include "jid.h"

#include <QtWidgets/QDialog>

class QNetworkAccessManager;
class XDataWidget;

namespace XMPP {
class Client;
}

// One stage after another of an ad-hoc command running at another entity: its note and
// form, with the ways on the command offers. A final dialog only shows the result.
class AHCFormDlg : public QDialog {
    Q_OBJECT
public:
    // Shows itself, and deletes itself when closed. The form's web images come through
    // network; without one they are not shown.
    AHCFormDlg(const XMPP::AHCommand &command, const XMPP::Jid &receiver, XMPP::Client *client, bool final,
        QNetworkAccessManager *network = nullptr);
    ~AHCFormDlg() override;

    XDataWidget *formWidget() const;

public slots:
    void doPrev();
    void doNext();
    void doComplete();
    void doExecute();
    void doCancel();
    void commandExecuted();

private:
    void showCommand(const XMPP::AHCommand &command);
    XMPP::XData submittedForm() const;

    class Private;
    Private *d;
};
