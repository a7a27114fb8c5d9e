/*
 * Runs command mode on real managers, states and text fields, with a scripted provider in place of
 * real commands. Splitting and joining are checked as inverse steps, and completion builds on the
 * same escaping. The other tests open a state, hand the manager a line and follow the outcome: the
 * provider sees the words first and may name a next state with preset words, and a line it refuses
 * goes to the open state. Opening a state also takes over the input field, so the tests follow the
 * user's draft as well.
 */
#include "testregistry.h"

#include "mcmdmanager.h"
#include "mcmdsimplesite.h"
#include "mcmdsimplestate.h"
#include "mcmdtabcompletion.h"

#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTextEdit>

namespace {

// Takes "go" into a second state, "stay" without one, and suggests fixed words.
class ScriptedProvider : public MCmdProviderIface {
public:
    // The next state and the preset are written only for "go". For "stay" they keep what the
    // manager passed in, so true without a next state means that the command is finished, while
    // false leaves the line to others.
    bool handleCommand(
        MCmdStateIface *state, const QStringList &command, MCmdStateIface *&next, QStringList &preset) override
    {
        // Recorded before the line is judged, so refused lines count too, and entry n of both
        // lists belongs to the same call.
        seen.append(command);
        seenStates.append(state->name());
        // An empty command is harmless here: value(0) then gives an empty string, which matches
        // neither word.
        if (command.value(0) == QLatin1String("go")) {
            next = new MCmdSimpleState(QStringLiteral("second"), QStringLiteral("Second>"));
            // One word holds a blank and the other is empty, so the input shows them correctly
            // only if the manager joins them with an escape and a pair of quotes.
            preset = { QStringLiteral("a b"), QString() };
            return true;
        }
        return command.value(0) == QLatin1String("stay");
    }

    QStringList suggestCommands(MCmdStateIface *, const QString &partial, const QStringList &, int) override
    {
        QStringList out;
        for (const QString &word : std::as_const(words)) {
            // An empty partial word matches everything. The words go out raw, because escaping
            // them for the line is the manager's part.
            if (word.startsWith(partial))
                out.append(word);
        }
        return out;
    }

    void managerDestroyed(MCmdManagerIface *) override { ++destroyedNotices; }

    QList<QStringList> seen;
    QStringList seenStates;
    QStringList words;
    int destroyedNotices = 0;
};

} // namespace

// Command mode: splitting and joining lines, running them through providers, completing.
class MiniCommandTest : public QObject {
    Q_OBJECT

private slots:
    void splitsLinesIntoWords_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("escaped blank, quotes, empty word") << "a\\ b \"c d\" ''" << QStringList { "a b", "c d", "" };
        QTest::newRow("trailing blanks") << "one two   " << QStringList { "one", "two" };
        QTest::newRow("runs of blanks") << "  one   two" << QStringList { "one", "two" };
        QTest::newRow("escaped quote and backslash") << "say \\\"hi\\\\" << QStringList { "say", "\"hi\\" };
        QTest::newRow("quote inside word") << "ab'c d'e" << QStringList { "abc de" };
        QTest::newRow("other quote kept") << "\"it's\"" << QStringList { "it's" };
        QTest::newRow("empty line") << "" << QStringList {};
    }

    void splitsLinesIntoWords()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, words);
        QCOMPARE(MCmdManager::parseCommand(line).words, words);
    }

    void joinedWordsSplitBackUnchanged_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("line");
        // An empty word has to be written as a pair of quotes, or it would vanish among the blanks
        // when the line is split again.
        QTest::newRow("blank and empty") << QStringList { "a b", "" } << "a\\ b \"\"";
        QTest::newRow("quotes and backslash") << QStringList { "\"x'", "\\" } << "\\\"x\\' \\\\";
        QTest::newRow("plain") << QStringList { "kick", "bob" } << "kick bob";
    }

    void joinedWordsSplitBackUnchanged()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, line);
        QCOMPARE(MCmdManager::serializeCommand(words), line);
        QCOMPARE(MCmdManager::parseCommand(line).words, words);
    }

    void completionPreparesCandidates_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("start");
        // The zero character at the end of an offer marks a finished word, which earns the blank
        // after it. The offers in the rows below lack the mark and get none.
        QTest::newRow("complete word gets a blank")
            << "ver" << QStringList { QStringLiteral("version") + QChar(0) } << QStringList { "version " } << 0;
        // The word being completed starts after "x" and its blank, at offset 2, so only "my" is
        // replaced.
        QTest::newRow("blanks escaped outside quotes")
            << "x my" << QStringList { "my room" } << QStringList { "my\\ room" } << 2;
        // The range starts at the opening quote, again offset 2, so the candidate has to bring
        // that quote along. Blanks stay bare within quotes, but inner quotes need a backslash.
        QTest::newRow("inside double quotes")
            << "x \"my" << QStringList { "my \"big\" room" } << QStringList { "\"my \\\"big\\\" room" } << 2;
        // The backslash (0x5C) sorts before "a" (0x61), so this order holds by character code.
        QTest::newRow("sorted, backslash doubled")
            << "b" << QStringList { "b\\z", "ba" } << QStringList { "b\\\\z", "ba" } << 0;
    }

    void completionPreparesCandidates()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, offered);
        QFETCH(QStringList, expected);
        QFETCH(int, start);

        MCmdSimpleSite site;
        // The manager tells its providers when it goes, so it goes first.
        ScriptedProvider provider;
        MCmdManager manager(&site);
        provider.words = offered;
        manager.registerProvider(&provider);
        manager.open(new MCmdSimpleState(QStringLiteral("main"), QStringLiteral("Command>")));
        // No valid offset is -1, so the checks below fail if complete() leaves either one unset.
        int from = -1;
        int to = -1;
        QCOMPARE(manager.complete(line, int(line.size()), from, to), expected);
        QCOMPARE(from, start);
        QCOMPARE(to, int(line.size()));
    }

    void linesRunThroughProvidersAndStates()
    {
        QLabel prompt;
        QTextEdit input;
        input.setPlainText(QStringLiteral("my draft"));
        MCmdSimpleSite site;
        site.setPrompt(&prompt);
        site.setInput(&input);
        auto *provider = new ScriptedProvider;
        {
            MCmdManager manager(&site);
            manager.registerProvider(provider);
            // The second registration must change nothing: a provider kept twice would hear of the
            // manager's end twice, and the count after the block would be 2.
            manager.registerProvider(provider);

            QPointer<MCmdSimpleState> first = new MCmdSimpleState(QStringLiteral("main"), QStringLiteral("Command>"));
            QVERIFY(manager.open(first));
            QVERIFY(manager.isActive());
            QCOMPARE(prompt.text(), QStringLiteral("Command>"));
            QVERIFY(input.toPlainText().isEmpty());

            // A provider names the next state and its preset words.
            QVERIFY(manager.processCommand(QStringLiteral("go \"now please\"")));
            QCOMPARE(provider->seen.last(), (QStringList { "go", "now please" }));
            QCOMPARE(provider->seen.size(), 1);
            QCOMPARE(prompt.text(), QStringLiteral("Second>"));
            QCOMPARE(input.toPlainText(), QStringLiteral("a\\ b \"\""));
            // The old state may be deleted only once the event loop runs, which QTRY_VERIFY does
            // until the guarded pointer clears itself.
            QTRY_VERIFY(!first);

            // Handled without a next state: command mode ends and the draft comes back.
            QVERIFY(manager.processCommand(QStringLiteral("stay")));
            QCOMPARE(provider->seenStates.last(), QStringLiteral("second"));
            QVERIFY(!manager.isActive());
            QCOMPARE(input.toPlainText(), QStringLiteral("my draft"));

            // No provider takes it: the state answers, and it is gone.
            auto *third = new MCmdSimpleState(QStringLiteral("main"), QStringLiteral("Command>"));
            // A directly connected slot runs within the emit and can hand its result back to the
            // emitter, here true for the single word "help" alone.
            connect(
                third, &MCmdSimpleState::unhandled, this,
                [](const QStringList &words) { return words == QStringList { "help" }; }, Qt::DirectConnection);
            manager.open(third);
            QVERIFY(manager.processCommand(QStringLiteral("help")));
            QVERIFY(!manager.isActive());
            QCOMPARE(input.toPlainText(), QStringLiteral("my draft"));
            manager.open(new MCmdSimpleState(QStringLiteral("main"), QStringLiteral("Command>")));
            // Nothing is connected to this state's signal, so neither the provider nor the state
            // takes the line and the manager reports false.
            QVERIFY(!manager.processCommand(QStringLiteral("nothing here")));
        }
        // The block has ended the manager while the provider still lives, so its count can be read
        // here.
        QCOMPARE(provider->destroyedNotices, 1);
        delete provider;
    }

    void openingASecondStateDisposesTheFirst()
    {
        MCmdSimpleSite site;
        MCmdManager manager(&site);
        QPointer<MCmdSimpleState> first = new MCmdSimpleState(QStringLiteral("a"), QStringLiteral("A>"));
        manager.open(first);
        manager.open(new MCmdSimpleState(QStringLiteral("b"), QStringLiteral("B>")));
        QTRY_VERIFY(!first);
        QVERIFY(manager.isActive());
    }

    void tabCompletesOnlyInCommandMode()
    {
        QTextEdit input;
        MCmdSimpleSite site;
        site.setInput(&input);
        ScriptedProvider provider;
        MCmdManager manager(&site);
        // Only one of the two words starts with "ver", so a single completion can be inserted at
        // once.
        provider.words = { QStringLiteral("version") + QChar(0), QStringLiteral("vcard") + QChar(0) };
        manager.registerProvider(&provider);
        MCmdTabCompletion completion(&manager);
        completion.setTextEdit(&input);

        input.setPlainText(QStringLiteral("ver"));
        input.moveCursor(QTextCursor::End);
        completion.complete();
        QCOMPARE(input.toPlainText(), QStringLiteral("ver"));

        manager.open(new MCmdSimpleState(QStringLiteral("main"), QStringLiteral("Command>")));
        // Set again after open(), because opening a state empties the field.
        input.setPlainText(QStringLiteral("ver"));
        input.moveCursor(QTextCursor::End);
        completion.complete();
        QCOMPARE(input.toPlainText(), QStringLiteral("version "));
    }
};

// The class has Q_OBJECT inside a source file, so the moc output must be included after its
// definition.
KIVORA_TEST(MiniCommandTest)
#include "tst_minicmd.moc"
