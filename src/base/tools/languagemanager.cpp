/*
 * Converts language tags to compact ids and back through QLocale, builds display names, and picks
 * the offered languages that suit the user interface. A zero field in an id means "any", and the
 * conversions take care not to let QLocale's own defaults fill it. The interface languages are
 * cached on the first bestMatches() call and stay until setUiLanguages() clears them.
 */
#include "languagemanager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>

namespace {

QSet<LanguageManager::LangId> &uiLanguages()
{
    static QSet<LanguageManager::LangId> set;
    return set;
}

QStringList &uiLanguageOverride()
{
    static QStringList tags;
    return tags;
}

// Zero fields reach QLocale as its "any" values, and it fills them with likely ones. Callers
// therefore test the id, not the locale, to learn what was really given.
QLocale localeOf(const LanguageManager::LangId &id)
{
    return QLocale(QLocale::Language(id.language), QLocale::Script(id.script), QLocale::Territory(id.territory));
}

struct MetaTypes {
    MetaTypes()
    {
        qRegisterMetaType<LanguageManager::LangId>("LanguageManager::LangId");
        qRegisterMetaType<QMap<LanguageManager::LangId, QString>>("QMap<LanguageManager::LangId,QString>");
    }
};

void registerMetaTypes()
{
    static const MetaTypes once;
}

} // namespace

LanguageManager::LangId LanguageManager::fromString(const QString &tag)
{
    registerMetaTypes();
    LangId id;
    const QLocale locale(tag);
    // QLocale falls back to the C locale for a tag it does not know; the id then stays all zero,
    // which callers test through its language field.
    if (locale.language() == QLocale::C)
        return id;
    static const QRegularExpression separator(QStringLiteral("[_-]"));
    // QLocale completes a bare "en" with a territory and a script, so the separators decide what
    // to keep: "en" gives the language alone, "en_US" adds the territory, "zh_Hans_CN" the script
    // as well.
    const qsizetype separators = tag.count(separator);
    id.language = quint16(locale.language());
    if (separators >= 1)
        id.territory = quint16(locale.territory());
    if (separators >= 2)
        id.script = quint8(locale.script());
    return id;
}

QString LanguageManager::toString(const LangId &id)
{
    const QLocale locale = localeOf(id);
    const QStringList parts = locale.name().split(QLatin1Char('_'));
    QStringList collected;
    if (id.language)
        collected.append(parts.value(0));
    // bcp47Name() leaves out parts that the others imply, so the script is written only when three
    // parts remain. Chinese with simplified script and China shortens to "zh" there, and the
    // result is "zh-CN".
    if (id.script) {
        static const QRegularExpression cut(QStringLiteral("[.@]"));
        QString bcp = locale.bcp47Name();
        const qsizetype at = bcp.indexOf(cut);
        if (at >= 0)
            bcp.truncate(at);
        const QStringList bcpParts = bcp.split(QLatin1Char('-'));
        if (bcpParts.size() == 3)
            collected.append(bcpParts.at(1));
    }
    if (id.territory && parts.size() > 1)
        collected.append(parts.at(1));
    return collected.join(QLatin1Char('-'));
}

QString LanguageManager::languageName(const LangId &id)
{
    if (id.language == 0)
        return QCoreApplication::translate("QObject", "Any Language");
    const QLocale locale = localeOf(id);
    QString name;
    bool territoryPart = true;
    // The native names of these two already tell the territory, as "American English" does, so
    // none is appended below. Without a territory QLocale would still pick one, hence the fixed
    // plain names.
    if (locale.language() == QLocale::English || locale.language() == QLocale::Spanish) {
        territoryPart = false;
        if (id.territory == 0)
            name = locale.language() == QLocale::English ? QStringLiteral("English") : QStringLiteral("Español");
    }
    if (name.isEmpty()) {
        name = locale.nativeLanguageName();
        // Names in a script the reader may not know get the English name too: under an English
        // default locale Russian is followed by " [Russian]", while German stays as it is.
        if (name.isEmpty())
            name = QLocale::languageToString(locale.language());
        else if (locale.script() != QLocale::LatinScript && locale.script() != QLocale().script())
            name += QStringLiteral(" [") + QLocale::languageToString(locale.language()) + QLatin1Char(']');
    }
    if (id.script)
        name += QStringLiteral(" - ") + QLocale::scriptToString(locale.script());
    if (territoryPart && id.territory)
        name += QStringLiteral(" - ") + locale.nativeTerritoryName();
    return name;
}

QString LanguageManager::territoryName(const LangId &id)
{
    const QLocale locale = localeOf(id);
    QString name = locale.nativeTerritoryName();
    if (QLocale().language() != locale.language() && locale.script() != QLocale::LatinScript)
        name += QStringLiteral(" (") + QLocale::territoryToString(locale.territory()) + QLatin1Char(')');
    return name;
}

QSet<LanguageManager::LangId> LanguageManager::languageSetFromString(const QString &tags)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QSet<LangId> set;
    for (const QString &tag : tags.split(blanks, Qt::SkipEmptyParts)) {
        const LangId id = fromString(tag);
        if (id.language)
            set.insert(id);
    }
    return set;
}

void LanguageManager::setUiLanguages(const QStringList &tags)
{
    uiLanguageOverride() = tags;
    // Without this bestMatches() would go on using the cached set and never look at the new tags.
    uiLanguages().clear();
}

QList<LanguageManager::LangId> LanguageManager::bestMatches(const QSet<LangId> &offered, bool onlyBest)
{
    QSet<LangId> &ui = uiLanguages();
    if (ui.isEmpty()) {
        const QStringList tags
            = uiLanguageOverride().isEmpty() ? QLocale::system().uiLanguages() : uiLanguageOverride();
        for (const QString &tag : tags) {
            const LangId id = fromString(tag);
            if (id.language)
                ui.insert(id);
        }
    }
    const QLocale defaultLocale;
    QList<LangId> result;
    for (LangId u : std::as_const(ui)) {
        // A language shared with the default locale takes its missing parts from there, unless a
        // part already given disagrees. With en_US as default, "en" becomes English, United
        // States, Latin, while "en-GB" stays as it is. The loop works on a copy, so the cached set
        // does not change.
        if (u.language == quint16(defaultLocale.language())) {
            if (u.territory == 0 && (u.script == 0 || u.script == quint8(defaultLocale.script())))
                u.territory = quint16(defaultLocale.territory());
            if (u.script == 0 && (u.territory == 0 || u.territory == quint16(defaultLocale.territory())))
                u.script = quint8(defaultLocale.script());
        }
        // From exact to general: the full id, then without script, without territory, and without
        // both. An offer of plain "en" thus still matches a user with "en-US".
        QList<LangId> candidates { u };
        if (u.script) {
            LangId c = u;
            c.script = 0;
            candidates.append(c);
        }
        if (u.territory) {
            LangId c = u;
            c.territory = 0;
            candidates.append(c);
        }
        if (u.script && u.territory) {
            LangId c = u;
            c.script = 0;
            c.territory = 0;
            candidates.append(c);
        }
        for (const LangId &c : std::as_const(candidates)) {
            if (offered.contains(c)) {
                result.append(c);
                if (onlyBest)
                    return result;
            }
        }
    }
    // An offer for any language comes last, so with onlyBest it is reached only when nothing else
    // matched.
    if (offered.contains(LangId()))
        result.append(LangId());
    return result;
}

QString LanguageManager::bestUiMatch(const QHash<QString, QString> &texts)
{
    QHash<LangId, QString> byId;
    // Keys that QLocale does not know all become the all-zero id, so one of their texts serves as
    // the fallback for any language.
    for (auto it = texts.constBegin(); it != texts.constEnd(); ++it)
        byId.insert(fromString(it.key()), it.value());
    const QList<LangId> best = bestMatches(QSet<LangId>(byId.keyBegin(), byId.keyEnd()), true);
    return best.isEmpty() ? QString() : byId.value(best.first());
}
