#pragma once

#include "jid.h"

#include <QtCore/QList>
#include <QtCore/QScopedPointer>
#include <QtWidgets/QDialog>

class BusyWidget;
class KivAccount;
class QLabel;
class QLineEdit;
class QPushButton;
class XDataWidget;

// Registers the connected account with a service: fetches its registration form, shows
// the legacy fields or the data form, submits what the user entered and tells the outcome.
class RegistrationDlg : public QDialog {
    Q_OBJECT

public:
    RegistrationDlg(const XMPP::Jid &jid, KivAccount *account);
    ~RegistrationDlg() override;

    XMPP::Jid jid() const;
    QLabel *topLabel() const;
    QWidget *formContainer() const;
    QPushButton *registerButton() const;
    QPushButton *closeButton() const;
    BusyWidget *busyWidget() const;
    // The data form's widget, null while the form is a legacy one.
    XDataWidget *dataFormWidget() const;
    QList<QLineEdit *> legacyEdits() const;

public slots:
    void done(int result) override;

private slots:
    void doRegGet();
    void doRegSet();
    void jt_finished();

private:
    class Private;
    QScopedPointer<Private> d;
};
