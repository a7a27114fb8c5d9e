#pragma once

#include <QtWidgets/QDialog>

// The dialog that edits the message templates; emits accepted() when they are saved.
class SendButtonTemplatesEditor : public QDialog {
    Q_OBJECT

public:
    explicit SendButtonTemplatesEditor(QWidget *parent = nullptr);
};
