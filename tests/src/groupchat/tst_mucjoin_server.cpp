/*
 * Drives the join dialog of a running session against a private XMPP server and checks what the
 * user sees, what is remembered and what goes out on the wire. A test first calls startSession(),
 * which sets up a profile, a KivCon and the online account alice; some then call startPeer() for a
 * scripted second occupant that opens rooms, talks, destroys and invites. Dialogs are reached
 * through newDialog(), filled by object name and clicked like a user would. Results are read back
 * from the popups, the options, the account's joined rooms and its sent stanzas. The session, peer
 * and options are shared state, and cleanup() takes them down after each test function and data
 * row.
 */
#include "testregistry.h"

#include "conferencebookmark.h"
#include "contactlistaccountmenu.h"
#include "eventqueue.h"
#include "fancypopup.h"
#include "iconaction.h"
#include "kivaccount.h"
#include "kivactionlist.h"
#include "kivcon.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivcontactmenu.h"
#include "kivoptions.h"
#include "kivpopup.h"
#include "kivtextview.h"
#include "mainwin.h"
#include "modaldriver.h"
#include "mucjoindlg.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testprofile.h"
#include "testwait.h"
#include "userlistitem.h"
#include "windowsof.h"
#include "windowstandins.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QTextDocumentFragment>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <memory>

namespace {

// A slixmpp occupant: joins rooms, makes them instant rooms (with a password when
// asked), invites through the room and tells the invitations it gets.
QString peerScript()
{
    // The path is built from the environment at run time, so KIVORA_SOURCE_DIR must name the
    // source tree; when it is unset the path starts at /tests and no such script is found there.
    return qEnvironmentVariable("KIVORA_SOURCE_DIR") + QStringLiteral("/tests/src/groupchat/mucoccupant.py");
}

// Options live in one process-wide instance, so a value set here reaches the running session at
// once and stays until cleanup() resets the options.
void setOption(const char *key, const QVariant &value)
{
    KivOptions::instance()->setOption(QLatin1String(key), value);
}

// Entries have the form room@host/nick with the newest first, which is the order the tests compare
// against.
QStringList recentJoins()
{
    return KivOptions::instance()->getOption(QStringLiteral("options.muc.recent-joins.jids")).toStringList();
}

// The shown join dialogs, oldest first.
QList<MUCJoinDlg *> joinDialogs()
{
    QList<MUCJoinDlg *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // A dialog that is closed but not yet deleted is still a top-level widget; the visibility
        // check keeps it out of the result.
        if (auto *dialog = qobject_cast<MUCJoinDlg *>(widget); dialog && dialog->isVisible())
            found.append(dialog);
    }
    return found;
}

// Looks the line edit up by its object name at any depth below the dialog, and gives null when
// there is none. Renaming a field in the dialog therefore breaks the tests at run time, not at
// build time.
QLineEdit *field(QWidget *dialog, const char *name)
{
    return dialog->findChild<QLineEdit *>(QLatin1String(name));
}

QString fieldText(QWidget *dialog, const char *name)
{
    // A missing field yields a text such as "<no le_room>", so a comparison fails with a message
    // that names the field instead of crashing on a null pointer.
    QLineEdit *edit = field(dialog, name);
    return edit ? edit->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

// Requires the three fields to exist, since the lookups are used unchecked. The password field is
// left as it was, so a preset or typed password survives this call.
void fillIn(QWidget *dialog, const QString &room, const QString &host, const QString &nick)
{
    field(dialog, "le_room")->setText(room);
    field(dialog, "le_host")->setText(host);
    field(dialog, "le_nick")->setText(nick);
}

QPushButton *joinButton(QWidget *dialog)
{
    return dialog->findChild<QPushButton *>(QStringLiteral("pb_join"));
}

// The texts of the passive popups on screen, as the user reads them.
QStringList popupTexts()
{
    QStringList texts;
    // One string is built for each popup, so the size of the result is the number of popups and
    // the last entry belongs to the last popup in the list.
    for (KivPopup *popup : KivPopup::shownPopups()) {
        QString text;
        for (QLabel *label : popup->window()->findChildren<QLabel *>()) {
            // Rich text labels are reduced to what is visible. Escaped markup such as
            // &lt;b&gt;look&lt;/b&gt; comes out as <b>look</b>, while markup that was really
            // interpreted comes out as plain "look"; the tests on foreign text rely on that
            // difference.
            text += label->textFormat() == Qt::PlainText ? label->text()
                                                         : QTextDocumentFragment::fromHtml(label->text()).toPlainText();
            // The separator closes each label, so two labels "A" and "B" read "A|B|" and a search
            // text cannot match across the border between them.
            text += QLatin1Char('|');
        }
        texts.append(text);
    }
    return texts;
}

// The box is a child of the join dialog and is found by its object name; the result is null while
// no message is up, which lets callers poll for it.
QMessageBox *messageBox(QWidget *dialog)
{
    return dialog->findChild<QMessageBox *>(QStringLiteral("joinMessage"));
}

} // namespace

// The join dialog in a running program: alice's profile session joins rooms of the
// private prosody's MUC service, where a slixmpp client sits as another occupant.
class MUCJoinServerTest : public QObject {
    Q_OBJECT

private:
    // Options set before the session starts, as a profile read at start has them.
    void startSession(const QString &profile, const QVariantMap &options = {})
    {
        // QVERIFY returns from this helper alone, not from the test that called it. That is why
        // tests ask QTest::currentTestFailed() afterwards; without the check they would go on with
        // a null session or account.
        QVERIFY(KivoraTest::freshProfile(profile));
        // This has to come after the fresh profile is made and before KivCon is created, so that
        // the session already sees the values while it starts.
        for (auto it = options.cbegin(); it != options.cend(); ++it)
            KivOptions::instance()->setOption(it.key(), it.value());
        session = new KivCon;
        QVERIFY(session->init());
        // Several tests read error messages and highlights from passive popups, so these are
        // switched on for each session.
        setOption("options.ui.notifications.passive-popups.enabled", true);
        alice = fixture.onlineAccountIn(session->contactList(), QStringLiteral("j"));
        QVERIFY(alice);
    }

    void startPeer()
    {
        // A fresh user name for each call keeps the peer apart from the users of earlier tests on
        // the same server. Its password is "pw-" followed by that name, as the start call below
        // passes it.
        const QString user = fixture.freshUser(QStringLiteral("occupant"));
        peer = std::make_unique<KivoraTest::ScriptedPeer>(*server);
        QVERIFY(peer->start(user + QLatin1Char('@') + server->domain() + QStringLiteral("/peer"),
            QStringLiteral("pw-") + user, peerScript()));
    }

    // A room the peer made and opened to others; a password keeps it for those who know it.
    void peerOpensRoom(const QString &room, const QString &nick, const QString &password = QString())
    {
        // Joining comes first because the peer has to be in the room before it can configure it.
        // Each step may take up to 15 seconds, and a failure leaves this helper only, so the
        // caller has to check for it.
        QVERIFY(peer->call(QStringLiteral("join"), { { "room", room }, { "nick", nick } }, 15000));
        QVERIFY(peer->call(QStringLiteral("configure"), { { "room", room }, { "password", password } }, 15000));
    }

    // Builds the bare address on the MUC service, for example lounge@ followed by the MUC domain;
    // callers append "/nick" themselves where a full address is needed.
    QString room(const char *name) const { return QLatin1String(name) + QLatin1Char('@') + server->mucDomain(); }

    // The join dialog the entry opened, with its join time-out set short.
    MUCJoinDlg *newDialog()
    {
        MUCJoinDlg *dialog = nullptr;
        // The dialog may appear some time after the entry is triggered, so this polls. A dialog
        // left open by an earlier step would satisfy the wait at once, so tests delete it or wait
        // for it to go before they open another.
        if (!KivoraTest::waitUntil([&dialog] {
                const QList<MUCJoinDlg *> shown = joinDialogs();
                dialog = shown.isEmpty() ? nullptr : shown.last();
                return dialog != nullptr;
            }))
            return nullptr;
        // The short time-out lets a join without an answer end quickly; a test that needs the join
        // to stay pending has to raise it again.
        dialog->setJoinTimeout(300);
        return dialog;
    }

    // Scans the stanzas recorded for alice for a presence that mentions the address. It is a
    // substring match, so a bare room address also matches the full room@host/nick form that a
    // join is sent to.
    bool sentPresenceTo(const QString &jid) const
    {
        for (const QString &stanza : KivoraTest::ringTexts(alice, false)) {
            if (stanza.startsWith(QLatin1String("<presence")) && stanza.contains(jid))
                return true;
        }
        return false;
    }

    // Same scan, narrowed to presences that contain "unavailable", which is how a client leaves a
    // room or takes back a join.
    bool sentUnavailableTo(const QString &jid) const
    {
        for (const QString &stanza : KivoraTest::ringTexts(alice, false)) {
            if (stanza.startsWith(QLatin1String("<presence")) && stanza.contains(QLatin1String("unavailable"))
                && stanza.contains(jid))
                return true;
        }
        return false;
    }

    // The fixture must stay declared before the server pointer, because members are initialised in
    // declaration order and the pointer is taken from it. The peer is declared later and so is
    // destroyed before the fixture.
    KivoraTest::ServerFixture fixture;
    KivoraTest::ProsodyServer *server = fixture.server();
    KivCon *session = nullptr;
    KivAccount *alice = nullptr;
    std::unique_ptr<KivoraTest::ScriptedPeer> peer;
    // Counts up across the data rows, since QTest runs them on the same object. Each row thus gets
    // a room of its own: tabs1, tabs2 and so on.
    int roomNumber = 0;

private slots:
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }
    void init() { fixture.newContactList(); }

    // Runs after a failed test as well, so it has to cope with whatever was left: the peer may be
    // unset and the session null, and both are fine to reset or delete.
    void cleanup()
    {
        peer.reset();
        // joinDialogs() returns a list of its own, so deleting the dialogs does not disturb the
        // loop. They go before the session they were opened from.
        for (MUCJoinDlg *dialog : joinDialogs())
            delete dialog;
        delete session;
        session = nullptr;
        // The account came from the session's contact list, so the pointer is dropped together
        // with the session.
        alice = nullptr;
        fixture.endCase();
        // Comes last, after the session that uses the options is gone; the next test then starts
        // without the values set here.
        KivOptions::reset();
    }

    void everyEntryOpensTheJoinDialog()
    {
        startSession(QStringLiteral("joinentries"));
        if (QTest::currentTestFailed())
            return;

        // Two remembered rooms are set so that the check on le_room below shows which one the
        // dialog picks: the first, "lounge".
        setOption("options.muc.recent-joins.jids",
            QStringList { room("lounge") + QStringLiteral("/kivora"), room("garden") + QStringLiteral("/kiv") });
        IconAction *mainEntry
            = session->mainWin()->actionList()->actionsForType(3).action(QStringLiteral("menu_join_groupchat"));
        QVERIFY(mainEntry);
        QVERIFY(mainEntry->isEnabled());
        mainEntry->trigger();
        MUCJoinDlg *dialog = newDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->windowTitle().endsWith(QStringLiteral("Join Groupchat")));
        QCOMPARE(fieldText(dialog, "le_room"), QStringLiteral("lounge"));
        QVERIFY(dialog->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/mucjoindlg.png")));
        // One account needs no choice; a second one brings the chooser into the open dialog.
        auto *identity = dialog->findChild<QWidget *>(QStringLiteral("cb_ident"));
        QVERIFY(identity && identity->isHidden());
        // The account is added while the dialog is open, which checks that the dialog follows
        // changes of the account list and does not merely look once when it is built.
        session->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("j"))));
        QTRY_VERIFY(!identity->isHidden());
        // Closes the way for newDialog(): with this dialog still visible, the next call could
        // return it and the menu entry would appear to work without opening anything.
        delete dialog;

        ContactListAccountMenu menu(alice, nullptr);
        QAction *joinEntry = nullptr;
        for (QAction *action : menu.actions()) {
            // The submenu is found by its visible text and its first action is taken as the join
            // entry. When nothing matches, joinEntry stays null and the check after the loop
            // reports it.
            if (QMenu *submenu = action->menu(); submenu && action->text() == QLatin1String("Groupchats")) {
                QVERIFY(submenu->isEnabled());
                joinEntry = submenu->actions().value(0);
            }
        }
        QVERIFY(joinEntry);
        QCOMPARE(joinEntry->text(), QStringLiteral("Join Groupchat"));
        QVERIFY(joinEntry->isEnabled());
        joinEntry->trigger();
        dialog = newDialog();
        QVERIFY(dialog);
        delete dialog;

        // A link presets the room and its password; the user still joins by hand.
        alice->openUri(QUrl(QStringLiteral("xmpp:") + room("attic") + QStringLiteral("?join;password=s3cret")));
        dialog = newDialog();
        QVERIFY(dialog);
        QCOMPARE(fieldText(dialog, "le_room"), QStringLiteral("attic"));
        QCOMPARE(fieldText(dialog, "le_host"), server->mucDomain());
        QCOMPARE(fieldText(dialog, "le_pass"), QStringLiteral("s3cret"));
        QVERIFY(joinButton(dialog)->isEnabled());
        QVERIFY(!alice->joinedRooms().contains(room("attic")));
        delete dialog;
        // An invite link takes the same way as a join link: it presets the room and password. This
        // last dialog is left open for cleanup() to delete.
        alice->openUri(QUrl(QStringLiteral("xmpp:") + room("porch") + QStringLiteral("?invite;password=pw")));
        dialog = newDialog();
        QVERIFY(dialog);
        QCOMPARE(fieldText(dialog, "le_room"), QStringLiteral("porch"));
        QCOMPARE(fieldText(dialog, "le_pass"), QStringLiteral("pw"));
    }

    void aJoinIsRememberedAmongTheFavourites()
    {
        startSession(QStringLiteral("joinrecent"));
        if (QTest::currentTestFailed())
            return;
        // Ten rooms are remembered at most; the one joined now comes first.
        QStringList older;
        // Fills the list to its limit with old0 to old9. After joining "reading" it should hold
        // reading, old0 and so on to old8: still ten entries, with old9 pushed out.
        for (int i = 0; i < 10; ++i)
            older.append(QStringLiteral("old%1@%2/kivora").arg(i).arg(server->mucDomain()));
        setOption("options.muc.recent-joins.jids", older);

        session->doGroupChat();
        // The pointer is guarded because the dialog deletes itself once the join succeeds; waiting
        // for it to become null is how the tests recognise a finished join.
        QPointer<MUCJoinDlg> dialog = newDialog();
        QVERIFY(dialog);
        fillIn(dialog, QStringLiteral("reading"), server->mucDomain(), QStringLiteral("ann"));
        QTest::mouseClick(joinButton(dialog), Qt::LeftButton);
        // Checked right after the click with no wait between, so the button has to be disabled by
        // the click itself; this keeps a second click from starting a second join.
        QVERIFY(!joinButton(dialog)->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 10000);
        const QString joined = room("reading") + QStringLiteral("/ann");
        QCOMPARE(recentJoins().size(), 10);
        QCOMPARE(recentJoins().first(), joined);
        QCOMPARE(recentJoins().at(1), older.first());
        QVERIFY(!recentJoins().contains(older.last()));
        QVERIFY(alice->joinedRooms().contains(room("reading")));

        session->doGroupChat();
        dialog = newDialog();
        QVERIFY(dialog);
        auto *favorites = dialog->findChild<QListWidget *>(QStringLiteral("lwFavorites"));
        QVERIFY(favorites && favorites->isVisible());
        QCOMPARE(favorites->count(), 10);
        QCOMPARE(favorites->item(0)->text(), QStringLiteral("ann on ") + room("reading"));
        // The newest room is preselected and fills the fields; a password typed goes.
        QCOMPARE(fieldText(dialog, "le_room"), QStringLiteral("reading"));
        QCOMPARE(fieldText(dialog, "le_nick"), QStringLiteral("ann"));
        field(dialog, "le_pass")->setText(QStringLiteral("typed"));
        // Row 1 is old0, the newest room before this join. Choosing it must replace room, host and
        // nick, and must clear the password so that one typed for another room is not sent along.
        favorites->setCurrentRow(1);
        QCOMPARE(fieldText(dialog, "le_room"), QStringLiteral("old0"));
        QCOMPARE(fieldText(dialog, "le_host"), server->mucDomain());
        QCOMPARE(fieldText(dialog, "le_nick"), QStringLiteral("kivora"));
        QCOMPARE(fieldText(dialog, "le_pass"), QString());

        // A room the session is joining already, before it answers: the second join is
        // refused and said so.
        QVERIFY(alice->groupChatJoin(server->mucDomain(), QStringLiteral("busy"), QStringLiteral("ann"), QString()));
        // No wait stands between the direct join above and this click. The refusal covers both
        // being in the room and joining it, so the expected message is the same even if the server
        // answered in the meantime.
        fillIn(dialog, QStringLiteral("busy"), server->mucDomain(), QStringLiteral("ann"));
        QTest::mouseClick(joinButton(dialog), Qt::LeftButton);
        QPointer<QMessageBox> box = messageBox(dialog);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->text(),
            QStringLiteral("You are in or joining this room already!\n\n- Account: %1\n- Room: %2")
                .arg(alice->jid().bare(), room("busy")));
        // After a refusal the dialog stays usable, so the user can correct the fields and try
        // again.
        QVERIFY(joinButton(dialog)->isEnabled());
        box->close();
        // Waits until the first box is really deleted. Both messages use the same object name, so
        // the lookup below could otherwise find the old box.
        QTRY_VERIFY(!box);

        // An empty nick stops before anything goes out.
        field(dialog, "le_nick")->clear();
        QTest::mouseClick(joinButton(dialog), Qt::LeftButton);
        QTRY_VERIFY(messageBox(dialog));
        QCOMPARE(messageBox(dialog)->text(), QStringLiteral("You must fill out the fields in order to join."));
    }

    // The joined room's window goes into a tab window when the tab options group rooms,
    // and stands alone when they do not.
    void theRoomWindowIsATabOrAlone_data()
    {
        QTest::addColumn<bool>("useTabs");
        QTest::addColumn<QString>("grouping");
        QTest::addColumn<bool>("tabbed");
        // Taken together the rows say that a room is tabbed when tabs are on and the grouping
        // contains M, whether M shares a group with C or stands after the colon. The last row
        // keeps M but turns tabs off, and the window must stand alone.
        QTest::newRow("rooms with chats") << true << QStringLiteral("CM") << true;
        QTest::newRow("rooms on their own") << true << QStringLiteral("C:M") << true;
        QTest::newRow("only chats in tabs") << true << QStringLiteral("C") << false;
        QTest::newRow("no tabs") << false << QStringLiteral("CM") << false;
    }

    void theRoomWindowIsATabOrAlone()
    {
        QFETCH(bool, useTabs);
        QFETCH(QString, grouping);
        QFETCH(bool, tabbed);
        // These options are handed to startSession() instead of being set later, so that they are
        // in place before the session starts.
        startSession(QStringLiteral("jointabs"),
            { { QStringLiteral("options.ui.tabs.use-tabs"), useTabs },
                { QStringLiteral("options.ui.tabs.grouping"), grouping } });
        if (QTest::currentTestFailed())
            return;
        // The number is raised before use, so the first row joins tabs1.
        const XMPP::Jid roomJid(QStringLiteral("tabs%1@").arg(++roomNumber) + server->mucDomain());
        session->doGroupChat();
        QPointer<MUCJoinDlg> dialog = newDialog();
        QVERIFY(dialog);
        fillIn(dialog, roomJid.node(), roomJid.domain(), QStringLiteral("ann"));
        QTest::mouseClick(joinButton(dialog), Qt::LeftButton);
        // The dialog goes once the room is joined and its window placed.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 10000);
        // Gives the window's state as a text, so a failed comparison prints what was found. A
        // window that is its own top-level window is alone; otherwise the class name of the
        // top-level window around it is returned, expected to be TabDlg.
        const auto placement = [&] {
            QWidget *window = KivoraTest::windowOf<QWidget>(alice, roomJid, false);
            if (!window || !window->isVisible())
                return QStringLiteral("not shown");
            if (window->window() == window)
                return QStringLiteral("alone");
            return QString::fromLatin1(window->window()->metaObject()->className());
        };
        // The lambda is called afresh on each retry, so the window may still be moved into its tab
        // window after the dialog has gone.
        QTRY_COMPARE(placement(), tabbed ? QStringLiteral("TabDlg") : QStringLiteral("alone"));
    }

    // A line naming the own nick, in a room window the user is not looking at, shows a
    // passive popup of the occupant; other lines do not.
    void aHighlightedLineInAnotherWindowPopsUp()
    {
        startSession(QStringLiteral("joinpopup"));
        startPeer();
        if (QTest::currentTestFailed())
            return;
        peerOpensRoom(room("hall"), QStringLiteral("Bob"));
        session->doGroupChat();
        QPointer<MUCJoinDlg> dialog = newDialog();
        QVERIFY(dialog);
        fillIn(dialog, QStringLiteral("hall"), server->mucDomain(), QStringLiteral("ann"));
        QTest::mouseClick(joinButton(dialog), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 10000);
        QWidget *mainWindow = session->mainWin();
        // Joining may leave the room window active, and a highlight there is not meant to pop up.
        // The test waits until the main window really has the focus before the peer speaks.
        mainWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mainWindow));
        // Clears the record of earlier popups, so that the count of one below refers to the lines
        // the peer says next.
        KivPopup::forgetShownPopups();
        setOption("options.ui.notifications.passive-popups.showMessage", true);

        // The ordinary line goes first on purpose. Should it cause a popup, that one would be
        // first in the list and the checks on the highlighted text below would fail.
        QVERIFY(peer->call(QStringLiteral("say"), { { "room", room("hall") }, { "body", "just chatting" } }, 15000));
        QVERIFY(peer->call(QStringLiteral("say"), { { "room", room("hall") }, { "body", "ann: <b>look</b>" } }, 15000));
        QTRY_COMPARE(popupTexts().size(), 1);
        const QString text = popupTexts().first();
        QVERIFY2(text.contains(QStringLiteral("Groupchat highlight")), qPrintable(text));
        // The occupant is shown as nick and address, so the text must hold "Bob" directly followed
        // by the opening of the room's address.
        QVERIFY2(text.contains(QStringLiteral("Bob <hall@")), qPrintable(text));
        // The occupant's markup is shown as text.
        QVERIFY2(text.contains(QStringLiteral("ann: <b>look</b>")), qPrintable(text));
    }

    // A room destroyed for another: the box asks whether to go there, and Yes opens the
    // join dialog for the new room, where the user joins.
    void aDestroyedRoomsAlternateVenueIsJoined()
    {
        startSession(QStringLiteral("joinvenue"));
        startPeer();
        if (QTest::currentTestFailed())
            return;
        peerOpensRoom(room("old"), QStringLiteral("Bob"));
        session->doGroupChat();
        QPointer<MUCJoinDlg> dialog = newDialog();
        QVERIFY(dialog);
        fillIn(dialog, QStringLiteral("old"), server->mucDomain(), QStringLiteral("ann"));
        QTest::mouseClick(joinButton(dialog), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 10000);

        // The peer opened the room and can therefore destroy it; the venue and reason given here
        // must turn up in the box below.
        QVERIFY(peer->call(QStringLiteral("destroy"),
            { { "room", room("old") }, { "venue", room("new") }, { "reason", "moved" } }, 15000));
        QPointer<QMessageBox> box;
        QVERIFY(KivoraTest::waitUntil([&box] {
            // The box is searched among the top-level widgets by its title, as no join dialog is
            // left to look it up from.
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *found = qobject_cast<QMessageBox *>(widget);
                if (found && found->isVisible() && found->windowTitle() == QLatin1String("Room Destroyed"))
                    box = found;
            }
            return box;
        }));
        QCOMPARE(box->text(),
            QStringLiteral(
                "This room has been destroyed.\nReason: moved\nDo you want to join the alternate venue '%1'?")
                .arg(room("new")));
        QAbstractButton *yes = box->button(QMessageBox::Yes);
        QVERIFY(yes && yes->isEnabled());
        QVERIFY(box->button(QMessageBox::No));
        QVERIFY(box->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/gcroomdestroyed.png")));
        QTest::mouseClick(yes, Qt::LeftButton);
        QTRY_VERIFY(!box);

        QPointer<MUCJoinDlg> venue = newDialog();
        QVERIFY(venue);
        QCOMPARE(fieldText(venue, "le_room"), QStringLiteral("new"));
        QCOMPARE(fieldText(venue, "le_host"), server->mucDomain());
        // The nick comes from the room that was destroyed, where alice was "ann"; she does not
        // have to type it again.
        QCOMPARE(fieldText(venue, "le_nick"), QStringLiteral("ann"));
        QTest::mouseClick(joinButton(venue), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!venue, 10000);
        QVERIFY(alice->joinedRooms().contains(room("new")));
        // Moving to the venue must also have dropped the destroyed room from the account's list.
        QVERIFY(!alice->joinedRooms().contains(room("old")));
    }

    void anOpenRoomWindowIsRaisedInsteadOfJoining()
    {
        startSession(QStringLiteral("joinreopen"));
        if (QTest::currentTestFailed())
            return;
        RoomWindowStandIn window;
        alice->trackDialog(&window, XMPP::Jid(room("lounge")));
        session->doGroupChat();
        QPointer<MUCJoinDlg> dialog = newDialog();
        QVERIFY(dialog);
        fillIn(dialog, QStringLiteral("lounge"), server->mucDomain(), QStringLiteral("ann"));
        QTest::mouseClick(joinButton(dialog), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        QVERIFY(window.isVisible());
        // Raising the window counts as a use of the room: it is remembered with the nick from the
        // dialog, even though no presence was sent.
        QCOMPARE(recentJoins(), QStringList { room("lounge") + QStringLiteral("/ann") });
        QVERIFY(!sentPresenceTo(room("lounge")));
        alice->untrackDialog(&window);
    }

    void aRoomThatNeverAnswersIsGivenUp()
    {
        startSession(QStringLiteral("jointimeout"));
        if (QTest::currentTestFailed())
            return;
        session->doGroupChat();
        QPointer<MUCJoinDlg> dialog = newDialog();
        QVERIFY(dialog);
        // The server drops presence to a user it does not have: no answer ever comes.
        fillIn(dialog, QStringLiteral("nobody"), server->domain(), QStringLiteral("ann"));
        QTest::mouseClick(joinButton(dialog), Qt::LeftButton);
        QVERIFY(!joinButton(dialog)->isEnabled());
        // The button coming back marks the end of the attempt. Five seconds are ample for the
        // time-out of 300 that newDialog() set.
        QTRY_VERIFY_WITH_TIMEOUT(joinButton(dialog)->isEnabled(), 5000);
        QVERIFY(dialog);
        // Giving up also has to send an unavailable presence, so that a late answer does not leave
        // alice in a room the dialog has already reported as failed.
        QVERIFY(sentUnavailableTo(QStringLiteral("nobody@") + server->domain()));
        QTRY_VERIFY(!popupTexts().isEmpty());
        const QString text = popupTexts().constLast();
        // The expected wording speaks of 90 seconds although the time-out was set to 300 here; the
        // text does not follow the value given to setJoinTimeout().
        QVERIFY2(
            text.contains(QStringLiteral("Unable to join groupchat.\nReason: No response from server for 90 seconds")),
            qPrintable(text));
        // A failed join must not enter the list of remembered rooms.
        QVERIFY(recentJoins().isEmpty());

        // What a server says is shown as it is, never as markup.
        dialog->showJoinError(403, QStringLiteral("<i>members</i> & friends only"));
        QTRY_VERIFY(popupTexts().constLast().contains(QStringLiteral("Reason: <i>members</i> & friends only")));

        // Cancelling a join still waiting takes it back; an idle dialog sends nothing.
        fillIn(dialog, QStringLiteral("nobody2"), server->domain(), QStringLiteral("ann"));
        // With the short time-out the dialog might give up by itself and send the same unavailable
        // presence. The long one makes sure that the presence seen below comes from reject().
        dialog->setJoinTimeout(60000);
        QTest::mouseClick(joinButton(dialog), Qt::LeftButton);
        dialog->reject();
        QTRY_VERIFY(sentUnavailableTo(QStringLiteral("nobody2@") + server->domain()));
    }

    void aTakenNickIsTriedOnceMoreOnlyForBookmarks()
    {
        startSession(QStringLiteral("joinnick"));
        if (QTest::currentTestFailed())
            return;
        startPeer();
        if (QTest::currentTestFailed())
            return;
        // The peer occupies the nick "kiv", which both joins below then ask for.
        peerOpensRoom(room("busy"), QStringLiteral("kiv"));
        if (QTest::currentTestFailed())
            return;

        // The user's own join with a taken nick fails at once, the nick as typed; the
        // server's text is shown as text.
        alice->actionJoin(XMPP::Jid(room("busy")));
        QPointer<MUCJoinDlg> dialog = newDialog();
        QVERIFY(dialog);
        // Room and host are preset from the address passed to actionJoin(), so the nick is the one
        // field left to set.
        field(dialog, "le_nick")->setText(QStringLiteral("kiv"));
        QTest::mouseClick(joinButton(dialog), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!popupTexts().isEmpty(), 10000);
        QVERIFY2(popupTexts().constLast().contains(QStringLiteral("Unable to join groupchat.\nReason: ")),
            qPrintable(popupTexts().constLast()));
        // The typed nick stays unchanged: no "_" is added on the user's own join, and the button
        // is ready for another try.
        QCOMPARE(fieldText(dialog, "le_nick"), QStringLiteral("kiv"));
        QVERIFY(joinButton(dialog)->isEnabled());
        delete dialog;

        // A bookmark's join takes the nick with "_" once.
        alice->actionJoin(ConferenceBookmark(QStringLiteral("Busy"), XMPP::Jid(room("busy")),
                              ConferenceBookmark::Always, QStringLiteral("kiv")),
            true, false);
        // The failed attempt above left the list empty, so its first entry can only come from the
        // bookmark's join. Asking for "kiv" ends in the room as "kiv_".
        QTRY_VERIFY_WITH_TIMEOUT(!recentJoins().isEmpty(), 10000);
        QCOMPARE(recentJoins().first(), room("busy") + QStringLiteral("/kiv_"));
    }

    void anInvitationOpensThePresetJoinDialog()
    {
        startSession(QStringLiteral("joininvite"));
        if (QTest::currentTestFailed())
            return;
        startPeer();
        if (QTest::currentTestFailed())
            return;
        // The room has a password, so the test can see below that the invitation carries it into
        // the dialog.
        peerOpensRoom(room("secret"), QStringLiteral("host"), QStringLiteral("open sesame"));
        if (QTest::currentTestFailed())
            return;
        // Contains both tags and an ampersand, so the text would change visibly if it were read as
        // markup or escaped once too often.
        const QString reason = QStringLiteral("<b>come</b> & see");
        QVERIFY(peer->call(QStringLiteral("invite"),
            { { "room", room("secret") }, { "to", alice->jid().bare() }, { "reason", reason } }));
        QTRY_VERIFY_WITH_TIMEOUT(alice->eventQueue()->count() > 0, 10000);

        // The invitation waits in the event queue until it is opened; this stands for the user
        // opening it and must show a message window, not a join dialog.
        alice->openNextEvent(KivAccount::ActivateByUser);
        QListWidget *attachments = nullptr;
        QVERIFY(KivoraTest::waitUntil([&attachments] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                // Join dialogs are skipped because they have a list widget of their own, the
                // favourites.
                if (!widget->isVisible() || qobject_cast<MUCJoinDlg *>(widget))
                    continue;
                for (auto *list : widget->findChildren<QListWidget *>()) {
                    if (list->count() > 0 && list->item(0)->text().startsWith(QLatin1String("Invitation to")))
                        attachments = list;
                }
            }
            return attachments != nullptr;
        }));
        // The reason is the inviter's text, never markup: in the list and in the message.
        QVERIFY2(attachments->item(0)->text().contains(reason), qPrintable(attachments->item(0)->text()));
        auto *text = attachments->window()->findChild<KivTextView *>(QStringLiteral("mle"));
        QVERIFY(text);
        // The view is compared as plain text: had the reason been taken as HTML, its tags would be
        // missing here.
        QVERIFY2(text->toPlainText().contains(reason), qPrintable(text->toPlainText()));
        QVERIFY(joinDialogs().isEmpty());

        // The item's rectangle is in viewport coordinates, so the clicks below go to the viewport
        // and not to the list widget around it.
        const QRect rect = attachments->visualItemRect(attachments->item(0));
        // A double click is a click and then a double click, as the user's mouse makes it.
        QTest::mouseClick(attachments->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(attachments->viewport(), Qt::LeftButton, {}, rect.center());
        MUCJoinDlg *dialog = newDialog();
        QVERIFY(dialog);
        QCOMPARE(fieldText(dialog, "le_room"), QStringLiteral("secret"));
        QCOMPARE(fieldText(dialog, "le_host"), server->mucDomain());
        QCOMPARE(fieldText(dialog, "le_pass"), QStringLiteral("open sesame"));
        // Nothing joins before the user says so.
        QVERIFY(alice->joinedRooms().isEmpty());
        // Looks at the stanzas sent as well as at the joined rooms, since a join that is still
        // pending would not show in the list of rooms.
        QVERIFY(!sentPresenceTo(room("secret")));
        QVERIFY(joinButton(dialog)->isEnabled());
    }

    void anInvitationGoesThroughTheRoomWithItsPassword()
    {
        startSession(QStringLiteral("joinsendinvite"));
        if (QTest::currentTestFailed())
            return;
        startPeer();
        if (QTest::currentTestFailed())
            return;
        peerOpensRoom(room("study"), QStringLiteral("host"), QStringLiteral("letmein"));
        if (QTest::currentTestFailed())
            return;
        // The bookmark carries nick and password, so alice enters the protected room without a
        // dialog; the same password is expected in the invitation at the end.
        alice->actionJoin(ConferenceBookmark(QString(), XMPP::Jid(room("study")), ConferenceBookmark::Never,
                              QStringLiteral("ann"), QStringLiteral("letmein")),
            true, true);
        QTRY_VERIFY_WITH_TIMEOUT(alice->joinedRooms().contains(room("study")), 10000);

        const QString invitee = fixture.freshUser(QStringLiteral("guest"));
        // A second scripted client, separate from the member peer, plays the invited user. Being
        // local it ends with this function, before cleanup() ends the fixture's case.
        KivoraTest::ScriptedPeer guest(*server);
        QVERIFY(guest.start(invitee + QLatin1Char('@') + server->domain() + QStringLiteral("/peer"),
            QStringLiteral("pw-") + invitee, peerScript()));
        // From the contact's menu: the rooms she is in, each an invitation.
        const XMPP::Jid guestJid(invitee + QLatin1Char('@') + server->domain());
        // The contact is built by hand from the guest's address, so the guest need not be on
        // alice's contact list.
        KivContact contact(UserListItem(guestJid), alice);
        KivContactMenu menu(&contact, nullptr);
        // The menu is never popped up here, so the signal is emitted by hand to let it do what it
        // does on opening.
        emit menu.aboutToShow();
        QMenu *inviteMenu = nullptr;
        for (QAction *action : menu.actions()) {
            if (action->menu() && action->text() == QLatin1String("In&vite To"))
                inviteMenu = action->menu();
        }
        QVERIFY(inviteMenu && inviteMenu->menuAction()->isEnabled());
        // Alice is in one room, so one entry is expected, labelled with the room's address.
        QCOMPARE(inviteMenu->actions().size(), 1);
        QCOMPARE(inviteMenu->actions().first()->text(), room("study"));
        KivoraTest::ModalDriver modals;
        // Must be set up before the entry is triggered: a modal box runs its own event loop, and
        // code after the trigger might not run until the box is closed.
        modals.thenClick(QMessageBox::Ok);
        inviteMenu->actions().first()->trigger();
        QTRY_VERIFY(modals.done());
        QVERIFY(modals.saw(QStringLiteral("Sent groupchat invitation to <b>%1</b>.").arg(contact.name())));
        // The confirmation box proves only that alice sent something; this waits for the guest to
        // report the invitation as it arrived.
        const std::optional<QJsonObject> invited = guest.waitForEvent(QStringLiteral("invited"), 10000);
        QVERIFY(invited);
        QCOMPARE(invited->value(QStringLiteral("room")).toString(), room("study"));
        // The room names the inviter by the nick she has there.
        QCOMPARE(invited->value(QStringLiteral("from")).toString(), room("study") + QStringLiteral("/ann"));
        QCOMPARE(invited->value(QStringLiteral("password")).toString(), QStringLiteral("letmein"));
    }
};

// The class is declared in a .cpp file, so its moc output has to be included below; it supplies
// the meta-object through which QTest finds the private slots.
KIVORA_TEST(MUCJoinServerTest)
#include "tst_mucjoin_server.moc"
