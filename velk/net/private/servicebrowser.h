#pragma once

#include "serviceinstance.h"

#include <QtCore/QObject>

namespace XMPP {

class NameManager;

// Announces the instances of a service type that appear and disappear, as the
// service provider of the name manager reports them.
class ServiceBrowser : public QObject {
    Q_OBJECT
public:
    enum Error { ErrorGeneric, ErrorNoProvider };
    Q_ENUM(Error)

    Q_INVOKABLE explicit ServiceBrowser(QObject *parent = nullptr);
    ~ServiceBrowser() override;

    // Browses for a service type such as "_xmpp-client._tcp" in a domain. A running
    // browse is stopped first. Failure comes later as error(), never from here.
    void start(const QString &type, const QString &domain = QStringLiteral("local"));
    // Ends the browse; nothing more is emitted for it.
    void stop();

signals:
    void instanceAvailable(const XMPP::ServiceInstance &instance);
    void instanceUnavailable(const XMPP::ServiceInstance &instance);
    // The browse has ended; the browser is idle when this arrives.
    void error();

private:
    class Private;
    friend class NameManager;
    Private *d;
};

} // namespace XMPP
