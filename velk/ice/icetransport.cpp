#include "icetransport.h"

namespace XMPP {

IceTransport::IceTransport(QObject *parent)
    : QObject(parent)
{
}

IceTransport::~IceTransport() = default;

} // namespace XMPP
