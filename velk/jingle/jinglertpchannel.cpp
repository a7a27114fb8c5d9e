/*
 * Moves RTP and RTCP packets between a call's media and its ICE agents after activation, possibly
 * in a thread other than the session's. setIceObjects takes over the agents and the port reserver,
 * and start, run in the channel's own thread, makes them its children. Arriving datagrams are
 * queued until read() fetches them, while write() passes packets straight to an agent under the
 * mutex. The destructor gives agents that share a port reserver to an IceStopper.
 */
#include "private/jinglertp_p.h"

#include "udpportreserver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

namespace XMPP {

JingleRtpChannel::JingleRtpChannel()
    : d(new JingleRtpChannelPrivate(this))
{
}

JingleRtpChannel::~JingleRtpChannel()
{
    delete d;
}

bool JingleRtpChannel::packetsAvailable() const
{
    return !d->received.isEmpty();
}

// The queue is not covered by the mutex, so unlike write() this belongs in the channel's thread.
RtpPacket JingleRtpChannel::read()
{
    if (d->received.isEmpty())
        return RtpPacket();
    return d->received.takeFirst();
}

void JingleRtpChannel::write(const RtpPacket &packet)
{
    QMutexLocker locker(&d->mutex);
    // Before activation both agents are null and packets are dropped. Type 2 with portOffset 1
    // goes to component 1 of the video agent.
    Ice176 *agent = packet.type == 1 ? d->audioAgent : (packet.type == 2 ? d->videoAgent : nullptr);
    if (!agent || packet.portOffset < 0 || packet.portOffset > 1)
        return;
    agent->writeDatagram(packet.portOffset, packet.value);
}

void JingleRtpChannel::setRtpActivityInterval(int msecs)
{
    d->rtpActivityTimer->setInterval(msecs);
}

JingleRtpChannelPrivate::JingleRtpChannelPrivate(JingleRtpChannel *q)
    : QObject(q)
    , q(q)
    , rtpActivityTimer(new QTimer(this))
{
    rtpActivityTimer->setInterval(5000);
    connect(rtpActivityTimer, &QTimer::timeout, this, &JingleRtpChannelPrivate::rtpActivity_timeout);
}

JingleRtpChannelPrivate::~JingleRtpChannelPrivate()
{
    // Without a reserver no ports need an orderly release, and the agents are deleted as children.
    if (!portReserver)
        return;
    portReserver->setParent(nullptr);
    QList<Ice176 *> agents;
    for (Ice176 *agent : { audioAgent, videoAgent })
        if (agent) {
            agent->disconnect(this);
            agent->setParent(nullptr);
            agents.append(agent);
        }
    // The stopper runs where the sessions do; a channel in a worker thread hands over.
    QThread *main = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : thread();
    if (main != QThread::currentThread()) {
        portReserver->moveToThread(main);
        for (Ice176 *agent : std::as_const(agents))
            agent->changeThread(main);
    }
    UdpPortReserver *reserver = portReserver;
    auto *stopper = new IceStopper;
    stopper->moveToThread(main);
    // Runs at once if this already is the stopper's thread, otherwise through that thread's event
    // loop.
    QMetaObject::invokeMethod(
        stopper, [stopper, reserver, agents]() { stopper->start(reserver, agents); }, Qt::AutoConnection);
}

void JingleRtpChannelPrivate::connectAgent(Ice176 *agent)
{
    if (!agent)
        return;
    connect(agent, &Ice176::readyRead, this, &JingleRtpChannelPrivate::ice_readyRead);
    connect(agent, &Ice176::datagramsWritten, this, &JingleRtpChannelPrivate::ice_datagramsWritten);
}

void JingleRtpChannelPrivate::setIceObjects(UdpPortReserver *reserver, Ice176 *audio, Ice176 *video)
{
    if (QThread::currentThread() == thread()) {
        portReserver = reserver;
        audioAgent = audio;
        videoAgent = video;
        connectAgent(audioAgent);
        connectAgent(videoAgent);
        start();
        return;
    }
    // Keeps write() from using an agent while it changes threads.
    QMutexLocker locker(&mutex);
    portReserver = reserver;
    audioAgent = audio;
    videoAgent = video;
    if (portReserver)
        portReserver->moveToThread(thread());
    for (Ice176 *agent : { audioAgent, videoAgent })
        if (agent) {
            agent->changeThread(thread());
            connectAgent(agent);
        }
    // Parents may only be set, and the timer started, in the thread the objects now live in.
    QMetaObject::invokeMethod(this, &JingleRtpChannelPrivate::start, Qt::QueuedConnection);
}

void JingleRtpChannelPrivate::start()
{
    if (portReserver)
        portReserver->setParent(this);
    if (audioAgent)
        audioAgent->setParent(this);
    if (videoAgent)
        videoAgent->setParent(this);
    rtpActivityTimer->start();
}

void JingleRtpChannelPrivate::ice_readyRead(int componentIndex)
{
    auto *agent = qobject_cast<Ice176 *>(sender());
    if (!agent)
        return;
    const bool isAudio = agent == audioAgent;
    // Only audio RTP restarts the timer; RTCP and video do not.
    if (isAudio && componentIndex == 0)
        rtpActivityTimer->start();
    const int type = isAudio ? 1 : 2;
    while (agent->hasPendingDatagrams(componentIndex)) {
        RtpPacket packet;
        packet.type = type;
        packet.portOffset = componentIndex;
        packet.value = agent->readDatagram(componentIndex);
        received.append(packet);
    }
    // Emitted once for the whole batch, so a reader has to loop while packetsAvailable().
    emit q->readyRead();
}

void JingleRtpChannelPrivate::ice_datagramsWritten(int, int count)
{
    emit q->packetsWritten(count);
}

// Only logs, and repeats every interval until audio RTP arrives; the call goes on.
void JingleRtpChannelPrivate::rtpActivity_timeout()
{
    jingleRtpDiag("warning: 5 seconds passed without receiving audio RTP\n");
}

} // namespace XMPP
