#pragma once

#include <QtWidgets/QDialog>

class QLineEdit;

// Asks for a URL and its description to attach to a message.
class AddUrlDlg : public QDialog {
    Q_OBJECT

public:
    explicit AddUrlDlg(QWidget *parent = nullptr);

    QLineEdit *le_url;
    QLineEdit *le_desc;
};
