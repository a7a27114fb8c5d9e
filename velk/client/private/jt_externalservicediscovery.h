#pragma once

#include "externalservice.h"
#include "task.h"

#include <QtCore/QSet>

namespace XMPP {

// Asks the own server for its external services, or for credentials of some of them.
class JT_ExternalServiceDiscovery : public Task {
    Q_OBJECT
public:
    explicit JT_ExternalServiceDiscovery(Task *parent);
    ~JT_ExternalServiceDiscovery() override;

    void getServices(const QString &type = QString());
    void getCredentials(const QSet<ExternalServiceId> &ids);
    const ExternalServiceList &services() const;

    bool take(const QDomElement &e) override;

protected:
    void onGo() override;

private:
    class Private;
    Private *d;
};

} // namespace XMPP
