#pragma once

#include <QtWidgets/QDialog>

class QCheckBox;
class QComboBox;

// Chooses the profile to open. For now the least the start-up needs: the profiles, the
// automatic-open box and Open/Quit; creating, renaming and deleting profiles come later.
class ProfileOpenDlg : public QDialog {
    Q_OBJECT

public:
    explicit ProfileOpenDlg(const QString &lastProfile, QWidget *parent = nullptr);

    QString selectedProfile() const;
    bool autoOpen() const;
    void setAutoOpen(bool on);

private:
    QComboBox *profiles_;
    QCheckBox *autoOpen_;
};
