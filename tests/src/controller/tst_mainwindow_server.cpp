/*
 * Drives the running program through its main window while a slixmpp contact sends real messages
 * over a private server, then reads the outcome from the title, tray, taskbar, tips and contact
 * list. A case first calls startSession(), because the account that onlineWithPal() creates lives
 * in that session; palWrites() then puts events in the queue for the window to announce. Outcomes
 * arrive through the event loop, so most checks poll instead of reading once. The server started
 * in initTestCase() serves all cases, while cleanup() takes the contact, the program and the
 * options down after each.
 */
#include "testregistry.h"

#include "alerticon.h"
#include "contactlistitem.h"
#include "contactlistmodel.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kivoptions.h"
#include "kivtooltip.h"
#include "kivtrayicon.h"
#include "mainwin.h"
#include "profiles.h"
#include "programdirs.h"
#include "programinfo.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "tabbablewidget.h"
#include "taskbarnotifier.h"
#include "testprofile.h"
#include "testwait.h"

#include <QtCore/QSet>
#include <QtGui/QHelpEvent>
#include <QtNetwork/QTcpServer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QToolBar>

#include <functional>
#include <memory>

namespace {

QString programName()
{
    return ProgramInfo::programName();
}

// The picture the tray shows now, comparable from frame to frame.
QImage trayPicture(const QSystemTrayIcon *tray)
{
    // One fixed format makes the raw bytes of two pictures comparable. At four bytes a pixel the
    // rows need no padding, so no undefined bytes get into the comparison.
    return tray->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The row of the account in the contact list the main window shows.
QModelIndex accountRow(const QAbstractItemModel *model, const QModelIndex &parent = {})
{
    // Searches depth first: a row is tested before its children, and the first account row wins. A
    // null model skips the loop and yields an invalid index, as does a model without an account,
    // so callers can poll until the row appears.
    for (int row = 0; model && row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data(ContactListModel::ItemKindRole).toInt() == ContactListItem::AccountType)
            return index;
        const QModelIndex inner = accountRow(model, index);
        if (inner.isValid())
            return inner;
    }
    return QModelIndex();
}

// A picture that can't be written only warns, so it never decides the result of a case.
// KIVORA_BUILD_DIR has to name the folder.
void saveShot(QWidget *window, const QString &name)
{
    if (!window->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QLatin1Char('/') + name))
        qWarning("the picture %s was not saved", qPrintable(name));
}

// Sets an environment variable for the scope of the object and puts the old value back.
class EnvironmentValue {
public:
    // The old state is read in the initialisers, which run before the body changes the variable.
    EnvironmentValue(const char *name, const QByteArray &value)
        : name_(name)
        , had_(qEnvironmentVariableIsSet(name))
        , old_(qgetenv(name))
    {
        // Null and empty differ here: a null array removes the variable, while an empty but
        // non-null one would set it to nothing. A QByteArray() in a test row therefore means the
        // variable is absent.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentValue()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char *name_;
    // Decides which way the destructor goes: a variable that did not exist before is removed again
    // instead of being left behind as an empty one.
    bool had_;
    QByteArray old_;
};

} // namespace

// The main window of the running program against a private prosody: where it stands after
// a restart, how the tray and the taskbar entry announce what a slixmpp contact sends, and
// the all-in-one layout.
class MainWindowServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    // Null between cases and after a failed restart(), which is why window() and tray() test for
    // it.
    std::unique_ptr<KivCon> session;
    std::unique_ptr<KivoraTest::ScriptedPeer> pal;
    // Filled in by onlineWithPal(); it means nothing before that call.
    XMPP::Jid palJid;

    MainWin *window() const { return session ? session->mainWin() : nullptr; }

    // The program ends and starts again on the same profile; what the stopped program's
    // settings get meanwhile is written to its options file.
    bool restart(const std::function<void(KivOptions *)> &whileStopped = {})
    {
        // The running program goes first, so the options file is not edited beside a program that
        // still uses it. If the file can't be loaded or saved, the method returns with session
        // still null.
        session.reset();
        if (whileStopped) {
            const QString file = profilePath(ProgramInfo::activeProfileName(), ProgramInfo::ConfigDir)
                + QStringLiteral("/options.xml");
            // A local object edits the file, which leaves the global options instance out of it.
            KivOptions stopped;
            if (!stopped.load(file))
                return false;
            whileStopped(&stopped);
            if (!stopped.save(file))
                return false;
        }
        // The global options don't go away with the KivCon. Without this reset the new program
        // would meet values still in memory, and a case could not tell whether they had really
        // been stored.
        KivOptions::reset();
        session = std::make_unique<KivCon>();
        return session->init();
    }

    // A new profile; with allInOne the chats share the main window, which the window
    // takes up when the program starts again.
    bool startSession(const QString &profile, bool allInOne = false)
    {
        // An earlier program must be gone before the profile under it is replaced.
        session.reset();
        if (!KivoraTest::freshProfile(profile))
            return false;
        session = std::make_unique<KivCon>();
        if (!session->init())
            return false;
        if (!allInOne)
            return true;
        // restart() edits the options file of the first run and gives false when it can't load
        // one, so the all-in-one layout takes two starts: one to have a profile with options, one
        // to come up with the grouping set.
        return restart([](KivOptions *options) {
            options->setOption(QStringLiteral("options.ui.tabs.grouping"), QStringLiteral("A"));
        });
    }

    // An account of a fresh user online, with a subscribed contact run by slixmpp.
    KivAccount *onlineWithPal()
    {
        // Gives null at the first step that fails, so a caller's single check of the account
        // covers its creation, the login and the contact. It needs a session that has already been
        // initialised.
        KivAccount *account
            = session->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("me"))));
        if (!account || !KivoraTest::goOnline(account))
            return nullptr;
        pal = KivoraTest::subscribedScriptedPeer(
            fixture, account, QStringLiteral("pal"), QStringLiteral("peer"), QString(), &palJid);
        if (!pal)
            return nullptr;
        // The subscription's own events are not what the cases count.
        account->eventQueue()->clear();
        return account;
    }

    // A chat message from the contact, waiting in the queue.
    bool palWrites(KivAccount *account, const QString &body)
    {
        // Counted before sending, so a message that arrives while call() is still running is
        // noticed too. Only a rise counts: with one event already waiting, the second message has
        // to bring the count above 1.
        const int before = account->eventQueue()->count();
        return pal->call(QStringLiteral("send_message"), { { "to", account->jid().bare() }, { "body", body } }, 10000)
            && KivoraTest::waitUntil([&] { return account->eventQueue()->count() > before; }, 20000);
    }

    // The toolkit's icon is looked up as a child of the program's own tray object. Null comes back
    // when there is no session, window or icon, so callers check it before use.
    QSystemTrayIcon *tray() const
    {
        KivTrayIcon *icon = window() ? window()->trayIcon() : nullptr;
        return icon ? icon->findChild<QSystemTrayIcon *>() : nullptr;
    }

private slots:
    void initTestCase()
    {
        // Comparing with an empty string, not just testing for success, puts whatever text start()
        // returned into the failure message.
        QCOMPARE(fixture.start(), QString());
        // A short interval lets the alert change pictures many times within the polling limits
        // below.
        MetaAlertIcon::instance()->setInterval(30);
    }

    // Qt Test runs this after every case, also one that a failed check ended early. The options
    // are reset only once the program that uses them is gone.
    void cleanup()
    {
        pal.reset();
        session.reset();
        KivOptions::reset();
        fixture.endCase();
    }

    void windowComesBackWhereItWasLeft()
    {
        QVERIFY(startSession(QStringLiteral("mainwingeometry")));
        MainWin *first = window();
        QVERIFY(first);
        QVERIFY(QTest::qWaitForWindowExposed(first));
        // The window stores its geometry after a delay; a short one keeps the wait for the saved
        // option brief.
        first->advancedWidget()->setSaveDelay(10);
        const QRect wanted(QPoint(130, 70), QSize(380, 520));
        first->move(wanted.topLeft());
        first->resize(wanted.size());
        // move() places the frame while resize() sets the area inside it, so the position is
        // compared with the frame and the size without it.
        QTRY_COMPARE(first->frameGeometry().topLeft(), wanted.topLeft());
        QTRY_COMPARE(first->size(), wanted.size());
        const QString option = QStringLiteral("options.ui.contactlist.saved-window-geometry");
        // The program may only be restarted once the new geometry has reached the options, or the
        // second window could come back to an older place. The stored rectangle is geometry(),
        // which leaves the frame out.
        QTRY_COMPARE(KivOptions::instance()->getOption(option).toRect(), first->geometry());

        QVERIFY(restart());
        MainWin *second = window();
        QVERIFY(second);
        QVERIFY(QTest::qWaitForWindowExposed(second));
        // Checked against the frame again: restoring the inner position as if it were the frame's
        // would shift the window by the size of its decoration.
        QCOMPARE(second->frameGeometry().topLeft(), wanted.topLeft());
        QCOMPARE(second->size(), wanted.size());
        saveShot(second, QStringLiteral("mainwin-normal.png"));
    }

    void waitingEventsAnimateTheTrayAndCountInTheTitle()
    {
        QVERIFY(startSession(QStringLiteral("mainwintray")));
        KivAccount *account = onlineWithPal();
        QVERIFY(account);
        MainWin *main = window();
        QSystemTrayIcon *icon = tray();
        QVERIFY(icon);
        QCOMPARE(main->windowTitle(), programName());

        QVERIFY(palWrites(account, QStringLiteral("Kivora tray one")));
        QTRY_COMPARE(main->windowTitle(), QStringLiteral("(1) * ") + programName());
        QVERIFY(main->trayIcon()->isAlerting());
        // The alert moves: the tray goes through more than one picture.
        QSet<QByteArray> pictures;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                const QImage picture = trayPicture(icon);
                // The bytes are copied, since the image is gone when the lambda returns. Equal
                // pictures collapse in the set, so a size of 2 proves that the icon changed.
                pictures.insert(QByteArray(reinterpret_cast<const char *>(picture.constBits()), picture.sizeInBytes()));
                return pictures.size() > 1;
            },
            10000));

        // Sent only after the title has shown the first event, so the count is seen to go from 1
        // to 2.
        QVERIFY(palWrites(account, QStringLiteral("Kivora tray two")));
        QTRY_COMPARE(main->windowTitle(), QStringLiteral("(2) * ") + programName());
        QVERIFY(main->taskbarNotifier()->isOverlayShown());

        // Read, the events leave the title and the tray.
        while (account->eventQueue()->count() > 0)
            session->recvNextEvent();
        QTRY_COMPARE(main->windowTitle(), programName());
        QVERIFY(!main->taskbarNotifier()->isOverlayShown());
        QVERIFY(!main->trayIcon()->isAlerting());
    }

    void trayAsksForTheRichToolTip()
    {
        QVERIFY(startSession(QStringLiteral("mainwintraytip")));
        KivAccount *account = onlineWithPal();
        QVERIFY(account);
        QVERIFY(palWrites(account, QStringLiteral("Kivora tip")));
        QSystemTrayIcon *icon = tray();
        QVERIFY(icon);
        // Waiting until the tip names the contact keeps the comparison below from passing on two
        // empty texts.
        QTRY_VERIFY(window()->trayRichToolTip().contains(palJid.bare()));

        // As the X11 tray sends it when the pointer rests on the icon.
        QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), QPoint(60, 40));
        QCoreApplication::sendEvent(icon, &help);
        QTRY_VERIFY(KivTipLabel::instance() && KivTipLabel::instance()->isVisible());
        QCOMPARE(KivTipLabel::instance()->theText(), window()->trayRichToolTip());
        // The label is shared by the whole process. Left open, it could satisfy the visibility
        // check of a later case.
        KivTipLabel::instance()->hideTip();
    }

    // The chat window's status icon and avatar show the contact's tip with its icons, as
    // the contact list does, not the toolkit's plain one.
    void chatWindowShowsTheContactsRichTip_data()
    {
        QTest::addColumn<QString>("widgetName");
        QTest::newRow("status icon") << QStringLiteral("lb_status");
        QTest::newRow("avatar") << QStringLiteral("avatar");
    }

    void chatWindowShowsTheContactsRichTip()
    {
        QFETCH(QString, widgetName);
        QVERIFY(startSession(QStringLiteral("mainwinchattip")));
        KivAccount *account = onlineWithPal();
        QVERIFY(account);
        TabbableWidget *chat = account->actionOpenChat(palJid);
        QVERIFY(chat);
        QWidget *top = chat->window();
        QVERIFY(QTest::qWaitForWindowExposed(top));
        top->activateWindow();
        QTRY_VERIFY(top->isActiveWindow());
        auto *target = chat->findChild<QWidget *>(widgetName);
        QVERIFY(target);
        // The tip must already name the contact before it is asked for, since the label's text is
        // compared with it afterwards.
        QTRY_VERIFY(target->isVisible() && target->toolTip().contains(palJid.bare()));

        // A help event carries the same point twice, in the widget's coordinates and in the
        // screen's, so both come from the widget's centre.
        const QPoint inside(target->width() / 2, target->height() / 2);
        QHelpEvent help(QEvent::ToolTip, inside, target->mapToGlobal(inside));
        QApplication::sendEvent(target, &help);
        QTRY_VERIFY(KivTipLabel::instance() && KivTipLabel::instance()->isVisible());
        QCOMPARE(KivTipLabel::instance()->theText(), target->toolTip());
        KivTipLabel::instance()->hideTip();
    }

    void contextClickOnPlasmaOpensTheNextEvent_data()
    {
        QTest::addColumn<QByteArray>("sessionDesktop");
        QTest::addColumn<QByteArray>("desktopSession");
        QTest::addColumn<bool>("opens");
        // The rows set one variable each and leave the other absent, so each Plasma row shows that
        // its variable is enough alone.
        QTest::newRow("plasma") << QByteArray("KDE") << QByteArray() << true;
        QTest::newRow("plasma wayland") << QByteArray() << QByteArray("plasmawayland") << true;
        QTest::newRow("elsewhere") << QByteArray() << QByteArray("xfce") << false;
    }

    void contextClickOnPlasmaOpensTheNextEvent()
    {
        QFETCH(QByteArray, sessionDesktop);
        QFETCH(QByteArray, desktopSession);
        QFETCH(bool, opens);
        // Both objects are made before the program starts, so it sees the values from its first
        // moment. Their destructors put the old values back even when a failed check returns
        // early.
        EnvironmentValue desktop("XDG_SESSION_DESKTOP", sessionDesktop);
        EnvironmentValue sessionName("DESKTOP_SESSION", desktopSession);
        QVERIFY(startSession(QStringLiteral("mainwinplasma")));
        // Single clicks count only where the tray is not worked with double clicks.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.systemtray.use-double-click"), false);
        KivAccount *account = onlineWithPal();
        QVERIFY(account);
        QVERIFY(palWrites(account, QStringLiteral("Kivora context")));
        QSystemTrayIcon *icon = tray();
        QVERIFY(icon);

        // Emitting the icon's own signal takes the place of a right click, which a test can't make
        // on a real tray.
        emit icon->activated(QSystemTrayIcon::Context);
        if (opens) {
            QTRY_COMPARE(account->eventQueue()->count(), 0);
        } else {
            // There is no event to wait for when nothing should open, so a quiet period gives a
            // wrong opening time to happen before the count is read.
            KivoraTest::expectNothingFor(300);
            QCOMPARE(account->eventQueue()->count(), 1);
        }
    }

    void allInOneFlashesAsTheOptionSays_data()
    {
        QTest::addColumn<bool>("allInOne");
        QTest::addColumn<bool>("flashWindows");
        QTest::addColumn<bool>("flashing");
        // The option is on here and the window still must not flash, because the chats have
        // windows of their own.
        QTest::newRow("own chat windows") << false << true << false;
        QTest::newRow("all in one") << true << true << true;
        QTest::newRow("all in one, no flashing") << true << false << false;
    }

    void allInOneFlashesAsTheOptionSays()
    {
        QFETCH(bool, allInOne);
        QFETCH(bool, flashWindows);
        QFETCH(bool, flashing);
        QVERIFY(startSession(QStringLiteral("mainwinflash"), allInOne));
        // The splitter exists only in the all-in-one layout, so this proves that the restart took
        // the grouping up.
        QCOMPARE(bool(window()->splitter()), allInOne);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.flash-windows"), flashWindows);
        KivAccount *account = onlineWithPal();
        QVERIFY(account);
        QVERIFY(palWrites(account, QStringLiteral("Kivora flash")));
        // The overlay appears in all three rows. Waiting for it shows that the notifier has dealt
        // with the message, without which a false isFlashing() would prove nothing.
        QTRY_VERIFY(window()->taskbarNotifier()->isOverlayShown());
        QCOMPARE(window()->taskbarNotifier()->isFlashing(), flashing);
    }

    void allInOneKeepsTheToolbarsWithTheContactList()
    {
        QVERIFY(startSession(QStringLiteral("mainwinallinone"), true));
        MainWin *main = window();
        QSplitter *splitter = main->splitter();
        QVERIFY(splitter);
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QWidget *rosterSide = main->rosterWidget()->parentWidget();
        QVERIFY(rosterSide && rosterSide->layout());
        const QList<QToolBar *> toolbars = main->findChildren<QToolBar *>();
        QStringList shown;
        for (QToolBar *toolbar : toolbars) {
            if (!rosterSide->isAncestorOf(toolbar))
                continue;
            // indexOf() gives -1 for a widget the layout doesn't hold, so a toolbar that is merely
            // a child of the roster side fails here.
            QVERIFY2(rosterSide->layout()->indexOf(toolbar) >= 0, qPrintable(toolbar->windowTitle()));
            QTRY_VERIFY(toolbar->isVisible());
            shown << toolbar->windowTitle();
        }
        // Sorted because the order in which the toolbars are found doesn't matter, only which ones
        // there are.
        shown.sort();
        QCOMPARE(shown, QStringList({ QStringLiteral("Buttons"), QStringLiteral("Show contacts") }));
        // The view toolbar stands above the contact list, the buttons below it.
        for (QToolBar *toolbar : toolbars) {
            if (!rosterSide->isAncestorOf(toolbar))
                continue;
            // The toolbars and the roster widget share one parent, so their geometries have the
            // same origin and can be compared directly.
            const int rosterTop = main->rosterWidget()->geometry().top();
            if (toolbar->windowTitle() == QLatin1String("Show contacts"))
                QVERIFY(toolbar->geometry().bottom() < rosterTop);
            else
                QVERIFY(toolbar->geometry().top() > rosterTop);
        }
        saveShot(main, QStringLiteral("mainwin-allinone.png"));
    }

    void accountRowAnimatesWhileConnecting()
    {
        QVERIFY(startSession(QStringLiteral("mainwinconnecting")));
        // A server that takes the connection and never answers keeps the account connecting.
        QTcpServer silent;
        // No port is given, so the system picks a free one, which the account's record takes over
        // below.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        UserAccount record = fixture.record(fixture.freshUser(QStringLiteral("slow")));
        record.useHost = true;
        record.host = QStringLiteral("127.0.0.1");
        record.port = silent.serverPort();
        KivAccount *account = session->contactList()->createAccount(record);
        QVERIFY(account);
        auto *view = window()->findChild<KivContactListView *>(QStringLiteral("contactListView"));
        QVERIFY(view);
        QTRY_VERIFY(accountRow(view->model()).isValid());
        // The row must be still before the login starts, or the alert seen next might not come
        // from connecting.
        QVERIFY(!accountRow(view->model()).data(ContactListModel::AlertingRole).toBool());

        account->setStatus(XMPP::Status(XMPP::Status::Online), false, true);
        QTRY_VERIFY(accountRow(view->model()).data(ContactListModel::AlertingRole).toBool());
        const QIcon frame = accountRow(view->model()).data(ContactListModel::AlertIconRole).value<QIcon>();
        QVERIFY(!frame.isNull());
        QVERIFY(!frame.pixmap(16, 16).isNull());

        // Going offline ends the attempt, and with it the animation, while the silent server is
        // still there.
        account->setStatus(XMPP::Status(XMPP::Status::Offline), false, true);
        QTRY_VERIFY(!accountRow(view->model()).data(ContactListModel::AlertingRole).toBool());
    }
};

// The class is declared in a source file, so its moc output has to be included below; without it
// the meta-object would be missing at link time.
KIVORA_TEST(MainWindowServerTest)

#include "tst_mainwindow_server.moc"
