#pragma once

#include <QtCore/QObject>

namespace XMPP {

class NameProvider;
class NetAvailabilityProvider;
class NetGatewayProvider;
class NetInterfaceProvider;
class ServiceProvider;

// A factory of network facilities. The registry keeps the providers in priority
// order; callers ask each in turn and take the first object they get. Every
// object returned belongs to the caller.
class VelkNetProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual NetInterfaceProvider *makeInterfaceProvider() { return nullptr; }
    virtual NetGatewayProvider *makeNetGatewayProvider() { return nullptr; }
    virtual NetAvailabilityProvider *makeNetAvailabilityProvider() { return nullptr; }
    virtual NameProvider *makeInternetNameProvider() { return nullptr; }
    virtual NameProvider *makeLocalNameProvider() { return nullptr; }
    virtual ServiceProvider *makeServiceProvider() { return nullptr; }
};

} // namespace XMPP

#define VelkNetProvider_iid "com.vantrel.velknet.VelkNetProvider/1.0"
Q_DECLARE_INTERFACE(XMPP::VelkNetProvider, VelkNetProvider_iid)
