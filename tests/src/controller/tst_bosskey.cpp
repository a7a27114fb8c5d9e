#include "testregistry.h"

#include "bosskey.h"
#include "contactupdatesmanager.h"
#include "kivcon.h"
#include "kivoptions.h"
#include "kivtrayicon.h"
#include "mainwin.h"
#include "profiles.h"
#include "programdirs.h"
#include "programinfo.h"
#include "programstart.h"
#include "testdatadir.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QWidget>

#include <memory>

namespace {

QVariant option(const QString &name)
{
    return KivOptions::instance()->getOption(name);
}

QList<bool> mutedValues()
{
    QList<bool> values;
    for (const QString &name : BossKey::mutedOptions())
        values.append(option(name).toBool());
    return values;
}

void setMutedValues(const QList<bool> &values)
{
    const QStringList names = BossKey::mutedOptions();
    for (int i = 0; i < names.size(); ++i)
        KivOptions::instance()->setOption(names.at(i), values.at(i));
}

} // namespace

// The boss key: hiding every window and the notifications, and bringing them back.
class BossKeyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testDataDir(); }

    void cleanup() { KivOptions::reset(); }

    void secondPressRestoresWindowsAndOptions()
    {
        const QList<bool> before { true, false, true, false, true, true };
        setMutedValues(before);
        auto shown = std::make_unique<QWidget>();
        auto hidden = std::make_unique<QWidget>();
        auto closedMeanwhile = std::make_unique<QWidget>();
        shown->show();
        closedMeanwhile->show();
        QWidget parent;
        BossKey boss(KivOptions::instance(), &parent);

        boss.shortCutActivated();
        QVERIFY(boss.isActive());
        QVERIFY(shown->isHidden());
        QVERIFY(hidden->isHidden());
        QCOMPARE(mutedValues(), QList<bool>(6, false));

        // Opened while hidden: left alone by both presses.
        auto openedMeanwhile = std::make_unique<QWidget>();
        openedMeanwhile->show();
        closedMeanwhile.reset();
        // A change made while hidden gives way to the value saved before.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.auto-popup"), true);

        boss.shortCutActivated();
        QVERIFY(!boss.isActive());
        QVERIFY(shown->isVisible());
        QVERIFY(hidden->isHidden());
        QVERIFY(openedMeanwhile->isVisible());
        QCOMPARE(mutedValues(), before);

        // It can hide again.
        boss.shortCutActivated();
        QVERIFY(shown->isHidden());
        QVERIFY(openedMeanwhile->isHidden());
        boss.shortCutActivated();
        QVERIFY(shown->isVisible() && openedMeanwhile->isVisible());
        QCOMPARE(mutedValues(), before);
    }

    // The whole session: its boss key hides the main window and the tray icon, and a
    // profile that ends while hidden keeps the options it had before.
    void quittingWhileHiddenKeepsTheOptions()
    {
        const QString profile = QStringLiteral("bosskey");
        auto *controller = KivoraTest::startProgram(profile);
        QVERIFY(controller);
        MainWin *mainWin = controller->mainWin();
        QVERIFY(mainWin);
        mainWin->show();
        mainWin->setTrayIconEnabled(true);
        auto *tray = mainWin->trayIcon()->findChild<QSystemTrayIcon *>();
        QVERIFY(tray && tray->isVisible());
        auto *boss = mainWin->findChild<BossKey *>();
        QVERIFY(boss);
        setMutedValues(QList<bool>(6, true));
        // The hot key is bound on option changes; rebinding must leave the key usable.
        KivOptions::instance()->setOption(
            QStringLiteral("options.shortcuts.global.boss-key"), QKeySequence(QStringLiteral("Ctrl+Alt+B")));

        boss->shortCutActivated();
        QVERIFY(mainWin->isHidden());
        QVERIFY(!tray->isVisible());
        QCOMPARE(mutedValues(), QList<bool>(6, false));

        const QString optionsFile = profilePath(profile, ProgramInfo::ConfigDir) + QStringLiteral("/options.xml");
        delete controller;
        KivOptions::reset();
        QVERIFY(KivOptions::instance()->load(optionsFile));
        QCOMPARE(mutedValues(), QList<bool>(6, true));
    }
};

KIVORA_TEST(BossKeyTest)
#include "tst_bosskey.moc"
