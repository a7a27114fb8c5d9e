/*
 * Places real audio calls through a private Prosody server and checks signalling, media and errors
 * on both ends. Test devices send a steady tone, so a call counts as working when one side
 * measures the frequency the other side sends. The first class covers calls between two accounts,
 * calls with a scripted slixmpp peer, and the choice of the session to call; the second covers
 * TURN servers that the server announces. In both, the media plug-in and the server are started
 * once and shared by the cases, while accounts are made fresh in each case. Waiting is done by
 * macros that run the event loop, which both accounts of this process need to make progress.
 */
#include "testregistry.h"

#include "accountcalls.h"
#include "avcall.h"
#include "avcallevent.h"
#include "capsmanager.h"
#include "client.h"
#include "deliveredmediaplugin.h"
#include "eventqueue.h"
#include "externalservicediscovery.h"
#include "interfaces/kivplugin.h"
#include "interfaces/pluginaccessors.h"
#include "kivaccount.h"
#include "kivevent.h"
#include "kivmedia.h"
#include "kivoptions.h"
#include "mediadevicewatcher.h"
#include "privatepulseaudio.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testwait.h"
#include "turnserver.h"
#include "useraccount.h"
#include "userlistitem.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QPluginLoader>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// Reads a number the media engine publishes as a property, finding the engine by its object name
// below the call's media session. It gives -1 while there is no engine and 0 while the property is
// not set, so a caller can poll it for a tone frequency from the start.
int counter(AvCall *call, const char *name)
{
    QObject *engine = call->mediaSession()->findChild<QObject *>(QStringLiteral("gstmedia-session"));
    return engine ? engine->property(name).toInt() : -1;
}

// The devices the account's calls use from now on, as the call window hands them in.
void useDevices(KivAccount *account, const QString &input, const QString &video = QString())
{
    // Changes a copy of the present settings, so that what is not named here keeps its value.
    CallSettings settings = account->avCallManager()->settings();
    settings.audioInputId = input;
    settings.audioOutputId = QStringLiteral("test:null");
    settings.videoInputId = video;
    account->avCallManager()->setSettings(settings);
}

// Takes the call out of the incoming-call event the account queued for it.
AvCall *takeQueuedCall(KivAccount *account)
{
    // Gives null when no call is queued. Otherwise the caller owns the call, which is why the
    // tests put the result straight into a unique_ptr.
    const QList<KivEvent::Ptr> events = account->eventQueue()->eventsOfKind(KivEvent::AvCall);
    if (events.isEmpty())
        return nullptr;
    // The static cast rests on eventsOfKind, which was asked for call events alone.
    auto *event = static_cast<AvCallEvent *>(events.first().data());
    AvCall *call = qobject_cast<AvCall *>(event->takeAvCall());
    // The event is dequeued once the call is out of it, so a later check of the queue does not
    // find this call again.
    account->eventQueue()->dequeue(events.first());
    return call;
}

// A slixmpp peer of a fresh user, running the call peer of callpeer.py: libnice for
// ICE and GStreamer for its PCMU, nothing of velk.
std::unique_ptr<KivoraTest::ScriptedPeer> startCallPeer(KivoraTest::ServerFixture &fixture)
{
    // The peer logs in as a user of its own with the resource "callpeer". The result is null when
    // the script does not start, so callers check it before use.
    const QString user = fixture.freshUser(QStringLiteral("cp"));
    auto peer = std::make_unique<KivoraTest::ScriptedPeer>(*fixture.server());
    const QString script
        = qEnvironmentVariable("KIVORA_SOURCE_DIR") + QStringLiteral("/tests/src/accounts/callpeer.py");
    if (!peer->start(
            fixture.server()->account(user).jid() + QStringLiteral("/callpeer"), QStringLiteral("pw-") + user, script))
        return nullptr;
    return peer;
}

// The features the peer reads from the JID's disco#info.
QStringList peerReadsFeatures(KivoraTest::ScriptedPeer &peer, const XMPP::Jid &jid)
{
    QStringList features;
    // A failed request and a reply without features both end as an empty list. A test that expects
    // features to be missing must therefore first make sure that the read worked.
    const QJsonArray got = peer.call(QStringLiteral("features"), { { QStringLiteral("jid"), jid.full() } }, 15000)
                               .value_or(QJsonValue())
                               .toObject()
                               .value(QStringLiteral("features"))
                               .toArray();
    for (const QJsonValue &feature : got)
        features.append(feature.toString());
    return features;
}

// Waits until the peer reports hearing the tone.
bool peerHears(KivoraTest::ScriptedPeer &peer, int frequency)
{
    // Reports of other frequencies are skipped, for instance one measured before the tone has
    // settled. The limit applies to each wait and not to the whole loop, so the loop ends when the
    // tone is heard or the reports stop.
    for (;;) {
        const std::optional<QJsonObject> heard = peer.waitForEvent(QStringLiteral("heard"), 15000);
        if (!heard)
            return false;
        if (heard->value(QStringLiteral("frequency")).toInt() == frequency)
            return true;
    }
}

} // namespace

// The first of asker's incoming stanzas that holds the text, after it sent the stanza.
QString answerTo(KivAccount *asker, const QString &stanza, const QString &needle)
{
    return KivoraTest::incomingAfter(asker, stanza, needle, 15000);
}

// The order matters: tests below take entries by position. Position 1 is ice:0, which is left out
// when calls are switched off, and position 3 is the audio feature.
const QStringList callFeatures { QStringLiteral("urn:xmpp:jingle:transports:ice-udp:1"),
    QStringLiteral("urn:xmpp:jingle:transports:ice:0"), QStringLiteral("urn:xmpp:jingle:apps:rtp:1"),
    QStringLiteral("urn:xmpp:jingle:apps:rtp:audio"), QStringLiteral("urn:xmpp:jingle:apps:rtp:video") };

// Calls between two accounts of one process through the private prosody, with the
// GStreamer plug-in's test devices on both ends and host candidates on 127.0.0.1.
class AvCallServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    // One plug-in serves all cases of the class, so a case that disables it has to enable it
    // again.
    DeliveredMediaPlugin media;

    // Either account may be null when its login failed, so callers check both before they go on.
    QPair<KivAccount *, KivAccount *> callingPair()
    {
        const auto pair = fixture.freshPair(QStringLiteral("ca"), QStringLiteral("cb"));
        if (pair.first && pair.second) {
            pair.first->avCallManager()->setLoopbackHostCandidates(true);
            pair.second->avCallManager()->setLoopbackHostCandidates(true);
        }
        return pair;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        // These are the devices at the start. Most cases then give each account its own tone
        // through useDevices, so that the two directions of a call can be told apart.
        QCOMPARE(media.start({ { QStringLiteral("audio-input"), QStringLiteral("test:tone-440") },
                     { QStringLiteral("audio-output"), QStringLiteral("test:null") } }),
            QString());
        QVERIFY(AvCallManager::isSupported());
    }
    void cleanupTestCase() { QVERIFY(media.stop()); }
    void init() { fixture.newContactList(); }
    void cleanup()
    {
        // Reset here and not at the end of the case that sets it, because a failed check leaves a
        // test function early, while cleanup still runs.
        KivOptions::instance()->resetOption(QStringLiteral("options.messages.ignore-non-roster-contacts"));
        fixture.endCase();
    }

    // Follows one call from offer to hang-up: a calls, b takes the call out of its event queue and
    // accepts, the tones cross, and a ends it.
    void tonesCrossAndHangUpEndsThePeer()
    {
        const auto [a, b] = callingPair();
        QVERIFY(a && b);
        QCOMPARE(a->calls()->manager(), a->avCallManager());
        QList<AvCall *> arrived;
        connect(b->calls(), &AccountCalls::callArrived, this, [&](AvCall *call) { arrived.append(call); });
        std::unique_ptr<AvCall> outgoing(a->avCallManager()->newOutgoingCall());
        // The spies are set up before the call is placed, since a spy records only what is emitted
        // after it was made.
        QSignalSpy outActive(outgoing.get(), &AvCall::activated);
        QSignalSpy outError(outgoing.get(), &AvCall::error);
        useDevices(a, QStringLiteral("test:tone-440"));
        outgoing->callPeer(b->client()->jid(), AvCall::Audio, -1, 3);

        QTRY_VERIFY_WITH_TIMEOUT(!b->eventQueue()->eventsOfKind(KivEvent::AvCall).isEmpty(), 15000);
        std::unique_ptr<AvCall> incoming(takeQueuedCall(b));
        QVERIFY(incoming);
        // The account's calls took it in, and its event carries that very call.
        QCOMPARE(arrived, QList<AvCall *> { incoming.get() });
        QCOMPARE(incoming->jid().full(), a->client()->jid().full());
        QCOMPARE(incoming->mode(), AvCall::Audio);
        QSignalSpy inActive(incoming.get(), &AvCall::activated);
        QSignalSpy inError(incoming.get(), &AvCall::error);
        useDevices(b, QStringLiteral("test:tone-880"));
        incoming->accept(AvCall::Audio);

        // Either side may become active first, so the sum of both is awaited instead of one after
        // the other.
        QTRY_COMPARE_WITH_TIMEOUT(outActive.size() + inActive.size(), 2, 15000);
        QVERIFY2(outError.isEmpty(), qPrintable(outgoing->errorText()));
        QVERIFY2(inError.isEmpty(), qPrintable(incoming->errorText()));
        // Each side must measure the other's tone: a sends 440 and hears 880, b the reverse.
        // Hearing its own frequency would mean that the sound never crossed.
        QTRY_COMPARE_WITH_TIMEOUT(counter(outgoing.get(), "toneFrequency"), 880, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(counter(incoming.get(), "toneFrequency"), 440, 15000);

        // Hanging up is an error only for the side that did not do it: b gets the signal with its
        // text, while a's spy stays empty. Both calls forget their peer's JID.
        outgoing->reject();
        QVERIFY(inError.wait(15000));
        QCOMPARE(incoming->errorText(), QStringLiteral("Call was rejected or terminated."));
        QVERIFY(incoming->jid().isEmpty());
        QVERIFY(outgoing->jid().isEmpty());
        QVERIFY(outError.isEmpty());
    }

    void refusedCallerEndsTheCall()
    {
        const auto [a, b] = callingPair();
        QVERIFY(a && b);
        std::unique_ptr<AvCall> outgoing(a->avCallManager()->newOutgoingCall());
        QSignalSpy outError(outgoing.get(), &AvCall::error);
        useDevices(a, QStringLiteral("test:tone-440"));
        outgoing->callPeer(b->client()->jid(), AvCall::Audio, -1, 3);
        QTRY_VERIFY_WITH_TIMEOUT(!b->eventQueue()->eventsOfKind(KivEvent::AvCall).isEmpty(), 15000);
        std::unique_ptr<AvCall> incoming(takeQueuedCall(b));
        QVERIFY(incoming);
        // Rejected without having been accepted, the call ends for the caller with the same text
        // as a hang-up in the middle of a call.
        incoming->reject();
        QVERIFY(outError.wait(15000));
        QCOMPARE(outgoing->errorText(), QStringLiteral("Call was rejected or terminated."));
    }

    void ownTurnOnlyOffersRelayCandidatesAndConnects()
    {
        // The relay has to run before the account is set up, as its host, port, user name and
        // password go into the account's settings.
        KivoraTest::TurnServer turn;
        turn.setLongTermUser(true);
        QString error;
        QVERIFY2(turn.start(&error), qPrintable(error));
        const auto [a, b] = callingPair();
        QVERIFY(a && b);
        UserAccount settings = a->userAccount();
        settings.stunHost = QStringLiteral("%1:%2").arg(turn.host()).arg(turn.port());
        settings.stunUsername = turn.userName();
        settings.stunPassword = turn.password();
        // With this set, a may offer nothing but candidates of its own TURN server, although
        // loopback host candidates are switched on for it.
        settings.stunOnlyMyTurn = true;
        a->setUserAccount(settings);

        std::unique_ptr<AvCall> outgoing(a->avCallManager()->newOutgoingCall());
        QSignalSpy outActive(outgoing.get(), &AvCall::activated);
        useDevices(a, QStringLiteral("test:tone-440"));
        outgoing->callPeer(b->client()->jid(), AvCall::Audio, -1, 3);
        QTRY_VERIFY_WITH_TIMEOUT(!b->eventQueue()->eventsOfKind(KivEvent::AvCall).isEmpty(), 15000);
        std::unique_ptr<AvCall> incoming(takeQueuedCall(b));
        QVERIFY(incoming);
        useDevices(b, QStringLiteral("test:tone-880"));
        incoming->accept(AvCall::Audio);
        // The wait sees only an activation that comes after it has begun. The size check also
        // accepts one that was emitted earlier.
        QVERIFY(outActive.wait(20000) || outActive.size() == 1);

        QStringList types;
        static const QRegularExpression candidateType(QStringLiteral("<candidate [^>]*type=\"([a-z]+)\""));
        // Looks through what a sent. Candidates can travel in the offer itself or follow in
        // transport-info, so both kinds of stanza are searched.
        for (const QString &stanza : KivoraTest::ringTexts(a, false)) {
            if (!stanza.contains(QLatin1String("session-initiate"))
                && !stanza.contains(QLatin1String("transport-info")))
                continue;
            for (auto it = candidateType.globalMatch(stanza); it.hasNext();)
                types << it.next().captured(1);
        }
        // Without this check the next one would pass on an empty list, as 0 equals 0. With it, a
        // single host candidate among three fails, as 2 relays are not 3 candidates.
        QVERIFY(!types.isEmpty());
        QCOMPARE(types.filter(QStringLiteral("relay")).size(), types.size());
        // The tone shows that the relayed path carries sound, beyond being offered.
        QTRY_COMPARE_WITH_TIMEOUT(counter(incoming.get(), "toneFrequency"), 440, 15000);
    }

    void strangersAreTurnedAwayWhileIgnored()
    {
        const auto [a, b] = callingPair();
        QVERIFY(a && b);
        // Nothing in this case puts a into b's roster, so to b the caller is a stranger. The
        // option belongs to the whole process, but only b receives a call here.
        KivOptions::instance()->setOption(QStringLiteral("options.messages.ignore-non-roster-contacts"), true);
        QList<AvCall *> arrived;
        connect(b->calls(), &AccountCalls::callArrived, this, [&](AvCall *call) { arrived.append(call); });
        std::unique_ptr<AvCall> outgoing(a->avCallManager()->newOutgoingCall());
        QSignalSpy outError(outgoing.get(), &AvCall::error);
        useDevices(a, QStringLiteral("test:tone-440"));
        outgoing->callPeer(b->client()->jid(), AvCall::Audio, -1, 3);
        QVERIFY(outError.wait(15000));
        // The caller reads the same text as after a refusal by hand, so it does not learn that it
        // was ignored.
        QCOMPARE(outgoing->errorText(), QStringLiteral("Call was rejected or terminated."));
        // The call must stop before it reaches the user: no event is queued, and the account's
        // calls do not announce one either.
        QVERIFY(b->eventQueue()->eventsOfKind(KivEvent::AvCall).isEmpty());
        QVERIFY(arrived.isEmpty());
    }

    void callsAreOfferedOnlyWithAProvider()
    {
        const auto [a, b] = callingPair();
        QVERIFY(a && b);
        const QString to = b->client()->jid().full();
        // Read by a client of another make: slixmpp, as any contact's would.
        std::unique_ptr<KivoraTest::ScriptedPeer> peer = startCallPeer(fixture);
        QVERIFY(peer);
        const QStringList withProvider = peerReadsFeatures(*peer, b->client()->jid());
        // This feature is there with or without calls, so finding it proves that the peer got an
        // answer. The same check below keeps a failed read from passing as "no call features".
        QVERIFY(withProvider.contains(QStringLiteral("http://jabber.org/protocol/disco#info")));
        for (const QString &feature : callFeatures)
            QVERIFY2(withProvider.contains(feature), qPrintable(feature));

        QVERIFY(media.plugin->disable());
        // The account drops the feature on a later turn. The peer may ask only after that, or it
        // could still read the old list.
        QTRY_VERIFY_WITH_TIMEOUT(!b->client()->features().test(QStringLiteral("urn:xmpp:jingle:apps:rtp:1")), 15000);
        const QStringList without = peerReadsFeatures(*peer, b->client()->jid());
        QVERIFY(without.contains(QStringLiteral("http://jabber.org/protocol/disco#info")));
        // ice:0 stays: file transfers speak it too.
        const QStringList goneFeatures = callFeatures.mid(2) << callFeatures.first();
        // mid(2) leaves the three rtp entries and the first entry adds ice-udp, so four features
        // must be gone and ice:0 is not looked at.
        for (const QString &feature : goneFeatures)
            QVERIFY2(!without.contains(feature), qPrintable(feature));

        // An offer that nobody can take is answered, then ended, and never reaches the user.
        const QString initiate = QStringLiteral(
            "<iq type='set' to='%1' id='offer-off'><jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' "
            "initiator='%2' sid='nocall1'><content creator='initiator' name='audio'><description "
            "xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'><payload-type id='0' name='PCMU' clockrate='8000'/>"
            "</description><transport xmlns='urn:xmpp:jingle:transports:ice-udp:1' ufrag='kivo' "
            "pwd='kivorakivorakivorakivo'/></content></jingle></iq>")
                                     .arg(to, a->client()->jid().full());
        // The offer is first acknowledged as a request, recognised by its id. The refusal follows
        // as a separate session-terminate that names the offer's session, nocall1.
        const QString result = answerTo(a, initiate, QStringLiteral("id=\"offer-off\""));
        QVERIFY2(result.contains(QStringLiteral("type=\"result\"")), qPrintable(result));
        const QString terminate = answerTo(a, QString(), QStringLiteral("session-terminate"));
        QVERIFY2(terminate.contains(QStringLiteral("nocall1")), qPrintable(terminate));
        QVERIFY(b->eventQueue()->eventsOfKind(KivEvent::AvCall).isEmpty());

        // The cases after this one need the plug-in, so it is enabled again and the feature
        // awaited before the case ends.
        QVERIFY(media.plugin->enable());
        QTRY_VERIFY_WITH_TIMEOUT(b->client()->features().test(QStringLiteral("urn:xmpp:jingle:apps:rtp:1")), 15000);
    }

    // A peer that owes nothing to velk calls, or is called, and each side hears the
    // other's tone; whoever hangs up ends the other.
    void independentPeerHearsAndIsHeard_data()
    {
        // Each tone is named after the side that sends it: kivoraTone is what the peer has to
        // hear, and peerTone what the account's call has to measure.
        QTest::addColumn<bool>("peerCalls");
        QTest::addColumn<int>("kivoraTone");
        QTest::addColumn<int>("peerTone");
        QTest::newRow("the peer calls, kivora hangs up") << true << 440 << 880;
        // As in the demo: kivora sends 880 Hz to a phone that answers with 440 Hz.
        QTest::newRow("kivora calls, the peer hangs up") << false << 880 << 440;
    }
    // The contact's chatting session has the highest priority but says nothing of calls:
    // files still go there, a call goes to the session that takes calls.
    void callGoesToTheSessionThatTakesCalls()
    {
        // Named apart: a lambda below takes them, which clang does not allow of bindings.
        const QPair<KivAccount *, KivAccount *> pair = callingPair();
        KivAccount *a = pair.first;
        KivAccount *b = pair.second;
        QVERIFY(a && b);
        // a subscribes to b and b grants it, so that a is sent the presence of b's sessions.
        // Without that a would have no resources to choose from.
        QSignalSpy asked(b->client(), &XMPP::Client::subscription);
        a->client()->sendSubscription(b->jid(), QStringLiteral("subscribe"));
        QVERIFY(asked.wait(10000));
        b->client()->sendSubscription(a->jid(), QStringLiteral("subscribed"));
        const QString user = b->jid().node();
        KivoraTest::ScriptedPeer chatter(*fixture.server());
        // A second session of b's own user, with the same password. 127 is the highest priority
        // XMPP allows, so no other session can outrank it.
        QVERIFY(chatter.start(b->jid().bare() + QStringLiteral("/chatter"), QStringLiteral("pw-") + user, R"(
@peer.on_start
async def above():
    xmpp.send_presence(ppriority=127)
)"));
        const XMPP::Jid bare = b->jid().withResource(QString());
        // Two things reach a independently and both are needed: the chatter's presence with its
        // priority, and the features of b's calling session. Asking for the call peer earlier
        // could judge the sessions on half the facts.
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // The contact may not be listed yet. The iterator is then a default one that is
                // never compared, because the return expression stops at the null item.
                const UserListItem *item = a->find(bare);
                const auto chatting = item ? item->userResourceList().find(QStringLiteral("chatter"))
                                           : ContactResourceList::const_iterator();
                return item && chatting != item->userResourceList().end() && chatting->priority() == 127
                    && a->client()->capsManager()->features(b->client()->jid()).test(callFeatures.at(3));
            },
            15000));
        // The same bare address leads to two different sessions: a file goes to the one with the
        // highest priority, a call to the one that announces calls.
        QCOMPARE(a->fileTransferPeer(bare).full(), chatter.jid());
        QCOMPARE(a->callPeer(bare).full(), b->client()->jid().full());
        // Chatting with the session that takes no calls, the call still goes to the one that does.
        QCOMPARE(a->callPeer(XMPP::Jid(chatter.jid())).full(), b->client()->jid().full());
        QCOMPARE(a->callPeer(b->client()->jid()).full(), b->client()->jid().full());
    }

    void independentPeerHearsAndIsHeard()
    {
        QFETCH(bool, peerCalls);
        QFETCH(int, kivoraTone);
        QFETCH(int, peerTone);
        // Only one account is needed, as the other end is the scripted peer with its own user.
        KivAccount *a = fixture.loggedIn(fixture.freshUser(QStringLiteral("ck")));
        QVERIFY(a);
        a->avCallManager()->setLoopbackHostCandidates(true);
        std::unique_ptr<KivoraTest::ScriptedPeer> peer = startCallPeer(fixture);
        QVERIFY(peer);

        std::unique_ptr<AvCall> call;
        useDevices(a, QStringLiteral("test:tone-%1").arg(kivoraTone));
        // Both ways end with a call object that has not been started or accepted yet, so that the
        // spies below can be attached before anything happens to it.
        if (peerCalls) {
            QVERIFY(peer->call(QStringLiteral("call"),
                { { QStringLiteral("to"), a->client()->jid().full() }, { QStringLiteral("tone"), peerTone } }, 15000));
            QTRY_VERIFY_WITH_TIMEOUT(!a->eventQueue()->eventsOfKind(KivEvent::AvCall).isEmpty(), 15000);
            call.reset(takeQueuedCall(a));
            QVERIFY(call);
            QCOMPARE(call->jid().full(), peer->jid());
        } else {
            // The peer is told to answer, and with which tone, before the account calls it.
            QVERIFY(peer->call(QStringLiteral("answer"), { { QStringLiteral("tone"), peerTone } }));
            call.reset(a->avCallManager()->newOutgoingCall());
        }
        QSignalSpy active(call.get(), &AvCall::activated);
        QSignalSpy error(call.get(), &AvCall::error);
        if (peerCalls)
            call->accept(AvCall::Audio);
        else
            call->callPeer(XMPP::Jid(peer->jid()), AvCall::Audio, -1, 3);
        // An error ends the wait as well as an activation does, so a failed call is reported at
        // once with its own text by the next check instead of as a timeout.
        QTRY_COMPARE_WITH_TIMEOUT(active.size() + error.size(), 1, 20000);
        QVERIFY2(error.isEmpty(), qPrintable(call->errorText()));

        // Both directions are checked, each at its receiving end: the account's engine measures
        // the peer's tone, and the peer reports the account's.
        QTRY_COMPARE_WITH_TIMEOUT(counter(call.get(), "toneFrequency"), peerTone, 15000);
        QVERIFY(peerHears(*peer, kivoraTone));

        // The side that did not place the call is not always the one that ends it: the row
        // decides. When the account hangs up, the peer reports the end; when the peer does, the
        // account's call gives exactly one error.
        if (peerCalls) {
            call->reject();
            QVERIFY(peer->waitForEvent(QStringLiteral("ended"), 15000));
        } else {
            QVERIFY(peer->call(QStringLiteral("hangup"), {}, 15000));
            QTRY_COMPARE_WITH_TIMEOUT(error.size(), 1, 15000);
            QCOMPARE(call->errorText(), QStringLiteral("Call was rejected or terminated."));
        }
        QVERIFY(call->jid().isEmpty());
    }

    // The rows differ in where the call fails: choosing a microphone, or using one that breaks.
    // Each has its own text for the user.
    void failuresReachTheCaller_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        QTest::newRow("no device") << QString()
                                   << QStringLiteral("Cannot call without selecting a device.  Do you have a "
                                                     "microphone?  Check the Kivora options.");
        QTest::newRow("device fails") << QStringLiteral("test:fail-1")
                                      << QStringLiteral("An error occurred while trying to send:\nSystem error.");
    }
    void failuresReachTheCaller()
    {
        QFETCH(QString, input);
        QFETCH(QString, text);
        const auto [a, b] = callingPair();
        QVERIFY(a && b);
        std::unique_ptr<AvCall> outgoing(a->avCallManager()->newOutgoingCall());
        QSignalSpy outError(outgoing.get(), &AvCall::error);
        useDevices(a, input);
        outgoing->callPeer(b->client()->jid(), AvCall::Audio, -1, 3);
        // b neither accepts nor rejects in this case, so the error has to come from the caller's
        // own devices. The call then lets go of the peer's JID, as after a hang-up.
        QTRY_COMPARE_WITH_TIMEOUT(outError.size(), 1, 15000);
        QCOMPARE(outgoing->errorText(), text);
        QVERIFY(outgoing->jid().isEmpty());
    }
};

// Calls between two accounts of a server that announces a coturn through external
// service discovery (XEP-0215), with its short-lived TURN credentials; nothing about it
// is set in the accounts.
class AvCallAnnouncedServersTest : public QObject {
    Q_OBJECT

    KivoraTest::TurnServer turn;
    // Holds the Lua module that the server loads. Members are destroyed in reverse order, so the
    // directory and the TURN server above outlast the fixture that uses them.
    QTemporaryDir serverModules;
    KivoraTest::ServerFixture fixture;
    DeliveredMediaPlugin media;

    // The candidates the account received in the calls' requests, as (type, ip, port).
    static QList<std::tuple<QString, QString, int>> receivedCandidates(KivAccount *account)
    {
        QList<std::tuple<QString, QString, int>> out;
        static const QRegularExpression candidateTag(QStringLiteral("<candidate [^>]*>"));
        static const QRegularExpression attribute(QStringLiteral("\\s(type|ip|port)=[\"']([^\"']*)[\"']"));
        for (const QString &stanza : KivoraTest::ringTexts(account, true)) {
            // The log holds other traffic too, so only stanzas that name the Jingle namespace are
            // searched for candidates.
            if (!stanza.contains(QLatin1String("urn:xmpp:jingle:1")))
                continue;
            for (auto tags = candidateTag.globalMatch(stanza); tags.hasNext();) {
                QHash<QString, QString> values;
                // The attributes are picked by name because their order in a tag is not fixed. The
                // pattern wants white space before the name, so rel-port="9" is not taken for
                // port. An attribute that is missing gives an empty string, or 0 for the port.
                for (auto it = attribute.globalMatch(tags.next().captured(0)); it.hasNext();) {
                    const QRegularExpressionMatch m = it.next();
                    values.insert(m.captured(1), m.captured(2));
                }
                out.append({ values.value(QStringLiteral("type")), values.value(QStringLiteral("ip")),
                    values.value(QStringLiteral("port")).toInt() });
            }
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QString error;
        // The TURN server comes first: its secret, host and port are written into the
        // configuration that Prosody reads when the fixture starts.
        QVERIFY2(turn.start(&error), qPrintable(error));
        KivoraTest::ProsodyServer *server = fixture.server();
        server->enableModule(QStringLiteral("turn_external"));
        // Prosody's configuration is Lua, so text needs quotation marks of its own inside the
        // value, while the port goes in as a bare number.
        server->setConfigOption(QStringLiteral("turn_external_secret"), QStringLiteral("\"%1\"").arg(turn.secret()));
        server->setConfigOption(QStringLiteral("turn_external_host"), QStringLiteral("\"%1\"").arg(turn.host()));
        server->setConfigOption(QStringLiteral("turn_external_port"), QString::number(turn.port()));
        // Users whose name starts with "tn" are told the TURN server without credentials,
        // as servers do that hand them out only on request.
        QFile module(serverModules.filePath(QStringLiteral("mod_credentials_on_request.lua")));
        QVERIFY(module.open(QIODevice::WriteOnly));
        module.write(R"(module:hook("external_service/services", function(event)
	if (event.origin.username or ""):sub(1, 2) ~= "tn" then return; end
	for _, srv in ipairs(event.services) do
		srv.username = nil;
		srv.password = nil;
	end
end);
)");
        // Closing writes the buffered text to disk, which has to be done before the server loads
        // the module.
        module.close();
        server->setConfigOption(QStringLiteral("plugin_paths"), QStringLiteral("{ \"%1\" }").arg(serverModules.path()));
        // Prosody names a module by its file name without "mod_" and ".lua".
        server->enableModule(QStringLiteral("credentials_on_request"));
        QCOMPARE(fixture.start(), QString());
        QCOMPARE(media.start({ { QStringLiteral("audio-input"), QStringLiteral("test:tone-440") },
                     { QStringLiteral("audio-output"), QStringLiteral("test:null") } }),
            QString());
    }
    void cleanupTestCase() { QVERIFY(media.stop()); }
    void init() { fixture.newContactList(); }
    void cleanup() { fixture.endCase(); }

    // The side that shows no host address offers only the announced relay, and the
    // other side's tone reaches it through coturn; the other side offers a relay too.
    void callsGatherFromTheAnnouncedTurn_data()
    {
        // The two columns are independent: one says which side hides its host addresses, the other
        // whether the TURN credentials have to be asked for.
        QTest::addColumn<bool>("callerRelayOnly");
        QTest::addColumn<bool>("credentialsOnRequest");
        QTest::newRow("the caller shows only the relay") << true << false;
        QTest::newRow("the callee shows only the relay") << false << false;
        QTest::newRow("credentials given on request") << true << true;
    }
    void callsGatherFromTheAnnouncedTurn()
    {
        QFETCH(bool, callerRelayOnly);
        QFETCH(bool, credentialsOnRequest);
        // The prefix selects the server's behaviour: the Lua module removes the credentials for
        // names that begin with "tn", so "ta" users get them with the announcement.
        const QString prefix = credentialsOnRequest ? QStringLiteral("tn") : QStringLiteral("ta");
        const auto [a, b] = fixture.freshPair(prefix + QLatin1Char('a'), prefix + QLatin1Char('b'));
        QVERIFY(a && b);
        for (KivAccount *account : { a, b }) {
            account->avCallManager()->setLoopbackHostCandidates(true);
            // The server's features arrive after the login.
            QTRY_VERIFY_WITH_TIMEOUT(account->client()->externalServiceDiscovery()->isSupported(), 10000);
        }
        // From here on the checks speak of the side that hides its addresses and the other side,
        // whichever of them placed the call.
        KivAccount *relayOnly = callerRelayOnly ? a : b;
        KivAccount *other = callerRelayOnly ? b : a;
        UserAccount settings = relayOnly->userAccount();
        // No TURN server is entered in the account, so the announced one is the only relay it can
        // offer.
        settings.stunOnlyMyTurn = true;
        relayOnly->setUserAccount(settings);

        std::unique_ptr<AvCall> outgoing(a->avCallManager()->newOutgoingCall());
        QSignalSpy outActive(outgoing.get(), &AvCall::activated);
        QSignalSpy outError(outgoing.get(), &AvCall::error);
        useDevices(a, QStringLiteral("test:tone-440"));
        outgoing->callPeer(b->client()->jid(), AvCall::Audio, -1, 3);
        QTRY_VERIFY_WITH_TIMEOUT(!b->eventQueue()->eventsOfKind(KivEvent::AvCall).isEmpty(), 15000);
        std::unique_ptr<AvCall> incoming(takeQueuedCall(b));
        QVERIFY(incoming);
        QSignalSpy inActive(incoming.get(), &AvCall::activated);
        useDevices(b, QStringLiteral("test:tone-880"));
        incoming->accept(AvCall::Audio);
        // Two activations are expected. An error of the caller counts too, so one activation and
        // one error also end the wait, and the next check then prints the error's text.
        QTRY_COMPARE_WITH_TIMEOUT(outActive.size() + inActive.size() + outError.size(), 2, 20000);
        QVERIFY2(outError.isEmpty(), qPrintable(outgoing->errorText()));
        QTRY_COMPARE_WITH_TIMEOUT(counter(incoming.get(), "toneFrequency"), 440, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(counter(outgoing.get(), "toneFrequency"), 880, 15000);

        // What reached the other side: only relays, on coturn's relay ports.
        const auto fromRelayOnly = receivedCandidates(other);
        // An empty list would let the loop below pass without having checked a candidate.
        QVERIFY(!fromRelayOnly.isEmpty());
        for (const auto &[type, ip, port] : fromRelayOnly) {
            QCOMPARE(type, QStringLiteral("relay"));
            QCOMPARE(ip, turn.host());
            // A port within coturn's relay range shows that the address was allocated by this
            // server and is not merely labelled as a relay.
            QVERIFY2(port >= turn.minRelayPort() && port <= turn.maxRelayPort(), qPrintable(QString::number(port)));
        }
        // The side with host addresses took the announced relay as well.
        QStringList typesFromOther;
        for (const auto &candidate : receivedCandidates(relayOnly))
            typesFromOther << std::get<0>(candidate);
        // The announced relay must be offered even by a side that can show host addresses, and
        // those must be offered beside it.
        QVERIFY2(typesFromOther.contains(QStringLiteral("relay")), qPrintable(typesFromOther.join(QLatin1Char(' '))));
        QVERIFY(typesFromOther.contains(QStringLiteral("host")));
        const QStringList asked = KivoraTest::ringTexts(relayOnly, false).filter(QStringLiteral("<credentials"));
        // Checked in both directions: the account asks for credentials when the announcement came
        // without them, and sends no such request when they were already in it.
        QCOMPARE(!asked.isEmpty(), credentialsOnRequest);
        outgoing->reject();
    }
};

KIVORA_TEST(AvCallServerTest)
KIVORA_TEST(AvCallAnnouncedServersTest)
#include "tst_avcall_server.moc"
