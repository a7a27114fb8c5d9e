/*
 * Builds a resource and, on the first construction only, registers the type with Qt's meta-type
 * system.
 */
#include "resource.h"

namespace XMPP {

Resource::Resource(const QString &name, const Status &status)
    : v_name(name)
    , v_status(status)
{
    static const bool registered = [] {
        qRegisterMetaType<Resource>("XMPP::Resource");
        return true;
    }();
    Q_UNUSED(registered)
}

} // namespace XMPP
