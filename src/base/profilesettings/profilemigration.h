#pragma once

#include <QtCore/QStringList>

// Brings a profile's options into their current form, once, right after they are loaded:
// toolbars move to their per-window records, and two older settings change shape.
void migrateProfileOptions(const QStringList &knownPlugins = QStringList());
