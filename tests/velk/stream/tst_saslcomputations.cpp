#include "testregistry.h"

#include <digestmd5proplist.h>
#include <digestmd5response.h>
#include <saslplainmessage.h>
#include <scramsha1clientfinal.h>
#include <scramsha1clientfirst.h>
#include <scramsha1serverfinalcheck.h>

#include <QtTest/QTest>

using namespace XMPP;

namespace {
// RFC 5802, section 5.
const QByteArray rfcClientNonce = "fyko+d2lbbFgONRv9qkxdawL";
const QByteArray rfcServerFirst = "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096";
const QByteArray rfcClientFinal =
        "c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,p=v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=";
const QByteArray rfcServerFinal = "v=rmF9pqV8S7suAoZWja4dJRkFsKQ=";
} // namespace

class TestSaslComputations : public QObject
{
    Q_OBJECT

private:
    QCA::Initializer m_init;

private Q_SLOTS:
    void plainMessageLayout()
    {
        QCOMPARE(SaslPlainMessage(QString(), QStringLiteral("user"), "pass").value(),
                 QByteArray("\0user\0pass", 10));
        QCOMPARE(SaslPlainMessage(QStringLiteral("admin"), QStringLiteral("üser"), "p").value(),
                 QByteArray("admin\0\xc3\xbcser\0p", 13));
    }

    void scramSha1MatchesRfc5802Example()
    {
        const ScramSha1ClientFirst first(QString(), QStringLiteral("user"), rfcClientNonce);
        QVERIFY(first.isValid());
        QCOMPARE(first.value(), QByteArray("n,,n=user,r=fyko+d2lbbFgONRv9qkxdawL"));

        const ScramSha1ClientFinal final(rfcServerFirst, "pencil", first.value());
        QVERIFY(final.isValid());
        QCOMPARE(final.value(), rfcClientFinal);
        QCOMPARE(final.serverSignature().toByteArray().toBase64(), QByteArray("rmF9pqV8S7suAoZWja4dJRkFsKQ="));
        QVERIFY(ScramSha1ServerFinalCheck(rfcServerFinal, final.serverSignature()).isValid());

        // A stored salted password gives the same messages without the password.
        const ScramSha1ClientFinal again(rfcServerFirst, "wrong", first.value(), final.saltedPasswordBase64());
        QVERIFY(again.isValid());
        QCOMPARE(again.value(), rfcClientFinal);
    }

    void scramSha1EscapesNames()
    {
        const ScramSha1ClientFirst first(QStringLiteral("a=b,c"), QStringLiteral("us,er=x"), "nonce");
        QVERIFY(first.isValid());
        QCOMPARE(first.value(), QByteArray("n,a=a=3Db=2Cc,n=us=2Cer=3Dx,r=nonce"));
        QVERIFY(ScramSha1ClientFirst(QString(), QStringLiteral("u")).value().size() > 40);
    }

    void scramSha1RejectsBadServerMessages_data()
    {
        QTest::addColumn<QByteArray>("serverFirst");
        QTest::addColumn<bool>("patternWarning");
        QTest::newRow("no nonce") << QByteArray("s=QSXCR+Q6sek8bf92,i=4096") << true;
        QTest::newRow("no count") << QByteArray("r=abc,s=QSXCR+Q6sek8bf92") << true;
        QTest::newRow("salt not base64") << QByteArray("r=abc,s=***,i=4096") << false;
        QTest::newRow("zero count") << QByteArray("r=abc,s=QSXCR+Q6sek8bf92,i=0") << false;
        QTest::newRow("huge count") << QByteArray("r=abc,s=QSXCR+Q6sek8bf92,i=4294967295") << false;
    }

    void scramSha1RejectsBadServerMessages()
    {
        QFETCH(QByteArray, serverFirst);
        QFETCH(bool, patternWarning);
        if (patternWarning)
            QTest::ignoreMessage(QtWarningMsg, "SASL/SCRAM-SHA-1: Failed to match pattern for server-final-message.");
        const ScramSha1ClientFinal final(serverFirst, "pencil", "n,,n=user,r=abc");
        QVERIFY(!final.isValid());
    }

    void scramSha1ServerFinalCheckFailures_data()
    {
        QTest::addColumn<QByteArray>("serverFinal");
        QTest::addColumn<bool>("patternWarning");
        QTest::newRow("error attribute") << QByteArray("e=invalid-proof") << true;
        QTest::newRow("wrong signature") << QByteArray("v=AAAAAAAAAAAAAAAAAAAAAAAAAAA=") << false;
        QTest::newRow("empty signature") << QByteArray("v=") << false;
    }

    void scramSha1ServerFinalCheckFailures()
    {
        QFETCH(QByteArray, serverFinal);
        QFETCH(bool, patternWarning);
        if (patternWarning)
            QTest::ignoreMessage(QtWarningMsg, "SASL/SCRAM-SHA-1: Failed to match pattern for server-final-message.");
        const QCA::SecureArray expected(QByteArray::fromBase64("rmF9pqV8S7suAoZWja4dJRkFsKQ="));
        QVERIFY(!ScramSha1ServerFinalCheck(serverFinal, expected).isValid());
        // A missing expected signature never matches an empty one.
        QVERIFY(!ScramSha1ServerFinalCheck("v=", QCA::SecureArray()).isValid());
    }

    void digestMd5MatchesRfc2831Example()
    {
        const QByteArray challenge = "realm=\"elwood.innosoft.com\",nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\","
                                     "algorithm=md5-sess,charset=utf-8";
        const DigestMd5Response r(challenge, QStringLiteral("imap"), QStringLiteral("elwood.innosoft.com"),
                                  QString(), QStringLiteral("chris"), QString(), "secret", "OA6MHXh6VqTrRk");
        QVERIFY(r.isValid());
        QCOMPARE(r.value(), QByteArray("username=\"chris\",realm=\"elwood.innosoft.com\",nonce=\"OA6MG9tEQGm2hh\","
                                       "cnonce=\"OA6MHXh6VqTrRk\",nc=00000001,digest-uri=\"imap/elwood.innosoft.com\","
                                       "qop=auth,response=d388dad90d4bbd760a152321f2143af7,charset=utf-8"));
    }

    void digestMd5WithoutRealmSendsNone()
    {
        const DigestMd5Response r("nonce=\"n\",algorithm=md5-sess", QStringLiteral("xmpp"),
                                  QStringLiteral("example.org"), QString(), QStringLiteral("u"),
                                  QStringLiteral("admin"), "p", "c");
        QVERIFY(r.isValid());
        QVERIFY(!r.value().contains("realm="));
        QVERIFY(r.value().contains("digest-uri=\"xmpp/example.org\""));
        QVERIFY(r.value().endsWith(",charset=utf-8,authzid=\"admin\""));
        QVERIFY(DigestMd5Response("nonce=\"n\",algorithm=md5-sess", QStringLiteral("xmpp"),
                                  QStringLiteral("h"), QString(), QStringLiteral("u"), QString(), "p")
                        .value()
                        .contains("cnonce=\""));
    }

    void digestMd5ChallengeParsing_data()
    {
        QTest::addColumn<QByteArray>("challenge");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("qops");
        QTest::newRow("plain") << QByteArray("nonce=\"x\",algorithm=md5-sess") << true << 0;
        QTest::newRow("two qops") << QByteArray("nonce=\"x\",qop=\"auth,auth-int\",algorithm=md5-sess") << true << 2;
        QTest::newRow("no algorithm") << QByteArray("nonce=\"x\",qop=\"auth\"") << false << 0;
        QTest::newRow("two nonces") << QByteArray("nonce=\"x\",nonce=\"y\",algorithm=md5-sess") << false << 0;
        QTest::newRow("open quote drops pair") << QByteArray("algorithm=md5-sess,nonce=\"x") << false << 0;
        QTest::newRow("garbage") << QByteArray("no pairs here") << false << 0;
    }

    void digestMd5ChallengeParsing()
    {
        QFETCH(QByteArray, challenge);
        QFETCH(bool, ok);
        QFETCH(int, qops);
        DigestMd5PropList list;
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
