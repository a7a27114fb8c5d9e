#pragma once

#include <QtCore/QObject>
#include <QtCore/QScopedPointer>
#include <QtCore/QString>

namespace KivoraTest {

// A loopback TCP relay between a client and a server (the private prosody, say) that
// fails on the test's word: it resets the connections, or stops forwarding one or
// both directions until released. Nothing happens by itself, so a run repeats exactly.
//
//     FaultyRelay relay;
//     QVERIFY(relay.listen(server.host(), server.c2sPort()));
//     // connect the client to relay.host():relay.port()
//     relay.cutAfter(FaultyRelay::ToClient, 2000);
class FaultyRelay : public QObject {
    Q_OBJECT
public:
    enum Direction { ToServer = 0x1, ToClient = 0x2, BothWays = ToServer | ToClient };
    // How the client learns of a cut: a TCP reset, or an orderly close.
    enum CutMode { ResetConnection, CloseConnection };

    explicit FaultyRelay(QObject *parent = nullptr);
    ~FaultyRelay() override;

    // Listens on 127.0.0.1 on a free port; every accepted connection is relayed to
    // targetHost:targetPort.
    bool listen(const QString &targetHost, quint16 targetPort);
    QString host() const;
    quint16 port() const;

    // Ends every open connection now: the client sees a TCP reset, or a close. What
    // the client sent and the relay did not hold back reaches the server, whose side
    // stays open, unheard, until the server ends it (see setServerHearsCuts()).
    void cut(CutMode mode = ResetConnection);
    // Forwards exactly bytes more in direction, then cuts (the rest is dropped).
    void cutAfter(Direction direction, qint64 bytes, CutMode mode = ResetConnection);
    // Stops forwarding in directions on the open connections; their bytes wait in the
    // relay, and so does a close of the server's towards a frozen client. Later
    // connections are relayed as usual.
    void freeze(Direction directions = BothWays);
    // Forwards again, what waited first.
    void release();
    // Forwards what goes in directions in pieces of at most bytes, each once the one
    // before has left the relay, so that the far side reads a message in several parts;
    // 0 forwards whatever has arrived at once.
    void setPieceSize(Direction directions, int bytes);
    // Whether the server hears of a cut: its side then gets an orderly close once what
    // was forwarded is written, and no connection's bytes reach the server until it has
    // closed the cut ones. So it has read all that a cut connection carried before a
    // session moves to a new one. Off by default, as when a network fails silently.
    void setServerHearsCuts(bool hears);
    // Closes the port, so that a new connection fails at once, or listens on it again;
    // open connections go on either way. False when the port cannot be had again.
    bool refuseConnections(bool refuse);

    int connectionCount() const;
    int openConnectionCount() const;
    qint64 bytesForwarded(Direction direction) const;

signals:
    void connectionsCut();

private:
    class Private;
    QScopedPointer<Private> d;
};

} // namespace KivoraTest
