/*
 * Runs the profile functions against real folders under a test data directory and the options
 * migration against the shared options object, then checks what is left on disk or in the options.
 * The config, data and cache bases are expected to be that same directory, so a profile is one
 * folder there. Folder tests create profiles, act on them and read the result back through the
 * listing or the file system. The folders under the config profiles path are removed after each
 * test, while options and the active profile name outlive a test unless it resets them.
 */
#include "testregistry.h"

#include "kivoptions.h"
#include "profilemigration.h"
#include "profiles.h"
#include "programdirs.h"
#include "shortcutmanager.h"
#include "testdatadir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QKeySequence>
#include <QtTest/QTest>

#include <unistd.h>

// QVERIFY and QCOMPARE return from the slot at the first failure, so state that later code depends
// on has to be restored before a check that may fail.
class ProfilesTest : public QObject {
    Q_OBJECT

private:
    QString configProfiles() const { return ProgramInfo::profilesPath(ProgramInfo::ConfigDir); }

    // Names of files and folders directly under profiles, in QDir's default name order, so two
    // snapshots compare as plain lists. A missing profiles folder gives an empty list, which lets
    // a snapshot be taken before any profile exists.
    QStringList diskContents() const
    {
        QStringList entries;
        const QString base = ProgramInfo::baseDir(ProgramInfo::ConfigDir);
        for (const QFileInfo &info :
            QDir(base + QStringLiteral("/profiles")).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            entries.append(info.fileName());
        return entries;
    }

private slots:
    void initTestCase() { QVERIFY(QDir().mkpath(testDataDir())); }

    // Qt Test calls this after each slot and after each data row, so every row of a data-driven
    // test starts without profiles.
    void cleanup() { QDir(configProfiles()).removeRecursively(); }

    void cleanupTestCase() { QDir(testDataDir()).removeRecursively(); }

    void baseDirectoriesFollowTheEnvironment()
    {
        for (int kind : { ProgramInfo::ConfigDir, ProgramInfo::DataDir, ProgramInfo::CacheDir })
            QCOMPARE(ProgramInfo::baseDir(kind), testDataDir());
        QVERIFY(ProgramInfo::baseDir(3).isEmpty());
        QCOMPARE(
            ProgramInfo::profilesPath(ProgramInfo::CacheDir), QDir(testDataDir() + QStringLiteral("/profiles")).path());
        // A subfolder that climbs out of the base is refused with an empty path, and the next
        // check confirms that nothing was created beside the base.
        QVERIFY(ProgramInfo::ensureDataSubdir(QStringLiteral("../outside"), ProgramInfo::DataDir).isEmpty());
        QVERIFY(!QFileInfo::exists(testDataDir() + QStringLiteral("/../outside")));
        const QStringList plugins = ProgramInfo::pluginDirs();
        // The user's plugin folder sits between the two program folders, hence the check of index
        // 1 apart from the first and last entries.
        QCOMPARE(plugins.size(), 3);
        QCOMPARE(plugins.at(1), testDataDir() + QStringLiteral("/plugins"));
        QCOMPARE(QStringList({ plugins.first(), plugins.last() }), ProgramInfo::programPluginDirs());
    }

    void invalidNamesTouchNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("space") << "a b";
        QTest::newRow("dot") << "a.b";
        QTest::newRow("empty") << "";
        QTest::newRow("parent") << "..";
        QTest::newRow("slash") << "a/b";
    }

    // Each row tries the bad name twice: as a new profile, and as the new name of an existing one.
    // The snapshot around each attempt catches a call that returns false but has already created
    // or moved something.
    void invalidNamesTouchNothing()
    {
        QFETCH(QString, name);
        const QStringList before = diskContents();
        QVERIFY(!createProfile(name));
        QCOMPARE(diskContents(), before);

        QVERIFY(createProfile(QStringLiteral("home")));
        const QStringList withHome = diskContents();
        QVERIFY(!renameProfile(QStringLiteral("home"), name));
        QCOMPARE(diskContents(), withHome);
    }

    void profilesAreListedCaseSensitively()
    {
        QVERIFY(createProfile(QStringLiteral("work")));
        QVERIFY(createProfile(QStringLiteral("Home")));
        QVERIFY(createProfile(QStringLiteral("Ünïcode")));
        QFile plain(configProfiles() + QStringLiteral("/notes"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // The expected order follows character codes, not creation: H is 0x48, w is 0x77 and Ü is
        // 0xDC. A locale-aware sort would usually put Ünïcode before work.
        QCOMPARE(
            listProfiles(), QStringList({ QStringLiteral("Home"), QStringLiteral("work"), QStringLiteral("Ünïcode") }));
        // Existence ignores case, so HOME finds Home, while the plain file notes does not count as
        // a profile.
        QVERIFY(isExistingProfile(QStringLiteral("HOME")));
        QVERIFY(!isExistingProfile(QStringLiteral("notes")));
    }

    void profileTypedInAnotherCaseOpensItsFolder()
    {
        QVERIFY(createProfile(QStringLiteral("Home")));
        // The path has to carry the spelling on disk, Home. On a case-sensitive file system a path
        // ending in HOME would name a folder that does not exist.
        for (int kind : { ProgramInfo::ConfigDir, ProgramInfo::DataDir, ProgramInfo::CacheDir }) {
            const QString path = profilePath(QStringLiteral("HOME"), kind);
            QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("Home"));
            QVERIFY(QFileInfo(path).isDir());
        }
        ProgramInfo::setActiveProfileName(QStringLiteral("home"));
        QCOMPARE(QFileInfo(ProgramInfo::historyPath()).dir().dirName(), QStringLiteral("Home"));
        // The active name is global and cleanup() does not touch it, so it is cleared here for the
        // tests that follow.
        ProgramInfo::setActiveProfileName(QString());
    }

    // With one base for all three kinds, history and vcard lie side by side in a single folder,
    // and a rename has to carry that folder over once with its contents.
    void sharedBaseHoldsOneFolderPerProfile()
    {
        QVERIFY(createProfile(QStringLiteral("alpha")));
        const QString folder = configProfiles() + QStringLiteral("/alpha");
        QVERIFY(QFileInfo(folder + QStringLiteral("/history")).isDir());
        QVERIFY(QFileInfo(folder + QStringLiteral("/vcard")).isDir());

        QVERIFY(renameProfile(QStringLiteral("alpha"), QStringLiteral("beta")));
        QCOMPARE(listProfiles(), QStringList({ QStringLiteral("beta") }));
        QVERIFY(QFileInfo(configProfiles() + QStringLiteral("/beta/history")).isDir());

        QVERIFY(deleteProfileFolders({ configProfiles() + QStringLiteral("/beta") }));
        QVERIFY(listProfiles().isEmpty());
    }

    void deletionStopsAtAFolderItCannotEmpty()
    {
        if (geteuid() == 0)
            QSKIP("root removes read-only folders' entries anyway");
        QVERIFY(createProfile(QStringLiteral("locked")));
        QVERIFY(createProfile(QStringLiteral("later")));
        const QString locked = configProfiles() + QStringLiteral("/locked/history");
        QFile file(locked + QStringLiteral("/keep.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Removing an entry needs write permission on the folder that holds it, so keep.txt cannot
        // be deleted. The file matters: an empty history folder could still be removed through its
        // writable parent.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        const bool removed = deleteProfileFolders(
            { configProfiles() + QStringLiteral("/locked"), configProfiles() + QStringLiteral("/later") });
        // Write permission returns before the checks, since a failed check would leave the slot
        // and cleanup() could not empty the folder.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!removed);
        // The folder later comes second in the list, so its survival shows that deletion stopped
        // at the first failure.
        QVERIFY(QFileInfo(configProfiles() + QStringLiteral("/later")).isDir());
    }

    void toolbarsMigrateOnce()
    {
        KivOptions *o = KivOptions::instance();
        // Options left by earlier code would shift the numbering, so the whole toolbar branch goes
        // first.
        o->removeOption(QStringLiteral("options.ui.contactlist.toolbars"), true);
        o->setOption(QStringLiteral("options.ui.chat.central-toolbar"), true);
        o->setOption(QStringLiteral("options.ui.chat.disable-paste-send"), true);
        o->setOption(QStringLiteral("options.ui.contactlist.toolbars.m0.key"), QStringLiteral("{main}"));
        o->setOption(QStringLiteral("options.ui.contactlist.toolbars.m0.name"), QStringLiteral("Buttons"));
        o->setOption(
            QStringLiteral("options.ui.contactlist.toolbars.m0.actions"), QStringList { QStringLiteral("menu") });
        o->setOption(QStringLiteral("options.ui.contactlist.toolbars.m1.name"), QStringLiteral("No key"));

        migrateProfileOptions({ QStringLiteral("echo") });
        const QString toolbars = QStringLiteral("options.ui.contactlist.toolbars");
        QCOMPARE(o->getOption(toolbars + QStringLiteral(".m0.name")).toString(), QStringLiteral("Chat"));
        QCOMPARE(o->getOption(toolbars + QStringLiteral(".m1.name")).toString(), QStringLiteral("Groupchat"));
        QCOMPARE(o->getOption(toolbars + QStringLiteral(".m2.name")).toString(), QStringLiteral("Buttons"));
        // Chat and Groupchat take m0 and m1, the old m0 moves to m2, and the old m1 is dropped
        // because it has no key: two added plus one kept makes three.
        QCOMPARE(o->childOptionNames(toolbars, true, true).size(), 3);
        const QStringList chatActions = o->getOption(toolbars + QStringLiteral(".m0.actions")).toStringList();
        QVERIFY(chatActions.contains(QStringLiteral("echo-plugin")));
        QVERIFY(o->getOption(toolbars + QStringLiteral(".m0.visible")).toBool());
        QVERIFY(o->getOption(toolbars + QStringLiteral(".m2.locked")).toBool());

        // The rename exposes a repeated migration: adding the two toolbars in front again would
        // move Renamed from m2 to m4.
        o->setOption(toolbars + QStringLiteral(".m2.name"), QStringLiteral("Renamed"));
        migrateProfileOptions();
        QCOMPARE(o->getOption(toolbars + QStringLiteral(".m2.name")).toString(), QStringLiteral("Renamed"));
    }

    void escapeBelongsToHideAlone()
    {
        KivOptions *o = KivOptions::instance();
        o->setOption(QStringLiteral("options.shortcuts.common.hide"),
            QVariantList { QVariant::fromValue(QKeySequence(Qt::Key_Escape)) });
        o->setOption(QStringLiteral("options.shortcuts.common.close"),
            QVariantList { QVariant::fromValue(QKeySequence(Qt::Key_Escape)),
                QVariant::fromValue(QKeySequence(QStringLiteral("Ctrl+W"))) });
        o->setOption(QStringLiteral("options.contactlist.use-autohide"), true);
        migrateProfileOptions();
        // Both actions held Escape before the migration. Close loses only that key and keeps
        // Ctrl+W, so the rest of a shortcut list has to survive.
        QCOMPARE(ShortcutManager::shortcutsFromOptions(QStringLiteral("common.close"), o),
            QList<QKeySequence>({ QKeySequence(QStringLiteral("Ctrl+W")) }));
        QCOMPARE(o->getOption(QStringLiteral("options.contactlist.autohide-interval")).toInt(), 0);
    }
};

KIVORA_TEST(ProfilesTest)
#include "tst_profiles.moc"
