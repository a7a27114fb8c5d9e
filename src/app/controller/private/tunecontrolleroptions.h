#pragma once

#include <QtCore/QObject>

class OptionsTree;
class TuneControllerManager;

// Keeps the tune controllers as the tune options say: the filters, the kinds switched off,
// and none at all while tunes are not published. Lives as long as the manager it feeds.
class TuneControllerOptions : public QObject {
    Q_OBJECT

public:
    // Applies the options at once, then follows their changes.
    TuneControllerOptions(TuneControllerManager *tunes, OptionsTree *options);

private:
    void optionChanged(const QString &name);
    void applyFilters();
    void applyControllers();

    TuneControllerManager *tunes;
    OptionsTree *options;
};
