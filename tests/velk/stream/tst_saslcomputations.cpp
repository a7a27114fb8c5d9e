/*
 * Checks the client side of SASL PLAIN, SCRAM-SHA-1 and DIGEST-MD5 as plain computations, without
 * a connection. In SCRAM the messages form a chain: the client's first message and the server's
 * reply feed the client's final message, whose server signature then checks the server's last
 * message. Fixed nonces make the output repeatable, so it can be compared byte for byte with the
 * published examples. Table slots ending in _data supply the rows for the slot of the same base
 * name.
 */
#include "testregistry.h"

#include <digestmd5proplist.h>
#include <digestmd5response.h>
#include <saslnonce.h>
#include <saslplainmessage.h>
#include <scramsha1clientfinal.h>
#include <scramsha1clientfirst.h>
#include <scramsha1serverfinalcheck.h>

#include <QtCore/QRandomGenerator>
#include <QtTest/QTest>

using namespace XMPP;

namespace {
// RFC 5802, section 5.
const QByteArray rfcClientNonce = "fyko+d2lbbFgONRv9qkxdawL";
// The nonce here is rfcClientNonce with the server's own part appended, which is the shape the
// nonce check demands.
const QByteArray rfcServerFirst = "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096";
const QByteArray rfcClientFinal = "c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,p=v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=";
const QByteArray rfcServerFinal = "v=rmF9pqV8S7suAoZWja4dJRkFsKQ=";
const QByteArray rfcClientFirst = "n,,n=user,r=fyko+d2lbbFgONRv9qkxdawL";
// The key derived from the password pencil with the salt and count in rfcServerFirst. Seeing it
// again in a test means the password was used, not a stored key.
const QString rfcSaltedPassword = QStringLiteral("HZltFkLbVq+qA8LqPnsjbKjeC16=");
// A stored key that no password gives: where it is used, the proof changes.
const QString bogusKey = QString::fromLatin1(QByteArray(20, 'k').toBase64());

// ignoreMessage compares the whole text, and a test fails if an announced message never arrives,
// so these strings must change together with the warnings.
const char *const nonceWarning = "SASL/SCRAM-SHA-1: server nonce does not start with the client nonce.";
const char *const countWarning = "SASL/SCRAM-SHA-1: iteration count out of range.";
} // namespace

class TestSaslComputations : public QObject {
    Q_OBJECT

private:
    // QCA has to be initialised before its types and algorithms are used, and stays so as long as
    // the test object lives.
    QCA::Initializer m_init;

private Q_SLOTS:
    void plainMessageLayout()
    {
        // The explicit length keeps the NUL separators, since a plain C string would end at the
        // first one: 1 + 4 + 1 + 4 = 10. Below, the u-umlaut takes two bytes in UTF-8, giving 5 +
        // 1 + 5 + 1 + 1 = 13.
        QCOMPARE(SaslPlainMessage(QString(), QStringLiteral("user"), "pass").value(), QByteArray("\0user\0pass", 10));
        QCOMPARE(SaslPlainMessage(QStringLiteral("admin"), QStringLiteral("üser"), "p").value(),
            QByteArray("admin\0\xc3\xbcser\0p", 13));
    }

    void scramSha1MatchesRfc5802Example()
    {
        const ScramSha1ClientFirst first(QString(), QStringLiteral("user"), rfcClientNonce);
        QVERIFY(first.isValid());
        QCOMPARE(first.value(), QByteArray("n,,n=user,r=fyko+d2lbbFgONRv9qkxdawL"));

        // The client's first message is passed in whole because the proof covers it, and the
        // server's nonce is checked against the nonce inside it.
        const ScramSha1ClientFinal final(rfcServerFirst, "pencil", first.value());
        QVERIFY(final.isValid());
        QCOMPARE(final.value(), rfcClientFinal);
        QCOMPARE(final.serverSignature().toByteArray().toBase64(), QByteArray("rmF9pqV8S7suAoZWja4dJRkFsKQ="));
        QVERIFY(ScramSha1ServerFinalCheck(rfcServerFinal, final.serverSignature()).isValid());

        QCOMPARE(final.saltedPasswordBase64(), rfcSaltedPassword);
        // What is stored names the salt and count the key was made from.
        QCOMPARE(final.storedSaltedPassword(), rfcSaltedPassword + QStringLiteral(",s=QSXCR+Q6sek8bf92,i=4096"));

        // The stored salted password gives the same messages without the password.
        const ScramSha1ClientFinal again(rfcServerFirst, "wrong", first.value(), final.storedSaltedPassword());
        // The password given here is wrong, so a valid proof equal to the example can only come
        // from the stored key.
        QVERIFY(again.isValid());
        QCOMPARE(again.value(), rfcClientFinal);
    }

    void scramSha1StoredKeyOnlyForItsSaltAndCount_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("used");
        QTest::newRow("same salt and count") << bogusKey + ",s=QSXCR+Q6sek8bf92,i=4096" << true;
        // The count is compared as a number, so 04096 equals 4096.
        QTest::newRow("count with a leading zero") << bogusKey + ",s=QSXCR+Q6sek8bf92,i=04096" << true;
        // From here on each entry is unusable for a different reason: its count or salt differs
        // from the server's, a part is absent, or the key is not a base64 value of the 20 bytes
        // that SHA-1 gives. None of these makes the login message invalid.
        QTest::newRow("other count") << bogusKey + ",s=QSXCR+Q6sek8bf92,i=8192" << false;
        QTest::newRow("other salt") << bogusKey + ",s=c2FsdHNhbHQ=,i=4096" << false;
        QTest::newRow("no salt or count") << bogusKey << false;
        QTest::newRow("count missing") << bogusKey + ",s=QSXCR+Q6sek8bf92" << false;
        QTest::newRow("not base64") << "***,s=QSXCR+Q6sek8bf92,i=4096" << false;
        QTest::newRow("short key") << "a2V5,s=QSXCR+Q6sek8bf92,i=4096" << false;
    }

    // A key made from another salt or count would give a proof the server rejects:
    // it is derived again from the password instead.
    void scramSha1StoredKeyOnlyForItsSaltAndCount()
    {
        QFETCH(QString, stored);
        QFETCH(bool, used);
        const ScramSha1ClientFinal final(rfcServerFirst, "pencil", rfcClientFirst, stored);
        QVERIFY(final.isValid());
        QCOMPARE(final.saltedPasswordBase64(), used ? bogusKey : rfcSaltedPassword);
        // bogusKey belongs to no password, so using it must change the proof; falling back to the
        // password must restore the example exactly.
        QCOMPARE(final.value() == rfcClientFinal, !used);
        // The value to store carries the salt and count the server sent, whatever the old entry
        // held. The row with 04096 therefore also ends in 4096.
        QVERIFY(final.storedSaltedPassword().endsWith(QLatin1String(",s=QSXCR+Q6sek8bf92,i=4096")));
    }

    void scramSha1ServerNonceMustExtendClientNonce_data()
    {
        QTest::addColumn<QByteArray>("serverNonce");
        QTest::addColumn<bool>("valid");
        QTest::newRow("client nonce extended") << QByteArray("fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j") << true;
        QTest::newRow("server part only") << QByteArray("3rfcNHYJY1ZVvWVs7j") << false;
        QTest::newRow("client nonce cut short") << QByteArray("fyko+d2lbb") << false;
        // Only the case of the first letter differs, so the comparison must be case-sensitive.
        QTest::newRow("one character changed") << QByteArray("Fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j") << false;
        // An empty nonce still gets past the message pattern: the warning expected for it is the
        // one about the nonce.
        QTest::newRow("empty") << QByteArray() << false;
    }

    void scramSha1ServerNonceMustExtendClientNonce()
    {
        QFETCH(QByteArray, serverNonce);
        QFETCH(bool, valid);
        // The warning comes from the constructor, so it has to be announced before the object is
        // built.
        if (!valid)
            QTest::ignoreMessage(QtWarningMsg, nonceWarning);
        const ScramSha1ClientFinal final("r=" + serverNonce + ",s=QSXCR+Q6sek8bf92,i=4096", "pencil", rfcClientFirst);
        QCOMPARE(final.isValid(), valid);
        // A refused server message must leave nothing to send and nothing to store.
        if (valid)
            QVERIFY(final.value().startsWith(QByteArray("c=biws,r=" + serverNonce + ",p=")));
        else
            QVERIFY(final.value().isEmpty() && final.storedSaltedPassword().isEmpty());
    }

    void scramSha1IterationCountBounds_data()
    {
        QTest::addColumn<QByteArray>("count");
        QTest::addColumn<bool>("valid");
        // Both limits are inclusive: 4096 and 10000000 pass, while 4095 and 10000001 fail.
        QTest::newRow("zero") << QByteArray("0") << false;
        QTest::newRow("just below the minimum") << QByteArray("4095") << false;
        QTest::newRow("RFC 5802 example") << QByteArray("4096") << true;
        QTest::newRow("prosody default") << QByteArray("10000") << true;
        QTest::newRow("maximum") << QByteArray("10000000") << true;
        QTest::newRow("just above the maximum") << QByteArray("10000001") << false;
        QTest::newRow("largest 32-bit") << QByteArray("4294967295") << false;
        // This is 2 to the power of 32, which would wrap to 0 in 32 bits. It must be refused as
        // out of range like the other rows.
        QTest::newRow("beyond 32 bits") << QByteArray("4294967296") << false;
    }

    void scramSha1IterationCountBounds()
    {
        QFETCH(QByteArray, count);
        QFETCH(bool, valid);
        if (!valid)
            QTest::ignoreMessage(QtWarningMsg, countWarning);
        // A matching stored key spares the derivation, so large counts stay fast here.
        const QString stored = bogusKey + ",s=QSXCR+Q6sek8bf92,i=" + QString::fromLatin1(count);
        // The nonce properly extends the client's, so the count alone decides the result.
        const QByteArray serverFirst = "r=fyko+d2lbbFgONRv9qkxdawL3rfc,s=QSXCR+Q6sek8bf92,i=" + count;
        QCOMPARE(ScramSha1ClientFinal(serverFirst, "pencil", rfcClientFirst, stored).isValid(), valid);
    }

    void clientNoncesAreUnpredictable()
    {
        // A copy of the toolkit's general-purpose generator foretells its next output;
        // a nonce must not be drawn from it.
        QRandomGenerator foretold = *QRandomGenerator::global();
        // The bytes can start uninitialised because the loop overwrites all 32.
        QByteArray predicted(32, Qt::Uninitialized);
        // Each byte takes the top 8 bits of one 32-bit output. Drawing from the copy leaves the
        // global generator where it was, so a nonce built from it in this way would come out
        // equal.
        for (char &b : predicted)
            b = char(foretold.generate() >> 24);
        const QByteArray nonce = makeSaslClientNonce();
        QVERIFY(nonce != predicted.toBase64());
        // 32 bytes fill 11 base64 groups of three, the last one padded, and 11 * 4 = 44
        // characters.
        QCOMPARE(nonce.size(), 44);
        // With this option a character outside base64 makes decoding fail instead of being
        // skipped, so the size also proves the text well formed.
        QCOMPARE(QByteArray::fromBase64(nonce, QByteArray::AbortOnBase64DecodingErrors).size(), 32);
        QVERIFY(makeSaslClientNonce() != nonce);
    }

    void scramSha1EscapesNames()
    {
        const ScramSha1ClientFirst first(QStringLiteral("a=b,c"), QStringLiteral("us,er=x"), "nonce");
        QVERIFY(first.isValid());
        // An equals sign becomes =3D and a comma =2C. The equals sign must not be escaped after
        // the comma, or the =2C just written would turn into =3D2C.
        QCOMPARE(first.value(), QByteArray("n,a=a=3Db=2Cc,n=us=2Cer=3Dx,r=nonce"));
        // Without a nonce argument one is generated. The text before it is nine characters long,
        // so passing 40 takes a nonce of at least 32.
        QVERIFY(ScramSha1ClientFirst(QString(), QStringLiteral("u")).value().size() > 40);
    }

    void scramSha1RejectsBadServerMessages_data()
    {
        QTest::addColumn<QByteArray>("serverFirst");
        QTest::addColumn<bool>("patternWarning");
        QTest::newRow("no nonce") << QByteArray("s=QSXCR+Q6sek8bf92,i=4096") << true;
        QTest::newRow("no count") << QByteArray("r=abc,s=QSXCR+Q6sek8bf92") << true;
        // The message has all its attributes and so fits the pattern; it fails later, when the
        // salt is decoded.
        QTest::newRow("salt not base64") << QByteArray("r=abc,s=***,i=4096") << false;
    }

    void scramSha1RejectsBadServerMessages()
    {
        QFETCH(QByteArray, serverFirst);
        QFETCH(bool, patternWarning);
        if (patternWarning)
            QTest::ignoreMessage(QtWarningMsg, "SASL/SCRAM-SHA-1: Failed to match pattern for server-final-message.");
        // The client nonce is abc, as in the rows that carry a nonce, so those are not refused for
        // a nonce mismatch.
        const ScramSha1ClientFinal final(serverFirst, "pencil", "n,,n=user,r=abc");
        QVERIFY(!final.isValid());
    }

    void scramSha1ServerFinalCheckFailures_data()
    {
        QTest::addColumn<QByteArray>("serverFinal");
        QTest::addColumn<bool>("patternWarning");
        QTest::newRow("error attribute") << QByteArray("e=invalid-proof") << true;
        QTest::newRow("wrong signature") << QByteArray("v=AAAAAAAAAAAAAAAAAAAAAAAAAAA=") << false;
        // An empty signature fits the pattern, so it has to be refused by the comparison, with no
        // pattern warning expected.
        QTest::newRow("empty signature") << QByteArray("v=") << false;
    }

    void scramSha1ServerFinalCheckFailures()
    {
        QFETCH(QByteArray, serverFinal);
        QFETCH(bool, patternWarning);
        if (patternWarning)
            QTest::ignoreMessage(QtWarningMsg, "SASL/SCRAM-SHA-1: Failed to match pattern for server-final-message.");
        // The same signature as in rfcServerFinal, so the rows fail because of the server's
        // message and not because of the expected value.
        const QCA::SecureArray expected(QByteArray::fromBase64("rmF9pqV8S7suAoZWja4dJRkFsKQ="));
        QVERIFY(!ScramSha1ServerFinalCheck(serverFinal, expected).isValid());
        // A missing expected signature never matches an empty one.
        QVERIFY(!ScramSha1ServerFinalCheck("v=", QCA::SecureArray()).isValid());
    }

    void digestMd5MatchesRfc2831Example()
    {
        const QByteArray challenge = "realm=\"elwood.innosoft.com\",nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\","
                                     "algorithm=md5-sess,charset=utf-8";
        const DigestMd5Response r(challenge, QStringLiteral("imap"), QStringLiteral("elwood.innosoft.com"), QString(),
            QStringLiteral("chris"), QString(), "secret", "OA6MHXh6VqTrRk");
        QVERIFY(r.isValid());
        // The whole string is compared, so the order of the fields and their quoting are fixed as
        // well: nc, qop, response and charset stand without quotes. The realm is taken from the
        // challenge.
        QCOMPARE(r.value(),
            QByteArray("username=\"chris\",realm=\"elwood.innosoft.com\",nonce=\"OA6MG9tEQGm2hh\","
                       "cnonce=\"OA6MHXh6VqTrRk\",nc=00000001,digest-uri=\"imap/elwood.innosoft.com\","
                       "qop=auth,response=d388dad90d4bbd760a152321f2143af7,charset=utf-8"));
    }

    void digestMd5WithoutRealmSendsNone()
    {
        // The challenge offers no realm, qop or charset. The response must not invent a realm from
        // the host, yet it still states its charset, with the authorisation name last.
        const DigestMd5Response r("nonce=\"n\",algorithm=md5-sess", QStringLiteral("xmpp"),
            QStringLiteral("example.org"), QString(), QStringLiteral("u"), QStringLiteral("admin"), "p", "c");
        QVERIFY(r.isValid());
        QVERIFY(!r.value().contains("realm="));
        QVERIFY(r.value().contains("digest-uri=\"xmpp/example.org\""));
        QVERIFY(r.value().endsWith(",charset=utf-8,authzid=\"admin\""));
        // With the last argument left out, the response must still carry a client nonce; its value
        // is not known here, so only the field is looked for.
        QVERIFY(DigestMd5Response("nonce=\"n\",algorithm=md5-sess", QStringLiteral("xmpp"), QStringLiteral("h"),
            QString(), QStringLiteral("u"), QString(), "p")
                    .value()
                    .contains("cnonce=\""));
    }

    void digestMd5ChallengeParsing_data()
    {
        QTest::addColumn<QByteArray>("challenge");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("qops");
        QTest::newRow("plain") << QByteArray("nonce=\"x\",algorithm=md5-sess") << true << 0;
        // The comma inside the quotes separates values, and each value is kept as its own qop
        // entry, hence a count of 2.
        QTest::newRow("two qops") << QByteArray("nonce=\"x\",qop=\"auth,auth-int\",algorithm=md5-sess") << true << 2;
        // A challenge needs an algorithm and exactly one nonce. The qops column is not read in
        // rows that fail.
        QTest::newRow("no algorithm") << QByteArray("nonce=\"x\",qop=\"auth\"") << false << 0;
        QTest::newRow("two nonces") << QByteArray("nonce=\"x\",nonce=\"y\",algorithm=md5-sess") << false << 0;
        // The unterminated nonce is dropped, which leaves the algorithm alone, and the challenge
        // fails for want of a nonce.
        QTest::newRow("open quote drops pair") << QByteArray("algorithm=md5-sess,nonce=\"x") << false << 0;
        QTest::newRow("garbage") << QByteArray("no pairs here") << false << 0;
    }

    void digestMd5ChallengeParsing()
    {
        QFETCH(QByteArray, challenge);
        QFETCH(bool, ok);
        QFETCH(int, qops);
        DigestMd5PropList list;
        // This entry shows what parsing does to earlier contents: success replaces the whole list,
        // while failure leaves it as it was.
        list.set("keep", "me");
        QCOMPARE(list.fromString(challenge), ok);
        if (ok) {
            QCOMPARE(list.count("qop"), qops);
            QCOMPARE(list.get("nonce"), QByteArray("x"));
            QVERIFY(list.get("keep").isEmpty());
        } else {
            QCOMPARE(list.get("keep"), QByteArray("me"));
        }
    }
};

KIVORA_TEST(TestSaslComputations)
#include "tst_saslcomputations.moc"
