#include <advancedconnector.h>
#include <clientstream.h>
#include <testregistry.h>
#include <zlibcompressor.h>
#include <zlibdecompressor.h>

#include <QtCore/QBuffer>
#include <QtCrypto>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>

#include <memory>

using namespace XMPP;

namespace {

// A scripted server on 127.0.0.1 that offers and runs zlib stream compression,
// which prosody does not: header, features, compress, SASL PLAIN, binding, echo.
class CompressingServer : public QObject {
    Q_OBJECT
public:
    CompressingServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this]() {
            socket = server.nextPendingConnection();
            connect(socket, &QIODevice::readyRead, this, &CompressingServer::onRead);
        });
    }

    quint16 port() const { return server.serverPort(); }

    QTcpServer server;
    QTcpSocket *socket = nullptr;
    QByteArray received; // plain (inflated) text of the current stream
    QByteArray all;
    int headers = 0;
    bool compressed = false;
    QBuffer outBuffer, inBuffer;
    std::unique_ptr<ZLibCompressor> deflater;
    std::unique_ptr<ZLibDecompressor> inflater;

    void send(const QByteArray &plain)
    {
        if (!compressed) {
            socket->write(plain);
            return;
        }
        outBuffer.buffer().clear();
        outBuffer.seek(0);
        deflater->write(plain);
        socket->write(outBuffer.data());
    }

    void onRead()
    {
        const QByteArray raw = socket->readAll();
        if (compressed) {
            inBuffer.buffer().clear();
            inBuffer.seek(0);
            inflater->write(raw);
            received += inBuffer.data();
        } else {
            received += raw;
        }
        all += received;
        const QByteArray header
            = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
              "xmlns:stream='http://etherx.jabber.org/streams' id='c1' from='localhost' version='1.0'>";
        if (received.contains("<stream:stream") && received.indexOf('>', received.indexOf("<stream:stream")) > 0) {
            received.clear();
            ++headers;
            if (headers == 1)
                send(header
                    + "<stream:features><compression xmlns='http://jabber.org/features/compress'>"
                      "<method>lzw</method><method>zlib</method></compression>"
                      "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism>"
                      "</mechanisms></stream:features>");
            else if (headers == 2)
                send(header
                    + "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                      "<mechanism>PLAIN</mechanism></mechanisms></stream:features>");
            else
                send(header + "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>");
            return;
        }
        if (received.contains("</compress>")) {
            received.clear();
            socket->write("<compressed xmlns='http://jabber.org/protocol/compress'/>");
            socket->flush();
            outBuffer.open(QIODevice::ReadWrite);
            inBuffer.open(QIODevice::ReadWrite);
            deflater = std::make_unique<ZLibCompressor>(&outBuffer);
            inflater = std::make_unique<ZLibDecompressor>(&inBuffer);
            compressed = true;
        } else if (received.contains("</auth>")) {
            received.clear();
            send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
        } else if (received.contains("bind_1") && received.contains("</iq>")) {
            received.clear();
            send("<iq type='result' id='bind_1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
                 "<jid>alice@localhost/zip</jid></bind></iq>");
        } else if (received.contains("<message")) {
            received.clear();
            send("<message from='localhost'><body>echo</body></message>");
        }
    }
};

} // namespace

class TestCompressedStream : public QObject {
    Q_OBJECT
    QCA::Initializer m_init;

private slots:
    void compressedStreamLogsInAndReportsWrittenStanzas()
    {
        CompressingServer server;
        AdvancedConnector connector;
        connector.setManualHost(QStringLiteral("127.0.0.1"), server.port());
        ClientStream stream(&connector, nullptr);
        stream.setCompressionEnabled(true);
        stream.setAllowPlain(ClientStream::AllowPlain);

        bool authenticated = false;
        int written = 0;
        QStringList bodies;
        QList<int> errors;
        connect(&stream, &ClientStream::warning, &stream, [&](int) { stream.continueAfterWarning(); });
        connect(&stream, &ClientStream::needAuthParams, &stream, [&](bool, bool, bool) {
            stream.setUsername(QStringLiteral("alice"));
            stream.setPassword(QStringLiteral("pw"));
            stream.continueAfterParams();
        });
        connect(&stream, &ClientStream::authenticated, &stream, [&]() { authenticated = true; });
        connect(&stream, &Stream::stanzaWritten, &stream, [&]() { ++written; });
        connect(&stream, &Stream::error, &stream, [&](int e) { errors += e; });
        connect(&stream, &Stream::readyRead, &stream, [&]() {
            while (stream.stanzaAvailable())
                bodies += stream.read().element().firstChildElement(QStringLiteral("body")).text();
        });

        stream.connectToServer(Jid(QStringLiteral("alice@localhost/zip")), true);
        QVERIFY(QTest::qWaitFor([&]() { return authenticated || !errors.isEmpty(); }, 5000));
        QVERIFY(errors.isEmpty());
        QCOMPARE(stream.jid().full(), QStringLiteral("alice@localhost/zip"));
        QCOMPARE(server.headers, 3);
        QVERIFY(server.compressed);

        Stanza m = stream.createStanza(Stanza::Message, Jid(QStringLiteral("localhost")));
        stream.write(m);
        QVERIFY(QTest::qWaitFor([&]() { return !bodies.isEmpty(); }, 3000));
        QCOMPARE(bodies, QStringList { QStringLiteral("echo") });
        // The written-byte report made it up through the compression layer.
        QVERIFY(QTest::qWaitFor([&]() { return written == 1; }, 3000));
    }
};

KIVORA_TEST(TestCompressedStream)
#include "tst_compressedstream.moc"
