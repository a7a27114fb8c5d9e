/*
 * Tests how the SASL class moves data after authentication, with and without a security layer,
 * using a fake provider in place of a real mechanism. A test picks a strength, creates a SASL
 * object bound to that provider by name, and waits until it reports success. Written data then
 * goes through the fake's update(), whose results are announced by a queued signal, so nothing
 * arrives before the event loop runs. The provider is inserted once for all tests and unloaded at
 * the end.
 */
#include "testregistry.h"
#include "testwait.h"

#include <QtCrypto>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// Used for the provider's own name, for choosing it in the SASL constructor and for unloading it,
// so all three stay in step.
const QString fakeName = QStringLiteral("test-sasl-layer");

// A mechanism that authenticates at once and then reports the strength it was given.
// With a strength above 0 it frames every block as "<" data ">"; with 0 its update
// hands back nothing, as a provider without a layer may.
class FakeSaslContext : public QCA::SASLContext {
    Q_OBJECT
public:
    // Contexts are created inside the library, where a test cannot pass arguments, so the strength
    // is handed over here. The constructor copies it: set it before creating the SASL object, as
    // later changes do not reach a context that exists.
    static int nextSsf;
    int strength = 0;
    Result res = Success;
    QByteArray toNet, toApp;
    int enc = 0;

    explicit FakeSaslContext(QCA::Provider *p)
        : QCA::SASLContext(p)
        , strength(nextSsf)
    {
    }
    Context *clone() const override { return new FakeSaslContext(provider()); }
    void reset() override { }
    void setup(const QString &, const QString &, const HostPort *, const HostPort *, const QString &, int) override { }
    void setConstraints(QCA::SASL::AuthFlags, int, int) override { }
    void startClient(const QStringList &, bool) override
    {
        res = Success;
        announce();
    }
    // Only the client side is played; both server entry points report an error.
    void startServer(const QString &, bool) override
    {
        res = Error;
        announce();
    }
    void serverFirstStep(const QString &, const QByteArray *) override
    {
        res = Error;
        announce();
    }
    void nextStep(const QByteArray &) override
    {
        res = Success;
        announce();
    }
    // Announces the last result again without changing it.
    void tryAgain() override { announce(); }
    void update(const QByteArray &fromNet, const QByteArray &fromApp) override
    {
        // The results belong to one call, so those of the previous update must go first, or old
        // bytes would be delivered twice.
        toNet.clear();
        toApp.clear();
        enc = 0;
        if (strength > 0) {
            if (!fromApp.isEmpty())
                toNet = '<' + fromApp + '>';
            // Counts plain bytes, not framed ones: "hello, world" gives 12 here, while 14 bytes go
            // to the network.
            enc = int(fromApp.size());
            // Drops the first and last byte without looking at them: "<world>" has 7 bytes, and
            // the 5 from index 1 are "world". Fewer than two bytes give nothing. A frame must
            // arrive whole, as no rest is kept between calls.
            if (fromNet.size() >= 2)
                toApp = fromNet.mid(1, fromNet.size() - 2);
        }
        res = Success;
        announce();
    }
    // Results are already set when the starting call returns, so there is nothing to wait for.
    bool waitForResultsReady(int) override { return true; }
    Result result() const override { return res; }
    QStringList mechlist() const override { return {}; }
    QString mech() const override { return QStringLiteral("X-FAKE"); }
    bool haveClientInit() const override { return true; }
    QByteArray stepData() const override { return {}; }
    QByteArray to_net() override { return toNet; }
    int encoded() const override { return enc; }
    QByteArray to_app() override { return toApp; }
    int ssf() const override { return strength; }
    QCA::SASL::AuthCondition authCondition() const override { return QCA::SASL::AuthFail; }
    QCA::SASL::Params clientParams() const override { return {}; }
    void setClientParams(const QString *, const QString *, const QCA::SecureArray *, const QString *) override { }
    QStringList realmlist() const override { return {}; }
    QString username() const override { return {}; }
    QString authzid() const override { return {}; }

private:
    // Queued, so the caller gets control back before the signal is sent, as with a provider that
    // works in the background. The signal is looked up by its name at run time, so a misspelling
    // would still compile.
    void announce() { QMetaObject::invokeMethod(this, "resultsReady", Qt::QueuedConnection); }
};

int FakeSaslContext::nextSsf = 0;

class FakeSaslProvider : public QCA::Provider {
public:
    void init() override { }
    int qcaVersion() const override { return 0x020309; }
    QString name() const override { return fakeName; }
    QStringList features() const override { return { QStringLiteral("sasl") }; }
    // Any type other than "sasl" gets no context.
    Context *createContext(const QString &type) override
    {
        return type == QLatin1String("sasl") ? new FakeSaslContext(this) : nullptr;
    }
};

} // namespace

class TestSaslLayer : public QObject {
    Q_OBJECT

private:
    QCA::Initializer m_init;

private Q_SLOTS:
    void initTestCase() { QVERIFY(QCA::insertProvider(new FakeSaslProvider, 0)); }

    void cleanupTestCase() { QCA::unloadProvider(fakeName); }

    void layerCarriesData_data()
    {
        QTest::addColumn<int>("strength");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QList<int>>("plainPerPart"); // plain bytes reported as 3, then 4 bytes go out
        QTest::newRow("no layer") << 0 << QByteArray("hello, world") << QByteArray("<world>") << QList<int> { 3, 4 };
        // The layer turns 12 plain bytes into a frame of 14. Writing 3 and then 4 of them
        // completes nothing and reports 0 each time; the remaining 7 finish the frame and report
        // all 12. Without a layer the counts match byte for byte: 3, 4 and 5.
        QTest::newRow("provider layer") << 56 << QByteArray("<hello, world>") << QByteArray("world")
                                        << QList<int> { 0, 0 };
    }

    // At strength 0 no layer was negotiated: bytes pass as they are whatever the provider's
    // update does; above 0 the provider's encoding applies.
    void layerCarriesData()
    {
        QFETCH(int, strength);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, received);
        QFETCH(QList<int>, plainPerPart);
        QScopedPointer<QCA::SASL> sasl(authenticated(strength));
        QVERIFY(sasl);
        QCOMPARE(sasl->ssf(), strength);

        QByteArray out, in;
        int plain = 0;
        // Connected before the first write, so no output is missed. The locals are captured by
        // reference and add up over however many signals come.
        connect(sasl.data(), &QCA::SASL::readyReadOutgoing, this, [&] {
            int n = 0;
            // n receives the number of plain bytes that the returned data stands for, which is
            // smaller than its size when a layer adds framing.
            out += sasl->readOutgoing(&n);
            plain += n;
        });
        connect(sasl.data(), &QCA::SASL::readyRead, this, [&] { in += sasl->read(); });
        sasl->write("hello, world");
        sasl->writeIncoming("<world>");
        QCOMPARE(out, QByteArray()); // results come through the event loop
        QVERIFY(QTest::qWaitFor([&] { return out.size() >= sent.size() && !in.isEmpty(); }, 2000));
        QCOMPARE(out, sent);
        QCOMPARE(in, received);
        QCOMPARE(plain, 12);

        QCOMPARE(sasl->convertBytesWritten(3), plainPerPart.at(0));
        QCOMPARE(sasl->convertBytesWritten(4), plainPerPart.at(1));
        // Whatever is left of the output: 5 bytes without a layer, 7 with one. The three reports
        // must add up to the 12 bytes written.
        QCOMPARE(sasl->convertBytesWritten(out.size() - 7), 12 - plainPerPart.at(0) - plainPerPart.at(1));
    }

    void layerKeepsOrderOfWrites()
    {
        QScopedPointer<QCA::SASL> sasl(authenticated(0));
        QVERIFY(sasl);
        QByteArray out;
        connect(sasl.data(), &QCA::SASL::readyReadOutgoing, this, [&] { out += sasl->readOutgoing(); });
        // The empty part adds no output and must not hold up or reorder the parts behind it.
        const QList<QByteArray> parts { "<stream:stream>", "", "<iq/>", "<presence/>" };
        for (const QByteArray &part : parts)
            sasl->write(part);
        // 31 is the sum of 15, 5 and 11, the lengths of the parts that are not empty.
        QVERIFY(QTest::qWaitFor([&] { return out.size() == 31; }, 2000));
        QCOMPARE(out, QByteArray("<stream:stream><iq/><presence/>"));
    }

    void resetDropsDataInFlight()
    {
        QScopedPointer<QCA::SASL> sasl(authenticated(0));
        QVERIFY(sasl);
        QSignalSpy outgoing(sasl.data(), &QCA::SASL::readyReadOutgoing);
        QSignalSpy incoming(sasl.data(), &QCA::SASL::readyRead);
        sasl->write("stale");
        sasl->writeIncoming("stale");
        // Called before control returns to the event loop, so both writes are still pending.
        // Neither may be signalled afterwards, nor be left in the outgoing buffer.
        sasl->reset();
        KivoraTest::expectNothingFor(50);
        QCOMPARE(outgoing.size(), 0);
        QCOMPARE(incoming.size(), 0);
        QCOMPARE(sasl->bytesOutgoingAvailable(), 0);
    }

private:
    // A SASL object of the fake provider, authenticated with the given strength.
    QCA::SASL *authenticated(int strength)
    {
        // Has to precede the constructor below, since the context takes its strength when it is
        // created.
        FakeSaslContext::nextSsf = strength;
        // Has no parent, so the caller owns the object; the tests put it into a scoped pointer.
        auto *sasl = new QCA::SASL(nullptr, fakeName);
        QSignalSpy authed(sasl, &QCA::SASL::authenticated);
        sasl->startClient(QStringLiteral("xmpp"), QStringLiteral("example.org"), { QStringLiteral("X-FAKE") });
        // Runs the event loop, without which the queued result would never arrive. On a timeout
        // the caller gets null and must check for it before use.
        if (!authed.wait(1000)) {
            delete sasl;
            return nullptr;
        }
        return sasl;
    }
};

KIVORA_TEST(TestSaslLayer)
#include "tst_sasllayer.moc"
