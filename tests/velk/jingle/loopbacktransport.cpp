/*
 * Walks a transport through its negotiation states without any network. prepare() and queueInfo()
 * raise a pending flag and emit updated(); takeOutgoingUpdate() clears the flag and builds the
 * element to send, while update() takes in the peer's element. The state moves on both in update()
 * and in the callback returned with an outgoing element, so the two may run in either order.
 */
#include "loopbacktransport.h"

#include "jinglesession.h"
#include "task.h"

#include <QtXml/QDomDocument>

using namespace XMPP::Jingle;

namespace KivoraTest {

LoopbackTransport::LoopbackTransport(const TransportManagerPad::Ptr &pad, Origin creator, TransportFeatures features)
    : Transport(pad, creator)
    , m_features(features)
{
}

void LoopbackTransport::prepare()
{
    if (state() == State::Created || state() == State::Pending)
        setState(State::ReadyToSend);
    m_pending = true;
    emit updated();
}

void LoopbackTransport::start()
{
    setState(State::Active);
}

bool LoopbackTransport::update(const QDomElement &transportElement)
{
    // A refusal returns before the info counter or the state is touched, so a refused element
    // leaves only the last error behind.
    if (transportElement.attribute(QStringLiteral("refuse")) == QLatin1String("1")) {
        setLastError(XMPP::Stanza::Error(XMPP::Stanza::Error::Cancel, XMPP::Stanza::Error::NotAcceptable));
        return false;
    }
    if (transportElement.hasAttribute(QStringLiteral("info")))
        ++m_infosReceived;
    // The local side accepts from AwaitingAck as well, since the peer's answer may be handled
    // before the callback for our own element has run.
    if (isRemote() && state() == State::Created)
        setState(State::Pending);
    else if (!isRemote() && (state() == State::Pending || state() == State::AwaitingAck))
        setState(State::Accepted);
    return true;
}

OutgoingTransportInfoUpdate LoopbackTransport::takeOutgoingUpdate(bool ensureTransportElement)
{
    if (!m_pending && !ensureTransportElement)
        return {};
    const bool wasPending = m_pending;
    m_pending = false;
    QDomDocument *doc = pad()->doc();
    QDomElement e = doc->createElementNS(pad()->ns(), QStringLiteral("transport"));
    // Taken before the state can change below. An element forced by ensureTransportElement with
    // nothing pending gets no info attribute and uses up no number.
    const bool isInfo = state() >= State::Pending;
    if (isInfo && wasPending)
        e.setAttribute(QStringLiteral("info"), ++m_infosSent);
    if (state() == State::ReadyToSend)
        setState(State::AwaitingAck);
    QPointer<LoopbackTransport> self(this);
    return { e, [self](XMPP::Task *task) {
                // The AwaitingAck check keeps a late ack from pulling a transport that update()
                // has already accepted back to Pending.
                if (!self || !task->success() || self->state() != State::AwaitingAck)
                    return;
                self->setState(self->isRemote() ? State::Accepted : State::Pending);
            } };
}

QSharedPointer<Connection> LoopbackTransport::addChannel(TransportFeatures features, const QString &channelId, int)
{
    // Every requested bit must be on offer: with 0x0828 offered, a request for 0x082A masks to
    // 0x0828 and gets null.
    if ((m_features & features) != features)
        return {};
    auto connection = QSharedPointer<LoopbackConnection>::create(m_features);
    connection->setChannelId(channelId);
    m_channels.append(connection);
    return connection;
}

void LoopbackTransport::queueInfo()
{
    m_pending = true;
    emit updated();
}

QString LoopbackPad::ns() const
{
    return m_manager->ns();
}

TransportManager *LoopbackPad::manager() const
{
    return m_manager;
}

LoopbackTransportManager::LoopbackTransportManager(const QString &ns, TransportFeatures features, QObject *parent)
    : TransportManager(parent)
    , m_ns(ns)
    , m_features(features)
{
}

LoopbackTransportManager::~LoopbackTransportManager()
{
    // The pointer is null if the Jingle manager was destroyed first.
    if (m_jingle)
        m_jingle->unregisterTransport(m_ns);
}

QSharedPointer<Transport> LoopbackTransportManager::newTransport(const TransportManagerPad::Ptr &pad, Origin creator)
{
    return QSharedPointer<LoopbackTransport>::create(pad, creator, m_features);
}

} // namespace KivoraTest
