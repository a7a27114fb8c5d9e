/*
 * Carries out the side effects of option changes. The constructor subscribes to the options tree,
 * and the slot compares the changed key with the constants below to refresh the alert style or
 * reload the spelling languages. keepMenusReachable() stands apart from that signal path: it is
 * called directly and turns the menu bar back on when the user has hidden every way to reach the
 * menus.
 */
#include "optionreactions.h"

#include "alerticon.h"
#include "languagemanager.h"
#include "optionstree.h"
#include "spellchecker.h"

#include <QtWidgets/QMessageBox>

namespace {

const QString alertStyleKey = QStringLiteral("options.ui.notifications.alert-style");
const QString spellCheckKey = QStringLiteral("options.ui.spell-check.enabled");
const QString spellLanguagesKey = QStringLiteral("options.ui.spell-check.langs");
const QString menuBarKey = QStringLiteral("options.ui.contactlist.show-menubar");
const QString toolbarsKey = QStringLiteral("options.ui.contactlist.toolbars");

} // namespace

OptionReactions::OptionReactions(OptionsTree *options, QObject *parent)
    : QObject(parent)
    , options_(options)
{
    connect(options, &OptionsTree::optionChanged, this, &OptionReactions::optionChanged);
}

void OptionReactions::optionChanged(const QString &option)
{
    if (option == alertStyleKey)
        AlertIcon::updateAlertStyle();
    else if (option == spellLanguagesKey)
        applySpellCheckLanguages();
}

void OptionReactions::applySpellCheckLanguages()
{
    OptionsTree *options = options_;
    // With spell checking off, the checker is left untouched and not even requested.
    if (!options->getOption(spellCheckKey).toBool())
        return;
    SpellChecker *checker = SpellChecker::instance();
    QSet<LanguageManager::LangId> languages
        = LanguageManager::languageSetFromString(options->getOption(spellLanguagesKey).toString());
    // An empty set does not mean "no languages": the best matches among the checker's own
    // languages are used instead. Building a set from that list also drops duplicates.
    if (languages.isEmpty()) {
        const QList<LanguageManager::LangId> best = LanguageManager::bestMatches(checker->allLanguages());
        languages = QSet<LanguageManager::LangId>(best.cbegin(), best.cend());
    }
    checker->setActiveLanguages(languages);
}

void OptionReactions::keepMenusReachable()
{
    OptionsTree *options = options_;
    if (options->getOption(menuBarKey).toBool())
        return;
    for (const QString &path : options->childOptionNames(toolbarsKey, true, true)) {
        // Those two are the chat windows' toolbars; the main window never shows them.
        const QString name = options->getOption(path + QLatin1String(".name")).toString();
        if (name == QLatin1String("Chat") || name == QLatin1String("Groupchat"))
            continue;
        // One visible toolbar is enough to stop. With the menu bar off, "Chat" visible and one
        // other toolbar hidden, "Chat" is skipped, the loop runs out and the warning follows.
        if (options->getOption(path + QLatin1String(".visible")).toBool())
            return;
    }
    QMessageBox::warning(nullptr, tr("Warning"),
        tr("You can not disable <i>all</i> toolbars <i>and</i> the menubar. If you do so, you will be unable to enable "
           "them back, when you'll change your mind."));
    // Runs once the modal box is dismissed. The resulting change signal matches no key in
    // optionChanged(), so it causes no further reaction there.
    options->setOption(menuBarKey, true);
}
