/*
 * Runs the whole program against a test server and checks that Help entries with no page behind
 * them are disabled, give their reason and lead nowhere. Case-wide setup diverts https links into
 * an in-memory list, then starts the session and brings one account online; the table rows share
 * that state. Each row looks the menu up afresh, compares its texts, tries to activate the entry,
 * then looks for three traces: an opened link, a join dialog, a joined room. Teardown takes back
 * the link handler and frees the session before the fixture ends its case.
 */
#include "testregistry.h"

#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "mainwin.h"
#include "programstart.h"
#include "serverfixture.h"
#include "testwait.h"

#include <QtCore/QDir>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QDesktopServices>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

namespace {

// Stands in for the desktop's browser: keeps the links it is given.
class HelpLinkCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // QDesktopServices finds this slot by the name passed to setUrlHandler, so a rename breaks the
    // hookup only at run time.
    void open(const QUrl &url) { opened.append(url); }
};

// Matches by class name through the meta-object, so the dialog's header is not needed; null means
// none is visible.
QWidget *shownSupportJoinDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->inherits("MUCJoinDlg"))
            return widget;
    }
    return nullptr;
}

} // namespace

// The Help submenu of the main window's General menu in a running program with an account
// online on the private prosody.
class HelpMenuServerTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ServerFixture fixture;
    KivCon *session = nullptr;
    KivAccount *me = nullptr;
    HelpLinkCatcher browser;

    QMenu *helpMenu() const
    {
        QMenu *general = session->mainWin()->optionsMenu();
        // Qt sends this signal when a menu is shown. Sending it by hand lets slots that prepare
        // the menu run before its actions are searched.
        emit general->aboutToShow();
        for (QAction *action : general->actions()) {
            if (action->menu() && action->text() == QLatin1String("&Help"))
                return action->menu();
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        // Installed before the program starts, so an https link opened during start-up is caught
        // too.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        session = KivoraTest::startProgram(QStringLiteral("helpmenu"));
        QVERIFY(session);
        me = fixture.onlineAccountIn(session->contactList(), QStringLiteral("help"));
        QVERIFY(me);
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        // Deleting null does nothing, so this matters only after a failed row.
        delete shownSupportJoinDialog();
        delete session;
        fixture.endCase();
    }

    void pagesWithoutAnAddressSayWhy_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("wiki") << "&Wiki (Online)"
                              << "The Kivora project has no wiki yet";
        QTest::newRow("home page") << "&Home Page (Online)"
                                   << "The Kivora project has no home page yet";
        QTest::newRow("discussion room") << "&Join Kivora Discussion Room (Online)"
                                         << "The Kivora project has no discussion room yet";
        QTest::newRow("forum") << "Kivora &Forum (Online)"
                               << "The Kivora project has no forum yet";
        QTest::newRow("bug report") << "Report a &Bug (Online)"
                                    << "The Kivora project has no public bug tracker yet";
    }

    void pagesWithoutAnAddressSayWhy()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        QMenu *help = helpMenu();
        QVERIFY(help);
        QVERIFY(help->toolTipsVisible());
        QAction *entry = nullptr;
        for (QAction *action : help->actions()) {
            if (action->text() == text)
                entry = action;
        }
        QVERIFY(entry);
        QVERIFY(!entry->isEnabled());
        QCOMPARE(entry->toolTip(), reason);
        QCOMPARE(entry->statusTip(), reason);

        // A click on the entry, as the user makes it, leads nowhere: no page, no room.
        help->popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(help));
        QVERIFY(help->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/help-menu.png")));
        QTest::mouseClick(help, Qt::LeftButton, {}, help->actionGeometry(entry).center());
        // The click tries the menu's path, this the action's own: a disabled QAction does not emit
        // triggered().
        entry->trigger();
        KivoraTest::expectNothingFor(100);
        // The list is not cleared between rows, so a link opened by an earlier row fails this one
        // too.
        QVERIFY(browser.opened.isEmpty());
        QVERIFY(!shownSupportJoinDialog());
        QVERIFY(me->joinedRooms().isEmpty());
        help->hide();
    }
};

KIVORA_TEST(HelpMenuServerTest)

#include "tst_helpmenu_server.moc"
