#pragma once

#include "contactinfowindow.h"
#include "infowidget.h"

#include <QtWidgets/QDialog>

class BusyWidget;
class QPushButton;

// The stand-alone contact information window: one InfoWidget above the buttons to
// publish (own card only), retrieve and close, with a busy indicator. It asks before
// unpublished changes are lost, remembers its size and deletes itself when closed.
class InfoDlg : public QDialog, public ContactInfoWindow {
    Q_OBJECT
    Q_INTERFACES(ContactInfoWindow)

public:
    InfoDlg(InfoWidget::Type type, const XMPP::Jid &jid, const XMPP::VCard4 &vcard, KivAccount *account,
        QWidget *parent = nullptr);
    ~InfoDlg() override;

    InfoWidget *infoWidget() const;

    QWidget *widget() override { return this; }
    void updateStatus() override;
    void setStatusVisibility(bool visible) override;
    void doRefresh() override;

public slots:
    void doBusy();
    void release();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    class Private;
    Private *d;
};
