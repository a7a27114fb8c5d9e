/*
 * Stores the description of a service instance and builds its full name once, in the constructor.
 * Copies share one Private, and since no method changes it later, the name stays in step with its
 * parts.
 */
#include "serviceinstance.h"

namespace XMPP {

class ServiceInstance::Private : public QSharedData {
public:
    QString instance;
    QString type;
    QString domain;
    QMap<QString, QByteArray> attributes;
    QByteArray name;
};

namespace {

// An instance name is free text and may hold dots; in the full name it must stay
// a single label (RFC 6763, section 4.3).
QByteArray escapedLabel(const QString &label)
{
    const QByteArray utf8 = label.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    // Comparing bytes is enough, because UTF-8 uses no ASCII byte inside a multi-byte character.
    for (char c : utf8) {
        if (c == '.' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

QByteArray withoutTrailingDot(const QString &name)
{
    QByteArray out = name.toUtf8();
    // Both "local" and "local." yield "local", so the joined name gets no empty label.
    if (out.endsWith('.'))
        out.chop(1);
    return out;
}

} // namespace

ServiceInstance::ServiceInstance()
    : d(new Private)
{
}

ServiceInstance::ServiceInstance(
    const QString &instance, const QString &type, const QString &domain, const QMap<QString, QByteArray> &attributes)
    : d(new Private)
{
    d->instance = instance;
    d->type = type;
    d->domain = domain;
    d->attributes = attributes;
    // Instance "a.b", type "_presence._tcp" and domain "local." give "a\.b._presence._tcp.local.";
    // dots in the type and domain separate labels and stay unescaped.
    d->name = escapedLabel(instance) + '.' + withoutTrailingDot(type) + '.' + withoutTrailingDot(domain) + '.';
}

// Defaulted here because QSharedDataPointer needs the complete Private.
ServiceInstance::ServiceInstance(const ServiceInstance &from) = default;
ServiceInstance::~ServiceInstance() = default;
ServiceInstance &ServiceInstance::operator=(const ServiceInstance &from) = default;

QString ServiceInstance::instance() const
{
    return d->instance;
}

QString ServiceInstance::type() const
{
    return d->type;
}

QString ServiceInstance::domain() const
{
    return d->domain;
}

QMap<QString, QByteArray> ServiceInstance::attributes() const
{
    return d->attributes;
}

QByteArray ServiceInstance::name() const
{
    return d->name;
}

} // namespace XMPP
