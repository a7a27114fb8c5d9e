#include "testregistry.h"

#include "chatdlg.h"
#include "chatedit.h"
#include "client.h"
#include "conferencebookmark.h"
#include "contacticons.h"
#include "eventqueue.h"
#include "externalcomponent.h"
#include "fancypopup.h"
#include "gcmaindlg.h"
#include "gcusermodel.h"
#include "gcuserview.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "kivpopup.h"
#include "mainwin.h"
#include "menuchooser.h"
#include "modaldriver.h"
#include "prosodyserver.h"
#include "room.h"
#include "roomoccupant.h"
#include "rooms.h"
#include "scriptedpeer.h"
#include "sendbuttontemplatesmenu.h"
#include "serverfixture.h"
#include "statustype.h"
#include "tabdlg.h"
#include "testprofile.h"
#include "testwait.h"
#include "userlistitem.h"
#include "windowsof.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QTextDocumentFragment>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>

#include <memory>

namespace RoomWindowTest {

void setOption(const char *key, const QVariant &value)
{
    KivOptions::instance()->setOption(QLatin1String(key), value);
}

QAction *entryNamed(const QWidget *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The shown top-level windows of that class.
QList<QWidget *> shownWindows(const char *className)
{
    QList<QWidget *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->inherits(className))
            found.append(widget);
    }
    return found;
}

const QString crowdName = QStringLiteral("crowd");
const QString crowdSecret = QStringLiteral("crowd-secret");

// An occupant's presence as a room sends it: moderators first, every tenth a visitor.
QByteArray occupantPresence(const QString &room, int i, const QString &to, const QByteArray &extra = {})
{
    const char *role = i < 10 ? "moderator" : (i % 10 == 9 ? "visitor" : "participant");
    return "<presence from='" + room.toUtf8() + "/occupant" + QByteArray::number(i) + "' to='" + to.toUtf8() + "'>"
        + extra + "<x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='none' role='" + role
        + "'/></x></presence>";
}

// Whether each listed occupant is found at the row it is shown in.
bool everyRowFound(const GCUserModel *model)
{
    for (int group = 0; group < 3; ++group) {
        const QModelIndex parent = model->index(group, 0);
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex at = model->index(row, 0, parent);
            const QString nick = at.data().toString();
            if (model->findEntryIndex(nick) != at) {
                qWarning("%s is not found at row %d of group %d", qPrintable(nick), row, group);
                return false;
            }
        }
    }
    return true;
}

// The role of the nick as the window's occupant list shows it, and the group it lists
// it under (0 moderators, 1 participants, 2 visitors); -1 and -1 when it lists none.
QPair<int, int> listedRole(const GCUserModel *model, const QString &nick)
{
    const GCUserModel::EntryPtr entry = model->findEntry(nick);
    if (!entry)
        return { -1, -1 };
    return { int(entry->status.mucItem().role()), model->findEntryIndex(nick).parent().row() };
}

// The role of the nick in the room's model; -1 when it has no such occupant.
int modelRole(const Room *room, const QString &nick)
{
    const Room::Occupant *occupant = room->occupant(nick);
    return occupant ? int(occupant->status.mucItem().role()) : -1;
}

// The passive popups on screen whose text, as the user reads it, holds the words.
int popupsSaying(const QString &words)
{
    int found = 0;
    for (KivPopup *popup : KivPopup::shownPopups()) {
        for (QLabel *label : popup->window()->findChildren<QLabel *>()) {
            const QString text = label->textFormat() == Qt::PlainText
                ? label->text()
                : QTextDocumentFragment::fromHtml(label->text()).toPlainText();
            if (text.contains(words)) {
                ++found;
                break;
            }
        }
    }
    return found;
}

QString shot(const QString &name)
{
    return qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QLatin1Char('/') + name;
}

} // namespace RoomWindowTest

// The room window as the running program makes it: a profile's session whose accounts
// join rooms of the private prosody through the join dialog, with slixmpp occupants; the
// windows it opens are the program's own.
class GCRoomWindowServerTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ServerFixture fixture;
    KivCon *session = nullptr;
    KivAccount *alice = nullptr;
    int roomNumber = 0;

    void startSession(const QString &profile)
    {
        QVERIFY(KivoraTest::freshProfile(profile));
        session = new KivCon;
        QVERIFY(session->init());
        RoomWindowTest::setOption("options.muc.accept-defaults", true);
        alice = newAccount(QStringLiteral("rw"));
        QVERIFY(alice);
    }

    KivAccount *newAccount(const QString &prefix)
    {
        KivAccount *account = session->contactList()->createAccount(fixture.record(fixture.freshUser(prefix)));
        return KivoraTest::goOnline(account) ? account : nullptr;
    }

    QString newRoom() { return QStringLiteral("window%1@%2").arg(++roomNumber).arg(fixture.server()->mucDomain()); }

    // An occupant who made the room and opened it to others.
    RoomTest::Occupant owner(const QString &room, const QString &nick)
    {
        RoomTest::Occupant o = RoomTest::startOccupant(fixture, QStringLiteral("owner"));
        if (o.jid.isEmpty()
            || !o.peer->call(
                QStringLiteral("create"), { { "room", room }, { "nick", nick }, { "nonAnonymous", true } }, 15000))
            o.jid.clear();
        return o;
    }

    // The owner of the room startInRoomOfBob made.
    RoomTest::Occupant roomOwner;

    // A session with the profile and a fresh room that Bob made; the room's JID, empty
    // (the case failed) when either is missing.
    QString startInRoomOfBob(const QString &profile)
    {
        startSession(profile);
        if (QTest::currentTestFailed())
            return QString();
        const QString room = newRoom();
        roomOwner = owner(room, QStringLiteral("Bob"));
        if (roomOwner.jid.isEmpty()) {
            QTest::qFail("Bob could not make the room", __FILE__, __LINE__);
            return QString();
        }
        return room;
    }

    // The account enters the room as the user does from a bookmark, through the join
    // dialog; the program opens the window.
    static GCMainDlg *enterRoom(KivAccount *account, const QString &room, const QString &nick)
    {
        account->actionJoin(
            ConferenceBookmark(QString(), XMPP::Jid(room), ConferenceBookmark::Never, nick), true, true);
        GCMainDlg *window = nullptr;
        (void)KivoraTest::waitUntil(
            [&] {
                window = KivoraTest::windowOf<GCMainDlg>(account, XMPP::Jid(room), false);
                return window && window->isVisible() && window->joinState() == GCMainDlg::Joined;
            },
            15000);
        return window;
    }

    // The entries of the settings menu as the user opens it from its button.
    static QMenu *settingsMenu(GCMainDlg *window)
    {
        auto *button = window->findChild<QToolButton *>(QStringLiteral("tb_actions"));
        if (!button || !button->menu())
            return nullptr;
        emit button->menu()->aboutToShow();
        return button->menu();
    }

    // Keeps in *seen what the occupant last saw of the presence from that address, as
    // "type|status", for as long as tap lives.
    static void watchPresence(const RoomTest::Occupant &occupant, const QString &from, QObject *tap, QString *seen)
    {
        connect(occupant.peer.get(), &KivoraTest::ScriptedPeer::eventReceived, tap,
            [seen, from](const QString &name, const QJsonObject &data) {
                if (name == QLatin1String("presence") && data.value("from").toString() == from)
                    *seen = data.value("type").toString() + QLatin1Char('|') + data.value("status").toString();
            });
    }

private slots:
    void initTestCase()
    {
        fixture.server()->addExternalComponent(RoomWindowTest::crowdName, RoomWindowTest::crowdSecret);
        QCOMPARE(fixture.start(), QString());
    }
    void init() { fixture.newContactList(); }

    void cleanup()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->inherits("QMessageBox") || widget->inherits("QFileDialog"))
                widget->deleteLater();
        }
        delete session;
        session = nullptr;
        alice = nullptr;
        roomOwner = {};
        fixture.endCase();
        KivOptions::reset();
    }

    // The occupant's menu sends files to the occupant's room address; calls wait for a
    // media plug-in and say so.
    void occupantMenuSendsFilesAndOffersCalls()
    {
        startSession(QStringLiteral("roomfiles"));
        if (QTest::currentTestFailed())
            return;
        const QString room = newRoom();
        RoomTest::Occupant bob = owner(room, QStringLiteral("Bob"));
        QVERIFY(!bob.jid.isEmpty());
        QPointer<GCMainDlg> window = enterRoom(alice, room, QStringLiteral("Ann"));
        QVERIFY(window);
        GCUserModel *model = window->occupantModel();
        QTRY_VERIFY_WITH_TIMEOUT(model->findEntry(QStringLiteral("Bob")) && model->selfEntry(), 10000);

        QTemporaryDir notes;
        QVERIFY(notes.isValid());
        const QString path = notes.filePath(QStringLiteral("kivora-room-notes.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Notes of the Kivora meeting\n");
        file.close();

        // Bob's row in the occupant list, right-clicked.
        GCUserView *view = window->occupantView();
        const QModelIndex row = model->findEntryIndex(QStringLiteral("Bob"));
        view->setCurrentIndex(row);
        QString callTip;
        bool callEnabled = true;
        KivoraTest::MenuChooser chooser(window, QStringLiteral("Send &File"));
        chooser.inspect = [&](QMenu *menu) {
            QAction *call = RoomWindowTest::entryNamed(menu, QStringLiteral("Voice Call"));
            callEnabled = !call || call->isEnabled();
            callTip = call ? call->toolTip() : QString();
            menu->grab().save(RoomWindowTest::shot(QStringLiteral("gc-occupant-menu-files.png")));
        };
        KivoraTest::ModalDriver modals;
        modals.then<QFileDialog>([path](QFileDialog *chooser) {
            chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
            QMetaObject::invokeMethod(chooser, &QDialog::accept, Qt::QueuedConnection);
        });
        const QPoint at = view->visualRect(row).center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        QTRY_VERIFY(chooser.shown());
        QVERIFY2(chooser.chosen(), qPrintable(chooser.offered.join(QLatin1Char(','))));
        QVERIFY(!callEnabled);
        QCOMPARE(callTip, QStringLiteral("Calls need a media plug-in: switch one on in Options, Plugins."));

        // The offer goes to the occupant, as the room names it.
        QTRY_VERIFY_WITH_TIMEOUT(modals.done(), 10000);
        QWidget *offer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const char *kind : { "FileRequestDlg", "MultiFileTransferDlg" }) {
                    if (!RoomWindowTest::shownWindows(kind).isEmpty())
                        offer = RoomWindowTest::shownWindows(kind).first();
                }
                return offer != nullptr;
            }(),
            10000);
        QLineEdit *to = offer->findChild<QLineEdit *>(QStringLiteral("le_to"));
        QVERIFY(to);
        QCOMPARE(to->text(), room + QStringLiteral("/Bob"));
        offer->close();

        // Out of the room, nothing reaches the occupant.
        alice->setStatus(XMPP::Status(XMPP::Status::Offline), false);
        QTRY_COMPARE_WITH_TIMEOUT(window->joinState(), GCMainDlg::Disconnected, 10000);
        QMenu *menu = window->buildOccupantMenu(QStringLiteral("Bob"));
        QVERIFY(menu);
        QAction *send = RoomWindowTest::entryNamed(menu, QStringLiteral("Send &File"));
        QVERIFY(send && !send->isEnabled());
        QCOMPARE(send->toolTip(), QStringLiteral("Only while you are in the room."));
    }

    // The account keeps each room it joins as an object: its occupants with their roles,
    // the join state, the subject and the highlights, told by signals; the window's list
    // shows the same occupants.
    void roomModelFollowsTheRoom()
    {
        const QString room = startInRoomOfBob(QStringLiteral("roommodel"));
        if (room.isEmpty())
            return;
        RoomTest::Occupant &bob = roomOwner;
        Rooms *rooms = alice->rooms();
        QVERIFY(rooms);
        QVERIFY(!rooms->find(XMPP::Jid(room)));
        QSignalSpy added(rooms, &Rooms::roomAdded);
        QPointer<GCMainDlg> window = enterRoom(alice, room, QStringLiteral("Ann"));
        QVERIFY(window);
        Room *model = rooms->find(XMPP::Jid(room));
        QVERIFY(model);
        QVERIFY(!added.isEmpty());
        QCOMPARE(added.first().first().value<Room *>(), model);
        QCOMPARE(model->jid().full(), room);
        QCOMPARE(model->ownNick(), QStringLiteral("Ann"));
        QCOMPARE(model->joinState(), Room::Joined);
        GCUserModel *list = window->occupantModel();
        QTRY_VERIFY_WITH_TIMEOUT(model->occupant(QStringLiteral("Bob")) && model->self(), 10000);
        QCOMPARE(model->occupant(QStringLiteral("Bob"))->status.mucItem().affiliation(), XMPP::MUCItem::Owner);
        QCOMPARE(RoomWindowTest::modelRole(model, QStringLiteral("Bob")), int(XMPP::MUCItem::Moderator));
        QCOMPARE(RoomWindowTest::listedRole(list, QStringLiteral("Bob")), qMakePair(int(XMPP::MUCItem::Moderator), 0));
        QTRY_VERIFY(list->selfEntry());
        QCOMPARE(list->selfEntry()->nick, model->self()->nick);
        QCOMPARE(window->occupantNicks(), model->occupantNicks());

        // Carol comes in as a participant.
        QSignalSpy came(model, &Room::occupantAdded);
        RoomTest::Occupant carol = RoomTest::startOccupant(fixture, QStringLiteral("carol"));
        QVERIFY(!carol.jid.isEmpty());
        QVERIFY(carol.peer->call(QStringLiteral("join"), { { "room", room }, { "nick", "Carol" } }, 15000));
        QTRY_VERIFY_WITH_TIMEOUT(came.contains({ QStringLiteral("Carol") }), 10000);
        QCOMPARE(RoomWindowTest::modelRole(model, QStringLiteral("Carol")), int(XMPP::MUCItem::Participant));
        QCOMPARE(
            RoomWindowTest::listedRole(list, QStringLiteral("Carol")), qMakePair(int(XMPP::MUCItem::Participant), 1));

        // The owner makes her a moderator: the room tells, and the list moves her.
        QSignalSpy changed(model, &Room::occupantChanged);
        QVERIFY(bob.peer->call(
            QStringLiteral("item"), { { "room", room }, { "nick", "Carol" }, { "role", "moderator" } }, 15000));
        QTRY_COMPARE_WITH_TIMEOUT(
            RoomWindowTest::modelRole(model, QStringLiteral("Carol")), int(XMPP::MUCItem::Moderator), 10000);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed.last().first().toString(), QStringLiteral("Carol"));
        QCOMPARE(changed.last().last().value<XMPP::Status>().mucItem().role(), XMPP::MUCItem::Participant);
        QCOMPARE(
            RoomWindowTest::listedRole(list, QStringLiteral("Carol")), qMakePair(int(XMPP::MUCItem::Moderator), 0));

        // She takes another nick.
        QSignalSpy renamed(model, &Room::occupantRenamed);
        QVERIFY(carol.peer->call(QStringLiteral("nick"), { { "room", room }, { "nick", "Caroline" } }, 15000));
        QTRY_VERIFY_WITH_TIMEOUT(renamed.contains({ QStringLiteral("Carol"), QStringLiteral("Caroline") }), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(model->occupant(QStringLiteral("Caroline")), 10000);
        QVERIFY(!model->occupant(QStringLiteral("Carol")));
        QCOMPARE(RoomWindowTest::modelRole(model, QStringLiteral("Caroline")), int(XMPP::MUCItem::Moderator));
        QTRY_COMPARE(
            RoomWindowTest::listedRole(list, QStringLiteral("Caroline")), qMakePair(int(XMPP::MUCItem::Moderator), 0));
        QCOMPARE(RoomWindowTest::listedRole(list, QStringLiteral("Carol")), qMakePair(-1, -1));

        // The subject, in the model and on the window's topic line.
        QSignalSpy subject(model, &Room::subjectChanged);
        QVERIFY(
            bob.peer->call(QStringLiteral("subject"), { { "room", room }, { "subject", "Kivora planning" } }, 10000));
        // The call turns the event loop, so the subject may be in before it returns.
        QTRY_VERIFY_WITH_TIMEOUT(!subject.isEmpty(), 10000);
        QCOMPARE(subject.last().first().toString(), QStringLiteral("Kivora planning"));
        QCOMPARE(model->subject(), QStringLiteral("Kivora planning"));
        QCOMPARE(window->topic(), model->subject());
        auto *topicLine = window->findChild<QLineEdit *>(QStringLiteral("le_topic"));
        QVERIFY(topicLine);
        QCOMPARE(topicLine->text(), QStringLiteral("Kivora planning"));

        // A message naming us is a highlight; one that does not is none. The user looks
        // at the main window meanwhile, so both are unread.
        MainWin *main = session->mainWin();
        QVERIFY(main);
        main->show();
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        QTRY_VERIFY(!window->isActiveTab());
        QSignalSpy highlighted(model, &Room::highlighted);
        QSignalSpy appended(window.data(), &GCMainDlg::messageAppended);
        QVERIFY(bob.peer->call(QStringLiteral("say"), { { "room", room }, { "body", "Good morning, all" } }, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(!appended.isEmpty(), 10000);
        QVERIFY(!model->lastMessageHighlighted());
        QVERIFY(highlighted.isEmpty());
        QVERIFY(bob.peer->call(
            QStringLiteral("say"), { { "room", room }, { "body", "Ann, the Kivora notes are ready" } }, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(!highlighted.isEmpty(), 10000);
        QVERIFY(model->lastMessageHighlighted());
        QVERIFY(window->lastMessageHighlighted());
        // So is one with a word the user asked to be told of, in any case.
        RoomWindowTest::setOption("options.ui.muc.highlight-words", QStringList { QStringLiteral("deadline") });
        QVERIFY(bob.peer->call(QStringLiteral("say"), { { "room", room }, { "body", "Good morning, all" } }, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(!model->lastMessageHighlighted(), 10000);
        highlighted.clear();
        QVERIFY(bob.peer->call(QStringLiteral("say"), { { "room", room }, { "body", "The DEADLINE moved" } }, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(!highlighted.isEmpty(), 10000);
        QVERIFY(model->lastMessageHighlighted());
        QVERIFY(model->unreadHighlights() > 0);
        QVERIFY(model->unreadCount() > model->unreadHighlights());
        QCOMPARE(window->state(), TabbableWidget::StateUnread);
        QCOMPARE(window->unreadMessageCount(), model->unreadCount());
        const UserListItem *entry = alice->find(XMPP::Jid(room));
        QVERIFY(entry);
        QCOMPARE(entry->unreadMessages(), model->unreadCount());
        QCOMPARE(entry->unreadHighlights(), model->unreadHighlights());
        // Looking at the room reads them.
        QSignalSpy unread(model, &Room::unreadChanged);
        window->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window->window()));
        QTRY_COMPARE(model->unreadCount(), 0);
        QCOMPARE(unread.last(), (QList<QVariant> { 0, 0 }));
        QCOMPARE(model->unreadHighlights(), 0);
        QCOMPARE(entry->unreadMessages(), 0);
        QCOMPARE(entry->unreadHighlights(), 0);
        QCOMPARE(window->state(), TabbableWidget::StateNone);

        // She leaves: gone from the model and from the list.
        QSignalSpy went(model, &Room::occupantRemoved);
        QVERIFY(carol.peer->call(QStringLiteral("leave"), { { "room", room }, { "nick", "Caroline" } }, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(!went.isEmpty(), 10000);
        QCOMPARE(went.last().first().toString(), QStringLiteral("Caroline"));
        QVERIFY(!model->occupant(QStringLiteral("Caroline")));
        QCOMPARE(RoomWindowTest::listedRole(list, QStringLiteral("Caroline")), qMakePair(-1, -1));
        QCOMPARE(window->occupantNicks(), model->occupantNicks());
        window->window()->grab().save(RoomWindowTest::shot(QStringLiteral("gc-room-model.png")));

        // Out of the session the room is left; closing the window lets it go.
        QSignalSpy removed(rooms, &Rooms::roomRemoved);
        alice->setStatus(XMPP::Status(XMPP::Status::Offline), false);
        QTRY_COMPARE_WITH_TIMEOUT(window->joinState(), GCMainDlg::Disconnected, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(model->joinState(), Room::Left, 10000);
        delete window.data();
        QTRY_VERIFY(!removed.isEmpty());
        QVERIFY(!rooms->find(XMPP::Jid(room)));
    }

    // A line naming us while the room is out of sight pops up once and waits in the event
    // queue until the user looks at the room; one naming nobody does neither, nor does one
    // the user sees come.
    void highlightsOutOfSightPopUpOnceAndWaitUntilRead()
    {
        const QString room = startInRoomOfBob(QStringLiteral("roompopups"));
        if (room.isEmpty())
            return;
        RoomWindowTest::setOption("options.ui.notifications.passive-popups.enabled", true);
        RoomWindowTest::setOption("options.ui.notifications.passive-popups.showMessage", true);
        RoomWindowTest::setOption("options.ui.muc.allow-highlight-events", true);
        // Popups that stay until the case counts them.
        RoomWindowTest::setOption("options.ui.notifications.passive-popups.delays.gc-message", 600000);
        RoomTest::Occupant &bob = roomOwner;
        QPointer<GCMainDlg> window = enterRoom(alice, room, QStringLiteral("Ann"));
        QVERIFY(window);
        Room *model = alice->rooms()->find(XMPP::Jid(room));
        QVERIFY(model);
        MainWin *main = session->mainWin();
        QVERIFY(main);
        main->show();
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        QTRY_VERIFY(!window->isActiveTab());
        const XMPP::Jid roomJid(room);
        QSignalSpy appended(window.data(), &GCMainDlg::messageAppended);

        QVERIFY(bob.peer->call(QStringLiteral("say"), { { "room", room }, { "body", "Nothing for anyone" } }, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(!appended.isEmpty(), 10000);
        QVERIFY(bob.peer->call(QStringLiteral("say"), { { "room", room }, { "body", "Ann, the notes" } }, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(RoomWindowTest::popupsSaying(QStringLiteral("Ann, the notes")), 1, 10000);
        QTRY_COMPARE(alice->eventQueue()->count(roomJid, false), 1);
        // A later line shows that nothing more came of the first two.
        QVERIFY(bob.peer->call(QStringLiteral("say"), { { "room", room }, { "body", "Moving on" } }, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(appended.size() >= 3, 10000);
        QCOMPARE(RoomWindowTest::popupsSaying(QStringLiteral("Ann, the notes")), 1);
        QCOMPARE(RoomWindowTest::popupsSaying(QStringLiteral("Nothing for anyone")), 0);
        QCOMPARE(alice->eventQueue()->count(roomJid, false), 1);

        // Looking at the room reads the line, and it leaves the queue.
        window->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window->window()));
        QTRY_VERIFY(window->isActiveTab());
        QTRY_COMPARE(alice->eventQueue()->count(roomJid, false), 0);
        QCOMPARE(model->unreadCount(), 0);
        QVERIFY(bob.peer->call(QStringLiteral("say"), { { "room", room }, { "body", "Ann, in sight" } }, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(model->lastMessageHighlighted(), 10000);
        QVERIFY(bob.peer->call(QStringLiteral("say"), { { "room", room }, { "body", "Last words" } }, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(appended.size() >= 5, 10000);
        QCOMPARE(RoomWindowTest::popupsSaying(QStringLiteral("Ann, in sight")), 0);
        QCOMPARE(alice->eventQueue()->count(roomJid, false), 0);
    }

    // Closing the window of a room we are in leaves it: once the room lets us go, the
    // account lets the room go, and its occupants are no longer ours.
    void closingTheRoomWindowLetsTheRoomGo()
    {
        const QString room = startInRoomOfBob(QStringLiteral("roomclose"));
        if (room.isEmpty())
            return;
        QPointer<GCMainDlg> window = enterRoom(alice, room, QStringLiteral("Ann"));
        QVERIFY(window);
        Rooms *rooms = alice->rooms();
        QPointer<Room> model = rooms->find(XMPP::Jid(room));
        QVERIFY(model);
        const XMPP::Jid bobThere = XMPP::Jid(room).withResource(QStringLiteral("Bob"));
        QTRY_VERIFY_WITH_TIMEOUT(alice->rooms()->isOccupant(bobThere), 10000);
        // A private chat gives Bob an entry, online while we share the room.
        alice->invokeGCChat(bobThere);
        const auto bobOnline = [this, &bobThere] {
            const UserListItem *entry = alice->find(bobThere);
            return entry && !entry->userResourceList().isEmpty();
        };
        QTRY_VERIFY(bobOnline());
        const void *const shown = model.data();
        QSignalSpy removed(rooms, &Rooms::roomRemoved);
        window->leaveRoom();
        QTRY_VERIFY(window.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!removed.isEmpty(), 10000);
        // The room is named while it is still there, and deleted after.
        QVERIFY(removed.first().first().value<Room *>() == shown);
        QVERIFY(!rooms->find(XMPP::Jid(room)));
        QVERIFY(!alice->rooms()->isOccupant(bobThere));
        QVERIFY(!bobOnline());
        QTRY_VERIFY(model.isNull());
    }

    // Put out of the room by its owner, the user joins again in the same session, from the
    // join dialog, with the room's window still open or closed first.
    void rejoinsARoomItWasPutOutOf_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("kicked") << QStringLiteral("kick") << false;
        QTest::newRow("kicked, window closed") << QStringLiteral("kick") << true;
        QTest::newRow("banned, then unbanned") << QStringLiteral("ban") << false;
        QTest::newRow("destroyed, then made again") << QStringLiteral("destroy") << false;
        QTest::newRow("destroyed, window closed") << QStringLiteral("destroy") << true;
    }

    void rejoinsARoomItWasPutOutOf()
    {
        QFETCH(QString, how);
        QFETCH(bool, closeWindow);
        const QString room = startInRoomOfBob(QStringLiteral("roomputout"));
        if (room.isEmpty())
            return;
        RoomTest::Occupant &bob = roomOwner;
        QPointer<GCMainDlg> window = enterRoom(alice, room, QStringLiteral("Ann"));
        QVERIFY(window);
        Room *model = alice->rooms()->find(XMPP::Jid(room));
        QVERIFY(model);
        QTRY_VERIFY_WITH_TIMEOUT(model->self(), 10000);

        if (how == QLatin1String("kick")) {
            QVERIFY(bob.peer->call(QStringLiteral("kick"), { { "room", room }, { "nick", "Ann" } }, 15000));
        } else if (how == QLatin1String("ban")) {
            QVERIFY(bob.peer->call(QStringLiteral("ban"), { { "room", room }, { "jid", alice->jid().bare() } }, 15000));
        } else {
            QVERIFY(bob.peer->call(QStringLiteral("destroy"), { { "room", room } }, 15000));
        }
        QTRY_COMPARE_WITH_TIMEOUT(window->joinState(), GCMainDlg::ForcedLeave, 10000);
        QCOMPARE(model->joinState(), Room::Left);
        if (how == QLatin1String("ban")) {
            QVERIFY(bob.peer->call(QStringLiteral("item"),
                { { "room", room }, { "jid", alice->jid().bare() }, { "affiliation", "none" } }, 15000));
        } else if (how == QLatin1String("destroy")) {
            QVERIFY(RoomTest::createRoom(bob, room));
        }
        if (closeWindow) {
            window->leaveRoom();
            QTRY_VERIFY(window.isNull());
        }

        // The owner sees the user come back.
        QObject tap;
        QString seen;
        watchPresence(bob, room + QStringLiteral("/Ann"), &tap, &seen);
        window = enterRoom(alice, room, QStringLiteral("Ann"));
        QVERIFY(window);
        QCOMPARE(window->joinState(), GCMainDlg::Joined);
        QTRY_COMPARE_WITH_TIMEOUT(seen, QStringLiteral("available|"), 10000);
        QCOMPARE(alice->rooms()->find(XMPP::Jid(room))->joinState(), Room::Joined);
        QVERIFY(alice->joinedRooms().contains(room));
    }

    // The window of a room the user was put out of goes while its join again is on its
    // way: the session leaves the room once the room has taken it, keeps no room without a
    // window, and a later join from the join dialog goes in, also one made at once.
    void closingTheWindowWhileItJoinsLeavesTheRoom_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("joinAtOnce");
        QTest::newRow("closed") << false << false;
        QTest::newRow("deleted, as on quitting") << true << false;
        QTest::newRow("closed, joined again at once") << false << true;
    }

    void closingTheWindowWhileItJoinsLeavesTheRoom()
    {
        QFETCH(bool, deleted);
        QFETCH(bool, joinAtOnce);
        const QString room = startInRoomOfBob(QStringLiteral("roomclosejoining"));
        if (room.isEmpty())
            return;
        RoomTest::Occupant &bob = roomOwner;
        QPointer<GCMainDlg> window = enterRoom(alice, room, QStringLiteral("Ann"));
        QVERIFY(window);
        QVERIFY(bob.peer->call(QStringLiteral("kick"), { { "room", room }, { "nick", "Ann" } }, 15000));
        QTRY_COMPARE_WITH_TIMEOUT(window->joinState(), GCMainDlg::ForcedLeave, 10000);

        // Every presence the owner sees of the user from now on, in order.
        QObject tap;
        QStringList seen;
        connect(bob.peer.get(), &KivoraTest::ScriptedPeer::eventReceived, &tap,
            [&seen, room](const QString &name, const QJsonObject &data) {
                if (name == QLatin1String("presence") && data.value("from").toString() == room + QStringLiteral("/Ann"))
                    seen.append(data.value("type").toString());
            });
        window->rejoin();
        QCOMPARE(window->joinState(), GCMainDlg::Joining);
        if (deleted) {
            delete window.data();
        } else {
            window->leaveRoom();
            QTRY_VERIFY(window.isNull());
        }
        if (!joinAtOnce) {
            QTRY_COMPARE_WITH_TIMEOUT(
                seen, (QStringList { QStringLiteral("available"), QStringLiteral("unavailable") }), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!alice->rooms()->find(XMPP::Jid(room)), 10000);
            QVERIFY(!alice->joinedRooms().contains(room));
        }

        window = enterRoom(alice, room, QStringLiteral("Ann"));
        QVERIFY(window);
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 3, 10000);
        QCOMPARE(seen,
            (QStringList { QStringLiteral("available"), QStringLiteral("unavailable"), QStringLiteral("available") }));
        QCOMPARE(alice->rooms()->find(XMPP::Jid(room))->joinState(), Room::Joined);
        QTRY_VERIFY_WITH_TIMEOUT(window->occupantModel()->selfEntry(), 10000);
    }

    // A join the room refuses leaves the room's model in its error, with the room's code.
    void refusedJoinSetsTheRoomsState()
    {
        const QString room = startInRoomOfBob(QStringLiteral("roomrefused"));
        if (room.isEmpty())
            return;
        Rooms *rooms = alice->rooms();
        QList<int> failures;
        QObject scope;
        connect(rooms, &Rooms::roomAdded, &scope, [&failures, &scope](Room *added) {
            connect(added, &Room::joinFailed, &scope, [&failures](int code) { failures.append(code); });
        });
        // Bob's nick is taken.
        alice->actionJoin(
            ConferenceBookmark(QString(), XMPP::Jid(room), ConferenceBookmark::Never, QStringLiteral("Bob")), true,
            true);
        QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty(), 10000);
        QCOMPARE(failures.last(), 409);
        Room *model = rooms->find(XMPP::Jid(room));
        QVERIFY(model);
        QCOMPARE(model->joinState(), Room::Error);
        QCOMPARE(model->errorCode(), 409);
        QVERIFY(!model->errorText().isEmpty());
        QVERIFY(!model->occupant(QStringLiteral("Bob")));
        QVERIFY(!KivoraTest::windowOf<GCMainDlg>(alice, XMPP::Jid(room), false));
    }

    // The window goes while an occupant's menu is open, as it does when the program quits:
    // the menu goes with it, and an entry picked a moment before does nothing.
    void roomWindowDeletedWhileTheOccupantMenuIsOpen_data()
    {
        QTest::addColumn<bool>("pickFirst");
        QTest::newRow("menu open") << false;
        QTest::newRow("entry just picked") << true;
    }

    void roomWindowDeletedWhileTheOccupantMenuIsOpen()
    {
        QFETCH(bool, pickFirst);
        startSession(QStringLiteral("roommenu"));
        if (QTest::currentTestFailed())
            return;
        const QString room = newRoom();
        RoomTest::Occupant bob = owner(room, QStringLiteral("Bob"));
        QVERIFY(!bob.jid.isEmpty());
        QPointer<GCMainDlg> window = enterRoom(alice, room, QStringLiteral("Ann"));
        QVERIFY(window);
        GCUserModel *model = window->occupantModel();
        QTRY_VERIFY_WITH_TIMEOUT(model->findEntry(QStringLiteral("Bob")), 10000);

        GCUserView *view = window->occupantView();
        const QModelIndex row = model->findEntryIndex(QStringLiteral("Bob"));
        view->setCurrentIndex(row);
        QPointer<QMenu> shown;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || shown)
                return;
            poll.stop();
            shown = menu;
            if (pickFirst) {
                // Open Chat Window, then the window goes before the entry has run.
                QAction *chat = RoomWindowTest::entryNamed(menu, QStringLiteral("Open &Chat Window"));
                QVERIFY(chat);
                menu->setActiveAction(chat);
                QTest::keyClick(menu, Qt::Key_Return);
            }
            delete window.data();
        });
        poll.start();
        const QPoint at = view->visualRect(row).center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        QTRY_VERIFY(shown.isNull() && window.isNull());
        QVERIFY(!QApplication::activePopupWidget());
        QCoreApplication::processEvents();
    }

    // The settings menu opens a whiteboard with the room: the other occupants are invited
    // from our room address, and one who accepts draws on the same board.
    void whiteboardIsSharedWithTheRoom()
    {
        startSession(QStringLiteral("roomboard"));
        if (QTest::currentTestFailed())
            return;
        KivAccount *bob = newAccount(QStringLiteral("rwb"));
        QVERIFY(bob);
        const QString room = newRoom();
        RoomTest::Occupant carol = owner(room, QStringLiteral("Carol"));
        QVERIFY(!carol.jid.isEmpty());
        QPointer<GCMainDlg> aliceRoom = enterRoom(alice, room, QStringLiteral("Ann"));
        QVERIFY(aliceRoom);
        QPointer<GCMainDlg> bobRoom = enterRoom(bob, room, QStringLiteral("Bo"));
        QVERIFY(bobRoom);

        QMenu *menu = settingsMenu(aliceRoom);
        QVERIFY(menu);
        QAction *board = RoomWindowTest::entryNamed(menu, QStringLiteral("Open a &Whiteboard"));
        QVERIFY(board);
        QVERIFY(board->isEnabled());
        menu->grab().save(RoomWindowTest::shot(QStringLiteral("gc-settings-menu.png")));
        board->trigger();

        QTRY_VERIFY_WITH_TIMEOUT(!bob->eventQueue()->eventsOfKind(KivEvent::Sxe).isEmpty(), 10000);
        const KivEvent::Ptr invitation = bob->eventQueue()->eventsOfKind(KivEvent::Sxe).first();
        QCOMPARE(invitation->from().full(), room + QStringLiteral("/Ann"));
        session->openEvent(invitation, KivAccount::ActivateByUser);
        QMessageBox *question = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget *box : RoomWindowTest::shownWindows("QMessageBox")) {
                    if (box->objectName() == QLatin1String("whiteboardInvitationQuestion"))
                        question = static_cast<QMessageBox *>(box);
                }
                return question != nullptr;
            }(),
            10000);
        question->button(QMessageBox::Yes)->click();
        QTRY_COMPARE_WITH_TIMEOUT(RoomWindowTest::shownWindows("WbDlg").size(), 2, 15000);

        // Out of the room, there is no one to share a board with.
        alice->setStatus(XMPP::Status(XMPP::Status::Offline), false);
        QTRY_COMPARE_WITH_TIMEOUT(aliceRoom->joinState(), GCMainDlg::Disconnected, 10000);
        menu = settingsMenu(aliceRoom);
        board = RoomWindowTest::entryNamed(menu, QStringLiteral("Open a &Whiteboard"));
        QVERIFY(board && !board->isEnabled());
        QCOMPARE(board->toolTip(), QStringLiteral("A whiteboard is shared with the room only while you are in it."));
    }

    // A room opened before any chat has the templates menu; its entries reach the room.
    void templatesWorkInARoomOpenedFirst()
    {
        startSession(QStringLiteral("roomtemplates"));
        if (QTest::currentTestFailed())
            return;
        RoomWindowTest::setOption("options.ui.chat.templates", QStringList { QStringLiteral("Good morning, Kivora") });
        const QString room = newRoom();
        RoomTest::Occupant bob = owner(room, QStringLiteral("Bob"));
        QVERIFY(!bob.jid.isEmpty());
        QPointer<GCMainDlg> window = enterRoom(alice, room, QStringLiteral("Ann"));
        QVERIFY(window);
        SendButtonTemplatesMenu *templates = TabbableWidget::templatesMenu();
        QVERIFY(templates);
        QAction *templatesAction = window->roomAction(QStringLiteral("gchat_templates"));
        QVERIFY(templatesAction);
        QCOMPARE(templatesAction->menu(), templates);

        window->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window->window()));
        QTRY_VERIFY(window->isActiveTab());
        emit templates->aboutToShow();
        QAction *edit = RoomWindowTest::entryNamed(templates, QStringLiteral("&Edit Templates"));
        QVERIFY(edit);
        edit->trigger();
        QTRY_COMPARE(RoomWindowTest::shownWindows("SendButtonTemplatesEditor").size(), 1);
        QWidget *editor = RoomWindowTest::shownWindows("SendButtonTemplatesEditor").first();
        editor->close();
        window->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window->window()));
        QTRY_VERIFY(window->isActiveTab());

        QAction *greeting = RoomWindowTest::entryNamed(templates, QStringLiteral("Good morning, Kivora"));
        QVERIFY(greeting);
        greeting->trigger();
        while (const auto said = bob.peer->waitForEvent(QStringLiteral("groupchat"), 10000)) {
            if (said->value("from").toString() == room + QStringLiteral("/Ann")) {
                QCOMPARE(said->value("body").toString(), QStringLiteral("Good morning, Kivora"));
                return;
            }
        }
        QFAIL("the template never reached the room");
    }

    // The tab shows the room's entry as the contact list draws it: the occupants'
    // presence, where the join state alone tells only "online".
    void tabIconFollowsTheRoomsEntry()
    {
        startSession(QStringLiteral("roomtabicon"));
        if (QTest::currentTestFailed())
            return;
        const QString room = newRoom();
        RoomTest::Occupant bob = owner(room, QStringLiteral("Bob"));
        QVERIFY(!bob.jid.isEmpty());
        QPointer<GCMainDlg> window = enterRoom(alice, room, QStringLiteral("Ann"));
        QVERIFY(window);
        QVERIFY(qobject_cast<TabDlg *>(window->window()));
        const auto picture = [](const QIcon &icon) {
            return icon.pixmap(16, 16).toImage();
        };
        const QImage busy = picture(KivIconset::instance()->statusIcon(XMPP::Jid(room), XMPP::Status::DND)->icon());
        QVERIFY(busy != picture(KivIconset::instance()->statusIcon(XMPP::Jid(room), XMPP::Status::Online)->icon()));

        // The user turns busy, and the room counts us busy. Set through the account: the
        // account sends its own status to the room again whenever it announces itself anew
        // (its card's photo learnt after the login).
        const XMPP::Jid roomJid(room);
        alice->setStatus(XMPP::Status(XMPP::Status::DND), false, true);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const UserListItem *item = alice->find(roomJid);
                const KivIcon *icon = item ? statusIconForItem(item) : nullptr;
                return icon && picture(icon->icon()) == busy;
            }(),
            10000);

        // The user opens the room from its entry.
        alice->actionDefault(XMPP::Jid(room));
        QCOMPARE(picture(window->icon()), busy);
        window->window()->grab().save(RoomWindowTest::shot(QStringLiteral("gc-tab-icon-busy.png")));
    }

    // A crowded room played by a component: thousands of occupants arrive at once, then
    // many change their status or leave. The program keeps answering throughout, and the
    // window lists each occupant as the room last told.
    void aCrowdOfOccupantsNeverStallsTheWindow_data()
    {
        QTest::addColumn<bool>("statusIcons");
        QTest::newRow("nicks and avatars") << false;
        QTest::newRow("with status icons") << true;
    }

    void aCrowdOfOccupantsNeverStallsTheWindow()
    {
        QFETCH(bool, statusIcons);
        startSession(QStringLiteral("roomcrowd"));
        if (QTest::currentTestFailed())
            return;
        RoomWindowTest::setOption("options.ui.muc.userlist.show-status-icons", statusIcons);
        KivoraTest::ExternalComponent crowd(*fixture.server(), RoomWindowTest::crowdName, RoomWindowTest::crowdSecret);
        QString error;
        QVERIFY2(crowd.open(&error), qPrintable(error));
        const QString room = QStringLiteral("hall@") + crowd.domain();
        alice->actionJoin(
            ConferenceBookmark(QString(), XMPP::Jid(room), ConferenceBookmark::Never, QStringLiteral("Ann")), true,
            true);
        QTRY_VERIFY_WITH_TIMEOUT(crowd.recipientsOf(QString()).contains(room + QStringLiteral("/Ann")), 10000);
        const QString to = alice->client()->jid().full();
        crowd.send("<presence from='" + room.toUtf8() + "/Ann' to='" + to.toUtf8()
            + "'><x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='member' role='participant'/>"
              "<status code='110'/></x></presence>");
        QPointer<GCMainDlg> window;
        QTRY_VERIFY_WITH_TIMEOUT((window = KivoraTest::windowOf<GCMainDlg>(alice, XMPP::Jid(room), false))
                && window->joinState() == GCMainDlg::Joined,
            10000);

        // 15,000 arrive; of the first 5,000, every fifth leaves and the others go away.
        const int arrivals = 15000;
        const int changes = 5000;
        QByteArray burst;
        for (int i = 0; i < arrivals; ++i)
            burst += RoomWindowTest::occupantPresence(room, i, to);
        for (int i = 0; i < changes; ++i) {
            if (i % 5 == 0)
                burst += "<presence type='unavailable' from='" + room.toUtf8() + "/occupant" + QByteArray::number(i)
                    + "' to='" + to.toUtf8()
                    + "'><x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='none' role='none'/></x>"
                      "</presence>";
            else
                burst += RoomWindowTest::occupantPresence(
                    room, i, to, "<show>away</show><status>At the bar " + QByteArray::number(i) + "</status>");
        }
        const int last = arrivals;
        burst += RoomWindowTest::occupantPresence(room, last, to);

        // The longest the event loop went without turning.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer tick;
        tick.setInterval(10);
        connect(&tick, &QTimer::timeout, this, [&] { longestGap = qMax(longestGap, sinceTick.restart()); });
        sinceTick.start();
        tick.start();
        crowd.send(burst);
        GCUserModel *model = window->occupantModel();
        const QString lastNick = QStringLiteral("occupant%1").arg(last);
        QTRY_VERIFY_WITH_TIMEOUT(model->findEntry(lastNick), 120000);
        tick.stop();
        qInfo("longest turn of the event loop during the burst: %lld ms", static_cast<long long>(longestGap));
        QVERIFY2(longestGap < 2000 * KivoraTest::slowdown(),
            qPrintable(QStringLiteral("the event loop stalled %1 ms").arg(longestGap)));

        // Ann, the arrivals and the last one, less those who left.
        const int left = changes / 5;
        QCOMPARE(model->occupantCount(), 1 + arrivals - left + 1);
        for (int i : { 0, 5, 4995 })
            QVERIFY2(!model->findEntry(QStringLiteral("occupant%1").arg(i)), qPrintable(QString::number(i)));
        for (int i : { 1, 9, 19, 4999 }) {
            const GCUserModel::EntryPtr entry = model->findEntry(QStringLiteral("occupant%1").arg(i));
            QVERIFY2(entry, qPrintable(QString::number(i)));
            QCOMPARE(entry->status.type(), XMPP::Status::Away);
            QCOMPARE(entry->status.status(), QStringLiteral("At the bar %1").arg(i));
        }
        for (int i : { 5000, 14999 }) {
            const GCUserModel::EntryPtr entry = model->findEntry(QStringLiteral("occupant%1").arg(i));
            QVERIFY2(entry, qPrintable(QString::number(i)));
            QCOMPARE(entry->status.type(), XMPP::Status::Online);
        }
        // Moderators, participants and visitors, each group in its rows.
        int moderators = 0;
        int visitors = 0;
        for (int i = 0; i <= last; ++i) {
            if (i < changes && i % 5 == 0)
                continue;
            if (i < 10)
                ++moderators;
            else if (i % 10 == 9)
                ++visitors;
        }
        QCOMPARE(model->rowCount(model->index(0, 0)), moderators);
        QCOMPARE(model->rowCount(model->index(2, 0)), visitors);
        QCOMPARE(model->rowCount(model->index(1, 0)), model->occupantCount() - moderators - visitors);
        const QModelIndex shown = model->findEntryIndex(QStringLiteral("occupant19"));
        QVERIFY(shown.isValid());
        QCOMPARE(shown.data().toString(), QStringLiteral("occupant19"));
        QVERIFY(RoomWindowTest::everyRowFound(model));

        // Role changes move rows between the groups, one leaves, one comes: every occupant
        // is still found at its row, and a status change after them lands on its own row.
        QByteArray moves;
        for (int i : { 11, 12, 13 }) {
            moves += "<presence from='" + room.toUtf8() + "/occupant" + QByteArray::number(i) + "' to='" + to.toUtf8()
                + "'><x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='none' role='moderator'/></x>"
                  "</presence>";
        }
        moves += "<presence type='unavailable' from='" + room.toUtf8() + "/occupant1' to='" + to.toUtf8()
            + "'><x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='none' role='none'/></x>"
              "</presence>";
        moves += RoomWindowTest::occupantPresence(room, last + 1, to);
        moves += RoomWindowTest::occupantPresence(room, 14, to, "<show>dnd</show>");
        crowd.send(moves);
        QTRY_VERIFY_WITH_TIMEOUT(model->findEntry(QStringLiteral("occupant%1").arg(last + 1)), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(model->findEntry(QStringLiteral("occupant14"))
                && model->findEntry(QStringLiteral("occupant14"))->status.type() == XMPP::Status::DND,
            10000);
        QVERIFY(!model->findEntry(QStringLiteral("occupant1")));
        for (int i : { 11, 12, 13 })
            QCOMPARE(model->findEntryIndex(QStringLiteral("occupant%1").arg(i)).parent().row(), 0);
        QCOMPARE(model->rowCount(model->index(0, 0)), moderators + 3 - 1);
        QVERIFY(RoomWindowTest::everyRowFound(model));
        // The occupants are the room's: none of them became a contact of the account, and
        // the room's entry holds the room's own presence only.
        QVERIFY(!alice->find(XMPP::Jid(room + QStringLiteral("/occupant1"))));
        const UserListItem *roomEntry = alice->find(XMPP::Jid(room));
        QVERIFY(roomEntry);
        QCOMPARE(roomEntry->userResourceList().size(), 1);
        window->window()->grab().save(RoomWindowTest::shot(
            statusIcons ? QStringLiteral("gc-crowded-room-icons.png") : QStringLiteral("gc-crowded-room.png")));
    }

    // Typed in the room window's editor, an unknown command is told there and stays for the
    // user to correct; a known one acts and leaves the editor empty.
    void typedCommandsInTheRoomWindow()
    {
        startSession(QStringLiteral("roomtyped"));
        if (QTest::currentTestFailed())
            return;
        // Our room: we may set its subject.
        const QString room = newRoom();
        QPointer<GCMainDlg> window = enterRoom(alice, room, QStringLiteral("Ann"));
        QVERIFY(window);
        RoomTest::Occupant bob = RoomTest::startOccupant(fixture, QStringLiteral("typed"));
        QVERIFY(!bob.jid.isEmpty());
        QVERIFY(bob.peer->call(QStringLiteral("join"), { { "room", room }, { "nick", "Bob" } }, 15000));
        QTRY_VERIFY(window->occupantModel()->findEntry(QStringLiteral("Bob")));
        window->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window->window()));
        auto *edit = window->findChild<ChatEdit *>();
        auto *log = window->findChild<QTextEdit *>(QStringLiteral("chatTextView"));
        QVERIFY(edit && log);
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("/frobnicate the room"));
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_VERIFY(log->toPlainText().contains(QStringLiteral("Unknown command /frobnicate: nothing was sent.")));
        QCOMPARE(edit->toPlainText(), QStringLiteral("/frobnicate the room"));
        window->window()->grab().save(RoomWindowTest::shot(QStringLiteral("gc-typed-command.png")));

        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("/topic Kivora news"));
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_COMPARE(window->topic(), QStringLiteral("Kivora news"));
        QVERIFY(edit->toPlainText().isEmpty());
        while (const auto said = bob.peer->waitForEvent(QStringLiteral("subject"), 10000)) {
            if (said->value("subject").toString() == QLatin1String("Kivora news"))
                return;
        }
        QFAIL("the subject never reached the room");
    }

    // The first private message from an occupant opens a chat named after the occupant,
    // whose lines show the occupant's nick; the answer goes through the room without the
    // account's nick, which is not the one used there.
    void privateChatIsWithTheOccupant_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<bool>("popsUp");
        QTest::newRow("plain") << QString() << false;
        // What most clients send through a room.
        const QString marked = QStringLiteral("<x xmlns='http://jabber.org/protocol/muc#user'/>"
                                              "<active xmlns='http://jabber.org/protocol/chatstates'/>");
        QTest::newRow("marked as through the room") << marked << false;
        QTest::newRow("opened at once") << marked << true;
        QTest::newRow("typing first") << QStringLiteral("typing") << false;
    }

    void privateChatIsWithTheOccupant()
    {
        QFETCH(QString, extra);
        QFETCH(bool, popsUp);
        startSession(QStringLiteral("roomprivate"));
        if (QTest::currentTestFailed())
            return;
        alice->setNick(QStringLiteral("Alice of Kivora"));
        RoomWindowTest::setOption("options.ui.chat.auto-popup", popsUp);
        const QString room = newRoom();
        RoomTest::Occupant bob = owner(room, QStringLiteral("Bob"));
        QVERIFY(!bob.jid.isEmpty());
        QPointer<GCMainDlg> window = enterRoom(alice, room, QStringLiteral("Ann"));
        QVERIFY(window);

        if (extra == QLatin1String("typing")) {
            extra = QStringLiteral("<x xmlns='http://jabber.org/protocol/muc#user'/>"
                                   "<active xmlns='http://jabber.org/protocol/chatstates'/>");
            QVERIFY(bob.peer->call(QStringLiteral("send_raw"),
                { { "xml",
                    QStringLiteral("<message to='%1/Ann' type='chat'><x xmlns='http://jabber.org/protocol/muc#user'/>"
                                   "<composing xmlns='http://jabber.org/protocol/chatstates'/></message>")
                        .arg(room) } },
                10000));
        }
        QVERIFY(bob.peer->call(QStringLiteral("send_raw"),
            { { "xml",
                QStringLiteral("<message to='%1/Ann' type='chat' id='pm1'><body>psst, Kivora</body>%2</message>")
                    .arg(room, extra) } },
            10000));
        const XMPP::Jid bobInRoom = XMPP::Jid(room).withResource(QStringLiteral("Bob"));
        if (!popsUp) {
            QTRY_VERIFY_WITH_TIMEOUT(!alice->eventQueue()->isEmpty(), 10000);
            QCOMPARE(alice->eventQueue()->peekNext()->jid(), bobInRoom);
            // The user opens it from the contact list, as the entry's event does.
            alice->actionDefault(bobInRoom);
        }
        QPointer<ChatDlg> chat;
        QTRY_VERIFY_WITH_TIMEOUT(chat = KivoraTest::windowOf<ChatDlg>(alice, bobInRoom, true), 10000);
        auto *tabs = qobject_cast<TabDlg *>(chat->window());
        QVERIFY(tabs);
        // A tab that opened by itself and is not in front yet marks what is unread: "* Bob".
        QTRY_VERIFY2(tabs->tabCaption(chat).endsWith(QStringLiteral("Bob"))
                && (tabs->tabCaption(chat) == QStringLiteral("Bob")
                    || tabs->tabCaption(chat) == QStringLiteral("* Bob")),
            qPrintable(tabs->tabCaption(chat)));
        auto *log = chat->findChild<QTextEdit *>(QStringLiteral("chatTextView"));
        QVERIFY(log);
        QTRY_VERIFY(log->toPlainText().contains(QStringLiteral("psst, Kivora")));
        const QString said = log->toPlainText().split(QLatin1Char('\n')).filter(QStringLiteral("psst")).value(0);
        QVERIFY2(said.contains(QStringLiteral("Bob")) && !said.contains(XMPP::Jid(room).node()), qPrintable(said));
        chat->window()->grab().save(RoomWindowTest::shot(QStringLiteral("gc-private-chat.png")));

        auto *edit = chat->findChild<ChatEdit *>();
        QVERIFY(edit);
        edit->setPlainText(QStringLiteral("hello Bob"));
        QMetaObject::invokeMethod(chat, "doSend");
        while (const auto answer = bob.peer->waitForEvent(QStringLiteral("chat"), 10000)) {
            if (answer->value("body").toString() != QLatin1String("hello Bob"))
                continue;
            QCOMPARE(answer->value("from").toString(), room + QStringLiteral("/Ann"));
            QVERIFY2(answer->value("nick").isNull(), qPrintable(answer->value("nick").toString()));
            return;
        }
        QFAIL("the answer never reached the occupant");
    }

    // A status the user picks while in a room reaches the room's occupants.
    void statusChangeReachesTheRoom()
    {
        startSession(QStringLiteral("roomstatus"));
        if (QTest::currentTestFailed())
            return;
        const QString room = newRoom();
        RoomTest::Occupant bob = owner(room, QStringLiteral("Bob"));
        QVERIFY(!bob.jid.isEmpty());
        QPointer<GCMainDlg> window = enterRoom(alice, room, QStringLiteral("Ann"));
        QVERIFY(window);
        QObject tap;
        QString seen;
        watchPresence(bob, room + QStringLiteral("/Ann"), &tap, &seen);
        alice->setStatus(XMPP::Status(XMPP::Status::Away, QStringLiteral("At lunch")), false, true);
        QTRY_COMPARE_WITH_TIMEOUT(seen, QStringLiteral("away|At lunch"), 10000);
        QCOMPARE(window->joinState(), GCMainDlg::Joined);
    }

    // A room without a card (the server has no card module for rooms): Information shows
    // what the room's discovery tells, and no error about a card.
    void informationOfARoomWithoutACard()
    {
        startSession(QStringLiteral("roominfo"));
        if (QTest::currentTestFailed())
            return;
        const QString room = newRoom();
        RoomTest::Occupant bob = owner(room, QStringLiteral("Bob"));
        QVERIFY(!bob.jid.isEmpty());
        const auto described = bob.peer->call(QStringLiteral("describe"),
            { { "room", room }, { "name", "Kivora Lounge" }, { "description", "Talk about Kivora" } }, 15000);
        QVERIFY(described && described->toObject().value("ok").toBool());
        QPointer<GCMainDlg> window = enterRoom(alice, room, QStringLiteral("Ann"));
        QVERIFY(window);
        QMenu *menu = settingsMenu(window);
        QVERIFY(menu);
        QAction *information = RoomWindowTest::entryNamed(menu, QStringLiteral("Information"));
        QVERIFY(information && information->isEnabled());
        KivoraTest::ModalDriver modals;
        modals.answerBoxes = true;
        information->trigger();
        QPointer<QDialog> dialog = window->findChild<QDialog *>(QStringLiteral("MucInfo"));
        QVERIFY(dialog);
        auto *name = dialog->findChild<QLabel *>(QStringLiteral("lblDiscoName"));
        auto *description = dialog->findChild<QLabel *>(QStringLiteral("lblMucDesc"));
        auto *kind = dialog->findChild<QLabel *>(QStringLiteral("lblMucFeatures"));
        QVERIFY(name && description && kind);
        QTRY_COMPARE_WITH_TIMEOUT(name->text(), QStringLiteral("Kivora Lounge"), 10000);
        QCOMPARE(description->text(), QStringLiteral("Talk about Kivora"));
        QTRY_VERIFY_WITH_TIMEOUT(kind->text().contains(QStringLiteral("addresses seen by all")), 10000);
        QVERIFY(
            kind->text().contains(QStringLiteral("persistent")) || kind->text().contains(QStringLiteral("temporary")));
        // The room's information form: the occupants it counts, at least.
        QTRY_VERIFY(!dialog->findChildren<QLabel *>(QStringLiteral("lblRoomInfo_muc#roominfo_occupants")).isEmpty());
        QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("tab_vcard")));
        KivoraTest::expectNothingFor(300);
        QCOMPARE(modals.titles, QStringList());
        QVERIFY(dialog->grab().save(RoomWindowTest::shot(QStringLiteral("roominfo-nocard.png"))));
        dialog->close();
        QTRY_VERIFY(!dialog);
    }

    // The main window's status menu as the user takes it: Away at once, Not Available
    // through the dialog it asks with. The button and the avatar frame show each choice,
    // and the joined room sees it.
    void statusMenuChoicesShowAndReachTheRoom()
    {
        startSession(QStringLiteral("roomstatusmenu"));
        if (QTest::currentTestFailed())
            return;
        const QString room = newRoom();
        RoomTest::Occupant bob = owner(room, QStringLiteral("Bob"));
        QVERIFY(!bob.jid.isEmpty());
        QPointer<GCMainDlg> window = enterRoom(alice, room, QStringLiteral("Ann"));
        QVERIFY(window);
        QObject tap;
        QString seen;
        watchPresence(bob, room + QStringLiteral("/Ann"), &tap, &seen);
        MainWin *main = session->mainWin();
        QVERIFY(main);
        main->show();
        auto *button = main->findChild<QPushButton *>(QStringLiteral("button_status_action_button"));
        QVERIFY(button);
        auto *frameButton = main->findChild<QToolButton *>(QStringLiteral("tb_status"));
        QVERIFY(frameButton);
        const auto shows = [&](int type) {
            const KivIcon *icon = KivIconset::instance()->statusPtr(type);
            const QSize size = button->iconSize();
            return button->toolTip() == statusName(type) && icon && !size.isEmpty()
                && button->icon().pixmap(size).toImage() == icon->pixmap(size).toImage()
                && frameButton->icon().pixmap(16, 16).toImage() == icon->icon().pixmap(16, 16).toImage();
        };
        QTRY_VERIFY(shows(XMPP::Status::Online));

        RoomWindowTest::entryNamed(main->statusMenu(), QStringLiteral("Away"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(seen, QStringLiteral("away|"), 10000);
        QTRY_VERIFY(shows(XMPP::Status::Away));

        RoomWindowTest::entryNamed(main->statusMenu(), QStringLiteral("Not Available"))->trigger();
        QWidget *dialog = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] {
            const QList<QWidget *> open = RoomWindowTest::shownWindows("StatusSetDlg");
            dialog = open.value(0);
            return dialog != nullptr;
        }));
        auto *message = dialog->findChild<QTextEdit *>(QStringLiteral("te_message"));
        QVERIFY(message);
        message->setPlainText(QStringLiteral("Back tomorrow"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_set")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(seen, QStringLiteral("xa|Back tomorrow"), 10000);
        QTRY_VERIFY(shows(XMPP::Status::XA));
        QVERIFY(main->grab().save(RoomWindowTest::shot(QStringLiteral("mainwin-status-xa.png"))));
        QCOMPARE(window->joinState(), GCMainDlg::Joined);
    }
};

KIVORA_TEST(GCRoomWindowServerTest)

#include "tst_gcroomwindow_server.moc"
