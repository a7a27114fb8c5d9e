#include "testregistry.h"

#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "mainwin.h"
#include "programstart.h"
#include "serverfixture.h"
#include "testwait.h"

#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QDesktopServices>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

namespace {

// Stands in for the desktop's browser: keeps the links it is given.
class HelpLinkCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

QWidget *shownSupportJoinDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->inherits("MUCJoinDlg"))
            return widget;
    }
    return nullptr;
}

QString joinDialogField(QWidget *dialog, const char *name)
{
    auto *edit = dialog->findChild<QLineEdit *>(QLatin1String(name));
    return edit ? edit->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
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
        emit general->aboutToShow();
        for (QAction *action : general->actions()) {
            if (action->menu() && action->text() == QLatin1String("&Help"))
                return action->menu();
        }
        return nullptr;
    }

    QAction *helpEntry(const QString &text) const
    {
        QMenu *help = helpMenu();
        if (!help)
            return nullptr;
        for (QAction *action : help->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        session = KivoraTest::startProgram(QStringLiteral("helpmenu"));
        QVERIFY(session);
        me = fixture.onlineAccountIn(session->contactList(), QStringLiteral("help"));
        QVERIFY(me);
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        delete shownSupportJoinDialog();
        delete session;
        fixture.endCase();
    }

    void homePageOpensInTheBrowser()
    {
        QAction *home = helpEntry(QStringLiteral("&Home Page (Online)"));
        QVERIFY(home);
        QVERIFY(home->isEnabled());
        home->trigger();
        QCOMPARE(browser.opened, QList<QUrl> { QUrl(QStringLiteral("https://kivora.im")) });
    }

    void supportRoomOpensTheJoinDialogOfTheAccount()
    {
        QAction *room = helpEntry(QStringLiteral("&Join Kivora Discussion Room (Online)"));
        QVERIFY(room);
        QVERIFY(room->isEnabled());
        room->trigger();
        QWidget *dialog = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] { return (dialog = shownSupportJoinDialog()) != nullptr; }));
        QCOMPARE(joinDialogField(dialog, "le_room"), QStringLiteral("kivora"));
        QCOMPARE(joinDialogField(dialog, "le_host"), QStringLiteral("conference.kivora.im"));
        // Nothing is joined before the user says so.
        QVERIFY(me->joinedRooms().isEmpty());
        delete dialog;
    }

    void pagesWithoutAnAddressSayWhy_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("wiki") << "&Wiki (Online)"
                              << "The Kivora project has no wiki yet";
        QTest::newRow("forum") << "Kivora &Forum (Online)"
                               << "The Kivora project has no forum yet";
        QTest::newRow("bug report") << "Report a &Bug (Online)"
                                    << "The Kivora project has no public bug tracker yet";
    }

    void pagesWithoutAnAddressSayWhy()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        QAction *entry = helpEntry(text);
        QVERIFY(entry);
        QVERIFY(!entry->isEnabled());
        QCOMPARE(entry->toolTip(), reason);
        QVERIFY(helpMenu()->toolTipsVisible());
    }
};

KIVORA_TEST(HelpMenuServerTest)

#include "tst_helpmenu_server.moc"
