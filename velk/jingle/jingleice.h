#pragma once

#include "advancedconnector.h"
#include "connection.h"
#include "dtls.h"
#include "ice176.h"
#include "jinglesctpelements.h"
#include "transport.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtNetwork/QHostAddress>

#include <functional>
#include <memory>
#include <optional>

namespace XMPP {

namespace Jingle {
namespace ICE {

inline const QString transportNS = QStringLiteral("urn:xmpp:jingle:transports:ice:0");

class Manager;

// One ICE candidate as a "candidate" child of the transport element; shared with the
// call code's own transport elements.
QDomElement candidateToElement(QDomDocument *doc, const Ice176::Candidate &c);
// A default candidate (component -1) unless the tag name is exactly "candidate".
Ice176::Candidate elementToCandidate(const QDomElement &e);
Ice176::SelectedCandidate elementToRemoteCandidate(const QDomElement &e, bool *ok);

// The whole "transport" element of the ICE transport as a value.
struct Element {
    QString pwd;
    QString ufrag;
    Fingerprint fingerprint;
    std::optional<SCTP::SctpMap> sctpMap;
    QList<SCTP::Channel> channels;
    QList<Ice176::Candidate> candidates;
    QList<Ice176::SelectedCandidate> remoteCandidates;
    bool gatheringComplete = false;

    // False on the first invalid part, with its message in *error.
    bool parse(const QDomElement &transportElement, QString *error = nullptr);
    QDomElement toXml(QDomDocument *doc) const;
};

// The datagrams of one ICE component without DTLS.
class RawConnection : public XMPP::Jingle::Connection {
    Q_OBJECT
public:
    using Ptr = QSharedPointer<RawConnection>;
    using Sender = std::function<bool(const QByteArray &)>;

    RawConnection(quint8 componentIndex, Sender &&sender);

    void close() override;
    bool hasPendingDatagrams() const override;
    QNetworkDatagram receiveDatagram(qint64 maxSize = -1) override;
    bool sendDatagram(const QNetworkDatagram &datagram) override;
    int component() const override;
    TransportFeatures features() const override;

    void enqueue(const QByteArray &data);
    void markConnected();
    void markDisconnected();

protected:
    qint64 readDataInternal(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    quint8 m_componentIndex;
    Sender m_sender;
    QList<QNetworkDatagram> m_queue;
};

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
    void setComponentsCount(int count) override;
    int maxChannelsPerComponent(TransportFeatures features) const override;
    QSharedPointer<XMPP::Jingle::Connection> addChannel(
        TransportFeatures features, const QString &channelId, int component = -1) override;
    QList<QSharedPointer<XMPP::Jingle::Connection>> channels() const override;

    // The agent once set up; null before.
    Ice176 *agent() const;

private:
    class Private;
    friend class Private;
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
    // Groups the session's ICE contents with BUNDLE before its initiate or accept leaves.
    void onSend() override;

private:
    QPointer<Manager> m_manager;
    Session *m_session;
};

// The ICE-UDP transport of one client, holding the account's STUN and TURN settings for
// servers that offer no external service discovery.
class Manager : public TransportManager {
    Q_OBJECT
public:
    struct Servers {
        QString externalAddress;
        QString stunBindHost;
        int stunBindPort = 0;
        QString stunRelayUdpHost;
        int stunRelayUdpPort = 0;
        QString stunRelayUdpUser;
        QString stunRelayUdpPassword;
        QString stunRelayTcpHost;
        int stunRelayTcpPort = 0;
        QString stunRelayTcpUser;
        QString stunRelayTcpPassword;
        TurnClient::Proxy stunProxy;
        // False: only relayed candidates, so the peer never learns our addresses.
        bool exposeLocalAddresses = true;
    };

    explicit Manager(QObject *parent = nullptr);
    ~Manager() override;

    TransportFeatures features() const override;
    void setJingleManager(XMPP::Jingle::Manager *manager) override;
    XMPP::Jingle::Manager *jingleManager() const;
    QSharedPointer<XMPP::Jingle::Transport> newTransport(const TransportManagerPad::Ptr &pad, Origin creator) override;
    TransportManagerPad *pad(Session *session) override;
    QStringList namespaces() const override;
    QStringList discoFeatures() const override;

    void setExternalAddress(const QString &host);
    void setSelfAddress(const QHostAddress &address);
    void setStunBindService(const QString &host, int port);
    void setStunRelayUdpService(const QString &host, int port, const QString &user, const QString &password);
    void setStunRelayTcpService(const QString &host, int port, const AdvancedConnector::Proxy &proxy,
        const QString &user, const QString &password);
    void setExposeLocalAddresses(bool expose);
    const Servers &servers() const;

    // Lets tests and the own build force the answer of the crypto layer.
    void setDtlsSupportedOverride(std::optional<bool> supported);
    bool dtlsSupported() const;

private:
    class Private;
    std::unique_ptr<Private> d;
};

// Resolves host names into the addresses given, all at once, then calls back once.
class Resolver : public QObject {
    Q_OBJECT
public:
    using Target = QPair<QString, QHostAddress *>;
    static void start(QObject *context, const QList<Target> &names, std::function<void()> &&completion);

private:
    explicit Resolver(QObject *parent);
    void finishOne();

    int m_outstanding = 0;
    std::function<void()> m_completion;
};

} // namespace ICE
} // namespace Jingle
} // namespace XMPP
