#include "cert_p.h"
#include "qcabasic.h"

#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtCore/QtEndian>
#include <QtNetwork/QHostAddress>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

namespace QCA {

namespace {

QByteArray bioContents(BIO *bio)
{
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(n));
}

// Certificates and CRLs share their DER and PEM coding; only OpenSSL's functions differ.
template<typename T> QByteArray encodeDer(const T *obj, int (*i2d)(const T *, unsigned char **))
{
    unsigned char *der = nullptr;
    const int n = i2d(obj, &der);
    if (n <= 0)
        return QByteArray();
    const QByteArray out(reinterpret_cast<const char *>(der), n);
    OPENSSL_free(der);
    return out;
}

template<typename T> QString encodePem(const T *obj, int (*write)(BIO *, const T *))
{
    BIO *bio = BIO_new(BIO_s_mem());
    write(bio, obj);
    const QString out = QString::fromLatin1(bioContents(bio));
    BIO_free(bio);
    return out;
}

template<typename T>
T *decodeDer(const QByteArray &a, T *(*d2i)(T **, const unsigned char **, long), ConvertResult *result)
{
    const auto *p = reinterpret_cast<const unsigned char *>(a.constData());
    T *obj = d2i(nullptr, &p, long(a.size()));
    if (result)
        *result = obj ? ConvertGood : ErrorDecode;
    return obj;
}

template<typename T>
T *decodePem(const QString &s, T *(*read)(BIO *, T **, pem_password_cb *, void *), ConvertResult *result)
{
    const QByteArray pem = s.toLatin1();
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    T *obj = read(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (result)
        *result = obj ? ConvertGood : ErrorDecode;
    return obj;
}

// The whole file; false, with ErrorFile in result, when it cannot be opened.
bool readFile(const QString &fileName, QByteArray *data, ConvertResult *result)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (result)
            *result = ErrorFile;
        return false;
    }
    *data = f.readAll();
    return true;
}

QDateTime fromAsn1Time(const ASN1_TIME *t)
{
    if (!t)
        return QDateTime();
    struct tm tm = {};
    if (!ASN1_TIME_to_tm(t, &tm))
        return QDateTime();
    return QDateTime(
        QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
}

QString asn1String(const ASN1_STRING *s)
{
    unsigned char *utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, s);
    if (n < 0)
        return QString();
    const QString out = QString::fromUtf8(reinterpret_cast<const char *>(utf8), n);
    OPENSSL_free(utf8);
    return out;
}

struct NidType {
    int nid;
    CertificateInfoTypeKnown known;
};

const NidType dnTypes[] = {
    { NID_commonName, CommonName },
    { NID_pkcs9_emailAddress, EmailLegacy },
    { NID_organizationName, Organization },
    { NID_organizationalUnitName, OrganizationalUnit },
    { NID_localityName, Locality },
    { NID_stateOrProvinceName, State },
    { NID_countryName, Country },
};

const char *const xmppAddrOid = "1.3.6.1.5.5.7.8.5";

CertificateInfoOrdered nameInfo(const X509_NAME *name)
{
    CertificateInfoOrdered out;
    if (!name)
        return out;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY *e = X509_NAME_get_entry(name, i);
        const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(e));
        const QString value = asn1String(X509_NAME_ENTRY_get_data(e));
        bool found = false;
        for (const NidType &t : dnTypes) {
            if (t.nid == nid) {
                out += CertificateInfoPair(t.known, value);
                found = true;
                break;
            }
        }
        if (!found) {
            char oid[128];
            OBJ_obj2txt(oid, sizeof(oid), X509_NAME_ENTRY_get_object(e), 1);
            out += CertificateInfoPair(CertificateInfoType(QString::fromLatin1(oid), CertificateInfoType::DN), value);
        }
    }
    return out;
}

CertificateInfoOrdered altNames(X509 *x)
{
    CertificateInfoOrdered out;
    auto *names = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr));
    if (!names)
        return out;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME *g = sk_GENERAL_NAME_value(names, i);
        switch (g->type) {
        case GEN_DNS:
            out += CertificateInfoPair(DNS, asn1String(g->d.dNSName));
            break;
        case GEN_EMAIL:
            out += CertificateInfoPair(Email, asn1String(g->d.rfc822Name));
            break;
        case GEN_URI:
            out += CertificateInfoPair(URI, asn1String(g->d.uniformResourceIdentifier));
            break;
        case GEN_IPADD: {
            const ASN1_OCTET_STRING *ip = g->d.iPAddress;
            QHostAddress addr;
            if (ip->length == 4) {
                addr.setAddress(qFromBigEndian<quint32>(ip->data));
            } else if (ip->length == 16) {
                addr.setAddress(reinterpret_cast<const quint8 *>(ip->data));
            }
            if (!addr.isNull())
                out += CertificateInfoPair(IPAddress, addr.toString());
            break;
        }
        case GEN_OTHERNAME: {
            char oid[64];
            OBJ_obj2txt(oid, sizeof(oid), g->d.otherName->type_id, 1);
            const ASN1_TYPE *v = g->d.otherName->value;
            if (qstrcmp(oid, xmppAddrOid) == 0 && v && v->type == V_ASN1_UTF8STRING)
                out += CertificateInfoPair(XMPP, asn1String(v->value.utf8string));
            break;
        }
        default:
            break;
        }
    }
    GENERAL_NAMES_free(names);
    return out;
}

CertificateInfo toMap(const CertificateInfoOrdered &list)
{
    CertificateInfo map;
    // Inserted back to front so that values() lists them in certificate order.
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        map.insert(it->type(), it->value());
    return map;
}

X509_STORE *makeStore(const CertificateCollection &trusted, const QList<CRL> &crls)
{
    X509_STORE *store = X509_STORE_new();
    for (const Certificate &c : trusted.certificates()) {
        if (X509 *x = Certificate::Private::get(c))
            X509_STORE_add_cert(store, x);
    }
    for (const CRL &c : trusted.crls() + crls) {
        if (X509_CRL *x = CRL::Private::get(c))
            X509_STORE_add_crl(store, x);
    }
    return store;
}

Validity verify(X509 *leaf, const CertificateCollection &trusted, const QList<Certificate> &untrusted,
    const QList<CRL> &crls, UsageMode u, ValidateFlags vf)
{
    X509_STORE *store = makeStore(trusted, crls);
    STACK_OF(X509) *chain = sk_X509_new_null();
    for (const Certificate &c : untrusted) {
        if (X509 *x = Certificate::Private::get(c))
            sk_X509_push(chain, x);
    }
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, leaf, chain);
    unsigned long flags = 0;
    if (!trusted.crls().isEmpty() || !crls.isEmpty()) {
        if (!(vf & ValidateRevoked))
            flags |= X509_V_FLAG_CRL_CHECK;
    }
    if (vf & ValidateExpired)
        flags |= X509_V_FLAG_NO_CHECK_TIME;
    if (flags)
        X509_STORE_CTX_set_flags(ctx, flags);
    switch (u) {
    case UsageTLSServer:
        X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER);
        break;
    case UsageTLSClient:
        X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_CLIENT);
        break;
    case UsageEmailProtection:
        X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SMIME_SIGN);
        break;
    case UsageCRLSigning:
        X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_CRL_SIGN);
        break;
    case UsageTimeStamping:
        X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_TIMESTAMP_SIGN);
        break;
    default:
        break;
    }
    const int ok = X509_verify_cert(ctx);
    const Validity v = ok == 1
        ? ValidityGood
        : validityFromX509Error(X509_STORE_CTX_get_error(ctx), X509_STORE_CTX_get_error_depth(ctx));
    X509_STORE_CTX_free(ctx);
    sk_X509_free(chain);
    X509_STORE_free(store);
    return v;
}

// Host-name matching helpers.
QString prepareHost(const QString &host)
{
    QString h = host.trimmed().toLower();
    if (h.endsWith(QLatin1Char('.')))
        h.chop(1);
    if (h.isEmpty())
        return QString();
    const QByteArray ace = QUrl::toAce(h);
    return ace.isEmpty() ? QString() : QString::fromLatin1(ace);
}

bool matchDnsName(QString name, const QString &host)
{
    name = name.trimmed().toLower();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty() || host.isEmpty())
        return false;
    const QByteArray ace = QUrl::toAce(name);
    if (!ace.isEmpty() && !name.contains(QLatin1Char('*')))
        name = QString::fromLatin1(ace);
    const QStringList nameLabels = name.split(QLatin1Char('.'));
    const QStringList hostLabels = host.split(QLatin1Char('.'));
    if (nameLabels.size() != hostLabels.size())
        return false;
    for (int i = 0; i < nameLabels.size(); ++i) {
        const QString &n = nameLabels[i];
        if (n.isEmpty() || hostLabels[i].isEmpty())
            return false;
        if (n.contains(QLatin1Char('*'))) {
            // Only a whole left-most label, and not directly under a top-level domain.
            if (i != 0 || n != QLatin1String("*") || nameLabels.size() < 3)
                return false;
            continue;
        }
        if (n != hostLabels[i])
            return false;
    }
    return true;
}

} // namespace

Validity validityFromX509Error(int code, int depth)
{
    if (code == X509_V_ERR_CERT_HAS_EXPIRED && depth > 0)
        return ErrorExpiredCA;
    return validityFromX509Error(code);
}

Validity validityFromX509Error(int code)
{
    switch (code) {
    case X509_V_OK:
        return ValidityGood;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_INVALID_CA:
        return ErrorInvalidCA;
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return ErrorSignatureFailed;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
        return ErrorExpired;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return ErrorSelfSigned;
    case X509_V_ERR_CERT_REVOKED:
        return ErrorRevoked;
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        return ErrorPathLengthExceeded;
    case X509_V_ERR_INVALID_PURPOSE:
        return ErrorInvalidPurpose;
    case X509_V_ERR_CERT_UNTRUSTED:
        return ErrorUntrusted;
    case X509_V_ERR_CERT_REJECTED:
        return ErrorRejected;
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
    case X509_V_ERR_CA_MD_TOO_WEAK:
        return ErrorWeakKey;
    default:
        return ErrorValidityUnknown;
    }
}

CertificateInfoType::CertificateInfoType() = default;

CertificateInfoType::CertificateInfoType(CertificateInfoTypeKnown known)
    : m_section(
        (known == Email || known == URI || known == DNS || known == IPAddress || known == XMPP) ? AlternativeName : DN)
    , m_known(known)
{
}

CertificateInfoType::CertificateInfoType(const QString &id, Section section)
    : m_section(section)
    , m_known(CertificateInfoTypeKnown(-1))
    , m_id(id)
{
}

bool CertificateInfoType::operator<(const CertificateInfoType &other) const
{
    if (m_known != other.m_known)
        return m_known < other.m_known;
    if (m_section != other.m_section)
        return m_section < other.m_section;
    return m_id < other.m_id;
}

bool CertificateInfoType::operator==(const CertificateInfoType &other) const
{
    return m_known == other.m_known && m_section == other.m_section && m_id == other.m_id;
}

Certificate Certificate::Private::wrap(X509 *x)
{
    Certificate c;
    if (x) {
        X509_up_ref(x);
        c.d = new Private(x);
    }
    return c;
}

Certificate::Certificate() = default;

Certificate::Certificate(const QString &fileName)
{
    *this = fromPEMFile(fileName);
}

Certificate::Certificate(const Certificate &from) = default;
Certificate::~Certificate() = default;
Certificate &Certificate::operator=(const Certificate &from) = default;

bool Certificate::isNull() const
{
    return !d;
}

QDateTime Certificate::notValidBefore() const
{
    return d ? fromAsn1Time(X509_get0_notBefore(d->x509)) : QDateTime();
}

QDateTime Certificate::notValidAfter() const
{
    return d ? fromAsn1Time(X509_get0_notAfter(d->x509)) : QDateTime();
}

CertificateInfoOrdered Certificate::subjectInfoOrdered() const
{
    if (!d)
        return CertificateInfoOrdered();
    return nameInfo(X509_get_subject_name(d->x509)) + altNames(d->x509);
}

CertificateInfo Certificate::subjectInfo() const
{
    return toMap(subjectInfoOrdered());
}

CertificateInfoOrdered Certificate::issuerInfoOrdered() const
{
    if (!d)
        return CertificateInfoOrdered();
    CertificateInfoOrdered info = nameInfo(X509_get_issuer_name(d->x509));
    auto *names = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(d->x509, NID_issuer_alt_name, nullptr, nullptr));
    if (names) {
        for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
            const GENERAL_NAME *g = sk_GENERAL_NAME_value(names, i);
            if (g->type == GEN_DNS)
                info += CertificateInfoPair(DNS, asn1String(g->d.dNSName));
            else if (g->type == GEN_EMAIL)
                info += CertificateInfoPair(Email, asn1String(g->d.rfc822Name));
        }
        GENERAL_NAMES_free(names);
    }
    return info;
}

CertificateInfo Certificate::issuerInfo() const
{
    return toMap(issuerInfoOrdered());
}

QString Certificate::commonName() const
{
    return subjectInfo().value(CommonName);
}

BigInteger Certificate::serialNumber() const
{
    if (!d)
        return BigInteger();
    BIGNUM *bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(d->x509), nullptr);
    char *text = BN_bn2dec(bn);
    const BigInteger out(QString::fromLatin1(text));
    OPENSSL_free(text);
    BN_free(bn);
    return out;
}

bool Certificate::isCA() const
{
    return d && X509_check_ca(d->x509) > 0;
}

bool Certificate::isSelfSigned() const
{
    return d && (X509_get_extension_flags(d->x509) & EXFLAG_SS);
}

bool Certificate::isIssuerOf(const Certificate &other) const
{
    return d && other.d && X509_check_issued(d->x509, other.d->x509) == X509_V_OK;
}

Validity Certificate::validate(
    const CertificateCollection &trusted, const CertificateCollection &untrusted, UsageMode u, ValidateFlags vf) const
{
    if (!d)
        return ErrorValidityUnknown;
    return verify(d->x509, trusted, untrusted.certificates(), untrusted.crls(), u, vf);
}

QByteArray Certificate::toDER() const
{
    return d ? encodeDer(d->x509, i2d_X509) : QByteArray();
}

QString Certificate::toPEM() const
{
    return d ? encodePem(d->x509, PEM_write_bio_X509) : QString();
}

bool Certificate::toPEMFile(const QString &fileName) const
{
    QFile f(fileName);
    if (isNull() || !f.open(QIODevice::WriteOnly))
        return false;
    return f.write(toPEM().toLatin1()) > 0;
}

Certificate Certificate::fromDER(const QByteArray &a, ConvertResult *result, const QString &)
{
    Certificate c;
    if (X509 *x = decodeDer(a, d2i_X509, result))
        c.d = new Private(x);
    return c;
}

Certificate Certificate::fromPEM(const QString &s, ConvertResult *result, const QString &)
{
    Certificate c;
    if (X509 *x = decodePem(s, PEM_read_bio_X509, result))
        c.d = new Private(x);
    return c;
}

Certificate Certificate::fromPEMFile(const QString &fileName, ConvertResult *result, const QString &provider)
{
    QByteArray pem;
    if (!readFile(fileName, &pem, result))
        return Certificate();
    return fromPEM(QString::fromLatin1(pem), result, provider);
}

bool Certificate::matchesHostName(const QString &host) const
{
    if (!d)
        return false;
    const QString trimmed = host.trimmed();
    QString ipText = trimmed;
    if (ipText.startsWith(QLatin1Char('[')) && ipText.endsWith(QLatin1Char(']')))
        ipText = ipText.mid(1, ipText.size() - 2);
    const QHostAddress ip(ipText);
    const CertificateInfoOrdered info = subjectInfoOrdered();
    if (!ip.isNull()) {
        for (const CertificateInfoPair &p : info) {
            if (p.type() == CertificateInfoType(IPAddress) && QHostAddress(p.value()) == ip)
                return true;
        }
        return false;
    }

    const QString prepared = prepareHost(trimmed);
    if (prepared.isEmpty() || prepared.contains(QLatin1Char('*')))
        return false;
    bool haveDns = false;
    for (const CertificateInfoPair &p : info) {
        if (p.type() == CertificateInfoType(DNS)) {
            haveDns = true;
            if (matchDnsName(p.value(), prepared))
                return true;
        }
    }
    if (haveDns)
        return false;
    for (const CertificateInfoPair &p : info) {
        if (p.type() == CertificateInfoType(CommonName) && matchDnsName(p.value(), prepared))
            return true;
    }
    return false;
}

bool Certificate::operator==(const Certificate &a) const
{
    if (!d || !a.d)
        return !d && !a.d;
    return X509_cmp(d->x509, a.d->x509) == 0;
}

Validity CertificateChain::validate(
    const CertificateCollection &trusted, const QList<CRL> &untrusted_crls, UsageMode u, ValidateFlags vf) const
{
    if (isEmpty())
        return ErrorValidityUnknown;
    return verify(Certificate::Private::get(first()), trusted, mid(1), untrusted_crls, u, vf);
}

CertificateChain CertificateChain::complete(const QList<Certificate> &issuers, Validity *result) const
{
    CertificateChain chain = *this;
    if (result)
        *result = isEmpty() ? ErrorValidityUnknown : ValidityGood;
    if (chain.isEmpty())
        return chain;
    while (!chain.last().isSelfSigned()) {
        bool found = false;
        for (const Certificate &c : issuers) {
            if (c.isIssuerOf(chain.last()) && !chain.contains(c)) {
                chain.append(c);
                found = true;
                break;
            }
        }
        if (!found) {
            if (result)
                *result = ErrorInvalidCA;
            break;
        }
    }
    return chain;
}

CRL CRL::Private::wrap(X509_CRL *c)
{
    CRL out;
    if (c) {
        X509_CRL_up_ref(c);
        out.d = new Private(c);
    }
    return out;
}

CRL::CRL() = default;
CRL::CRL(const CRL &from) = default;
CRL::~CRL() = default;
CRL &CRL::operator=(const CRL &from) = default;

bool CRL::isNull() const
{
    return !d;
}

CertificateInfo CRL::issuerInfo() const
{
    return d ? toMap(nameInfo(X509_CRL_get_issuer(d->crl))) : CertificateInfo();
}

int CRL::number() const
{
    if (!d)
        return -1;
    auto *n = static_cast<ASN1_INTEGER *>(X509_CRL_get_ext_d2i(d->crl, NID_crl_number, nullptr, nullptr));
    if (!n)
        return -1;
    const int v = int(ASN1_INTEGER_get(n));
    ASN1_INTEGER_free(n);
    return v;
}

QDateTime CRL::thisUpdate() const
{
    return d ? fromAsn1Time(X509_CRL_get0_lastUpdate(d->crl)) : QDateTime();
}

QDateTime CRL::nextUpdate() const
{
    return d ? fromAsn1Time(X509_CRL_get0_nextUpdate(d->crl)) : QDateTime();
}

QByteArray CRL::toDER() const
{
    return d ? encodeDer(d->crl, i2d_X509_CRL) : QByteArray();
}

QString CRL::toPEM() const
{
    return d ? encodePem(d->crl, PEM_write_bio_X509_CRL) : QString();
}

CRL CRL::fromDER(const QByteArray &a, ConvertResult *result, const QString &)
{
    CRL out;
    if (X509_CRL *c = decodeDer(a, d2i_X509_CRL, result))
        out.d = new Private(c);
    return out;
}

CRL CRL::fromPEM(const QString &s, ConvertResult *result, const QString &)
{
    CRL out;
    if (X509_CRL *c = decodePem(s, PEM_read_bio_X509_CRL, result))
        out.d = new Private(c);
    return out;
}

CRL CRL::fromPEMFile(const QString &fileName, ConvertResult *result, const QString &provider)
{
    QByteArray pem;
    if (!readFile(fileName, &pem, result))
        return CRL();
    return fromPEM(QString::fromLatin1(pem), result, provider);
}

bool CRL::operator==(const CRL &a) const
{
    if (!d || !a.d)
        return !d && !a.d;
    return toDER() == a.toDER();
}

CertificateCollection::CertificateCollection() = default;
CertificateCollection::CertificateCollection(const CertificateCollection &from) = default;
CertificateCollection::~CertificateCollection() = default;
CertificateCollection &CertificateCollection::operator=(const CertificateCollection &from) = default;

void CertificateCollection::addCertificate(const Certificate &cert)
{
    m_certs.append(cert);
}

void CertificateCollection::addCRL(const CRL &crl)
{
    m_crls.append(crl);
}

QList<Certificate> CertificateCollection::certificates() const
{
    return m_certs;
}

QList<CRL> CertificateCollection::crls() const
{
    return m_crls;
}

void CertificateCollection::append(const CertificateCollection &other)
{
    m_certs += other.m_certs;
    m_crls += other.m_crls;
}

CertificateCollection CertificateCollection::operator+(const CertificateCollection &other) const
{
    CertificateCollection c = *this;
    c.append(other);
    return c;
}

CertificateCollection &CertificateCollection::operator+=(const CertificateCollection &other)
{
    append(other);
    return *this;
}

bool CertificateCollection::canUsePKCS7(const QString &)
{
    return false;
}

bool CertificateCollection::toFlatTextFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (const Certificate &c : std::as_const(m_certs))
        f.write(c.toPEM().toLatin1());
    for (const CRL &c : std::as_const(m_crls))
        f.write(c.toPEM().toLatin1());
    return true;
}

CertificateCollection CertificateCollection::fromFlatTextFile(
    const QString &fileName, ConvertResult *result, const QString &)
{
    CertificateCollection out;
    QByteArray data;
    if (!readFile(fileName, &data, result))
        return out;
    BIO *bio = BIO_new_mem_buf(data.constData(), int(data.size()));
    STACK_OF(X509_INFO) *infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!infos) {
        if (result)
            *result = ErrorDecode;
        return out;
    }
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO *info = sk_X509_INFO_value(infos, i);
        if (info->x509)
            out.addCertificate(Certificate::Private::wrap(info->x509));
        if (info->crl)
            out.addCRL(CRL::Private::wrap(info->crl));
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    if (result)
        *result = ConvertGood;
    return out;
}

PrivateKey PrivateKey::Private::wrap(EVP_PKEY *k)
{
    PrivateKey out;
    if (k) {
        EVP_PKEY_up_ref(k);
        out.d = new Private(k);
    }
    return out;
}

PrivateKey::PrivateKey() = default;
PrivateKey::PrivateKey(const PrivateKey &from) = default;
PrivateKey::~PrivateKey() = default;
PrivateKey &PrivateKey::operator=(const PrivateKey &from) = default;

bool PrivateKey::isNull() const
{
    return !d;
}

bool PrivateKey::isRSA() const
{
    return d && EVP_PKEY_get_base_id(d->pkey) == EVP_PKEY_RSA;
}

int PrivateKey::bitSize() const
{
    return d ? EVP_PKEY_get_bits(d->pkey) : 0;
}

bool PrivateKey::canSign() const
{
    return !isNull();
}

SecureArray PrivateKey::toDER(const SecureArray &passphrase) const
{
    if (!d)
        return SecureArray();
    BIO *bio = BIO_new(BIO_s_mem());
    if (passphrase.isEmpty())
        i2d_PKCS8PrivateKey_bio(bio, d->pkey, nullptr, nullptr, 0, nullptr, nullptr);
    else
        i2d_PKCS8PrivateKey_bio(bio, d->pkey, EVP_aes_256_cbc(), const_cast<char *>(passphrase.constData()),
            passphrase.size(), nullptr, nullptr);
    const SecureArray out(bioContents(bio));
    BIO_free(bio);
    return out;
}

QString PrivateKey::toPEM(const SecureArray &passphrase) const
{
    if (!d)
        return QString();
    BIO *bio = BIO_new(BIO_s_mem());
    if (passphrase.isEmpty())
        PEM_write_bio_PKCS8PrivateKey(bio, d->pkey, nullptr, nullptr, 0, nullptr, nullptr);
    else
        PEM_write_bio_PKCS8PrivateKey(bio, d->pkey, EVP_aes_256_cbc(), const_cast<char *>(passphrase.constData()),
            passphrase.size(), nullptr, nullptr);
    const QString out = QString::fromLatin1(bioContents(bio));
    BIO_free(bio);
    return out;
}

bool PrivateKey::toPEMFile(const QString &fileName, const SecureArray &passphrase) const
{
    QFile f(fileName);
    if (isNull() || !f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return f.write(toPEM(passphrase).toLatin1()) > 0;
}

namespace {
int passphraseCallback(char *buf, int size, int, void *userdata)
{
    const auto *pass = static_cast<const SecureArray *>(userdata);
    if (!pass || pass->isEmpty())
        return 0;
    const int n = qMin(size, pass->size());
    memcpy(buf, pass->constData(), size_t(n));
    return n;
}
} // namespace

PrivateKey PrivateKey::fromDER(
    const SecureArray &a, const SecureArray &passphrase, ConvertResult *result, const QString &)
{
    BIO *bio = BIO_new_mem_buf(a.constData(), a.size());
    EVP_PKEY *k = d2i_PKCS8PrivateKey_bio(bio, nullptr, passphraseCallback, const_cast<SecureArray *>(&passphrase));
    if (!k) {
        BIO_free(bio);
        const auto *p = reinterpret_cast<const unsigned char *>(a.constData());
        k = d2i_AutoPrivateKey(nullptr, &p, long(a.size()));
    } else {
        BIO_free(bio);
    }
    if (result)
        *result = k ? ConvertGood : ErrorDecode;
    PrivateKey out;
    if (k)
        out.d = new Private(k);
    return out;
}

PrivateKey PrivateKey::fromPEM(const QString &s, const SecureArray &passphrase, ConvertResult *result, const QString &)
{
    const QByteArray pem = s.toLatin1();
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY *k = PEM_read_bio_PrivateKey(bio, nullptr, passphraseCallback, const_cast<SecureArray *>(&passphrase));
    BIO_free(bio);
    if (result)
        *result = k ? ConvertGood : (passphrase.isEmpty() ? ErrorDecode : ErrorPassphrase);
    PrivateKey out;
    if (k)
        out.d = new Private(k);
    return out;
}

PrivateKey PrivateKey::fromPEMFile(
    const QString &fileName, const SecureArray &passphrase, ConvertResult *result, const QString &provider)
{
    QByteArray pem;
    if (!readFile(fileName, &pem, result))
        return PrivateKey();
    return fromPEM(QString::fromLatin1(pem), passphrase, result, provider);
}

bool PrivateKey::operator==(const PrivateKey &a) const
{
    if (!d || !a.d)
        return !d && !a.d;
    return EVP_PKEY_eq(d->pkey, a.d->pkey) == 1;
}

KeyGenerator::KeyGenerator() = default;

PrivateKey KeyGenerator::createRSA(int bits, int exp, const QString &)
{
    if (bits < 512 || exp < 3 || !(exp & 1))
        return PrivateKey();
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    EVP_PKEY *k = nullptr;
    BIGNUM *e = BN_new();
    BN_set_word(e, static_cast<BN_ULONG>(exp));
    if (ctx && EVP_PKEY_keygen_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) > 0
        && EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e) > 0)
        EVP_PKEY_keygen(ctx, &k);
    BN_free(e);
    EVP_PKEY_CTX_free(ctx);
    PrivateKey out = PrivateKey::Private::wrap(k);
    EVP_PKEY_free(k);
    return out;
}

CertificateOptions::CertificateOptions() = default;

bool CertificateOptions::isValid() const
{
    return !m_info.isEmpty() && m_start.isValid() && m_end.isValid() && m_start < m_end;
}

void CertificateOptions::setValidityPeriod(const QDateTime &start, const QDateTime &end)
{
    m_start = start;
    m_end = end;
}

void CertificateOptions::setAsCA(int pathLimit)
{
    m_ca = true;
    m_pathLimit = pathLimit;
}

Certificate::Certificate(const CertificateOptions &opts, const PrivateKey &key, const QString &)
{
    EVP_PKEY *pkey = PrivateKey::Private::get(key);
    if (!pkey || !opts.isValid())
        return;
    X509 *x = X509_new();
    X509_set_version(x, 2);
    BIGNUM *serial = nullptr;
    const QString serialText = opts.serialNumber().toString();
    BN_dec2bn(
        &serial, serialText.isEmpty() || serialText == QLatin1String("0") ? "1" : serialText.toLatin1().constData());
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(x));
    BN_free(serial);
    ASN1_TIME_set(X509_getm_notBefore(x), time_t(opts.notValidBefore().toSecsSinceEpoch()));
    ASN1_TIME_set(X509_getm_notAfter(x), time_t(opts.notValidAfter().toSecsSinceEpoch()));
    X509_set_pubkey(x, pkey);

    X509_NAME *name = X509_NAME_new();
    const CertificateInfo info = opts.info();
    for (const NidType &t : dnTypes) {
        const QStringList values = info.values(t.known);
        for (auto it = values.crbegin(); it != values.crend(); ++it) {
            const QByteArray v = it->toUtf8();
            X509_NAME_add_entry_by_NID(name, t.nid, MBSTRING_UTF8,
                reinterpret_cast<const unsigned char *>(v.constData()), int(v.size()), -1, 0);
        }
    }
    X509_set_subject_name(x, name);
    X509_set_issuer_name(x, name);
    X509_NAME_free(name);

    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, x, x, nullptr, nullptr, 0);
    auto addExt = [&](int nid, const char *value) {
        if (X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value)) {
            X509_add_ext(x, ext, -1);
            X509_EXTENSION_free(ext);
        }
    };
    const QByteArray basic = opts.isCA()
        ? QByteArrayLiteral("critical,CA:TRUE,pathlen:") + QByteArray::number(qMax(0, opts.pathLimit()))
        : QByteArrayLiteral("critical,CA:FALSE");
    addExt(NID_basic_constraints, basic.constData());
    addExt(NID_subject_key_identifier, "hash");
    static const char *const usageNames[]
        = { "digitalSignature", "nonRepudiation", "keyEncipherment", "dataEncipherment", "keyAgreement", "keyCertSign",
              "cRLSign", "encipherOnly", "decipherOnly", "serverAuth", "clientAuth", "codeSigning", "emailProtection",
              "ipsecEndSystem", "ipsecTunnel", "ipsecUser", "timeStamping", "OCSPSigning" };
    QByteArrayList keyUsage, extendedUsage;
    for (const ConstraintType &c : opts.constraints())
        (c.section() == ConstraintType::KeyUsage ? keyUsage : extendedUsage) += usageNames[c.known()];
    if (!keyUsage.isEmpty())
        addExt(NID_key_usage, QByteArray("critical," + keyUsage.join(',')).constData());
    if (!extendedUsage.isEmpty())
        addExt(NID_ext_key_usage, extendedUsage.join(',').constData());
    QStringList alt;
    for (const QString &v : info.values(DNS))
        alt.prepend(QStringLiteral("DNS:") + v);
    for (const QString &v : info.values(IPAddress))
        alt.prepend(QStringLiteral("IP:") + v);
    for (const QString &v : info.values(Email))
        alt.prepend(QStringLiteral("email:") + v);
    for (const QString &v : info.values(XMPP))
        alt.prepend(QStringLiteral("otherName:%1;UTF8:%2").arg(QLatin1String(xmppAddrOid), v));
    if (!alt.isEmpty())
        addExt(NID_subject_alt_name, alt.join(QLatin1Char(',')).toUtf8().constData());

    if (X509_sign(x, pkey, EVP_sha256()) <= 0) {
        X509_free(x);
        return;
    }
    d = new Private(x);
}

bool haveSystemStore()
{
    return QFile::exists(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
}

CertificateCollection systemStore()
{
    // Debian's bundle of the CAs the system trusts.
    return CertificateCollection::fromFlatTextFile(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
}

} // namespace QCA
