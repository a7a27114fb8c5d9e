#include "accountsfile.h"

#include "jidutil.h"
#include "optionstree.h"
#include "programinfo.h"

#include <QtCore/QSet>

#include <algorithm>

namespace {

const QString accountsNode = QStringLiteral("accounts");
const QString orderKey = QStringLiteral("order");
const QString configName = QStringLiteral("accounts");

} // namespace

namespace AccountsFile {

QList<UserAccount> readAccounts(OptionsTree *tree)
{
    // The tree keeps no order of its own: take the nodes by number, so that records the
    // "order" does not name still come in the same order every time.
    QStringList bases = tree->childOptionNames(accountsNode, true, true);
    std::sort(bases.begin(), bases.end(), [](const QString &left, const QString &right) {
        const qsizetype prefix = accountsNode.size() + 2;
        bool leftIsNumber = false;
        bool rightIsNumber = false;
        const qlonglong leftNumber = left.mid(prefix).toLongLong(&leftIsNumber);
        const qlonglong rightNumber = right.mid(prefix).toLongLong(&rightIsNumber);
        if (leftIsNumber != rightIsNumber)
            return leftIsNumber;
        if (leftIsNumber && leftNumber != rightNumber)
            return leftNumber < rightNumber;
        return left < right;
    });
    QList<UserAccount> accounts;
    for (const QString &base : std::as_const(bases)) {
        UserAccount account;
        account.fromOptions(tree, base);
        accounts.append(account);
    }

    int position = 0;
    for (const QString &id : tree->getOption(orderKey, QStringList()).toStringList()) {
        for (int i = position; i < accounts.size(); ++i) {
            if (accounts.at(i).id == id) {
                accounts.move(i, position);
                ++position;
                break;
            }
        }
    }
    return accounts;
}

void applySingleAccountAndDomain(QList<UserAccount> &accounts, bool single, const QString &domain)
{
    if (!single && domain.isEmpty())
        return;
    auto rebuildJid = [](UserAccount &account) {
        account.jid = accountJidFromString(XMPP::Jid(account.jid).node()).bare();
    };
    bool enabledSeen = false;
    for (UserAccount &account : accounts) {
        if (!single) {
            rebuildJid(account);
        } else if (enabledSeen) {
            account.enabled = false;
        } else if (account.enabled) {
            enabledSeen = true;
            if (!domain.isEmpty())
                rebuildJid(account);
        }
    }
}

void writeAccounts(OptionsTree *tree, const QList<UserAccount> &accounts)
{
    tree->removeOption(accountsNode, true);
    QSet<QString> used;
    QStringList order;
    for (const UserAccount &account : accounts) {
        if (!account.optionsBase.isEmpty()) {
            UserAccount copy = account;
            copy.toOptions(tree, account.optionsBase);
            used.insert(account.optionsBase);
        }
        order.append(account.id);
    }
    int n = 0;
    for (const UserAccount &account : accounts) {
        if (!account.optionsBase.isEmpty())
            continue;
        QString base;
        do {
            base = QStringLiteral("accounts.a") + QString::number(n++);
        } while (used.contains(base));
        used.insert(base);
        UserAccount copy = account;
        copy.toOptions(tree, base);
    }
    tree->setOption(orderKey, order);
}

bool save(const OptionsTree *tree, const QString &fileName)
{
    return tree->saveOptions(fileName, configName, ProgramInfo::optionsNamespace(), ProgramInfo::programVersion());
}

bool load(OptionsTree *tree, const QString &fileName)
{
    return tree->loadOptions(fileName, configName, ProgramInfo::optionsNamespace());
}

} // namespace AccountsFile
