#pragma once

#include "task.h"

namespace XMPP {

class BoBData;
class Jid;

// Fetches one bits-of-binary item by content id, unless the session has it already.
class JT_BitsOfBinary : public Task {
    Q_OBJECT
public:
    explicit JT_BitsOfBinary(Task *parent);
    ~JT_BitsOfBinary() override;

    void get(const Jid &to, const QString &cid);
    BoBData &data();

    void onGo() override;
    bool take(const QDomElement &x) override;

private:
    class Private;
    Private *d;
};

} // namespace XMPP
