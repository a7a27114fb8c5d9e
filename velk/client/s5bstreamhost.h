#pragma once

#include "jid.h"

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QString>

namespace XMPP {

// One address where a SOCKS5 bytestream can be reached: a peer's own listening
// port or a proxy on the server's side.
class StreamHost {
public:
    StreamHost() = default;
    StreamHost(const Jid &jid, const QString &host, int port, bool proxy = false);

    const Jid &jid() const { return m_jid; }
    const QString &host() const { return m_host; }
    // -1 while not set.
    int port() const { return m_port; }
    bool isProxy() const { return m_proxy; }

    void setJid(const Jid &jid) { m_jid = jid; }
    void setHost(const QString &host) { m_host = host; }
    void setPort(int port) { m_port = port; }
    void setIsProxy(bool proxy) { m_proxy = proxy; }

private:
    Jid m_jid;
    QString m_host;
    int m_port = -1;
    bool m_proxy = false;
};

using StreamHostList = QList<StreamHost>;

} // namespace XMPP

Q_DECLARE_METATYPE(XMPP::StreamHost)
