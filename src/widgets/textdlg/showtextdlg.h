#pragma once

#include <QtWidgets/QDialog>

class QDialogButtonBox;
class QTextEdit;

// Shows a text, or the text of a file, read-only with an OK button; it deletes itself
// when closed. The caller sets the title and shows it.
class ShowTextDlg : public QDialog {
    Q_OBJECT
public:
    // From a text; nonfile only tells this constructor from the file one.
    ShowTextDlg(const QString &text, bool nonfile, bool rich, QWidget *parent = nullptr);
    // From the UTF-8 text of a file; a file that cannot be read shows nothing.
    ShowTextDlg(const QString &fileName, bool rich = false, QWidget *parent = nullptr);
    ~ShowTextDlg() override;

    QTextEdit *textEdit() const;
    QDialogButtonBox *buttonBox() const;

private:
    class Private;
    Private *d;
};
