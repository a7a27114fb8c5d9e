/*
 * Puts the running program into a room with two scripted occupants and checks that the private
 * talk with one stays apart from the talk with the other and from the room. startInRoom builds the
 * session, the occupants and the room; chatFrom lets an occupant send a private message and opens
 * it as the next queued event. The cases then compare windows, conversations, contact entries and
 * the reloaded history. Each run of a case has its own program session and its own numbered room,
 * and cleanup ends the session before the next one starts.
 */
#include "testregistry.h"

#include "chatedit.h"
#include "conferencebookmark.h"
#include "conversations.h"
#include "eventqueue.h"
#include "groupchatwindow.h"
#include "kivaccount.h"
#include "kivchatdlg.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "programstart.h"
#include "roomoccupant.h"
#include "rooms.h"
#include "serverfixture.h"
#include "testwait.h"
#include "userlistitem.h"
#include "windowsof.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTextEdit>

#include <memory>

namespace {

// The log view's text without formatting, or an empty string when either named widget isn't there,
// so that a polling caller keeps waiting.
QString shownText(QWidget *window)
{
    auto *view = window->findChild<QWidget *>(QStringLiteral("log"));
    auto *text = view ? view->findChild<QTextEdit *>(QStringLiteral("chatTextView")) : nullptr;
    return text ? text->toPlainText() : QString();
}

// Finds a window by its object name, which needs no header of its class; hidden windows of that
// name are passed over.
QWidget *shownWindowNamed(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName() == name)
            return widget;
    }
    return nullptr;
}

// A null item gives an empty list, so when find() has no entry the comparison fails with a
// readable message instead of a crash.
QStringList resourceNamesOf(const UserListItem *item)
{
    QStringList names;
    if (item) {
        for (const ContactResource &resource : item->userResourceList())
            names.append(resource.name());
    }
    return names;
}

} // namespace

// Private chats with the occupants of a room of the private prosody's group-chat service,
// in the running program: Ana, the room's owner, and Ben are slixmpp occupants; the user
// is in the room as "Kiv".
class PrivateChatsServerTest : public QObject {
    Q_OBJECT

private:
    using Occupant = RoomTest::Occupant;

    // True when the command gave an answer within 15 seconds. What the answer says is dropped, so
    // the making of the room, which needs it, calls the peer itself.
    static bool call(Occupant &o, const char *command, const QJsonObject &args)
    {
        return o.peer->call(QString::fromLatin1(command), args, 15000).has_value();
    }

    // An occupant's address is the room's with the nick as its resource: "Ana" in the first room
    // is private1 at the group-chat domain, resource "Ana". It needs room, so it can be used only
    // after startInRoom has set that.
    XMPP::Jid occupant(const char *nick) const { return XMPP::Jid(room).withResource(QLatin1String(nick)); }

    // The user's session joins the room Ana made; Ben is in it already.
    void startInRoom(const QString &profile, bool roomShowsAddresses)
    {
        // A failed QVERIFY leaves only this function and not the test that called it, so callers
        // must ask QTest::currentTestFailed() before they use the session.
        session = KivoraTest::startProgram(profile);
        QVERIFY(session);
        me = fixture.onlineAccountIn(session->contactList(), QStringLiteral("pc"));
        QVERIFY(me);
        // The quiet start after the login is over.
        me->enableNotifyOnline();
        QVERIFY(me->notifyOnlineAllowed());
        // Set up before the user joins, so it records popups about occupants who were there
        // already as well as about later ones. An empty record would mean nothing while online
        // notices are held back, hence the check just above.
        popups = std::make_unique<QSignalSpy>(me, &KivAccount::popupRequested);
        ana = RoomTest::startOccupant(fixture, QStringLiteral("ana"));
        ben = RoomTest::startOccupant(fixture, QStringLiteral("ben"));
        QVERIFY(!ana.jid.isEmpty() && !ben.jid.isEmpty());
        // The counter goes up first, so the rooms are private1, private2 and so on, and no case
        // meets the occupants or the history of an earlier room.
        room = QStringLiteral("private%1@%2").arg(++roomNumber).arg(fixture.server()->mucDomain());
        const auto created = ana.peer->call(QStringLiteral("create"),
            { { "room", room }, { "nick", "Ana" }, { "nonAnonymous", roomShowsAddresses } }, 15000);
        // An answer alone isn't enough: it must also say that the room's configuration went
        // through, since the cases depend on whether addresses are shown.
        QVERIFY(created && created->toObject().value("configured").toObject().value("ok").toBool());
        QVERIFY(call(ben, "join", { { "room", room }, { "nick", "Ben" } }));

        me->actionJoin(
            ConferenceBookmark(QString(), XMPP::Jid(room), ConferenceBookmark::Never, QStringLiteral("Kiv"), QString()),
            true, true);
        // The room's window alone would be too early a sign. The cases go on to address Ana and
        // Ben, so both must be known as occupants first.
        QVERIFY(KivoraTest::waitUntil(
            [this] {
                return KivoraTest::windowOf<GroupChatWindow>(me, XMPP::Jid(room))
                    && me->rooms()->isOccupant(occupant("Ana")) && me->rooms()->isOccupant(occupant("Ben"));
            },
            15000));
    }

    // The chat window that a private message of the occupant opens, read as the user
    // reads the queued message.
    KivChatDlg *chatFrom(Occupant &o, const char *nick, const QString &body)
    {
        const XMPP::Jid from = occupant(nick);
        if (!call(o, "private", { { "to", occupant("Kiv").full() }, { "body", body } }))
            return nullptr;
        // The message travels through the server, so the next event may be opened only when this
        // occupant's one event is in the queue.
        if (!KivoraTest::waitUntil([&] { return me->eventQueue()->count(from, true) == 1; }, 10000))
            return nullptr;
        // Takes whichever event is next and isn't told the sender, so nothing else may be queued
        // ahead of the message.
        session->recvNextEvent();
        KivChatDlg *window = nullptr;
        // The window can exist before its text does, so it counts only with the body in it. A
        // timeout gives null even if a window did appear.
        const bool shown = KivoraTest::waitUntil(
            [&] {
                window = KivoraTest::windowOf<KivChatDlg>(me, from, true);
                return window && shownText(window).contains(body);
            },
            10000);
        return shown ? window : nullptr;
    }

    KivoraTest::ServerFixture fixture;
    // Made by startInRoom and deleted in cleanup; me is used only while this session lives.
    KivCon *session = nullptr;
    KivAccount *me = nullptr;
    Occupant ana;
    Occupant ben;
    QString room;
    int roomNumber = 0;
    std::unique_ptr<QSignalSpy> popups;

private slots:
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }
    void init() { fixture.newContactList(); }

    void cleanup()
    {
        // The spy watches the account, so it goes while the account is still there. Assigning
        // empty occupants lets go of their peers before the program ends, and me is cleared along
        // with the session it came from.
        popups.reset();
        ana = Occupant();
        ben = Occupant();
        delete session;
        session = nullptr;
        me = nullptr;
        fixture.endCase();
        KivOptions::reset();
    }

    void eachOccupantHasAChatOfItsOwn_data()
    {
        // The rows differ only in whether occupants' real addresses can be seen, which decides the
        // add-contact action and realJid() at the end of the case.
        QTest::addColumn<bool>("roomShowsAddresses");
        QTest::newRow("room shows real addresses") << true;
        QTest::newRow("room hides real addresses") << false;
    }

    void eachOccupantHasAChatOfItsOwn()
    {
        QFETCH(bool, roomShowsAddresses);
        startInRoom(QStringLiteral("privatechats"), roomShowsAddresses);
        if (QTest::currentTestFailed())
            return;

        QPointer<KivChatDlg> anaChat = chatFrom(ana, "Ana", QStringLiteral("psst"));
        QVERIFY(anaChat);
        QVERIFY(anaChat->isPrivateChat());
        // The chat is with Ana, under her nick, not with the room.
        QCOMPARE(anaChat->getDisplayName(), QStringLiteral("Ana"));
        QVERIFY2(shownText(anaChat).contains(QStringLiteral("Ana")), qPrintable(shownText(anaChat)));
        // The room's node is the part before the at sign, so for the first room the text
        // "private1" may not appear.
        QVERIFY2(!shownText(anaChat).contains(XMPP::Jid(room).node()), qPrintable(shownText(anaChat)));

        QPointer<KivChatDlg> benChat = chatFrom(ben, "Ben", QStringLiteral("hello from Ben"));
        QVERIFY(benChat);
        QVERIFY(benChat != anaChat);
        QCOMPARE(benChat->getDisplayName(), QStringLiteral("Ben"));
        QVERIFY(!shownText(anaChat).contains(QStringLiteral("hello from Ben")));
        // Each occupant's chat is a conversation of its own, kept under the nick; the room
        // has none.
        Conversation *anaConversation = me->conversations()->find(occupant("Ana"));
        Conversation *benConversation = me->conversations()->find(occupant("Ben"));
        QVERIFY(anaConversation && benConversation);
        QVERIFY(anaConversation != benConversation);
        QVERIFY(anaConversation->isPrivateChat());
        QCOMPARE(anaConversation->jid().full(), occupant("Ana").full());
        QCOMPARE(anaChat->conversation(), anaConversation);
        QCOMPARE(benChat->conversation(), benConversation);
        // Reads the bodies from the conversation's timeline and not from the window, so the
        // separation is checked in the stored messages as well as in what is drawn.
        const auto bodies = [](const Conversation *conversation) {
            QStringList said;
            for (const ConversationMessage &entry : conversation->timeline())
                said.append(entry.message.displayMessage().body());
            return said;
        };
        QVERIFY(bodies(anaConversation).contains(QStringLiteral("psst")));
        QVERIFY(!bodies(anaConversation).contains(QStringLiteral("hello from Ben")));
        QVERIFY(bodies(benConversation).contains(QStringLiteral("hello from Ben")));
        QVERIFY(!me->conversations()->find(XMPP::Jid(room)));

        // Ben's presence is his chat's business only.
        QVERIFY(call(ben, "status", { { "room", room }, { "nick", "Ben" }, { "show", "away" }, { "text", "lunch" } }));
        // Ben's chat has to show the status before Ana's is looked at; any earlier, its absence
        // there would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(shownText(benChat).contains(QStringLiteral("lunch")), 10000);
        QVERIFY2(!shownText(anaChat).contains(QStringLiteral("lunch")), qPrintable(shownText(anaChat)));
        QCOMPARE(anaChat->getDisplayName(), QStringLiteral("Ana"));
        // The lists are compared whole, so a presence filed under the room's address would show as
        // an extra name, such as "Ben" beside "Muc".
        QCOMPARE(resourceNamesOf(me->find(XMPP::Jid(room))), QStringList { QStringLiteral("Muc") });
        QCOMPARE(resourceNamesOf(me->find(occupant("Ana"))), QStringList { QStringLiteral("Ana") });
        QCOMPARE(resourceNamesOf(me->find(occupant("Ben"))), QStringList { QStringLiteral("Ben") });

        // Nobody entering the room, before the user or after, is a contact coming online.
        Occupant cy = RoomTest::startOccupant(fixture, QStringLiteral("cy"));
        QVERIFY(call(cy, "join", { { "room", room }, { "nick", "Cy" } }));
        // Ana and Ben were in the room before the user and Cy came after, so from here on the spy
        // has met both kinds of entry.
        QTRY_VERIFY_WITH_TIMEOUT(me->rooms()->isOccupant(occupant("Cy")), 10000);
        // The signal's second argument is an address; it's printed so that a failure names the
        // occupant the popup was about.
        for (const QList<QVariant> &popup : std::as_const(*popups))
            QVERIFY2(popup.at(0).toInt() != 1, qPrintable(popup.at(1).value<XMPP::Jid>().full()));
        QCOMPARE(resourceNamesOf(me->find(XMPP::Jid(room))), QStringList { QStringLiteral("Muc") });

        // Adding the contact adds the person behind the nick, when the room tells who it is.
        QAction *adding = anaChat->chatAction(QStringLiteral("chat_add_contact"));
        QVERIFY(adding);
        // The action exists in both rows and is merely hidden where the room keeps addresses to
        // itself, so finding it isn't enough.
        QCOMPARE(adding->isVisible(), roomShowsAddresses);
        QCOMPARE(anaChat->realJid().bare(), roomShowsAddresses ? ana.jid : QString());
        if (roomShowsAddresses) {
            adding->trigger();
            QPointer<QWidget> dialog;
            // The assignment inside the macro is intended: the lookup is repeated until the dialog
            // is up, and dialog keeps the last result.
            QTRY_VERIFY(dialog = shownWindowNamed(QStringLiteral("AddUser")));
            QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("le_jid"))->text(), ana.jid);
            QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("le_nick"))->text(), QStringLiteral("Ana"));
            // The dialog is deleted without being accepted, as only the fields it was filled with
            // matter here.
            delete dialog.data();
        }
        // One name for each row, so the second picture doesn't overwrite the first.
        QVERIFY(anaChat->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR")
            + (roomShowsAddresses ? QStringLiteral("/privatechat-known.png")
                                  : QStringLiteral("/privatechat-hidden.png"))));
    }

    // The chat with an occupant opens with what was said in it, and only that.
    void aPrivateChatPreloadsItsOwnHistory()
    {
        // With addresses hidden, the nick in the room is all that tells one occupant's history
        // from another's.
        startInRoom(QStringLiteral("privatehistory"), false);
        if (QTest::currentTestFailed())
            return;
        QPointer<KivChatDlg> anaChat = chatFrom(ana, "Ana", QStringLiteral("first words"));
        QVERIFY(anaChat);
        auto *edit = anaChat->findChild<ChatEdit *>();
        QVERIFY(edit);
        // The window system grants activation and focus in its own time, and typing waits for
        // both.
        QTRY_VERIFY(anaChat->window()->isActiveWindow());
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClicks(edit, QStringLiteral("my answer"));
        QTest::keyClick(edit, Qt::Key_Return);
        // Ana receiving the answer shows that it was really sent before the window is closed.
        const auto answered = ana.peer->waitForEvent(QStringLiteral("chat"), 10000);
        QVERIFY(answered);
        QCOMPARE(answered->value("body").toString(), QStringLiteral("my answer"));
        // Her message came in just now: the user closes all the same.
        anaChat->setCloseConfirmation([] { return true; });
        anaChat->close();
        // The pointer clears only when the dialog has been deleted, so the window found next is a
        // new one and the old text in it was loaded, not left over.
        QTRY_VERIFY(!anaChat);

        // Opened again from the room's occupant list.
        me->invokeGCChat(occupant("Ana"));
        QTRY_VERIFY(anaChat = KivoraTest::windowOf<KivChatDlg>(me, occupant("Ana"), true));
        // Both directions must come back: her words and the user's own answer.
        QTRY_VERIFY_WITH_TIMEOUT(shownText(anaChat).contains(QStringLiteral("first words")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shownText(anaChat).contains(QStringLiteral("my answer")), 10000);

        me->invokeGCChat(occupant("Ben"));
        QPointer<KivChatDlg> benChat;
        QTRY_VERIFY(benChat = KivoraTest::windowOf<KivChatDlg>(me, occupant("Ben"), true));
        // Ben says nothing in this case, so there is no text to wait for. The end of the history
        // load is the moment from which missing text counts as proof.
        QTRY_VERIFY(!benChat->historyBufferPending());
        QVERIFY2(!shownText(benChat).contains(QStringLiteral("my answer")), qPrintable(shownText(benChat)));
        QVERIFY2(!shownText(benChat).contains(QStringLiteral("first words")), qPrintable(shownText(benChat)));
    }
};

KIVORA_TEST(PrivateChatsServerTest)
#include "tst_privatechats_server.moc"
