/*
 * Declares the asking side of a DNS query, whose answers arrive as signals. A OneShot query ends
 * with its first result or error, while a LongLived one can deliver results repeatedly.
 */
#pragma once

#include "namerecord.h"

#include <QtCore/QObject>

namespace XMPP {

class NameManager;

// Asks one DNS question through the process-wide name manager and answers by signal.
class NameResolver : public QObject {
    Q_OBJECT
public:
    enum Mode { OneShot, LongLived };
    enum Error { ErrorGeneric, ErrorNoName, ErrorTimeout, ErrorNoLocal, ErrorNoLongLived };
    Q_ENUM(Error)

    explicit NameResolver(QObject *parent = nullptr);
    ~NameResolver() override;

    void start(const QByteArray &name, NameRecord::Type type = NameRecord::A, Mode mode = OneShot);
    void stop();

signals:
    void resultsReady(const QList<XMPP::NameRecord> &results);
    void error(XMPP::NameResolver::Error e);

private:
    class Private;
    friend class NameManager;
    // Deleted and reset by NameManager, hence the friend declaration.
    Private *d = nullptr;
};

QDebug operator<<(QDebug dbg, XMPP::NameResolver::Error e);

} // namespace XMPP
