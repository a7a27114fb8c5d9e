#pragma once

#include "useraccount.h"

#include <QtCore/QList>
#include <QtCore/QString>

class OptionsTree;

// The accounts file of a profile: account records under "accounts.aN", their order in
// "order" (the node numbers carry none), and the proxy profiles beside them.
namespace AccountsFile {

// The stored records in the saved order; records that "order" does not name follow in
// tree order.
QList<UserAccount> readAccounts(OptionsTree *tree);
// "options.ui.account.single" keeps only the first enabled account enabled; a default
// domain rebuilds each address from its node at that domain.
void applySingleAccountAndDomain(QList<UserAccount> &accounts, bool single, const QString &domain);
// Replaces the records in the tree: each goes back to the node it came from, new ones to
// the free "accounts.aN" with the smallest numbers.
void writeAccounts(OptionsTree *tree, const QList<UserAccount> &accounts);
bool save(const OptionsTree *tree, const QString &fileName);
bool load(OptionsTree *tree, const QString &fileName);

} // namespace AccountsFile
