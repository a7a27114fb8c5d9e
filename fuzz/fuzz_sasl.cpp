// The client side of SASL fed what a server sends: DIGEST-MD5 challenges, SCRAM-SHA-1
// server-first and server-final messages, the mechanism list, and the same through the
// QCA::SASL driver with the "simplesasl" provider.
//
// Input: byte 0 picks the path, the rest holds the server's messages one per line ("\n").
//   0 DIGEST-MD5 challenge list parsing and the response to it
//   1 SCRAM-SHA-1 client-final for a server-first message, then the server-final check
//   2 PLAIN message from authzid NUL user NUL password
//   3 the QCA::SASL driver: mechanism list line, then one server challenge per line

#include "fuzzsupport.h"

#include <digestmd5proplist.h>
#include <digestmd5response.h>
#include <qcasimplesasl.h>
#include <saslplainmessage.h>
#include <scramsha1clientfinal.h>
#include <scramsha1clientfirst.h>
#include <scramsha1serverfinalcheck.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtCrypto>

using namespace XMPP;

namespace {

const QByteArray clientNonce = "fyko+d2lbbFgONRv9qkxdawL";
const QByteArray password = "pencil";
// Key derivation stays cheap only while the server's count stays near the minimum: a larger
// count is honoured by design and only costs time, which tells the fuzzer nothing.
const quint32 maxDerivedIterations = 2 * ScramSha1ClientFinal::MinIterations;

void pump()
{
    // Results of the provider arrive as queued calls; a few rounds deliver all of them.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
}

// A stored salted password made for the salt and count the server names, as a reconnect
// would hold it: lets the client skip the key derivation. Empty when a derivation would be
// needed and would be slow.
bool storedFor(const QByteArray &serverFirst, bool useStored, QString *stored)
{
    static const QRegularExpression pattern(QStringLiteral("r=(.*),s=(.+),i=(\\d+)"));
    const QRegularExpressionMatch m = pattern.match(QString::fromUtf8(serverFirst));
    if (!m.hasMatch())
        return true;
    const QString salt = m.captured(2);
    bool ok = false;
    const quint32 count = m.captured(3).toUInt(&ok);
    if (useStored && !salt.contains(QLatin1Char(','))) {
        *stored = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhM=,s=") + salt + QStringLiteral(",i=") + m.captured(3);
        return true;
    }
    return !ok || count <= maxDerivedIterations;
}

void digestMd5(const QByteArray &challenge)
{
    DigestMd5PropList list;
    if (list.fromString(challenge)) {
        (void)list.get("realm");
        (void)list.count("qop");
        (void)list.toString();
    }
    const DigestMd5Response response(challenge, QStringLiteral("xmpp"), QStringLiteral("example.org"), QString(),
        QStringLiteral("chris"), QStringLiteral("admin"), "secret", "OA6MHXh6VqTrRk");
    if (response.isValid() && response.value().isEmpty())
        abort();
}

void scramSha1(const QList<QByteArray> &lines, bool useStored)
{
    const ScramSha1ClientFirst first(QString(), QStringLiteral("user"), clientNonce);
    if (!first.isValid())
        abort();
    const QByteArray serverFirst = lines.value(0);
    QString stored;
    if (!storedFor(serverFirst, useStored, &stored))
        return;
    const ScramSha1ClientFinal final(serverFirst, password, first.value(), stored);
    if (!final.isValid())
        return;
    if (final.serverSignature().size() != 20 || !final.value().startsWith("c=biws,r="))
        abort();
    (void) final.storedSaltedPassword();
    (void)ScramSha1ServerFinalCheck(lines.value(1), final.serverSignature()).isValid();
}

void plain(const QByteArray &rest)
{
    const QList<QByteArray> fields = rest.split('\0');
    const SaslPlainMessage message(
        QString::fromUtf8(fields.value(0)), QString::fromUtf8(fields.value(1)), fields.value(2));
    (void)message.value();
}

void driver(const QList<QByteArray> &lines, quint8 flags)
{
    QCA::SASL sasl;
    bool waitingForServer = false;
    bool finished = false;
    QByteArray clientNonceSent;
    QObject::connect(&sasl, &QCA::SASL::clientStarted, [&](bool, const QByteArray &data) {
        waitingForServer = true;
        clientNonceSent = data;
    });
    QObject::connect(&sasl, &QCA::SASL::nextStep, [&](const QByteArray &) { waitingForServer = true; });
    QObject::connect(&sasl, &QCA::SASL::needParams, [&](const QCA::SASL::Params &params) {
        if (params.needUsername())
            sasl.setUsername(QStringLiteral("user"));
        if (params.needPassword())
            sasl.setPassword(QCA::SecureArray(password));
        if (params.canSendAuthzid() && (flags & 0x10))
            sasl.setAuthzid(QStringLiteral("admin@example.org"));
        if (params.canSendRealm() && (flags & 0x20))
            sasl.setRealm(QStringLiteral("example.org"));
        sasl.continueAfterParams();
    });
    QObject::connect(&sasl, &QCA::SASL::authenticated, [&] { finished = true; });
    QObject::connect(&sasl, &QCA::SASL::error, [&] { finished = true; });

    sasl.setConstraints((flags & 0x08) ? QCA::SASL::AllowPlain : QCA::SASL::AuthFlagsNone, 0, 256);
    const QStringList mechs = QString::fromUtf8(lines.value(0)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    sasl.startClient(QStringLiteral("xmpp"), QStringLiteral("example.org"), mechs);
    pump();

    bool scramFirst = true;
    for (int i = 1; i < lines.size() && !finished; ++i) {
        if (!waitingForServer)
            break;
        waitingForServer = false;
        QByteArray challenge = lines.at(i);
        if (sasl.mechanism() == QLatin1String("SCRAM-SHA-1") && scramFirst) {
            scramFirst = false;
            // A server that answers at all echoes our random nonce; the input says what follows it.
            const int at = int(clientNonceSent.indexOf(",r="));
            if (at >= 0 && challenge.startsWith("r="))
                challenge = "r=" + clientNonceSent.mid(at + 3) + challenge.mid(2);
            QString stored;
            if (!storedFor(challenge, flags & 0x40, &stored))
                break;
            if (!stored.isEmpty())
                sasl.context()->setProperty("scram-salted-password-base64", stored);
        }
        sasl.putStep(challenge);
        pump();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KivoraFuzz::initialise();
    static QCA::Initializer init;
    if (!QCA::findProvider(QStringLiteral("simplesasl"))) {
        QCA::insertProvider(new QCASimpleSASL, 0);
        QCA::setProviderPriority(QStringLiteral("simplesasl"), 10);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const quint8 selector = data[0];
    const QByteArray rest = KivoraFuzz::bytes(data + 1, size - 1);
    switch (selector & 0x03) {
    case 0:
        digestMd5(rest);
        break;
    case 1:
        scramSha1(KivoraFuzz::split(rest, "\n"), !(selector & 0x04));
        break;
    case 2:
        plain(rest);
        break;
    case 3:
        driver(KivoraFuzz::split(rest, "\n"), selector);
        break;
    }
    return 0;
}
