/*
 * Checks how Theme and its resource loaders find and read files in theme folders and in zip
 * packages. initTestCase() builds one theme folder, a file beside it and two links that lead out
 * of it, and the tests read these without changing them; package() writes zips into the same
 * temporary directory. Files are read through the static Theme::loadData(), through a Theme handle
 * over PlainThemePrivate and through the loader a theme creates. Throughout, a name that leads out
 * of the theme has to count as not found.
 */
#include "testimages.h"
#include "testregistry.h"
#include "testzip.h"

#include "theme.h"
#include "theme_p.h"
#include "themeresourceloader.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <memory>

using KivoraTest::writeFile;
using KivoraTest::ZipEntry;

namespace {

// The least theme kind: found where the test says.
class PlainThemePrivate : public ThemePrivate {
public:
    // An empty path makes a theme that does not exist, enough for the tests of titles and ids. The
    // path is assigned in the body because filePath belongs to the base class and cannot stand in
    // this initialiser list.
    explicit PlainThemePrivate(const QString &path)
        : ThemePrivate(nullptr)
    {
        filePath = path;
    }
    // Looks at the path and not at the disk, so a theme set to absent.zip still claims to exist.
    // In noLoaderForWhatIsNoTheme() the refusal therefore has to come from resourceLoader()
    // itself.
    bool exists() override { return !filePath.isEmpty(); }
};

} // namespace

class ThemeTest : public QObject {
    Q_OBJECT

private:
    // Removes its folder when the test object is destroyed. The tests share it, so names can meet:
    // clean.theme is written by two tests, and each writes its own content before reading.
    QTemporaryDir dir;
    QString theme; // a theme folder: Images/logo.png, a (a file), css/main.css
    QString outside; // a file beside the theme

    // The name matters as much as the entries, since files are also looked for under a folder
    // named after the package. A failed write ends the program, because QVERIFY cannot be used in
    // a function that returns a value.
    QString package(const QString &name, const QList<ZipEntry> &entries)
    {
        const QString path = dir.filePath(name);
        if (!KivoraTest::writeZip(path, entries))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    // Qt Test runs this once, before the other tests. The theme folder is not created separately:
    // writeFile() is relied on to make the folders on the way to a file.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        theme = dir.filePath(QStringLiteral("folder"));
        outside = dir.filePath(QStringLiteral("secret.txt"));
        QVERIFY(writeFile(outside, "secret"));
        QVERIFY(writeFile(theme + QStringLiteral("/Images/logo.png"), "logo"));
        // A plain file without a suffix, so that a path such as a/b can run into a file where a
        // folder would be expected.
        QVERIFY(writeFile(theme + QStringLiteral("/a"), "file a"));
        QVERIFY(writeFile(theme + QStringLiteral("/css/main.css"), "body {}"));
        QVERIFY(QFile::link(outside, theme + QStringLiteral("/escape.txt")));
        // Points at the parent of the theme, so up/secret.txt is the file outside, while up/folder
        // is the theme again. A listing that followed this link would go round in a circle.
        QVERIFY(QFile::link(dir.path(), theme + QStringLiteral("/up")));
    }

    // A new theme already has the name "Unnamed", which wins over the id. The id serves as the
    // title once the name is empty, as the second half shows by clearing it.
    void titleFallsBackToTheId()
    {
        Theme fresh(new PlainThemePrivate(QString()));
        fresh.setId(QStringLiteral("kiv/clean"));
        QCOMPARE(fresh.title(), QStringLiteral("Unnamed"));
        QCOMPARE(fresh.state(), Theme::NotLoaded);
        // The pointer is kept beside the handle so that the test can reach the name directly; it
        // can be used for as long as the handle lives.
        auto *data = new PlainThemePrivate(QString());
        Theme named(data);
        named.setId(QStringLiteral("kiv/clean"));
        data->name.clear();
        QCOMPARE(named.title(), QStringLiteral("kiv/clean"));
    }

    // Setters act on data shared by the copies and do not detach, unlike Qt's implicitly shared
    // classes. A change made through one handle is seen through the others.
    void copiesShareOneTheme()
    {
        Theme first(new PlainThemePrivate(theme));
        Theme second = first;
        second.setId(QStringLiteral("kiv/shared"));
        second.setState(Theme::Loaded);
        QCOMPARE(first.id(), QStringLiteral("kiv/shared"));
        QCOMPARE(first.state(), Theme::Loaded);
    }

    void nullThemeAnswersWithoutData()
    {
        Theme null;
        QVERIFY(!null.isValid());
        QVERIFY(null.id().isEmpty());
        QCOMPARE(null.state(), Theme::Invalid);
        QVERIFY(!null.exists());
        QVERIFY(!null.load(QString()));
        // Starts as true, so that the false checked below proves that the call wrote the flag.
        bool loaded = true;
        QVERIFY(null.loadData(QStringLiteral("a"), &loaded).isEmpty());
        QVERIFY(!loaded);
    }

    // When load() returns false the callback is not called, so a caller must not wait for an
    // answer in that case.
    void baseLoadStartsNothing()
    {
        // The local handle hides the member of the same name, hence this-> for the folder path.
        Theme theme(new PlainThemePrivate(this->theme));
        bool called = false;
        QVERIFY(!theme.load(QString(), [&called](bool) { called = true; }));
        QVERIFY(!called);
        QVERIFY(!theme.hasPreview());
    }

    // An empty expected value means that the file must not be found; the test derives the expected
    // loaded flag from it.
    void folderThemeReadsFiles_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("caseInsensitive");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("exact") << "Images/logo.png" << false << QByteArray("logo");
        QTest::newRow("other case, insensitive") << "images/Logo.PNG" << true << QByteArray("logo");
        QTest::newRow("other case, sensitive") << "images/Logo.PNG" << false << QByteArray();
        // The lookup that ignores case walks the path part by part. At a it meets a file instead
        // of a folder, stops there and returns that file, so the rest of the path has no effect.
        QTest::newRow("a file met on the way") << "a/b" << true << QByteArray("file a");
        QTest::newRow("missing, insensitive") << "images/none.png" << true << QByteArray();
        QTest::newRow("climbing out") << "../secret.txt" << false << QByteArray();
        // The first .. undoes css and the second leaves the theme, so the path starts inside the
        // folder but ends at the file beside it.
        QTest::newRow("climbing out, insensitive") << "css/../../secret.txt" << true << QByteArray();
        QTest::newRow("absolute") << dir.filePath(QStringLiteral("secret.txt")) << false << QByteArray();
        // Neither this name nor the next contains .. or a leading slash, so the text of the path
        // shows nothing unusual. They can be refused just by finding out where the link leads.
        QTest::newRow("link out of the theme") << "escape.txt" << false << QByteArray();
        QTest::newRow("through a linked folder") << "up/secret.txt" << false << QByteArray();
        // Qt opens names that begin with :/ from the program's built-in resources, which would
        // bypass the theme folder altogether.
        QTest::newRow("resource path") << ":/iconsets/system/default/icondef.xml" << false << QByteArray();
    }

    void folderThemeReadsFiles()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, caseInsensitive);
        QFETCH(QByteArray, expected);
        bool loaded = !expected.isEmpty();
        QCOMPARE(Theme::loadData(fileName, theme, caseInsensitive, &loaded), expected);
        QCOMPARE(loaded, !expected.isEmpty());

        // The same through a theme's own data.
        Theme handle(new PlainThemePrivate(theme));
        handle.setCaseInsensitive(caseInsensitive);
        QCOMPARE(handle.loadData(fileName), expected);
    }

    void missingPartIsReported()
    {
        // Announced before the call, since ignoreMessage() expects messages that are still to come
        // and fails the test if they do not appear. The message names the first part without a
        // match: looking for images/x below css stops at images, so x is not mentioned.
        QTest::ignoreMessage(
            QtDebugMsg, qPrintable(QStringLiteral("Theme::loadData Not found: %1/css/images").arg(theme)));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Theme::loadData Not found: .*/none")));
        QVERIFY(Theme::loadData(QStringLiteral("images/x"), theme + QStringLiteral("/css"), true).isEmpty());
        QVERIFY(Theme::loadData(QStringLiteral("none/x"), theme, true).isEmpty());
    }

    // An entry may lie at the top of the zip or in a folder named after the package; the file name
    // asked for does not include that folder.
    void packageThemeReadsFiles_data()
    {
        QTest::addColumn<QString>("packageName");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("caseInsensitive");
        QTest::addColumn<bool>("found");
        QTest::newRow("at the top") << "top.zip"
                                    << "main.css"
                                    << "main.css" << false << true;
        QTest::newRow("with a leading slash") << "slash.jisp"
                                              << "/main.css"
                                              << "main.css" << false << true;
        QTest::newRow("under the package's name") << "clean.theme"
                                                  << "clean/main.css"
                                                  << "main.css" << false << true;
        // Just the last suffix is removed to get the folder name, so my.clean.theme leads to
        // my.clean and not to my.
        QTest::newRow("under a dotted name") << "my.clean.theme"
                                             << "my.clean/main.css"
                                             << "main.css" << false << true;
        // The folder has to match the package: other.theme would need other/main.css, so an entry
        // under clean/ is not found.
        QTest::newRow("under another folder") << "other.theme"
                                              << "clean/main.css"
                                              << "main.css" << false << false;
        QTest::newRow("other case, insensitive") << "case.zip"
                                                 << "Main.CSS"
                                                 << "main.css" << true << true;
        // The entry is there, but a file ending in .ZIP does not count as a package, which agrees
        // with recognisesPackages().
        QTest::newRow("capital suffix") << "upper.ZIP"
                                        << "main.css"
                                        << "main.css" << false << false;
        QTest::newRow("climbing out") << "up.zip"
                                      << "main.css"
                                      << "../up/main.css" << false << false;
    }

    void packageThemeReadsFiles()
    {
        QFETCH(QString, packageName);
        QFETCH(QString, entry);
        QFETCH(QString, fileName);
        QFETCH(bool, caseInsensitive);
        QFETCH(bool, found);
        const QString path = package(packageName, { { entry, "p {}" } });
        // Starts as the opposite of the expected result, so a call that left the flag alone would
        // fail the comparison.
        bool loaded = !found;
        QCOMPARE(Theme::loadData(fileName, path, caseInsensitive, &loaded), found ? QByteArray("p {}") : QByteArray());
        QCOMPARE(loaded, found);
    }

    void recognisesPackages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isPackage");
        QTest::newRow("zip") << "x.zip" << true;
        QTest::newRow("jisp") << "x.jisp" << true;
        QTest::newRow("theme") << "x.theme" << true;
        QTest::newRow("capital ZIP") << "x.ZIP" << false;
        QTest::newRow("other suffix") << "x.tar" << false;
        QTest::newRow("folder named x.zip") << "folder.zip" << false;
        QTest::newRow("missing") << "missing.zip" << false;
    }

    void recognisesPackages()
    {
        QFETCH(QString, name);
        QFETCH(bool, isPackage);
        // mkpath() also succeeds when the folder is already there, so repeating it for each data
        // row does no harm.
        QDir(dir.path()).mkpath(QStringLiteral("folder.zip"));
        // The two excluded names must stay a folder and an absent file. The others hold two
        // letters and are no readable zip, which shows that recognition goes by suffix and by
        // being a file, not by content.
        if (name != QLatin1String("missing.zip") && name != QLatin1String("folder.zip"))
            QVERIFY(writeFile(dir.filePath(name), "PK"));
        QCOMPARE(Theme::isThemePackage(QFileInfo(dir.filePath(name))), isPackage);
    }

    void folderLoaderListsAndFindsFiles()
    {
        const QString folder = dir.filePath(QStringLiteral("listed"));
        QVERIFY(writeFile(folder + QStringLiteral("/a.css"), "a"));
        QVERIFY(writeFile(folder + QStringLiteral("/img/B.png"), "b"));
        Theme theme(new PlainThemePrivate(folder));
        theme.setCaseInsensitive(true);
        // resourceLoader() gives the caller a new object to own, hence the unique_ptr. It can also
        // be null, as noLoaderForWhatIsNoTheme() shows.
        std::unique_ptr<Theme::ResourceLoader> loader(theme.resourceLoader());
        QVERIFY(dynamic_cast<FSResourceLoader *>(loader.get()));
        QStringList files = loader->listFiles();
        // Sorted because the order of a directory listing is not something to rely on. The names
        // are relative to the theme folder and keep the case they have on disk.
        files.sort();
        QCOMPARE(files, QStringList({ QStringLiteral("a.css"), QStringLiteral("img/B.png") }));
        QVERIFY(loader->fileExists(QStringLiteral("IMG/b.PNG")));
        QCOMPARE(loader->loadData(QStringLiteral("img/b.png")), QByteArray("b"));
        QVERIFY(!loader->fileExists(QStringLiteral("img/c.png")));

        // The counterpart without case folding: the file is img/B.png, so img/b.png must not be
        // found here although the loader above accepts it.
        FSResourceLoader exact { QDir(folder), false };
        QVERIFY(!exact.fileExists(QStringLiteral("img/b.png")));
        QVERIFY(exact.loadData(QStringLiteral("img/b.png")).isEmpty());
    }

    void folderLoaderStaysInItsFolder_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("parent") << "../secret.txt";
        QTest::newRow("parent inside") << "css/../../secret.txt";
        QTest::newRow("absolute") << dir.filePath(QStringLiteral("secret.txt"));
        QTest::newRow("link out") << "escape.txt";
        QTest::newRow("linked folder") << "up/secret.txt";
    }

    void folderLoaderStaysInItsFolder()
    {
        QFETCH(QString, fileName);
        // Both modes are tried because ignoring case means matching names part by part, and that
        // walk has to respect the folder's limits just as the exact lookup does.
        for (bool caseInsensitive : { false, true }) {
            FSResourceLoader loader(QDir(theme), caseInsensitive);
            QVERIFY(loader.loadData(fileName).isEmpty());
            QVERIFY(!loader.fileExists(fileName));
            QVERIFY(!loader.listFiles().contains(fileName));
        }
    }

    void packageLoaderRefusesUnsafeEntries()
    {
        ZipEntry link { QStringLiteral("linked/link.css"), outside.toUtf8() };
        // Marks the entry as a Unix symbolic link. The content of such an entry is the path it
        // points to, here the file outside the theme.
        link.unixMode = 0120777;
        const QString path = package(QStringLiteral("linked.zip"),
            { link, { QStringLiteral("linked/../../secret.txt"), "climbing" },
                { QStringLiteral("linked/main.css"), "main" } });
        Theme theme(new PlainThemePrivate(path));
        std::unique_ptr<Theme::ResourceLoader> loader(theme.resourceLoader());
        QVERIFY(loader);
        // The link and the climbing entry are left out of the listing. Listed names keep the
        // package's folder, while loadData() is asked for main.css without it.
        QCOMPARE(loader->listFiles(), QStringList({ QStringLiteral("linked/main.css") }));
        QVERIFY(!loader->fileExists(QStringLiteral("link.css")));
        QVERIFY(loader->loadData(QStringLiteral("link.css")).isEmpty());
        bool loaded = true;
        QVERIFY(Theme::loadData(QStringLiteral("link.css"), path, true, &loaded).isEmpty());
        QVERIFY(!loaded);
        // An ordinary entry in the same zip can still be read, so refused entries do not make the
        // whole package unusable.
        QCOMPARE(Theme::loadData(QStringLiteral("main.css"), path, false, &loaded), QByteArray("main"));
    }

    void packageLoaderReadsUnderItsPrefix()
    {
        // main.css occurs twice with different contents, so the bytes returned tell which one was
        // picked: the entry under clean/ comes before the one at the top.
        const QString path = package(QStringLiteral("clean.theme"),
            { { QStringLiteral("clean/main.css"), "main" }, { QStringLiteral("/top.css"), "top" },
                { QStringLiteral("main.css"), "not this one" } });
        Theme theme(new PlainThemePrivate(path));
        std::unique_ptr<Theme::ResourceLoader> loader(theme.resourceLoader());
        QVERIFY(dynamic_cast<ZipResourceLoader *>(loader.get()));
        QCOMPARE(loader->loadData(QStringLiteral("main.css")), QByteArray("main"));
        QCOMPARE(loader->loadData(QStringLiteral("top.css")), QByteArray("top"));
        QVERIFY(loader->fileExists(QStringLiteral("top.css")));
        QVERIFY(!loader->fileExists(QStringLiteral("none.css")));
        // From clean/ this path would lead back to an entry that exists, yet it is refused: a name
        // with .. is not resolved first and then judged by where it ends.
        QVERIFY(loader->loadData(QStringLiteral("../clean/main.css")).isEmpty());
        QVERIFY(!loader->fileExists(QStringLiteral("../clean/main.css")));
        // The listing counts the entries as stored, including the top main.css that a lookup by
        // name passes over.
        QCOMPARE(loader->listFiles().size(), 3);

        Theme other(new PlainThemePrivate(path));
        other.setCaseInsensitive(true);
        std::unique_ptr<Theme::ResourceLoader> insensitive(other.resourceLoader());
        // MAIN.css matches both entries when case is ignored, and the one under the package's
        // folder still comes first.
        QCOMPARE(insensitive->loadData(QStringLiteral("MAIN.css")), QByteArray("main"));
    }

    void noLoaderForWhatIsNoTheme()
    {
        // Three cases for which the result is null: no path at all, a file that is not a package,
        // and a package name with no file behind it.
        for (const QString &path :
            { QString(), dir.filePath(QStringLiteral("secret.txt")), dir.filePath(QStringLiteral("absent.zip")) }) {
            Theme theme(new PlainThemePrivate(path));
            QVERIFY(!theme.resourceLoader());
        }
        // The suffix is right but the content cannot be opened as a zip. The caller then gets null
        // as well, not a loader that finds nothing.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("broken.zip")), "not a zip"));
        Theme broken(new PlainThemePrivate(dir.filePath(QStringLiteral("broken.zip"))));
        QVERIFY(!broken.resourceLoader());
    }
};

KIVORA_TEST(ThemeTest)
#include "tst_themes.moc"
