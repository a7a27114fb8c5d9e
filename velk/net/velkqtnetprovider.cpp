#include "velkqtnetprovider.h"

#include "velkqtnet.h"

namespace XMPP {

NetInterfaceProvider *VelkQtNetProvider::makeInterfaceProvider()
{
    return new VelkQtNet;
}

} // namespace XMPP
