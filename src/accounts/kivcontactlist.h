#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>

class KivAccount;
class KivCon;

// The accounts of a profile, in order, with the enabled ones counted; the contact-list
// model joins it later.
class KivContactList : public QObject {
    Q_OBJECT

public:
    explicit KivContactList(KivCon *controller, QObject *parent = nullptr);
    ~KivContactList() override;

    KivCon *controller() const { return controller_; }
    const QList<KivAccount *> &accounts() const { return accounts_; }
    QList<KivAccount *> enabledAccounts() const;

    void linkAccount(KivAccount *account);
    void unlinkAccount(KivAccount *account);

signals:
    void accountAdded(KivAccount *account);
    void accountRemoved(KivAccount *account);
    void accountCountChanged();

private:
    KivCon *controller_;
    QList<KivAccount *> accounts_;
};
