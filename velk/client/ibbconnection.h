#pragma once

#include "bsconnection.h"

namespace XMPP {

class IBBData;
class IBBManager;

// One in-band bytestream (XEP-0047). Blocks go out as iq requests, several before the
// first answer (within the session's window), in the order of their sequence numbers; an
// error answer to any of them ends the stream. Received blocks are answered at once,
// unless the reader has fallen behind: then the answers wait until it catches up, which
// holds a windowed sender back.
class IBBConnection : public BSConnection {
    Q_OBJECT
public:
    enum State { Idle, Requesting, WaitingForAccept, Active };

    explicit IBBConnection(IBBManager *manager);
    ~IBBConnection() override;

    void connectToJid(const Jid &peer, const QString &sid) override;
    void accept() override;
    void close() override;
    Jid peer() const override;
    QString sid() const override;
    BytestreamManager *manager() const override;

    int state() const;
    int blockSize() const;
    // Clamped to 1..65535, the range the protocol allows.
    void setBlockSize(int size);
    // Unanswered blocks in flight at most: as many as fit in the session's window
    // (IBBManager::sendWindowBytes), at least one.
    int blocksInFlightLimit() const;
    static constexpr int maxBlocksInFlight = 64;
    // Received bytes left unread past which the answers to further blocks wait.
    static constexpr int unreadLimitBytes = 4 * 1024 * 1024;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private slots:
    void ibb_finished();
    void dataAnswered();
    void trySend();

private:
    friend class IBBManager;
    void setIncoming(const Jid &peer, const QString &id, const QString &sid, int blockSize, const QString &stanza);
    // Checks one received block; returns the stanza error condition, or 0 when taken.
    int takeIncomingData(const IBBData &data, QString *errorText);
    // Answers a block taken, now or once the reader has caught up.
    void acknowledgeData(const Jid &from, const QString &id);
    void sendHeldAnswers();
    qint64 unreadBytes() const;
    void takePeerClose();
    void resetState(bool clearReadBuffer);

    class Private;
    Private *d;
};

} // namespace XMPP
