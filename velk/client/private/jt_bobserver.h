#pragma once

#include "task.h"

namespace XMPP {

// Answers requests for bits-of-binary items that this side holds.
class JT_BoBServer : public Task {
    Q_OBJECT
public:
    explicit JT_BoBServer(Task *parent);

    bool take(const QDomElement &e) override;

    bool takesMessages() const override { return false; }
};

} // namespace XMPP
