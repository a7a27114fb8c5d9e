#pragma once

#include <QtWidgets/QMenu>

class KivAccount;
class KivContactList;
class KivContact;

// The rooms the user has joined, in every account, to invite a contact to one of them.
class InviteToGroupChatMenu : public QMenu {
    Q_OBJECT

public:
    explicit InviteToGroupChatMenu(QWidget *parent);

    void updateMenu(KivContact *contact);

signals:
    void inviteToGroupchat(KivAccount *account, const QString &groupChat);

public slots:
    void actionActivated();

private:
    KivContactList *contactList_ = nullptr;
};
