#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>

struct socket;

namespace RTC {

// Raised when an association cannot be created; the message is the failure text.
class MediaSoupError : public std::runtime_error {
public:
    explicit MediaSoupError(const char *description)
        : std::runtime_error(description)
    {
    }
};

// One SCTP association on the user-space stack with no kernel socket underneath: packets
// leave through the listener and arrive through feedIncomingPacket, so the owner carries
// them over any datagram path.
class SctpAssociation {
public:
    enum class State { New = 1, Connecting, Connected, Failed, Closed };

    struct SendParameters {
        uint16_t streamId = 0;
        bool ordered = true;
        uint32_t maxPacketLifeTime = 0;
        uint32_t maxRetransmits = 0;
    };

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void associationConnecting(SctpAssociation *association) = 0;
        virtual void associationConnected(SctpAssociation *association) = 0;
        virtual void associationFailed(SctpAssociation *association) = 0;
        virtual void associationClosed(SctpAssociation *association) = 0;
        virtual void outgoingPacket(SctpAssociation *association, const uint8_t *data, size_t len) = 0;
        virtual void messageReceived(
            SctpAssociation *association, uint16_t streamId, uint32_t ppid, const uint8_t *msg, size_t len)
            = 0;
        virtual void bufferedAmountChanged(SctpAssociation *association, uint32_t bufferedAmount) = 0;
        virtual void streamReset(SctpAssociation *association, uint16_t streamId) = 0;
    };

    using CompletionCallback = std::function<void(bool)>;

    static void initStack();
    static void finishStack();

    SctpAssociation(Listener *listener, uint16_t os, uint16_t mis, size_t maxSctpMessageSize, size_t sctpSendBufferSize,
        bool isDataChannel);
    ~SctpAssociation();
    SctpAssociation(const SctpAssociation &) = delete;
    SctpAssociation &operator=(const SctpAssociation &) = delete;

    void connect();
    // The callback, when given, is called with the outcome and then deleted. A message
    // above the maximum message size is refused.
    void sendMessage(const SendParameters &parameters, uint32_t ppid, const uint8_t *msg, size_t len,
        CompletionCallback *cb = nullptr);
    void feedIncomingPacket(const uint8_t *data, size_t len);

    // Received messages stay in the stack, and its receive window closes, while reading is
    // paused; a fast peer is then held back by SCTP rather than by our memory.
    void setReceivingPaused(bool paused);
    bool isReceivingPaused() const { return m_receivingPaused; }

    uintptr_t id() const { return m_id; }
    State state() const { return m_state; }
    uint16_t outgoingStreams() const { return m_os; }
    size_t maxMessageSize() const { return m_maxSctpMessageSize; }
    size_t bufferedAmount() const { return m_bufferedAmount; }
    bool sendBufferFull() const { return m_sendBufferFull; }

    // Process-wide callbacks of the stack; not for callers.
    void onSocketReady();
    void onUsrSctpReceiveData(
        uint16_t streamId, uint16_t ssn, uint32_t ppid, int flags, const uint8_t *data, size_t len);
    void onUsrSctpReceiveNotification(const uint8_t *data, size_t len);
    void onUsrSctpSendSpace();
    Listener *listener() const { return m_listener; }

private:
    void setState(State state);
    void onSocketEvents();
    void readAvailable();
    void updateBufferedAmount();
    void resetIncomingStreams(const uint16_t *streams, size_t count);

    uintptr_t m_id = 0;
    Listener *m_listener = nullptr;
    uint16_t m_os = 0;
    uint16_t m_mis = 0;
    size_t m_maxSctpMessageSize = 0;
    size_t m_sctpSendBufferSize = 0;
    size_t m_bufferedAmount = 0;
    bool m_isDataChannel = false;
    bool m_sendBufferFull = false;
    bool m_receivingPaused = false;
    bool m_reading = false;
    bool m_eventsScheduled = false;
    State m_state = State::New;
    struct socket *m_socket = nullptr;
    uint8_t *m_messageBuffer = nullptr;
    size_t m_messageBufferLen = 0;
    uint16_t m_lastSsnReceived = 0;
    bool m_discardingMessage = false;
    uint8_t *m_readBuffer = nullptr;
};

} // namespace RTC
