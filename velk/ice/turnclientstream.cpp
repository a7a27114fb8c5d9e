/*
 * Carries the allocation over a TCP connection, straight or through a proxy, with TLS on top when
 * asked. connectStream() leads to bs_connected(), then through tls_handshaken() in TLS mode, and
 * on to doAllocate(). Incoming bytes go from bs_readyRead(), by way of TLS if present, to
 * processStream(), which cuts them into frames and offers them to the pool first. Outgoing
 * messages pass through writeToTransport() after a record is added to writeItems, so that
 * bs_bytesWritten() can be matched to packets.
 */
#include "stunallocate.h"
#include "stunmessage.h"
#include "stuntransaction.h"
#include "turnclient_p.h"

#include <bsocket.h>
#include <httpconnect.h>
#include <socksclient.h>

namespace XMPP {

void TurnClient::Private::connectStream()
{
    // The server is given by its numeric address, so neither a proxy nor the socket has to look up
    // a name for it.
    const QString host = server.address().toString();
    if (proxy.type() == Proxy::HttpConnect) {
        auto *http = new HttpConnect(this);
        stream = http;
        connect(stream, &ByteStream::error, this, &Private::bs_error);
        connect(http, &HttpConnect::connected, this, &Private::bs_connected);
        if (!proxy.user().isEmpty())
            http->setAuth(proxy.user(), proxy.pass());
        http->connectToHost(proxy.host(), proxy.port(), host, server.port());
    } else if (proxy.type() == Proxy::Socks) {
        auto *socks = new SocksClient(this);
        stream = socks;
        connect(stream, &ByteStream::error, this, &Private::bs_error);
        connect(socks, &SocksClient::connected, this, &Private::bs_connected);
        if (!proxy.user().isEmpty())
            socks->setAuth(proxy.user(), proxy.pass());
        socks->connectToHost(proxy.host(), proxy.port(), host, server.port(), false);
    } else {
        auto *socket = new BSocket(this);
        stream = socket;
        connect(stream, &ByteStream::error, this, &Private::bs_error);
        connect(socket, &BSocket::connected, this, &Private::bs_connected);
        socket->connectToHost(host, server.port());
    }
    connect(stream, &ByteStream::connectionClosed, this, &Private::bs_connectionClosed);
    connect(stream, &ByteStream::delayedCloseFinished, this, &Private::bs_delayedCloseFinished);
    connect(stream, &ByteStream::readyRead, this, &Private::bs_readyRead);
    connect(stream, &ByteStream::bytesWritten, this, &Private::bs_bytesWritten);
}

void TurnClient::Private::destroyTransport()
{
    // Deleted later: this may run inside one of their own signals.
    if (tls) {
        // Deletion waits for the event loop, and slots such as tls_readyRead() use tls unchecked,
        // so its signals must stop now.
        disconnect(tls, nullptr, this, nullptr);
        tls->deleteLater();
        tls = nullptr;
    }
    tlsHandshaken = false;
    if (stream) {
        disconnect(stream, nullptr, this, nullptr);
        stream->deleteLater();
        stream = nullptr;
    }
}

// Closes from the top layer down and may run twice: a finished TLS session gets close(), and
// tls_closed() calls back here with tls cleared to close the stream. A TLS session still in its
// handshake is dropped.
void TurnClient::Private::doTransportClose()
{
    if (tls && tlsHandshaken) {
        tls->close();
        return;
    }
    if (tls) {
        disconnect(tls, nullptr, this, nullptr);
        tls->deleteLater();
        tls = nullptr;
    }
    if (!stream) {
        cleanup();
        session.defer(this, "emitClosed");
        return;
    }
    // Asked before close(): with bytes still to send, bs_delayedCloseFinished() ends the session
    // later; otherwise it ends here.
    const bool pending = stream->bytesToWrite() > 0;
    stream->close();
    if (pending)
        return;
    cleanup();
    session.defer(this, "emitClosed");
}

void TurnClient::Private::writeToTransport(const QByteArray &bytes)
{
    if (tls)
        tls->write(bytes);
    else if (stream)
        stream->write(bytes);
}

// Input need not match frame borders: given one and a half frames, the first is handled and the
// half stays in splitter for the next call. The pool and readyRead() can run handlers that end or
// restart the session, which clears splitter, so the watcher is tested before going on.
void TurnClient::Private::processStream(const QByteArray &bytes)
{
    splitter.append(bytes);
    ObjectSessionWatcher watch(&session);
    while (watch.isValid()) {
        QByteArray frame;
        const TurnStreamSplitter::Result result = splitter.next(&frame);
        if (result == TurnStreamSplitter::NeedMore)
            return;
        if (result == TurnStreamSplitter::Unreadable) {
            // Nothing after such bytes could ever be read: end rather than stall.
            fail(ErrorProtocol, QStringLiteral("Server sent data that is neither STUN nor ChannelData."));
            return;
        }

        bool notStun = false;
        // A frame the pool accepts needs nothing more. Without a pool the frame is dropped.
        if (!pool || pool->processIncomingPacket(frame, &notStun, TransportAddress()))
            continue;
        if (!watch.isValid())
            return;
        TransportAddress from;
        const QByteArray data = processNonPoolPacket(frame, notStun, &from);
        if (data.isNull())
            continue;
        in.append({ from, data, false });
        emit q->readyRead();
    }
}

void TurnClient::Private::bs_connected()
{
    ObjectSessionWatcher watch(&session);
    emit q->connected();
    if (!watch.isValid())
        return;

    if (mode == TlsMode) {
        tls = new QCA::TLS(this);
        tls->setTrustedCertificates(trustedSet ? trusted : QCA::systemStore());
        connect(tls, &QCA::TLS::handshaken, this, &Private::tls_handshaken);
        connect(tls, &QCA::TLS::readyRead, this, &Private::tls_readyRead);
        connect(tls, &QCA::TLS::readyReadOutgoing, this, &Private::tls_readyReadOutgoing);
        connect(tls, &QCA::TLS::error, this, &Private::tls_error);
        connect(tls, &QCA::TLS::closed, this, &Private::tls_closed);
        tlsHandshaken = false;
        info(QStringLiteral("TLS handshaking..."));
        // The certificate must name the server we meant to reach, not just any CA client.
        tls->startClient(tlsServerName.isEmpty() ? server.address().toString() : tlsServerName);
        return;
    }
    doAllocate();
}

void TurnClient::Private::bs_connectionClosed()
{
    fail(ErrorStream, QStringLiteral("Server unexpectedly disconnected."));
}

void TurnClient::Private::bs_delayedCloseFinished()
{
    cleanup();
    emit q->closed();
}

void TurnClient::Private::bs_readyRead()
{
    if (!stream)
        return;
    const QByteArray bytes = stream->readAll();
    if (tls)
        tls->writeIncoming(bytes);
    else
        processStream(bytes);
}

void TurnClient::Private::bs_bytesWritten(qint64 written)
{
    // Every count goes through the TLS layer, handshake bytes included: it matches them
    // to its own records, so skipping some would shift every later conversion.
    const int plain = tls ? tls->convertBytesWritten(written) : int(written);
    if (plain > 0)
        processWritten(plain);
}

void TurnClient::Private::bs_error(int e)
{
    // Looked up before fail(), which clears stream. The proxy codes keep their meaning only when a
    // proxy class raised them; from a plain socket they become ErrorStream.
    const bool proxied = qobject_cast<HttpConnect *>(stream) || qobject_cast<SocksClient *>(stream);
    TurnClient::Error te = ErrorStream;
    switch (e) {
    case ByteStream::StreamRefused:
        te = ErrorConnectionRefused;
        break;
    case ByteStream::StreamHostNotFound:
        te = ErrorHostNotFound;
        break;
    case ByteStream::StreamProxyUnreachable:
        te = proxied ? ErrorProxyConnect : ErrorStream;
        break;
    case ByteStream::StreamProxyProtocol:
        te = proxied ? ErrorProxyNeg : ErrorStream;
        break;
    case ByteStream::StreamProxyAuthFailed:
        te = proxied ? ErrorProxyAuth : ErrorStream;
        break;
    default:
        break;
    }
    fail(te, QStringLiteral("Transport error."));
}

void TurnClient::Private::tls_handshaken()
{
    // Checked before doAllocate(), so a server whose identity does not match never gets an
    // allocation request.
    if (tls->peerIdentityResult() != QCA::TLS::Valid) {
        tls_error();
        return;
    }
    tlsHandshaken = true;
    ObjectSessionWatcher watch(&session);
    emit q->tlsHandshaken();
    if (!watch.isValid())
        return;
    // QCA halts after handshaken() until this call, so without it no application data would flow.
    tls->continueAfterStep();
    doAllocate();
}

void TurnClient::Private::tls_readyRead()
{
    processStream(tls->read());
}

void TurnClient::Private::tls_readyReadOutgoing()
{
    // Handshake data passes here too and has no record in writeItems, so bs_bytesWritten() must
    // convert the stream's counts before using them.
    if (stream)
        stream->write(tls->readOutgoing());
}

void TurnClient::Private::tls_closed()
{
    // With tls cleared, doTransportClose() skips its TLS branches and goes on to the stream.
    disconnect(tls, nullptr, this, nullptr);
    tls->deleteLater();
    tls = nullptr;
    tlsHandshaken = false;
    doTransportClose();
}

void TurnClient::Private::tls_error()
{
    fail(ErrorTls, QStringLiteral("TLS error."));
}

void TurnClient::Private::pool_outgoingMessage(const QByteArray &packet, const TransportAddress &)
{
    // Pool messages share the stream with data, so they need a record as well. Without it the 100
    // bytes of a request would be credited to the data packets behind it, and packetsWritten()
    // would come too early.
    writeItems.append({ WriteRecord::Control, int(packet.size()), TransportAddress() });
    writeToTransport(packet);
}

} // namespace XMPP
