/*
 * Checks the stanzas that the privacy list tasks write and how they and the push listener treat
 * what comes in. A task test creates the task under the client's root task, attaches a spy, starts
 * it with go(false), inspects the last written stanza and sends back a reply carrying the same id.
 * Starting with false leaves the finished task alive, so its results can be read before the test
 * deletes it. The listener test skips the stream on the way in and hands a parsed stanza straight
 * to take(), then reads the reply from the stream.
 */
#include "sessionstream.h"
#include "testregistry.h"

#include "privacytasks.h"
#include "xmlcanonical.h"
#include "xmlhelpers.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// Answers the last request the session wrote.
void answer(SessionFixture &f, const QString &from, const QString &type, const QString &payload = QString())
{
    // The id is copied from the last written stanza, as a reply is matched to its request by id.
    // So this must be called before anything else is written.
    const QDomElement req = f.stream.written.last();
    // An empty sender drops the attribute altogether instead of writing an empty one. With
    // "example.com" and "result" the reply is an iq of type result with from='example.com'.
    const QString fromAttr = from.isEmpty() ? QString() : QStringLiteral(" from='%1'").arg(from);
    // The four texts go in with a single arg() call, so a percent sign inside the payload is not
    // taken for a placeholder. The payload is pasted in as it is and has to be well-formed XML.
    f.stream.receive(QStringLiteral("<iq type='%1' id='%2'%3>%4</iq>")
                         .arg(type, req.attribute(QStringLiteral("id")), fromAttr, payload));
}

// Covers the first child element of the query and ignores any further ones. Expected texts go
// through canonical() as well, so both sides are compared in the same form.
QString payloadOf(const QDomElement &iq)
{
    return canonical(XMPP::queryTag(iq).firstChildElement());
}

// Payload for error replies; the tasks report its condition as NotAllowed.
const QString notAllowed
    = QStringLiteral("<error type='cancel'><not-allowed xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>");

} // namespace

// The requests of the server's privacy lists and the listener of its pushes, against a
// session whose stream the test writes.
class PrivacyTasksTest : public QObject {
    Q_OBJECT

private slots:
    void namesRequestReadsDefaultActiveAndLists_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("defaultList");
        QTest::addColumn<QString>("activeList");
        QTest::addColumn<QStringList>("lists");
        QTest::addColumn<int>("unknown");

        // The default list "b" is deliberately missing from the list elements, so its name can
        // come from the default element alone and must not turn up in lists().
        const QString all = QStringLiteral("<query xmlns='jabber:iq:privacy'><active name='a'/><default name='b'/>"
                                           "<list name='a'/><list name='c'/></query>");
        QTest::newRow("no sender") << QString() << all << "b"
                                   << "a" << QStringList { "a", "c" } << 0;
        QTest::newRow("own bare jid") << "juliet@example.com" << all << "b"
                                      << "a" << QStringList { "a", "c" } << 0;
        QTest::newRow("own domain") << "example.com" << all << "b"
                                    << "a" << QStringList { "a", "c" } << 0;
        // Without default and active elements both names stay empty, and the request still
        // succeeds.
        QTest::newRow("no default or active")
            << QString() << "<query xmlns='jabber:iq:privacy'><list name='x'/></query>"
            << ""
            << "" << QStringList { "x" } << 0;
        // Two nodes are unknown here, the bogus element and the text, and each gives one warning.
        // The list between them is still read.
        QTest::newRow("foreign children")
            << QString() << "<query xmlns='jabber:iq:privacy'><bogus/><list name='x'/>text</query>"
            << ""
            << "" << QStringList { "x" } << 2;
    }

    void namesRequestReadsDefaultActiveAndLists()
    {
        SessionFixture f;
        auto *task = new GetPrivacyListsTask(f.client.rootTask());
        QSignalSpy finished(task, &XMPP::Task::finished);
        task->go(false);
        const QDomElement req = f.stream.written.last();
        QCOMPARE(req.attribute(QStringLiteral("type")), QStringLiteral("get"));
        // No recipient is written: the request is meant for the user's own server, which answers
        // for the account.
        QVERIFY(!req.hasAttribute(QStringLiteral("to")));
        QCOMPARE(req.attribute(QStringLiteral("id")), task->id());
        QCOMPARE(XMPP::queryNS(req), QStringLiteral("jabber:iq:privacy"));
        // An empty query is what asks for the names; a list element inside it would ask for the
        // content of that list.
        QVERIFY(XMPP::queryTag(req).firstChild().isNull());

        QFETCH(int, unknown);
        // One expectation is registered per warning, and before the reply arrives. QTest fails the
        // test if an expected message does not come, so the count has to be exact; with 0 the loop
        // registers none.
        for (int i = 0; i < unknown; ++i)
            QTest::ignoreMessage(QtWarningMsg, "privacy: Unknown tag in privacy lists.");
        QFETCH(QString, from);
        QFETCH(QString, query);
        answer(f, from, QStringLiteral("result"), query);
        QCOMPARE(finished.count(), 1);
        QVERIFY(task->success());
        QFETCH(QString, defaultList);
        QCOMPARE(task->defaultList(), defaultList);
        QFETCH(QString, activeList);
        QCOMPARE(task->activeList(), activeList);
        QFETCH(QStringList, lists);
        QCOMPARE(task->lists(), lists);
        delete task;
    }

    void replyFromAnotherUserIsNotTaken()
    {
        SessionFixture f;
        auto *task = new GetPrivacyListsTask(f.client.rootTask());
        QSignalSpy finished(task, &XMPP::Task::finished);
        task->go(false);
        // The id is right but the sender is a stranger, so the task must neither finish nor take
        // over the list "x".
        answer(f, QStringLiteral("mallory@example.net"), QStringLiteral("result"),
            QStringLiteral("<query xmlns='jabber:iq:privacy'><list name='x'/></query>"));
        QCOMPARE(finished.count(), 0);
        // The error from the own bare JID ends the task, which shows that it was still waiting
        // after the foreign reply. The empty lists() confirms that nothing was kept from it.
        answer(f, QStringLiteral("juliet@example.com"), QStringLiteral("error"), notAllowed);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!task->success());
        QVERIFY(task->lists().isEmpty());
        delete task;
    }

    void listRequestReadsTheList()
    {
        SessionFixture f;
        auto *task = new GetPrivacyListTask(f.client.rootTask(), QStringLiteral("blocked"));
        QSignalSpy finished(task, &XMPP::Task::finished);
        task->go(false);
        const QDomElement req = f.stream.written.last();
        QVERIFY(!req.hasAttribute(QStringLiteral("to")));
        QCOMPARE(payloadOf(req), canonical(QStringLiteral("<list name=\"blocked\"/>")));
        // The items arrive out of order, 110 before 100. The list is sorted by order, so item 0 is
        // the block of eve although it came second.
        answer(f, QString(), QStringLiteral("result"),
            QStringLiteral("<query xmlns='jabber:iq:privacy'><list name='blocked'>"
                           "<item action='allow' order='110'/>"
                           "<item type='jid' value='eve@example.org' action='deny' order='100'/></list></query>"));
        QCOMPARE(finished.count(), 1);
        QVERIFY(task->success());
        QCOMPARE(task->list().name(), QStringLiteral("blocked"));
        QCOMPARE(task->list().count(), 2);
        // The deny item names no stanza kinds, which means that it applies to all of them, and so
        // it counts as a full block.
        QVERIFY(task->list().item(0).isBlockItem());
        delete task;
    }

    void listReplyWithoutListIsAnEmptyList()
    {
        SessionFixture f;
        auto *task = new GetPrivacyListTask(f.client.rootTask(), QString());
        task->go(false);
        QCOMPARE(payloadOf(f.stream.written.last()), canonical(QStringLiteral("<list name=\"\"/>")));
        // A reply without a list is logged but is no failure: the task succeeds and hands out an
        // unnamed, empty list.
        QTest::ignoreMessage(QtWarningMsg, "privacy: No valid list found.");
        answer(f, QString(), QStringLiteral("result"), QStringLiteral("<query xmlns='jabber:iq:privacy'/>"));
        QVERIFY(task->success());
        QVERIFY(task->list().name().isEmpty());
        QVERIFY(task->list().isEmpty());
        delete task;
    }

    // Each row names the setter to use, the list name and the expected child of the query.
    void changeRequestsWriteTheirPayload_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("payload");
        QTest::newRow("default") << "default"
                                 << "work"
                                 << "<default name=\"work\"/>";
        // Giving up the default list is written as the element without its name attribute; the "no
        // active" row expects the same for the active list.
        QTest::newRow("no default") << "default"
                                    << ""
                                    << "<default/>";
        QTest::newRow("active") << "active"
                                << "work"
                                << "<active name=\"work\"/>";
        QTest::newRow("no active") << "active"
                                   << ""
                                   << "<active/>";
        // The numbers 100 and 110 come from appending the two items in turn. The allow-all item is
        // written without type and value.
        QTest::newRow("store") << "list"
                               << "work"
                               << "<list name=\"work\"><item type=\"jid\" value=\"eve@example.org\" action=\"deny\" "
                                  "order=\"100\"/><item action=\"allow\" order=\"110\"/></list>";
        // Deleting has no element of its own: it is a list element with a name and no items.
        QTest::newRow("delete") << "delete"
                                << "work"
                                << "<list name=\"work\"/>";
    }

    void changeRequestsWriteTheirPayload()
    {
        QFETCH(QString, mode);
        QFETCH(QString, name);
        SessionFixture f;
        auto *task = new SetPrivacyListsTask(f.client.rootTask());
        if (mode == QLatin1String("default")) {
            task->setDefault(name);
        } else if (mode == QLatin1String("active")) {
            task->setActive(name);
        } else {
            // Storing and deleting share setList(); what separates them is whether the list has
            // items. In delete mode it stays empty.
            PrivacyList list(name);
            if (mode == QLatin1String("list")) {
                list.appendItem(PrivacyListItem::blockItem(QStringLiteral("eve@example.org")));
                list.appendItem(PrivacyListItem());
            }
            task->setList(list);
        }
        QSignalSpy finished(task, &XMPP::Task::finished);
        task->go(false);
        const QDomElement req = f.stream.written.last();
        QCOMPARE(req.attribute(QStringLiteral("type")), QStringLiteral("set"));
        QVERIFY(!req.hasAttribute(QStringLiteral("to")));
        QCOMPARE(XMPP::queryNS(req), QStringLiteral("jabber:iq:privacy"));
        QFETCH(QString, payload);
        QCOMPARE(payloadOf(req), canonical(payload));

        // After the payload check each row ends in an error reply, so the failure path is covered
        // for every kind of change. The warning must be announced before the reply is delivered.
        QTest::ignoreMessage(QtWarningMsg, "privacy: Got error reply for list change.");
        answer(f, QString(), QStringLiteral("error"), notAllowed);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!task->success());
        QCOMPARE(task->error().condition, int(XMPP::Stanza::Error::NotAllowed));
        delete task;
    }

    void changeRequestSucceedsOnResult()
    {
        SessionFixture f;
        auto *task = new SetPrivacyListsTask(f.client.rootTask());
        task->setList(PrivacyList(QStringLiteral("work"), { PrivacyListItem() }));
        QSignalSpy finished(task, &XMPP::Task::finished);
        task->go(false);
        // The own domain is accepted as sender here too, and the result needs no payload.
        answer(f, QStringLiteral("example.com"), QStringLiteral("result"));
        QCOMPARE(finished.count(), 1);
        QVERIFY(task->success());
        // The reply brought no list, so this is the one given to setList(), still available after
        // success.
        QCOMPARE(task->list().name(), QStringLiteral("work"));
        delete task;
    }

    void changeRequestWithoutModeFailsAtOnce()
    {
        SessionFixture f;
        auto *task = new SetPrivacyListsTask(f.client.rootTask());
        QSignalSpy finished(task, &XMPP::Task::finished);
        // Counted beforehand, so the later comparison concerns this task alone, whatever the
        // session wrote earlier.
        const int before = f.stream.written.count();
        QTest::ignoreMessage(QtWarningMsg, "privacy: Empty active/default list change request.");
        task->go(false);
        // wait() counts signals that arrive while it runs. The failure must therefore be reported
        // from the event loop after go() has returned; a signal sent inside go() would make this
        // time out.
        QVERIFY(finished.wait(1000));
        QVERIFY(!task->success());
        QCOMPARE(f.stream.written.count(), before);
        delete task;
    }

    // The first five rows are taken and the last four refused. A refused row has no names and no
    // reply fields.
    void pushIsTakenOnlyFromTheOwnServerSide_data()
    {
        QTest::addColumn<QString>("stanza");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("replyTo");
        QTest::addColumn<QString>("replyId");

        const QString list = QStringLiteral("<query xmlns='jabber:iq:privacy'><list name='x'/></query>");
        QTest::newRow("no sender") << "<iq type='set' id='p1'>" + list + "</iq>" << true << QStringList { "x" }
                                   << QString() << "p1";
        QTest::newRow("own bare jid") << "<iq type='set' id='p2' from='juliet@example.com'>" + list + "</iq>" << true
                                      << QStringList { "x" } << "juliet@example.com"
                                      << "p2";
        QTest::newRow("own domain") << "<iq type='set' id='p3' from='example.com'>" + list + "</iq>" << true
                                    << QStringList { "x" } << "example.com"
                                    << "p3";
        // Answering and reporting are separate: a push without a list is acknowledged but
        // announces no change.
        QTest::newRow("no list still answered") << "<iq type='set' id='p4'><query xmlns='jabber:iq:privacy'/></iq>"
                                                << true << QStringList {} << QString() << "p4";
        // A list without a name is still reported, with an empty name.
        QTest::newRow("list without name")
            << "<iq type='set' id='p5'><query xmlns='jabber:iq:privacy'><list/></query></iq>" << true
            << QStringList { "" } << QString() << "p5";
        QTest::newRow("another user") << "<iq type='set' id='p6' from='mallory@example.net'>" + list + "</iq>" << false
                                      << QStringList {} << QString() << QString();
        // A full JID of the same account is refused. Accepted senders are a missing one, the bare
        // JID and the domain, so another device of the user cannot announce list changes.
        QTest::newRow("own other resource")
            << "<iq type='set' id='p7' from='juliet@example.com/balcony'>" + list + "</iq>" << false << QStringList {}
            << QString() << QString();
        // A get with the right query and no sender is left alone, because a push is a set.
        QTest::newRow("get") << "<iq type='get' id='p8'>" + list + "</iq>" << false << QStringList {} << QString()
                             << QString();
        QTest::newRow("other namespace") << "<iq type='set' id='p9'><query xmlns='jabber:iq:roster'/></iq>" << false
                                         << QStringList {} << QString() << QString();
    }

    void pushIsTakenOnlyFromTheOwnServerSide()
    {
        QFETCH(QString, stanza);
        QFETCH(QString, replyId);
        SessionFixture f;
        PrivacyListListener listener(f.client.rootTask());
        // Attached before take() runs, since the listener reports the change during that call.
        QSignalSpy changed(&listener, &PrivacyListListener::privacyListChanged);
        QDomDocument in;
        // The true turns on namespace processing, so xmlns becomes the namespace of the element
        // instead of a plain attribute.
        QVERIFY(in.setContent(stanza, true));
        QFETCH(bool, taken);
        QFETCH(QStringList, names);
        QCOMPARE(listener.take(in.documentElement()), taken);
        QStringList reported;
        // Each entry holds the arguments of one emitted signal, and the first is the list name.
        // Comparing the collected names checks the number of signals as well.
        for (const QList<QVariant> &args : changed)
            reported.append(args.at(0).toString());
        QCOMPARE(reported, names);
        if (!taken) {
            QVERIFY(f.stream.written.isEmpty() || f.stream.written.last().attribute(QStringLiteral("id")) != replyId);
            return;
        }
        const QDomElement reply = f.stream.written.last();
        QCOMPARE(reply.tagName(), QStringLiteral("iq"));
        QCOMPARE(reply.attribute(QStringLiteral("type")), QStringLiteral("result"));
        QCOMPARE(reply.attribute(QStringLiteral("id")), replyId);
        QFETCH(QString, replyTo);
        QCOMPARE(reply.attribute(QStringLiteral("to")), replyTo);
        // attribute() gives an empty text for a missing attribute too, so the comparison before
        // this cannot tell the two apart. This one requires that a reply to a push without sender
        // has no "to" at all, not an empty one.
        QCOMPARE(reply.hasAttribute(QStringLiteral("to")), !reply.attribute(QStringLiteral("to")).isEmpty());
        // The acknowledgement is a bare result and does not send the pushed query back.
        QVERIFY(reply.firstChild().isNull());
    }
};

KIVORA_TEST(PrivacyTasksTest)
#include "tst_privacytasks.moc"
