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
    QPointer<BSConnection> guard(connection);
    QTimer::singleShot(delayMs, connection, [guard]() {
        if (guard)
            guard->deleteLater();
    });
}

} // namespace XMPP
