/*
 * Answers the base class from the manager's suggestions while command mode is active.
 */
#include "mcmdtabcompletion.h"

#include "minicmd.h"

MCmdTabCompletion::MCmdTabCompletion(MCmdManagerIface *manager, QObject *parent)
    : TabCompletion(parent)
    , manager(manager)
{
}

QString MCmdTabCompletion::wordBeforeCursor(const QString &text, int position, int &start, int &end)
{
    if (!manager->isActive())
        return TabCompletion::wordBeforeCursor(text, position, start, end);
    // The manager sets start and end, which cut out the word below; the kept list serves the two
    // candidate methods, so this has to run before them.
    candidates = manager->complete(text, position, start, end);
    word_ = text.mid(start, end - start);
    atStart_ = start == 0;
    return word_;
}

QStringList MCmdTabCompletion::matchingCandidates()
{
    return manager->isActive() ? candidates : QStringList();
}

QStringList MCmdTabCompletion::allCandidates(QString &suggestion)
{
    suggestion.clear();
    return manager->isActive() ? candidates : QStringList();
}
