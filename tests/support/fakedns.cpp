// The fake provider must be compiled as a static plug-in.
#define QT_STATICPLUGIN

#include "fakedns.h"

#include "nameprovider.h"
#include "velknetprovider.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtCore/QtPlugin>

namespace FakeDns {

namespace {
// Shared by the functions below and the providers: answers and serviceOffered are set by the test,
// the rest is kept by the providers for the test to read.
struct Zone {
    QHash<QPair<QByteArray, int>, Answer> answers;
    QList<QPair<QByteArray, int>> queries;
    int running = 0;
    int providersMade = 0;
    bool serviceOffered = true;
};

// Outlives reset(): the manager keeps its service provider until teardown.
QPointer<FakeServiceProvider> &currentServiceProvider()
{
    // Becomes null by itself once the provider is deleted, so serviceProvider() doesn't hand out a
    // dangling pointer.
    static QPointer<FakeServiceProvider> provider;
    return provider;
}

Zone &zone()
{
    static Zone z;
    return z;
}
} // namespace

// Drops the answers and the query log and offers the service again, but carries providersMade
// over, so that count covers the whole process and a test has to compare it with an earlier
// reading.
void reset()
{
    const int made = zone().providersMade;
    zone() = Zone();
    zone().providersMade = made;
}

void setAnswer(const QByteArray &name, int qType, const Answer &answer)
{
    zone().answers.insert(qMakePair(name, qType), answer);
}

void setError(const QByteArray &name, int qType, XMPP::NameResolver::Error error, int delayMs)
{
    Answer answer;
    answer.fails = true;
    answer.error = error;
    answer.delayMs = delayMs;
    setAnswer(name, qType, answer);
}

void addAddress(const QByteArray &name, const QHostAddress &address, int delayMs)
{
    // DNS record types: 28 is AAAA, 1 is A.
    const int qType = address.protocol() == QAbstractSocket::IPv6Protocol ? 28 : 1;
    // Extends an existing entry, so repeated calls give one answer with several addresses, while
    // the last delay wins. The fails flag is left as it is: after setError() the name goes on
    // failing until setAnswer() or reset() replaces the entry.
    Answer &answer = zone().answers[qMakePair(name, qType)];
    XMPP::NameRecord record(QString::fromLatin1(name), 60);
    record.setAddressRecord(address);
    answer.records += record;
    answer.delayMs = delayMs;
}

void addSrv(const QByteArray &name, const QByteArray &target, int port, int priority, int weight)
{
    // 33 is the SRV record type. Several calls for one name build up one answer with several
    // targets.
    Answer &answer = zone().answers[qMakePair(name, 33)];
    XMPP::NameRecord record(QString::fromLatin1(name), 60);
    record.setSrvRecord(target, port, priority, weight);
    answer.records += record;
}

QList<QPair<QByteArray, int>> queries()
{
    return zone().queries;
}

int runningQueries()
{
    return zone().running;
}

int providersMade()
{
    return zone().providersMade;
}

void setServiceProviderOffered(bool offered)
{
    zone().serviceOffered = offered;
}

FakeServiceProvider *serviceProvider()
{
    return currentServiceProvider();
}

} // namespace FakeDns

// Only records the request; the entry stays in browses until browse_stop(), so a test can see
// which browses are open.
int FakeServiceProvider::browse_start(const QString &type, const QString &domain)
{
    const int id = m_nextBrowseId++;
    browses.insert(id, Browse { type, domain });
    return id;
}

void FakeServiceProvider::browse_stop(int id)
{
    browses.remove(id);
}

int FakeServiceProvider::publish_start(
    const QString &instance, const QString &type, int port, const QMap<QString, QByteArray> &attributes)
{
    const int id = m_nextPublishId++;
    publications.insert(id, Publication { instance, type, port, attributes });
    return id;
}

void FakeServiceProvider::publish_stop(int id)
{
    publications.remove(id);
}

// Answers queries from the zone by timer. Each path that ends a query takes its id out of
// m_running and lowers the shared running count in the same step; a new path has to do both.
class FakeNameProvider : public XMPP::NameProvider {
    Q_OBJECT
    Q_INTERFACES(XMPP::NameProvider)
public:
    // Queries still open end with the provider, without a signal, and must leave the shared count.
    ~FakeNameProvider() override { FakeDns::zone().running -= int(m_running.size()); }

    int resolve_begin(const QByteArray &name, int qType, bool longLived) override
    {
        const int id = m_nextId++;
        FakeDns::zone().queries += qMakePair(name, qType);
        const auto key = qMakePair(name, qType);
        FakeDns::Answer answer;
        if (FakeDns::zone().answers.contains(key)) {
            answer = FakeDns::zone().answers.value(key);
        } else {
            // A name and type without an entry fails like a domain that doesn't exist.
            answer.fails = true;
            answer.error = XMPP::NameResolver::ErrorNoName;
        }

        m_running.insert(id);
        ++FakeDns::zone().running;
        // Even a delay of 0 goes through the event loop, so the caller has the id before a signal
        // carries it. The answer is captured by value, so later changes to the zone don't touch a
        // query under way.
        QTimer::singleShot(answer.delayMs, this, [this, id, answer, longLived]() {
            if (!m_running.contains(id))
                return;
            // The query is closed before its signal goes out, so a slot that calls
            // resolve_cancel() finds it finished and the count isn't lowered twice.
            if (answer.fails || !longLived) {
                m_running.remove(id);
                --FakeDns::zone().running;
            }
            if (answer.fails)
                emit resolve_error(id, answer.error);
            else
                emit resolve_resultsReady(id, answer.records);
            // A long-lived query answers once more, then ends with an error.
            if (longLived && !answer.fails) {
                QTimer::singleShot(0, this, [this, id, answer]() {
                    if (!m_running.contains(id))
                        return;
                    emit resolve_resultsReady(id, answer.records);
                    QTimer::singleShot(0, this, [this, id]() {
                        if (!m_running.remove(id))
                            return;
                        --FakeDns::zone().running;
                        emit resolve_error(id, XMPP::NameResolver::ErrorGeneric);
                    });
                });
            }
        });
        return id;
    }

    void resolve_cancel(int id) override
    {
        if (m_running.remove(id))
            --FakeDns::zone().running;
    }

private:
    int m_nextId = 0;
    QSet<int> m_running;
};

class FakeDnsProvider : public XMPP::VelkNetProvider {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VelkNetProvider_iid)
    Q_INTERFACES(XMPP::VelkNetProvider)
public:
    XMPP::NameProvider *makeInternetNameProvider() override
    {
        ++FakeDns::zone().providersMade;
        return new FakeNameProvider;
    }

    XMPP::ServiceProvider *makeServiceProvider() override
    {
        if (!FakeDns::zone().serviceOffered)
            return nullptr;
        auto *provider = new FakeServiceProvider;
        FakeDns::currentServiceProvider() = provider;
        return provider;
    }
};

// A static plug-in that is not a network provider: the registry must leave it alone.
class NotAProviderPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.vantrel.kivora.tests.NotAProvider/1.0")
};

#include "fakedns.moc"

// Puts both plug-ins on Qt's list of static plug-ins, where they can be found without a library
// file to load.
Q_IMPORT_PLUGIN(FakeDnsProvider)
Q_IMPORT_PLUGIN(NotAProviderPlugin)
