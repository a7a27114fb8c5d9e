/*
 * Plays the server's side of an archive query by hand: a test takes the stanza the task wrote,
 * feeds back a reply carrying the same id, and checks what was collected and how the task ended.
 * The order is fixed, with the metadata request answered first and page queries following.
 * ArchiveFixture remembers the ids of the latest page query, so nextQuery has to succeed before
 * results or a final answer can be addressed to it. Outcomes are checked right after receive,
 * without waiting on an event loop. The last two tests use SessionFixture directly, since they set
 * options before the task starts.
 */
#include "client.h"
#include "mamtask.h"
#include "sessionstream.h"
#include "testregistry.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;

namespace {

// A started archive query whose metadata was answered with first id "m1" and last id "m30".
struct ArchiveFixture {
    // The defaults let the maximum of 25 be reached before the archive's last id, m30. Limits and
    // spies are in place before go, so the first request already obeys them and no signal is
    // missed.
    explicit ArchiveFixture(int pageSize = 10, int max = 25)
    {
        task = new MAMTask(f.client.rootTask());
        task->setPageSize(pageSize);
        task->setMaxResults(max);
        finished = new QSignalSpy(task, &Task::finished);
        messages = new QSignalSpy(&f.client, &Client::messageReceived);
        // With false the task does not delete itself when finished, so tests can still read its
        // results and the destructor can free it.
        task->go(false);
    }
    // This body runs before the member f is destroyed, so the spies and the task go while their
    // client still exists.
    ~ArchiveFixture()
    {
        delete messages;
        delete finished;
        delete task;
    }

    // Empty content describes an archive without messages. The reply copies the request's id,
    // which is how the task recognises its answer.
    void answerMetadata(const QString &content = QStringLiteral("<start id='m1'/><end id='m30'/>"))
    {
        const QDomElement iq = f.stream.takeWritten();
        QCOMPARE(iq.firstChildElement().tagName(), QStringLiteral("metadata"));
        f.stream.receive(QStringLiteral("<iq type='result' id='%1'><metadata xmlns='urn:xmpp:mam:2'>%2</metadata></iq>")
                             .arg(iq.attribute(QStringLiteral("id")), content));
    }

    // Takes the page query written last and remembers its ids.
    bool nextQuery()
    {
        // When nothing was written the element is null, and the ids of the previous query stay in
        // force. The paging test relies on this to call nextQuery before each result.
        const QDomElement iq = f.stream.takeWritten();
        if (iq.isNull())
            return false;
        requestId = iq.attribute(QStringLiteral("id"));
        queryId = iq.firstChildElement(QStringLiteral("query")).attribute(QStringLiteral("queryid"));
        lastQuery = iq;
        return true;
    }

    // Delivers archived message n: 7 gives the archive id m7 and the body 7. An empty from leaves
    // the attribute out altogether, and an empty qid falls back to the current query's id.
    void sendResult(int n, const QString &from = QString(), const QString &qid = QString())
    {
        const QString sender = from.isEmpty() ? QString() : QStringLiteral(" from='%1'").arg(from);
        f.stream.receive(QStringLiteral(
            "<message%1 to='juliet@example.com/balcony'>"
            "<result xmlns='urn:xmpp:mam:2' queryid='%2' id='m%3'>"
            "<forwarded xmlns='urn:xmpp:forward:0'>"
            "<message xmlns='jabber:client' from='romeo@example.net' type='chat'><body>%3</body></message>"
            "</forwarded></result></message>")
                             .arg(sender, qid.isEmpty() ? queryId : qid, QString::number(n)));
    }

    SessionFixture f;
    MAMTask *task = nullptr;
    QSignalSpy *finished = nullptr;
    QSignalSpy *messages = nullptr;
    // Addresses the reply that closes a page, while queryId below tags the single results within
    // it.
    QString requestId;
    QString queryId;
    QDomElement lastQuery;
};

} // namespace

class ArchiveQueryTest : public QObject {
    Q_OBJECT
private slots:
    // Without start and end ids there is nothing to fetch, so the metadata answer alone must
    // finish the task successfully.
    void emptyArchiveEndsAtOnce()
    {
        ArchiveFixture a;
        a.answerMetadata(QString());
        QCOMPARE(a.finished->count(), 1);
        QVERIFY(a.task->success());
        QVERIFY(a.task->results().isEmpty());
    }

    void pagesEveryPageSizeAndStopsAtMaximum()
    {
        ArchiveFixture a(10, 25);
        a.answerMetadata();
        int queries = 0;
        for (int n = 1; n <= 25; ++n) {
            // True at n = 1, 11 and 21 only: each full page of 10 triggers the next request
            // without a closing answer from the server.
            if (a.nextQuery())
                ++queries;
            a.sendResult(n);
        }
        QCOMPARE(queries, 3);
        // The 25th result ends the task although the third page is half full and m30 was never
        // reached.
        QCOMPARE(a.finished->count(), 1);
        QVERIFY(a.task->success());
        QCOMPARE(a.task->results().size(), 25);
        // Archived messages belong to the task's results and must not also surface as newly
        // received ones.
        QCOMPARE(a.messages->count(), 0);
        // The third page continues after the 20th result.
        const QDomElement set = a.lastQuery.firstChildElement().firstChildElement(QStringLiteral("set"));
        QCOMPARE(set.firstChildElement(QStringLiteral("after")).text(), QStringLiteral("m20"));
    }

    void stopsAtLastArchivedMessage()
    {
        ArchiveFixture a(50, 100);
        // Neither limit can stop this query, as 3 is below both 50 and 100. Only reaching the end
        // id from the metadata can.
        a.answerMetadata(QStringLiteral("<start id='m1'/><end id='m3'/>"));
        QVERIFY(a.nextQuery());
        for (int n = 1; n <= 3; ++n)
            a.sendResult(n);
        QCOMPARE(a.finished->count(), 1);
        QCOMPARE(a.task->results().size(), 3);
    }

    void acceptsResultsOnlyFromOwnArchive_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("accepted");
        // A missing sender counts as the user's own account. Otherwise only the bare address
        // matches, so even another resource of the same user is rejected.
        QTest::newRow("no sender") << QString() << true;
        QTest::newRow("own bare jid") << "juliet@example.com" << true;
        QTest::newRow("other user") << "romeo@example.net" << false;
        QTest::newRow("own other resource") << "juliet@example.com/garden" << false;
    }

    void acceptsResultsOnlyFromOwnArchive()
    {
        QFETCH(QString, from);
        QFETCH(bool, accepted);
        ArchiveFixture a;
        a.answerMetadata();
        QVERIFY(a.nextQuery());
        a.sendResult(1, from);
        QCOMPARE(a.task->results().size(), accepted ? 1 : 0);
    }

    void ignoresResultsOfOtherQueries()
    {
        ArchiveFixture a;
        a.answerMetadata();
        QVERIFY(a.nextQuery());
        // The sender is left out, which is acceptable by itself, so the foreign query id is the
        // only ground for dropping the result.
        a.sendResult(1, QString(), QStringLiteral("someone-else"));
        QVERIFY(a.task->results().isEmpty());
    }

    void endsOnFinalAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("success");
        // A code of -1 means the row does not check the status code.
        QTest::addColumn<int>("code");
        QTest::newRow("complete") << "<iq type='result' id='%1'><fin xmlns='urn:xmpp:mam:2' complete='true'/></iq>"
                                  << true << 0;
        QTest::newRow("unknown uid") << "<iq type='error' id='%1'><error type='cancel'><item-not-found "
                                        "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"
                                     << false << 2;
        QTest::newRow("refused") << "<iq type='error' id='%1'><error type='cancel'><feature-not-implemented "
                                    "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"
                                 << false << -1;
    }

    void endsOnFinalAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(bool, success);
        QFETCH(int, code);
        ArchiveFixture a;
        a.answerMetadata();
        QVERIFY(a.nextQuery());
        a.sendResult(1);
        // The %1 kept in each row is filled here, because the id exists only once the page query
        // has been written.
        a.f.stream.receive(answer.arg(a.requestId));
        QCOMPARE(a.finished->count(), 1);
        QCOMPARE(a.task->success(), success);
        if (code >= 0)
            QCOMPARE(a.task->statusCode(), code);
    }

    void incompleteShortPageAsksForMore()
    {
        // A server may cap the page below our page size.
        ArchiveFixture a(10, 25);
        a.answerMetadata();
        QVERIFY(a.nextQuery());
        a.sendResult(1);
        a.sendResult(2);
        a.f.stream.receive(
            QStringLiteral("<iq type='result' id='%1'><fin xmlns='urn:xmpp:mam:2'/></iq>").arg(a.requestId));
        // Two of ten results arrived and the answer lacks complete='true', so the task has to
        // continue with another query.
        QCOMPARE(a.finished->count(), 0);
        QVERIFY(a.nextQuery());
        a.f.stream.receive(
            QStringLiteral("<iq type='result' id='%1'><fin xmlns='urn:xmpp:mam:2'/></iq>").arg(a.requestId));
        // The second page brought no results at all, which ends the task even without the complete
        // flag. Otherwise such a server would be asked forever.
        QCOMPARE(a.finished->count(), 1);
        QCOMPARE(a.task->results().size(), 2);
    }

    void filterFormNamesTheCorrespondentOnlyWhenSet_data()
    {
        QTest::addColumn<QString>("with");
        QTest::newRow("everyone") << QString();
        QTest::newRow("one correspondent") << QStringLiteral("romeo@example.net");
    }

    void filterFormNamesTheCorrespondentOnlyWhenSet()
    {
        QFETCH(QString, with);
        SessionFixture f;
        auto *task = new MAMTask(f.client.rootTask());
        task->setWith(Jid(with));
        // With true the task deletes itself after finishing, so the test neither keeps nor frees
        // it.
        task->go(true);
        const QDomElement iq = f.stream.takeWritten();
        f.stream.receive(QStringLiteral("<iq type='result' id='%1'><metadata xmlns='urn:xmpp:mam:2'>"
                                        "<start id='first'/><end id='last'/></metadata></iq>")
                             .arg(iq.attribute(QStringLiteral("id"))));
        // The first stanza taken was the metadata request, so this one is the page query carrying
        // the filter form.
        const QDomElement form
            = f.stream.takeWritten().firstChildElement(QStringLiteral("query")).firstChildElement(QStringLiteral("x"));
        QStringList vars;
        QString withValue;
        for (QDomElement field = form.firstChildElement(QStringLiteral("field")); !field.isNull();
             field = field.nextSiblingElement(QStringLiteral("field"))) {
            vars << field.attribute(QStringLiteral("var"));
            if (vars.last() == QLatin1String("with"))
                withValue = field.firstChildElement(QStringLiteral("value")).text();
        }
        QVERIFY(vars.contains(QStringLiteral("FORM_TYPE")));
        QVERIFY(vars.contains(QStringLiteral("include-groupchat")));
        QCOMPARE(vars.contains(QStringLiteral("with")), !with.isEmpty());
        // withValue stays empty when the field is absent, so one comparison serves both rows.
        QCOMPARE(withValue, with);
    }

    void backwardStartsAtLastPage()
    {
        SessionFixture f;
        auto *task = new MAMTask(f.client.rootTask());
        task->setBackward(true);
        task->go(true);
        const QDomElement iq = f.stream.takeWritten();
        f.stream.receive(QStringLiteral("<iq type='result' id='%1'><metadata xmlns='urn:xmpp:mam:2'>"
                                        "<start id='first'/><end id='last'/></metadata></iq>")
                             .arg(iq.attribute(QStringLiteral("id"))));
        const QDomElement query = f.stream.takeWritten().firstChildElement(QStringLiteral("query"));
        const QDomElement before
            = query.firstChildElement(QStringLiteral("set")).firstChildElement(QStringLiteral("before"));
        // An empty before element asks for the last page. Both checks are needed, since a missing
        // element would also return empty text.
        QVERIFY(!before.isNull());
        QVERIFY(before.text().isEmpty());
    }
};

KIVORA_TEST(ArchiveQueryTest)
#include "tst_mam.moc"
