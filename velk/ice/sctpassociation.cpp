/*
 * Runs SCTP associations on usrsctp without its threads, with a Listener carrying the packets. The
 * stack knows an association by a number cast to a pointer, and the packet and socket callbacks
 * look that number up in a registry. The first association registered starts a 10 ms timer that
 * drives the stack's clocks, and removing the last one stops it. Socket events are queued to the
 * driver's thread, where messages are read, reassembled and handed to the listener. initStack()
 * has to come before the first association and finishStack() after the last.
 */
#include "sctpassociation.h"

#include "sctpstack_p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtCore/QVarLengthArray>
#include <QtCore/QtEndian>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace RTC {

namespace {

// Used for both ends: the local bind and the address given to usrsctp_connect().
constexpr uint16_t kSctpPort = 5000;
constexpr uint32_t kPathMtu = 1188;
// The stack's count of bytes in a socket's send buffer; its header leaves it out.
constexpr int kSctpGetSndbufUse = 0x00001101;
// The layout has to match what the stack writes for kSctpGetSndbufUse, because getsockopt fills it
// as raw bytes.
struct SctpSockstat {
    sctp_assoc_t assocId;
    uint32_t totalSndbuf;
    uint32_t totalRecvBuf;
};

class TimerDriver : public QObject {
public:
    TimerDriver()
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, this, &TimerDriver::tick);
    }

    void tick();

    // Being a child, the timer follows the driver when initStack() moves it to another thread.
    QTimer timer { this };
    QElapsedTimer clock;
};

// Neither the registry nor the id counter has a lock, so associations have to be created, used and
// destroyed on the thread the driver lives in.
QHash<uintptr_t, SctpAssociation *> g_registry;
uintptr_t g_nextId = 1;
TimerDriver *g_driver = nullptr;

SctpAssociation *lookup(uintptr_t id)
{
    return g_registry.value(id, nullptr);
}

void TimerDriver::tick()
{
    // The clock is invalid after a start, so the first tick reports 0 ms. Later ticks report the
    // time really passed, such as 13 ms when the 10 ms timer fires late.
    uint32_t elapsed = 0;
    if (clock.isValid())
        elapsed = uint32_t(clock.restart());
    else
        clock.start();
    usrsctp_handle_timers(elapsed);
}

uintptr_t takeNextId()
{
    // Zero is left out, as it would be a null pointer once cast. Ids still registered are passed
    // over: with 1 and 2 in use and g_nextId at 1, the result is 3 and g_nextId becomes 4. After
    // the largest value the count goes on at 1.
    uintptr_t id = g_nextId ? g_nextId : 1;
    while (g_registry.contains(id))
        id = id == std::numeric_limits<uintptr_t>::max() ? 1 : id + 1;
    g_nextId = id == std::numeric_limits<uintptr_t>::max() ? 1 : id + 1;
    return id;
}

void registryAdd(SctpAssociation *association)
{
    g_registry.insert(association->id(), association);
    if (g_registry.size() == 1 && g_driver) {
        // Time spent without associations must not reach the stack as elapsed time, so the next
        // tick starts from zero.
        g_driver->clock.invalidate();
        g_driver->timer.setInterval(10);
        g_driver->timer.start();
    }
}

void registryRemove(uintptr_t id)
{
    if (!g_registry.remove(id))
        return;
    if (g_registry.isEmpty() && g_driver) {
        g_driver->clock.invalidate();
        g_driver->timer.stop();
    }
}

int onSendSctpData(void *addr, void *data, size_t len, uint8_t, uint8_t)
{
    SctpAssociation *association = lookup(reinterpret_cast<uintptr_t>(addr));
    if (!association)
        return -1;
    // The bytes belong to the stack and last only for this call, so a listener that sends later
    // has to copy them.
    association->listener()->outgoingPacket(association, static_cast<const uint8_t *>(data), len);
    return 0;
}

void onDebugPrint(const char *format, ...)
{
    // The stack's own trace is formatted and dropped.
    char buffer[10000];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
}

void onUpcall(struct socket *, void *arg, int)
{
    SctpAssociation *association = lookup(reinterpret_cast<uintptr_t>(arg));
    if (!association) {
        qWarning("sctp:no SctpAssociation found");
        return;
    }
    association->onSocketReady();
}

[[noreturn]] void fail(const char *what, int error)
{
    const char *text = std::strerror(error);
    qCritical("throwing MediaSoupError: %s failed: %s", what, text);
    std::string message = std::string(what) + " failed: " + text;
    if (message.size() > 2000)
        message.resize(2000);
    throw MediaSoupError(message.c_str());
}

// Bytes as " 0x%02x" (or "0x%02x") one after the other, within a 1024-byte buffer.
QByteArray byteList(const uint8_t *data, size_t len, bool leadingSpace)
{
    QByteArray out;
    // An item takes 5 characters with the space and 4 without. The list therefore ends after 204
    // or 255 bytes, in both cases at 1020 characters, and the rest of the input is left out.
    for (size_t i = 0; i < len && out.size() + 6 < 1024; ++i)
        out += QByteArray(leadingSpace ? " " : "") + "0x" + QByteArray::number(data[i], 16).rightJustified(2, '0');
    return out;
}

} // namespace

namespace SctpStack {

void fillSendInfo(const SctpAssociation::SendParameters &parameters, uint32_t ppid, struct sctp_sendv_spa *spa)
{
    std::memset(spa, 0, sizeof *spa);
    spa->sendv_flags = SCTP_SEND_SNDINFO_VALID;
    spa->sendv_sndinfo.snd_sid = parameters.streamId;
    // The stack carries the PPID untouched, so it is put in network order here and turned back in
    // readAvailable().
    spa->sendv_sndinfo.snd_ppid = qToBigEndian(ppid);
    spa->sendv_sndinfo.snd_flags = SCTP_EOR;
    // Ordered messages leave here fully reliable; their maxPacketLifeTime and maxRetransmits have
    // no effect.
    if (parameters.ordered)
        return;
    spa->sendv_sndinfo.snd_flags |= SCTP_UNORDERED;
    // A life time wins over a retransmit limit: 500 and 3 together give a TTL of 500 and no limit
    // on retransmits. With both at zero the message is unordered but still reliable.
    if (parameters.maxPacketLifeTime) {
        spa->sendv_flags |= SCTP_SEND_PRINFO_VALID;
        spa->sendv_prinfo.pr_policy = SCTP_PR_SCTP_TTL;
        spa->sendv_prinfo.pr_value = parameters.maxPacketLifeTime;
    } else if (parameters.maxRetransmits) {
        spa->sendv_flags |= SCTP_SEND_PRINFO_VALID;
        spa->sendv_prinfo.pr_policy = SCTP_PR_SCTP_RTX;
        spa->sendv_prinfo.pr_value = parameters.maxRetransmits;
    }
}

bool timerActive()
{
    return g_driver && g_driver->timer.isActive();
}

int timerInterval()
{
    // A stopped timer still reports its interval, so -1 means that there is no driver, not that
    // the timer is idle.
    return g_driver ? g_driver->timer.interval() : -1;
}

} // namespace SctpStack

void SctpAssociation::initStack()
{
    // Port 0 leaves UDP encapsulation off. Without threads of its own, the stack's timers advance
    // only through TimerDriver::tick().
    usrsctp_init_nothreads(0, onSendSctpData, onDebugPrint);
    usrsctp_sysctl_set_sctp_ecn_enable(0);
    if (!g_driver) {
        g_driver = new TimerDriver;
        // Timer ticks and queued socket events then run in the application's event loop. With no
        // application object the driver stays on the calling thread.
        if (QCoreApplication::instance())
            g_driver->moveToThread(QCoreApplication::instance()->thread());
    }
}

void SctpAssociation::finishStack()
{
    usrsctp_finish();
    delete g_driver;
    // A null driver makes onSocketReady() handle events directly and lets a later initStack()
    // build a new one. Calls still queued on the old driver are dropped with it.
    g_driver = nullptr;
}

SctpAssociation::SctpAssociation(Listener *listener, uint16_t os, uint16_t mis, size_t maxSctpMessageSize,
    size_t sctpSendBufferSize, bool isDataChannel)
    : m_listener(listener)
    , m_os(os)
    , m_mis(mis)
    , m_maxSctpMessageSize(maxSctpMessageSize)
    , m_sctpSendBufferSize(sctpSendBufferSize)
    , m_isDataChannel(isDataChannel)
{
    m_id = takeNextId();
    usrsctp_register_address(reinterpret_cast<void *>(m_id));

    // The destructor doesn't run when a constructor throws, so each failed step has to give back
    // the socket and the address here. The registry needs no undoing, because registryAdd() comes
    // after the last step that can fail this way.
    const auto failStep = [this](const char *what) {
        // Saved first, since the cleanup calls may overwrite errno.
        const int error = errno;
        if (m_socket) {
            usrsctp_set_upcall(m_socket, nullptr, nullptr);
            usrsctp_close(m_socket);
            m_socket = nullptr;
        }
        usrsctp_deregister_address(reinterpret_cast<void *>(m_id));
        fail(what, error);
    };

    // No receive callback: the stack would hand over every message at once and reopen its
    // window, so messages are read from the socket only while the owner takes them.
    m_socket = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, nullptr, nullptr, 0, nullptr);
    if (!m_socket)
        failStep("usrsctp_socket()");
    if (usrsctp_set_upcall(m_socket, onUpcall, reinterpret_cast<void *>(m_id)) < 0)
        failStep("usrsctp_set_upcall()");
    if (usrsctp_set_non_blocking(m_socket, 1) < 0)
        failStep("usrsctp_set_non_blocking()");

    // Lingering for zero seconds makes usrsctp_close() abort the association at once instead of
    // waiting for a graceful shutdown.
    struct linger lingerOpt { };
    lingerOpt.l_onoff = 1;
    lingerOpt.l_linger = 0;
    if (usrsctp_setsockopt(m_socket, SOL_SOCKET, SO_LINGER, &lingerOpt, sizeof lingerOpt) < 0)
        failStep("usrsctp_setsockopt(SO_LINGER)");

    struct sctp_assoc_value av { };
    // No association exists yet, so the setting is made for the one connect() will create.
    av.assoc_id = SCTP_FUTURE_ASSOC;
    av.assoc_value = SCTP_ENABLE_RESET_STREAM_REQ | SCTP_ENABLE_RESET_ASSOC_REQ | SCTP_ENABLE_CHANGE_ASSOC_REQ;
    if (usrsctp_setsockopt(m_socket, IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET, &av, sizeof av) < 0)
        failStep("usrsctp_setsockopt(SCTP_ENABLE_STREAM_RESET)");

    // Lets small messages go out at once instead of being held back to be bundled with later ones.
    const uint32_t noDelay = 1;
    if (usrsctp_setsockopt(m_socket, IPPROTO_SCTP, SCTP_NODELAY, &noDelay, sizeof noDelay) < 0)
        failStep("usrsctp_setsockopt(SCTP_NODELAY)");

    // Without this option usrsctp_recvv() wouldn't fill in the stream id, SSN and PPID that
    // readAvailable() passes on.
    const int on = 1;
    if (usrsctp_setsockopt(m_socket, IPPROTO_SCTP, SCTP_RECVRCVINFO, &on, sizeof on) < 0)
        failStep("usrsctp_setsockopt(SCTP_RECVRCVINFO)");

    static const uint16_t eventTypes[]
        = { SCTP_ADAPTATION_INDICATION, SCTP_ASSOC_CHANGE, SCTP_ASSOC_RESET_EVENT, SCTP_REMOTE_ERROR,
              SCTP_SHUTDOWN_EVENT, SCTP_SEND_FAILED_EVENT, SCTP_STREAM_RESET_EVENT, SCTP_STREAM_CHANGE_EVENT };
    for (const uint16_t type : eventTypes) {
        struct sctp_event event { };
        event.se_assoc_id = SCTP_ALL_ASSOC;
        event.se_on = 1;
        event.se_type = type;
        if (usrsctp_setsockopt(m_socket, IPPROTO_SCTP, SCTP_EVENT, &event, sizeof event) < 0)
            failStep("usrsctp_setsockopt(SCTP_EVENT)");
    }

    struct sctp_initmsg initMsg { };
    // These are requests; the number of outgoing streams in force arrives with SCTP_COMM_UP and
    // then replaces m_os.
    initMsg.sinit_num_ostreams = m_os;
    initMsg.sinit_max_instreams = m_mis;
    if (usrsctp_setsockopt(m_socket, IPPROTO_SCTP, SCTP_INITMSG, &initMsg, sizeof initMsg) < 0)
        failStep("usrsctp_setsockopt(SCTP_INITMSG)");

    struct sockaddr_conn sconn { };
    sconn.sconn_family = AF_CONN;
    sconn.sconn_port = qToBigEndian(kSctpPort);
    sconn.sconn_addr = reinterpret_cast<void *>(m_id);
    if (usrsctp_bind(m_socket, reinterpret_cast<struct sockaddr *>(&sconn), sizeof sconn) < 0)
        failStep("usrsctp_bind()");

    const int bufferSize = int(m_sctpSendBufferSize);
    if (usrsctp_setsockopt(m_socket, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize) < 0)
        failStep("usrsctp_setsockopt(SO_SNDBUF)");

    registryAdd(this);
}

SctpAssociation::~SctpAssociation()
{
    // The upcall goes first, so that closing can't schedule events for an object being destroyed.
    // The registry entry stays until after the close, because the abort sent by usrsctp_close()
    // leaves through onSendSctpData(), which looks the id up. The listener can thus still receive
    // a packet during destruction.
    usrsctp_set_upcall(m_socket, nullptr, nullptr);
    usrsctp_close(m_socket);
    usrsctp_deregister_address(reinterpret_cast<void *>(m_id));
    registryRemove(m_id);
    delete[] m_messageBuffer;
    delete[] m_readBuffer;
}

void SctpAssociation::setState(State state)
{
    // Stored before the listener is told, so a callback that asks for the state sees the new one.
    m_state = state;
    switch (state) {
    case State::Connecting:
        m_listener->associationConnecting(this);
        break;
    case State::Connected:
        m_listener->associationConnected(this);
        break;
    case State::Failed:
        m_listener->associationFailed(this);
        break;
    case State::Closed:
        m_listener->associationClosed(this);
        break;
    case State::New:
        break;
    }
}

void SctpAssociation::connect()
{
    if (m_state != State::New)
        return;

    struct sockaddr_conn rconn { };
    rconn.sconn_family = AF_CONN;
    rconn.sconn_port = qToBigEndian(kSctpPort);
    // The peer gets the same id as the local side: for AF_CONN the address is just a handle that
    // comes back in the packet callback.
    rconn.sconn_addr = reinterpret_cast<void *>(m_id);
    const int ret = usrsctp_connect(m_socket, reinterpret_cast<struct sockaddr *>(&rconn), sizeof rconn);
    // The socket is non-blocking, so EINPROGRESS is the normal answer while the handshake runs.
    if (ret < 0 && errno != EINPROGRESS) {
        qCritical("throwing MediaSoupError: usrsctp_connect() failed: %s", std::strerror(errno));
        setState(State::Failed);
        return;
    }

    // Set after usrsctp_connect(), since the address must belong to an existing association. Path
    // MTU discovery is switched off and the fixed kPathMtu takes its place.
    struct sctp_paddrparams peerAddrParams { };
    std::memcpy(&peerAddrParams.spp_address, &rconn, sizeof rconn);
    peerAddrParams.spp_flags = SPP_PMTUD_DISABLE;
    peerAddrParams.spp_pathmtu = kPathMtu;
    if (usrsctp_setsockopt(m_socket, IPPROTO_SCTP, SCTP_PEER_ADDR_PARAMS, &peerAddrParams, sizeof peerAddrParams) < 0) {
        qCritical(
            "throwing MediaSoupError: usrsctp_setsockopt(SCTP_PEER_ADDR_PARAMS) failed: %s", std::strerror(errno));
        setState(State::Failed);
        return;
    }

    // The stack may have connected (and said so) while connect ran.
    if (m_state == State::New)
        setState(State::Connecting);
}

void SctpAssociation::sendMessage(
    const SendParameters &parameters, uint32_t ppid, const uint8_t *msg, size_t len, CompletionCallback *cb)
{
    if (len > m_maxSctpMessageSize) {
        qWarning("sctp:error sending SCTP message [sid:%hu, ppid:%u, message size:%zu]: %s", parameters.streamId, ppid,
            len, std::strerror(EMSGSIZE));
        // The callback object is owned from here on: it is called once with the outcome and then
        // deleted, on this path and after a real send.
        if (cb) {
            (*cb)(false);
            delete cb;
        }
        // A message over the size limit says nothing about free space, so it doesn't count as a
        // full buffer.
        m_sendBufferFull = false;
        return;
    }

    struct sctp_sendv_spa spa;
    SctpStack::fillSendInfo(parameters, ppid, &spa);

    // Counted before the send and corrected after it. If nothing is buffered and a message of 1000
    // bytes is refused, the listener hears 1000 and then 0.
    m_bufferedAmount += len;
    m_listener->bufferedAmountChanged(this, uint32_t(m_bufferedAmount));

    const ssize_t ret = usrsctp_sendv(m_socket, msg, len, nullptr, 0, &spa, socklen_t(sizeof spa), SCTP_SENDV_SPA, 0);
    // Copied at once, because the logging and the callback below may change errno.
    const int error = errno;
    const bool ok = ret >= 0;
    if (!ok)
        qWarning("sctp:error sending SCTP message [sid:%hu, ppid:%u, message size:%zu]: %s", parameters.streamId, ppid,
            len, std::strerror(error));
    if (cb) {
        (*cb)(ok);
        delete cb;
    }
    // Other errors leave the flag false, as waiting for space wouldn't help them.
    m_sendBufferFull = !ok && (error == EWOULDBLOCK || error == EAGAIN);
    // What the stack holds is the truth; a refused message never entered it.
    updateBufferedAmount();
}

void SctpAssociation::feedIncomingPacket(const uint8_t *data, size_t len)
{
    // An incoming packet can acknowledge sent data and so shrink the send buffer, which is why the
    // amount is read again afterwards.
    usrsctp_conninput(reinterpret_cast<void *>(m_id), data, len, 0);
    if (lookup(m_id) == this)
        updateBufferedAmount();
}

void SctpAssociation::setReceivingPaused(bool paused)
{
    // While paused, unread data stays in the stack, whose receive window fills and slows the peer
    // down. Resuming reads at once, because data that is already waiting may bring no further
    // upcall.
    m_receivingPaused = paused;
    if (!paused)
        readAvailable();
}

void SctpAssociation::onSocketReady()
{
    // Handled on the next turn, outside the stack's own call: reading or sending from
    // inside it would re-enter the stack.
    if (m_eventsScheduled)
        return;
    if (!g_driver) {
        onSocketEvents();
        return;
    }
    // One queued call covers the upcalls that arrive until it runs, since onSocketEvents() asks
    // the socket for its current events.
    m_eventsScheduled = true;
    // The queued call carries the id and not the pointer, so an association deleted in the
    // meantime is simply not found.
    const uintptr_t id = m_id;
    QMetaObject::invokeMethod(
        g_driver,
        [id]() {
            SctpAssociation *target = lookup(id);
            if (!target)
                return;
            // Cleared before the events are handled, so that an upcall raised meanwhile queues
            // another pass.
            target->m_eventsScheduled = false;
            target->onSocketEvents();
        },
        Qt::QueuedConnection);
}

void SctpAssociation::onSocketEvents()
{
    const int events = usrsctp_get_events(m_socket);
    if (events & SCTP_EVENT_READ)
        readAvailable();
    if (events & SCTP_EVENT_WRITE)
        onUsrSctpSendSpace();
}

void SctpAssociation::onUsrSctpSendSpace()
{
    updateBufferedAmount();
}

void SctpAssociation::updateBufferedAmount()
{
    SctpSockstat stat {};
    socklen_t len = sizeof stat;
    if (usrsctp_getsockopt(m_socket, IPPROTO_SCTP, kSctpGetSndbufUse, &stat, &len) < 0)
        return;
    // The listener is told of changes only; a failed query above likewise keeps the last known
    // amount.
    if (stat.totalSndbuf == m_bufferedAmount)
        return;
    m_bufferedAmount = stat.totalSndbuf;
    m_listener->bufferedAmountChanged(this, uint32_t(m_bufferedAmount));
}

void SctpAssociation::readAvailable()
{
    // A listener that resumes reading from inside messageReceived() arrives here again. A nested
    // read would overwrite m_readBuffer while the listener still uses it, and the outer loop goes
    // on anyway.
    if (m_reading)
        return;
    m_reading = true;
    if (!m_readBuffer)
        m_readBuffer = new uint8_t[m_maxSctpMessageSize];
    // Kept in a local variable, since members can't be read once a callback has deleted the
    // object.
    const uintptr_t id = m_id;
    while (!m_receivingPaused) {
        struct sctp_rcvinfo rcv { };
        socklen_t infoLen = sizeof rcv;
        unsigned int infoType = 0;
        int flags = 0;
        struct sockaddr_conn from { };
        socklen_t fromLen = sizeof from;
        const ssize_t n = usrsctp_recvv(m_socket, m_readBuffer, m_maxSctpMessageSize,
            reinterpret_cast<struct sockaddr *>(&from), &fromLen, &rcv, &infoLen, &infoType, &flags);
        // A negative result includes the ordinary case that nothing more is waiting; zero means
        // the end of the stream.
        if (n <= 0)
            break;
        if (flags & MSG_NOTIFICATION)
            onUsrSctpReceiveNotification(m_readBuffer, size_t(n));
        else
            onUsrSctpReceiveData(
                rcv.rcv_sid, rcv.rcv_ssn, qFromBigEndian(rcv.rcv_ppid), flags, m_readBuffer, size_t(n));
        // A listener must not delete the association from its callbacks; bail out if one did.
        if (lookup(id) != this)
            return;
    }
    m_reading = false;
}

void SctpAssociation::onUsrSctpReceiveData(
    uint16_t streamId, uint16_t ssn, uint32_t ppid, int flags, const uint8_t *data, size_t len)
{
    const bool eor = flags & MSG_EOR;
    // The rest of a message that was too big: dropped up to its end, so that it never
    // joins the next message (unordered ones all carry SSN 0).
    if (m_discardingMessage) {
        if (eor)
            m_discardingMessage = false;
        return;
    }
    // The pieces of a message share one SSN. A new SSN while the buffer holds data means that the
    // old message won't be completed, so its pieces are dropped and this one starts afresh.
    if (m_messageBufferLen != 0 && ssn != m_lastSsnReceived) {
        qWarning("sctp:message chunk received with different SSN while buffer not empty, buffer discarded [ssn:%hu, "
                 "last ssn received:%hu]",
            ssn, m_lastSsnReceived);
        m_messageBufferLen = 0;
    }
    m_lastSsnReceived = ssn;

    // With a limit of 1000 and 600 bytes buffered, a piece of 500 makes 1100 and both are dropped.
    // Unless that piece was the last, m_discardingMessage then swallows the rest. Passing this
    // check also keeps the copies below inside m_messageBuffer.
    if (m_messageBufferLen + len > m_maxSctpMessageSize) {
        qWarning("sctp:ongoing received message exceeds max allowed message size [message size:%lu, max message "
                 "size:%lu, eor:%u]",
            static_cast<unsigned long>(m_messageBufferLen + len), static_cast<unsigned long>(m_maxSctpMessageSize),
            eor ? 1u : 0u);
        m_lastSsnReceived = 0;
        m_messageBufferLen = 0;
        m_discardingMessage = !eor;
        return;
    }

    if (!eor) {
        if (!m_messageBuffer)
            m_messageBuffer = new uint8_t[m_maxSctpMessageSize];
        std::memcpy(m_messageBuffer + m_messageBufferLen, data, len);
        m_messageBufferLen += len;
        return;
    }
    // A message that came in one piece is handed over straight from the read buffer. The next read
    // overwrites it, so the listener has to copy what it wants to keep.
    if (m_messageBufferLen == 0) {
        m_listener->messageReceived(this, streamId, ppid, data, len);
        return;
    }
    std::memcpy(m_messageBuffer + m_messageBufferLen, data, len);
    m_messageBufferLen += len;
    const size_t total = m_messageBufferLen;
    m_messageBufferLen = 0;
    m_listener->messageReceived(this, streamId, ppid, m_messageBuffer, total);
}

// Answers a peer that has reset its outgoing streams by resetting the same ids in this direction,
// as closing a WebRTC data channel takes both.
void SctpAssociation::resetIncomingStreams(const uint16_t *streams, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const uint16_t streamId = streams[i];
        // There is no outgoing stream to reset at or above m_os: with m_os at 16, id 20 is skipped
        // here but still reported below.
        if (streamId >= m_os)
            continue;
        struct sctp_assoc_value value { };
        socklen_t len = sizeof value;
        value.assoc_id = SCTP_ALL_ASSOC;
        if (usrsctp_getsockopt(m_socket, IPPROTO_SCTP, SCTP_RECONFIG_SUPPORTED, &value, &len) < 0) {
            qWarning("sctp:could not retrieve whether stream reconfiguration has been negotiated: %s\n",
                std::strerror(errno));
            continue;
        }
        if (!value.assoc_value)
            continue;
        const size_t srsLen = sizeof(struct sctp_reset_streams) + sizeof(uint16_t);
        // The stream list is an open-ended array behind the struct, so the storage adds room for
        // the one id sent per request.
        alignas(struct sctp_reset_streams) uint8_t storage[sizeof(struct sctp_reset_streams) + sizeof(uint16_t)] {};
        auto *srs = reinterpret_cast<struct sctp_reset_streams *>(storage);
        srs->srs_flags = SCTP_STREAM_RESET_OUTGOING;
        srs->srs_number_streams = 1;
        srs->srs_stream_list[0] = streamId;
        if (usrsctp_setsockopt(m_socket, IPPROTO_SCTP, SCTP_RESET_STREAMS, srs, socklen_t(srsLen)) < 0)
            qWarning("sctp:usrsctp_setsockopt(SCTP_RESET_STREAMS) failed: %s", std::strerror(errno));
    }
    // Runs over the full list, so streams whose own reset was skipped or refused are reported too.
    for (size_t i = 0; i < count; ++i)
        m_listener->streamReset(this, streams[i]);
}

void SctpAssociation::onUsrSctpReceiveNotification(const uint8_t *data, size_t len)
{
    // Eight bytes are the common header of type, flags and length, without which nothing else can
    // be read.
    if (len < 8)
        return;
    union sctp_notification notification;
    // A short notification leaves the rest of the union zero. Trailing data that doesn't fit the
    // union is read from the original bytes further down.
    std::memset(&notification, 0, sizeof notification);
    std::memcpy(&notification, data, qMin(len, sizeof notification));
    // A length that differs from the bytes received means the notification is not here in one
    // piece, so it is ignored.
    if (notification.sn_header.sn_length != uint32_t(len))
        return;

    switch (notification.sn_header.sn_type) {
    case SCTP_ASSOC_CHANGE: {
        if (len < sizeof(struct sctp_assoc_change))
            return;
        const struct sctp_assoc_change &change = notification.sn_assoc_change;
        switch (change.sac_state) {
        case SCTP_COMM_UP:
        case SCTP_RESTART:
            // The peer may accept fewer streams than were asked for: a request for 1024 that is
            // granted 16 sets m_os to 16. A restart updates the number too, without a second
            // associationConnected().
            m_os = change.sac_outbound_streams;
            if (m_state != State::Connected)
                setState(State::Connected);
            break;
        case SCTP_COMM_LOST:
        case SCTP_SHUTDOWN_COMP:
            if (m_state != State::Closed)
                setState(State::Closed);
            break;
        case SCTP_CANT_STR_ASSOC: {
            const size_t fixed = sizeof(struct sctp_assoc_change);
            const QByteArray info = byteList(data + fixed, len - fixed, true);
            qWarning("sctp:SCTP setup failed: %s", info.constData());
            if (m_state != State::Failed)
                setState(State::Failed);
            break;
        }
        default:
            break;
        }
        break;
    }
    case SCTP_REMOTE_ERROR: {
        if (len < sizeof(struct sctp_remote_error))
            return;
        const size_t fixed = sizeof(struct sctp_remote_error);
        const QByteArray bytes = byteList(data + fixed, len - fixed, false);
        qWarning("sctp:remote SCTP association error [type:0x%04x, data:%s]", notification.sn_remote_error.sre_error,
            bytes.constData());
        break;
    }
    // A peer's shutdown can show up here and again as SCTP_SHUTDOWN_COMP; the state check in both
    // places keeps the listener from being told twice.
    case SCTP_SHUTDOWN_EVENT:
        if (m_state != State::Closed)
            setState(State::Closed);
        break;
    case SCTP_ADAPTATION_INDICATION:
    case SCTP_ASSOC_RESET_EVENT:
        break;
    case SCTP_STREAM_RESET_EVENT: {
        const uint16_t resetFlags = notification.sn_strreset_event.strreset_flags;
        // Only a reset begun by the peer is answered. An event flagged as outgoing concerns this
        // side's own request, and associations that don't carry data channels ignore resets
        // altogether.
        if (!(resetFlags & SCTP_STREAM_RESET_INCOMING_SSN) || (resetFlags & SCTP_STREAM_RESET_OUTGOING_SSN)
            || !m_isDataChannel)
            break;
        const size_t fixed = sizeof(struct sctp_stream_reset_event);
        if (len < fixed)
            break;
        // The ids follow a fixed part of 12 bytes, so an event of 16 bytes names two streams. An
        // event without ids gives a count of 0 and no callbacks.
        const size_t count = (len - fixed) / sizeof(uint16_t);
        QVarLengthArray<uint16_t, 16> streams;
        streams.resize(qsizetype(count));
        std::memcpy(streams.data(), data + fixed, count * sizeof(uint16_t));
        resetIncomingStreams(streams.constData(), count);
        break;
    }
    case SCTP_STREAM_CHANGE_EVENT: {
        const struct sctp_stream_change_event &change = notification.sn_strchange_event;
        // A change that was denied or failed leaves m_os as it was; only a successful one reaches
        // the assignment.
        if (change.strchange_flags & SCTP_STREAM_CHANGE_DENIED)
            qWarning("sctp:SCTP stream change denied, streams [out:%hu, in:%hu, flags:%x]", change.strchange_outstrms,
                change.strchange_instrms, change.strchange_flags);
        else if (change.strchange_flags & SCTP_STREAM_CHANGE_FAILED)
            qWarning("sctp:SCTP stream change failed, streams [out:%hu, in:%hu, flags:%x]", change.strchange_outstrms,
                change.strchange_instrms, change.strchange_flags);
        else
            m_os = change.strchange_outstrms;
        break;
    }
    case SCTP_SEND_FAILED_EVENT: {
        if (len < sizeof(struct sctp_send_failed_event))
            return;
        const struct sctp_send_failed_event &failed = notification.sn_send_failed_event;
        const size_t fixed = sizeof(struct sctp_send_failed_event);
        const QByteArray bytes = byteList(data + fixed, len - fixed, false);
        qWarning("sctp:SCTP message sent failure [streamId:%hu, ppid:%u, sent:%s, error:0x%08x, info:%s]",
            failed.ssfe_info.snd_sid, qFromBigEndian(failed.ssfe_info.snd_ppid),
            (failed.ssfe_flags & SCTP_DATA_SENT) ? "yes" : "no", failed.ssfe_error, bytes.constData());
        break;
    }
    default:
        qWarning("sctp:unhandled SCTP event received [type:%hu]", notification.sn_header.sn_type);
        break;
    }
}

} // namespace RTC
