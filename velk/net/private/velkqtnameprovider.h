#pragma once

#include "velknetprovider.h"

namespace XMPP {

// Built-in factory of the name provider over the toolkit's DNS facilities.
class VelkQtNameProvider : public VelkNetProvider {
    Q_OBJECT
    Q_INTERFACES(XMPP::VelkNetProvider)
public:
    using VelkNetProvider::VelkNetProvider;

    NameProvider *makeInternetNameProvider() override;
};

} // namespace XMPP
