#pragma once

#include "task.h"

namespace XMPP {

// Answers pings.
class JT_PongServer : public Task {
    Q_OBJECT
public:
    explicit JT_PongServer(Task *parent);
    ~JT_PongServer() override;

    bool take(const QDomElement &e) override;

    bool takesMessages() const override { return false; }
};

} // namespace XMPP
