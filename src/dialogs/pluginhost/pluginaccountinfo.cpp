// What a plug-in may know of the accounts, by the ids the plug-in manager gives them.

#include "pluginaccountinfo.h"

#include "kivaccount.h"
#include "kivcontact.h"
#include "pluginmanager.h"
#include "useraccount.h"

PluginAccountInfo::PluginAccountInfo(PluginManager *manager)
    : manager_(manager)
{
}

// Null when the manager has no account under the id; the callers turn that into their own default
// value.
KivAccount *PluginAccountInfo::validAccount(int account) const
{
    return manager_->accountAt(account);
}

QString PluginAccountInfo::accountStatus(int account)
{
    KivAccount *a = validAccount(account);
    // Without an account the answer is the type name of a default-constructed status, not an empty
    // string.
    return a ? a->status().typeString() : XMPP::Status().typeString();
}

QString PluginAccountInfo::accountStatusText(int account)
{
    KivAccount *a = validAccount(account);
    return a ? a->status().status() : QString();
}

QString PluginAccountInfo::accountProxyHost(int)
{
    return QString();
}

int PluginAccountInfo::accountProxyPort(int account)
{
    // No proxy details are given out: an existing account reports port 0 beside the empty host,
    // and -1 marks an id without an account.
    return validAccount(account) ? 0 : -1;
}

QString PluginAccountInfo::accountProxyUser(int)
{
    return QString();
}

QString PluginAccountInfo::accountProxyPassword(int)
{
    // Secrets stay with the account: a plug-in has no use for the proxy password.
    return QString();
}

QString PluginAccountInfo::accountJid(int account)
{
    // Two failures are kept apart: an id the manager does not know gives "-1", while a known id
    // with no account behind it gives an empty string. accountKey draws the same line.
    if (!manager_->knowsAccountId(account))
        return QStringLiteral("-1");
    KivAccount *a = validAccount(account);
    return a ? a->jid().full() : QString();
}

QString PluginAccountInfo::accountKey(int account)
{
    if (!manager_->knowsAccountId(account))
        return QStringLiteral("-1");
    KivAccount *a = validAccount(account);
    return a ? a->userAccount().id : QString();
}

QString PluginAccountInfo::accountName(int account)
{
    KivAccount *a = validAccount(account);
    return a ? a->name() : QString();
}

QStringList PluginAccountInfo::accountRoster(int account)
{
    // The unknown id comes back as a list with the single entry "-1", so a caller has to check for
    // it before reading entries as JIDs. A known id without an account gives an empty list.
    if (!manager_->knowsAccountId(account))
        return { QStringLiteral("-1") };
    QStringList roster;
    if (KivAccount *a = validAccount(account)) {
        const QList<KivContact *> contacts = a->contacts();
        for (KivContact *contact : contacts) {
            // The account's own entry is among its contacts and is left out here.
            if (!contact->isSelf())
                roster.append(contact->jid().full());
        }
    }
    return roster;
}

int PluginAccountInfo::onlineAccountFor(const QString &jid)
{
    const XMPP::Jid wanted(jid);
    // Stops at the first unknown id, so this relies on ids running from 0 without gaps. A known id
    // with no account is only skipped: if 0 has none and 1 and 2 both match, the result is 1.
    for (int id = 0; manager_->knowsAccountId(id); ++id) {
        KivAccount *a = validAccount(id);
        if (a && a->isAvailable() && a->find(wanted))
            return id;
    }
    return -1;
}

QString PluginAccountInfo::accountPgpKey(int account)
{
    KivAccount *a = validAccount(account);
    // The same setting that PluginAccountControl::assignContactKey writes.
    return a ? a->userAccount().pgpSecretKeyId : QString();
}

QMap<QString, QString> PluginAccountInfo::knownContactKeys(int account)
{
    QMap<QString, QString> keys;
    if (KivAccount *a = validAccount(account)) {
        const KeyDataList &bindings = a->userAccount().pgpKeyBindings;
        // Inserting replaces: if two bindings share their first value, the later one in the list
        // wins.
        for (const auto &binding : bindings)
            keys.insert(binding.first, binding.second);
    }
    return keys;
}
