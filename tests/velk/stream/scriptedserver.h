#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QRegularExpression>

class QTcpServer;

namespace KivoraTest {

// A loopback TCP server that plays a script on each connection it accepts, to see how
// a client copes with a server that misbehaves: answers that never end, bytes cut in
// the middle of a TLS record, silence. TLS runs on OpenSSL memory BIOs, so a script
// can send part of a record and then drop the TCP connection.
class ScriptedServer : public QObject {
    Q_OBJECT
public:
    // What the server does on one connection, step by step. After the last step the
    // server keeps the connection open and says nothing more.
    class Script {
    public:
        // Waits until the (decrypted) received bytes hold text or a match of pattern,
        // and drops them up to its end.
        Script &expect(const QByteArray &text);
        Script &expect(const QRegularExpression &pattern);
        Script &send(const QByteArray &bytes);
        // Sends chunk every intervalMs until the peer closes; never buffers more than
        // a little in the server, so the server's own memory stays flat.
        Script &sendForever(const QByteArray &chunk, int intervalMs = 1);
        // Server side of a TLS handshake with the server's certificate; everything
        // after it goes through TLS.
        Script &startTls();
        // Starts the server side of a TLS handshake, sends the first bytes of its hello
        // and falls silent.
        Script &stallInTlsHello();
        // Encrypts plain as TLS records and sends only the first half of the bytes.
        Script &sendTruncatedTlsRecord(const QByteArray &plain);
        // Encrypts plain and flips bytes in the record's payload before sending it.
        Script &sendCorruptTlsRecord(const QByteArray &plain);
        // From here on what the server reads is inflated and what it sends deflated
        // (zlib stream compression), inside TLS when that runs.
        Script &startCompression();
        // Sends bytes of fill, compressed, in one write: about a thousandth of that goes
        // over the wire, and the server never holds the plain bytes. Needs
        // startCompression().
        Script &sendCompressedFill(char fill, qint64 bytes);
        // Does nothing for a while, then goes on with the script.
        Script &pause(int msecs);
        // Stops reading: the client's bytes pile up in the socket buffers.
        Script &stopReading();
        // From here on reads at most bytes every intervalMs: a server that is alive but
        // far behind. Expectations see the bytes as they are read.
        Script &readSlowly(qint64 bytes, int intervalMs);
        Script &close();

    private:
        friend class ScriptedServer;
        enum Kind {
            Expect,
            Send,
            SendForever,
            StartTls,
            StallTls,
            SendTruncated,
            SendCorrupt,
            StartCompression,
            SendCompressedFill,
            Pause,
            StopReading,
            ReadSlowly,
            Close
        };
        struct Step {
            Kind kind;
            QByteArray bytes;
            QRegularExpression pattern;
            int intervalMs = 0;
        };
        QList<Step> m_steps;
    };

    // What happened on one accepted connection.
    struct Connection {
        bool peerClosed = false; // the client closed the connection
        bool scriptDone = false;
        qint64 bytesSent = 0; // before encryption
        QByteArray received; // everything read, decrypted, expected or not
        QString tlsError;
    };

    explicit ScriptedServer(QObject *parent = nullptr);
    ~ScriptedServer() override;

    // Listens on 127.0.0.1 on a free port.
    bool listen();
    QString host() const;
    quint16 port() const;

    // PEM certificate and key for startTls().
    void setCertificate(const QByteArray &certificatePem, const QByteArray &keyPem);
    // Scripts for the connections in the order they come; the last one plays again
    // for any further connection.
    void addScript(const Script &script);

    int connectionCount() const;
    Connection connection(int index) const;

signals:
    void peerClosed(int index);

private:
    class Private;
    Private *d;
};

} // namespace KivoraTest
