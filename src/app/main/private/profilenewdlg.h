#pragma once

#include <QtWidgets/QDialog>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;

// Creates a profile with its default action and emoticon choice.
class ProfileNewDlg : public QDialog {
    Q_OBJECT

public:
    explicit ProfileNewDlg(QWidget *parent = nullptr);

    QString name() const { return name_; }

public slots:
    void slotCreate();
    void nameModified();

private:
    QLineEdit *le_name;
    QButtonGroup *defaultAction;
    QCheckBox *ck_useEmoticons;
    QPushButton *pb_create;
    QString name_;
};
