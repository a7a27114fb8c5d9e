/*
 * Checks what ServerInfoManager learns from service discovery, with scripted replies in place of a
 * server. A test fills the tables of DiscoFixture, then calls login(), which reports the roster as
 * fetched and answers the requests this sets off. Queries for services are driven to their end by
 * run(), which answers further requests as they are written. The tables must be filled before
 * login(), because replies are built from them at the moment a request is answered.
 */
#include "client.h"
#include "serverinfomanager.h"
#include "sessionstream.h"
#include "testregistry.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;

namespace {

const QString infoNS = QStringLiteral("http://jabber.org/protocol/disco#info");
const QString itemsNS = QStringLiteral("http://jabber.org/protocol/disco#items");

// Answers the session's disco requests from a small table of entities.
struct DiscoFixture {
    DiscoFixture() { manager = f.client.serverInfoManager(); }

    // Answers everything written so far; entities missing from info get an error.
    int answerAll()
    {
        int answered = 0;
        // Checked anew after each reply, because a reply can make the client write further
        // requests, which are then answered in the same call.
        while (!f.stream.written.isEmpty()) {
            const QDomElement iq = f.stream.takeWritten();
            const QString to = iq.attribute(QStringLiteral("to"));
            // Replies repeat the request's id and come from the address it was sent to, so the
            // client can match them.
            const QString id = iq.attribute(QStringLiteral("id"));
            const QString ns = iq.firstChildElement(QStringLiteral("query")).namespaceURI();
            // Counts each stanza taken, even one that is neither kind of disco request and gets no
            // reply.
            ++answered;
            if (ns == itemsNS) {
                asked.append(QStringLiteral("items ") + to);
                QString items;
                for (const auto &jid : services)
                    items += QStringLiteral("<item jid='%1'/>").arg(jid);
                // The arguments are filled in by a single arg() call, so a percent sign inside one
                // of them is not taken for a placeholder.
                f.stream.receive(
                    QStringLiteral("<iq type='%1' from='%2' id='%3'><query xmlns='%4'>%5</query></iq>")
                        .arg(itemsFail ? QStringLiteral("error") : QStringLiteral("result"), to, id, itemsNS, items));
            } else if (ns == infoNS) {
                asked.append(QStringLiteral("info ") + to);
                // An entity with an empty entry still gets a result; only one without an entry
                // gets the error.
                if (!info.contains(to)) {
                    f.stream.receive(QStringLiteral("<iq type='error' from='%1' id='%2'/>").arg(to, id));
                    continue;
                }
                f.stream.receive(QStringLiteral("<iq type='result' from='%1' id='%2'><query xmlns='%3'>%4</query></iq>")
                                     .arg(to, id, infoNS, info.value(to)));
            }
        }
        return answered;
    }

    // Emits the client's own signal, as if the roster had arrived, so no roster exchange has to be
    // scripted.
    void login()
    {
        emit f.client.rosterRequestFinished(true, 0, QString());
        answerAll();
    }

    // Call this before the query has finished: the spy starts here and cannot see an earlier
    // signal. Each of up to five rounds answers what is waiting or, with nothing to answer, lets
    // queued events run.
    QList<DiscoItem> run(ServiceInfoQuery *q)
    {
        QSignalSpy done(q, &ServiceInfoQuery::finished);
        for (int i = 0; i < 5 && done.isEmpty(); ++i) {
            if (answerAll() == 0)
                QCoreApplication::processEvents();
        }
        // A query that never finished yields three blank items. The tests expect at most two, so
        // it cannot be mistaken for an empty or correct result.
        return done.isEmpty() ? QList<DiscoItem>({ DiscoItem(), DiscoItem(), DiscoItem() })
                              : done.at(0).at(0).value<QList<DiscoItem>>();
    }

    // Declared first, so the client exists before the constructor asks it for its manager.
    SessionFixture f;
    ServerInfoManager *manager = nullptr;
    // Addresses returned as the item list, in this order.
    QStringList services;
    // Inner XML of the info reply for each address, inserted without escaping.
    QMap<QString, QString> info;
    // Log of the requests answered, such as "info proxy.example.com", which lets a test prove that
    // an entity was not asked.
    QStringList asked;
    bool itemsFail = false;
};

QString feature(const QString &ns)
{
    return QStringLiteral("<feature var='%1'/>").arg(ns);
}

QString identity(const QString &category, const QString &type)
{
    return QStringLiteral("<identity category='%1' type='%2'/>").arg(category, type);
}

} // namespace

class ServerInfoTest : public QObject {
    Q_OBJECT
private slots:
    void learnsServerAndAccountAfterRosterFetch()
    {
        DiscoFixture x;
        // The form holds three fields, but only abuse-addresses, a list-multi, is expected in
        // serverInfoFields(). The hidden FORM_TYPE and the text-single note must be left out.
        x.info[QStringLiteral("example.com")] = feature(QStringLiteral("urn:xmpp:carbons:2"))
            + feature(QStringLiteral("http://jabber.org/protocol/address"))
            + QStringLiteral(
                "<x xmlns='jabber:x:data' type='result'>"
                "<field var='FORM_TYPE' type='hidden'><value>http://jabber.org/network/serverinfo</value></field>"
                "<field var='abuse-addresses' type='list-multi'><value>mailto:abuse@example.com</value></field>"
                "<field var='note' type='text-single'><value>x</value></field></x>");
        x.info[QStringLiteral("juliet@example.com")]
            = identity(QStringLiteral("pubsub"), QStringLiteral("pep")) + feature(QStringLiteral("urn:xmpp:mam:2"));
        QSignalSpy changed(x.manager, &ServerInfoManager::featuresChanged);
        x.login();
        // The server and the account are both described above, and the login is expected to give
        // exactly two signals.
        QCOMPARE(changed.count(), 2);
        QVERIFY(x.manager->carbonsAvailable());
        QVERIFY(x.manager->hasPEP());
        QVERIFY(x.manager->accountFeatures().test(QStringLiteral("urn:xmpp:mam:2")));
        QCOMPARE(x.manager->multicastService(), QStringLiteral("example.com"));
        QCOMPARE(x.manager->serverInfoFields().keys(), QStringList { QStringLiteral("abuse-addresses") });

        // Two fetches, one disconnect: one signal from the disconnect.
        x.login();
        // Drops the signals of the second login, so that the count below covers the disconnect
        // alone.
        changed.clear();
        x.f.client.close();
        QCOMPARE(changed.count(), 1);
        // Closing must also forget what was learned, or the old session's features would seem
        // available in the next one.
        QVERIFY(!x.manager->hasPEP());
        QVERIFY(x.manager->multicastService().isEmpty());
    }

    void findsServicesByIdentityAndFeatures_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("type");
        // The sets are alternatives, and within one set every namespace is required. A list
        // holding only {a, b} matches just the proxy, while {a} and {b} as two sets also match
        // upload, which has ns:b alone.
        QTest::addColumn<QList<QSet<QString>>>("features");
        QTest::addColumn<int>("options");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QStringList>("expected");
        const QSet<QString> a { QStringLiteral("ns:a") };
        const QSet<QString> b { QStringLiteral("ns:b") };
        const QSet<QString> ab { QStringLiteral("ns:a"), QStringLiteral("ns:b") };
        QTest::newRow("hinted proxy") << "proxy"
                                      << "bytestreams" << QList<QSet<QString>>() << 1 << "proxy.*"
                                      << QStringList { "proxy.example.com" };
        QTest::newRow("both namespaces needed")
            << ""
            << "" << QList<QSet<QString>>({ ab }) << 1 << ".*" << QStringList { "proxy.example.com" };
        QTest::newRow("either namespace") << ""
                                          << "" << QList<QSet<QString>>({ a, b }) << 1 << ".*"
                                          << QStringList { "proxy.example.com", "upload.example.com" };
        // Both services have ns:b, but options 3 ends with one match where 1 would give both.
        QTest::newRow("first match only")
            << ""
            << "" << QList<QSet<QString>>({ b }) << 3 << ".*" << QStringList { "proxy.example.com" };
        // The hint fits neither service. With options 0 that leaves nothing; with 1, in the next
        // row, the service is found all the same.
        QTest::newRow("unhinted dropped") << "store"
                                          << "file" << QList<QSet<QString>>() << 0 << "^nothing" << QStringList();
        QTest::newRow("unhinted as fallback")
            << "store"
            << "file" << QList<QSet<QString>>() << 1 << "^nothing" << QStringList { "upload.example.com" };
    }

    void findsServicesByIdentityAndFeatures()
    {
        QFETCH(QString, category);
        QFETCH(QString, type);
        QFETCH(QList<QSet<QString>>, features);
        QFETCH(int, options);
        QFETCH(QString, hint);
        QFETCH(QStringList, expected);
        DiscoFixture x;
        // Upload is listed first, yet the rows expect the proxy first, so results are not in the
        // order of this list.
        x.services = QStringList { "upload.example.com", "proxy.example.com" };
        x.info[QStringLiteral("proxy.example.com")]
            = identity(QStringLiteral("proxy"), QStringLiteral("bytestreams")) + feature("ns:a") + feature("ns:b");
        x.info[QStringLiteral("upload.example.com")]
            = identity(QStringLiteral("store"), QStringLiteral("file")) + feature("ns:b");
        x.login();
        const QList<DiscoItem> found
            = x.run(x.manager->queryServiceInfo(category, type, features, QRegularExpression(hint), options));
        QStringList jids;
        for (const auto &item : found)
            jids << item.jid().full();
        QCOMPARE(jids, expected);
        // Only the "unhinted dropped" row has options 0. The service must be ruled out by its
        // address before any info request, not filtered out after one.
        if (options == 0)
            QVERIFY(!x.asked.contains(QStringLiteral("info upload.example.com")));
        // A property for an address that is not among the listed services is discarded and reads
        // back as invalid; for a listed one it is kept.
        x.manager->setServiceProperty(Jid("nowhere.example.com"), QStringLiteral("k"), 1);
        QVERIFY(!x.manager->serviceProperty(Jid("nowhere.example.com"), QStringLiteral("k")).isValid());
        x.manager->setServiceProperty(Jid("proxy.example.com"), QStringLiteral("k"), 1);
        QCOMPARE(x.manager->serviceProperty(Jid("proxy.example.com"), QStringLiteral("k")).toInt(), 1);
    }

    void queryBeforeLoginWaitsForTheList()
    {
        DiscoFixture x;
        x.services = QStringList { "proxy.example.com" };
        x.info[QStringLiteral("proxy.example.com")] = identity(QStringLiteral("proxy"), QStringLiteral("bytestreams"));
        ServiceInfoQuery *q
            = x.manager->queryServiceInfo(QStringLiteral("proxy"), QString(), {}, QRegularExpression(), 0);
        // Attached before login(), since the query may finish while login() is still answering
        // requests.
        QSignalSpy done(q, &ServiceInfoQuery::finished);
        x.login();
        // The order matters: run() is only entered if the signal has not come yet, as its new spy
        // would miss one already emitted.
        QVERIFY(done.count() == 1 || x.run(q).size() == 1);
    }

    void failedListEndsQueriesEmpty()
    {
        DiscoFixture x;
        x.itemsFail = true;
        x.login();
        // No category, type or feature is asked for, so the empty result comes from the failed
        // list and not from a filter.
        QVERIFY(x.run(x.manager->queryServiceInfo(QString(), QString(), {}, QRegularExpression(), 1)).isEmpty());
    }
};

KIVORA_TEST(ServerInfoTest)
#include "tst_serverinfo.moc"
