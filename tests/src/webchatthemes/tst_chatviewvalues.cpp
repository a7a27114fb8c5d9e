/*
 * Feeds values, options, cached entries and files into the code behind the chat pages and compares
 * the text, map or listing that comes out. Most cases put a ChatViewThemeJSUtil on a bare
 * ChatViewThemePrivate with a null provider, so no theme has to be loaded. The loader and listing
 * cases first write real files below the test data directory, because the providers look for
 * themes there. Options go through the shared KivOptions::instance(), and no case here resets
 * them, so a value set in one case can still be in effect in the next.
 */
#include "chatviewcon.h"
#include "chatviewjsloader.h"
#include "chatviewtheme_p.h"
#include "chatviewthemejsutil.h"
#include "chatviewthemeprovider.h"
#include "kivoptions.h"
#include "testdatadir.h"
#include "testregistry.h"
#include "testwait.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QColor>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

// Values the pages evaluate as script literals, the page utility object's answers and
// the providers' listing, without a web engine.
class ChatViewValuesTest : public QObject {
    Q_OBJECT

private slots:
    void valuesBecomeScriptLiterals_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("literal");
        // The month keeps its calendar number and the shift to the script's zero-based months is
        // written out: 5 March becomes "3-1", which the page evaluates to 2.
        QTest::newRow("date-time") << QVariant(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)))
                                   << QStringLiteral("new Date(2024,3-1,5,14,7,9)");
        QTest::newRow("date") << QVariant(QDate(2024, 12, 31)) << QStringLiteral("new Date(2024,12-1,31)");
        // A CR LF pair and a lone CR each become one line feed, so the three break characters in
        // this input give two breaks in the literal.
        QTest::newRow("quote and line break")
            << QVariant(QStringLiteral("say \"hi\"\r\nthen\rbye")) << QStringLiteral("\"say \\\"hi\\\"\\nthen\\nbye\"");
        // One backslash goes in and two come out, so the page's parser reads one again; the
        // expected literal is six characters long, quotes included.
        QTest::newRow("backslash") << QVariant(QStringLiteral("a\\b")) << QStringLiteral("\"a\\\\b\"");
        // Older script engines end a line at these two separators even inside a string, which
        // would break the literal, so they have to leave as escapes and not as raw characters.
        QTest::newRow("line separators") << QVariant(QStringLiteral("a\u2028b\u2029c"))
                                         << QStringLiteral("\"a\\u2028b\\u2029c\"");
        QTest::newRow("colour") << QVariant(QColor(Qt::red)) << QStringLiteral("\"#ff0000\"");
        // Each item is escaped on its own before the list is joined: the quote inside the first
        // one gains a backslash, while the quotes around it do not.
        QTest::newRow("string list") << QVariant(QStringList { QStringLiteral("a\""), QStringLiteral("b") })
                                     << QStringLiteral("[\"a\\\"\",\"b\"]");
        // Lists are converted item by item and recursively, so the number and the boolean stay
        // bare, the string gets quotes and the inner list gets brackets of its own.
        QTest::newRow("nested list") << QVariant(QVariantList { 1, QStringLiteral("x"), QVariantList { true } })
                                     << QStringLiteral("[1,\"x\",[true]]");
        QTest::newRow("map") << QVariant(QVariantMap { { QStringLiteral("k"), 2 } }) << QStringLiteral("{\"k\":2}");
        QTest::newRow("bool") << QVariant(false) << QStringLiteral("false");
        QTest::newRow("number") << QVariant(42) << QStringLiteral("42");
    }

    void valuesBecomeScriptLiterals()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, literal);
        // The comparison is on the exact text, so even a blank after a comma would fail, although
        // the script would evaluate to the same value.
        QCOMPARE(variantToJS(value), literal);
    }

    void coloursWithOpacity_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<float>("opacity");
        QTest::addColumn<QString>("rgba");
        QTest::newRow("half") << QStringLiteral("ff0000") << 0.5f << QStringLiteral("rgba(255,0,0,128)");
        QTest::newRow("opaque") << QStringLiteral("00ff7f") << 1.0f << QStringLiteral("rgba(0,255,127,255)");
        // The colour comes as six hex digits without a leading hash sign, two for each channel:
        // 10, 20 and 30 give 16, 32 and 48.
        QTest::newRow("clear") << QStringLiteral("102030") << 0.0f << QStringLiteral("rgba(16,32,48,0)");
    }

    void coloursWithOpacity()
    {
        QFETCH(QString, hex);
        QFETCH(float, opacity);
        QFETCH(QString, rgba);
        // The theme is declared before the utility object that is given its address, so it is
        // destroyed after it. The same order is kept in the other cases.
        ChatViewThemePrivate theme(nullptr);
        ChatViewThemeJSUtil util(&theme);
        QCOMPARE(util.hex2rgba(hex, opacity), rgba);
    }

    // The answers are script text, not plain values: a boolean comes back as true, a string with
    // its quotes and a list with its brackets. A refused name gives an empty string from kivOption
    // and an empty place in the array from kivOptions.
    void pagesReadOnlyTheInterfaceOptions()
    {
        ChatViewThemePrivate theme(nullptr);
        ChatViewThemeJSUtil util(&theme);
        KivOptions *options = KivOptions::instance();
        options->setOption(QStringLiteral("options.ui.muc.hide-on-autojoin"), true);
        options->setOption(QStringLiteral("options.ui.muc.highlight-words"),
            QStringList { QStringLiteral("Kivora"), QStringLiteral("say \"x\"") });
        QCOMPARE(util.kivOption(QStringLiteral("options.ui.muc.hide-on-autojoin")), QStringLiteral("true"));
        QCOMPARE(util.kivOption(QStringLiteral("options.ui.muc.highlight-words")),
            QStringLiteral("[\"Kivora\",\"say \\\"x\\\"\"]"));
        // This case does not set the theme option, so it relies on the value in effect. A case
        // that changes it in the same process has to put this one back.
        QCOMPARE(util.kivOption(QStringLiteral("options.ui.muc.theme")), QStringLiteral("\"kiv/new_classic\""));

        // Account settings and everything outside the interface stay with the program.
        options->setOption(QStringLiteral("accounts.a0.password"), QStringLiteral("secret"));
        // The pattern is a regular expression, hence the escaped dots. It takes up one matching
        // message and the case fails if none comes, so a refusal has to leave a warning.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("accounts\\.a0\\.password")));
        QCOMPARE(util.kivOption(QStringLiteral("accounts.a0.password")), QString());
        // Asked a second time, because the refusal must not depend on this being the first request
        // for the name.
        QCOMPARE(util.kivOption(QStringLiteral("accounts.a0.password")), QString());
        // The refused name keeps its place as a hole between the commas, so the answer to the
        // third name is still found at index 2 by a page that unpacks the array in the order it
        // asked.
        QCOMPARE(util.kivOptions({ QStringLiteral("options.ui.muc.hide-on-autojoin"),
                     QStringLiteral("accounts.a0.password"), QStringLiteral("options.ui.muc.log-width") }),
            QStringLiteral("[true,,500]"));
    }

    // The four changes are made without returning to the event loop, and wait() then lets it run.
    // They have to arrive as one signal whose list keeps the order of the changes and leaves out
    // the account option.
    void optionChangesReachThePageAsOneReport()
    {
        ChatViewThemePrivate theme(nullptr);
        ChatViewThemeJSUtil util(&theme);
        QSignalSpy changed(&util, qOverload<const QStringList &>(&ChatViewThemeJSUtil::optionsChanged));
        KivOptions *options = KivOptions::instance();
        options->setOption(QStringLiteral("options.ui.muc.log-width"), 501);
        options->setOption(QStringLiteral("accounts.a0.resource"), QStringLiteral("Kivora"));
        options->setOption(QStringLiteral("options.ui.muc.roster-width"), 151);
        // The width changes a second time, so its name is expected twice in the report: the list
        // is a record of changes, not a set of names.
        options->setOption(QStringLiteral("options.ui.muc.log-width"), 502);
        QVERIFY(changed.wait(2000));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toStringList(),
            QStringList({ QStringLiteral("options.ui.muc.log-width"), QStringLiteral("options.ui.muc.roster-width"),
                QStringLiteral("options.ui.muc.log-width") }));
        // Nothing changed: nothing reported.
        changed.clear();
        // Gives a late second report 50 ms to turn up before the count is read; without the pause
        // the check would pass too early.
        KivoraTest::expectNothingFor(50);
        QCOMPARE(changed.size(), 0);
    }

    // Covers the two date formatters, which take different pattern languages, and the cache reads.
    // In the overlong case the pattern is shorter than its result, since each two-character %Y
    // grows to a four-digit year, so the limit has to be applied to the result.
    void datesAndCache()
    {
        ChatViewThemePrivate theme(nullptr);
        // Put straight into the theme's cache; the utility object has to find it there through the
        // theme it was given.
        theme.cache.insert(QStringLiteral("known"), QStringLiteral("value"));
        ChatViewThemeJSUtil util(&theme);
        const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
        // Qt's own pattern letters: without an AM/PM mark, hh counts 24 hours, so 14:07 stays 14.
        QCOMPARE(util.formatDate(when, QStringLiteral("yyyy-MM-dd hh:mm")), QStringLiteral("2024-03-05 14:07"));
        QCOMPARE(util.strftime(when, QStringLiteral("%Y/%m/%d")), QStringLiteral("2024/03/05"));
        // A result that does not fit in 256 bytes gives nothing rather than a cut one.
        QCOMPARE(util.strftime(when,
                     QString(130, QLatin1Char('x'))
                         + QStringLiteral("%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y")),
            QString());
        // An unknown key is not dropped from the answer: it is there with an invalid value, so a
        // page finds an entry for each name it asked for.
        const QVariantMap values = util.loadFromCacheMulti({ QStringLiteral("known"), QStringLiteral("unknown") });
        QCOMPARE(values.value(QStringLiteral("known")).toString(), QStringLiteral("value"));
        QVERIFY(values.contains(QStringLiteral("unknown")));
        QVERIFY(!values.value(QStringLiteral("unknown")).isValid());
        QVERIFY(!util.cache(QStringLiteral("unknown")).isValid());
    }

    // Each refused path leads to a file that was written beforehand, so an empty answer means a
    // refusal and not a missing file. The package is testkind/reader, its neighbour is
    // testkind/other, and the directory above both is the one getFileContentsFromAdapterDir reads
    // from.
    void loaderReadsOnlyInsideThePackage()
    {
        const QString root = testDataDir() + QStringLiteral("/themes/chatview");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/testkind/reader/img")));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/testkind/other")));
        QVERIFY(QDir().mkpath(testDataDir() + QStringLiteral("/private")));
        // True only when all bytes were written. WriteOnly empties an existing file first, so
        // leftovers of an earlier run do not matter, and the file closes when the lambda returns.
        const auto write = [](const QString &path, const QByteArray &data) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
        };
        QVERIFY(write(root + QStringLiteral("/testkind/reader/index.html"), "<p>Kivora</p>"));
        QVERIFY(write(root + QStringLiteral("/testkind/reader/img/a.png"), "png"));
        QVERIFY(write(root + QStringLiteral("/testkind/other/secret.txt"), "other theme"));
        QVERIFY(write(root + QStringLiteral("/testkind/helper.js"), "var kivoraHelper = 1;"));
        QVERIFY(write(testDataDir() + QStringLiteral("/private/notes.txt"), "not for pages"));

        QObject controller;
        ChatViewThemeProvider provider(&controller);
        Theme theme = provider.theme(QStringLiteral("testkind/reader"));
        QVERIFY(theme.exists());
        // The pointer is borrowed from the theme, which has to stay alive while the loader uses
        // it. The cast is unchecked and holds because the theme came from a ChatViewThemeProvider.
        auto *data = static_cast<ChatViewThemePrivate *>(theme.priv());
        ChatViewJSLoader loader(data);
        QCOMPARE(loader.getFileContents(QStringLiteral("index.html")), QStringLiteral("<p>Kivora</p>"));
        QCOMPARE(loader.getFileContents(QStringLiteral("../other/secret.txt")), QString());
        // This path starts inside the package and climbs out later: from reader/img two steps up
        // reach testkind, and then other/secret.txt. Looking only at the start of the path would
        // let it through.
        QCOMPARE(loader.getFileContents(QStringLiteral("img/../../other/secret.txt")), QString());
        QCOMPARE(loader.getFileContents(root + QStringLiteral("/testkind/other/secret.txt")), QString());
        // Names are looked up below the given subdirectory. From img, ../index.html names a file
        // that exists in the package itself and is still reported as absent, so a step up out of
        // that subdirectory is refused too.
        QCOMPARE(
            loader.checkFilesExist({ QStringLiteral("a.png"), QStringLiteral("../index.html") }, QStringLiteral("img")),
            QVariantMap({ { QStringLiteral("a.png"), true }, { QStringLiteral("../index.html"), false } }));
        QCOMPARE(loader.checkFilesExist({ QStringLiteral("../other/secret.txt") })
                     .value(QStringLiteral("../other/secret.txt")),
            QVariant(false));
        QCOMPARE(
            loader.getFileContentsFromAdapterDir(QStringLiteral("helper.js")), QStringLiteral("var kivoraHelper = 1;"));
        // Three steps up from testkind pass chatview and themes and reach the test data directory,
        // where private/notes.txt does exist.
        QCOMPARE(loader.getFileContentsFromAdapterDir(QStringLiteral("../../../private/notes.txt")), QString());
        // The map goes from cache key to file name. A refused file must leave no key behind, not
        // even one with an empty value.
        loader.saveFilesToCache({ { QStringLiteral("page"), QStringLiteral("index.html") },
            { QStringLiteral("stolen"), QStringLiteral("../other/secret.txt") } });
        QCOMPARE(data->cache.value(QStringLiteral("page")).toString(), QStringLiteral("<p>Kivora</p>"));
        QVERIFY(!data->cache.contains(QStringLiteral("stolen")));
        // Sorted because the case does not rely on the order of the listing. Files in
        // subdirectories appear with their path relative to the package, and the directories
        // themselves do not appear.
        QStringList files = loader.listFiles();
        files.sort();
        QCOMPARE(files, QStringList({ QStringLiteral("img/a.png"), QStringLiteral("index.html") }));
    }

    void providersListInstalledThemesOnce()
    {
        const QString root = testDataDir() + QStringLiteral("/themes/chatview");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/testkind/folder")));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/othertype/Kivora Blue")));
        // The package stays empty, zero bytes long, and is still expected in the list, so listing
        // must not depend on its contents.
        QFile package(root + QStringLiteral("/testkind/packed.zip"));
        QVERIFY(package.open(QIODevice::WriteOnly));
        package.close();
        QFile stray(root + QStringLiteral("/testkind/notes.txt"));
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.close();

        QObject controller;
        ChatViewThemeProvider chat(&controller);
        GroupChatViewThemeProvider groupChat(&controller);
        const QStringList expected = { QStringLiteral("testkind/folder"), QStringLiteral("testkind/packed.zip"),
            QStringLiteral("othertype/Kivora Blue") };
        // Both providers read the same chatview directory, so the same checks run for each through
        // their common base class.
        for (KivThemeProvider *provider :
            { static_cast<KivThemeProvider *>(&chat), static_cast<KivThemeProvider *>(&groupChat) }) {
            const QStringList ids = provider->themeIds();
            // A count of one rules out a missing id as well as a doubled one. Further ids, such as
            // the package written by the loader case, may be in the list.
            for (const QString &id : expected)
                QVERIFY2(ids.count(id) == 1, qPrintable(id));
            QVERIFY(!ids.contains(QStringLiteral("testkind/notes.txt")));
        }
        // The two providers list the same themes but keep their choice apart: each has its own
        // type name and its own option.
        QCOMPARE(chat.type(), "chatview");
        QCOMPARE(groupChat.type(), "groupchatview");
        QCOMPARE(chat.displayName(), QStringLiteral("Chat Message Style"));
        QCOMPARE(groupChat.displayName(), QStringLiteral("Groupchat Message Style"));
        QCOMPARE(chat.optionsName(), QStringLiteral("options.ui.chat.theme"));
        QCOMPARE(groupChat.optionsName(), QStringLiteral("options.ui.muc.theme"));
        QVERIFY(chat.theme(QStringLiteral("testkind/folder")).exists());
        QVERIFY(!chat.theme(QStringLiteral("testkind/none")).exists());
        // An empty id must not resolve to the theme directory itself, which does exist.
        QVERIFY(!chat.theme(QString()).exists());
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated .moc has to be included
// below it.
KIVORA_TEST(ChatViewValuesTest)

#include "tst_chatviewvalues.moc"
