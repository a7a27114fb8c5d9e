/*
 * Opens the dialogs on real profile folders, works them through child widgets found by object
 * name, and checks both the widgets and what is left on disk. Because profiles are folders that
 * outlive a dialog, they are wiped before and after every test. A click that leads to a modal
 * dialog does not return until that dialog is dealt with, so the answers are queued on a
 * ModalDriver before the click and script.done() is checked after it. One test also starts the
 * built program, so that a second process holds a profile.
 */
#include "testregistry.h"
#include "testwait.h"

#include "kiviconset.h"
#include "kivoptions.h"
#include "modaldriver.h"
#include "profilemanagedlg.h"
#include "profilenewdlg.h"
#include "profileopendlg.h"
#include "profiles.h"
#include "programdirs.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

namespace {

// The next input dialog gets the text and is accepted.
void enterText(KivoraTest::ModalDriver &modals, const QString &text)
{
    // This only queues the step; the lambda runs later, when the dialog is up. The text is
    // captured by value because callers pass temporaries that are gone by then.
    modals.then<QInputDialog>([text](QInputDialog *input) {
        input->setTextValue(text);
        input->accept();
    });
}

// Searches the whole tree below the parent. The result is null unless a descendant has both this
// object name and this type, so the names used in the tests must match those set in the dialogs.
template<typename T> T *child(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

// Deletes whatever listProfiles() reports, so the tests have to run with a data folder of their
// own.
void removeAllProfiles()
{
    for (const QString &name : listProfiles()) {
        // The three kinds may share one base folder; the later passes then find nothing left to
        // remove, which does no harm.
        for (int kind : { ProgramInfo::ConfigDir, ProgramInfo::DataDir, ProgramInfo::CacheDir })
            QDir(ProgramInfo::profilesPath(kind) + QLatin1Char('/') + name).removeRecursively();
    }
}

// The first of each pair is the code that the chooser takes and returns, the second the text its
// box shows. The order counts: tests below pick German by index 1.
const ProfileOpenDlg::LanguageList languages { { QStringLiteral("en"), QStringLiteral("English") },
    { QStringLiteral("de"), QStringLiteral("Deutsch") } };

} // namespace

// The profile chooser, the profile manager and the new-profile dialog, driven as the
// user would.
class ProfileDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { KivIconset::instance()->loadSystem(); }
    // Qt Test calls this before each test function and again for each data row, so the rows of one
    // test do not see each other's profiles.
    void init() { removeAllProfiles(); }
    void cleanup() { removeAllProfiles(); }

    void chooserWithoutProfilesOffersOnlyTheManager()
    {
        ProfileOpenDlg chooser(QString(), languages, QStringLiteral("en"));
        chooser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chooser));
        QVERIFY(!child<QGroupBox>(&chooser, "gb_open")->isEnabled());
        QVERIFY(!child<QPushButton>(&chooser, "pb_open")->isEnabled());
        // focusWidget() names the child that has or would get the focus in this window, so the
        // check does not depend on the window being active.
        QCOMPARE(chooser.focusWidget(), child<QPushButton>(&chooser, "pb_profiles"));
    }

    void chooserSelectsTheLastProfileAndOpens()
    {
        QVERIFY(createProfile(QStringLiteral("home")));
        QVERIFY(createProfile(QStringLiteral("work")));
        // Both the profile and the language are the second of their list, so a chooser that simply
        // took the first entry would fail here.
        ProfileOpenDlg chooser(QStringLiteral("work"), languages, QStringLiteral("de"));
        chooser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chooser));
        QCOMPARE(chooser.selectedProfile(), QStringLiteral("work"));
        QCOMPARE(child<QComboBox>(&chooser, "cb_lang")->currentText(), QStringLiteral("Deutsch"));
        QVERIFY(child<QPushButton>(&chooser, "pb_open")->isEnabled());
        QVERIFY(chooser.grab().save(QStringLiteral("profileopen.png")));
        QTest::mouseClick(child<QPushButton>(&chooser, "pb_open"), Qt::LeftButton);
        QCOMPARE(chooser.result(), int(QDialog::Accepted));
    }

    void pickingAnotherLanguageEndsTheChooser()
    {
        ProfileOpenDlg chooser(QString(), languages, QStringLiteral("en"));
        auto *box = child<QComboBox>(&chooser, "cb_lang");
        chooser.show();
        // setCurrentIndex() does not send activated(), which stands for a choice by the user, so
        // the test emits it. Index 0 is the language already in use: picking it again must leave
        // the chooser open with nothing chosen.
        emit box->activated(0);
        QVERIFY(chooser.isVisible());
        QVERIFY(chooser.chosenLanguage().isEmpty());
        // As with a real pick, the current index changes before activated() is sent.
        box->setCurrentIndex(1);
        emit box->activated(1);
        QVERIFY(!chooser.isVisible());
        QCOMPARE(chooser.result(), int(ProfileOpenDlg::LanguageChosen));
        QCOMPARE(chooser.chosenLanguage(), QStringLiteral("de"));
    }

    // Chooser → manager → new profile: the manager closes and the chooser shows it.
    void newProfileFromTheManagerIsSelectedInTheChooser()
    {
        QVERIFY(createProfile(QStringLiteral("home")));
        ProfileOpenDlg chooser(QStringLiteral("home"), languages, QStringLiteral("en"));
        chooser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chooser));
        KivoraTest::ModalDriver script;
        script
            .then<QWidget>([](QWidget *manager) {
                // The step accepts any modal widget, so the class is checked here. A failing
                // QVERIFY leaves just the lambda, but the failure still counts for the test.
                QVERIFY(qobject_cast<ProfileManageDlg *>(manager));
                QTest::mouseClick(child<QPushButton>(manager, "pb_new"), Qt::LeftButton);
            })
            .then<QWidget>([](QWidget *created) {
                QVERIFY(qobject_cast<ProfileNewDlg *>(created));
                auto *create = child<QPushButton>(created, "pb_create");
                // The button stays off until there is a name; typing one must turn it on.
                QVERIFY(!create->isEnabled());
                QCOMPARE(created->focusWidget(), child<QLineEdit>(created, "le_name"));
                QTest::keyClicks(child<QLineEdit>(created, "le_name"), QStringLiteral("travel"));
                QVERIFY(create->isEnabled());
                // On the indicator: a wide button takes clicks only on its box and text.
                auto *message = child<QRadioButton>(created, "rb_message");
                QTest::mouseClick(message, Qt::LeftButton, {}, QPoint(6, message->height() / 2));
                auto *emoticons = child<QCheckBox>(created, "ck_useEmoticons");
                QTest::mouseClick(emoticons, Qt::LeftButton, {}, QPoint(6, emoticons->height() / 2));
                QVERIFY(message->isChecked());
                // One click has turned the box off, so the dialog opens with it ticked. Both
                // choices differ from what the dialog offers and can be recognised in the saved
                // options below.
                QVERIFY(!emoticons->isChecked());
                QVERIFY(created->grab().save(QStringLiteral("profilenew.png")));
                QTest::mouseClick(create, Qt::LeftButton);
            });
        QTest::mouseClick(child<QPushButton>(&chooser, "pb_profiles"), Qt::LeftButton);
        QVERIFY(script.done());
        // The chooser was opened with "home" selected; the switch to "travel" comes from the
        // manager alone.
        QCOMPARE(chooser.selectedProfile(), QStringLiteral("travel"));
        QCOMPARE(listProfiles(), QStringList({ "home", "travel" }));

        // Read back from the new profile's own file, which shows that the choices were saved there
        // and not merely shown in the dialog.
        KivOptions options;
        QVERIFY(options.load(
            profilePath(QStringLiteral("travel"), ProgramInfo::ConfigDir) + QStringLiteral("/options.xml")));
        QCOMPARE(options.getOption(QStringLiteral("options.messages.default-outgoing-message-type")).toString(),
            QStringLiteral("message"));
        QCOMPARE(options.getOption(QStringLiteral("options.ui.emoticons.use-emoticons")).toBool(), false);
    }

    void newProfileRefusesAnExistingOrInvalidName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("told");
        // The existing profile is "home", so this name differs in letter case alone and must count
        // as taken.
        QTest::newRow("same name, other case") << "HOME"
                                               << "There is already an existing profile";
        QTest::newRow("punctuation") << "a/b"
                                     << "Unable to create the profile.";
    }

    void newProfileRefusesAnExistingOrInvalidName()
    {
        QFETCH(QString, name);
        QFETCH(QString, told);
        QVERIFY(createProfile(QStringLiteral("home")));
        ProfileNewDlg dialog;
        dialog.show();
        QTest::keyClicks(child<QLineEdit>(&dialog, "le_name"), name);
        KivoraTest::ModalDriver script;
        script.thenClick(QStringLiteral("OK"));
        QTest::mouseClick(child<QPushButton>(&dialog, "pb_create"), Qt::LeftButton);
        QVERIFY(script.done());
        // The expected text is just the beginning of the message. value(0) gives an empty string
        // if no box was recorded, so the check fails instead of reading past the end.
        QVERIFY2(script.texts.value(0).startsWith(told), qPrintable(script.texts.value(0)));
        // A refusal keeps the dialog open for another name, and no further profile may have
        // appeared.
        QVERIFY(dialog.isVisible());
        QCOMPARE(listProfiles(), QStringList { "home" });
    }

    void renameRefusesAnotherProfilesNameInAnyCase()
    {
        QVERIFY(createProfile(QStringLiteral("home")));
        QVERIFY(createProfile(QStringLiteral("work")));
        ProfileManageDlg manager(QStringLiteral("work"));
        manager.show();
        KivoraTest::ModalDriver script;
        // One click on rename runs through three dialogs: "HOME" is refused because of "home", the
        // message is confirmed, and the name is asked for again, this time with an answer that is
        // accepted.
        enterText(script, QStringLiteral("HOME"));
        script.thenClick(QStringLiteral("OK"));
        enterText(script, QStringLiteral("office"));
        QTest::mouseClick(child<QPushButton>(&manager, "pb_rename"), Qt::LeftButton);
        QVERIFY(script.done());
        QCOMPARE(
            script.texts, QStringList { "There is already another profile with this name.  Please choose another." });
        QCOMPARE(manager.currentProfile(), QStringLiteral("office"));
        QCOMPARE(listProfiles(), QStringList({ "home", "office" }));
    }

    // Under KIVDATADIR the three base folders are one: the folder is listed once, and
    // nothing goes before the second yes.
    void deleteAsksTwiceAndListsEachFolderOnce_data()
    {
        QTest::addColumn<QString>("secondAnswer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("confirmed") << "Yes" << true;
        QTest::newRow("second thoughts") << "No" << false;
    }

    void deleteAsksTwiceAndListsEachFolderOnce()
    {
        QFETCH(QString, secondAnswer);
        QFETCH(bool, deleted);
        QVERIFY(createProfile(QStringLiteral("old")));
        const QString folder = ProgramInfo::profilesPath(ProgramInfo::ConfigDir) + QStringLiteral("/old");
        // The test depends on this: the count of one below proves something only while different
        // kinds of folder share the same path.
        QCOMPARE(ProgramInfo::profilesPath(ProgramInfo::CacheDir) + QStringLiteral("/old"), folder);
        ProfileManageDlg manager(QStringLiteral("old"));
        manager.show();
        QVERIFY(child<QPushButton>(&manager, "pb_delete")->isEnabled());
        KivoraTest::ModalDriver script;
        script.thenClick(QStringLiteral("Delete it!")).thenClick(secondAnswer);
        QTest::mouseClick(child<QPushButton>(&manager, "pb_delete"), Qt::LeftButton);
        QVERIFY(script.done());
        // Guards the at(1) below, and shows that both questions were asked, whichever way the
        // second was answered.
        QCOMPARE(script.texts.size(), 2);
        // The second question is the one that lists the folders. Listing every kind without
        // merging equal paths would name this one more than once.
        QCOMPARE(script.texts.at(1).count(folder), 1);
        QCOMPARE(QDir(folder).exists(), !deleted);
        // After a deletion no profile is left to select, so the name is empty and the button goes
        // off; after "No" both stay as they were.
        QCOMPARE(manager.currentProfile(), deleted ? QString() : QStringLiteral("old"));
        QCOMPARE(child<QPushButton>(&manager, "pb_delete")->isEnabled(), !deleted);
    }

    // The real program runs the profile, named in another letter case: its folders are
    // neither deleted nor renamed under it, and once it has ended they may be.
    void profileThatAnotherProcessRunsStaysAsItIs()
    {
        QVERIFY(createProfile(QStringLiteral("busy")));
        const QString folder = profilePath(QStringLiteral("busy"), ProgramInfo::ConfigDir);
        QProcess program;
        // The inherited environment gives the program the same data folder as this test, so both
        // work on the same profile.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The wait below looks for a line in the program's log, so info messages have to be
        // switched on.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kivora.*.info=true"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray log;
        connect(&program, &QProcess::readyRead, this, [&] { log += program.readAll(); });
        program.start(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/bin/kivora"),
            { QStringLiteral("--profile=BUSY") });
        // Also stops waiting when the program has ended, so a failed start does not use up the 30
        // seconds; the next check tells the two cases apart and prints the log.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return log.contains("main window shown") || program.state() == QProcess::NotRunning; }, 30000));
        QVERIFY2(program.state() == QProcess::Running, log.constData());

        // The message uses the profile's own spelling, "busy", although the program was started
        // with "BUSY".
        const QString inUse = QStringLiteral(
            "The \"busy\" profile is open in a running copy of the program, so it cannot be %1. Quit that copy first.");
        ProfileManageDlg manager(QStringLiteral("busy"));
        manager.show();
        {
            // Whatever else would ask is answered or closed, so that nothing hangs.
            KivoraTest::ModalDriver script;
            script.answerBoxes = true;
            script.otherModal = [](QWidget *window) {
                return window->close();
            };
            QTest::mouseClick(child<QPushButton>(&manager, "pb_delete"), Qt::LeftButton);
            QTest::mouseClick(child<QPushButton>(&manager, "pb_rename"), Qt::LeftButton);
            // Exactly one refusal per click, in the order of the clicks; a further recorded text
            // would fail the comparison.
            QCOMPARE(script.texts,
                QStringList({ inUse.arg(QStringLiteral("deleted")), inUse.arg(QStringLiteral("renamed")) }));
        }
        QVERIFY(QDir(folder).exists());
        QCOMPARE(manager.currentProfile(), QStringLiteral("busy"));

        program.terminate();
        // The rename below is allowed only once the process is gone, so its end is awaited first.
        QVERIFY(program.waitForFinished(20000));
        // A fresh driver: the one that closes unexpected dialogs ended with its block and cannot
        // take the input dialog meant for this step.
        KivoraTest::ModalDriver script;
        enterText(script, QStringLiteral("spare"));
        // The same manager window is still open, so it has to notice by itself that the profile is
        // free again.
        QTest::mouseClick(child<QPushButton>(&manager, "pb_rename"), Qt::LeftButton);
        QVERIFY(script.done());
        QCOMPARE(listProfiles(), QStringList { "spare" });
    }

    void managerEndingWithoutProfilesDisablesTheChooser()
    {
        QVERIFY(createProfile(QStringLiteral("only")));
        ProfileOpenDlg chooser(QStringLiteral("only"), languages, QStringLiteral("en"));
        chooser.show();
        KivoraTest::ModalDriver script;
        script
            .then<QWidget>(
                [](QWidget *manager) { QTest::mouseClick(child<QPushButton>(manager, "pb_delete"), Qt::LeftButton); })
            .thenClick(QStringLiteral("Delete it!"))
            .thenClick(QStringLiteral("Yes"))
            // Back in the manager, now empty.
            .then<QWidget>([](QWidget *manager) {
                QVERIFY(qobject_cast<ProfileManageDlg *>(manager));
                // Closing the manager ends the click on the chooser's button below, which was
                // waiting for it.
                child<QDialogButtonBox>(manager, "buttonBox")->button(QDialogButtonBox::Close)->click();
            });
        QTest::mouseClick(child<QPushButton>(&chooser, "pb_profiles"), Qt::LeftButton);
        QVERIFY(listProfiles().isEmpty());
        // The chooser opened with "only" selected, so it must have read the profiles again after
        // the manager closed.
        QVERIFY(!child<QPushButton>(&chooser, "pb_open")->isEnabled());
        QVERIFY(!child<QGroupBox>(&chooser, "gb_open")->isEnabled());
    }
};

KIVORA_TEST(ProfileDialogsTest)
#include "tst_profiledlgs.moc"
