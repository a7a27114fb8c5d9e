/*
 * Tests Jingle sessions by comparing the stanzas clients send with the states and signals that
 * result. Some tests let two routed clients talk to each other, usually after establish has
 * brought up an accepted session; others feed a client a handwritten request through ask and
 * reduce the answer to a short string with outcome. Results often arrive through the event loop,
 * so checks poll or wait, and signal spies are created before the step that should trigger them.
 * Sessions and contents vanish on their own once ended, which is why tests that outlive them hold
 * QPointers.
 */
#include "application.h"
#include "jinglerouter.h"
#include "jinglesession.h"
#include "jinglexml.h"
#include "testregistry.h"

#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;
using namespace XMPP::Jingle;
using namespace KivoraTest;

namespace {

// Not a namespace the tests offer as their own application; it stands for sessions handled outside
// the Jingle manager.
const QString rtpNS = QStringLiteral("urn:xmpp:jingle:apps:rtp:1");

// Two clients that know each other's capabilities, joined by a router.
struct Pair {
    // Both clients get the same secondTransport setting, so a transport offered by one is known to
    // the other. Capabilities are learned in both directions before any session exists, because a
    // session towards a peer with unknown capabilities ends without sending anything, as
    // unknownPeerCapsFailTheSessionAtOnce shows.
    explicit Pair(bool secondTransport = false)
        : a(QStringLiteral("alice"), QStringLiteral("kivora"), secondTransport)
        , b(QStringLiteral("bob"), QStringLiteral("kivora"), secondTransport)
    {
        router.add(&a);
        router.add(&b);
        a.learnCapsOf(b);
        b.learnCapsOf(a);
    }
    // Members are destroyed in reverse order, so the router goes before the two clients whose
    // addresses it was given. Keep it declared last.
    RoutedClient a;
    RoutedClient b;
    JingleRouter router;
};

// Delivers a request to c as sent by from and returns c's answer to it.
QDomElement ask(RoutedClient &c, const QString &from, const QString &inner, const QString &id)
{
    QDomDocument doc;
    // The four arguments are substituted in one pass, so a percent sequence inside inner is left
    // alone. They are inserted as raw XML without escaping. The final true turns on namespace
    // processing, which makes the xmlns values visible through namespaceURI.
    doc.setContent(QStringLiteral("<iq xmlns='jabber:client' type='set' from='%1' to='%2' id='%3'>%4</iq>")
                       .arg(from, c.client.jid().full(), id, inner),
        true);
    // Taken before delivery because the answer may be sent while deliver is still running.
    // Starting the search here also keeps older stanzas with the same id from being mistaken for
    // the answer.
    const qsizetype before = c.stream.sent.size();
    c.stream.deliver(doc.documentElement());
    QDomElement answer;
    (void)QTest::qWaitFor([&]() {
        for (qsizetype i = before; i < c.stream.sent.size(); ++i) {
            const QDomElement e = c.stream.sent.at(i);
            // The client may also send requests of its own while the loop runs, so stanzas of type
            // set are skipped even if their id happens to match. If no answer comes before the
            // wait times out, the null element is returned, and outcome turns that into an empty
            // string.
            if (e.attribute(QStringLiteral("id")) == id
                && e.attribute(QStringLiteral("type")) != QLatin1String("set")) {
                answer = e;
                return true;
            }
        }
        return false;
    });
    return answer;
}

// "type/condition/jingle-condition" of an answer, "result" for an empty result.
QString outcome(const QDomElement &answer)
{
    if (answer.attribute(QStringLiteral("type")) == QLatin1String("result"))
        return QStringLiteral("result");
    const QDomElement error = answer.firstChildElement(QStringLiteral("error"));
    // An error of type cancel with the children conflict and tie-break gives
    // "cancel/conflict/tie-break". The children keep their document order, so the expected strings
    // depend on the general condition being written before the Jingle one. The optional text
    // element is dropped since it is meant for people.
    QStringList parts { error.attribute(QStringLiteral("type")) };
    for (QDomElement c = error.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (c.tagName() != QLatin1String("text"))
            parts.append(c.tagName());
    }
    return parts.join(QLatin1Char('/'));
}

// The extra text is pasted directly after the closing quote of sid, inside the start tag, so it
// has to begin with a space, as in " initiator='...'".
QString initiate(const QString &sid, const QString &contents, const QString &extra = QString())
{
    return QStringLiteral("<jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' sid='%1'%2>%3</jingle>")
        .arg(sid, extra, contents);
}

// An empty name still writes the attribute, as name=''. The creator is fixed to initiator, so the
// result fits only contents that the session's initiator made.
QString content(const QString &name, const QString &appNS, const QString &transportNS)
{
    return QStringLiteral(
        "<content creator='initiator' name='%1'><description xmlns='%2'/><transport xmlns='%3'/></content>")
        .arg(name, appNS, transportNS);
}

// Starts a session of a with the given number of contents; b accepts it. Returns a's
// session once it is activated, b's through incoming.
Session *establish(Pair &p, int contents, Session **incoming)
{
    Session *bSession = nullptr;
    // The session is accepted from within the signal handler, so b answers as soon as it learns of
    // the offer and the caller needs no step of its own for that side.
    QObject::connect(p.b.jingle, &Manager::incomingSession, p.b.jingle, [&bSession](Session *s) {
        bSession = s;
        s->accept();
    });
    Session *session = p.a.jingle->newSession(p.b.client.jid());
    for (int i = 0; i < contents; ++i)
        session->addContent(session->newContent(testApplicationNS));
    // The spy has to exist before initiate, or an early activated signal would be missed.
    QSignalSpy activated(session, &Session::activated);
    session->initiate();
    // The activated signal tells only about a's side. The wait that follows lets b's session reach
    // Active as well, but its result is ignored, so a caller that depends on b being Active should
    // check it.
    if (!activated.wait(5000) || !bSession)
        return nullptr;
    (void)QTest::qWaitFor([bSession]() { return bSession->state() == State::Active; }, 5000);
    // The lambda writes to a local variable, so it is disconnected here before returning. A null
    // method matches whatever is connected between this signal and this receiver, which is needed
    // because a lambda cannot be named.
    QObject::disconnect(p.b.jingle, &Manager::incomingSession, p.b.jingle, nullptr);
    *incoming = bSession;
    return session;
}

// Answers the last jingle request c sent with an empty result from its peer.
void acknowledgeLast(RoutedClient &c, const QString &from)
{
    QString id;
    // Each match overwrites the previous id, so the newest request wins. Call this only after the
    // wanted request has been sent; otherwise an older one is acknowledged again, or the id stays
    // empty when there is none.
    for (const QDomElement &e : std::as_const(c.stream.sent)) {
        if (e.attribute(QStringLiteral("type")) == QLatin1String("set")
            && !e.firstChildElement(QStringLiteral("jingle")).isNull())
            id = e.attribute(QStringLiteral("id"));
    }
    QDomDocument doc;
    doc.setContent(QStringLiteral("<iq xmlns='jabber:client' type='result' from='%1' to='%2' id='%3'/>")
                       .arg(from, c.client.jid().full(), id),
        true);
    c.stream.deliver(doc.documentElement());
}

} // namespace

// Each test slot builds its own clients, so no session or sent stanza carries over from one test
// to the next. A slot whose name ends in _data supplies rows, and the test of the same name runs
// once for each row.
class JingleSessionTest : public QObject {
    Q_OBJECT

private slots:
    void initiateAcceptTerminate()
    {
        Pair p;
        Session *incoming = nullptr;
        QPointer<Session> session = establish(p, 1, &incoming);
        QVERIFY(session);
        // The session is deleted after it ends, so a plain pointer could not be tested for that
        // later; the QPointer turns null.
        QPointer<Session> other(incoming);
        QCOMPARE(p.a.jingle->sessionCount(), 1);
        QCOMPARE(p.b.jingle->sessionCount(), 1);
        QCOMPARE(other->peer(), p.a.client.jid());
        QCOMPARE(other->role(), Origin::Responder);
        // The initiator is expected to be in Connecting here although it has emitted activated.
        // Only b's session was waited for until Active.
        QCOMPARE(session->state(), State::Connecting);

        QSignalSpy aEnded(session.data(), &Session::terminated);
        QSignalSpy bEnded(other.data(), &Session::terminated);
        State aState = State::Created;
        State bState = State::Created;
        // The states are read inside the signal because the sessions may be gone by the time the
        // wait returns. Both variables start as Created, so a signal that never came would fail
        // the comparison with Finished.
        connect(session.data(), &Session::terminated, this, [&]() { aState = session->state(); });
        connect(other.data(), &Session::terminated, this, [&]() { bState = other->state(); });
        session->terminate(Reason::Success);
        // Only b needs a wait for its signal, since it learns of the end from a's stanza. By then
        // a must have ended exactly once as well.
        QVERIFY(bEnded.wait(5000));
        QCOMPARE(aEnded.count(), 1);
        QCOMPARE(bEnded.count(), 1);
        QCOMPARE(aState, State::Finished);
        QCOMPARE(bState, State::Finished);
        // Deletion comes later than the terminated signal, so it is polled for, and the manager's
        // counts are checked after it.
        QTRY_VERIFY(!session && !other);
        QCOMPARE(p.a.jingle->sessionCount(), 0);
        QCOMPARE(p.b.jingle->sessionCount(), 0);

        // The two lists together show that b ends its session without sending a session-terminate
        // back.
        QCOMPARE(p.a.sentActions(),
            QStringList({ QStringLiteral("session-initiate"), QStringLiteral("session-terminate") }));
        QCOMPARE(p.b.sentActions(), QStringList({ QStringLiteral("session-accept") }));
        const QDomElement terminate = p.a.sentJingle(QStringLiteral("session-terminate")).value(0);
        QCOMPARE(written(terminate.firstChildElement(), terminate.namespaceURI()),
            QStringLiteral("<reason><success/></reason>"));
        const QDomElement initiate = p.a.sentJingle(QStringLiteral("session-initiate")).value(0);
        QCOMPARE(initiate.attribute(QStringLiteral("initiator")), p.a.client.jid().full());
        QCOMPARE(p.b.sentJingle(QStringLiteral("session-accept")).value(0).attribute(QStringLiteral("responder")),
            p.b.client.jid().full());
        QCOMPARE(p.router.maxInFlight, 1);
    }

    void transportInfoGoesFirstAndTravelsTogether()
    {
        Pair p;
        Session *incoming = nullptr;
        Session *session = establish(p, 2, &incoming);
        QVERIFY(session);
        const qsizetype before = p.a.sentActions().size();

        // Both infos and the new content are queued without returning to the event loop, so all
        // three are pending at the same time. That is what puts the ordering and the merging to
        // the test.
        for (Application *app : session->contentList())
            qobject_cast<LoopbackTransport *>(app->transport().data())->queueInfo();
        session->addContent(session->newContent(testApplicationNS));
        QSignalSpy added(incoming, &Session::newContentReceived);
        QVERIFY(added.wait(5000));
        // The session-initiate sent by establish is cut off by mid, leaving the two requests
        // caused by the steps above. Two queued infos must yield a single transport-info, not one
        // each.
        QCOMPARE(p.a.sentActions().mid(before),
            QStringList({ QStringLiteral("transport-info"), QStringLiteral("content-add") }));
        const QDomElement info = p.a.sentJingle(QStringLiteral("transport-info")).value(0);
        QCOMPARE(info.elementsByTagName(QStringLiteral("content")).size(), 2);
        for (Application *app : incoming->contentList()) {
            // The content just added arrived by content-add and had no info queued, so only those
            // from the initial offer are expected to have received one.
            if (app->flags() & Application::InitialContent)
                QCOMPARE(qobject_cast<LoopbackTransport *>(app->transport().data())->infosReceived(), 1);
        }
        // Two contents from the offer plus the one added.
        QCOMPARE(incoming->contentList().size(), 3);
        QCOMPARE(p.router.maxInFlight, 1);
        session->terminate(Reason::Success);
        QTRY_COMPARE(p.b.jingle->sessionCount(), 0);
    }

    void requestsAreAnswered_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("answer");

        // This row and the next use the same unknown sid but expect different answers:
        // transport-info is refused with the Jingle condition, while session-terminate is simply
        // confirmed.
        QTest::newRow("transport-info, unknown session")
            << "<jingle xmlns='urn:xmpp:jingle:1' action='transport-info' sid='zz'/>"
            << "cancel/item-not-found/unknown-session";
        QTest::newRow("session-terminate, unknown session")
            << "<jingle xmlns='urn:xmpp:jingle:1' action='session-terminate' sid='zz'/>"
            << "result";
        // Action names are compared with regard to case. The expected answer has no Jingle
        // condition after bad-request.
        QTest::newRow("wrongly cased action")
            << "<jingle xmlns='urn:xmpp:jingle:1' action='Session-Initiate' sid='zz'/>"
            << "cancel/bad-request";
        // The request is sent from another address than the one in the initiator attribute. The
        // last row has the same content with a matching initiator, so only the mismatch can cause
        // the refusal here.
        QTest::newRow("initiator is not the sender")
            << initiate(QStringLiteral("zz"), content(QStringLiteral("a"), testApplicationNS, loopbackNS),
                   QStringLiteral(" initiator='mallory@example.org/x'"))
            << "cancel/bad-request";
        QTest::newRow("content without name")
            << initiate(QStringLiteral("zz"), content(QString(), testApplicationNS, loopbackNS))
            << "cancel/bad-request";
        // The unparsed attribute makes the offer fail in the answer to the request itself. The
        // incompatible attribute used in the next table instead leads to a confirmed request and a
        // later session-terminate.
        QTest::newRow("unreadable description") << initiate(QStringLiteral("zz"),
            "<content creator='initiator' name='a'><description xmlns='" + testApplicationNS
                + "' unparsed='1'/><transport xmlns='" + loopbackNS + "'/></content>")
                                                << "cancel/bad-request";
        // Control row, showing that the content used for the refusals above is accepted when
        // everything matches.
        QTest::newRow("acceptable offer")
            << initiate(QStringLiteral("zz"), content(QStringLiteral("a"), testApplicationNS, loopbackNS),
                   QStringLiteral(" initiator='carol@example.org/k'"))
            << "result";
    }

    void requestsAreAnswered()
    {
        QFETCH(QString, request);
        // No router is involved, so whatever this client sends stays in its stream for ask to
        // search.
        RoutedClient bob(QStringLiteral("bob"));
        const QDomElement answer = ask(bob, QStringLiteral("carol@example.org/k"), request, QStringLiteral("j1"));
        QCOMPARE(answer.attribute(QStringLiteral("to")), QStringLiteral("carol@example.org/k"));
        QTEST(outcome(answer), "answer");
        // An error answer may legally repeat the request it refers to; these answers are expected
        // not to.
        QVERIFY(answer.firstChildElement(QStringLiteral("jingle")).isNull());
    }

    void offersThatCannotBeServedEndTheSession_data()
    {
        QTest::addColumn<QString>("offer");
        QTest::addColumn<QString>("reason");

        QTest::newRow("unknown application") << content(QStringLiteral("a"), QStringLiteral("urn:kivora:none"),
            loopbackNS) << "unsupported-applications";
        QTest::newRow("unknown transport")
            << content(QStringLiteral("a"), testApplicationNS, QStringLiteral("urn:kivora:none"))
            << "unsupported-transports";
        QTest::newRow("incompatible description") << "<content creator='initiator' name='a'><description xmlns='"
                + testApplicationNS + "' incompatible='1'/><transport xmlns='" + loopbackNS + "'/></content>"
                                                  << "incompatible-parameters";
    }

    void offersThatCannotBeServedEndTheSession()
    {
        QFETCH(QString, offer);
        RoutedClient bob(QStringLiteral("bob"));
        QSignalSpy incoming(bob.jingle, &Manager::incomingSession);
        // The offers are well formed, so the request is confirmed first. The refusal follows as a
        // separate session-terminate, whose reason is what the rows differ in.
        QCOMPARE(outcome(ask(bob, QStringLiteral("carol@example.org/k"), initiate(QStringLiteral("s1"), offer),
                     QStringLiteral("j1"))),
            QStringLiteral("result"));
        QTRY_COMPARE(bob.sentJingle(QStringLiteral("session-terminate")).size(), 1);
        const QDomElement terminate = bob.sentJingle(QStringLiteral("session-terminate")).value(0);
        QTEST(terminate.firstChildElement(QStringLiteral("reason")).firstChildElement().tagName(), "reason");
        QCOMPARE(terminate.attribute(QStringLiteral("sid")), QStringLiteral("s1"));
        // The user of the manager must never be told of a session that was refused before it could
        // be shown.
        QCOMPARE(incoming.count(), 0);
        QCOMPARE(bob.jingle->sessionCount(), 0);
    }

    void crossingInitiatesGetTieBreak()
    {
        Pair p;
        // With everything dropped, the initiate sent by a is never answered, so its session is
        // still waiting when the competing request arrives.
        p.router.dropAll = true;
        Session *session = p.a.jingle->newSession(p.b.client.jid());
        session->addContent(session->newContent(testApplicationNS));
        session->initiate();
        // The initiate is sent from the event loop. Asking before it has left would test a session
        // that is not yet under way.
        QTRY_COMPARE(p.a.sentActions().size(), 1);
        // The offer has the same sid and comes from the very address that a has called. Both must
        // match for it to count as a crossing, as the second request shows.
        const QDomElement answer = ask(p.a, p.b.client.jid().full(),
            initiate(session->sid(), content(QStringLiteral("a"), testApplicationNS, loopbackNS)),
            QStringLiteral("x1"));
        QCOMPARE(outcome(answer), QStringLiteral("cancel/conflict/tie-break"));
        // The same sid from another resource is another session.
        const QDomElement other = ask(p.a, p.b.client.jid().withResource(QStringLiteral("phone")).full(),
            initiate(session->sid(), content(QStringLiteral("a"), testApplicationNS, loopbackNS)),
            QStringLiteral("x2"));
        QCOMPARE(outcome(other), QStringLiteral("result"));
        // One is a's own session, the other was created by the offer from the second resource; the
        // refused offer added none.
        QCOMPARE(p.a.jingle->sessionCount(), 2);
        delete session;
    }

    void unknownReplacementTransportIsRejectedAsReceived()
    {
        Pair p;
        Session *incoming = nullptr;
        Session *session = establish(p, 1, &incoming);
        QVERIFY(session);
        // The key of a content is a pair whose first part is the name. It is read from the session
        // because newContent chose it.
        const QString name = session->contentList().firstKey().first;
        const QString replace = QStringLiteral(
            "<jingle xmlns='urn:xmpp:jingle:1' action='transport-replace' sid='%1'><content creator='initiator' "
            "name='%2'><transport xmlns='urn:kivora:none' extra='kept'/></content></jingle>")
                                    .arg(session->sid(), name);
        // The expected messages must be announced before the code that prints them runs, and the
        // test fails if one of them does not appear.
        QTest::ignoreMessage(QtDebugMsg, "handle incoming transport replace");
        QTest::ignoreMessage(QtDebugMsg, "failed to construct transport");
        // The result only confirms receipt. The verdict on the transport comes as a
        // transport-reject request of its own.
        QCOMPARE(outcome(ask(p.b, p.a.client.jid().full(), replace, QStringLiteral("r1"))), QStringLiteral("result"));
        QTRY_COMPARE(p.b.sentJingle(QStringLiteral("transport-reject")).size(), 1);
        const QDomElement reject = p.b.sentJingle(QStringLiteral("transport-reject")).value(0);
        const QDomElement rejected = reject.firstChildElement(QStringLiteral("content"));
        QCOMPARE(rejected.attribute(QStringLiteral("name")), name);
        // The extra attribute means nothing to b, which could not build the transport. Finding it
        // in the reject shows that the received element is sent back as it was rather than
        // rebuilt.
        QCOMPARE(rejected.firstChildElement(QStringLiteral("transport")).attribute(QStringLiteral("extra")),
            QStringLiteral("kept"));
        QCOMPARE(
            rejected.firstChildElement(QStringLiteral("transport")).namespaceURI(), QStringLiteral("urn:kivora:none"));
        session->terminate(Reason::Success);
        QTRY_COMPARE(p.b.jingle->sessionCount(), 0);
    }

    void crossingTransportReplacesKeepTheInitiators()
    {
        Pair p(true);
        Session *incoming = nullptr;
        Session *session = establish(p, 1, &incoming);
        QVERIFY(session);
        Application *aApp = session->contentList().first();
        Application *bApp = incoming->contentList().first();
        // The session starts on the first transport, so moving to loopback2NS is a real
        // replacement.
        QCOMPARE(aApp->transport()->pad()->ns(), loopbackNS);
        const auto aNew = session->newOutgoingTransport(loopback2NS);
        // Both sides ask for a replacement with no event loop run in between, so neither has seen
        // the other's request and the two cross on the wire.
        QVERIFY(aApp->setTransport(aNew));
        QVERIFY(bApp->setTransport(incoming->newOutgoingTransport(loopback2NS)));

        QTRY_COMPARE(p.a.sentJingle(QStringLiteral("transport-replace")).size(), 1);
        QTRY_COMPARE(p.b.sentJingle(QStringLiteral("transport-replace")).size(), 1);
        QTRY_VERIFY(aApp->transport()->state() == State::Active);
        // The object a chose must survive, while b ends up with a transport created by the
        // initiator in place of its own.
        QCOMPARE(aApp->transport(), aNew);
        QCOMPARE(bApp->transport()->creator(), Origin::Initiator);
        QCOMPARE(bApp->transport()->pad()->ns(), loopback2NS);
        QVERIFY(aApp->terminationReason().isNull() && bApp->terminationReason().isNull());
        QCOMPARE(p.b.sentJingle(QStringLiteral("transport-accept")).size(), 1);
        bool tieBreak = false;
        // The answers of a are among its sent stanzas. Requests and results are passed to outcome
        // too, but yield an empty string or "result", so they cannot match.
        for (const QDomElement &e : std::as_const(p.a.stream.sent))
            tieBreak |= outcome(e) == QLatin1String("cancel/conflict/tie-break");
        QVERIFY(tieBreak);
        QCOMPARE(p.router.maxInFlight, 1);
        session->terminate(Reason::Success);
        QTRY_COMPARE(p.b.jingle->sessionCount(), 0);
    }

    void failedAcceptEndsTheSession()
    {
        Pair p;
        Session *theirs = nullptr;
        // Unlike in establish, the session is only remembered and not accepted, because the peer
        // has to lose its manager first.
        connect(p.b.jingle, &Manager::incomingSession, this, [&theirs](Session *s) { theirs = s; });
        Session *own = p.a.jingle->newSession(p.b.client.jid());
        own->addContent(own->newContent(testApplicationNS));
        own->initiate();
        QTRY_VERIFY(theirs);
        // Alice's client stops running Jingle: her client refuses the session-accept.
        delete p.a.jingle;
        p.a.jingle = nullptr;
        QPointer<Session> session(theirs);
        // The content is watched too, since it is expected to disappear together with its session.
        QPointer<Application> app = theirs->contentList().first();
        QSignalSpy ended(theirs, &Session::terminated);
        QTest::ignoreMessage(QtDebugMsg, "Session accept/initiate returned iq error");
        theirs->accept();
        QVERIFY(ended.wait(5000));
        QTRY_VERIFY(!session && !app);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(p.b.jingle->sessionCount(), 0);
        // After the refused accept the session ends locally, without a session-terminate being
        // sent.
        QCOMPARE(p.b.sentActions(), QStringList({ QStringLiteral("session-accept") }));
    }

    void contentAddIsPartlyRejected()
    {
        Pair p;
        Session *incoming = nullptr;
        Session *session = establish(p, 1, &incoming);
        QVERIFY(session);
        QSignalSpy added(incoming, &Session::newContentReceived);
        // One request offers a content that b can serve and one of an unknown application. It is
        // handed to b directly, so a's own session knows nothing of either.
        const QString add
            = QStringLiteral("<jingle xmlns='urn:xmpp:jingle:1' action='content-add' sid='%1'>%2%3</jingle>")
                  .arg(session->sid(), content(QStringLiteral("more"), testApplicationNS, loopbackNS),
                      content(QStringLiteral("odd"), QStringLiteral("urn:kivora:none"), loopbackNS));
        QCOMPARE(outcome(ask(p.b, p.a.client.jid().full(), add, QStringLiteral("c1"))), QStringLiteral("result"));
        QVERIFY(added.wait(5000));
        QVERIFY(incoming->content(QStringLiteral("more"), Origin::Initiator));
        // Only the unusable content is refused; the other is announced by newContentReceived and
        // stays in the session.
        QTRY_COMPARE(p.b.sentJingle(QStringLiteral("content-reject")).size(), 1);
        const QDomElement reject = p.b.sentJingle(QStringLiteral("content-reject")).value(0);
        QCOMPARE(reject.firstChildElement(QStringLiteral("content")).attribute(QStringLiteral("name")),
            QStringLiteral("odd"));
        QCOMPARE(reject.firstChildElement(QStringLiteral("reason")).firstChildElement().tagName(),
            QStringLiteral("unsupported-applications"));
        session->terminate(Reason::Success);
        QTRY_COMPARE(p.b.jingle->sessionCount(), 0);
    }

    void removingTheLastContentEndsWithSuccess()
    {
        Pair p;
        Session *incoming = nullptr;
        Session *session = establish(p, 1, &incoming);
        QVERIFY(session);
        const QString name = incoming->contentList().firstKey().first;
        QSignalSpy ended(incoming, &Session::terminated);
        QSignalSpy aEnded(session, &Session::terminated);
        // The second name does not exist in the session. The request must still be confirmed and
        // the known content removed, which leaves the session empty.
        const QString remove = QStringLiteral("<jingle xmlns='urn:xmpp:jingle:1' action='content-remove' "
                                              "sid='%1'><content creator='initiator' name='%2'/>"
                                              "<content creator='initiator' name='unknown'/></jingle>")
                                   .arg(session->sid(), name);
        QCOMPARE(outcome(ask(p.b, p.a.client.jid().full(), remove, QStringLiteral("m1"))), QStringLiteral("result"));
        // The signal may already have been emitted while ask was running the event loop. The wait
        // method notices only later emissions, so the count is looked at first.
        QVERIFY(ended.count() == 1 || ended.wait(5000));
        const QDomElement terminate = p.b.sentJingle(QStringLiteral("session-terminate")).value(0);
        QCOMPARE(written(terminate.firstChildElement(QStringLiteral("reason")), terminate.namespaceURI()),
            QStringLiteral("<reason><success/></reason>"));
        // Side a never sent the content-remove itself, so it ends only because of the
        // session-terminate from b.
        QVERIFY(aEnded.count() == 1 || aEnded.wait(5000));
        QTRY_COMPARE(p.b.jingle->sessionCount() + p.a.jingle->sessionCount(), 0);
    }

    void incompatibleAnswerRemovesTheContent()
    {
        Pair p;
        // The router delivers nothing, so the test plays b by hand and decides when each request
        // of a is answered.
        p.router.dropAll = true;
        const QString bob = p.b.client.jid().full();
        QPointer<Session> session = p.a.jingle->newSession(p.b.client.jid());
        session->addContent(session->newContent(testApplicationNS));
        QSignalSpy ended(session.data(), &Session::terminated);
        session->initiate();
        QTRY_COMPARE(p.a.sentActions().size(), 1);
        // The session becomes Pending only once the initiate is confirmed, and the accept below is
        // meant for that state.
        acknowledgeLast(p.a, bob);
        QTRY_COMPARE(session->state(), State::Pending);
        const QString name = session->contentList().firstKey().first;
        const QString accept = QStringLiteral(
            "<jingle xmlns='urn:xmpp:jingle:1' action='session-accept' sid='%1'><content creator='initiator' name='%2'>"
            "<description xmlns='%3' incompatible='1'/><transport xmlns='%4'/></content></jingle>")
                                   .arg(session->sid(), name, testApplicationNS, loopbackNS);
        // The accept is confirmed even though its description cannot be used. The side that finds
        // this out then removes the content by a request of its own.
        QCOMPARE(outcome(ask(p.a, bob, accept, QStringLiteral("s1"))), QStringLiteral("result"));
        QTRY_COMPARE(p.a.sentJingle(QStringLiteral("content-remove")).size(), 1);
        const QDomElement remove = p.a.sentJingle(QStringLiteral("content-remove")).value(0);
        QCOMPARE(remove.firstChildElement(QStringLiteral("reason")).firstChildElement().tagName(),
            QStringLiteral("incompatible-parameters"));
        // Although the last content is being removed, the session must not end before the peer has
        // confirmed the content-remove, which is now the latest request and so the one
        // acknowledged next.
        QCOMPARE(ended.count(), 0);
        acknowledgeLast(p.a, bob);
        QVERIFY(ended.count() == 1 || ended.wait(5000));
        QTRY_VERIFY(!session);
        QCOMPARE(p.a.jingle->sessionCount(), 0);
    }

    void contentListedTwiceKeepsTheBetterTransport_data()
    {
        QTest::addColumn<QStringList>("transports");
        // Both orders must lead to loopbackNS, so the choice follows the preference between
        // transports and not their position in the offer.
        QTest::newRow("better second") << QStringList { loopback2NS, loopbackNS };
        QTest::newRow("better first") << QStringList { loopbackNS, loopback2NS };
    }

    void contentListedTwiceKeepsTheBetterTransport()
    {
        QFETCH(QStringList, transports);
        RoutedClient bob(QStringLiteral("bob"), QStringLiteral("kivora"), true);
        Session *incoming = nullptr;
        connect(bob.jingle, &Manager::incomingSession, this, [&incoming](Session *s) { incoming = s; });
        // Both entries have the same name and creator and differ only in their transport, so they
        // describe one content, not two.
        const QString offer = content(QStringLiteral("a"), testApplicationNS, transports.at(0))
            + content(QStringLiteral("a"), testApplicationNS, transports.at(1));
        QCOMPARE(outcome(ask(bob, QStringLiteral("carol@example.org/k"), initiate(QStringLiteral("tw"), offer),
                     QStringLiteral("t1"))),
            QStringLiteral("result"));
        QTRY_VERIFY(incoming);
        QCOMPARE(incoming->contentList().size(), 1);
        QCOMPARE(incoming->contentList().first()->transport()->pad()->ns(), loopbackNS);
        incoming->terminate(Reason::Decline);
        QTRY_COMPARE(bob.jingle->sessionCount(), 0);
    }

    void externalSessionsAreLeftToTheirOwners()
    {
        RoutedClient bob(QStringLiteral("bob"));
        bob.jingle->addExternalManager(rtpNS);
        const QString x = QStringLiteral("carol@example.org/k");
        const QString y = QStringLiteral("mallory@example.org/m");
        const QString rtp = content(QStringLiteral("audio"), rtpNS, loopbackNS);
        // The sid is fixed to that of the external session, so requests differ only in action and
        // sender.
        auto info = [](const QString &action) {
            return QStringLiteral("<jingle xmlns='urn:xmpp:jingle:1' action='%1' sid='rt'/>").arg(action);
        };
        // Untaken requests are answered by the client itself, never by the Jingle push task.
        QCOMPARE(outcome(ask(bob, x, initiate(QStringLiteral("rt"), rtp), QStringLiteral("e1"))),
            QStringLiteral("cancel/feature-not-implemented"));
        // The earlier initiate made this sender and sid known as an external session. The request
        // is therefore left alone instead of being refused as unknown.
        QCOMPARE(outcome(ask(bob, x, info(QStringLiteral("transport-info")), QStringLiteral("e2"))),
            QStringLiteral("cancel/feature-not-implemented"));
        // The same sid from another sender is not that session, so the usual answers for unknown
        // sessions apply.
        QCOMPARE(outcome(ask(bob, y, info(QStringLiteral("transport-info")), QStringLiteral("e3"))),
            QStringLiteral("cancel/item-not-found/unknown-session"));
        QCOMPARE(outcome(ask(bob, y, info(QStringLiteral("session-terminate")), QStringLiteral("e4"))),
            QStringLiteral("result"));
        // Still left alone, which shows that the terminate from the other sender did not make the
        // manager forget the session.
        QCOMPARE(outcome(ask(bob, x, info(QStringLiteral("transport-info")), QStringLiteral("e5"))),
            QStringLiteral("cancel/feature-not-implemented"));
        // This terminate is left to the client as well, but it also ends the manager's memory of
        // the session, as the next request shows.
        QCOMPARE(outcome(ask(bob, x, info(QStringLiteral("session-terminate")), QStringLiteral("e6"))),
            QStringLiteral("cancel/feature-not-implemented"));
        QCOMPARE(outcome(ask(bob, x, info(QStringLiteral("transport-info")), QStringLiteral("e7"))),
            QStringLiteral("cancel/item-not-found/unknown-session"));

        // One whose terminate never comes is forgotten after its lifetime.
        QCOMPARE(outcome(ask(bob, x, initiate(QStringLiteral("rt"), rtp), QStringLiteral("e8"))),
            QStringLiteral("cancel/feature-not-implemented"));
        // A lifetime of zero lets the session opened just before expire at once, so the test need
        // not wait for real time to pass.
        bob.jingle->setExternalSessionLifetime(0);
        QCOMPARE(outcome(ask(bob, x, info(QStringLiteral("transport-info")), QStringLiteral("e9"))),
            QStringLiteral("cancel/item-not-found/unknown-session"));
        // External sessions are only remembered; they do not count as sessions of the manager.
        QCOMPARE(bob.jingle->sessionCount(), 0);
    }

    void failedInitiateEndsTheSession()
    {
        RoutedClient alice(QStringLiteral("alice"));
        RoutedClient bob(QStringLiteral("bob"));
        // Built by hand instead of with Pair, as only one side needs to know the other's
        // capabilities.
        JingleRouter router;
        router.add(&alice);
        router.add(&bob);
        // This must precede the deletion below, so that alice still takes the peer for one that
        // supports Jingle and really sends the initiate.
        alice.learnCapsOf(bob);
        // Bob's client no longer runs Jingle: its session answers feature-not-implemented.
        delete bob.jingle;
        bob.jingle = nullptr;

        QPointer<Session> session = alice.jingle->newSession(bob.client.jid());
        QPointer<Application> app = session->newContent(testApplicationNS);
        session->addContent(app);
        QSignalSpy ended(session.data(), &Session::terminated);
        QTest::ignoreMessage(QtDebugMsg, "Session accept/initiate returned iq error");
        session->initiate();
        QVERIFY(ended.wait(5000));
        QTRY_VERIFY(!session && !app);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(alice.jingle->sessionCount(), 0);
        // The failed initiate is not followed by a session-terminate.
        QCOMPARE(alice.sentActions(), QStringList({ QStringLiteral("session-initiate") }));
    }

    void disconnectEndsSessionsWithoutSending()
    {
        Pair p;
        Session *incoming = nullptr;
        QPointer<Session> session = establish(p, 1, &incoming);
        QVERIFY(session);
        QPointer<Application> app = session->contentList().first();
        const qsizetype sent = p.a.stream.sent.size();
        QSignalSpy ended(session.data(), &Session::terminated);
        p.a.client.close(true);
        // Compared without a wait, so the session has to end while close is running.
        QCOMPARE(ended.count(), 1);
        QTRY_VERIFY(!session && !app);
        // The one request is the session-initiate from establish; ending through a disconnect adds
        // nothing. Other kinds of stanzas may still be sent while closing, so the raw count is
        // only required not to shrink.
        QCOMPARE(p.a.sentActions().size(), 1);
        QVERIFY(p.a.stream.sent.size() >= sent);
        QCOMPARE(p.a.jingle->sessionCount(), 0);
    }

    // Sessions belong to whoever holds them and may outlive the client's manager.
    void managerGoingEndsItsSessions()
    {
        Pair p;
        Session *incoming = nullptr;
        QPointer<Session> session = establish(p, 1, &incoming);
        QVERIFY(session);
        // Saved beforehand, because the session must still report the same address when its
        // manager can no longer be asked.
        const XMPP::Jid me = session->me();
        QSignalSpy ended(session.data(), &Session::terminated);
        delete p.a.jingle;
        p.a.jingle = nullptr;
        // The sessions end while the manager is being destroyed. The object itself still exists
        // afterwards, so its state can be read right here.
        QCOMPARE(ended.count(), 1);
        QCOMPARE(session->state(), State::Finished);
        QCOMPARE(session->me(), me);
        QCOMPARE(session->manager(), nullptr);
        // A second terminate on a finished session without a manager has to be harmless.
        session->terminate(Reason::Success);
        QTRY_VERIFY(!session);
    }

    void terminateBeforeInitiateSendsNothing_data()
    {
        QTest::addColumn<bool>("initiated");
        QTest::newRow("never initiated") << false;
        QTest::newRow("initiate not yet sent") << true;
    }

    void terminateBeforeInitiateSendsNothing()
    {
        QFETCH(bool, initiated);
        Pair p;
        QPointer<Session> session = p.a.jingle->newSession(p.b.client.jid());
        session->addContent(session->newContent(testApplicationNS));
        // The initiate waits for the event loop, so the terminate a few lines further down
        // overtakes it and the peer never hears of the session.
        if (initiated)
            session->initiate();
        QSignalSpy ended(session.data(), &Session::terminated);
        session->terminate(Reason::Cancel);
        // The session ends within the call itself, having nothing to wait for from a peer.
        QCOMPARE(ended.count(), 1);
        QTRY_VERIFY(!session);
        // Checked only after the event loop has run, so a queued initiate would have had the
        // chance to leave.
        QVERIFY(p.a.sentActions().isEmpty());
    }

    void acceptIsForAnUnansweredIncomingSessionOnly()
    {
        Pair p;
        QPointer<Session> own = p.a.jingle->newSession(p.b.client.jid());
        own->addContent(own->newContent(testApplicationNS));
        // The session is outgoing, so this call must change nothing; the later initiate shows that
        // it remains usable.
        own->accept();
        QCOMPARE(own->state(), State::Created);

        Session *theirs = nullptr;
        connect(p.b.jingle, &Manager::incomingSession, this, [&theirs](Session *s) { theirs = s; });
        QSignalSpy activated(own.data(), &Session::activated);
        own->initiate();
        QTRY_VERIFY(theirs);
        // The second call comes before the accept is confirmed and the third further down once the
        // session is Active. Together they may produce only one session-accept.
        theirs->accept();
        theirs->accept();
        QVERIFY(activated.wait(5000));
        QTRY_COMPARE(theirs->state(), State::Active);
        theirs->accept();
        QCOMPARE(p.b.sentActions(), QStringList({ QStringLiteral("session-accept") }));
        own->terminate(Reason::Success);
        QTRY_COMPARE(p.b.jingle->sessionCount(), 0);
    }

    void sessionInfoNobodyUnderstandsIsRefusedWithReason()
    {
        Pair p;
        Session *incoming = nullptr;
        Session *session = establish(p, 1, &incoming);
        QVERIFY(session);
        // The placeholders stand for the session's sid, the name of the payload element and its
        // namespace.
        const QString payload = QStringLiteral(
            "<jingle xmlns='urn:xmpp:jingle:1' action='session-info' sid='%1'><%2 xmlns='%3'/></jingle>");
        const QString sid = session->sid();
        // Here the application is known but does not understand the element; in the next request
        // nobody knows the namespace. Both get the same refusal.
        QCOMPARE(outcome(ask(p.b, p.a.client.jid().full(),
                     payload.arg(sid, QStringLiteral("mystery"), testApplicationNS), QStringLiteral("i1"))),
            QStringLiteral("cancel/feature-not-implemented/unsupported-info"));
        QCOMPARE(
            outcome(ask(p.b, p.a.client.jid().full(),
                payload.arg(sid, QStringLiteral("mystery"), QStringLiteral("urn:kivora:none")), QStringLiteral("i2"))),
            QStringLiteral("cancel/feature-not-implemented/unsupported-info"));
        QCOMPARE(outcome(ask(p.b, p.a.client.jid().full(),
                     payload.arg(sid, QStringLiteral("understood"), testApplicationNS), QStringLiteral("i3"))),
            QStringLiteral("result"));
        // A session-info without payload serves as a ping, so it is confirmed as long as the
        // session exists.
        QCOMPARE(outcome(ask(p.b, p.a.client.jid().full(),
                     QStringLiteral("<jingle xmlns='urn:xmpp:jingle:1' action='session-info' sid='%1'/>").arg(sid),
                     QStringLiteral("i4"))),
            QStringLiteral("result"));
        // The request comes from the session's peer only.
        QCOMPARE(outcome(ask(p.b, QStringLiteral("mallory@example.org/m"),
                     payload.arg(sid, QStringLiteral("understood"), testApplicationNS), QStringLiteral("i5"))),
            QStringLiteral("cancel/item-not-found/unknown-session"));
        session->terminate(Reason::Success);
        QTRY_COMPARE(p.b.jingle->sessionCount(), 0);
    }

    void unknownPeerCapsFailTheSessionAtOnce()
    {
        RoutedClient alice(QStringLiteral("alice"));
        QPointer<Session> session = alice.jingle->newSession(Jid(QStringLiteral("stranger@example.org/x")));
        session->addContent(session->newContent(testApplicationNS));
        QSignalSpy ended(session.data(), &Session::terminated);
        session->initiate();
        // The session may end inside initiate, before the wait starts, so the count is checked
        // first.
        QVERIFY(ended.count() == 1 || ended.wait(5000));
        QTRY_VERIFY(!session);
        QVERIFY(alice.sentActions().isEmpty());
    }
};

// The generated moc code is included at the end because the Q_OBJECT class is defined in this
// source file and not in a header.
KIVORA_TEST(JingleSessionTest)
#include "tst_sessions.moc"
