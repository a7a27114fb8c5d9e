#pragma once

#include <QtCore/QString>

class QAction;
class QMenu;
class QWidget;

// Entries whose feature is not built yet: they stay disabled and say so when pointed at,
// so that nothing the user can click does nothing.
namespace NotYetAvailable {

QString text();
void mark(QAction *action);
void mark(QWidget *widget);
// Takes the mark off once the feature the entry needs has come.
void unmark(QAction *action, const QString &toolTip);
void unmark(QWidget *widget, const QString &toolTip);
bool isMarked(const QAction *action);
// Enables or disables an entry, leaving marked ones disabled.
void setEnabled(QAction *action, bool enabled);
// Shows the tooltips of the menu's entries, where the marks say why they are disabled.
void showReasons(QMenu *menu);

} // namespace NotYetAvailable
