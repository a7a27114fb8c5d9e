#pragma once

#include "proxyitem.h"

#include <QtWidgets/QDialog>

// The "Proxy Profiles" editor. Nothing reaches the option tree while it is open: the
// whole list goes out once, with applyList, when the user saves.
class ProxyDlg : public QDialog {
    Q_OBJECT

public:
    ProxyDlg(const ProxyItemList &list, const QString &id, QWidget *parent);
    ~ProxyDlg() override;

signals:
    void applyList(const ProxyItemList &list, int current);

private:
    class Private;
    Private *d;
};
