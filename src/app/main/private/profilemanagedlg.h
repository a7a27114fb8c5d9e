#pragma once

#include <QtWidgets/QDialog>

class QListWidget;
class QPushButton;

// Adds, renames and removes profiles.
class ProfileManageDlg : public QDialog {
    Q_OBJECT

public:
    explicit ProfileManageDlg(const QString &select, QWidget *parent = nullptr);

    // The current row's name; empty when no row is current.
    QString currentProfile() const;

public slots:
    void slotProfileNew();
    void slotProfileRename();
    void slotProfileDelete();
    void updateSelection();

private:
    QListWidget *lbx_profiles;
    QPushButton *pb_delete;
};
