/*
 * Checks the crypto provider at two levels: aesGcm and the random helpers on Crypto itself, and
 * the callbacks reached through impl(), which report a status code and hand results back in a
 * signal_buffer. Known answers, round trips and deliberately bad input are used. A null QByteArray
 * means failure while an empty one can be a valid result, so the tests ask isNull() and not
 * isEmpty(). Each test builds its own Crypto, and take() turns every returned buffer into a
 * QByteArray and frees it.
 */
#include "testregistry.h"

#include "crypto.h"

#include <QtTest/QTest>

#include <signal_protocol.h>

using kivomemo::CipherDirection;
using kivomemo::Crypto;
using kivomemo::CryptoOssl;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Takes over the buffer: its bytes are copied and then it is freed, so the caller's pointer must
// not be used again. A null buffer gives a null array, which lets a test tell no output from empty
// output.
QByteArray take(signal_buffer *buffer)
{
    if (!buffer)
        return {};
    QByteArray bytes(reinterpret_cast<const char *>(signal_buffer_data(buffer)), qsizetype(signal_buffer_len(buffer)));
    signal_buffer_free(buffer);
    return bytes;
}

} // namespace

// The OpenSSL provider behind the Signal library and the message payloads.
class OmemoCryptoTest : public QObject {
    Q_OBJECT
private slots:
    // The key length alone selects the variant, 16 bytes for AES-128 and 32 for AES-256. The IV
    // has 12 bytes and the tag 16 in all rows.
    void aesGcmMatchesPublishedVectors_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("iv");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        QTest::addColumn<QByteArray>("tag");

        const QByteArray zero16(16, '\0');
        const QByteArray zero32(32, '\0');
        const QByteArray zeroIv(12, '\0');
        // Two halves of 32 bytes make 64, which is the four blocks of 16 named in the rows.
        const QByteArray longPlain = hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                                         "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
        // With no plaintext the ciphertext is empty as well, but there is still a tag to compare.
        // This row is why success is judged by null and not by emptiness.
        QTest::newRow("128, empty") << zero16 << zeroIv << QByteArray("") << QByteArray("")
                                    << hex("58e2fccefa7e3061367f1d57a4e7455a");
        QTest::newRow("128, one zero block") << zero16 << zeroIv << zero16 << hex("0388dace60b6a392f328c2b971b2fe78")
                                             << hex("ab6e47d42cec13bdf53a67b21257bddf");
        QTest::newRow("128, four blocks")
            << hex("feffe9928665731c6d6a8f9467308308") << hex("cafebabefacedbaddecaf888") << longPlain
            << hex("42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
                   "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985")
            << hex("4d5c2af327cd64a62cf35abd2ba6fab4");
        QTest::newRow("256, empty") << zero32 << zeroIv << QByteArray("") << QByteArray("")
                                    << hex("530f8afbc74536b9a963b4f1c4cb738b");
        QTest::newRow("256, one zero block") << zero32 << zeroIv << zero16 << hex("cea7403d4d606b6e074ec5d3baf39d18")
                                             << hex("d0d1c8a799996bf0265b98b5d48ab919");
        QTest::newRow("256, four blocks") << hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308")
                                          << hex("cafebabefacedbaddecaf888") << longPlain
                                          << hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                                                 "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad")
                                          << hex("b094dac5d93471bdec1a502270e3cc6c");
    }
    void aesGcmMatchesPublishedVectors()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, iv);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        QFETCH(QByteArray, tag);
        Crypto crypto;
        QVERIFY(crypto.isSupported());

        // When encrypting, the tag argument is a 16-byte placeholder; the computed tag comes back
        // as the second half of the pair, next to the ciphertext.
        const auto sealed = crypto.aesGcm(CipherDirection::Encrypt, iv, key, plain, QByteArray(16, '\0'));
        QVERIFY(!sealed.first.isNull());
        QCOMPARE(sealed.first, cipher);
        QCOMPARE(sealed.second, tag);

        const auto opened = crypto.aesGcm(CipherDirection::Decrypt, iv, key, cipher, tag);
        QVERIFY(!opened.first.isNull());
        QCOMPARE(opened.first, plain);

        // One flipped bit in the tag must make decryption give a null result, not plaintext with a
        // warning.
        QByteArray badTag = tag;
        badTag[5] = char(badTag.at(5) ^ 0x01);
        QVERIFY(crypto.aesGcm(CipherDirection::Decrypt, iv, key, cipher, badTag).first.isNull());
        // The empty rows have no byte to damage, and writing to index 0 would be out of range.
        if (!cipher.isEmpty()) {
            QByteArray badCipher = cipher;
            badCipher[0] = char(badCipher.at(0) ^ 0x80);
            QVERIFY(crypto.aesGcm(CipherDirection::Decrypt, iv, key, badCipher, tag).first.isNull());
        }
        // The tag depends on the IV too, so key, ciphertext and tag that are all correct still
        // fail under another IV.
        QByteArray otherIv = iv;
        otherIv[0] = char(otherIv.at(0) ^ 0x01);
        QVERIFY(crypto.aesGcm(CipherDirection::Decrypt, otherIv, key, cipher, tag).first.isNull());
    }

    // Each row spoils one length and keeps the other two usable, so a refusal can be traced to
    // that argument.
    void aesGcmRefusesUnusableArguments_data()
    {
        QTest::addColumn<int>("keyLength");
        QTest::addColumn<int>("ivLength");
        QTest::addColumn<int>("tagLength");
        QTest::newRow("20-byte key") << 20 << 12 << 16;
        QTest::newRow("no key") << 0 << 12 << 16;
        QTest::newRow("no IV") << 16 << 0 << 16;
        QTest::newRow("no tag") << 16 << 12 << 0;
    }
    void aesGcmRefusesUnusableArguments()
    {
        QFETCH(int, keyLength);
        QFETCH(int, ivLength);
        QFETCH(int, tagLength);
        Crypto crypto;
        // Both directions have to refuse, and both halves of the pair must be null, so no tag is
        // handed out for a failed encryption.
        for (auto direction : { CipherDirection::Encrypt, CipherDirection::Decrypt }) {
            const auto result = crypto.aesGcm(direction, QByteArray(ivLength, 'i'), QByteArray(keyLength, 'k'),
                QByteArray("payload"), QByteArray(tagLength, '\0'));
            QVERIFY(result.first.isNull());
            QVERIFY(result.second.isNull());
        }
    }

    // The result column is the status code expected from the library callback, and an outputLength
    // of -1 means that no buffer may be produced.
    void libraryAesSizesAndKeys_data()
    {
        QTest::addColumn<int>("cipher");
        QTest::addColumn<int>("keyLength");
        QTest::addColumn<int>("inputLength");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("outputLength");
        // PKCS padding always adds between 1 and 16 bytes: 15 bytes get 1 and become 16, while 16
        // bytes get a whole extra block and become 32. CTR adds nothing, so 15 stays 15.
        QTest::newRow("CBC pads 15 to 16") << int(SG_CIPHER_AES_CBC_PKCS5) << 32 << 15 << 0 << 16;
        QTest::newRow("CBC adds a block to 16") << int(SG_CIPHER_AES_CBC_PKCS5) << 16 << 16 << 0 << 32;
        QTest::newRow("CTR keeps 15") << int(SG_CIPHER_AES_CTR_NOPADDING) << 32 << 15 << 0 << 15;
        QTest::newRow("CTR, 192-bit key") << int(SG_CIPHER_AES_CTR_NOPADDING) << 24 << 40 << 0 << 40;
        QTest::newRow("CBC, 8-byte key") << int(SG_CIPHER_AES_CBC_PKCS5) << 8 << 15 << int(SG_ERR_INVAL) << -1;
        QTest::newRow("CTR, 8-byte key") << int(SG_CIPHER_AES_CTR_NOPADDING) << 8 << 15 << int(SG_ERR_INVAL) << -1;
    }
    void libraryAesSizesAndKeys()
    {
        QFETCH(int, cipher);
        QFETCH(int, keyLength);
        QFETCH(int, inputLength);
        QFETCH(int, result);
        QFETCH(int, outputLength);
        Crypto crypto;
        // Key, IV and input are random, so the ciphertext cannot be compared with a fixed value;
        // the test relies on its length and on the way back. The raw pointers below point into
        // these arrays, which must stay unchanged while they are used.
        const QByteArray key = crypto.randomBytes(keyLength);
        const QByteArray iv = crypto.randomBytes(16);
        const QByteArray input = crypto.randomBytes(inputLength);
        const auto *k = reinterpret_cast<const uint8_t *>(key.constData());
        const auto *v = reinterpret_cast<const uint8_t *>(iv.constData());

        signal_buffer *out = nullptr;
        QCOMPARE(crypto.impl()->encrypt(&out, cipher, k, size_t(key.size()), v, 16,
                     reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size())),
            result);
        const QByteArray sealed = take(out);
        // An unusable key must be refused in both directions. A null result from take() proves
        // that out was left null, so it can be passed on to decrypt as it is.
        if (outputLength < 0) {
            QVERIFY(sealed.isNull());
            QCOMPARE(crypto.impl()->decrypt(&out, cipher, k, size_t(key.size()), v, 16,
                         reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size())),
                result);
            QVERIFY(take(out).isNull());
            return;
        }
        QCOMPARE(int(sealed.size()), outputLength);
        // take() has freed the encrypted buffer, so the old pointer is dropped before out is used
        // again.
        out = nullptr;
        QCOMPARE(crypto.impl()->decrypt(&out, cipher, k, size_t(key.size()), v, 16,
                     reinterpret_cast<const uint8_t *>(sealed.constData()), size_t(sealed.size())),
            0);
        // Equality with the input also shows that the padding is removed: in the first row 16
        // encrypted bytes give back 15.
        QCOMPARE(take(out), input);
    }

    void libraryCbcRejectsDamagedPadding()
    {
        Crypto crypto;
        const QByteArray key(32, 'k');
        const QByteArray iv(16, 'i');
        // Two whole blocks, so the length is acceptable and only the padding can be wrong. Should
        // the last decrypted byte be 0x01, one byte is stripped and 31 remain.
        QByteArray sealed(32, 'x');
        signal_buffer *out = nullptr;
        const int rc = crypto.impl()->decrypt(&out, SG_CIPHER_AES_CBC_PKCS5,
            reinterpret_cast<const uint8_t *>(key.constData()), 32, reinterpret_cast<const uint8_t *>(iv.constData()),
            16, reinterpret_cast<const uint8_t *>(sealed.constData()), size_t(sealed.size()));
        // Random bytes almost never end in valid padding; 1 in 256 chance they end in 0x01.
        if (rc == 0)
            QCOMPARE(take(out).size(), 31);
        else
            QCOMPARE(rc, int(SG_ERR_UNKNOWN));
    }

    // Both digests follow the same order: init creates the context, update adds data, final
    // delivers the buffer, and cleanup releases the context. The buffer is separate from the
    // context and is read after the cleanup.
    void digestsGiveKnownValues()
    {
        Crypto crypto;
        void *context = nullptr;
        const QByteArray key("Jefe");
        const QByteArray data("what do ya want for nothing?");
        QCOMPARE(crypto.impl()->hmacSha256Init(&context, reinterpret_cast<const uint8_t *>(key.constData()), 4), 0);
        // The 28-byte message is fed as 10 and then 18 bytes, to show that the digest does not
        // depend on how the data is split.
        QCOMPARE(crypto.impl()->hmacSha256Update(context, reinterpret_cast<const uint8_t *>(data.constData()), 10), 0);
        QCOMPARE(crypto.impl()->hmacSha256Update(
                     context, reinterpret_cast<const uint8_t *>(data.constData()) + 10, size_t(data.size()) - 10),
            0);
        signal_buffer *out = nullptr;
        QCOMPARE(crypto.impl()->hmacSha256Final(context, &out), 0);
        crypto.impl()->hmacSha256Cleanup(context);
        QCOMPARE(take(out), hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));

        context = nullptr;
        QCOMPARE(crypto.impl()->sha512DigestInit(&context), 0);
        // The length of 3 leaves out the terminating zero of the literal.
        QCOMPARE(crypto.impl()->sha512DigestUpdate(context, reinterpret_cast<const uint8_t *>("abc"), 3), 0);
        out = nullptr;
        QCOMPARE(crypto.impl()->sha512DigestFinal(context, &out), 0);
        crypto.impl()->sha512DigestCleanup(context);
        QCOMPARE(take(out),
            hex("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"));
    }

    // The constructor takes a replacement for the random source, which returns 1 on success and 0
    // on failure. This one always fails and counts how often it is asked.
    void failingRandomSourceFailsAfterBoundedRetries()
    {
        int calls = 0;
        Crypto crypto([&calls](unsigned char *, int) {
            ++calls;
            return 0;
        });
        uint8_t buffer[8];
        QCOMPARE(crypto.impl()->random(buffer, sizeof(buffer)), int(SG_ERR_UNKNOWN));
        // Checked before the next requests, which would raise the counter further. The match shows
        // that one request makes exactly RandomAttempts tries and then gives up.
        QCOMPARE(calls, CryptoOssl::RandomAttempts);
        // The failure shows as a null array here and as 0 from randomUint32().
        QVERIFY(crypto.randomBytes(12).isNull());
        QCOMPARE(crypto.randomUint32(), 0u);

        // A source that recovers within the bound serves the request.
        int failures = 3;
        // The counter goes 3, 2, 1 through three failures and the fourth call succeeds, so this
        // needs RandomAttempts to be at least 4.
        Crypto flaky([&failures](unsigned char *data, int length) {
            if (failures-- > 0)
                return 0;
            // The fixed byte makes the output predictable, so the comparison below proves that the
            // caller gets what the source wrote.
            memset(data, 0xab, size_t(length));
            return 1;
        });
        QCOMPARE(flaky.randomBytes(4), QByteArray(4, char(0xab)));
    }
};

// The class is declared in a source file, so the moc output for its Q_OBJECT is included after it.
KIVORA_TEST(OmemoCryptoTest)
#include "tst_omemocrypto.moc"
