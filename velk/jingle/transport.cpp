/*
 * Implements what concrete transports share: the state with its predecessor, the reason for the
 * end, and the list of connection acceptors. A new incoming connection is offered to the acceptors
 * in turn until one takes it. State changes go through setState(), stop() or onFinish(), which
 * differ in the signals they emit. The manager and selector defaults at the end are built on the
 * virtual methods of their subclasses.
 */
#include "transport.h"

#include "connection.h"
#include "jinglelog_p.h"
#include "jinglesession.h"

#include <QtCore/QPointer>

namespace XMPP {
namespace Jingle {

namespace {

struct Acceptor {
    TransportFeatures features;
    Transport::ConnectionAcceptorCallback callback;
    int component;
};

} // namespace

class Transport::Private {
public:
    State state = State::Created;
    State prevState = State::Created;
    Origin creator = Origin::None;
    TransportManagerPad::Ptr pad;
    Reason lastReason;
    Stanza::Error lastError { Stanza::Error::Cancel, Stanza::Error::UndefinedCondition };
    QList<Acceptor> acceptors;
};

Transport::Transport(const TransportManagerPad::Ptr &pad, Origin creator)
    : d(new Private)
{
    d->pad = pad;
    d->creator = creator;
}

Transport::~Transport() = default;

// Ends the transport silently: unlike setState() and onFinish() it emits nothing, so whoever calls
// it has to act on the new state itself.
void Transport::stop()
{
    d->prevState = d->state;
    d->state = State::Finished;
}

int Transport::maxComponents() const
{
    return 1;
}

void Transport::setComponentsCount(int) { }

int Transport::maxChannelsPerComponent(TransportFeatures) const
{
    return 0;
}

State Transport::state() const
{
    return d->state;
}
State Transport::prevState() const
{
    return d->prevState;
}

void Transport::setState(State state)
{
    // Both states are stored before the signal, so a slot can compare old and new. Setting the
    // same state again still emits, with prevState() equal to state().
    d->prevState = d->state;
    d->state = state;
    emit stateChanged();
}

Origin Transport::creator() const
{
    return d->creator;
}
TransportManagerPad::Ptr Transport::pad() const
{
    return d->pad;
}
Reason Transport::lastReason() const
{
    return d->lastReason;
}
Stanza::Error Transport::lastError() const
{
    return d->lastError;
}
void Transport::setLastError(const Stanza::Error &error)
{
    d->lastError = error;
}

bool Transport::isRemote() const
{
    // Remote means created by the side that is not ours: with role Initiator and creator Responder
    // this is true. Without a pad there is no role to compare and the answer is false.
    return d->pad && d->pad->session()->role() != d->creator;
}

bool Transport::isPrepared() const
{
    // Pending counts differently for the two sides: a local transport in Pending is prepared, a
    // remote one is not yet.
    if (isRemote())
        return d->state != State::Created && d->state != State::Pending;
    return d->state != State::Created;
}

void Transport::addConnectionAcceptor(TransportFeatures features, ConnectionAcceptorCallback &&callback, int component)
{
    d->acceptors.append({ features, std::move(callback), component });
}

bool Transport::notifyIncomingConnection(const QSharedPointer<Connection> &connection) const
{
    qCDebug(lcJingle, "Transport::notifyIncomingConnection");
    // A copy: an acceptor may add another one while it runs.
    const QList<Acceptor> acceptors = d->acceptors;
    for (const Acceptor &acceptor : acceptors) {
        // The connection must offer every feature asked for and may offer more. With 011
        // requested, 111 matches, while 101 leaves 001 and is skipped.
        if ((acceptor.features & connection->features()) != acceptor.features)
            continue;
        if (acceptor.component >= 0 && connection->component() != acceptor.component)
            continue;
        // Returning false passes the connection on to the next acceptor; the first true ends the
        // search.
        if (acceptor.callback(connection))
            return true;
    }
    return false;
}

QList<QPair<TransportFeatures, int>> Transport::acceptorRequests() const
{
    QList<QPair<TransportFeatures, int>> requests;
    for (const Acceptor &acceptor : std::as_const(d->acceptors))
        requests.append({ acceptor.features, acceptor.component });
    return requests;
}

void Transport::onFinish(Reason::Condition condition, const QString &text)
{
    qCDebug(lcJingle, "Transport::onFinish: %s", d->pad ? qPrintable(d->pad->ns()) : "");
    d->lastReason = Reason(condition, text);
    d->prevState = d->state;
    d->state = State::Finished;
    // A slot on failed() may delete this transport, so the pointer is checked before the second
    // signal.
    QPointer<Transport> self(this);
    if (condition != Reason::Success && condition != Reason::NoReason)
        emit failed();
    if (self)
        emit stateChanged();
}

bool TransportManager::canMakeConnection(TransportFeatures desired, const QString &)
{
    // A subset test: one missing feature refuses the request, and an empty request is accepted.
    return (features() & desired) == desired;
}

void TransportManager::closeAll(const QString &)
{
    emit abortAllRequested();
}

QStringList TransportManager::namespaces() const
{
    return discoFeatures();
}

TransportSelector::~TransportSelector() = default;

bool TransportSelector::canReplace(const QSharedPointer<Transport> &old, const QSharedPointer<Transport> &newer)
{
    if (!newer)
        return false;
    if (hasTransport(newer))
        return true;
    // A transport that is no longer on offer is acceptable only when it ranks equal to the old
    // one.
    return compare(old, newer) == 0;
}

} // namespace Jingle
} // namespace XMPP
