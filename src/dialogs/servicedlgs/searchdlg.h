#pragma once

#include "jid.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QScopedPointer>
#include <QtWidgets/QDialog>

class BusyWidget;
class KivAccount;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class XDataWidget;

// Searches a user directory: fetches its search form (legacy fields or a data form),
// submits the user's criteria, lists the users found and offers to add them to the roster
// or to show their information.
class SearchDlg : public QDialog {
    Q_OBJECT

public:
    SearchDlg(const XMPP::Jid &jid, KivAccount *account);
    ~SearchDlg() override;

    XMPP::Jid jid() const;
    QLabel *instructionsLabel() const;
    QWidget *formContainer() const;
    QTreeWidget *results() const;
    QPushButton *searchButton() const;
    QPushButton *stopButton() const;
    QPushButton *addButton() const;
    QPushButton *infoButton() const;
    QPushButton *closeButton() const;
    BusyWidget *busyWidget() const;
    // The data form's widget, null while the form is a legacy one.
    XDataWidget *dataFormWidget() const;
    QList<QLineEdit *> legacyEdits() const;
    // Whether the rows of an answer are still being put into the table; resultsShown()
    // comes when they are all in.
    bool isShowingResults() const;

    // The JID and nickname of every selected row; none when the results have no JID column.
    QList<QPair<XMPP::Jid, QString>> selectedResults() const;

signals:
    void resultsShown();
    void aInfo(const XMPP::Jid &jid);
    void add(const XMPP::Jid &jid, const QString &nick, const QStringList &groups, bool authReq);

private slots:
    void doSearchGet();
    void doSearchSet();
    void selectionChanged();
    void itemActivated(QTreeWidgetItem *item, int column);
    void jt_finished();
    void doStop();
    void doAdd();
    void doInfo();

private:
    class Private;
    QScopedPointer<Private> d;
};
