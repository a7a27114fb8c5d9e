#include "spellchecker.h"

#include "hunspellchecker.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

SpellChecker *SpellChecker::instance()
{
    static QPointer<SpellChecker> checker;
    if (!checker)
        checker = new HunspellChecker(QCoreApplication::instance());
    return checker;
}

SpellChecker::SpellChecker(QObject *parent)
    : QObject(parent)
{
}

bool SpellChecker::available() const
{
    return false;
}

bool SpellChecker::writable() const
{
    return true;
}

QStringList SpellChecker::suggestions(const QString &)
{
    return QStringList();
}

bool SpellChecker::isCorrect(const QString &)
{
    return true;
}

bool SpellChecker::add(const QString &)
{
    return false;
}

void SpellChecker::setActiveLanguages(const QSet<LanguageManager::LangId> &) { }

QSet<LanguageManager::LangId> SpellChecker::allLanguages() const
{
    return QSet<LanguageManager::LangId>();
}
