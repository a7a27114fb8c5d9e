#include <streammanagement.h>
#include <testregistry.h>

#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using XMPP::StreamManagement;

namespace {
QDomElement stanza(QDomDocument &doc, int id)
{
    QDomElement m = doc.createElement(QStringLiteral("message"));
    m.setAttribute(QStringLiteral("id"), QString::number(id));
    return m;
}
} // namespace

class TestStreamManagement : public QObject {
    Q_OBJECT
private slots:
    void secondRequestWaitsForAnswer()
    {
        StreamManagement sm;
        QDomDocument doc;
        QCOMPARE(sm.secondsSinceRequest(), 0);
        sm.start(QStringLiteral("id"));
        QVERIFY(!sm.makeRequest(doc).isNull());
        QVERIFY(sm.makeRequest(doc).isNull());
        sm.processAck(0);
        QVERIFY(!sm.makeRequest(doc).isNull());
    }

    void acknowledgementDropsOldestStanzas_data()
    {
        QTest::addColumn<quint32>("h");
        QTest::addColumn<int>("acked");
        QTest::addColumn<int>("firstLeft");
        QTest::newRow("nothing new") << quint32(0) << 0 << 1;
        QTest::newRow("two ahead") << quint32(2) << 2 << 3;
        QTest::newRow("all") << quint32(4) << 4 << -1;
        // An answer that never meets the running count empties the queue.
        QTest::newRow("behind or bogus") << quint32(4000000000u) << 4 << -1;
    }

    void acknowledgementDropsOldestStanzas()
    {
        QFETCH(quint32, h);
        QFETCH(int, acked);
        QFETCH(int, firstLeft);
        StreamManagement sm;
        QDomDocument doc;
        sm.start(QStringLiteral("id"));
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(sm.addUnacknowledged(stanza(doc, i)), i);
        sm.processAck(h);
        QCOMPARE(sm.takeAckedCount(), acked);
        QCOMPARE(sm.takeAckedCount(), 0);
        sm.resumed(h);
        const QDomElement next = sm.nextUnacknowledged();
        QCOMPARE(next.isNull() ? -1 : next.attribute(QStringLiteral("id")).toInt(), firstLeft);
    }

    void resumeHandsOutRestInOrderThenNewOnes()
    {
        StreamManagement sm;
        QDomDocument doc;
        sm.start(QStringLiteral("id"));
        for (int i = 1; i <= 5; ++i)
            sm.addUnacknowledged(stanza(doc, i));
        sm.reset();
        QCOMPARE(sm.resumptionId(), QStringLiteral("id"));
        sm.resumed(3);
        QVERIFY(sm.isResumed());
        sm.addUnacknowledged(stanza(doc, 6));
        QStringList ids;
        for (QDomElement e = sm.nextUnacknowledged(); !e.isNull(); e = sm.nextUnacknowledged())
            ids += e.attribute(QStringLiteral("id"));
        QCOMPARE(ids, (QStringList { "4", "5", "6" }));
    }

    void answerReportsHandledCount()
    {
        StreamManagement sm;
        QDomDocument doc;
        sm.start(QString());
        sm.markStanzaHandled();
        sm.markStanzaHandled();
        const QDomElement a = sm.makeAck(doc);
        QCOMPARE(a.tagName(), QStringLiteral("a"));
        QCOMPARE(a.namespaceURI(), QStringLiteral("urn:xmpp:sm:3"));
        QCOMPARE(a.attribute(QStringLiteral("h")), QStringLiteral("2"));
    }
};

KIVORA_TEST(TestStreamManagement)
#include "tst_streammanagement.moc"
