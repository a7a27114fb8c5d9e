#pragma once

#include <QtCore/QObject>

class OptionsTree;

// What the program does at once when an option changes that no window watches: alert
// icons take the new alert style, the spell checker the new dictionaries. Also the check
// the preferences window's apply needs, that the main window keeps a way to its menus.
class OptionReactions : public QObject {
    Q_OBJECT

public:
    explicit OptionReactions(OptionsTree *options, QObject *parent = nullptr);

    // The dictionaries the options name, those of the interface's languages when they name
    // none; nothing while spell checking is off.
    void applySpellCheckLanguages();
    // With the menu bar and every toolbar of the main window off, nothing would be left to
    // turn them back on: the menu bar comes back, and a box says why.
    void keepMenusReachable();

private:
    void optionChanged(const QString &option);

    OptionsTree *options_;
};
