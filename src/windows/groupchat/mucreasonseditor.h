#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;

// Picks or types the reason of a moderation request and keeps the list of ready-made
// reasons in "options.muc.reasons". It only returns the reason: the caller sends.
class MUCReasonsEditor : public QDialog {
    Q_OBJECT

public:
    explicit MUCReasonsEditor(QWidget *parent = nullptr);
    ~MUCReasonsEditor() override;

    // Valid once the dialog was accepted.
    QString reason() const;

    // The ready-made reasons, in the order the user keeps them.
    static QStringList savedReasons();
    // Runs the editor modally; false when the user cancelled, else *reason holds the
    // chosen text (possibly empty).
    static bool pickReason(QWidget *parent, QString *reason);

public slots:
    void addButtonClicked();
    void removeButtonClicked();
    void save();
    void currentChanged(const QString &text);
    void accept() override;

private:
    class Private;
    Private *d;
};
