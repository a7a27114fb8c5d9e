#pragma once

#include "jid.h"
#include "vcard4.h"

#include <QtWidgets/QDialog>

class KivAccount;
class UserListItem;

// Adds a contact to one account's roster: address, optional nickname and group, and
// whether to ask for authorisation. Contacts of other networks get their address from the
// transport. The dialog only asks; the account carries out add().
class AddUserDlg : public QDialog {
    Q_OBJECT

public:
    // The services are the transports' JIDs with their display names in the same order.
    AddUserDlg(const QStringList &services, const QStringList &names, const QStringList &groups, KivAccount *account);
    AddUserDlg(const XMPP::Jid &jid, const QString &nick, const QString &group, const QStringList &groups,
        KivAccount *account);
    ~AddUserDlg() override;

    // The nickname a vCard gives: NICKNAME, else FN, else the parts of N; empty when none.
    static QString nickFromVCard(const XMPP::VCard4 &vcard);
    // The group-box entry for a prefilled group: the exact name, else the first that
    // contains it regardless of case, else the group itself.
    static QString groupFor(const QString &group, const QStringList &groups);

signals:
    void add(const XMPP::Jid &jid, const QString &nick, const QStringList &groups, bool authReq);

public slots:
    void ok();
    void cancel();
    void serviceActivated(int index);
    void getTransID();
    void jt_getFinished();
    void jt_setFinished();
    void le_transPromptChanged(const QString &text);
    void getVCardActivated();
    void resolveNickActivated();
    void jid_Changed();

private slots:
    void contactUpdated(const UserListItem &item);
    void contactAddRefused(const XMPP::Jid &jid, const QString &reason);

private:
    void init(const QStringList &groups, KivAccount *account);
    void translationError(const QString &reason);

    class Private;
    Private *d;
};
