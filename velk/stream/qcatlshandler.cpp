/*
 * Runs a QCA::TLS object behind the TLSHandler interface and decides whether the peer's
 * certificate names the expected host. Data passes straight through in both directions, but the
 * handshake has a gate: tls_handshaken() only announces the end of the handshake, and success()
 * follows when the owner calls continueAfterHandshake(). In between the owner can ask
 * certMatchesHostname(), which needs the XMPP check enabled before startClient(), because the host
 * is recorded there. Matching first decides whether the host is an IP address; addresses are
 * compared as bytes, names label by label.
 */
#include "qcatlshandler.h"

#include <jid.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtCrypto>

namespace XMPP {

namespace {

QByteArray ipv4Bytes(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return QByteArray();
    QByteArray out;
    for (const QString &p : parts) {
        bool ok = false;
        const uint v = p.toUInt(&ok, 10);
        if (!ok || v > 255)
            return QByteArray();
        out += char(v);
    }
    return out;
}

// Fills a zeroed 16-byte buffer from the last group to the first. split() turns :: into an empty
// part, so 2001:db8::1 arrives as four parts with the third one empty.
QByteArray ipv6Bytes(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    const int n = parts.size();
    if (n < 3 || n > 8)
        return QByteArray();
    QByteArray out(16, '\0');
    int at = 16; // fill from the end
    // Stores one group in network byte order just below at. It fails once the buffer is full,
    // which is how surplus groups are refused.
    auto putGroup = [&out, &at](uint v) {
        if (at < 2)
            return false;
        out[at - 1] = char(v & 0xff);
        out[at - 2] = char((v >> 8) & 0xff);
        at -= 2;
        return true;
    };
    const bool endsInIpv4 = parts.last().contains(QLatin1Char('.'));
    for (int i = n - 1; i >= 0; --i) {
        const QString &p = parts.at(i);
        if (p.contains(QLatin1Char('.'))) {
            if (i != n - 1)
                return QByteArray();
            const QByteArray v4 = ipv4Bytes(p);
            if (v4.isEmpty() || at < 4)
                return QByteArray();
            for (int k = 3; k >= 0; --k)
                out[--at] = v4.at(k);
            continue;
        }
        if (!p.isEmpty()) {
            bool ok = false;
            const uint v = p.toUInt(&ok, 16);
            if (!ok || v > 0xffff || !putGroup(v))
                return QByteArray();
            continue;
        }
        // An empty last part is valid only as the end of a trailing ::, so the part before it must
        // be empty too. For 1:: this part writes one zero group and the middle one writes the
        // other six.
        if (i == n - 1) {
            if (n < 2 || !parts.at(n - 2).isEmpty())
                return QByteArray();
            if (!putGroup(0))
                return QByteArray();
            continue;
        }
        if (i == 0) {
            if (!parts.at(1).isEmpty())
                return QByteArray();
            if (!putGroup(0))
                return QByteArray();
            break;
        }
        int zeros = 9 - n - (endsInIpv4 ? 1 : 0);
        for (int k = 0; k < zeros; ++k)
            if (!putGroup(0))
                return QByteArray();
    }
    return out;
}

// A name from the certificate against a prepared host. A wildcard counts only as
// the whole left-most label of a name with at least three labels (RFC 6125).
bool domainMatches(QString name, const QString &host)
{
    name = name.trimmed();
    // The host loses its trailing dot in certificateMatchesHost(); without the same step here the
    // label counts would differ.
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty())
        return false;
    name = name.toLower();
    // The host has been through toAce(), so a certificate name must already be in ASCII form; one
    // with raw non-ASCII letters is refused, not converted.
    static const QRegularExpression bad(QStringLiteral("[^a-z0-9\\.\\*\\-]"));
    if (name.contains(bad))
        return false;

    const QStringList nameLabels = name.split(QLatin1Char('.'));
    const QStringList hostLabels = host.split(QLatin1Char('.'));
    // Equal counts make a wildcard stand for exactly one label: *.example.org matches
    // a.example.org, but neither example.org nor a.b.example.org.
    if (nameLabels.size() != hostLabels.size())
        return false;
    for (const QString &l : nameLabels)
        if (l.isEmpty())
            return false;
    for (const QString &l : hostLabels)
        if (l.isEmpty())
            return false;
    for (int i = 0; i < nameLabels.size(); ++i) {
        const QString &nl = nameLabels.at(i);
        if (nl.contains(QLatin1Char('*'))) {
            if (i != 0 || nl != QLatin1String("*") || nameLabels.size() < 3)
                return false;
            continue;
        }
        if (nl != hostLabels.at(i))
            return false;
    }
    return true;
}

// Compares bytes, not text, so 2001:DB8::1 equals 2001:db8:0:0:0:0:0:1. Square brackets around the
// name are dropped first.
bool addressMatches(QString name, const QByteArray &bytes)
{
    name = name.trimmed();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    if (name.isEmpty())
        return false;
    const QByteArray other = QCATLSHandler::ipAddressBytes(name);
    return !other.isEmpty() && other == bytes;
}

} // namespace

QByteArray QCATLSHandler::ipAddressBytes(const QString &text)
{
    // The colon is tested first because an IPv6 address may end in dotted IPv4 and so contain both
    // characters.
    if (text.contains(QLatin1Char(':')))
        return ipv6Bytes(text);
    if (text.contains(QLatin1Char('.')))
        return ipv4Bytes(text);
    return QByteArray();
}

bool QCATLSHandler::certificateMatchesHost(const QCA::Certificate &cert, const QString &hostText)
{
    const QCA::CertificateInfo info = cert.subjectInfo();
    const QStringList dnsNames = info.values(QCA::CertificateInfoType(QCA::DNS));
    const QStringList ipNames = info.values(QCA::CertificateInfoType(QCA::IPAddress));
    // A certificate that names its hosts names none in its common name.
    const QStringList commonNames = dnsNames.isEmpty() && ipNames.isEmpty()
        ? info.values(QCA::CertificateInfoType(QCA::CommonName))
        : QStringList();

    const QByteArray ip = ipAddressBytes(hostText);
    if (ip.isEmpty()) {
        // toAce() returns nothing for a name it cannot convert, and the empty check below turns
        // that into no match. Wildcards belong to the certificate side, so a host containing one
        // is refused.
        QString host = QString::fromLatin1(QUrl::toAce(hostText.toLower()));
        if (host.contains(QLatin1Char('*')))
            return false;
        if (host.endsWith(QLatin1Char('.')))
            host.chop(1);
        if (host.isEmpty())
            return false;
        for (const QString &n : dnsNames)
            if (domainMatches(n, host))
                return true;
        for (const QString &n : commonNames)
            if (domainMatches(n, host))
                return true;
        return false;
    }

    // An address may also stand as text in a DNS or common name, so these lists are searched too,
    // without any wildcard rule.
    for (const QStringList *list : { &ipNames, &dnsNames, &commonNames })
        for (const QString &n : *list)
            if (addressMatches(n, ip))
                return true;
    return false;
}

class QCATLSHandler::Private {
public:
    QCA::TLS *tls = nullptr;
    // 0 until a handshake ends, 2 while the owner has to decide, 3 once continued; reset() and
    // errors return it to 0.
    int handshakeState = 0;
    // -1 means no error since the last startClient(); reset() keeps the value readable.
    int lastError = -1;
    QString checkHost;
    bool xmppCertificateCheck = false;
};

QCATLSHandler::QCATLSHandler(QCA::TLS *tls)
    : TLSHandler(tls)
    , d(new Private)
{
    d->tls = tls;
    connect(tls, &QCA::TLS::handshaken, this, &QCATLSHandler::tls_handshaken);
    connect(tls, &QCA::SecureLayer::readyRead, this, &QCATLSHandler::tls_readyRead);
    connect(tls, &QCA::SecureLayer::readyReadOutgoing, this, &QCATLSHandler::tls_readyReadOutgoing);
    connect(tls, &QCA::SecureLayer::closed, this, &QCATLSHandler::tls_closed);
    connect(tls, &QCA::SecureLayer::error, this, &QCATLSHandler::tls_error);
}

QCATLSHandler::~QCATLSHandler()
{
    delete d;
}

QCA::TLS *QCATLSHandler::tls() const
{
    return d->tls;
}

int QCATLSHandler::tlsError() const
{
    return d->lastError;
}

void QCATLSHandler::enableXmppCertificateCheck(bool enable)
{
    d->xmppCertificateCheck = enable;
}

bool QCATLSHandler::certMatchesHostname()
{
    // False also means that the check is off or that the peer sent no certificate, not just that
    // the names differ.
    if (!d->xmppCertificateCheck)
        return false;
    const QCA::CertificateChain chain = d->tls->peerCertificateChain();
    if (chain.isEmpty())
        return false;
    const QCA::Certificate &cert = chain.primary();
    if (certificateMatchesHost(cert, d->checkHost))
        return true;

    // The XMPP names in the certificate are a second chance after the host rules, compared as
    // parsed Jid values.
    const Jid host(d->checkHost);
    const QStringList xmppNames = cert.subjectInfo().values(QCA::CertificateInfoType(QCA::XMPP));
    for (const QString &n : xmppNames)
        if (host.compare(Jid(n), true))
            return true;
    return false;
}

void QCATLSHandler::reset()
{
    d->tls->reset();
    d->handshakeState = 0;
}

void QCATLSHandler::startClient(const QString &host)
{
    d->handshakeState = 0;
    d->lastError = -1;
    // The host always goes out as SNI. With the XMPP check the owner judges the name
    // with certMatchesHostname() and ignores QCA's own host result.
    if (d->xmppCertificateCheck)
        d->checkHost = host;
    d->tls->startClient(host);
}

void QCATLSHandler::write(const QByteArray &plain)
{
    d->tls->write(plain);
}

void QCATLSHandler::writeIncoming(const QByteArray &encrypted)
{
    d->tls->writeIncoming(encrypted);
}

void QCATLSHandler::continueAfterHandshake()
{
    // A call before the handshake has ended, or after an error, must not report success.
    if (d->handshakeState != 2)
        return;
    d->tls->continueAfterStep();
    emit success();
    d->handshakeState = 3;
}

void QCATLSHandler::tls_handshaken()
{
    d->handshakeState = 2;
    emit tlsHandshaken();
}

void QCATLSHandler::tls_readyRead()
{
    emit readyRead(d->tls->read());
}

void QCATLSHandler::tls_readyReadOutgoing()
{
    int plain = 0;
    const QByteArray a = d->tls->readOutgoing(&plain);
    emit readyReadOutgoing(a, plain);
}

void QCATLSHandler::tls_closed()
{
    emit closed();
}

void QCATLSHandler::tls_error()
{
    // Stored before fail() goes out, because SecureLayer reports TLS failures with code 0 and the
    // real code has to be fetched through tlsError().
    d->lastError = d->tls->errorCode();
    d->handshakeState = 0;
    emit fail();
}

} // namespace XMPP
