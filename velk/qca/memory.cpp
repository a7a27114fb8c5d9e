/*
 * Keeps byte buffers that are wiped before they are freed, and derives keys, initialization
 * vectors and signed integers from them. A region forwards to one private block that owns the
 * allocation; assign and resize change it, and both retire the old buffer through release.
 * SecureArray adds filling, appending and comparison, and the key types wrap given bytes or start
 * from random ones. BigInteger holds a sign and a magnitude instead, goes through OpenSSL's BIGNUM
 * for decimal text and comparison, and exchanges two's complement bytes with SecureArray.
 */
#include "qcabasic.h"
#include "qcamemory.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

namespace QCA {

// Owns its bytes outright (never a QByteArray, whose copies we could not wipe).
class MemoryRegion::Private : public QSharedData {
public:
    char *bytes = nullptr;
    // Leaves out the terminating zero that follows the data; when it is 0, bytes is null.
    int size = 0;
    // A label that travels with copies; release wipes the bytes whether it is set or not.
    bool secure = false;

    Private() = default;
    // Makes a deep copy. The member initialisers have already set bytes to null, so the release
    // inside assign finds nothing to free.
    Private(const Private &other)
        : QSharedData(other)
        , secure(other.secure)
    {
        assign(other.bytes, other.size);
    }
    ~Private() { release(); }

    void release()
    {
        if (bytes) {
            // The extra byte is the terminator. OPENSSL_cleanse is used because a compiler may
            // drop a plain memset on memory that is about to be freed.
            OPENSSL_cleanse(bytes, size_t(size) + 1);
            std::free(bytes);
        }
        bytes = nullptr;
        size = 0;
    }

    // The old buffer goes first, so from must not point into this block. A count of zero or less
    // leaves the region empty.
    void assign(const char *from, int n)
    {
        release();
        if (n <= 0)
            return;
        bytes = static_cast<char *>(std::malloc(size_t(n) + 1));
        std::memcpy(bytes, from, size_t(n));
        bytes[n] = 0;
        size = n;
    }

    // On a negative size or a failed allocation it returns false and the old content stays as it
    // was. Growing from 4 to 6 keeps 4 bytes, zeroes bytes 4 and 5 and puts the terminator at
    // index 6.
    bool resize(int n)
    {
        if (n < 0)
            return false;
        if (n == size)
            return true;
        if (n == 0) {
            release();
            return true;
        }
        // A fresh block instead of realloc, which could move the data and free the old block
        // without wiping it.
        char *fresh = static_cast<char *>(std::malloc(size_t(n) + 1));
        if (!fresh)
            return false;
        const int keep = qMin(n, size);
        // An empty region has a null bytes pointer, which must not reach memcpy.
        if (keep)
            std::memcpy(fresh, bytes, size_t(keep));
        if (n > keep)
            std::memset(fresh + keep, 0, size_t(n - keep));
        fresh[n] = 0;
        release();
        bytes = fresh;
        size = n;
        return true;
    }
};

MemoryRegion::MemoryRegion()
    : d(new Private)
{
}

MemoryRegion::MemoryRegion(const char *str)
    : d(new Private)
{
    if (str)
        d->assign(str, int(std::strlen(str)));
}

MemoryRegion::MemoryRegion(const QByteArray &from)
    : d(new Private)
{
    d->assign(from.constData(), int(from.size()));
}

MemoryRegion::MemoryRegion(const MemoryRegion &from) = default;
MemoryRegion::~MemoryRegion() = default;
MemoryRegion &MemoryRegion::operator=(const MemoryRegion &from) = default;

// Assigning plain bytes also clears the secure flag; the SecureArray counterpart sets it.
MemoryRegion &MemoryRegion::operator=(const QByteArray &from)
{
    set(from, false);
    return *this;
}

MemoryRegion::MemoryRegion(bool secure)
    : d(new Private)
{
    d->secure = secure;
}

// A positive size gives zeroed bytes, while resize refuses a negative one and the region stays
// empty.
MemoryRegion::MemoryRegion(int size, bool secure)
    : d(new Private)
{
    d->secure = secure;
    d->resize(size);
}

MemoryRegion::MemoryRegion(const QByteArray &from, bool secure)
    : d(new Private)
{
    d->secure = secure;
    d->assign(from.constData(), int(from.size()));
}

bool MemoryRegion::isSecure() const
{
    return d->secure;
}

// The result is an ordinary QByteArray with its own copy, which release does not wipe.
QByteArray MemoryRegion::toByteArray() const
{
    return QByteArray(d->bytes, d->size);
}

bool MemoryRegion::isEmpty() const
{
    return d->size == 0;
}

int MemoryRegion::size() const
{
    return d->size;
}

const char *MemoryRegion::data() const
{
    // An empty region yields an empty string, so the const pointer can be read up to its
    // terminator without a null check.
    return d->bytes ? d->bytes : "";
}

const char *MemoryRegion::constData() const
{
    return data();
}

// The index is not checked: it must lie between 0 and size() - 1, and an empty region has no valid
// index.
const char &MemoryRegion::at(int index) const
{
    return d->bytes[index];
}

char *MemoryRegion::data()
{
    if (!d->bytes)
        return const_cast<char *>("");
    return d->bytes;
}

char &MemoryRegion::at(int index)
{
    return d->bytes[index];
}

bool MemoryRegion::resize(int size)
{
    return d->resize(size);
}

void MemoryRegion::set(const QByteArray &from, bool secure)
{
    d->secure = secure;
    d->assign(from.constData(), int(from.size()));
}

void MemoryRegion::setSecure(bool secure)
{
    d->secure = secure;
}

SecureArray::SecureArray()
    : MemoryRegion(true)
{
}

SecureArray::SecureArray(int size, char ch)
    : MemoryRegion(size, true)
{
    // resize has already zeroed the buffer, so a zero ch needs no second pass.
    if (size > 0 && ch != 0)
        fill(ch, size);
}

SecureArray::SecureArray(const char *str)
    : MemoryRegion(QByteArray(str), true)
{
}

SecureArray::SecureArray(const QByteArray &a)
    : MemoryRegion(a, true)
{
}

// The flag is set after the copy, because the source region may not carry it.
SecureArray::SecureArray(const MemoryRegion &a)
    : MemoryRegion(a)
{
    setSecure(true);
}

SecureArray::SecureArray(const SecureArray &from) = default;
SecureArray::~SecureArray() = default;
SecureArray &SecureArray::operator=(const SecureArray &from) = default;

SecureArray &SecureArray::operator=(const QByteArray &a)
{
    set(a, true);
    return *this;
}

void SecureArray::clear()
{
    MemoryRegion::resize(0);
}

char &SecureArray::operator[](int index)
{
    return MemoryRegion::at(index);
}

const char &SecureArray::operator[](int index) const
{
    return MemoryRegion::at(index);
}

char *SecureArray::data()
{
    return MemoryRegion::data();
}

const char *SecureArray::data() const
{
    return MemoryRegion::data();
}

const char *SecureArray::constData() const
{
    return MemoryRegion::constData();
}

char &SecureArray::at(int index)
{
    return MemoryRegion::at(index);
}

const char &SecureArray::at(int index) const
{
    return MemoryRegion::at(index);
}

int SecureArray::size() const
{
    return MemoryRegion::size();
}

bool SecureArray::isEmpty() const
{
    return MemoryRegion::isEmpty();
}

bool SecureArray::resize(int size)
{
    return MemoryRegion::resize(size);
}

void SecureArray::fill(char fillChar, int fillToPosition)
{
    // A negative position means the whole array, and a larger one is cut to the size: with 8
    // bytes, 3 fills the first three and 20 fills all eight.
    const int n = fillToPosition < 0 ? size() : qMin(fillToPosition, size());
    if (n > 0)
        std::memset(data(), fillChar, size_t(n));
}

QByteArray SecureArray::toByteArray() const
{
    return MemoryRegion::toByteArray();
}

SecureArray &SecureArray::append(const SecureArray &a)
{
    const int old = size();
    const int extra = a.size();
    if (extra == 0)
        return *this;
    const SecureArray copy = a; // a may be *this
    resize(old + extra);
    std::memcpy(data() + old, copy.constData(), size_t(extra));
    return *this;
}

// Compares length and content; the secure flag plays no part.
bool SecureArray::operator==(const MemoryRegion &other) const
{
    if (size() != other.size())
        return false;
    return size() == 0 || std::memcmp(constData(), other.constData(), size_t(size())) == 0;
}

SecureArray &SecureArray::operator+=(const SecureArray &a)
{
    return append(a);
}

const SecureArray operator+(const SecureArray &a, const SecureArray &b)
{
    SecureArray c = a;
    c.append(b);
    return c;
}

SymmetricKey::SymmetricKey() = default;

SymmetricKey::SymmetricKey(int size)
    : SecureArray(Random::randomArray(size))
{
}

SymmetricKey::SymmetricKey(const SecureArray &a)
    : SecureArray(a)
{
}

SymmetricKey::SymmetricKey(const QByteArray &a)
    : SecureArray(a)
{
}

// Treats the key as one, two or three 8-byte parts and reports true as soon as one part equals a
// table entry. For 16 bytes the parts start at offsets 0 and 8. Other lengths give false.
bool SymmetricKey::isWeakDESKey()
{
    static const char *const weak[] = {
        "\x01\x01\x01\x01\x01\x01\x01\x01",
        "\xfe\xfe\xfe\xfe\xfe\xfe\xfe\xfe",
        "\x1f\x1f\x1f\x1f\x0e\x0e\x0e\x0e",
        "\xe0\xe0\xe0\xe0\xf1\xf1\xf1\xf1",
        "\x01\xfe\x01\xfe\x01\xfe\x01\xfe",
        "\xfe\x01\xfe\x01\xfe\x01\xfe\x01",
        "\x1f\xe0\x1f\xe0\x0e\xf1\x0e\xf1",
        "\xe0\x1f\xe0\x1f\xf1\x0e\xf1\x0e",
        "\x01\xe0\x01\xe0\x01\xf1\x01\xf1",
        "\xe0\x01\xe0\x01\xf1\x01\xf1\x01",
        "\x1f\xfe\x1f\xfe\x0e\xfe\x0e\xfe",
        "\xfe\x1f\xfe\x1f\xfe\x0e\xfe\x0e",
        "\x01\x1f\x01\x1f\x01\x0e\x01\x0e",
        "\x1f\x01\x1f\x01\x0e\x01\x0e\x01",
        "\xe0\xfe\xe0\xfe\xf1\xfe\xf1\xfe",
        "\xfe\xe0\xfe\xe0\xfe\xf1\xfe\xf1",
    };
    if (size() != 8 && size() != 16 && size() != 24)
        return false;
    for (int part = 0; part < size() / 8; ++part) {
        for (const char *w : weak) {
            if (std::memcmp(constData() + part * 8, w, 8) == 0)
                return true;
        }
    }
    return false;
}

InitializationVector::InitializationVector() = default;

InitializationVector::InitializationVector(int size)
    : SecureArray(Random::randomArray(size))
{
}

InitializationVector::InitializationVector(const SecureArray &a)
    : SecureArray(a)
{
}

InitializationVector::InitializationVector(const QByteArray &a)
    : SecureArray(a)
{
}

// Zero is an empty magnitude with negative false, so there is a single form of it and no minus
// zero.
class BigInteger::Private : public QSharedData {
public:
    bool negative = false;
    QByteArray magnitude; // big-endian, no leading zero bytes

    // Has to run after the magnitude is replaced from outside bytes: 00 00 05 becomes 05, and all
    // zeros become empty with the sign cleared.
    void normalise()
    {
        int i = 0;
        while (i < magnitude.size() && magnitude.at(i) == 0)
            ++i;
        magnitude.remove(0, i);
        if (magnitude.isEmpty())
            negative = false;
    }

    // The caller owns the returned BIGNUM and must free it with BN_free.
    BIGNUM *toBn() const
    {
        BIGNUM *bn
            = BN_bin2bn(reinterpret_cast<const unsigned char *>(magnitude.constData()), int(magnitude.size()), nullptr);
        BN_set_negative(bn, negative ? 1 : 0);
        return bn;
    }

    void fromBn(const BIGNUM *bn)
    {
        magnitude.resize(BN_num_bytes(bn));
        BN_bn2bin(bn, reinterpret_cast<unsigned char *>(magnitude.data()));
        negative = BN_is_negative(bn);
        normalise();
    }
};

BigInteger::BigInteger()
    : d(new Private)
{
}

BigInteger::BigInteger(int n)
    : d(new Private)
{
    // Widened to 64 bits so that negating the smallest int cannot overflow. 258 is built from its
    // low end, first 02 and then 01 in front, giving 01 02; zero skips the loop.
    qint64 v = n;
    d->negative = v < 0;
    quint64 m = quint64(v < 0 ? -v : v);
    while (m) {
        d->magnitude.prepend(char(m & 0xff));
        m >>= 8;
    }
}

BigInteger::BigInteger(const char *c)
    : d(new Private)
{
    fromString(QString::fromLatin1(c));
}

BigInteger::BigInteger(const QString &s)
    : d(new Private)
{
    // The result is dropped, so text that fromString refuses leaves the value at zero.
    fromString(s);
}

BigInteger::BigInteger(const SecureArray &a)
    : d(new Private)
{
    fromArray(a);
}

BigInteger::BigInteger(const BigInteger &from) = default;
BigInteger::~BigInteger() = default;
BigInteger &BigInteger::operator=(const BigInteger &from) = default;

// Gives the shortest big-endian two's complement form, with a single zero byte for zero.
SecureArray BigInteger::toArray() const
{
    QByteArray mag = d->magnitude;
    if (mag.isEmpty())
        return SecureArray(QByteArray(1, '\0'));
    if (!d->negative) {
        // Without the extra byte 128 would come out as 80, which fromArray reads as -128; it
        // becomes 00 80.
        if (uchar(mag.at(0)) & 0x80)
            mag.prepend('\0');
        return SecureArray(mag);
    }
    // Two's complement of the magnitude, with room for the sign bit.
    mag.prepend('\0');
    for (char &c : mag)
        c = char(~uchar(c));
    // Adds one after the inversion, carrying left while a byte wraps to zero. For -128 the bytes
    // go from 00 80 to ff 7f and then ff 80.
    for (int i = int(mag.size()) - 1; i >= 0; --i) {
        mag[i] = char(uchar(mag[i]) + 1);
        if (mag[i] != 0)
            break;
    }
    // A leading ff is redundant while the next byte still has its top bit set: ff 80 shrinks to
    // 80, but ff 7f for -129 must keep both bytes.
    while (mag.size() > 1 && uchar(mag.at(0)) == 0xff && (uchar(mag.at(1)) & 0x80))
        mag.remove(0, 1);
    return SecureArray(mag);
}

// The top bit of the first byte is the sign: 80 is read as -128 and 00 80 as 128. An empty array
// gives zero.
void BigInteger::fromArray(const SecureArray &a)
{
    QByteArray bytes = a.toByteArray();
    d->negative = !bytes.isEmpty() && (uchar(bytes.at(0)) & 0x80);
    if (d->negative) {
        for (char &c : bytes)
            c = char(~uchar(c));
        for (int i = int(bytes.size()) - 1; i >= 0; --i) {
            bytes[i] = char(uchar(bytes[i]) + 1);
            if (bytes[i] != 0)
                break;
        }
    }
    d->magnitude = bytes;
    d->normalise();
}

QString BigInteger::toString() const
{
    BIGNUM *bn = d->toBn();
    char *text = BN_bn2dec(bn);
    const QString s = QString::fromLatin1(text);
    // BN_bn2dec allocates through OpenSSL, so the text goes back through OPENSSL_free once the
    // QString has its copy.
    OPENSSL_free(text);
    BN_free(bn);
    return s;
}

// Accepts decimal digits with an optional leading minus; on false the current value is unchanged.
// The check comes first because BN_dec2bn stops at the first other character and would take "12x"
// as 12.
bool BigInteger::fromString(const QString &s)
{
    if (s.isEmpty())
        return false;
    const QByteArray latin = s.toLatin1();
    for (int i = 0; i < latin.size(); ++i) {
        const char c = latin.at(i);
        if (!(c >= '0' && c <= '9') && !(i == 0 && c == '-' && latin.size() > 1))
            return false;
    }
    // A null pointer makes BN_dec2bn allocate the number, which is freed below.
    BIGNUM *bn = nullptr;
    if (!BN_dec2bn(&bn, latin.constData()))
        return false;
    d->fromBn(bn);
    BN_free(bn);
    return true;
}

int BigInteger::compare(const BigInteger &n) const
{
    BIGNUM *a = d->toBn();
    BIGNUM *b = n.d->toBn();
    const int r = BN_cmp(a, b);
    BN_free(a);
    BN_free(b);
    return r;
}

} // namespace QCA
