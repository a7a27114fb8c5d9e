#include "tcpportreserver.h"

#include "tcpportdiscoverer.h"
#include "tcpportscope.h"

namespace XMPP {

TcpPortReserver::TcpPortReserver(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<XMPP::TcpPortDiscoverer *>("XMPP::TcpPortDiscoverer*");
}

TcpPortReserver::~TcpPortReserver() = default;

void TcpPortReserver::registerScope(const QString &name, TcpPortScope *scope)
{
    scope->setObjectName(name);
    scope->setParent(this);
}

TcpPortScope *TcpPortReserver::scope(const QString &name) const
{
    return findChild<TcpPortScope *>(name, Qt::FindDirectChildrenOnly);
}

} // namespace XMPP
