#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QSet>
#include <QtCore/QString>

// Language tags turned into compact identifiers and back, their display names, and the
// choice among offered languages of those matching the user-interface languages.
class LanguageManager {
public:
    struct LangId {
        quint16 language = 0; // QLocale::Language; 0 = any
        quint16 territory = 0; // QLocale::Territory; 0 = any
        quint8 script = 0; // QLocale::Script; 0 = any

        bool operator==(const LangId &other) const
        {
            return language == other.language && territory == other.territory && script == other.script;
        }
        bool operator!=(const LangId &other) const { return !(*this == other); }
    };

    static LangId fromString(const QString &tag);
    static QString toString(const LangId &id);
    static QString languageName(const LangId &id);
    static QString territoryName(const LangId &id);
    static QSet<LangId> languageSetFromString(const QString &tags);
    static QList<LangId> bestMatches(const QSet<LangId> &offered, bool onlyBest = false);
    static QString bestUiMatch(const QHash<QString, QString> &texts);
    // Replaces the system's user-interface languages, for tests; an empty list reads them again.
    static void setUiLanguages(const QStringList &tags);
};

inline size_t qHash(const LanguageManager::LangId &id, size_t seed = 0) noexcept
{
    return qHashMulti(seed, id.language, id.territory, id.script);
}

inline bool operator<(const LanguageManager::LangId &a, const LanguageManager::LangId &b)
{
    if (a.language != b.language)
        return a.language < b.language;
    if (a.territory != b.territory)
        return a.territory < b.territory;
    return a.script < b.script;
}

Q_DECLARE_METATYPE(LanguageManager::LangId)
