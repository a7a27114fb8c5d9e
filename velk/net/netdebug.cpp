/*
 * Turns two environment variables into cached flags, so changing one after its first query has no
 * effect.
 */
#include "netdebug_p.h"

namespace XMPP {

bool bsDebugEnabled()
{
    static const bool enabled = qgetenv("BS_DEBUG") == "1";
    return enabled;
}

bool nnDebugEnabled()
{
    static const bool enabled = qgetenv("NN_DEBUG") == "1";
    return enabled;
}

} // namespace XMPP
