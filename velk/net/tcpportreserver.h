#pragma once

#include <QtCore/QObject>

namespace XMPP {

class TcpPortDiscoverer;
class TcpPortScope;

// The application's registry of listener groups, found by name.
class TcpPortReserver : public QObject {
    Q_OBJECT
public:
    explicit TcpPortReserver(QObject *parent = nullptr);
    ~TcpPortReserver() override;

    // Names the group and takes ownership of it.
    void registerScope(const QString &name, TcpPortScope *scope);
    TcpPortScope *scope(const QString &name) const;

signals:
    // Emitted before the discoverer starts, so handlers may add external mappings.
    void newDiscoverer(XMPP::TcpPortDiscoverer *discoverer);
};

} // namespace XMPP
