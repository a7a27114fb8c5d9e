/*
 * Declares the cryptography the plug-in needs as an abstract interface, its OpenSSL
 * implementation, and a small owner that the rest of the plug-in holds. Crypto owns one
 * implementation, forwards calls to it and can register it with a Signal context. The hash
 * operations come in groups that share an opaque context: init creates it, update feeds it any
 * number of times, final yields the result and cleanup frees it.
 */
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QPair>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// Forward declarations keep the Signal and OpenSSL headers out of the files that include this one;
// pointers to these types are all that is needed here.
struct signal_buffer;
struct signal_context;
struct evp_mac_st;

namespace kivomemo {

// Tells the shared AES code which way to run.
enum class CipherDirection { Encrypt = 0, Decrypt = 1 };

// The cryptography the Signal library asks its provider for, plus AES-GCM and random
// numbers for the plug-in's own payloads. Results of the library-shaped operations
// follow that library's convention: 0 for success, a negative error code otherwise.
class CryptoImpl {
public:
    // Crypto deletes its implementation through a pointer to this base, which needs a virtual
    // destructor.
    virtual ~CryptoImpl() = default;

    // False when the HMAC algorithm could not be obtained, in which case hmacSha256Init fails too.
    virtual bool isSupported() const = 0;
    virtual int random(uint8_t *data, size_t length) = 0;
    virtual int hmacSha256Init(void **context, const uint8_t *key, size_t keyLength) = 0;
    virtual int hmacSha256Update(void *context, const uint8_t *data, size_t length) = 0;
    // Sets output to a newly created buffer that passes to the caller; the context still needs its
    // cleanup call afterwards.
    virtual int hmacSha256Final(void *context, signal_buffer **output) = 0;
    virtual void hmacSha256Cleanup(void *context) = 0;
    virtual int sha512DigestInit(void **context) = 0;
    virtual int sha512DigestUpdate(void *context, const uint8_t *data, size_t length) = 0;
    virtual int sha512DigestFinal(void *context, signal_buffer **output) = 0;
    virtual void sha512DigestCleanup(void *context) = 0;
    // The key length in bytes selects the AES variant, and output is set only on success.
    virtual int decrypt(signal_buffer **output, int cipher, const uint8_t *key, size_t keyLength, const uint8_t *iv,
        size_t ivLength, const uint8_t *input, size_t inputLength)
        = 0;
    virtual int encrypt(signal_buffer **output, int cipher, const uint8_t *key, size_t keyLength, const uint8_t *iv,
        size_t ivLength, const uint8_t *input, size_t inputLength)
        = 0;
    // Returns the processed data and, when encrypting, the tag. A null first array means failure,
    // including a tag that does not match; an empty one is a valid result.
    virtual QPair<QByteArray, QByteArray> aesGcm(CipherDirection direction, const QByteArray &iv, const QByteArray &key,
        const QByteArray &input, const QByteArray &tag)
        = 0;
    // A null array when the random source keeps failing.
    virtual QByteArray randomBytes(int length) = 0;
    // 0 when the random source keeps failing.
    virtual uint32_t randomUint32() = 0;
};

class CryptoOssl : public CryptoImpl {
public:
    // Fills the buffer and returns 1 on success, as RAND_bytes does.
    using RandomSource = std::function<int(unsigned char *, int)>;
    // How often a failing random source is asked before the request fails.
    static constexpr int RandomAttempts = 8;

    // An empty source selects RAND_bytes.
    explicit CryptoOssl(RandomSource source = {});
    ~CryptoOssl() override;
    // The destructor frees the algorithm object held by a raw pointer, so a copy would free it
    // twice.
    CryptoOssl(const CryptoOssl &) = delete;
    CryptoOssl &operator=(const CryptoOssl &) = delete;

    bool isSupported() const override;
    int random(uint8_t *data, size_t length) override;
    int hmacSha256Init(void **context, const uint8_t *key, size_t keyLength) override;
    int hmacSha256Update(void *context, const uint8_t *data, size_t length) override;
    int hmacSha256Final(void *context, signal_buffer **output) override;
    void hmacSha256Cleanup(void *context) override;
    int sha512DigestInit(void **context) override;
    int sha512DigestUpdate(void *context, const uint8_t *data, size_t length) override;
    int sha512DigestFinal(void *context, signal_buffer **output) override;
    void sha512DigestCleanup(void *context) override;
    int decrypt(signal_buffer **output, int cipher, const uint8_t *key, size_t keyLength, const uint8_t *iv,
        size_t ivLength, const uint8_t *input, size_t inputLength) override;
    int encrypt(signal_buffer **output, int cipher, const uint8_t *key, size_t keyLength, const uint8_t *iv,
        size_t ivLength, const uint8_t *input, size_t inputLength) override;
    QPair<QByteArray, QByteArray> aesGcm(CipherDirection direction, const QByteArray &iv, const QByteArray &key,
        const QByteArray &input, const QByteArray &tag) override;
    QByteArray randomBytes(int length) override;
    uint32_t randomUint32() override;

private:
    // Shared by the random methods; false once one chunk has failed RandomAttempts times in a row.
    bool fillRandom(unsigned char *data, size_t length);
    // Common body of encrypt and decrypt, which differ only in the direction.
    int libraryAes(CipherDirection direction, signal_buffer **output, int cipher, const uint8_t *key, size_t keyLength,
        const uint8_t *iv, size_t ivLength, const uint8_t *input, size_t inputLength);

    // Fetched once in the constructor and freed in the destructor; null means no HMAC support.
    evp_mac_st *m_mac = nullptr;
    RandomSource m_random;
};

// Owns the implementation and hides its type from the users of this class.
class Crypto {
public:
    Crypto();
    // For tests that need a random source which fails.
    explicit Crypto(CryptoOssl::RandomSource source);
    ~Crypto();
    Crypto(const Crypto &) = delete;
    Crypto &operator=(const Crypto &) = delete;

    bool isSupported() const;
    // The context keeps a plain pointer to the implementation, so this object must outlive its use
    // of the callbacks.
    int attachTo(signal_context *context);
    QPair<QByteArray, QByteArray> aesGcm(CipherDirection direction, const QByteArray &iv, const QByteArray &key,
        const QByteArray &input, const QByteArray &tag);
    QByteArray randomBytes(int length);
    uint32_t randomUint32();
    // The pointer stays owned by this object and is valid only as long as it lives.
    CryptoImpl *impl() const { return m_impl.get(); }

private:
    std::unique_ptr<CryptoImpl> m_impl;
};

} // namespace kivomemo
