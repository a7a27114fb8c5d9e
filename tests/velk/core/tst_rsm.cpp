/*
 * Takes ResultSetPager through the cycle its callers follow: choose a page, write the request
 * element, hand back the reply with the number of items received, then ask whether the reply was
 * valid and whether it was the last page. The pager carries state between these steps: the chosen
 * request, the page size and the ids at both ends of the latest page. A request must therefore be
 * chosen before a reply is read, and the table of replies names the request for each row.
 */
#include "testregistry.h"
#include "xmltestutil.h"

#include "resultsetpager.h"

#include <QtTest/QTest>

using namespace XMPP;

namespace {

const QString rsmNS = QStringLiteral("http://jabber.org/protocol/rsm");

// Wraps reply children in the set element that updateFromElement expects. An empty argument gives
// an empty set, which is a valid reply.
QString setXml(const QString &children)
{
    return QStringLiteral("<set xmlns='http://jabber.org/protocol/rsm'>") + children + QStringLiteral("</set>");
}

// Flattens the children to "tag=text" in document order. Comparing the lists thus checks order and
// content and shows up extra elements; an empty before element appears as "before=".
QStringList describe(const QDomElement &set)
{
    QStringList out;
    for (QDomElement c = set.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        out += c.tagName() + QLatin1Char('=') + c.text();
    return out;
}

} // namespace

class ResultSetPagerTest : public QObject {
    Q_OBJECT

private slots:
    void freshPagerWritesNothing()
    {
        ResultSetPager pager;
        QDomDocument doc;
        // Until a page has been chosen there is nothing to ask for, so the element is null.
        QVERIFY(pager.makeQueryElement(doc).isNull());
        QVERIFY(!pager.isValid());
        QVERIFY(!pager.isLast());
    }

    void writesRequests()
    {
        ResultSetPager pager;
        QDomDocument doc;

        pager.getFirst();
        const QDomElement first = pager.makeQueryElement(doc);
        QCOMPARE(first.namespaceURI(), rsmNS);
        QCOMPARE(first.tagName(), QStringLiteral("set"));
        // 50 is the page size when setMax has not been called. Rows in the reply table that turn
        // on a short page depend on it.
        QCOMPARE(describe(first), QStringList({ QStringLiteral("max=50") }));

        // An empty before asks for the last page. setMax comes after getLast and still counts,
        // since the element is put together in makeQueryElement.
        pager.getLast();
        pager.setMax(10);
        QCOMPARE(describe(pager.makeQueryElement(doc)),
            QStringList({ QStringLiteral("before="), QStringLiteral("max=10") }));

        // No reply has been read yet, so there is no first id to go back from, and the request is
        // the same as for the last page.
        pager.getPrevious();
        QCOMPARE(describe(pager.makeQueryElement(doc)),
            QStringList({ QStringLiteral("before="), QStringLiteral("max=10") }));

        // Gives the pager its ids: id-1 and id-10 are the ends of the page. Next continues after
        // the last id, previous goes before the first.
        QDomDocument reply;
        pager.getFirst();
        QVERIFY(pager.updateFromElement(
            parseXml(reply, setXml(QStringLiteral("<first index='0'>id-1</first><last>id-10</last><count>30</count>"))),
            10));
        pager.getNext();
        QCOMPARE(describe(pager.makeQueryElement(doc)),
            QStringList({ QStringLiteral("after=id-10"), QStringLiteral("max=10") }));
        // getNext has not discarded the ids, so previous can still use id-1. The size of 10 also
        // holds across all these requests.
        pager.getPrevious();
        QCOMPARE(describe(pager.makeQueryElement(doc)),
            QStringList({ QStringLiteral("before=id-1"), QStringLiteral("max=10") }));
    }

    void readsReplies_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("children");
        // The number of items the caller found in the reply, which the pager cannot see in the set
        // element itself.
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("last");

        // 40 + 10 reaches the count of 50, so this page ends the list.
        QTest::newRow("last page by count")
            << "next"
            << "<first index='40'>a</first><last>b</last><count>50</count>" << 10 << true << true;
        // 40 + 9 is 49, one below the count, so another page follows.
        QTest::newRow("one short of the end")
            << "next"
            << "<first index='40'>a</first><last>b</last><count>50</count>" << 9 << true << false;
        // The two ids belong together. One without the other makes the reply invalid, and an
        // invalid reply is never the last page.
        QTest::newRow("first without last") << "first"
                                            << "<first index='0'>a</first><count>50</count>" << 1 << false << false;
        QTest::newRow("empty first id") << "first"
                                        << "<first/><last>b</last>" << 1 << false << false;
        // A page without items needs no ids. After a request for the next page it means the end
        // has been reached.
        QTest::newRow("empty page at the end") << "next"
                                               << "<count>50</count>" << 0 << true << true;
        // Taken as a number, -5 would already be passed by 0 + 10 and end the paging too early. It
        // is treated as no count at all.
        QTest::newRow("negative count is unknown")
            << "next"
            << "<first index='0'>a</first><last>b</last><count>-5</count>" << 10 << true << false;
        QTest::newRow("last request") << "last"
                                      << "<first>a</first><last>b</last>" << 10 << true << true;
        QTest::newRow("no items, unknown index") << "first"
                                                 << "<first>a</first><last>b</last>" << 0 << true << true;
        // A server's index and count at the top of the range still end the paging.
        QTest::newRow("largest index and count")
            << "next"
            << "<first index='2147483647'>a</first><last>b</last><count>2147483647</count>" << 10 << true << true;
        // 2147483000 + 10 is 2147483010, still below the count. In the row above, 2147483647 + 10
        // does not fit in a 32-bit int; a wrapped sum would be negative and look like a page
        // before the end.
        QTest::newRow("largest index, page before the end")
            << "next"
            << "<first index='2147483000'>a</first><last>b</last><count>2147483647</count>" << 10 << true << false;
        // An empty page before the current one means the start was reached, not the end, so last
        // stays false.
        QTest::newRow("previous with empty page") << "previous"
                                                  << "" << 0 << true << false;
        // A room service that names only the page's ends (max is 50 here).
        QTest::newRow("short page, no index or count") << "first"
                                                       << "<first>a</first><last>b</last>" << 3 << true << true;
        // 49 items are fewer than the 50 asked for, which is taken as the end when neither index
        // nor count is given.
        QTest::newRow("short next page, no index or count") << "next"
                                                            << "<first>a</first><last>b</last>" << 49 << true << true;
        // A full page proves nothing about what follows, so the paging goes on.
        QTest::newRow("full page, no index or count") << "first"
                                                      << "<first>a</first><last>b</last>" << 50 << true << false;
        // The first page starts at 0 even if the reply does not say so: 0 + 50 reaches 50. With a
        // count of 51 in the next row it does not.
        QTest::newRow("first page of all, no index")
            << "first"
            << "<first>a</first><last>b</last><count>50</count>" << 50 << true << true;
        QTest::newRow("first page of more, no index")
            << "first"
            << "<first>a</first><last>b</last><count>51</count>" << 50 << true << false;
        // The position of a next page is unknown without an index, and with a count given its 3
        // items are not taken as the end, although 3 is below 50.
        QTest::newRow("next page, no index, count known")
            << "next"
            << "<first>a</first><last>b</last><count>500</count>" << 3 << true << false;
    }

    void readsReplies()
    {
        QFETCH(QString, request);
        QFETCH(QString, children);
        QFETCH(int, items);
        QFETCH(bool, valid);
        QFETCH(bool, last);

        ResultSetPager pager;
        // The same reply can mean different things for different requests, so the request is made
        // before the reply is read.
        if (request == QLatin1String("first"))
            pager.getFirst();
        else if (request == QLatin1String("last"))
            pager.getLast();
        else if (request == QLatin1String("next"))
            pager.getNext();
        else
            pager.getPrevious();

        QDomDocument doc;
        QCOMPARE(pager.updateFromElement(parseXml(doc, setXml(children)), items), valid);
        QCOMPARE(pager.isValid(), valid);
        QCOMPARE(pager.isLast(), last);
    }

    void findsResultSetInReply()
    {
        QDomDocument doc;
        const QDomElement query = parseXml(doc,
            QStringLiteral(
                "<query xmlns='http://jabber.org/protocol/disco#items'><set xmlns='urn:other'/>"
                "<item jid='a.example'/><set xmlns='http://jabber.org/protocol/rsm'><count>1</count></set></query>"));
        // With false only the element itself is examined, and the query is not a set. With true
        // its children are searched too, and the first set, in another namespace, has to be passed
        // over.
        QVERIFY(ResultSetPager::findElement(query, false).isNull());
        const QDomElement set = ResultSetPager::findElement(query, true);
        QCOMPARE(set.namespaceURI(), rsmNS);
        QCOMPARE(set.firstChildElement().tagName(), QStringLiteral("count"));
        QCOMPARE(ResultSetPager::findElement(set, false), set);

        // The caller must hand over the set itself; a query holding one is refused.
        ResultSetPager pager;
        pager.getFirst();
        // A request was chosen, so the refusal here is due to the element alone.
        QVERIFY(!pager.updateFromElement(query, 1));
        QVERIFY(!pager.isValid());
    }

    void newRequestForgetsTheLastResult()
    {
        ResultSetPager pager;
        pager.getLast();
        QDomDocument doc;
        QVERIFY(pager.updateFromElement(parseXml(doc, setXml(QStringLiteral("<first>a</first><last>b</last>"))), 2));
        QVERIFY(pager.isLast());
        // The new request has to clear the old result at once. A caller asking isLast before the
        // reply arrives would otherwise stop on the answer to the earlier request.
        pager.getNext();
        QVERIFY(!pager.isLast());
        QVERIFY(!pager.isValid());
    }
};

KIVORA_TEST(ResultSetPagerTest)

#include "tst_rsm.moc"
