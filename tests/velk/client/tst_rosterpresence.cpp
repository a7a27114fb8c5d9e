/*
 * Feeds hand-written stanzas to a client session and checks what it makes of them in its roster,
 * its resources, its signals and its replies. Stanzas go in through the fixture's stream with
 * receive(), and what the client sends is read back from the same stream with takeWritten() or
 * written. A test that answers a request first takes it from there, because the reply must carry
 * the request's id. Each test builds its own SessionFixture, so no roster or room carries over.
 * Spies must be connected before the stanza they watch for, as the signals are mostly checked
 * right after receive() returns.
 */
#include "client.h"
#include "jid.h"
#include "jt_presence.h"
#include "jt_roster.h"
#include "liveroster.h"
#include "resourcelist.h"
#include "sessionstream.h"
#include "testregistry.h"

#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;

class RosterPresenceTest : public QObject {
    Q_OBJECT

    static QString rosterResult(const QString &id, const QString &items)
    {
        // Both values go into one arg() call, so a percent sign followed by a digit inside the
        // items is not taken for a second placeholder.
        return QStringLiteral("<iq type='result' id='%1'><query xmlns='jabber:iq:roster'>%2</query></iq>")
            .arg(id, items);
    }

private slots:
    void fetchImportsAndDropsWhatTheServerNoLongerLists()
    {
        SessionFixture f;
        f.stream.receive(QStringLiteral("<iq type='set' id='p'><query xmlns='jabber:iq:roster'>"
                                        "<item jid='old@example.net' subscription='both'/></query></iq>"));
        // The client has answered the push. That reply is thrown away so that takeWritten() below
        // returns the roster request.
        f.stream.written.clear();

        QSignalSpy removed(&f.client, &Client::rosterItemRemoved);
        QSignalSpy finished(&f.client, &Client::rosterRequestFinished);
        // The three signals write into one list, which shows their order relative to each other;
        // separate spies would give only counts.
        QStringList order;
        connect(&f.client, &Client::rosterItemRemoved, this, [&]() { order << "removed"; });
        connect(&f.client, &Client::endImportRoster, this, [&]() { order << "end"; });
        connect(&f.client, &Client::rosterRequestFinished, this, [&]() { order << "finished"; });

        f.client.rosterRequest();
        const QDomElement req = f.stream.takeWritten();
        QCOMPARE(req.firstChildElement(QStringLiteral("query")).namespaceURI(), QStringLiteral("jabber:iq:roster"));
        f.stream.receive(rosterResult(req.attribute(QStringLiteral("id")),
            QStringLiteral(
                "<item jid='romeo@example.net' name='Romeo' subscription='both'><group>Friends</group></item>"
                "<item jid='' subscription='both'/>"
                "<item jid='nurse@example.net' subscription='bogus'/>")));
        // The contact that vanished is reported after the import has ended but before the request
        // is reported finished, so a listener to the last signal sees the final roster. All three
        // have fired by the time receive() returns.
        QCOMPARE(order, QStringList({ "end", "removed", "finished" }));
        QCOMPARE(removed.at(0).at(0).value<RosterItem>().jid().full(), QStringLiteral("old@example.net"));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        // Items that do not parse are not booked.
        QCOMPARE(f.client.roster().size(), 1);
        QCOMPARE(f.client.roster().first().groups(), QStringList({ "Friends" }));
    }

    // Checks that a big roster is taken in piece by piece, with the event loop running in between,
    // and that this neither loses, repeats nor reorders items.
    void largeRosterArrivesWholeAndInOrderWhileTheLoopRuns()
    {
        SessionFixture f;
        const int count = 5000;
        QStringList added;
        QStringList order;
        int ticksDuringImport = 0;
        bool importing = false;
        connect(&f.client, &Client::beginImportRoster, this, [&]() {
            order << "begin";
            importing = true;
        });
        connect(&f.client, &Client::rosterItemAdded, this, [&](const RosterItem &item) { added << item.jid().full(); });
        connect(&f.client, &Client::endImportRoster, this, [&]() {
            order << "end";
            importing = false;
        });
        QSignalSpy finished(&f.client, &Client::rosterRequestFinished);
        QTimer tick;
        // A zero interval makes the timer fire on every pass of the event loop. It counts only
        // while importing is set, that is, between the begin and end signals.
        tick.setInterval(0);
        connect(&tick, &QTimer::timeout, this, [&]() { ticksDuringImport += importing ? 1 : 0; });
        tick.start();

        f.client.rosterRequest();
        const QDomElement req = f.stream.takeWritten();
        QStringList expected;
        QString items;
        for (int i = 0; i < count; ++i) {
            expected << QStringLiteral("c%1@example.net").arg(i);
            items += QStringLiteral("<item jid='c%1@example.net' subscription='both'/>").arg(i);
        }
        f.stream.receive(rosterResult(req.attribute(QStringLiteral("id")), items));
        // wait() needs the signal to come while it is waiting, so an import that finished inside
        // receive() would fail here too. It also runs the loop that the rest of the import needs.
        QVERIFY(finished.wait(10000));
        QCOMPARE(order, QStringList({ "begin", "end" }));
        QCOMPARE(added, expected);
        QCOMPARE(f.client.roster().size(), count);
        // An import done in one go would leave this at 0, because the timer could not fire between
        // the begin and end signals.
        QVERIFY(ticksDuringImport > 0);
    }

    // Presence and pushes arriving while a fetched roster is still being taken in see
    // (and change) the whole of it.
    void rosterBeingImportedIsCompleteForPresenceAndPushes()
    {
        SessionFixture f;
        QSignalSpy available(&f.client, &Client::resourceAvailable);
        QSignalSpy finished(&f.client, &Client::rosterRequestFinished);
        f.client.rosterRequest();
        const QDomElement req = f.stream.takeWritten();
        QString items;
        for (int i = 0; i < 3000; ++i)
            items += QStringLiteral("<item jid='c%1@example.net' subscription='both'/>").arg(i);
        f.stream.receive(rosterResult(req.attribute(QStringLiteral("id")), items));
        // Guards the test itself: part of the roster must still be outstanding here, otherwise the
        // checks below would show nothing about an unfinished import.
        QVERIFY(f.client.roster().size() < 3000);

        // c2999 is the last of the fetched items, so its presence can find a contact only if the
        // whole remainder is booked first. The event loop does not run in between: the size, the
        // resource and the finished signal are all checked straight after receive().
        f.stream.receive(QStringLiteral("<presence from='c2999@example.net/a'/>"));
        QCOMPARE(available.count(), 1);
        QCOMPARE(f.client.roster().size(), 3000);
        QCOMPARE(f.client.roster().last().resourceList().size(), 1);
        QCOMPARE(finished.count(), 1);

        f.stream.written.clear();
        f.client.rosterRequest();
        const QDomElement again = f.stream.takeWritten();
        // The result and the push arrive back to back. The push has to be applied after the
        // fetched items, or the unnamed c2999 from the result would overwrite the name "Last".
        f.stream.receive(rosterResult(again.attribute(QStringLiteral("id")), items));
        f.stream.receive(QStringLiteral("<iq type='set' id='p'><query xmlns='jabber:iq:roster'>"
                                        "<item jid='c2999@example.net' name='Last' subscription='both'/>"
                                        "</query></iq>"));
        QCOMPARE(finished.count(), 2);
        QCOMPARE(f.client.roster().size(), 3000);
        QCOMPARE(f.client.roster().last().name(), QStringLiteral("Last"));
    }

    void delimiterIsAskedBeforeTheRoster()
    {
        SessionFixture f;
        QSignalSpy delimiter(&f.client, &Client::rosterGroupsDelimiterRequestFinished);
        f.client.rosterRequest(true);
        const QDomElement ask = f.stream.takeWritten();
        const QDomElement query = ask.firstChildElement(QStringLiteral("query"));
        QCOMPARE(query.namespaceURI(), QStringLiteral("jabber:iq:private"));
        QCOMPARE(query.firstChildElement().namespaceURI(), QStringLiteral("roster:delimiter"));
        // The roster request must wait for the delimiter's answer, so only the private storage
        // query may have been written so far.
        QVERIFY(f.stream.written.isEmpty());
        f.stream.receive(QStringLiteral("<iq type='result' id='%1'><query xmlns='jabber:iq:private'>"
                                        "<roster xmlns='roster:delimiter'>::</roster></query></iq>")
                             .arg(ask.attribute(QStringLiteral("id"))));
        QCOMPARE(delimiter.count(), 1);
        QCOMPARE(f.client.roster().groupsDelimiter(), QStringLiteral("::"));
        // The answer to the delimiter query is what sets off the roster request; the test does not
        // call rosterRequest() again for it.
        QCOMPARE(f.stream.takeWritten().firstChildElement(QStringLiteral("query")).namespaceURI(),
            QStringLiteral("jabber:iq:roster"));

        // On a closed session a roster request is dropped without writing anything.
        f.client.close();
        f.client.rosterRequest();
        QVERIFY(f.stream.written.isEmpty());
    }

    void pushFromForeignSenderIsRefused()
    {
        SessionFixture f;
        QSignalSpy added(&f.client, &Client::rosterItemAdded);
        // The sender is another account, so the item must not be booked and the push is answered
        // with an error instead of being passed over in silence.
        f.stream.receive(
            QStringLiteral("<iq type='set' id='evil' from='mallory@evil.example/x'><query xmlns='jabber:iq:roster'>"
                           "<item jid='mallory@evil.example' subscription='both'/></query></iq>"));
        QCOMPARE(added.count(), 0);
        QVERIFY(f.client.roster().isEmpty());
        const QDomElement reply = f.stream.takeWritten();
        QCOMPARE(reply.attribute(QStringLiteral("type")), QStringLiteral("error"));

        // A push from the session's own bare account is accepted. It carries no id, and the answer
        // must leave the attribute out as well, not write an empty one.
        f.stream.receive(QStringLiteral("<iq type='set' from='juliet@example.com'><query xmlns='jabber:iq:roster'>"
                                        "<item jid='romeo@example.net' subscription='to'/></query></iq>"));
        QCOMPARE(added.count(), 1);
        const QDomElement ack = f.stream.takeWritten();
        QCOMPARE(ack.attribute(QStringLiteral("type")), QStringLiteral("result"));
        QVERIFY(!ack.hasAttribute(QStringLiteral("id")));
    }

    // The session is juliet@example.com/balcony: only a push without a sender or from
    // the bare account is the server's.
    void rosterPushIsTakenOnlyFromTheServer_data()
    {
        // A row without a sender uses a null string, which the test below turns into a stanza with
        // no from attribute at all. The mixed-case row shows that addresses are compared as JIDs
        // and not letter by letter, and the two rows with a resource show that even the session's
        // own full JID is refused.
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("taken");
        QTest::newRow("no sender") << QString() << true;
        QTest::newRow("bare account") << QStringLiteral("juliet@example.com") << true;
        QTest::newRow("bare account, other case") << QStringLiteral("Juliet@Example.COM") << true;
        QTest::newRow("own other resource") << QStringLiteral("juliet@example.com/phone") << false;
        QTest::newRow("own full JID") << QStringLiteral("juliet@example.com/balcony") << false;
        QTest::newRow("the server's domain") << QStringLiteral("example.com") << false;
        QTest::newRow("another user") << QStringLiteral("romeo@example.net") << false;
    }

    void rosterPushIsTakenOnlyFromTheServer()
    {
        QFETCH(QString, from);
        QFETCH(bool, taken);
        SessionFixture f;
        QSignalSpy added(&f.client, &Client::rosterItemAdded);
        // Leaves the whole attribute out for an empty sender; from='' would be a different stanza
        // from one without a sender.
        const QString attribute = from.isEmpty() ? QString() : QStringLiteral(" from='%1'").arg(from);
        f.stream.receive(QStringLiteral("<iq type='set' id='push1'%1><query xmlns='jabber:iq:roster'>"
                                        "<item jid='nurse@example.com' subscription='both'/></query></iq>")
                             .arg(attribute));
        const QDomElement reply = f.stream.takeWritten();
        QCOMPARE(reply.attribute(QStringLiteral("id")), QStringLiteral("push1"));
        // The answer goes back to whoever sent the push. Both sides pass through Jid so that
        // letter case does not matter, and with no sender both are empty.
        QCOMPARE(Jid(reply.attribute(QStringLiteral("to"))).full(), Jid(from).full());
        // Exactly one answer is sent per push, whether it is taken or refused.
        QVERIFY(f.stream.written.isEmpty());
        if (taken) {
            QCOMPARE(added.count(), 1);
            QCOMPARE(f.client.roster().size(), 1);
            QCOMPARE(reply.attribute(QStringLiteral("type")), QStringLiteral("result"));
            return;
        }
        QCOMPARE(added.count(), 0);
        QVERIFY(f.client.roster().isEmpty());
        QCOMPARE(reply.attribute(QStringLiteral("type")), QStringLiteral("error"));
        // Parses the error element so that the condition itself is checked; type='error' alone
        // would also pass for a refusal on other grounds.
        Stanza::Error error;
        QVERIFY(error.fromXml(reply.firstChildElement(QStringLiteral("error")), f.client.streamBaseNS()));
        QCOMPARE(error.condition, int(Stanza::Error::ServiceUnavailable));
    }

    void editsTravelInOneRequestAndRefusalsFail()
    {
        SessionFixture f;
        // Three edits are collected in one task before go(), and they must come out as three items
        // of a single query, in the order of the calls.
        auto *task = new JT_Roster(f.client.rootTask());
        task->set(Jid(QStringLiteral("x@example.net")), QString(), {});
        task->set(
            Jid(QStringLiteral("y@example.net")), QStringLiteral("Y"), { QStringLiteral("A"), QStringLiteral("B") });
        task->remove(Jid(QStringLiteral("z@example.net")));
        // The task is read again after the reply, for its id, success and error. The presence
        // tasks further down are started with true and not touched afterwards.
        task->go(false);
        const QDomElement req = f.stream.takeWritten();
        QCOMPARE(req.attribute(QStringLiteral("type")), QStringLiteral("set"));
        const QDomElement query = req.firstChildElement(QStringLiteral("query"));
        QDomElement item = query.firstChildElement();
        // x was given neither a name nor groups, so its item has no name attribute and no
        // children. An empty name attribute would say something different from none.
        QVERIFY(!item.hasAttribute(QStringLiteral("name")));
        QVERIFY(!item.hasChildNodes());
        item = item.nextSiblingElement();
        // Each group of y becomes an element of its own, so two groups give a count of 2.
        QCOMPARE(item.elementsByTagName(QStringLiteral("group")).count(), 2);
        item = item.nextSiblingElement();
        // A removal travels as an ordinary item marked with subscription='remove'.
        QCOMPARE(item.attribute(QStringLiteral("subscription")), QStringLiteral("remove"));

        // The server refuses the request as a whole, so the one task fails for all three edits and
        // keeps the condition it was given.
        f.stream.receive(QStringLiteral("<iq type='error' id='%1'><error type='cancel'>"
                                        "<not-allowed xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
                             .arg(task->id()));
        QVERIFY(!task->success());
        QCOMPARE(task->error().condition, int(Stanza::Error::NotAllowed));
    }

    void writesPresencePayloads()
    {
        SessionFixture f;
        Status s(QStringLiteral("away"), QStringLiteral("out"), -1);
        s.setPhotoHash(QByteArray());
        // Zero is a real limit and is written as maxchars='0', while -1 leaves its attribute out,
        // as the check for seconds shows.
        s.setMUCHistory(0, -1, -1, QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0), Qt::OffsetFromUTC, 2 * 3600));
        auto *task = new JT_Presence(f.client.rootTask());
        task->pres(Jid(QStringLiteral("room@muc.example.com/me")), s);
        task->go(true);
        const QDomElement p = f.stream.takeWritten();
        QCOMPARE(p.attribute(QStringLiteral("to")), QStringLiteral("room@muc.example.com/me"));
        QCOMPARE(p.firstChildElement(QStringLiteral("priority")).text(), QStringLiteral("-1"));
        // Takes the first x child, so the history has to sit in the x element that is written
        // first; the photo is looked up by namespace instead.
        const QDomElement history
            = p.firstChildElement(QStringLiteral("x")).firstChildElement(QStringLiteral("history"));
        QCOMPARE(history.attribute(QStringLiteral("maxchars")), QStringLiteral("0"));
        QVERIFY(!history.hasAttribute(QStringLiteral("seconds")));
        QCOMPARE(history.attribute(QStringLiteral("since")), QStringLiteral("2026-03-01T08:00:01Z"));
        QDomElement photo;
        // Several x children share a tag name and differ only in namespace, so the loop goes
        // through them until it has seen them all.
        for (QDomElement x = p.firstChildElement(QStringLiteral("x")); !x.isNull();
             x = x.nextSiblingElement(QStringLiteral("x"))) {
            if (x.namespaceURI() == QLatin1String("vcard-temp:x:update"))
                photo = x.firstChildElement(QStringLiteral("photo"));
        }
        // Both checks are needed: text() on a missing element is empty too, so the second alone
        // would pass with no photo element written.
        QVERIFY(!photo.isNull());
        QVERIFY(photo.text().isEmpty());

        // A nickname is passed along, but a presence of type probe must go out without the nick
        // element.
        auto *sub = new JT_Presence(f.client.rootTask());
        sub->subscriptionPresence(
            Jid(QStringLiteral("romeo@example.net")), QStringLiteral("probe"), QStringLiteral("Jules"));
        sub->go(true);
        QVERIFY(f.stream.takeWritten().firstChildElement(QStringLiteral("nick")).isNull());
    }

    void readsPresences()
    {
        SessionFixture f;
        QSignalSpy subscription(&f.client, &Client::subscription);
        f.stream.receive(QStringLiteral("<presence type='subscribe' from='romeo@example.net'><nick "
                                        "xmlns='http://jabber.org/protocol/nick'>Ro</nick></presence>"));
        // The element is called nick here as well, but in another namespace, so the request is
        // reported with an empty nickname.
        f.stream.receive(QStringLiteral(
            "<presence type='subscribe' from='tybalt@example.net'><nick xmlns='urn:other'>T</nick></presence>"));
        QCOMPARE(subscription.count(), 2);
        QCOMPARE(subscription.at(0).at(2).toString(), QStringLiteral("Ro"));
        QVERIFY(subscription.at(1).at(2).toString().isEmpty());

        // Puts romeo on the roster, so that the presences below have an item to attach their
        // resources to.
        f.stream.receive(QStringLiteral("<iq type='set' id='p'><query xmlns='jabber:iq:roster'>"
                                        "<item jid='romeo@example.net' subscription='both'/></query></iq>"));
        QSignalSpy available(&f.client, &Client::resourceAvailable);
        QSignalSpy unavailable(&f.client, &Client::resourceUnavailable);

        // A probe or an unknown type says nothing about availability.
        f.stream.receive(QStringLiteral("<presence type='probe' from='romeo@example.net/a'/>"));
        f.stream.receive(QStringLiteral("<presence type='bogus' from='romeo@example.net/a'/>"));
        QCOMPARE(available.count(), 0);

        f.stream.receive(
            QStringLiteral("<presence from='romeo@example.net/a'><show>dnd</show><priority>x</priority>"
                           "<delay xmlns='urn:xmpp:delay' stamp='2026-01-02T10:00:00+02:00'/></presence>"));
        QCOMPARE(available.count(), 1);
        const Resource r = available.at(0).at(1).value<Resource>();
        QCOMPARE(r.name(), QStringLiteral("a"));
        QCOMPARE(r.status().show(), QStringLiteral("dnd"));
        // The priority "x" is not a number and falls back to 0; the presence itself is still
        // accepted.
        QCOMPARE(r.priority(), 0);
        // The stamp 10:00 at +02:00 is 08:00 in UTC. The presence is dated by its delay element
        // and not by the time it arrived.
        QCOMPARE(r.status().timeStamp().toUTC(), QDateTime(QDate(2026, 1, 2), QTime(8, 0, 0), Qt::UTC));
        QCOMPARE(f.client.roster().first().resourceList().size(), 1);

        // The resource "gone" was never seen online. Its leaving is still signalled and its status
        // text kept, while the resource "a" stays in the list.
        f.stream.receive(QStringLiteral(
            "<presence type='unavailable' from='romeo@example.net/gone'><status>bye</status></presence>"));
        QCOMPARE(unavailable.count(), 1);
        QCOMPARE(f.client.roster().first().lastUnavailableStatus().status(), QStringLiteral("bye"));
        QCOMPARE(f.client.roster().first().resourceList().size(), 1);

        // Now the known resource leaves, which makes the second signal and empties the list.
        f.stream.receive(QStringLiteral("<presence type='unavailable' from='romeo@example.net/a'/>"));
        QCOMPARE(unavailable.count(), 2);
        QVERIFY(f.client.roster().first().resourceList().isEmpty());
    }

    void presenceReachesItsItemAsTheRosterChanges()
    {
        SessionFixture f;
        QSignalSpy available(&f.client, &Client::resourceAvailable);
        const auto push = [&](const QString &items) {
            f.stream.receive(
                QStringLiteral("<iq type='set' id='p'><query xmlns='jabber:iq:roster'>%1</query></iq>").arg(items));
        };
        // Who holds which resources, item by item in roster order.
        const auto resources = [&]() {
            QStringList held;
            for (const LiveRosterItem &item : f.client.roster()) {
                QStringList names;
                for (const Resource &r : item.resourceList())
                    names.append(r.name());
                // Sorting makes the result independent of the order in which resources arrived: c
                // gets x first and w later and is still shown as "w,x".
                names.sort();
                held.append(item.jid().full() + QLatin1Char('=') + names.join(QLatin1Char(',')));
            }
            return held;
        };
        // d is listed with a resource in its address, unlike the other three; the test later uses
        // it to tell full matches from bare ones.
        push(QStringLiteral("<item jid='a@example.net' subscription='both'/>"
                            "<item jid='b@example.net' subscription='both'/>"
                            "<item jid='c@example.net' subscription='both'/>"
                            "<item jid='d@example.net/desk' subscription='both'/>"));
        f.stream.receive(QStringLiteral("<presence from='c@example.net/x'/>"));
        QCOMPARE(resources(),
            (QStringList { "a@example.net=", "b@example.net=", "c@example.net=x", "d@example.net/desk=" }));

        // Items before them leave and come: each presence still finds its own.
        push(QStringLiteral("<item jid='a@example.net' subscription='remove'/>"));
        // Removing a has moved b from the second place to the first, so a remembered position
        // would now point at the wrong contact. The address also differs in case and must still
        // match b.
        f.stream.receive(QStringLiteral("<presence from='B@Example.NET/y'/>"));
        f.stream.receive(QStringLiteral("<presence from='d@example.net/desk'/>"));
        // An item with a resource takes only that resource's presence.
        f.stream.receive(QStringLiteral("<presence from='d@example.net/other'/>"));
        push(QStringLiteral("<item jid='e@example.net' subscription='both'/>"));
        // e was added after the removal, and c already holds x. One presence has to reach a new
        // item, the other has to add a second resource to an item that has moved.
        f.stream.receive(QStringLiteral("<presence from='e@example.net/z'/>"));
        f.stream.receive(QStringLiteral("<presence from='c@example.net/w'/>"));
        QCOMPARE(resources(),
            (QStringList { "b@example.net=y", "c@example.net=w,x", "d@example.net/desk=desk", "e@example.net=z" }));
        // Remembers how many signals there have been, so that the loop below looks only at those
        // that follow the removal of c.
        const qsizetype before = available.size();
        push(QStringLiteral("<item jid='c@example.net' subscription='remove'/>"));
        f.stream.receive(QStringLiteral("<presence from='c@example.net/v'/>"));
        f.stream.receive(QStringLiteral("<presence from='e@example.net/u'/>"));
        // Nothing is told of the contact that left.
        QStringList told;
        for (qsizetype i = before; i < available.size(); ++i)
            told.append(available.at(i).at(0).value<Jid>().full());
        QCOMPARE(told, QStringList { "e@example.net/u" });
        // c is gone from the roster and its late presence has not brought it back; e, which stood
        // behind it, still received u.
        QCOMPARE(resources(), (QStringList { "b@example.net=y", "d@example.net/desk=desk", "e@example.net=u,z" }));
    }

    void resourcesAreClearedOnDisconnect()
    {
        SessionFixture f;
        f.stream.receive(QStringLiteral("<iq type='set' id='p'><query xmlns='jabber:iq:roster'>"
                                        "<item jid='romeo@example.net' subscription='both'/></query></iq>"));
        f.stream.receive(QStringLiteral("<presence from='romeo@example.net/a'/>"));
        // Sets the session's own presence, which gives the client's own resource list an entry
        // next to the one held by romeo.
        f.client.setPresence(Status());
        QCOMPARE(f.client.resourceList().size(), 1);
        QCOMPARE(f.client.resourceList().first().status().isAvailable(), true);
        QCOMPARE(f.client.roster().first().resourceList().size(), 1);

        // A stream error ends the session. Both the client's own resources and those of the
        // contacts are cleared, because they are known only while connected, but the roster item
        // itself stays.
        f.stream.error(1);
        QVERIFY(!f.client.isActive());
        QVERIFY(f.client.resourceList().isEmpty());
        QVERIFY(f.client.roster().first().resourceList().isEmpty());
        QCOMPARE(f.client.roster().size(), 1);
    }

    void errorPresenceFromOwnAccountIsAnError()
    {
        SessionFixture f;
        QSignalSpy error(&f.client, &Client::presenceError);
        QSignalSpy available(&f.client, &Client::resourceAvailable);
        // The sender is another resource of the session's own account. The error type has to be
        // looked at before that, or the stanza would be taken for an own resource coming online.
        f.stream.receive(
            QStringLiteral("<presence type='error' from='juliet@example.com/other'><error type='cancel' code='404'>"
                           "<item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></presence>"));
        QCOMPARE(error.count(), 1);
        QCOMPARE(available.count(), 0);
    }

    void groupChatJoinAndLeave()
    {
        SessionFixture f;
        QSignalSpy joined(&f.client, &Client::groupChatJoined);
        QSignalSpy left(&f.client, &Client::groupChatLeft);
        QSignalSpy error(&f.client, &Client::groupChatError);
        QSignalSpy messages(&f.client, &Client::messageReceived);

        // Joins with a password; the extra numbers belong to the history request and are not
        // checked here. The room counts as taken from this call on, before the server has
        // answered.
        QVERIFY(f.client.groupChatJoin(QStringLiteral("muc.example.com"), QStringLiteral("room"),
            QStringLiteral("jules"), QStringLiteral("secret"), -1, 5));
        // The same room cannot be joined a second time while the first join is pending, not even
        // under another nickname. The refused call writes nothing, so only one join presence is
        // found below.
        QVERIFY(!f.client.groupChatJoin(
            QStringLiteral("muc.example.com"), QStringLiteral("room"), QStringLiteral("other")));
        const QDomElement join = f.stream.takeWritten();
        QVERIFY(f.stream.written.isEmpty());
        const QDomElement x = join.firstChildElement(QStringLiteral("x"));
        QCOMPARE(x.namespaceURI(), QStringLiteral("http://jabber.org/protocol/muc"));
        QCOMPARE(x.firstChildElement(QStringLiteral("password")).text(), QStringLiteral("secret"));

        // The client's own presence has not come back from the room yet, so the message is
        // dropped.
        f.stream.receive(
            QStringLiteral("<message type='groupchat' from='room@muc.example.com/x'><body>early</body></message>"));
        QCOMPARE(messages.count(), 0);

        // The presence under the requested nickname completes the join, and from here on messages
        // from the room are delivered.
        f.stream.receive(QStringLiteral("<presence from='room@muc.example.com/jules'/>"));
        QCOMPARE(joined.count(), 1);
        f.stream.receive(
            QStringLiteral("<message type='groupchat' from='room@muc.example.com/x'><body>hi</body></message>"));
        QCOMPARE(messages.count(), 1);

        // The new nickname is in force at once, without waiting for the room's answer, and the
        // leave below depends on it.
        f.client.groupChatChangeNick(
            QStringLiteral("muc.example.com"), QStringLiteral("room"), QStringLiteral("jj"), Status());
        QCOMPARE(
            f.client.groupChatNick(QStringLiteral("muc.example.com"), QStringLiteral("room")), QStringLiteral("jj"));

        f.client.groupChatLeave(QStringLiteral("muc.example.com"), QStringLiteral("room"));
        // Someone else leaving the room must not be mistaken for the end of the client's own stay.
        // Only the unavailable presence under the current nickname, jj, completes the leave.
        f.stream.receive(QStringLiteral("<presence type='unavailable' from='room@muc.example.com/someone'/>"));
        QCOMPARE(left.count(), 0);
        f.stream.receive(QStringLiteral("<presence type='unavailable' from='room@muc.example.com/jj'/>"));
        QCOMPARE(left.count(), 1);
        // The room is forgotten once the leave is complete, so it has no nickname any more.
        QVERIFY(f.client.groupChatNick(QStringLiteral("muc.example.com"), QStringLiteral("room")).isEmpty());

        // The failed join is reported with the error's code, 401, and releases the room. That is
        // why the same call succeeds again at the end, unlike the second join of the pending room
        // above.
        QVERIFY(f.client.groupChatJoin(
            QStringLiteral("muc.example.com"), QStringLiteral("locked"), QStringLiteral("jules")));
        f.stream.receive(
            QStringLiteral("<presence type='error' from='locked@muc.example.com/jules'><error type='auth' code='401'>"
                           "<not-authorized xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></presence>"));
        QCOMPARE(error.count(), 1);
        QCOMPARE(error.at(0).at(1).toInt(), 401);
        QVERIFY(f.client.groupChatJoin(
            QStringLiteral("muc.example.com"), QStringLiteral("locked"), QStringLiteral("jules")));
    }
};

KIVORA_TEST(RosterPresenceTest)
#include "tst_rosterpresence.moc"
