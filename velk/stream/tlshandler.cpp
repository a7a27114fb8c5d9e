/*
 * Supplies the constructor and destructor that concrete TLS handlers build on.
 */
#include "tlshandler.h"

namespace XMPP {

TLSHandler::TLSHandler(QObject *parent)
    : QObject(parent)
{
}

TLSHandler::~TLSHandler() = default;

} // namespace XMPP
