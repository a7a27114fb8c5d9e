/*
 * Drives the contact menu of roster rows in a running program against a private server and checks
 * what each chosen entry changes: a window, the privacy list, the roster, or the accounts file.
 * Both test classes go through RosterMenus, which finds a row, clicks it, waits for the list's
 * menu and triggers an entry by its texts. alice is the account inside the program, while bob
 * lives in a separate bare list and acts as the other side. The slots build on each other in
 * declaration order: the first class removes the contact last, and the second one's final case
 * uses the program its predecessor left running.
 */
#include "testregistry.h"

#include "accountsfile.h"
#include "ahcommanddlg.h"
#include "client.h"
#include "contactlistitem.h"
#include "contactlistmodel.h"
#include "eventqueue.h"
#include "gpgprocess.h"
#include "historydlg.h"
#include "infodlg.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kivoptions.h"
#include "kivprivacymanager.h"
#include "kivrosterwidget.h"
#include "liveroster.h"
#include "mainwin.h"
#include "modaldriver.h"
#include "multifiletransferdlg.h"
#include "optionstree.h"
#include "pgpkeydlg.h"
#include "pgputil.h"
#include "privacytasks.h"
#include "programstart.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testwait.h"
#include "windowsof.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <memory>

namespace {

// Stands for the contact's resource in the entry paths of the table.
const QString resourceStep = QStringLiteral("<resource>");

// The entry at the path of entry texts, each step but the last a submenu.
QAction *entryAt(QMenu *menu, const QStringList &path)
{
    // Stays null for an empty path, so that case ends like an entry that was not found.
    QAction *found = nullptr;
    for (const QString &step : path) {
        if (!menu)
            return nullptr;
        // Emitted by hand at each level because a submenu that fills itself on this signal would
        // otherwise still be empty or stale when its actions are read.
        emit menu->aboutToShow();
        found = nullptr;
        for (QAction *action : menu->actions()) {
            // Texts are compared with their "&" mnemonics. Hidden entries do not count, and if two
            // visible ones share a text the later one wins.
            if (action->text() == step && action->isVisible())
                found = action;
        }
        if (!found)
            return nullptr;
        // A plain entry has no menu, so a further step then returns null at the check above. For {
        // "Send &Message", "Send &Message" } the first step yields the submenu and the second the
        // entry inside it.
        menu = found->menu();
    }
    return found;
}

// Takes the first visible top-level window of the type. Hidden ones are passed over, since a
// closed dialog can linger until its deletion is processed.
template<class Window> Window *shown()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<Window *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// The contact menus of the rows of the running program's main window, opened as the user
// opens them.
class RosterMenus {
public:
    // Takes a function instead of a pointer because the object is built before the program starts,
    // and a restart replaces the program. The function is asked again on each use.
    explicit RosterMenus(std::function<KivCon *()> controller)
        : controller(std::move(controller))
    {
    }

    // Needs a running program, as the controller is used unchecked. Null means the main window's
    // roster widget is of another type.
    KivContactListView *rosterView() const
    {
        auto *roster = qobject_cast<KivRosterWidget *>(controller()->mainWin()->rosterWidget());
        return roster ? roster->contactListView() : nullptr;
    }

    // The row of the contact's JID, selected by a click, as before a right click.
    QModelIndex selectRow(const XMPP::Jid &jid)
    {
        // Fetched anew on each call, since the view belongs to the program that is running now.
        KivContactListView *view = rosterView();
        if (!view)
            return {};
        QModelIndex found;
        // Depth-first search through the tree, held in a std::function so that it can call itself.
        // A valid found ends the loops on all levels, so the first match in row order is the one
        // kept.
        const std::function<void(const QModelIndex &)> search = [&](const QModelIndex &parent) {
            for (int row = 0; row < view->model()->rowCount(parent) && !found.isValid(); ++row) {
                const QModelIndex index = view->model()->index(row, 0, parent);
                // Rows without a contact item, such as groups, are searched for children instead.
                // Both JIDs are cut to their bare form, so a full JID finds the same row.
                auto *item = index.data(ContactListModel::ItemRole).value<ContactListItem *>();
                if (item && item->isContact() && item->contact()->jid().bare() == jid.bare())
                    found = index;
                else
                    search(index);
            }
        };
        // The list shows a new contact's row a moment after the roster push.
        if (!KivoraTest::waitUntil([&] {
                // The invalid index stands for the root. Each retry searches from there again,
                // with found still invalid because the wait ends at the first hit.
                search({});
                return found.isValid();
            }))
            return {};
        // Scrolling comes before visualRect(), as a row outside the viewport has no point there
        // that a click could hit.
        view->scrollTo(found);
        view->setFocus();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(found).center());
        // A plain index, not a persistent one: use it before the model changes again.
        return found;
    }

    // The menu the list made for the contact's row.
    QMenu *contactMenu(const XMPP::Jid &jid)
    {
        // The click has to come first, because the menu is the one the list makes for the selected
        // row. A valid row also shows that rosterView() is not null for the wait below.
        if (!selectRow(jid).isValid())
            return nullptr;
        // The wait's own result is dropped since the pointer carries it: still null after a
        // timeout.
        QMenu *menu = nullptr;
        (void)KivoraTest::waitUntil([&] { return (menu = rosterView()->contextMenu()) != nullptr; });
        return menu;
    }

    // Uses the entry as from the opened menu: the menu shows, fills itself and closes.
    bool choose(const XMPP::Jid &jid, QStringList path, const QString &resource = QString())
    {
        // The path is taken by value, so the caller's list keeps its placeholder. Paths without
        // the placeholder pass unchanged, which lets callers hand over a resource in any case.
        path.replaceInStrings(resourceStep, resource);
        QMenu *menu = contactMenu(jid);
        if (!menu)
            return false;
        // popup() returns at once, where exec() would hold the test until the menu closed.
        menu->popup(QPoint(10, 10));
        if (!KivoraTest::waitUntil([menu] { return menu->isVisible(); }))
            return false;
        QAction *entry = entryAt(menu, path);
        // Looked up while open, closed, then triggered: a popup still on screen would keep
        // grabbing mouse and keyboard from the window the entry opens.
        menu->hide();
        // trigger() does nothing on a disabled action, so without this check the caller would only
        // notice through a later timeout.
        if (!entry || !entry->isEnabled()) {
            qWarning("no usable entry %s", qPrintable(path.join(QStringLiteral(" > "))));
            return false;
        }
        // The connected slots run inside this call. If one opens a modal dialog with its own event
        // loop, the call returns only after that dialog closes, so a ModalDriver must be set up
        // before choose().
        entry->trigger();
        return true;
    }

private:
    std::function<KivCon *()> controller;
};

} // namespace

// The contact menu of a roster row in the main window of a whole profile session, used as
// a user does: each entry must reach the contact's account and show its effect. bob is a
// bare account of the same private prosody.
class ContactMenuServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    // Holds bob's account apart from the program's own contact list, so deleting the controller
    // does not cover bob and the cleanup deletes him itself.
    KivContactList *bareList = nullptr;
    KivCon *controller = nullptr;
    // Created by the program's contact list, so this pointer is of use only while the controller
    // exists.
    KivAccount *alice = nullptr;
    KivAccount *bob = nullptr;
    QTemporaryDir files;
    // Reads the member at call time. It is still null here and is set in initTestCase().
    RosterMenus menus { [this] {
        return controller;
    } };

    XMPP::Jid bobJid() const { return XMPP::Jid(bob->jid().bare()); }
    // Carries the resource of bob's session, which the resource submenus list. The bare form above
    // names the contact as a whole.
    XMPP::Jid bobFull() const { return bob->client()->jid(); }

    // The window the entry was to open, for bob; null while there is none.
    QWidget *openedFor(const QString &kind) const
    {
        // The kinds are the texts of the table's "window" column. One that matches no branch gives
        // null, so the test waiting for it times out.
        if (kind == QLatin1String("message")) {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *to = widget->isVisible() ? widget->findChild<QLineEdit *>(QStringLiteral("le_to")) : nullptr;
                if (to && to->text().contains(bobJid().bare()))
                    return widget;
            }
            return nullptr;
        }
        if (kind == QLatin1String("chat"))
            return alice->findChatDialog(bobJid(), false);
        if (kind == QLatin1String("chat with the resource"))
            return alice->findChatDialog(bobFull(), true);
        if (kind == QLatin1String("information"))
            return KivoraTest::windowOf<InfoDlg>(alice, bobJid());
        if (kind == QLatin1String("history"))
            return KivoraTest::windowOf<HistoryDlg>(alice, bobJid(), true);
        // The title must hold the full JID, because this entry is chosen for one resource and not
        // for the contact in general.
        if (kind == QLatin1String("commands of the resource")) {
            auto *commands = shown<AHCommandDlg>();
            return commands && commands->windowTitle().contains(bobFull().full()) ? commands : nullptr;
        }
        if (kind == QLatin1String("file transfer"))
            return shown<MultiFileTransferDlg>();
        return nullptr;
    }

    // Closes the window and waits until it is gone, so that the next case opens its own.
    static bool closeWindow(QWidget *window)
    {
        // Turns null by itself when the window is destroyed, which a plain pointer could not show.
        const QPointer<QWidget> guard(window);
        // A dialog is rejected first, so it ends as cancelled and applies nothing.
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
        window->close();
        // Some windows merely hide on close and would never go away. For one already due for
        // deletion, the second request does no harm.
        window->deleteLater();
        // Deleted later, which only the test's own waits let happen.
        return QTest::qWaitFor([&guard] { return guard.isNull(); });
    }

    // The list the server applies to alice's sessions denies the JID.
    bool serverBlocks(const XMPP::Jid &jid)
    {
        // Two requests in turn: the first asks for the name of the default list, the second for
        // that list's items.
        std::unique_ptr<GetPrivacyListsTask> names(new GetPrivacyListsTask(alice->client()->rootTask()));
        // The spy is in place before go(), so the finished signal cannot slip by unnoticed.
        QSignalSpy namesDone(names.get(), &XMPP::Task::finished);
        names->go();
        // False covers no default list as well as no answer within 10 seconds.
        if (!namesDone.wait(10000) || names->defaultList().isEmpty())
            return false;
        std::unique_ptr<GetPrivacyListTask> list(
            new GetPrivacyListTask(alice->client()->rootTask(), names->defaultList()));
        QSignalSpy listDone(list.get(), &XMPP::Task::finished);
        list->go();
        if (!listDone.wait(10000))
            return false;
        for (const PrivacyListItem &item : list->list().items()) {
            // Just deny items count, and their value is read as a JID and compared in bare form,
            // so an entry with a resource would match too.
            if (item.action() == PrivacyListItem::Deny && XMPP::Jid(item.value()).bare() == jid.bare())
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        // Enabled before start(), so that the server comes up with privacy lists for the blocking
        // test.
        fixture.server()->enableModule(QStringLiteral("privacy_lists"));
        // Compared with an empty string instead of tested for truth, so a failure prints the text
        // that start() returned.
        QCOMPARE(fixture.start(), QString());
        bareList = fixture.newContactList();
        controller = KivoraTest::startProgram(QStringLiteral("contactmenu"));
        QVERIFY(controller);
        alice = controller->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("cm"))));
        bob = new KivAccount(fixture.record(fixture.freshUser(QStringLiteral("cm"))), bareList);
        // Needed before any menu can be used: without bob in alice's roster there is no row to
        // click.
        QVERIFY(KivoraTest::mutualContacts(alice, bob));
        MainWin *window = controller->mainWin();
        window->show();
        // Clicks and popups rely on real geometry, so the window has to be on screen before the
        // first test.
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void cleanupTestCase()
    {
        // The accounts go before the server they are connected to: first the program with alice,
        // then bob, then the fixture. Deleting a null pointer is harmless if the setup stopped
        // early.
        delete controller;
        delete bob;
        fixture.endCase();
        KivOptions::reset();
    }

    void entriesOpenTheirWindowForTheContact_data()
    {
        // path is walked by choose(), and window is the kind that openedFor() looks for.
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("window");
        // The text appears twice on purpose: a submenu, then the entry of the same name in it.
        QTest::newRow("send message") << QStringList { QStringLiteral("Send &Message"),
            QStringLiteral("Send &Message") }
                                      << QStringLiteral("message");
        // The last step is swapped for bob's current resource in choose(), as it is not known when
        // the table is built.
        QTest::newRow("chat with a resource")
            << QStringList { QStringLiteral("Send &Message"), QStringLiteral("Open Chat &To"), resourceStep }
            << QStringLiteral("chat with the resource");
        QTest::newRow("chat") << QStringList { QStringLiteral("Send &Message"), QStringLiteral("Open &Chat Window") }
                              << QStringLiteral("chat");
        QTest::newRow("user info") << QStringList { QStringLiteral("User &Info") } << QStringLiteral("information");
        QTest::newRow("history") << QStringList { QStringLiteral("&History") } << QStringLiteral("history");
        QTest::newRow("execute command") << QStringList { QStringLiteral("E&xecute Command"), resourceStep }
                                         << QStringLiteral("commands of the resource");
        QTest::newRow("send file") << QStringList { QStringLiteral("Send &File") } << QStringLiteral("file transfer");
    }

    void entriesOpenTheirWindowForTheContact()
    {
        QFETCH(QStringList, path);
        QFETCH(QString, window);
        // A window left over from an earlier row would satisfy the wait below at once, so none may
        // exist yet.
        QVERIFY(!openedFor(window));
        // Stays without a step except in the file transfer row, where the entry first asks for a
        // file.
        KivoraTest::ModalDriver modals;
        if (window == QLatin1String("file transfer")) {
            // The file goes once bob's client has said it takes files by Jingle.
            QVERIFY(KivoraTest::waitUntil([this] { return alice->canReceiveJingleFiles(bobJid()); }, 15000));
            // Hides the fetched path inside this block, so the lambda captures the file's name.
            // After the block, path means the menu entries again.
            const QString path = files.filePath(QStringLiteral("notes.txt"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Kivora notes\n");
            file.close();
            // Registered before the entry is chosen, because the dialog can appear while choose()
            // is still running. A failed check in the lambda leaves just the lambda, but the test
            // still counts as failed.
            modals.then<QFileDialog>([path](QFileDialog *dialog) {
                QCOMPARE(dialog->windowTitle(), QStringLiteral("Send Files"));
                // This is the object name of the line edit in Qt's own file dialog. A native
                // platform dialog has no such child.
                auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                QVERIFY(name);
                name->setText(path);
                // Queued so that the dialog closes from its event loop, after this handler has
                // returned.
                QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
            });
        }
        QVERIFY(menus.choose(bobJid(), path, bobFull().resource()));
        QWidget *opened = nullptr;
        QVERIFY2(
            KivoraTest::waitUntil([&] { return (opened = openedFor(window)) != nullptr; }, 15000), qPrintable(window));
        // Checked after the window is there, when a file dialog in between must have been handled.
        QVERIFY(modals.done());
        QVERIFY(closeWindow(opened));
    }

    // A double click on the row runs the contact's default action: with nothing queued,
    // the chat.
    void activatingTheRowOpensTheChat()
    {
        const QModelIndex row = menus.selectRow(bobJid());
        QVERIFY(row.isValid());
        KivContactListView *view = menus.rosterView();
        // The position is computed again for the same row after selectRow() may have scrolled.
        // This runs before the test that queues a message, so the default action is still the
        // chat.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
        QWidget *chat = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] { return (chat = openedFor(QStringLiteral("chat"))) != nullptr; }));
        QVERIFY(closeWindow(chat));
    }

    void aWaitingMessageIsReceivedFromTheMenu()
    {
        // Sent to alice's full JID, so it goes to the program's session and no other.
        bob->client()->send(QStringLiteral("<message type='chat' to='%1'><body>Kivora says hello</body></message>")
                                .arg(alice->client()->jid().full()));
        QVERIFY(KivoraTest::waitUntil([this] { return alice->eventQueue()->count(bobJid(), false) > 0; }, 15000));
        KivContact *contact = alice->findContact(bobJid());
        QVERIFY(contact);
        // The queue and the contact's own state are awaited separately, and the menu is used only
        // when both know of the message.
        QVERIFY(KivoraTest::waitUntil([contact] { return contact->alerting(); }));
        QVERIFY(menus.choose(bobJid(), { QStringLiteral("&Receive Incoming Event") }));
        QWidget *chat = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] { return (chat = openedFor(QStringLiteral("chat"))) != nullptr; }));
        // An open chat alone would not prove that the event was taken, so the queue must be empty
        // again too.
        QVERIFY(KivoraTest::waitUntil([this] { return alice->eventQueue()->count(bobJid(), false) == 0; }));
        QVERIFY(closeWindow(chat));
    }

    void blockingReachesThePrivacyList()
    {
        // Awaited first, since blocking goes through the privacy manager, which needs the server's
        // support to be known.
        QVERIFY(KivoraTest::waitUntil([this] { return alice->privacyManager()->isAvailable(); }, 15000));
        KivContact *contact = alice->findContact(bobJid());
        // A contact blocked from the start would make the wait after "Block" pass without any
        // effect.
        QVERIFY(contact && !contact->isBlocked());
        QVERIFY(menus.choose(bobJid(), { QStringLiteral("Block") }));
        QVERIFY(KivoraTest::waitUntil([contact] { return contact->isBlocked(); }, 15000));
        // isBlocked() is the program's view. This asks the server itself, so a change that stayed
        // local fails here.
        QVERIFY(serverBlocks(bobJid()));
        // Fetched again because the entry changes with the state: "Block" has become a checked
        // "Unblock".
        QMenu *menu = menus.contactMenu(bobJid());
        QVERIFY(menu);
        QAction *unblock = entryAt(menu, { QStringLiteral("Unblock") });
        QVERIFY(unblock && unblock->isChecked());

        // Undoing the block checks the way back and leaves the contact as the next test expects
        // it.
        QVERIFY(menus.choose(bobJid(), { QStringLiteral("Unblock") }));
        QVERIFY(KivoraTest::waitUntil([contact] { return !contact->isBlocked(); }, 15000));
        QVERIFY(!serverBlocks(bobJid()));
    }

    // Last: the contact leaves alice's roster on the server, after the list asked.
    void removingTakesTheContactOffTheServersRoster()
    {
        KivoraTest::ModalDriver modals;
        // Set up before choosing, as the confirming question appears while the entry runs. saw()
        // below checks that this question named bob.
        modals.thenClick(QStringLiteral("Delete"));
        QVERIFY(menus.choose(bobJid(), { QStringLiteral("&Remove") }));
        QVERIFY(modals.done());
        QVERIFY(modals.saw(bobJid().bare()));
        // The roster push that comes back from the server takes the row.
        QVERIFY(KivoraTest::waitUntil(
            [this] {
                // Either outcome counts: the item is gone, or it is kept but no longer belongs to
                // the list.
                const UserListItem *item = alice->find(bobJid());
                return !item || !item->inList();
            },
            15000));
        // The account's list and the client's copy of the roster are separate, so both are
        // checked. end() means no entry was found.
        QVERIFY(KivoraTest::waitUntil(
            [this] { return alice->client()->roster().find(bobJid(), false) == alice->client()->roster().end(); }));
    }
};

KIVORA_TEST(ContactMenuServerTest)

namespace {

// gpg for the test itself, in its own GNUPGHOME.
QByteArray testGpg(const QStringList &arguments, const QByteArray &input = QByteArray())
{
    // The child inherits the test's environment, so GNUPGHOME must be set before the first call.
    // Batch mode without a terminal keeps gpg from waiting for an answer nobody gives.
    QProcess gpg;
    gpg.start(QStandardPaths::findExecutable(QStringLiteral("gpg")),
        QStringList { QStringLiteral("--batch"), QStringLiteral("--no-tty") } + arguments);
    gpg.write(input);
    // Ends gpg's input. When signing from standard input it would otherwise wait for more until
    // the timeout.
    gpg.closeWriteChannel();
    // A failure is only logged here; callers notice it by the output, as the key ID's length check
    // does.
    if (!gpg.waitForFinished(60000) || gpg.exitCode() != 0)
        qWarning("gpg %s: %s", qPrintable(arguments.join(QLatin1Char(' '))), gpg.readAllStandardError().constData());
    return gpg.readAllStandardOutput();
}

// The key bound to the JID in the account's record of the accounts file.
QString storedKeyBinding(const QString &file, const QString &accountId, const XMPP::Jid &jid)
{
    // Missing file and missing account give marker texts of their own, so a comparison with an
    // empty string passes only when the account was read and has no key for the JID.
    OptionsTree saved;
    if (!AccountsFile::load(&saved, file))
        return QStringLiteral("<no file>");
    for (const UserAccount &account : AccountsFile::readAccounts(&saved)) {
        // Callers pass a bare JID, for which full() is the same text, so the lookup uses the
        // contact and not a resource.
        if (account.id == accountId)
            return account.pgpKeyBindings.get(jid.full());
    }
    return QStringLiteral("<no account>");
}

} // namespace

// The OpenPGP key of a contact, chosen and taken away again from the contact menu of the
// running program, with a real gpg in a private GNUPGHOME; the binding goes to the
// accounts file and comes back with the next start.
class ContactMenuKeysServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    QTemporaryDir gnupgHome;
    // Null when the variable was not set at all, which the cleanup tells apart from an empty
    // value.
    QByteArray savedHome;
    // The last 16 hex digits of the fingerprint, the form in which the program's key IDs are
    // compared.
    QString bobKey;
    KivContactList *bareList = nullptr;
    // Owned here so that restart() can destroy one program and put the next in its place.
    std::unique_ptr<KivCon> controller;
    KivAccount *bob = nullptr;
    RosterMenus menus { [this] {
        return controller.get();
    } };

    // Exactly one of these two is expected to be visible at a time, depending on whether the
    // contact has a key.
    const QStringList assignPath { QStringLiteral("Advanc&ed"), QStringLiteral("Assign Open&PGP Key") };
    const QStringList unassignPath { QStringLiteral("Advanc&ed"), QStringLiteral("Unassign Open&PGP Key") };

    XMPP::Jid bobJid() const { return XMPP::Jid(bob->jid().bare()); }
    // Looked up on each call, because a restart replaces the account object and a kept pointer
    // would dangle. Null without a program or without accounts.
    KivAccount *alice() const { return controller ? controller->contactList()->accounts().value(0) : nullptr; }

    QString shownKey() const
    {
        // The marker keeps a missing contact from passing for a contact without a key, which gives
        // an empty string.
        const UserListItem *item = alice() ? alice()->find(bobJid()) : nullptr;
        return item ? item->publicKeyID() : QStringLiteral("<no contact>");
    }

    // The entry as the opened menu has it; null when it is hidden.
    QAction *shownEntry(const QStringList &path)
    {
        // Null also when the row or its menu never appeared, so the tests pair a check for a
        // hidden entry with one for a visible entry.
        QMenu *menu = menus.contactMenu(bobJid());
        return menu ? entryAt(menu, path) : nullptr;
    }

    bool showMainWindow()
    {
        controller->mainWin()->show();
        return QTest::qWaitForWindowExposed(controller->mainWin());
    }

    // Closes the program, which writes the accounts file, and starts it again on the
    // same profile.
    bool restart()
    {
        // The old program must be gone before the new one is built, since closing writes the file
        // that init() reads. Pointers to its accounts, contacts and menus are invalid from here
        // on; bob is not affected.
        controller.reset();
        controller = std::make_unique<KivCon>();
        return controller->init() && showMainWindow();
    }

    // Saves the menu with its open "Advanced" submenu for a look.
    void savePicture(QMenu *menu, const QString &name)
    {
        menu->popup(QPoint(10, 10));
        QVERIFY(KivoraTest::waitUntil([menu] { return menu->isVisible(); }));
        QAction *advanced = entryAt(menu, { QStringLiteral("Advanc&ed") });
        // A failed check returns from this helper alone; the calling test runs on, though it is
        // marked as failed.
        QVERIFY(advanced && advanced->menu());
        menu->setActiveAction(advanced);
        QMenu *submenu = advanced->menu();
        // Placed at the entry's top right corner, in screen coordinates as popup() wants them.
        submenu->popup(menu->mapToGlobal(menu->actionGeometry(advanced).topRight()));
        QVERIFY(KivoraTest::waitUntil([submenu] { return submenu->isVisible(); }));
        const QString folder = qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral("."));
        const int submenuTop = menu->actionGeometry(advanced).top();
        // Wide enough for both side by side, and tall enough if the submenu reaches below the
        // menu: a menu of 200 by 300 and a submenu of 150 by 100 starting at 250 give 350 by 350.
        QImage picture(menu->width() + submenu->width(), qMax(menu->height(), submenuTop + submenu->height()),
            QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, and the two grabs do not cover the whole area.
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, menu->grab());
        painter.drawPixmap(menu->width(), submenuTop, submenu->grab());
        // The painter has to let go of the image before it is saved.
        painter.end();
        // Only a warning, as the picture is for looking at and decides nothing.
        if (!picture.save(folder + QLatin1Char('/') + name))
            qWarning("the menu's picture was not saved");
        submenu->hide();
        menu->hide();
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gpg")).isEmpty())
            QSKIP("gpg is not installed");
        savedHome = qgetenv("GNUPGHOME");
        // Set before gpg or the program runs, so that both work on the test's keyring and not on
        // the user's.
        qputenv("GNUPGHOME", QFile::encodeName(gnupgHome.path()));
        const QString uid = QStringLiteral("Bob <bob@example.org>");
        testGpg({ QStringLiteral("--passphrase"), QString(), QStringLiteral("--quick-gen-key"), uid,
            QStringLiteral("future-default"), QStringLiteral("default"), QStringLiteral("never") });
        for (const QByteArray &line :
            testGpg({ QStringLiteral("--with-colons"), QStringLiteral("--list-keys"), uid }).split('\n')) {
            // In the colon format an "fpr" line has the fingerprint in its tenth field, index 9.
            // The first such line belongs to the primary key and later ones to subkeys, hence the
            // isEmpty() check. From 40 digits, right(16) drops the first 24.
            if (line.startsWith("fpr:") && bobKey.isEmpty())
                bobKey = QString::fromLatin1(line.split(':').value(9)).right(16);
        }
        // Stops here if key generation or listing failed, since testGpg() merely warns.
        QCOMPARE(bobKey.size(), 16);
        // The program looks for gpg again, with the test's keyring.
        GpgProcess::setProgramPath(QString());
        QCOMPARE(fixture.start(), QString());
        bareList = fixture.newContactList();
    }

    void cleanupTestCase()
    {
        controller.reset();
        delete bob;
        fixture.endCase();
        KivOptions::reset();
        // Run while GNUPGHOME still points at the private folder, so it stops the agents started
        // for the test and not the user's own.
        QProcess::execute(QStringLiteral("gpgconf"), { QStringLiteral("--kill"), QStringLiteral("all") });
        if (savedHome.isNull())
            qunsetenv("GNUPGHOME");
        else
            qputenv("GNUPGHOME", savedHome);
    }

    void keyIsAssignedAndTakenAwayFromTheContactMenu()
    {
        // startProgram() gives a raw pointer, and the unique_ptr takes ownership of it.
        controller.reset(KivoraTest::startProgram(QStringLiteral("contactkeys")));
        QVERIFY(controller);
        // The key is to come from the menu, not from the question a signed presence asks.
        KivOptions::instance()->setOption(QStringLiteral("options.pgp.auto-assign"), false);
        // Kept for its id, by which the account is found again in the accounts file, also after a
        // restart.
        const UserAccount record = fixture.record(fixture.freshUser(QStringLiteral("ck")));
        QVERIFY(controller->contactList()->createAccount(record));
        bob = new KivAccount(fixture.record(fixture.freshUser(QStringLiteral("ck"))), bareList);
        QVERIFY(KivoraTest::mutualContacts(alice(), bob));
        QVERIFY(showMainWindow());

        // No key to offer yet: the entry is there, and unassigning is not.
        QAction *assign = shownEntry(assignPath);
        QVERIFY(assign);
        QVERIFY(!shownEntry(unassignPath));

        // bob's signed presence names his key, which the chooser then offers first.
        const QString status = QStringLiteral("Kivora, signed");
        // The signature covers the very bytes of the status text that the presence below carries;
        // with a different text it would not verify.
        const QByteArray armored = testGpg(
            { QStringLiteral("--armor"), QStringLiteral("--local-user"), bobKey, QStringLiteral("--detach-sign") },
            status.toUtf8());
        bob->client()->send(QStringLiteral("<presence><status>%1</status><x xmlns='jabber:x:signed'>%2</x></presence>")
                                .arg(status, PGPUtil::unarmor(QString::fromLatin1(armored))));
        // The wait is long because the program has to check the signature with gpg before the
        // resource gets its key ID.
        QVERIFY(KivoraTest::waitUntil(
            [this] {
                const UserListItem *item = alice()->find(bobJid());
                // The default iterator only fills in for a missing item; the test of item in the
                // return keeps it from being compared.
                const auto resource = item ? item->userResourceList().find(bob->client()->jid().resource())
                                           : ContactResourceList::const_iterator();
                return item && resource != item->userResourceList().cend() && resource->publicKeyID() == bobKey;
            },
            30000));
        // The resource's key and the key bound to the contact are separate: the first is known
        // now, the second must still be empty.
        QVERIFY(shownKey().isEmpty());

        QMenu *menu = menus.contactMenu(bobJid());
        QVERIFY(menu);
        savePicture(menu, QStringLiteral("contact-menu-openpgp.png"));
        KivoraTest::ModalDriver modals;
        modals.then<PGPKeyDlg>([this](PGPKeyDlg *dialog) {
            // The dialog needs time to list the keys, so OK is clicked only once bob's key is the
            // selected one.
            QTRY_COMPARE_WITH_TIMEOUT(dialog->selectedKeyId(), bobKey, 30000);
            auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            QVERIFY(buttons);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        QVERIFY(menus.choose(bobJid(), assignPath));
        QVERIFY(KivoraTest::waitUntil([this] { return shownKey() == bobKey; }, 30000));
        QVERIFY(modals.done());
        // The binding is stored under the bare JID, so it holds for whichever resource bob uses.
        QCOMPARE(alice()->userAccount().pgpKeyBindings.get(bobJid().full()), bobKey);
        QVERIFY(shownEntry(unassignPath));
        QVERIFY(!shownEntry(assignPath));
        // On disk while the program runs on: a crash now would not lose it.
        const QString file = controller->accountsFilePath();
        QTRY_COMPARE_WITH_TIMEOUT(storedKeyBinding(file, record.id, bobJid()), bobKey, 10000);

        // Kept for the next start, which stays offline: the contact has its key before
        // any presence of bob's could bring it.
        UserAccount offline = alice()->storedSettings();
        // Must be applied before the restart, because the next program takes its login setting
        // from what this one stores.
        offline.autoLogin = false;
        alice()->setUserAccount(offline);
        QVERIFY(restart());
        QCOMPARE(storedKeyBinding(file, record.id, bobJid()), bobKey);
        QCOMPARE(shownKey(), bobKey);
        // Rules out that a presence delivered the key, so it can only have come from the stored
        // binding.
        QVERIFY(!alice()->isAvailable());
        QVERIFY(shownEntry(unassignPath));
        QCOMPARE(alice()->findContact(bobJid())->userListItem().publicKeyID(), bobKey);

        QVERIFY(menus.choose(bobJid(), unassignPath));
        // Unassigning works while alice is offline, as it changes the local binding and needs no
        // answer from the server.
        QVERIFY(KivoraTest::waitUntil([this] { return shownKey().isEmpty(); }));
        QVERIFY(alice()->userAccount().pgpKeyBindings.isEmpty());
        QVERIFY(shownEntry(assignPath));
        QTRY_COMPARE_WITH_TIMEOUT(storedKeyBinding(file, record.id, bobJid()), QString(), 10000);
        QVERIFY(restart());
        QCOMPARE(storedKeyBinding(file, record.id, bobJid()), QString());
        // Waits for the contact itself, since shownKey() would otherwise return its marker text
        // and fail the next check.
        QVERIFY(KivoraTest::waitUntil([this] { return alice() && alice()->find(bobJid()); }));
        QVERIFY(shownKey().isEmpty());
    }

    // Without a gpg to run, no key can be chosen, and the entry says so.
    void withoutGpgTheEntrySaysWhy()
    {
        // Uses the program, the offline account and the unbound contact that the previous test
        // leaves behind.
        QVERIFY(controller);
        GpgProcess::setProgramPath(QStringLiteral("/nonexistent/gpg"));
        // Runs on every way out, including a failed QVERIFY, so the wrong path does not outlast
        // this test.
        const auto restoreGpg = qScopeGuard([] {
            GpgProcess::setProgramPath(QString());
            PGPUtil::instance()->checkGpg();
        });
        QAction *assign = nullptr;
        // The menu is fetched anew on each try, because the entry turns disabled only after the
        // program has noticed that gpg cannot run. A null entry counts as not yet.
        QVERIFY(KivoraTest::waitUntil([&] {
            assign = shownEntry(assignPath);
            return assign && !assign->isEnabled();
        }));
        QVERIFY(assign->toolTip().contains(QLatin1String("gpg")));
    }
};

KIVORA_TEST(ContactMenuKeysServerTest)

#include "tst_contactmenu_server.moc"
