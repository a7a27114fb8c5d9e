#pragma once

#include "bsconnection.h"

namespace XMPP {

class IBBData;
class IBBManager;

// One in-band bytestream (XEP-0047): blocks go out one at a time, each after the
// peer acknowledged the previous one.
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

protected:
    qint64 writeData(const char *data, qint64 size) override;

private slots:
    void ibb_finished();
    void trySend();

private:
    friend class IBBManager;
    void setIncoming(const Jid &peer, const QString &id, const QString &sid, int blockSize, const QString &stanza);
    // Checks one received block; returns the stanza error condition, or 0 when taken.
    int takeIncomingData(const IBBData &data, QString *errorText);
    void takePeerClose();
    void resetState(bool clearReadBuffer);

    class Private;
    Private *d;
};

} // namespace XMPP
