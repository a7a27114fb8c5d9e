#pragma once

#include "velknetprovider.h"

namespace XMPP {

// Built-in factory of the interface provider over the toolkit's interface enumeration.
class VelkQtNetProvider : public VelkNetProvider {
    Q_OBJECT
    Q_INTERFACES(XMPP::VelkNetProvider)
public:
    using VelkNetProvider::VelkNetProvider;

    NetInterfaceProvider *makeInterfaceProvider() override;
};

} // namespace XMPP
