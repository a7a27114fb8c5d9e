#include "stunmessage.h"
#include "stuntypes.h"

#include <testregistry.h>
#include <turnserver.h>

#include <QtCrypto>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using XMPP::StunMessage;
using XMPP::TransportAddress;
using namespace XMPP::StunCodec;

class StunBindingServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;

    KivoraTest::TurnServer turn;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(turn.start(&error), qPrintable(error));
    }

    void coturnAnswersAnEncodedBindingWithOurAddress()
    {
        QUdpSocket socket;
        QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
        const quint8 id[12] = { 'K', 'i', 'v', 'o', 'r', 'a', 0, 1, 2, 3, 4, 5 };
        StunMessage request;
        request.setMessageClass(StunMessage::Request);
        request.setMethod(Binding);
        request.setId(id);
        request.appendAttribute(SOFTWARE, makeStringValue(QStringLiteral("Kivora test")));
        QSignalSpy readable(&socket, &QUdpSocket::readyRead);
        socket.writeDatagram(request.encode(StunMessage::ValidateFingerprint), QHostAddress(turn.host()), turn.port());
        QVERIFY(socket.hasPendingDatagrams() || readable.wait(5000));

        QByteArray datagram(int(socket.pendingDatagramSize()), '\0');
        socket.readDatagram(datagram.data(), datagram.size());
        StunMessage::DecodeResult result = StunMessage::DecodeBadFormat;
        const StunMessage response = StunMessage::decode(datagram, &result, StunMessage::ValidateFingerprint);
        QCOMPARE(result, StunMessage::DecodeOk);
        QCOMPARE(response.messageClass(), StunMessage::SuccessResponse);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(response.id()), 12),
            QByteArray(reinterpret_cast<const char *>(id), 12));
        TransportAddress mapped;
        QVERIFY(parseXorAddressValue(
            response.attributeValue(XOR_MAPPED_ADDRESS), response.magic(), response.id(), &mapped));
        QCOMPARE(mapped, TransportAddress(QHostAddress::LocalHost, socket.localPort()));
    }
};

KIVORA_TEST(StunBindingServerTest)

#include "tst_stunbinding_server.moc"
