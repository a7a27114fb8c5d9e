#pragma once

#include "spellchecker.h"

#include <QtCore/QStringConverter>

#include <memory>

class Hunspell;

// Spell checking with MySpell/Hunspell dictionaries ("*.dic" with their ".aff" files).
class HunspellChecker : public SpellChecker {
    Q_OBJECT

public:
    explicit HunspellChecker(QObject *parent = nullptr);
    ~HunspellChecker() override;

    bool available() const override;
    bool writable() const override;
    QStringList suggestions(const QString &word) override;
    bool isCorrect(const QString &word) override;
    bool add(const QString &word) override;
    void setActiveLanguages(const QSet<LanguageManager::LangId> &languages) override;
    QSet<LanguageManager::LangId> allLanguages() const override;

    QStringList dictionaryDirs() const { return dictDirs_; }
    QList<LanguageManager::LangId> loadedLanguages() const;

private:
    struct LoadedDictionary {
        std::shared_ptr<Hunspell> engine;
        LanguageManager::LangId language;
        QString dictionaryPath;
        std::shared_ptr<QStringEncoder> encoder;
        std::shared_ptr<QStringDecoder> decoder;
    };

    void addLanguage(const LanguageManager::LangId &language);
    bool dictionaryPaths(const QString &name, QString &affixPath, QString &dictionaryPath) const;
    void collectDictionaryDirs();
    void collectLanguages();

    QStringList dictDirs_;
    QSet<LanguageManager::LangId> supportedLangs_;
    QList<LoadedDictionary> loaded_;
};
