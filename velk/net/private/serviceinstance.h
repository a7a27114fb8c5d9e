#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QSharedDataPointer>
#include <QtCore/QString>

namespace XMPP {

// One instance of a DNS-SD service as a service provider reports it: its instance
// name, service type, domain and TXT attributes. Implicitly shared.
class ServiceInstance {
public:
    ServiceInstance();
    ServiceInstance(const QString &instance, const QString &type, const QString &domain,
        const QMap<QString, QByteArray> &attributes);
    ServiceInstance(const ServiceInstance &from);
    ~ServiceInstance();
    ServiceInstance &operator=(const ServiceInstance &from);

    QString instance() const;
    QString type() const;
    QString domain() const;
    QMap<QString, QByteArray> attributes() const;
    // The full service instance name, "<instance>.<type>.<domain>.", with dots and
    // backslashes inside the instance label escaped so the label stays one label.
    QByteArray name() const;

private:
    class Private;
    QSharedDataPointer<Private> d;
};

} // namespace XMPP

Q_DECLARE_METATYPE(XMPP::ServiceInstance)
