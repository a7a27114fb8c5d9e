/*
 * Computes a client's whole DIGEST-MD5 answer inside the constructor. The challenge is parsed into
 * one property list, its nonce is hashed together with the login data, and a second list is
 * serialised as the reply. Callers test isValid() before using value(), because a challenge that
 * cannot be parsed leaves the value empty.
 */
#include "digestmd5response.h"

#include "digestmd5proplist.h"
#include "saslnonce.h"

#include <QtCrypto>

namespace XMPP {

namespace {
QByteArray md5(const QByteArray &a)
{
    return QCA::Hash(QStringLiteral("md5")).hash(a).toByteArray();
}

QByteArray md5Hex(const QByteArray &a)
{
    return QCA::Hash(QStringLiteral("md5")).hashToString(a).toLatin1();
}
} // namespace

DigestMd5Response::DigestMd5Response(const QByteArray &challenge, const QString &service, const QString &host,
    const QString &realm, const QString &user, const QString &authzid, const QByteArray &password,
    const QByteArray &cnonceIn)
{
    DigestMd5PropList in;
    if (!in.fromString(challenge))
        return;

    QByteArray realmBytes = realm.toUtf8();
    if (realm.isEmpty())
        realmBytes = QString::fromUtf8(in.get("realm")).toUtf8();
    const QByteArray nonce = in.get("nonce");
    const QByteArray cnonce = cnonceIn.isEmpty() ? makeSaslClientNonce() : cnonceIn;
    const QByteArray nc = "00000001";
    const QByteArray qop = "auth";
    const QByteArray uri = service.toUtf8() + '/' + host.toUtf8();

    // The inner digest goes in as 16 raw bytes, while the digests further down are 32 hex
    // characters; swapping the forms gives a response the server rejects.
    QByteArray a1 = md5(user.toUtf8() + ':' + realmBytes + ':' + password) + ':' + nonce + ':' + cnonce;
    if (!authzid.isEmpty())
        a1 += ':' + authzid.toUtf8();
    const QByteArray a2 = "AUTHENTICATE:" + uri;
    const QByteArray response
        = md5Hex(md5Hex(a1) + ':' + nonce + ':' + nc + ':' + cnonce + ':' + qop + ':' + md5Hex(a2));

    DigestMd5PropList out;
    out.set("username", user.toUtf8());
    if (!realmBytes.isEmpty())
        out.set("realm", realmBytes);
    out.set("nonce", nonce);
    out.set("cnonce", cnonce);
    out.set("nc", nc);
    out.set("digest-uri", uri);
    out.set("qop", qop);
    out.set("response", response);
    out.set("charset", "utf-8");
    // The server rebuilds the hash from this field, so it is sent exactly when a1 included it.
    if (!authzid.isEmpty())
        out.set("authzid", authzid.toUtf8());
    m_value = out.toString();
    m_valid = true;
}

} // namespace XMPP
