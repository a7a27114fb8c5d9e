/*
 * Drives the history browser of a running program with real messages between two accounts on a
 * test server, and checks what the window shows, exports and survives. The usual path is: start
 * the session and the pair, let bob send lines, wait until the store has counted and committed
 * them, open the browser from alice's account and read its widgets. The session and both accounts
 * are members shared by the helpers and cleared after each test, while the server fixture is
 * started once. Helpers report failure through Qt Test's current-test state or a null result, so
 * callers check before they go on.
 */
#include "testregistry.h"

#include "accountsfile.h"
#include "edbsqlite.h"
#include "historycontactlistmodel.h"
#include "historydlg.h"
#include "historystore.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "kivtextview.h"
#include "optionstree.h"
#include "programdirs.h"
#include "programstart.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "serversession.h"
#include "tabbablewidget.h"
#include "testprofile.h"
#include "testwait.h"
#include "useraccount.h"
#include "userlistitem.h"
#include "windowsof.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>

namespace HistoryWindowTest {

// The temp directory is used only when the variable is not set. Names are fixed, so a later run
// writes over the files of an earlier one.
QString buildPath(const QString &name)
{
    return qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QLatin1Char('/') + name;
}

// The shown message boxes of that object name.
QList<QMessageBox *> shownBoxes(const QString &name)
{
    QList<QMessageBox *> boxes;
    for (QWidget *widget : QApplication::allWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        // Boxes that were closed but not yet destroyed still turn up among the widgets; the
        // visibility check keeps them out of the count.
        if (box && box->isVisible() && box->objectName() == name)
            boxes.append(box);
    }
    return boxes;
}

// The list row whose id is that text, searched through groups.
QModelIndex rowWithId(const QAbstractItemModel *model, const QString &id, const QModelIndex &parent = {})
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data(HistoryContactListModel::IdRole).toString() == id)
            return index;
        // Depth first: a row's own id is tried before the rows below it. An invalid index from
        // here means this branch has no match, and the search goes on with the next sibling.
        const QModelIndex inner = rowWithId(model, id, index);
        if (inner.isValid())
            return inner;
    }
    return {};
}

// The colour the view draws the text in, read off its document; invalid when it shows no
// such text.
QColor colourOfText(const QTextDocument *document, const QString &text)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // A fragment is a run of characters sharing one format, so the text is found only when
            // it lies whole within one run. The first match in document order decides.
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.text().contains(text))
                return fragment.charFormat().foreground().color();
        }
    }
    return QColor();
}

// Flattens the tree with each parent ahead of its children, so group ids are in the list next to
// contact ids.
QStringList allIds(const QAbstractItemModel *model, const QModelIndex &parent = {})
{
    QStringList ids;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        ids.append(index.data(HistoryContactListModel::IdRole).toString());
        ids.append(allIds(model, index));
    }
    return ids;
}

} // namespace HistoryWindowTest

using namespace HistoryWindowTest;

// The history browser of the running program: alice's profile session, with her real
// SQLite history, and bob, a bare account of the same private prosody.
class HistoryWindowServerTest : public QObject {
    Q_OBJECT

private:
    void startSession(const QString &profile)
    {
        session = KivoraTest::startProgram(profile);
        QVERIFY(session);
    }

    void startPair(const QString &profile)
    {
        startSession(profile);
        // A failed QVERIFY in startSession returns from that helper only. Without this look at the
        // test's state the code would go on with a null session. Tests that call startPair repeat
        // the check for the same reason.
        if (QTest::currentTestFailed())
            return;
        addPair();
    }

    // Alice in the session, bob beside it, online and subscribed to each other.
    void addPair()
    {
        alice = session->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("hw"))));
        // Bob lives in the fixture's list, outside the program under test, so nothing he logs
        // mixes with the session's history. The list comes from init(), and this class does not
        // delete bob itself; cleanup only forgets the pointer.
        bob = new KivAccount(fixture.record(fixture.freshUser(QStringLiteral("hw"))), bareList);
        QVERIFY(KivoraTest::mutualContacts(alice, bob));
    }

    // Without a resource full() equals the bare address, so this one value serves for store
    // lookups, window lookups and row ids alike.
    XMPP::Jid bobJid() const { return XMPP::Jid(bob->jid().bare()); }
    QString aliceId() const { return alice->userAccount().id; }

    // Bob's messages, in alice's history and on disk, where the browser's reads find them.
    void bobSays(const QStringList &bodies)
    {
        EDB *store = session->historyStore()->database();
        QVERIFY(store);
        // Messages travel through the server and arrive later, so the wait needs a starting count.
        // With 2 events stored and 3 bodies sent it waits for exactly 5, which lets a test call
        // this more than once.
        const quint64 before = store->eventCount(aliceId(), bobJid());
        for (const QString &body : bodies) {
            XMPP::Message message(alice->jid());
            message.setType(XMPP::Message::Chat);
            message.setBody(body);
            bob->client()->sendMessage(message);
        }
        QVERIFY(KivoraTest::waitUntil(
            [&] { return store->eventCount(aliceId(), bobJid()) == before + quint64(bodies.size()); }, 10000));
        // What the commit timer does a moment later.
        QVERIFY(qobject_cast<EDBSqLite *>(store)->commit());
    }

    // The browser the account's history action opened, once its first page is in.
    HistoryDlg *openHistory(const XMPP::Jid &jid)
    {
        alice->actionHistory(jid);
        auto *dialog = KivoraTest::windowOf<HistoryDlg>(alice, jid, true);
        // Three steps in this order: the window exists, it is on screen, and it is enabled again
        // after its first read. A miss in any of them gives null, which callers must check.
        if (!dialog || !QTest::qWaitForWindowExposed(dialog) || !idle(dialog))
            return nullptr;
        return dialog;
    }

    // The window is disabled while a read or an export is under way, so being enabled is the sign
    // that it has finished. The wait is bounded, and false means that it ran out.
    static bool idle(QWidget *dialog)
    {
        return KivoraTest::waitUntil([dialog] { return dialog->isEnabled(); }, 10000);
    }

    static QTreeView *contactList(HistoryDlg *dialog)
    {
        return dialog->findChild<QTreeView *>(QStringLiteral("contactList"));
    }

    // A right click on the row, as the user makes it; the menu that pops up.
    static QMenu *contextMenuOn(HistoryDlg *dialog, const QModelIndex &row)
    {
        QTreeView *view = contactList(dialog);
        // Scrolling has to come first: visualRect is in viewport coordinates, and for a row out of
        // view its centre would lie outside the area that takes the click.
        view->scrollTo(row);
        const QPoint at = view->visualRect(row).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        // The left click selects the row and may start a read that disables the window. A disabled
        // widget drops context menu events, so the right click has to wait for the end of it.
        if (!idle(dialog))
            return nullptr;
        // The event carries the point twice: in viewport coordinates to find the row, and in
        // global ones to place the menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        QMenu *menu = nullptr;
        // sendEvent returns only when the handler does, so this relies on a menu that is popped up
        // and left open. One run with exec() would hold the test in the line above until the menu
        // closed.
        if (!KivoraTest::waitUntil([&menu] {
                menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                return menu != nullptr;
            }))
            return nullptr;
        return menu;
    }

    // The text is compared with its ampersand, as in "&Open chat", because an action's text keeps
    // the mnemonic mark. Null means the menu has no such entry.
    static QAction *entry(QMenu *menu, const QString &text)
    {
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    KivoraTest::ServerFixture fixture;
    // Members are initialised in the order they are declared, so this line must stay below the
    // fixture it asks.
    KivoraTest::ProsodyServer *server = fixture.server();
    KivContactList *bareList = nullptr;
    KivCon *session = nullptr;
    KivAccount *alice = nullptr;
    KivAccount *bob = nullptr;

private slots:
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }
    void init() { bareList = fixture.newContactList(); }

    void cleanup()
    {
        // A notice left open by a failed test would be counted by the next test that looks for
        // boxes of this name.
        for (QMessageBox *box : shownBoxes(QStringLiteral("historyStoreFailed")))
            delete box;
        // A test may have ended the session itself and left null here, and deleting null does
        // nothing. Alice belongs to the session and goes with it, so her pointer is only cleared.
        delete session;
        session = nullptr;
        alice = nullptr;
        bob = nullptr;
        fixture.endCase();
        bareList = nullptr;
        // The options are reached through one shared instance, so the reset keeps colours set in
        // one test from reaching the next. It comes last, when the session that reads them is
        // gone.
        KivOptions::reset();
    }

    // "Open chat" of a contact's menu opens the chat with that contact.
    void openChatOfTheMenuOpensTheChat()
    {
        startPair(QStringLiteral("historychat"));
        if (QTest::currentTestFailed())
            return;
        bobSays({ QStringLiteral("see you at noon") });
        // The QPointer turns null if the window is destroyed, so the later checks of it prove that
        // the browser outlived the opening of the chat.
        QPointer<HistoryDlg> dialog = openHistory(bobJid());
        QVERIFY(dialog);
        QVERIFY(dialog->findChild<KivTextView *>(QStringLiteral("msgLog"))
                    ->toPlainText()
                    .contains(QStringLiteral("see you at noon")));
        // No chat may exist yet, or the one found after the click would prove nothing about the
        // menu entry.
        QVERIFY(!alice->findChatDialogAnyResource(bobJid()));

        const QModelIndex row = rowWithId(contactList(dialog)->model(), aliceId() + QLatin1Char('|') + bobJid().full());
        QVERIFY(row.isValid());
        QMenu *menu = contextMenuOn(dialog, row);
        QVERIFY(menu);
        QAction *chat = entry(menu, QStringLiteral("&Open chat"));
        QVERIFY(chat);
        QVERIFY(chat->isEnabled());
        QVERIFY(menu->grab().save(buildPath(QStringLiteral("history-contact-menu.png"))));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chat).center());

        QTRY_VERIFY_WITH_TIMEOUT(alice->findChatDialogAnyResource(bobJid()), 5000);
        auto *window = qobject_cast<TabbableWidget *>(alice->findChatDialogAnyResource(bobJid()));
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        // With false the resource is left out of the comparison, so a chat opened to one of bob's
        // resources counts as well.
        QVERIFY(window->jid().compare(bobJid(), false));
        QVERIFY(dialog);
        QVERIFY(idle(dialog));
        QVERIFY(dialog->grab().save(buildPath(QStringLiteral("history-window.png"))));
    }

    // Sent and received lines take the colours of the options; where an option is missing,
    // or names no colour, the defaults' colour: red for sent, blue for received.
    void linesTakeTheMessageColours_data()
    {
        QTest::addColumn<QVariant>("sent");
        QTest::addColumn<QVariant>("received");
        QTest::addColumn<QString>("sentShown");
        QTest::addColumn<QString>("receivedShown");
        QTest::newRow("chosen") << QVariant(QColor(QStringLiteral("#008000")))
                                << QVariant(QColor(QStringLiteral("#800080"))) << "#008000"
                                << "#800080";
        // An invalid QVariant tells the test to remove the option. The QVariant(QColor()) of the
        // next row is itself valid and only holds an invalid colour, so that one is stored.
        QTest::newRow("missing") << QVariant() << QVariant() << "#ff0000"
                                 << "#0000ff";
        QTest::newRow("no colour") << QVariant(QColor()) << QVariant(QColor()) << "#ff0000"
                                   << "#0000ff";
        // Neither string parses as a colour, so both lines must fall back to the defaults. The
        // second one also covers a value that contains a quote and tags.
        QTest::newRow("a name of no colour")
            << QVariant(QStringLiteral("kivora-blue")) << QVariant(QStringLiteral("'><b>x</b>")) << "#ff0000"
            << "#0000ff";
    }

    void linesTakeTheMessageColours()
    {
        QFETCH(QVariant, sent);
        QFETCH(QVariant, received);
        QFETCH(QString, sentShown);
        QFETCH(QString, receivedShown);
        startPair(QStringLiteral("historycolours"));
        if (QTest::currentTestFailed())
            return;
        OptionsTree *options = KivOptions::instance();
        const QString sentOption = QStringLiteral("options.ui.look.colors.messages.sent");
        const QString receivedOption = QStringLiteral("options.ui.look.colors.messages.received");
        // Set while the program runs but before the browser opens, so the page is drawn with these
        // values.
        for (const auto &[option, value] : { std::pair(sentOption, sent), std::pair(receivedOption, received) }) {
            if (value.isValid())
                options->setOption(option, value);
            else
                options->removeOption(option);
        }
        // Confirms the setup before anything is drawn. In the "missing" row the fallback comes
        // back, so both sides are true; in the "chosen" row a colour comes back, which differs
        // from the fallback, so both are false.
        QCOMPARE(
            options->getOption(sentOption, QStringLiteral("missing")) == QStringLiteral("missing"), !sent.isValid());

        bobSays({ QStringLiteral("a line from bob") });
        EDB *store = session->historyStore()->database();
        // Taken after bob's line is stored, so the wait below is for alice's line alone.
        const quint64 before = store->eventCount(aliceId(), bobJid());
        XMPP::Message message(bobJid());
        message.setType(XMPP::Message::Chat);
        message.setBody(QStringLiteral("a line from alice"));
        // Stamped as the chat window stamps what the user sends.
        message.setTimeStamp(QDateTime::currentDateTime());
        QVERIFY(alice->dj_sendMessage(message));
        QVERIFY(KivoraTest::waitUntil([&] { return store->eventCount(aliceId(), bobJid()) == before + 1; }, 10000));
        QVERIFY(qobject_cast<EDBSqLite *>(store)->commit());

        QPointer<HistoryDlg> dialog = openHistory(bobJid());
        QVERIFY(dialog);
        const QTextDocument *page = dialog->findChild<KivTextView *>(QStringLiteral("msgLog"))->document();
        QTRY_VERIFY(page->toPlainText().contains(QStringLiteral("a line from alice")));
        // name() gives lower-case #rrggbb, so the table must be written that way too. If the text
        // is not found the invalid colour is named #000000, which no row expects.
        QCOMPARE(colourOfText(page, QStringLiteral("a line from alice")).name(), sentShown);
        QCOMPARE(colourOfText(page, QStringLiteral("a line from bob")).name(), receivedShown);
        // Blanks in the row's tag become hyphens: "no colour" is saved as
        // history-colours-no-colour.png.
        QVERIFY(dialog->grab().save(buildPath(
            QStringLiteral("history-colours-%1.png")
                .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))))));
    }

    // The window is titled with the contact's name and address, or the address alone.
    void titleNamesTheContact_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("named") << QStringLiteral("Kivora Bob");
        QTest::newRow("no name") << QString();
    }

    void titleNamesTheContact()
    {
        QFETCH(QString, name);
        startPair(QStringLiteral("historytitle"));
        if (QTest::currentTestFailed())
            return;
        if (!name.isEmpty()) {
            alice->actionRename(bobJid(), name);
            // The new name takes effect later, and the title below is compared once without a
            // retry, so the contact must carry the name before the browser opens. The item may be
            // missing at first, hence the null check.
            QVERIFY(KivoraTest::waitUntil(
                [&] {
                    const UserListItem *item = alice->find(bobJid());
                    return item && item->name() == name;
                },
                10000));
        }
        bobSays({ QStringLiteral("a line to look back on") });
        QPointer<HistoryDlg> dialog = openHistory(bobJid());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(),
            name.isEmpty() ? bobJid().full() : QStringLiteral("%1 (%2)").arg(name, bobJid().full()));
        QVERIFY(dialog->grab().save(buildPath(QStringLiteral("history-title-%1.png").arg(name.isEmpty() ? 0 : 1))));
    }

    // A joined room is not one of the contacts; the user's own row is the own contact.
    void joinedRoomsAreNotListedAndTheOwnRowIsTheOwnContact()
    {
        startPair(QStringLiteral("historyrooms"));
        if (QTest::currentTestFailed())
            return;
        const XMPP::Jid room(
            QStringLiteral("lounge%1@%2").arg(fixture.freshUser(QStringLiteral("r")), server->mucDomain()));
        // Joined as the user joins: the main window's join dialog.
        session->doGroupChat();
        QPointer<QWidget> join;
        QVERIFY(KivoraTest::waitUntil([&join] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible() && widget->inherits("MUCJoinDlg"))
                    join = widget;
            }
            return join != nullptr;
        }));
        join->findChild<QLineEdit *>(QStringLiteral("le_room"))->setText(room.node());
        join->findChild<QLineEdit *>(QStringLiteral("le_host"))->setText(room.domain());
        join->findChild<QLineEdit *>(QStringLiteral("le_nick"))->setText(QStringLiteral("alice"));
        QTest::mouseClick(join->findChild<QPushButton *>(QStringLiteral("pb_join")), Qt::LeftButton);
        // The pointer turns null when the dialog is destroyed, which stands for the end of a
        // successful join. A dialog that stays open lets this time out.
        QTRY_VERIFY_WITH_TIMEOUT(!join, 10000);
        // The room must be among the account's contacts before the browser opens. Otherwise its
        // absence from the list would pass without testing anything.
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                for (KivContact *contact : alice->contacts()) {
                    if (contact->isConference() && contact->jid().compare(room, false))
                        return true;
                }
                return false;
            },
            10000));

        // Set before the browser opens, so the own row can be checked for this name.
        alice->setNick(QStringLiteral("Alice K."));
        QPointer<HistoryDlg> dialog = openHistory(bobJid());
        QVERIFY(dialog);
        const QAbstractItemModel *model = contactList(dialog)->model();
        const QStringList ids = allIds(model);
        // Compared without regard to case, so a room listed under other letter case is noticed
        // too. On failure the message prints the ids that were found.
        QVERIFY2(!ids.contains(aliceId() + QLatin1Char('|') + room.full(), Qt::CaseInsensitive),
            qPrintable(ids.join(QLatin1Char(' '))));
        // Bob's row shows that the list was filled, so the room is not absent merely because the
        // list is empty.
        QVERIFY(rowWithId(model, aliceId() + QLatin1Char('|') + bobJid().full()).isValid());

        const KivContact *self = alice->selfContact();
        QVERIFY(self);
        const QModelIndex own = rowWithId(model, aliceId() + QLatin1Char('|') + self->jid().full());
        QVERIFY(own.isValid());
        QCOMPARE(own.data().toString(), self->name());
        // The row is held against both the contact's name and the literal: the line above alone
        // would also pass if the nickname had reached neither.
        QCOMPARE(own.data().toString(), QStringLiteral("Alice K."));
        QCOMPARE(own.parent().data(HistoryContactListModel::IdRole).toString(), QStringLiteral("general"));
    }

    // The program keeps one history: no database before an account is there, and the
    // browser the account opens reads the database the program wrote the message to.
    void theBrowserReadsTheProgramsHistory()
    {
        startSession(QStringLiteral("historyowner"));
        if (QTest::currentTestFailed())
            return;
        HistoryStore *history = session->historyStore();
        QVERIFY(history);
        // This has to be asked between starting the session and adding the pair, which is why the
        // test does not use startPair.
        QVERIFY(!history->isOpen());
        addPair();
        if (QTest::currentTestFailed())
            return;
        bobSays({ QStringLiteral("one history for the whole program") });
        QVERIFY(history->isOpen());
        EDB *database = history->database();

        QPointer<HistoryDlg> dialog = openHistory(bobJid());
        QVERIFY(dialog);
        // Compares pointers: the browser must hold the very same store object, not a second one
        // opened on the same file.
        QCOMPARE(dialog->historyStore(), database);
        QTRY_VERIFY(dialog->findChild<KivTextView *>(QStringLiteral("msgLog"))
                        ->toPlainText()
                        .contains(QStringLiteral("one history for the whole program")));
        // Asked again after the page was read, to show that opening the browser did not replace
        // the program's database.
        QCOMPARE(history->database(), database);
    }

    // A history database that cannot be used is said once, with the database's reason,
    // and the program starts and runs all the same.
    void anUnusableHistoryIsToldOnce()
    {
        // The profile is laid out by hand, because the broken file and the account must be on disk
        // before the session starts.
        QVERIFY(KivoraTest::freshProfile(QStringLiteral("historybroken")));
        QVERIFY(QDir().mkpath(ProgramInfo::historyPath()));
        {
            // The block ends the file's life, which flushes and closes it before the program opens
            // the same path.
            QFile broken(ProgramInfo::historyPath() + QStringLiteral("/history.db"));
            QVERIFY(broken.open(QIODevice::WriteOnly));
            // SQLite takes an empty file for a new database, so there must be content that is no
            // valid header. The line has 42 bytes, and 64 copies make 2688, well past the 100
            // bytes of an SQLite header.
            QVERIFY(broken.write(QByteArray("Kivora test: these bytes are no database.\n").repeated(64)) > 0);
        }
        // An enabled account at start-up: the session opens its history then.
        {
            UserAccount record = fixture.record(fixture.freshUser(QStringLiteral("hb")));
            record.autoLogin = false;
            OptionsTree tree;
            record.toOptions(&tree, QStringLiteral("accounts.a0"));
            QVERIFY(AccountsFile::save(&tree, KivoraTest::accountsFile(QStringLiteral("historybroken"))));
        }
        session = new KivCon;
        QVERIFY(session->init());
        // A failed store does not change the wish for a history: the session still answers yes,
        // although it has no usable database.
        QVERIFY(session->wantsHistory());
        QList<QMessageBox *> boxes = shownBoxes(QStringLiteral("historyStoreFailed"));
        QCOMPARE(boxes.size(), 1);
        QMessageBox *box = boxes.first();
        // Said, not asked: nothing waits for the box.
        QVERIFY(!box->isModal());
        QVERIFY(box->text().contains(QDir::toNativeSeparators(ProgramInfo::historyPath())));
        QVERIFY2(box->informativeText().contains(QStringLiteral("not a database")), qPrintable(box->informativeText()));
        QVERIFY(box->grab().save(buildPath(QStringLiteral("history-store-failed.png"))));

        // The program goes on: the browser opens, and the user is not told again.
        alice = session->contactList()->enabledAccounts().value(0);
        QVERIFY(alice);
        QPointer<HistoryDlg> dialog = openHistory(XMPP::Jid(QStringLiteral("nobody@example.org")));
        QVERIFY(dialog);
        // Opening the browser comes back to the same unusable history, so a second notice would
        // show up here.
        QCOMPARE(shownBoxes(QStringLiteral("historyStoreFailed")).size(), 1);

        // A notice still open when the program ends goes with it.
        const QPointer<QMessageBox> notice = box;
        // Alice goes with the session, so the pointer is cleared first. The exchange empties the
        // member before the delete runs, and cleanup() then finds null even if the last check
        // fails.
        alice = nullptr;
        delete std::exchange(session, nullptr);
        QVERIFY(!notice);
    }

    // An export that cannot write says why, and the window is usable again.
    void anExportThatCannotWriteSaysWhy()
    {
        startPair(QStringLiteral("historyfull"));
        if (QTest::currentTestFailed())
            return;
        // Three lines let the export further down be checked for order as well as for content.
        bobSays({ QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third") });
        QPointer<HistoryDlg> dialog = openHistory(bobJid());
        QVERIFY(dialog);
        // A device that takes no byte: the file opens, every write fails.
        dialog->setSaveFileChooser(
            [](const QString &, const QString &, const QString &) { return QStringLiteral("/dev/full"); });
        dialog->exportHistory();
        QMessageBox *box = nullptr;
        QVERIFY(KivoraTest::waitUntil([&box] {
            // value(0) is null as long as no such box is shown, so the wait goes on until there is
            // one.
            box = shownBoxes(QStringLiteral("exportFailed")).value(0);
            return box != nullptr;
        }));
        QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->text(), QStringLiteral("Error writing to file."));
        // The device answers a write with ENOSPC, and this is the system's English wording for
        // that error, so the check depends on platform and locale.
        QVERIFY2(box->informativeText().contains(QStringLiteral("No space left")), qPrintable(box->informativeText()));
        // Checked while the box is still open: the window is enabled again without waiting for the
        // user's answer.
        QVERIFY(dialog->isEnabled());
        QVERIFY(box->grab().save(buildPath(QStringLiteral("history-export-failed.png"))));
        // Closing this box matters for the end of the test, where a visible one must mean that the
        // second export failed.
        box->button(QMessageBox::Ok)->click();

        // The next export, to a file that takes it, writes the whole history.
        const QString target = buildPath(QStringLiteral("history-export.txt"));
        // A file left by an earlier run could otherwise pass for the result of this export.
        QFile::remove(target);
        dialog->setSaveFileChooser([target](const QString &, const QString &, const QString &) { return target; });
        dialog->exportHistory();
        QVERIFY(idle(dialog));
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(written.readAll());
        QVERIFY(text.indexOf(QStringLiteral("first")) < text.indexOf(QStringLiteral("third")));
        QVERIFY(text.contains(QStringLiteral("second")));
        QVERIFY(shownBoxes(QStringLiteral("exportFailed")).isEmpty());
    }

    // A page goes into the view over several turns; the account whose events they are is
    // removed after the first: the rest goes in without it, the window stays usable.
    void removingTheAccountWhileAPageGoesInKeepsTheWindow()
    {
        startPair(QStringLiteral("historyremove"));
        if (QTest::currentTestFailed())
            return;
        QStringList bodies;
        for (int i = 0; i < 120; ++i)
            bodies.append(QStringLiteral("line %1").arg(i));
        bobSays(bodies);
        // openHistory() is not used here, as it waits until the window is idle, and by then the
        // whole page would be in.
        alice->actionHistory(bobJid());
        QPointer<HistoryDlg> dialog = KivoraTest::windowOf<HistoryDlg>(alice, bobJid(), true);
        QVERIFY(dialog);
        auto *view = dialog->findChild<KivTextView *>(QStringLiteral("msgLog"));
        QVERIFY(view);
        // Watches the account itself: it turns null when the object is destroyed, not just when it
        // leaves the list.
        QPointer<KivAccount> removed = alice;
        bool removing = false;
        connect(view->document(), &QTextDocument::contentsChanged, this, [&] {
            // The removal must happen once, and in the middle of a page. An empty document means
            // that no line is in yet, an enabled window that no page is going in, and the flag
            // stops later changes from asking again.
            if (removing || view->document()->isEmpty() || dialog->isEnabled())
                return;
            removing = true;
            // As the account manager does, from the event loop: before the next lines.
            QMetaObject::invokeMethod(
                session, [this] { session->contactList()->removeAccount(alice); }, Qt::QueuedConnection);
        });
        QVERIFY(KivoraTest::waitUntil([&] { return !removed; }, 10000));
        alice = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] { return dialog && dialog->isEnabled(); }, 10000));
        QVERIFY(view->toPlainText().contains(QStringLiteral("line 119")));
        QVERIFY(view->toPlainText().contains(QStringLiteral("line 0")));
        dialog->grab().save(buildPath(QStringLiteral("history-account-removed.png")));
        // The lambda above refers to locals of this function, so the window and its document are
        // deleted while those still exist.
        delete dialog.data();
    }

    // Quitting while an export runs frees the store under it: the export ends, nothing
    // touches the freed handle.
    void quittingDuringAnExportEndsIt()
    {
        startPair(QStringLiteral("historyquit"));
        if (QTest::currentTestFailed())
            return;
        bobSays({ QStringLiteral("one"), QStringLiteral("two") });
        QPointer<HistoryDlg> dialog = openHistory(bobJid());
        QVERIFY(dialog);
        const QString target = buildPath(QStringLiteral("history-export-quit.txt"));
        dialog->setSaveFileChooser([target](const QString &, const QString &, const QString &) { return target; });
        // What the program's quit does: the controller goes from a timer.
        QPointer<KivCon> quitting = session;
        // A zero timer fires on the next turn of the event loop. It must be set before the export
        // starts, so that the delete can come while the export processes events.
        QTimer::singleShot(0, session, [this] {
            delete session;
            session = nullptr;
            alice = nullptr;
        });
        dialog->exportHistory();
        QVERIFY(KivoraTest::waitUntil([&quitting] { return !quitting; }));
        // Whatever of the window is left is usable again.
        QVERIFY(KivoraTest::waitUntil([&dialog] { return !dialog || dialog->isEnabled(); }));
        delete dialog.data();
    }
};

KIVORA_TEST(HistoryWindowServerTest)
#include "tst_historywindow_server.moc"
