/*
 * Builds small iconsets on disk and checks that the preferences pages list, select, store and
 * apply them. initTestCase redirects the environment and the working directory to a temporary tree
 * and writes the shared fixture sets; cleanup resets the options after each test. The pages load
 * their sets on a background thread, so a test usually calls restoreOptions, waits in waitLoaded
 * until the progress bar hides, and then reads lists or applies. Some tests skip that wait on
 * purpose, to apply or destroy a page in the middle of a load. Screenshots go to the folder named
 * by KIVORA_BUILD_DIR, and a failed save fails the test.
 */
#include "roundtriprows.h"
#include "testdatadir.h"
#include "testregistry.h"
#include "testzip.h"

#include "contactlistmodel.h"
#include "iconsetdetailsdlg.h"
#include "iconwidget.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "kivrosterwidget.h"
#include "mainwin.h"
#include "metaoptionstab.h"
#include "optionsdlg.h"
#include "optionstabiconset.h"
#include "testenvironment.h"
#include "urlobject.h"
#include "useraccount.h"
#include "userlistitem.h"

#include <QtCore/QBuffer>
#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeWidget>

namespace {

// Both arguments go into the XML unescaped, so a caller who wants markup characters in the name
// has to pass entities, while meta takes ready-made elements or nothing. They are substituted in a
// single arg() call, so a %1 or %2 inside the name is not replaced a second time. The one icon
// refers to one.png, which has to lie beside the definition for the picture to be found.
QByteArray icondef(const QString &name, const QString &meta = QString())
{
    return QStringLiteral("<icondef><meta><name>%1</name>%2</meta>"
                          "<icon><x xmlns=\"name\">kiv/one</x><object mime=\"image/png\">one.png</object></icon>"
                          "</icondef>")
        .arg(name, meta)
        .toUtf8();
}

// Encodes a 16 by 16 opaque square in memory. Its colour is pure red, 255/0/0, which is what
// hasRed later looks for in a grabbed contact row.
QByteArray pngData()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray data;
    // QBuffer writes straight into the array it is given, so data holds the finished image once
    // save returns.
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Creates the parent folders first, because opening a QFile creates the file but not its
// directories. Existing content is replaced, and a short write counts as failure, so callers can
// wrap the call in QVERIFY.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The folder name is what the options store, the name argument is what the lists display. Tests
// use different strings for the two, such as kivmoods and Kivora Folder, so that a mix-up shows.
// The second write is skipped when the first one fails.
bool writeFolderSet(const QString &kind, const QString &folder, const QString &name)
{
    const QString dir = testDataDir() + QStringLiteral("/iconsets/") + kind + QLatin1Char('/') + folder;
    return writeFile(dir + QStringLiteral("/icondef.xml"), icondef(name))
        && writeFile(dir + QStringLiteral("/one.png"), pngData());
}

// Same content as a folder set, but packed in an archive. The files sit in an inner folder named
// after the archive without its last suffix: kivzip.jisp holds kivzip/icondef.xml and
// kivzip/one.png.
bool writeZipSet(const QString &kind, const QString &file, const QString &name)
{
    const QString path = testDataDir() + QStringLiteral("/iconsets/") + kind + QLatin1Char('/') + file;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString folder = QFileInfo(file).completeBaseName();
    return KivoraTest::writeZip(path,
        { { folder + QStringLiteral("/icondef.xml"), icondef(name), true },
            { folder + QStringLiteral("/one.png"), pngData(), false } });
}

// A status set whose every icon is plain red, so a contact row drawn with it is told apart.
bool writeRosterSet()
{
    // The folder name kivroster is the value the roster tests write to the options and expect back
    // from them. icondef() is no help here, as it yields a single icon named kiv/one and no status
    // icons.
    const QString dir = testDataDir() + QStringLiteral("/iconsets/roster/kivroster");
    QString icons;
    // All the statuses share one picture, so whichever of them a contact has when its row is
    // drawn, the icon comes out red.
    for (const char *status :
        { "online", "offline", "away", "xa", "dnd", "chat", "invisible", "ask", "noauth", "error", "connect" })
        icons
            += QStringLiteral("<icon><x xmlns=\"name\">status/%1</x><object mime=\"image/png\">one.png</object></icon>")
                   .arg(QLatin1String(status));
    const QByteArray definition
        = QStringLiteral("<icondef><meta><name>Kivora Roster</name></meta>%1</icondef>").arg(icons).toUtf8();
    return writeFile(dir + QStringLiteral("/icondef.xml"), definition)
        && writeFile(dir + QStringLiteral("/one.png"), pngData());
}

// Scans row by row and stops at the first match. The thresholds leave room for scaling and
// blending: 255/0/0 and 240/20/20 match, while 230/0/0 does not, because the comparison is strict.
// An image without pixels gives false.
bool hasRed(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.red() > 230 && pixel.green() < 30 && pixel.blue() < 30)
                return true;
        }
    }
    return false;
}

// Returns the display names in row order, so an index found in the result can be passed to
// setCurrentRow or item of the same list. The cast is unchecked and needs every item to be an
// IconWidgetItem.
QStringList listedNames(IconsetSelect *list)
{
    QStringList names;
    for (int row = 0; row < list->count(); ++row)
        names << static_cast<IconWidgetItem *>(list->item(row))->iconset().name();
    return names;
}

// Takes the hidden progress bar as the sign that loading has ended. qWaitFor keeps processing
// events meanwhile, which results sent from another thread need in order to arrive, and the call
// gives false after 20 seconds. isHidden() asks about the bar's own state and not that of its
// parents, so this works for page widgets that are not on screen, where isVisible() would be false
// from the start.
bool waitLoaded(QWidget *page)
{
    auto *progress = page->findChild<QProgressBar *>(QStringLiteral("progress"));
    return QTest::qWaitFor([progress] { return progress->isHidden(); }, 20000);
}

} // namespace

// The Icons tab's rows of the preferences window's round-trip table.
void addIconsetPageRoundTrips()
{
    const QString page = QStringLiteral("appearance");
    const QString useKey = QStringLiteral("options.ui.emoticons.use-emoticons");
    // The row starts with the option true, lets the drive untick the box on the real page, and
    // expects the same key to hold false afterwards.
    QTest::addRow("emoticons: switched off")
        << page << QStringList { "iconsets", "iconset_emoticons" } << QVariantMap { { useKey, true } }
        << Drive { [](QWidget *pageWidget) {
               QVERIFY(waitLoaded(pageWidget));
               auto *box = pageWidget->findChild<QCheckBox *>(QStringLiteral("ck_useEmoticons"));
               // The starting state is asserted because the click below only toggles: on an
               // unticked box it would switch emoticons on, and a disabled box would ignore it.
               QVERIFY(box->isChecked() && box->isEnabled());
               // Clicks 4 pixels from the left edge, on the indicator. The centre of a check box
               // stretched by its layout can lie beyond the label, where a click does not toggle
               // it.
               QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
           } }
        << useKey << QVariant(false);
}

// The iconset pages against fixture iconsets in the data folder (folders and archives)
// and a KDE emoticon theme, with every folder the scan could reach pointed at our own.
class IconsetPagesTest : public QObject {
    Q_OBJECT

    QTemporaryDir xdg;
    // The working directory as it was before initTestCase changed it; cleanupTestCase returns
    // there.
    QString startDir;
    // Filled and read back by index, so the names arrays in initTestCase and cleanupTestCase must
    // keep the same order. A null entry means that the variable was not set, which is different
    // from set but empty.
    QByteArray savedEnv[3];

private slots:
    // The old values are saved before they are overwritten, and the environment and fixtures are
    // complete before any test creates a page. A fixture that cannot be written stops the whole
    // class here, because QtTest skips the tests when initTestCase fails.
    void initTestCase()
    {
        const char *names[] = { "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME" };
        for (int i = 0; i < 3; ++i)
            savedEnv[i] = qgetenv(names[i]);
        // The variables are changed for the whole process, so they affect every lookup made until
        // cleanupTestCase puts them back. encodeName turns the paths into the byte form the file
        // system expects.
        qputenv("XDG_DATA_HOME", QFile::encodeName(xdg.filePath(QStringLiteral("share"))));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(xdg.filePath(QStringLiteral("system"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdg.filePath(QStringLiteral("config"))));
        startDir = QDir::currentPath();
        QDir().mkpath(xdg.filePath(QStringLiteral("cwd/iconsets/moods/fromcwd")));
        // A decoy: a readable definition below the working directory. If the scan also looked at
        // relative paths, a set named Cwd would turn up in the Moods list and break its exact
        // count of three.
        QVERIFY(writeFile(xdg.filePath(QStringLiteral("cwd/iconsets/moods/fromcwd/icondef.xml")), icondef("Cwd")));
        QDir::setCurrent(xdg.filePath(QStringLiteral("cwd")));

        QVERIFY(writeFolderSet(QStringLiteral("moods"), QStringLiteral("kivmoods"), QStringLiteral("Kivora Folder")));
        QVERIFY(writeZipSet(QStringLiteral("moods"), QStringLiteral("kivzip.jisp"), QStringLiteral("Kivora Zip")));
        // Another decoy, an existing folder with no icondef.xml in it. It must not become a fourth
        // entry of the Moods list.
        QVERIFY(QDir().mkpath(testDataDir() + QStringLiteral("/iconsets/moods/nodefinition")));
        QVERIFY(writeRosterSet());
        QVERIFY(
            writeFolderSet(QStringLiteral("emoticons"), QStringLiteral("kivemo"), QStringLiteral("Kivora Emoticons")));
        // This lies under share, the folder XDG_DATA_HOME was pointed at above. The theme's map
        // carries no display name, so the emoticons test expects it in the list under its folder
        // name, KivoraKde. The map names its picture without a suffix, as smile, while the file on
        // disk is smile.png.
        const QString kde = xdg.filePath(QStringLiteral("share/emoticons/KivoraKde"));
        QVERIFY(writeFile(kde + QStringLiteral("/emoticons.xml"),
            "<messaging-emoticon-map><emoticon file=\"smile\"><string>:-)</string></emoticon>"
            "</messaging-emoticon-map>"));
        QVERIFY(writeFile(kde + QStringLiteral("/smile.png"), pngData()));
    }

    // Leaves the temporary tree before it is removed: xdg deletes its folder when the test object
    // is destroyed, and by then the process should not have it as its working directory.
    void cleanupTestCase()
    {
        QDir::setCurrent(startDir);
        const char *names[] = { "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME" };
        for (int i = 0; i < 3; ++i) {
            // qgetenv returns a null array for an unset variable. Writing that back with qputenv
            // would leave the variable set but empty, so it is unset instead.
            if (savedEnv[i].isNull())
                qunsetenv(names[i]);
            else
                qputenv(names[i], savedEnv[i]);
        }
    }

    // QtTest calls this after each test function, and after each row of a data-driven one, so a
    // test can set options without putting them back itself.
    void cleanup() { KivOptions::reset(); }

    // Goes both ways between stored value and display name. The option holds the file name
    // kivzip.jisp and must select the entry shown as Kivora Zip; choosing Kivora Folder and
    // applying must then store the folder name kivmoods.
    void userSetsFollowDefaultAndTheStoredOneIsSelected()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.iconsets.moods"), QStringLiteral("kivzip.jisp"));
        OptionsTabIconsetMoods page(nullptr);
        QScopedPointer<QWidget> widget(page.widget());
        QVERIFY(widget);
        // The widget is handed out once. A second call has to give null, which leaves the scoped
        // pointer above as its owner.
        QVERIFY(!page.widget());
        auto *progress = widget->findChild<QProgressBar *>(QStringLiteral("progress"));
        QList<int> values;
        // Connected before restoreOptions starts the load, so that no early progress value is
        // missed. The last value reported has to be 100.
        connect(progress, &QProgressBar::valueChanged, this, [&values](int value) { values << value; });
        page.restoreOptions();
        QVERIFY(waitLoaded(widget.get()));
        QCOMPARE(values.last(), 100);
        auto *list = widget->findChild<IconsetSelect *>(QStringLiteral("iss_moods"));
        const QStringList names = listedNames(list);
        // The built-in set first; the folder without a definition and the working directory's never.
        QCOMPARE(names.size(), 3);
        QVERIFY(names.first().contains(QLatin1String("default")));
        QVERIFY(names.contains(QStringLiteral("Kivora Folder")));
        QVERIFY(names.contains(QStringLiteral("Kivora Zip")));
        QCOMPARE(list->iconset().name(), QStringLiteral("Kivora Zip"));
        QVERIFY(list->isEnabled());

        // The name was found in the list above, so indexOf gives a real row here and not -1, which
        // would clear the current row.
        list->setCurrentRow(names.indexOf(QStringLiteral("Kivora Folder")));
        page.applyOptions();
        QCOMPARE(KivOptions::instance()->getOption(QStringLiteral("options.iconsets.moods")).toString(),
            QStringLiteral("kivmoods"));
        QVERIFY(widget->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/options-iconset_moods.png")));
    }

    // Applies at two moments when the page has no choice to store: while the list is still being
    // filled, and afterwards, when the stored name matches no set. Both times the option has to
    // keep its old value and not be replaced by an empty name or by the first set listed.
    void applyWhileLoadingWritesNothing()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.iconsets.moods"), QStringLiteral("missing"));
        OptionsTabIconsetMoods page(nullptr);
        QScopedPointer<QWidget> widget(page.widget());
        page.restoreOptions();
        // No event of the loader has been handled yet.
        QVERIFY(page.isLoading());
        page.applyOptions();
        QCOMPARE(KivOptions::instance()->getOption(QStringLiteral("options.iconsets.moods")).toString(),
            QStringLiteral("missing"));
        QVERIFY(waitLoaded(widget.get()));
        // Nothing names "missing": nothing is chosen and the stored name stays.
        page.applyOptions();
        QCOMPARE(KivOptions::instance()->getOption(QStringLiteral("options.iconsets.moods")).toString(),
            QStringLiteral("missing"));
    }

    // Repeats the early destruction five times, since how far a loader gets before its page goes
    // depends on timing. The QPointers own nothing; they turn null when the thread objects are
    // deleted, which is the proof of disposal waited for at the end.
    void destroyedMidLoadReceivesNothingAndTheLoaderIsCollected()
    {
        QList<QPointer<QThread>> loaders;
        for (int i = 0; i < 5; ++i) {
            auto *page = new OptionsTabIconsetMoods(nullptr);
            QScopedPointer<QWidget> widget(page->widget());
            page->restoreOptions();
            QVERIFY(page->loadThread());
            // The thread is noted while the page still exists, because it is reached through the
            // page deleted on the next line. The page goes first, then the scoped pointer destroys
            // the widget at the end of the round.
            loaders << page->loadThread();
            delete page;
        }
        // The loaders finish on their own threads; their disposal runs on this one.
        for (const QPointer<QThread> &loader : std::as_const(loaders))
            QTRY_VERIFY_WITH_TIMEOUT(!loader, 20000);
    }

    // The real window: loading marks nothing, selections made by the page neither, and
    // the window closed while its pages load goes at once.
    void windowStaysCleanWhileItsPagesLoad()
    {
        OptionsTree *options = KivOptions::instance();
        options->setOption(QStringLiteral("options.ui.emoticons.use-emoticons"), false);
        // The custom rule a0 and the sms service both point at kivroster, so each of the two trees
        // on the roster page has a row whose set can be checked later on.
        options->setOption(
            QStringLiteral("options.iconsets.custom-status.a0.regexp"), QStringLiteral("ann@example.org"));
        options->setOption(QStringLiteral("options.iconsets.custom-status.a0.iconset"), QStringLiteral("kivroster"));
        // mapPut gives the path of the entry for the key sms, and the field name is appended to
        // it. The path has to be asked for because entries are numbered, as in m9, and not named
        // after their key.
        options->setOption(options->mapPut(QStringLiteral("options.iconsets.service-status"), QStringLiteral("sms"))
                + QStringLiteral(".iconset"),
            QStringLiteral("kivroster"));
        QPointer<OptionsDlg> window = new OptionsDlg(nullptr);
        window->resize(800, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->openTab(QStringLiteral("appearance"));
        // Clicks the tab as a user would and reports whether the tab with that text is now the
        // current one. A text that no tab carries causes no click and gives false.
        auto clickTab = [](QTabWidget *tabs, const QString &text) {
            QTabBar *bar = tabs->tabBar();
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->tabText(i) == text)
                    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            }
            return tabs->tabText(tabs->currentIndex()) == text;
        };
        auto *outer = window->findChild<OptionsTabWidget *>();
        QVERIFY(clickTab(outer, QStringLiteral("Icons")));
        OptionsTabWidget *icons = nullptr;
        // There is an outer tab widget and one nested in it. Whichever is not the outer one is
        // taken as the icons tabs; with several nested ones the last found would win.
        for (OptionsTabWidget *inner : window->findChildren<OptionsTabWidget *>()) {
            if (inner != outer)
                icons = inner;
        }
        QVERIFY(icons);
        QWidget *emoticons = window->findChild<QWidget *>(QStringLiteral("IconsetEmo"));
        QVERIFY(emoticons);
        QVERIFY(waitLoaded(emoticons));
        QVERIFY(!window->findChild<QCheckBox *>(QStringLiteral("ck_useEmoticons"))->isChecked());
        // Opening the tab and filling its list are not edits, so Apply has to stay disabled. The
        // same check is repeated below after each step that selects something.
        QVERIFY(!window->applyButton()->isEnabled());

        QVERIFY(clickTab(icons, QStringLiteral("Roster Icons")));
        QWidget *rosterPage = window->findChild<QWidget *>(QStringLiteral("IconsetRoster"));
        QVERIFY(waitLoaded(rosterPage));
        QVERIFY(!window->applyButton()->isEnabled());
        auto *inner = rosterPage->findChild<QTabWidget *>(QStringLiteral("tabWidget3"));
        QVERIFY(clickTab(inner, QStringLiteral("Services")));
        auto *services = rosterPage->findChild<QTreeWidget *>(QStringLiteral("tw_isServices"));
        // findItems looks in column 0, which holds the service's title. Column 1, read just below,
        // holds the display name of the set assigned to it.
        const QList<QTreeWidgetItem *> sms = services->findItems(QStringLiteral("SMS"), Qt::MatchExactly);
        QCOMPARE(sms.size(), 1);
        QCOMPARE(sms.first()->text(1), QStringLiteral("Kivora Roster"));
        // The click goes to the viewport because visualItemRect gives viewport coordinates, which
        // differ from those of the tree by its header and frame.
        QTest::mouseClick(services->viewport(), Qt::LeftButton, {}, services->visualItemRect(sms.first()).center());
        auto *serviceSets = rosterPage->findChild<IconsetSelect *>(QStringLiteral("iss_servicesRoster"));
        QVERIFY(serviceSets->isEnabled());
        // Choosing the service also moves the set list to the service's set. The page makes that
        // selection, not the user, so Apply must still be disabled after it.
        QCOMPARE(static_cast<IconWidgetItem *>(serviceSets->currentItem())->iconset().name(),
            QStringLiteral("Kivora Roster"));
        QVERIFY(!window->applyButton()->isEnabled());
        QVERIFY(clickTab(inner, QStringLiteral("Custom")));
        auto *custom = rosterPage->findChild<QTreeWidget *>(QStringLiteral("tw_customRoster"));
        QCOMPARE(custom->topLevelItemCount(), 1);
        QTest::mouseClick(
            custom->viewport(), Qt::LeftButton, {}, custom->visualItemRect(custom->topLevelItem(0)).center());
        auto *edit = rosterPage->findChild<QLineEdit *>(QStringLiteral("le_customRoster"));
        QCOMPARE(edit->text(), QStringLiteral("ann@example.org"));
        QCOMPARE(static_cast<IconWidgetItem *>(
                     rosterPage->findChild<IconsetSelect *>(QStringLiteral("iss_customRoster"))->currentItem())
                     ->iconset()
                     .name(),
            QStringLiteral("Kivora Roster"));
        QVERIFY(!window->applyButton()->isEnabled());
        // One typed letter is the first real edit, and Apply must react at once. This also shows
        // that the checks before it were watching a button that can become enabled.
        QTest::keyClicks(edit, QStringLiteral("x"));
        QVERIFY(window->applyButton()->isEnabled());
        QVERIFY(window->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/iconset-roster-custom.png")));

        // Shown again, the Moods tab starts loading; the window goes before it ends.
        QVERIFY(clickTab(icons, QStringLiteral("Moods")));
        QPointer<QThread> loader;
        // The pages share one base type, so the right one is picked by its id. Its thread is kept
        // in a QPointer because the page can no longer be asked once the window is gone.
        for (OptionsTabIconsetBase *page : window->findChildren<OptionsTabIconsetBase *>()) {
            if (page->id() == "iconset_moods")
                loader = page->loadThread();
        }
        QVERIFY(loader);
        // Destroys the window while a load is running and a change is not applied. The loader has
        // to finish and be disposed of without its page.
        delete window;
        QTRY_VERIFY_WITH_TIMEOUT(!loader, 20000);
    }

    // With emoticons switched off, neither restoring nor loading may look like an edit. Restoring
    // may toggle the box, so the toggle count is taken after restoreOptions and must not grow
    // while the list fills.
    void emoticonsOffDoesNotMakeTheDialogDirty()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.ui.emoticons.use-emoticons"), false);
        OptionsTabIconsetEmoticons page(nullptr);
        // The spy is attached before the widget is built, so a signal sent during construction or
        // restoring would be counted as well.
        QSignalSpy changed(&page, &OptionsTab::dataChanged);
        QScopedPointer<QWidget> widget(page.widget());
        auto *box = widget->findChild<QCheckBox *>(QStringLiteral("ck_useEmoticons"));
        int toggles = 0;
        connect(box, &QCheckBox::toggled, this, [&toggles] { ++toggles; });
        page.restoreOptions();
        const int afterRestore = toggles;
        QVERIFY(waitLoaded(widget.get()));
        QCOMPARE(toggles, afterRestore);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!box->isChecked());
        auto *list = widget->findChild<IconsetSelect *>(QStringLiteral("iss_emoticons"));
        const QStringList names = listedNames(list);
        QVERIFY(names.contains(QStringLiteral("Kivora Emoticons")));
        QVERIFY(names.contains(QStringLiteral("KivoraKde")));

        // Only the selected sets are stored, in list order.
        list->clearSelection();
        // Selecting one entry is an edit and has to be reported. The list shows Kivora Emoticons,
        // while applying stores a string list with the folder name kivemo.
        list->item(names.indexOf(QStringLiteral("Kivora Emoticons")))->setSelected(true);
        QVERIFY(changed.count() > 0);
        page.applyOptions();
        QCOMPARE(KivOptions::instance()->getOption(QStringLiteral("options.iconsets.emoticons")).toStringList(),
            QStringList { QStringLiteral("kivemo") });
        // Choosing a set does not switch emoticons on; the set list and the switch are separate
        // options.
        QCOMPARE(
            KivOptions::instance()->getOption(QStringLiteral("options.ui.emoticons.use-emoticons")).toBool(), false);
    }

    // The XML holds the tags as entities, so once parsed the name is the literal text <b>Bold</b>
    // set. Title and label must show those characters as they are, and PlainText keeps the labels
    // from reading them as markup.
    void detailsShowOnlyWhatTheSetHasAsPlainText()
    {
        const QString dir = xdg.filePath(QStringLiteral("details/set"));
        // Bare tags would become XML elements inside the name, since icondef() does not escape its
        // arguments. The home address uses a scheme that must not end up clickable.
        QVERIFY(writeFile(dir + QStringLiteral("/icondef.xml"),
            icondef(QStringLiteral("&lt;b&gt;Bold&lt;/b&gt; set"),
                QStringLiteral("<description>&lt;i&gt;plain&lt;/i&gt;</description>"
                               "<home>javascript:alert(1)</home>"))));
        QVERIFY(writeFile(dir + QStringLiteral("/one.png"), pngData()));
        Iconset set;
        QVERIFY(set.load(dir));
        // The dialog is created on the heap and never deleted by the test. Closing it has to lead
        // to its own deletion, which the guard shows by turning null at the end.
        auto *dialog = new IconsetDetailsDlg(nullptr, nullptr, "IconsetDetailsDlg", false);
        QPointer<IconsetDetailsDlg> guard(dialog);
        dialog->displayIconset(set);
        dialog->show();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Iconset Details: <b>Bold</b> set"));
        auto *name = dialog->findChild<QLabel *>(QStringLiteral("lb_name"));
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QCOMPARE(name->text(), QStringLiteral("<b>Bold</b> set"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lb_desc"))->textFormat(), Qt::PlainText);
        // The version row stays visible although the set gives no version, while the date and
        // authors rows are hidden for want of data.
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("lb_version"))->isVisible());
        QVERIFY(!dialog->findChild<QLabel *>(QStringLiteral("lb_date"))->isVisible());
        QVERIFY(!dialog->findChild<QLabel *>(QStringLiteral("lb_authors"))->isVisible());
        auto *home = dialog->findChild<QLabel *>(QStringLiteral("lb_home"));
        // A script address is only shown, never a link.
        QCOMPARE(home->textFormat(), Qt::PlainText);
        // With this attribute mouse events pass the label by, so a click on the address cannot
        // reach it.
        QVERIFY(home->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(dialog->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/iconset-details.png")));
        dialog->close();
        QTRY_VERIFY(!guard);
    }

    // Each row gives extra meta elements, the widgets that must then be visible, and the expected
    // date and author texts. The visible widgets are compared as an ordered list, so additions to
    // always must follow the order in which the test walks the names.
    void detailsRowsFollowWhatTheDefinitionGives_data()
    {
        QTest::addColumn<QString>("meta");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("authors");
        const QStringList always { "lb_name", "lb_version" };
        QTest::newRow("name only") << QString() << always << QString() << QString();
        // The definition uses the ISO form, and the dialog must show it in the locale's short
        // format. The expected text is computed, not written out, so the row holds under any
        // locale.
        QTest::newRow("ISO date") << "<creation>2026-12-17</creation>" << (always + QStringList { "lb_date" })
                                  << QLocale().toString(QDate(2026, 12, 17), QLocale::ShortFormat) << QString();
        // 17.12.2026 is not in ISO form. The date row is still expected to appear, but with an
        // empty text.
        QTest::newRow("other date") << "<creation>17.12.2026</creation>" << (always + QStringList { "lb_date" })
                                    << QString() << QString();
        // Authors are separated by an empty line, and a JID goes on an indented line of its own
        // below the name.
        QTest::newRow("two authors") << "<author>Ann</author><author jid=\"bob@example.org\">Bob</author>"
                                     << (always + QStringList { "ptv_authors" }) << QString()
                                     << QStringLiteral("Ann\n\nBob\n  JID: bob@example.org");
        QTest::newRow("web home") << "<home>https://example.org/set</home>" << (always + QStringList { "lb_home" })
                                  << QString() << QString();
    }

    // Shows one set in two dialogs. The first is used for the checks; the second is there to prove
    // that closing and deleting the first leaves it open.
    void detailsRowsFollowWhatTheDefinitionGives()
    {
        QFETCH(QString, meta);
        QFETCH(QStringList, shown);
        QFETCH(QString, date);
        QFETCH(QString, authors);
        // The folder is named after the data row, so no row reads files written for another one.
        const QString dir = xdg.filePath(QStringLiteral("details/") + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(writeFile(dir + QStringLiteral("/icondef.xml"), icondef(QStringLiteral("Kivora Set"), meta)));
        QVERIFY(writeFile(dir + QStringLiteral("/one.png"), pngData()));
        Iconset set;
        QVERIFY(set.load(dir));
        QPointer<IconsetDetailsDlg> first = new IconsetDetailsDlg(nullptr, nullptr, "IconsetDetailsDlg", false);
        QPointer<IconsetDetailsDlg> second = new IconsetDetailsDlg(nullptr, nullptr, "IconsetDetailsDlg", false);
        for (IconsetDetailsDlg *dialog : { first.data(), second.data() }) {
            dialog->displayIconset(set);
            dialog->show();
        }
        QCOMPARE(first->windowTitle(), QStringLiteral("Iconset Details: Kivora Set"));
        // Collects the visible widgets in the fixed order of the loop below, which is the order
        // the data rows rely on.
        QStringList visible;
        for (const char *name : { "lb_name", "lb_version", "lb_date", "lb_home", "lb_desc", "ptv_authors" }) {
            if (first->findChild<QWidget *>(QLatin1String(name))->isVisible())
                visible << QLatin1String(name);
        }
        QCOMPARE(visible, shown);
        QCOMPARE(first->findChild<QLabel *>(QStringLiteral("lb_version"))->text(), QString());
        // Depends on whether the row shows a date and not on the date text, because the "other
        // date" row expects an empty text and has to be compared too.
        if (shown.contains(QStringLiteral("lb_date")))
            QCOMPARE(first->findChild<QLabel *>(QStringLiteral("lb_date"))->text(), date);
        if (!authors.isEmpty()) {
            QString text = first->findChild<QTextEdit *>(QStringLiteral("ptv_authors"))->toPlainText();
            // The view indents with no-break spaces, while the expected text has plain ones, so
            // they are made equal first.
            text.replace(QChar::Nbsp, QLatin1Char(' '));
            QCOMPARE(text, authors);
        }
        if (shown.contains(QStringLiteral("lb_home")))
            QCOMPARE(first->findChild<URLLabel *>(QStringLiteral("lb_home"))->url(),
                QStringLiteral("https://example.org/set"));
        // Two windows of one set are independent.
        first->close();
        QTRY_VERIFY(!first);
        // Testing second first matters: if closing one dialog had destroyed both, the pointer
        // would be null and isVisible() could not be called.
        QVERIFY(second && second->isVisible());
        second->close();
        QTRY_VERIFY(!second);
    }

    // The limit lies between ten and eleven characters. Ten stay whole; eleven become the first
    // nine plus three dots, so abcdefghijk turns into abcdefghi...
    void clipCustomText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("eleven") << "abcdefghijk"
                                << "abcdefghi...";
        QTest::newRow("ten") << "abcdefghij"
                             << "abcdefghij";
    }

    // The function is called on the class without a page, which tests the rule apart from the tree
    // that displays its result.
    void clipCustomText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(OptionsTabIconsetRoster::clipCustomText(text), shown);
    }

    void rosterApplyKeepsOrderAndUninstalledSets()
    {
        OptionsTree *options = KivOptions::instance();
        // Clears the service map with its entries, so that sms is the one service stored before
        // the page is applied.
        options->removeOption(QStringLiteral("options.iconsets.service-status"), true);
        options->setOption(options->mapPut(QStringLiteral("options.iconsets.service-status"), QStringLiteral("sms"))
                + QStringLiteral(".iconset"),
            QStringLiteral("not-installed.jisp"));
        // Rule a1 is written before a0, yet the tree has to list a0 first: the order follows the
        // entry names and not the time of writing.
        options->setOption(QStringLiteral("options.iconsets.custom-status.a1.regexp"), QStringLiteral("second"));
        options->setOption(QStringLiteral("options.iconsets.custom-status.a1.iconset"), QStringLiteral("kivroster"));
        options->setOption(
            QStringLiteral("options.iconsets.custom-status.a0.regexp"), QStringLiteral("first@example.org"));
        options->setOption(QStringLiteral("options.iconsets.custom-status.a0.iconset"), QStringLiteral("kivroster"));
        OptionsTabIconsetRoster page(nullptr);
        QScopedPointer<QWidget> widget(page.widget());
        page.restoreOptions();
        QVERIFY(waitLoaded(widget.get()));
        auto *custom = widget->findChild<QTreeWidget *>(QStringLiteral("tw_customRoster"));
        QCOMPARE(custom->topLevelItemCount(), 2);
        QCOMPARE(custom->topLevelItem(0)->text(0), QStringLiteral("first@exa..."));
        QCOMPARE(custom->topLevelItem(1)->text(0), QStringLiteral("second"));

        // A rule added below the others, typed in by the user.
        QTest::mouseClick(widget->findChild<QPushButton *>(QStringLiteral("pb_customRosterAdd")), Qt::LeftButton);
        auto *edit = widget->findChild<QLineEdit *>(QStringLiteral("le_customRoster"));
        QTest::keyClicks(edit, QStringLiteral("third"));
        page.applyOptions();

        const QVariantList keys = options->mapKeyList(QStringLiteral("options.iconsets.service-status"));
        // Applying writes an entry for each of the 14 services the page knows, although just one
        // was stored before.
        QCOMPARE(keys.size(), 14);
        // Entries are numbered from m0 in this order. sms stands at index 9, which is why its set
        // is read from m9 below; that name must survive although no such set is installed.
        const QStringList order { "muc", "gadugadu", "telegram", "irc", "xmpp", "disk", "mrim", "skype", "rss", "sms",
            "smtp", "transport", "vkontakte", "weather" };
        for (int i = 0; i < order.size(); ++i)
            QCOMPARE(options->getOption(QStringLiteral("options.iconsets.service-status.m%1.key").arg(i)).toString(),
                order.at(i));
        QCOMPARE(options->getOption(QStringLiteral("options.iconsets.service-status.m9.iconset")).toString(),
            QStringLiteral("not-installed.jisp"));
        QCOMPARE(options->getOption(QStringLiteral("options.iconsets.custom-status.a0.regexp")).toString(),
            QStringLiteral("first@example.org"));
        QCOMPARE(options->getOption(QStringLiteral("options.iconsets.custom-status.a1.regexp")).toString(),
            QStringLiteral("second"));
        // The rule typed by the user follows a0 and a1 and is stored as a2.
        QCOMPARE(options->getOption(QStringLiteral("options.iconsets.custom-status.a2.regexp")).toString(),
            QStringLiteral("third"));
        QVERIFY(widget->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/options-iconset_roster.png")));
    }

    // Grabs the contact's row before and after the page applies the red set. The row has to change
    // without a restart or any further action on the window.
    void appliedRosterSetShowsInTheMainWindowAtOnce()
    {
        QVERIFY(KivIconset::instance()->loadAll());
        // Offline contacts are shown too, so that the row's presence does not depend on the
        // contact's status.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.contactlist.show.offline-contacts"), true);
        auto *environment = new TestEnvironment;
        auto *contactList = new KivContactList(environment, environment);
        auto *window = new MainWin(false, false, contactList);
        // The contact comes from the roster in the account record, so no connection is needed for
        // it to exist.
        UserAccount record;
        record.id = QStringLiteral("Work");
        record.name = QStringLiteral("Work");
        record.jid = QStringLiteral("work@example.org");
        XMPP::RosterItem ann { XMPP::Jid(QStringLiteral("ann@example.org")) };
        ann.setName(QStringLiteral("Ann"));
        record.roster.append(ann);
        auto *account = new KivAccount(record, contactList);
        KivContact *contact = account->findContact(XMPP::Jid(QStringLiteral("ann@example.org")));
        QVERIFY(contact);
        UserListItem item = contact->userListItem();
        item.userResourceList().append(
            ContactResource(XMPP::Resource(QStringLiteral("pc"), XMPP::Status(XMPP::Status::Online))));
        contact->update(item);
        contact->updateStatus();
        auto *roster = new KivRosterWidget;
        roster->setContactList(contactList);
        window->setRosterWidget(roster);
        window->resize(320, 400);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        KivContactListView *view = roster->contactListView();
        // Goes from the contact to its index in the real model, then through the proxy to a
        // rectangle in the viewport. It is worked out anew on each call, as the layout can change
        // while events run. A contact without a row gives an empty rectangle, because value(0) on
        // an empty list is an invalid index.
        auto annRow = [view, contact] {
            const QModelIndexList real = view->realModel()->indexesForContact(contact);
            const QModelIndex index = real.isEmpty() ? QModelIndex() : view->proxyIndexes(real).value(0);
            return index.isValid() ? view->visualRect(index) : QRect();
        };
        QTRY_VERIFY(!annRow().isEmpty());
        const QImage before = view->viewport()->grab(annRow()).toImage();
        // The row must be free of red beforehand, or finding red later would prove nothing about
        // the applied set.
        QVERIFY(!hasRed(before));

        OptionsTabIconsetRoster page(nullptr);
        QScopedPointer<QWidget> widget(page.widget());
        page.restoreOptions();
        QVERIFY(waitLoaded(widget.get()));
        auto *list = widget->findChild<IconsetSelect *>(QStringLiteral("iss_defRoster"));
        list->setCurrentRow(listedNames(list).indexOf(QStringLiteral("Kivora Roster")));
        page.applyOptions();
        QCOMPARE(KivOptions::instance()->getOption(QStringLiteral("options.iconsets.status")).toString(),
            QStringLiteral("kivroster"));
        QImage after;
        // The macro evaluates its expression again on each try, so the comma expression grabs a
        // fresh picture and then tests it. The outer parentheses keep the comma from splitting the
        // macro's arguments, and after is declared outside so that the last picture can be
        // compared below.
        QTRY_VERIFY_WITH_TIMEOUT((after = view->viewport()->grab(annRow()).toImage(), hasRed(after)), 10000);
        QVERIFY(after != before);
        QVERIFY(window->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/iconset-roster-applied.png")));
        // The window goes first, while the environment behind the contacts it displays still
        // exists.
        delete window;
        delete environment;
    }
};

KIVORA_TEST(IconsetPagesTest)
#include "tst_iconsetpages.moc"
