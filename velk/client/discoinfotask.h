#pragma once

#include "discoitem.h"
#include "task.h"

namespace XMPP {

class Jid;

// Asks an entity for its service-discovery information, answering from the
// capabilities cache when the entity's announced capabilities are known.
class DiscoInfoTask : public Task {
    Q_OBJECT
public:
    explicit DiscoInfoTask(Task *parent);
    ~DiscoInfoTask() override;

    void setAllowCache(bool allow);
    // An answer larger than this is not read: the task ends with an error instead.
    void setReplyLimits(int maxBytes, int maxNodes);
    void get(
        const Jid &jid, const QString &node = QString(), const DiscoItem::Identity &identity = DiscoItem::Identity());
    const DiscoItem &item() const;
    const Jid &jid() const;
    const QString &node() const;

    bool take(const QDomElement &x) override;
    bool takesMessages() const override { return false; }

protected:
    void onGo() override;

private slots:
    void cachedReady();

private:
    class Private;
    Private *d;
};

} // namespace XMPP
