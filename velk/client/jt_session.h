#pragma once

#include "task.h"

namespace XMPP {

// Establishes the legacy session after authentication.
class JT_Session : public Task {
public:
    explicit JT_Session(Task *parent);

    bool take(const QDomElement &x) override;

protected:
    void onGo() override;
};

} // namespace XMPP
