#pragma once

#include <QtGui/QKeySequence>
#include <QtWidgets/QDialog>

class QKeyEvent;
class QLineEdit;

// Captures one key combination from the keyboard and closes.
class GrepShortcutKeyDialog : public QDialog {
    Q_OBJECT

public:
    GrepShortcutKeyDialog();

    void show();

signals:
    void newShortcutKey(const QKeySequence &key);

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void displayShortcut(const QKeySequence &key);

    QLineEdit *shortcutPreview_;
    bool gotKey_ = false;
};
