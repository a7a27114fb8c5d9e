/*
 * Runs a chat client through a long user session against a private Prosody server, with scripted
 * and in-process contacts answering at the other end. Qt Test calls the private slots in the order
 * they are declared, and that order matters: the account, the room bookmark, the chosen options,
 * the received file and the second OMEMO account made by one slot are used by later ones through
 * the class's fields. A slot drives the widgets with clicks, drops and typed text, then polls with
 * waitUntil until the effect shows in a window, in a peer's reported events or in the stanzas
 * sent. Helpers under Road hold the steps too long to spell out here. Two slots restart the
 * program, so window and account pointers are asked for again after each start.
 */
#include "roadsupport.h"
#include "testdatadir.h"
#include "testregistry.h"
#include "testwait.h"

#include "avcall.h"
#include "bookmarkmanager.h"
#include "calldlg.h"
#include "client.h"
#include "demopeer.h"
#include "demowhiteboard.h"
#include "eventqueue.h"
#include "filetransferapplication.h"
#include "fontlabel.h"
#include "gcmaindlg.h"
#include "gcusermodel.h"
#include "jingleibb.h"
#include "jinglemanager.h"
#include "jingles5b.h"
#include "jinglesession.h"
#include "kivaccount.h"
#include "kivchatdlg.h"
#include "kivcon.h"
#include "kivcontact.h"
#include "kivcontactlistview.h"
#include "kivcontactmenu.h"
#include "kivevent.h"
#include "kivmain.h"
#include "kivoptions.h"
#include "kivprivacymanager.h"
#include "liveroster.h"
#include "mainwin.h"
#include "modaldriver.h"
#include "multifiletransferitem.h"
#include "multifiletransfermodel.h"
#include "pluginmanager.h"
#include "privatesecretservice.h"
#include "programdirs.h"
#include "programinfo.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serveraccount.h"
#include "sxemanager.h"
#include "sxesession.h"
#include "wbdlg.h"
#include "wbwidget.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCrypto>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QFontDatabase>
#include <QtSvgWidgets/QGraphicsSvgItem>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtXml/QDomDocument>

#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

// The initializer runs before main, so the mask holds for files made by later code in this process
// and for child processes, which inherit it. With 022 a file asked for as 0666 ends up as 0644:
// readable by others, writable by its owner alone.
const bool everyoneReads = [] {
    ::umask(022);
    // The value carries nothing; it gives the constant something to store so that the lambda runs
    // at load time.
    return true;
}();

// Limit for waits that depend on the server or on another client. Waits on the program's own
// windows mostly leave the argument out and take waitUntil's default.
const int serverTimeoutMs = Road::serverTimeoutMs;
// Equals 20971520 bytes. The product is computed in int and then widened, so a size of 2048 MiB or
// more would need a qint64 factor first. It is typed qint64 because QCOMPARE wants the same type
// on both sides.
const qint64 bigFileSize = 20 * 1024 * 1024;

QString screenshotPath(const QString &name)
{
    return Road::buildFilePath(name);
}

// Serves both as the condition polled in waits and as the failure text, so a failed wait prints
// what the log did hold.
QString logText(QWidget *chat)
{
    return Road::plainLogText(chat);
}

} // namespace

// A second session of a new user: a room with two people in it, a large file each way,
// settings changed and found again after a restart, and the room back by itself.
class SecondRoadTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    // Declared ahead of the program and the desk, so it is destroyed after them: members go in
    // reverse order of declaration.
    KivoraTest::PrivateSecretService secrets;
    // Null until initTestCase creates it. The address helpers below dereference it, so none of
    // them may be called earlier. Deleted after the peers in cleanupTestCase, so that they do not
    // outlive the server they are connected to.
    KivoraTest::ProsodyServer *server = nullptr;
    // Stays logged in for the whole run. The two large transfers build their Jingle side on this
    // client, and the waits for the contact's online row rest on its presence.
    DemoPeer *pal = nullptr;
    // The demo's contact, who answers and plays, and its OMEMO device and phone as the
    // demo starts them.
    DemoPeer *echo = nullptr;
    // Null until encryptedChatWithTheDemoContactsDevice starts it; it then keeps running until
    // cleanup, beside the echo client on the same account.
    KivoraTest::ScriptedPeer *echoOmemo = nullptr;
    // Null until voiceCallToTheDemoContactsPhone starts it. Deleting it in cleanup is harmless if
    // that slot was not reached.
    KivoraTest::ScriptedPeer *echoCall = nullptr;
    // Started when the room is first joined and kept until cleanup. The last restart looks for
    // her, not Ben, in the occupant list.
    KivoraTest::ScriptedPeer *ann = nullptr;
    // Also used outside the room: he gets the shared link and sends the messages around the block.
    // Nothing lifts that block later, so a slot that needs his messages to reach the user has to
    // stand before blocksAContactWhoseMessagesStop.
    KivoraTest::ScriptedPeer *ben = nullptr;
    // One object covers several runs: quit and start are called on it again for each restart.
    // Windows, accounts and plug-in managers obtained through it belong to the run in which they
    // were asked for.
    Road::Program program;
    // Owns the second account. It is built with the running program's plug-in manager, so it has
    // to be reset before the program quits or is discarded.
    std::unique_ptr<Road::ContactDesk> deskSide;
    // Borrowed from deskSide, and therefore set to null before deskSide is reset. It stays null if
    // the OMEMO slot fails early, which the voice call slot checks before using it.
    KivAccount *desk = nullptr;
    // Holds the files sent, the file received and the sound file. QTemporaryDir removes its folder
    // when destroyed, so these files survive both restarts and are gone after the run.
    QTemporaryDir runtime;
    // The font in QFont::toString form, which is how the option is stored;
    // restartKeepsTheSettingsAndTheRoom turns it back into a font with fromString.
    QString chosenChatFont;
    QString chosenMessageSound;
    // The contact's file where the user saved it, and what it should hold.
    QString receivedPath;
    // Taken from the sender's file before it is offered, not from the received copy, so a later
    // comparison still tells whether the saved file matches the source.
    QByteArray receivedSha256;

    // Built afresh from the server's account record on each call. Callers that need the address
    // without a resource still ask for bare().
    XMPP::Jid meJid() const { return XMPP::Jid(server->account(QStringLiteral("me")).jid()); }
    XMPP::Jid palJid() const { return XMPP::Jid(server->account(QStringLiteral("pal")).jid()); }
    XMPP::Jid benJid() const { return XMPP::Jid(server->account(QStringLiteral("ben")).jid()); }
    XMPP::Jid echoJid() const { return XMPP::Jid(server->account(QStringLiteral("echo")).jid()); }
    // The room lives on the server's conference domain, which is known only from the running
    // server object. The same address must be used for joining, for finding the window and for the
    // bookmark check after a restart.
    XMPP::Jid roomJid() const { return XMPP::Jid(QStringLiteral("terrace@") + server->mucDomain()); }

    // Null while no window for the room is open, which is what the waits after a restart test for.
    // Ask again after each start rather than keeping the pointer.
    GCMainDlg *roomWindow() const { return program.roomWindow(roomJid()); }
    MainWin *mainWindow() const { return program.mainWindow(); }
    // May be null until the program has loaded an account; the last slot therefore tests the
    // pointer before asking whether it is logged in.
    KivAccount *account() const { return program.account(); }
    // Gives an invalid index while the contact is not shown online, so isValid() doubles as the
    // test for presence. Use the index at once: a plain QModelIndex does not follow changes in the
    // list.
    QModelIndex onlineRowOf(const XMPP::Jid &jid) const { return program.onlineRowOf(jid); }
    KivChatDlg *openChatFromContactList(const XMPP::Jid &jid) const { return program.openChat(jid); }
    KivContactListView *contactListView() const { return program.contactListView(); }

    // The velk client of the contact learns Jingle file transfer over SOCKS5 with the
    // server's proxy, and in-band streams; the program learns it as the contact's
    // presence would tell.
    XMPP::Jingle::Manager *contactTakesJingleFiles()
    {
        // The caller must delete the returned manager. Both callers do so with a scope guard, so
        // the second transfer starts on a fresh manager with no session left from the first.
        auto *jingle = new XMPP::Jingle::Manager(pal->client());
        auto *socks5 = new XMPP::Jingle::S5B::Manager(jingle);
        socks5->setServerProxy(XMPP::Jid(server->proxyDomain()));
        jingle->registerTransport(socks5);
        // In-band streams are a second way to carry the bytes. sendsALargeFileByDroppingIt asks
        // for S5B in the carrier's name, so a transfer that went in-band fails there;
        // receivesALargeFile does not look at the carrier.
        jingle->registerTransport(new XMPP::Jingle::IBB::Manager(jingle));
        jingle->registerApplication(new XMPP::Jingle::FileTransfer::Manager(jingle));
        // Has to take effect before it returns: sendsALargeFileByDroppingIt checks
        // canReceiveJingleFiles straight afterwards, with no wait.
        Road::announceCaps(pal->client(), account());
        return jingle;
    }

    // Diagnostic text for a transfer window that did not open. The events waiting for the contact
    // are given as numbers, so two events of types 0 and 5 would read "0,5"; an empty text means
    // nothing was waiting.
    QString pendingKinds() const
    {
        QStringList kinds;
        for (const auto &pair : account()->eventQueue()->eventsFor(XMPP::Jid(palJid().bare()), false))
            kinds.append(QString::number(int(pair.second->type())));
        return kinds.join(QLatin1Char(','));
    }

    // Finds the list of transfers behind a window without knowing the view's name. The result is
    // null when there is none, and the callers check for that.
    static QAbstractItemModel *transferModel(QWidget *transfer)
    {
        for (QAbstractItemView *view : transfer->findChildren<QAbstractItemView *>()) {
            if (qobject_cast<MultiFileTransferModel *>(view->model()))
                return view->model();
        }
        // Reached when no view has the model set directly, for example when a view shows it
        // through a proxy, whose own type fails the cast above. The model may still be a child
        // object of the window.
        return transfer->findChild<MultiFileTransferModel *>();
    }

    // The transfer window lists the file once its transfer ended: done, every byte.
    void checkFinishedRow(QWidget *transfer, const QString &fileName)
    {
        // A failed QVERIFY in this helper returns from the helper alone. The test is marked as
        // failed, but the calling slot goes on with its next line. The cast also covers a missing
        // model, as qobject_cast of null is null.
        auto *rows = qobject_cast<MultiFileTransferModel *>(transferModel(transfer));
        QVERIFY(rows);
        // The loop does not stop at a match, so with two rows of the same name the later one is
        // taken. Names read on the way are kept for the failure message.
        QModelIndex found;
        QStringList listed;
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex index = rows->index(row, 0);
            listed.append(index.data(Qt::DisplayRole).toString());
            if (index.data(Qt::DisplayRole).toString() == fileName)
                found = index;
        }
        QVERIFY2(found.isValid(), qPrintable(listed.join(QLatin1Char(' '))));
        // The state is read through the index again on each poll. That index is not persistent, so
        // the wait relies on no row being added, removed or moved meanwhile.
        QVERIFY2(KivoraTest::waitUntil(
                     [&] {
                         return found.data(MultiFileTransferModel::StateRole).toInt()
                             == int(MultiFileTransferItem::Done);
                     },
                     serverTimeoutMs),
            qPrintable(QString::number(found.data(MultiFileTransferModel::StateRole).toInt())));
        // Both sizes are compared with bigFileSize, which limits this helper to the 20 MiB files.
        // The current size shows that the counter reached the end, the full size that the
        // announced size was right.
        QCOMPARE(found.data(MultiFileTransferModel::CurrentSizeRole).toLongLong(), bigFileSize);
        QCOMPARE(found.data(MultiFileTransferModel::FullSizeRole).toLongLong(), bigFileSize);
    }

private slots:
    // Builds the world the user enters: keyring, server, data folder, then contacts already on the
    // user's roster. The roster is filled through a plain client logged in as the user, so that
    // the program finds it on its first login.
    void initTestCase()
    {
        // A skip here skips the test slots of the class as well. cleanupTestCase still runs, with
        // the peer and server pointers null, so it must cope with a half-built state.
        if (!KivoraTest::PrivateSecretService::programsAvailable())
            QSKIP("gnome-keyring-daemon or dbus-daemon is missing (scripts/setup-deps.sh installs them)");
        QVERIFY2(secrets.start(), qPrintable(secrets.errorString()));
        Road::useRuntimeFolder(runtime);

        server = new KivoraTest::ProsodyServer({ QStringLiteral("me"), QStringLiteral("pal"), QStringLiteral("ann"),
            QStringLiteral("ben"), QStringLiteral("echo") });
        // Chosen before start, which launches the server with its modules. The blocking slot waits
        // for privacy lists to be available and would time out without this one.
        server->enableModule(QStringLiteral("privacy_lists"));
        QString error;
        QVERIFY2(server->start(&error), qPrintable(error));
        // Returns an empty text on success and otherwise says what went wrong. Program::addAccount
        // and TestToneMedia::start follow the same convention.
        const QString unprepared = Road::prepareDataFolder(server->caCertificateFile());
        QVERIFY2(unprepared.isEmpty(), qPrintable(unprepared));

        pal = new DemoPeer(server->host(), server->c2sPort(), server->caCertificatePem(), this);
        // Logs in to the user's account only for this setup, and lives on the stack. It is logged
        // out at the end of the slot, before the program logs in to the same account.
        DemoPeer me(server->host(), server->c2sPort(), server->caCertificatePem());
        QVERIFY(Road::logIn(*pal, palJid(), server->account(QStringLiteral("pal")).password));
        QVERIFY(Road::logIn(me, meJid(), server->account(QStringLiteral("me")).password));
        QVERIFY(Road::befriend(me, meJid(), *pal, palJid()));
        // Ben, from the room, is in the contact list too.
        DemoPeer ben(server->host(), server->c2sPort(), server->caCertificatePem());
        QVERIFY(Road::logIn(ben, benJid(), server->account(QStringLiteral("ben")).password));
        QVERIFY(Road::befriend(me, meJid(), ben, benJid()));
        // This client was needed just to settle the subscription. Ben comes online again as a
        // scripted peer in the room slot, so until then his row is not expected to be online.
        ben.logout();
        echo = new DemoPeer(server->host(), server->c2sPort(), server->caCertificatePem(), this);
        echo->setAnswering(true);
        // As in the demo: files and whiteboards, which the capabilities in its presence say.
        echo->takeFiles();
        echo->takeWhiteboards();
        QVERIFY(Road::logIn(*echo, echoJid(), server->account(QStringLiteral("echo")).password));
        QVERIFY(Road::befriend(me, meJid(), *echo, echoJid()));
        // The name the demo gives it on the user's roster.
        me.addContact(echoJid(), QStringLiteral("Echo"));
        // Setting the name is a request to the server. The wait sees it come back in the roster
        // before logging out, since a logout right after the request could cut it off. The
        // iterator is compared with end() before it is read.
        QVERIFY(KivoraTest::waitUntil([&] {
            const auto item = me.client()->roster().find(echoJid(), false);
            return item != me.client()->roster().end() && item->name() == QLatin1String("Echo");
        }));
        me.logout();
    }

    // Runs after failed and skipped setups too. Things that hold connections go before the server,
    // and the desk goes before the program whose plug-in manager it was given. Deleting a null
    // pointer does nothing, so peers that were not started need no check.
    void cleanupTestCase()
    {
        delete echoOmemo;
        delete echoCall;
        deskSide.reset();
        program.discard();
        // Switched off ahead of the removal of the data folder, so that a late option change does
        // not set off another save.
        KivOptions::instance()->autoSave(false);
        delete ann;
        delete ben;
        delete pal;
        delete echo;
        delete server;
        QDir(testDataDir()).removeRecursively();
    }

    // The account made here is used by the slots that follow. Waiting for the contact's row as
    // well as the login shows that the roster prepared in initTestCase and the contact's presence
    // have arrived.
    void newUserAddsAccount()
    {
        QVERIFY(program.start());
        const auto me = server->account(QStringLiteral("me"));
        Road::ModalGuard modals;
        const QString problem = program.addAccount(
            modals, QStringLiteral("Home"), me.jid(), me.password, server->host(), server->c2sPort());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(program.statusOnline());
        QVERIFY(KivoraTest::waitUntil([&] { return account()->loggedIn(); }, serverTimeoutMs));
        QVERIFY(KivoraTest::waitUntil([&] { return onlineRowOf(palJid()).isValid(); }, serverTimeoutMs));
        // Checked last, after the steps that might raise a dialog. The guard gathers dialogs that
        // were not answered as expected, and their texts are joined with a bar for the message.
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(QLatin1Char('|'))));
    }

    // Two people are in the room; the user joins from the main menu, talks with both, is
    // named by one while looking elsewhere, and bookmarks the room to join on every start.
    void joinsARoomTalksAndIsHighlighted()
    {
        // The macro must expand to a plain string literal, because it is joined with the file name
        // at compile time inside QStringLiteral.
        const QString script = QStringLiteral(E2E_TEST_DIR "/roomtalk.py");
        ann = new KivoraTest::ScriptedPeer(*server);
        ben = new KivoraTest::ScriptedPeer(*server);
        const auto annAccount = server->account(QStringLiteral("ann"));
        const auto benAccount = server->account(QStringLiteral("ben"));
        // The resource "peer" matters beyond this slot: the blocking slot builds Ben's full
        // address from it to ask whether he is blocked.
        QVERIFY(ann->start(annAccount.jid() + QStringLiteral("/peer"), annAccount.password, script));
        QVERIFY(ben->start(benAccount.jid() + QStringLiteral("/peer"), benAccount.password, script));
        // Ann comes first and creates the room; Ben joins without the create flag and so needs it
        // to exist already. The two calls must not change places.
        QVERIFY(ann->call(
            QStringLiteral("join"), { { "room", roomJid().bare() }, { "nick", "Ann" }, { "create", true } }, 15000));
        QVERIFY(ben->call(QStringLiteral("join"), { { "room", roomJid().bare() }, { "nick", "Ben" } }, 15000));

        // The nickname is what the highlight depends on further down, where Ben's line begins with
        // "Kiv:". It is also the sender's name both peers must report.
        GCMainDlg *room = program.joinRoom(roomJid(), QStringLiteral("Kiv"));
        QVERIFY2(room, "the join opened no room window");
        GCUserModel *occupants = room->occupantModel();
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                return occupants->findEntry(QStringLiteral("Kiv")) && occupants->findEntry(QStringLiteral("Ann"))
                    && occupants->findEntry(QStringLiteral("Ben"));
            },
            serverTimeoutMs));

        // Both hear the user, and the user hears both.
        QVERIFY(Road::typeAndSend(room, QStringLiteral("good evening, both of you")));
        // Nobody has spoken before the user, so the first "heard" event of each peer must be the
        // user's line. Speech added above this point would take its place in the queue and fail
        // the comparison.
        for (KivoraTest::ScriptedPeer *occupant : { ann, ben }) {
            const std::optional<QJsonObject> heard = occupant->waitForEvent(QStringLiteral("heard"), serverTimeoutMs);
            QVERIFY(heard);
            QCOMPARE(heard->value(QStringLiteral("nick")).toString(), QStringLiteral("Kiv"));
            QCOMPARE(heard->value(QStringLiteral("body")).toString(), QStringLiteral("good evening, both of you"));
        }
        QVERIFY(ann->call(QStringLiteral("say"), { { "body", "evening! the lights are on" } }));
        QVERIFY(ben->call(QStringLiteral("say"), { { "body", "the kettle too" } }));
        QVERIFY2(KivoraTest::waitUntil(
                     [&] {
                         const QString text = logText(room);
                         return text.contains(QLatin1String("evening! the lights are on"))
                             && text.contains(QLatin1String("the kettle too"));
                     },
                     serverTimeoutMs),
            qPrintable(logText(room)));
        // Neither line holds the user's nickname, so the highlight must still be off. This gives
        // the later check its meaning, as the flag has to change because of Ben's question.
        QVERIFY(!room->lastMessageHighlighted());

        // With the main window in front, Ben names the user: the room shows it is waiting.
        QVERIFY(Road::activate(mainWindow()));
        // The question must arrive while the room is not the active tab, or it would count as seen
        // and no waiting mark would appear. Activation is not instant, hence the wait before Ben
        // speaks.
        QVERIFY(KivoraTest::waitUntil([&] { return !room->isActiveTab(); }));
        QVERIFY(ben->call(QStringLiteral("say"), { { "body", "Kiv: are you staying for dinner?" } }));
        QVERIFY2(
            KivoraTest::waitUntil(
                [&] { return logText(room).contains(QLatin1String("are you staying for dinner?")); }, serverTimeoutMs),
            qPrintable(logText(room)));
        // Highlight, state and title are read without a further wait. They have to be in place by
        // the time the text is visible in the log.
        QVERIFY(room->lastMessageHighlighted());
        QCOMPARE(room->state(), TabbableWidget::StateUnread);
        QVERIFY2(
            room->window()->windowTitle().startsWith(QLatin1String("* ")), qPrintable(room->window()->windowTitle()));
        room->window()->grab().save(screenshotPath(QStringLiteral("e2e2-room.png")));
        // Looking at the room again must clear the mark, so the state goes from StateUnread back
        // to StateNone.
        QVERIFY(Road::activate(room));
        QVERIFY(KivoraTest::waitUntil([&] { return room->state() == TabbableWidget::StateNone; }, serverTimeoutMs));

        // Bookmarked from the topic's actions, then set to join on every start.
        QVERIFY(Road::bookmarkToJoinAlways(room, account()->bookmarkManager()));
    }

    // A 20 MB file dropped on the contact's row goes over Jingle; the progress shows while
    // it runs, and the contact's copy has the same SHA-256.
    void sendsALargeFileByDroppingIt()
    {
        XMPP::Jingle::Manager *jingle = contactTakesJingleFiles();
        // Deletes the manager however the slot ends, since a failed check returns early. It is
        // declared before the file sink built on the manager, so at the end of the scope the sink
        // is destroyed first.
        const auto dropJingle = qScopeGuard([jingle] { delete jingle; });
        QVERIFY(account()->canReceiveJingleFiles(pal->client()->jid()));

        const QString path = runtime.filePath(QStringLiteral("kivora-album.bin"));
        QVERIFY(Road::writeRandomFile(path, bigFileSize, 20));
        const QByteArray expected = Road::sha256Of(path);

        // Made before the drop, so that the contact is ready to take the offer when it comes. Its
        // reason stays -1 until the transfer has ended, which the wait below uses.
        Road::ContactFileSink contact(jingle);

        KivContactListView *view = contactListView();
        const QModelIndex row = onlineRowOf(palJid());
        QVERIFY(row.isValid());
        // A row outside the visible part has a rectangle outside the viewport. Scrolling first
        // makes the centre computed below a point where a user could really drop something.
        view->scrollTo(row);
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(path) });
        const QPoint at = view->visualRect(row).center();
        // No real drag takes place: the enter and drop events are built by hand and sent to the
        // viewport, whose coordinates the row's rectangle uses. sendEvent delivers at once, so the
        // data on the stack outlives both. Acceptance of the enter event is what tells the source
        // that a drop is possible.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &drop);

        // A QPointer turns null if the window deletes itself, so a later use sees null and not a
        // dangling address.
        QPointer<QWidget> transfer;
        QVERIFY2(
            KivoraTest::waitUntil(
                [&] { return !(transfer = Road::visibleWindowNamed(QStringLiteral("MultiFileTransferDlg"))).isNull(); },
                serverTimeoutMs),
            "the dropped file opened no transfer window");
        QAbstractItemModel *model = transferModel(transfer);
        QVERIFY(model);
        QVERIFY(model->rowCount() >= 1);
        // The picture is taken at the first report of progress that is not the end; the
        // window's rows read the file's item as they are drawn.
        bool pictured = false;
        // Context object for the connections below. It is destroyed when the slot ends, which cuts
        // them off before the local variables their lambdas refer to are gone; it must stay
        // declared after those variables.
        QObject watching;
        auto *rows = qobject_cast<MultiFileTransferModel *>(model);
        QVERIFY(rows);
        // Connected before Send is pressed, so that no progress report is missed. The return
        // inside leaves the lambda for that one item, and items that are not outgoing are passed
        // over.
        rows->forEachItem([&](MultiFileTransferItem *item) {
            if (item->direction() != MultiFileTransferItem::Outgoing)
                return;
            QObject::connect(item, &MultiFileTransferItem::updated, &watching, [&, item] {
                const quint64 done = item->currentSize();
                // The range runs from a quarter of the file, 5242880 bytes, up to but not
                // including the full 20971520. A report at 4 MiB is passed over, one at 6 MiB
                // takes the picture, and the final report does not count as a transfer under way.
                if (!pictured && done >= quint64(bigFileSize) / 4 && done < quint64(bigFileSize)) {
                    pictured = true;
                    transfer->grab().save(screenshotPath(QStringLiteral("e2e2-transfer.png")));
                }
            });
        });
        auto *buttons = transfer->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        // The same Apply button reads "Send", "Receive" or "Share" depending on the window, so
        // comparing its text confirms that the right kind of window opened before it is pressed.
        QPushButton *send = buttons->button(QDialogButtonBox::Apply);
        QCOMPARE(send->text(), QStringLiteral("Send"));
        QTest::mouseClick(send, Qt::LeftButton);
        // Both ends must be finished: the contact has a reason for the end, and the user's window
        // has put up its Close button. Either can come first, and the checks below read both
        // sides.
        QVERIFY2(
            KivoraTest::waitUntil(
                [&] { return contact.reason != -1 && buttons->button(QDialogButtonBox::Close)->isVisible(); }, 60000),
            qPrintable(QStringLiteral("the contact has %1 of %2 bytes").arg(contact.data().size()).arg(bigFileSize)));
        // The checks go from coarse to exact. A broken-off transfer shows up by its reason, a
        // short one by its size, and the hash is left to catch changed bytes.
        QCOMPARE(contact.reason, int(XMPP::Jingle::Reason::Success));
        QCOMPARE(contact.data().size(), bigFileSize);
        QCOMPARE(QCryptographicHash::hash(contact.data(), QCryptographicHash::Sha256), expected);
        QVERIFY2(pictured, "the transfer window never showed a transfer under way");
        QVERIFY2(contact.carrier.contains(QLatin1String("S5B")), qPrintable(contact.carrier));
        checkFinishedRow(transfer, QStringLiteral("kivora-album.bin"));
        transfer->close();
    }

    // The contact offers 20 MB back; the user takes it from the contact's row.
    void receivesALargeFile()
    {
        KivAccount *me = account();
        XMPP::Jingle::Manager *jingle = contactTakesJingleFiles();
        const auto dropJingle = qScopeGuard([jingle] { delete jingle; });
        // The full address with its resource: an offer goes to one session of the user, not to the
        // account as a whole.
        const XMPP::Jid myResource = me->client()->jid();
        // The offer must wait until the contact's client knows the program's capabilities, the
        // counterpart of what contactTakesJingleFiles does for the other direction.
        QVERIFY2(Road::learnsTheProgramTakesFiles(pal->client(), myResource),
            "the contact never learns that the program takes files");

        const QString path = runtime.filePath(QStringLiteral("kivora-recordings.bin"));
        QVERIFY(Road::writeRandomFile(path, bigFileSize, 79));
        const QByteArray expected = Road::sha256Of(path);
        // Guarded because the session may be deleted once it is over. The wait at the end of the
        // slot takes a vanished session as well as a finished one.
        const QPointer<XMPP::Jingle::Session> guardedSession = Road::offerFile(jingle, myResource, path);
        QVERIFY(guardedSession);

        // The offer reaches the user as an event waiting on the contact's row. The row has to be
        // alerting before it is activated, as activating it earlier would not open the offer.
        QVERIFY2(program.waitForAlertingRow(palJid()), "the contact's row does not show the waiting file");
        program.activateRow(palJid());
        QPointer<QWidget> transfer;
        QVERIFY2(
            KivoraTest::waitUntil(
                [&] { return !(transfer = Road::visibleWindowNamed(QStringLiteral("MultiFileTransferDlg"))).isNull(); },
                serverTimeoutMs),
            qPrintable(QStringLiteral("no transfer window opened for the offer; events: %1; windows: %2")
                           .arg(pendingKinds(), Road::shownWindows())));
        auto *buttons = transfer->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        QPushButton *receive = buttons->button(QDialogButtonBox::Apply);
        QCOMPARE(receive->text(), QStringLiteral("Receive"));
        const QString target = runtime.filePath(QStringLiteral("received-recordings.bin"));
        Road::ModalGuard modals;
        // The answer to the file chooser is set before the click, because the chooser is a dialog
        // that comes up as a consequence of pressing Receive and must be answered for the transfer
        // to go on.
        modals.handler = Road::choosingFile(target);
        QTest::mouseClick(receive, Qt::LeftButton);
        QVERIFY2(KivoraTest::waitUntil([&] { return buttons->button(QDialogButtonBox::Close)->isVisible(); }, 60000),
            "the transfer never ended");
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(QLatin1Char('|'))));
        QCOMPARE(QFileInfo(target).size(), bigFileSize);
        QCOMPARE(Road::sha256Of(target), expected);
        checkFinishedRow(transfer, QStringLiteral("kivora-recordings.bin"));
        // Stored after the comparisons have passed. If the transfer fails, the path stays empty
        // and the last slot stops at its isEmpty check instead of examining some other file.
        receivedPath = target;
        receivedSha256 = expected;
        transfer->close();
        // Lets the contact's side close its session before the scope guard deletes the manager, so
        // that the session is not torn down in the middle of its ending.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return !guardedSession || guardedSession->state() == XMPP::Jingle::State::Finished; },
            serverTimeoutMs));
    }

    // A small file dropped on the chat window is shared through the server's upload
    // service, and the contact gets its link.
    void sharesASmallFileDroppedOnTheChat()
    {
        // Ben has been online as a scripted peer since the room slot, and it is his script that
        // reports the link, so this chat is with him and not with the contact of the large
        // transfers.
        QVERIFY(KivoraTest::waitUntil([&] { return onlineRowOf(benJid()).isValid(); }, serverTimeoutMs));
        KivChatDlg *chat = openChatFromContactList(benJid());
        QVERIFY(chat);
        const QString path = runtime.filePath(QStringLiteral("kivora-menu.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("soup, bread and pears\n") > 0);
        // Closed before the drop, because the drop carries a path and QFile may still hold the
        // text in its buffer until it is flushed or closed.
        file.close();
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(path) });
        const QPoint at = chat->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(chat, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(chat, &drop);
        // Only a window that appears after the drop counts. The assignment inside the condition
        // keeps the pointer for the steps below as soon as the window is found.
        QWidget *share = nullptr;
        QVERIFY2(KivoraTest::waitUntil(
                     [&] { return (share = Road::visibleWindowNamed(QStringLiteral("FileShareDlg"))) != nullptr; }),
            qPrintable(Road::shownWindows()));
        QPushButton *publish
            = share->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Apply);
        QCOMPARE(publish->text(), QStringLiteral("Share"));
        QTest::mouseClick(publish, Qt::LeftButton);
        // Direct messages come as "told" events, apart from the "heard" events of the room, so
        // earlier room talk still in the queue does not get in the way.
        const std::optional<QJsonObject> told = ben->waitForEvent(QStringLiteral("told"), serverTimeoutMs);
        QVERIFY2(told, qPrintable(logText(chat)));
        QCOMPARE(told->value(QStringLiteral("from")).toString(), meJid().bare());
        // The body is the description typed, none here, then a blank and the link.
        const QString link = told->value(QStringLiteral("body")).toString().trimmed();
        // The address depends on the server, so the check is limited to the scheme and the file's
        // name. The prefix "http" matches both http and https.
        QVERIFY2(link.startsWith(QLatin1String("http")) && link.contains(QLatin1String("kivora-menu.txt")),
            qPrintable(link));
    }

    // Options from the main menu: the chat font from the font chooser and the sound of an
    // arriving message, both applied with OK.
    void changesTheChatFontAndMessageSound()
    {
        QAction *options = program.mainMenuEntry(QStringLiteral("Options"));
        QVERIFY(options && options->isEnabled());
        options->trigger();
        QDialog *window = nullptr;
        // The window is looked for by object name first and then by class name through the
        // meta-object, which needs no header for that class. Either way the result must be a
        // QDialog, or the wait goes on.
        QVERIFY(KivoraTest::waitUntil([&] {
            window = qobject_cast<QDialog *>(Road::visibleWindowNamed(QStringLiteral("OptionsUI")));
            if (!window) {
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    if (widget->isVisible() && widget->inherits("OptionsDlg"))
                        window = qobject_cast<QDialog *>(widget);
                }
            }
            return window != nullptr;
        }));
        auto *pages = window->findChild<QListWidget *>(QStringLiteral("lv_tabs"));
        QVERIFY(pages);
        // Picks a page by the id stored in the item's data, which does not depend on the visible
        // label. It scrolls first so that the click lands inside the viewport. QFAIL returns from
        // the lambda alone: the slot is marked as failed but continues.
        const auto openPage = [&](const QString &id) {
            for (int i = 0; i < pages->count(); ++i) {
                QListWidgetItem *item = pages->item(i);
                if (item->data(Qt::UserRole).toString() != id)
                    continue;
                pages->scrollToItem(item);
                QTest::mouseClick(pages->viewport(), Qt::LeftButton, {}, pages->visualItemRect(item).center());
                return;
            }
            QFAIL(qPrintable(QStringLiteral("no page ") + id));
        };
        openPage(QStringLiteral("appearance"));
        QTabWidget *tabs = nullptr;
        FontLabel *chatFont = nullptr;
        // Pages may be filled after the click, so the wait asks for two things: the font field
        // must exist, and a tab widget must be visible. If several are visible, the last one found
        // is used.
        QVERIFY(KivoraTest::waitUntil([&] {
            chatFont = window->findChild<FontLabel *>(QStringLiteral("le_fChat"));
            for (QTabWidget *candidate : window->findChildren<QTabWidget *>()) {
                if (candidate->isVisible())
                    tabs = candidate;
            }
            return chatFont && tabs;
        }));
        for (int i = 0; i < tabs->count(); ++i) {
            // A tab's text uses an ampersand to mark its shortcut letter, so a literal one is
            // written twice. The tab shown as "Fonts & Colors" is stored with two.
            if (tabs->tabText(i) == QLatin1String("Fonts && Colors"))
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
        }
        QVERIFY(KivoraTest::waitUntil([&] { return chatFont->isVisible(); }));
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("pb_fChat")), Qt::LeftButton);
        QFontDialog *chooser = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] {
            for (QFontDialog *candidate : window->findChildren<QFontDialog *>()) {
                if (candidate->isVisible())
                    chooser = candidate;
            }
            return chooser != nullptr;
        }));
        const QStringList families = QFontDatabase::families();
        QVERIFY(!families.isEmpty());
        // Takes the last family installed on this machine, so the test does not depend on a
        // certain font. The font is then read back from the chooser, since the dialog may settle
        // on a slightly different one, and that result is what later checks compare.
        chooser->setCurrentFont(QFont(families.constLast(), 17));
        const QFont chosen = chooser->currentFont();
        QTest::mouseClick(chooser->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        // Confirms that the choice reached the options window. The text is kept as the expected
        // value for the stored option and for the check after the restart.
        QVERIFY(KivoraTest::waitUntil([&] { return chatFont->fontName() == chosen.toString(); }));
        chosenChatFont = chosen.toString();

        openPage(QStringLiteral("sound"));
        QLineEdit *messageSound = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] {
            messageSound = window->findChild<QLineEdit *>(QStringLiteral("le_oeMessage"));
            return messageSound && messageSound->isVisible();
        }));
        chosenMessageSound = runtime.filePath(QStringLiteral("kivora-chime.wav"));
        QFile chime(chosenMessageSound);
        // The file is created empty. This test follows the path through the options and does not
        // depend on the file holding a playable sound.
        QVERIFY(chime.open(QIODevice::WriteOnly));
        chime.close();
        // Selecting the old text first makes the typed path replace it; otherwise the keys would
        // be inserted into whatever the field already held.
        messageSound->selectAll();
        QTest::keyClicks(messageSound, chosenMessageSound);
        // Nothing in this slot ticks the box, so it must be on without help for the chosen sound
        // to be in use.
        QVERIFY(window->findChild<QCheckBox *>(QStringLiteral("ck_oeMessage"))->isChecked());
        window->grab().save(screenshotPath(QStringLiteral("e2e2-options.png")));

        // The dialog may be hidden or may delete itself after OK, and the wait accepts both. The
        // options are read after it has closed, when the choices have been applied.
        const QPointer<QDialog> guard(window);
        auto *buttons = window->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QVERIFY(KivoraTest::waitUntil([&] { return !guard || !guard->isVisible(); }));
        KivOptions *stored = KivOptions::instance();
        QCOMPARE(stored->getOption(QStringLiteral("options.ui.look.font.chat")).toString(), chosenChatFont);
        QCOMPARE(stored->getOption(QStringLiteral("options.ui.notifications.sounds.incoming-message")).toString(),
            chosenMessageSound);
    }

    // After a restart the settings hold, the room is back by itself, and the options
    // window shows what was chosen.
    void restartKeepsTheSettingsAndTheRoom()
    {
        // From here on, windows and accounts of the first run are gone. The values to compare
        // against survive in the test's own fields, not in the program.
        QVERIFY(program.quit());
        QVERIFY(program.start());
        QVERIFY(account());
        // No credentials are given this time, so the login shows that account, password and status
        // were kept from the first run.
        QVERIFY(KivoraTest::waitUntil([&] { return account()->loggedIn(); }, serverTimeoutMs));
        KivOptions *stored = KivOptions::instance();
        QCOMPARE(stored->getOption(QStringLiteral("options.ui.look.font.chat")).toString(), chosenChatFont);
        QCOMPARE(stored->getOption(QStringLiteral("options.ui.notifications.sounds.incoming-message")).toString(),
            chosenMessageSound);
        QVERIFY2(KivoraTest::waitUntil([&] { return roomWindow() != nullptr; }, serverTimeoutMs),
            "the bookmarked room did not open after the restart");
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // The window is asked for inside the lambda, so each poll reads the occupants of
                // the room as it is now.
                GCUserModel *occupants = roomWindow()->occupantModel();
                return occupants->findEntry(QStringLiteral("Ann")) && occupants->findEntry(QStringLiteral("Ben"));
            },
            serverTimeoutMs));
        // The logs of the room and of a chat are drawn in the chosen font.
        QFont expected;
        QVERIFY(expected.fromString(chosenChatFont));
        // Opening the chat below can rearrange windows, so the room is held in a QPointer and
        // checked again together with the chat before use.
        const QPointer<GCMainDlg> room = roomWindow();
        QVERIFY(KivoraTest::waitUntil([&] { return onlineRowOf(palJid()).isValid(); }, serverTimeoutMs));
        KivChatDlg *chat = openChatFromContactList(palJid());
        QVERIFY(chat && room);
        // The casts give both entries the same type, which a braced list in a range-for needs.
        for (QWidget *window : { static_cast<QWidget *>(room.data()), static_cast<QWidget *>(chat) }) {
            auto *log = window->findChild<QWidget *>(QStringLiteral("log"))
                            ->findChild<QTextEdit *>(QStringLiteral("chatTextView"));
            QVERIFY(log);
            // Family and size are compared, not the whole QFont: a widget's font may differ from
            // the chosen one in attributes that come from its style.
            QCOMPARE(log->font().family(), expected.family());
            QCOMPARE(log->font().pointSize(), expected.pointSize());
        }
    }

    // The server's services in Service Discovery, and the user's own words to the room in
    // the XML console.
    void browsesTheServerAndWatchesTheConsole()
    {
        // The room shares a tabbed window with the chat opened last: its tab comes to front.
        const auto roomInFront = [this]() -> QWidget * {
            // Goes through the children of the top-level windows, because a room shown as a tab is
            // not a top-level window itself. Addresses are compared in bare form, without the
            // nickname that a room address may carry.
            for (QWidget *window : QApplication::topLevelWidgets()) {
                for (GCMainDlg *candidate : window->findChildren<GCMainDlg *>()) {
                    if (candidate->jid().bare() == roomJid().bare())
                        candidate->bringToFront();
                }
            }
            GCMainDlg *room = nullptr;
            if (!KivoraTest::waitUntil([&] { return (room = roomWindow()) != nullptr; }))
                return nullptr;
            return room;
        };
        // The room is passed as a function so that the helper can bring it forward at the moment
        // it needs it. The second function puts this test's prefix before the picture names the
        // helper supplies.
        Road::browseServerAndWatchConsole(program, roomInFront, QString(),
            [](const QString &name) { return screenshotPath(QStringLiteral("e2e2-") + name); });
        // What the console showed went to the room, where both hear it.
        for (KivoraTest::ScriptedPeer *occupant : { ann, ben }) {
            QStringList heard;
            // The queue may still hold earlier room talk, so events are read until the wanted line
            // turns up. Each round waits for one more event; if none comes in time, the failure
            // lists the lines heard so far.
            while (!heard.contains(QStringLiteral("seen in the console"))) {
                const std::optional<QJsonObject> next
                    = occupant->waitForEvent(QStringLiteral("heard"), serverTimeoutMs);
                QVERIFY2(next, qPrintable(heard.join(QLatin1Char('|'))));
                heard.append(next->value(QStringLiteral("body")).toString());
            }
        }
    }

    // Ben's messages reach the user until the user blocks him from his menu; the privacy
    // list on the server then turns them back.
    void blocksAContactWhoseMessagesStop()
    {
        KivAccount *me = account();
        KivPrivacyManager *privacy = me->privacyManager();
        QVERIFY(privacy);
        // Whether privacy lists can be used is learned from the server after login, so the menu
        // entry is not tried before the manager reports them as available.
        QVERIFY(KivoraTest::waitUntil([&] { return privacy->isAvailable(); }, serverTimeoutMs));
        QStringList fromBen;
        QObject watching;
        // The context object cuts the connection at the end of the slot, before the list it
        // appends to is destroyed. Messages without a body, such as typing notices, are left out
        // so that the exact comparison at the end holds.
        connect(me->client(), &XMPP::Client::messageReceived, &watching, [&](const XMPP::Message &message) {
            if (message.from().bare() == benJid().bare() && !message.body().isEmpty())
                fromBen.append(message.body());
        });
        // A first message that does arrive proves that the path from Ben works. Without it, the
        // silence after the block would prove nothing.
        QVERIFY(ben->call(QStringLiteral("send_message"),
            { { "to", meJid().bare() }, { "body", "before the block" }, { "type", "chat" } }));
        QVERIFY(KivoraTest::waitUntil(
            [&] { return fromBen.contains(QStringLiteral("before the block")); }, serverTimeoutMs));

        KivContact *contact = me->findContact(XMPP::Jid(benJid().bare()));
        QVERIFY(contact);
        KivContactMenu menu(contact, nullptr, program.controller()->pluginManager());
        // The menu is not popped up, so the signal is sent by hand to let it prepare its entries.
        // It is sent again after the block, and the same action must then read "Unblock".
        emit menu.aboutToShow();
        QAction *block = nullptr;
        for (QAction *action : menu.actions()) {
            if (action->text() == QLatin1String("Block"))
                block = action;
        }
        QVERIFY(block && block->isEnabled());
        block->trigger();
        // Asks about the full address Ben writes from, although the block was made on the contact.
        // Waiting here also keeps the second message from overtaking the new list.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return privacy->isBlocked(XMPP::Jid(benJid().bare() + QStringLiteral("/peer"))); }, serverTimeoutMs));
        emit menu.aboutToShow();
        QCOMPARE(block->text(), QStringLiteral("Unblock"));

        QVERIFY(ben->call(QStringLiteral("send_message"),
            { { "to", meJid().bare() }, { "body", "after the block" }, { "type", "chat" } }));
        QVERIFY(ben->waitForEvent(QStringLiteral("bounced"), serverTimeoutMs));
        // The server answered for the user, so whatever the user would get has come.
        QCOMPARE(fromBen, QStringList { QStringLiteral("before the block") });
    }

    // Noughts and crosses with the demo's contact, started from the chat with the game
    // plug-in's command: the user moves by clicking, the contact answers each move and
    // blocks the user's row.
    void playsNoughtsAndCrossesWithTheContact()
    {
        // Put in the plug-in folder as the user would; the program finds it there.
        const QString file = ProgramInfo::baseDir(ProgramInfo::DataDir) + QStringLiteral("/plugins/libtrigrid.so");
        // QFile::copy does not overwrite, so this fails if a plug-in of that name is already in
        // the folder. The target folder has to exist by now.
        QVERIFY(QFile::copy(QStringLiteral(KIVORA_DELIVERED_PLUGIN_DIR "/libtrigrid.so"), file));
        // A copy takes over the permissions of its source. Setting them here gives the owner read
        // and write access whatever the delivered file had.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        PluginManager *plugins = program.controller()->pluginManager();
        // The program is already running, so it has to notice the new file by itself. Switching
        // the plug-in on makes sense once it is known.
        QVERIFY(KivoraTest::waitUntil(
            [plugins] { return plugins->knownPlugins().contains(QStringLiteral("noughtsandcrosses")); },
            serverTimeoutMs));
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.noughtsandcrosses"), true);
        // Switches the plug-in off again however the slot ends, so that neither the later slots
        // nor the restart load it. The battleship slot does the same for its own plug-in.
        const auto off = qScopeGuard(
            [] { KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.noughtsandcrosses"), false); });
        QVERIFY(
            KivoraTest::waitUntil([plugins] { return plugins->isPluginEnabled(QStringLiteral("noughtsandcrosses")); }));

        QVERIFY(KivoraTest::waitUntil([this] { return onlineRowOf(echoJid()).isValid(); }, serverTimeoutMs));
        KivChatDlg *chat = openChatFromContactList(echoJid());
        QVERIFY(chat);
        QVERIFY(Road::typeAndSend(chat, QStringLiteral("noughtsandcrosses start")));
        QWidget *game = nullptr;
        QVERIFY2(KivoraTest::waitUntil(
                     [&game] {
                         // The title is matched by its beginning, as the contact's name follows
                         // it.
                         for (QWidget *window : QApplication::topLevelWidgets()) {
                             if (window->isVisible()
                                 && window->windowTitle().startsWith(QLatin1String("Noughts and Crosses with")))
                                 game = window;
                         }
                         return game != nullptr;
                     },
                     serverTimeoutMs),
            qPrintable(Road::shownWindows()));
        // The button class lives in the plug-in and is unknown to this test, so it is recognised
        // by its class name. The moves below count positions in the order findChildren returns the
        // buttons.
        QList<QPushButton *> spaces;
        for (QPushButton *button : game->findChildren<QPushButton *>()) {
            if (QLatin1String(button->metaObject()->className()) == QLatin1String("TicTacButton"))
                spaces += button;
        }
        QCOMPARE(spaces.size(), 9);
        // Turns the board into nine characters with a dot for an empty space. "O...X...." has the
        // user's mark in space 0 and the contact's in space 4, the centre; until the contact
        // answers, the text is "O........", so the exact comparison waits for the reply.
        const auto marks = [&spaces] {
            QString shown;
            for (QPushButton *space : std::as_const(spaces))
                shown += space->text().isEmpty() ? QStringLiteral(".") : space->text();
            return shown;
        };
        // Spaces run down the columns; the contact takes the centre, then blocks 0 and 1 at 2.
        QTest::mouseClick(spaces.at(0), Qt::LeftButton);
        QVERIFY2(KivoraTest::waitUntil([&] { return marks() == QLatin1String("O...X...."); }, serverTimeoutMs),
            qPrintable(marks()));
        QTest::mouseClick(spaces.at(1), Qt::LeftButton);
        QVERIFY2(KivoraTest::waitUntil([&] { return marks() == QLatin1String("OOX.X...."); }, serverTimeoutMs),
            qPrintable(marks()));
        game->grab().save(screenshotPath(QStringLiteral("e2e2-game.png")));
        game->close();
    }

    // Battleship with the demo's contact through the game plug-in, from the contact's
    // menu: it accepts, the user shoots first by clicking the contact's board and plays to
    // the end, and the fleet the contact uncovers then passes the plug-in's check.
    void playsBattleshipWithTheContact()
    {
        const QString file = ProgramInfo::baseDir(ProgramInfo::DataDir) + QStringLiteral("/plugins/libgridfleet.so");
        QVERIFY(QFile::copy(QStringLiteral(KIVORA_DELIVERED_PLUGIN_DIR "/libgridfleet.so"), file));
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        PluginManager *plugins = program.controller()->pluginManager();
        QVERIFY(KivoraTest::waitUntil(
            [plugins] { return plugins->knownPlugins().contains(QStringLiteral("gridfleet")); }, serverTimeoutMs));
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.gridfleet"), true);
        const auto off = qScopeGuard(
            [] { KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.gridfleet"), false); });
        QVERIFY(KivoraTest::waitUntil([plugins] { return plugins->isPluginEnabled(QStringLiteral("gridfleet")); }));
        QVERIFY(KivoraTest::waitUntil([this] { return onlineRowOf(echoJid()).isValid(); }, serverTimeoutMs));

        // The resource is stripped because the contact is looked up by its bare address, while the
        // invitation window chooses the session.
        KivContact *contact = account()->findContact(echoJid().withResource(QString()));
        QVERIFY(contact);
        KivContactMenu menu(contact, nullptr, program.controller()->pluginManager());
        emit menu.aboutToShow();
        QAction *entry = nullptr;
        // Looks one level down: the plug-in's entry sits in a submenu, and an action without a
        // submenu gives a null menu and is passed over.
        for (QAction *item : menu.actions()) {
            if (QMenu *sub = item->menu()) {
                for (QAction *action : sub->actions()) {
                    if (action->text() == QLatin1String("Battleship game!"))
                        entry = action;
                }
            }
        }
        QVERIFY(entry);
        entry->trigger();
        QWidget *invite = nullptr;
        QVERIFY(
            KivoraTest::waitUntil([&] { return (invite = Road::visibleWindowNamed(QStringLiteral("InviteDialog"))); }));
        auto *resources = invite->findChild<QComboBox *>(QStringLiteral("cbResource"));
        QVERIFY(resources);
        // The echo account could have several sessions. The game must go to the one that plays, so
        // the preselected resource is compared with that client's own.
        const QString session = echo->client()->jid().resource();
        QCOMPARE(resources->currentText(), session);
        QTest::mouseClick(invite->findChild<QPushButton *>(QStringLiteral("btnFirst")), Qt::LeftButton);

        QMainWindow *game = nullptr;
        QVERIFY2(KivoraTest::waitUntil(
                     [&] {
                         // The game's window class is not known here either. It is recognised as a
                         // visible main window holding a label with the status name.
                         for (QWidget *window : QApplication::topLevelWidgets()) {
                             auto *main = qobject_cast<QMainWindow *>(window);
                             if (main && main->isVisible() && main->findChild<QLabel *>(QStringLiteral("lbStatus")))
                                 game = main;
                         }
                         return game != nullptr;
                     },
                     serverTimeoutMs),
            qPrintable(Road::shownWindows()));
        QLabel *status = game->findChild<QLabel *>(QStringLiteral("lbStatus"));
        QCOMPARE(status->text(), QStringLiteral("Setting ships position"));
        QStringList incoming;
        QStringList outgoing;
        // The recordings start before the ships are fixed, so that the stanzas of the whole game
        // are kept for the check of the uncovered fleets. The context object ends both connections
        // before the lists go.
        QObject watching;
        connect(account()->client(), &XMPP::Client::xmlIncoming, &watching,
            [&incoming](const QString &text) { incoming += text; });
        connect(account()->client(), &XMPP::Client::xmlOutgoing, &watching,
            [&outgoing](const QString &text) { outgoing += text; });
        QTest::mouseClick(game->findChild<QPushButton *>(QStringLiteral("btnFreeze")), Qt::LeftButton);
        QVERIFY2(KivoraTest::waitUntil([&] { return status->text() == QLatin1String("Your turn"); }, serverTimeoutMs),
            qPrintable(status->text()));

        // The contact's board, table rows 2 to 11 and columns 15 to 24, shot space by
        // space; a space beside a sunk ship is known already and takes no shot.
        auto *view = game->findChild<QTableView *>(QStringLiteral("tvBoard"));
        QVERIFY(view);
        const QStringList over { QStringLiteral("You Win!"), QStringLiteral("You Lose.") };
        // Position 37 clicks table row 5 and column 22: 37 / 10 + 2 and 37 % 10 + 15. A hundred
        // positions cover the ten by ten board once, so the loop ends even if the status does not
        // change, and it stops early when the game is over.
        for (int pos = 0; pos < 100 && !over.contains(status->text()); ++pos) {
            const QRect space = view->visualRect(view->model()->index(pos / 10 + 2, pos % 10 + 15));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, space.center());
            // A shot that was taken changes the status during the click, so an unchanged "Your
            // turn" means the space was already known and the next one can be tried without
            // waiting.
            if (status->text() == QLatin1String("Your turn"))
                continue;
            // Answered, then the contact's turn, if any, played.
            QVERIFY2(KivoraTest::waitUntil(
                         [&] { return status->text() == QLatin1String("Your turn") || over.contains(status->text()); },
                         serverTimeoutMs),
                qPrintable(QStringLiteral("%1 after the shot at %2").arg(status->text()).arg(pos)));
        }
        QVERIFY2(over.contains(status->text()), qPrintable(status->text()));
        // Both fleets uncovered: the contact's came, and the plug-in took it as matching.
        QString uncoveredId;
        QVERIFY2(
            KivoraTest::waitUntil(
                [&] {
                    // Looks for an incoming iq whose board begins with a cell carrying a seed, and
                    // keeps its id. The text is searched in its raw form, so the pattern allows
                    // either kind of quote.
                    for (const QString &text : std::as_const(incoming)) {
                        const QRegularExpressionMatch match = QRegularExpression(
                            QStringLiteral(
                                "<iq [^>]*\\bid=['\"]([^'\"]+)['\"][^>]*>\\s*<board [^>]*>\\s*<cell [^>]*seed="))
                                                                  .match(text);
                        if (match.hasMatch())
                            uncoveredId = match.captured(1);
                    }
                    // The proof is an outgoing iq of type "result" with the same id. For an
                    // incoming id of b7, the outgoing text must hold id="b7" or id='b7'; a refusal
                    // would be of another type and leave the wait unfinished.
                    return !uncoveredId.isEmpty()
                        && std::any_of(outgoing.cbegin(), outgoing.cend(), [&](const QString &text) {
                               return QRegularExpression(QStringLiteral("type=['\"]result['\"]")).match(text).hasMatch()
                                   && (text.contains(QStringLiteral("id=\"%1\"").arg(uncoveredId))
                                       || text.contains(QStringLiteral("id='%1'").arg(uncoveredId)));
                           });
                },
                serverTimeoutMs),
            qPrintable(incoming.filter(QStringLiteral("games:board")).mid(-3).join(QLatin1Char('\n'))));
        // Read again after the fleets were checked, as the status must still be one of the two
        // endings and not have turned into something else.
        QVERIFY2(over.contains(status->text()), qPrintable(status->text()));
        game->grab().save(screenshotPath(QStringLiteral("e2e2-battleship.png")));
        game->close();
    }

    // A whiteboard with the demo's contact from its menu: it accepts, and the stroke the
    // user draws comes back mirrored beside it, in the contact's colour, on the user's board.
    void whiteboardStrokeComesBackMirrored()
    {
        KivAccount *me = account();
        // Support for SVG whiteboards is learned from the contact's announced capabilities, which
        // can arrive later than its presence in the list.
        QVERIFY2(KivoraTest::waitUntil(
                     [&] {
                         return me->sxeManager()->peerSupports(
                             echo->client()->jid(), { QStringLiteral("http://www.w3.org/2000/svg") });
                     },
                     serverTimeoutMs),
            "the program never learns that the contact draws");
        QVERIFY(Road::openWhiteboardFromContactMenu(me, echoJid()));
        WbDlg *board = nullptr;
        // The window alone is not enough: the code below reads the document through the shared
        // session, so the wait asks for both.
        QVERIFY2(KivoraTest::waitUntil(
                     [&] {
                         board = Road::visibleTopLevel<WbDlg>();
                         return board && board->canvas()->sharedSession();
                     },
                     serverTimeoutMs),
            "the board did not open");
        Road::drawStroke(board);
        // Reads the document anew on each call and collects the path elements directly below its
        // root, in document order. The contact draws in reply to the user's stroke, so the stroke
        // comes first and the mirror last.
        const auto paths = [board] {
            QList<QDomElement> found;
            const QDomElement root = board->canvas()->sharedSession()->document().documentElement();
            for (QDomElement e = root.firstChildElement(QStringLiteral("path")); !e.isNull();
                 e = e.nextSiblingElement(QStringLiteral("path")))
                found += e;
            return found;
        };
        QVERIFY2(KivoraTest::waitUntil([&] { return paths().size() == 2; }, serverTimeoutMs),
            qPrintable(QString::number(paths().size())));
        const QDomElement stroke = paths().first();
        const QDomElement mirror = paths().last();
        QCOMPARE(
            mirror.attribute(QStringLiteral("d")), DemoWhiteboard::mirrored(stroke.attribute(QStringLiteral("d"))));
        QCOMPARE(mirror.attribute(QStringLiteral("stroke")), DemoWhiteboard::strokeColour());
        // The user sees it: the canvas holds an item for it, right of the stroke.
        const QString mirrorId = mirror.attribute(QStringLiteral("id"));
        QGraphicsSvgItem *shown = nullptr;
        QGraphicsSvgItem *drawn = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] {
            // The order of scene items follows stacking, so the two are told apart by element id.
            // dynamic_cast is used because QGraphicsItem is not a QObject. The wait allows for
            // items that appear after the document has changed.
            for (QGraphicsItem *item : board->canvas()->scene()->items()) {
                if (auto *svg = dynamic_cast<QGraphicsSvgItem *>(item)) {
                    if (svg->elementId() == mirrorId)
                        shown = svg;
                    else if (svg->elementId() == stroke.attribute(QStringLiteral("id")))
                        drawn = svg;
                }
            }
            return shown && drawn;
        }));
        // Compares the near edges: the mirrored stroke must begin past the right end of the
        // original, so the two may not even touch.
        QVERIFY(shown->sceneBoundingRect().left() > drawn->sceneBoundingRect().right());
        board->grab().save(screenshotPath(QStringLiteral("e2e2-whiteboard.png")));
        QVERIFY(Road::closeBoardEndingItsSession(board));
    }

    // OMEMO switched on from the chat's tool bar with the contact's desk, a second kivora
    // account with the plug-in: the message leaves encrypted, the desk reads it as such and
    // answers encrypted, and the server's archive holds only encrypted payloads.
    void encryptedChatWithTheContactsDesk()
    {
        Road::ModalGuard modals;
        // Set before the plug-in is enabled, because enabling it raises a question that must be
        // answered for loading to go on.
        modals.handler = Road::answeringLoadPlugin();
        QVERIFY(Road::enableOmemoPlugin(program.controller()->pluginManager()));

        // The desk logs in to the same account as the contact's plain client. Its own id and
        // resource keep it a separate account in the program's terms and a separate session on the
        // server.
        UserAccount record = KivoraTest::serverAccount(*server, QStringLiteral("pal"));
        record.id = QStringLiteral("id-pal-omemo");
        record.resource = QStringLiteral("omemo-desk");
        // Both accounts share the running program's plug-in manager, so one loaded OMEMO plug-in
        // serves the two sides of this chat.
        deskSide = std::make_unique<Road::ContactDesk>(record, program.controller()->pluginManager());
        desk = deskSide->account();
        QVERIFY(deskSide->goOnline());
        // The desk's device list and key bundle, published and taken by the server: before
        // that the user's side would find no keys to encrypt to.
        QVERIFY2(KivoraTest::waitUntil([&] { return deskSide->omemoKeysPublished(); }, serverTimeoutMs),
            qPrintable(deskSide->publishedSoFar()));

        KivChatDlg *chat = openChatFromContactList(palJid());
        QVERIFY(chat);
        QAction *omemo = nullptr;
        // The helper hands the action back through the pointer and has no return value to check,
        // so a null action afterwards is the sign that switching on failed.
        Road::switchOnOmemo(chat, &omemo);
        QVERIFY(omemo);

        QObject watching;
        QStringList sent;
        connect(
            account()->client(), &XMPP::Client::xmlOutgoing, &watching, [&sent](const QString &text) { sent += text; });
        QVERIFY(Road::typeAndSend(chat, QStringLiteral("a secret about the garden")));
        // The desk is a device the user has not decided on: the question comes first.
        QMessageBox *question = nullptr;
        QVERIFY2(KivoraTest::waitUntil(
                     [&question] { return (question = Road::omemoKeyQuestion()) != nullptr; }, serverTimeoutMs),
            qPrintable(
                QStringLiteral("no question about the desk's key; the chat: %1\nwindows: %2\nsent: %3")
                    .arg(logText(chat), Road::shownWindows(), sent.filter(QStringLiteral("<message")).join(u'\n'))));
        QVERIFY(Road::trust(question));

        // The desk's side: the message arrived decrypted and marked as encrypted.
        const auto fromUser = [&]() -> std::optional<XMPP::Message> {
            for (const auto &pair : desk->eventQueue()->eventsFor(XMPP::Jid(meJid().bare()), false)) {
                if (const auto *event = qobject_cast<MessageEvent *>(pair.second.data());
                    event && event->message().body().contains(QLatin1String("a secret about the garden")))
                    return event->message();
            }
            return std::nullopt;
        };
        QVERIFY(KivoraTest::waitUntil([&] { return fromUser().has_value(); }, serverTimeoutMs));
        QVERIFY(fromUser()->wasEncrypted());
        bool encrypted = false;
        // Two separate demands: no outgoing message may hold the readable word, and at least one
        // must hold an OMEMO element. The first alone would also pass if nothing had been sent.
        // Other stanzas are skipped.
        for (const QString &text : std::as_const(sent)) {
            if (!text.startsWith(QLatin1String("<message")))
                continue;
            QVERIFY2(!text.contains(QLatin1String("garden")), qPrintable(text));
            encrypted
                = encrypted || text.contains(QLatin1String("<encrypted xmlns=\"eu.siacs.conversations.axolotl\""));
        }
        QVERIFY2(encrypted, qPrintable(sent.join(QLatin1Char('\n'))));

        // The desk answers through its own plug-in; the user's chat shows it under the lock.
        QDomDocument doc;
        QDomElement reply = doc.createElementNS(QStringLiteral("jabber:client"), QStringLiteral("message"));
        // Addressed to the full address of the program's session, so the answer goes to the device
        // that asked and not to another session of the user.
        reply.setAttribute(QStringLiteral("to"), account()->client()->jid().full());
        reply.setAttribute(QStringLiteral("type"), QStringLiteral("chat"));
        reply.setAttribute(QStringLiteral("id"), QStringLiteral("kivora-desk-reply"));
        QDomElement body = doc.createElement(QStringLiteral("body"));
        body.appendChild(doc.createTextNode(QStringLiteral("safe with me")));
        reply.appendChild(body);
        // Works on the element in place, so afterwards it may be encrypted or null. A null element
        // must not be sent here.
        QVERIFY(desk->encryptMessageElement(reply));
        // Without a session to the user's device yet, the plug-in sends it itself once built.
        if (!reply.isNull()) {
            QVERIFY(!reply.firstChildElement(QStringLiteral("encrypted")).isNull());
            desk->client()->send(reply);
        }
        // The desk is asked about the user's device as the user was about the desk's.
        QVERIFY2(KivoraTest::waitUntil(
                     [&] {
                         if (QMessageBox *asked = Road::omemoKeyQuestion())
                             Road::trust(asked);
                         return logText(chat).contains(QLatin1String("safe with me"));
                     },
                     serverTimeoutMs),
            qPrintable(logText(chat) + QStringLiteral("\nwindows: ") + Road::shownWindows()));
        QVERIFY(omemo->isChecked());
        chat->window()->grab().save(screenshotPath(QStringLiteral("e2e2-omemo.png")));

        // The archive on the server, read by a slixmpp client of the user's own.
        KivoraTest::ScriptedPeer reader(*server);
        const auto me = server->account(QStringLiteral("me"));
        QVERIFY(reader.start(
            me.jid() + QStringLiteral("/archive"), me.password, QStringLiteral(E2E_TEST_DIR "/archivereader.py")));
        const std::optional<QJsonValue> archived
            = reader.call(QStringLiteral("archive"), { { "with", palJid().bare() } }, 15000);
        QVERIFY(archived);
        const QJsonArray messages = archived->toObject().value(QStringLiteral("messages")).toArray();
        // Receipts carry no text; every message that does is an OMEMO payload whose body
        // is only the plug-in's notice.
        int withText = 0;
        for (const QJsonValue &value : messages) {
            const QJsonObject message = value.toObject();
            const QString shown = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
            const QString body = message.value(QStringLiteral("body")).toString();
            // Skips an entry with neither text nor encryption. An encrypted one with an empty body
            // is still counted, and one with text but no encryption is counted and then fails the
            // next check.
            if (body.isEmpty() && !message.value(QStringLiteral("encrypted")).toBool())
                continue;
            ++withText;
            QVERIFY2(message.value(QStringLiteral("encrypted")).toBool(), qPrintable(shown));
            QVERIFY2(!body.contains(QLatin1String("garden")) && !body.contains(QLatin1String("safe with me")),
                qPrintable(shown));
        }
        // Two is the least this chat leaves behind, the user's message and the desk's answer. The
        // count also catches an empty or malformed archive reply, for which the loop would check
        // nothing.
        QVERIFY2(withText >= 2, qPrintable(QString::number(withText)));
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(QLatin1Char('|'))));
    }

    // A voice call from the chat with gstmedia's test tones: the user's side sends 440 Hz,
    // the desk answers with 880 Hz, and each hears the other's.
    void voiceCallHearsTheOtherSidesTone()
    {
        Road::TestToneMedia media;
        const QString missing = media.start();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY(desk);
        // Turns loopback candidates off again however the slot ends, so that the setting does not
        // leak into later slots.
        const auto noLoopback = qScopeGuard([this] { account()->avCallManager()->setLoopbackHostCandidates(false); });
        QVERIFY2(
            Road::callsReachTheDesk(account(), desk, palJid()), qPrintable(Road::resourcesSeen(account(), palJid())));

        KivChatDlg *chat = openChatFromContactList(palJid());
        QVERIFY(chat);
        auto *voice = chat->findChild<QToolButton *>(QStringLiteral("tb_voice"));
        QVERIFY(voice && voice->defaultAction());
        QVERIFY(voice->defaultAction()->isEnabled());
        QVERIFY(Road::activate(chat));
        QTest::mouseClick(voice, Qt::LeftButton);
        CallDlg *window = Road::waitForCallWindow();
        QVERIFY(window);
        // The call window deletes itself after hanging up. The status function and the final wait
        // go through this pointer, which then turns null.
        QPointer<CallDlg> shown = window;
        const auto status = [&shown] {
            return Road::callStatus(shown);
        };
        // The call must aim at the desk's full address. The contact's plain client is online on
        // the same account, so the bare address would not tell the two apart.
        QCOMPARE(window->findChild<QLineEdit *>(QStringLiteral("le_to"))->text(), desk->client()->jid().full());
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("pb_accept")), Qt::LeftButton);

        std::unique_ptr<AvCall> answer;
        // The helper places the incoming call in the pointer, which then owns it. As with the tool
        // bar action, a null pointer means that the helper did not get that far.
        Road::takeIncomingCall(desk, &answer);
        QVERIFY(answer);
        // Set before the call is accepted, so that the desk sends another tone than the user's 440
        // Hz. With equal tones, hearing one's own sound could not be told from hearing the other
        // side.
        Road::useAudioInput(desk, QStringLiteral("test:tone-880"));
        answer->accept(AvCall::Audio);
        QVERIFY2(KivoraTest::waitUntil([&] { return status() == QLatin1String("Call active"); }, serverTimeoutMs),
            qPrintable(status() + QStringLiteral("; the desk's call: ") + answer->errorText()));
        // Reads the tone the media engine has recognised, or -1 while there is no call, session or
        // engine. That makes it fit for polling from the moment the call is active.
        const auto heard = [](AvCall *call) {
            QObject *engine = call && call->mediaSession()
                ? call->mediaSession()->findChild<QObject *>(QStringLiteral("gstmedia-session"))
                : nullptr;
            return engine ? engine->property("toneFrequency").toInt() : -1;
        };
        auto *mine = window->findChild<AvCall *>();
        QVERIFY(mine);
        QVERIFY2(KivoraTest::waitUntil([&] { return heard(mine) == 880; }, serverTimeoutMs),
            qPrintable(QString::number(heard(mine))));
        QVERIFY2(KivoraTest::waitUntil([&] { return heard(answer.get()) == 440; }, serverTimeoutMs),
            qPrintable(QString::number(heard(answer.get()))));
        window->grab().save(screenshotPath(QStringLiteral("e2e2-call.png")));

        // Created before hanging up, because the signal may come while the window is still
        // closing. wait() notices new signals only, hence the look at the count first.
        QSignalSpy ended(answer.get(), &AvCall::error);
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("pb_reject")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shown.isNull(), serverTimeoutMs);
        QVERIFY(ended.count() > 0 || ended.wait(serverTimeoutMs));
        answer.reset();
        // Gives the desk its 440 Hz input back, since the choice is made on the account and would
        // outlast this call.
        Road::useAudioInput(desk, QStringLiteral("test:tone-440"));
    }

    // OMEMO with the demo's contact, whose device is the demo's own python one: the user
    // trusts it, writes encrypted, and its answer shows under the lock.
    void encryptedChatWithTheDemoContactsDevice()
    {
        Road::ModalGuard modals;
        modals.handler = Road::answeringLoadPlugin();
        QVERIFY(Road::enableOmemoPlugin(program.controller()->pluginManager()));
        const auto echoAccount = server->account(QStringLiteral("echo"));
        echoOmemo = new KivoraTest::ScriptedPeer(*server);
        // The script comes from the source tree named by the environment. If the variable is
        // unset, the path begins at "/tools" and the start fails here, unless such a file happens
        // to exist.
        QVERIFY(echoOmemo->start(echoAccount.jid() + QStringLiteral("/omemo"), echoAccount.password,
            qEnvironmentVariable("KIVORA_SOURCE_DIR") + QStringLiteral("/tools/demo/demoomemo.py"), serverTimeoutMs));

        KivChatDlg *chat = openChatFromContactList(echoJid());
        QVERIFY(chat);
        QAction *omemo = nullptr;
        Road::switchOnOmemo(chat, &omemo);
        QVERIFY(omemo);
        // Kept in a constant because the expected answer is computed from it: DemoPeer::answerTo
        // gives the reply that belongs to this very text.
        const QString text = QStringLiteral("a secret for Echo");
        QVERIFY(Road::typeAndSend(chat, text));
        QVERIFY2(KivoraTest::waitUntil(
                     [&] {
                         if (QMessageBox *asked = Road::omemoKeyQuestion())
                             Road::trust(asked);
                         return logText(chat).contains(DemoPeer::answerTo(text));
                     },
                     serverTimeoutMs),
            qPrintable(logText(chat) + QStringLiteral("\nwindows: ") + Road::shownWindows()));
        QVERIFY(omemo->isChecked());
        chat->window()->grab().save(screenshotPath(QStringLiteral("e2e2-echo-omemo.png")));
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(QLatin1Char('|'))));
    }

    // A voice call to the demo's contact from the chat: the call goes to its phone, the
    // demo's own, which answers with its tone and hears the user's test tone.
    void voiceCallToTheDemoContactsPhone()
    {
        Road::TestToneMedia media;
        const QString missing = media.start();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        const auto echoAccount = server->account(QStringLiteral("echo"));
        echoCall = new KivoraTest::ScriptedPeer(*server);
        QVERIFY(echoCall->start(echoAccount.jid() + QStringLiteral("/call"), echoAccount.password,
            qEnvironmentVariable("KIVORA_SOURCE_DIR") + QStringLiteral("/tools/demo/democall.py"), serverTimeoutMs));
        // Both ends of the call run on this machine, so loopback addresses are allowed as a route
        // for the media. The guard below withdraws that again.
        account()->avCallManager()->setLoopbackHostCandidates(true);
        // The microphone the demo chooses: its 880 Hz tone, apart from the phone's 440 Hz.
        media.chooseMicrophone(QStringLiteral("test:tone-880"));
        const auto restore = qScopeGuard([this] { account()->avCallManager()->setLoopbackHostCandidates(false); });
        const XMPP::Jid phone(echoCall->jid());
        // The echo account has several sessions by now, among them the OMEMO device of the slot
        // before. The wait ends when a call to the bare address would go to the phone and to none
        // of the others.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return account()->callPeer(echoJid().withResource(QString())) == phone; }, serverTimeoutMs));

        KivChatDlg *chat = openChatFromContactList(echoJid());
        QVERIFY(chat);
        auto *voice = chat->findChild<QToolButton *>(QStringLiteral("tb_voice"));
        QVERIFY(voice && voice->defaultAction() && voice->defaultAction()->isEnabled());
        QVERIFY(Road::activate(chat));
        QTest::mouseClick(voice, Qt::LeftButton);
        CallDlg *window = Road::waitForCallWindow();
        QVERIFY(window);
        QPointer<CallDlg> shown = window;
        QCOMPARE(window->findChild<QLineEdit *>(QStringLiteral("le_to"))->text(), phone.full());
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("pb_accept")), Qt::LeftButton);
        QVERIFY2(KivoraTest::waitUntil(
                     [&] { return Road::callStatus(shown) == QLatin1String("Call active"); }, serverTimeoutMs),
            qPrintable(Road::callStatus(shown)));
        auto *mine = window->findChild<AvCall *>();
        QVERIFY(mine);
        // Same reading as in the desk's call, with -1 while no media engine exists. The call
        // object belongs to the window, so this must not be used after hanging up.
        const auto heard = [&mine] {
            QObject *engine = mine->mediaSession()
                ? mine->mediaSession()->findChild<QObject *>(QStringLiteral("gstmedia-session"))
                : nullptr;
            return engine ? engine->property("toneFrequency").toInt() : -1;
        };
        // The two directions carry different tones: the user must hear the phone's 440 Hz, and the
        // phone must report the user's 880 Hz. A side that heard its own sound would give the
        // wrong number.
        QVERIFY2(KivoraTest::waitUntil([&] { return heard() == 440; }, serverTimeoutMs),
            qPrintable(QString::number(heard())));
        // The first clear tone the phone hears is the user's, not its own.
        const std::optional<QJsonObject> phoneHeard = echoCall->waitForEvent(QStringLiteral("heard"), serverTimeoutMs);
        QVERIFY(phoneHeard);
        QCOMPARE(phoneHeard->value(QStringLiteral("frequency")).toInt(), 880);
        window->grab().save(screenshotPath(QStringLiteral("e2e2-echo-call.png")));
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("pb_reject")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shown.isNull(), serverTimeoutMs);
        // The window closing shows the user's side alone; the phone's own event shows that the
        // hang-up reached the other end.
        QVERIFY(echoCall->waitForEvent(QStringLiteral("ended"), serverTimeoutMs));
    }

    // Once more from the start: the room comes back by itself with its talk, and the
    // history holds the chat with the contact.
    void restartOnceMoreFindsRoomAndHistory()
    {
        // The borrowed pointer is cleared, then its owner reset, and both before the program
        // quits, because the desk uses the program's plug-in manager.
        desk = nullptr;
        deskSide.reset();
        // Set before quitting, so that the next start is told not to load the plug-in. No handler
        // is given to the guard below, and a dialog at startup would count as unexpected.
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.omemo"), false);
        QVERIFY(program.quit());
        Road::ModalGuard modals;
        QVERIFY(program.start());
        QVERIFY(KivoraTest::waitUntil([&] { return account() && account()->loggedIn(); }, serverTimeoutMs));
        QVERIFY2(KivoraTest::waitUntil([&] { return roomWindow() != nullptr; }, serverTimeoutMs),
            "the bookmarked room did not open after the restart");
        GCMainDlg *room = roomWindow();
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // Ben said this line in the room slot, two program runs ago. Finding it in a
                // freshly opened window shows that the room's earlier talk is brought back on
                // joining.
                return room->occupantModel()->findEntry(QStringLiteral("Ann"))
                    && logText(room).contains(QLatin1String("the kettle too"));
            },
            serverTimeoutMs));

        QVERIFY(KivoraTest::waitUntil([&] { return onlineRowOf(palJid()).isValid(); }, serverTimeoutMs));
        KivChatDlg *chat = openChatFromContactList(palJid());
        QVERIFY(chat);
        QTextEdit *log = program.openHistory(chat);
        QVERIFY(log);
        // Both texts travelled encrypted in the OMEMO slot, yet the user's own history must hold
        // them in readable form. That this works with the plug-in's auto-load option off shows
        // that the history does not need it.
        QVERIFY2(KivoraTest::waitUntil(
                     [&] {
                         const QString text = log->toPlainText();
                         return text.contains(QLatin1String("a secret about the garden"))
                             && text.contains(QLatin1String("safe with me"));
                     },
                     serverTimeoutMs),
            qPrintable(log->toPlainText()));
        log->window()->close();
        // The Transfer Manager lists the running session's transfers only; what stays of
        // the contact's file is the file itself, where the user saved it.
        QVERIFY(!receivedPath.isEmpty());
        QCOMPARE(QFileInfo(receivedPath).size(), bigFileSize);
        QCOMPARE(Road::sha256Of(receivedPath), receivedSha256);
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(QLatin1Char('|'))));
    }
};

// The generated moc file is included after this line because the class with Q_OBJECT is declared
// in this source file and not in a header.
KIVORA_TEST(SecondRoadTest)
#include "tst_secondroad.moc"
