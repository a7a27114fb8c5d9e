#include "qca_p.h"
#include "qcabasic.h"
#include "qcacontexts.h"

#include <QtCore/QIODevice>
#include <QtCore/QMutex>

#include <array>

namespace QCA {

Algorithm::Algorithm() = default;

Algorithm::Algorithm(const QString &type, const QString &provider)
    : m_context(getContext(type, provider))
{
}

Algorithm::Algorithm(const Algorithm &from)
    : m_context(from.m_context ? from.m_context->clone() : nullptr)
{
}

Algorithm::~Algorithm()
{
    delete m_context;
}

Algorithm &Algorithm::operator=(const Algorithm &from)
{
    if (this != &from)
        change(from.m_context ? from.m_context->clone() : nullptr);
    return *this;
}

QString Algorithm::type() const
{
    return m_context ? m_context->type() : QString();
}

Provider *Algorithm::provider() const
{
    return m_context ? m_context->provider() : nullptr;
}

Provider::Context *Algorithm::context()
{
    return m_context;
}

const Provider::Context *Algorithm::context() const
{
    return m_context;
}

void Algorithm::change(Provider::Context *c)
{
    if (c == m_context)
        return;
    delete m_context;
    m_context = c;
}

void Algorithm::change(const QString &type, const QString &provider)
{
    change(type.isEmpty() ? nullptr : getContext(type, provider));
}

Provider::Context *Algorithm::takeContext()
{
    Provider::Context *c = m_context;
    m_context = nullptr;
    return c;
}

BufferedComputation::~BufferedComputation() = default;

MemoryRegion BufferedComputation::process(const MemoryRegion &a)
{
    clear();
    update(a);
    return final();
}

Filter::~Filter() = default;

MemoryRegion Filter::process(const MemoryRegion &a)
{
    clear();
    const MemoryRegion first = update(a);
    if (!ok())
        return MemoryRegion();
    const MemoryRegion last = final();
    if (!ok())
        return MemoryRegion();
    if (first.isSecure() || last.isSecure())
        return SecureArray(first) + SecureArray(last);
    return MemoryRegion(first.toByteArray() + last.toByteArray());
}

Random::Random(const QString &provider)
    : Algorithm(QStringLiteral("random"), provider)
{
}

Random::Random(const Random &from) = default;
Random::~Random() = default;
Random &Random::operator=(const Random &from) = default;

uchar Random::nextByte()
{
    const SecureArray b = nextBytes(1);
    return b.isEmpty() ? 0 : uchar(b[0]);
}

SecureArray Random::nextBytes(int size)
{
    auto *c = static_cast<RandomContext *>(context());
    return c ? c->nextBytes(size) : SecureArray();
}

namespace {
QMutex &globalRandomMutex()
{
    static QMutex m;
    return m;
}
} // namespace

uchar Random::randomChar()
{
    QMutexLocker lock(&globalRandomMutex());
    return Random().nextByte();
}

int Random::randomInt()
{
    QMutexLocker lock(&globalRandomMutex());
    const SecureArray b = Random().nextBytes(int(sizeof(int)));
    int v = 0;
    if (b.size() == int(sizeof(int)))
        memcpy(&v, b.constData(), sizeof(int));
    return v;
}

SecureArray Random::randomArray(int size)
{
    QMutexLocker lock(&globalRandomMutex());
    return Random().nextBytes(size);
}

namespace {
QStringList typesOf(const QString &provider, const QStringList &candidates)
{
    QStringList out;
    for (const QString &t : candidates) {
        if (isSupported(QStringList { t }, provider))
            out += t;
    }
    return out;
}

const QStringList &hashNames()
{
    static const QStringList names {
        QStringLiteral("md5"),
        QStringLiteral("sha1"),
        QStringLiteral("sha224"),
        QStringLiteral("sha256"),
        QStringLiteral("sha384"),
        QStringLiteral("sha512"),
        QStringLiteral("sha3_224"),
        QStringLiteral("sha3_256"),
        QStringLiteral("sha3_384"),
        QStringLiteral("sha3_512"),
        QStringLiteral("blake2b_256"),
        QStringLiteral("blake2b_384"),
        QStringLiteral("blake2b_512"),
        QStringLiteral("ripemd160"),
    };
    return names;
}
} // namespace

Hash::Hash(const QString &type, const QString &provider)
    : Algorithm(type, provider)
{
}

Hash::Hash(const Hash &from) = default;
Hash::~Hash() = default;
Hash &Hash::operator=(const Hash &from) = default;

QStringList Hash::supportedTypes(const QString &provider)
{
    return typesOf(provider, hashNames());
}

QString Hash::type() const
{
    return Algorithm::type();
}

void Hash::clear()
{
    if (auto *c = static_cast<HashContext *>(context()))
        c->clear();
}

void Hash::update(const MemoryRegion &a)
{
    if (auto *c = static_cast<HashContext *>(context()))
        c->update(a);
}

void Hash::update(const QByteArray &a)
{
    update(MemoryRegion(a));
}

void Hash::update(const char *data, int len)
{
    if (len < 0)
        len = int(qstrlen(data));
    update(MemoryRegion(QByteArray::fromRawData(data, len)));
}

void Hash::update(QIODevice *file)
{
    QByteArray buf(65536, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file->read(buf.data(), buf.size());
        if (n <= 0)
            break;
        update(buf.constData(), int(n));
    }
}

MemoryRegion Hash::final()
{
    auto *c = static_cast<HashContext *>(context());
    return c ? c->final() : MemoryRegion();
}

MemoryRegion Hash::hash(const MemoryRegion &array)
{
    return process(array);
}

QString Hash::hashToString(const MemoryRegion &array)
{
    return arrayToHex(hash(array).toByteArray());
}

MessageAuthenticationCode::MessageAuthenticationCode(
    const QString &type, const SymmetricKey &key, const QString &provider)
    : Algorithm(type, provider)
{
    setup(key);
}

MessageAuthenticationCode::MessageAuthenticationCode(const MessageAuthenticationCode &from) = default;
MessageAuthenticationCode::~MessageAuthenticationCode() = default;
MessageAuthenticationCode &MessageAuthenticationCode::operator=(const MessageAuthenticationCode &from) = default;

QStringList MessageAuthenticationCode::supportedTypes(const QString &provider)
{
    QStringList candidates;
    for (const QString &h : hashNames())
        candidates += QStringLiteral("hmac(%1)").arg(h);
    return typesOf(provider, candidates);
}

QString MessageAuthenticationCode::type() const
{
    return Algorithm::type();
}

bool MessageAuthenticationCode::validKeyLength(int n) const
{
    auto *c = static_cast<const MACContext *>(context());
    if (!c)
        return false;
    const KeyLength len = c->keyLength();
    return n >= len.minimum() && n <= len.maximum() && (len.multiple() <= 1 || n % len.multiple() == 0);
}

void MessageAuthenticationCode::clear()
{
    // The context cannot restart on its own; set it up again with the same key.
    if (auto *c = static_cast<MACContext *>(context()))
        c->setup(m_key);
    m_dirty = false;
}

void MessageAuthenticationCode::update(const MemoryRegion &array)
{
    if (auto *c = static_cast<MACContext *>(context())) {
        c->update(array);
        m_dirty = true;
    }
}

MemoryRegion MessageAuthenticationCode::final()
{
    auto *c = static_cast<MACContext *>(context());
    if (!c)
        return MemoryRegion();
    MemoryRegion out;
    c->final(&out);
    c->setup(m_key);
    m_dirty = false;
    return out;
}

void MessageAuthenticationCode::setup(const SymmetricKey &key)
{
    m_key = key;
    if (auto *c = static_cast<MACContext *>(context()))
        c->setup(key);
    m_dirty = false;
}

KeyDerivationFunction::KeyDerivationFunction(const QString &type, const QString &provider)
    : Algorithm(type, provider)
{
}

KeyDerivationFunction::KeyDerivationFunction(const KeyDerivationFunction &from) = default;
KeyDerivationFunction::~KeyDerivationFunction() = default;
KeyDerivationFunction &KeyDerivationFunction::operator=(const KeyDerivationFunction &from) = default;

SymmetricKey KeyDerivationFunction::makeKey(
    const SecureArray &secret, const InitializationVector &salt, unsigned int keyLength, unsigned int iterationCount)
{
    auto *c = static_cast<KDFContext *>(context());
    return c ? c->makeKey(secret, salt, keyLength, iterationCount) : SymmetricKey();
}

QString KeyDerivationFunction::withAlgorithm(const QString &kdfType, const QString &algType)
{
    return QStringLiteral("%1(%2)").arg(kdfType, algType);
}

PBKDF1::PBKDF1(const QString &algorithm, const QString &provider)
    : KeyDerivationFunction(withAlgorithm(QStringLiteral("pbkdf1"), algorithm), provider)
{
}

PBKDF2::PBKDF2(const QString &algorithm, const QString &provider)
    : KeyDerivationFunction(withAlgorithm(QStringLiteral("pbkdf2"), algorithm), provider)
{
}

TextFilter::TextFilter(Direction dir)
    : _dir(dir)
{
}

void TextFilter::setup(Direction dir)
{
    _dir = dir;
    clear();
}

Direction TextFilter::direction() const
{
    return _dir;
}

MemoryRegion TextFilter::encode(const MemoryRegion &a)
{
    setup(Encode);
    return process(a);
}

MemoryRegion TextFilter::decode(const MemoryRegion &a)
{
    setup(Decode);
    return process(a);
}

QString TextFilter::arrayToString(const MemoryRegion &a)
{
    return QString::fromLatin1(encode(a).toByteArray());
}

MemoryRegion TextFilter::stringToArray(const QString &s)
{
    if (s.isEmpty())
        return MemoryRegion();
    return decode(MemoryRegion(s.toLatin1()));
}

QString TextFilter::encodeString(const QString &s)
{
    return arrayToString(MemoryRegion(s.toUtf8()));
}

QString TextFilter::decodeString(const QString &s)
{
    return QString::fromUtf8(stringToArray(s).toByteArray());
}

Hex::Hex(Direction dir)
    : TextFilter(dir)
{
}

void Hex::clear()
{
    m_pending.clear();
    m_ok = true;
}

namespace {
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

MemoryRegion Hex::update(const MemoryRegion &a)
{
    if (!m_ok)
        return MemoryRegion();
    if (_dir == Encode)
        return MemoryRegion(a.toByteArray().toHex());
    m_pending += a.toByteArray();
    QByteArray out;
    int i = 0;
    for (; i + 1 < m_pending.size(); i += 2) {
        const int hi = hexValue(m_pending.at(i));
        const int lo = hexValue(m_pending.at(i + 1));
        if (hi < 0 || lo < 0) {
            m_ok = false;
            return MemoryRegion();
        }
        out += char((hi << 4) | lo);
    }
    m_pending.remove(0, i);
    return MemoryRegion(out);
}

MemoryRegion Hex::final()
{
    if (_dir == Decode && !m_pending.isEmpty())
        m_ok = false;
    return MemoryRegion();
}

bool Hex::ok() const
{
    return m_ok;
}

Base64::Base64(Direction dir)
    : TextFilter(dir)
{
}

bool Base64::lineBreaksEnabled() const
{
    return m_lineBreaks;
}

int Base64::lineBreaksColumn() const
{
    return m_lineColumn;
}

void Base64::setLineBreaksEnabled(bool b)
{
    m_lineBreaks = b;
}

void Base64::setLineBreaksColumn(int column)
{
    m_lineColumn = column > 0 ? column : 1;
}

void Base64::clear()
{
    m_pending.clear();
    m_column = 0;
    m_ok = true;
    m_ended = false;
}

namespace {

const char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each byte in the alphabet, -1 outside it; a table, since photos bring
// megabytes of text.
const signed char *base64Values()
{
    static const auto table = [] {
        std::array<signed char, 256> t {};
        t.fill(-1);
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(base64Alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    return table.data();
}

} // namespace

MemoryRegion Base64::update(const MemoryRegion &a)
{
    if (!m_ok)
        return MemoryRegion();
    const QByteArray in = a.toByteArray();
    if (_dir == Encode) {
        m_pending += in;
        const int whole = int(m_pending.size() / 3) * 3;
        QByteArray text = m_pending.left(whole).toBase64();
        m_pending.remove(0, whole);
        if (m_lineBreaks) {
            QByteArray wrapped;
            for (char c : std::as_const(text)) {
                if (m_column == m_lineColumn) {
                    wrapped += '\n';
                    m_column = 0;
                }
                wrapped += c;
                ++m_column;
            }
            text = wrapped;
        }
        return MemoryRegion(text);
    }

    // Decoding: refuse anything outside the alphabet; "=" only as final padding, which
    // waits in m_pending with the unfinished quantum before it for final().
    const signed char *values = base64Values();
    QByteArray out((m_pending.size() + in.size()) / 4 * 3, Qt::Uninitialized);
    char *o = out.data();
    int quantum[4];
    int filled = 0;
    if (!m_ended) {
        for (const char c : std::as_const(m_pending))
            quantum[filled++] = values[static_cast<unsigned char>(c)];
        m_pending.clear();
    }
    for (const char c : in) {
        if (m_lineBreaks && (c == '\n' || c == '\r'))
            continue;
        if (m_ended) {
            if (c != '=') {
                m_ok = false;
                return MemoryRegion();
            }
            m_pending += c;
            continue;
        }
        if (c == '=') {
            for (int i = 0; i < filled; ++i)
                m_pending += base64Alphabet[quantum[i]];
            m_pending += c;
            filled = 0;
            m_ended = true;
            continue;
        }
        const int v = values[static_cast<unsigned char>(c)];
        if (v < 0) {
            m_ok = false;
            return MemoryRegion();
        }
        quantum[filled++] = v;
        if (filled == 4) {
            const quint32 bits = quint32(quantum[0]) << 18 | quint32(quantum[1]) << 12 | quint32(quantum[2]) << 6
                | quint32(quantum[3]);
            *o++ = char(bits >> 16);
            *o++ = char(bits >> 8);
            *o++ = char(bits);
            filled = 0;
        }
    }
    if (!m_ended) {
        for (int i = 0; i < filled; ++i)
            m_pending += base64Alphabet[quantum[i]];
    }
    out.truncate(o - out.constData());
    return MemoryRegion(out);
}

MemoryRegion Base64::final()
{
    if (!m_ok)
        return MemoryRegion();
    if (_dir == Encode) {
        QByteArray text = m_pending.toBase64();
        m_pending.clear();
        if (m_lineBreaks && !text.isEmpty() && m_column + text.size() > m_lineColumn) {
            QByteArray wrapped;
            for (char c : std::as_const(text)) {
                if (m_column == m_lineColumn) {
                    wrapped += '\n';
                    m_column = 0;
                }
                wrapped += c;
                ++m_column;
            }
            text = wrapped;
        }
        return MemoryRegion(text);
    }
    // Whatever is left must be one well-formed final quantum.
    if (m_pending.isEmpty())
        return MemoryRegion();
    const int padding = int(m_pending.count('='));
    if (m_pending.size() % 4 != 0 || padding > 2 || m_pending.indexOf('=') != m_pending.size() - padding) {
        m_ok = false;
        return MemoryRegion();
    }
    const QByteArray out = QByteArray::fromBase64(m_pending);
    m_pending.clear();
    return MemoryRegion(out);
}

bool Base64::ok() const
{
    return m_ok;
}

} // namespace QCA
