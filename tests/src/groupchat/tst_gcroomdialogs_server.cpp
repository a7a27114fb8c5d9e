/*
 * Runs a real room window, logged in as a fresh user, against one prosody server that all cases
 * share, and checks both ends of each exchange. Scripted peers usually make and configure the room
 * first, then the window joins it, acts through its own actions and dialogs, and the case reads
 * the window's state, the XML leaving the client, or what the peers report. The server takes its
 * settings once, before it starts; the contact list, the open windows and two options are renewed
 * before each case. Since traffic arrives through the event loop, most checks on it wait with a
 * timeout rather than look once.
 */
#include "testregistry.h"

#include "chatview.h"
#include "client.h"
#include "gcmaindlg.h"
#include "groupchattopicdlg.h"
#include "kivaccount.h"
#include "kivactionlist.h"
#include "kivoptions.h"
#include "kivtextview.h"
#include "modaldriver.h"
#include "prosodyserver.h"
#include "roomoccupant.h"
#include "roomwindow.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "testwait.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QDropEvent>
#include <QtGui/QTextBlock>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <memory>

using KivoraTest::ScriptedPeer;

// The room window's subject dialog, room information and invitations by drag and drop,
// against prosody's group-chat service with slixmpp occupants that read what arrives.
class GCRoomDialogsServerTest : public QObject {
    Q_OBJECT

private:
    using Occupant = RoomTest::Occupant;

    KivoraTest::ServerFixture fixture;
    // Not reset between cases, because they share the server: a room that outlives its case cannot
    // be met again by the next one. The first room is dlgroom1, the second dlgroom2.
    int roomNumber = 0;

    QString newRoom() { return QStringLiteral("dlgroom%1@%2").arg(++roomNumber).arg(fixture.server()->mucDomain()); }

    Occupant occupant(const QString &prefix) { return RoomTest::startOccupant(fixture, prefix); }

    // Our window for the room, with the room's actions; the join has run to its end.
    GCMainDlg *joinRoom(KivAccount *account, const QString &room, const QString &nick)
    {
        return roomWindows.join(fixture.contactList(), account, room, nick);
    }

    static bool enter(Occupant &o, const QString &room, const QString &nick)
    {
        // The peer's reply must be a presence of type "available". No reply within 15 seconds
        // gives an empty result, which the check below turns into false instead of reading it.
        const auto result = o.peer->call(QStringLiteral("join"), { { "room", room }, { "nick", nick } }, 15000);
        return result && result->toObject().value("type").toString() == QLatin1String("available");
    }

    // A room the owner made and configured: named, open to subject changes, real JIDs seen by all.
    static bool openRoom(Occupant &owner, const QString &room, const QString &name, const QString &description)
    {
        // nonAnonymous matters to droppedContactIsInvited(): in a room that hides real addresses,
        // the window would see the nick bob but could not tell that bob's JID is already inside.
        if (!owner.peer->call(
                QStringLiteral("create"), { { "room", room }, { "nick", "Alice" }, { "nonAnonymous", true } }, 15000))
            return false;
        // Creating counts as done once the peer answers, but describing must also report ok, so a
        // refused configuration makes the whole helper return false.
        const auto described = owner.peer->call(
            QStringLiteral("describe"), { { "room", room }, { "name", name }, { "description", description } }, 15000);
        return described && described->toObject().value("ok").toBool();
    }

    // Joins made by joinRoom() go through this object, and init() and cleanup() clear it. Several
    // cases delete their window themselves, so clearing has to cope with windows that are already
    // gone.
    RoomTest::JoinedRoomWindows roomWindows;

    // The next subject change that our nick made; the room's own on joining is passed over.
    static QJsonArray nextSubjects(Occupant &o, bool *hasBody)
    {
        // Our changes are known by the sender ending in /Kiv, so a case must join under exactly
        // that nick. The 10 seconds apply to each event, not to the whole loop. On a timeout the
        // result is an empty array and hasBody keeps the caller's value.
        while (const auto event = o.peer->waitForEvent(QStringLiteral("subjects"), 10000)) {
            if (!event->value("from").toString().endsWith(QLatin1String("/Kiv")))
                continue;
            *hasBody = event->value("hasBody").toBool();
            return event->value("subjects").toArray();
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        // Rooms with cards of their own.
        fixture.server()->enableMucModule(QStringLiteral("vcard_muc"));
        // Room for a subject of some megabytes.
        fixture.server()->setConfigOption(QStringLiteral("c2s_stanza_size_limit"), QStringLiteral("4194304"));
        // Both settings above have to be made before the start. The limit of 4194304 bytes is four
        // times the 1024 * 1024 characters hugeSubjectShowsFoldedWithoutHoldingTheWindow() sends.
        // start() returns an error text, empty on success; a failure here makes Qt Test skip the
        // cases.
        QCOMPARE(fixture.start(), QString());
        QTest::qWait(0);
    }

    void init()
    {
        fixture.newContactList();
        roomWindows.clear();
        // Set anew for each case, so that a change made in one does not reach the next. The option
        // warn-before-clear is not among them: the case that needs it sets it itself and leaves it
        // switched off.
        KivOptions::instance()->setOption(QStringLiteral("options.muc.accept-defaults"), true);
        KivOptions::instance()->setOption(QStringLiteral("options.muc.context.maxstanzas"), -1);
    }

    void cleanup()
    {
        // Also runs after a failed check, which returns from the case at once and skips its own
        // delete of the window. The windows go before the fixture ends the case they were opened
        // in.
        roomWindows.clear();
        fixture.endCase();
    }

    // One "Any Language" tab gives one subject without a language and no body; a second
    // language goes out as a second subject in the same message.
    // A subject of a megabyte in one word shows folded and holds the window no longer than
    // a short one; the topic dialog has all of it.
    void hugeSubjectShowsFoldedWithoutHoldingTheWindow()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("hme")));
        QVERIFY(me);
        Occupant alice = occupant(QStringLiteral("halice"));
        const QString room = newRoom();
        QVERIFY(openRoom(alice, room, QStringLiteral("Huge"), QString()));
        // A QPointer becomes null when the window is destroyed, so later checks cannot follow a
        // dangling pointer.
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        dlg->resize(720, 420);
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        auto *log = dlg->chatView()->findChild<KivTextView *>();
        QVERIFY(log);

        // The longest the event loop went without turning while the subject came.
        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = 0;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(20);
        // A tick is due every 20 ms, but only fires when the event loop turns, so the distance
        // between two ticks shows how long something held it. Ticks at 40 and 2540 ms give a gap
        // of 2500. The timer is declared after the values it writes and is therefore destroyed
        // before them.
        connect(&ticker, &QTimer::timeout, &ticker, [&] {
            longestGap = qMax(longestGap, clock.elapsed() - lastTick);
            lastTick = clock.elapsed();
        });
        ticker.start();
        // The peer repeats the single letter itself, which gives 1048576 characters with no place
        // to break a word, the hard case for layout and word search.
        const int length = 1024 * 1024;
        QVERIFY(alice.peer->call(
            QStringLiteral("subject"), { { "room", room }, { "subject", "k" }, { "repeat", length } }, 30000));
        // The size must match exactly, so a subject cut short on the way runs into the timeout.
        QVERIFY(KivoraTest::waitUntil([&] { return dlg->topic().size() == length; }, 30000));
        // Laid out and painted, as the user sees it.
        log->viewport()->repaint();
        // repaint() paints before it returns, while update() would only queue the work, so the
        // cost falls within the measured time.
        dlg->repaint();
        // A blocked stretch enters longestGap only at the next tick. If painting took 3 seconds,
        // the last tick is 3 seconds old and this waits until a new one has recorded it; what may
        // still be unrecorded is below 100 ms. The second condition demands at least one tick.
        QVERIFY(KivoraTest::waitUntil([&] { return clock.elapsed() - lastTick < 100 && lastTick > 0; }, 10000));
        QVERIFY2(longestGap < 2000 * KivoraTest::slowdown(), qPrintable(QString::number(longestGap)));

        const QString line = log->document()->lastBlock().text();
        // The size is taken from the document, not from what is visible: the folded line itself
        // must be short, under 5000 characters against more than a million in the subject.
        QVERIFY2(line.size() < 5000, qPrintable(QString::number(line.size())));
        QVERIFY2(line.endsWith(QStringLiteral("\u2026 Show all\u2026")), qPrintable(line.right(40)));
        QVERIFY(line.contains(QLatin1String("has set the topic to")));
        // A copy of the log has the whole subject.
        QVERIFY(log->getPlainText().contains(QString(length, QLatin1Char('k'))));
        // Pictures go to KIVORA_BUILD_DIR, or to the current directory if that is not set. A
        // picture that cannot be saved fails the case.
        QVERIFY(dlg->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/gchugesubject.png")));

        QAction *setTopic = dlg->roomAction(QStringLiteral("gchat_set_topic"));
        QVERIFY(setTopic);
        QTRY_VERIFY(setTopic->isEnabled());
        // Starts a new measurement for the dialog. lastTick is kept, so the first gap may also
        // include work done since the last tick, such as saving the picture.
        longestGap = 0;
        setTopic->trigger();
        // The dialog is looked up straight after trigger(), so the action has to open it without
        // blocking; a nested exec() would hold the test here.
        QPointer<GroupchatTopicDlg> topicDlg = dlg->findChild<GroupchatTopicDlg *>();
        QVERIFY(topicDlg);
        QVERIFY(QTest::qWaitForWindowExposed(topicDlg));
        topicDlg->repaint();
        // A default LangId is the key of the text that has no language.
        QCOMPARE(topicDlg->topics().value(LanguageManager::LangId()).size(), length);
        QVERIFY(KivoraTest::waitUntil([&] { return clock.elapsed() - lastTick < 100; }, 10000));
        // Shaping a megabyte of text takes its time; searching it for word ends took minutes.
        QVERIFY2(longestGap < 10000 * KivoraTest::slowdown(), qPrintable(QString::number(longestGap)));
        topicDlg->reject();
    }

    // Watches each change at two points: the tap sees the XML as the client writes it, bob sees
    // what the room passes on. The second round needs both, because two subjects leave and only
    // one arrives.
    void topicDialogSendsOneSubjectPerLanguage()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("tme")));
        QVERIFY(me);
        Occupant alice = occupant(QStringLiteral("talice"));
        const QString room = newRoom();
        QVERIFY(openRoom(alice, room, QStringLiteral("Plans"), QString()));
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        Occupant bob = occupant(QStringLiteral("tbob"));
        QVERIFY(enter(bob, room, QStringLiteral("bob")));

        QStringList sent;
        QObject tap; // the client outlives this function and what the tap writes to
        connect(me->client(), &XMPP::Client::xmlOutgoing, &tap, [&sent](const QString &xml) {
            if (xml.contains(QLatin1String("<subject")))
                sent.append(xml);
        });
        QAction *setTopic = dlg->roomAction(QStringLiteral("gchat_set_topic"));
        QVERIFY(setTopic);
        QTRY_VERIFY(setTopic->isEnabled());
        setTopic->trigger();
        QPointer<GroupchatTopicDlg> topicDlg = dlg->findChild<GroupchatTopicDlg *>();
        QVERIFY(topicDlg);
        QVERIFY(topicDlg->isVisible());
        // Asking again raises the open dialog.
        setTopic->trigger();
        QCOMPARE(dlg->findChildren<GroupchatTopicDlg *>().size(), 1);
        QTabWidget *tabs = topicDlg->tabs();
        QCOMPARE(tabs->count(), 1);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Any Language"));
        auto *edit = qobject_cast<QPlainTextEdit *>(tabs->widget(0));
        QVERIFY(edit);
        QCOMPARE(edit->toPlainText(), QString());
        // The markup characters must survive escaping in XML and come back unchanged, both at
        // bob's end and in our window's topic.
        edit->setPlainText(QStringLiteral("Plans for Kivora <b>&</b>"));
        QVERIFY(topicDlg->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/gctopicdlg.png")));
        topicDlg->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        // The dialog deletes itself some time after closing, which sets the pointer to null.
        // Waiting for that also makes sure the later findChild() cannot return this old dialog.
        QTRY_VERIFY(!topicDlg);

        // Starts as true so that a timeout in nextSubjects(), which leaves it untouched, cannot
        // pass for a message without a body.
        bool hasBody = true;
        QJsonArray subjects = nextSubjects(bob, &hasBody);
        QCOMPARE(subjects.size(), 1);
        QCOMPARE(subjects.at(0).toObject().value("lang").toString(), QString());
        QCOMPARE(subjects.at(0).toObject().value("text").toString(), QStringLiteral("Plans for Kivora <b>&</b>"));
        QVERIFY(!hasBody);
        QTRY_COMPARE(dlg->topic(), QStringLiteral("Plans for Kivora <b>&</b>"));

        // By now bob has received the change, so its stanza must already be in the list.
        QCOMPARE(sent.size(), 1);
        // Counts opening tags only, since "</subject>" does not contain "<subject". One element
        // therefore counts as 1, with or without attributes.
        QCOMPARE(sent.first().count(QLatin1String("<subject")), 1);
        QVERIFY(!sent.first().contains(QLatin1String("xml:lang")));
        QVERIFY(!sent.first().contains(QLatin1String("<body")));

        // The dialog opens with the subject the room has; a German tab joins it.
        setTopic->trigger();
        topicDlg = dlg->findChild<GroupchatTopicDlg *>();
        QVERIFY(topicDlg);
        QCOMPARE(topicDlg->tabs()->count(), 1);
        QCOMPARE(qobject_cast<QPlainTextEdit *>(topicDlg->tabs()->widget(0))->toPlainText(),
            QStringLiteral("Plans for Kivora <b>&</b>"));
        // Only the language is set, and the tag expected below is therefore plain "de" with no
        // country part.
        LanguageManager::LangId german;
        german.language = QLocale::German;
        qobject_cast<QPlainTextEdit *>(topicDlg->tabs()->widget(0))->setPlainText(QStringLiteral("Plans"));
        topicDlg->addLanguageTab(german, QStringLiteral("Pläne"));
        topicDlg->accept();
        // Both subjects leave in one message; the room keeps and passes on the first.
        QTRY_COMPARE(sent.size(), 2);
        QCOMPARE(sent.at(1).count(QLatin1String("<subject")), 2);
        QVERIFY(sent.at(1).contains(QLatin1String("<subject>Plans</subject>")));
        QVERIFY(sent.at(1).contains(QStringLiteral("<subject xml:lang=\"de\">Pläne</subject>")));
        QVERIFY(!sent.at(1).contains(QLatin1String("<body")));
        subjects = nextSubjects(bob, &hasBody);
        QCOMPARE(subjects.size(), 1);
        QCOMPARE(subjects.at(0).toObject().value("text").toString(), QStringLiteral("Plans"));
        QVERIFY(!hasBody);
        delete dlg;
    }

    // A room without a name of its own is named by its card: the nickname, else the full
    // name; its owner's new card renames it in our window at once, and a name given in
    // the room's settings comes first.
    void theRoomsCardNamesTheRoom()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("vme")));
        QVERIFY(me);
        Occupant alice = occupant(QStringLiteral("valice"));
        const QString room = newRoom();
        // openRoom() is not used here because it would give the room a name in its settings, and
        // that name would hide the one from the card.
        QVERIFY(alice.peer->call(
            QStringLiteral("create"), { { "room", room }, { "nick", "Alice" }, { "nonAnonymous", true } }, 15000));
        const auto card = [&](const QString &fn, const QString &nickname) {
            const auto result = alice.peer->call(
                QStringLiteral("card"), { { "room", room }, { "fn", fn }, { "nickname", nickname } }, 15000);
            return result && result->toObject().value("ok").toBool();
        };
        // The card is in place before we join, so this first name has to be fetched on joining;
        // the later changes reach a window that is already open.
        QVERIFY(card(QStringLiteral("Kivora Lounge"), QString()));

        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->getDisplayName(), QStringLiteral("Kivora Lounge"), 10000);
        QCOMPARE(dlg->desiredCaption(), QStringLiteral("Kivora Lounge"));
        QVERIFY(dlg->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/gcroomcardname.png")));

        // The full name stays as it was and only a nickname is added, so a change from "Kivora
        // Lounge" to "Lounge" can come from nothing but the nickname's precedence.
        QVERIFY(card(QStringLiteral("Kivora Lounge"), QStringLiteral("Lounge")));
        QTRY_COMPARE_WITH_TIMEOUT(dlg->getDisplayName(), QStringLiteral("Lounge"), 10000);

        // The card still has both of its names at this point, so "Kivora Hall" shows that the
        // settings outrank them.
        QVERIFY(alice.peer->call(
            QStringLiteral("describe"), { { "room", room }, { "name", "Kivora Hall" }, { "description", "" } }, 15000));
        QTRY_COMPARE_WITH_TIMEOUT(dlg->getDisplayName(), QStringLiteral("Kivora Hall"), 10000);
        delete dlg;
    }

    // The information dialog shows what the room's discovery tells, as plain text.
    void informationShowsTheRoomsDiscovery()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("ime")));
        QVERIFY(me);
        Occupant alice = occupant(QStringLiteral("ialice"));
        const QString room = newRoom();
        QVERIFY(openRoom(alice, room, QStringLiteral("Kivora Lounge"), QStringLiteral("Talk about <i>Kivora</i>")));
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        // Only the name is waited for. The description and display name are read at once
        // afterwards, so they must be in place as soon as the name is.
        QTRY_COMPARE(dlg->roomDiscoName(), QStringLiteral("Kivora Lounge"));
        QCOMPARE(dlg->roomDescription(), QStringLiteral("Talk about <i>Kivora</i>"));
        QCOMPARE(dlg->getDisplayName(), QStringLiteral("Kivora Lounge"));

        QAction *info = dlg->roomAction(QStringLiteral("gchat_info"));
        QVERIFY(info);
        QVERIFY(info->isEnabled());
        info->trigger();
        QPointer<QDialog> infoDlg = dlg->findChild<QDialog *>(QStringLiteral("MucInfo"));
        QVERIFY(infoDlg);
        QCOMPARE(infoDlg->windowTitle(), QStringLiteral("Kivora Lounge"));
        auto *name = infoDlg->findChild<QLabel *>(QStringLiteral("lblDiscoName"));
        auto *desc = infoDlg->findChild<QLabel *>(QStringLiteral("lblMucDesc"));
        auto *jidLabel = infoDlg->findChild<QLabel *>(QStringLiteral("lblMucJid"));
        QVERIFY(name && desc && jidLabel);
        QCOMPARE(name->text(), QStringLiteral("Kivora Lounge"));
        // Comparing the text is not enough: a QLabel left at its automatic format would return the
        // same string from text() but draw the tags as italics.
        QCOMPARE(desc->textFormat(), Qt::PlainText);
        QCOMPARE(desc->text(), QStringLiteral("Talk about <i>Kivora</i>"));
        // The address, unlike the description, is meant to be a link. One arg() call fills both
        // places marked %1.
        QCOMPARE(jidLabel->text(), QStringLiteral("<a href=\"xmpp:%1?join\">%1</a>").arg(room));
        QVERIFY(infoDlg->findChild<QWidget *>(QStringLiteral("tab_vcard")));
        QVERIFY(infoDlg->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/gcroominfo.png")));
        infoDlg->close();
        QTRY_VERIFY(!infoDlg);
        delete dlg;
    }

    // A dropped contact gets a mediated invitation; an occupant's own JID does not.
    void droppedContactIsInvited()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("dme")));
        QVERIFY(me);
        Occupant bob = occupant(QStringLiteral("dbob"));
        Occupant carol = occupant(QStringLiteral("dcarol"));
        Occupant alice = occupant(QStringLiteral("dalice"));
        const QString room = newRoom();
        QVERIFY(openRoom(alice, room, QStringLiteral("Invitations"), QString()));
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        QVERIFY(enter(bob, room, QStringLiteral("bob")));
        // The window has to know of bob before his JID is dropped. His own join reply does not
        // prove that our client has seen his presence, and without it he would look like someone
        // to invite.
        QTRY_VERIFY(dlg->occupantNicks().contains(QStringLiteral("bob")));

        // Delivers the two events directly, with no real drag, and sendEvent() returns only after
        // they are handled, so the data on the stack lives long enough. The result tells whether
        // the drag was accepted on entering, not whether an invitation went out: it has to be true
        // for bob as well.
        auto drop = [&dlg](const QString &text) {
            QMimeData data;
            data.setText(text);
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(dlg, &enter);
            QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(dlg, &dropped);
            return enter.isAccepted();
        };
        QStringList invitations;
        QObject tap; // the client outlives this function and what the tap writes to
        connect(me->client(), &XMPP::Client::xmlOutgoing, &tap, [&invitations](const QString &xml) {
            if (xml.contains(QLatin1String("<invite")))
                invitations.append(xml);
        });
        // Bob is in the room already: nothing goes out for him; then carol is invited.
        QVERIFY(drop(bob.jid));
        // The order gives the check its force. An invitation for bob would have been written
        // before carol's, so once hers has arrived, a count of 1 shows that his drop sent none.
        QVERIFY(drop(carol.jid));
        const auto invite = carol.peer->waitForEvent(QStringLiteral("invite"), 10000);
        QVERIFY(invite);
        QCOMPARE(invite->value("room").toString(), room);
        QCOMPARE(invitations.size(), 1);
        QVERIFY(invitations.first().contains(carol.jid));
        QVERIFY(!invitations.first().contains(bob.jid));
        delete dlg;
    }

    // Clearing asks first; Yes to All clears and never asks again.
    void clearingWarnsUntilYesToAll()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("cme")));
        QVERIFY(me);
        // Has to be set here, as init() does not do it and this case ends with the option off.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.warn-before-clear"), true);
        // No peer made this room; our own join creates it.
        QPointer<GCMainDlg> dlg = joinRoom(me, newRoom(), QStringLiteral("Kiv"));
        QVERIFY(dlg);
        QAction *clear = dlg->roomAction(QStringLiteral("gchat_clear"));
        QVERIFY(clear);
        {
            KivoraTest::ModalDriver modals;
            // The answers are queued before the action is triggered, because a modal box keeps
            // trigger() from returning until it is answered. The first box gets No, the second Yes
            // to All.
            modals.thenClick(QMessageBox::No).thenClick(QMessageBox::YesToAll);
            clear->trigger();
            // No must leave the warning switched on, otherwise the second trigger would show no
            // box and done() below would fail.
            QVERIFY(KivOptions::instance()->getOption(QStringLiteral("options.ui.chat.warn-before-clear")).toBool());
            clear->trigger();
            QVERIFY(modals.done());
            QCOMPARE(modals.titles, (QStringList { "Warning", "Warning" }));
            QVERIFY(modals.saw(QStringLiteral("Are you sure you want to clear the chat window?\n(note: does not "
                                              "affect saved history)")));
        }
        QVERIFY(!KivOptions::instance()->getOption(QStringLiteral("options.ui.chat.warn-before-clear")).toBool());
        // A second driver with no answers queued, made after the block above has ended the first.
        // A box that still appeared would leave its title here.
        KivoraTest::ModalDriver none;
        clear->trigger();
        QVERIFY(none.titles.isEmpty());
        delete dlg;
    }
};

// A class with Q_OBJECT declared in a .cpp needs its generated .moc included after the class, or
// the meta-object code is missing at link time.
KIVORA_TEST(GCRoomDialogsServerTest)

#include "tst_gcroomdialogs_server.moc"
