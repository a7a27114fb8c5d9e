/*
 * Tests the application's options: built-in defaults, the content of a new profile, delayed
 * automatic saving and resetting. KivOptions is used both as local objects and as the shared
 * instance(), which cleanup() discards after each test. Saving follows a fixed order: autoSave()
 * names the file, a change made with setOption() starts a delay, and the file is written when the
 * delay runs out with no further change. Saved files are read back through a separate OptionsTree,
 * so the checks see what is on disk and not what is in memory.
 */
#include "testregistry.h"
#include "testwait.h"

#include "kivoptions.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// Short, so the tests can also wait it out where nothing may be saved.
constexpr int saveDelayMs = 200;

// Keeps the order mapKeyList() gives, because newProfileWritesPresetsToolbarsAndAwayMessage()
// compares the list element by element.
QStringList presetNames(const OptionsTree &tree)
{
    QStringList names;
    const QVariantList keys = tree.mapKeyList(QStringLiteral("options.status.presets"), true);
    for (const QVariant &key : keys)
        names.append(key.toString());
    return names;
}

// Toolbars are stored under generated ids with the visible name in a ".name" child, so finding one
// by name means scanning them all. The first match wins, and an unknown name gives a null string.
QString toolbarEntry(const OptionsTree &tree, const QString &name)
{
    const QStringList entries = tree.childOptionNames(QStringLiteral("options.ui.contactlist.toolbars"), true, true);
    for (const QString &entry : entries) {
        if (tree.getOption(entry + QStringLiteral(".name"), QString()).toString() == name)
            return entry;
    }
    return QString();
}

} // namespace

class KivOptionsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function, also after a failed one, so a changed shared
    // instance does not reach the next test. If automatic saving is still on, reset() saves once
    // more.
    void cleanup() { KivOptions::reset(); }

    // The option editor shows each option's value and description: every built-in option
    // has both, but the action-list shortcuts, which go without a description.
    void builtInDefaultsHaveValuesAndDescriptions()
    {
        OptionsTree tree;
        QVERIFY(tree.loadOptions(QStringLiteral(":/options/default.xml"), QStringLiteral("options")));
        const QStringList names = tree.childOptionNames();
        QVERIFY(names.contains(QStringLiteral("options.ui.chat.theme")));
        // Problems are collected instead of stopping at the first, so one run lists every option
        // that needs attention.
        QStringList wrong;
        for (const QString &name : names) {
            if (!tree.getOption(name).isValid())
                wrong.append(name + QStringLiteral(": no value"));
            if (tree.getComment(name).isEmpty() && !name.startsWith(QLatin1String("options.shortcuts.alist.")))
                wrong.append(name + QStringLiteral(": no description"));
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
        // Inner nodes carry descriptions too, not just the options that hold a value.
        QCOMPARE(tree.getComment(QStringLiteral("options.shortcuts")), QStringLiteral("Shortcuts"));
        QCOMPARE(tree.getComment(QStringLiteral("options.shortcuts.global")),
            QStringLiteral("Shortcuts available from outside of the application"));
        QCOMPARE(
            tree.getComment(QStringLiteral("options.shortcuts.alist.menu_disco")), QStringLiteral("Service Discovery"));
    }

    void platformFileOverridesTheGeneralDefaults()
    {
        // Constructing the object is enough to have the defaults in place; nothing is loaded from
        // a profile here.
        KivOptions options;
        QCOMPARE(options.getOption(QStringLiteral("options.ui.systemtray.use-double-click")), QVariant(false));
        // The fonts start as the desktop's, popups a point smaller.
        const QFont desktop = QGuiApplication::font();
        QCOMPARE(options.getOption(QStringLiteral("options.ui.look.font.chat")).toString(), desktop.toString());
        QCOMPARE(options.getOption(QStringLiteral("options.ui.look.font.contactlist")).toString(), desktop.toString());
        // The popup font is parsed back from its text so that family and size can be compared
        // apart: with a 10 point desktop font, 9 is expected.
        QFont popup;
        QVERIFY(popup.fromString(options.getOption(QStringLiteral("options.ui.look.font.passive-popup")).toString()));
        QCOMPARE(popup.family(), desktop.family());
        QCOMPARE(popup.pointSizeF(), desktop.pointSizeF() - 1);
        QCOMPARE(KivOptions::defaults()->getOption(QStringLiteral("options.ui.look.font.message")).toString(),
            desktop.toString());
        QCOMPARE(
            options.getOption(QStringLiteral("options.ui.chat.theme")), QVariant(QStringLiteral("kiv/new_classic")));
        // A default QSize is -1 by -1, which isValid() rejects, while 0 by 0 would count as valid.
        // The check thus means that no size has been stored yet.
        QVERIFY(!options.getOption(QStringLiteral("options.ui.message.size")).toSize().isValid());
        QCOMPARE(KivOptions::defaults()->getOption(QStringLiteral("options.ui.look.font.chat")),
            options.getOption(QStringLiteral("options.ui.look.font.chat")));
        // The accounts node has to exist from the start, but without any children.
        QVERIFY(options.childOptionNames(QStringLiteral("accounts"), false, true).isEmpty());
        QVERIFY(options.isInternalNode(QStringLiteral("accounts")));
    }

    void newProfileGetsItsFileOneDelayAfterStart()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("options.xml"));

        // The start of a profile, as the application controller runs it.
        KivOptions *options = KivOptions::instance();
        // Checks the normal delay before the next line shortens it for the test.
        QCOMPARE(options->autoSaveDelay(), 1000);
        options->setAutoSaveDelay(saveDelayMs);
        options->load(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("options-default.xml")));
        // No profile file exists yet, so newProfile() fills in the initial content first. The
        // result of the load that follows is left unchecked, because there is nothing to read.
        QVERIFY(!KivOptions::exists(file));
        QVERIFY(options->newProfile());
        options->load(file);
        options->autoSave(true, file);
        QElapsedTimer changed;
        // Started before the first change, so the measured time cannot come out shorter than the
        // delay that the change sets off.
        changed.start();
        // Setting an equal value does not count as a change. Going to false and then to true makes
        // sure at least one of the two calls does, whatever was stored before.
        options->setOption(QStringLiteral("trigger-save"), false);
        options->setOption(QStringLiteral("trigger-save"), true);

        QVERIFY(!QFile::exists(file));
        QVERIFY(QTest::qWaitFor([&]() { return QFile::exists(file); }, 5000));
        QVERIFY2(changed.elapsed() >= saveDelayMs, qPrintable(QString::number(changed.elapsed())));

        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray content = saved.readAll();
        // The file opens directly with the document type, without the XML declaration that the
        // streaming writer puts in front.
        QVERIFY(content.startsWith("<!DOCTYPE options>\n<options "));
        QVERIFY(content.contains("xmlns=\""));

        // Every option and every value type comes back from the file as it was.
        OptionsTree reloaded;
        QVERIFY(reloaded.loadOptions(file, QStringLiteral("options")));
        QStringList names = options->childOptionNames(QString(), false, true);
        QStringList reloadedNames = reloaded.childOptionNames(QString(), false, true);
        // The order of the names is not part of the check, so both lists are sorted before they
        // are compared.
        names.sort();
        reloadedNames.sort();
        QCOMPARE(reloadedNames, names);
        for (const QString &name : std::as_const(names)) {
            if (options->isInternalNode(name))
                continue;
            const QVariant value = options->getOption(name);
            // Comparing the type ids is needed as well, since QVariant treats numbers of different
            // types as equal: an int 1 equals a double 1.0.
            QVERIFY2(reloaded.getOption(name) == value && reloaded.getOption(name).typeId() == value.typeId(),
                qPrintable(name));
        }
        QCOMPARE(reloaded.getOption(QStringLiteral("trigger-save")), QVariant(true));
        QCOMPARE(presetNames(reloaded).size(), 10);
        // The temporary folder is removed when this function returns, before cleanup() runs. With
        // saving left on, reset() would then write to a folder that is gone.
        options->autoSave(false);
    }

    // Shows that each change restarts the delay. Seven pauses of 50 ms add up to at least 350 ms,
    // well over the 200 ms delay, so a timer that ran from the first change would create the file
    // during the loop and fail the check there.
    void burstOfChangesIsWrittenOnceAfterTheLast()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("options.xml"));
        KivOptions options;
        options.setAutoSaveDelay(saveDelayMs);
        options.autoSave(true, file);
        QElapsedTimer clock;
        clock.start();
        qint64 lastChange = 0;
        // Together the changes take longer than the delay, each comes within it of the one before.
        for (int i = 0; i < 8; ++i) {
            // There is no pause before the first change, as no save is pending yet.
            if (i > 0) {
                KivoraTest::expectNothingFor(saveDelayMs / 4);
                QVERIFY(!QFile::exists(file));
            }
            options.setOption(QStringLiteral("options.test.counter"), i);
            lastChange = clock.elapsed();
        }
        QVERIFY(!QFile::exists(file));
        QVERIFY(QTest::qWaitFor([&]() { return QFile::exists(file); }, 5000));
        QVERIFY2(
            clock.elapsed() - lastChange >= saveDelayMs, qPrintable(QString::number(clock.elapsed() - lastChange)));
        // A second save would have moved the first file to .backup, so a missing backup proves
        // that the file was written once. The checks further down rely on the same sign.
        QVERIFY(!QFile::exists(file + QStringLiteral(".backup")));

        // The same value again is no change: nothing more is written.
        options.setOption(QStringLiteral("options.test.counter"), 7);
        // The last pass of the loop already stored 7. Waiting the full delay plus 50 ms leaves
        // time for an unwanted save to show up.
        KivoraTest::expectNothingFor(saveDelayMs + 50);
        QVERIFY(!QFile::exists(file + QStringLiteral(".backup")));

        // Once saving is switched off, even a real change, from 7 to 8, must not reach the file.
        options.autoSave(false);
        options.setOption(QStringLiteral("options.test.counter"), 8);
        KivoraTest::expectNothingFor(saveDelayMs + 50);
        QVERIFY(!QFile::exists(file + QStringLiteral(".backup")));
    }

    void resetSavesOnceMoreAndStartsAfresh()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("options.xml"));
        KivOptions::instance()->autoSave(true, file);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.opacity"), 42);
        // The file is loaded right after this call without any waiting, so reset() has to write
        // the pending change itself before it returns.
        KivOptions::reset();
        OptionsTree saved;
        QVERIFY(saved.loadOptions(file, QStringLiteral("options")));
        QCOMPARE(saved.getOption(QStringLiteral("options.ui.chat.opacity")), QVariant(42));
        // The new instance starts from the built-in value 100 and does not pick up the 42 just
        // saved.
        QCOMPARE(KivOptions::instance()->getOption(QStringLiteral("options.ui.chat.opacity")), QVariant(100));
    }

    void unreadableProfileFileIsNeverOverwritten()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("options.xml"));
        // A folder in its place cannot be opened as a file, not even by root.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("options.xml")));
        KivOptions options;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Unable to open")));
        QVERIFY(!options.load(file));
        // The file counts as existing although it could not be loaded. This keeps an unreadable
        // profile apart from a missing one, which would be treated as new.
        QVERIFY(KivOptions::exists(file));
        options.setAutoSaveDelay(saveDelayMs);
        options.autoSave(true, file);
        // The timer is found by its object name. If that name changes, findChild() gives null and
        // the isValid() check on the next line fails at once, instead of the wait running into its
        // timeout.
        QSignalSpy saveAttempts(options.findChild<QTimer *>(QStringLiteral("autoSaveTimer")), &QTimer::timeout);
        QVERIFY(saveAttempts.isValid());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Not saving options to")));
        options.setOption(QStringLiteral("trigger-save"), true);
        QVERIFY(saveAttempts.wait(5000));
        QVERIFY(QFileInfo(file).isDir());
        // No temporary file or backup either: the save is refused before it touches the disk.
        QVERIFY(!QFile::exists(file + QStringLiteral(".temp")));
        QVERIFY(!QFile::exists(file + QStringLiteral(".backup")));
        options.autoSave(false);
    }

    void newProfileWritesPresetsToolbarsAndAwayMessage()
    {
        KivOptions options;
        QVERIFY(options.newProfile());
        // The order of the presets is checked too, not just that they are there.
        QCOMPARE(presetNames(options),
            QStringList({ QStringLiteral("Away from desk"), QStringLiteral("Showering"), QStringLiteral("Eating"),
                QStringLiteral("Sleep"), QStringLiteral("Work"), QStringLiteral("Air"), QStringLiteral("Movie"),
                QStringLiteral("Secret"), QStringLiteral("Out for the night"), QStringLiteral("Greece") }));
        // Dereferencing the result requires the preset to exist. The list comparison above ends
        // the test first if it does not.
        const QString eating = *options.mapLookup(QStringLiteral("options.status.presets"), QStringLiteral("Eating"));
        QCOMPARE(options.getOption(eating + QStringLiteral(".message")),
            QVariant(QStringLiteral("Out eating.  Mmmm.. food.")));
        QCOMPARE(options.getOption(eating + QStringLiteral(".status")), QVariant(QStringLiteral("away")));
        QCOMPARE(options.getOption(eating + QStringLiteral(".force-priority")), QVariant(false));
        const QString secret = *options.mapLookup(QStringLiteral("options.status.presets"), QStringLiteral("Secret"));
        QCOMPARE(options.getOption(secret + QStringLiteral(".status")), QVariant(QStringLiteral("xa")));

        const QString buttons = toolbarEntry(options, QStringLiteral("Buttons"));
        QVERIFY(!buttons.isEmpty());
        QCOMPARE(options.getOption(buttons + QStringLiteral(".dock.position")), QVariant(3));
        QCOMPARE(options.getOption(buttons + QStringLiteral(".locked")), QVariant(true));
        QCOMPARE(options.getOption(buttons + QStringLiteral(".visible")), QVariant(true));
        QCOMPARE(options.getOption(buttons + QStringLiteral(".dock.nl")), QVariant(true));
        // The key is different for each toolbar created, so only its first character can be
        // compared.
        QVERIFY(options.getOption(buttons + QStringLiteral(".key")).toString().startsWith(QLatin1Char('{')));

        const QStringList chat
            = options.getOption(toolbarEntry(options, QStringLiteral("Chat")) + QStringLiteral(".actions"))
                  .toStringList();
        // Without plugins the spacer comes straight after this entry.
        // knownPluginsGetToolbarItems() checks what is put between the two.
        QCOMPARE(chat.at(chat.indexOf(QStringLiteral("chat_add_contact")) + 1), QStringLiteral("spacer"));
        const QStringList groupchat
            = options.getOption(toolbarEntry(options, QStringLiteral("Groupchat")) + QStringLiteral(".actions"))
                  .toStringList();
        QCOMPARE(groupchat.at(groupchat.indexOf(QStringLiteral("gchat_share_files")) + 1), QStringLiteral("spacer"));

        QCOMPARE(options.getOption(QStringLiteral("options.status.auto-away.message")),
            QVariant(QStringLiteral("Auto Status (idle)")));
        // A status iconset the profile names is one the program ships.
        for (const QString &entry :
            options.childOptionNames(QStringLiteral("options.iconsets.service-status"), true, true)) {
            // The path is built from KIVORA_SOURCE_DIR, so that environment variable has to point
            // to the source tree when the test runs.
            const QString iconset = options.getOption(entry + QStringLiteral(".iconset")).toString();
            QVERIFY2(QFileInfo::exists(qEnvironmentVariable("KIVORA_SOURCE_DIR")
                         + QStringLiteral("/resources/iconsets/roster/") + iconset),
                qPrintable(iconset));
        }

        // Presets are found again by name; every toolbar gets a new id.
        options.newProfile();
        // After the second run there are still ten presets, but the toolbars of both runs are
        // there side by side, eight in all.
        QCOMPARE(presetNames(options).size(), 10);
        QCOMPARE(options.childOptionNames(QStringLiteral("options.ui.contactlist.toolbars"), true, true).size(), 8);
    }

    void knownPluginsGetToolbarItems()
    {
        KivOptions options;
        // The names are passed in reverse order to show that the items come out sorted, each with
        // "-plugin" added to its name.
        options.newProfile({ QStringLiteral("b"), QStringLiteral("a") });
        const QStringList chat
            = options.getOption(toolbarEntry(options, QStringLiteral("Chat")) + QStringLiteral(".actions"))
                  .toStringList();
        const int at = int(chat.indexOf(QStringLiteral("chat_add_contact")));
        QCOMPARE(chat.mid(at + 1, 3),
            QStringList({ QStringLiteral("a-plugin"), QStringLiteral("b-plugin"), QStringLiteral("spacer") }));
    }

    // Resetting a node also resets the options below it, as far as the defaults know them. An
    // option without a default keeps its value, and looking it up among the defaults gives a
    // warning, which has to be announced before the call.
    void resetOptionRestoresBuiltInDefaultsOnly()
    {
        KivOptions options;
        options.setOption(QStringLiteral("options.ui.chat.opacity"), 10);
        options.setOption(QStringLiteral("options.ui.chat.auto-popup"), true);
        options.setOption(QStringLiteral("options.ui.chat.mine"), 1);
        QTest::ignoreMessage(QtWarningMsg, "Accessing missing option options.ui.chat.mine");
        options.resetOption(QStringLiteral("options.ui.chat"));
        QCOMPARE(options.getOption(QStringLiteral("options.ui.chat.opacity")), QVariant(100));
        QCOMPARE(options.getOption(QStringLiteral("options.ui.chat.auto-popup")), QVariant(false));
        QCOMPARE(options.getOption(QStringLiteral("options.ui.chat.mine")), QVariant(1));

        // The platform file's value, not the general default.
        options.setOption(QStringLiteral("options.ui.look.font.chat"), QStringLiteral("Serif,20,-1,5,50,0,0,0,0,0"));
        // Reset has to use the defaults with the platform's values already applied, so the chat
        // font returns to the desktop font.
        options.resetOption(QStringLiteral("options.ui.look.font.chat"));
        QCOMPARE(options.getOption(QStringLiteral("options.ui.look.font.chat")).toString(),
            QGuiApplication::font().toString());

        QTest::ignoreMessage(QtWarningMsg, "Accessing missing option options.only.mine");
        options.setOption(QStringLiteral("options.only.mine"), 5);
        // Here the path itself is missing from the defaults, and the option still keeps its 5.
        options.resetOption(QStringLiteral("options.only.mine"));
        QCOMPARE(options.getOption(QStringLiteral("options.only.mine")), QVariant(5));
    }
};

KIVORA_TEST(KivOptionsTest)
#include "tst_kivoptions.moc"
