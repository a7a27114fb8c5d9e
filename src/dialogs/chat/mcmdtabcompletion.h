/*
 * Puts the command manager behind the general tab completion.
 */
#pragma once

#include "tabcompletion.h"

class MCmdManagerIface;

// Tab completion of command words; completes nothing outside command mode.
class MCmdTabCompletion : public TabCompletion {
    Q_OBJECT

public:
    explicit MCmdTabCompletion(MCmdManagerIface *manager, QObject *parent = nullptr);

protected:
    QString wordBeforeCursor(const QString &text, int position, int &start, int &end) override;
    QStringList matchingCandidates() override;
    QStringList allCandidates(QString &suggestion) override;

private:
    // Not owned; it has to outlive this object, since the overrides ask it whether command mode is
    // active.
    MCmdManagerIface *manager;
    // The suggestions from the latest wordBeforeCursor() call.
    QStringList candidates;
};
