/*
 * Checks the counting on both sides of XMPP stream management: the queue of sent stanzas that
 * await the server's acknowledgement, and the number of received stanzas that may be reported
 * back. The tests call StreamManagement directly, without a stream or an event loop, and read the
 * outcome from its counters and the elements it builds. On the receiving side markStanzaHandled
 * numbers a stanza, which is then noted as read or unread; a read one may be held before
 * endHandling.
 */
#include <streammanagement.h>
#include <testregistry.h>

#include <QtCore/QMap>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using XMPP::StreamManagement;

namespace {
// The id is how the tests recognise a stanza when the queue hands it back.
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
        // A null element means that nothing is to be sent, because the first request is still
        // open.
        QVERIFY(sm.makeRequest(doc).isNull());
        // An acknowledgement of 0 drops no stanza but still answers the request, so the next one
        // may go out.
        sm.processAck(0);
        QVERIFY(!sm.makeRequest(doc).isNull());
    }

    // The value -1 for firstLeft means that no stanza is left. With four stanzas sent, h = 2
    // acknowledges 1 and 2, so 3 is the first to be sent again.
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
        // Taking the count also clears it, so the same stanzas are not reported twice.
        QCOMPARE(sm.takeAckedCount(), 0);
        // The same h a second time drops nothing more; it is given here so that the rest of the
        // queue can be handed out.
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
        // The reset must keep both the resumption id and the queue, or there would be nothing to
        // resume with.
        sm.reset();
        QCOMPARE(sm.resumptionId(), QStringLiteral("id"));
        // Stanzas 1 to 3 have arrived, so 4 and 5 remain, and the new stanza 6 has to line up
        // behind them.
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

    // Five stanzas received, no holds: the answer counts up to the first one the owner has
    // not read yet, and moves on as the owner reads; the closing answer alike.
    void answerStopsShortOfTheFirstUnreadStanza_data()
    {
        QTest::addColumn<QList<int>>("unread");
        QTest::addColumn<QList<int>>("readLater");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("hAfter");
        QTest::newRow("all read") << QList<int>() << QList<int>() << 5 << 5;
        QTest::newRow("the last two unread") << QList<int> { 4, 5 } << QList<int>() << 3 << 3;
        QTest::newRow("all unread") << QList<int> { 1, 2, 3, 4, 5 } << QList<int>() << 0 << 0;
        QTest::newRow("one in the middle unread") << QList<int> { 3 } << QList<int>() << 2 << 2;
        // With 2 and 4 unread the answer is 1. Reading 2 moves it to 3, just before 4; in the next
        // row 4 is read first and the answer stays at 1, because 2 still blocks it.
        QTest::newRow("the first unread read later") << QList<int> { 2, 4 } << QList<int> { 2 } << 1 << 3;
        QTest::newRow("a later one read first") << QList<int> { 2, 4 } << QList<int> { 4 } << 1 << 1;
        QTest::newRow("all read later") << QList<int> { 1, 5 } << QList<int> { 5, 1 } << 0 << 5;
    }

    void answerStopsShortOfTheFirstUnreadStanza()
    {
        QFETCH(QList<int>, unread);
        QFETCH(QList<int>, readLater);
        QFETCH(int, h);
        QFETCH(int, hAfter);
        StreamManagement sm;
        QDomDocument doc;
        sm.start(QString());
        for (int i = 1; i <= 5; ++i) {
            const quint32 number = sm.markStanzaHandled();
            if (unread.contains(i)) {
                // An unread stanza skips endHandling here. That call follows in the second loop,
                // once the stanza is read.
                sm.noteUnread(number);
                continue;
            }
            sm.noteRead(sm.generation(), number);
            sm.endHandling();
        }
        QCOMPARE(sm.acknowledgeableCount(), quint32(h));
        QCOMPARE(sm.makeClosingAck(doc).attribute(QStringLiteral("h")), QString::number(h));
        for (const int i : std::as_const(readLater)) {
            sm.noteRead(sm.generation(), quint32(i));
            sm.endHandling();
        }
        QCOMPARE(sm.makeAck(doc).attribute(QStringLiteral("h")), QString::number(hAfter));
    }

    // Five stanzas taken; holds on the second and the fourth (one of them kept, as a store
    // that failed leaves it), and the last ones possibly never read by the owner.
    void closingAnswerCountsWhatTheOwnerTook_data()
    {
        QTest::addColumn<int>("keep");
        QTest::addColumn<int>("unread");
        QTest::addColumn<int>("h");
        // Open holds do not lower the closing answer, but a kept one does: keeping 4 gives 3 and
        // keeping 2 gives 1. In the last row stanza 5 is unread and 4 is kept, so the lower limit,
        // 3, applies.
        QTest::newRow("holds still open") << 0 << 0 << 5;
        QTest::newRow("later hold kept") << 4 << 0 << 3;
        QTest::newRow("earlier hold kept") << 2 << 0 << 1;
        QTest::newRow("two unread") << 0 << 2 << 3;
        QTest::newRow("kept and unread") << 4 << 1 << 3;
    }

    void closingAnswerCountsWhatTheOwnerTook()
    {
        QFETCH(int, keep);
        QFETCH(int, unread);
        QFETCH(int, h);
        StreamManagement sm;
        QDomDocument doc;
        sm.start(QString());
        QMap<int, quint64> holds;
        for (int i = 1; i <= 5; ++i) {
            const quint32 number = sm.markStanzaHandled();
            // The unread ones are the last: with unread = 2 these are stanzas 4 and 5, so 4 gets
            // no hold in that row.
            if (i > 5 - unread) {
                sm.noteUnread(number);
                continue;
            }
            sm.noteRead(sm.generation(), number);
            // The hold is taken between noteRead and endHandling, while the stanza is being
            // handled. The returned number is needed later to keep or release it.
            if (i == 2 || i == 4)
                holds.insert(i, sm.hold());
            sm.endHandling();
        }
        // The ordinary answer stops before the open hold on stanza 2 whatever the row, unlike the
        // closing answer below.
        QCOMPARE(sm.makeAck(doc).attribute(QStringLiteral("h")), QStringLiteral("1"));
        // Stanzas are numbered from 1, so 0 can stand for keeping none.
        if (keep)
            sm.keepHeld(holds.value(keep));
        const QDomElement a = sm.makeClosingAck(doc);
        QCOMPARE(a.tagName(), QStringLiteral("a"));
        QCOMPARE(a.namespaceURI(), QStringLiteral("urn:xmpp:sm:3"));
        QCOMPARE(a.attribute(QStringLiteral("h")), QString::number(h));
        // A kept hold released after all no longer counts against the close.
        if (keep) {
            // Only the unread stanzas count now: in the last row 5 - 1 = 4, although the other
            // hold is still open.
            sm.release(holds.value(keep));
            QCOMPARE(sm.makeClosingAck(doc).attribute(QStringLiteral("h")), QString::number(5 - unread));
        }
    }
};

KIVORA_TEST(TestStreamManagement)
#include "tst_streammanagement.moc"
