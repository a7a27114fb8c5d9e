#pragma once

#include <QtCore/QString>

class OptionsTree;

// One status preset: a named status type and message the user can pick.
class StatusPreset {
public:
    // Status types: offline 0, online 1, away 2, xa 3, dnd 4, invisible 5, chat 6.
    StatusPreset(const QString &name, const QString &message, int statusType);

    // Writes the preset into the map "options.status.presets", overwriting one of the same name.
    void toOptions(OptionsTree *options) const;

    QString name;
    QString message;
    int statusType = 1;
    int priority = 0;
    bool hasPriority = false;
};
