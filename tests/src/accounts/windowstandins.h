#pragma once

#include "jid.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QDialog>

// Stand-ins for windows of higher libraries that the account finds in its registry by
// class name only.
class ChatDlg : public QWidget {
    Q_OBJECT
};

// Counts how often it is closed.
class GCMainDlg : public QWidget {
    Q_OBJECT
public:
    int closed = 0;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        ++closed;
        QWidget::closeEvent(event);
    }
};

class MUCJoinDlg : public QDialog {
    Q_OBJECT
};

// Offers the add-contact dialog's signal, as the real dialog does.
class AddContactStandIn : public QDialog {
    Q_OBJECT

signals:
    void add(const XMPP::Jid &jid, const QString &nick, const QStringList &groups, bool authReq);
};
