#pragma once

#include "connection.h"
#include "jid.h"
#include "tcpportserver.h"
#include "transport.h"

#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QPointer>

#include <functional>
#include <memory>

class QDomDocument;
class SocksClient;

namespace XMPP {

class Client;
class TcpPortScope;

namespace Jingle {
namespace S5B {

inline const QString transportNS = QStringLiteral("urn:xmpp:jingle:transports:s5b:1");

enum class CandidateType { None = 0, Proxy = 1, Tunnel = 2, Assisted = 3, Direct = 4 };

enum class CandidateState { New, Probing, Pending, Unacked, Accepted, Activating, Active, Discarded };

enum PendingAction : quint16 {
    NewCandidate = 0x01,
    CandidateUsed = 0x02,
    CandidateError = 0x04,
    Activated = 0x08,
    ProxyError = 0x10
};

class Manager;
class Transport;

// One address where a SOCKS5 server of either party can be reached. Copies share one
// record, so a state set through one copy is seen by all.
class Candidate {
public:
    using ResultCallback = std::function<void(bool)>;

    Candidate();
    // The peer's candidate; null when the element is not acceptable.
    Candidate(Transport *transport, const QDomElement &element);
    // A candidate of this side's listening server; null for a server of no known type.
    Candidate(Transport *transport, const TcpPortServerPtr &server, const QString &cid, quint16 localPreference);
    // A proxy of this side whose address is still to be asked for.
    Candidate(Transport *transport, const Jid &proxy, const QString &cid, quint32 priority);
    Candidate(const Candidate &other);
    Candidate &operator=(const Candidate &other);
    ~Candidate();

    bool isValid() const;
    explicit operator bool() const { return isValid(); }
    bool operator==(const Candidate &other) const { return d == other.d; }
    bool operator!=(const Candidate &other) const { return d != other.d; }

    QString cid() const;
    void setCid(const QString &cid);
    QString host() const;
    void setHost(const QString &host);
    Jid jid() const;
    void setJid(const Jid &jid);
    quint16 port() const;
    void setPort(quint16 port);
    quint32 priority() const;
    void setPriority(quint32 priority);
    CandidateType type() const;
    void setType(CandidateType type);
    CandidateState state() const;
    void setState(CandidateState state);
    TcpPortServerPtr server() const;
    SocksClient *socksClient() const;
    // Hands the client over: the candidate no longer deletes it.
    SocksClient *takeSocksClient();
    // A client a local server accepted for this candidate; its error discards the candidate.
    void adoptIncomingClient(SocksClient *client);
    // Remembers the key registered on the candidate's server, removed when the last copy goes.
    void setRegisteredKey(const QString &key);

    QDomElement toXml(QDomDocument *doc) const;
    QString toString() const;
    void deleteSocksClient();
    // Opens a SOCKS5 stream through the candidate's server to the destination key.
    void connectSocks(const QString &key, CandidateState successState, QObject *context, ResultCallback callback);

    static int typePreference(CandidateType type);
    static QString typeName(CandidateType type);
    static QString stateName(CandidateState state);

private:
    class Private;
    explicit Candidate(Private *record);
    QExplicitlySharedDataPointer<Private> d;
};

// The one byte stream of a SOCKS5 transport, carried by the client of the chosen candidate.
class Connection : public XMPP::Jingle::Connection {
    Q_OBJECT
public:
    using Ptr = QSharedPointer<Connection>;

    Connection();
    ~Connection() override;

    void attachSocksClient(SocksClient *client);
    SocksClient *socksClient() const;

    void close() override;
    void endWrites() override;
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;
    bool hasPendingDatagrams() const override;
    QNetworkDatagram receiveDatagram(qint64 maxSize = -1) override;
    TransportFeatures features() const override;

protected:
    qint64 writeData(const char *data, qint64 size) override;
    qint64 readDataInternal(char *data, qint64 maxSize) override;

private:
    void peerClosed();
    void finish();

    class Private;
    std::unique_ptr<Private> d;
};

// The SOCKS5 transport of one content: exchanges candidates with the peer, tries the
// peer's and accepts connections on its own, and settles on one stream.
class Transport : public XMPP::Jingle::Transport {
    Q_OBJECT
public:
    Transport(const TransportManagerPad::Ptr &pad, Origin creator);
    ~Transport() override;

    void prepare() override;
    void start() override;
    bool update(const QDomElement &transportElement) override;
    bool hasUpdates() const override;
    OutgoingTransportInfoUpdate takeOutgoingUpdate(bool ensureTransportElement = false) override;
    bool isValid() const override;
    TransportFeatures features() const override;
    int maxChannelsPerComponent(TransportFeatures features) const override;
    QSharedPointer<XMPP::Jingle::Connection> addChannel(
        TransportFeatures features, const QString &channelId, int component = -1) override;
    QList<QSharedPointer<XMPP::Jingle::Connection>> channels() const override;

    QString sid() const;
    // The destination the peer's SOCKS5 client names to reach this transport's servers.
    QString dstAddr() const;
    quint64 blockSize() const;

    static constexpr quint64 defaultBlockSize = 8192;
    // Dialling stops after this many attempts, whatever the peer offers.
    static constexpr int maxConnectAttempts = 16;

private:
    class Private;
    std::unique_ptr<Private> d;
};

class Pad : public TransportManagerPad {
    Q_OBJECT
public:
    using Ptr = QSharedPointer<Pad>;

    Pad(Manager *manager, Session *session);

    QString ns() const override;
    Session *session() const override;
    TransportManager *manager() const override;
    Manager *s5bManager() const { return m_manager; }
    // The client's "s5b" listener group; null when the client has none.
    TcpPortScope *discoScope() const { return m_discoScope; }

private:
    Manager *m_manager;
    Session *m_session;
    TcpPortScope *m_discoScope;
};

// The SOCKS5 transport of one client: makes its transports and pads, hands out sids and
// holds the user's proxy.
class Manager : public TransportManager {
    Q_OBJECT
public:
    explicit Manager(QObject *parent = nullptr);
    ~Manager() override;

    TransportFeatures features() const override;
    void setJingleManager(XMPP::Jingle::Manager *manager) override;
    XMPP::Jingle::Manager *jingleManager() const;
    Client *client() const;
    QSharedPointer<XMPP::Jingle::Transport> newTransport(const TransportManagerPad::Ptr &pad, Origin creator) override;
    TransportManagerPad *pad(Session *session) override;
    QStringList discoFeatures() const override;

    // An invalid JID: the user has no proxy of their own.
    void setServerProxy(const Jid &proxy);
    Jid serverProxy() const;

    QString newSid(const Jid &peer);
    void reserveSid(const Jid &peer, const QString &sid);

    // Peers' candidates on loopback addresses are not dialled unless this is on (tests).
    void setLoopbackAllowed(bool allowed);
    bool isLoopbackAllowed() const;
    // How long a transport waits for the rest of the negotiation (5 s unless changed).
    void setNegotiationTimeoutMs(int msecs);
    int negotiationTimeoutMs() const;
    // How long an offer or answer waits for proxies to tell their addresses (3 s unless
    // changed): every own candidate goes in it, none follows later.
    void setGatheringTimeoutMs(int msecs);
    int gatheringTimeoutMs() const;

    // A sid: "s5b_" and 128 bits from the system random generator.
    static QString generateSid();

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace S5B
} // namespace Jingle
} // namespace XMPP
