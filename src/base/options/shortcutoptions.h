#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QKeySequence>

class OptionsTree;

// The key sequences stored under "options.shortcuts.<name>" in the tree: one sequence or
// a list of them, duplicates and empty ones dropped, those with Enter first.
QList<QKeySequence> shortcutsFromOptionTree(const QString &name, OptionsTree *options);

// The option path of the shortcut name.
QString shortcutOptionPath(const QString &name);
