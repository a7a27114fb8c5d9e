/*
 * Holds the state behind an IceTurnTransport and owns the TurnClient by value, with one slot for
 * each kind of event taken from that client.
 */
#pragma once

#include "iceturntransport.h"

#include <QtCrypto>

namespace XMPP {

class IceTurnTransport::Private : public QObject {
    Q_OBJECT
public:
    explicit Private(IceTurnTransport *q);

    IceTurnTransport *q;
    int mode = TurnClient::PlainMode;
    TransportAddress server;
    QString user;
    // QCA wipes the memory of a SecureArray when it is freed, so a copy in a plain QByteArray
    // would lose that protection.
    QCA::SecureArray password;
    TransportAddress relayedAddress;
    TransportAddress reflexiveAddress;
    // Without a parent, so that its own changeThread can move it.
    TurnClient turn;
    int debugLevel = DL_None;
    bool started = false;

public slots:
    void turn_connected();
    void turn_tlsHandshaken();
    void turn_closed();
    void turn_needAuthParams(const XMPP::TransportAddress &addr);
    void turn_activated();
    void turn_readyRead();
    void turn_packetsWritten(int count, const XMPP::TransportAddress &addr);
    void turn_error(XMPP::TurnClient::Error e);
    void turn_debugLine(const QString &line);
};

} // namespace XMPP
