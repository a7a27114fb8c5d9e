#pragma once

#include "nameresolver.h"

#include <QtNetwork/QHostAddress>

namespace XMPP {

// Looks up one address of a host name. resultsReady() ends every lookup; a null
// address() then means the lookup failed.
class NDns : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE explicit NDns(QObject *parent = nullptr);
    ~NDns() override;

    // Stops a running lookup first; only the new one reports.
    void lookup(const QString &host);
    void cancel();

    QHostAddress address() const;
    bool busy() const;

signals:
    void resultsReady();

private slots:
    void dns_resultsReady(const QList<XMPP::NameRecord> &results);
    void dns_error(XMPP::NameResolver::Error e);

private:
    NameResolver *m_resolver;
    bool m_busy = false;
    QHostAddress m_address;
};

} // namespace XMPP
