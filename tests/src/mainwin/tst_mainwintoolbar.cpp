/*
 * Checks how a main window toolbar is built from its entry in the options and how toolbar settings
 * are written back there. addEntry() writes an entry and returns its path, which the toolbar
 * receives in its constructor; initialize() then reads the entry, docks the toolbar and fills it
 * from the action registry. The shared options are reset before each test, which is why saved
 * entries can be expected at m0 and m1.
 */
#include "testregistry.h"

#include "kivactionlist.h"
#include "kivoptions.h"
#include "kivtoolbar.h"
#include "mainwintoolbar.h"
#include "toolbarsettings.h"

#include <QtCore/QUuid>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QToolButton>

// Dock positions are stored as numbers: the tests expect 2 at the top of the window and 4 at the
// right.
class MainWinToolBarTest : public QObject {
    Q_OBJECT

    static QString addEntry(const QString &key, const QStringList &actions, int dock = 2)
    {
        KivOptions *options = KivOptions::instance();
        // mapPut() returns the path of the entry it made, and each field is written below that
        // path. The toolbar's own key is the separate ".key" field, which may be empty.
        const QString path = options->mapPut(QStringLiteral("options.ui.contactlist.toolbars"), QStringLiteral("seed"));
        options->setOption(path + QStringLiteral(".key"), key);
        options->setOption(path + QStringLiteral(".name"), QStringLiteral("Buttons"));
        options->setOption(path + QStringLiteral(".visible"), true);
        options->setOption(path + QStringLiteral(".actions"), actions);
        options->setOption(path + QStringLiteral(".dock.position"), dock);
        return path;
    }

private slots:
    void init() { KivOptions::reset(); }

    void emptyKeyGetsBracedUuid()
    {
        KivActionList registry(nullptr);
        const QString path = addEntry(QString(), { QStringLiteral("menu_quit") });
        QMainWindow window;
        MainWinToolBar toolbar(path, &window, &registry);
        toolbar.initialize();
        const QString key = KivOptions::instance()->getOption(path + QStringLiteral(".key")).toString();
        QVERIFY(QUuid::fromString(key).isNull() == false);
        // QUuid also parses text without braces, so the check above would not notice if they were
        // missing.
        QVERIFY(key.startsWith(QLatin1Char('{')) && key.endsWith(QLatin1Char('}')));
        QCOMPARE(toolbar.objectName(), QStringLiteral("mainwin-toolbar-") + key);
        // A second run must keep the key made by the first. The object name is built from it, and
        // QMainWindow finds toolbars by object name when it restores a saved layout.
        toolbar.initialize();
        QCOMPARE(KivOptions::instance()->getOption(path + QStringLiteral(".key")).toString(), key);
        QCOMPARE(window.toolBarArea(&toolbar), Qt::TopToolBarArea);
    }

    void unknownActionIsLoggedAndSkipped()
    {
        KivActionList registry(nullptr);
        const QString path
            = addEntry(QStringLiteral("{x}"), { QStringLiteral("chat_clear"), QStringLiteral("menu_quit") }, 4);
        QMainWindow window;
        MainWinToolBar toolbar(path, &window, &registry);
        // Has to be announced before initialize() runs. The test also fails if this exact warning
        // never appears.
        QTest::ignoreMessage(QtWarningMsg, "KivToolBar::initialize(): action chat_clear not found!");
        toolbar.initialize();
        const auto buttons = toolbar.findChildren<QToolButton *>();
        bool quit = false;
        // Some tool buttons inside a toolbar, such as Qt's own extension button, have no default
        // action, hence the null check.
        for (QToolButton *button : buttons)
            quit = quit
                || (button->defaultAction() && button->defaultAction()->objectName() == QLatin1String("menu_quit"));
        QVERIFY(quit);
        QCOMPARE(window.toolBarArea(&toolbar), Qt::RightToolBarArea);
    }

    void twoSavesGiveTwoEntries()
    {
        KivOptions *options = KivOptions::instance();
        ToolbarSettings first;
        first.name = QStringLiteral("One");
        ToolbarSettings second;
        second.name = QStringLiteral("Two");
        KivToolBar::saveToolbarSettings(options, first);
        KivToolBar::saveToolbarSettings(options, second);
        QCOMPARE(options->getOption(QStringLiteral("options.ui.contactlist.toolbars.m0.name")).toString(),
            QStringLiteral("One"));
        QCOMPARE(options->getOption(QStringLiteral("options.ui.contactlist.toolbars.m1.name")).toString(),
            QStringLiteral("Two"));
        first.name = QStringLiteral("One again");
        // The renamed settings go back to m0 and create no new entry, so an entry is tied to the
        // settings object and not to its name.
        KivToolBar::saveToolbarSettings(options, first);
        QCOMPARE(options->getOption(QStringLiteral("options.ui.contactlist.toolbars.m0.name")).toString(),
            QStringLiteral("One again"));
    }

    void configureEntryEmitsCustomize()
    {
        KivActionList registry(nullptr);
        // There is no main window and initialize() is not called, so the configure entry has to
        // exist without either.
        MainWinToolBar toolbar(addEntry(QStringLiteral("{y}"), {}), nullptr, &registry);
        QSignalSpy customize(&toolbar, &MainWinToolBar::customize);
        toolbar.actions();
        const auto entries = toolbar.findChildren<QAction *>();
        for (QAction *entry : entries) {
            if (entry->text() == QLatin1String("&Configure Toolbar..."))
                entry->trigger();
        }
        // Exactly one signal means that one entry, and only one, carries this text and is
        // connected. A changed caption would leave the count at 0.
        QCOMPARE(customize.size(), 1);
    }
};

KIVORA_TEST(MainWinToolBarTest)

#include "tst_mainwintoolbar.moc"
