#pragma once

#include <QtCore/QDebug>

namespace XMPP {

// Debug switches, read once per process: on only for the exact value "1".
bool bsDebugEnabled(); // BS_DEBUG: TCP stream and dual-stack connector
bool nnDebugEnabled(); // NN_DEBUG: name resolution

// The bytes a stream carries may hold credentials (SASL, proxy authentication),
// so debug output shows how many there were, never what they were.
inline const char *redactedBytes()
{
    return "<redacted>";
}

} // namespace XMPP

// One debug line: the writer, "#", the function label, ":", then the caller's items.
#define VELK_BS_DEBUG(object, label)                                                                                   \
    if (!XMPP::bsDebugEnabled()) {                                                                                     \
    } else                                                                                                             \
        qDebug() << (object) << "#" << label << ":"
#define VELK_NN_DEBUG(object, label)                                                                                   \
    if (!XMPP::nnDebugEnabled()) {                                                                                     \
    } else                                                                                                             \
        qDebug() << (object) << "#" << label << ":"
