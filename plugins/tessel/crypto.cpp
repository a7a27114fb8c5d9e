/*
 * Implements the AES, HMAC-SHA256, SHA-512 and random operations on OpenSSL and hands them to the
 * Signal library as a table of callbacks. Crypto::attachTo fills that table; each callback finds
 * its object again through the user pointer and forwards to the method of the same purpose. The
 * library's CBC and CTR requests and the plug-in's own GCM requests take different entry points
 * but meet in runAes, which does the cipher work. Random requests all pass through fillRandom,
 * which bounds the retries. The long-lived state is the fetched HMAC algorithm and the random
 * source, both set in the constructor.
 */
#include "crypto.h"

#include <QtCore/QDebug>
#include <QtCore/QRandomGenerator>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <signal_protocol.h>

#include <climits>
#include <cstring>

namespace kivomemo {

namespace {

// Runs one whole AES operation and returns the output with, for GCM encryption, its tag. A
// non-null tag is what marks the call as GCM: when encrypting only its size counts, as the length
// of tag wanted, and when decrypting its bytes are what the data must match. On failure the first
// array is null, and callers test for that rather than for emptiness.
QPair<QByteArray, QByteArray> runAes(CipherDirection direction, const EVP_CIPHER *cipher, bool padding,
    const QByteArray &key, const QByteArray &iv, const QByteArray &input, const QByteArray &tag)
{
    QPair<QByteArray, QByteArray> result;
    // OpenSSL takes lengths as int, and the output buffer needs up to one block more than the
    // input, so both must stay within INT_MAX.
    if (input.size() > INT_MAX - EVP_MAX_BLOCK_LENGTH)
        return result;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return result;
    EVP_CIPHER_CTX_reset(ctx);
    const bool enc = direction == CipherDirection::Encrypt;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    // Initialisation takes two steps: the cipher is chosen first without key or IV, because the IV
    // length can only be set on a context that knows its cipher and must be set before the IV is
    // read.
    bool ok = enc ? EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr) == 1
                  : EVP_DecryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr) == 1;
    // Only GCM gets an explicit IV length; CBC and CTR use the fixed length of their cipher.
    if (ok && !tag.isNull())
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, int(iv.size()), nullptr) == 1;
    if (ok)
        ok = enc ? EVP_EncryptInit_ex(ctx, nullptr, nullptr, k, v) == 1
                 : EVP_DecryptInit_ex(ctx, nullptr, nullptr, k, v) == 1;
    if (ok)
        ok = EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0) == 1;
    // One block of slack covers CBC padding: 20 bytes encrypt to 32, and the buffer holds 20 + 16
    // = 36. CTR and GCM report a block size of 1 and write as many bytes as they read.
    QByteArray out(input.size() + EVP_CIPHER_get_block_size(cipher), '\0');
    int written = 0;
    int finalWritten = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    const auto *in = reinterpret_cast<const unsigned char *>(input.constData());
    if (ok)
        ok = enc ? EVP_EncryptUpdate(ctx, o, &written, in, int(input.size())) == 1
                 : EVP_DecryptUpdate(ctx, o, &written, in, int(input.size())) == 1;
    if (ok) {
        // The expected tag has to be in place before the final call, which is where GCM compares
        // it. The copy exists because the control call takes a non-const pointer.
        if (!enc && !tag.isNull()) {
            QByteArray expected = tag;
            ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, int(expected.size()), expected.data()) == 1;
        }
        // When decrypting, this is the step that fails on a wrong GCM tag or on bad CBC padding.
        // The bytes already written to the buffer are then never returned.
        if (ok)
            ok = enc ? EVP_EncryptFinal_ex(ctx, o + written, &finalWritten) == 1
                     : EVP_DecryptFinal_ex(ctx, o + written, &finalWritten) == 1;
    }
    if (ok) {
        // Cuts the slack off, so the size of the result is exactly what the two calls wrote.
        out.truncate(written + finalWritten);
        // An empty result of a successful run must not read as a failure.
        result.first = out.isEmpty() ? QByteArray("") : out;
        // The tag exists only after the final call. If it cannot be read, the ciphertext is
        // dropped as well, since nobody could verify it without the tag.
        if (enc && !padding && !tag.isNull()) {
            QByteArray tagOut(tag.size(), '\0');
            if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, int(tagOut.size()), tagOut.data()) == 1)
                result.second = tagOut;
            else
                result = {};
        }
    }
    EVP_CIPHER_CTX_reset(ctx);
    EVP_CIPHER_CTX_free(ctx);
    return result;
}

// Picks the AES variant by key length in bytes, so 16 means AES-128 and 32 means AES-256. Any
// other length gives null, which libraryAes reports as an invalid argument.
const EVP_CIPHER *libraryCipher(int cipher, size_t keyLength)
{
    const bool cbc = cipher == SG_CIPHER_AES_CBC_PKCS5;
    switch (keyLength) {
    case 16:
        return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ctr();
    case 24:
        return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ctr();
    case 32:
        return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ctr();
    default:
        return nullptr;
    }
}

// The cast is valid because attachTo stores a pointer of exactly this base type; storing a pointer
// to a derived class in the void pointer instead would not be guaranteed to convert back.
CryptoImpl *implOf(void *userData)
{
    return static_cast<CryptoImpl *>(userData);
}

} // namespace

CryptoOssl::CryptoOssl(RandomSource source)
    : m_random(std::move(source))
{
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    // Only when OpenSSL reports that its generator is not seeded are 128 bytes from Qt's generator
    // mixed in.
    if (RAND_status() != 1) {
        quint32 seed[32];
        QRandomGenerator::global()->fillRange(seed);
        RAND_seed(seed, sizeof(seed));
    }
    // Without a source given by the caller, RAND_bytes serves; its return value of 1 for success
    // is the convention fillRandom checks.
    if (!m_random)
        m_random = [](unsigned char *data, int length) {
            return RAND_bytes(data, length);
        };
    // A failed fetch leaves this null, which isSupported reports and hmacSha256Init turns into an
    // error.
    m_mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
}

CryptoOssl::~CryptoOssl()
{
    EVP_MAC_free(m_mac);
}

bool CryptoOssl::isSupported() const
{
    return m_mac != nullptr;
}

// Fills the buffer in chunks that fit the int length of the source. The attempts are counted
// afresh for each chunk, so seven failures followed by a success still go through, while the
// eighth failure in a row ends the request. A length of 0 succeeds without asking the source.
// After a failure the buffer may be partly filled and must not be used.
bool CryptoOssl::fillRandom(unsigned char *data, size_t length)
{
    while (length > 0) {
        const int chunk = int(qMin<size_t>(length, INT_MAX));
        int attempt = 0;
        while (m_random(data, chunk) != 1) {
            // A broken generator must fail the caller instead of hanging the GUI thread.
            if (++attempt >= RandomAttempts)
                return false;
        }
        data += chunk;
        length -= size_t(chunk);
    }
    return true;
}

int CryptoOssl::random(uint8_t *data, size_t length)
{
    return fillRandom(data, length) ? SG_SUCCESS : SG_ERR_UNKNOWN;
}

QByteArray CryptoOssl::randomBytes(int length)
{
    if (length < 0)
        return {};
    // The size is allocated up front and filled in place; on failure the partly filled array is
    // discarded and a null one returned.
    QByteArray bytes(length, '\0');
    if (!fillRandom(reinterpret_cast<unsigned char *>(bytes.data()), size_t(length)))
        return {};
    return bytes;
}

uint32_t CryptoOssl::randomUint32()
{
    uint32_t value = 0;
    if (!fillRandom(reinterpret_cast<unsigned char *>(&value), sizeof(value)))
        return 0;
    return value;
}

int CryptoOssl::hmacSha256Init(void **context, const uint8_t *key, size_t keyLength)
{
    // A context is made per computation, so several can be open at once on the one shared
    // algorithm object.
    EVP_MAC_CTX *ctx = m_mac ? EVP_MAC_CTX_new(m_mac) : nullptr;
    if (!ctx) {
        qDebug() << "omemo: failed to create mac context";
        return SG_ERR_INVAL;
    }
    // The digest name sits in a writable array because the parameter constructor takes a non-const
    // pointer; the length 0 makes it measure the string itself.
    char digest[] = "sha256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    // The caller's pointer is set only after this succeeds, so a context that failed must be freed
    // here; nobody else knows of it.
    if (EVP_MAC_init(ctx, key, keyLength, params) != 1) {
        qDebug() << "omemo: EVP_MAC_init failed";
        EVP_MAC_CTX_free(ctx);
        return SG_ERR_INVAL;
    }
    *context = ctx;
    return SG_SUCCESS;
}

int CryptoOssl::hmacSha256Update(void *context, const uint8_t *data, size_t length)
{
    return EVP_MAC_update(static_cast<EVP_MAC_CTX *>(context), data, length) == 1 ? SG_SUCCESS : SG_ERR_INVAL;
}

// The 32 bytes are the full length of a SHA-256 result. The context stays allocated until
// hmacSha256Cleanup.
int CryptoOssl::hmacSha256Final(void *context, signal_buffer **output)
{
    unsigned char md[32] = {};
    size_t written = 0;
    const int rc = EVP_MAC_final(static_cast<EVP_MAC_CTX *>(context), md, &written, sizeof(md));
    *output = signal_buffer_create(md, sizeof(md));
    return rc == 1 ? SG_SUCCESS : SG_ERR_INVAL;
}

void CryptoOssl::hmacSha256Cleanup(void *context)
{
    if (context)
        EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX *>(context));
}

int CryptoOssl::sha512DigestInit(void **context)
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!ctx)
        return SG_ERR_INVAL;
    *context = ctx;
    return EVP_DigestInit(ctx, EVP_sha512()) == 1 ? SG_SUCCESS : SG_ERR_INVAL;
}

int CryptoOssl::sha512DigestUpdate(void *context, const uint8_t *data, size_t length)
{
    return EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(context), data, length) == 1 ? SG_SUCCESS : SG_ERR_INVAL;
}

int CryptoOssl::sha512DigestFinal(void *context, signal_buffer **output)
{
    // SHA-512 yields 64 bytes. Finishing the digest does not free the context; sha512DigestCleanup
    // does.
    unsigned char md[64] = {};
    unsigned int written = 0;
    const int rc = EVP_DigestFinal(static_cast<EVP_MD_CTX *>(context), md, &written);
    *output = signal_buffer_create(md, sizeof(md));
    return rc == 1 ? SG_SUCCESS : SG_ERR_INVAL;
}

void CryptoOssl::sha512DigestCleanup(void *context)
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(context));
}

// Serves both directions of the library's cipher callbacks. PKCS padding is switched on for CBC
// alone, and the null tag passed on keeps runAes out of its GCM steps.
int CryptoOssl::libraryAes(CipherDirection direction, signal_buffer **output, int cipher, const uint8_t *key,
    size_t keyLength, const uint8_t *iv, size_t ivLength, const uint8_t *input, size_t inputLength)
{
    const EVP_CIPHER *evp = libraryCipher(cipher, keyLength);
    if (!evp || inputLength > size_t(INT_MAX / 2))
        return SG_ERR_INVAL;
    // Wraps the library's memory without copying it. That is enough because runAes only reads
    // these arrays and keeps none of them after it returns.
    const auto bytes = [](const uint8_t *p, size_t n) {
        return QByteArray::fromRawData(reinterpret_cast<const char *>(p), qsizetype(n));
    };
    const auto result = runAes(direction, evp, cipher == SG_CIPHER_AES_CBC_PKCS5, bytes(key, keyLength),
        bytes(iv, ivLength), bytes(input, inputLength), QByteArray());
    // Null means failure, whereas an empty but non-null array is a valid result, such as a message
    // that decrypts to nothing.
    if (result.first.isNull())
        return SG_ERR_UNKNOWN;
    *output = signal_buffer_create(
        reinterpret_cast<const uint8_t *>(result.first.constData()), size_t(result.first.size()));
    return SG_SUCCESS;
}

int CryptoOssl::decrypt(signal_buffer **output, int cipher, const uint8_t *key, size_t keyLength, const uint8_t *iv,
    size_t ivLength, const uint8_t *input, size_t inputLength)
{
    return libraryAes(CipherDirection::Decrypt, output, cipher, key, keyLength, iv, ivLength, input, inputLength);
}

int CryptoOssl::encrypt(signal_buffer **output, int cipher, const uint8_t *key, size_t keyLength, const uint8_t *iv,
    size_t ivLength, const uint8_t *input, size_t inputLength)
{
    return libraryAes(CipherDirection::Encrypt, output, cipher, key, keyLength, iv, ivLength, input, inputLength);
}

// Accepts keys of 16, 24 or 32 bytes and refuses others with a pair of null arrays. To encrypt,
// pass a tag of the wanted length with any content, for example 16 zero bytes; the real tag comes
// back as the second array. To decrypt, pass the received tag; the second array then stays null.
QPair<QByteArray, QByteArray> CryptoOssl::aesGcm(CipherDirection direction, const QByteArray &iv, const QByteArray &key,
    const QByteArray &input, const QByteArray &tag)
{
    const EVP_CIPHER *cipher = nullptr;
    switch (key.size()) {
    case 16:
        cipher = EVP_aes_128_gcm();
        break;
    case 24:
        cipher = EVP_aes_192_gcm();
        break;
    case 32:
        cipher = EVP_aes_256_gcm();
        break;
    default:
        return {};
    }
    // GCM without an IV or tag would be unauthenticated or undefined.
    if (iv.isEmpty() || tag.isEmpty() || tag.size() > 16)
        return {};
    // GCM output is as long as its input, so padding is off; runAes also relies on that to decide
    // whether to read a tag.
    return runAes(direction, cipher, false, key, iv, input, tag);
}

Crypto::Crypto()
    : m_impl(std::make_unique<CryptoOssl>())
{
}

Crypto::Crypto(CryptoOssl::RandomSource source)
    : m_impl(std::make_unique<CryptoOssl>(std::move(source)))
{
}

Crypto::~Crypto() = default;

bool Crypto::isSupported() const
{
    return m_impl->isSupported();
}

// Registers this object's operations with a Signal context and returns the library's result code.
// The lambdas capture nothing, since only such lambdas convert to the plain function pointers the
// table holds; the object travels in the user pointer instead.
int Crypto::attachTo(signal_context *context)
{
    signal_crypto_provider provider {};
    provider.random_func = [](uint8_t *data, size_t len, void *user) {
        return implOf(user)->random(data, len);
    };
    provider.hmac_sha256_init_func = [](void **ctx, const uint8_t *key, size_t len, void *user) {
        return implOf(user)->hmacSha256Init(ctx, key, len);
    };
    provider.hmac_sha256_update_func = [](void *ctx, const uint8_t *data, size_t len, void *user) {
        return implOf(user)->hmacSha256Update(ctx, data, len);
    };
    provider.hmac_sha256_final_func = [](void *ctx, signal_buffer **out, void *user) {
        return implOf(user)->hmacSha256Final(ctx, out);
    };
    provider.hmac_sha256_cleanup_func = [](void *ctx, void *user) {
        implOf(user)->hmacSha256Cleanup(ctx);
    };
    provider.sha512_digest_init_func = [](void **ctx, void *user) {
        return implOf(user)->sha512DigestInit(ctx);
    };
    provider.sha512_digest_update_func = [](void *ctx, const uint8_t *data, size_t len, void *user) {
        return implOf(user)->sha512DigestUpdate(ctx, data, len);
    };
    provider.sha512_digest_final_func = [](void *ctx, signal_buffer **out, void *user) {
        return implOf(user)->sha512DigestFinal(ctx, out);
    };
    provider.sha512_digest_cleanup_func = [](void *ctx, void *user) {
        implOf(user)->sha512DigestCleanup(ctx);
    };
    provider.encrypt_func = [](signal_buffer **out, int cipher, const uint8_t *key, size_t keyLen, const uint8_t *iv,
                                size_t ivLen, const uint8_t *in, size_t inLen, void *user) {
        return implOf(user)->encrypt(out, cipher, key, keyLen, iv, ivLen, in, inLen);
    };
    provider.decrypt_func = [](signal_buffer **out, int cipher, const uint8_t *key, size_t keyLen, const uint8_t *iv,
                                size_t ivLen, const uint8_t *in, size_t inLen, void *user) {
        return implOf(user)->decrypt(out, cipher, key, keyLen, iv, ivLen, in, inLen);
    };
    // The context gets a bare pointer and no share in the ownership, so this Crypto must live at
    // least as long as the context uses its callbacks.
    provider.user_data = m_impl.get();
    return signal_context_set_crypto_provider(context, &provider);
}

QPair<QByteArray, QByteArray> Crypto::aesGcm(CipherDirection direction, const QByteArray &iv, const QByteArray &key,
    const QByteArray &input, const QByteArray &tag)
{
    return m_impl->aesGcm(direction, iv, key, input, tag);
}

QByteArray Crypto::randomBytes(int length)
{
    return m_impl->randomBytes(length);
}

uint32_t Crypto::randomUint32()
{
    return m_impl->randomUint32();
}

} // namespace kivomemo
