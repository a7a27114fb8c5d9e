#pragma once

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>

class KivAccount;
class KivContactList;

// One contact with an open chat: choosing it runs its account's default action.
class ActiveContactAction : public QAction {
    Q_OBJECT

public:
    ActiveContactAction(const QIcon &icon, const QString &text, QMenu *parent);

    void setAccount(KivAccount *account);
    KivAccount *account() const;
    void setJid(const QString &jid) { jid_ = jid; }
    QString jid() const { return jid_; }

public slots:
    void actionActivated();

private:
    // The account may go while the menu is open.
    QPointer<KivAccount> account_;
    QString jid_;
};

// The contacts with an open chat window over all enabled accounts, in account order. The
// entries are built once, when the menu is made.
class ActiveContactsMenu : public QMenu {
    Q_OBJECT

public:
    ActiveContactsMenu(KivContactList *contactList, QWidget *parent);

    // What the active-contacts actions do: builds a menu and pops it up at the mouse
    // cursor when it has entries; it deletes itself once it closes. Null when empty.
    static ActiveContactsMenu *popUpAtCursor(KivContactList *contactList, QWidget *parent);

    KivContactList *contactList() const { return contactList_; }

private:
    KivContactList *contactList_;
};
