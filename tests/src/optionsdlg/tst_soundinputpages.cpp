/*
 * Drives the Sound page and the Input tab of the preferences window with simulated clicks and
 * keys, then compares the stored options with what was entered. addSoundInputRoundTrips supplies
 * rows for a data-driven test: options to preset, a Drive that works the page, and the value
 * expected in one option afterwards. The two test classes cover what one stored value cannot show,
 * such as Cancel, file choosers, playback and the loading of dictionaries. Options are preset
 * before the window opens, because the page shows what was stored at that point. Options, active
 * dictionaries and interface languages are shared by the whole process, so the cleanup functions
 * put them back after each test.
 */
#include "testregistry.h"

#include "chatedit.h"
#include "kivoptions.h"
#include "languagemanager.h"
#include "metaoptionstab.h"
#include "modaldriver.h"
#include "optionsdlg.h"
#include "privatepulseaudio.h"
#include "roundtriprows.h"
#include "spellchecker.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QTextBlock>
#include <QtGui/QTextLayout>
#include <QtMultimedia/QSoundEffect>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

namespace SoundInputPages {

// Joined with SoundRow::optionName to make a full key. A sound option holds a file name, and one
// leading dash marks it as switched off while keeping the name: "-sound/online.wav" is an unticked
// row with sound/online.wav in its field.
const QString soundsPrefix = QStringLiteral("options.ui.notifications.sounds.");
const QString playerKey = QStringLiteral("options.ui.notifications.sounds.unix-sound-player");
// Language tags separated by blanks. This is the user's choice, which may name languages that have
// no dictionary here; what is really loaded is asked of SpellChecker.
const QString langsKey = QStringLiteral("options.ui.spell-check.langs");
const QString spellKey = QStringLiteral("options.ui.spell-check.enabled");
// Set in the child run of a sound test, which has a process of its own.
const char childMarker[] = "KIVORA_SOUND_PAGE_CHILD";

// Ties one row of the page to its option. The name is the tail of the widget names, so "Online"
// gives ck_oeOnline and le_oeOnline, while the option behind them is contact-online.
struct SoundRow {
    const char *name;
    const char *optionName;
    // The value Reset must put back, compared as plain text with both the field and the stored
    // option.
    const char *builtIn;
};

// The position in this table matters to the Reset test, which picks each row's starting value by
// index and later reads the old values back in the same order.
const SoundRow soundRows[] = {
    { "Message", "incoming-message", "sound/chat2.wav" },
    { "Chat1", "new-chat", "sound/chat1.wav" },
    { "Chat2", "chat-message", "sound/chat2.wav" },
    { "GroupChat", "groupchat-message", "sound/chat2.wav" },
    { "Headline", "incoming-headline", "sound/chat2.wav" },
    { "System", "system-message", "sound/chat2.wav" },
    { "Online", "contact-online", "sound/online.wav" },
    { "Offline", "contact-offline", "sound/offline.wav" },
    { "Send", "outgoing-chat", "sound/send.wav" },
    { "IncomingFT", "incoming-file-transfer", "sound/ft_incoming.wav" },
    { "FTComplete", "completed-file-transfer", "sound/ft_complete.wav" },
};

// Searches the whole widget tree below the page by type and object name, so a renamed control or
// one of another class gives null. The warning names the missing control, because many callers use
// the result without a check and would otherwise crash with no hint.
template<typename T> T *control(QWidget *page, const QString &name)
{
    T *found = page->findChild<T *>(name);
    if (!found)
        qWarning("no control %s on the page", qPrintable(name));
    return found;
}

// A QVERIFY that fails in here returns from this helper only. The test is marked as failed, but
// its caller runs on.
void clickBox(QWidget *page, const QString &name)
{
    auto *box = control<QCheckBox>(page, name);
    QVERIFY(box && box->isVisible() && box->isEnabled());
    // Four pixels from the left edge hits the tick mark itself. The centre of a box stretched by
    // its layout may lie beyond the label, where QCheckBox ignores the click.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
}

// Goes through key events instead of setText(), so the line edit emits textEdited as it does for a
// user. Ctrl+A selects the old text and the first key typed replaces it.
void retype(QWidget *page, const QString &name, const QString &text)
{
    auto *edit = control<QLineEdit>(page, name);
    QVERIFY(edit && edit->isVisible());
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    // keyClicks() with an empty string sends no key and would leave the old text selected but
    // present, so emptying the field needs Delete.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

Drive clicking(const QString &name)
{
    // The name is captured by value because the Drive is stored in a test row and runs after this
    // call has returned.
    return { [name](QWidget *page) {
        clickBox(page, name);
    } };
}

LanguageManager::LangId enUS()
{
    return LanguageManager::fromString(QStringLiteral("en_US"));
}

// Compares the language id kept in the item's user data, not the visible name, which depends on
// the interface language. Returns null for a language that is not listed.
QTreeWidgetItem *dictionaryItem(QTreeWidget *tree, const LanguageManager::LangId &language)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = tree->topLevelItem(i);
        if (item->data(0, Qt::UserRole).value<LanguageManager::LangId>() == language)
            return item;
    }
    return nullptr;
}

// Looks at the formats of each block's layout, where a QSyntaxHighlighter puts its marks. They are
// not part of the document's own character formats, so reading those through a cursor would find
// nothing.
bool underlinesSomething(ChatEdit *edit)
{
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
            if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
                return true;
        }
    }
    return false;
}

// Screenshots go to the build directory, or to the current directory when the variable is not set.
QString shot(const QString &name)
{
    return qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QLatin1Char('/') + name;
}

} // namespace SoundInputPages

// Each row streams six values: page id, path of inner tabs, options to preset, the Drive, the key
// to read back and its expected value. Their order and types must match the columns of the test
// that uses them, since QTest checks the types as the values are streamed.
void addSoundInputRoundTrips()
{
    using namespace SoundInputPages;
    const QString sound = QStringLiteral("sound");
    const QString online = soundsPrefix + QStringLiteral("contact-online");
    const QString message = soundsPrefix + QStringLiteral("incoming-message");
    const QString firstChat = soundsPrefix + QStringLiteral("new-chat");
    const QString headline = soundsPrefix + QStringLiteral("incoming-headline");

    QTest::addRow("sound: a switched-off sound shows unticked and is kept")
        << sound << QStringList() << QVariantMap { { online, QStringLiteral("-sound/online.wav") } }
        << Drive { [](QWidget *page) {
               QVERIFY(!control<QCheckBox>(page, QStringLiteral("ck_oeOnline"))->isChecked());
               QCOMPARE(control<QLineEdit>(page, QStringLiteral("le_oeOnline"))->text(), "sound/online.wav");
               // An unrelated change. It gives the page something to store while the Online row
               // stays untouched, so the row shows what merely loading and saving does to a value.
               clickBox(page, QStringLiteral("ck_gcSound"));
           } }
        << online << QVariant(QStringLiteral("-sound/online.wav"));
    // Only the first dash is the switch. "--x" loads as unticked with "-x" in the field, and
    // saving puts one dash in front again. Stripping every dash would turn the option into "-x".
    QTest::addRow("sound: two dashes keep one in the field and both in the option")
        << sound << QStringList() << QVariantMap { { message, QStringLiteral("--x") } } << Drive { [](QWidget *page) {
               QVERIFY(!control<QCheckBox>(page, QStringLiteral("ck_oeMessage"))->isChecked());
               QCOMPARE(control<QLineEdit>(page, QStringLiteral("le_oeMessage"))->text(), "-x");
               clickBox(page, QStringLiteral("ck_gcSound"));
           } }
        << message << QVariant(QStringLiteral("--x"));
    // With no file name there is nothing to keep for later, so the result is an empty string and
    // not a lone dash.
    QTest::addRow("sound: unticked with no file stores no sound")
        << sound << QStringList() << QVariantMap() << Drive { [](QWidget *page) {
               retype(page, QStringLiteral("le_oeChat1"), QString());
               clickBox(page, QStringLiteral("ck_oeChat1"));
           } }
        << firstChat << QVariant(QString());
    // "!beep" takes the place of a file name and follows the same dash rule, which gives "-!beep".
    QTest::addRow("sound: the system beep switched off")
        << sound << QStringList() << QVariantMap() << Drive { [](QWidget *page) {
               retype(page, QStringLiteral("le_oeHeadline"), QStringLiteral("!beep"));
               clickBox(page, QStringLiteral("ck_oeHeadline"));
           } }
        << headline << QVariant(QStringLiteral("-!beep"));
    QTest::addRow("sound: a switched-off sound ticked again")
        << sound << QStringList() << QVariantMap { { online, QStringLiteral("-sound/online.wav") } }
        << clicking(QStringLiteral("ck_oeOnline")) << online << QVariant(QStringLiteral("sound/online.wav"));
    // The preset differs from the built-in value in two ways, by the dash and by the path. Reset
    // has to undo both, so the expected text has no dash.
    QTest::addRow("sound: reset puts a built-in file back")
        << sound << QStringList() << QVariantMap { { message, QStringLiteral("-/tmp/kivora.wav") } }
        << Drive { [](QWidget *page) {
               auto *reset = control<QPushButton>(page, QStringLiteral("pb_soundReset"));
               QVERIFY(reset);
               QTest::mouseClick(reset, Qt::LeftButton);
           } }
        << message << QVariant(QStringLiteral("sound/chat2.wav"));
    // No player is preset, so the option must still be an empty string after a change elsewhere on
    // the page has been stored.
    QTest::addRow("sound: no player is never written as Windows Sound")
        << sound << QStringList() << QVariantMap() << clicking(QStringLiteral("ck_gcSound")) << playerKey
        << QVariant(QString());
    QTest::addRow("sound: a stored player is kept")
        << sound << QStringList() << QVariantMap { { playerKey, QStringLiteral("paplay") } }
        << clicking(QStringLiteral("ck_awaySound")) << playerKey << QVariant(QStringLiteral("paplay"));
    // This box is the reverse of its option: one click unticks it and the option becomes true. The
    // Reset test relies on the same reversal when it expects an unticked box for a stored true.
    QTest::addRow("sound: silent while away")
        << sound << QStringList() << QVariantMap() << clicking(QStringLiteral("ck_awaySound"))
        << soundsPrefix + QStringLiteral("silent-while-away") << QVariant(true);
    QTest::addRow("sound: every group chat message")
        << sound << QStringList() << QVariantMap() << clicking(QStringLiteral("ck_gcSound"))
        << soundsPrefix + QStringLiteral("notify-every-muc-message") << QVariant(true);

    // "chat" is the id of the page and "input" names the tab inside it, whereas the sound rows
    // above pass an empty list because their page has no inner tab to open.
    const QString messages = QStringLiteral("chat");
    const QStringList input { QStringLiteral("input") };
    QTest::addRow("input: automatic capitals")
        << messages << input << QVariantMap() << clicking(QStringLiteral("ck_autoCapitalize"))
        << QStringLiteral("options.ui.chat.auto-capitalize") << QVariant(true);
    // Here the box and the option agree. It starts ticked, so a single click stores false.
    QTest::addRow("input: a field that does not grow")
        << messages << input << QVariantMap() << clicking(QStringLiteral("isAutoResize"))
        << QStringLiteral("options.ui.chat.use-expanding-line-edit") << QVariant(false);
}

using namespace SoundInputPages;

// The Sound page in the preferences window: what Reset stores, the file chooser, and the
// Play buttons on a private PulseAudio and with no sound server at all. The playing cases
// run in a process of their own, since the media layer meets its sound server once.
class SoundPageTest : public QObject {
    Q_OBJECT

    QPointer<OptionsDlg> window;
    // Belongs to the window and dies with it, unlike the QPointer above, which turns null by
    // itself. It must not be used once the window has closed.
    QWidget *page = nullptr;

    // Preset options before calling this. The last check proves that filling the page does not
    // count as a change, which later checks of the Apply button depend on. A failure in here does
    // not stop the calling test, and page may then still be null.
    void openSoundPage()
    {
        window = new OptionsDlg(nullptr);
        window->resize(800, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->openTab(QStringLiteral("sound"));
        QCOMPARE(window->currentPageId(), QByteArray("sound"));
        page = window->findChild<QWidget *>(QStringLiteral("OptSoundUI"));
        QVERIFY(page && page->isVisible());
        QVERIFY(!window->applyButton()->isEnabled());
    }

    // Runs this function again in a child process with the given environment.
    void runInChild(const QProcessEnvironment &extra)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The marker makes the child take the other branch of the same test function. Without it
        // the child would start a child of its own, and so on without end.
        environment.insert(QString::fromLatin1(childMarker), QStringLiteral("1"));
        for (const QString &name : extra.keys())
            environment.insert(name, extra.value(name));
        child.setProcessEnvironment(environment);
        // Standard error is merged in, so the failure message below carries the child's warnings
        // as well as its test log.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            { QString::fromLatin1(metaObject()->className()), QString::fromLatin1(QTest::currentTestFunction()) });
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        // Two minutes are well above the 15 second waits in the playing test, so a slow child can
        // report its own failure before this limit ends the run.
        QVERIFY(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        // Both checks are needed, because the exit code means nothing after a crash. A QTest run
        // that fails ends with a code other than 0.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    }

    // Matches on the end of the source path alone, so the effect found may be idle or finished and
    // callers ask isPlaying() themselves. Only effects below the application object are found; one
    // with another parent gives null.
    static QSoundEffect *effectPlaying(const QString &fileName)
    {
        for (QSoundEffect *effect : QCoreApplication::instance()->findChildren<QSoundEffect *>()) {
            if (effect->source().path().endsWith(fileName))
                return effect;
        }
        return nullptr;
    }

private slots:
    // Runs after each data row too. The window may already be gone, as after Cancel; the QPointer
    // is then null and the delete does nothing. The window goes before the options are reset, so
    // no open page is left to meet the reset.
    void cleanup()
    {
        delete window;
        page = nullptr;
        KivOptions::reset();
    }

    void resetStoresTheBuiltInFilesOnlyOnApply_data()
    {
        QTest::addColumn<bool>("apply");
        QTest::addRow("apply") << true;
        QTest::addRow("cancel") << false;
    }

    void resetStoresTheBuiltInFilesOnlyOnApply()
    {
        QFETCH(bool, apply);
        OptionsTree *options = KivOptions::instance();
        QStringList before;
        int i = 0;
        // The three kinds of value repeat by index: row 0 gets "-sound/chat2.wav", row 1 an empty
        // string, row 2 "/home/kivora/2.wav", row 3 a dashed built-in again. None equals its
        // built-in value, so an unchanged row cannot pass for a reset one.
        for (const SoundRow &row : soundRows) {
            // Switched off, emptied, the beep and files of the user's own.
            const QString value = i % 3 == 0 ? QStringLiteral("-") + QLatin1String(row.builtIn)
                : i % 3 == 1                 ? QString()
                                             : QStringLiteral("/home/kivora/%1.wav").arg(i);
            options->setOption(soundsPrefix + QLatin1String(row.optionName), value);
            // Kept in row order, for the comparison by index after Cancel.
            before << value;
            ++i;
        }
        options->setOption(soundsPrefix + QStringLiteral("silent-while-away"), true);
        openSoundPage();
        auto *reset = control<QPushButton>(page, QStringLiteral("pb_soundReset"));
        QTest::mouseClick(reset, Qt::LeftButton);
        QVERIFY(window->applyButton()->isEnabled());
        // Nothing has been applied yet. Reset must already show in the widgets, while the options
        // are compared only after the window's button has been clicked.
        for (const SoundRow &row : soundRows) {
            QVERIFY(control<QCheckBox>(page, QStringLiteral("ck_oe") + QLatin1String(row.name))->isChecked());
            QCOMPARE(control<QLineEdit>(page, QStringLiteral("le_oe") + QLatin1String(row.name))->text(),
                QLatin1String(row.builtIn));
        }
        // Reset leaves the two switches alone.
        QVERIFY(!control<QCheckBox>(page, QStringLiteral("ck_awaySound"))->isChecked());
        QVERIFY(window->grab().save(shot(QStringLiteral("options-sound-reset.png"))));

        if (apply) {
            QTest::mouseClick(window->applyButton(), Qt::LeftButton);
        } else {
            QPushButton *cancel = window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel);
            QTest::mouseClick(cancel, Qt::LeftButton);
            // Cancel closes the dialog, which then deletes itself. That may wait for the event
            // loop, hence the retry on the QPointer instead of a plain check.
            QTRY_VERIFY(!window);
        }
        i = 0;
        for (const SoundRow &row : soundRows) {
            // After Apply each row holds its built-in file without a dash; after Cancel it holds
            // exactly the value preset above, including the empty ones.
            QCOMPARE(options->getOption(soundsPrefix + QLatin1String(row.optionName)).toString(),
                apply ? QString::fromLatin1(row.builtIn) : before.at(i));
            ++i;
        }
        QCOMPARE(options->getOption(soundsPrefix + QStringLiteral("silent-while-away")).toBool(), true);
        QCOMPARE(options->getOption(playerKey).toString(), QString());
    }

    void chooserFillsTheRowOrChangesNothing_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::addRow("chosen") << true;
        QTest::addRow("cancelled") << false;
    }

    void chooserFillsTheRowOrChangesNothing()
    {
        QFETCH(bool, choose);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("kivora-ring.wav"));
        // An empty file is enough, as it only has to exist and is never played.
        QFile wav(file);
        QVERIFY(wav.open(QIODevice::WriteOnly));
        wav.close();
        KivOptions::instance()->setOption(QStringLiteral("options.ui.last-used-open-path"), folder.path());
        // Shown as an unticked row with "old.wav" in its field. Both outcomes can then be told
        // apart from the start, and the dash must survive the choice of a new file.
        KivOptions::instance()->setOption(soundsPrefix + QStringLiteral("contact-offline"), QStringLiteral("-old.wav"));
        openSoundPage();

        KivoraTest::ModalDriver modals;
        // The answer is queued before the click, since a modal chooser can keep the click from
        // returning until it is closed.
        modals.then<QFileDialog>([choose, file](QFileDialog *dialog) {
            if (!choose) {
                dialog->reject();
                return;
            }
            // This is the name Qt gives the field in its own file dialog. A native dialog of the
            // platform has no such child.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(file);
            // QFileDialog::accept() is protected, so the call goes through the public QDialog one.
            // It is virtual and still runs the file dialog's own handling of the name.
            static_cast<QDialog *>(dialog)->accept();
        });
        auto *button = control<QToolButton>(page, QStringLiteral("tb_seOffline"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(modals.done());
        auto *edit = control<QLineEdit>(page, QStringLiteral("le_oeOffline"));
        QCOMPARE(edit->text(), choose ? file : QStringLiteral("old.wav"));
        // A cancelled chooser must not count as a change, so Apply is enabled only when a file was
        // chosen.
        QCOMPARE(window->applyButton()->isEnabled(), choose);
        // The row stays switched off as it was.
        QVERIFY(!control<QCheckBox>(page, QStringLiteral("ck_oeOffline"))->isChecked());
        if (choose) {
            QTest::mouseClick(window->applyButton(), Qt::LeftButton);
            // The new path is stored behind a dash, because choosing a file replaces the name and
            // does not tick the row.
            QCOMPARE(KivOptions::instance()->getOption(soundsPrefix + QStringLiteral("contact-offline")).toString(),
                QStringLiteral("-") + file);
        }
    }

    // A chosen file that is gone by the time the chooser hands it over is said in an
    // information box, and the chooser comes back; cancelling it then changes nothing.
    void chooserSaysWhenTheChosenFileIsGone()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("kivora-gone.wav"));
        QFile wav(file);
        QVERIFY(wav.open(QIODevice::WriteOnly));
        wav.close();
        KivOptions::instance()->setOption(QStringLiteral("options.ui.last-used-open-path"), folder.path());
        KivOptions::instance()->setOption(soundsPrefix + QStringLiteral("contact-offline"), QStringLiteral("-old.wav"));
        openSoundPage();

        KivoraTest::ModalDriver modals;
        // Counted by reference from both chooser steps, which run before this function returns.
        int choosers = 0;
        modals
            .then<QFileDialog>([file, &choosers](QFileDialog *dialog) {
                ++choosers;
                auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                QVERIFY(name);
                name->setText(file);
                // The file must still exist during this call, where the dialog can check the name
                // itself. Removing it earlier could test Qt's own warning instead of the page's
                // message.
                static_cast<QDialog *>(dialog)->accept();
                // Gone between the choice and its use, as on a share that went away.
                QVERIFY(QFile::remove(file));
            })
            .thenClick(QMessageBox::Ok)
            .then<QFileDialog>([&choosers](QFileDialog *dialog) {
                ++choosers;
                dialog->reject();
            });
        QTest::mouseClick(control<QToolButton>(page, QStringLiteral("tb_seOffline")), Qt::LeftButton);
        QTRY_VERIFY(modals.done());
        // Two choosers: the one that handed over the lost file and the one opened again after the
        // message.
        QTRY_COMPARE(choosers, 2);
        // Comparing whole lists also fixes the number of messages, so a second box would fail here
        // even with the right text.
        QCOMPARE(modals.titles, QStringList { QStringLiteral("Error") });
        QCOMPARE(modals.texts, QStringList { QStringLiteral("The file specified does not exist.") });
        QCOMPARE(modals.icons, QList<QMessageBox::Icon> { QMessageBox::Information });
        QCOMPARE(control<QLineEdit>(page, QStringLiteral("le_oeOffline"))->text(), QStringLiteral("old.wav"));
        QVERIFY(!window->applyButton()->isEnabled());
    }

    void playButtonPlaysThroughTheNullSink()
    {
        // The parent run only starts the child and takes over its result. Everything below this
        // block happens in the child.
        if (!qEnvironmentVariableIsSet(childMarker)) {
            runInChild(QProcessEnvironment());
            return;
        }
        QVERIFY2(KivoraTest::PrivatePulseAudio::programAvailable(), "pulseaudio is missing");
        // Started before the page opens, so the first sound of this process already finds the
        // server.
        KivoraTest::PrivatePulseAudio pulse;
        QVERIFY2(pulse.start(), qPrintable(pulse.errorString()));
        // A switched-off row still plays its file.
        KivOptions::instance()->setOption(
            soundsPrefix + QStringLiteral("contact-online"), QStringLiteral("-sound/online.wav"));
        openSoundPage();
        QVERIFY(!control<QCheckBox>(page, QStringLiteral("ck_oeOnline"))->isChecked());
        QTest::mouseClick(control<QToolButton>(page, QStringLiteral("tb_seOnlinePlay")), Qt::LeftButton);
        // Looked up straight after the click without waiting, so the Play button has to create the
        // effect before its handler returns.
        QSoundEffect *effect = effectPlaying(QStringLiteral("/sound/online.wav"));
        QVERIFY2(effect, "no sound effect for the online sound");
        // Remembers whether playing was ever seen. The sound lasts about half a second, and a poll
        // of isPlaying() alone could miss it; the start value covers an effect that began before
        // the connection was made.
        bool played = effect->isPlaying();
        connect(
            effect, &QSoundEffect::playingChanged, this, [effect, &played] { played = played || effect->isPlaying(); });
        QTRY_VERIFY_WITH_TIMEOUT(played, 15000);
        // The null sink consumes the half-second sound in real time, and the effect ends.
        QTRY_VERIFY_WITH_TIMEOUT(!effect->isPlaying(), 15000);
        // An effect that could not load its file would end in the Error status instead.
        QCOMPARE(effect->status(), QSoundEffect::Ready);
        // Listening to a sound is not an edit, so there must be nothing to apply.
        QVERIFY(!window->applyButton()->isEnabled());
        pulse.stop();
    }

    void withoutSoundServerThePageStaysUsable()
    {
        if (!qEnvironmentVariableIsSet(childMarker)) {
            // An empty folder in which no socket is ever made, so both variables lead to no
            // server. It has to outlive the child, which it does because runInChild waits for the
            // end.
            QTemporaryDir nowhere;
            QVERIFY(nowhere.isValid());
            QProcessEnvironment environment;
            environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + nowhere.filePath("none"));
            environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), nowhere.path());
            runInChild(environment);
            return;
        }
        openSoundPage();
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(control<QToolButton>(page, QStringLiteral("tb_seSendPlay")), Qt::LeftButton);
        // Generous: only a wait for a server that is not there would take this long.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // Without a server there may be no effect or an idle one. Either is accepted, as long as
        // none claims to be playing.
        QSoundEffect *effect = effectPlaying(QStringLiteral("/sound/send.wav"));
        QVERIFY(!effect || !effect->isPlaying());
        // The page goes on working.
        clickBox(page, QStringLiteral("ck_oeSend"));
        QTest::mouseClick(window->applyButton(), Qt::LeftButton);
        // No option was preset, so the row started from its built-in file and the click only added
        // the dash.
        QCOMPARE(KivOptions::instance()->getOption(soundsPrefix + QStringLiteral("outgoing-chat")).toString(),
            QStringLiteral("-sound/send.wav"));
    }
};

KIVORA_TEST(SoundPageTest)

// The Input tab of Messages with the installed en_US Hunspell dictionary, and a chat
// editor that follows what Apply loads and unloads.
class InputPageTest : public QObject {
    Q_OBJECT

    QPointer<OptionsDlg> window;
    // Owned by the window, as in the sound test, and cleared along with it.
    QWidget *page = nullptr;

    void openInputTab()
    {
        window = new OptionsDlg(nullptr);
        window->resize(800, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->openTab(QStringLiteral("chat"));
        auto *tabs = window->findChild<OptionsTabWidget *>();
        QVERIFY(tabs);
        QTabBar *bar = tabs->tabBar();
        // Finds the tab by its visible text and clicks it as a user would. If no tab has that
        // text, nothing is clicked and the comparison after the loop reports it.
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == QStringLiteral("Input"))
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        }
        QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Input"));
        page = window->findChild<QWidget *>(QStringLiteral("OptInputUI"));
        QVERIFY(page && page->isVisible());
        QVERIFY(!window->applyButton()->isEnabled());
    }

    // Needs a pending change, as it first checks that Apply is enabled. Tests that only want the
    // loaded values written back therefore click an unrelated box before calling it. Apply must be
    // disabled again afterwards, which shows that the page took the change as stored.
    void apply()
    {
        QVERIFY(window->applyButton()->isEnabled());
        QTest::mouseClick(window->applyButton(), Qt::LeftButton);
        QVERIFY(!window->applyButton()->isEnabled());
    }

    QTreeWidget *dictionaries() { return control<QTreeWidget>(page, QStringLiteral("availDicts")); }

    // Space on the current item, as a user on the keyboard ticks it.
    void toggle(QTreeWidgetItem *item)
    {
        QTreeWidget *tree = dictionaries();
        tree->setFocus();
        tree->setCurrentItem(item);
        QTest::keyClick(tree, Qt::Key_Space);
    }

private slots:
    void init()
    {
        QVERIFY2(SpellChecker::instance()->allLanguages().contains(enUS()), "hunspell-en-us is missing");
        // Fixes the interface language whatever the machine uses, because an empty tag list falls
        // back to it.
        LanguageManager::setUiLanguages({ QStringLiteral("en_US") });
        KivOptions::instance()->setOption(QStringLiteral("options.media.audio-message"), false);
    }

    void cleanup()
    {
        delete window;
        page = nullptr;
        // The checker is a single shared object, so a dictionary left loaded here would carry over
        // into the next test.
        SpellChecker::instance()->setActiveLanguages({});
        LanguageManager::setUiLanguages({});
        KivOptions::reset();
    }

    void untickedDictionaryIsUnloadedAtOnce()
    {
        OptionsTree *options = KivOptions::instance();
        options->setOption(langsKey, QStringLiteral("en_US"));
        // The option holds the choice and the checker holds what is loaded, and setting one here
        // does not stand in for the other. With nothing loaded the page would show checking as
        // off.
        SpellChecker::instance()->setActiveLanguages({ enUS() });
        ChatEdit editor(nullptr);
        editor.show();
        QTest::keyClicks(&editor, QStringLiteral("Kivora mispelled wrods"));
        // Waits, since the marks may appear only after the typing has been processed.
        QTRY_VERIFY(underlinesSomething(&editor));

        openInputTab();
        QVERIFY(control<QCheckBox>(page, QStringLiteral("isSpellCheck"))->isChecked());
        QVERIFY(control<QGroupBox>(page, QStringLiteral("groupBoxDicts"))->isEnabled());
        QVERIFY(!control<QLabel>(page, QStringLiteral("dictsWarnLabel"))->isVisible());
        // The same item is toggled again after the first Apply, so this test also relies on Apply
        // leaving the tree's items in place.
        QTreeWidgetItem *item = dictionaryItem(dictionaries(), enUS());
        QVERIFY2(item, "en_US is not listed");
        QCOMPARE(item->text(0), LanguageManager::languageName(enUS()));
        QCOMPARE(item->checkState(0), Qt::Checked);
        QVERIFY(window->grab().save(shot(QStringLiteral("options-input-dictionaries.png"))));

        toggle(item);
        QCOMPARE(item->checkState(0), Qt::Unchecked);
        apply();
        // Only the absence of en_US is checked, not the exact text stored when no dictionary is
        // ticked.
        QVERIFY(!options->getOption(langsKey).toString().contains(QStringLiteral("en_US")));
        QVERIFY(!SpellChecker::instance()->available());
        // A plain check on purpose, with no retry: the marks must be gone by the time the click on
        // Apply has returned.
        QVERIFY(!underlinesSomething(&editor));

        // Ticked again, the dictionary loads and the editor underlines once more.
        toggle(item);
        apply();
        QCOMPARE(options->getOption(langsKey).toString(), QStringLiteral("en_US"));
        QVERIFY(SpellChecker::instance()->available());
        QTRY_VERIFY(underlinesSomething(&editor));
    }

    // Four spellings of one choice, which must all end up as "de_DE en_US fr".
    void tagsAreStoredInOneOrder_data()
    {
        QTest::addColumn<QString>("stored");
        // QTest turns a plain string literal into the QString that this column expects.
        QTest::addRow("as sorted") << "de_DE en_US fr";
        QTest::addRow("reversed") << "fr en_US de_DE";
        // Split at spaces and the tab, this gives en_US, fr, de_DE and en_US again. Dropping the
        // repeat and sorting leaves de_DE, en_US and fr.
        QTest::addRow("blanks and a repeat") << "  en_US\tfr  de_DE en_US  ";
        QTest::addRow("unknown tags dropped") << "en_US zz-Kivora fr de_DE";
    }

    void tagsAreStoredInOneOrder()
    {
        QFETCH(QString, stored);
        KivOptions::instance()->setOption(langsKey, stored);
        SpellChecker::instance()->setActiveLanguages({ enUS() });
        openInputTab();
        // Languages without a dictionary here are not listed, yet stay chosen.
        QCOMPARE(dictionaries()->topLevelItemCount(), SpellChecker::instance()->allLanguages().size());
        // The dictionaries are not touched. This change only enables Apply, which then rewrites
        // the tags in their sorted form.
        clickBox(page, QStringLiteral("ck_autoCapitalize"));
        apply();
        QCOMPARE(KivOptions::instance()->getOption(langsKey).toString(), QStringLiteral("de_DE en_US fr"));
    }

    // An empty option does not mean no languages. The page ticks the interface language, set to
    // en_US in init(), and the next Apply writes that choice out in full.
    void emptyTagsChooseTheInterfaceLanguages()
    {
        KivOptions::instance()->setOption(langsKey, QString());
        SpellChecker::instance()->setActiveLanguages({ enUS() });
        openInputTab();
        QCOMPARE(dictionaryItem(dictionaries(), enUS())->checkState(0), Qt::Checked);
        clickBox(page, QStringLiteral("ck_autoCapitalize"));
        apply();
        QCOMPARE(KivOptions::instance()->getOption(langsKey).toString(), QStringLiteral("en_US"));
    }

    void spellCheckingOffUnloadsAllAndKeepsTheTags()
    {
        OptionsTree *options = KivOptions::instance();
        options->setOption(langsKey, QStringLiteral("en_US fr"));
        SpellChecker::instance()->setActiveLanguages({ enUS() });
        openInputTab();
        clickBox(page, QStringLiteral("isSpellCheck"));
        // The group follows the box at once, before anything is applied.
        QVERIFY(!control<QGroupBox>(page, QStringLiteral("groupBoxDicts"))->isEnabled());
        apply();
        // Off is stored in an option of its own. The tags stay as they were, fr included, so
        // switching on again can restore the choice.
        QCOMPARE(options->getOption(spellKey).toBool(), false);
        QCOMPARE(options->getOption(langsKey).toString(), QStringLiteral("en_US fr"));
        QVERIFY(!SpellChecker::instance()->available());

        // On again, the choice comes back from the stored tags.
        clickBox(page, QStringLiteral("isSpellCheck"));
        QCOMPARE(dictionaryItem(dictionaries(), enUS())->checkState(0), Qt::Checked);
        apply();
        QCOMPARE(options->getOption(spellKey).toBool(), true);
        QVERIFY(SpellChecker::instance()->available());
    }

    // The box reflects what is loaded and not only the stored option. Applying some other change
    // then stores checking as off, although the box was never clicked.
    void noLoadedDictionaryShowsCheckingOff()
    {
        SpellChecker::instance()->setActiveLanguages({});
        openInputTab();
        QVERIFY(!control<QCheckBox>(page, QStringLiteral("isSpellCheck"))->isChecked());
        QVERIFY(!control<QGroupBox>(page, QStringLiteral("groupBoxDicts"))->isEnabled());
        clickBox(page, QStringLiteral("ck_autoCapitalize"));
        apply();
        QCOMPARE(KivOptions::instance()->getOption(spellKey).toBool(), false);
    }

    void tickingADictionaryIsOneChange()
    {
        // The two sources disagree on purpose: the loaded en_US makes the page show checking as
        // on, while the stored "fr" decides the ticks, so en_US starts unticked.
        KivOptions::instance()->setOption(langsKey, QStringLiteral("fr"));
        SpellChecker::instance()->setActiveLanguages({ enUS() });
        openInputTab();
        OptionsTab *input = nullptr;
        for (OptionsTab *tab : window->findChildren<OptionsTab *>()) {
            if (tab->id() == "input")
                input = tab;
        }
        QVERIFY(input);
        // Attached after the page was filled, so it counts only what happens from here on.
        QSignalSpy changes(input, &OptionsTab::dataChanged);
        QTreeWidgetItem *item = dictionaryItem(dictionaries(), enUS());
        QCOMPARE(item->checkState(0), Qt::Unchecked);
        // A second restore leaves one item per language and says nothing.
        input->restoreOptions();
        QCOMPARE(dictionaries()->topLevelItemCount(), SpellChecker::instance()->allLanguages().size());
        QCOMPARE(changes.count(), 0);
        // Looked up again instead of using the pointer from above, because the restore may have
        // replaced the items in the tree.
        toggle(dictionaryItem(dictionaries(), enUS()));
        // One tick must give one signal, even if the tree reports several item changes for it.
        QCOMPARE(changes.count(), 1);
        apply();
        // The new tag joins the stored fr in sorted order, so ticking one language does not drop
        // another that was already chosen.
        QCOMPARE(KivOptions::instance()->getOption(langsKey).toString(), QStringLiteral("en_US fr"));
    }
};

KIVORA_TEST(InputPageTest)

#include "tst_soundinputpages.moc"
