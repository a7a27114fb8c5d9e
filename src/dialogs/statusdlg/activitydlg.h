#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

class KivAccount;

namespace Ui {
class Activity;
}

// Picks a general activity, a specific one within it and a description, and publishes
// them as the item "current" of every listed account's activity node, or clears the node
// for "<unset>". The first account's own activity fills the form. Non-modal; it deletes
// itself when closed.
class ActivityDlg : public QDialog {
    Q_OBJECT

public:
    explicit ActivityDlg(const QList<KivAccount *> &accounts);
    ~ActivityDlg() override;

public slots:
    void setActivity();
    // Refills the specific choices for the general activity of that display text.
    void loadSpecificActivities(const QString &generalText);

private:
    QList<QPointer<KivAccount>> accounts_;
    Ui::Activity *ui;
};
