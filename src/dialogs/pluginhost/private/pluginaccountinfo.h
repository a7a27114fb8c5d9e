#pragma once

#include "interfaces/messaginghosts.h"

#include <QtCore/QObject>

class KivAccount;
class PluginManager;

// What a plug-in may know of an account, by its id: status, JID, name, roster and the
// OpenPGP keys; an id the manager never gave answers "-1" where the interface says so.
// No secret leaves: the proxy's credentials stay with the account.
class PluginAccountInfo : public QObject, public AccountInfoAccessingHost {
    Q_OBJECT
    Q_INTERFACES(AccountInfoAccessingHost)

public:
    explicit PluginAccountInfo(PluginManager *manager);

    QString accountStatus(int account) override;
    QString accountStatusText(int account) override;
    QString accountProxyHost(int account) override;
    int accountProxyPort(int account) override;
    QString accountProxyUser(int account) override;
    QString accountProxyPassword(int account) override;
    QString accountJid(int account) override;
    QString accountKey(int account) override;
    QString accountName(int account) override;
    QStringList accountRoster(int account) override;
    int onlineAccountFor(const QString &jid) override;
    QString accountPgpKey(int account) override;
    QMap<QString, QString> knownContactKeys(int account) override;

private:
    KivAccount *validAccount(int account) const;

    PluginManager *manager_;
};
