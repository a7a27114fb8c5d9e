#pragma once

#include "abstractstundisco.h"
#include "externalservice.h"

namespace XMPP {

class StunDiscoManager;

// One discovery of STUN and TURN servers: resolves host names, fetches credentials
// and announces each server once it is usable.
class StunDiscoMonitor : public AbstractStunDisco {
    Q_OBJECT
public:
    explicit StunDiscoMonitor(StunDiscoManager *manager);
    ~StunDiscoMonitor() override;

    bool isFinished() const override;

public slots:
    void disco();
    void processServices(const XMPP::ExternalServiceList &list);

private:
    void resolve(const QList<Service::Ptr> &services);
    void getCreds(const QList<Service::Ptr> &services);
    void announceReady();

    class Private;
    Private *d;
};

} // namespace XMPP
