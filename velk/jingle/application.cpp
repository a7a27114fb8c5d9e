/*
 * Runs one content of a Jingle session: it decides what to send next, builds the XML for it and
 * swaps the transport when one fails or another is chosen. evaluateOutgoingUpdate must run first,
 * because takeOutgoingUpdate builds its elements from the action stored there. The callbacks
 * returned with those elements move the content state and the transport replacement state on, and
 * these steer the next evaluation. NSTransportsList supplies the candidates, and the content ends
 * when none is left. ConnectionWaiter reduces the wait for a channel to one call, either ready or
 * failure.
 */
#include "application.h"

#include "connectionwaiter.h"
#include "jinglelog_p.h"
#include "jinglemanager.h"
#include "jinglesession.h"
#include "task.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace XMPP {
namespace Jingle {

using TRS = Application::TransportReplaceState;

bool ApplicationManagerPad::incomingSessionInfo(const QDomElement &)
{
    return false;
}

QStringList ApplicationManager::namespaces() const
{
    return discoFeatures();
}

class Application::Private {
public:
    State state = State::Created;
    ApplicationManagerPad::Ptr pad;
    QString contentName;
    Origin creator = Origin::None;
    Origin senders = Origin::Both;
    QSharedPointer<Transport> transport;
    std::unique_ptr<TransportSelector> transportSelector;
    // A local replacement usually goes from ReplaceNeeded to ReplaceAwaitingAck when its offer is
    // taken, to ReplaceNegotiating when that is acknowledged, and back to NoReplace when the peer
    // accepts.
    TRS transportReplaceState = TRS::NoReplace;
    // Set when a replacement waits for the acknowledgement of the old transport's own offer.
    bool awaitingOldOffer = false;
    Reason transportReplaceReason;
    Reason terminationReason;
    // The result of the last evaluation. takeOutgoingUpdate reads it and does not work the action
    // out again.
    OutgoingUpdate update { Action::NoAction, Reason() };
    quint32 flags = 0;
};

Application::Application(
    const ApplicationManagerPad::Ptr &pad, const QString &contentName, Origin creator, Origin senders)
    : d(new Private)
{
    d->pad = pad;
    d->contentName = contentName;
    d->creator = creator;
    d->senders = senders;
}

Application::~Application()
{
    // The transport is shared and may outlive this object. Its signals are cut now because the
    // connected lambda uses d, which is gone before QObject would disconnect them itself.
    if (d->transport)
        d->transport->disconnect(this);
}

ApplicationManagerPad::Ptr Application::pad() const
{
    return d->pad;
}
QString Application::contentName() const
{
    return d->contentName;
}
Origin Application::creator() const
{
    return d->creator;
}
Origin Application::senders() const
{
    return d->senders;
}
State Application::state() const
{
    return d->state;
}
QSharedPointer<Transport> Application::transport() const
{
    return d->transport;
}
TransportSelector *Application::transportSelector() const
{
    return d->transportSelector.get();
}
TRS Application::transportReplaceState() const
{
    return d->transportReplaceState;
}
bool Application::isRemote() const
{
    // The content is remote when the session role on our side is not the one that created it.
    return d->pad->session()->role() != d->creator;
}
quint32 Application::flags() const
{
    return d->flags;
}
void Application::setFlags(quint32 flags)
{
    d->flags = flags;
}
void Application::setTransportSelector(TransportSelector *selector)
{
    // Takes ownership of the selector and deletes the previous one.
    d->transportSelector.reset(selector);
}
void Application::setStateField(State state)
{
    // Writes the field only; no signal is emitted and no update is evaluated.
    d->state = state;
}
void Application::setTerminationReason(const Reason &reason)
{
    d->terminationReason = reason;
}
Reason Application::terminationReason() const
{
    return d->terminationReason;
}
OutgoingUpdate Application::lastUpdate() const
{
    return d->update;
}
bool Application::isTransportReplaceEnabled() const
{
    return true;
}

// Picks the one action that is due now, or NoAction. The checks run from strongest to weakest: a
// blocked state, then termination, then a finished transport, and only then ordinary offers and
// transport details.
OutgoingUpdate Application::evaluateOutgoingUpdate()
{
    d->update = { Action::NoAction, Reason() };
    const TRS r = d->transportReplaceState;
    // While a replacement awaits an acknowledgement nothing else is sent, not even a removal; the
    // reply callback changes the state and so unblocks this.
    if (d->state == State::Created || d->state == State::Finished || r == TRS::ReplaceAwaitingAck)
        return d->update;
    if (!d->terminationReason.isNull()) {
        d->update = { Action::ContentRemove, d->terminationReason };
        return d->update;
    }
    if ((isRemote() && d->state == State::Pending) || !d->transport)
        return d->update;

    const QSharedPointer<Transport> &t = d->transport;
    const State ts = t->state();
    // A finished transport cannot carry the content. One the peer proposed is rejected, otherwise
    // a replacement is announced while the selector still has candidates, and with none left the
    // content is removed.
    if (ts == State::Finished) {
        if (r == TRS::ReplaceNegotiating && t->isRemote())
            d->update = { Action::TransportReject, t->lastReason() };
        else if (d->transportSelector && d->transportSelector->hasMoreTransports())
            d->update = { Action::TransportReplace, t->lastReason() };
        else
            d->update = { Action::ContentRemove, t->lastReason() };
        return d->update;
    }

    const Action addOrAccept = isRemote() ? Action::ContentAccept : Action::ContentAdd;
    const Action acceptOrInfo = t->isRemote() ? Action::TransportAccept : Action::TransportInfo;
    switch (d->state) {
    case State::ReadyToSend:
        // A transport that has got this far needs no pending updates for the content to go out; an
        // earlier one must be ReadyToSend and have something to say.
        if (ts >= State::Accepted) {
            d->update.first = addOrAccept;
        } else if (t->hasUpdates() && ts == State::ReadyToSend) {
            if (r == TRS::ReplaceNeeded)
                d->update = { Action::TransportReplace, d->transportReplaceReason };
            else if (r == TRS::ReplaceNegotiating)
                d->update.first = acceptOrInfo;
            else
                d->update.first = addOrAccept;
        }
        break;
    case State::Pending:
    case State::Connecting:
        // During negotiation only a transport that is ReadyToSend may speak: it accepts the peer's
        // proposal or adds details to our own. Outside negotiation updates flow until the
        // transport is past Finishing.
        if (r == TRS::ReplaceNegotiating) {
            if (t->hasUpdates() && ts == State::ReadyToSend)
                d->update.first = acceptOrInfo;
        } else if (t->hasUpdates() && ts >= State::ReadyToSend && ts <= State::Finishing) {
            d->update.first = r == TRS::ReplaceNeeded ? Action::TransportReplace : Action::TransportInfo;
        }
        break;
    case State::Active:
        if (t->hasUpdates())
            d->update.first = Action::TransportInfo;
        break;
    default:
        break;
    }
    return d->update;
}

// Takes the transport's pending update and ties its callback to the transport's lifetime, so a
// reply that arrives after the transport was replaced and freed is dropped. Without a transport
// both parts are empty, which is why callers test them.
OutgoingTransportInfoUpdate Application::wrapOutgoingTransportUpdate(bool ensureTransportElement)
{
    if (!d->transport)
        return {};
    const OutgoingTransportInfoUpdate update = d->transport->takeOutgoingUpdate(ensureTransportElement);
    const TaskCallback callback = update.second;
    const QDomElement element = update.first;
    QWeakPointer<Transport> weak = d->transport;
    return { element, [weak, callback](Task *task) {
                if (weak && callback)
                    callback(task);
            } };
}

QPair<QList<QDomElement>, OutgoingUpdateCB> Application::takeOutgoingUpdate()
{
    QDomDocument *doc = d->pad->doc();
    ContentAttributes attributes(d->creator, d->contentName);
    // Read before the cases below call setState, so content-add and content-accept carry senders
    // while a later transport-info does not.
    if (d->state == State::ReadyToSend)
        attributes.senders = d->senders;
    QDomElement content = attributes.toXml(doc, QStringLiteral("content"));
    // The reply can arrive after this object is gone, so the callbacks test self. The transport's
    // own callback runs before that test, since it does not depend on the application.
    QPointer<Application> self(this);
    const Reason reason = d->update.second;
    auto withReason = [doc, &reason](QList<QDomElement> list) {
        if (!reason.isNull())
            list.append(reason.toXml(doc));
        return list;
    };

    switch (d->update.first) {
    case Action::TransportInfo: {
        const OutgoingTransportInfoUpdate wrapped = wrapOutgoingTransportUpdate(false);
        const QDomElement element = wrapped.first;
        const TaskCallback callback = wrapped.second;
        if (!element.isNull())
            content.appendChild(element);
        return { { content }, [self, callback](Task *task) {
                    if (callback)
                        callback(task);
                    if (self)
                        self->takeOldOfferAck(task);
                } };
    }
    case Action::TransportAccept: {
        const OutgoingTransportInfoUpdate wrapped = wrapOutgoingTransportUpdate(false);
        const QDomElement element = wrapped.first;
        const TaskCallback callback = wrapped.second;
        if (!element.isNull())
            content.appendChild(element);
        return { { content }, [self, callback](Task *task) {
                    if (callback)
                        callback(task);
                    if (!self || !task->success())
                        return;
                    // The peer has confirmed our acceptance, so the replacement is over. A content
                    // already Connecting or Active had its old transport running and needs the new
                    // one started here.
                    self->d->transportReplaceState = TRS::NoReplace;
                    if ((self->d->state == State::Connecting || self->d->state == State::Active) && self->d->transport)
                        self->d->transport->start();
                } };
    }
    case Action::TransportReplace: {
        const OutgoingTransportInfoUpdate wrapped = wrapOutgoingTransportUpdate(false);
        const QDomElement element = wrapped.first;
        const TaskCallback callback = wrapped.second;
        if (!element.isNull())
            content.appendChild(element);
        // Blocks further evaluation until the reply to this offer arrives.
        if (d->transportReplaceState == TRS::ReplaceNeeded)
            d->transportReplaceState = TRS::ReplaceAwaitingAck;
        // From here the awaited reply belongs to the replacement itself; a late answer to the old
        // offer must not move the state through takeOldOfferAck.
        d->awaitingOldOffer = false;
        // Remembers which transport was offered, so that a refusal can be told apart from one that
        // arrives after another transport has taken its place.
        QWeakPointer<Transport> offered = d->transport;
        return { withReason({ content }), [self, callback, offered](Task *task) {
                    if (callback)
                        callback(task);
                    if (!self)
                        return;
                    if (task->success()) {
                        self->d->transportReplaceState = TRS::ReplaceNegotiating;
                        return;
                    }
                    // Lost a tie-break: the peer's own replacement was taken meanwhile.
                    if (self->d->transport != offered.toStrongRef())
                        return;
                    // The peer refused the replacement: the content cannot go on with it.
                    self->d->transportReplaceState = TRS::NoReplace;
                    // With a termination reason set, the next evaluation yields ContentRemove.
                    self->d->terminationReason = Reason(Reason::FailedTransport);
                    emit self->updated();
                } };
    }
    case Action::ContentAccept: {
        content.appendChild(makeLocalAnswer());
        const OutgoingTransportInfoUpdate wrapped = wrapOutgoingTransportUpdate(true);
        const QDomElement element = wrapped.first;
        const TaskCallback callback = wrapped.second;
        if (!element.isNull())
            content.appendChild(element);
        // AwaitingAck matches no case in evaluateOutgoingUpdate, so nothing more is offered for
        // this content until the callback moves it on.
        setState(State::AwaitingAck);
        return { { content }, [self, callback](Task *task) {
                    if (callback)
                        callback(task);
                    if (!self)
                        return;
                    // The initiator may have connected before this acknowledgement came.
                    if (task->success() && self->state() < State::Connecting)
                        self->setState(State::Connecting);
                    // The accepted content carried the transport's offer, so this reply also
                    // settles a replacement chosen while it was in flight.
                    self->takeOldOfferAck(task);
                } };
    }
    case Action::ContentAdd: {
        content.appendChild(makeLocalOffer());
        const OutgoingTransportInfoUpdate wrapped = wrapOutgoingTransportUpdate(false);
        const QDomElement element = wrapped.first;
        const TaskCallback callback = wrapped.second;
        if (!element.isNull())
            content.appendChild(element);
        setState(State::AwaitingAck);
        return { { content }, [self, callback](Task *task) {
                    if (callback)
                        callback(task);
                    if (!self)
                        return;
                    if (task->success())
                        self->setState(State::Pending);
                    self->takeOldOfferAck(task);
                } };
    }
    case Action::ContentReject:
    case Action::ContentRemove:
        // The content is finished whatever the peer answers; the result of the task is not looked
        // at.
        return { withReason({ content }), [self](Task *) {
                    if (self)
                        self->setState(State::Finished);
                } };
    default:
        break;
    }
    return {};
}

void Application::takeOldOfferAck(Task *task)
{
    // A replacement chosen while the old transport's offer was in flight waits for its
    // answer: now that the peer knows the old transport it must hear of the new one.
    if (!d->awaitingOldOffer || d->transportReplaceState != TRS::ReplaceAwaitingAck)
        return;
    d->awaitingOldOffer = false;
    // On success the next evaluation can send transport-replace: ReplaceNeeded, then
    // ReplaceAwaitingAck as it is taken. On failure the peer never took the old offer, so there is
    // nothing to replace.
    d->transportReplaceState = task->success() ? TRS::ReplaceNeeded : TRS::NoReplace;
    emit updated();
}

// True only for a transport whose namespace is still in the selector and which ranks strictly
// above the current one; an equal rank is not worth a switch. With no current transport any listed
// one will do.
bool Application::wantBetterTransport(const QSharedPointer<Transport> &transport) const
{
    if (!d->transportSelector || !d->transportSelector->hasTransport(transport))
        return false;
    if (!d->transport)
        return true;
    return d->transportSelector->comparePreference(transport, d->transport) > 0;
}

// Tries a candidate like the given one first, then the selector's own choice, and returns true
// once one is set. If candidates remain but none can be set now, the content is left as it is; if
// none remain, it is failed.
bool Application::selectNextTransport(const QSharedPointer<Transport> &alike)
{
    qCDebug(lcJingle, "selecting next transport");
    if (d->transportSelector && d->transportSelector->hasMoreTransports()) {
        if (alike) {
            auto t = d->transportSelector->getAlikeTransport(alike);
            if (t && setTransport(t))
                return true;
        }
        // A selector keeps offering a candidate until it is taken: one that cannot be set
        // now would come back for ever.
        if (auto t = d->transportSelector->getNextTransport(); t && setTransport(t))
            return true;
        // The selector may have dropped every candidate the peer cannot use: then the
        // content fails below instead of waiting for a transport that never comes.
        if (d->transportSelector->hasMoreTransports()) {
            emit updated();
            return false;
        }
    }
    if (d->transport) {
        qCDebug(
            lcJingle, "Application::selectNextTransport: stopping %s transport", qPrintable(d->transport->pad()->ns()));
        // Disconnecting first keeps signals raised by stop from coming back here through the
        // failed connection.
        d->transport->disconnect(this);
        d->transport->stop();
    }
    // The peer has not heard of a local content in these states, so it can end at once. Any other
    // goes to Finishing, where the termination reason set below makes the next evaluation send a
    // content-remove.
    if (!isRemote() && (d->state == State::Created || d->state == State::ReadyToSend))
        d->state = State::Finished;
    else
        d->state = State::Finishing;
    d->terminationReason = Reason(Reason::FailedTransport);
    emit updated();
    return false;
}

// Installs a transport and works out what the peer must be told about the change. Returns false,
// with the current transport untouched, when there is no selector or it refuses the exchange.
bool Application::setTransport(const QSharedPointer<Transport> &transport, const Reason &reason)
{
    // replace comes last because it has a side effect: on success it removes the new transport's
    // namespace from the candidates.
    if (!isTransportReplaceEnabled() || !d->transportSelector
        || !d->transportSelector->replace(d->transport, transport))
        return false;
    if (!d->transport) {
        qCDebug(lcJingle, "setting transport %s", qPrintable(transport->pad()->ns()));
    } else {
        const QSharedPointer<Transport> old = d->transport;
        // A failed transport reports Finished, which hides how much the peer knows of it; the
        // state before that tells whether its offer had gone out.
        const State oldState = old->state() == State::Finished ? old->prevState() : old->state();
        // A local transport that was never offered can be used again later. The same namespace is
        // not put back, as that would undo the removal replace has just made.
        if (!old->isRemote() && (old->state() == State::Created || old->state() == State::ReadyToSend)
            && old->pad()->ns() != transport->pad()->ns())
            d->transportSelector->putBack(old);
        // A remote transport is the peer's own proposal, so it is negotiated at once. A local one
        // must be announced if the peer knows the old one, and must wait if the old offer is still
        // unacknowledged. If the old one was never sent, the replacement state stays as it was.
        if (transport->isRemote()) {
            d->transportReplaceState = TRS::ReplaceNegotiating;
        } else if (old->isRemote() || oldState >= State::Pending) {
            d->transportReplaceState = TRS::ReplaceNeeded;
        } else if (oldState == State::AwaitingAck) {
            d->transportReplaceState = TRS::ReplaceAwaitingAck;
            d->awaitingOldOffer = true;
        }
        // An explicit reason wins, then the failure of the old transport. Otherwise the field is
        // cleared so that a reason from an earlier replacement is not sent.
        if (d->transportReplaceState != TRS::NoReplace) {
            if (!reason.isNull())
                d->transportReplaceReason = reason;
            else if (old->state() == State::Finished)
                d->transportReplaceReason = old->lastReason();
            else
                d->transportReplaceReason = Reason();
        }
        qCDebug(lcJingle, "Application::setTransport: resetting %s transport in favor of %s",
            qPrintable(old->pad()->ns()), qPrintable(transport->pad()->ns()));
        old->disconnect(this);
        d->transport.reset();
    }
    d->transport = transport;
    connect(transport.data(), &Transport::updated, this, &Application::updated);
    connect(transport.data(), &Transport::failed, this, [this]() { selectNextTransport(); });
    if (transport->state() < State::Finishing && d->state != State::Created) {
        QWeakPointer<Transport> weak = transport;
        // Preparation waits for the event loop, so the caller finishes first. Another transport
        // may be set before the timer fires, hence the comparison with the current one.
        QTimer::singleShot(0, this, [this, weak]() {
            if (weak && weak.toStrongRef() == d->transport)
                prepareTransport();
        });
    }
    return true;
}

// Counts only while a replacement is being negotiated, so a repeated or late accept is ignored.
void Application::incomingTransportAccept(const QDomElement &transportElement)
{
    if (d->transportReplaceState != TRS::ReplaceNegotiating || !d->transport)
        return;
    d->transportReplaceState = TRS::NoReplace;
    // The transport starts only if it could use the peer's element and the content is already past
    // Accepted.
    if (d->transport->update(transportElement) && d->state > State::Accepted)
        d->transport->start();
}

void Application::expectSingleConnection(TransportFeatures features, std::function<void(Connection::Ptr)> &&ready)
{
    // Without a transport there is nothing to wait on: choose the next one instead.
    if (!d->transport || !ready) {
        selectNextTransport();
        return;
    }
    // The waiter is a child of this object and deletes itself after its one call. If it fails, the
    // transport is stopped and the next candidate is chosen.
    new ConnectionWaiter(
        features, std::move(ready),
        [this]() {
            if (d->transport) {
                qCDebug(lcJingle, "Application::expectSingleConnection: stopping failed %s transport",
                    qPrintable(d->transport->pad()->ns()));
                d->transport->stop();
            }
            selectNextTransport();
        },
        this);
}

// Both lists start out equal and run from least to most preferred. m_transports shrinks as
// candidates are taken or dropped, while m_ranking never changes and so keeps the original order
// for comparisons.
NSTransportsList::NSTransportsList(Session *session, const QStringList &transports)
    : m_session(session)
    , m_transports(transports)
    , m_ranking(transports)
{
}

// Starts at the preferred namespace, or at the last entry when it is empty or not listed. With A,
// B and C, no preference starts at C; preferring A starts at A and, if A is unusable, goes on with
// C.
QSharedPointer<Transport> NSTransportsList::nextFrom(const QString &preferred)
{
    if (m_transports.isEmpty())
        return {};
    qsizetype index = preferred.isEmpty() ? -1 : m_transports.indexOf(preferred);
    if (index < 0)
        index = m_transports.size() - 1;
    while (!m_transports.isEmpty()) {
        QSharedPointer<Transport> t = m_session->newOutgoingTransport(m_transports.at(index));
        if (t) {
            bool supported = true;
            const QStringList features = t->pad()->manager()->discoFeatures();
            for (const QString &feature : features) {
                // One feature that the peer lacks is enough to rule the transport out.
                if (!m_session->checkPeerCaps(feature)) {
                    supported = false;
                    break;
                }
            }
            if (supported)
                return t;
        }
        // Unusable candidates are dropped for good, so the loop ends and hasMoreTransports can
        // turn false after a search. A usable one stays listed until replace takes it.
        m_transports.removeAt(index);
        index = m_transports.size() - 1;
    }
    return {};
}

// Ranks by the original order, so transports already taken still compare correctly. With A, B and
// C, C against A gives 1; a null or unknown transport has index -1 and loses to any known one.
int NSTransportsList::comparePreference(const QSharedPointer<Transport> &a, const QSharedPointer<Transport> &b) const
{
    const qsizetype ia = a ? m_ranking.indexOf(a->pad()->ns()) : -1;
    const qsizetype ib = b ? m_ranking.indexOf(b->pad()->ns()) : -1;
    return ia < ib ? -1 : (ia > ib ? 1 : 0);
}

QSharedPointer<Transport> NSTransportsList::getNextTransport()
{
    return nextFrom(QString());
}

QSharedPointer<Transport> NSTransportsList::getAlikeTransport(const QSharedPointer<Transport> &alike)
{
    return nextFrom(alike ? alike->pad()->ns() : QString());
}

bool NSTransportsList::replace(const QSharedPointer<Transport> &old, const QSharedPointer<Transport> &newer)
{
    if (!canReplace(old, newer))
        return false;
    m_transports.removeAll(newer->pad()->ns());
    return true;
}

void NSTransportsList::putBack(const QSharedPointer<Transport> &transport)
{
    // Appended at the end, where a search without preference begins, so this one is tried next
    // whatever its original rank.
    m_transports.append(transport->pad()->ns());
}

bool NSTransportsList::hasMoreTransports() const
{
    return !m_transports.isEmpty();
}

bool NSTransportsList::hasTransport(const QSharedPointer<Transport> &transport) const
{
    return transport && m_transports.contains(transport->pad()->ns());
}

// Unlike comparePreference, this looks at the remaining candidates: a transport already taken
// counts as -1, and the order reflects what was put back.
int NSTransportsList::compare(const QSharedPointer<Transport> &a, const QSharedPointer<Transport> &b) const
{
    const qsizetype ia = a ? m_transports.indexOf(a->pad()->ns()) : -1;
    const qsizetype ib = b ? m_transports.indexOf(b->pad()->ns()) : -1;
    return ia < ib ? -1 : (ia > ib ? 1 : 0);
}

// Waits for one connection on the application's current transport, which must not be null. On a
// remote transport it accepts what the peer opens; on a local one it opens the channel itself.
ConnectionWaiter::ConnectionWaiter(TransportFeatures features, std::function<void(Connection::Ptr)> &&ready,
    std::function<void()> &&failure, Application *application)
    : QObject(application)
    , m_ready(std::move(ready))
    , m_failure(std::move(failure))
    , m_transport(application->transport())
{
    const QSharedPointer<Transport> transport = application->transport();
    connect(transport.data(), &Transport::stateChanged, this, [this]() {
        auto t = m_transport.toStrongRef();
        if (t && t->state() == State::Finished)
            fail(QStringLiteral("Transport") + t->pad()->ns()
                + QStringLiteral(" is in finished state and no connection => transport failure"));
    });
    if (transport->isRemote()) {
        QPointer<ConnectionWaiter> self(this);
        transport->addConnectionAcceptor(
            features,
            [self](const Connection::Ptr &connection) {
                // The transport may call this after the waiter is gone or has its connection.
                // Returning false declines, so only the first connection is taken.
                if (!self || self->m_connection || self->m_done)
                    return false;
                self->m_connection = connection;
                // A connection that is already open may not signal connected again, so finish runs
                // at once, before the acceptor returns.
                if (connection->isOpen())
                    self->finish();
                else
                    self->watch(connection);
                return true;
            },
            -1);
        return;
    }
    // If no channel can be had, fail runs inside the constructor, so the failure callback may be
    // called before the new expression returns.
    m_connection = transport->addChannel(features, application->contentName(), -1);
    if (m_connection)
        watch(m_connection);
    else
        fail(QStringLiteral("No channel on %1 transport").arg(transport->pad()->ns()));
}

ConnectionWaiter::~ConnectionWaiter()
{
    qCDebug(lcJingle, "~ConnectionWaiter");
}

void ConnectionWaiter::watch(const Connection::Ptr &connection)
{
    connect(
        connection.data(), &ByteStream::error, this, [this](int code) { fail(QStringLiteral("error=%1").arg(code)); });
    connect(connection.data(), &Connection::connected, this, &ConnectionWaiter::finish);
}

// Cuts the signals of both connection and transport, so the connection handed to the ready
// callback no longer reports to a waiter about to be deleted.
void ConnectionWaiter::detach()
{
    if (m_connection)
        m_connection->disconnect(this);
    if (auto t = m_transport.toStrongRef())
        t->disconnect(this);
}

void ConnectionWaiter::finish()
{
    if (m_done)
        return;
    // Set before the callback, so that an error or a finished transport during it cannot cause a
    // second call; finish and fail share this flag.
    m_done = true;
    detach();
    m_ready(m_connection);
    deleteLater();
}

void ConnectionWaiter::fail(const QString &message)
{
    if (m_done)
        return;
    m_done = true;
    if (!message.isEmpty())
        qCDebug(lcJingle, "ConnectionWaiter: error: %s", qPrintable(message));
    detach();
    m_failure();
    // Deletion is deferred because this can run inside a signal delivered to this object, or
    // inside its own constructor.
    deleteLater();
}

} // namespace Jingle
} // namespace XMPP
