/*
 * Checks command-line parsing, help output and text wrapping against the program's option table. A
 * row's arguments become a C-style argument vector, which a fresh table parses; the resulting hash
 * and the count of leading arguments are then compared with the row. In the hash a null value
 * means that no value was given, an empty one that the value was given as empty, and the empty key
 * holds a positional argument. Parsing ends at a uri, which the count leaves out.
 */
#include "testregistry.h"

#include "simplecli.h"

#include <QtTest/QTest>

namespace {

// The program's own table, as its command-line class defines it.
class ProgramCli : public SimpleCli {
public:
    ProgramCli()
    {
        addSwitch("choose-profile", QStringLiteral("Choose a profile."));
        addSwitch("help", QStringLiteral("Show this help message and exit."));
        // An alias can only be added after the option it names. Help prints just the first alias
        // added, so "-h" is shown there and "-?" is not, though both work.
        addAlias("h", "help");
        addAlias("?", "help");
        addValueOption("profile", QStringLiteral("PROFILE"), QStringLiteral("Use a profile."));
        addSwitch("quit", QStringLiteral("Quit the running instance."));
        addSwitch("receive-next-event", QStringLiteral("Open the next event waiting in the running instance."));
        addSwitch("remote", QStringLiteral("Force remote mode."));
        addValueOption("status", QStringLiteral("STATUS"),
            QStringLiteral("Set the status: online, chat, away, xa, dnd or offline. With --remote it changes "
                           "the status of the running instance."));
        addValueOption("status-message", QStringLiteral("MSG"), QStringLiteral("Set the status message."));
        addSwitch("swrender", QStringLiteral("Draw everything in software."));
        addValueOption("uri", QStringLiteral("URI"), QStringLiteral("Open an XMPP address."));
        addSwitch("version", QStringLiteral("Show the version and exit."));
        addAlias("v", "version");
    }
};

using Result = QHash<QByteArray, QByteArray>;

// Puts a program name in front, as in a real argument vector, so the leading count starts at 1:
// "-h" alone gives 2. Parsing stops at "uri".
Result parse(const QList<QByteArray> &arguments, int *leading = nullptr)
{
    QList<QByteArray> storage = { "kivora" };
    storage += arguments;
    std::vector<char *> argv;
    // The pointers lead into the byte arrays in storage, so storage must not change after this
    // loop and has to outlive the parsing. data() detaches each array, so the caller's copies
    // cannot be written to.
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    ProgramCli cli;
    return cli.parse(int(argv.size()), argv.data(), { "uri" }, leading);
}

} // namespace

class SimpleCliTest : public QObject {
    Q_OBJECT

private slots:
    void parsesTheProgramTable_data()
    {
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<Result>("expected");
        QTest::addColumn<int>("leading");

        const Result help = { { "help", QByteArray() } };
        QTest::newRow("-h") << QList<QByteArray> { "-h" } << help << 2;
        QTest::newRow("--h") << QList<QByteArray> { "--h" } << help << 2;
        QTest::newRow("/h") << QList<QByteArray> { "/h" } << help << 2;
        QTest::newRow("-?") << QList<QByteArray> { "-?" } << help << 2;
        QTest::newRow("--help") << QList<QByteArray> { "--help" } << help << 2;
        QTest::newRow("value in next") << QList<QByteArray> { "--profile", "work" } << Result { { "profile", "work" } }
                                       << 3;
        QTest::newRow("value after =") << QList<QByteArray> { "--profile=work" } << Result { { "profile", "work" } }
                                       << 2;
        // "--profile=" gives an empty value that is not null, while the switch "--remote" gives a
        // null one.
        QTest::newRow("empty value") << QList<QByteArray> { "--profile=", "--remote" }
                                     << Result { { "profile", QByteArray("") }, { "remote", QByteArray() } } << 3;
        // A value option takes the next argument whatever it looks like, so no "remote" entry
        // appears.
        QTest::newRow("value looks like an option")
            << QList<QByteArray> { "--profile", "--remote" } << Result { { "profile", "--remote" } } << 3;
        QTest::newRow("first value wins")
            << QList<QByteArray> { "--status=away", "--status=dnd" } << Result { { "status", "away" } } << 3;
        // A switch takes no value, so the argument leaves no entry and is not counted: the 1 is
        // the program name.
        QTest::newRow("switch with value dropped") << QList<QByteArray> { "--quit=1" } << Result {} << 1;
        // An xmpp address as the very first argument is taken as the uri, with its equals sign
        // kept. It ends the parsing, so "--quit" is not seen and only the program name counts.
        QTest::newRow("leading xmpp uri") << QList<QByteArray> { "xmpp:someone?message;body=a=b", "--quit" }
                                          << Result { { "uri", "xmpp:someone?message;body=a=b" } } << 1;
        // The count of 2 covers the program name and "--remote"; the uri and all that follows it
        // stay out.
        QTest::newRow("uri stops parsing") << QList<QByteArray> { "--remote", "--uri", "xmpp:x", "--quit" }
                                           << Result { { "remote", QByteArray() }, { "uri", "xmpp:x" } } << 2;
        QTest::newRow("uri with = stops parsing") << QList<QByteArray> { "--remote", "--uri=xmpp:x", "--quit" }
                                                  << Result { { "remote", QByteArray() }, { "uri", "xmpp:x" } } << 2;
        QTest::newRow("xmpp uri only first") << QList<QByteArray> { "--remote", "xmpp:x" }
                                             << Result { { "remote", QByteArray() }, { QByteArray(), "xmpp:x" } } << 3;
        // Positional arguments are cut at the equals sign too, so "a=b" leaves "a". Then "c" meets
        // the same empty key and loses, since the first value wins.
        QTest::newRow("positional") << QList<QByteArray> { "a=b", "c" } << Result { { QByteArray(), "a" } } << 3;
        // An unknown option keeps a value joined by an equals sign but does not take the next
        // argument, so "next" is positional.
        QTest::newRow("unknown name keeps its value") << QList<QByteArray> { "--colour=red", "next" }
                                                      << Result { { "colour", "red" }, { QByteArray(), "next" } } << 3;
        QTest::newRow("value option last")
            << QList<QByteArray> { "--profile" } << Result { { "profile", QByteArray() } } << 2;
    }

    void parsesTheProgramTable()
    {
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(Result, expected);
        QFETCH(int, leading);
        // No row expects -1, so a count that parse() never wrote would be noticed.
        int leadingArgCount = -1;
        const Result result = parse(arguments, &leadingArgCount);
        QCOMPARE(result, expected);
        // QByteArray compares null and empty as equal, so the comparison above cannot tell a
        // switch from an empty value. The keys are known to match by now, so looking them up in
        // the result is enough.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(result.value(it.key()).isNull(), it.value().isNull());
        QCOMPARE(leadingArgCount, leading);
    }

    void repeatedOptionIsReported()
    {
        QTest::ignoreMessage(QtDebugMsg, "CLI: Ignoring next value ('dnd') for 'status' arg.");
        parse({ "--status=away", "--status=dnd" });
    }

    void aliasOfAnUndefinedOptionIsRefused()
    {
        SimpleCli cli;
        QTest::ignoreMessage(QtDebugMsg, "CLI: cannot add alias 'x' because name 'missing' does not exist");
        cli.addAlias("x", "missing");
        cli.addSwitch("one");
        cli.addAlias("a", "one");
        cli.addAlias("b", "one");
        // The refused alias "x" leaves no trace, and "b" is accepted but not printed after "a".
        // With no description the line still ends in the two blanks that would separate it.
        QCOMPARE(cli.helpText(), QStringLiteral("  -a, --one  \n"));
    }

    void helpTextLinesUpDescriptions()
    {
        ProgramCli cli;
        // The text ends in a line break, which would give an empty last part; skipping empty parts
        // keeps it out of the checks below.
        const QStringList lines = cli.helpText(78).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList order;
        for (const QString &line : lines) {
            // An option with an alias starts with two blanks and a dash, one without has its two
            // dashes at column 6. Wrapped description lines start with 30 blanks and match
            // neither.
            if (line.startsWith(QLatin1String("  -")) || line.startsWith(QLatin1String("      --"))) {
                const int dashes = line.indexOf(QLatin1String("--"));
                // Cuts the line down to the bare option name. In "  -h, --help", followed by its
                // description, the dashes are at 6, the text from 8 on starts with "help", and the
                // cut at the first blank leaves just that.
                order += line.mid(dashes + 2).section(QLatin1Char('='), 0, 0).section(QLatin1Char(' '), 0, 0);
                // Descriptions start at column 28. The name "receive-next-event" reaches furthest
                // without a value: 6 blanks, 2 dashes and 18 letters make 26, and two blanks
                // follow.
                QCOMPARE(line.at(27), QLatin1Char(' '));
                QVERIFY(line.at(28) != QLatin1Char(' '));
            } else {
                QVERIFY2(line.startsWith(QString(30, QLatin1Char(' '))) && line.at(30) != QLatin1Char(' '),
                    qPrintable(line));
            }
            QVERIFY(line.length() <= 78);
        }
        QCOMPARE(order,
            QStringList({ "choose-profile", "help", "profile", "quit", "receive-next-event", "remote", "status",
                "status-message", "swrender", "uri", "version" }));
        QVERIFY(lines.contains(QStringLiteral("  -h, --help                Show this help message and exit.")));
        QVERIFY(lines.contains(QStringLiteral("  -v, --version             Show the version and exit.")));
        QVERIFY(lines.contains(QStringLiteral("      --remote              Force remote mode.")));
        // There are 11 options with one first line each, so any further line is a wrapped one.
        QVERIFY(lines.size() > 11); // the status description wraps
    }

    void helpTextWithoutOptionsIsEmpty() { QCOMPARE(SimpleCli().helpText(78), QString()); }

    void wrapsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("margin");
        QTest::addColumn<int>("firstMargin");
        QTest::addColumn<QString>("expected");
        // A first margin of -1 means that the first line uses the normal margin, hence three
        // blanks. Empty text still gives a line.
        QTest::newRow("empty") << QString() << 10 << 3 << -1 << QStringLiteral("   \n");
        QTest::newRow("long word") << QStringLiteral("abcdefghijklmnop") << 10 << 0 << 0
                                   << QStringLiteral("abcdefghijklmnop\n");
        // "aaa bbb ccc" would be 11 characters, over the width of 9, so the line breaks after
        // "bbb". The second line is 2 blanks of margin and 7 characters, exactly 9: the margin
        // counts towards the width.
        QTest::newRow("breaks at last blank")
            << QStringLiteral("aaa bbb ccc ddd") << 9 << 2 << 0 << QStringLiteral("aaa bbb\n  ccc ddd\n");
        // The tab counts as one character, so "a", tab and "b" fill the width of 3 and the break
        // falls at the blank.
        QTest::newRow("tab is no break") << QStringLiteral("a\tb c") << 3 << 0 << 0 << QStringLiteral("a\tb\nc\n");
    }

    void wrapsText()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(int, margin);
        QFETCH(int, firstMargin);
        QFETCH(QString, expected);
        QCOMPARE(SimpleCli::wrapText(text, width, margin, firstMargin), expected);
    }
};

KIVORA_TEST(SimpleCliTest)
#include "tst_simplecli.moc"
