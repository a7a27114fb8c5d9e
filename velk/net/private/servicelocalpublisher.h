#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>

namespace XMPP {

class NameManager;

// Announces a service of the local host through the name manager's service provider.
class ServiceLocalPublisher : public QObject {
    Q_OBJECT
public:
    enum Error { ErrorGeneric, ErrorNoProvider, ErrorConflict };
    Q_ENUM(Error)

    Q_INVOKABLE explicit ServiceLocalPublisher(QObject *parent = nullptr);
    ~ServiceLocalPublisher() override;

    // Publishes instance of type (such as "_presence._tcp") on port with the given TXT
    // attributes. A running publication is withdrawn first. Failure comes later as
    // error(), never from here.
    void publish(const QString &instance, const QString &type, int port, const QMap<QString, QByteArray> &attributes);
    // Withdraws the publication; nothing more is emitted for it.
    void cancel();

signals:
    void published();
    // The publication has ended; the publisher is idle when this arrives.
    void error(XMPP::ServiceLocalPublisher::Error e);

private:
    class Private;
    friend class NameManager;
    Private *d;
};

} // namespace XMPP
