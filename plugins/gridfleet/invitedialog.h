#pragma once

#include <QtWidgets/QDialog>

class QComboBox;

// Before an invitation: which of the peer's resources, and who shoots first.
class InviteDialog : public QDialog {
    Q_OBJECT

public:
    InviteDialog(const QString &jid, const QStringList &resources, QWidget *parent = nullptr);

signals:
    void acceptGame(QString jid, bool first);

public slots:
    void acceptFirst();
    void acceptSecond();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void choose(bool first);

    QString jid;
    bool chosen = false;
    QComboBox *cbResource;
};

// An incoming invitation, to accept or reject.
class InvitationDialog : public QDialog {
    Q_OBJECT

public:
    InvitationDialog(const QString &jid, bool first, QWidget *parent = nullptr);

public slots:
    void okPressed();
};
