#pragma once

#include "jid.h"

#include <QtWidgets/QDialog>

#include <functional>

class KivAccount;

// The recently browsed addresses and nodes, newest first, as the program keeps them.
struct DiscoRecentLists {
    std::function<QStringList()> jids;
    std::function<void(const QString &)> rememberJid;
    std::function<QStringList()> nodes;
    std::function<void(const QString &)> rememberNode;
};

// The service-discovery browser of one account: walks the tree of entities under an
// address and hands what the chosen entity offers to the account.
class DiscoDlg : public QDialog {
    Q_OBJECT
public:
    DiscoDlg(KivAccount *account, const XMPP::Jid &jid, const QString &node,
        const DiscoRecentLists &recents = DiscoRecentLists());
    ~DiscoDlg() override;

    // How many automatic information queries may be in flight at once.
    void setInfoQueryLimit(int limit);

signals:
    void featureActivated(const QString &feature, const XMPP::Jid &jid, const QString &node);

private:
    class Private;
    Private *d;
};
