#pragma once

#include "mucitem.h"
#include "xdata.h"

#include <QtWidgets/QDialog>

class KivAccount;
class MUCManager;

// A room's configuration window: the owner's configuration form, the affiliation lists
// of administrators and owners, the room's card, and the room's destruction. All of its
// requests go through the room's manager.
class MUCConfigDlg : public QDialog {
    Q_OBJECT

public:
    // The account publishes the room's card; the manager does the rest.
    MUCConfigDlg(MUCManager *manager, KivAccount *account, QWidget *parent);
    ~MUCConfigDlg() override;

    void setRoleAffiliation(XMPP::MUCItem::Role role, XMPP::MUCItem::Affiliation affiliation);

protected slots:
    void add();
    void apply();
    void destroy();
    void currentTabChanged(int index);
    void applyFilter(const QString &text);
    void getConfiguration_success(const XMPP::XData &form);
    void getConfiguration_error(int code, const QString &text);
    void setConfiguration_success();
    void setConfiguration_error(int code, const QString &text);
    void setItems_success();
    void setItems_error(int code, const QString &text);
    void getItemsByAffiliation_success(XMPP::MUCItem::Affiliation affiliation, const QList<XMPP::MUCItem> &items);
    void getItemsByAffiliation_error(XMPP::MUCItem::Affiliation affiliation, int code, const QString &text);
    void destroy_success();
    void destroy_error(int code, const QString &text);

private:
    class Private;
    Private *d;
};
