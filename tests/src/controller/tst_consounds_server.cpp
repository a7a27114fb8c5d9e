/*
 * Runs whole program sessions and compares the list of sound files they asked for with the list a
 * case expects. startSession() starts the program and puts in the recording player;
 * startWithContact() builds on it with an account and a scripted contact, then empties the event
 * queue and the list, so that what follows is the case's own doing. The contact acts through named
 * calls, and a case waits for the effect on alice's side before it compares. QVERIFY in a helper
 * leaves just that helper, so the cases check currentTestFailed() before going on.
 */
#include "testregistry.h"

#include "../icons/testimages.h"
#include "../icons/testzip.h"
#include "bosskey.h"
#include "chatedit.h"
#include "conferencebookmark.h"
#include "contactpresence.h"
#include "eventqueue.h"
#include "gcmaindlg.h"
#include "iconaction.h"
#include "iconset.h"
#include "kivaccount.h"
#include "kivactionlist.h"
#include "kivcon.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "mainwin.h"
#include "programdirs.h"
#include "programstart.h"
#include "prosodyserver.h"
#include "roomoccupant.h"
#include "rosteractions.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "tabbablewidget.h"
#include "testwait.h"
#include "userlistitem.h"
#include "windowsof.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QTextEdit>

#include <memory>

// The running program plays what its accounts and icons ask for: alice's profile session
// against the private prosody, a slixmpp contact sending and coming and going, and the
// session's sound player replaced by one that writes down each file it is given.
class ProgramSoundsServerTest : public QObject {
    Q_OBJECT

private:
    // The general switch: the main window's action turns it off, the boss key has to leave it on
    // when the windows come back, and the sounds of icons obey it too.
    static inline const QString soundsEnabled = QStringLiteral("options.ui.notifications.sounds.enable");

    // Each sound option names a file of its own, so the file played tells which sound it was.
    static QString soundFile(const QString &kind) { return QStringLiteral("sound/kivora-%1.wav").arg(kind); }

    // For "new-chat" this sets options.ui.notifications.sounds.new-chat to
    // sound/kivora-new-chat.wav. The recording player just notes the name, so the cases can
    // compare names without playing anything.
    static void giveEachSoundItsOwnFile()
    {
        for (const char *kind : { "incoming-message", "new-chat", "chat-message", "contact-online", "contact-offline",
                 "outgoing-chat", "groupchat-message" }) {
            KivOptions::instance()->setOption(QStringLiteral("options.ui.notifications.sounds.") + QLatin1String(kind),
                soundFile(QLatin1String(kind)));
        }
    }

    // Serves chat and room windows alike. It gives an empty text while the log or its view is
    // missing, so a polling caller can ask before the window is complete.
    static QString chatText(QWidget *window)
    {
        auto *view = window->findChild<QWidget *>(QStringLiteral("log"));
        auto *text = view ? view->findChild<QTextEdit *>(QStringLiteral("chatTextView")) : nullptr;
        return text ? text->toPlainText() : QString();
    }

    // Declared before the peer and so destroyed after it.
    KivoraTest::ServerFixture fixture;
    KivCon *controller = nullptr;
    // Lives in the controller's contact list and is not deleted here; cleanup() just clears the
    // pointer once the controller is gone.
    KivAccount *alice = nullptr;
    std::unique_ptr<KivoraTest::ScriptedPeer> peer;
    XMPP::Jid peerJid;
    QStringList played;
    // Keeps names apart within one run, as QtTest uses the same object for all cases. The nine
    // message rows take the profiles sounds1 to sounds9, and in a full run the room after them is
    // sounds10.
    int caseNumber = 0;

    void startSession(const QString &profile)
    {
        controller = KivoraTest::startProgram(profile);
        QVERIFY(controller);
        // Put in after the program has started, so sounds from the start itself are not recorded.
        // The lambda writes into this object, which outlives the controller.
        controller->setSoundPlayer([this](const QString &file) { played.append(file); });
        giveEachSoundItsOwnFile();
    }

    // Alice logged in with the contact subscribed both ways; nothing played or queued yet.
    void startWithContact(const QString &profile)
    {
        startSession(profile);
        // A failed check in startSession() came back here as a normal return, possibly with a null
        // controller that the next lines would use.
        if (QTest::currentTestFailed())
            return;
        // A fresh user for each case, so no roster or stored message of an earlier case can add a
        // sound.
        alice = controller->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("s"))));
        // The contact's coming online during the set-up stays quiet; a case opens the window.
        alice->contactPresence()->setOnlineNotifyWindow(3600000);
        QVERIFY(KivoraTest::goOnline(alice));
        // The peer's address comes back through the last argument and is what the cases use to
        // find the contact, its chat and its queued events.
        peer = KivoraTest::subscribedScriptedPeer(
            fixture, alice, QStringLiteral("pal"), QStringLiteral("peer"), QString(), &peerJid);
        QVERIFY(peer);
        // Done last, because subscribing can itself queue events; the message cases count the
        // queue from zero.
        alice->eventQueue()->clear();
        played.clear();
    }

    // Addressed to alice's bare JID. Success here says nothing about arrival, so the caller waits
    // for the message on her side.
    void sendFromPeer(const QString &body, const QString &type)
    {
        QVERIFY(peer->call(QStringLiteral("send_message"),
            { { QStringLiteral("to"), alice->jid().bare() }, { QStringLiteral("body"), body },
                { QStringLiteral("type"), type } }));
    }

    // Waits until the account has taken the status over. The login check matters for the silent
    // rows: with alice offline no message would come, and an empty list would prove nothing.
    void setManualStatus(XMPP::Status::Type type)
    {
        alice->setStatus(XMPP::Status(type), false, true);
        QTRY_COMPARE(int(alice->lastManualStatus().type()), int(type));
        QVERIFY(alice->loggedIn());
    }

    IconAction *mainWindowAction(const QString &name) const
    {
        return controller->mainWin()->actionList()->actionsForType(3).action(name);
    }

    BossKey *bossKey() const { return controller->mainWin()->findChild<BossKey *>(); }

    // The first set that has the name wins, and null means that none has it. The icon belongs to
    // the loaded sets, so it has to be fetched again after a restart.
    static KivIcon *emoticon(const QString &name)
    {
        for (const Iconset &set : std::as_const(KivIconset::instance()->emoticons)) {
            if (KivIcon *icon = set.icon(name))
                return icon;
        }
        return nullptr;
    }

private slots:
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }
    void init() { fixture.newContactList(); }

    // Runs after failed cases too, where the peer or controller may still be null; both calls
    // accept that. The peer goes first, then the program with alice's account, and only then does
    // the fixture end the case. The options are reset last, when no controller is left that could
    // use them.
    void cleanup()
    {
        peer.reset();
        delete controller;
        controller = nullptr;
        alice = nullptr;
        played.clear();
        fixture.endCase();
        KivOptions::reset();
    }

    // The setting column is a keyword that the test body branches on, with the empty string for no
    // change. A keyword without a branch there would run as an ordinary message, so a new row may
    // need a new branch. The expected list is complete and in playing order.
    void messagesPlayTheirSoundUnderTheRules_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("expected");

        const QStringList incoming { soundFile(QStringLiteral("incoming-message")) };
        QTest::newRow("message") << ""
                                 << "normal" << incoming;
        QTest::newRow("sounds switched off in the main window") << "play sounds off"
                                                                << "normal" << QStringList();
        QTest::newRow("do not disturb") << "dnd"
                                        << "normal" << QStringList();
        // Being away does not silence anything by itself; the next row adds the option that does.
        QTest::newRow("away") << "away"
                              << "normal" << incoming;
        QTest::newRow("away, silent while away") << "away silent"
                                                 << "normal" << QStringList();
        QTest::newRow("hidden by the boss key") << "boss key"
                                                << "normal" << QStringList();
        // A new chat, then more of the same chat while it waits in the queue.
        QTest::newRow("chat without a window")
            << ""
            << "chat"
            << QStringList { soundFile(QStringLiteral("new-chat")), soundFile(QStringLiteral("chat-message")) };
        // Shown in the chat the user is looking at: the chat sound still plays.
        QTest::newRow("chat in the active window")
            << "chat window active"
            << "chat"
            << QStringList { soundFile(QStringLiteral("chat-message")), soundFile(QStringLiteral("chat-message")) };
        QTest::newRow("chat, do not disturb") << "dnd"
                                              << "chat" << QStringList();
    }

    // Brings the program into the row's state, lets the contact send, waits until the message has
    // been dealt with and then compares the list.
    void messagesPlayTheirSoundUnderTheRules()
    {
        QFETCH(QString, setting);
        QFETCH(QString, type);
        QFETCH(QStringList, expected);
        startWithContact(QStringLiteral("sounds%1").arg(++caseNumber));
        if (QTest::currentTestFailed())
            return;

        // Set in the active-window row alone. Later it decides whether to wait for text in the
        // chat or for the event queue.
        QPointer<TabbableWidget> window;
        if (setting == QLatin1String("play sounds off")) {
            IconAction *playSounds = mainWindowAction(QStringLiteral("menu_play_sounds"));
            // Triggering toggles the action, so it has to be checked beforehand; otherwise this
            // would switch the sounds on.
            QVERIFY(playSounds && playSounds->isChecked());
            playSounds->trigger();
            QVERIFY(!KivOptions::instance()->getOption(soundsEnabled).toBool());
        } else if (setting == QLatin1String("dnd")) {
            setManualStatus(XMPP::Status::DND);
        } else if (setting.startsWith(QLatin1String("away"))) {
            // One branch for both away rows: the comparison gives false for "away" and true for
            // "away silent". The option is in place before the status changes.
            KivOptions::instance()->setOption(QStringLiteral("options.ui.notifications.sounds.silent-while-away"),
                setting == QLatin1String("away silent"));
            setManualStatus(XMPP::Status::Away);
        } else if (setting == QLatin1String("boss key")) {
            QVERIFY(bossKey());
            bossKey()->shortCutActivated();
            QVERIFY(bossKey()->isActive());
        } else if (setting == QLatin1String("chat window active")) {
            window = alice->openChat(peerJid, KivAccount::ActivateByUser);
            QVERIFY(window);
            window->window()->activateWindow();
            // Activation depends on the window system and may come later, hence the retry. A
            // message arriving before it would meet a window the user is not looking at.
            QTRY_VERIFY(window->window()->isActiveWindow());
            QVERIFY(window->isActiveTab());
        }

        // A normal message is sent once, a chat message twice. Without a window the first chat
        // makes the queue count 1 and plays new-chat, the second makes it 2 and plays
        // chat-message.
        for (int i = 1; i <= 2; ++i) {
            const QString body = QStringLiteral("note %1").arg(i);
            sendFromPeer(body, type);
            // Routing plays the sound before it shows or queues the message, so either
            // tells that the sound is done with.
            if (window)
                QTRY_VERIFY_WITH_TIMEOUT(chatText(window).contains(body), 10000);
            else
                QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(peerJid, false), i, 10000);
            if (type == QLatin1String("normal"))
                break;
        }
        // An empty expected list is conclusive here, because a sound would have been recorded
        // before the wait above ended.
        QCOMPARE(played, expected);

        if (setting == QLatin1String("boss key")) {
            // The second press ends the hiding, and the sounds option has to be on again after it.
            bossKey()->shortCutActivated();
            QVERIFY(KivOptions::instance()->getOption(soundsEnabled).toBool());
        }
    }

    void sentChatPlaysTheOutgoingSound()
    {
        startWithContact(QStringLiteral("soundsoutgoing"));
        if (QTest::currentTestFailed())
            return;
        TabbableWidget *window = alice->openChat(peerJid, KivAccount::ActivateByUser);
        QVERIFY(window);
        window->window()->activateWindow();
        QTRY_VERIFY(window->window()->isActiveWindow());
        auto *edit = window->findChild<ChatEdit *>();
        QVERIFY(edit);
        QTRY_VERIFY(edit->hasFocus());
        // The peer has to be watching before the text is sent, or the message event could be
        // missed.
        QVERIFY(peer->call(QStringLiteral("watch_messages"), {}));
        QTest::keyClicks(edit, QStringLiteral("on my way"));
        QTest::keyClick(edit, Qt::Key_Return);
        const std::optional<QJsonObject> received = peer->waitForEvent(QStringLiteral("message"), 10000);
        QVERIFY(received);
        QCOMPARE(received->value(QStringLiteral("body")).toString(), QStringLiteral("on my way"));
        // Compared after the contact has the message, so the sound belongs to one that was really
        // sent. The exact list also rules out an incoming chat sound for alice's own line.
        QCOMPARE(played, QStringList { soundFile(QStringLiteral("outgoing-chat")) });
    }

    void contactComingAndGoingIsHeard_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QStringList>("expected");
        // Offline stands first because the contact is online after the set-up and has to leave
        // before it can come back.
        QTest::newRow("contact") << false
                                 << QStringList { soundFile(QStringLiteral("contact-offline")),
                                        soundFile(QStringLiteral("contact-online")) };
        QTest::newRow("contact in the hidden group") << true << QStringList();
    }

    // Takes the contact offline and online again and checks sounds and popups together: the hidden
    // contact causes neither, the visible one both.
    void contactComingAndGoingIsHeard()
    {
        QFETCH(bool, hidden);
        QFETCH(QStringList, expected);
        startWithContact(QStringLiteral("soundspresence%1").arg(int(hidden)));
        if (QTest::currentTestFailed())
            return;
        if (hidden) {
            alice->rosterActions()->changeGroup(peerJid, KivContact::hiddenGroupName(), true);
            // The group change takes effect later. Presence sent before the contact counts as
            // hidden would still be heard.
            QTRY_VERIFY_WITH_TIMEOUT(alice->find(peerJid)->isHidden(), 10000);
        }
        // Ends the long quiet time that startWithContact() set; without this the contact's return
        // could stay silent in the visible row as well.
        alice->enableNotifyOnline();
        QSignalSpy popups(alice, &KivAccount::popupRequested);
        // Sent as a raw stanza, so the peer's connection stays up and a plain presence is enough
        // to bring it back.
        QVERIFY(
            peer->call(QStringLiteral("send_raw"), { { QStringLiteral("xml"), "<presence type='unavailable'/>" } }));
        // The offline state is awaited before the contact returns, so the two changes are seen one
        // by one and their sounds have a fixed order.
        QTRY_VERIFY_WITH_TIMEOUT(!alice->find(peerJid)->isAvailable(), 10000);
        QVERIFY(peer->call(QStringLiteral("send_raw"), { { QStringLiteral("xml"), "<presence/>" } }));
        QTRY_VERIFY_WITH_TIMEOUT(alice->find(peerJid)->isAvailable(), 10000);
        QCOMPARE(played, expected);
        QCOMPARE(popups.isEmpty(), hidden);
    }

    // An emoticon set packed in an archive, with an icon that carries a sound: chosen in
    // the options, and again at the next start, it loads with that icon, whose sound is
    // unpacked into the session's folder and plays through the session's player.
    void archivedIconsetWithASoundLoadsAndPlays()
    {
        const QString emoticons = ProgramInfo::baseDir(ProgramInfo::DataDir) + QStringLiteral("/iconsets/emoticons");
        QVERIFY(QDir().mkpath(emoticons));
        // Not a playable sound: the case compares bytes and file names, nothing decodes it.
        const QByteArray wave("RIFF....WAVEfmt kivora chime");
        QVERIFY(KivoraTest::writeZip(emoticons + QStringLiteral("/kivora-chimes.jisp"),
            { { QStringLiteral("kivora-chimes/icondef.xml"),
                  QByteArrayLiteral("<?xml version='1.0' encoding='UTF-8'?><icondef><meta><name>Kivora chimes</name>"
                                    "</meta><icon><x xmlns='name'>kivora/chime</x><text>:chime:</text>"
                                    "<object mime='image/png'>chime.png</object>"
                                    "<object mime='audio/x-wav'>chime.wav</object></icon></icondef>") },
                { QStringLiteral("kivora-chimes/chime.png"), KivoraTest::pngStrip(16, 16) },
                { QStringLiteral("kivora-chimes/chime.wav"), wave } }));
        const QString folder = ProgramInfo::baseDir(ProgramInfo::CacheDir) + QStringLiteral("/tmp-sounds");
        const QString profile = QStringLiteral("soundsiconset");

        startSession(profile);
        if (QTest::currentTestFailed())
            return;
        KivOptions::instance()->setOption(
            QStringLiteral("options.iconsets.emoticons"), QStringList { QStringLiteral("kivora-chimes.jisp") });
        // Asked for right after the option was set, without waiting, so choosing a set has to load
        // it before setOption() returns.
        KivIcon *chime = emoticon(QStringLiteral("kivora/chime"));
        QVERIFY(chime);
        QVERIFY(QFileInfo(folder).isDir());
        // The icon's sound is a path directly inside the session's folder, not a name inside the
        // archive.
        QCOMPARE(QFileInfo(chime->sound()).absolutePath(), QFileInfo(folder).absoluteFilePath());
        QFile unpacked(chime->sound());
        QVERIFY(unpacked.open(QIODevice::ReadOnly));
        QCOMPARE(unpacked.readAll(), wave);
        // Closed before the session ends, as an open file can keep its folder from being removed
        // on some platforms.
        unpacked.close();

        chime->activated(true);
        QCOMPARE(played, QStringList { chime->sound() });
        KivOptions::instance()->setOption(soundsEnabled, false);
        chime->activated(true);
        // Still the one entry from the first activation: with the switch off, the icon asked for
        // nothing.
        QCOMPARE(played.size(), 1);
        // Back on before the session ends, because the next one uses the same profile and has to
        // play.
        KivOptions::instance()->setOption(soundsEnabled, true);

        // The unpacked sounds go with the session.
        delete controller;
        // Cleared at once: if a check below fails, cleanup() deletes whatever this points to, and
        // a stale pointer would be deleted twice. The icon fetched above went with the session
        // too.
        controller = nullptr;
        QVERIFY(!QFileInfo::exists(folder));
        // Drops the options held in memory, so the second start has to take the chosen set from
        // the profile.
        KivOptions::reset();
        played.clear();

        // The profile starts with the set chosen.
        ProgramInfo::setActiveProfileName(profile);
        // No option is set in this second session, so finding the icon shows that the choice was
        // kept.
        controller = new KivCon;
        QVERIFY(controller->init());
        controller->setSoundPlayer([this](const QString &file) { played.append(file); });
        chime = emoticon(QStringLiteral("kivora/chime"));
        QVERIFY(chime);
        // The folder was gone after the first session, so an existing file means the sound was
        // unpacked again.
        QVERIFY(QFileInfo::exists(chime->sound()));
        chime->activated(true);
        QCOMPARE(played, QStringList { chime->sound() });
    }

    // The room's history names the user without a sound; a live mention is heard once.
    void roomHistoryIsSilentALiveMentionIsHeard()
    {
        // Needs no contact, so the account is added here directly and the other voice is a
        // scripted room occupant.
        startSession(QStringLiteral("roomsounds"));
        if (QTest::currentTestFailed())
            return;
        alice = fixture.onlineAccountIn(controller->contactList(), QStringLiteral("r"));
        QVERIFY(alice);
        RoomTest::Occupant ana = RoomTest::startOccupant(fixture, QStringLiteral("ana"));
        QVERIFY(!ana.jid.isEmpty());
        const QString room = QStringLiteral("sounds%1@%2").arg(++caseNumber).arg(fixture.server()->mucDomain());
        QVERIFY(ana.peer->call(QStringLiteral("create"), { { "room", room }, { "nick", "Ana" } }, 15000));
        QVERIFY(ana.peer->call(QStringLiteral("say"), { { "room", room }, { "body", "Kiv: this is history" } }, 15000));
        // The room has it once it is reflected to its sender: a join the server reads first
        // would take it live.
        const std::optional<QJsonObject> reflected = ana.peer->waitForEvent(QStringLiteral("groupchat"), 15000);
        QVERIFY(reflected);
        QCOMPARE(reflected->value(QStringLiteral("body")).toString(), QStringLiteral("Kiv: this is history"));
        // The last clearing in this case. A sound played for the history would stay in the list
        // and spoil the comparison at the end.
        played.clear();

        // Joins under the nick Kiv, the name that both of Ana's lines begin with, so the history
        // line is a mention as much as the live one.
        alice->actionJoin(
            ConferenceBookmark(QString(), XMPP::Jid(room), ConferenceBookmark::Never, QStringLiteral("Kiv"), QString()),
            true, true);
        GCMainDlg *window = nullptr;
        // The window appears some time after the join, so it is looked up at each poll, and its
        // text is read only once it exists. Waiting for the history line keeps it apart from the
        // live one, which is said afterwards.
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                window = KivoraTest::windowOf<GCMainDlg>(alice, XMPP::Jid(room), false);
                return window && chatText(window).contains(QStringLiteral("this is history"));
            },
            15000));
        QVERIFY(ana.peer->call(QStringLiteral("say"), { { "room", room }, { "body", "Kiv: this is now" } }, 15000));
        QTRY_VERIFY_WITH_TIMEOUT(chatText(window).contains(QStringLiteral("this is now")), 10000);
        // One entry exactly: none would mean the live mention was missed, two that the history was
        // heard as well. On failure the message lists the files that were played.
        QVERIFY2(played == QStringList { soundFile(QStringLiteral("groupchat-message")) },
            qPrintable(played.join(QLatin1Char(' '))));
    }
};

KIVORA_TEST(ProgramSoundsServerTest)
#include "tst_consounds_server.moc"
