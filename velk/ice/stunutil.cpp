/*
 * Supplies the byte-level and hashing routines of the STUN codec: big-endian access, the
 * fingerprint CRC, HMAC-SHA1 and the long-term key. hmacSha1 reuses or prepares the thread's key
 * state, then runs sha1Finish for the inner and the outer hash. Each block goes through sha1Block,
 * which on suitable builds picks the processor's SHA instructions or the portable rounds; both
 * must leave the same state for the same input. longTermKey uses QCA for its digest instead.
 */
#include "stunutil.h"

#include <jid.h>

#include <QtCrypto>

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace XMPP {
namespace StunCodec {

// The readers and writers here go byte by byte, so they work at any alignment and host byte order.
// The caller guarantees that enough bytes are there.
quint16 readBe16(const quint8 *in)
{
    return quint16((quint16(in[0]) << 8) | in[1]);
}

quint32 readBe32(const quint8 *in)
{
    // Each byte is widened before the shift: left as quint8 it would become an int, and 0x80 or
    // more shifted by 24 would reach the sign bit.
    return (quint32(in[0]) << 24) | (quint32(in[1]) << 16) | (quint32(in[2]) << 8) | quint32(in[3]);
}

quint64 readBe64(const quint8 *in)
{
    return (quint64(readBe32(in)) << 32) | readBe32(in + 4);
}

void writeBe16(quint8 *out, quint16 value)
{
    out[0] = quint8(value >> 8);
    out[1] = quint8(value);
}

void writeBe32(quint8 *out, quint32 value)
{
    out[0] = quint8(value >> 24);
    out[1] = quint8(value >> 16);
    out[2] = quint8(value >> 8);
    out[3] = quint8(value);
}

void writeBe64(quint8 *out, quint64 value)
{
    writeBe32(out, quint32(value >> 32));
    writeBe32(out + 4, quint32(value));
}

namespace {
// Four tables, so that the CRC takes four bytes per step (slicing by four).
constexpr std::array<std::array<quint32, 256>, 4> makeCrcTables()
{
    std::array<std::array<quint32, 256>, 4> tables {};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    // tables[t][n] is the effect of byte n followed by t zero bytes. This needs the whole of
    // tables[0], so it cannot be merged into the loop above.
    for (quint32 n = 0; n < 256; ++n) {
        for (int t = 1; t < 4; ++t)
            tables[t][n] = (tables[t - 1][n] >> 8) ^ tables[0][tables[t - 1][n] & 0xFF];
    }
    return tables;
}

// Computed at compile time, so it is ready before any static initialiser runs.
constexpr std::array<std::array<quint32, 256>, 4> crcTables = makeCrcTables();
} // namespace

quint32 fingerprintCrc(const char *data, int size)
{
    quint32 crc = 0xFFFFFFFFu;
    const auto *bytes = reinterpret_cast<const quint8 *>(data);
    int n = 0;
    for (; size - n >= 4; n += 4) {
        // Assembled lowest byte first on every host, as this bit-reflected CRC requires; a
        // big-endian read would give another checksum.
        crc ^= quint32(bytes[n]) | (quint32(bytes[n + 1]) << 8) | (quint32(bytes[n + 2]) << 16)
            | (quint32(bytes[n + 3]) << 24);
        // The first byte of the four sits lowest and has three bytes after it, hence table 3; the
        // last has none, hence table 0.
        crc = crcTables[3][crc & 0xFF] ^ crcTables[2][(crc >> 8) & 0xFF] ^ crcTables[1][(crc >> 16) & 0xFF]
            ^ crcTables[0][crc >> 24];
    }
    // Takes the 0 to 3 bytes left over: for 10 bytes, two steps of four and then two single ones.
    for (; n < size; ++n)
        crc = crcTables[0][(crc ^ bytes[n]) & 0xFF] ^ (crc >> 8);
    // Joins the usual final inversion of CRC-32 with the STUN fingerprint's XOR: 0xFFFFFFFF ^
    // 0x5354554E = 0xACABAAB1.
    return crc ^ 0xACABAAB1u;
}

quint32 fingerprintCrc(const QByteArray &bytes)
{
    return fingerprintCrc(bytes.constData(), int(bytes.size()));
}

namespace {
// SHA-1 in the small: HMAC runs on every ICE check sent and received, and a general
// crypto context costs more to set up per message than the hash itself.
struct Sha1State {
    quint32 h[5];
};

// n must be 1 to 31, since a shift by 32 is undefined.
inline quint32 rotl(quint32 x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Works on a to e, w and i of the enclosing function. t is computed first because it needs the old
// values, and the assignments run from e up so that none is overwritten before it is copied.
#define KIVORA_SHA1_ROUND(f, k)                                                                                        \
    {                                                                                                                  \
        const quint32 t = rotl(a, 5) + (f) + e + (k) + w[i];                                                           \
        e = d;                                                                                                         \
        d = c;                                                                                                         \
        c = rotl(b, 30);                                                                                               \
        b = a;                                                                                                         \
        a = t;                                                                                                         \
    }

void sha1BlockPortable(Sha1State &state, const quint8 *block)
{
    quint32 w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = readBe32(block + 4 * i);
    // Each further word depends on words up to 16 places back, so they are filled in ascending
    // order.
    for (int i = 16; i < 80; ++i)
        w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    quint32 a = state.h[0], b = state.h[1], c = state.h[2], d = state.h[3], e = state.h[4];
    for (int i = 0; i < 20; ++i)
        KIVORA_SHA1_ROUND((b & c) | (~b & d), 0x5A827999u)
    for (int i = 20; i < 40; ++i)
        KIVORA_SHA1_ROUND(b ^ c ^ d, 0x6ED9EBA1u)
    for (int i = 40; i < 60; ++i)
        KIVORA_SHA1_ROUND((b & c) | (b & d) | (c & d), 0x8F1BBCDCu)
    for (int i = 60; i < 80; ++i)
        KIVORA_SHA1_ROUND(b ^ c ^ d, 0xCA62C1D6u)
    state.h[0] += a;
    state.h[1] += b;
    state.h[2] += c;
    state.h[3] += d;
    state.h[4] += e;
}
#undef KIVORA_SHA1_ROUND

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The processor's SHA instructions, where it has them, hash a block several times faster.
__attribute__((target("sha,sse4.1"))) void sha1BlockShaNi(Sha1State &state, const quint8 *block)
{
    // Reverses all 16 bytes, which makes the words big-endian and puts the first one in the
    // highest lane, where the SHA instructions expect it.
    const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // 0x1B reverses the four words, so a lands in the highest lane; the same shuffle restores the
    // order before the store.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state.h)), 0x1B);
    __m128i e0 = _mm_set_epi32(int(state.h[4]), 0, 0, 0);
    const __m128i abcdSave = abcd;
    const __m128i e0Save = e0;
    __m128i msg[4];
    for (int n = 0; n < 4; ++n)
        msg[n] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * n)), mask);
    // Needs no start value: pass 0 assigns it through other before pass 1 reads it.
    __m128i e1;
#pragma GCC unroll 20
    // Each pass does four rounds, 80 in all. e0 and e1 swap roles every pass: one feeds these
    // rounds while the other keeps abcd, from which the next pass derives its e.
    for (int g = 0; g < 20; ++g) {
        const int m = g % 4;
        __m128i &cur = (g % 2 == 0) ? e0 : e1;
        __m128i &other = (g % 2 == 0) ? e1 : e0;
        if (g == 0)
            cur = _mm_add_epi32(cur, msg[0]);
        else
            cur = _mm_sha1nexte_epu32(cur, msg[m]);
        other = abcd;
        // Words for passes 4 to 19 are made in three steps spread over earlier passes. Those of
        // pass 4 start with msg1 in pass 1, get the XOR in pass 2 and are finished here in pass 3;
        // the bounds of the three conditions follow from that.
        if (g >= 3 && g <= 18)
            msg[(m + 1) % 4] = _mm_sha1msg2_epu32(msg[(m + 1) % 4], msg[m]);
        // The last argument of the instruction must be a compile-time constant, so the round
        // function is chosen by a switch, changing every five passes.
        switch (g / 5) {
        case 0:
            abcd = _mm_sha1rnds4_epu32(abcd, cur, 0);
            break;
        case 1:
            abcd = _mm_sha1rnds4_epu32(abcd, cur, 1);
            break;
        case 2:
            abcd = _mm_sha1rnds4_epu32(abcd, cur, 2);
            break;
        default:
            abcd = _mm_sha1rnds4_epu32(abcd, cur, 3);
            break;
        }
        if (g >= 1 && g <= 16)
            msg[(m + 3) % 4] = _mm_sha1msg1_epu32(msg[(m + 3) % 4], msg[m]);
        if (g >= 2 && g <= 17)
            msg[(m + 2) % 4] = _mm_xor_si128(msg[(m + 2) % 4], msg[m]);
    }
    // e0 holds abcd from before the last four rounds; the instruction rotates its a into the final
    // e and adds the saved one.
    e0 = _mm_sha1nexte_epu32(e0, e0Save);
    abcd = _mm_add_epi32(abcd, abcdSave);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state.h), _mm_shuffle_epi32(abcd, 0x1B));
    state.h[4] = quint32(_mm_extract_epi32(e0, 3));
}

// Both features are needed, as the block function also uses SSE4.1. A processor that lacks a CPUID
// leaf counts as having neither.
bool hasShaInstructions()
{
    unsigned int a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    const bool sha = b & (1u << 29);
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    const bool sse41 = c & (1u << 19);
    return sha && sse41;
}

void sha1Block(Sha1State &state, const quint8 *block)
{
    // Initialised once, even with several threads arriving together, so CPUID is not queried for
    // each block.
    static const bool shaNi = hasShaInstructions();
    if (shaNi)
        sha1BlockShaNi(state, block);
    else
        sha1BlockPortable(state, block);
}
#else
void sha1Block(Sha1State &state, const quint8 *block)
{
    sha1BlockPortable(state, block);
}
#endif

// Hashes the rest of a message whose first `done` bytes (whole blocks) are in state.
void sha1Finish(Sha1State state, quint64 done, const quint8 *data, qsizetype size, quint8 *digest)
{
    qsizetype at = 0;
    for (; size - at >= 64; at += 64)
        sha1Block(state, data + at);
    quint8 tail[128] = {};
    const qsizetype rest = size - at;
    std::memcpy(tail, data + at, size_t(rest));
    tail[rest] = 0x80;
    // The 0x80 marker and the 8-byte length need 9 bytes after the data: 55 left over still fit
    // one block, 56 take two.
    const int tailSize = rest + 9 <= 64 ? 64 : 128;
    // The length is in bits and includes the blocks already in state: 20 bytes after one 64-byte
    // pad give 84 * 8 = 672.
    writeBe64(tail + tailSize - 8, (done + quint64(size)) * 8);
    sha1Block(state, tail);
    if (tailSize == 128)
        sha1Block(state, tail + 64);
    for (int i = 0; i < 5; ++i)
        writeBe32(digest + 4 * i, state.h[i]);
}

constexpr Sha1State sha1Start = { { 0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u } };

// The hash states after the inner and outer pad block, kept with the key they belong to; the three
// must change together.
struct HmacKey {
    QByteArray key;
    Sha1State inner;
    Sha1State outer;
};

void prepareKey(HmacKey &prepared, const QByteArray &key)
{
    // Zero-filled, because a shorter key, or the 20-byte digest of one longer than 64 bytes, is
    // padded with zeros.
    quint8 block[64] = {};
    if (key.size() > 64)
        sha1Finish(sha1Start, 0, reinterpret_cast<const quint8 *>(key.constData()), key.size(), block);
    else
        std::memcpy(block, key.constData(), size_t(key.size()));
    quint8 pad[64];
    for (int i = 0; i < 64; ++i)
        pad[i] = block[i] ^ 0x36;
    prepared.inner = sha1Start;
    sha1Block(prepared.inner, pad);
    for (int i = 0; i < 64; ++i)
        pad[i] = block[i] ^ 0x5c;
    prepared.outer = sha1Start;
    sha1Block(prepared.outer, pad);
    prepared.key = key;
}
} // namespace

QByteArray hmacSha1(const QByteArray &bytes, const QByteArray &key)
{
    // Checks come in runs with the same key: each thread keeps the last key's pads hashed.
    thread_local HmacKey prepared;
    thread_local bool ready = false;
    // ready covers the first call: an empty key would equal the default key and use states that
    // were not yet prepared.
    if (!ready || prepared.key != key) {
        prepareKey(prepared, key);
        ready = true;
    }
    quint8 inner[20];
    // 64 counts the pad block already hashed. sha1Finish takes the state by value, so the prepared
    // one stays intact for the next message.
    sha1Finish(prepared.inner, 64, reinterpret_cast<const quint8 *>(bytes.constData()), bytes.size(), inner);
    QByteArray out(20, Qt::Uninitialized);
    sha1Finish(prepared.outer, 64, inner, 20, reinterpret_cast<quint8 *>(out.data()));
    return out;
}

namespace {
// Text that saslprep rejects is used as it is, so the caller gets a string in either case.
QString prepared(const QString &text)
{
    QString out;
    return XMPP::StringPrepCache::saslprep(text, 1024, out) ? out : text;
}
} // namespace

// Returns the 16-byte MD5 of username:realm:password, each part prepared separately, so the colons
// are added after preparation.
QByteArray longTermKey(const QString &username, const QString &realm, const QCA::SecureArray &password)
{
    QCA::SecureArray input(prepared(username).toUtf8() + ':' + prepared(realm).toUtf8() + ':');
    {
        // The named plain copies of the password are overwritten once it is in secure memory.
        QString plain = QString::fromUtf8(password.toByteArray());
        QString preparedPassword = prepared(plain);
        input.append(QCA::SecureArray(preparedPassword.toUtf8()));
        plain.fill(QLatin1Char(' '));
        preparedPassword.fill(QLatin1Char(' '));
    }
    return QCA::Hash(QStringLiteral("md5")).hash(input).toByteArray();
}

} // namespace StunCodec
} // namespace XMPP
