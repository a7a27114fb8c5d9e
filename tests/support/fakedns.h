#pragma once

#include "nameresolver.h"
#include "serviceprovider.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtNetwork/QHostAddress>

// A scripted DNS-SD provider: records what the manager asks of it; tests emit its
// signals to play the network's part.
class FakeServiceProvider : public XMPP::ServiceProvider {
public:
    struct Browse {
        QString type;
        QString domain;
    };
    struct Publication {
        QString instance;
        QString type;
        int port = 0;
        QMap<QString, QByteArray> attributes;
    };

    int browse_start(const QString &type, const QString &domain) override;
    void browse_stop(int id) override;
    int publish_start(
        const QString &instance, const QString &type, int port, const QMap<QString, QByteArray> &attributes) override;
    void publish_stop(int id) override;

    // Running operations by id; stopped or failed ones are removed.
    QHash<int, Browse> browses;
    QHash<int, Publication> publications;

private:
    int m_nextBrowseId = 0;
    int m_nextPublishId = 0;
};

// A scripted DNS served by a name provider that the test executable links in as a
// static plug-in: it sits at the front of the provider list, so every question of
// the name manager comes here and nothing touches the network.
namespace FakeDns {

struct Answer {
    QList<XMPP::NameRecord> records;
    bool fails = false;
    XMPP::NameResolver::Error error = XMPP::NameResolver::ErrorNoName;
    int delayMs = 0;
};

// Forgets every answer and the query log.
void reset();

void setAnswer(const QByteArray &name, int qType, const Answer &answer);
void setError(const QByteArray &name, int qType, XMPP::NameResolver::Error error, int delayMs = 0);
// Adds an A or AAAA record (by the address's family) to the answer for that family.
void addAddress(const QByteArray &name, const QHostAddress &address, int delayMs = 0);
void addSrv(const QByteArray &name, const QByteArray &target, int port, int priority, int weight);

// Every question asked so far: name and DNS query type, in order.
QList<QPair<QByteArray, int>> queries();
// Queries begun and neither answered nor cancelled yet.
int runningQueries();
// Name providers made so far (the manager asks for one per life).
int providersMade();

// Whether the fake network provider offers a service provider; on after reset().
void setServiceProviderOffered(bool offered);
// The service provider the current name manager obtained, or null.
FakeServiceProvider *serviceProvider();

} // namespace FakeDns
