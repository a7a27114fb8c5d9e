#pragma once

#include <QtWidgets/QDialog>

namespace Ui {
class AboutDlg;
}

// The program's about box: name and version, a short description, links to the project,
// and tabs with the authors, the acknowledgements, the translators and the licence. It
// deletes itself when closed.
class AboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit AboutDlg(QWidget *parent = nullptr);
    ~AboutDlg() override;

    // One credit as rich text; every part but the name may be empty.
    static QString creditEntry(
        const QString &name, const QString &email, const QString &xmpp, const QString &www, const QString &role);

private:
    QString authorsText() const;
    QString thanksText() const;

    Ui::AboutDlg *ui;
};
