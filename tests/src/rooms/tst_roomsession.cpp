#include "testregistry.h"

#include "mucmanager.h"
#include "optionstree.h"
#include "room.h"
#include "roomlogsettings.h"
#include "roomselfping.h"
#include "roomsession.h"
#include "roomstanzas.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// The account as the session sees it: what it was asked to join and leave.
class AccountStandIn : public RoomSession::Host {
public:
    // One recorded joinRoom call, with the room kept as the string of its full JID.
    struct Join {
        QString room;
        QString nick;
        QString password;
    };

    // Records the request and answers with acceptsJoins, but doesn't touch the Room: after an
    // accepted join the test has to call setJoining() and then setJoined() or setJoinError(). A
    // refused request is recorded too, so the size of joins counts attempts, not successes.
    bool joinRoom(const XMPP::Jid &room, const QString &nick, const QString &password) override
    {
        joins.append({ room.full(), nick, password });
        return acceptsJoins;
    }
    void leaveRoom(const XMPP::Jid &room) override { leaves.append(room.full()); }
    XMPP::Status accountPresence() const override { return presence; }

    bool acceptsJoins = true;
    // Away with a text, so that a presence built from it has both a show and a status element for
    // the nick test to find.
    XMPP::Status presence { XMPP::Status::Away, QStringLiteral("out") };
    QList<Join> joins;
    QStringList leaves;
};

const QString ownParticipant = QStringLiteral("<x xmlns='http://jabber.org/protocol/muc#user'>"
                                              "<item affiliation='none' role='ownParticipant'/></x>");

} // namespace

// A room's session on its own, over a session that reads and writes XML in memory and an
// account that only records what it is asked: joining again, being put out, nick changes,
// the status the room sees, a new room's configuration and the self-ping.
class RoomSessionTest : public QObject {
    Q_OBJECT

private:
    // Declared before settings, which is given its address: members are built in this order and
    // destroyed in reverse. Values set by one test stay for the next ones.
    OptionsTree options;
    RoomLogSettings settings { &options };

    // A session that is already in the room as juliet when the test starts. The room is declared
    // last of the three objects the session gets, so it is destroyed before the account and the
    // stream.
    struct Joined {
        RoomStanzas stanzas;
        AccountStandIn account;
        Room room { RoomStanzas::roomJid(), QStringLiteral("juliet") };
        RoomSession *session = nullptr;

        explicit Joined(const RoomLogSettings *settings)
        {
            session = new RoomSession(&room, &stanzas.session.client, &account, settings);
            session->setPassword(QStringLiteral("secret"));
            // Sets the state directly, without a request to the account, so account.joins is still
            // empty when a test begins.
            room.setJoined();
            stanzas.feed(room,
                QStringLiteral("<presence from='%1'>%2</presence>")
                    .arg(RoomStanzas::occupant(QStringLiteral("juliet")).full(), ownParticipant));
            // Drops what the session wrote while getting here, so that a test finds only the
            // output of its own steps.
            stanzas.session.stream.written.clear();
        }
    };

    // What the session wrote to the room, as "kind to" lines.
    static QStringList written(RoomStanzas &stanzas)
    {
        QStringList lines;
        // as_const keeps the range loop from detaching the shared list.
        for (const QDomElement &e : std::as_const(stanzas.session.stream.written))
            lines.append(e.tagName() + QLatin1Char(' ') + e.attribute(QStringLiteral("type")) + QLatin1Char(' ')
                + e.attribute(QStringLiteral("to")));
        stanzas.session.stream.written.clear();
        return lines;
    }

private slots:
    void theRoomPuttingUsOutIsLeftUntilTheUserJoinsAgain()
    {
        Joined in(&settings);
        RoomSession *session = in.session;
        QSignalSpy rejoining(session, &RoomSession::rejoining);
        QSignalSpy reconnected(session, &RoomSession::reconnected);
        // Status 110 marks the presence as being about the receiver itself and 307 as a kick, so
        // this is juliet put out and not another occupant leaving.
        in.stanzas.feed(in.room,
            QStringLiteral("<presence from='%1' type='unavailable'><x xmlns='http://jabber.org/protocol/muc#user'>"
                           "<item affiliation='none' role='none'/><status code='110'/><status code='307'/></x>"
                           "</presence>")
                .arg(RoomStanzas::occupant(QStringLiteral("juliet")).full()));
        // The session itself asks the account to leave, once: the list compare would fail on a
        // second request.
        QCOMPARE(in.account.leaves, QStringList { RoomStanzas::roomJid().full() });
        QCOMPARE(in.room.joinState(), Room::Left);
        QCOMPARE(session->state(), RoomSession::ForcedLeave);
        QVERIFY(session->isForcedOut());

        // Neither the account coming back nor a reconnection joins a room that put us out.
        session->followAccount(true);
        session->reconnect();
        QVERIFY(in.account.joins.isEmpty());

        // Only this explicit call gets past the forced leave. It joins with the nick the room had
        // and the password given to setPassword() before the kick.
        session->rejoinIfForcedOut();
        QCOMPARE(rejoining.size(), 1);
        QCOMPARE(in.account.joins.size(), 1);
        QCOMPARE(in.account.joins.first().room, RoomStanzas::roomJid().full());
        QCOMPARE(in.account.joins.first().nick, QStringLiteral("juliet"));
        QCOMPARE(in.account.joins.first().password, QStringLiteral("secret"));
        in.room.setJoining();
        QCOMPARE(session->state(), RoomSession::Joining);
        in.room.setJoined();
        QCOMPARE(session->state(), RoomSession::Joined);
        // The spy has listened since before the kick, so a count of one also shows that
        // followAccount() and reconnect() reported nothing earlier.
        QCOMPARE(reconnected.size(), 1);
        // In again: nothing more to join.
        session->rejoinIfForcedOut();
        QCOMPARE(in.account.joins.size(), 1);
    }

    void aDestroyedRoomIsLeftToo()
    {
        Joined in(&settings);
        // No status code here, unlike the kick: the destroy element in our own unavailable
        // presence has to be enough for a forced leave.
        in.stanzas.feed(in.room,
            QStringLiteral("<presence from='%1' type='unavailable'><x xmlns='http://jabber.org/protocol/muc#user'>"
                           "<item affiliation='none' role='none'/><destroy><reason>done</reason></destroy></x>"
                           "</presence>")
                .arg(RoomStanzas::occupant(QStringLiteral("juliet")).full()));
        QCOMPARE(in.account.leaves, QStringList { RoomStanzas::roomJid().full() });
        QCOMPARE(in.session->state(), RoomSession::ForcedLeave);
    }

    void aLostConnectionIsJoinedAgainWithTheAccount_data()
    {
        // "accepted" is what joinRoom() returns and "refusal" the error the room then answers
        // with, 0 for none. The other columns are expectations: the counts of rejoinRefused and
        // reconnected, and the text gathered from joinFailed.
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<int>("rejoinRefusals");
        QTest::addColumn<int>("reconnections");
        QTest::addColumn<QString>("failure");
        QTest::newRow("joined again") << true << 0 << 0 << 1 << QString();
        // The account turns the request down, so the test skips the room's answer altogether and
        // only rejoinRefused comes.
        QTest::newRow("the session holds the room already") << false << 0 << 1 << 0 << QString();
        QTest::newRow("the room refuses the join")
            << true << 407 << 0 << 0 << QStringLiteral("rejoining: members only");
    }

    void aLostConnectionIsJoinedAgainWithTheAccount()
    {
        QFETCH(bool, accepted);
        QFETCH(int, refusal);
        QFETCH(int, rejoinRefusals);
        QFETCH(int, reconnections);
        QFETCH(QString, failure);
        Joined in(&settings);
        RoomSession *session = in.session;
        in.account.acceptsJoins = accepted;
        QSignalSpy rejoining(session, &RoomSession::rejoining);
        QSignalSpy refused(session, &RoomSession::rejoinRefused);
        QSignalSpy reconnected(session, &RoomSession::reconnected);
        QStringList failures;
        // Folds the flag into the text, so that one string compare covers how many failures came,
        // their wording and whether a rejoin was under way. For the 407 row this gives "rejoining:
        // members only".
        connect(session, &RoomSession::joinFailed, this, [&failures](bool whileRejoining, const QString &text) {
            failures.append((whileRejoining ? QStringLiteral("rejoining: ") : QStringLiteral("in: ")) + text);
        });

        // Losing the account marks the room as left without asking the account to leave it. The
        // state is Disconnected and not ForcedLeave, which is why followAccount(true) joins again
        // here but not after a kick.
        session->followAccount(false);
        QCOMPARE(in.room.joinState(), Room::Left);
        QCOMPARE(session->state(), RoomSession::Disconnected);
        QVERIFY(in.account.leaves.isEmpty());
        session->followAccount(true);
        // The rejoin is announced and tried in each row, also where the account then refuses it.
        QCOMPARE(rejoining.size(), 1);
        QCOMPARE(in.account.joins.size(), 1);
        QCOMPARE(refused.size(), rejoinRefusals);
        if (accepted) {
            in.room.setJoining();
            if (refusal)
                in.room.setJoinError(refusal, QStringLiteral("members only"));
            else
                in.room.setJoined();
        }
        QCOMPARE(reconnected.size(), reconnections);
        QCOMPARE(failures.join(QLatin1Char('|')), failure);
        // A refused room counts as left: the next chance joins again.
        QCOMPARE(session->state(), reconnections ? RoomSession::Joined : RoomSession::Disconnected);
    }

    void aRefusalOutsideARejoinIsUnexpected()
    {
        Joined in(&settings);
        QSignalSpy failed(in.session, &RoomSession::joinFailed);
        // The session is in the room and no rejoin is running, so the signal's flag is false,
        // against true in the 407 row above.
        in.room.setJoinError(503, QStringLiteral("gone"));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(0).toBool(), false);
        QCOMPARE(failed.first().at(1).toString(), QStringLiteral("gone"));
    }

    void theRoomLearnsTheAccountsStatusAndTheNickAskedFor()
    {
        Joined in(&settings);
        // Gives the account's presence a signature, so that the last check has something to find
        // if it were passed on.
        in.account.presence.setXSigned(QStringLiteral("signature"));
        // The room is joined already, so the same call that rejoins after a lost connection now
        // sends the account's status.
        in.session->followAccount(true);
        QCOMPARE(written(in.stanzas), QStringList { "presence  lounge@conference.example.org/juliet" });

        in.session->changeNick(QStringLiteral("Romeo"));
        // No answer from the room has been fed yet: the new nick counts from the request on, and
        // the old one is kept beside it.
        QCOMPARE(in.room.ownNick(), QStringLiteral("Romeo"));
        QCOMPARE(in.room.previousOwnNick(), QStringLiteral("juliet"));
        // value(0) gives a null element for an empty list, so a missing stanza shows as a failed
        // compare instead of an assert.
        const QDomElement asked = in.stanzas.session.stream.written.value(0);
        QCOMPARE(asked.attribute(QStringLiteral("to")), QStringLiteral("lounge@conference.example.org/Romeo"));
        QCOMPARE(asked.firstChildElement(QStringLiteral("show")).text(), QStringLiteral("away"));
        QCOMPARE(asked.firstChildElement(QStringLiteral("status")).text(), QStringLiteral("out"));
        in.stanzas.session.stream.written.clear();
        in.session->followAccount(true);
        const QDomElement status = in.stanzas.session.stream.written.value(0);
        QCOMPARE(status.attribute(QStringLiteral("to")), QStringLiteral("lounge@conference.example.org/Romeo"));
        // The room sees no signature.
        QVERIFY(status.elementsByTagNameNS(QStringLiteral("jabber:x:signed"), QStringLiteral("x")).isEmpty());
    }

    void aRoomWeMadeTakesItsDefaultsOrAsksTheUser_data()
    {
        QTest::addColumn<bool>("acceptDefaults");
        QTest::addColumn<bool>("autoConfigure");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<int>("asked");
        // Both options are on in this row and the defaults win: one iq goes out and the user isn't
        // asked.
        QTest::newRow("defaults") << true << true << QStringList { "iq set lounge@conference.example.org" } << 0;
        QTest::newRow("the user's form") << false << true << QStringList() << 1;
        QTest::newRow("neither") << false << false << QStringList() << 0;
    }

    void aRoomWeMadeTakesItsDefaultsOrAsksTheUser()
    {
        QFETCH(bool, acceptDefaults);
        QFETCH(bool, autoConfigure);
        QFETCH(QStringList, sent);
        QFETCH(int, asked);
        // Each row sets both options, since the tree keeps the values of the row before.
        options.setOption(QStringLiteral("options.muc.accept-defaults"), acceptDefaults);
        options.setOption(QStringLiteral("options.muc.auto-configure"), autoConfigure);
        RoomStanzas stanzas;
        AccountStandIn account;
        Room room(RoomStanzas::roomJid(), QStringLiteral("juliet"));
        // Joined is of no use here: it feeds a presence without status 201, and the first own
        // presence this session sees must be the one saying that the room is new.
        auto *session = new RoomSession(&room, &stanzas.session.client, &account, &settings);
        QSignalSpy wanted(session, &RoomSession::configurationWanted);
        room.setJoined();
        stanzas.feed(room,
            QStringLiteral("<presence from='%1'><x xmlns='http://jabber.org/protocol/muc#user'>"
                           "<item affiliation='owner' role='moderator'/><status code='110'/><status code='201'/></x>"
                           "</presence>")
                .arg(RoomStanzas::occupant(QStringLiteral("juliet")).full()));
        // Taken before written() empties the stream, as the query is examined further down.
        const QList<QDomElement> out = stanzas.session.stream.written;
        QCOMPARE(written(stanzas), sent);
        QCOMPARE(wanted.size(), asked);
        // The room's own configuration, submitted as it is.
        if (!out.isEmpty()) {
            const QDomElement query = out.first().firstChildElement(QStringLiteral("query"));
            QCOMPARE(query.namespaceURI(), QStringLiteral("http://jabber.org/protocol/muc#owner"));
            QCOMPARE(query.firstChildElement(QStringLiteral("x")).attribute(QStringLiteral("type")),
                QStringLiteral("submit"));
        }
    }

    void theSelfPingTellsItsAnswer()
    {
        Joined in(&settings);
        QSignalSpy started(in.session, &RoomSession::selfPingStarted);
        QSignalSpy finished(in.session, &RoomSession::selfPingFinished);
        // The returned id ties the parts together: both signals carry it, and the answer has to
        // repeat it to be matched with the ping.
        const QString id = in.session->pingSelf();
        QVERIFY(!id.isEmpty());
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.first().first().toString(), id);
        const QDomElement ping = in.stanzas.session.stream.takeWritten();
        QCOMPARE(ping.attribute(QStringLiteral("to")), QStringLiteral("lounge@conference.example.org/juliet"));
        QCOMPARE(ping.firstChildElement().namespaceURI(), QStringLiteral("urn:xmpp:ping"));
        in.stanzas.session.stream.receive(
            QStringLiteral("<iq type='result' id='%1' from='lounge@conference.example.org/juliet'/>").arg(id));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).toString(), id);
        QCOMPARE(finished.first().at(1).value<StatusPingTask::Result>(), StatusPingTask::LoggedIn);
    }

    void thePeriodicSelfPingTellsOnlyTrouble()
    {
        Joined in(&settings);
        QSignalSpy started(in.session, &RoomSession::selfPingStarted);
        QSignalSpy finished(in.session, &RoomSession::selfPingFinished);
        // A small first value makes the pings come while the test waits. It is raised to 600000
        // once both are answered, to keep further pings out of the checks.
        in.session->selfPing()->setTiming(10, 60000);
        // Runs the event loop until a ping has been written, then answers it with the reply, whose
        // %1 becomes the ping's id. A null element means that nothing was written yet; false means
        // that no ping came before the wait ran out.
        auto answerNextPing = [&in](const QString &reply) {
            QDomElement ping;
            const bool sent = QTest::qWaitFor([&] {
                ping = in.stanzas.session.stream.takeWritten();
                return !ping.isNull();
            });
            if (!sent)
                return false;
            in.stanzas.session.stream.receive(reply.arg(ping.attribute(QStringLiteral("id"))));
            return true;
        };
        QVERIFY(
            answerNextPing(QStringLiteral("<iq type='result' id='%1' from='lounge@conference.example.org/juliet'/>")));
        QVERIFY(answerNextPing(
            QStringLiteral("<iq type='error' id='%1' from='lounge@conference.example.org/juliet'><error type='cancel'>"
                           "<not-acceptable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")));
        in.session->selfPing()->setTiming(600000, 60000);
        // Two pings went out and neither was announced. The single finished signal is that of the
        // error answer, so the successful first ping was passed over in silence.
        QVERIFY(started.isEmpty());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(1).value<StatusPingTask::Result>(), StatusPingTask::NotOccupant);
        // Nothing changes: a ping only tells.
        QCOMPARE(in.session->state(), RoomSession::Joined);
        QVERIFY(in.account.joins.isEmpty() && in.account.leaves.isEmpty());
    }
};

KIVORA_TEST(RoomSessionTest)
#include "tst_roomsession.moc"
