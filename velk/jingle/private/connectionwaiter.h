#pragma once

#include "connection.h"
#include "transport.h"

#include <QtCore/QObject>
#include <QtCore/QWeakPointer>

#include <functional>

namespace XMPP {
namespace Jingle {

class Application;

// Waits for the one data connection an application needs from its current transport.
class ConnectionWaiter : public QObject {
    Q_OBJECT
public:
    ConnectionWaiter(TransportFeatures features, std::function<void(Connection::Ptr)> &&ready,
        std::function<void()> &&failure, Application *application);
    ~ConnectionWaiter() override;

private:
    void watch(const Connection::Ptr &connection);
    void finish();
    void fail(const QString &message);
    void detach();

    std::function<void(Connection::Ptr)> m_ready;
    std::function<void()> m_failure;
    Connection::Ptr m_connection;
    QWeakPointer<Transport> m_transport;
    bool m_done = false;
};

} // namespace Jingle
} // namespace XMPP
