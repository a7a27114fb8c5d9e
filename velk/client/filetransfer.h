#pragma once

#include "hash.h"
#include "jid.h"
#include "thumbnail.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

namespace XMPP {

class BSConnection;
class BytestreamManager;
class Client;
class FileTransfer;
class JT_PushFT;

// One incoming file offer as the push task read it.
struct FTRequest {
    Jid from;
    QString iq_id;
    QString id;
    // Already reduced to its last path component.
    QString fname;
    qint64 size = 0;
    QString desc;
    bool rangeSupported = false;
    QStringList streamTypes;
    Thumbnail thumbnail;
    // The MD5 digest the offer announced; Unknown when it named none or none readable.
    Hash hash;
};

// The session's stream-initiation file transfers: offers out and in, the queue of
// offers the application has not taken yet, and the stream methods they may use.
class FileTransferManager : public QObject {
    Q_OBJECT
public:
    explicit FileTransferManager(Client *client);
    ~FileTransferManager() override;

    Client *client() const;
    // The application owns the new transfer.
    FileTransfer *newTransfer();
    // The oldest queued offer, now owned by the caller; null when none waits.
    FileTransfer *nextIncoming();

    void setMethodDisabled(const QString &ns, bool disabled);
    // Same as setMethodDisabled.
    void setDisabled(const QString &ns, bool disabled);
    // Usable stream methods in this side's order of preference.
    QStringList streamPriority() const;
    BytestreamManager *managerForMethod(const QString &ns) const;

    QString registerTransfer(FileTransfer *transfer);
    void unregisterTransfer(FileTransfer *transfer);
    bool isRegistered(const FileTransfer *transfer) const;
    // Takes an arriving bytestream: matched to a transfer that waits for it, else closed.
    void incomingConnection(BSConnection *connection);

signals:
    void incomingReady();

private slots:
    void pft_incoming(const XMPP::FTRequest &request);

private:
    friend class FileTransfer;
    JT_PushFT *pushTask() const;
    void registerCopy(FileTransfer *transfer);

    class Private;
    Private *d;
};

// One file offered to a contact or by one, over whatever bytestream the two agree on.
class FileTransfer : public QObject {
    Q_OBJECT
public:
    enum State { Idle, Offering, Connecting, AwaitingDecision, Streaming };
    enum Error { Rejected, NegotiationFailed, ConnectFailed, ProxyFailed, StreamLost, BadRequest };

    explicit FileTransfer(FileTransferManager *manager, QObject *parent = nullptr);
    // A reset copy that keeps the other's registration and stream id.
    FileTransfer(const FileTransfer &other);
    ~FileTransfer() override;

    void sendFile(const Jid &to, const QString &fname, qint64 size, const QString &desc,
        const Thumbnail &thumbnail = Thumbnail());
    void acceptOffer(qint64 offset = 0, qint64 length = 0);
    void cancel();

    FileTransferManager *manager() const;
    int state() const;
    Jid peer() const;
    QString fileName() const;
    qint64 fileSize() const;
    QString fileDescription() const;
    Thumbnail thumbnail() const;
    // Incoming: the MD5 digest of the whole file as the offer announced it; Unknown when it
    // announced none.
    Hash fileHash() const;
    bool supportsRange() const;
    qint64 rangeOffset() const;
    qint64 transferLength() const;
    QString method() const;
    QString streamId() const;
    BSConnection *connection() const;
    void setProxy(const Jid &proxy);
    Jid proxy() const;
    // How long a receiver whose SOCKS5 stream failed waits for the sender's in-band one
    // (30 s unless changed).
    void setInBandWaitMs(int msecs);

    int bytesWanted() const;
    void sendData(const QByteArray &data);

signals:
    void accepted();
    void connected();
    void readyRead(const QByteArray &data);
    void bytesWritten(qlonglong n);
    void error(int code);

private slots:
    void ft_finished();
    void stream_connected();
    void stream_connectionClosed();
    void stream_readyRead();
    void stream_bytesWritten(qint64 n);
    void stream_error(int code);
    void doAccept();
    void reset();

private:
    friend class FileTransferManager;
    void takeRequest(const FTRequest &request, const QString &method);
    void takeConnection(BSConnection *connection);
    bool waitsFor(const BSConnection *connection) const;
    void watchConnection(bool incoming);
    void failLater(int code);
    void finishStream();
    bool fallBackInBand(int code);

    class Private;
    Private *d;
};

} // namespace XMPP

Q_DECLARE_METATYPE(XMPP::FTRequest)
