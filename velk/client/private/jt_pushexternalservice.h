#pragma once

#include "externalservice.h"
#include "task.h"

namespace XMPP {

// Receives the own server's pushed changes of its external services.
class JT_PushExternalService : public Task {
    Q_OBJECT
public:
    explicit JT_PushExternalService(Task *parent);

    bool take(const QDomElement &e) override;

    bool takesMessages() const override { return false; }

signals:
    void received(const XMPP::ExternalServiceList &services);
};

} // namespace XMPP
