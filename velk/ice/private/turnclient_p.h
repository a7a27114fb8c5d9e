/*
 * Gathers the working state of a TURN client: the transport to the server, the STUN transaction
 * pool and the allocation that uses it. Events come in through slots grouped by source, with the
 * prefixes bs_, tls_, pool_ and allocate_. Packets that can't go out yet have their own queue,
 * beside the lists of wanted permissions and channels.
 */
#pragma once

#include "objectsession.h"
#include "stunallocate.h"
#include "stuntransaction.h"
#include "turnclient.h"
#include "turnstreamsplitter.h"

#include <QtCrypto>

#include <QtCore/QList>
#include <QtCore/QPointer>

class ByteStream;

namespace XMPP {

class TurnClient::Private : public QObject {
    Q_OBJECT
public:
    // Serves both directions: the in list and the outPending list hold the same type.
    struct QueuedPacket {
        TransportAddress peer;
        QByteArray data;
        bool requireChannel = false;
    };

    // Keeps size and destination with each write, so that a later count of written bytes can be
    // matched to the packets behind it.
    struct WriteRecord {
        enum Kind { Data, Control };
        Kind kind = Data;
        int size = 0;
        TransportAddress destination;
    };

    explicit Private(TurnClient *q);
    ~Private() override;

    TurnClient *q;
    Proxy proxy;
    QString clientSoftware;
    QString tlsServerName;
    QCA::CertificateCollection trusted;
    // An empty collection looks the same as one that was never set, so this flag tells the two
    // apart.
    bool trustedSet = false;
    TurnClient::Mode mode = PlainMode;
    TransportAddress server;
    ObjectSession session;
    ByteStream *stream = nullptr;
    QCA::TLS *tls = nullptr;
    bool tlsHandshaken = false;
    // TCP and TLS keep no message boundaries, so stream bytes need cutting into frames; a UDP
    // datagram already is one.
    TurnStreamSplitter splitter;
    bool udp = false;
    QSharedPointer<StunTransactionPool> pool;
    StunAllocate *allocate = nullptr;
    bool allocateStarted = false;
    QString user;
    QCA::SecureArray pass;
    int retryCount = 0;
    QString errorString;
    int debugLevel = DebugNone;
    QList<WriteRecord> writeItems;
    int writtenBytes = 0;
    bool stopping = false;
    QList<QueuedPacket> in;
    QList<QueuedPacket> outPending;
    // Permissions are per host, so bare addresses are enough here; the channel lists below need
    // the port as well.
    QList<QHostAddress> desiredPerms;
    QList<TransportAddress> pendingChannels;
    QList<TransportAddress> desiredChannels;

    void info(const QString &line);
    void packet(const QString &line);

    void connectStep();
    void connectStream();
    void doAllocate();
    void doClose();
    void doTransportClose();
    void destroyAllocation();
    void destroyTransport();
    void cleanup(bool keepPool = false);
    void releasePool();
    bool tryRetry();
    void fail(TurnClient::Error e, const QString &text);

    void write(const QByteArray &data, const TransportAddress &peer);
    void writeNow(const QByteArray &data, const TransportAddress &peer);
    void writeToTransport(const QByteArray &bytes);
    void tryWriteQueued();
    void ensurePermission(const QHostAddress &address);
    void addChannelPeer(const TransportAddress &peer);
    void tryChannelQueued();
    void ensureChannels(const QList<TransportAddress> &peers);
    QByteArray processNonPoolPacket(const QByteArray &buf, bool notStun, TransportAddress *from);
    void processStream(const QByteArray &bytes);
    void processWritten(int count);

public slots:
    void bs_connected();
    void bs_connectionClosed();
    void bs_delayedCloseFinished();
    void bs_readyRead();
    void bs_bytesWritten(qint64 written);
    void bs_error(int e);
    void tls_handshaken();
    void tls_readyRead();
    // In QCA this signal announces encrypted bytes meant for the network, whereas readyRead
    // announces decrypted data for the application.
    void tls_readyReadOutgoing();
    void tls_closed();
    void tls_error();
    void pool_outgoingMessage(const QByteArray &packet, const XMPP::TransportAddress &toAddress);
    void pool_needAuthParams(const XMPP::TransportAddress &addr);
    void pool_debugLine(const QString &line);
    void allocate_started();
    void allocate_stopped();
    void allocate_error(XMPP::StunAllocate::Error e);
    void allocate_permissionsChanged();
    void allocate_channelsChanged();
    void allocate_debugLine(const QString &line);
    void emitClosed();
};

} // namespace XMPP
