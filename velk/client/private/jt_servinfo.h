#pragma once

#include "task.h"

namespace XMPP {

// Answers version, disco#info and entity-time queries addressed to the own client.
class JT_ServInfo : public Task {
    Q_OBJECT
public:
    explicit JT_ServInfo(Task *parent);
    ~JT_ServInfo() override;

    bool take(const QDomElement &e) override;

    bool takesMessages() const override { return false; }
};

} // namespace XMPP
