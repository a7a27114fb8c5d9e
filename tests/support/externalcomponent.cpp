/*
 * Plays the component side of an XMPP stream over one TCP socket. open() goes through connect,
 * stream header and handshake in that order, and each wait spins the event loop until the step is
 * done or the failed flag is set. After that readStream() files incoming stanzas whenever the
 * event loop runs, so a test sees new ones only after giving it time.
 */
#include "externalcomponent.h"

#include "prosodyserver.h"

#include <QtCore/QCryptographicHash>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>

namespace KivoraTest {

// Keeps a reference to the server, which must outlive this object because domain() asks it on each
// call.
ExternalComponent::ExternalComponent(const ProsodyServer &server, const QString &name, const QString &secret)
    : server(server)
    , name(name)
    , secret(secret)
    , socket(new QTcpSocket(this))
{
    connect(socket, &QTcpSocket::readyRead, this, &ExternalComponent::readStream);
    connect(socket, &QTcpSocket::errorOccurred, this, [this] { failed = true; });
}

ExternalComponent::~ExternalComponent() = default;

QString ExternalComponent::domain() const
{
    return name + QLatin1Char('.') + server.domain();
}

bool ExternalComponent::open(QString *error)
{
    QString message;
    if (!error)
        error = &message;
    socket->connectToHost(QHostAddress(server.host()), server.componentPort());
    // The condition also ends on failure, so a refused connection returns at once instead of using
    // up the 5 s; the flag is tested again because such a wait reports success.
    if (!QTest::qWaitFor([this] { return socket->state() == QAbstractSocket::ConnectedState || failed; }, 5000)
        || failed) {
        *error = QStringLiteral("cannot connect to the component port: %1").arg(socket->errorString());
        return false;
    }
    send(QStringLiteral("<stream:stream xmlns='jabber:component:accept' "
                        "xmlns:stream='http://etherx.jabber.org/streams' to='%1'>")
             .arg(domain())
             .toUtf8());
    if (!QTest::qWaitFor([this] { return !streamId.isEmpty() || failed; }, 5000) || failed) {
        *error = QStringLiteral("the server opened no stream");
        return false;
    }
    // XEP-0114 wants the lower-case hex SHA-1 of the stream id followed by the secret, so this
    // can't be computed before the server's stream header has arrived.
    const QByteArray digest = QCryptographicHash::hash((streamId + secret).toUtf8(), QCryptographicHash::Sha1).toHex();
    send("<handshake>" + digest + "</handshake>");
    if (!QTest::qWaitFor([this] { return handshakeDone || failed; }, 5000) || failed) {
        *error = QStringLiteral("the server refused the handshake");
        return false;
    }
    return true;
}

void ExternalComponent::send(const QByteArray &xml)
{
    socket->write(xml);
}

bool ExternalComponent::flush(int timeoutMs)
{
    return QTest::qWaitFor([this] { return socket->bytesToWrite() == 0 || failed; }, timeoutMs) && !failed;
}

QStringList ExternalComponent::recipientsOf(const QString &type) const
{
    QStringList recipients;
    for (const Presence &presence : received) {
        if (presence.type == type)
            recipients.append(presence.to);
    }
    return recipients;
}

void ExternalComponent::readStream()
{
    // The reader keeps its state between calls, so a stanza split over two reads resumes where the
    // data ran out.
    reader.addData(socket->readAll());
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Invalid) {
            // Only the end of what arrived so far; anything else ends the stream.
            if (reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                failed = true;
            return;
        }
        if (token == QXmlStreamReader::EndElement)
            --depth;
        if (token != QXmlStreamReader::StartElement)
            continue;
        // For an iq with a query child, the stream takes depth to 1, the iq to 2 and the query to
        // 3.
        ++depth;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (depth == 3 && readingIq) {
            readingIq = false;
            receivedIqs.last().child = reader.name().toString();
            receivedIqs.last().childNamespace = reader.namespaceUri().toString();
            continue;
        }
        if (depth == 2 && reader.name() == QLatin1String("iq")) {
            readingIq = true;
            receivedIqs.append({ attributes.value(QLatin1String("from")).toString(),
                attributes.value(QLatin1String("to")).toString(), attributes.value(QLatin1String("id")).toString(),
                attributes.value(QLatin1String("type")).toString(), QString(), QString() });
            continue;
        }
        // An iq without children leaves the flag set; clearing it here keeps the child of a later
        // stanza from being filed under that iq.
        if (depth == 2)
            readingIq = false;
        if (reader.name() == QLatin1String("stream")) {
            streamId = attributes.value(QLatin1String("id")).toString();
        } else if (reader.name() == QLatin1String("handshake")) {
            handshakeDone = true;
        } else if (reader.name() == QLatin1String("presence")) {
            received.append({ attributes.value(QLatin1String("from")).toString(),
                attributes.value(QLatin1String("to")).toString(), attributes.value(QLatin1String("type")).toString() });
        } else if (reader.name() == QLatin1String("error")) {
            // After the handshake an error element can be part of a bounced stanza, which doesn't
            // mean the stream is broken.
            failed = !handshakeDone;
        }
    }
}

} // namespace KivoraTest
