#include "velkqtnameprovider.h"

#include "velkqtname.h"

namespace XMPP {

NameProvider *VelkQtNameProvider::makeInternetNameProvider()
{
    return new VelkQtName;
}

} // namespace XMPP
