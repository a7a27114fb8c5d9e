/*
 * Makes X.509 certificates for tests with OpenSSL. The constructor creates a self-signed P-256
 * authority in a folder; the issue methods then produce leaf certificates signed by it, by their
 * own key or by a second authority. Each leaf passes through make(): generateKey() gives it a new
 * key, build() fills in and signs the certificate, and store() writes both as PEM files and
 * returns paths and text. A failed step shows as a null or empty result, and store() and
 * createAuthority() keep the reason for errorString(). The untrusted and the expired authority are
 * made on first use and owned by this one.
 */
#include "testcertificateauthority.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslKey>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace KivoraTest {

namespace {

const char xmppAddrOid[] = "1.3.6.1.5.5.7.8.5";

// The free function is a template argument, so the deleter holds no data. It must return void,
// which is why BIO_free_all is used and not BIO_free, which returns an int.
template<typename T, void (*Free)(T *)> struct Deleter {
    void operator()(T *p) const { Free(p); }
};

using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BigNumPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES, GENERAL_NAMES_free>>;

// Empties the thread's OpenSSL error queue, oldest entry first, and joins the entries to the text
// with ": ". Draining it keeps these errors out of the next failure's message.
QString takeOpenSslError(const char *what)
{
    QString text = QString::fromLatin1(what);
    unsigned long code;
    while ((code = ERR_get_error()) != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += QStringLiteral(": ") + QString::fromLatin1(buffer);
    }
    return text;
}

// Gives null when OpenSSL cannot make the key; a type other than Rsa2048 gets a P-256 key.
PKeyPtr generateKey(TestCertificateAuthority::KeyType type)
{
    if (type == TestCertificateAuthority::KeyType::Rsa2048)
        return PKeyPtr(EVP_RSA_gen(2048));
    return PKeyPtr(EVP_EC_gen("P-256"));
}

QByteArray bioContents(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The memory belongs to the BIO, so the bytes are copied to outlive it.
    return QByteArray(data, int(size));
}

QByteArray certificateToPem(X509 *cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        return QByteArray();
    return bioContents(bio.get());
}

// No cipher or passphrase is given, so the key is written unencrypted and Certificate::key() can
// read it back without a prompt.
QByteArray keyToPem(EVP_PKEY *key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return QByteArray();
    return bioContents(bio.get());
}

// The value uses the syntax of OpenSSL's configuration files, such as "critical,CA:TRUE". The
// context supplies the certificates that values like "hash" and "keyid" are worked out from.
bool addTextExtension(X509 *cert, X509V3_CTX *ctx, int nid, const char *value)
{
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    if (!ext)
        return false;
    // X509_add_ext adds a copy at the end (-1), so the extension made here is freed whether or not
    // that worked.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

bool appendString(GENERAL_NAMES *names, int type, const QByteArray &value)
{
    ASN1_IA5STRING *text = ASN1_IA5STRING_new();
    GENERAL_NAME *name = GENERAL_NAME_new();
    // Until the value is set into the name, the two are separate objects and both must be freed on
    // failure; the free functions accept null.
    if (!text || !name || ASN1_STRING_set(text, value.constData(), int(value.size())) != 1) {
        ASN1_IA5STRING_free(text);
        GENERAL_NAME_free(name);
        return false;
    }
    // From here the name owns the text, and after the push the list owns the name. The push
    // returns the new count, so 0 or less means failure.
    GENERAL_NAME_set0_value(name, type, text);
    return sk_GENERAL_NAME_push(names, name) > 0;
}

bool appendIpAddress(GENERAL_NAMES *names, const QString &address)
{
    ASN1_OCTET_STRING *octets = a2i_IPADDRESS(address.toLatin1().constData());
    if (!octets)
        return false;
    GENERAL_NAME *name = GENERAL_NAME_new();
    if (!name) {
        ASN1_OCTET_STRING_free(octets);
        return false;
    }
    GENERAL_NAME_set0_value(name, GEN_IPADD, octets);
    return sk_GENERAL_NAME_push(names, name) > 0;
}

// An XMPP address has no name type of its own: it goes in as an "other name", an object identifier
// paired with a UTF-8 string, so non-ASCII addresses keep their characters.
bool appendXmppAddress(GENERAL_NAMES *names, const QString &address)
{
    const QByteArray utf8 = address.toUtf8();
    // The 1 accepts only the dotted number form, not an object's registered name.
    ASN1_OBJECT *oid = OBJ_txt2obj(xmppAddrOid, 1);
    ASN1_UTF8STRING *text = ASN1_UTF8STRING_new();
    ASN1_TYPE *value = ASN1_TYPE_new();
    GENERAL_NAME *name = GENERAL_NAME_new();
    if (!oid || !text || !value || !name || ASN1_STRING_set(text, utf8.constData(), int(utf8.size())) != 1) {
        ASN1_OBJECT_free(oid);
        ASN1_UTF8STRING_free(text);
        ASN1_TYPE_free(value);
        GENERAL_NAME_free(name);
        return false;
    }
    // The value owns the text from here on, so the failure branch below frees the value and not
    // the text as well.
    ASN1_TYPE_set(value, V_ASN1_UTF8STRING, text);
    if (GENERAL_NAME_set0_othername(name, oid, value) != 1) {
        ASN1_OBJECT_free(oid);
        ASN1_TYPE_free(value);
        GENERAL_NAME_free(name);
        return false;
    }
    return sk_GENERAL_NAME_push(names, name) > 0;
}

bool addSubjectAltNames(X509 *cert, const TestCertificateAuthority::Request &request)
{
    // No names means no extension at all, since an empty list of alternative names is not valid in
    // a certificate.
    if (request.dnsNames.isEmpty() && request.ipAddresses.isEmpty() && request.xmppAddresses.isEmpty())
        return true;
    GeneralNamesPtr names(sk_GENERAL_NAME_new_null());
    if (!names)
        return false;
    for (const QString &dns : request.dnsNames) {
        if (!appendString(names.get(), GEN_DNS, dns.toLatin1()))
            return false;
    }
    for (const QString &ip : request.ipAddresses) {
        if (!appendIpAddress(names.get(), ip))
            return false;
    }
    for (const QString &jid : request.xmppAddresses) {
        if (!appendXmppAddress(names.get(), jid))
            return false;
    }
    // The list is encoded into the certificate, so it is still ours and freed on return. The 0
    // marks the extension as not critical, and the default mode fails if one is already there.
    return X509_add1_ext_i2d(cert, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) == 1;
}

bool setRandomSerial(X509 *cert)
{
    BigNumPtr serial(BN_new());
    // 127 bits keeps the serial positive and unique enough for one test run.
    return serial && BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1
        && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) != nullptr;
}

// File names come from common names; keep only characters that cannot leave the folder.
QString fileStem(int sequence, const QString &commonName)
{
    // "*.example.org" becomes "_.example.org", and "../x" becomes first ".._x", then "__x", so no
    // stem starts with a dot or holds a separator.
    QString stem = commonName;
    stem.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    stem.replace(QRegularExpression(QStringLiteral("^\\.+")), QStringLiteral("_"));
    // The number keeps certificates with the same common name apart: sequence 7 and "localhost"
    // give "007-localhost". The stem is cut to 64 characters to bound the file name.
    return QStringLiteral("%1-%2").arg(sequence, 3, 10, QLatin1Char('0')).arg(stem.left(64));
}

bool writeFile(const QString &path, const QByteArray &data, bool secret)
{
    // QSaveFile writes to a temporary file and renames it in commit(), so a failed write leaves no
    // half file under the final name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Narrowed to the owner while the file is still empty, before the key's bytes go in.
    if (secret)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(data) == data.size() && file.commit();
}

} // namespace

class TestCertificateAuthority::Private {
public:
    // Decides which extensions build() adds; the signing key is chosen separately by the caller.
    enum class Role { Authority, Leaf, SelfSignedLeaf };

    // Set only when the caller named no folder. It deletes the folder with the authority, after
    // which file paths handed out earlier lead nowhere, while the PEM text in a Certificate stays
    // usable.
    QScopedPointer<QTemporaryDir> ownDirectory;
    QString directory;
    QString name;
    // The last failure. Later successes do not clear it, so judge a call by its result, not by
    // this text.
    QString error;
    PKeyPtr key;
    X509Ptr cert;
    QString certificateFile;
    QString keyFile;
    QByteArray certificatePem;
    // Raised by every store(), so the authority's own files take 001 and the first leaf takes 002.
    int sequence = 0;
    QScopedPointer<TestCertificateAuthority> untrusted;
    QScopedPointer<TestCertificateAuthority> expired;
    // The authority's own end of validity; empty: a year on.
    QDateTime authorityNotAfter;

    X509Ptr build(const Request &request, Role role, EVP_PKEY *subjectKey, X509 *issuer, EVP_PKEY *issuerKey);
    Certificate store(const QString &commonName, X509 *cert, EVP_PKEY *key);
    Certificate make(const Request &request, bool selfSigned);
    bool createAuthority();
};

// A null issuer makes a self-signed certificate: its own subject becomes the issuer name, and the
// caller passes the subject's key as issuerKey too. Otherwise issuerKey must be the issuer's
// private key, or the signature will not verify.
X509Ptr TestCertificateAuthority::Private::build(
    const Request &request, Role role, EVP_PKEY *subjectKey, X509 *issuer, EVP_PKEY *issuerKey)
{
    X509Ptr cert(X509_new());
    if (!cert)
        return nullptr;

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Without dates in the request, a certificate made at 12:00 is valid from 11:00 that day until
    // 30 days later, so it is already valid when first used.
    const QDateTime notBefore = request.notBefore.isValid() ? request.notBefore : now.addSecs(-3600);
    const QDateTime notAfter = request.notAfter.isValid() ? request.notAfter : now.addDays(30);

    // This points into the certificate, so entries added to it change the certificate directly.
    X509_NAME *subject = X509_get_subject_name(cert.get());
    const QByteArray commonName = request.commonName.toUtf8();
    // The version field counts from zero: 2 stands for version 3, the one that allows extensions.
    if (X509_set_version(cert.get(), 2) != 1 || !setRandomSerial(cert.get())
        || !ASN1_TIME_set(X509_getm_notBefore(cert.get()), time_t(notBefore.toSecsSinceEpoch()))
        || !ASN1_TIME_set(X509_getm_notAfter(cert.get()), time_t(notAfter.toSecsSinceEpoch()))
        || X509_NAME_add_entry_by_txt(
               subject, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("Kivora Tests"), -1, -1, 0)
            != 1
        || X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
               reinterpret_cast<const unsigned char *>(commonName.constData()), int(commonName.size()), -1, 0)
            != 1
        || X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer ? issuer : cert.get())) != 1
        || X509_set_pubkey(cert.get(), subjectKey) != 1) {
        return nullptr;
    }
    for (const QString &extra : request.extraCommonNames) {
        const QByteArray name = extra.toUtf8();
        if (X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                reinterpret_cast<const unsigned char *>(name.constData()), int(name.size()), -1, 0)
            != 1)
            return nullptr;
    }

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // A self-signed certificate stands in as its own issuer, so identifiers are taken from itself.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);

    const bool isRsa = EVP_PKEY_get_base_id(subjectKey) == EVP_PKEY_RSA;
    // The order matters: the authority identifier copies the issuer's subject key identifier,
    // which for a self-signed certificate is the one added just before. The public key must be set
    // by then, as "hash" is computed from it.
    bool ok = addTextExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash")
        && addTextExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
    if (role == Role::Authority) {
        ok = ok && addTextExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE")
            && addTextExtension(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // Both usages are listed so that one certificate can serve at either end of a TLS
        // connection.
        ok = ok && addTextExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE")
            && addTextExtension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth,clientAuth")
            && addSubjectAltNames(cert.get(), request);
        // A key usage without keyCertSign would stop a self-signed certificate from
        // counting as its own issuer, which is how peers recognise one.
        if (role == Role::Leaf) {
            // Key encipherment is for RSA key exchange, where the peer encrypts to the
            // certificate's key; an EC key only signs here.
            ok = ok
                && addTextExtension(cert.get(), &ctx, NID_key_usage,
                    isRsa ? "critical,digitalSignature,keyEncipherment" : "critical,digitalSignature");
        }
    }
    // Signing comes last because the signature covers every field and extension; a change after it
    // would break the certificate. It returns the signature's size, 0 on failure.
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

// Encodes both parts before touching the disk and fills in the result only after both files are
// written, so a failure returns it empty.
TestCertificateAuthority::Certificate TestCertificateAuthority::Private::store(
    const QString &commonName, X509 *cert, EVP_PKEY *key)
{
    Certificate result;
    const QString stem = QDir(directory).filePath(fileStem(++sequence, commonName));
    const QByteArray certificatePem = certificateToPem(cert);
    const QByteArray keyPem = keyToPem(key);
    if (certificatePem.isEmpty() || keyPem.isEmpty()) {
        error = takeOpenSslError("cannot encode the certificate");
        return result;
    }
    if (!writeFile(stem + QStringLiteral(".crt"), certificatePem, false)
        || !writeFile(stem + QStringLiteral(".key"), keyPem, true)) {
        error = QStringLiteral("cannot write %1.crt/.key").arg(stem);
        return result;
    }
    result.certificateFile = stem + QStringLiteral(".crt");
    result.keyFile = stem + QStringLiteral(".key");
    result.certificatePem = certificatePem;
    result.keyPem = keyPem;
    return result;
}

TestCertificateAuthority::Certificate TestCertificateAuthority::Private::make(const Request &request, bool selfSigned)
{
    // Without a working authority even self-signed certificates are refused; the error text from
    // its creation is left as it was.
    if (!cert || !key)
        return Certificate();
    PKeyPtr subjectKey = generateKey(request.keyType);
    if (!subjectKey) {
        error = takeOpenSslError("cannot generate a key");
        return Certificate();
    }
    // The self-signed form uses the new key both as subject and as signer and names no issuer; the
    // other form is signed with the authority's certificate and key.
    X509Ptr leaf = selfSigned ? build(request, Role::SelfSignedLeaf, subjectKey.get(), nullptr, subjectKey.get())
                              : build(request, Role::Leaf, subjectKey.get(), cert.get(), key.get());
    if (!leaf) {
        error = takeOpenSslError("cannot make the certificate");
        return Certificate();
    }
    return store(request.commonName, leaf.get(), subjectKey.get());
}

// Can be run again on the same object: key and certificate are replaced and the new files get the
// next number. expiredAuthorityPem() relies on this.
bool TestCertificateAuthority::Private::createAuthority()
{
    key = generateKey(KeyType::EcP256);
    if (!key) {
        error = takeOpenSslError("cannot generate the authority key");
        return false;
    }
    Request request;
    request.commonName = name;
    // Wide enough that expired and future certificates still fall inside it.
    request.notBefore = QDateTime::currentDateTimeUtc().addDays(-365);
    request.notAfter = authorityNotAfter.isValid() ? authorityNotAfter : QDateTime::currentDateTimeUtc().addDays(365);
    cert = build(request, Role::Authority, key.get(), nullptr, key.get());
    if (!cert) {
        error = takeOpenSslError("cannot make the authority certificate");
        return false;
    }
    const Certificate stored = store(QStringLiteral("ca"), cert.get(), key.get());
    if (stored.isNull()) {
        // isValid() looks at cert alone, so it is dropped when the files could not be stored.
        cert.reset();
        return false;
    }
    certificateFile = stored.certificateFile;
    keyFile = stored.keyFile;
    certificatePem = stored.certificatePem;
    return true;
}

// Parsed from the PEM text in memory, so it works even after the files are gone.
QSslCertificate TestCertificateAuthority::Certificate::certificate() const
{
    return QSslCertificate(certificatePem, QSsl::Pem);
}

QSslKey TestCertificateAuthority::Certificate::key() const
{
    BioPtr bio(BIO_new_mem_buf(keyPem.constData(), int(keyPem.size())));
    PKeyPtr parsed(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!parsed)
        return QSslKey();
    // QSslKey must be told the algorithm in advance, so OpenSSL parses the key first to learn it.
    // An empty or unreadable key gives a null QSslKey.
    const bool isRsa = EVP_PKEY_get_base_id(parsed.get()) == EVP_PKEY_RSA;
    return QSslKey(keyPem, isRsa ? QSsl::Rsa : QSsl::Ec);
}

// Failures do not throw: the object then exists with isValid() false and the reason in
// errorString(). A folder named by the caller is created if needed and is not removed afterwards.
TestCertificateAuthority::TestCertificateAuthority(const QString &directory, const QString &name)
    : d(new Private)
{
    d->name = name;
    if (directory.isEmpty()) {
        d->ownDirectory.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/kivora-ca-XXXXXX")));
        if (!d->ownDirectory->isValid()) {
            d->error = QStringLiteral("cannot create a temporary folder: %1").arg(d->ownDirectory->errorString());
            return;
        }
        d->directory = d->ownDirectory->path();
    } else {
        d->directory = directory;
        if (!QDir().mkpath(directory)) {
            d->error = QStringLiteral("cannot create %1").arg(directory);
            return;
        }
    }
    d->createAuthority();
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

bool TestCertificateAuthority::isValid() const
{
    return d->cert != nullptr;
}

QString TestCertificateAuthority::errorString() const
{
    return d->error;
}

QString TestCertificateAuthority::directory() const
{
    return d->directory;
}

QString TestCertificateAuthority::name() const
{
    return d->name;
}

QString TestCertificateAuthority::certificateFile() const
{
    return d->certificateFile;
}

QByteArray TestCertificateAuthority::certificatePem() const
{
    return d->certificatePem;
}

QSslCertificate TestCertificateAuthority::certificate() const
{
    return QSslCertificate(d->certificatePem, QSsl::Pem);
}

QString TestCertificateAuthority::keyFile() const
{
    return d->keyFile;
}

TestCertificateAuthority::Certificate TestCertificateAuthority::issue(const QString &commonName,
    const QStringList &dnsNames, const QStringList &ipAddresses, const QDateTime &notBefore, const QDateTime &notAfter)
{
    // Invalid dates are passed on as they are; build() replaces each with its default.
    Request request;
    request.commonName = commonName;
    request.dnsNames = dnsNames;
    request.ipAddresses = ipAddresses;
    request.notBefore = notBefore;
    request.notAfter = notAfter;
    return issue(request);
}

TestCertificateAuthority::Certificate TestCertificateAuthority::issue(const Request &request)
{
    return d->make(request, false);
}

TestCertificateAuthority::Certificate TestCertificateAuthority::issueExpired(
    const QString &commonName, const QStringList &dnsNames, const QStringList &ipAddresses)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The range lies inside the authority's own, which began a year ago, so the leaf's dates are
    // the only ones that have run out.
    return issue(commonName, dnsNames, ipAddresses, now.addDays(-30), now.addDays(-1));
}

TestCertificateAuthority::Certificate TestCertificateAuthority::issueSelfSigned(
    const QString &commonName, const QStringList &dnsNames, const QStringList &ipAddresses)
{
    Request request;
    request.commonName = commonName;
    request.dnsNames = dnsNames;
    request.ipAddresses = ipAddresses;
    return issueSelfSigned(request);
}

TestCertificateAuthority::Certificate TestCertificateAuthority::issueSelfSigned(const Request &request)
{
    return d->make(request, true);
}

// The signature is sound, but its authority has another key and name, so a client that trusts only
// this authority's certificate must refuse it.
TestCertificateAuthority::Certificate TestCertificateAuthority::issueUntrusted(
    const QString &commonName, const QStringList &dnsNames, const QStringList &ipAddresses)
{
    TestCertificateAuthority *stranger = untrustedAuthority();
    if (!stranger->isValid()) {
        d->error = stranger->errorString();
        return Certificate();
    }
    return stranger->issue(commonName, dnsNames, ipAddresses);
}

TestCertificateAuthority::Certificate TestCertificateAuthority::issueByExpiredAuthority(
    const QString &commonName, const QStringList &dnsNames)
{
    // Called for its side effect of creating the expired authority. The leaf gets the default
    // dates and is itself still valid; only its issuer ended a day ago.
    expiredAuthorityPem();
    return d->expired ? d->expired->issue(commonName, dnsNames) : Certificate();
}

QByteArray TestCertificateAuthority::expiredAuthorityPem()
{
    if (!d->expired) {
        // The constructor already makes an authority with normal dates, as 001-ca in a temporary
        // folder. Running createAuthority() again with the new end date adds 002-ca, and that one
        // is used.
        auto *authority = new TestCertificateAuthority(QString(), QStringLiteral("Kivora Expired Test CA"));
        // Made again with dates that ended yesterday.
        authority->d->authorityNotAfter = QDateTime::currentDateTimeUtc().addDays(-1);
        if (!authority->d->createAuthority()) {
            // Nothing is kept after a failure, so the next call tries again.
            delete authority;
            return QByteArray();
        }
        d->expired.reset(authority);
    }
    return d->expired->certificatePem();
}

// Never null, but it may be invalid, and then it is kept and not made again. This object owns it,
// so the pointer must not be deleted or used after it.
TestCertificateAuthority *TestCertificateAuthority::untrustedAuthority()
{
    if (!d->untrusted) {
        d->untrusted.reset(new TestCertificateAuthority(
            QDir(d->directory).filePath(QStringLiteral("untrusted")), QStringLiteral("Kivora Untrusted Test CA")));
    }
    return d->untrusted.data();
}

} // namespace KivoraTest
