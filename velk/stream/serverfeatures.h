#pragma once

#include <QtCore/QStringList>

namespace XMPP {

// What the server's last stream features offered.
struct ServerFeatures {
    bool tlsOffered = false;
    bool saslOffered = false;
    bool bindOffered = false;
    bool compressionOffered = false;
    bool tlsRequired = false;
    bool smOffered = false;
    bool sessionOffered = false;
    bool sessionRequired = false;
    QStringList saslMechanisms;
    QStringList compressionMethods;
    QStringList hosts;
};

} // namespace XMPP
