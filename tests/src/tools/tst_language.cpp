/*
 * Tests language tags and names, spell checking, loading of translations and tab completion in a
 * text edit. The ids that LanguageManager::fromString makes from tags are also what the spell
 * checker takes as its active languages. Much of the code under test depends on state shared by
 * the whole process: the default locale, the UI languages, the active spelling languages, the
 * current directory and the loaded translation. The test classes set what they need and reset it
 * afterwards, so a new test that changes such state has to do the same. Completion is driven
 * through a small subclass with a fixed list of names.
 */
#include "testregistry.h"

#include "filehelpers.h"
#include "hunspellchecker.h"
#include "languagemanager.h"
#include "spellhighlighter.h"
#include "tabcompletion.h"
#include "translationmanager.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtTest/QTest>
#include <QtWidgets/QTextEdit>

using LangId = LanguageManager::LangId;

class LanguageManagerTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every slot, so the results do not depend on the machine's locale, and the switch
    // to French in bestUiMatch does not reach other slots.
    void init()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        LanguageManager::setUiLanguages({ QStringLiteral("de") });
    }

    void cleanupTestCase()
    {
        QLocale::setDefault(QLocale::system());
        LanguageManager::setUiLanguages({});
    }

    void tagsRoundTrip_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("hasTerritory");
        QTest::addColumn<bool>("hasScript");
        QTest::addColumn<QString>("written");
        QTest::newRow("language") << QStringLiteral("en") << false << false << QStringLiteral("en");
        // Both separators are read, but the dash is the one written back.
        QTest::newRow("underscore") << QStringLiteral("pt_BR") << true << false << QStringLiteral("pt-BR");
        QTest::newRow("dash") << QStringLiteral("de-AT") << true << false << QStringLiteral("de-AT");
        // The script the territory implies is left out of the written tag.
        QTest::newRow("implied script") << QStringLiteral("zh_Hant_TW") << true << true << QStringLiteral("zh-TW");
        QTest::newRow("empty") << QString() << false << false << QString();
        // An unknown language ends up like the empty tag: no territory, no script and nothing to
        // write.
        QTest::newRow("unknown") << QStringLiteral("qqq") << false << false << QString();
    }

    void tagsRoundTrip()
    {
        QFETCH(QString, tag);
        QFETCH(bool, hasTerritory);
        QFETCH(bool, hasScript);
        QFETCH(QString, written);
        const LangId id = LanguageManager::fromString(tag);
        // Zero marks a part that the tag did not give.
        QCOMPARE(id.territory != 0, hasTerritory);
        QCOMPARE(id.script != 0, hasScript);
        QCOMPARE(LanguageManager::toString(id), written);
    }

    void languageNames_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("name");
        // The empty id is not an error here: it stands for any language and has its own name.
        QTest::newRow("any") << QString() << QStringLiteral("Any Language");
        QTest::newRow("english") << QStringLiteral("en") << QStringLiteral("English");
        QTest::newRow("spanish") << QStringLiteral("es") << QStringLiteral("Español");
        QTest::newRow("german") << QStringLiteral("de") << QStringLiteral("Deutsch");
        QTest::newRow("austrian german") << QStringLiteral("de_AT")
                                         << QStringLiteral("Österreichisches Deutsch - Österreich");
        // The Cyrillic name is followed by the English one in brackets, while the names in Latin
        // letters above stand alone.
        QTest::newRow("russian") << QStringLiteral("ru") << QStringLiteral("русский [Russian]");
        // Serbian in Serbia is written in Cyrillic by default, so the Latin script has to be named
        // between language and territory.
        QTest::newRow("serbian latin") << QStringLiteral("sr_Latn_RS") << QStringLiteral("srpski - Latin - Srbija");
    }

    void languageNames()
    {
        QFETCH(QString, tag);
        QFETCH(QString, name);
        QCOMPARE(LanguageManager::languageName(LanguageManager::fromString(tag)), name);
    }

    void territoryNames()
    {
        QCOMPARE(LanguageManager::territoryName(LanguageManager::fromString(QStringLiteral("de_AT"))),
            QStringLiteral("Österreich"));
        QCOMPARE(LanguageManager::territoryName(LanguageManager::fromString(QStringLiteral("ru_RU"))),
            QStringLiteral("Россия (Russia)"));
    }

    void languageSetSkipsUnknownTags()
    {
        // Runs of spaces produce no empty entries and the unknown "qqq-zz" is skipped, so two of
        // the three tags remain.
        const QSet<LangId> set = LanguageManager::languageSetFromString(QStringLiteral("  de    en_GB   qqq-zz  "));
        QCOMPARE(set.size(), 2);
        QVERIFY(set.contains(LanguageManager::fromString(QStringLiteral("de"))));
        QVERIFY(set.contains(LanguageManager::fromString(QStringLiteral("en_GB"))));
    }

    void bestMatches()
    {
        const LangId deDE = LanguageManager::fromString(QStringLiteral("de_DE"));
        const LangId deCH = LanguageManager::fromString(QStringLiteral("de_CH"));
        // The locale set in init() is German for Germany. de_DE matches it, while de_CH shares the
        // language but not the territory and is left out.
        QCOMPARE(LanguageManager::bestMatches({ deDE }, true), QList<LangId>({ deDE }));
        QVERIFY(LanguageManager::bestMatches({ deCH }).isEmpty());
        QVERIFY(LanguageManager::bestMatches({}).isEmpty());
        // The empty id, meaning any language, is kept as a match, and it comes after the specific
        // one when both are given.
        QCOMPARE(LanguageManager::bestMatches({ LangId() }), QList<LangId>({ LangId() }));
        QCOMPARE(LanguageManager::bestMatches({ deDE, LangId() }), QList<LangId>({ deDE, LangId() }));
    }

    void bestUiMatch()
    {
        // The entry with the empty key is the fallback. It is used when no text fits the UI
        // languages, as happens below after the switch to French.
        const QHash<QString, QString> texts { { QString(), QStringLiteral("fallback") },
            { QStringLiteral("de"), QStringLiteral("Hallo") }, { QStringLiteral("en"), QStringLiteral("Hello") } };
        QCOMPARE(LanguageManager::bestUiMatch(texts), QStringLiteral("Hallo"));
        LanguageManager::setUiLanguages({ QStringLiteral("fr") });
        QCOMPARE(LanguageManager::bestUiMatch(texts), QStringLiteral("fallback"));
        // With neither a French text nor an empty key the result is empty; English is not picked
        // in its place.
        QCOMPARE(LanguageManager::bestUiMatch({ { QStringLiteral("en"), QStringLiteral("Hello") } }), QString());
    }

    void identifiersTravelInVariants()
    {
        const LangId id = LanguageManager::fromString(QStringLiteral("pt_BR"));
        // Looking a type up by name works only if it is registered under exactly this qualified
        // spelling.
        QCOMPARE(QMetaType::fromName("LanguageManager::LangId"), QMetaType::fromType<LangId>());
        QCOMPARE(QVariant::fromValue(id).value<LangId>(), id);
    }
};

class SpellCheckerTest : public QObject {
    Q_OBJECT

private:
    // Collects the words marked as misspelt. A syntax highlighter stores its formats in the
    // block's layout and not in the document's own character formats, so they are read from there.
    // Just the first block is examined, so the test text must be a single paragraph.
    static QStringList underlined(SpellHighlighter &, QTextDocument &document)
    {
        QStringList words;
        const QTextBlock block = document.firstBlock();
        for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
            if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
                words.append(block.text().mid(range.start, range.length));
        }
        return words;
    }

    const LangId enUS = LanguageManager::fromString(QStringLiteral("en_US"));

private slots:
    // A skip in initTestCase() skips every slot of the class, so the other tests can rely on the
    // en_US dictionary being there.
    void initTestCase()
    {
        if (!QFile::exists(QStringLiteral("/usr/share/hunspell/en_US.dic")))
            QSKIP("hunspell-en-us is not installed");
    }

    void englishDictionary()
    {
        HunspellChecker checker;
        QVERIFY(checker.allLanguages().contains(enUS));
        // Being installed is not enough. Until a language is activated the checker is not
        // available and rejects even correct words.
        QVERIFY(!checker.available());
        QVERIFY(!checker.isCorrect(QStringLiteral("hello")));
        checker.setActiveLanguages({ enUS });
        QVERIFY(checker.available());
        QVERIFY(!checker.writable());
        QVERIFY(checker.isCorrect(QStringLiteral("hello")));
        QVERIFY(!checker.isCorrect(QStringLiteral("helo")));
        QVERIFY(checker.suggestions(QStringLiteral("helo")).contains(QStringLiteral("hello")));
        // Fails only if "naïve" is rejected while "naïvx" is accepted, so a dictionary that lacks
        // "naïve" still passes.
        QVERIFY(checker.isCorrect(QStringLiteral("naïve")) || !checker.isCorrect(QStringLiteral("naïvx")));
    }

    void activatingTheSameSetLoadsNothingNew()
    {
        HunspellChecker checker;
        // This language is expected to have no dictionary on the machine. Activating it is no
        // error, but it must not show up among the loaded languages.
        const LangId missing = LanguageManager::fromString(QStringLiteral("xh_ZA"));
        checker.setActiveLanguages({ enUS, missing });
        QCOMPARE(checker.loadedLanguages(), QList<LangId>({ enUS }));
        checker.setActiveLanguages({ enUS });
        QCOMPARE(checker.loadedLanguages(), QList<LangId>({ enUS }));
        // An empty set unloads everything and makes the checker unavailable again.
        checker.setActiveLanguages({});
        QVERIFY(checker.loadedLanguages().isEmpty());
        QVERIFY(!checker.available());
    }

    void addedWordsAreAccepted()
    {
        HunspellChecker checker;
        checker.setActiveLanguages({ enUS });
        // Makes sure the word is unknown beforehand; otherwise the last check would pass even if
        // add() did nothing.
        QVERIFY(!checker.isCorrect(QStringLiteral("kivoraish")));
        QVERIFY(!checker.add(QString()));
        QVERIFY(!checker.add(QStringLiteral("   ")));
        // Surrounding spaces are trimmed before the word is added, which is also why a word made
        // only of spaces is refused above.
        QVERIFY(checker.add(QStringLiteral(" kivoraish ")));
        QVERIFY(checker.isCorrect(QStringLiteral("kivoraish")));
    }

    void highlighterUnderlinesUnknownWordsButNotNumbers()
    {
        // The highlighter is given no checker, so the test sets up the shared one. With no active
        // language every word counts as wrong, which shows what is checked at all: "2024" is
        // skipped as a number, but "2nd" contains letters and is treated as a word.
        SpellChecker::instance()->setActiveLanguages({});
        QTextDocument document(QStringLiteral("helo 2024 hello 2nd"));
        SpellHighlighter highlighter(&document);
        // The highlighter's own first pass waits for the event loop, which does not run here, so
        // the pass is forced.
        highlighter.rehighlight();
        QCOMPARE(underlined(highlighter, document), QStringList({ "helo", "hello", "2nd" }));

        SpellChecker::instance()->setActiveLanguages({ enUS });
        highlighter.rehighlight();
        QCOMPARE(underlined(highlighter, document), QStringList({ "helo" }));
        SpellChecker::instance()->setActiveLanguages({});
    }
};

class TranslationManagerTest : public QObject {
    Q_OBJECT

private:
    // The working directory at the start. Translations are looked up relative to the current
    // directory, so the tests change it and cleanup() goes back to this one.
    QString savedDir_;

private slots:
    void initTestCase() { savedDir_ = QDir::currentPath(); }

    // The application never quits here, so the manager is not deleted on its own.
    void cleanupTestCase() { delete TranslationManager::instance(); }

    // Runs after every slot, even a failed one, so no translation or temporary directory carries
    // over to the next.
    void cleanup()
    {
        TranslationManager::instance()->loadTranslation(QStringLiteral("en"));
        QDir::setCurrent(savedDir_);
    }

    // English needs no file, so it is listed even when the current directory has no translations
    // at all.
    void withoutFilesOnlyEnglish()
    {
        QTemporaryDir empty;
        QVERIFY(QDir::setCurrent(empty.path()));
        const TranslationManager::VarList list = TranslationManager::instance()->availableTranslations();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first(), qMakePair(QStringLiteral("en"), QStringLiteral("English")));
    }

    void listsTranslationFilesByCode()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("translations")));
        const QString from = QStringLiteral(KIVORA_TEST_TRANSLATIONS_DIR);
        const QString to = dir.filePath(QStringLiteral("translations"));
        QVERIFY(QFile::copy(from + QStringLiteral("/kiv_de.qm"), to + QStringLiteral("/kiv_de.qm")));
        QVERIFY(QFile::copy(from + QStringLiteral("/kiv_pt_BR.qm"), to + QStringLiteral("/kiv_pt_BR.qm")));
        // This copy and the next have valid content but the wrong name: one has an extra suffix,
        // the other an upper-case prefix. Neither may be listed.
        QVERIFY(QFile::copy(from + QStringLiteral("/kiv_de.qm"), to + QStringLiteral("/kiv_fr.qm.bak")));
        QVERIFY(QFile::copy(from + QStringLiteral("/kiv_de.qm"), to + QStringLiteral("/KIV_it.qm")));
        // Here the name is right but the content is not, so the file has to be opened to find out
        // that it must be left out.
        QFile broken(to + QStringLiteral("/kiv_nl.qm"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a translation");
        broken.close();
        QVERIFY(QDir::setCurrent(dir.path()));

        const TranslationManager::VarList list = TranslationManager::instance()->availableTranslations();
        // English comes first. German shows its own name, while the pt_BR entry shows its file
        // name in brackets.
        QCOMPARE(list,
            TranslationManager::VarList({ { "en", "English" }, { "de", "Deutsch" }, { "pt_BR", "[kiv_pt_BR.qm]" } }));

        TranslationManager *manager = TranslationManager::instance();
        manager->loadTranslation(QStringLiteral("de"));
        QCOMPARE(manager->currentLanguage(), QStringLiteral("de"));
        // tr() looks the text up at the time of the call, so the result shows which translation is
        // installed right now.
        QCOMPARE(FileUtil::tr("Error"), QStringLiteral("Fehler"));
        manager->loadTranslation(QStringLiteral("pt_BR"));
        QCOMPARE(FileUtil::tr("Error"), QStringLiteral("Erro"));
        QCOMPARE(manager->xmlLanguage(), QStringLiteral("pt-BR"));
        manager->loadTranslation(QStringLiteral("en"));
        QCOMPARE(FileUtil::tr("Error"), QStringLiteral("Error"));
        // This is a path and not a language code. It must load nothing, although kiv_de.qm exists
        // in that directory, and the text stays English.
        manager->loadTranslation(QStringLiteral("../translations/kiv_de"));
        QCOMPARE(FileUtil::tr("Error"), QStringLiteral("Error"));
    }

    void xmlLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("xml");
        QTest::newRow("territory") << QStringLiteral("pt_BR") << QStringLiteral("pt-BR");
        // Everything from the @ on is cut off before the tag is made, which leaves nothing at all
        // in the "leading at" row.
        QTest::newRow("variant") << QStringLiteral("sr_RS@latin") << QStringLiteral("sr-RS");
        QTest::newRow("euro") << QStringLiteral("de@euro") << QStringLiteral("de");
        QTest::newRow("leading at") << QStringLiteral("@x") << QString();
        QTest::newRow("english") << QStringLiteral("en") << QStringLiteral("en");
        QTest::newRow("english of a region") << QStringLiteral("en_US") << QStringLiteral("en-US");
        // The script is kept here, unlike in LanguageManager::toString, which shortens the same
        // code to zh-TW.
        QTest::newRow("script and region") << QStringLiteral("zh_Hant_TW") << QStringLiteral("zh-Hant-TW");
        // A code set after the dot is cut off like a variant.
        QTest::newRow("code set") << QStringLiteral("en_US.UTF-8") << QStringLiteral("en-US");
        // C and POSIX are locale names but not languages, so they give no tag, with or without a
        // code set.
        QTest::newRow("C locale") << QStringLiteral("C") << QString();
        QTest::newRow("C locale with a code set") << QStringLiteral("C.UTF-8") << QString();
        QTest::newRow("POSIX locale") << QStringLiteral("POSIX") << QString();
        QTest::newRow("one letter") << QStringLiteral("x") << QString();
        QTest::newRow("space") << QStringLiteral("en US") << QString();
        QTest::newRow("quote") << QStringLiteral("en'") << QString();
        // A subtag may have at most eight characters and this one has nine. The whole tag is then
        // rejected, not just the long part.
        QTest::newRow("subtag too long") << QStringLiteral("de_abcdefghi") << QString();
    }

    void xmlLanguage()
    {
        QFETCH(QString, code);
        QFETCH(QString, xml);
        QTemporaryDir empty;
        // In an empty directory no translation file can be found, so the result has to come from
        // the requested code alone.
        QVERIFY(QDir::setCurrent(empty.path()));
        TranslationManager::instance()->loadTranslation(code);
        QCOMPARE(TranslationManager::instance()->xmlLanguage(), xml);
    }
};

namespace {

// Supplies the candidates for TabCompletion from a fixed list, so the tests exercise the base
// class's logic without a real source of names.
class NameCompletion : public TabCompletion {
public:
    explicit NameCompletion(const QStringList &names)
        : names_(names)
    {
    }
    // Counts the calls to allCandidates(), which lets a test tell at which key press the full list
    // was first requested.
    int allAsked = 0;

protected:
    QStringList matchingCandidates() override
    {
        QStringList found;
        for (const QString &name : names_) {
            // Case is ignored, so "al" finds both "Alexander" and "ALEXA". An empty word matches
            // every name.
            if (name.startsWith(word_, Qt::CaseInsensitive))
                found.append(name);
        }
        return found;
    }

    QStringList allCandidates(QString &) override
    {
        ++allAsked;
        return names_;
    }

private:
    QStringList names_;
};

} // namespace

class TabCompletionTest : public QObject {
    Q_OBJECT

private slots:
    void cyclesThroughCandidatesAfterTheCommonPrefix()
    {
        QTextEdit edit;
        NameCompletion completion({ QStringLiteral("Alexander"), QStringLiteral("ALEXA"), QStringLiteral("bob") });
        completion.setTextEdit(&edit);
        edit.setPlainText(QStringLiteral("hi al"));
        // Setting the text leaves the cursor at the start, so it has to be moved behind the word
        // that is to be completed.
        edit.moveCursor(QTextCursor::End);
        // The first call replaces "al" with the part both names share, in lower case. Later calls
        // put in one full name after the other and return to the first after the last.
        completion.complete();
        QCOMPARE(edit.toPlainText(), QStringLiteral("hi alexa"));
        QCOMPARE(completion.state(), TabCompletion::Cycling);
        completion.complete();
        QCOMPARE(edit.toPlainText(), QStringLiteral("hi Alexander"));
        completion.complete();
        QCOMPARE(edit.toPlainText(), QStringLiteral("hi ALEXA"));
        completion.complete();
        QCOMPARE(edit.toPlainText(), QStringLiteral("hi Alexander"));
        // The cursor must stay behind the inserted name, or the next call would work on a
        // different word.
        QCOMPARE(edit.textCursor().position(), int(edit.toPlainText().size()));
        completion.resetState();
        QCOMPARE(completion.state(), TabCompletion::Idle);
    }

    void singleCandidateIsInsertedAtOnce()
    {
        QTextEdit edit;
        NameCompletion completion({ QStringLiteral("Alexander"), QStringLiteral("bob") });
        completion.setTextEdit(&edit);
        edit.setPlainText(QStringLiteral("B"));
        edit.moveCursor(QTextCursor::End);
        completion.complete();
        // With one match there is nothing to choose from, so the typed "B" is replaced by the name
        // as listed, and no cycling starts.
        QCOMPARE(edit.toPlainText(), QStringLiteral("bob"));
        QVERIFY(completion.state() != TabCompletion::Cycling);
    }

    void differentFirstCharactersInsertNothing()
    {
        QTextEdit edit;
        NameCompletion completion({ QStringLiteral("ab"), QStringLiteral("b") });
        completion.setTextEdit(&edit);
        // The names "ab" and "b" share no first character, so the first call leaves the text empty
        // and does not ask for the full list.
        completion.complete();
        QCOMPARE(edit.toPlainText(), QString());
        QCOMPARE(completion.allAsked, 0);
        // The second call does ask for it, inserts its first name and starts cycling.
        completion.complete();
        QCOMPARE(completion.allAsked, 1);
        QCOMPARE(edit.toPlainText(), QStringLiteral("ab"));
        QCOMPARE(completion.state(), TabCompletion::Cycling);
    }

    void commonPrefix_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("prefix");
        // Letters are compared without regard to case and the result is lower case, even for a
        // list with a single name.
        QTest::newRow("mixed case") << QStringList({ "Alexander", "ALEXA" }) << QStringLiteral("alexa");
        QTest::newRow("one") << QStringList({ "Bob" }) << QStringLiteral("bob");
        QTest::newRow("none") << QStringList({ "ab", "b" }) << QString();
    }

    void commonPrefix()
    {
        QFETCH(QStringList, list);
        QFETCH(QString, prefix);
        QCOMPARE(TabCompletion::commonPrefix(list), prefix);
    }
};

KIVORA_TEST(LanguageManagerTest)
KIVORA_TEST(SpellCheckerTest)
KIVORA_TEST(TranslationManagerTest)
KIVORA_TEST(TabCompletionTest)
#include "tst_language.moc"
