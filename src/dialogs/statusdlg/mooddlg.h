#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

class KivAccount;

namespace Ui {
class Mood;
}

// Picks a mood and a text and publishes them as the item "current" of every listed
// account's mood node, or clears the node for "<unset>". The first account's own mood
// fills the form. Non-modal; it deletes itself when closed.
class MoodDlg : public QDialog {
    Q_OBJECT

public:
    explicit MoodDlg(const QList<KivAccount *> &accounts);
    ~MoodDlg() override;

public slots:
    void setMood();

private:
    QList<QPointer<KivAccount>> accounts_;
    Ui::Mood *ui;
};
