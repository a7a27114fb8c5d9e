#pragma once

#include "jid.h"
#include "task.h"

#include <QtCore/QList>
#include <QtCore/QString>

// One command an entity offers: where to send it, its node and its display name.
struct AHCommandEntry {
    QString jid;
    QString node;
    QString name;
};

// Asks an entity for its ad-hoc commands and keeps them sorted by name.
class JT_AHCGetList : public XMPP::Task {
    Q_OBJECT
public:
    JT_AHCGetList(XMPP::Task *parent, const XMPP::Jid &receiver);

    const QList<AHCommandEntry> &commands() const { return commands_; }

    bool take(const QDomElement &e) override;

protected:
    void onGo() override;

private:
    XMPP::Jid receiver_;
    QList<AHCommandEntry> commands_;
};
