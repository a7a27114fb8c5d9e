#pragma once

#include "languagemanager.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

// Checks the spelling of words; the process-wide instance uses Hunspell dictionaries.
class SpellChecker : public QObject {
    Q_OBJECT

public:
    static SpellChecker *instance();

    virtual bool available() const;
    virtual bool writable() const;
    virtual QStringList suggestions(const QString &word);
    virtual bool isCorrect(const QString &word);
    virtual bool add(const QString &word);
    virtual void setActiveLanguages(const QSet<LanguageManager::LangId> &languages);
    virtual QSet<LanguageManager::LangId> allLanguages() const;

signals:
    // The set of loaded dictionaries changed: what was underlined may be right now.
    void languagesChanged();

protected:
    explicit SpellChecker(QObject *parent = nullptr);
};
