#pragma once

#include "bobdata.h"
#include "jid.h"
#include "task.h"

namespace XMPP {

// Fetches one bits-of-binary item by content id, from the store when it is there.
class JT_BitsOfBinary : public Task
{
    Q_OBJECT
public:
    explicit JT_BitsOfBinary(Task *parent);
    ~JT_BitsOfBinary() override;

    void get(const Jid &to, const QString &cid);
    BoBData &data();

    void onGo() override;
    bool take(const QDomElement &x) override;

private:
    Jid m_to;
    QString m_cid;
    BoBData m_data;
};

} // namespace XMPP
