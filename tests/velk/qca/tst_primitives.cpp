/*
 * Checks hashes, MACs, key derivation, text encodings, value types, provider selection and global
 * properties of the crypto library. The algorithm tests are mostly table-driven: a _data method
 * fills named columns, and the method of the same base name runs once per row and fetches them.
 * Expected values are fixed known answers, so a wrong result cannot be hidden by an encoder and
 * decoder that share a mistake. Providers and properties are process-wide state, and the provider
 * test therefore unloads what it inserted.
 */
#include "testregistry.h"

#include <QtCrypto>

#include <QtCore/QBuffer>
#include <QtTest/QTest>

namespace {

// A provider that only claims a feature, to observe which provider the library picks.
class FakeProvider : public QCA::Provider {
public:
    // The version packs one part per byte, so 0x020309 reads as 2.3.9. The default is acceptable
    // to the library; a test passes a higher one to be refused.
    FakeProvider(const QString &name, int version = 0x020309)
        : m_name(name)
        , m_version(version)
    {
    }
    int qcaVersion() const override { return m_version; }
    QString name() const override { return m_name; }
    QStringList features() const override { return { QStringLiteral("fakefeature") }; }
    // No context is ever made, so a test may ask whether the feature is supported but must not try
    // to use it.
    Context *createContext(const QString &) override { return nullptr; }

private:
    QString m_name;
    int m_version;
};

} // namespace

class TestQcaPrimitives : public QObject {
    Q_OBJECT

private:
    QCA::Initializer m_init;

private Q_SLOTS:
    // Each digest is that of the three bytes "abc". A new row needs an algorithm name the library
    // knows and its digest in lower-case hex without separators.
    void hashesMatchPublishedDigests_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("digest");
        QTest::newRow("md5") << "md5"
                             << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("sha1") << "sha1"
                              << "a9993e364706816aba3e25717850c26c9cd0d89d";
        QTest::newRow("sha256") << "sha256"
                                << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        QTest::newRow("sha512") << "sha512"
                                << "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                                   "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";
        QTest::newRow("sha3_256") << "sha3_256"
                                  << "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532";
        QTest::newRow("sha3_512") << "sha3_512"
                                  << "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e"
                                     "10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0";
        QTest::newRow("blake2b_256") << "blake2b_256"
                                     << "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319";
        QTest::newRow("blake2b_512") << "blake2b_512"
                                     << "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
                                        "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923";
    }

    void hashesMatchPublishedDigests()
    {
        QFETCH(QString, type);
        QFETCH(QString, digest);
        // Support is checked first, so a missing algorithm fails here and not as a puzzling digest
        // mismatch.
        QVERIFY(QCA::isSupported(type.toLatin1().constData()));
        QCA::Hash h(type);
        QVERIFY(h.context());
        QCOMPARE(h.hashToString(QByteArray("abc")), digest);

        // Fed in pieces, through a copy taken half-way, and from a device: same digest.
        QCA::Hash pieces(type);
        pieces.update("a", 1);
        QCA::Hash copy = pieces;
        // Only "bc" is fed to the copy, so the digest of "abc" comes out only if the copy took
        // over the state left by "a".
        copy.update(QByteArray("bc"));
        QCOMPARE(QCA::arrayToHex(copy.final().toByteArray()), digest);

        QByteArray data("abc");
        QBuffer device(&data);
        // The device has to be open for reading, and its position is at the start, so update()
        // gets all of "abc".
        device.open(QIODevice::ReadOnly);
        QCA::Hash fromDevice(type);
        fromDevice.update(&device);
        QCOMPARE(QCA::arrayToHex(fromDevice.final().toByteArray()), digest);
    }

    void blake2bSpansSeveralBlocks()
    {
        // 128 bytes exactly fills one block, which must still be the final one.
        QCOMPARE(QCA::Hash(QStringLiteral("blake2b_384")).hashToString(QByteArray(128, 'a')),
            QStringLiteral("0bd02bbca199ec748b5d3e391dee4594c9ce78541af3e4798d2aa5ed00cce7bc"
                           "70027606cd3cd8daf44dafd15a3566db"));
        // 300 bytes are two full blocks of 128 and a rest of 44, so the state has to carry over
        // from block to block and the last one is padded.
        QCOMPARE(QCA::Hash(QStringLiteral("blake2b_256")).hashToString(QByteArray(300, 'a')),
            QStringLiteral("3c1292de00a518e36823f9ff908ac2da46be38718c018713403461df077e15f6"));
    }

    // An unknown name is no error at construction: the object exists without a context, and
    // final() returns an empty array instead of failing.
    void unknownHashHasNoContext()
    {
        QVERIFY(!QCA::isSupported("sha999"));
        QCA::Hash h(QStringLiteral("sha999"));
        QVERIFY(!h.context());
        QVERIFY(h.final().isEmpty());
    }

    void hmacMatchesPublishedVectors_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("mac");
        // The key is 20 bytes of 0x0b. The hash to be used is part of the type name, in
        // parentheses.
        QTest::newRow("rfc2202-1") << "hmac(sha1)" << QByteArray(20, '\x0b') << QByteArray("Hi There")
                                   << "b617318655057264e28bc0b6fb378c8ef146be00";
        QTest::newRow("rfc4231-2") << "hmac(sha256)" << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                                   << "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
    }

    void hmacMatchesPublishedVectors()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, data);
        QFETCH(QString, mac);
        // The key is given once, here, and serves both messages below.
        QCA::MessageAuthenticationCode hmac(type, QCA::SymmetricKey(key));
        hmac.update(data);
        QCOMPARE(QCA::arrayToHex(hmac.final().toByteArray()), mac);
        // final() leaves the object ready for a fresh message under the same key.
        hmac.update(data);
        QCOMPARE(QCA::arrayToHex(hmac.final().toByteArray()), mac);
    }

    void pbkdf2MatchesRfc6070_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<uint>("iterations");
        QTest::addColumn<uint>("length");
        QTest::addColumn<QString>("key");
        // The u suffix matters: the values must have exactly the column's type, uint, or the test
        // library stops at the row.
        QTest::newRow("c=1") << QByteArray("password") << QByteArray("salt") << 1u << 20u
                             << "0c60c80f961f0e71f3a9b524af6012062fe037a6";
        QTest::newRow("c=4096") << QByteArray("password") << QByteArray("salt") << 4096u << 20u
                                << "4b007901b765489abead49d926f721d065a429c1";
        // 25 bytes are more than one SHA-1 output of 20, so the derivation needs a second block
        // and keeps only its first 5 bytes.
        QTest::newRow("long") << QByteArray("passwordPASSWORDpassword")
                              << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << 4096u << 25u
                              << "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038";
    }

    void pbkdf2MatchesRfc6070()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(uint, iterations);
        QFETCH(uint, length);
        QFETCH(QString, key);
        QCA::PBKDF2 kdf(QStringLiteral("sha1"));
        QVERIFY(kdf.context());
        // The length comes before the iteration count. Both are unsigned, so swapping them would
        // compile: the second row would then ask for 4096 bytes after 20 iterations.
        const QCA::SymmetricKey k
            = kdf.makeKey(QCA::SecureArray(password), QCA::InitializationVector(salt), length, iterations);
        QCOMPARE(QCA::arrayToHex(k.toByteArray()), key);
    }

    void base64RoundTripsWithoutLineBreaks()
    {
        // 200 bytes make 67 groups of four characters, 268 in all. That is well past the 76
        // characters at which MIME encoders wrap, so an unwanted line break would show.
        const QByteArray data(200, 'x');
        QCA::Base64 enc;
        const QString text = enc.arrayToString(data);
        QVERIFY(!text.contains(QLatin1Char('\n')));
        QCOMPARE(text, QString::fromLatin1(data.toBase64()));
        QCA::Base64 dec;
        QCOMPARE(dec.stringToArray(text).toByteArray(), data);
        QVERIFY(dec.ok());
        // Strings are encoded as UTF-8: é is the two bytes C3 A9, which give "w6k" and one padding
        // character.
        QCOMPARE(QCA::Base64().encodeString(QStringLiteral("é")), QStringLiteral("w6k="));
    }

    // The decoder keeps an unfinished quantum and the padding between updates: any split
    // of the text decodes to the same bytes, for every padding length.
    void base64DecodesTextSplitAnywhere()
    {
        // Every byte value occurs once, in order; the loop sets each element, so none stays
        // uninitialised.
        QByteArray all(256, Qt::Uninitialized);
        for (int i = 0; i < all.size(); ++i)
            all[i] = char(i);
        // Lengths 1, 2 and 3 end in two, one and no padding characters. 4 and 5 put a full group
        // before a padded one, and 256 covers all byte values.
        for (const int length : { 1, 2, 3, 4, 5, 256 }) {
            const QByteArray data = all.left(length);
            const QByteArray text = data.toBase64();
            // Both ends are included, so one of the two updates may get empty text. For one byte,
            // whose text has four characters, a split at 3 even separates the two padding
            // characters.
            for (int split = 0; split <= text.size(); ++split) {
                QCA::Base64 dec(QCA::Decode);
                QByteArray out = dec.update(text.left(split)).toByteArray();
                out += dec.update(text.mid(split)).toByteArray();
                // Output may come from any of the three calls, so only their sum is compared.
                out += dec.final().toByteArray();
                QVERIFY2(dec.ok(), qPrintable(QStringLiteral("%1 bytes split at %2").arg(length).arg(split)));
                QCOMPARE(out, data);
            }
        }
    }

    // Rows cover a character outside the alphabet, data after padding, and a length that is no
    // multiple of four. The last two show that white space is not skipped, so wrapped text has to
    // be unwrapped before decoding.
    void base64RejectsInvalidInput_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("bad char") << "QU*D";
        QTest::newRow("inner padding") << "QQ==QUJD";
        QTest::newRow("truncated") << "QUJ";
        QTest::newRow("line break") << "QUJD\nQUJD";
        QTest::newRow("space") << "QUJD QUJD";
    }

    void base64RejectsInvalidInput()
    {
        QFETCH(QString, text);
        QCA::Base64 dec(QCA::Decode);
        // One bad character voids the whole result: the valid part of "QUJD\nQUJD" is not
        // returned. An empty array alone does not tell failure from empty input, so callers need
        // ok().
        QVERIFY(dec.stringToArray(text).isEmpty());
        QVERIFY(!dec.ok());
        // The filter recovers after clear().
        QCOMPARE(dec.stringToArray(QStringLiteral("QUJD")).toByteArray(), QByteArray("ABC"));
        QVERIFY(dec.ok());
    }

    void hexConversions()
    {
        QCOMPARE(QCA::arrayToHex(QByteArray("\x01\xab", 2)), QStringLiteral("01ab"));
        // Input may be in either case, while output is always lower case in these checks.
        QCOMPARE(QCA::hexToArray(QStringLiteral("01AB")), QByteArray("\x01\xab", 2));
        // A digit outside the hex range and an odd number of digits both give an empty array, not
        // a partial one.
        QVERIFY(QCA::hexToArray(QStringLiteral("0g")).isEmpty());
        QVERIFY(QCA::hexToArray(QStringLiteral("abc")).isEmpty());
    }

    void secureArrayBehavesAsValue()
    {
        QCA::SecureArray a("secret");
        QVERIFY(a.isSecure());
        QCA::SecureArray b = a;
        // Writing through the index must separate b from a, even if the two shared their data
        // until now.
        b[0] = 'S';
        QCOMPARE(a.toByteArray(), QByteArray("secret"));
        QCOMPARE(b.toByteArray(), QByteArray("Secret"));
        b.append(QCA::SecureArray("!"));
        QCOMPARE(b.size(), 7);
        QVERIFY(b == QCA::SecureArray("Secret!"));
        // Shrinking keeps the leading bytes: "Secret!" becomes "Se".
        QVERIFY(b.resize(2));
        QCOMPARE(b.toByteArray(), QByteArray("Se"));
        // A size alone gives zero bytes; the second argument below picks another fill byte.
        QCA::SecureArray zeros(3);
        QCOMPARE(zeros.toByteArray(), QByteArray(3, '\0'));
        QCA::SecureArray filled(4, 'z');
        QCOMPARE(filled.toByteArray(), QByteArray("zzzz"));
        QVERIFY(QCA::SecureArray().isEmpty());
    }

    void randomProducesRequestedSizes()
    {
        QCOMPARE(QCA::Random::randomArray(32).size(), 32);
        // Two equal draws of 32 bytes are so unlikely that equality means a broken generator.
        QVERIFY(QCA::Random::randomArray(32) != QCA::Random::randomArray(32));
        QCOMPARE(QCA::SymmetricKey(16).size(), 16);
        QCOMPARE(QCA::InitializationVector(12).size(), 12);
        QVERIFY(QCA::isSupported("random"));
    }

    void bigIntegerText()
    {
        // 30 digits do not fit into 64 bits, so a detour through a built-in integer would fail.
        QCOMPARE(QCA::BigInteger(QStringLiteral("123456789012345678901234567890")).toString(),
            QStringLiteral("123456789012345678901234567890"));
        QCOMPARE(QCA::BigInteger(-5).toString(), QStringLiteral("-5"));
        QCA::BigInteger n;
        // -129 is just below the range of one signed byte, which ends at -128, so the array needs
        // a second byte and must keep the sign.
        n.fromArray(QCA::BigInteger(-129).toArray());
        QCOMPARE(n.toString(), QStringLiteral("-129"));
    }

    void providersHonourPriorityAndRefuseBadOnes()
    {
        QVERIFY(QCA::qcaVersion() >= 0x020309);
        QCOMPARE(QCA::defaultProvider()->name(), QStringLiteral("default"));
        // Once accepted, a provider belongs to the library and is not deleted here. Lower numbers
        // come first, so 5 is preferred to 6.
        QVERIFY(QCA::insertProvider(new FakeProvider(QStringLiteral("fake-b")), 5));
        QVERIFY(QCA::insertProvider(new FakeProvider(QStringLiteral("fake-a")), 6));
        QVERIFY(QCA::findProvider(QStringLiteral("fake-b")));

        auto *dup = new FakeProvider(QStringLiteral("fake-a"));
        // A second provider of the same name is refused. Ownership stays with the caller then,
        // hence the delete.
        QVERIFY(!QCA::insertProvider(dup, 0));
        delete dup;
        // 0x020400 has to stay newer than the library itself, or the provider would be accepted
        // and the delete below would be wrong.
        auto *newer = new FakeProvider(QStringLiteral("fake-newer"), 0x020400);
        QVERIFY(!QCA::insertProvider(newer, 0));
        delete newer;
        QVERIFY(!QCA::findProvider(QStringLiteral("fake-newer")));

        // Gives the position in the library's ordered list, where an earlier place means a higher
        // preference; -1 if the name is absent.
        auto indexOf = [](const QString &name) {
            const QCA::ProviderList list = QCA::providers();
            for (int i = 0; i < list.size(); ++i) {
                if (list[i]->name() == name)
                    return i;
            }
            return -1;
        };
        QVERIFY(indexOf(QStringLiteral("fake-b")) < indexOf(QStringLiteral("fake-a")));
        // Moves a provider that is already inserted: fake-a goes from 6 to 1 and so passes fake-b
        // at 5.
        QCA::setProviderPriority(QStringLiteral("fake-a"), 1);
        QCOMPARE(QCA::providerPriority(QStringLiteral("fake-a")), 1);
        QVERIFY(indexOf(QStringLiteral("fake-a")) < indexOf(QStringLiteral("fake-b")));

        QVERIFY(QCA::isSupported("fakefeature"));
        QVERIFY(QCA::isSupported("fakefeature", QStringLiteral("fake-b")));
        // Naming a provider limits the question to that one; sha1 is available elsewhere but not
        // from fake-b.
        QVERIFY(!QCA::isSupported("sha1", QStringLiteral("fake-b")));
        QVERIFY(QCA::pluginDiagnosticText().contains(QStringLiteral("fake-a")));

        // The list is shared by the whole process, so the fakes are taken out again. With both
        // gone, nobody offers the feature.
        QVERIFY(QCA::unloadProvider(QStringLiteral("fake-a")));
        QVERIFY(QCA::unloadProvider(QStringLiteral("fake-b")));
        QVERIFY(!QCA::isSupported("fakefeature"));
    }

    void propertiesAreKept()
    {
        QCA::setProperty(QStringLiteral("pgp-always-trust"), true);
        QCOMPARE(QCA::getProperty(QStringLiteral("pgp-always-trust")).toBool(), true);
        // An unknown name yields an invalid variant, which differs from a property set to false.
        QVERIFY(!QCA::getProperty(QStringLiteral("no-such-property")).isValid());
    }
};

KIVORA_TEST(TestQcaPrimitives)
#include "tst_primitives.moc"
