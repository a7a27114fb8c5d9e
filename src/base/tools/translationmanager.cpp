#include "translationmanager.h"

#include "programdirs.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QLibraryInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTranslator>

namespace {

TranslationManager *&theInstance()
{
    static TranslationManager *manager = nullptr;
    return manager;
}

void addOrReplace(TranslationManager::VarList &list, const QString &code, const QString &name)
{
    for (auto &entry : list) {
        if (entry.first == code) {
            entry.second = name;
            return;
        }
    }
    list.append({ code, name });
}

// Whether tag has the form of a BCP 47 language tag ("zh-Hant-TW").
bool isLanguageTag(const QString &tag)
{
    // The C and POSIX locales name no language at all.
    if (tag.compare(QLatin1String("C"), Qt::CaseInsensitive) == 0
        || tag.compare(QLatin1String("POSIX"), Qt::CaseInsensitive) == 0)
        return false;
    // The shape of a BCP 47 tag: a language of letters, then subtags of one to eight
    // letters or digits, a one-letter subtag (an extension's) never last.
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z]{2,8}(-[A-Za-z0-9]{2,8}|-[A-Za-z0-9](?=-))*$"));
    return shape.match(tag).hasMatch();
}

} // namespace

TranslationManager *TranslationManager::instance()
{
    TranslationManager *&manager = theInstance();
    if (!manager)
        manager = new TranslationManager;
    return manager;
}

TranslationManager::TranslationManager()
    : pluralsTranslator_(new QTranslator)
    , programTranslator_(new QTranslator)
    , qtTranslator_(new QTranslator)
{
    // Installed first, so that any language's own forms come before it.
    if (pluralsTranslator_->load(QStringLiteral(":/translations/kiv_en.qm")))
        QCoreApplication::installTranslator(pluralsTranslator_);
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &QObject::deleteLater);
}

TranslationManager::~TranslationManager()
{
    QCoreApplication::removeTranslator(pluralsTranslator_);
    QCoreApplication::removeTranslator(programTranslator_);
    QCoreApplication::removeTranslator(qtTranslator_);
    delete pluralsTranslator_;
    delete programTranslator_;
    delete qtTranslator_;
    if (theInstance() == this)
        theInstance() = nullptr;
}

QString TranslationManager::xmlLanguage() const
{
    QString tag = currentLanguage_;
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    // A locale name may carry a modifier or a code set: sr_RS@latin, en_US.UTF-8.
    const qsizetype at = tag.indexOf(QLatin1Char('@'));
    if (at > 0)
        tag.truncate(at);
    const qsizetype dot = tag.indexOf(QLatin1Char('.'));
    if (dot > 0)
        tag.truncate(dot);
    return isLanguageTag(tag) ? tag : QString();
}

QStringList TranslationManager::translationDirs()
{
    static const QStringList dirs = [] {
        const QString data = ProgramInfo::baseDir(ProgramInfo::DataDir);
        const QString program = ProgramInfo::resourcesPath();
        const QString sub = QStringLiteral("/translations");
        return QStringList { QStringLiteral("."), data, program, QStringLiteral(".") + sub, data + sub, program + sub };
    }();
    return dirs;
}

TranslationManager::VarList TranslationManager::availableTranslations() const
{
    VarList list { { QStringLiteral("en"), QStringLiteral("English") } };
    for (const QString &dirPath : translationDirs()) {
        const QDir dir(dirPath);
        if (!dir.exists())
            continue;
        for (const QString &entry : dir.entryList()) {
            if (!entry.startsWith(QLatin1String("kiv_")))
                continue;
            const qsizetype dot = entry.indexOf(QLatin1Char('.'), 4);
            if (dot < 0 || entry.mid(dot) != QLatin1String(".qm"))
                continue;
            const QString code = entry.mid(4, dot - 4);
            QString name = QLatin1Char('[') + entry + QLatin1Char(']');
            QTranslator translator;
            if (!translator.load(entry, dirPath))
                continue;
            const QString translated = translator.translate("@default", "language_name");
            if (!translated.isEmpty())
                name = translated;
            addOrReplace(list, code, name);
        }
    }
    return list;
}

void TranslationManager::loadTranslation(const QString &language)
{
    if (language == QLatin1String("en")) {
        currentLanguage_ = language;
        QCoreApplication::removeTranslator(programTranslator_);
        QCoreApplication::removeTranslator(qtTranslator_);
        return;
    }
    const QStringList dirs = translationDirs();
    // The code comes from a settings file: it names a file, never a path.
    const bool plainName = !language.contains(QLatin1Char('/')) && !language.contains(QLatin1Char('\\'));
    if (!plainName) {
        // A failed load empties a translator, as a missing file would.
        (void)programTranslator_->load(QString());
        (void)qtTranslator_->load(QString());
    }
    for (const QString &dir : dirs) {
        if (plainName && QDir(dir).exists() && programTranslator_->load(QStringLiteral("kiv_") + language, dir))
            break;
    }
    bool qtLoaded = false;
    for (const QString &dir : dirs) {
        if (plainName && QDir(dir).exists() && loadQtTranslation(language, dir, qtTranslator_)) {
            qtLoaded = true;
            break;
        }
    }
    if (!qtLoaded && plainName)
        loadQtTranslation(language, QLibraryInfo::path(QLibraryInfo::TranslationsPath), qtTranslator_);
    if (currentLanguage_ == QLatin1String("en")) {
        QCoreApplication::installTranslator(programTranslator_);
        QCoreApplication::installTranslator(qtTranslator_);
    }
    currentLanguage_ = language;
}

bool loadQtTranslation(const QString &language, const QString &dir, QTranslator *translator)
{
    return translator->load(QStringLiteral("qt_") + language, dir);
}
