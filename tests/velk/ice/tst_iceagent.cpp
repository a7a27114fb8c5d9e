/*
 * Checks two services of IceAgent: foundation strings, which must be equal for equal keys and
 * differ for different ones, and random credentials of a given length. The foundation table is
 * shared by the whole process, so one test fills it from two threads at once and then compares
 * what each of them got.
 */
#include "iceagent.h"
#include "icecomponent.h"

#include <testregistry.h>

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QThread>
#include <QtTest/QTest>

#include <QtCrypto>

using XMPP::IceAgent;

// The process-wide foundation table and the random credentials.
class IceAgentTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;

private slots:
    void foundationsFollowTheirKey()
    {
        IceAgent *agent = IceAgent::instance();
        const QHostAddress base(QStringLiteral("10.0.0.1"));
        const QHostAddress stunA(QStringLiteral("192.0.2.1"));
        const QHostAddress stunB(QStringLiteral("192.0.2.2"));
        const QString host = agent->foundation(XMPP::HostType, base);
        QCOMPARE(host.size(), 8);
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{8}$")).match(host).hasMatch());
        // Leaving out the server address and the last argument gives the same key as passing a
        // null address and -1.
        QCOMPARE(agent->foundation(XMPP::HostType, base, QHostAddress(), -1), host);

        // Each entry differs from another in one part of the key: type and server, server alone,
        // last argument, or base address. A part left out of the key would make two strings equal
        // and the set smaller than five.
        const QSet<QString> distinct { host, agent->foundation(XMPP::ServerReflexiveType, base, stunA, 1),
            agent->foundation(XMPP::ServerReflexiveType, base, stunB, 1),
            agent->foundation(XMPP::ServerReflexiveType, base, stunA, 0),
            agent->foundation(XMPP::HostType, QHostAddress(QStringLiteral("10.0.0.2"))) };
        QCOMPARE(distinct.size(), 5);
    }

    void randomCredentialUsesLettersAndDigits_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("ufrag") << 4;
        QTest::newRow("password") << 22;
        QTest::newRow("none") << 0;
        QTest::newRow("negative") << -3;
    }

    void randomCredentialUsesLettersAndDigits()
    {
        QFETCH(int, length);
        const QString text = IceAgent::randomCredential(length);
        // A negative length counts as zero and gives an empty string, which the pattern below
        // accepts because of its "*".
        QCOMPARE(text.size(), qMax(length, 0));
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]*$")).match(text).hasMatch());
    }

    void threadsCreatingFoundationsAtOnceKeepTheTableWhole()
    {
        // Agents on the GUI thread and on a media thread gather at the same time.
        constexpr int Keys = 3000;
        QHash<int, QString> results[2];
        QList<QThread *> threads;
        for (int t = 0; t < 2; ++t) {
            threads.append(QThread::create([t, &results]() {
                for (int n = 0; n < Keys; ++n) {
                    // One thread counts up and the other down, so both create new entries and also
                    // meet entries the other has made. Each writes to its own hash, which leaves
                    // the foundation table as the shared state.
                    const int k = t == 0 ? n : Keys - 1 - n;
                    const QHostAddress base(quint32(0x0a640000 + k));
                    results[t].insert(k, IceAgent::instance()->foundation(XMPP::HostType, base));
                }
            }));
        }
        for (QThread *thread : threads)
            thread->start();
        for (QThread *thread : threads) {
            // The results may be read from here on, since a finished wait means that the thread no
            // longer writes to them.
            QVERIFY(thread->wait(20000));
            delete thread;
        }
        QSet<QString> strings;
        for (int k = 0; k < Keys; ++k) {
            // Both threads and a later lookup must agree on each key. The set then shows that no
            // two keys share a string.
            QCOMPARE(results[0].value(k), results[1].value(k));
            QCOMPARE(IceAgent::instance()->foundation(XMPP::HostType, QHostAddress(quint32(0x0a640000 + k))),
                results[0].value(k));
            strings.insert(results[0].value(k));
        }
        QCOMPARE(strings.size(), Keys);
    }
};

KIVORA_TEST(IceAgentTest)

#include "tst_iceagent.moc"
