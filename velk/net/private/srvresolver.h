#pragma once

#include "nameresolver.h"

#include <QtNetwork/QHostAddress>

namespace XMPP {

// Follows the SRV records of a service strictly by priority, then weight, and looks
// up the targets' addresses one at a time until one answers. resultsReady() ends
// every query; failed() and a null resultAddress() then mean nothing was found.
class SrvResolver : public QObject {
    Q_OBJECT
public:
    struct Server {
        QString name;
        quint16 priority = 0;
        quint16 weight = 0;
        quint16 port = 0;
    };

    Q_INVOKABLE explicit SrvResolver(QObject *parent = nullptr);
    ~SrvResolver() override;

    // Looks up "_type._proto.server." and then the targets' addresses. A running
    // query is dropped first.
    void resolve(const QString &server, const QString &type, const QString &proto);
    // As resolve(), but ends with the sorted servers() instead of an address.
    void resolveSrvOnly(const QString &server, const QString &type, const QString &proto);
    // Time limit of the SRV look-up of later queries; 15 seconds unless set.
    void setTimeout(int msecs);

    // Drops the running query without a signal and clears every result.
    void reset();
    // Looks up the address of the first server not yet tried.
    void try_next_server();

    QList<Server> servers() const;
    bool failed() const;
    QHostAddress resultAddress() const;
    quint16 resultPort() const;

    // Ascending priority, then ascending weight; equal pairs keep their order.
    static QList<Server> sortServers(const QList<Server> &servers);

signals:
    void resultsReady();

private slots:
    void nndns_resultsReady(const QList<XMPP::NameRecord> &results);
    void nndns_error(XMPP::NameResolver::Error e);
    void ndns_done();
    void t_timeout();

private:
    class Private;
    Private *d;

    void start(const QString &server, const QString &type, const QString &proto, bool srvOnly);
};

} // namespace XMPP
