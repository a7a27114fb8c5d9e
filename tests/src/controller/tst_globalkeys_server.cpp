/*
 * Drives a running program from outside its own windows and checks how those windows react.
 * initTestCase ties one X display to both the key grabber and xdotool, starts the program, binds
 * four shortcuts and brings an account and a scripted peer online. The test functions share that
 * session and run in declaration order, so each leaves windows and options usable for the next. A
 * key press takes effect asynchronously, so its results are polled, while the effects of option
 * changes are checked at once.
 */
#include "testregistry.h"

#include "activeprofiles.h"
#include "eventdlg.h"
#include "eventqueue.h"
#include "globalhotkeys.h"
#include "globalshortcutmanager.h"
#include "keygrabber.h"
#include "kivaccount.h"
#include "kivchatdlg.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "mainwin.h"
#include "programstart.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testwait.h"
#include "windowsof.h"
#include "xvfbserver.h"

#include <QtCore/QPointer>
#include <QtGui/QCursor>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <memory>

namespace KivoraGlobalKeysTest {

QList<QWidget *> composingWindows()
{
    QList<QWidget *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // An EventDlg counts only while it is visible and has a QLineEdit named le_to somewhere
        // below it, so one without that field is ignored.
        if (widget->isVisible() && qobject_cast<EventDlg *>(widget)
            && widget->findChild<QLineEdit *>(QStringLiteral("le_to")))
            windows.append(widget);
    }
    return windows;
}

void setKeys(const QString &name, const QString &keys)
{
    // The name is appended to the prefix: "global.event" is stored under
    // options.shortcuts.global.event.
    KivOptions::instance()->setOption(QStringLiteral("options.shortcuts.") + name, QKeySequence(keys));
}

} // namespace KivoraGlobalKeysTest

using namespace KivoraGlobalKeysTest;

// The system-wide hot keys of the Shortcuts page in the running program: keys pressed on
// a private X server (xdotool) while an account is online on a private prosody; and the
// other ways from outside to the main window.
class GlobalKeysServerTest : public QObject {
    Q_OBJECT

    KivoraTest::XvfbServer xvfb;
    // Empty until Xvfb is up. The grabber and xdotool must both use this value, or presses would
    // go to a display where nothing is grabbed.
    QString display;
    KivoraTest::ServerFixture fixture;
    KivCon *controller = nullptr;
    KivAccount *account = nullptr;
    std::unique_ptr<KivoraTest::ScriptedPeer> pal;
    XMPP::Jid palJid;

    GlobalHotKeys *hotKeys() const { return GlobalShortcutManager::instance()->hotKeys(); }

    // The result covers only the xdotool call, not the program's reaction, so callers wait for
    // that separately.
    bool press(const QString &keys) const { return KivoraTest::XvfbServer::xdotool(display, { "key", keys }); }

private slots:
    void initTestCase()
    {
        display = xvfb.start();
        if (display.isEmpty())
            QSKIP("Xvfb is missing or did not start (scripts/setup-deps.sh installs it)");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is missing (scripts/setup-deps.sh installs it)");
        auto grabber = std::make_unique<X11KeyGrabber>(display);
        // Checked before the move below, which leaves this pointer null.
        QVERIFY(grabber->isValid());
        // Installed before the program starts and the shortcuts are set, so that these keys are
        // grabbed on the private display.
        hotKeys()->setKeyGrabber(std::move(grabber));

        // start() returns an error text, empty on success; comparing it prints the reason when it
        // fails.
        QCOMPARE(fixture.start(), QString());
        controller = KivoraTest::startProgram(QStringLiteral("globalkeys"));
        QVERIFY(controller);
        setKeys(QStringLiteral("global.event"), QStringLiteral("Ctrl+Alt+E"));
        setKeys(QStringLiteral("global.toggle-visibility"), QStringLiteral("Ctrl+Alt+T"));
        setKeys(QStringLiteral("global.bring-to-front"), QStringLiteral("Ctrl+Alt+F"));
        setKeys(QStringLiteral("global.new-blank-message"), QStringLiteral("Ctrl+Alt+N"));
        // With popups off the incoming message stays queued, so a chat window that opens later is
        // due to the key.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.auto-popup"), false);
        account = fixture.onlineAccountIn(controller->contactList(), QStringLiteral("me"));
        QVERIFY(account);
        pal = KivoraTest::subscribedScriptedPeer(
            fixture, account, QStringLiteral("pal"), QStringLiteral("peer"), QString(), &palJid);
        QVERIFY(pal);
    }

    void cleanupTestCase()
    {
        // Both pointers may already be null, after the last test or after a setup that stopped
        // early; reset() and delete accept that.
        pal.reset();
        delete controller;
        controller = nullptr;
        fixture.endCase();
        KivOptions::reset();
    }

    void keysShowTheHiddenMainWindow_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addRow("toggle visibility") << QStringLiteral("ctrl+alt+t");
        QTest::addRow("bring to front") << QStringLiteral("ctrl+alt+f");
    }

    void keysShowTheHiddenMainWindow()
    {
        QFETCH(QString, keys);
        MainWin *mainWin = controller->mainWin();
        // Toggling shows the window only if it starts out hidden, so both data rows begin from
        // that state.
        mainWin->hide();
        QVERIFY(press(keys));
        QTRY_VERIFY(mainWin->isVisible());
    }

    void keyOpensANewBlankMessage()
    {
        // Starting from none makes the count of 1 below attributable to the key press.
        QVERIFY(composingWindows().isEmpty());
        QVERIFY(press(QStringLiteral("ctrl+alt+n")));
        QTRY_COMPARE(composingWindows().size(), 1);
        QWidget *window = composingWindows().first();
        QVERIFY(window->findChild<QLineEdit *>(QStringLiteral("le_to"))->text().isEmpty());
        delete window;
    }

    void keyOpensTheWaitingMessage()
    {
        // Leftover events would upset the exact count of 1 awaited below.
        account->eventQueue()->clear(palJid);
        const QString body = QStringLiteral("Kivora key note");
        QVERIFY(pal->call(QStringLiteral("send_message"),
            { { "to", account->jid().bare() }, { "body", body }, { "type", "chat" } }, 10000));
        // The message travels through the server; a key pressed before it is queued would find
        // nothing to open.
        QVERIFY(KivoraTest::waitUntil([this] { return account->eventQueue()->count(palJid, false) == 1; }, 20000));
        QVERIFY(press(QStringLiteral("ctrl+alt+e")));
        QVERIFY(
            KivoraTest::waitUntil([this] { return KivoraTest::windowOf<KivChatDlg>(account, palJid, false); }, 10000));
        // Opening the chat must also consume the event, taking the count from 1 to 0.
        QTRY_COMPARE(account->eventQueue()->count(palJid, false), 0);
        delete KivoraTest::windowOf<KivChatDlg>(account, palJid, false);
    }

    void changedKeysAreBoundInsteadOfTheOldOnes()
    {
        const QKeySequence before(QStringLiteral("Ctrl+Alt+F"));
        const QKeySequence after(QStringLiteral("Ctrl+Alt+G"));
        QVERIFY(hotKeys()->isGrabbed(before));
        setKeys(QStringLiteral("global.bring-to-front"), after.toString());
        // No waiting here: setting the option has to rebind before it returns. The registered list
        // and the actual grab are checked separately.
        QVERIFY(!hotKeys()->registeredHotKeys().contains(before));
        QVERIFY(!hotKeys()->isGrabbed(before));
        QVERIFY(hotKeys()->isGrabbed(after));
        MainWin *mainWin = controller->mainWin();
        mainWin->hide();
        QVERIFY(press(QStringLiteral("ctrl+alt+g")));
        QTRY_VERIFY(mainWin->isVisible());
        // Puts back the binding made in initTestCase.
        setKeys(QStringLiteral("global.bring-to-front"), before.toString());
    }

    // A second start of the program asks the running one to raise its window.
    void secondStartShowsTheWindowWithItsAutoHide()
    {
        MainWin *mainWin = controller->mainWin();
        const auto away = [mainWin] {
            return !mainWin->isVisible() || mainWin->isMinimized();
        };
        // The pointer over the window would hold the countdown.
        QCursor::setPos(mainWin->screen()->geometry().bottomRight());
        // The top left corner keeps the window away from the pointer, which was sent to the bottom
        // right.
        mainWin->move(0, 0);
        mainWin->show();
        KivOptions::instance()->setOption(QStringLiteral("options.contactlist.autohide-interval"), 1);
        QTRY_VERIFY(away());
        emit ActiveProfiles::instance()->raiseRequested();
        // Checked without polling, so the window must be up by the time the emit returns; a later
        // check could meet the next auto-hide.
        QVERIFY(!away());
        // Shown the way the window shows itself: its countdown runs again.
        QTRY_VERIFY(away());
        // Reset before showNormal(), so the window is not shown again under the interval of 1.
        KivOptions::instance()->setOption(QStringLiteral("options.contactlist.autohide-interval"), 0);
        mainWin->showNormal();
    }

    // Runs last: the session ends here.
    void endingTheSessionReleasesEveryKey()
    {
        // Without this, the empty list expected below would prove nothing.
        QVERIFY(!hotKeys()->registeredHotKeys().isEmpty());
        pal.reset();
        delete controller;
        controller = nullptr;
        // The hot key object outlives the controller, so it can still be queried; on failure the
        // message lists the keys left over.
        QVERIFY2(hotKeys()->registeredHotKeys().isEmpty(),
            qPrintable(QKeySequence::listToString(hotKeys()->registeredHotKeys())));
        QVERIFY(!hotKeys()->isGrabbed(QKeySequence(QStringLiteral("Ctrl+Alt+T"))));
    }
};

KIVORA_TEST(GlobalKeysServerTest)

#include "tst_globalkeys_server.moc"
