#pragma once

#include "discoitem.h"
#include "task.h"

namespace XMPP {

class Jid;
class ResultSetPager;

// Asks an entity for its service-discovery items, a page at a time when asked.
class JT_DiscoItems : public Task {
    Q_OBJECT
public:
    explicit JT_DiscoItems(Task *parent);
    ~JT_DiscoItems() override;

    void includeSubsetQuery(const ResultSetPager &pager);
    void get(const Jid &jid, const QString &node = QString());
    const QList<DiscoItem> &items() const;
    bool extractSubsetInfo(ResultSetPager &pager);

    bool take(const QDomElement &x) override;

protected:
    void onGo() override;

private:
    class Private;
    Private *d;
};

} // namespace XMPP
