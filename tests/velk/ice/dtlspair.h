#pragma once

#include "dtls.h"

#include <QtCore/QObject>

// Two of our Dtls objects back to back: the offering side and the answering side, with
// their records passed straight across. The first flights of either direction can be
// lost on purpose: a flight is what one step of the handshake hands out at once.
class DtlsPair : public QObject {
    Q_OBJECT
public:
    DtlsPair()
        : offerer(nullptr, QStringLiteral("romeo@example.org/Kivora"))
        , answerer(nullptr, QStringLiteral("juliet@example.org/Kivora"))
    {
        connect(&offerer, &XMPP::Dtls::readyReadOutgoing, this,
            [this] { pass(offerer, answerer, dropFlightsFromOfferer); });
        connect(&answerer, &XMPP::Dtls::readyReadOutgoing, this,
            [this] { pass(answerer, offerer, dropFlightsFromAnswerer); });
        connect(&offerer, &XMPP::Dtls::readyRead, this, [this] { drain(offerer, offererReceived); });
        connect(&answerer, &XMPP::Dtls::readyRead, this, [this] { drain(answerer, answererReceived); });
    }

    // The Jingle exchange up to the point where the answerer's client may start.
    void negotiate()
    {
        offerer.prepareLocalOffer();
        answerer.setRemoteFingerprint(offerer.localFingerprint());
        answerer.acceptRemoteOffer();
        offerer.setRemoteFingerprint(answerer.localFingerprint());
    }

    XMPP::Dtls offerer;
    XMPP::Dtls answerer;
    int dropFlightsFromOfferer = 0;
    int dropFlightsFromAnswerer = 0;
    int droppedFlights = 0;
    QList<QByteArray> offererReceived, answererReceived;

private:
    void pass(XMPP::Dtls &from, XMPP::Dtls &to, int &drop)
    {
        const bool lose = drop > 0;
        if (lose) {
            --drop;
            ++droppedFlights;
        }
        for (QByteArray a = from.readOutgoingDatagram(); !a.isEmpty(); a = from.readOutgoingDatagram()) {
            if (!lose)
                to.writeIncomingDatagram(a);
        }
    }

    void drain(XMPP::Dtls &dtls, QList<QByteArray> &into)
    {
        for (QByteArray a = dtls.readDatagram(); !a.isEmpty(); a = dtls.readDatagram())
            into += a;
    }
};
