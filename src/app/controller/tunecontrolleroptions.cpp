/*
 * Copies the tune options into the manager, once on construction and again at each change that
 * concerns them. The name of the changed option picks the path: two names lead to the filters, two
 * to the list of excluded controllers. No value is kept here, so each pass reads the options
 * afresh.
 */
#include "tunecontrolleroptions.h"

#include "optionstree.h"
#include "tunecontrollermanager.h"

#include <QtCore/QRegularExpression>

namespace {

const QString publishOption = QStringLiteral("options.extended-presence.tune.publish");
const QString urlFilterOption = QStringLiteral("options.extended-presence.tune.url-filter");
const QString titleFilterOption = QStringLiteral("options.extended-presence.tune.title-filter");
const QString controllerFilterOption = QStringLiteral("options.extended-presence.tune.controller-filter");

} // namespace

TuneControllerOptions::TuneControllerOptions(TuneControllerManager *tunes, OptionsTree *options)
    : QObject(tunes)
    , tunes(tunes)
    , options(options)
{
    applyFilters();
    applyControllers();
    connect(options, &OptionsTree::optionChanged, this, &TuneControllerOptions::optionChanged);
}

void TuneControllerOptions::optionChanged(const QString &name)
{
    if (name == urlFilterOption || name == titleFilterOption)
        applyFilters();
    else if (name == controllerFilterOption || name == publishOption)
        applyControllers();
}

void TuneControllerOptions::applyFilters()
{
    // A run of separators counts as one, so "http, https" gives http and https.
    static const QRegularExpression nonWord(QStringLiteral("\\W+"));
    tunes->setTuneFilters(options->getOption(urlFilterOption).toString().split(nonWord),
        options->getOption(titleFilterOption).toString());
}

void TuneControllerOptions::applyControllers()
{
    // Excluding every kind stops them all, and with them whatever they reported.
    if (!options->getOption(publishOption).toBool()) {
        tunes->updateControllers(tunes->controllerNames());
        return;
    }
    // Blanks after a comma go with it: "a, b" gives a and b, while "a ,b" keeps the blank behind
    // a.
    static const QRegularExpression comma(QStringLiteral("[,]\\s*"));
    tunes->updateControllers(options->getOption(controllerFilterOption).toString().split(comma));
}
