#pragma once

#include <QtWidgets/QDialog>

class QComboBox;
class QLabel;

// What the plug-in knows of the peer when the user invites: the resources that say they
// play the game, the one to offer (empty: the first), and whether the chat is encrypted.
struct InviteHints {
    QStringList gameResources;
    QString preferredResource;
    bool encryptedChat = false;

    // The resource to offer: one that plays the game, the chat's own among them first;
    // else the chat's own; else none (the first listed).
    static QString choose(const QStringList &resources, const QStringList &gameResources, const QString &chatResource);
};

// Before an invitation: which of the peer's resources, and who shoots first.
class InviteDialog : public QDialog {
    Q_OBJECT

public:
    InviteDialog(const QString &jid, const QStringList &resources, QWidget *parent = nullptr);

    // Preselects the hinted resource and says what the user should know before inviting.
    void setHints(const InviteHints &hints);

signals:
    void acceptGame(QString jid, bool first);

public slots:
    void acceptFirst();
    void acceptSecond();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void choose(bool first);
    void updateNote();

    QString jid;
    bool chosen = false;
    QComboBox *cbResource;
    QLabel *lbNote;
    InviteHints hints;
};

// An incoming invitation, to accept or reject.
class InvitationDialog : public QDialog {
    Q_OBJECT

public:
    InvitationDialog(const QString &jid, bool first, QWidget *parent = nullptr);

public slots:
    void okPressed();
};
