/*
 * Plays scripted servers on a loopback TCP port so that a client meets exact replies, stalls and
 * broken data. A Script is a list of steps, and each accepted connection gets a Player that works
 * through its own copy. advance() runs steps until one has to wait; incoming bytes or a timer call
 * it again. Data passes from the socket through TLS and zlib into m_buffer, where expect steps
 * consume it, and goes back out through zlib and then TLS. What happened is kept per connection in
 * Private::connections. Certificate and scripts have to be set before the connection that uses
 * them.
 */
#include "scriptedserver.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <zlib.h>

namespace KivoraTest {

namespace {

// More than this waiting in the server's socket and a never-ending send skips a beat.
constexpr qint64 maxQueuedBytes = 256 * 1024;

// Empties OpenSSL's error queue into one text joined by "; ", so an old entry cannot turn up in a
// later report. An empty queue gives an empty string.
QString openSslErrors()
{
    QString out;
    for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(e, text, sizeof text);
        if (!out.isEmpty())
            out += QLatin1String("; ");
        out += QString::fromLatin1(text);
    }
    return out;
}

} // namespace

// Step methods only append and return the script, so calls chain; nothing runs until a connection
// is accepted. expectMatched() takes empty text to mean "use the pattern", so expect("") is met at
// once and consumes nothing.
ScriptedServer::Script &ScriptedServer::Script::expect(const QByteArray &text)
{
    m_steps += Step { Expect, text, QRegularExpression(), 0 };
    return *this;
}

ScriptedServer::Script &ScriptedServer::Script::expect(const QRegularExpression &pattern)
{
    m_steps += Step { Expect, QByteArray(), pattern, 0 };
    return *this;
}

ScriptedServer::Script &ScriptedServer::Script::send(const QByteArray &bytes)
{
    m_steps += Step { Send, bytes, QRegularExpression(), 0 };
    return *this;
}

// Has to be the last step: it never counts as done, so steps after it are not reached and
// scriptDone stays false.
ScriptedServer::Script &ScriptedServer::Script::sendForever(const QByteArray &chunk, int intervalMs)
{
    m_steps += Step { SendForever, chunk, QRegularExpression(), intervalMs };
    return *this;
}

ScriptedServer::Script &ScriptedServer::Script::startTls()
{
    m_steps += Step { StartTls, QByteArray(), QRegularExpression(), 0 };
    return *this;
}

ScriptedServer::Script &ScriptedServer::Script::stallInTlsHello()
{
    m_steps += Step { StallTls, QByteArray(), QRegularExpression(), 0 };
    return *this;
}

ScriptedServer::Script &ScriptedServer::Script::sendTruncatedTlsRecord(const QByteArray &plain)
{
    m_steps += Step { SendTruncated, plain, QRegularExpression(), 0 };
    return *this;
}

ScriptedServer::Script &ScriptedServer::Script::sendCorruptTlsRecord(const QByteArray &plain)
{
    m_steps += Step { SendCorrupt, plain, QRegularExpression(), 0 };
    return *this;
}

ScriptedServer::Script &ScriptedServer::Script::startCompression()
{
    m_steps += Step { StartCompression, QByteArray(), QRegularExpression(), 0 };
    return *this;
}

// Count and fill byte share the step's one byte field: 5000000 bytes of 'a' become "5000000a".
// startFill() takes the last byte off again, so even a digit works as fill.
ScriptedServer::Script &ScriptedServer::Script::sendCompressedFill(char fill, qint64 bytes)
{
    m_steps += Step { SendCompressedFill, QByteArray::number(bytes) + fill, QRegularExpression(), 0 };
    return *this;
}

ScriptedServer::Script &ScriptedServer::Script::pause(int msecs)
{
    m_steps += Step { Pause, QByteArray(), QRegularExpression(), msecs };
    return *this;
}

ScriptedServer::Script &ScriptedServer::Script::stopReading()
{
    m_steps += Step { StopReading, QByteArray(), QRegularExpression(), 0 };
    return *this;
}

ScriptedServer::Script &ScriptedServer::Script::readSlowly(qint64 bytes, int intervalMs)
{
    m_steps += Step { ReadSlowly, QByteArray::number(bytes), QRegularExpression(), intervalMs };
    return *this;
}

ScriptedServer::Script &ScriptedServer::Script::close()
{
    m_steps += Step { Close, QByteArray(), QRegularExpression(), 0 };
    return *this;
}

class ScriptedServer::Private {
public:
    // Plays one script on one accepted socket.
    class Player : public QObject {
    public:
        Player(ScriptedServer *server, int index, QTcpSocket *socket, const Script &script);
        ~Player() override;

    private:
        // Looked up at each use, because connections may reallocate when another client connects
        // and a kept reference would dangle.
        Connection &record() { return m_server->d->connections[m_index]; }
        void readIncoming();
        void advance();
        bool runStep(const Script::Step &step);
        bool expectMatched(const Script::Step &step);
        bool startTls();
        void writeOut(const QByteArray &plain);
        QByteArray encrypt(const QByteArray &plain);
        void flushTls();
        void sendNextChunk();
        void failTls(const QString &what);
        void startCompression();
        QByteArray deflateOut(const QByteArray &plain);
        QByteArray inflateIn(const QByteArray &compressed);
        bool startFill(const QByteArray &spec);
        void writeWire(const QByteArray &compressed);

        ScriptedServer *m_server;
        int m_index;
        QTcpSocket *m_socket;
        QList<Script::Step> m_steps;
        int m_at = 0;
        QByteArray m_buffer;
        QByteArray m_foreverChunk;
        QTimer m_foreverTimer;
        bool m_reading = true;
        // Reading slowly: this much at each tick of the timer, and only then.
        qint64 m_slowBytes = 0;
        // True only during a tick of m_slowTimer, so a readyRead in between does not read early.
        bool m_slowTurn = false;
        QTimer m_slowTimer;
        bool m_closedByUs = false;
        // The SSL works on two memory BIOs and never touches the socket: readIncoming() fills
        // m_networkIn, and flushTls() and encrypt() empty m_networkOut. SSL_set_bio() hands both
        // to m_ssl, which then owns them.
        SSL *m_ssl = nullptr;
        BIO *m_networkIn = nullptr;
        BIO *m_networkOut = nullptr;
        bool m_handshaking = false;
        bool m_stallInHello = false;
        bool m_pausing = false;
        QDeadlineTimer m_pauseUntil;
        bool m_compressing = false;
        z_stream m_deflate {};
        z_stream m_inflate {};
    };

    QTcpServer tcp;
    SSL_CTX *context = nullptr;
    QList<Script> scripts;
    QList<Connection> connections;
};

ScriptedServer::Private::Player::Player(ScriptedServer *server, int index, QTcpSocket *socket, const Script &script)
    : QObject(server)
    , m_server(server)
    , m_index(index)
    , m_socket(socket)
    , m_steps(script.m_steps)
{
    socket->setParent(this);
    // Scripts answer at once; Nagle's delay would only slow every exchange down.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, [this]() { readIncoming(); });
    connect(socket, &QTcpSocket::disconnected, this, [this]() {
        m_foreverTimer.stop();
        m_slowTimer.stop();
        if (!m_closedByUs) {
            // A disconnect that the script did not ask for counts as the peer's.
            record().peerClosed = true;
            emit m_server->peerClosed(m_index);
        }
    });
    connect(&m_foreverTimer, &QTimer::timeout, this, [this]() { sendNextChunk(); });
    connect(&m_slowTimer, &QTimer::timeout, this, [this]() {
        m_slowTurn = true;
        readIncoming();
        m_slowTurn = false;
    });
    // Bytes may have arrived before the player existed.
    QTimer::singleShot(0, this, [this]() {
        // Steps first, so a script that begins with send() speaks before the client does; then
        // whatever has already arrived is read.
        advance();
        readIncoming();
    });
}

ScriptedServer::Private::Player::~Player()
{
    if (m_compressing) {
        deflateEnd(&m_deflate);
        inflateEnd(&m_inflate);
    }
    if (m_ssl)
        SSL_free(m_ssl); // frees both BIOs too
}

// Moves socket bytes into m_buffer: without TLS directly through inflateIn(), otherwise through
// the handshake or SSL_read() first. It ends in advance(), since new bytes or a finished handshake
// may release the waiting step.
void ScriptedServer::Private::Player::readIncoming()
{
    if (!m_reading || (m_slowBytes > 0 && !m_slowTurn))
        return;
    const QByteArray data = m_slowBytes > 0 ? m_socket->read(m_slowBytes) : m_socket->readAll();
    if (!m_ssl) {
        if (data.isEmpty())
            return;
        const QByteArray plain = inflateIn(data);
        m_buffer += plain;
        record().received += plain;
        advance();
        return;
    }
    // Even without new bytes: a handshake may wait on bytes moved in by startTls().
    if (!data.isEmpty())
        BIO_write(m_networkIn, data.constData(), int(data.size()));
    if (m_handshaking) {
        const int r = SSL_do_handshake(m_ssl);
        // Sent before the result is judged, so an alert for a failed handshake still reaches the
        // client.
        flushTls();
        if (r == 1) {
            m_handshaking = false;
        } else if (SSL_get_error(m_ssl, r) != SSL_ERROR_WANT_READ) {
            failTls(QStringLiteral("handshake"));
            return;
        }
    }
    // Not an else: application data can arrive together with the last handshake bytes, and no
    // further readyRead would announce it.
    if (!m_handshaking) {
        char plain[16384];
        // SSL_read() returns at most one record at a time, so it is called until it wants more
        // input. SSL_ERROR_ZERO_RETURN is the client's orderly close, not a failure.
        while (true) {
            const int n = SSL_read(m_ssl, plain, int(sizeof plain));
            if (n <= 0) {
                const int e = SSL_get_error(m_ssl, n);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_ZERO_RETURN)
                    failTls(QStringLiteral("read"));
                break;
            }
            const QByteArray inflated = inflateIn(QByteArray(plain, n));
            m_buffer += inflated;
            record().received += inflated;
        }
        flushTls();
    }
    advance();
}

// A step that returns false stays current and is run again at the next call, whatever caused that
// call, so waiting steps must bear being repeated. An empty script is done at once.
void ScriptedServer::Private::Player::advance()
{
    while (m_at < m_steps.size()) {
        if (!runStep(m_steps.at(m_at)))
            return;
        ++m_at;
    }
    record().scriptDone = true;
}

bool ScriptedServer::Private::Player::runStep(const Script::Step &step)
{
    switch (step.kind) {
    case Script::Expect:
        return expectMatched(step);
    case Script::Send:
        writeOut(step.bytes);
        return true;
    case Script::SendForever:
        // A repeated call leaves the running timer alone, so incoming data does not start its
        // interval over.
        if (!m_foreverTimer.isActive() && m_socket->state() == QAbstractSocket::ConnectedState) {
            m_foreverChunk = step.bytes;
            m_foreverTimer.start(step.intervalMs);
        }
        return false;
    case Script::StartTls:
        return startTls();
    case Script::StallTls:
        m_stallInHello = true;
        return startTls();
    case Script::SendTruncated: {
        // Half the ciphertext goes out and the client waits for the rest of the record: of 100
        // bytes it gets 50. The count here is of encrypted bytes, whereas writeOut() counts plain
        // ones.
        const QByteArray records = encrypt(step.bytes);
        m_socket->write(records.left(records.size() / 2));
        record().bytesSent += records.size() / 2;
        return true;
    }
    case Script::SendCorrupt: {
        // Bytes 8, 15, 22 and so on are changed, and XOR with a non-zero value alters each of
        // them. The length stays as it was, so a single record still arrives whole.
        QByteArray records = encrypt(step.bytes);
        // Past the 5-byte record header: the payload no longer authenticates.
        for (int i = 8; i < records.size(); i += 7)
            records[i] = char(records.at(i) ^ 0x5a);
        m_socket->write(records);
        record().bytesSent += records.size();
        return true;
    }
    case Script::StartCompression:
        startCompression();
        return true;
    case Script::SendCompressedFill:
        return startFill(step.bytes);
    case Script::Pause:
        // The first call fixes the deadline and later ones keep it. With pause(500) and data
        // arriving after 200 ms, advance() comes here early, finds about 300 ms left, sets another
        // timer and still waits.
        if (!m_pausing) {
            m_pausing = true;
            m_pauseUntil = QDeadlineTimer(step.intervalMs, Qt::PreciseTimer);
        }
        if (!m_pauseUntil.hasExpired()) {
            QTimer::singleShot(
                qMax<qint64>(1, m_pauseUntil.remainingTime()), Qt::PreciseTimer, this, [this]() { advance(); });
            return false;
        }
        m_pausing = false;
        return true;
    case Script::StopReading:
        // With nothing reading, the buffers fill and TCP flow control holds the client back. The
        // script goes on, but a later expect can match only what is already in m_buffer.
        m_reading = false;
        // Qt stops taking bytes from the kernel once its buffer holds this much.
        m_socket->setReadBufferSize(1);
        return true;
    case Script::ReadSlowly:
        // At least 1, because 0 would both switch slow reading off in readIncoming() and mean an
        // unlimited buffer to Qt.
        m_slowBytes = qMax<qint64>(1, step.bytes.toLongLong());
        // Qt takes no more from the kernel than it is asked for.
        m_socket->setReadBufferSize(m_slowBytes);
        // The kernel's buffer is asked to be small too, at most 1 MiB (1 << 20); a large one would
        // take in many turns' worth and hide the slow reading from the client.
        m_socket->setSocketOption(
            QAbstractSocket::ReceiveBufferSizeSocketOption, int(qMin<qint64>(m_slowBytes, 1 << 20)));
        m_slowTimer.start(step.intervalMs);
        return true;
    case Script::Close:
        // Set before disconnectFromHost(), which may emit disconnected before it returns.
        m_closedByUs = true;
        m_foreverTimer.stop();
        m_socket->disconnectFromHost();
        return true;
    }
    return false;
}

// Finds the text or pattern anywhere in m_buffer and drops everything up to the end of the match.
// With "<a/><b/><c/>" and expect("<b/>"), the match is at 4, end is 8 and "<c/>" remains. Without
// a match the buffer is left alone and the step waits for more bytes.
bool ScriptedServer::Private::Player::expectMatched(const Script::Step &step)
{
    qsizetype end = -1;
    if (!step.bytes.isEmpty()) {
        const qsizetype at = m_buffer.indexOf(step.bytes);
        if (at >= 0)
            end = at + step.bytes.size();
    } else {
        // Latin-1 maps each byte to one character, so offsets carry over.
        const QRegularExpressionMatch m = step.pattern.match(QString::fromLatin1(m_buffer));
        if (m.hasMatch())
            end = m.capturedEnd();
    }
    if (end < 0)
        return false;
    m_buffer.remove(0, end);
    return true;
}

// Returns true once the handshake is over. advance() may call it again before that, so the setup
// happens only while m_ssl is null.
bool ScriptedServer::Private::Player::startTls()
{
    if (!m_ssl) {
        if (!m_server->d->context) {
            failTls(QStringLiteral("no certificate"));
            return false;
        }
        m_ssl = SSL_new(m_server->d->context);
        m_networkIn = BIO_new(BIO_s_mem());
        m_networkOut = BIO_new(BIO_s_mem());
        SSL_set_bio(m_ssl, m_networkIn, m_networkOut);
        SSL_set_accept_state(m_ssl);
        m_handshaking = true;
        // Whatever came with the request is the start of the client's handshake.
        if (!m_buffer.isEmpty()) {
            BIO_write(m_networkIn, m_buffer.constData(), int(m_buffer.size()));
            m_buffer.clear();
            // Deferred because this runs inside advance(), and readIncoming() would enter
            // advance() again before m_at has moved.
            QTimer::singleShot(0, this, [this]() { readIncoming(); });
        }
    }
    return !m_handshaking;
}

// Counts plain bytes, before compression and encryption, and drops the data when the socket is not
// connected. Compression comes first, since the client decrypts and then inflates.
void ScriptedServer::Private::Player::writeOut(const QByteArray &plain)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    record().bytesSent += plain.size();
    writeWire(m_compressing ? deflateOut(plain) : plain);
}

void ScriptedServer::Private::Player::writeWire(const QByteArray &bytes)
{
    if (m_ssl)
        m_socket->write(encrypt(bytes));
    else
        m_socket->write(bytes);
}

void ScriptedServer::Private::Player::startCompression()
{
    if (m_compressing)
        return;
    m_compressing = true;
    deflateInit(&m_deflate, Z_DEFAULT_COMPRESSION);
    inflateInit(&m_inflate);
}

// One deflate stream serves the whole connection, so later calls may refer back to earlier text.
// Z_SYNC_FLUSH pushes out everything given so far, so that the client can decode it without
// waiting for more. A completely filled buffer means there may be more output, hence another
// round.
QByteArray ScriptedServer::Private::Player::deflateOut(const QByteArray &plain)
{
    QByteArray out;
    m_deflate.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    m_deflate.avail_in = uInt(plain.size());
    char buffer[16384];
    do {
        m_deflate.next_out = reinterpret_cast<Bytef *>(buffer);
        m_deflate.avail_out = sizeof buffer;
        deflate(&m_deflate, Z_SYNC_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - m_deflate.avail_out));
    } while (m_deflate.avail_out == 0);
    return out;
}

QByteArray ScriptedServer::Private::Player::inflateIn(const QByteArray &compressed)
{
    if (!m_compressing)
        return compressed;
    QByteArray out;
    m_inflate.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    m_inflate.avail_in = uInt(compressed.size());
    char buffer[16384];
    do {
        m_inflate.next_out = reinterpret_cast<Bytef *>(buffer);
        m_inflate.avail_out = sizeof buffer;
        // An error with no output ends the loop. That also covers zlib's Z_BUF_ERROR when the
        // previous round filled the buffer exactly and nothing is left.
        if (inflate(&m_inflate, Z_SYNC_FLUSH) < 0 && m_inflate.avail_out == sizeof buffer)
            break;
        out.append(buffer, qsizetype(sizeof buffer - m_inflate.avail_out));
    } while (m_inflate.avail_out == 0);
    return out;
}

bool ScriptedServer::Private::Player::startFill(const QByteArray &spec)
{
    constexpr qint64 windowBytes = 64 * 1024;
    constexpr qint64 fillBlockBytes = 1024 * 1024;
    const char fill = spec.back();
    const qint64 bytes = spec.chopped(1).toLongLong();
    // First a window's worth, so that every later back-reference lands in fill; then
    // one flushed block that, with the window all fill, inflates the same each time.
    writeOut(QByteArray(windowBytes, fill));
    const QByteArray block = deflateOut(QByteArray(fillBlockBytes, fill));
    // The division rounds down, with at least one block. For 5 MiB, (5242880 - 65536) / 1048576
    // gives 4 blocks, so the client inflates 65536 + 4194304 = 4259840 bytes; a request for 100
    // bytes still yields 1114112.
    const qint64 blocks = qMax<qint64>(1, (bytes - windowBytes) / fillBlockBytes);
    // All at once, so that the client may well read it in one go.
    writeWire(block.repeated(blocks));
    record().bytesSent += blocks * fillBlockBytes;
    return true;
}

// Returns the records instead of sending them, so that callers can cut or damage them. Without a
// finished handshake the result is empty.
QByteArray ScriptedServer::Private::Player::encrypt(const QByteArray &plain)
{
    if (!m_ssl || m_handshaking)
        return QByteArray();
    // Sends earlier TLS output on its way, so the result holds nothing but the records for plain.
    flushTls();
    if (SSL_write(m_ssl, plain.constData(), int(plain.size())) <= 0)
        failTls(QStringLiteral("write"));
    QByteArray out;
    char buffer[16384];
    for (int n = BIO_read(m_networkOut, buffer, int(sizeof buffer)); n > 0;
         n = BIO_read(m_networkOut, buffer, int(sizeof buffer)))
        out.append(buffer, n);
    return out;
}

void ScriptedServer::Private::Player::flushTls()
{
    char buffer[16384];
    if (m_stallInHello) {
        // A few bytes of the first record, and nothing more, whatever the client says.
        const int n = BIO_read(m_networkOut, buffer, int(sizeof buffer));
        // Sends at most 40 bytes, once: clearing m_reading stops further input and keeps this
        // branch from being taken again.
        if (n > 0 && m_reading) {
            m_socket->write(buffer, qMin(n, 40));
            record().bytesSent += qMin(n, 40);
            m_reading = false;
        }
        return;
    }
    for (int n = BIO_read(m_networkOut, buffer, int(sizeof buffer)); n > 0;
         n = BIO_read(m_networkOut, buffer, int(sizeof buffer)))
        m_socket->write(buffer, n);
}

void ScriptedServer::Private::Player::sendNextChunk()
{
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        m_foreverTimer.stop();
        return;
    }
    // Skipping the beat keeps the queue bounded when the client does not read.
    if (m_socket->bytesToWrite() > maxQueuedBytes)
        return;
    writeOut(m_foreverChunk);
}

// Records the reason and warns, but neither closes the socket nor ends the script.
void ScriptedServer::Private::Player::failTls(const QString &what)
{
    record().tlsError = what + QLatin1String(": ") + openSslErrors();
    qWarning("scripted server TLS %s", qPrintable(record().tlsError));
}

ScriptedServer::ScriptedServer(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    connect(&d->tcp, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket *socket = d->tcp.nextPendingConnection()) {
            const int index = int(d->connections.size());
            // The record has to exist before its player, which finds it by index.
            d->connections += Connection();
            // Scripts go out in the order added and the last one repeats: with two scripts,
            // connections 0, 1, 2 and 3 get scripts 0, 1, 1 and 1. With none added, a connection
            // gets an empty script.
            const Script script
                = d->scripts.isEmpty() ? Script() : d->scripts.at(qMin(index, int(d->scripts.size()) - 1));
            new Private::Player(this, index, socket, script);
        }
    });
}

ScriptedServer::~ScriptedServer()
{
    // Players go before the context they were made from.
    qDeleteAll(findChildren<QObject *>(QString(), Qt::FindDirectChildrenOnly));
    if (d->context)
        SSL_CTX_free(d->context);
    // Deleted last, because players reach their records and the context through it.
    delete d;
}

bool ScriptedServer::listen()
{
    return d->tcp.listen(QHostAddress::LocalHost, 0);
}

QString ScriptedServer::host() const
{
    return QStringLiteral("127.0.0.1");
}

quint16 ScriptedServer::port() const
{
    return d->tcp.serverPort();
}

// Replaces an earlier context; connections already in TLS keep theirs, because an SSL holds its
// own reference. An unusable pair only warns and leaves the context null, so a later TLS step
// fails with "no certificate".
void ScriptedServer::setCertificate(const QByteArray &certificatePem, const QByteArray &keyPem)
{
    if (d->context)
        SSL_CTX_free(d->context);
    d->context = SSL_CTX_new(TLS_server_method());
    BIO *certBio = BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size()));
    BIO *keyBio = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    X509 *cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    EVP_PKEY *key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    if (!cert || !key || SSL_CTX_use_certificate(d->context, cert) != 1
        || SSL_CTX_use_PrivateKey(d->context, key) != 1) {
        qWarning("scripted server: unusable certificate: %s", qPrintable(openSslErrors()));
        SSL_CTX_free(d->context);
        d->context = nullptr;
    }
    // The context holds its own references, so the local ones are released in both cases; these
    // functions accept null.
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(certBio);
    BIO_free(keyBio);
}

void ScriptedServer::addScript(const Script &script)
{
    d->scripts += script;
}

int ScriptedServer::connectionCount() const
{
    return int(d->connections.size());
}

// Returns a copy of the record as it stands now; an index without a connection gives a default
// Connection.
ScriptedServer::Connection ScriptedServer::connection(int index) const
{
    return d->connections.value(index);
}

} // namespace KivoraTest
