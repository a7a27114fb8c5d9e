#pragma once

#include <QtCrypto>

#include <QtCore/QObject>

// Connects two QCA::TLS objects back to back in memory: whatever one sends, the other
// receives. In datagram mode every record stays one datagram, and their sizes are kept.
class TlsPipe : public QObject {
    Q_OBJECT
public:
    explicit TlsPipe(QCA::TLS::Mode mode = QCA::TLS::Stream)
        : client(mode)
        , server(mode)
    {
        connect(&client, &QCA::TLS::readyReadOutgoing, this, [this] { pass(client, server, clientSizes); });
        connect(&server, &QCA::TLS::readyReadOutgoing, this, [this] { pass(server, client, serverSizes); });
        connect(&client, &QCA::TLS::readyRead, this, [this] { drain(client, clientReceived); });
        connect(&server, &QCA::TLS::readyRead, this, [this] { drain(server, serverReceived); });
    }

    QCA::TLS client;
    QCA::TLS server;
    QList<QByteArray> clientReceived, serverReceived;
    QList<int> clientSizes, serverSizes; // sizes of what each side sent
    bool blocked = false; // hold back client-to-server traffic
    // Flights to lose: everything one readyReadOutgoing hands out.
    int dropClientFlights = 0;
    int dropServerFlights = 0;

private:
    void pass(QCA::TLS &from, QCA::TLS &to, QList<int> &sizes)
    {
        if (&from == &client && blocked)
            return;
        int &drop = &from == &client ? dropClientFlights : dropServerFlights;
        const bool lose = drop > 0;
        if (lose)
            --drop;
        while (from.packetsOutgoingAvailable() > 0 || from.bytesOutgoingAvailable() > 0) {
            const QByteArray a = from.readOutgoing();
            sizes += int(a.size());
            from.convertBytesWritten(a.size());
            if (!lose)
                to.writeIncoming(a);
        }
    }

    void drain(QCA::TLS &tls, QList<QByteArray> &into)
    {
        while (tls.packetsAvailable() > 0 || tls.bytesAvailable() > 0)
            into += tls.read();
    }
};
