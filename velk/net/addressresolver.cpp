/*
 * Looks up a host name with two parallel queries, AAAA and A, and reports their addresses as one
 * list. Each query sets its done flag whether it succeeds or fails, and finishIfReady() decides
 * after each step if the look-up is over. Normally both must be done; after the timeout one is
 * enough. A literal address skips the queries but takes the same way out.
 */
#include "addressresolver.h"

#include "dnsname_p.h"
#include "nameresolver.h"
#include "objectsession.h"

#include <QtCore/QTimer>

namespace XMPP {

namespace {
// Once this passes, whichever query finishes next decides.
const int operationTimeout = 5000;
} // namespace

class AddressResolver::Private : public QObject {
    Q_OBJECT
public:
    enum Mode { WaitForBoth, FirstDecides };

    explicit Private(AddressResolver *q)
        : QObject(q)
        , q(q)
        , session(this)
        , req6(this)
        , req4(this)
        , opTimer(new QTimer(this))
    {
        connect(&req6, &NameResolver::resultsReady, this, &Private::req6_resultsReady);
        connect(&req6, &NameResolver::error, this, &Private::req6_error);
        connect(&req4, &NameResolver::resultsReady, this, &Private::req4_resultsReady);
        connect(&req4, &NameResolver::error, this, &Private::req4_error);
        opTimer->setSingleShot(true);
        opTimer->setInterval(operationTimeout);
        connect(opTimer, &QTimer::timeout, this, &Private::op_timeout);
    }

    ~Private() override
    {
        // The resolver may be deleted from a slot that runs inside the timer's own timeout, so the
        // timer is detached and left for the event loop to delete.
        opTimer->disconnect(this);
        opTimer->setParent(nullptr);
        opTimer->deleteLater();
    }

    void start(const QString &hostName)
    {
        // Starting again drops the look-up in progress, so its addresses can't mix with the new
        // ones.
        cleanup();
        mode = WaitForBoth;
        done6 = false;
        done4 = false;

        QHostAddress literal;
        if (literal.setAddress(hostName)) {
            // Known at once, but told from the event loop like any other answer.
            if (literal.protocol() == QAbstractSocket::IPv6Protocol)
                addrs6 += literal;
            else
                addrs4 += literal;
            // With both flags set, the deferred finishIfReady() passes at once. For "::1" the list
            // then holds that single IPv6 address.
            done6 = true;
            done4 = true;
            session.defer(this, "ipAddress_input");
            return;
        }

        const QByteArray name = toDnsName(hostName);
        req6.start(name, NameRecord::Aaaa);
        req4.start(name, NameRecord::A);
        opTimer->start();
    }

    // Drops the running look-up without a word.
    void cleanup()
    {
        // The mode and the done flags are left as they are; start() sets them anew before the next
        // queries.
        session.reset();
        req6.stop();
        req4.stop();
        opTimer->stop();
        addrs6.clear();
        addrs4.clear();
    }

    AddressResolver *q;
    ObjectSession session;
    int mode = WaitForBoth;
    NameResolver req6;
    NameResolver req4;
    bool done6 = false;
    bool done4 = false;
    QList<QHostAddress> addrs6;
    QList<QHostAddress> addrs4;
    QTimer *opTimer;

private slots:
    void req6_resultsReady(const QList<XMPP::NameRecord> &results)
    {
        for (const NameRecord &record : results)
            addrs6 += record.address();
        done6 = true;
        finishIfReady();
    }

    // A failure counts as an answer without addresses, so a host with only an A record still
    // succeeds.
    void req6_error(XMPP::NameResolver::Error e)
    {
        Q_UNUSED(e)
        done6 = true;
        finishIfReady();
    }

    void req4_resultsReady(const QList<XMPP::NameRecord> &results)
    {
        for (const NameRecord &record : results)
            addrs4 += record.address();
        done4 = true;
        finishIfReady();
    }

    void req4_error(XMPP::NameResolver::Error e)
    {
        Q_UNUSED(e)
        done4 = true;
        finishIfReady();
    }

    void op_timeout()
    {
        mode = FirstDecides;
        // If AAAA has answered and A still hangs after 5000 ms, the look-up ends here with the
        // IPv6 addresses. If neither is done, it goes on until the next answer.
        if (done6 || done4)
            finishIfReady();
    }

    void ipAddress_input() { finishIfReady(); }

private:
    void finishIfReady()
    {
        const bool ready = (done6 && done4) || (mode == FirstDecides && (done6 || done4));
        if (!ready)
            return;

        // Copied before cleanup() empties both lists. Cleaning up before the signal lets a slot
        // start a new look-up or delete the resolver, as no member is touched after the emit.
        const QList<QHostAddress> results = addrs6 + addrs4;
        cleanup();
        if (!results.isEmpty())
            emit q->resultsReady(results);
        else
            emit q->error(ErrorGeneric);
    }
};

AddressResolver::AddressResolver(QObject *parent)
    : QObject(parent)
    , d(new Private(this))
{
}

AddressResolver::~AddressResolver()
{
    // The private object is also a QObject child; deleting it here takes it off the child list, so
    // the base destructor won't delete it again.
    delete d;
}

void AddressResolver::start(const QString &hostName)
{
    d->start(hostName);
}

void AddressResolver::stop()
{
    d->cleanup();
}

} // namespace XMPP

#include "addressresolver.moc"
