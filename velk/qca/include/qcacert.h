/*
 * Declares the value types for X.509 work: certificates, revocation lists, private keys and the
 * sets and chains built from them. A key that was loaded or generated, together with
 * CertificateOptions, makes a self-signed Certificate. To check a certificate, the caller gathers
 * others in CertificateCollection objects, one trusted and one not, and validate() answers with a
 * Validity. The static from functions return a new object and report the outcome through an
 * optional ConvertResult pointer.
 */
#pragma once

#include "qcamemory.h"

#include <QtCore/QDateTime>
#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QList>
#include <QtCore/QMultiMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace QCA {

// Fixed to int: a field named only by its OID reports known() as -1.
enum CertificateInfoTypeKnown : int {
    CommonName,
    Email,
    EmailLegacy,
    Organization,
    OrganizationalUnit,
    Locality,
    IncorporationLocality,
    State,
    IncorporationState,
    Country,
    IncorporationCountry,
    URI,
    DNS,
    IPAddress,
    XMPP
};

// A field of a certificate's subject or issuer: a distinguished-name attribute or a
// subject-alternative-name entry.
class CertificateInfoType {
public:
    enum Section { DN, AlternativeName };

    CertificateInfoType();
    // Not explicit, so that CommonName and the like can be passed directly as the key when a
    // CertificateInfo is filled or searched.
    CertificateInfoType(CertificateInfoTypeKnown known);
    CertificateInfoType(const QString &id, Section section);

    Section section() const { return m_section; }
    CertificateInfoTypeKnown known() const { return m_known; }
    QString id() const { return m_id; }

    // Orders the keys of CertificateInfo. It has to be a strict ordering that agrees with
    // operator==, or the map would fail to find entries it holds.
    bool operator<(const CertificateInfoType &other) const;
    bool operator==(const CertificateInfoType &other) const;
    bool operator!=(const CertificateInfoType &other) const { return !(*this == other); }

private:
    Section m_section = DN;
    CertificateInfoTypeKnown m_known = CommonName;
    QString m_id;
};

// CertificateInfo sorts its entries by type and so loses the order they have in the certificate. A
// list of these pairs keeps it, which matters when a distinguished name is shown or compared in
// sequence.
class CertificateInfoPair {
public:
    CertificateInfoPair() = default;
    CertificateInfoPair(const CertificateInfoType &type, const QString &value)
        : m_type(type)
        , m_value(value)
    {
    }
    CertificateInfoType type() const { return m_type; }
    QString value() const { return m_value; }
    bool operator==(const CertificateInfoPair &other) const
    {
        return m_type == other.m_type && m_value == other.m_value;
    }

private:
    CertificateInfoType m_type;
    QString m_value;
};

using CertificateInfo = QMultiMap<CertificateInfoType, QString>;
using CertificateInfoOrdered = QList<CertificateInfoPair>;

enum UsageMode {
    // Has no bits set, so a test with & never finds it; compare with == instead. The other values
    // are single bits.
    UsageAny = 0x00,
    UsageTLSServer = 0x01,
    UsageTLSClient = 0x02,
    UsageCodeSigning = 0x04,
    UsageEmailProtection = 0x08,
    UsageTimeStamping = 0x10,
    UsageCRLSigning = 0x20
};

// 11 is what the TLS contexts report for a key or digest that OpenSSL finds too weak.
enum Validity {
    // Good is 0 and each error is nonzero, so a Validity used as a condition is true on failure.
    // Compare with ValidityGood by name.
    ValidityGood,
    ErrorRejected,
    ErrorUntrusted,
    ErrorSignatureFailed,
    ErrorInvalidCA,
    ErrorInvalidPurpose,
    ErrorSelfSigned,
    ErrorRevoked,
    ErrorPathLengthExceeded,
    ErrorExpired,
    ErrorExpiredCA,
    ErrorWeakKey,
    // The explicit value leaves 12 to 63 free, so a code added after ErrorWeakKey doesn't move
    // this one. One added before ErrorWeakKey would shift it away from 11.
    ErrorValidityUnknown = 64
};

// What a certificate's key may be used for: key usage bits, then extended key usages.
enum ConstraintTypeKnown {
    // Counted from 0, the values up to DecipherOnly (8) equal the bit numbers of the X.509 key
    // usage extension, so this order must stay.
    DigitalSignature,
    NonRepudiation,
    KeyEncipherment,
    DataEncipherment,
    KeyAgreement,
    KeyCertificateSign,
    CRLSign,
    EncipherOnly,
    DecipherOnly,
    // The first extended key usage, with value 9. ConstraintType::section() splits the enum here,
    // so a new key usage belongs above this line and a new extended usage below it.
    ServerAuth,
    ClientAuth,
    CodeSigning,
    EmailProtection,
    IPSecEndSystem,
    IPSecTunnel,
    IPSecUser,
    TimeStamping,
    OCSPSigning
};

class ConstraintType {
public:
    enum Section { KeyUsage, ExtendedKeyUsage };

    ConstraintType() = default;
    // Not explicit, so a Constraints list can be written as plain enum values, such as {
    // DigitalSignature, ServerAuth }.
    ConstraintType(ConstraintTypeKnown known)
        : m_known(known)
    {
    }

    // The section is worked out from the enum's order and not stored: CRLSign is 6, below 9, and
    // gives KeyUsage; CodeSigning is 11 and gives ExtendedKeyUsage.
    Section section() const { return m_known >= ServerAuth ? ExtendedKeyUsage : KeyUsage; }
    ConstraintTypeKnown known() const { return m_known; }
    bool operator==(const ConstraintType &other) const { return m_known == other.m_known; }

private:
    ConstraintTypeKnown m_known = DigitalSignature;
};

using Constraints = QList<ConstraintType>;

// ValidateAll is 0 and not the sum of the others, which would be 7. A test such as flags &
// ValidateRevoked is therefore false for ValidateAll, which needs its own comparison.
enum ValidateFlags { ValidateAll = 0x00, ValidateRevoked = 0x01, ValidateExpired = 0x02, ValidatePolicy = 0x04 };

// The passphrase has its own code, so a caller can ask for it again instead of reporting damaged
// data.
enum ConvertResult { ConvertGood, ErrorDecode, ErrorPassphrase, ErrorFile };

class CertificateCollection;
class CRL;
class PrivateKey;
class CertificateOptions;

class Certificate {
public:
    Certificate();
    explicit Certificate(const QString &fileName);
    // A self-signed certificate made from the options, signed with the key.
    Certificate(const CertificateOptions &opts, const PrivateKey &key, const QString &provider = QString());
    Certificate(const Certificate &from);
    ~Certificate();
    Certificate &operator=(const Certificate &from);

    bool isNull() const;
    QDateTime notValidBefore() const;
    QDateTime notValidAfter() const;
    CertificateInfo subjectInfo() const;
    CertificateInfoOrdered subjectInfoOrdered() const;
    CertificateInfo issuerInfo() const;
    CertificateInfoOrdered issuerInfoOrdered() const;
    QString commonName() const;
    // A BigInteger, because X.509 serial numbers can be up to 20 bytes long and would not fit a
    // built-in integer.
    BigInteger serialNumber() const;
    bool isCA() const;
    bool isSelfSigned() const;
    bool isIssuerOf(const Certificate &other) const;

    // Certificates in the untrusted collection can help to link this one to an issuer, but the
    // chain has to end in the trusted collection. Either collection can carry revocation lists
    // too.
    Validity validate(const CertificateCollection &trusted, const CertificateCollection &untrusted,
        UsageMode u = UsageAny, ValidateFlags vf = ValidateAll) const;

    QByteArray toDER() const;
    QString toPEM() const;
    bool toPEMFile(const QString &fileName) const;
    static Certificate fromDER(
        const QByteArray &a, ConvertResult *result = nullptr, const QString &provider = QString());
    static Certificate fromPEM(const QString &s, ConvertResult *result = nullptr, const QString &provider = QString());
    static Certificate fromPEMFile(
        const QString &fileName, ConvertResult *result = nullptr, const QString &provider = QString());

    // RFC 6125 host check: DNS names (wildcard only as the whole left-most label),
    // the common name only when there are none, IP addresses against IP entries.
    bool matchesHostName(const QString &host) const;

    bool operator==(const Certificate &a) const;
    bool operator!=(const Certificate &a) const { return !(*this == a); }

    // Incomplete in this header. The shared pointer needs the full type to copy or destroy it, so
    // the constructors, destructor and assignment are only declared here and must be defined where
    // Private is known. CRL and PrivateKey follow the same pattern.
    class Private;

private:
    QExplicitlySharedDataPointer<Private> d;
    friend class Private;
};

// Element 0 is the certificate the chain is about, and its issuers come after it. Code that builds
// a chain must append in that order, since primary() reads the first element.
class CertificateChain : public QList<Certificate> {
public:
    CertificateChain() = default;
    // Not explicit, so a single Certificate can be passed where a chain is expected.
    CertificateChain(const Certificate &primary) { append(primary); }

    // The chain must not be empty, as first() needs an element. The reference points into the list
    // and is good only until the list changes.
    const Certificate &primary() const { return first(); }
    // Takes bare revocation lists where Certificate::validate() takes an untrusted collection,
    // because the chain brings its own intermediate certificates.
    Validity validate(const CertificateCollection &trusted, const QList<CRL> &untrusted_crls = QList<CRL>(),
        UsageMode u = UsageAny, ValidateFlags vf = ValidateAll) const;
    // The chain extended with issuers from the list as far as they go.
    CertificateChain complete(
        const QList<Certificate> &issuers = QList<Certificate>(), Validity *result = nullptr) const;
};

class CRL {
public:
    CRL();
    CRL(const CRL &from);
    ~CRL();
    CRL &operator=(const CRL &from);

    bool isNull() const;
    CertificateInfo issuerInfo() const;
    int number() const;
    QDateTime thisUpdate() const;
    QDateTime nextUpdate() const;
    QByteArray toDER() const;
    QString toPEM() const;
    static CRL fromDER(const QByteArray &a, ConvertResult *result = nullptr, const QString &provider = QString());
    static CRL fromPEM(const QString &s, ConvertResult *result = nullptr, const QString &provider = QString());
    static CRL fromPEMFile(
        const QString &fileName, ConvertResult *result = nullptr, const QString &provider = QString());
    bool operator==(const CRL &a) const;

    class Private;

private:
    QExplicitlySharedDataPointer<Private> d;
    friend class Private;
};

// Two ordinary Qt lists, which copy on write, so adding to a copy leaves the collection it came
// from unchanged.
class CertificateCollection {
public:
    CertificateCollection();
    CertificateCollection(const CertificateCollection &from);
    ~CertificateCollection();
    CertificateCollection &operator=(const CertificateCollection &from);

    void addCertificate(const Certificate &cert);
    void addCRL(const CRL &crl);
    QList<Certificate> certificates() const;
    QList<CRL> crls() const;
    void append(const CertificateCollection &other);
    CertificateCollection operator+(const CertificateCollection &other) const;
    CertificateCollection &operator+=(const CertificateCollection &other);

    static bool canUsePKCS7(const QString &provider = QString());
    bool toFlatTextFile(const QString &fileName);
    static CertificateCollection fromFlatTextFile(
        const QString &fileName, ConvertResult *result = nullptr, const QString &provider = QString());

private:
    QList<Certificate> m_certs;
    QList<CRL> m_crls;
};

class PrivateKey {
public:
    PrivateKey();
    PrivateKey(const PrivateKey &from);
    ~PrivateKey();
    PrivateKey &operator=(const PrivateKey &from);

    bool isNull() const;
    bool isRSA() const;
    int bitSize() const;
    bool canSign() const;

    SecureArray toDER(const SecureArray &passphrase = SecureArray()) const;
    QString toPEM(const SecureArray &passphrase = SecureArray()) const;
    bool toPEMFile(const QString &fileName, const SecureArray &passphrase = SecureArray()) const;
    // The passphrase comes before the result pointer, unlike in Certificate::fromDER(), so a
    // caller who wants only the result still has to pass a SecureArray first.
    static PrivateKey fromDER(const SecureArray &a, const SecureArray &passphrase = SecureArray(),
        ConvertResult *result = nullptr, const QString &provider = QString());
    static PrivateKey fromPEM(const QString &s, const SecureArray &passphrase = SecureArray(),
        ConvertResult *result = nullptr, const QString &provider = QString());
    static PrivateKey fromPEMFile(const QString &fileName, const SecureArray &passphrase = SecureArray(),
        ConvertResult *result = nullptr, const QString &provider = QString());

    bool operator==(const PrivateKey &a) const;

    class Private;

private:
    QExplicitlySharedDataPointer<Private> d;
    friend class Private;
};

class KeyGenerator {
public:
    KeyGenerator();
    // Returns the finished key, so the call lasts as long as the generation does and isBusy() has
    // nothing to report. The default exponent 65537 is 2^16 + 1; with only two bits set it keeps
    // public-key operations fast.
    PrivateKey createRSA(int bits, int exp = 65537, const QString &provider = QString());
    bool isBusy() const { return false; }
};

// What a new self-signed certificate says about itself.
class CertificateOptions {
public:
    CertificateOptions();

    bool isValid() const;
    CertificateInfo info() const { return m_info; }
    void setInfo(const CertificateInfo &info) { m_info = info; }
    BigInteger serialNumber() const { return m_serial; }
    void setSerialNumber(const BigInteger &i) { m_serial = i; }
    QDateTime notValidBefore() const { return m_start; }
    QDateTime notValidAfter() const { return m_end; }
    // Sets both ends in one call, as there is no setter for a single end; to move one, pass the
    // current value of the other.
    void setValidityPeriod(const QDateTime &start, const QDateTime &end);
    Constraints constraints() const { return m_constraints; }
    void setConstraints(const Constraints &constraints) { m_constraints = constraints; }
    bool isCA() const { return m_ca; }
    int pathLimit() const { return m_pathLimit; }
    // The limit counts the intermediate CAs allowed below this one. With 0 it can issue only end
    // certificates; with the default of 8, up to eight CAs may stand between it and an end
    // certificate.
    void setAsCA(int pathLimit = 8);
    // Leaves the path limit as it was, so pathLimit() means something only while isCA() is true.
    void setAsUser() { m_ca = false; }

private:
    CertificateInfo m_info;
    BigInteger m_serial;
    QDateTime m_start, m_end;
    Constraints m_constraints;
    bool m_ca = false;
    int m_pathLimit = 0;
};

// Tells whether there is a system store to read, so ask this before relying on systemStore(). That
// one returns its collection by value, and a caller can add certificates to the result for its own
// use.
bool haveSystemStore();
CertificateCollection systemStore();

} // namespace QCA
