/*
 * Tests a QCA provider that offers client-side SASL with PLAIN, DIGEST-MD5 and SCRAM-SHA-1, mostly
 * through QCA::SASL and at the end through the provider's own context class. SaslRun turns the
 * client's signals into an ordered list of event names, which the tests wait for by number and
 * then compare. A run begins with start, goes on with supply once credentials are asked for, and
 * takes the server's messages, written by the tests themselves, through putStep. initTestCase puts
 * the provider into QCA's shared list, and the later tests rely on finding it there.
 */
#include "testregistry.h"

#include <qcasimplesasl.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;

namespace {

// Drives a QCA::SASL client and records what it reports, in order.
class SaslRun : public QObject {
    Q_OBJECT
public:
    QCA::SASL sasl;
    // Event names in the order of arrival. The digit in started:0 or started:1 is the signal's
    // flag for an initial response.
    QStringList events;
    // Written by clientStarted and nextStep alone, so after params, authenticated or error it
    // still holds the client's previous message.
    QByteArray lastData;
    QCA::SASL::Params params;

    SaslRun()
    {
        connect(&sasl, &QCA::SASL::clientStarted, this, [this](bool init, const QByteArray &data) {
            events << QStringLiteral("started:%1").arg(init);
            lastData = data;
        });
        connect(&sasl, &QCA::SASL::nextStep, this, [this](const QByteArray &data) {
            events << QStringLiteral("step");
            lastData = data;
        });
        connect(&sasl, &QCA::SASL::needParams, this, [this](const QCA::SASL::Params &p) {
            events << QStringLiteral("params");
            params = p;
        });
        connect(&sasl, &QCA::SASL::authenticated, this, [this] { events << QStringLiteral("authenticated"); });
        connect(&sasl, &QCA::SASL::error, this, [this] { events << QStringLiteral("error"); });
    }

    // Waits until the number of events grows (all results arrive through the event loop).
    bool waitEvents(int count)
    {
        // The count is the total since construction, not the number of new events. It returns at
        // once if that total is already reached, and more events than asked for also satisfy it,
        // so callers compare the list or its last entry afterwards.
        return QTest::qWaitFor([&] { return events.size() >= count; }, 2000);
    }

    void start(const QStringList &mechs, bool allowPlain = false, bool mutual = false)
    {
        int flags = allowPlain ? QCA::SASL::AllowPlain : 0;
        if (mutual)
            flags |= QCA::SASL::RequireMutualAuth;
        // The minimum strength 0 admits mechanisms that bring no security layer of their own. With
        // a higher minimum the mechanisms tested here could be ruled out before they start.
        sasl.setConstraints(QCA::SASL::AuthFlags(flags), 0, 256);
        sasl.startClient(QStringLiteral("xmpp"), QStringLiteral("example.org"), mechs);
    }

    // Both values have to be set before continueAfterParams, which makes the client go on with
    // whatever it has by then.
    void supply(const QString &user, const QByteArray &pass)
    {
        sasl.setUsername(user);
        sasl.setPassword(QCA::SecureArray(pass));
        sasl.continueAfterParams();
    }
};

// Gives the 20-byte HMAC-SHA-1 of data. The result can serve as the key of a further call, which
// is how the server signature is derived below.
QCA::SecureArray hmacSha1(const QCA::SecureArray &key, const QByteArray &data)
{
    QCA::MessageAuthenticationCode mac(QStringLiteral("hmac(sha1)"), QCA::SymmetricKey(key));
    mac.update(data);
    return mac.final();
}

} // namespace

class TestSimpleSasl : public QObject {
    Q_OBJECT

private:
    // QCA has to be initialised before its classes are used. As a member this lasts for the whole
    // run of the test object, not for one test.
    QCA::Initializer m_init;

private Q_SLOTS:
    void initTestCase()
    {
        // The provider list is shared by the whole process, so the insert is skipped if the name
        // is already there. After a successful insert QCA owns the object, and it must not be
        // deleted here.
        if (!QCA::findProvider(QStringLiteral("simplesasl"))) {
            QVERIFY(QCA::insertProvider(new QCASimpleSASL, 0));
            QCA::setProviderPriority(QStringLiteral("simplesasl"), 10);
        }
        // A second provider of the same name is refused (and stays ours to delete).
        auto *again = new QCASimpleSASL;
        QVERIFY(!QCA::insertProvider(again, 0));
        delete again;
    }

    void saslPicksTheInsertedProvider()
    {
        // No provider is named, so QCA picks one itself; the test shows that the inserted provider
        // wins.
        QCA::SASL sasl;
        QVERIFY(sasl.provider());
        QCOMPARE(sasl.provider()->name(), QStringLiteral("simplesasl"));
        QCOMPARE(QCA::providerPriority(QStringLiteral("simplesasl")), 10);
        QVERIFY(QCA::isSupported("sasl"));
    }

    // The offered order decides between DIGEST-MD5 and SCRAM-SHA-1, while PLAIN is taken last even
    // if it is offered first. Names are matched exactly: scram-sha-1 in lower case counts as
    // unknown, which leaves PLAIN in the last row.
    void choosesMechanism_data()
    {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<bool>("allowPlain");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("plain then digest") << QStringList { "PLAIN", "DIGEST-MD5" } << true << "DIGEST-MD5";
        QTest::newRow("scram first") << QStringList { "SCRAM-SHA-1", "DIGEST-MD5" } << false << "SCRAM-SHA-1";
        QTest::newRow("digest before scram") << QStringList { "DIGEST-MD5", "SCRAM-SHA-1" } << false << "DIGEST-MD5";
        QTest::newRow("plain allowed") << QStringList { "X-OTHER", "PLAIN" } << true << "PLAIN";
        QTest::newRow("case matters") << QStringList { "scram-sha-1", "PLAIN" } << true << "PLAIN";
    }

    void choosesMechanism()
    {
        QFETCH(QStringList, offered);
        QFETCH(bool, allowPlain);
        QFETCH(QString, chosen);
        SaslRun run;
        run.start(offered, allowPlain);
        // One event is enough, because the mechanism is already settled when the client first
        // reports anything.
        QVERIFY(run.waitEvents(1));
        QCOMPARE(run.sasl.mechanism(), chosen);
        // DIGEST-MD5 sends nothing first; PLAIN and SCRAM-SHA-1 ask for credentials first.
        QCOMPARE(run.events.first(),
            chosen == QLatin1String("DIGEST-MD5") ? QStringLiteral("started:0") : QStringLiteral("params"));
    }

    // The first two rows leave no usable name in the list. The third offers a known mechanism but
    // demands mutual authentication, which gives a different warning and yet the same NoMechanism
    // condition.
    void reportsNoMechanism_data()
    {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<bool>("mutual");
        QTest::addColumn<QString>("warning");
        QTest::newRow("plain not allowed") << QStringList { "PLAIN" } << false << "simplesasl: No mechanism available";
        QTest::newRow("only unknown") << QStringList { "SCRAM-SHA-1-PLUS", "SCRAM-SHA-256" } << false
                                      << "simplesasl: No mechanism available";
        QTest::newRow("mutual auth") << QStringList { "SCRAM-SHA-1" } << true << "simplesasl: Not enough capabilities";
    }

    void reportsNoMechanism()
    {
        QFETCH(QStringList, offered);
        QFETCH(bool, mutual);
        QFETCH(QString, warning);
        // Has to be registered before start, since the warning may come at any time from then on.
        // The test fails if it does not come.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        SaslRun run;
        run.start(offered, false, mutual);
        QVERIFY(run.waitEvents(1));
        QCOMPARE(run.events, QStringList { "error" });
        QCOMPARE(run.sasl.authCondition(), QCA::SASL::NoMechanism);
        // ErrorInit marks a failure before any exchange with the server; the failures during a
        // SCRAM exchange below give ErrorHandshake.
        QCOMPARE(run.sasl.errorCode(), QCA::SASL::ErrorInit);
    }

    void plainSendsInitialResponseThenAuthenticates()
    {
        SaslRun run;
        run.start({ "PLAIN" }, true);
        QVERIFY(run.waitEvents(1));
        QVERIFY(run.params.needUsername() && run.params.needPassword());
        run.supply(QStringLiteral("juliet"), "r0m30");
        // Supplying the credentials brings two events without any server message, which makes
        // three in total with params.
        QVERIFY(run.waitEvents(3));
        QCOMPARE(run.events, (QStringList { "params", "started:1", "authenticated" }));
        // The message is an empty authorization name, a zero byte, the user, a zero byte and the
        // password: 1 + 6 + 1 + 5 = 13 bytes. The length is given because the literal begins with
        // a zero byte and would otherwise be read as empty.
        QCOMPARE(run.lastData, QByteArray("\0juliet\0r0m30", 13));

        // No security layer: data passes unchanged, and byte counts map one to one.
        QSignalSpy outgoing(&run.sasl, &QCA::SASL::readyReadOutgoing);
        QSignalSpy incoming(&run.sasl, &QCA::SASL::readyRead);
        run.sasl.write("hello");
        run.sasl.writeIncoming("world");
        QVERIFY(QTest::qWaitFor([&] { return outgoing.size() == 1 && incoming.size() == 1; }, 2000));
        int plain = 0;
        // Besides the bytes to send, readOutgoing tells how many plain bytes they stand for, which
        // is 5 for hello.
        QCOMPARE(run.sasl.readOutgoing(&plain), QByteArray("hello"));
        QCOMPARE(plain, 5);
        QCOMPARE(run.sasl.read(), QByteArray("world"));
        QCOMPARE(run.sasl.convertBytesWritten(5), 5);
    }

    void scramSha1FullExchange_data()
    {
        QTest::addColumn<bool>("goodServer");
        QTest::newRow("good server") << true;
        QTest::newRow("forged server signature") << false;
    }

    // Runs the client against a server computed here from the same password, so both the client's
    // proof and its check of the server's signature are tested. The events are params, started:0
    // and step, followed by step and authenticated for a good server or by error for a forged
    // signature.
    void scramSha1FullExchange()
    {
        QFETCH(bool, goodServer);
        SaslRun run;
        run.start({ "SCRAM-SHA-1" });
        QVERIFY(run.waitEvents(1));
        run.supply(QStringLiteral("user"), "pencil");
        QVERIFY(run.waitEvents(2));
        // The flag is 0 although the client's first message comes with this very signal, so the
        // data has to be sent on whatever the flag says.
        QCOMPARE(run.events.last(), QStringLiteral("started:0"));
        const QByteArray clientFirst = run.lastData;
        QVERIFY(clientFirst.startsWith("n,,n=user,r="));
        // The prefix n,,n=user,r= is 3 + 6 + 1 + 2 = 12 characters long, and the rest is the
        // nonce.
        const QByteArray clientNonce = clientFirst.mid(12);
        QCOMPARE(clientNonce.size(), 44);

        // Play the server side of RFC 5802 with the client's own nonce.
        const QByteArray salt = "saltsaltsalt";
        // The server has to extend the client's nonce, not replace it, so srv is appended. The
        // count 4096 must be the same as in the key derivation below.
        const QByteArray serverFirst = "r=" + clientNonce + "srv,s=" + salt.toBase64() + ",i=4096";
        run.sasl.putStep(serverFirst);
        QVERIFY(run.waitEvents(3));
        QCOMPARE(run.events.last(), QStringLiteral("step"));
        const QByteArray clientFinal = run.lastData;
        QVERIFY(clientFinal.startsWith(QByteArray("c=biws,r=" + clientNonce + "srv,p=")));

        // The salted password is PBKDF2 with SHA-1 over password, salt and count. It is 20 bytes
        // long, the size of a SHA-1 digest.
        QCA::PBKDF2 kdf(QStringLiteral("sha1"));
        const QCA::SecureArray salted
            = kdf.makeKey(QCA::SecureArray("pencil"), QCA::InitializationVector(salt), 20, 4096);
        // Both signatures cover the client's first message without its leading n,, then the
        // server's message, then the client's final message without the proof, joined by commas. A
        // difference of one byte would change both signatures.
        const QByteArray authMessage
            = "n=user,r=" + clientNonce + ',' + serverFirst + ",c=biws,r=" + clientNonce + "srv";
        const QCA::SecureArray clientKey = hmacSha1(salted, "Client Key");
        const QCA::SecureArray storedKey = QCA::Hash(QStringLiteral("sha1")).hash(clientKey);
        const QCA::SecureArray clientSignature = hmacSha1(storedKey, authMessage);
        // The proof is the client key XORed with the client signature. A server that knows the
        // stored key can undo the XOR and hash the result to check it.
        QCA::SecureArray proof(20);
        for (int i = 0; i < 20; ++i)
            proof[i] = char(clientKey[i] ^ clientSignature[i]);
        QCOMPARE(clientFinal.mid(clientFinal.indexOf(",p=") + 3), proof.toByteArray().toBase64());

        QCA::SecureArray serverSignature = hmacSha1(hmacSha1(salted, "Server Key"), authMessage);
        if (!goodServer) {
            // Flipping one bit keeps the length and the base64 form valid, so it is the comparison
            // that fails and not the parsing.
            serverSignature[0] = char(serverSignature[0] ^ 1);
            QTest::ignoreMessage(QtWarningMsg, "ServerSignature doesn't match the one we've calculated.");
        }
        run.sasl.putStep("v=" + serverSignature.toByteArray().toBase64());
        if (goodServer) {
            // The client answers the server's last message with one more step before it reports
            // success, hence two new events.
            QVERIFY(run.waitEvents(5));
            QCOMPARE(run.events.mid(3), (QStringList { "step", "authenticated" }));
        } else {
            QVERIFY(run.waitEvents(4));
            QCOMPARE(run.events.last(), QStringLiteral("error"));
            QCOMPARE(run.sasl.authCondition(), QCA::SASL::BadServer);
            QCOMPARE(run.sasl.errorCode(), QCA::SASL::ErrorHandshake);
        }
    }

    // Here the server speaks first: the client starts without data and asks for credentials after
    // the challenge has come.
    void digestMd5FullExchange()
    {
        SaslRun run;
        run.start({ "DIGEST-MD5" });
        QVERIFY(run.waitEvents(1));
        QCOMPARE(run.events, QStringList { "started:0" });
        QVERIFY(run.lastData.isEmpty());

        run.sasl.putStep("realm=\"example.org\",nonce=\"abc\",qop=\"auth\",charset=utf-8,algorithm=md5-sess");
        QVERIFY(run.waitEvents(2));
        QCOMPARE(run.events.last(), QStringLiteral("params"));
        run.supply(QStringLiteral("romeo"), "secret");
        QVERIFY(run.waitEvents(3));
        QCOMPARE(run.events.last(), QStringLiteral("step"));
        // The texts around cnonce and response are compared but not the two values, since the
        // client picks the cnonce itself and the response depends on it.
        QVERIFY(run.lastData.startsWith("username=\"romeo\",realm=\"example.org\",nonce=\"abc\",cnonce=\""));
        QVERIFY(run.lastData.contains(",digest-uri=\"xmpp/example.org\",qop=auth,response="));

        // The rspauth challenge is answered with an empty response, then success.
        run.sasl.putStep("rspauth=ea40f60335c427b5527b84dbabcdfffd");
        QVERIFY(run.waitEvents(5));
        QCOMPARE(run.events.mid(3), (QStringList { "step", "authenticated" }));
        QVERIFY(run.lastData.isEmpty());
    }

    void digestMd5BadChallengeIsProtocolError()
    {
        SaslRun run;
        run.sasl.setUsername(QStringLiteral("u"));
        run.start({ "DIGEST-MD5" });
        QVERIFY(run.waitEvents(1));
        // The challenge carries a nonce and nothing else. The error is looked for as the third
        // event, after the credentials have been supplied.
        run.sasl.putStep("nonce=\"abc\"");
        QVERIFY(run.waitEvents(2));
        run.supply(QStringLiteral("u"), "p");
        QVERIFY(run.waitEvents(3));
        QCOMPARE(run.events.last(), QStringLiteral("error"));
        QCOMPARE(run.sasl.authCondition(), QCA::SASL::BadProtocol);
    }

    void missingParametersAreAnError()
    {
        SaslRun run;
        run.start({ "SCRAM-SHA-1" });
        QVERIFY(run.waitEvents(1));
        QTest::ignoreMessage(QtWarningMsg, "simplesasl: Did not receive necessary auth parameters");
        // Going on without a user name or password ends the run with an error; the client does not
        // ask a second time.
        run.sasl.continueAfterParams();
        QVERIFY(run.waitEvents(2));
        QCOMPARE(run.events, (QStringList { "params", "error" }));
    }

    void stepsRunOneAtATime()
    {
        // A step put while the parameters are still being applied waits for their results:
        // the client-first message goes out first, and the server's message is then checked
        // against its nonce (which it does not carry).
        SaslRun run;
        run.start({ "SCRAM-SHA-1" });
        QVERIFY(run.waitEvents(1));
        run.supply(QStringLiteral("user"), "pencil");
        QTest::ignoreMessage(QtWarningMsg, "SASL/SCRAM-SHA-1: server nonce does not start with the client nonce.");
        // There is deliberately no wait between supply and this call, since the overlap of the two
        // is what is being tested.
        run.sasl.putStep("r=abc,s=QSXCR+Q6sek8bf92,i=4096");
        QVERIFY(run.waitEvents(3));
        QCOMPARE(run.events, (QStringList { "params", "started:0", "error" }));
        // The error leaves lastData alone, so the client's first message can still be read here.
        QVERIFY(run.lastData.startsWith("n,,n=user,r="));
        QCOMPARE(run.sasl.authCondition(), QCA::SASL::BadProtocol);
    }

    // The counts fail at both ends of the accepted range, while 4096 passes in the full exchange.
    // A low count makes guessing the password cheap, and a very high one would keep the client
    // busy for a long time.
    void scramSha1RefusesUnsafeServerFirst_data()
    {
        QTest::addColumn<QByteArray>("nonceSuffix"); // appended to the client nonce; "!" replaces it
        QTest::addColumn<QByteArray>("count");
        QTest::addColumn<QString>("warning");
        QTest::newRow("foreign nonce") << QByteArray("!") << QByteArray("4096")
                                       << "SASL/SCRAM-SHA-1: server nonce does not start with the client nonce.";
        QTest::newRow("weak count") << QByteArray("srv") << QByteArray("1000")
                                    << "SASL/SCRAM-SHA-1: iteration count out of range.";
        QTest::newRow("stalling count") << QByteArray("srv") << QByteArray("20000000")
                                        << "SASL/SCRAM-SHA-1: iteration count out of range.";
    }

    void scramSha1RefusesUnsafeServerFirst()
    {
        QFETCH(QByteArray, nonceSuffix);
        QFETCH(QByteArray, count);
        QFETCH(QString, warning);
        SaslRun run;
        run.start({ "SCRAM-SHA-1" });
        QVERIFY(run.waitEvents(1));
        run.supply(QStringLiteral("user"), "pencil");
        QVERIFY(run.waitEvents(2));
        const QByteArray clientNonce = run.lastData.mid(12);
        // With the nonce abc, the suffix srv gives abcsrv, while the mark ! gives xabc. The latter
        // contains the client's nonce but does not start with it, so a mere search for it would
        // not be enough.
        const QByteArray serverNonce = nonceSuffix == "!" ? QByteArray("x" + clientNonce) : clientNonce + nonceSuffix;
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        run.sasl.putStep("r=" + serverNonce + ",s=QSXCR+Q6sek8bf92,i=" + count);
        QVERIFY(run.waitEvents(3));
        QCOMPARE(run.events, (QStringList { "params", "started:0", "error" }));
        QCOMPARE(run.sasl.authCondition(), QCA::SASL::BadProtocol);
        QCOMPARE(run.sasl.errorCode(), QCA::SASL::ErrorHandshake);
    }

    // The kept text is the salted password in base64, followed by its salt and count. It is reused
    // if salt and count equal the server's; otherwise the key is derived again from the password
    // and the text is replaced. So 4096 against 4097 gives a new key, and a stored key without
    // salt and count is not used either.
    void contextKeepsSaltedPassword_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("saltAndCount");
        QTest::addColumn<QString>("kept");
        // Salted password of RFC 5802's example (user "user", password "pencil").
        const QString rfc = QStringLiteral("HZbuOlKbWl+eR8AfIposuKbhX30=,s=QSXCR+Q6sek8bf92,i=4096");
        const QString otherCount = QStringLiteral("0sYsVLuWxlnb2e3fXkwjF2ltBVw=,s=QSXCR+Q6sek8bf92,i=4097");
        QTest::newRow("derived") << QString() << QByteArray("pencil") << QByteArray("QSXCR+Q6sek8bf92,i=4096") << rfc;
        // The stored key stands in for the password: a wrong one does not matter.
        QTest::newRow("stored, same salt and count")
            << rfc << QByteArray("wrong") << QByteArray("QSXCR+Q6sek8bf92,i=4096") << rfc;
        QTest::newRow("stored, other count")
            << rfc << QByteArray("pencil") << QByteArray("QSXCR+Q6sek8bf92,i=4097") << otherCount;
        QTest::newRow("stored without salt and count")
            << QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAA=") << QByteArray("pencil")
            << QByteArray("QSXCR+Q6sek8bf92,i=4096") << rfc;
    }

    void contextKeepsSaltedPassword()
    {
        QFETCH(QString, stored);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, saltAndCount);
        QFETCH(QString, kept);
        auto *provider = QCA::findProvider(QStringLiteral("simplesasl"));
        QVERIFY(provider);
        // The caller owns a context made by the provider, so the scoped pointer deletes it even
        // when a check returns early.
        QScopedPointer<QCA::Provider::Context> ctx(provider->createContext(QStringLiteral("sasl")));
        auto *c = qobject_cast<SimpleSASLContext *>(ctx.data());
        QVERIFY(c);
        // For a type it does not support the provider returns null, so there is nothing to delete
        // here.
        QVERIFY(!provider->createContext(QStringLiteral("tls")));
        QSignalSpy ready(c, &QCA::SASLContext::resultsReady);
        const QString user = QStringLiteral("user");
        const QCA::SecureArray pass(password);
        // The stored key goes in before the client starts, and an empty column leaves the property
        // unset.
        if (!stored.isEmpty())
            c->setProperty("scram-salted-password-base64", stored);
        c->setConstraints(QCA::SASL::AuthFlagsNone, 0, 0);
        // The arguments are pointers so that a missing value can be told from an empty one;
        // authorization name and realm are not given here.
        c->setClientParams(&user, nullptr, &pass, nullptr);
        c->startClient({ "SCRAM-SHA-1" }, true);
        QCOMPARE(ready.size(), 0); // never emitted inside the call
        QVERIFY(ready.wait(1000));
        QCOMPARE(c->result(), QCA::SASLContext::Continue);
        // The context reports no initial response although stepData already holds the client's
        // first message, matching the started:0 seen through QCA::SASL.
        QVERIFY(!c->haveClientInit());
        const QByteArray nonce = c->stepData().mid(12);
        // The added x extends the client's nonce, as a server must, so the step gets as far as
        // salt and count.
        c->nextStep("r=" + nonce + "x,s=" + saltAndCount);
        QVERIFY(ready.wait(1000));
        QCOMPARE(c->result(), QCA::SASLContext::Continue);
        QCOMPARE(c->property("scram-salted-password-base64").toString(), kept);
    }
};

KIVORA_TEST(TestSimpleSasl)
#include "tst_simplesasl.moc"
