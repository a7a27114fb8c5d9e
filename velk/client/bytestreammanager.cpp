#include "bytestreammanager.h"

#include "bsconnection.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace XMPP {

BytestreamManager::BytestreamManager(QObject *parent)
    : QObject(parent)
{
}

BytestreamManager::~BytestreamManager() = default;

void BytestreamManager::disposeConnection(BSConnection *connection, int delayMs)
{
    if (!connection)
        return;
    if (delayMs == 0) {
        delete connection;
        return;
    }
    // Goes with the manager at the latest: a session that ends first takes it along.
    connection->setParent(this);
    QPointer<BSConnection> guard(connection);
    QTimer::singleShot(delayMs, connection, [guard]() {
        if (guard)
            guard->deleteLater();
    });
}

void BytestreamManager::disposeWhenPeerCloses(BSConnection *connection, int maxWaitMs)
{
    if (!connection)
        return;
    // Goes with the manager at the latest.
    connection->setParent(this);
    if (!connection->isOpen()) {
        connection->deleteLater();
        return;
    }
    auto dispose = [connection]() {
        connection->deleteLater();
    };
    connect(connection, &ByteStream::connectionClosed, connection, dispose);
    connect(connection, &ByteStream::error, connection, dispose);
    QTimer::singleShot(maxWaitMs, connection, dispose);
}

} // namespace XMPP
