#pragma once

#include "nameresolver.h"

#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtNetwork/QHostAddress>

namespace XMPP {

// Turns a service on a domain (or a plain host) into connection candidates, one at
// a time: SRV targets by priority and weight, then each target's addresses.
class ServiceResolver : public QObject {
    Q_OBJECT
public:
    enum FamilyPolicy { PreferIPv6, PreferIPv4, HappyEyeballs, OnlyIPv6, OnlyIPv4 };
    Q_ENUM(FamilyPolicy)
    enum Error { NoTargetLeft = 1 };
    Q_ENUM(Error)

    explicit ServiceResolver(QObject *parent = nullptr);
    ~ServiceResolver() override;

    // Call before start().
    void setFamilyPolicy(FamilyPolicy policy);

    // SRV form: "_service._transport.domain." for each service, then the domain itself
    // on the given port unless the port is 65535 or above.
    void start(const QStringList &services, const QString &transport, const QString &domain, int port = 65535);
    // Host form: the host's addresses, labelled with the service.
    void start(const QString &host, quint16 port, const QString &service = QString());

    // Hands out the next candidate; the caller asks after each failed attempt.
    void try_next();
    // Two resolvers sharing this one's SRV targets: first IPv4 only, second IPv6 only.
    QPair<ServiceResolver *, ServiceResolver *> split_by_family();
    // Stops every pending lookup.
    void clear_resolvers();

signals:
    void resultReady(const QHostAddress &address, quint16 port, const QString &hostname, const QString &service);
    void error(XMPP::ServiceResolver::Error e);
    void srvReady();
    void srvFailed();

private slots:
    void handle_host_ready(const QString &service, const QList<XMPP::NameRecord> &records);
    void handle_host_error(XMPP::NameResolver::Error e);
    void handle_host_fallback_error(XMPP::NameResolver::Error e);

private:
    class Private;
    Private *d;

    void srvPhaseEnded(bool ok);
    void hostLookupReady(NameResolver *lookup, const QString &service, const QList<XMPP::NameRecord> &records);
    void startHostLookup(bool fallback);
    bool try_next_host();
    void try_next_srv();
    bool lookup_host_fallback();
    void cleanup_resolver(NameResolver *lookup);
};

} // namespace XMPP
