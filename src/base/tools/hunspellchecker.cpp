/*
 * Checks spelling with one Hunspell engine per loaded language. Construction gathers the
 * dictionary directories and the languages their .dic files name but loads no engine;
 * setActiveLanguages() does that through addLanguage() and drops engines no longer wanted. Words
 * go through a dictionary's own encoder before its engine sees them, and suggestions come back
 * through its decoder. All checks read loaded_: while it is empty every word counts as misspelt,
 * so available() tells whether an answer means anything.
 */
#include "hunspellchecker.h"

#include "programdirs.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <hunspell.hxx>

namespace {

// Debian installs its dictionaries here rather than beside the program.
const QStringList systemDictionaryDirs
    = { QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell/dicts") };

} // namespace

HunspellChecker::HunspellChecker(QObject *parent)
    : SpellChecker(parent)
{
    // The language scan walks dictDirs_, so the directories must be known first.
    collectDictionaryDirs();
    collectLanguages();
}

HunspellChecker::~HunspellChecker() = default;

void HunspellChecker::collectDictionaryDirs()
{
    if (!dictDirs_.isEmpty())
        return;
    // The order is the search priority: dictionaryPaths() stops at the first directory with a
    // matching pair, so one under MYSPELL_DICT_DIR wins over the system's. removeDuplicates()
    // keeps first occurrences and with them this order.
    QStringList dirs;
    const QString fromEnvironment = QString::fromLocal8Bit(qgetenv("MYSPELL_DICT_DIR"));
    if (!fromEnvironment.isEmpty())
        dirs.append(fromEnvironment);
    dirs.append(QCoreApplication::applicationDirPath() + QStringLiteral("/myspell/dicts"));
    dirs.append(ProgramInfo::baseDir(ProgramInfo::DataDir) + QStringLiteral("/myspell/dicts"));
    dirs.append(systemDictionaryDirs);
    dirs.removeDuplicates();
    dictDirs_ = dirs;
}

void HunspellChecker::collectLanguages()
{
    QSet<LanguageManager::LangId> found;
    for (const QString &dirPath : std::as_const(dictDirs_)) {
        const QDir dir(dirPath);
        if (!dir.exists())
            continue;
        // The name up to the first dot is read as a tag, as "en_US" from "en_US.dic". The .aff
        // file is not looked for here, so a language listed as supported can still fail to load.
        for (const QString &file : dir.entryList({ QStringLiteral("*.dic") }, QDir::Files)) {
            const LanguageManager::LangId id = LanguageManager::fromString(file.section(QLatin1Char('.'), 0, 0));
            if (id.language)
                found.insert(id);
        }
    }
    supportedLangs_ = found;
}

bool HunspellChecker::dictionaryPaths(const QString &name, QString &affixPath, QString &dictionaryPath) const
{
    for (const QString &dirPath : dictDirs_) {
        const QDir dir(dirPath);
        if (!dir.exists())
            continue;
        const QFileInfo affix(dir.filePath(name + QStringLiteral(".aff")));
        const QFileInfo dictionary(dir.filePath(name + QStringLiteral(".dic")));
        // Both files must come from the same directory; the output paths stay untouched when no
        // directory has the pair.
        if (affix.isReadable() && dictionary.isReadable()) {
            affixPath = affix.absoluteFilePath();
            dictionaryPath = dictionary.absoluteFilePath();
            return true;
        }
    }
    return false;
}

void HunspellChecker::addLanguage(const LanguageManager::LangId &language)
{
    // Tags are joined with hyphens but dictionary files are looked up with underscores: "en-US"
    // becomes "en_US".
    const QString name = LanguageManager::toString(language).replace(QLatin1Char('-'), QLatin1Char('_'));
    QString affixPath;
    QString dictionaryPath;
    if (name.isEmpty() || !dictionaryPaths(name, affixPath, dictionaryPath))
        return;
    auto engine = std::make_shared<Hunspell>(affixPath.toUtf8().constData(), dictionaryPath.toLocal8Bit().constData());
    QString encoding = QString::fromStdString(engine->get_dict_encoding());
    // The 12 characters "microsoft-cp" make way for "Windows-", so "microsoft-cp1251" becomes
    // "Windows-1251"; "TIS620-2533" is cut to "TIS620".
    if (encoding.startsWith(QLatin1String("microsoft-cp125")))
        encoding.replace(0, 12, QStringLiteral("Windows-"));
    else if (encoding.startsWith(QLatin1String("TIS620-2533")))
        encoding.truncate(6);
    auto encoder = std::make_shared<QStringEncoder>(encoding.toLatin1().constData());
    auto decoder = std::make_shared<QStringDecoder>(encoding.toLatin1().constData());
    // The check methods use both converters without testing them, so a dictionary lacking either
    // must not reach loaded_.
    if (!encoder->isValid() || !decoder->isValid()) {
        qDebug("Unsupported myspell dict encoding: \"%s\" for %s", qPrintable(encoding),
            qPrintable(QFileInfo(dictionaryPath).fileName()));
        return;
    }
    loaded_.append({ engine, language, dictionaryPath, encoder, decoder });
}

bool HunspellChecker::available() const
{
    for (const LoadedDictionary &dictionary : loaded_) {
        if (dictionary.engine)
            return true;
    }
    return false;
}

bool HunspellChecker::writable() const
{
    return false;
}

QStringList HunspellChecker::suggestions(const QString &word)
{
    QStringList result;
    for (const LoadedDictionary &dictionary : std::as_const(loaded_)) {
        // Results follow the order of loading and are not merged: a word suggested by two
        // dictionaries appears twice.
        const QByteArray encoded = dictionary.encoder->encode(word);
        for (const std::string &suggestion : dictionary.engine->suggest(encoded.toStdString()))
            result.append(dictionary.decoder->decode(QByteArray::fromStdString(suggestion)));
    }
    return result;
}

bool HunspellChecker::isCorrect(const QString &word)
{
    for (const LoadedDictionary &dictionary : std::as_const(loaded_)) {
        const QByteArray encoded = dictionary.encoder->encode(word);
        if (dictionary.engine->spell(encoded.toStdString()))
            return true;
    }
    return false;
}

bool HunspellChecker::add(const QString &word)
{
    if (word.isEmpty())
        return false;
    const QString trimmed = word.trimmed();
    if (trimmed.isEmpty())
        return false;
    // The first engine that takes the word keeps it, in memory alone, so it is lost when that
    // language is unloaded.
    for (const LoadedDictionary &dictionary : std::as_const(loaded_)) {
        // Hunspell's run-time add gives 0 on success.
        const QByteArray encoded = dictionary.encoder->encode(trimmed);
        if (dictionary.engine->add(encoded.toStdString()) == 0)
            return true;
    }
    return false;
}

void HunspellChecker::setActiveLanguages(const QSet<LanguageManager::LangId> &languages)
{
    // The state before the call. It is not updated while loaded_ changes, because it serves both
    // to find the differences and for the comparison at the end.
    QSet<LanguageManager::LangId> loadedSet;
    for (const LoadedDictionary &dictionary : std::as_const(loaded_))
        loadedSet.insert(dictionary.language);
    for (const LanguageManager::LangId &language : std::as_const(loadedSet)) {
        if (!languages.contains(language))
            loaded_.removeIf([&language](const LoadedDictionary &d) { return d.language == language; });
    }
    for (const LanguageManager::LangId &language : languages) {
        if (!loadedSet.contains(language))
            addLanguage(language);
    }
    // What really loaded counts, not what was asked for: with German loaded, a request for German
    // plus a language without a dictionary emits nothing. The missing one is tried again on the
    // next call.
    QSet<LanguageManager::LangId> nowLoaded;
    for (const LoadedDictionary &dictionary : std::as_const(loaded_))
        nowLoaded.insert(dictionary.language);
    if (nowLoaded != loadedSet)
        emit languagesChanged();
}

QSet<LanguageManager::LangId> HunspellChecker::allLanguages() const
{
    return supportedLangs_;
}

QList<LanguageManager::LangId> HunspellChecker::loadedLanguages() const
{
    QList<LanguageManager::LangId> list;
    for (const LoadedDictionary &dictionary : loaded_)
        list.append(dictionary.language);
    return list;
}
