/*
 * Drives chat states through a real program session and a scripted contact, in both directions.
 * The session and the contact are set up once in initTestCase and shared by the tests, while chat
 * windows, options and queued messages last for one test and are dropped in cleanup. Towards the
 * program, bobSends has the contact send a stanza and the test then waits for the effect on the
 * window. Towards the contact, typeInto and pressReturn feed key events, the contact's message
 * events gather in bobReceived, and atBob takes them out in order of arrival.
 */
#include "testregistry.h"

#include "capsmanager.h"
#include "chatdlg.h"
#include "chatedit.h"
#include "client.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "modaldriver.h"
#include "programstart.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "tabdlg.h"
#include "testwait.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QTabBar>

#include <memory>

namespace {

// Bob's client tells in its capabilities that it takes part in chat states.
const char bobsClient[] = R"(
xmpp.register_plugin("xep_0030")
xmpp.register_plugin("xep_0085")
xmpp.register_plugin("xep_0115")

@peer.on_start
async def announce():
    # The first presence went out before the capabilities were worked out.
    result = xmpp["xep_0115"].update_caps()
    if asyncio.iscoroutine(result) or asyncio.isfuture(result):
        await result
    xmpp.send_presence()
)";

} // namespace

// Typing in the running program: alice's whole profile session and bob, a slixmpp
// contact on the private prosody. Bob's chat states reach the chat window the account
// opened; what alice types there reaches bob as chat states.
class ChatStatesServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    // Deleted by hand in cleanupTestCase; alice is looked up through its contact list and is never
    // deleted here.
    KivCon *controller = nullptr;
    KivAccount *alice = nullptr;
    std::unique_ptr<KivoraTest::ScriptedPeer> bob;
    XMPP::Jid bobJid;
    // Filled by the handler connected in initTestCase and emptied from the front by atBob. What a
    // test leaves in it is dropped in cleanup.
    QList<QJsonObject> bobReceived;
    // Covers the latest atBob call only, since each call starts by clearing it.
    QList<QJsonObject> bobSkipped;

    // These three are the options the tests change. cleanup resets them by name, so a test that
    // sets a further option needs a reset there too.
    static constexpr const char *sendStates = "options.messages.send-composing-events";
    static constexpr const char *sendInactivity = "options.messages.send-inactivity-events";
    static constexpr const char *sendAtStart = "options.messages.send-composing-events-at-start";

    // The full address, resource included, directs bob's messages to this very session.
    QString programJid() const { return alice->client()->jid().full(); }

    // Null when the account returns no window or one that is not a ChatDlg, so callers verify it
    // first.
    ChatDlg *openChatWindow() { return qobject_cast<ChatDlg *>(alice->openChat(bobJid, KivAccount::ActivateByUser)); }

    // Bob sends alice's program a message with that chat state, with a body or without.
    bool bobSends(const QString &state, const QString &body = QString())
    {
        // Without a body the arguments still hold an empty body string, while the chat_state key
        // is left out altogether when no state is given.
        QJsonObject args { { "to", programJid() }, { "body", body }, { "type", "chat" } };
        if (!state.isEmpty())
            args.insert(QStringLiteral("chat_state"), state);
        // True tells about the call to the peer, not about the window, so callers still wait for
        // the state or signal they expect.
        return bool(bob->call(QStringLiteral("send_message"), args, 10000));
    }

    // Bob's message to the window, with a body and the active state: he takes part in
    // chat states. The window has shown it when this returns true.
    bool bobTalks(ChatDlg *window, const QString &body)
    {
        // The spy exists before the message is sent, because the signal may already fire while the
        // call is being answered. QSignalSpy::wait only notices a new emission, so the recorded
        // ones are checked first.
        QSignalSpy shown(window, &ChatDlg::messageAppended);
        return bobSends(QStringLiteral("active"), body) && (!shown.isEmpty() || shown.wait(10000));
    }

    // The next message bob receives that the test accepts; what came before it is passed
    // by, into bobSkipped.
    std::optional<QJsonObject> atBob(const std::function<bool(const QJsonObject &)> &wanted)
    {
        bobSkipped.clear();
        std::optional<QJsonObject> found;
        const bool seen = KivoraTest::waitUntil(
            [&] {
                // Stops at the first match and leaves later messages for the next call. With
                // composing and paused queued, asking for composing leaves paused in place; asking
                // for paused first would move composing to bobSkipped, where later calls no longer
                // find it. Tests therefore ask in the order they expect.
                while (!found && !bobReceived.isEmpty()) {
                    const QJsonObject message = bobReceived.takeFirst();
                    if (wanted(message))
                        found = message;
                    else
                        bobSkipped.append(message);
                }
                return found.has_value();
            },
            10000);
        // Empty when nothing acceptable came within the ten seconds.
        return seen ? found : std::nullopt;
    }

    // A message without the chat_state key reads as an empty string and so never matches a named
    // state.
    std::optional<QJsonObject> stateAtBob(const QString &state)
    {
        return atBob(
            [state](const QJsonObject &m) { return m.value(QLatin1String("chat_state")).toString() == state; });
    }

    std::optional<QJsonObject> bodyAtBob(const QString &body)
    {
        return atBob([body](const QJsonObject &m) { return m.value(QLatin1String("body")).toString() == body; });
    }

    // What the program sent with that chat state, as it went on the wire.
    QStringList sentWithState(const QString &state) const
    {
        // Matches the opening of the state element as text, for example "<composing xmlns=", so
        // the namespace has to be the first attribute written.
        return KivoraTest::ringTexts(alice, false)
            .filter(QStringLiteral("<%1 xmlns=\"http://jabber.org/protocol/chatstates\"").arg(state));
    }

    // Null when the window is in no tab window or that has no tab bar.
    static QTabBar *tabBarOf(ChatDlg *window)
    {
        TabDlg *tabs = window->managingTabWindow();
        return tabs ? tabs->findChild<QTabBar *>() : nullptr;
    }

    // Finds the window's position in the tab list and reads the bar at the same index, which
    // relies on both being in the same order. When the window is not found the colour is invalid
    // and differs from any valid option colour.
    static QColor tabColourOf(ChatDlg *window)
    {
        QTabBar *bar = tabBarOf(window);
        TabDlg *tabs = window->managingTabWindow();
        if (!bar || !tabs)
            return QColor();
        for (int i = 0; i < bar->count(); ++i) {
            if (tabs->tabs().value(i) == window)
                return bar->tabTextColor(i);
        }
        return QColor();
    }

    static QColor optionColour(const char *key)
    {
        return KivOptions::instance()->getOption(QLatin1String(key)).value<QColor>();
    }

    // The window's editor once the window is in front with the editor focused, as the
    // user types into it; null when it did not get there.
    static ChatEdit *focusedEdit(ChatDlg *window)
    {
        // Without an editor the wait is skipped; otherwise the tab, its top-level window and the
        // focus must all be right at the same moment within five seconds.
        ChatEdit *edit = window->findChild<ChatEdit *>();
        const bool ready = edit
            && QTest::qWaitFor(
                [&] { return window->isActiveTab() && window->window()->isActiveWindow() && edit->hasFocus(); }, 5000);
        return ready ? edit : nullptr;
    }

    // False means that no key was sent, because the editor never became ready.
    static bool typeInto(ChatDlg *window, const QString &text)
    {
        ChatEdit *edit = focusedEdit(window);
        if (edit)
            QTest::keyClicks(edit, text);
        return edit;
    }

    // Return in the editor sends what it holds.
    static bool pressReturn(ChatDlg *window)
    {
        // Focus is checked anew, as it may have moved since the text was typed.
        ChatEdit *edit = focusedEdit(window);
        if (edit)
            QTest::keyClick(edit, Qt::Key_Return);
        return edit;
    }

    // Grabs the whole top-level window, tabs included. A failing QVERIFY in here returns from this
    // helper only; the calling test is marked failed but runs on.
    void screenshot(ChatDlg *window, const QString &name)
    {
        const QString file = qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QLatin1Char('/') + name;
        QVERIFY(window->window()->grab().save(file));
    }

private slots:
    // Each step needs the one before: the server, then the program, then alice online on it, then
    // bob as her contact.
    void initTestCase()
    {
        // Success is an empty string, so any error text appears in the failure output.
        QCOMPARE(fixture.start(), QString());
        controller = KivoraTest::startProgram(QStringLiteral("chatstates"));
        QVERIFY(controller);
        alice = fixture.onlineAccountIn(controller->contactList(), QStringLiteral("me"));
        QVERIFY(alice);
        // Also fills bobJid, which the tests use to open windows and to build the address with the
        // desk resource.
        bob = KivoraTest::subscribedScriptedPeer(
            fixture, alice, QStringLiteral("bob"), QStringLiteral("desk"), QString::fromLatin1(bobsClient), &bobJid);
        QVERIFY(bob);
        // Connected before watch_messages is called, so that no reported message is missed. Other
        // events of the peer are ignored.
        connect(bob.get(), &KivoraTest::ScriptedPeer::eventReceived, this,
            [this](const QString &name, const QJsonObject &data) {
                if (name == QLatin1String("message"))
                    bobReceived.append(data);
            });
        QVERIFY(bob->call(QStringLiteral("watch_messages")));
    }

    // Bob and the program go before the server they are connected to. After the delete, alice must
    // not be used any more.
    void cleanupTestCase()
    {
        bob.reset();
        delete controller;
        controller = nullptr;
        fixture.endCase();
        KivOptions::reset();
    }

    // Starts from an empty queue, so a count checked in a test concerns that test alone.
    void init() { alice->eventQueue()->clear(); }

    // Runs after a failed test too, where the early return skipped the rest of the function, so
    // neither windows nor options reach the next test.
    void cleanup()
    {
        for (QWidget *window : alice->findChatDialogs(bobJid, false))
            delete window;
        alice->eventQueue()->clear();
        KivOptions::instance()->resetOption(QLatin1String(sendStates));
        KivOptions::instance()->resetOption(QLatin1String(sendInactivity));
        KivOptions::instance()->resetOption(QLatin1String(sendAtStart));
        bobReceived.clear();
    }

    void bobsStatesShowInTheCaptionAndTab_data()
    {
        QTest::addColumn<bool>("statesOn");
        QTest::newRow("chat states on") << true;
        QTest::newRow("chat states off") << false;
    }

    void bobsStatesShowInTheCaptionAndTab()
    {
        QFETCH(bool, statesOn);
        KivOptions::instance()->setOption(QLatin1String(sendStates), statesOn);
        // The QPointer turns null if the window is deleted while the test runs.
        QPointer<ChatDlg> window = openChatWindow();
        QVERIFY(window);
        QVERIFY(window->managingTabWindow());
        const QString name = window->getDisplayName();
        QSignalSpy popups(alice, &KivAccount::popupRequested);

        // The composing popup comes after the window had its say.
        QVERIFY(bobSends(QStringLiteral("composing")));
        QVERIFY(popups.wait(10000));
        QCOMPARE(popups.first().value(0).toInt(), int(KivAccount::PopupType::PopupComposing));
        // The popup is expected in this row too and proves that the notice arrived, so an
        // unchanged state and caption mean it was ignored rather than late. The steps below need
        // states switched on.
        if (!statesOn) {
            QCOMPARE(window->state(), TabbableWidget::StateNone);
            QCOMPARE(window->desiredCaption(), name);
            return;
        }
        // The same state is worded in two ways: for a contact shown as Bob, the caption reads "Bob
        // (Composing ...)" and the tab window's title "Bob is composing".
        QCOMPARE(window->state(), TabbableWidget::StateComposing);
        QCOMPARE(window->desiredCaption(), QStringLiteral("%1 (Composing ...)").arg(name));
        QCOMPARE(window->managingTabWindow()->windowTitle(), QStringLiteral("%1 is composing").arg(name));
        QCOMPARE(tabColourOf(window), optionColour("options.ui.look.colors.chat.composing-color"));
        // The window follows the resource that types.
        QCOMPARE(window->jid().full(), bobJid.withResource(QStringLiteral("desk")).full());
        screenshot(window, QStringLiteral("chatstates-composing.png"));

        QVERIFY(bobSends(QStringLiteral("paused")));
        // No popup is awaited for this state, so the window is polled until it changes.
        QTRY_COMPARE_WITH_TIMEOUT(window->state(), TabbableWidget::StateNone, 10000);
        QCOMPARE(window->desiredCaption(), name);

        QVERIFY(bobSends(QStringLiteral("gone")));
        QTRY_COMPARE_WITH_TIMEOUT(window->state(), TabbableWidget::StateInactive, 10000);
        QCOMPARE(window->desiredCaption(), QStringLiteral("%1 (Inactive)").arg(name));
        QCOMPARE(tabColourOf(window), optionColour("options.ui.look.colors.chat.inactive-color"));

        // Notices only: nothing to read, nothing queued.
        QCOMPARE(window->unreadMessageCount(), 0);
        QCOMPARE(alice->eventQueue()->count(), 0);
    }

    void typingSendsComposingThenPaused_data()
    {
        QTest::addColumn<bool>("statesOn");
        QTest::newRow("chat states on") << true;
        QTest::newRow("chat states off") << false;
    }

    void typingSendsComposingThenPaused()
    {
        QFETCH(bool, statesOn);
        KivOptions::instance()->setOption(QLatin1String(sendStates), statesOn);
        QPointer<ChatDlg> window = openChatWindow();
        QVERIFY(window);
        // The idle time before paused, shortened.
        window->setComposingInterval(50);
        // Bob speaks first because, with the announce-at-start option untouched, the window has to
        // learn from him that he takes part.
        QVERIFY(bobTalks(window, QStringLiteral("hello alice")));

        QVERIFY(typeInto(window, QStringLiteral("h")));
        if (statesOn) {
            const std::optional<QJsonObject> composing = stateAtBob(QStringLiteral("composing"));
            QVERIFY(composing);
            QCOMPARE(composing->value(QLatin1String("body")).toString(), QString());
            // No further key follows the single "h", so the 50 ms of idle time run out and paused
            // comes after composing.
            QVERIFY(stateAtBob(QStringLiteral("paused")));
            // Standalone notices carry no body.
            const QStringList onWire = sentWithState(QStringLiteral("composing"));
            // An empty list would let the loop below pass without checking anything.
            QVERIFY(!onWire.isEmpty());
            for (const QString &xml : onWire) {
                QVERIFY2(!xml.contains(QLatin1String("<body")), qPrintable(xml));
                QVERIFY2(xml.contains(QLatin1String("type=\"chat\"")), qPrintable(xml));
            }
        }

        // Added to the "h" already in the editor, this makes "hello bob", the body awaited below.
        // Notices caused by this typing arrive earlier and are passed over.
        QVERIFY(typeInto(window, QStringLiteral("ello bob")));
        QVERIFY(pressReturn(window));
        const std::optional<QJsonObject> sent = bodyAtBob(QStringLiteral("hello bob"));
        QVERIFY(sent);
        // The message itself carries active when states are on; when they are off the key is
        // missing and reads as empty.
        QCOMPARE(sent->value(QLatin1String("chat_state")).toString(), statesOn ? QStringLiteral("active") : QString());
        // This row made no earlier atBob call, so bobSkipped holds everything bob received before
        // the text, and none of it may carry a state.
        if (!statesOn) {
            for (const QJsonObject &message : std::as_const(bobSkipped))
                QCOMPARE(message.value(QLatin1String("chat_state")).toString(), QString());
        }
    }

    // Told to announce from the start, the window trusts bob's capabilities before he
    // ever said a word.
    void typingIsAnnouncedAtOnceToAClientThatTakesPart()
    {
        KivOptions::instance()->setOption(QLatin1String(sendAtStart), true);
        const XMPP::Jid desk = bobJid.withResource(QStringLiteral("desk"));
        // Capabilities arrive on their own time after bob's presence. Typing before they are known
        // would give the window nothing to go by, as bob sends no message in this test.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return alice->client()->capsManager()->features(desk).canChatState(); }, 10000));
        QPointer<ChatDlg> window = openChatWindow();
        QVERIFY(window);
        window->setComposingInterval(50);
        QVERIFY(typeInto(window, QStringLiteral("h")));
        QVERIFY(stateAtBob(QStringLiteral("composing")));
        QVERIFY(stateAtBob(QStringLiteral("paused")));
    }

    // A standalone state from bob is enough to tell that he takes part; closing the
    // window then ends the conversation: gone when inactivity is announced, else the
    // typing stops.
    void closingTheWindowEndsTheConversation_data()
    {
        QTest::addColumn<bool>("inactivityOn");
        QTest::addColumn<QString>("lastState");
        QTest::newRow("inactivity announced") << true << QStringLiteral("gone");
        QTest::newRow("inactivity not announced") << false << QStringLiteral("paused");
    }

    void closingTheWindowEndsTheConversation()
    {
        QFETCH(bool, inactivityOn);
        QFETCH(QString, lastState);
        KivOptions::instance()->setOption(QLatin1String(sendInactivity), inactivityOn);
        QPointer<ChatDlg> window = openChatWindow();
        QVERIFY(window);
        QVERIFY(bobSends(QStringLiteral("active")));
        // Shows that the window has taken in bob's state before the typing starts.
        QTRY_COMPARE_WITH_TIMEOUT(window->contactChatStateValue(), XMPP::StateActive, 10000);

        // The composing interval is not shortened here, so a 50 ms pause does not bring on paused
        // before the window is closed.
        QVERIFY(typeInto(window, QStringLiteral("bye")));
        // Typing has to be announced first, since the second row expects closing to end it with
        // paused.
        QVERIFY(stateAtBob(QStringLiteral("composing")));
        TabDlg *tabs = window->managingTabWindow();
        QVERIFY(tabs);
        // Right after something was shown the window asks first.
        KivoraTest::ModalDriver modals;
        // Set up before closeTab, because the question is modal and has to be answered while that
        // call is running.
        modals.answerBoxes = true;
        modals.answers = QStringList { QStringLiteral("Close") };
        tabs->closeTab(window);
        // The QPointer becomes null once the window is really destroyed, which may happen only
        // after control returns to the event loop.
        QTRY_VERIFY(!window);
        const std::optional<QJsonObject> last = stateAtBob(lastState);
        QVERIFY(last);
        QCOMPARE(last->value(QLatin1String("body")).toString(), QString());
    }
};

// The class has Q_OBJECT in a source file, so the moc output is included below, after the complete
// class.
KIVORA_TEST(ChatStatesServerTest)
#include "tst_chatstates_server.moc"
