#include "accountlabel.h"

#include "kivaccount.h"
#include "kivcontactlist.h"

namespace {
QString nameWithJid(const KivAccount *account)
{
    return account->name() + QStringLiteral(" (") + account->jid().full() + QLatin1Char(')');
}
} // namespace

AccountLabel::AccountLabel(QWidget *parent)
    : QLabel(parent)
{
    // Account names are the user's text, never markup.
    setTextFormat(Qt::PlainText);
}

void AccountLabel::setAccount(KivAccount *newAccount)
{
    account = newAccount;
    if (account) {
        connect(account, &KivAccount::updatedAccount, this, &AccountLabel::updateName);
        connect(account, &QObject::destroyed, this, &QObject::deleteLater);
    }
    updateName();
}

void AccountLabel::setShowJid(bool show)
{
    withJid = show;
    updateName();
}

void AccountLabel::updateName()
{
    if (!account)
        setText(QStringLiteral("..."));
    else
        setText(withJid ? nameWithJid(account) : account->name());
}

AccountsComboBox::AccountsComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    connect(this, qOverload<int>(&QComboBox::activated), this, &AccountsComboBox::changeAccount);
}

QList<KivAccount *> AccountsComboBox::accountList() const
{
    QList<KivAccount *> list;
    if (!contactList)
        return list;
    for (KivAccount *account : contactList->accounts()) {
        if (account->enabled() && (!onlineOnly || account->isAvailable()))
            list += account;
    }
    return list;
}

void AccountsComboBox::setContactList(KivContactList *newContactList)
{
    if (contactList)
        disconnect(contactList, nullptr, this, nullptr);
    contactList = newContactList;
    if (contactList) {
        connect(contactList, &KivContactList::accountCountChanged, this, &AccountsComboBox::updateAccounts);
        connect(contactList, &KivContactList::accountActivityChanged, this, &AccountsComboBox::updateAccounts);
        if (contactList->haveEnabledAccounts()) {
            for (KivAccount *account : contactList->accounts()) {
                if (account->enabled()) {
                    current = account;
                    break;
                }
            }
        }
    }
    updateAccounts();
}

void AccountsComboBox::setAccount(KivAccount *account)
{
    current = account;
    updateAccounts();
}

void AccountsComboBox::setOnlineOnly(bool only)
{
    onlineOnly = only;
    updateAccounts();
}

void AccountsComboBox::updateAccounts()
{
    const QList<KivAccount *> list = accountList();
    clear();
    for (KivAccount *account : list) {
        addItem(nameWithJid(account));
        // A renamed account shows its new name at once.
        connect(account, &KivAccount::updatedAccount, this, &AccountsComboBox::updateAccounts, Qt::UniqueConnection);
    }
    if (!list.contains(current)) {
        current = list.value(0);
        emit activated(current);
    }
    setCurrentIndex(list.indexOf(current));
}

void AccountsComboBox::changeAccount()
{
    const QList<KivAccount *> list = accountList();
    current = currentIndex() >= 0 && currentIndex() < list.size() ? list.at(currentIndex()) : nullptr;
    emit activated(current);
}
